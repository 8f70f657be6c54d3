#!/usr/bin/env bash
# Builds the libraries of the Windows build from Debian's source packages, as static libraries
# for x86_64 Windows with Debian's mingw-w64, into one prefix:
#
#   scripts/windows-deps.sh DEPS_DIR     (the prefix is DEPS_DIR/prefix, the sources DEPS_DIR/src)
#
# Each library is built once: a stamp in the prefix names the source package's exact version and
# the build recipe, and a library is built again only when apt offers another version or the
# recipe changes. zlib comes ready-built from Debian's libz-mingw-w64-dev. ISA-L is left out: its
# assembly needs a Windows-target assembler set-up that Debian does not package, and the program
# compresses and inflates with zlib without it.
#
# Needs the deb-src entry and the packages that scripts/test-windows.sh installs.
set -euo pipefail

deps_dir=$(realpath -m "${1:?usage: windows-deps.sh DEPS_DIR}")
prefix=$deps_dir/prefix
sources=$deps_dir/src
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" "$prefix/stamps" "$sources"

host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
jobs=$(nproc)
toolchain=$(realpath "$(dirname "$0")/../cmake/mingw-w64-x86_64.cmake")

# The source packages, in build order (libxlsxwriter needs minizip).
packages=(minizip libxlsxwriter expat pcre2 utf8proc fmtlib simdjson googletest)

# Raised whenever the way the libraries are built changes, so that every prefix builds them again.
recipe=2

# Source paths that the libraries keep in their code (libxlsxwriter's error messages name their
# source file) are written relative to the source folder: the programs hold no path of the build
# machine. CMake starts its compiler flags from these.
export CFLAGS="-ffile-prefix-map=$sources/=" CXXFLAGS="-ffile-prefix-map=$sources/="

# Unpacks the candidate version of a source package; prints its folder. A stamp file per version
# lets a later run skip what is built already.
fetch() {
  local name=$1 version folder
  version=$(apt-cache showsrc --only-source "$name" 2>/dev/null |
    awk '/^Version:/ {print $2}' | sort -V | tail -n 1)
  if [[ -z $version ]]; then
    echo "windows-deps: apt knows no source package $name (is the deb-src entry in place?)" >&2
    exit 1
  fi
  echo "$version" >"$sources/$name.version"
  folder=$sources/$name-$version
  if [[ ! -d $folder ]]; then
    local scratch
    scratch=$(mktemp -d "$sources/.fetch-$name.XXXXXX")
    (cd "$scratch" && apt-get source -q "$name=$version" >/dev/null)
    local unpacked
    unpacked=$(find "$scratch" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    mv "$unpacked" "$folder"
    rm -rf "$scratch"
  fi
  echo "$folder"
}

built() {
  [[ -f $prefix/stamps/$1-$(cat "$sources/$1.version")-recipe$recipe ]]
}

stamp() {
  rm -f "$prefix/stamps/$1"-*
  touch "$prefix/stamps/$1-$(cat "$sources/$1.version")-recipe$recipe"
}

cmake_build() {
  local source=$1 build=$2
  shift 2
  rm -rf "$build"
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DORVELLA_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_CROSSCOMPILING_EMULATOR= "$@" >"$build.log" 2>&1 ||
    { tail -n 30 "$build.log" >&2; exit 1; }
  cmake --build "$build" -j "$jobs" >>"$build.log" 2>&1 || { tail -n 30 "$build.log" >&2; exit 1; }
  cmake --install "$build" >>"$build.log" 2>&1 || { tail -n 30 "$build.log" >&2; exit 1; }
}

# pkg-config files of our own, so that static linking names every library needed and the
# headers see the definitions that select static linking on Windows.
write_pc() {
  local name=$1 version=$2 libs=$3 cflags=$4
  cat >"$prefix/lib/pkgconfig/$name.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $name
Description: $name for x86_64 Windows, static
Version: $version
Libs: -L\${libdir} $libs
Cflags: -I\${includedir} $cflags
EOF
}

for name in "${packages[@]}"; do
  folder=$(fetch "$name")
  if built "$name"; then
    continue
  fi
  echo "windows-deps: building $name $(cat "$sources/$name.version")" >&2
  build=$deps_dir/build/$name
  mkdir -p "$deps_dir/build"
  case $name in
    minizip)
      # Debian builds minizip with autotools; its four sources are compiled here directly.
      rm -rf "$build" && mkdir -p "$build" "$prefix/include/minizip"
      for file in ioapi unzip zip iowin32; do
        "$cc" -O2 $CFLAGS -DNOCRYPT -I/usr/$host/include -c "$folder/$file.c" -o "$build/$file.o"
      done
      rm -f "$prefix/lib/libminizip.a"
      $host-ar rcs "$prefix/lib/libminizip.a" "$build"/*.o
      cp "$folder"/{ioapi,unzip,zip,iowin32}.h "$prefix/include/minizip/"
      write_pc minizip "$(cat "$sources/$name.version")" "-lminizip -lz" ""
      ;;
    libxlsxwriter)
      # As Debian builds it (the system's minizip, no number library), but static; MD5 (only
      # used to spot repeated images) comes from its bundled copy instead of OpenSSL.
      # Its search for minizip reads the version from zlib.h beside minizip/.
      cp /usr/$host/include/{zlib,zconf}.h "$prefix/include/"
      cmake_build "$folder" "$build" -DUSE_SYSTEM_MINIZIP=ON -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF
      write_pc xlsxwriter "$(cat "$sources/$name.version")" "-lxlsxwriter -lminizip -lz" ""
      ;;
    expat)
      # Debian's patches test XML_DTD's value (as its configure script defines it, 1), while
      # the CMake build's header defines the name without a value: give it the value.
      sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$folder/expat/expat_config.h.cmake"
      cmake_build "$folder/expat" "$build" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
        -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF
      ;;
    pcre2)
      cmake_build "$folder" "$build" -DPCRE2_SUPPORT_JIT=ON -DPCRE2_BUILD_PCRE2GREP=OFF \
        -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF \
        -DPCRE2_SUPPORT_LIBEDIT=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF
      write_pc libpcre2-8 "$(cat "$sources/$name.version")" "-lpcre2-8" "-DPCRE2_STATIC"
      ;;
    utf8proc)
      cmake_build "$folder" "$build" -DUTF8PROC_INSTALL=ON -DUTF8PROC_ENABLE_TESTING=OFF
      write_pc libutf8proc "$(cat "$sources/$name.version")" "-lutf8proc" "-DUTF8PROC_STATIC"
      ;;
    fmtlib)
      cmake_build "$folder" "$build" -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON
      ;;
    simdjson)
      cmake_build "$folder" "$build" -DSIMDJSON_DEVELOPER_MODE=OFF -DSIMDJSON_ENABLE_THREADS=ON
      ;;
    googletest)
      cmake_build "$folder" "$build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
      ;;
  esac
  stamp "$name"
done
echo "windows-deps: every library is in $prefix" >&2
