#!/usr/bin/env bash
# Builds the release flavour and packs it: build/release/hostdeck_<version>_amd64.deb.
# Extra arguments go to scripts/build.sh's configure step.
# `scripts/package.sh windows [cmake args...]` makes the Windows installer instead:
# build/windows/hostdeck-<version>-setup.exe (packaging/windows/).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = windows ]; then
  shift
  scripts/build.sh windows "$@"
  # The sample material comes from the Linux virtual board.
  BUILD_TARGETS=qz4702-board scripts/build.sh release
  version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)"
  dist=build/windows/dist
  missing_gui=""
  if [ ! -f "$dist/hostdeck.exe" ]; then
    # Without Qt for Windows the build makes no hostdeck.exe: the command-line program
    # is packed alone rather than no installer made at all, and that is said twice.
    missing_gui="package.sh: WARNING: the installer holds no GUI, only hostdeck-cli.exe and the samples: build/windows/dist has no hostdeck.exe, because Qt for Windows is not built on this machine (scripts/build-qt-windows.sh, about an hour, then scripts/package.sh windows again)"
    echo "$missing_gui" >&2
    dist="$(mktemp -d "${TMPDIR:-/tmp}/hostdeck-cli-only.XXXXXX")"
    trap 'rm -rf "$dist"' EXIT
    cp build/windows/src/hostdeck-cli.exe "$dist/"
  fi
  packaging/windows/make_installer.sh "$dist" build/release/src/qz4702-board "$version" \
    "$PWD/build/windows/hostdeck-$version-setup.exe"
  [ -z "$missing_gui" ] || echo "$missing_gui" >&2
  exit 0
fi
scripts/build.sh release "$@"
cd build/release
cpack -G DEB
ls -1 "$PWD"/hostdeck_*_amd64.deb
