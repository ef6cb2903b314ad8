#!/usr/bin/env bash
# System calls per file, counted with strace -c over all threads: a first
# backup of a corpus (every archive bit set), a second one (the bits clear,
# as a nightly full backup finds them), and a restore of the set with /A.
# Prints each call made at least once every twenty files, per file.
#
#   bench/bench_syscalls.sh [BUILD_DIR] [CORPUS_DIR]
#
# BUILD_DIR defaults to ./build; CORPUS_DIR defaults to the tree of 20,000
# small files in 200 directories that bench_small_files.sh makes (made
# here too when missing). The corpus is copied first, so its archive bits
# start set and the original is left as it was. Needs strace
# (apt-get install -y strace).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
corpus=${2:-}
source bench/programs.sh
command -v strace >/dev/null || { echo "needs strace (apt-get install -y strace)"; exit 1; }

if [ -z "$corpus" ]; then
  corpus=/tmp/zarn-bench-small/tree
  if [ ! -d "$corpus" ]; then
    mkdir -p "$corpus"
    for d in $(seq -w 0 199); do
      mkdir -p "$corpus/d$d"
      awk -v dir="$corpus/d$d" -v d="$d" 'BEGIN {
        for (i = 0; i < 100; ++i) { f = sprintf("%s/f%05d.c", dir, d * 100 + i); printf "file %d\n", i > f; close(f) }
      }'
    done
  fi
fi

work=$(mktemp -d /tmp/zarn-bench-syscalls-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/set" "$work/cwd" "$work/out"
cp -r --preserve=mode,timestamps "$corpus" "$work/corpus"  # without the xattrs: no attribute records
files=$(find "$work/corpus" -type f | wc -l)
echo "corpus: $corpus, $files files"

# Per-file figures of one strace -c summary.
per_file() {  # $1 label, $2 summary file
  awk -v n="$files" -v label="$1" '
    $NF == "total" { total = $4; next }
    $1 ~ /^[0-9.]+$/ && NF >= 5 { calls = $4; if (calls / n >= 0.05) line[$NF] = calls / n }
    END {
      printf "%s: %.1f system calls per file\n", label, total / n
      for (c in line) printf "    %-16s %5.2f\n", c, line[c] | "sort -k2 -n -r"
    }' "$2"
}

back_up() {  # $1 label
  rm -f "$work/set/"* "$work/cwd/"*
  (cd "$work/cwd" && ZARN_DRIVE_A="$work/set" ZARN_DRIVE_C="$work/corpus" \
     strace -f -c -o "$work/strace.txt" "$zarnsav" /G /S /H 'C:\' < /dev/null > /dev/null)
  per_file "$1" "$work/strace.txt"
}

# The same without strace, which slows the threads and so multiplies their
# hand-overs: all calls and the futex calls counted by the kernel's
# tracepoints (perf, as root), when they can be read.
back_up_untraced() {  # $1 label
  rm -f "$work/set/"* "$work/cwd/"*
  (cd "$work/cwd" && ZARN_DRIVE_A="$work/set" ZARN_DRIVE_C="$work/corpus" \
     perf stat -x, -e raw_syscalls:sys_enter,syscalls:sys_enter_futex -o "$work/perf.txt" \
       "$zarnsav" /G /S /H 'C:\' < /dev/null > /dev/null)
  awk -F, -v n="$files" -v label="$1" '
    $3 == "raw_syscalls:sys_enter" { total = $1 }
    $3 == "syscalls:sys_enter_futex" { futex = $1 }
    END { printf "%s: %.1f system calls per file, of which futex %.2f\n", label, total / n, futex / n }' "$work/perf.txt"
}

back_up "first backup (archive bits set)"
back_up "second backup (archive bits clear)"
if command -v perf > /dev/null && perf stat -e raw_syscalls:sys_enter true > /dev/null 2>&1; then
  back_up_untraced "third backup without strace (archive bits clear)"
fi
(cd "$work/out" && ZARN_DRIVE_A="$work/set" strace -f -c -o "$work/strace.txt" "$zarnload" /G /A < /dev/null > /dev/null)
per_file "restore with /A" "$work/strace.txt"
echo "aims: backup at most 12 per file, restore at most 10 per file"
echo "(strace slows the backup's threads unevenly: its futex count, the hand-over between threads, is"
echo " higher than in a run without it, which the third backup counts when perf can)"
