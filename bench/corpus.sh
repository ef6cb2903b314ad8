# Sourced by the whole-program benchmarks: checks their tools, fills the
# corpus folder once with copies of /usr/include and /usr/share/doc, and
# reports its size. Expects $corpus to be set.
source bench/needs.sh

if [ ! -d "$corpus" ]; then
  mkdir -p "$corpus"
  cp -a /usr/include "$corpus/include"
  [ -d /usr/share/doc ] && cp -a /usr/share/doc "$corpus/doc"
fi
bytes=$(find "$corpus" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
files=$(find "$corpus" -type f | wc -l)
echo "corpus: $corpus, $files files, $bytes bytes"
