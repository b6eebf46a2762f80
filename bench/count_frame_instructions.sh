#!/bin/sh
# Instructions per frame for every frame scenario, counted with callgrind:
# the agent's answer to a request (capture to last write) and the viewer's
# reconstruction of the reply, in both colour modes.
# Usage: bench/count_frame_instructions.sh [BUILD_DIR] [FRAMES]
set -eu
BUILD=${1:-build/native}
FRAMES=${2:-8}
DRIVER="$BUILD/bench/frame_count_driver"
[ -x "$DRIVER" ] || { echo "no $DRIVER: build the target frame_count_driver first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 2; }
# Callgrind counts every iteration of a rep-prefixed string instruction,
# which glibc uses for large memset and memcpy; its plain vector loops count
# what a handheld would really execute.
GLIBC_TUNABLES=glibc.cpu.x86_rep_stosb_threshold=0x7fffffffffffffff:glibc.cpu.x86_rep_movsb_threshold=0x7fffffffffffffff
export GLIBC_TUNABLES
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

printf '%-8s %-10s %-5s %14s  %s\n' side scenario mode instructions "reply bytes"
for side in agent viewer; do
  for mode in high low; do
    for scenario in unchanged clock ui noise; do
      file="$OUT/$side.$scenario.$mode"
      valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$file" \
        "$DRIVER" "$side" "$scenario" "$mode" "$FRAMES" > "$file.log" 2> "$file.err" || {
        cat "$file.err" >&2; exit 1; }
      total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$file")
      bytes=$(sed -n 's/.*frames, \([0-9]*\) reply bytes.*/\1/p' "$file.log")
      printf '%-8s %-10s %-5s %14d  %s\n' "$side" "$scenario" "$mode" $((total / FRAMES)) "$bytes"
    done
  done
done
