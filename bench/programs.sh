# Sourced by the whole-program benchmarks: the programs of the build folder
# $build under test, and the time zone their dates are written in.
zarnsav=$(realpath "$build/zarnsav")
zarnload=$(realpath "$build/zarnload")
for program in "$zarnsav" "$zarnload"; do
  [ -x "$program" ] || { echo "no $program: build zarnsav and zarnload first"; exit 1; }
done
export TZ=UTC
