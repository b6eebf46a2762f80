#!/bin/sh
# The soak run: frame requests against the host's animation and sessions
# opened and closed, against one kestrane-handheld, printing the host's
# resident memory, threads and descriptors at start, after warm-up and at
# the end. Under a sanitizer build (build/asan) the host's exit also checks
# for leaks; --valgrind runs the host under valgrind memcheck instead.
# Usage: scripts/soak.sh [--frames N] [--sessions N] [--build DIR] [--animation NAME]
#                        [--valgrind] [-h|--help]
#   defaults: 100000 frames, 1000 sessions, build/asan (build/native with
#   --valgrind; valgrind is slow, so give it smaller counts).
set -eu
for arg in "$@"; do  # -h or --help: the usage above, and nothing else
  case "$arg" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
done
cd "$(dirname "$0")/.."
FRAMES=100000 SESSIONS=1000 BUILD= VALGRIND=0 ANIMATION=bounce:10ms
while [ $# -gt 0 ]; do
  case "$1" in
    --frames) FRAMES=$2; shift 2 ;;
    --sessions) SESSIONS=$2; shift 2 ;;
    --build) BUILD=$2; shift 2 ;;
    --animation) ANIMATION=$2; shift 2 ;;
    --valgrind) VALGRIND=1; shift ;;
    *) echo "soak.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -n "$BUILD" ] || { [ "$VALGRIND" = 1 ] && BUILD=build/native || BUILD=build/asan; }
TEST=$BUILD/tests/integration/soak_test
[ -x "$TEST" ] || { echo "soak.sh: $TEST is not built" >&2; exit 2; }

export KESTRANE_SOAK_FRAMES=$FRAMES KESTRANE_SOAK_SESSIONS=$SESSIONS KESTRANE_SOAK_ANIMATION=$ANIMATION
if [ "$VALGRIND" = 0 ]; then
  exec "$TEST" --gtest_color=no
fi

# The host under memcheck, started here; the test talks to it by its port.
# A small queue of freed blocks, so that resident memory tells of leaks
# rather than of blocks memcheck holds back to catch use after free.
command -v valgrind > /dev/null || { echo "soak.sh: valgrind is not installed" >&2; exit 2; }
DIR=$(mktemp -d /tmp/kestrane-soak-XXXXXX)
mkdir -p "$DIR/root/Windows"
cp "$BUILD/agent/tidewell_a.so" "$DIR/root/Windows/tidewell_a.dll"
: > "$DIR/root/Windows/gx.dll"
valgrind --tool=memcheck --freelist-vol=2000000 --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=99 \
  --log-file="$DIR/valgrind.log" \
  "$BUILD/handheld/kestrane-handheld" --root "$DIR/root" --port 0 --port-file "$DIR/port" \
  --animate "$ANIMATION" --debug-log "$DIR/debug.log" &
HOST=$!
i=0
while [ ! -s "$DIR/port" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$DIR/port" ] || { echo "soak.sh: the host did not come up" >&2; kill "$HOST"; exit 1; }
status=0
KESTRANE_SOAK_HOST_PORT=$(cat "$DIR/port") KESTRANE_SOAK_HOST_PID=$HOST "$TEST" --gtest_color=no || status=1
kill -TERM "$HOST"
wait "$HOST" || { echo "soak.sh: the host under valgrind exited with $?"; status=1; }
grep -E "ERROR SUMMARY|definitely lost|indirectly lost|in use at exit" "$DIR/valgrind.log" || true
[ "$status" = 0 ] && rm -rf "$DIR" || echo "soak.sh: logs kept in $DIR"
exit "$status"
