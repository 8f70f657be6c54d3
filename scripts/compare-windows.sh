#!/usr/bin/env bash
# Runs the summary job on one export with the Linux build and with the Windows build under Wine,
# and compares every written workbook cell by cell (orvella-cli inspect, Linux build), printing
# both wall times:
#
#   scripts/compare-windows.sh LINUX_BUILD EXPORT_FILE REGION [WORK_DIR]
#
# for example scripts/compare-windows.sh build /tmp/export_1m.csv Москва. The Windows build is
# build-windows (scripts/test-windows.sh makes it). Exit status 0 when every workbook reads the same.
set -euo pipefail
cd "$(dirname "$0")/.."

linux_cli=$(realpath "${1:?usage: compare-windows.sh LINUX_BUILD EXPORT_FILE REGION [WORK_DIR]}")/src/cli/orvella-cli
export_file=$(realpath "${2:?export file}")
region=${3:?region}
work=$(realpath -m "${4:-$(mktemp -d /tmp/orvella-compare.XXXXXX)}")
windows_cli=$PWD/build-windows/src/cli/orvella-cli.exe
now="2026-12-18 10:00:00"

for program in "$linux_cli" "$windows_cli"; do
  [[ -x $program || -f $program ]] || { echo "compare-windows: $program is missing" >&2; exit 2; }
done
rm -rf "$work/linux" "$work/windows"
mkdir -p "$work/linux" "$work/windows"

source scripts/windows-wine.sh build-windows/wine

run() {
  local label=$1
  shift
  local start end
  start=$(date +%s.%N)
  "$@" --now "$now" summary --export "$export_file" --region "$region" --out "$work/$label" \
    >"$work/$label.out" 2>"$work/$label.err" || true
  end=$(date +%s.%N)
  printf '%s: %.2f s, %s\n' "$label" "$(echo "$end - $start" | bc)" "$(head -c 200 "$work/$label.out")"
}
run linux "$linux_cli"
run windows wine "$windows_cli"

status=0
count=0
while IFS= read -r -d '' file; do
  relative=${file#"$work/linux/"}
  count=$((count + 1))
  if [[ ! -f $work/windows/$relative ]]; then
    echo "missing in the Windows run: $relative"
    status=1
  elif ! cmp -s <("$linux_cli" inspect "$file") <("$linux_cli" inspect "$work/windows/$relative"); then
    echo "cells differ: $relative"
    status=1
  fi
done < <(find "$work/linux" -type f -print0)
extra=$( (cd "$work/windows" && find . -type f | sort) | comm -13 <(cd "$work/linux" && find . -type f | sort) -)
if [[ -n $extra ]]; then
  echo "only in the Windows run: $extra"
  status=1
fi
if ((status == 0)); then
  echo "every one of the $count workbooks has the same cells"
fi
exit "$status"
