#!/bin/sh
# The benchmark table over the real-screen corpus (tests/corpus): callgrind
# instructions for the agent's whole request (capture to last write) and the
# viewer's reconstruction, per screen (first frame) and per program switch,
# in both colour modes; the agent's requests again as ARMv5TE, as the handheld
# runs them, and as i686 when `g++ -m32` works (on Debian 12 g++-multilib
# removes the ARM cross compiler, so that column is usually empty); and the
# same delta bytes through ours, libtiff (High) or giflib (Low), zlib -1 and
# zstd -1, bytes and instructions. It ends with the targets and whether each
# is met.
#
# The ARMv5TE build runs under QEMU user mode, whose replies must equal the
# 64-bit ones. Debian's QEMU has no instruction-counting plugin, so its
# counts come from QEMU's execution log (`-d in_asm,exec,nochain`): every
# translated block is listed once, and with chaining off every run of a
# block is logged; bench/trace_count.cpp streams the log, never stored, and
# adds up the sizes of the blocks run between the calls of two marker
# functions around each request, libc's included, as callgrind counts them.
# The colour table's construction, which runs at library setup only (about
# 20 M instructions a case), is filtered out of the log to keep it short.
# Usage: bench/run.sh [BUILD_DIR]   (default build/native; configured if missing)
set -eu
case "${1:-}" in -h|--help) sed -n '2,/^# Usage/p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
cd "$(dirname "$0")/.."
BUILD=${1:-build/native}
command -v valgrind >/dev/null || { echo "bench/run.sh: valgrind is needed" >&2; exit 2; }
[ -f "$BUILD/build.ninja" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j 2 --target corpus_instructions trace_count >/dev/null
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
  agent/agent_state.cpp agent/color_table.cpp agent/delta_image.cpp agent/panel_layout.cpp
  agent/receive_thread.cpp
  agent/screen_encoder.cpp agent/lzw_encoder.cpp codec/codec_image.cpp protocol/command_packet.cpp
  protocol/frame_update.cpp protocol/message_framing.cpp tests/unit/agent/fake_platform.cpp tests/unit/agent/test_screens.cpp"
"$BUILD/bench/corpus_instructions" --dump "$OUT/screens.raw"
# ARMv5TE, as the handheld runs it, under QEMU user mode (see the top).
: > "$OUT/armv5te.txt"
if command -v arm-linux-gnueabi-g++ >/dev/null && command -v qemu-arm >/dev/null; then
  ARM="$BUILD/armv5te"
  mkdir -p "$ARM"
  # Not position-independent: fixed addresses for the markers, and code as
  # the handheld's, which is not either.
  # shellcheck disable=SC2086
  arm-linux-gnueabi-g++ -march=armv5te -std=c++17 -O2 -DNDEBUG -fno-pie -no-pie -I. -o "$ARM/corpus_agent32" \
    $AGENT32_SOURCES -lpthread
  symbols=$(arm-linux-gnueabi-nm -S "$ARM/corpus_agent32")
  address() { echo "$symbols" | awk -v name="$1" '$NF == name { print $1 }'; }
  # Everything but the colour table's two functions, as -dfilter ranges.
  logged=$(echo "$symbols" | awk '$NF == "_Z13ColorIndexFort" || $NF == "_Z15BuildColorTablePh" { print $1, $2 }' |
    sort | { from=0
      while read -r start size; do
        [ $((0x$start)) -gt "$from" ] && printf '0x%x..0x%x,' "$from" $((0x$start - 1))
        from=$((0x$start + 0x$size))
      done
      printf '0x%x..0xffffffff' "$from"; })
  qemu-arm -L /usr/arm-linux-gnueabi -d in_asm,exec,nochain -dfilter "$logged" -D /dev/stderr \
    "$ARM/corpus_agent32" "$OUT/screens.raw" 2>&1 > "$OUT/armv5te.out" |
    "$BUILD/bench/trace_count" "$(address BenchRequestBegin)" "$(address BenchRequestEnd)" > "$OUT/armv5te.counts"
  sed -n 's/^request //p' "$OUT/armv5te.out" > "$OUT/armv5te.labels"
  if [ "$(wc -l < "$OUT/armv5te.labels")" -ne "$(wc -l < "$OUT/armv5te.counts")" ]; then
    echo "bench/run.sh: the ARMv5TE run did not count every request" >&2
    exit 1
  fi
  grep '^digest ' "$OUT/armv5te.out" > "$OUT/armv5te.txt"
  paste -d ' ' "$OUT/armv5te.labels" "$OUT/armv5te.counts" | sed 's/^/count /' >> "$OUT/armv5te.txt"
else
  echo "bench/run.sh: no arm-linux-gnueabi-g++ or qemu-arm: the ARMv5TE column is empty" >&2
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
