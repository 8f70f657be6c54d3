#!/usr/bin/env bash
# Times the time series over a year of daily summaries (orvella-cli series). The summaries are made
# with the summary job on a generated export: four variants of the region (the export as it is, and
# with every 5th, 7th and 11th vacancy of the region left out), copied under the names of DAYS
# consecutive dates from 1 January 2025, the variants taking turns. Making the summaries is not
# timed; the series is run once, with a tracked-vacancies file of three sets, and reported with its
# wall time, peak memory, processor time and its stages (reading, building, writing, committing;
# ORVELLA_TIMINGS=1).
#
#   bench/run_series_bench.sh BUILD_DIR [DAYS] [EXPORT_FILE | ROWS] [REGION]
#
# DAYS defaults to 365. With a number of rows (default 200000) the export is generated first with
# the build's orvella_make_export (seed 1) into a temporary folder; REGION defaults to the
# generator's largest region, "Москва". It builds nothing: build the targets orvella-cli and
# orvella_make_export first, e.g.
#   cmake --build build -j2 --target orvella-cli orvella_make_export
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"

build=${1:?usage: bench/run_series_bench.sh BUILD_DIR [DAYS] [EXPORT_FILE | ROWS] [REGION]}
days=${2:-365}
source=${3:-200000}
region=${4:-Москва}
cli="$build/src/cli/orvella-cli"
maker="$build/bench/orvella_make_export"
[[ -x $cli ]] || { echo "no $cli: build the target orvella-cli first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export_file=$(export_file_for "$source" "$maker" "$work")

# A variant of the export without every n-th record of the region. Only whole single-line records are
# dropped (balanced quotes, every field present), so quoted line breaks stay intact.
variant() {  # N OUT
  awk -v region="|$region|" -v every="$1" '
    NR == 1 { fields = gsub(/\|/, "|"); print; next }
    {
      line = $0
      if (index(line, region) > 0 && gsub(/"/, "\"", line) % 2 == 0 && gsub(/\|/, "|", line) == fields &&
          ++seen % every == 0) {
        next
      }
      print
    }' "$export_file" >"$2"
}

summarise() {  # EXPORT OUT
  "$cli" --now "2025-01-02 10:00:00" summary --export "$1" --region "$region" --out "$2" >"$work/summary.txt" 2>&1 ||
    true
  grep -q "Данные успешно обработаны" "$work/summary.txt" || { cat "$work/summary.txt" >&2; exit 1; }
}

echo "making four summaries of $region ..." >&2
summaries=()
for every in 0 5 7 11; do
  if [[ $every == 0 ]]; then
    input=$export_file
  else
    input="$work/export_$every.csv"
    variant "$every" "$input"
  fi
  summarise "$input" "$work/summary_$every"
  summaries+=("$work/summary_$every/Аналитика по вакансиям региона/01_01_2025/Свод по региону от 01_01_2025.xlsx")
  [[ $input == "$export_file" ]] || rm -f "$input"
done

data="$work/summaries"
mkdir -p "$data"
for ((day = 0; day < days; day++)); do
  date=$(date -d "2025-01-01 + $day days" +%d_%m_%Y)
  cp "${summaries[$((day % 4))]}" "$data/Свод по региону от $date.xlsx"
done

tracked="$work/tracked.xlsx"
/usr/bin/python3 - "$tracked" <<'EOF'
import sys
import openpyxl
book = openpyxl.Workbook()
sheet = book.active
for row in (("Слова", "Исключения"), ("менеджер, продав", "старший"), ("водитель", None), ("врач, медсестр", None)):
    sheet.append(row)
book.save(sys.argv[1])
EOF

echo "export: $export_file ($(($(stat -c %s "$export_file") / 1000000)) MB), region: $region"
echo "summaries: $days, $(du -sm "$data" | cut -f1) MB together, $(($(stat -c %s "${summaries[0]}") / 1000)) kB each"


mkdir -p "$work/out"
ORVELLA_TIMINGS=1 /usr/bin/time -v -o "$work/time.txt" \
  "$cli" --now "2026-01-01 09:00:00" series --folder "$data" --out "$work/out" --tracked "$tracked" \
  >"$work/stdout.txt" 2>"$work/stderr.txt" || true
if ! grep -q "Данные успешно обработаны" "$work/stdout.txt"; then
  echo "the series failed:" >&2
  cat "$work/stdout.txt" >&2
  tail -20 "$work/stderr.txt" >&2
  exit 1
fi
read -r wall rss cpu <<<"$(figures "$work/time.txt")"
print_heading
printf '%-34s %10.2f %12.0f %12.2f\n' "orvella-cli series ($days summaries)" "$wall" "$rss" "$cpu"
print_stage_times "$work/stderr.txt"
for file in "$work/out"/*.xlsx; do
  echo "  $(basename "$file"): $(($(stat -c %s "$file") / 1000)) kB"
done
