#!/usr/bin/env bash
# Whole-program comparison: zarnsav /G in its default mode (pack and
# compress) writing one archive file to a directory drive, against
# "tar -cf - CORPUS | compress" on the same corpus in the same run; then
# zarnsav again with its screen on a pseudo-terminal instead of redirected.
# Reports wall time, CPU time and use of the two cores, and peak memory.
#
#   bench/bench_backup.sh [BUILD_DIR] [CORPUS_DIR] [RUNS]
#
# BUILD_DIR defaults to ./build; CORPUS_DIR, when it does not exist yet, is
# filled with copies of /usr/include and /usr/share/doc (at least 100 MB).
# RUNS (default 3) rounds of the three runs, one after the other; the
# ratios are taken from the median wall times, which a machine shared with
# other work needs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
corpus=${2:-/tmp/zarn-bench-corpus}
runs=${3:-3}
source bench/programs.sh

source bench/corpus.sh
source bench/measure.sh
[ "$bytes" -ge 100000000 ] || echo "warning: corpus below 100 MB"

work=$(mktemp -d /tmp/zarn-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/target" "$work/cwd"

run_zarnsav() {  # $1: "plain" (output redirected) or "pty"
  rm -f "$work/target/"* "$work/cwd/"*
  sync
  if [ "$1" = pty ]; then
    (cd "$work/cwd" && ZARN_DRIVE_A="$work/target" ZARN_DRIVE_C="$corpus" \
       measure "zarnsav /G, screen on a pty" pty script -q -e -c "$zarnsav /G /S /H C:\\\\" /dev/null > "$work/pty.out")
  else
    (cd "$work/cwd" && ZARN_DRIVE_A="$work/target" ZARN_DRIVE_C="$corpus" \
       measure "zarnsav /G, redirected" plain "$zarnsav" /G /S /H 'C:\' < /dev/null > "$work/plain.out")
    zarn_size=$(stat -c %s "$work/target/ZARNPACK.001")
  fi
}

run_pair() {
  rm -f "$work/target/"*
  sync
  (cd "$work" && measure "tar | compress" pair sh -c "tar -cf - -C '$corpus' . | compress > '$work/target/corpus.tar.Z'")
  pair_size=$(stat -c %s "$work/target/corpus.tar.Z")
}

for _ in $(seq "$runs"); do
  run_zarnsav plain
  run_pair
  run_zarnsav pty
done
grep -E "files backed up|bytes output|compression" "$work/plain.out" | sed 's/^/    /'

awk -v z="$(median plain)" -v p="$(median pair)" -v t="$(median pty)" -v zs="$zarn_size" -v ps="$pair_size" 'BEGIN {
  printf "output: zarnsav %d bytes, tar | compress %d bytes\n", zs, ps
  printf "median wall: zarnsav %.2f s, tar | compress %.2f s, zarnsav on a pty %.2f s\n", z, p, t
  printf "zarnsav / (tar | compress) wall time: %.2f (target at most 0.6)\n", (p > 0 ? z / p : 0)
  printf "pty / redirected wall time: %.2f (target at most 1.10)\n", (z > 0 ? t / z : 0)
}'
