#!/bin/sh
# Builds the trees (scripts/build.sh) and packages them with CPack: a Debian
# package of the native programs, the device root and the manual pages, and a
# zip of the Windows viewer with a short readme. Both land in build/packages/.
# Usage: scripts/package.sh [-h|--help]
set -eu
for arg in "$@"; do  # -h or --help: the usage above, and nothing else
  case "$arg" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
done
cd "$(dirname "$0")/.."
scripts/build.sh
OUT=$(pwd)/build/packages
mkdir -p "$OUT"
for tree in build/native build/win64; do
  (cd "$tree" && cpack -B "$OUT/work-$(basename "$tree")" > cpack.log 2>&1) ||
    { cat "$tree/cpack.log" >&2; echo "package.sh: cpack failed in $tree" >&2; exit 1; }
  mv "$OUT/work-$(basename "$tree")"/kestrane*.deb "$OUT/work-$(basename "$tree")"/kestrane*.zip "$OUT/" \
    2>/dev/null || true
  rm -rf "$OUT/work-$(basename "$tree")"
done
ls -l "$OUT"/kestrane*
