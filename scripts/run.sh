#!/usr/bin/env bash
# Installs what is needed, builds, and starts Hostdeck on the virtual board.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
if [ -x build/release/src/hostdeck ]; then
  exec build/release/src/hostdeck --simulate "$@"
fi
exec build/release/src/hostdeck-cli board "$@"
