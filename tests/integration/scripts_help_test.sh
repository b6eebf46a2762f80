#!/bin/sh
# Every script in scripts/ answers -h and --help with its usage, exit status
# 0, and does nothing else: the programs a script would start (builds, tests,
# package installs, Wine, the host) are shadowed by stubs that record being
# called, and no stub may be called.
# Usage: scripts_help_test.sh SOURCE_DIR
set -eu
SOURCE=$1
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-scripts-help.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/stubs"
for program in cmake ctest ninja make apt-get dpkg-query sudo flock wine wine64 wineboot Xvfb \
               xdotool import valgrind python3 clang clang++ g++ gcc c++ cc nproc mktemp xargs; do
  printf '#!/bin/sh\necho %s "$@" >> "%s/called"\nexit 1\n' "$program" "$WORK" > "$WORK/stubs/$program"
  chmod +x "$WORK/stubs/$program"
done

status=0
count=0
for script in "$SOURCE"/scripts/*.sh; do
  name=$(basename "$script")
  for flag in --help -h; do
    rm -f "$WORK/called"
    rc=0
    PATH="$WORK/stubs:$PATH" "$script" "$flag" > "$WORK/out" 2>&1 || rc=$?
    if [ "$rc" -ne 0 ]; then
      echo "$name $flag: exit status $rc"; status=1
    fi
    if ! grep -q "Usage: .*$name" "$WORK/out"; then
      echo "$name $flag: no usage line:"; cat "$WORK/out"; status=1
    fi
    if [ -s "$WORK/called" ]; then
      echo "$name $flag started:"; cat "$WORK/called"; status=1
    fi
  done
  count=$((count + 1))
done
[ "$count" -gt 0 ] || { echo "no scripts found in $SOURCE/scripts"; exit 1; }
[ "$status" -eq 0 ] && echo "scripts_help_test: $count scripts answer --help and -h"
exit "$status"
