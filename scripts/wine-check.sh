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
# shellcheck source=scripts/wine-board.sh
. "$root/scripts/wine-board.sh"
export DISPLAY=
trap wine_board_cleanup EXIT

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
wine_prefix_ready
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

# The Linux board served over the network: the Windows CLI names it by URL, and the
# board receives what it received from the Linux CLI over its pty.
for scheme in rfc2217 socket; do
  if [ "$scheme" = socket ]; then start_board --listen 0 --raw; else start_board --listen 0; fi
  check "speak-$scheme" 0 wine "$exe" speak "Hello from Windows" --port "$board_port"
  board_received "$work/speak-$scheme.received"
  cmp -s "$work/speak-$scheme.received" "$work/speak.linux.received" ||
    fail "speak over $scheme://: the board received other bytes than over its pty"
done

# Registry discovery: two FTDI devices, COM3 (no such port: the probe leaves it out)
# and COM5. SERIALCOMM is volatile, so the keys and the run share one session.
start_board
discovery_bat "$work/discovery.bat"
check discovery 0 wine cmd /c "$(winepath -w "$work/discovery.bat")" "$(winepath -w "$exe")" send --all-ftdi 5
grep -q "COM5  answered" "$work/discovery.out" || fail "discovery did not reach COM5"

# A board that goes away mid-stream: reported once, play exits 1.
start_board --realtime
(sleep 4; kill "$board_pid" 2>/dev/null) &
check hang-up 1 wine "$exe" play --port COM5 long.mp3
count="$(grep -ac "was disconnected" "$work/hang-up.out" || true)"
[ "$count" = 1 ] || fail "hang-up reported $count times"

echo "wine-check: $failures failure(s) in $(($(date +%s) - start)) s"
[ "$failures" = 0 ]
