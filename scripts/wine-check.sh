#!/usr/bin/env bash
# Runs the Windows hostdeck-cli.exe (build/windows) under Wine against the Linux
# virtual board (build/release): the board's pseudo-terminal is COM5 of a fresh Wine
# prefix. send, speak, script run and play must end with exit 0; a board that hangs
# up mid-stream must be reported once and play exit 1; registry discovery must find
# the FTDI port the registry names. Needs Debian's wine and ffmpeg. Exit 0 when all hold.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
exe="$root/build/windows/src/hostdeck-cli.exe"
board_bin="$root/build/release/src/qz4702-board"
[ -x "$exe" ] || { echo "wine-check: build $exe first (scripts/build.sh windows)" >&2; exit 2; }
[ -x "$board_bin" ] || { echo "wine-check: build $board_bin first" >&2; exit 2; }

work="$(mktemp -d /tmp/hostdeck-wine.XXXXXX)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES="mscoree,mshtml="
board_pid=""
stop_board() {
  if [ -n "$board_pid" ]; then kill "$board_pid" 2>/dev/null || true; wait "$board_pid" 2>/dev/null || true; fi
  board_pid=""
}
cleanup() {
  stop_board
  wineserver -k 2>/dev/null || true  # this prefix's server only
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {  # name, expected exit, command...
  local name="$1" want="$2"
  shift 2
  local got=0
  timeout 120 "$@" >"$work/$name.out" 2>&1 || got=$?
  if [ "$got" = "$want" ]; then
    echo "wine-check: $name ok"
  else
    echo "wine-check: $name FAILED (exit $got, wanted $want)"
    grep -av '^ *0x\|^ *[0-9a-f]\{4\}: ' "$work/$name.out" | tail -20
    failures=$((failures + 1))
  fi
}

start_board() {  # board options...
  stop_board
  "$board_bin" "$@" >"$work/board.out" 2>&1 &
  board_pid=$!
  local pty=""
  for _ in $(seq 50); do
    pty="$(grep -o '/dev/pts/[0-9]*' "$work/board.out" | head -1 || true)"
    [ -n "$pty" ] && break
    sleep 0.1
  done
  [ -n "$pty" ] || { echo "wine-check: the board printed no port" >&2; exit 1; }
  ln -sfn "$pty" "$WINEPREFIX/dosdevices/com5"
}

start=$(date +%s)
wineboot -i >/dev/null 2>&1 || true
wineserver -w
mkdir -p "$work/samples"
"$board_bin" --make-samples "$work/samples" >/dev/null
cd "$work/samples"
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=2" -metadata title="Wine check" -b:a 128k short.mp3
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=20" -metadata title="Long" -b:a 128k long.mp3

start_board
check send 0 wine "$exe" send --port COM5 5
grep -q "ISC_VERSION_RESP" "$work/send.out" || { echo "wine-check: send gave no version line"; failures=$((failures + 1)); }
check speak 0 wine "$exe" speak --port COM5 "Hello from Windows"
check script 0 wine "$exe" script run --port COM5 sample_plain.isc
check play 0 wine "$exe" play --port COM5 short.mp3
check simulate-refused 1 wine "$exe" send --simulate 5

# Registry discovery: two FTDI devices, COM3 (no such port: the probe leaves it out)
# and COM5. SERIALCOMM is volatile, so the keys and the run share one session.
cat >"$work/discovery.bat" <<'BAT'
reg add "HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+A1\0000\Device Parameters" /v PortName /t REG_SZ /d COM3 /f
reg add "HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+B2\0000\Device Parameters" /v PortName /t REG_SZ /d COM5 /f
reg add "HKLM\HARDWARE\DEVICEMAP\SERIALCOMM" /v "\Device\VCP0" /t REG_SZ /d COM3 /f
reg add "HKLM\HARDWARE\DEVICEMAP\SERIALCOMM" /v "\Device\VCP1" /t REG_SZ /d COM5 /f
%1 send --all-ftdi 5
BAT
check discovery 0 wine cmd /c "$(winepath -w "$work/discovery.bat")" "$(winepath -w "$exe")"
grep -q "COM5  answered" "$work/discovery.out" || { echo "wine-check: discovery did not reach COM5"; failures=$((failures + 1)); }

# A board that goes away mid-stream: reported once, play exits 1.
start_board --realtime
(sleep 4; kill "$board_pid" 2>/dev/null) &
check hang-up 1 wine "$exe" play --port COM5 long.mp3
count="$(grep -ac "was disconnected" "$work/hang-up.out" || true)"
[ "$count" = 1 ] || { echo "wine-check: hang-up reported $count times"; failures=$((failures + 1)); }

echo "wine-check: $failures failure(s) in $(($(date +%s) - start)) s"
[ "$failures" = 0 ]
