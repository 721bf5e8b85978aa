#!/usr/bin/env bash
# Runs ctest in build/windows (scripts/build.sh windows) under Wine: one fresh prefix
# for the run, made once, its wineserver kept up while the tests run and ended after.
# Arguments go to ctest (e.g. -R '^link\.' or -j 2).
set -euo pipefail
cd "$(dirname "$0")/.."
build="$PWD/build/windows"
[ -f "$build/CTestTestfile.cmake" ] || { echo "wine-ctest: build the Windows tests first (scripts/build.sh windows)" >&2; exit 2; }

work="$(mktemp -d /tmp/hostdeck-wine-tests.XXXXXX)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES="mscoree,mshtml="
export HOSTDECK_WINE_RUN="$WINEPREFIX"
cleanup() {
  wineserver -k 2>/dev/null || true  # this prefix's server only
  rm -rf "$work"
}
trap cleanup EXIT

wineboot -i >/dev/null 2>&1 || true
wineserver -w
# COM ports for the serial port tests: every open of /dev/ptmx makes a new
# pseudo-terminal, a serial line that takes any rate.
for port in com9 com10 com12 com23; do ln -sfn /dev/ptmx "$WINEPREFIX/dosdevices/$port"; done
# A console program kept waiting on its input for the whole run holds the prefix up:
# Wine's own background processes start once, here, with their output on /dev/null.
# Started by a test program instead, they would inherit its output pipe and keep it
# open after the program ended. The input closes, and the program ends, with this script.
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
mkfifo "$work/hold"
"$wine" cmd.exe /q <"$work/hold" >/dev/null 2>&1 &
exec 9>"$work/hold"
"$wine" cmd.exe /c exit >/dev/null 2>&1  # returns once the background processes run
# The GUI's tests load Qt for Windows from its cache, and the mingw runtime beside it.
if qt="$(scripts/build-qt-windows.sh --cached 2>/dev/null)"; then
  export WINEPATH="$(winepath -w "$qt/bin");$(winepath -w /usr/lib/gcc/x86_64-w64-mingw32/12-posix);$(winepath -w /usr/x86_64-w64-mingw32/lib)"
  export QT_PLUGIN_PATH="$(winepath -w "$qt/plugins")"
fi
(cd "$build" && ctest --timeout 300 "$@")
