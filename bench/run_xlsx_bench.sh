#!/usr/bin/env bash
# Times the workbook writers and the reader on a generated vacancy list, side by side with their
# baselines in one run, and prints the figures and the ratios:
#   table writer (streaming) / libxlsxwriter loop with the same links   (target: at most 0.25)
#   deflate of one sheet part: ISA-L / zlib level 6
#   openpyxl read-only / our reader             (target: at least 20)
# It builds nothing: build the target orvella_xlsx_bench first, e.g.
#   cmake --build build -j2 --target orvella_xlsx_bench
#   bench/run_xlsx_bench.sh build [ROWS]
# Each step runs in a process of its own; seconds are wall-clock, cpu_seconds the processor time
# of the step alone (steadier on a busy machine), peak_rss_mb the step process's peak memory,
# its generated input included.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"

build=${1:?usage: bench/run_xlsx_bench.sh BUILD_DIR [ROWS]}
rows=${2:-50000}
bench="$build/bench/orvella_xlsx_bench"
if [[ ! -x $bench ]]; then
  echo "no $bench: build the target orvella_xlsx_bench first" >&2
  exit 2
fi

# The Python that has openpyxl: $PYTHON, else the first of python3 and the system's own.
python=$(find_python openpyxl)
if [[ -z $python ]]; then
  echo "no Python with openpyxl: run scripts/install-deps.sh (python3-openpyxl)" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "rows: $rows, columns: 53"
"$bench" --rows "$rows" --out "$work" >"$work/figures.tsv"

# openpyxl in read-only mode over every value of the table writer's file; the import is not timed.
"$python" - "$work/table_writer.xlsx" >>"$work/figures.tsv" <<'PY'
import resource
import sys
import time

from openpyxl import load_workbook


def cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


cpu_start = cpu()
start = time.perf_counter()
book = load_workbook(sys.argv[1], read_only=True)
values = 0
for sheet in book.worksheets:
    for row in sheet.iter_rows(values_only=True):
        values += sum(1 for value in row if value is not None)
book.close()
wall = time.perf_counter() - start
used = cpu() - cpu_start
peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(f"openpyxl_read_only\t{wall:.3f}\t{peak_mb:.1f}\t{used:.3f}")
print(f"openpyxl read {values} values", file=sys.stderr)
PY

column -t -s $'\t' "$work/figures.tsv"
echo
awk -F '\t' '
  NR > 1 { wall[$1] = $2; cpu[$1] = $4 }
  function ratio(label, a, b, target) {
    if (!(a in wall) || !(b in wall) || wall[b] == 0 || cpu[b] == 0) return
    printf "%-42s %6.2f wall  %6.2f cpu   (%s)\n", label, wall[a] / wall[b], cpu[a] / cpu[b], target
  }
  END {
    ratio("table writer / libxlsxwriter loop", "write_table", "bare_loop", "")
    ratio("table writer / libxlsxwriter loop with links", "write_table", "bare_loop_links", "target <= 0.25")
    ratio("deflate: ISA-L 2 / zlib 6, one sheet part", "deflate_isal2", "deflate_zlib6", "")
    ratio("deflate: ISA-L 1 / zlib 6, one sheet part", "deflate_isal1", "deflate_zlib6", "")
    ratio("bare loop in memory / bare loop", "bare_loop_in_memory", "bare_loop", "constant-memory mode")
    ratio("openpyxl read-only / our reader", "openpyxl_read_only", "read_sheet", "target >= 20")
  }' "$work/figures.tsv"
