#!/bin/sh
# The whole test suite: installs what it needs, builds every tree, then runs
# the unit, integration and end-to-end tests (with the agent as a Windows DLL
# under Wine; the i686 viewer and agent DLL under a 32-bit Wine that
# scripts/wine32.sh downloads once into build/wine32-cache), the agent's unit
# tests on ARMv5 under QEMU, the native suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, each fuzz target briefly,
# and the benchmark table once (its figures printed, not judged).
# Usage: scripts/test.sh [-h|--help]
set -eu
for arg in "$@"; do  # -h or --help: the usage above, and nothing else
  case "$arg" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
done
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh --win32 --armv5 --sanitize --fuzz
JOBS=$(nproc 2>/dev/null || echo 2)
status=0

run_suite() {  # title, build dir, parallel jobs, ctest arguments
  title=$1 dir=$2 jobs=$3; shift 3
  echo "== $title"
  if ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" > "$dir/ctest.log" 2>&1; then
    grep -E "tests passed|No tests were found" "$dir/ctest.log" || true
  else
    status=1
    grep -E -A 30 "The following tests FAILED|Errors while running" "$dir/ctest.log" || tail -50 "$dir/ctest.log"
    grep -E "tests passed" "$dir/ctest.log" || true
  fi
}

run_suite "native: unit and integration" build/native "$JOBS" -LE "e2e|browser"
# Wine and the browser each load the machine; one at a time, their time-outs
# measure the programs under test and not each other.
run_suite "native: end-to-end under Wine, the page in a real browser" build/native 1 -L "e2e|browser"
run_suite "ARMv5 under QEMU: the agent's unit tests" build/armv5 "$JOBS"
run_suite "sanitizers: unit and integration" build/asan "$JOBS" -LE "e2e|browser"
run_suite "fuzz targets, briefly" build/fuzz "$JOBS" -L fuzz
# The benchmark prints figures and judges none of them here; what must hold
# is that it runs through and that the ARMv5TE agent's replies equal the
# x86-64 ones byte for byte.
echo "== benchmark table over the screen corpus"
if bench/run.sh build/native > build/native/bench.log 2>&1 &&
  grep -q "^  ok   ARMv5TE agent's replies equal the x86-64 ones" build/native/bench.log; then
  grep -E "^  (ok|MISS) " build/native/bench.log
else
  status=1
  tail -30 build/native/bench.log
fi
[ "$status" -eq 0 ] && echo "ALL TEST SUITES PASSED" || echo "SOME TESTS FAILED"
exit "$status"
