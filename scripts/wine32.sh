#!/bin/sh
# A private 32-bit Wine for running the i686 deliverables (build/win32): the
# i386 packages of Debian's Wine and the few libraries it needs are downloaded
# with an apt configuration of our own and unpacked with dpkg -x into a cache
# folder; nothing is installed on the system. The programs run through the
# unpacked ELF interpreter (ld-linux.so.2 --library-path), so the system
# needs no i386 architecture either. Downloaded once, then used from the cache.
#
# Usage: scripts/wine32.sh [--needs FILE] fetch            download and unpack (once)
#        scripts/wine32.sh [--needs FILE] run PROGRAM ARGS run a command with the 32-bit
#                                        Wine first on PATH (wine, wineserver, wineboot)
#        scripts/wine32.sh -h|--help     this text
# --needs FILE: when FILE (an i686 build's program) is missing, say so and
# exit 77, which CTest counts as skipped; nothing is downloaded.
# Environment: KESTRANE_WINE32_CACHE  the cache folder (default build/wine32-cache)
# Exit status: 0, or 1 with the reason when the download or unpacking fails
# (no network, no such package): it gives up after a bounded wait, never hangs.
set -eu
case "${1:-}" in
  -h|--help|"") sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
if [ "$1" = "--needs" ]; then
  [ $# -ge 3 ] || { echo "wine32.sh: --needs FILE COMMAND (try --help)" >&2; exit 2; }
  if [ ! -e "$2" ]; then
    echo "wine32.sh: skipped: no $2 (scripts/build.sh --win32 builds the i686 tree)"
    exit 77
  fi
  shift 2
fi
ROOT_DIR=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${KESTRANE_WINE32_CACHE:-$ROOT_DIR/build/wine32-cache}
# Wine's 32-bit loader, server and DLLs; the C library and what the X11
# driver links; the Windows zlib that Wine's DLLs import. No FreeType: the
# programs run here draw bitmaps, and Wine says once that it has no fonts.
PACKAGES="wine32 libwine libz-mingw-w64 libc6 libgcc-s1 libx11-6 libxext6 libxcb1 libxau6
  libxdmcp6 libbsd0 libmd0"
STAMP="$CACHE/ready"

fail() {
  echo "wine32.sh: $*" >&2
  exit 1
}

apt_private() {  # apt-get with sources, state and cache of our own, i386 only
  timeout 180 apt-get -q \
    -o Dir::Etc::SourceList="$CACHE/apt/sources.list" -o Dir::Etc::SourceParts="$CACHE/apt/none" \
    -o Dir::Etc::Preferences="$CACHE/apt/none/p" -o Dir::Etc::PreferencesParts="$CACHE/apt/none" \
    -o Dir::State="$CACHE/apt/state" -o Dir::State::status="$CACHE/apt/state/status" \
    -o Dir::Cache="$CACHE/apt/cache" -o APT::Architecture=i386 -o APT::Architectures::=i386 \
    -o Acquire::Languages=none -o Acquire::Retries=1 -o Acquire::http::Timeout=30 \
    -o APT::Sandbox::User="$(id -un)" "$@"
}

wrapper() {  # name, the unpacked program it runs
  cat > "$CACHE/bin/$1" <<EOF
#!/bin/sh
# $1 of the private 32-bit Wine (scripts/wine32.sh).
export WINELOADER="$CACHE/bin/wine" WINESERVER="$CACHE/bin/wineserver" WINEARCH=win32
# The loader would re-exec itself through the system's /lib/ld-linux.so.2.
export WINELOADERNOEXEC=1
# --library-path serves the program's own libraries; what Wine opens later
# (its X11 driver's libraries) is looked up through LD_LIBRARY_PATH.
libraries="$CACHE/root/lib/i386-linux-gnu:$CACHE/root/usr/lib/i386-linux-gnu"
export LD_LIBRARY_PATH="\$libraries\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH}"
exec "$CACHE/root/usr/lib/wine/ld-linux.so.2" --library-path "\$libraries" $2
EOF
  chmod +x "$CACHE/bin/$1"
}

# Wine loads a Windows DLL of its own only when it carries the builtin mark;
# Debian's libwine adds it to the MinGW zlib when installed.
mark_builtin_zlib() {
  in="$CACHE/root/usr/i686-w64-mingw32/lib/zlib1.dll"
  out="$CACHE/root/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll"
  [ -f "$in" ] || fail "libz-mingw-w64 holds no i686 zlib1.dll"
  { head -c 64 "$in"; printf 'Wine builtin DLL'; head -c 16 /dev/zero; tail -c +97 "$in"; } > "$out"
}

fetch() {
  [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$PACKAGES" ] && return 0
  command -v apt-get > /dev/null && command -v dpkg > /dev/null || fail "needs apt-get and dpkg"
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  rm -rf "$CACHE"
  mkdir -p "$CACHE/apt/none" "$CACHE/apt/state/lists/partial" "$CACHE/apt/cache/archives/partial" \
    "$CACHE/debs" "$CACHE/root" "$CACHE/bin"
  touch "$CACHE/apt/state/status"
  cat > "$CACHE/apt/sources.list" <<EOF
deb [arch=i386 signed-by=$keyring] http://deb.debian.org/debian $codename main
deb [arch=i386 signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main
EOF
  log="$CACHE/apt.log"
  echo "wine32.sh: downloading the i386 packages of Wine from deb.debian.org into $CACHE"
  # apt-get update reports a failed download only as a warning; the package
  # lists it leaves behind tell.
  apt_private update > "$log" 2>&1 || true
  ls "$CACHE/apt/state/lists/"*_Packages* > /dev/null 2>&1 ||
    fail "cannot reach Debian's archive for the i386 package lists (see $log)"
  # shellcheck disable=SC2086  # the list splits into package names
  (cd "$CACHE/debs" && apt_private download $PACKAGES) >> "$log" 2>&1 ||
    fail "cannot download $PACKAGES (see $log)"
  for deb in "$CACHE/debs"/*.deb; do
    dpkg -x "$deb" "$CACHE/root" || fail "cannot unpack $deb"
  done
  # Wine finds its DLLs and data from the running program's folder, which is
  # the interpreter's: a copy beside the loader puts them where it looks.
  cp -L "$CACHE/root/lib/ld-linux.so.2" "$CACHE/root/usr/lib/wine/ld-linux.so.2" ||
    fail "the unpacked libc6 has no ld-linux.so.2"
  mark_builtin_zlib
  wrapper wine "$CACHE/root/usr/lib/wine/wine \"\$@\""
  wrapper wineserver "$CACHE/root/usr/lib/wine/wineserver32 \"\$@\""
  wrapper wineboot "$CACHE/root/usr/lib/wine/wine wineboot \"\$@\""
  echo "$PACKAGES" > "$STAMP"
}

case "$1" in
  fetch)
    fetch
    echo "wine32.sh: 32-bit Wine ready in $CACHE/bin"
    ;;
  run)
    shift
    [ $# -gt 0 ] || fail "run needs a program (try --help)"
    fetch
    PATH="$CACHE/bin:$PATH" exec "$@"
    ;;
  *) fail "unknown command '$1' (try --help)" ;;
esac
