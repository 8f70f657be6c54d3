#!/usr/bin/env bash
# Times the time series of vacancy lists (orvella-cli lists) on 52 weekly lists workbooks of one
# region, about 20,000 vacancies each in the sheet "Вакансии со всеми статусами": a year of lists.
# The lists workbook is made once by the summary job from a generated export and copied under 52
# dated names (not timed); the run collects every prepared column (the heaviest columns file) with
# a tracked-vacancies file of three sets, and is reported with its wall time, peak memory,
# processor time and the size of the common list.
#
#   bench/run_lists_series_bench.sh BUILD_DIR [ROWS] [REGION]
#
# ROWS (default 298000) is the size of the generated export (orvella_make_export, seed 1); it gives
# the generator's largest region, "Москва", just under 20,000 vacancies, so that the 52 lists fit the
# common list's one sheet (Excel's 1,048,576 rows). It builds
# nothing: build the targets orvella-cli and orvella_make_export first, e.g.
#   cmake --build build -j2 --target orvella-cli orvella_make_export
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"


build=${1:?usage: bench/run_lists_series_bench.sh BUILD_DIR [ROWS] [REGION]}
rows=${2:-298000}
region=${3:-Москва}
cli="$build/src/cli/orvella-cli"
maker="$build/bench/orvella_make_export"
[[ -x $cli ]] || { echo "no $cli: build the target orvella-cli first" >&2; exit 2; }
[[ -x $maker ]] || { echo "no $maker: build the target orvella_make_export first" >&2; exit 2; }
py=/usr/bin/python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "generating $rows rows ..." >&2
"$maker" "$rows" "$work/export.csv" 1 >&2
echo "making the lists workbook of $region ..." >&2
"$cli" --now "2025-01-02 10:00:00" summary --export "$work/export.csv" --region "$region" --out "$work/summary" \
  >"$work/summary.txt" 2>&1 || true
grep -q "Данные успешно обработаны" "$work/summary.txt" || { cat "$work/summary.txt" >&2; exit 1; }
list="$work/summary/Вакансии по региону от 01_01_2025.xlsx"

# 52 weekly copies, each named with its own date.
mkdir -p "$work/lists"
for week in $(seq 0 51); do
  date=$(date -d "2025-01-01 + $((week * 7)) days" +%d_%m_%Y)
  cp "$list" "$work/lists/Вакансии по региону от $date.xlsx"
done

# Rows of the sheet "Вакансии со всеми статусами", the seventh sheet of the lists workbook.
vacancies=$($py -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read("xl/worksheets/sheet7.xml").count(b"<row ") - 1)' "$list")

# The columns file: every column of the lists workbook's sheet, in its order; the tracked sets.
$py - "$list" "$work/columns.xlsx" "$work/tracked.xlsx" <<'PY'
import sys
import openpyxl
source = openpyxl.load_workbook(sys.argv[1], read_only=True)
header = [c.value for c in next(source["Вакансии со всеми статусами"].iter_rows(max_row=1))]
columns = openpyxl.Workbook()
columns.active.append(header)
columns.save(sys.argv[2])
tracked = openpyxl.Workbook()
for row in (["Слова", "Исключения"], ["повар, кондитер", "помощник"], ["врач", None], ["водитель", None]):
    tracked.active.append(row)
tracked.save(sys.argv[3])
PY

if (( 52 * vacancies + 1 > 1048576 )); then
  echo "52 lists of $vacancies vacancies pass Excel's 1,048,576 rows: choose fewer ROWS" >&2
  exit 2
fi
echo "lists: 52 workbooks of $vacancies vacancies ($(( $(stat -c %s "$list") / 1000 )) kB each)," \
  "$(( 52 * vacancies )) rows in all"

mkdir -p "$work/out"
ORVELLA_TIMINGS=1 /usr/bin/time -v -o "$work/time.txt" \
  "$cli" --now "2025-12-31 09:00:00" lists --folder "$work/lists" --columns "$work/columns.xlsx" \
  --sheet "Вакансии со всеми статусами" --tracked "$work/tracked.xlsx" --out "$work/out" \
  >"$work/stdout.txt" 2>"$work/stderr.txt" || true
if ! grep -q "Данные успешно обработаны" "$work/stdout.txt"; then
  echo "the run failed:" >&2
  cat "$work/stdout.txt" "$work/stderr.txt" >&2
  exit 1
fi
read -r wall rss cpu <<<"$(figures "$work/time.txt")"
print_heading
printf '%-34s %10.2f %12.0f %12.2f\n' "orvella-cli lists" "$wall" "$rss" "$cpu"
print_stage_times "$work/stderr.txt"
for file in "$work/out"/*.xlsx; do
  echo "  $(basename "$file"): $(( $(stat -c %s "$file") / 1000 )) kB"
done
