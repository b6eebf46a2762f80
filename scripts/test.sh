#!/bin/sh
# The whole test suite: installs what it needs, builds every tree, then runs
# the unit, integration and end-to-end tests (with the agent as a Windows DLL
# under Wine), the agent's unit tests on ARMv5 under QEMU, the native suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target briefly.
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

run_suite() {  # title, build dir, ctest arguments
  title=$1 dir=$2; shift 2
  echo "== $title"
  if ctest --test-dir "$dir" --output-on-failure -j "$JOBS" "$@" > "$dir/ctest.log" 2>&1; then
    grep -E "tests passed|No tests were found" "$dir/ctest.log" || true
  else
    status=1
    grep -E -A 30 "The following tests FAILED|Errors while running" "$dir/ctest.log" || tail -50 "$dir/ctest.log"
    grep -E "tests passed" "$dir/ctest.log" || true
  fi
}

run_suite "native: unit, integration, end-to-end" build/native
run_suite "ARMv5 under QEMU: the agent's unit tests" build/armv5
run_suite "sanitizers: unit and integration" build/asan -LE e2e
run_suite "fuzz targets, briefly" build/fuzz -L fuzz
[ "$status" -eq 0 ] && echo "ALL TEST SUITES PASSED" || echo "SOME TESTS FAILED"
exit "$status"
