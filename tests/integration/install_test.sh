#!/bin/sh
# `cmake --install` of a native build tree into a fresh prefix (or, with
# --deb, the tree's Debian package made by CPack and unpacked into a scratch
# root), then the installed programs on their own: the host finds its
# installed device root without --root and serves a screenshot and a short
# film to the installed kestrane-cli, and every installed manual page renders
# without a warning.
# Usage: install_test.sh BUILD_DIR [--deb]
set -eu
BUILD=$1
MODE=${2:-}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-install.XXXXXX")
PREFIX=$WORK
HOST_PID=""
cleanup() {
  if [ -n "$HOST_PID" ]; then kill "$HOST_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

if [ "$MODE" = --deb ]; then
  cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/cpack" > "$WORK/install.log" 2>&1 ||
    { cat "$WORK/install.log" >&2; fail "cpack failed"; }
  DEB=$(ls "$WORK"/cpack/kestrane_*.deb)
  for library in libavformat libavcodec libswscale libpng; do
    dpkg-deb -f "$DEB" Depends | grep -q "$library" || fail "the package does not depend on $library"
  done
  dpkg-deb -x "$DEB" "$WORK/root" || fail "dpkg-deb -x $DEB failed"
  PREFIX=$WORK/root/usr
else
  cmake --install "$BUILD" --prefix "$PREFIX" > "$WORK/install.log" 2>&1 ||
    { cat "$WORK/install.log" >&2; fail "cmake --install failed"; }
fi
for f in bin/kestrane-cli bin/kestrane-handheld share/kestrane/device-root/Windows/tidewell_a.dll \
         share/man/man1/kestrane-handheld.1; do
  [ -f "$PREFIX/$f" ] || fail "$f was not installed"
done

# The installed host, away from the build tree's folders: no --root.
cd "$WORK"
"$PREFIX/bin/kestrane-handheld" --port 0 --port-file "$WORK/port" \
  --debug-log "$WORK/debug.log" > "$WORK/host.out" 2>&1 &
HOST_PID=$!
i=0
while [ ! -s "$WORK/port" ] && [ $i -lt 100 ]; do
  kill -0 "$HOST_PID" 2>/dev/null || break
  sleep 0.1; i=$((i + 1))
done
[ -s "$WORK/port" ] || { cat "$WORK/host.out" >&2; fail "the installed host did not start"; }
ROOT=$(cd "$PREFIX/share/kestrane/device-root" && pwd -P)
grep -q "device root $ROOT\$" "$WORK/debug.log" ||
  { cat "$WORK/debug.log" >&2; fail "the host did not use the installed device root $ROOT"; }

KESTRANE_HANDHELD=$(cat "$WORK/port") "$PREFIX/bin/kestrane-cli" screenshot "$WORK/shot.png" \
  video "$WORK/film.mp4" --seconds 1 > "$WORK/cli.out" 2>&1 ||
  { cat "$WORK/cli.out" "$WORK/debug.log" >&2; fail "screenshot or video failed"; }
[ "$(head -c 8 "$WORK/shot.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  fail "the screenshot is not a PNG"
[ "$(head -c 8 "$WORK/film.mp4" | tail -c 4)" = ftyp ] || fail "the film is not an MP4"
kill -TERM "$HOST_PID"
status=0
wait "$HOST_PID" || status=$?
HOST_PID=""
[ "$status" -eq 0 ] || fail "the host exited with $status"

pages=0
for page in "$PREFIX"/share/man/man1/*.1; do
  warnings=$(MANWIDTH=80 MANPAGER=cat man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns about $(basename "$page"): $warnings"
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $(basename "$page"): $warnings"
  [ -n "$(MANWIDTH=80 MANPAGER=cat man -l "$page" 2>/dev/null)" ] || fail "$(basename "$page") renders empty"
  pages=$((pages + 1))
done
echo "install_test: installed into $PREFIX${MODE:+ from the package}, screenshot and film served," \
  "$pages manual pages clean"
