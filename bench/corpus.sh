# Sourced by the whole-program benchmarks: checks their tools, fills the
# corpus folder once with copies of /usr/include and /usr/share/doc, and
# reports its size. Expects $corpus to be set.
command -v compress >/dev/null || { echo "needs compress (apt-get install -y ncompress)"; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install -y time)"; exit 1; }

if [ ! -d "$corpus" ]; then
  mkdir -p "$corpus"
  cp -a /usr/include "$corpus/include"
  [ -d /usr/share/doc ] && cp -a /usr/share/doc "$corpus/doc"
fi
bytes=$(find "$corpus" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
files=$(find "$corpus" -type f | wc -l)
echo "corpus: $corpus, $files files, $bytes bytes"
