#!/usr/bin/env bash
# Builds Qt 6 (qtbase: Core, Gui, Widgets, Concurrent, Test, the Windows platform plugin and
# style, the offscreen platform for the window's tests) for 64-bit Windows from Debian's source
# package, with the mingw-w64 toolchain and the host tools of Debian's qt6-base-dev-tools of the
# same version. Qt is built as DLLs (the usual form of Qt on Windows, which keeps Qt replaceable
# beside the program) and installed into a cache folder outside the checkout, so that every clone
# on the machine reuses it:
#
#   scripts/windows-qt.sh [CACHE_DIR]    # default: $ORVELLA_QT_CACHE, else ~/.cache/orvella
#
# The install prefix is CACHE_DIR/qt-VERSION-windows/prefix; the script prints it on its last line.
# The build takes long on two cores (see CONTRIBUTING.md). It can be stopped at any moment: a
# second run goes on where the first stopped, and a finished build is repeated only when the
# recipe below changes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

cache=$(realpath -m "${1:-${ORVELLA_QT_CACHE:-$HOME/.cache/orvella}}")
bash "$here/windows-toolchain.sh" qt6-base-dev-tools qt6-translations-l10n

# The host tools (moc, rcc, uic) must be of the very version whose source we build.
version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
upstream=${version%%+*}
root=$cache/qt-$upstream-windows
prefix=$root/prefix
# Raised whenever the way Qt is configured changes: a cache built another way is built again.
recipe=2
done_stamp=$prefix/.built-from-qt6-base-$version-recipe$recipe
if [[ -f $done_stamp ]]; then
  echo "$prefix"
  exit 0
fi
mkdir -p "$root"

source_dir=$root/qtbase-everywhere-src-$upstream
if [[ ! -f $source_dir/.unpacked ]]; then
  echo "windows-qt: fetching Debian's qt6-base $version source" >&2
  rm -rf "$source_dir" "$root"/.fetch.*
  scratch=$(mktemp -d "$root/.fetch.XXXXXX")
  (cd "$scratch" && apt-get source -q "qt6-base=$version" >/dev/null)
  mv "$(find "$scratch" -mindepth 1 -maxdepth 1 -type d | head -n 1)" "$source_dir"
  rm -rf "$scratch"
  # Qt 6.4 builds its DirectWrite font database into Gui only together with the Direct2D platform,
  # which is left out below, while the Windows platform plugin asks for it whenever DirectWrite 3
  # is there: without Direct2D the plugin keeps to its other font databases.
  sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
    "$source_dir/src/plugins/platforms/windows/qwindowsintegration.cpp"
  touch "$source_dir/.unpacked"
fi

# Qt's own toolchain file: the compilers of the project's toolchain, with no static linking and
# no emulator (nothing of Qt's build runs on the build machine but the host tools).
cat >"$root/mingw-w64.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

build=$root/build
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Configured once; a later run only resumes the build. OpenGL stays on because the Windows
# platform plugin of 6.4 does not compile without it (it loads OpenGL only when asked), and
# tablet events are off because Debian's source leaves out the Wintab header they need. Source
# paths that Qt keeps in its code (a few debug messages name their file) are written relative to
# the source and build folders, so that the DLLs hold no path of the build machine.
if [[ ! -f $build/.configured-recipe$recipe ]]; then
  echo "windows-qt: configuring (log: $build.configure.log)" >&2
  rm -rf "$build" "$prefix"
  relative_paths="-ffile-prefix-map=$source_dir/= -ffile-prefix-map=$build/="
  CFLAGS=$relative_paths CXXFLAGS=$relative_paths \
    cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/mingw-w64.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF -DFEATURE_testlib=ON -DFEATURE_concurrent=ON \
    -DFEATURE_direct2d=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_jpeg=OFF \
    "${launcher[@]}" >"$build.configure.log" 2>&1 ||
    { tail -n 40 "$build.configure.log" >&2; exit 1; }
  touch "$build/.configured-recipe$recipe"
fi

echo "windows-qt: building (log: $build.log; a second run resumes an interrupted build)" >&2
started=$(date +%s)
cmake --build "$build" -j "$(nproc)" >>"$build.log" 2>&1 || { tail -n 40 "$build.log" >&2; exit 1; }
cmake --install "$build" --strip >>"$build.log" 2>&1 || { tail -n 40 "$build.log" >&2; exit 1; }
if [[ ! -f $prefix/bin/Qt6Widgets.dll || ! -f $prefix/plugins/platforms/qwindows.dll ]]; then
  echo "windows-qt: the install left no Qt6Widgets.dll or qwindows.dll in $prefix (log: $build.log)" >&2
  exit 1
fi
echo "windows-qt: built in $(($(date +%s) - started)) s this run" >&2
touch "$done_stamp"
echo "$prefix"
