#!/bin/sh
# Installs every Debian package the build, the tests and the demo need.
# Usage: scripts/install-deps.sh [-h|--help]   (as root, or with sudo)
set -eu
for arg in "$@"; do  # -h or --help: the usage above, and nothing else
  case "$arg" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
done
PACKAGES="cmake ninja-build g++ clang mingw-w64 wine64 wine xvfb xdotool xclip x11-utils imagemagick
  googletest libgtest-dev libgmock-dev libbenchmark-dev libtiff-dev libgif-dev libfreetype-dev
  fonts-dejavu-core libpng-dev zlib1g-dev libzstd-dev libboost-dev libclang-rt-14-dev valgrind
  python3 pkg-config man-db groff-base g++-arm-linux-gnueabi qemu-user
  chromium chromium-driver python3-selenium
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "install-deps: installing$missing"
# With the recommended packages: Wine's X11 driver uses several of them
# (XRender, XRandR, its fonts), and the tests are run with them present.
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
