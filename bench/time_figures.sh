# Shared by the whole-run benchmark scripts; source it, do not run it.
#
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
