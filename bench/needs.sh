# Sourced by the whole-program benchmarks: the Unix tools they compare with
# and time with.
command -v compress >/dev/null || { echo "needs compress (apt-get install -y ncompress)"; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install -y time)"; exit 1; }
