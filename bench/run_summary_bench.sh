#!/usr/bin/env bash
# Times the whole summary run (orvella-cli summary: the lists workbook and the six summaries, no
# optional files) on a generated export, side by side in one go with the baseline an analyst would
# otherwise script (pandas reads the export as text and keeps the region, openpyxl in write-only mode
# writes the region's rows as two sheets), and prints wall time, peak memory and the ratios. The
# run's own time is split into reading, preparing and writing (ORVELLA_TIMINGS=1).
#
#   bench/run_summary_bench.sh BUILD_DIR [EXPORT_FILE | ROWS] [REGION]
#
# With a number (default 1000000) the export is generated first with the build's
# orvella_make_export (seed 1) into a temporary folder; REGION defaults to the generator's largest
# region, "Москва". It builds nothing: build the targets orvella-cli and orvella_make_export first, e.g.
#   cmake --build build -j2 --target orvella-cli orvella_make_export
# Set SKIP_BASELINE=1 to time the run alone, DOUBLE=1 to also time a second export in which every
# other region's rows appear twice (peak memory must stay flat in the size of the file), RUNS=N to
# run the summary N times (default 1; the figures then give the range over the runs).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"

build=${1:?usage: bench/run_summary_bench.sh BUILD_DIR [EXPORT_FILE | ROWS] [REGION]}
source=${2:-1000000}
region=${3:-Москва}
here=$(cd "$(dirname "$0")" && pwd)
cli="$build/src/cli/orvella-cli"
maker="$build/bench/orvella_make_export"
[[ -x $cli ]] || { echo "no $cli: build the target orvella-cli first" >&2; exit 2; }

python=$(find_python openpyxl pandas)
if [[ -z $python && -z ${SKIP_BASELINE:-} ]]; then
  echo "no Python with pandas and openpyxl: run scripts/install-deps.sh" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export_file=$(export_file_for "$source" "$maker" "$work")
size_mb=$(( $(stat -c %s "$export_file") / 1000000 ))
echo "export: $export_file ($size_mb MB), region: $region"


# Reading the file once, for scale.
start=$(date +%s.%N)
cat "$export_file" >/dev/null
cat_seconds=$(echo "$(date +%s.%N) - $start" | bc)

run_summary() {  # EXPORT LABEL
  mkdir -p "$work/out_$2"
  ORVELLA_TIMINGS=1 /usr/bin/time -v -o "$work/time_$2.txt" \
    "$cli" --now "2025-05-13 10:00:00" summary --export "$1" --region "$region" --out "$work/out_$2" \
    >"$work/stdout_$2.txt" 2>"$work/stderr_$2.txt" || true
  if ! grep -q "Данные успешно обработаны" "$work/stdout_$2.txt"; then
    echo "the summary run failed:" >&2
    cat "$work/stdout_$2.txt" "$work/stderr_$2.txt" >&2
    exit 1
  fi
}

print_heading
printf '%-34s %10.2f %12s\n' "cat export > /dev/null" "$cat_seconds" "-"
runs=${RUNS:-1}
walls=()
for ((run = 1; run <= runs; run++)); do
  rm -rf "$work/out_run"
  run_summary "$export_file" run
  read -r run_wall run_rss run_cpu <<<"$(figures "$work/time_run.txt")"
  walls+=("$run_wall")
  printf '%-34s %10.2f %12.0f %12.2f\n' "orvella-cli summary (run $run)" "$run_wall" "$run_rss" "$run_cpu"
  print_stage_times "$work/stderr_run.txt"
done
read -r fastest slowest <<<"$(printf '%s\n' "${walls[@]}" | sort -g | awk 'NR == 1 { a = $1 } { b = $1 } END { print a, b }')"
lists=$(find "$work/out_run" -name 'Вакансии по региону*.xlsx')
lists_mb=$(( $(stat -c %s "$lists") / 1000000 ))
read_seconds=$(awk '$1 == "timing" && $2 == "reading" { print $3 }' "$work/stderr_run.txt")
echo "  lists workbook: $lists_mb MB"
awk -v s="$read_seconds" -v mb="$size_mb" -v c="$cat_seconds" 'BEGIN {
  if (s > 0) printf "  scan speed: %.2f GB/s (cat: %.2f GB/s), scan / cat: %.1f\n", mb / 1000 / s, mb / 1000 / c, s / c }'

if [[ -n ${DOUBLE:-} ]]; then
  # Every row of another region twice: the file grows, the region stays the same.
  "$python" - "$export_file" "$work/double.csv" "$region" <<'PY'
import sys
source, target, region = sys.argv[1], sys.argv[2], sys.argv[3]
with open(source, "rb") as src, open(target, "wb") as out:
    header = src.readline()
    out.write(header)
    fields = header.count(b"|")
    for line in src:
        out.write(line)
        # Only whole single-line records are repeated, so quoted line breaks stay balanced.
        if region.encode() not in line and line.count(b'"') % 2 == 0 and line.count(b"|") == fields:
            out.write(line)
PY
  run_summary "$work/double.csv" double
  read -r double_wall double_rss double_cpu <<<"$(figures "$work/time_double.txt")"
  printf '%-34s %10.2f %12.0f %12.2f\n' "summary, other regions doubled" "$double_wall" "$double_rss" "$double_cpu"
  awk -v a="$double_rss" -v b="$run_rss" 'BEGIN { printf "  peak memory growth: %+.1f %% (target: at most 10 %%)\n", (a / b - 1) * 100 }'
  rm -f "$work/double.csv"
fi

if [[ -z ${SKIP_BASELINE:-} ]]; then
  /usr/bin/time -v -o "$work/time_base.txt" \
    "$python" "$here/baseline_summary.py" "$export_file" "$region" "$work/baseline.xlsx" >"$work/base.txt"
  read -r base_wall base_rss base_cpu <<<"$(figures "$work/time_base.txt")"
  printf '%-34s %10.2f %12.0f %12.2f\n' "baseline: pandas + openpyxl" "$base_wall" "$base_rss" "$base_cpu"
  awk '{ printf "  %s rows, reading %.2f s, writing %.2f s\n", $2, $4, $6 }' "$work/base.txt"
  echo
  awk -v b="$base_wall" -v f="$fastest" -v s="$slowest" -v bm="$base_rss" -v rm="$run_rss" -v bc="$base_cpu" -v rc="$run_cpu" 'BEGIN {
    printf "baseline / summary run: %.1fx to %.1fx faster in wall time (target: at least 30x), %.1fx in processor time (last run), %.1fx less memory\n", b / s, b / f, bc / rc, bm / rm }'
fi
