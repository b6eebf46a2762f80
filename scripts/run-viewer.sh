#!/bin/bash
# Starts the simulated handheld and the Windows viewer on it under Wine.
#
# Usage: scripts/run-viewer.sh [NATIVE_BUILD [WINDOWS_BUILD]] [options]
#     NATIVE_BUILD    build tree with kestrane-handheld (default build/native)
#     WINDOWS_BUILD   build tree with kestrane.exe (default build/win64)
#     --port N        the handheld's port (default 9710, or a free one if taken)
#     --seconds N     close the viewer after N seconds (headless: default 6)
#     --screenshot F  where the headless run saves its picture of the window
#                     (default WINDOWS_BUILD/kestrane-screenshot.png)
#     -h, --help      this text
#
# With a display ($DISPLAY set) the viewer runs until you close it. Without
# one, a private Xvfb is started, the window is photographed once the first
# frames have arrived, and the viewer is closed. The Wine prefix lives in
# $KESTRANE_WINEPREFIX (default ~/.cache/kestrane/wine) and is set up once.
# Only the processes started here are stopped, by their process ids.
set -u
cd "$(dirname "$0")/.."

NATIVE=build/native WINDOWS=build/win64 PORT="" SECONDS_TO_RUN="" SCREENSHOT=""
positional=0
while [ $# -gt 0 ]; do
  case "$1" in
    --port) PORT=$2; shift 2 ;;
    --seconds) SECONDS_TO_RUN=$2; shift 2 ;;
    --screenshot) SCREENSHOT=$2; shift 2 ;;
    -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "run-viewer: unknown option $1" >&2; exit 2 ;;
    *)
      if [ $positional -eq 0 ]; then NATIVE=$1; else WINDOWS=$1; fi
      positional=$((positional + 1)); shift ;;
  esac
done

HOST_BIN=$NATIVE/handheld/kestrane-handheld
VIEWER_EXE=$WINDOWS/viewer/win32/kestrane.exe
for f in "$HOST_BIN" "$VIEWER_EXE"; do
  [ -f "$f" ] || { echo "run-viewer: $f not found (build first: scripts/build.sh)" >&2; exit 1; }
done
[ -n "$SCREENSHOT" ] || SCREENSHOT=$WINDOWS/kestrane-screenshot.png

STATE=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-run.XXXXXX")
HOST_PID="" XVFB_PID="" VIEWER_PID=""
cleanup() {
  [ -n "$VIEWER_PID" ] && kill "$VIEWER_PID" 2>/dev/null
  [ -n "$HOST_PID" ] && kill "$HOST_PID" 2>/dev/null && wait "$HOST_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$STATE"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The handheld, on the asked port, on 9710, or on whatever port is free.
if [ -z "$PORT" ]; then
  PORT=9710
  port_taken $PORT && PORT=0
fi
"$HOST_BIN" --port "$PORT" --port-file "$STATE/port" >"$STATE/host.log" 2>&1 &
HOST_PID=$!
for _ in $(seq 1 100); do
  [ -s "$STATE/port" ] && break
  kill -0 "$HOST_PID" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$STATE/port" ]; then
  echo "run-viewer: the handheld did not start:" >&2
  cat "$STATE/host.log" >&2
  exit 1
fi
PORT=$(cat "$STATE/port")
echo "run-viewer: simulated handheld on 127.0.0.1:$PORT (pid $HOST_PID)"

HEADLESS=0
if [ -z "${DISPLAY:-}" ]; then
  HEADLESS=1
  exec 5>"$STATE/display"
  Xvfb -displayfd 5 -screen 0 1280x1100x24 -nolisten tcp >"$STATE/xvfb.log" 2>&1 &
  XVFB_PID=$!
  exec 5>&-
  for _ in $(seq 1 100); do [ -s "$STATE/display" ] && break; sleep 0.1; done
  [ -s "$STATE/display" ] || { echo "run-viewer: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -1 "$STATE/display")"
  echo "run-viewer: no display, using a private Xvfb on $DISPLAY"
  [ -n "$SECONDS_TO_RUN" ] || SECONDS_TO_RUN=6
fi

export WINEPREFIX=${KESTRANE_WINEPREFIX:-$HOME/.cache/kestrane/wine}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "run-viewer: setting up the Wine prefix $WINEPREFIX (once)"
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
fi

KESTRANE_HANDHELD=$PORT wine "$VIEWER_EXE" >"$STATE/viewer.log" 2>&1 &
VIEWER_PID=$!
echo "run-viewer: viewer started (pid $VIEWER_PID)"

find_window() {
  for _ in $(seq 1 "$1"); do
    WINDOW=$(xdotool search --name '^Kestrane$' 2>/dev/null | head -1)
    [ -n "$WINDOW" ] && return 0
    kill -0 "$VIEWER_PID" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

# The drawn power button (at scale 1 with the skin) closes the viewer by its
# own close path.
close_viewer() {
  local toolbar=28
  xdotool mousemove --window "$WINDOW" 268 $((toolbar + 22)) click 1 2>/dev/null
  for _ in $(seq 1 50); do kill -0 "$VIEWER_PID" 2>/dev/null || return 0; sleep 0.1; done
  kill "$VIEWER_PID" 2>/dev/null
}

if [ -n "$SECONDS_TO_RUN" ]; then
  if ! find_window 150; then
    echo "run-viewer: the viewer's window did not appear" >&2
    exit 1
  fi
  sleep 3  # the first frames
  if [ $HEADLESS -eq 1 ]; then
    if import -window "$WINDOW" "$SCREENSHOT" 2>/dev/null; then
      echo "run-viewer: screenshot of the viewer saved to $SCREENSHOT"
    else
      echo "run-viewer: could not take a screenshot" >&2
    fi
  fi
  remaining=$((SECONDS_TO_RUN - 3))
  [ $remaining -gt 0 ] && [ $HEADLESS -eq 0 ] && sleep $remaining
  close_viewer
fi
wait "$VIEWER_PID"
status=$?
VIEWER_PID=""
echo "run-viewer: viewer ended with exit code $status"
exit $status
