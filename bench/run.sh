#!/bin/sh
# The benchmark table over the real-screen corpus (tests/corpus): callgrind
# instructions for the agent's whole request (capture to last write) and the
# viewer's reconstruction, per screen (first frame) and per program switch,
# in both colour modes; the agent again as 32-bit builds (i686 counted by
# callgrind as the stand-in for the handheld's ARM, and ARMv5TE under QEMU,
# whose replies must equal the 64-bit ones); and the same delta bytes through ours,
# libtiff (High) or giflib (Low), zlib -1 and zstd -1, bytes and instructions.
# It ends with the targets and whether each is met.
# Usage: bench/run.sh [BUILD_DIR]   (default build/native; configured if missing)
set -eu
case "${1:-}" in -h|--help) sed -n '2,/^# Usage/p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
cd "$(dirname "$0")/.."
BUILD=${1:-build/native}
command -v valgrind >/dev/null || { echo "bench/run.sh: valgrind is needed" >&2; exit 2; }
[ -f "$BUILD/build.ninja" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j 4 --target corpus_instructions >/dev/null
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
# Callgrind counts every iteration of a rep-prefixed string instruction,
# which glibc uses for large memset and memcpy; its plain vector loops count
# what a handheld would really execute.
GLIBC_TUNABLES=glibc.cpu.x86_rep_stosb_threshold=0x7fffffffffffffff:glibc.cpu.x86_rep_movsb_threshold=0x7fffffffffffffff
export GLIBC_TUNABLES

count() {  # name, program and arguments: callgrind dumps in $OUT/name.*, stdout in $OUT/name.txt
  name=$1; shift
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$OUT/$name.cg" "$@" \
    > "$OUT/$name.txt" 2> "$OUT/$name.err" || { cat "$OUT/$name.err" >&2; exit 1; }
  for file in "$OUT/$name.cg".*; do
    label=$(sed -n 's/^desc: Trigger: Client Request: //p' "$file")
    total=$(sed -n 's/^summary: //p; s/^totals: //p' "$file" | head -n 1)
    [ -n "$label" ] && echo "count $label ${total:-0}" >> "$OUT/$name.txt"
  done
  return 0
}

count x86_64 "$BUILD/bench/corpus_instructions"

# The 32-bit agent: its sources and the fake platform only.
AGENT32_SOURCES="bench/corpus_agent32.cpp bench/corpus_requests.cpp agent/agent_memory.cpp
  agent/agent_state.cpp agent/color_table.cpp agent/delta_image.cpp agent/receive_thread.cpp
  agent/screen_encoder.cpp agent/lzw_encoder.cpp codec/codec_image.cpp protocol/command_packet.cpp
  protocol/frame_update.cpp protocol/message_framing.cpp tests/unit/agent/fake_platform.cpp tests/unit/agent/test_screens.cpp"
"$BUILD/bench/corpus_instructions" --dump "$OUT/screens.raw"
# ARMv5TE, as the handheld runs it, under QEMU user mode: Debian's QEMU has
# no instruction-counting plugin, so this run checks the replies only.
: > "$OUT/armv5te.txt"
if command -v arm-linux-gnueabi-g++ >/dev/null && command -v qemu-arm >/dev/null; then
  mkdir -p "$BUILD/armv5te"
  # shellcheck disable=SC2086
  arm-linux-gnueabi-g++ -march=armv5te -std=c++17 -O2 -DNDEBUG -I. -o "$BUILD/armv5te/corpus_agent32" \
    $AGENT32_SOURCES -lpthread
  qemu-arm -L /usr/arm-linux-gnueabi "$BUILD/armv5te/corpus_agent32" "$OUT/screens.raw" > "$OUT/armv5te.txt"
else
  echo "bench/run.sh: no arm-linux-gnueabi-g++ or qemu-arm: the ARMv5TE check is skipped" >&2
fi
I686="$BUILD/i686"
mkdir -p "$I686"
if printf '#include <string>\n#include <thread>\nint main() { return 0; }\n' | g++ -m32 -x c++ - -o "$I686/probe" 2>/dev/null; then
  # shellcheck disable=SC2086
  g++ -m32 -std=c++17 -O2 -g -DNDEBUG -I. -o "$I686/corpus_agent32" $AGENT32_SOURCES -lpthread
  count i686 "$I686/corpus_agent32" "$OUT/screens.raw"
else
  echo "bench/run.sh: no 32-bit g++ (g++-multilib): the i686 column stays empty" >&2
  : > "$OUT/i686.txt"
fi
python3 bench/corpus_table.py "$OUT/x86_64.txt" "$OUT/i686.txt" "$OUT/armv5te.txt"
