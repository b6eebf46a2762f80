#!/bin/sh
# Runs the PE agent's test program (agent_dll_test.exe beside tidewell_a.dll
# and the stand-in coredll.dll and gx.dll) under Wine, in a Wine prefix of its
# own that is removed afterwards. A console program: no display is needed.
# Usage: run_agent_dll_test.sh FOLDER   (e.g. build/win64/pe)
set -eu
if [ "${1:-}" = "--help" ] || [ $# -ne 1 ]; then
  echo "usage: $0 FOLDER-WITH-agent_dll_test.exe"; exit 0
fi
dir=$1
if [ ! -f "$dir/agent_dll_test.exe" ]; then
  echo "missing $dir/agent_dll_test.exe (scripts/build.sh builds it)"; exit 1
fi
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-pe-XXXXXX")
# Only this prefix's own wineserver is stopped.
trap 'WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cd "$dir"
timeout 150 wine ./agent_dll_test.exe
