# Shared by the whole-run benchmark scripts; source it, do not run it.

# figures FILE: the /usr/bin/time -v figures of a finished command, as "wall rss cpu": wall-clock
# seconds, peak RSS in MB and processor seconds (user + system; steadier than wall time on a
# machine shared with other work).
figures() {
  awk '
    /Elapsed \(wall clock\)/ { n = split($NF, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; wall = s }
    /Maximum resident set size/ { rss = $NF / 1024 }
    /User time \(seconds\)/ { cpu += $NF }
    /System time \(seconds\)/ { cpu += $NF }
    END { printf "%.2f %.0f %.2f", wall, rss, cpu }' "$1"
}

# find_python MODULES...: prints the first of $PYTHON, python3 and the system's own Python that
# imports every module named, or nothing.
find_python() {
  local imports candidate
  imports=$(IFS=,; echo "$*")
  for candidate in ${PYTHON:-} python3 /usr/bin/python3; do
    if "$candidate" -c "import $imports" 2>/dev/null; then
      echo "$candidate"
      return
    fi
  done
}

# export_file_for SOURCE MAKER WORK: prints the export to run on: SOURCE itself when it is a file,
# else a generated export of SOURCE rows written into the folder WORK by MAKER
# (orvella_make_export).
export_file_for() {
  local source=$1 maker=$2 work=$3
  if [[ -f $source ]]; then
    echo "$source"
    return
  fi
  [[ -x $maker ]] || { echo "no $maker: build the target orvella_make_export first" >&2; return 2; }
  echo "generating $source rows ..." >&2
  "$maker" "$source" "$work/export.csv" 1 >&2
  echo "$work/export.csv"
}

# print_heading: the heading of the figures table the scripts print.
print_heading() {
  printf '\n%-34s %10s %12s %12s\n' "step" "seconds" "peak RSS MB" "cpu seconds"
}

# print_stage_times STDERR_FILE: the stage lines a run printed with ORVELLA_TIMINGS set
# ("timing STAGE SECONDS s …"), one indented row each.
print_stage_times() {
  grep '^timing ' "$1" | while read -r _ stage seconds _; do
    printf '  %-32s %10.2f\n' "$stage" "$seconds"
  done
}
