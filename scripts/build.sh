#!/bin/sh
# Builds both deliverables: the native tree (agent, handheld host, remote-API
# stand-in, viewer core, kestrane-cli, tests, benchmarks) and the MinGW-w64
# cross builds of kestrane.exe and of the agent as tidewell_a.dll (64-bit,
# and 32-bit with --win32), and with --armv5 the agent and its unit tests for
# 32-bit ARM (build/armv5, run under QEMU).
# Usage: scripts/build.sh [--win32] [--armv5] [--sanitize] [--fuzz] [-h|--help]
set -eu
for arg in "$@"; do  # -h or --help: the usage above, and nothing else
  case "$arg" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
done
cd "$(dirname "$0")/.."
JOBS=$(nproc 2>/dev/null || echo 2)
WIN32=0 ARMV5=0 SANITIZE=0 FUZZ=0
for arg in "$@"; do
  case "$arg" in
    --win32) WIN32=1 ;;
    --armv5) ARMV5=1 ;;
    --sanitize) SANITIZE=1 ;;
    --fuzz) FUZZ=1 ;;
    *) echo "build.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

configure() {  # dir, then cmake arguments
  dir=$1; shift
  [ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja -DKESTRANE_WERROR=ON "$@" >/dev/null
}

configure build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/native -j "$JOBS"
configure build/win64 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
cmake --build build/win64 -j "$JOBS"
if [ "$WIN32" = 1 ]; then
  configure build/win32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
  cmake --build build/win32 -j "$JOBS"
fi
if [ "$ARMV5" = 1 ]; then
  configure build/armv5 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake
  cmake --build build/armv5 -j "$JOBS"
fi
if [ "$SANITIZE" = 1 ]; then
  configure build/asan -DCMAKE_BUILD_TYPE=Debug -DKESTRANE_SANITIZE=ON
  cmake --build build/asan -j "$JOBS"
fi
if [ "$FUZZ" = 1 ]; then
  configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRANE_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  cmake --build build/fuzz -j "$JOBS"
fi
