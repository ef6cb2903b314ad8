#!/usr/bin/env bash
# Whole-program comparison on many small files, where the cost per file
# (names, system calls, memory per entry) is all there is:
#   flat  100,000 tiny files in one directory (a quarter named in
#         capitals, and 100 pairs of names that differ only by case);
#   tree  20,000 tiny files in 200 directories.
# For each: zarnsav /G /S /H to a directory drive against
# "tar -cf - | compress -c", then zarnload /G /A into an empty directory
# against "uncompress | tar -xf -"; wall time, CPU, cores and peak memory of
# every run, the ratios of the median wall times, and a check that both
# restored trees equal the corpus. Then the restore of one directory of
# 1,000 and of 20,000 files: the cost per file of the larger against the
# smaller.
#
#   bench/bench_small_files.sh [BUILD_DIR] [CORPUS_DIR] [RUNS]
#
# BUILD_DIR defaults to ./build; CORPUS_DIR (default
# /tmp/zarn-bench-small) is filled once. RUNS (default 3) rounds of each
# comparison, alternating the two programs; one backup before them is not
# timed (it leaves every file with its archive bit cleared, as every later
# backup finds it, and fills the page cache).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
base=${2:-/tmp/zarn-bench-small}
runs=${3:-3}
source bench/programs.sh

source bench/needs.sh
source bench/measure.sh

# Tiny files: NAME_FORMAT takes the file's number; the text is a line or
# two that differs from file to file.
fill_directory() {  # $1 directory, $2 first number, $3 count, $4 name format
  mkdir -p "$1"
  awk -v dir="$1" -v first="$2" -v count="$3" -v format="$4" 'BEGIN {
    for (i = first; i < first + count; ++i) {
      f = dir "/" sprintf(format, i)
      printf "message %d\nfrom host%d, %d bytes of text\n", i, i % 97, i * 7 % 1000 > f
      close(f)
    }
  }'
}

make_corpora() {
  [ -f "$base/.made" ] && return
  rm -rf "$base"
  local flat="$base/flat/mail"
  fill_directory "$flat" 0 75000 "msg%06d.eml"
  fill_directory "$flat" 75000 24900 "NOTE%06d.TXT"
  fill_directory "$flat" 0 100 "pair%03d.txt"
  fill_directory "$flat" 0 100 "PAIR%03d.TXT"
  for top in $(seq -w 0 19); do
    for sub in $(seq 0 9); do
      fill_directory "$base/tree/d$top/s$sub" $((10#$top * 1000 + sub * 100)) 100 "f%05d.c"
    done
  done
  fill_directory "$base/scale1k/dir" 0 1000 "file%06d.dat"
  fill_directory "$base/scale20k/dir" 0 20000 "file%06d.dat"
  touch "$base/.made"
}
make_corpora

work=$(mktemp -d /tmp/zarn-bench-small-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Files and bytes of a corpus.
describe() { find "$1" -type f | awk -v name="$2" '{ n++ } END { printf "%s: %d files\n", name, n }'; }

# Both trees hold the corpus; the restore's log aside.
check_tree() {  # $1 corpus, $2 restored tree, $3 label
  local differences
  differences=$(diff -r -q "$1" "$2" | grep -v "^Only in $2: ZARNLOAD.LOG$" | wc -l || true)
  echo "    $3: $differences differences from the corpus"
}

compare() {  # $1 corpus name
  local corpus="$base/$1" name=$1
  describe "$corpus" "$name"
  mkdir -p "$work/$name/set" "$work/$name/cwd"
  back_up() {  # $1 key
    rm -f "$work/$name/set/"* "$work/$name/cwd/"*
    sync
    (cd "$work/$name/cwd" && ZARN_DRIVE_A="$work/$name/set" ZARN_DRIVE_C="$corpus" \
       measure "zarnsav /G /S /H" "$1" "$zarnsav" /G /S /H 'C:\' < /dev/null > "$work/$name/backup.out")
  }
  back_up warm-up-$name 3> /dev/null
  for _ in $(seq "$runs"); do
    back_up zsav-$name
    rm -f "$work/$name/corpus.tar.Z"
    sync
    measure "tar -cf - | compress -c" tar-$name sh -c "tar -cf - -C '$corpus' . | compress -c > '$work/$name/corpus.tar.Z'"
  done
  grep -E "files backed up" "$work/$name/backup.out" | sed 's/^/    /'
  for _ in $(seq "$runs"); do
    rm -rf "$work/$name/out-zarn" && mkdir -p "$work/$name/out-zarn"
    sync
    (cd "$work/$name/out-zarn" && ZARN_DRIVE_A="$work/$name/set" \
       measure "zarnload /G /A" zload-$name "$zarnload" /G /A < /dev/null > "$work/$name/restore.out")
    rm -rf "$work/$name/out-tar" && mkdir -p "$work/$name/out-tar"
    sync
    (cd "$work/$name/out-tar" && measure "uncompress | tar -xf -" untar-$name \
       sh -c "uncompress < '$work/$name/corpus.tar.Z' | tar -xf -")
  done
  check_tree "$corpus" "$work/$name/out-zarn" "zarnload tree"
  check_tree "$corpus" "$work/$name/out-tar" "tar tree"
  awk -v name="$name" -v zs="$(median zsav-$name)" -v ts="$(median tar-$name)" \
      -v zl="$(median zload-$name)" -v tl="$(median untar-$name)" \
      -v zsm="$(median zsav-$name peaks)" -v tsm="$(median tar-$name peaks)" \
      -v zlm="$(median zload-$name peaks)" -v tlm="$(median untar-$name peaks)" 'BEGIN {
    printf "  %s backup:  zarnsav %.2f s (peak %.1f MB), tar | compress %.2f s (peak %.1f MB): ratio %.2f (at most 1.0, aim 0.6)\n",
           name, zs, zsm, ts, tsm, (ts > 0 ? zs / ts : 0)
    printf "  %s restore: zarnload %.2f s (peak %.1f MB), uncompress | tar %.2f s (peak %.1f MB): ratio %.2f (at most 1.0, aim 0.7)\n",
           name, zl, zlm, tl, tlm, (tl > 0 ? zl / tl : 0)
  }'
}

# Restore cost per file of one directory of 20,000 files against one of
# 1,000 (the same names and contents, only more of them).
scaling() {
  local name
  for name in scale1k scale20k; do
    mkdir -p "$work/$name/set" "$work/$name/cwd"
    (cd "$work/$name/cwd" && ZARN_DRIVE_A="$work/$name/set" ZARN_DRIVE_C="$base/$name" \
       "$zarnsav" /G /S /H 'C:\' < /dev/null > /dev/null)
  done
  for _ in $(seq "$runs"); do
    for name in scale1k scale20k; do
      rm -rf "$work/$name/out" && mkdir -p "$work/$name/out"
      sync
      (cd "$work/$name/out" && ZARN_DRIVE_A="$work/$name/set" \
         measure "zarnload /G /A, $name" "$name" "$zarnload" /G /A < /dev/null > /dev/null)
    done
  done
  awk -v small="$(median scale1k)" -v large="$(median scale20k)" 'BEGIN {
    printf "  one directory: 1,000 files %.3f s (%.1f us a file), 20,000 files %.3f s (%.1f us a file): ratio %.2f (at most 1.5)\n",
           small, small * 1e6 / 1000, large, large * 1e6 / 20000, (small > 0 ? (large / 20000) / (small / 1000) : 0)
  }'
}

compare flat
compare tree
scaling
