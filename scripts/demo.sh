#!/bin/sh
# The main job: installs what it needs, builds everything, starts the
# simulated handheld and the viewer on it (under Wine on Linux).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec scripts/run-viewer.sh build/native build/win64 "$@"
