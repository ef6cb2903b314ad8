#!/usr/bin/env bash
# Whole-program comparison of the restore path: the corpus is backed up once
# with zarnsav /G /S /H in its default mode (pack and compress) to a
# directory drive, and once as "tar -cf - | compress" to corpus.tar.Z; then
# zarnload /G /A restores the set into an empty directory, against
# "uncompress < corpus.tar.Z | tar -xf -" into another, in the same run.
# Reports wall time, CPU time and use of the two cores, and peak memory of
# both restores, and checks that both trees equal the corpus.
#
#   bench/bench_restore.sh [BUILD_DIR] [CORPUS_DIR] [RUNS]
#
# BUILD_DIR defaults to ./build; CORPUS_DIR, when it does not exist yet, is
# filled with copies of /usr/include and /usr/share/doc (as bench_backup.sh
# does). RUNS (default 3) alternates the two restores; the ratio is taken
# from the median wall times.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
corpus=${2:-/tmp/zarn-bench-corpus}
runs=${3:-3}
source bench/programs.sh

source bench/corpus.sh
source bench/measure.sh

work=$(mktemp -d /tmp/zarn-bench-restore-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/set" "$work/cwd" "$work/out"

# The two archives, made once (not timed here: bench_backup.sh does that).
(cd "$work/cwd" && ZARN_DRIVE_A="$work/set" ZARN_DRIVE_C="$corpus" \
   "$zarnsav" /G /S /H 'C:\' < /dev/null > "$work/backup.out")
tar -cf - -C "$corpus" . | compress > "$work/corpus.tar.Z"
echo "archives: zarnsav $(stat -c %s "$work/set/ZARNPACK.001") bytes, tar | compress $(stat -c %s "$work/corpus.tar.Z") bytes"

restore_zarnload() {
  rm -rf "$work/out/zarn" && mkdir -p "$work/out/zarn"
  sync
  (cd "$work/out/zarn" && ZARN_DRIVE_A="$work/set" \
     measure "zarnload /G /A" zarn "$zarnload" /G /A < /dev/null > "$work/restore.out")
}
restore_unix() {
  rm -rf "$work/out/unix" && mkdir -p "$work/out/unix"
  sync
  (cd "$work/out/unix" && measure "uncompress | tar -xf" unix sh -c "uncompress < '$work/corpus.tar.Z' | tar -xf -")
}

for _ in $(seq "$runs"); do
  restore_zarnload
  restore_unix
done

# Both trees must hold the corpus (symbolic links to files are backed up as
# the files they point to, others not at all); the restore's log aside,
# nothing else may differ, names that differ only by case included. Prints
# the differences left.
differences() {
  diff -r -q --no-dereference "$corpus" "$1" 2>&1 | while IFS= read -r line; do
    case $line in
      "Only in $1: ZARNLOAD.LOG") ;;
      "Only in $corpus"*": "*)
        dir=${line#Only in }; name=${dir#*: }; dir=${dir%%: *}
        [ -L "$dir/$name" ] || echo "$line" ;;
      "File "*" is a symbolic link while file "*" is a regular file")
        pair=${line#File }; link=${pair%% is a symbolic link*}; file=${pair#* while file }; file=${file% is a regular file}
        cmp -s "$link" "$file" || echo "$line" ;;
      *) echo "$line" ;;
    esac
  done
}
log="$work/out/zarn/ZARNLOAD.LOG"
errors=$(grep -v -E "Restore (started|finished)" "$log" | wc -l || true)
differences "$work/out/zarn" > "$work/diff.txt" || true
echo "zarnload tree: $(wc -l < "$work/diff.txt") differences from the corpus (symbolic links aside)," \
     "$errors log lines besides start and end"
differences "$work/out/unix" > "$work/diff.txt" || true
echo "tar tree: $(wc -l < "$work/diff.txt") differences from the corpus"

awk -v z="$(median zarn)" -v u="$(median unix)" 'BEGIN {
  printf "median wall: zarnload %.2f s, uncompress | tar %.2f s\n", z, u
  printf "zarnload / (uncompress | tar) wall time: %.2f (target at most 0.8, aim 0.6)\n", (u > 0 ? z / u : 0)
}'
