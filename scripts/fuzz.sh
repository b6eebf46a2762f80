#!/bin/sh
# Runs every fuzz target of the fuzz tree for a given time and reports its
# executions. Targets run side by side, at most JOBS at a time; new inputs
# go to a work folder per target (the checked-in seeds are only read), and a
# crash leaves its input there as crash-*.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [BUILD_DIR] [JOBS]
#   defaults: 60, build/fuzz, 2. Build the tree first (scripts/build.sh --fuzz).
#   scripts/fuzz.sh -h|--help   this text
set -eu
for arg in "$@"; do  # -h or --help: the usage above, and nothing else
  case "$arg" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
done
SELF=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
BUILD=${2:-build/fuzz}
JOBS=${3:-2}
WORK=$BUILD/fuzz-work
mkdir -p "$WORK"

targets=$(find "$BUILD/tests/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
if [ -z "$targets" ]; then
  echo "fuzz.sh: no fuzz targets in $BUILD/tests/fuzz (build with scripts/build.sh --fuzz)" >&2
  exit 2
fi

# One target (the script runs itself per target, JOBS at a time).
run_one() {  # target path
  name=$(basename "$1")
  corpus=tests/fuzz/corpus/$name
  mkdir -p "$WORK/$name"
  [ -d "$corpus" ] || corpus=
  # -timeout: one input taking this long counts as a hang; -rss_limit_mb: as a leak.
  "$1" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$WORK/$name/" "$WORK/$name" $corpus > "$WORK/$name.log" 2>&1 || true
}
if [ -n "${KESTRANE_FUZZ_ONE:-}" ]; then
  run_one "$KESTRANE_FUZZ_ONE"
  exit 0
fi

printf '%s\n' $targets |
  xargs -P "$JOBS" -I '{}' env KESTRANE_FUZZ_ONE='{}' "$SELF" "$SECONDS_EACH" "$BUILD" "$JOBS"

status=0
total=0
for target in $targets; do
  name=$(basename "$target")
  log=$WORK/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  if grep -q -E "ERROR: (libFuzzer|AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer)|runtime error:|==[0-9]+==ABORTING|deadly signal" "$log"; then
    echo "$name: FINDING after ${runs:-?} executions (see $log and $WORK/$name/crash-* leak-* timeout-*)"
    status=1
  else
    echo "$name: ${runs:-?} executions in ${secs:-?} s, no finding"
  fi
  total=$((total + ${runs:-0}))
done
echo "fuzz.sh: $total executions in all"
exit "$status"
