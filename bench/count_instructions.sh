#!/bin/sh
# Instructions per encode and per decode, ours against libtiff (High) and
# giflib (Low), counted by callgrind over exactly one call each.
# Usage: bench/count_instructions.sh [BUILD_DIR] [IMAGE]
#   BUILD_DIR defaults to build/native; IMAGE (e.g. screen_first) limits the run.
set -eu
build=${1:-build/native}
driver="$build/bench/lzw_instructions"
[ -x "$driver" ] || { echo "count_instructions.sh: $driver not built (cmake --build $build --target lzw_instructions)" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "count_instructions.sh: valgrind not installed" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg.out" \
  "$driver" ${2:+"$2"} >/dev/null 2>"$out/valgrind.log" || { cat "$out/valgrind.log" >&2; exit 1; }
# Each dump file names its call in its "desc: Trigger" line and counts in "summary" or "totals".
for file in "$out"/cg.out.*; do
  label=$(sed -n 's/^desc: Trigger: Client Request: //p' "$file")
  count=$(sed -n 's/^summary: //p; s/^totals: //p' "$file" | head -n 1)
  [ -n "$label" ] && echo "$label ${count:-0}"
done | sort -t/ -k1,1 -k2,2 | awk '
  { split($1, part, "/"); key = part[1] "/" part[2] "/" part[3]; n[key "/" part[4]] = $2
    if (!(key in seen)) { seen[key] = 1; order[++count] = key }
    their[key] = (part[4] == "kestrane") ? their[key] : part[4] }
  END {
    printf "%-5s %-14s %-7s %12s %12s %-8s %9s\n", "mode", "image", "op", "ours", "theirs", "theirs", "ours/them"
    for (i = 1; i <= count; i++) {
      key = order[i]; split(key, part, "/"); t = their[key]
      ours = n[key "/kestrane"]; them = n[key "/" t]
      printf "%-5s %-14s %-7s %12d %12d %-8s %8.2fx\n", part[1], part[2], part[3], ours, them, t, (them > 0 ? ours / them : 0)
    }
  }'
