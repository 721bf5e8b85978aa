#!/usr/bin/env bash
# Runs the Windows hostdeck-cli.exe (build/windows) under Wine against the Linux
# virtual board (build/release): the board's pseudo-terminal is COM5 of a fresh Wine
# prefix. send, speak, script run and play must end with exit 0, and the board must
# have received the same messages, byte for byte, as from the Linux hostdeck-cli
# doing the same; a board that hangs up mid-stream must be reported once and play
# exit 1; registry discovery must find the FTDI port the registry names. Needs
# Debian's wine and ffmpeg. Exit 0 when all hold.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
exe="$root/build/windows/src/hostdeck-cli.exe"
linux_cli="$root/build/release/src/hostdeck-cli"
board_bin="$root/build/release/src/qz4702-board"
[ -x "$exe" ] || { echo "wine-check: build $exe first (scripts/build.sh windows)" >&2; exit 2; }
[ -x "$board_bin" ] || { echo "wine-check: build $board_bin first" >&2; exit 2; }
[ -x "$linux_cli" ] || { echo "wine-check: build $linux_cli first" >&2; exit 2; }

work="$(mktemp -d /tmp/hostdeck-wine.XXXXXX)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES="mscoree,mshtml="
board_pid=""
board_port=""
stop_board() {
  if [ -n "$board_pid" ]; then
    exec 8>&-
    kill "$board_pid" 2>/dev/null || true
    wait "$board_pid" 2>/dev/null || true
  fi
  board_pid=""
}
cleanup() {
  stop_board
  wineserver -k 2>/dev/null || true  # this prefix's server only
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "wine-check: $*"
  failures=$((failures + 1))
}
check() {  # name, expected exit, command...
  local name="$1" want="$2"
  shift 2
  local got=0
  timeout 120 "$@" >"$work/$name.out" 2>&1 || got=$?
  if [ "$got" = "$want" ]; then
    echo "wine-check: $name ok"
  else
    fail "$name FAILED (exit $got, wanted $want)"
    grep -av '^ *0x\|^ *[0-9a-f]\{4\}: ' "$work/$name.out" | tail -20
  fi
}

# The board takes control lines on its standard input (a FIFO held open on fd 8) and
# answers on its standard output, board.out.
start_board() {  # board options...
  stop_board
  rm -f "$work/control"
  mkfifo "$work/control"
  "$board_bin" --control - "$@" <"$work/control" >"$work/board.out" 2>&1 &
  board_pid=$!
  exec 8>"$work/control"
  board_port=""
  for _ in $(seq 50); do
    board_port="$(grep -o '/dev/pts/[0-9]*' "$work/board.out" | head -1 || true)"
    [ -n "$board_port" ] && break
    sleep 0.1
  done
  [ -n "$board_port" ] || { echo "wine-check: the board printed no port" >&2; exit 1; }
  ln -sfn "$board_port" "$WINEPREFIX/dosdevices/com5"
}

# Every message the board received, with its bytes, into the file given. Asked until
# two answers agree, so that the last bytes the program wrote have been taken in.
board_received() {  # file
  local previous="" answer="" from
  for _ in $(seq 30); do
    from=$(($(stat -c %s "$work/board.out") + 1))
    echo "received bytes" >&8
    answer=""
    for _ in $(seq 50); do
      answer="$(tail -c +"$from" "$work/board.out")"
      case "$answer" in *end) break ;; esac
      sleep 0.1
    done
    [ -n "$previous" ] && [ "$answer" = "$previous" ] && break
    previous="$answer"
    sleep 0.2
  done
  printf '%s\n' "$answer" >"$1"
}

# Runs one command through hostdeck-cli.exe under Wine (exit 0 wanted), then through
# the Linux hostdeck-cli, each against a fresh board, and compares what the boards
# received.
same_bytes_as_linux() {  # name, hostdeck-cli arguments before --port...
  local name="$1"
  shift
  start_board
  check "$name" 0 wine "$exe" "$@" --port COM5
  board_received "$work/$name.wine.received"
  start_board
  if ! timeout 120 "$linux_cli" "$@" --port "$board_port" >"$work/$name.linux.out" 2>&1; then
    fail "$name under Linux FAILED"
    tail -5 "$work/$name.linux.out"
    return
  fi
  board_received "$work/$name.linux.received"
  local count
  count="$(grep -c . "$work/$name.linux.received" || true)"
  if ! grep -q '^end$' "$work/$name.linux.received" || [ "$count" -lt 2 ]; then
    fail "$name: the board under Linux recorded nothing"
  elif cmp -s "$work/$name.wine.received" "$work/$name.linux.received"; then
    echo "wine-check: $name same bytes as Linux ($((count - 1)) messages)"
  else
    fail "$name: the board received other bytes under Wine than under Linux"
    diff <(cut -c1-160 "$work/$name.linux.received") <(cut -c1-160 "$work/$name.wine.received") | head -10
  fi
}

start=$(date +%s)
wineboot -i >/dev/null 2>&1 || true
wineserver -w
mkdir -p "$work/samples"
"$board_bin" --make-samples "$work/samples" >/dev/null
cd "$work/samples"
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=2" -metadata title="Wine check" -b:a 128k short.mp3
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=20" -metadata title="Long" -b:a 128k long.mp3

same_bytes_as_linux send send 5
grep -q "ISC_VERSION_RESP" "$work/send.out" || fail "send gave no version line"
same_bytes_as_linux speak speak "Hello from Windows"
same_bytes_as_linux script script run sample_plain.isc
same_bytes_as_linux play play short.mp3
check simulate-refused 1 wine "$exe" send --simulate 5

# Registry discovery: two FTDI devices, COM3 (no such port: the probe leaves it out)
# and COM5. SERIALCOMM is volatile, so the keys and the run share one session.
start_board
cat >"$work/discovery.bat" <<'BAT'
reg add "HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+A1\0000\Device Parameters" /v PortName /t REG_SZ /d COM3 /f
reg add "HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+B2\0000\Device Parameters" /v PortName /t REG_SZ /d COM5 /f
reg add "HKLM\HARDWARE\DEVICEMAP\SERIALCOMM" /v "\Device\VCP0" /t REG_SZ /d COM3 /f
reg add "HKLM\HARDWARE\DEVICEMAP\SERIALCOMM" /v "\Device\VCP1" /t REG_SZ /d COM5 /f
%1 send --all-ftdi 5
BAT
check discovery 0 wine cmd /c "$(winepath -w "$work/discovery.bat")" "$(winepath -w "$exe")"
grep -q "COM5  answered" "$work/discovery.out" || fail "discovery did not reach COM5"

# A board that goes away mid-stream: reported once, play exits 1.
start_board --realtime
(sleep 4; kill "$board_pid" 2>/dev/null) &
check hang-up 1 wine "$exe" play --port COM5 long.mp3
count="$(grep -ac "was disconnected" "$work/hang-up.out" || true)"
[ "$count" = 1 ] || fail "hang-up reported $count times"

echo "wine-check: $failures failure(s) in $(($(date +%s) - start)) s"
[ "$failures" = 0 ]
