#!/usr/bin/env bash
# Makes the folder and the zip that analysts unpack and run on Windows:
#
#   scripts/package-windows.sh [OUT_DIR]     # default: dist
#
# leaves OUT_DIR/orvella-VERSION-windows-x64/ and OUT_DIR/orvella-VERSION-windows-x64.zip. On a
# fresh machine it first installs the toolchain, builds the libraries (build-windows/deps) and Qt
# (scripts/windows-qt.sh: long, once per machine; see CONTRIBUTING.md). Then it builds the preset
# windows-window, runs the window's tests under Wine, and gathers:
#   orvella.exe and orvella-cli.exe;
#   the DLLs that orvella.exe and Qt's plugins load (Qt's and the compiler runtime's, found by
#   following the programs' imports), the Windows platform plugin and the Windows style;
#   qt.conf, so that Qt looks for its parts in the program's own folder only;
#   translations/qtbase_ru.qm, so that Qt's dialogs and buttons speak Russian;
#   logo.png, the four text files of the window and «Прочтите.txt».
# The zip holds no path of the build machine, and its entries and the programs' headers carry the
# last commit's time, so the same commit gives the same zip wherever it is built.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-dist}")

bash scripts/windows-toolchain.sh qt6-base-dev-tools qt6-translations-l10n python3
bash scripts/windows-deps.sh build-windows/deps
qt=$(bash scripts/windows-qt.sh | tail -n 1)

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake --preset windows-window -DORVELLA_WINDOWS_QT="$qt" -DORVELLA_WERROR=ON "${launcher[@]}"
cmake --build --preset windows-window -j "$(nproc)"

# The programs of this build load Qt's DLLs and the compiler's runtime DLLs.
cxx=x86_64-w64-mingw32-g++-posix
dll_folders=("$qt/bin")
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  dll_folders+=("$(dirname "$(realpath "$($cxx -print-file-name=$dll)")")")
done
wine_path=$(printf '%s;' "${dll_folders[@]}")
export WINEPATH=${wine_path%;}

# The window's tests under Wine, with Qt's Russian translation beside them as in the package; the
# zip is made whatever they say, and the script's status is theirs.
mkdir -p build-windows-window/tests/translations
cp /usr/share/qt6/translations/qtbase_ru.qm build-windows-window/tests/translations/
source scripts/windows-wine.sh build-windows-window/wine
tests=0
ctest --preset windows-window -R '^main_window_test$' || tests=$?

version=$(sed -n 's/^project(orvella VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=orvella-$version-windows-x64
folder=$out/$name
rm -rf "$folder" "$out/$name.zip"
mkdir -p "$folder/platforms" "$folder/styles" "$folder/translations"

build=build-windows-window
cp "$build/src/shell/orvella.exe" "$build/src/cli/orvella-cli.exe" "$folder/"
cp "$qt/plugins/platforms/qwindows.dll" "$folder/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"

# Copies the DLLs a program imports, and theirs in turn, from the folders above; Windows' own
# DLLs are found in none of them and stay out.
copy_imports() {
  local name folder_of
  for name in $(x86_64-w64-mingw32-objdump -p "$1" | awk '/DLL Name:/ {print $3}'); do
    [[ -f $folder/$name ]] && continue
    for folder_of in "${dll_folders[@]}"; do
      if [[ -f $folder_of/$name ]]; then
        cp "$folder_of/$name" "$folder/"
        copy_imports "$folder/$name"
        break
      fi
    done
  done
}
for program in "$folder/orvella.exe" "$folder/orvella-cli.exe" "$folder"/platforms/*.dll "$folder"/styles/*.dll; do
  copy_imports "$program"
done
# Stripping writes a time into each program's header: the last commit's, as for the zip's entries.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH
x86_64-w64-mingw32-strip "$folder"/*.exe "$folder"/*.dll

cp /usr/share/qt6/translations/qtbase_ru.qm "$folder/translations/"
cp resources/logo.png resources/Ссылки.txt "resources/Список изменений.txt" resources/License.txt \
  resources/LibraryLicense.txt resources/windows/Прочтите.txt "$folder/"
printf '[Paths]\r\nPrefix = .\r\n' >"$folder/qt.conf"

# The entries go in in name order, their names in UTF-8 and so marked (Windows then shows the
# Cyrillic names), each with the commit's time and nothing of the build machine's: no owner, no
# access or change time, as archivers take them from the files.
python3 - "$out" "$name" "$SOURCE_DATE_EPOCH" <<'EOF'
import os, sys, time, zipfile
out, name, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
paths = sorted(os.path.relpath(os.path.join(folder, file), out)
               for folder, _, files in os.walk(os.path.join(out, name)) for file in files)
with zipfile.ZipFile(os.path.join(out, name + ".zip"), "w") as archive:
    for path in paths:
        entry = zipfile.ZipInfo(path, time.gmtime(epoch)[:6])
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.external_attr = 0o644 << 16
        with open(os.path.join(out, path), "rb") as data:
            archive.writestr(entry, data.read())
EOF
echo "package-windows: $folder"
echo "package-windows: $out/$name.zip ($(du -h "$out/$name.zip" | cut -f1))"
exit "$tests"
