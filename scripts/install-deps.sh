#!/usr/bin/env bash
# Installs every Debian package Hostdeck needs to build, run and test. Idempotent:
# packages already present are left alone and apt is not asked at all then.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libmpg123-dev libcli11-dev nlohmann-json3-dev
  libespeak-ng-dev espeak-ng-data libavcodec-dev libavutil-dev libswresample-dev libasound2-dev
  ffmpeg xvfb xauth
  clang-14 libclang-rt-14-dev clang-format-14
  g++-mingw-w64-x86-64-posix googletest wine wine64
  dpkg-dev file desktop-file-utils appstream help2man librsvg2-bin nsis icoutils lintian
  tshark ser2net
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -q
# tshark's package asks whether non-root users may capture; the answer is no, asked of nobody.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
