#!/usr/bin/env bash
# Builds the release flavour and packs it: build/release/hostdeck_<version>_amd64.deb.
# Extra arguments go to scripts/build.sh's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release "$@"
cd build/release
cpack -G DEB
ls -1 "$PWD"/hostdeck_*_amd64.deb
