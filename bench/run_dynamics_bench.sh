#!/usr/bin/env bash
# Times the comparison of two summaries (orvella-cli dynamics, in full and in region mode) of one
# region on a generated export. The two summaries are two dates of the region: the export as it is,
# and the same export a week later with every tenth vacancy of the region closed. Making the
# summaries is not timed; each comparison is run once and reported with its wall time, peak memory,
# processor time and its stages (reading, comparing, writing; ORVELLA_TIMINGS=1).
#
#   bench/run_dynamics_bench.sh BUILD_DIR [EXPORT_FILE | ROWS] [REGION]
#
# With a number (default 200000) the export is generated first with the build's
# orvella_make_export (seed 1) into a temporary folder; REGION defaults to the generator's largest
# region, "Москва". It builds nothing: build the targets orvella-cli and orvella_make_export first, e.g.
#   cmake --build build -j2 --target orvella-cli orvella_make_export
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"

build=${1:?usage: bench/run_dynamics_bench.sh BUILD_DIR [EXPORT_FILE | ROWS] [REGION]}
source=${2:-200000}
region=${3:-Москва}
cli="$build/src/cli/orvella-cli"
maker="$build/bench/orvella_make_export"
[[ -x $cli ]] || { echo "no $cli: build the target orvella-cli first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export_file=$(export_file_for "$source" "$maker" "$work")

# The week later: every tenth record of the region left out. Only whole single-line records are
# dropped (balanced quotes, every field present), so quoted line breaks stay intact.
later="$work/export_later.csv"
awk -v region="|$region|" '
  NR == 1 { fields = gsub(/\|/, "|"); print; next }
  {
    line = $0
    if (index(line, region) > 0 && gsub(/"/, "\"", line) % 2 == 0 && gsub(/\|/, "|", line) == fields &&
        ++seen % 10 == 0) {
      next
    }
    print
  }' "$export_file" >"$later"

summarise() {  # EXPORT NOW OUT
  "$cli" --now "$2" summary --export "$1" --region "$region" --out "$3" >"$work/summary.txt" 2>&1 || true
  grep -q "Данные успешно обработаны" "$work/summary.txt" || { cat "$work/summary.txt" >&2; exit 1; }
}
echo "making the two summaries of $region ..." >&2
summarise "$export_file" "2025-05-13 10:00:00" "$work/week1"
summarise "$later" "2025-05-20 10:00:00" "$work/week2"
first="$work/week1/Аналитика по вакансиям региона/12_05_2025/Свод по региону от 12_05_2025.xlsx"
second="$work/week2/Аналитика по вакансиям региона/19_05_2025/Свод по региону от 19_05_2025.xlsx"

# Rows of a summary's per-vacancy sheet, the comparison's biggest sheet: without a tracked sheet it is
# the sixth sheet of a summary; its data rows are its rows but the header.
vacancies() {
  python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read("xl/worksheets/sheet6.xml").count(b"<row ") - 1)' "$1"
}
rows1=$(vacancies "$first")
rows2=$(vacancies "$second")
echo "export: $export_file ($(( $(stat -c %s "$export_file") / 1000000 )) MB), region: $region"
echo "summaries: $(( $(stat -c %s "$first") / 1000 )) kB and $(( $(stat -c %s "$second") / 1000 )) kB," \
  "$rows1 and $rows2 vacancies"


print_heading
for mode in full regions; do
  flag=()
  [[ $mode == regions ]] && flag=(--regions)
  mkdir -p "$work/out_$mode"
  ORVELLA_TIMINGS=1 /usr/bin/time -v -o "$work/time_$mode.txt" \
    "$cli" --now "2025-05-21 09:00:00" dynamics --first "$first" --second "$second" --out "$work/out_$mode" \
    "${flag[@]}" >"$work/stdout_$mode.txt" 2>"$work/stderr_$mode.txt" || true
  if ! grep -q "Данные успешно обработаны" "$work/stdout_$mode.txt"; then
    echo "the comparison failed:" >&2
    cat "$work/stdout_$mode.txt" "$work/stderr_$mode.txt" >&2
    exit 1
  fi
  read -r wall rss cpu <<<"$(figures "$work/time_$mode.txt")"
  printf '%-34s %10.2f %12.0f %12.2f\n' "orvella-cli dynamics ($mode)" "$wall" "$rss" "$cpu"
  print_stage_times "$work/stderr_$mode.txt"
  result=$(find "$work/out_$mode" -name 'Изменения от *.xlsx')
  echo "  result: $(( $(stat -c %s "$result") / 1000 )) kB"
done
