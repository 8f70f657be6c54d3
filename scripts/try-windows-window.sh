#!/usr/bin/env bash
# Unpacks the Windows zip into a fresh folder and starts orvella.exe from it under Wine on a virtual
# screen, as an analyst would start it, then takes a screenshot of every tab:
#
#   scripts/try-windows-window.sh ZIP SHOTS_DIR [WIDTHxHEIGHT]    # default 1366x768
#
# Prints the unpacked folder and leaves the window running on the virtual display (its number is
# printed) until Enter is pressed, so that one can go on by hand (xdotool, import -window root).
# Wine's prefix is build-windows-window/wine-try; Wine's own fonts give the Cyrillic letters. Wine
# runs in the Russian locale (generated here if the system lacks it), as on an analyst's Windows:
# Wine's own dialogs, the file dialog among them, then speak Russian as Windows' would.
set -euo pipefail
cd "$(dirname "$0")/.."
zip=$(realpath "${1:?usage: try-windows-window.sh ZIP SHOTS_DIR [WIDTHxHEIGHT]}")
shots=$(realpath -m "${2:?shots folder}")
size=${3:-1366x768}

bash scripts/windows-toolchain.sh xvfb xdotool xclip imagemagick fonts-wine locales
work=$(mktemp -d /tmp/orvella-try.XXXXXX)
(cd "$work" && cmake -E tar xf "$zip")
folder=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
mkdir -p "$shots"
if ! locale -a | grep -qix 'ru_RU.utf8'; then
  localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
fi
export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8

display=:$((70 + RANDOM % 20))
Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
source scripts/windows-wine.sh build-windows-window/wine-try
trap 'wineserver -k >/dev/null 2>&1 || true; kill $xvfb 2>/dev/null || true' EXIT

(cd "$folder" && wine orvella.exe >/dev/null 2>&1 &)
window=$(xdotool search --sync --name 'Орвелла' | head -n 1)
sleep 3
for tab in 1 2 3 4 5 6 7; do
  import -window root "$shots/tab-$tab.png"
  xdotool key --window "$window" ctrl+Tab
  sleep 1
done
echo "try-windows-window: $folder"
echo "try-windows-window: DISPLAY=$display, screenshots in $shots; Enter ends the window"
read -r _
