#!/usr/bin/env bash
# Runs one Windows test program under Wine: ctest's emulator for build/windows. Needs
# the prefix scripts/wine-ctest.sh made for the run (never the user's own ~/.wine).
# Windows programs end their lines with CR LF; the CRs are dropped so that ctest's
# test listing and output read as on Linux.
set -uo pipefail
if [ -z "${WINEPREFIX:-}" ] || [ "${HOSTDECK_WINE_RUN:-}" != "$WINEPREFIX" ]; then
  echo "wine-exec: run the Windows tests through scripts/wine-ctest.sh" >&2
  exit 2
fi
wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine
"$wine" "$@" | tr -d '\r'
