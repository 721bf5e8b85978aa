#!/usr/bin/env bash
# Takes a picture of the startup dialog and of every page of Hostdeck running on
# the virtual board, under a virtual X server: PNG files in build/screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
app="${HOSTDECK_APP:-$root/build/release/src/hostdeck}"
out="$root/build/screenshots"
if [ ! -x "$app" ]; then
  scripts/build.sh release
fi
if ! command -v xvfb-run >/dev/null; then
  echo "screenshots.sh: xvfb-run is missing (Debian package xvfb)" >&2
  exit 1
fi
rm -rf "$out"
mkdir -p "$out/work"
# The pages list scripts, sample texts and speaker definitions from the current directory.
cd "$out/work"
printf 'target_mode 0\n' > init_file.inf
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x1024x24" "$app" --simulate-fast --samples --screenshot-dir "$out"
rm -rf "$out/work"
ls -1 "$out"/*.png
