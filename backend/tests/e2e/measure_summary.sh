# Sourced by the window measurements: one summary line of a figure across measured lines.

# "p50 M ms, p95 N (min A, max B), K of L": one figure of the lines in a file, an awk expression of
# their fields (-1 where nothing changed).
summary() {
  local file=$1 figure=$2
  awk "{ ms = $figure; if (ms >= 0) print ms }" "$file" | sort -n | awk -v all="$(wc -l <"$file")" '
    { ms[NR] = $1 }
    END {
      if (NR == 0) { print "no change seen"; exit }
      p95 = int(NR * 0.95 + 0.999); if (p95 > NR) p95 = NR
      printf "p50 %.1f ms, p95 %.1f (min %.1f, max %.1f), %d of %d\n", ms[int(NR / 2) + 1], ms[p95], ms[1], ms[NR], NR, all
    }'
}
