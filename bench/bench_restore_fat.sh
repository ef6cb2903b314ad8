#!/usr/bin/env bash
# Whole-program comparison of restoring from a FAT image against restoring
# from a directory disk: the corpus is backed up once with zarnsav /G /S /H
# (default mode) to a directory drive; its archive file is copied with mcopy
# (keeping its date, the set stamp) onto a FAT16 image made by mkfs.fat.
# zarnload /G /A then restores the set into an empty directory from the
# directory drive and from the image, alternating, RUNS times each; the
# ratio of the median wall times is the driver's cost. Both trees are
# compared with each other.
#
#   bench/bench_restore_fat.sh [BUILD_DIR] [CORPUS_DIR] [RUNS]
#
# BUILD_DIR defaults to ./build; CORPUS_DIR is that of bench_backup.sh
# (made once when missing); RUNS defaults to 3. Needs mtools, dosfstools,
# ncompress and time.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
corpus=${2:-/tmp/zarn-bench-corpus}
runs=${3:-3}
source bench/programs.sh
for tool in mcopy mkfs.fat; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install -y mtools dosfstools)"; exit 1; }
done

source bench/corpus.sh
source bench/measure.sh

work=$(mktemp -d /tmp/zarn-bench-restore-fat-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/set" "$work/cwd" "$work/out"

(cd "$work/cwd" && ZARN_DRIVE_A="$work/set" ZARN_DRIVE_C="$corpus" \
   "$zarnsav" /G /S /H 'C:\' < /dev/null > "$work/backup.out")
archive="$work/set/ZARNPACK.001"
size=$(stat -c %s "$archive")
# Room for the archive file and the file system's own sectors.
kilobytes=$(( size / 1024 * 11 / 10 + 4096 ))
mkfs.fat -F 16 -C "$work/set.img" "$kilobytes" > /dev/null
mcopy -m -i "$work/set.img" "$archive" ::
echo "archive: $size bytes, on a $((kilobytes / 1024)) MB FAT16 image"

restore() {  # label key drive
  rm -rf "$work/out/$2" && mkdir -p "$work/out/$2"
  sync
  (cd "$work/out/$2" && ZARN_DRIVE_A="$3" \
     measure "$1" "$2" "$zarnload" /G /A < /dev/null > "$work/restore-$2.out")
}

for _ in $(seq "$runs"); do
  restore "zarnload from a directory" dir "$work/set"
  restore "zarnload from a FAT image" fat "$work/set.img"
done

if diff -r -q -x ZARNLOAD.LOG "$work/out/dir" "$work/out/fat" > "$work/diff.txt"; then
  echo "trees restored from the directory and the image are the same"
else
  echo "the trees differ: $(wc -l < "$work/diff.txt") differences"
fi

awk -v d="$(median dir)" -v f="$(median fat)" 'BEGIN {
  printf "median wall: from a directory %.2f s, from a FAT image %.2f s\n", d, f
  printf "image / directory wall time: %.2f (target at most 1.2)\n", (d > 0 ? f / d : 0)
}'
