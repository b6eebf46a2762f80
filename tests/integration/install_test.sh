#!/bin/sh
# `cmake --install` of a native build tree into a fresh prefix, then the
# installed programs on their own: the host finds its installed device root
# without --root and serves a screenshot to the installed kestrane-cli, and
# every installed manual page renders without a warning.
# Usage: install_test.sh BUILD_DIR
set -eu
BUILD=$1
PREFIX=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-install.XXXXXX")
HOST_PID=""
cleanup() {
  if [ -n "$HOST_PID" ]; then kill "$HOST_PID" 2>/dev/null || true; fi
  rm -rf "$PREFIX"
}
trap cleanup EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$BUILD" --prefix "$PREFIX" > "$PREFIX/install.log" 2>&1 ||
  { cat "$PREFIX/install.log" >&2; fail "cmake --install failed"; }
for f in bin/kestrane-cli bin/kestrane-handheld share/kestrane/device-root/Windows/tidewell_a.dll \
         share/man/man1/kestrane-handheld.1; do
  [ -f "$PREFIX/$f" ] || fail "$f was not installed"
done

# The installed host, away from the build tree's folders: no --root.
cd "$PREFIX"
"$PREFIX/bin/kestrane-handheld" --port 0 --port-file "$PREFIX/port" \
  --debug-log "$PREFIX/debug.log" > "$PREFIX/host.out" 2>&1 &
HOST_PID=$!
i=0
while [ ! -s "$PREFIX/port" ] && [ $i -lt 100 ]; do
  kill -0 "$HOST_PID" 2>/dev/null || break
  sleep 0.1; i=$((i + 1))
done
[ -s "$PREFIX/port" ] || { cat "$PREFIX/host.out" >&2; fail "the installed host did not start"; }
ROOT=$(cd "$PREFIX/share/kestrane/device-root" && pwd -P)
grep -q "device root $ROOT\$" "$PREFIX/debug.log" ||
  { cat "$PREFIX/debug.log" >&2; fail "the host did not use the installed device root $ROOT"; }

KESTRANE_HANDHELD=$(cat "$PREFIX/port") "$PREFIX/bin/kestrane-cli" screenshot "$PREFIX/shot.png" \
  > "$PREFIX/cli.out" 2>&1 || { cat "$PREFIX/cli.out" "$PREFIX/debug.log" >&2; fail "screenshot failed"; }
[ "$(head -c 8 "$PREFIX/shot.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  fail "the screenshot is not a PNG"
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
echo "install_test: installed into $PREFIX, screenshot served, $pages manual pages clean"
