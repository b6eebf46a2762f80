#!/bin/sh
# The main job: installs what it needs, builds everything, starts the
# simulated handheld and the viewer on it (under Wine on Linux).
# Usage: scripts/demo.sh [--port N] [--seconds N] [--screenshot FILE] [-h|--help]
#   the options go to scripts/run-viewer.sh (see its --help).
set -eu
for arg in "$@"; do  # -h or --help: the usage above, and nothing else
  case "$arg" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
done
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec scripts/run-viewer.sh build/native build/win64 "$@"
