# Sourced by the whole-program benchmarks: timing of one run and the median
# of several. Expects $work (a scratch folder) to be set before the calls.

# Runs a command under /usr/bin/time -v; prints one line of figures on
# descriptor 3 (the script's own output, whatever the command's goes to) and
# appends the wall time to $work/<key>.walls, the peak memory (MB) to
# $work/<key>.peaks.
exec 3>&1
measure() {
  local label=$1 key=$2; shift 2
  /usr/bin/time -v -o "$work/time.txt" "$@" || echo "$label: exit code $?" >&3
  awk -v label="$label" -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); wall = (n == 3) ? t[1]*3600 + t[2]*60 + t[3] : t[1]*60 + t[2] }
    /User time/ { user = $2 }
    /System time/ { sys = $2 }
    /Maximum resident set size/ { rss = $2 }
    END { printf "%-28s wall %7.2f s  cpu %7.2f s (user %.2f, sys %.2f)  cores %.2f  peak %6.1f MB\n",
                 label, wall, user + sys, user, sys, (wall > 0 ? (user + sys) / wall : 0), rss / 1024 }' "$work/time.txt" >&3
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); print (n == 3) ? t[1]*3600 + t[2]*60 + t[3] : t[1]*60 + t[2] }' \
    "$work/time.txt" >> "$work/$key.walls"
  awk -F': ' '/Maximum resident set size/ { print $2 / 1024 }' "$work/time.txt" >> "$work/$key.peaks"
}

# The median of the wall times (or, with a second argument "peaks", of the
# peak memory) measured under a key.
median() { sort -n "$work/$1.${2:-walls}" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
