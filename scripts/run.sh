#!/usr/bin/env bash
# Installs what is needed, builds, and starts Hostdeck on the virtual board.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
app="$(pwd)/build/release/src/hostdeck"
# The pages list scripts, sample texts and speaker definitions from the current
# directory: run in a work folder filled with the sample material.
work="build/run"
mkdir -p "$work"
cd "$work"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display; starting Hostdeck under a virtual X server (xvfb-run)" >&2
  exec xvfb-run -a "$app" --simulate --samples "$@"
fi
exec "$app" --simulate --samples "$@"
