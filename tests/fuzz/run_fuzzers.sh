#!/bin/sh
# Runs every fuzz target of a fuzz build for a given number of seconds each,
# over its checked-in seeds, and reports executions and any crash.
# Usage: tests/fuzz/run_fuzzers.sh [BUILD_DIR] [SECONDS]
#   BUILD_DIR defaults to build/fuzz (configured with -DKESTRANE_FUZZ=ON and
#   clang), SECONDS to 60. New inputs go to BUILD_DIR/tests/fuzz/corpus-work.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/fuzz}
seconds=${2:-60}
case "$seconds" in ''|*[!0-9]*) echo "run_fuzzers.sh: SECONDS must be a whole number" >&2; exit 2 ;; esac
targets=$(find "$build/tests/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x 2>/dev/null | sort)
[ -n "$targets" ] || { echo "run_fuzzers.sh: no fuzz targets in $build/tests/fuzz (build the fuzz tree first)" >&2; exit 2; }
status=0
for target in $targets; do
  name=$(basename "$target")
  # The seeds: corpus/<name>, or corpus/<name without "fuzz_">, as CMake picks them.
  corpus="$here/corpus/$name"
  [ -d "$corpus" ] || corpus="$here/corpus/${name#fuzz_}"
  work="$build/tests/fuzz/corpus-work/$name"
  mkdir -p "$work"
  log="$build/tests/fuzz/$name.log"
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/tests/fuzz/$name-" \
       "$work" "$corpus" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$name: ${runs:-?} executions in ${seconds} s, no failure"
  else
    status=1
    echo "$name: FAILED, see $log"
    grep -E "^(==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)" "$log" || tail -n 20 "$log"
  fi
done
exit "$status"
