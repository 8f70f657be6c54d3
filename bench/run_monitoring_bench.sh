#!/usr/bin/env bash
# Times a monitoring run (orvella-cli monitoring) over a folder of generated college workbooks and
# prints its wall time, peak memory and processor time, and its outcome.
#
#   bench/run_monitoring_bench.sh BUILD_DIR [KIND] [COUNT]
#
# KIND is a monitoring kind of the command line (default form1): form1, form2 or form3, which
# bench/make_monitoring_forms.py generates, or may2025 or september2025, which the build's
# orvella_make_monitoring_2025 generates; COUNT the number of workbooks (default 500). Generating them
# is not timed. It builds nothing: build the target orvella-cli first (and orvella_make_monitoring_2025
# for the 2025 kinds), e.g.
#   cmake --build build -j2 --target orvella-cli orvella_make_monitoring_2025
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"


build=${1:?usage: bench/run_monitoring_bench.sh BUILD_DIR [KIND] [COUNT]}
kind=${2:-form1}
count=${3:-500}
cli="$build/src/cli/orvella-cli"
here=$(cd "$(dirname "$0")" && pwd)
[[ -x $cli ]] || { echo "no $cli: build the target orvella-cli first" >&2; exit 2; }

# The 2025 monitorings have a generator of their own in the build.
maker_2025="$build/bench/orvella_make_monitoring_2025"
is_2025=false
[[ $kind == may2025 || $kind == september2025 ]] && is_2025=true
if $is_2025; then
  [[ -x $maker_2025 ]] || { echo "no $maker_2025: build the target orvella_make_monitoring_2025 first" >&2; exit 2; }
fi

# The Python that has openpyxl: $PYTHON, else the first of python3 and the system's own.
python=$(find_python openpyxl)
[[ -n $python ]] || $is_2025 || { echo "no Python with openpyxl: run scripts/install-deps.sh (python3-openpyxl)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/out"
echo "generating $count $kind workbooks ..." >&2
if $is_2025; then
  "$maker_2025" "$kind" "$count" "$work/data"
else
  "$python" "$here/make_monitoring_forms.py" "$kind" "$count" "$work/data"
fi
echo "data: $count workbooks, $(( $(du -sk "$work/data" | cut -f1) / 1024 )) MB" >&2

/usr/bin/time -v "$cli" --now "2026-12-15 12:00:00" monitoring --kind "$kind" --folder "$work/data" \
  --out "$work/out" >"$work/outcome.txt" 2>"$work/time.txt" || true

read -r wall rss cpu <<<"$(figures "$work/time.txt")"
printf '%-22s %10s %12s %12s\n%-22s %10.2f %12.0f %12.2f\n' "run" "seconds" "peak RSS MB" "cpu seconds" \
  "monitoring $kind" "$wall" "$rss" "$cpu"
echo "outcome: $(head -n 1 "$work/outcome.txt")"
echo "outputs:"
ls -l "$work/out" | tail -n +2
