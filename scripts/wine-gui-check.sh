#!/usr/bin/env bash
# Runs the Windows GUI, build/windows/dist/hostdeck.exe (scripts/build.sh windows with
# Qt for Windows in the cache), under Wine on a virtual X server against the Linux
# virtual board: a fresh prefix whose registry names two FTDI ports, COM3 and COM5,
# COM5 being the board's pseudo-terminal. hostdeck --check-tour drives the widgets:
# the startup dialog lists COM5, Run opens it, Version on the Configuration page,
# Speak on the TTS page, a tagged MP3 streamed to its end on the stream page (title
# and album art shown), a script played to its end on the Scripting page. Then the
# Linux hostdeck (build/release) takes the same tour on a fresh board, and both
# boards must have received the same messages byte for byte. Pictures of every page
# under Wine and under Linux go into build/windows/gui-check/. Exit 0 when all hold.
# HOSTDECK_GUI_CHECK_LINUX_ONLY=1 takes only the Linux tour (no Windows build needed).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
exe="$root/build/windows/dist/hostdeck.exe"
linux_app="$root/build/release/src/hostdeck"
board_bin="$root/build/release/src/qz4702-board"
out="$root/build/windows/gui-check"
linux_only="${HOSTDECK_GUI_CHECK_LINUX_ONLY:-0}"
[ "$linux_only" = 1 ] || [ -x "$exe" ] ||
  { echo "wine-gui-check: build $exe first (scripts/build.sh windows with Qt for Windows cached)" >&2; exit 2; }
[ -x "$board_bin" ] || { echo "wine-gui-check: build $board_bin first" >&2; exit 2; }
[ -x "$linux_app" ] || { echo "wine-gui-check: build $linux_app first" >&2; exit 2; }
command -v xvfb-run >/dev/null || { echo "wine-gui-check: xvfb-run is missing (Debian package xvfb)" >&2; exit 2; }

# Everything runs on one virtual X server: Wine's desktop process outlives a program
# and must keep its display.
if [ -z "${HOSTDECK_GUI_CHECK_XVFB:-}" ]; then
  got=0
  HOSTDECK_GUI_CHECK_XVFB=1 timeout 1800 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@" || got=$?
  [ "$got" != 124 ] || echo "wine-gui-check: the check did not end within 1800 s"
  exit "$got"
fi

work="$(mktemp -d /tmp/hostdeck-wine-gui.XXXXXX)"
# shellcheck source=scripts/wine-board.sh
. "$root/scripts/wine-board.sh"
trap wine_board_cleanup EXIT

failures=0
fail() {
  echo "wine-gui-check: $*"
  failures=$((failures + 1))
}

mp3=tagged.mp3
script=sample_plain.isc
tour=(--check-mp3 "$mp3" --check-script "$script")

# One tour: its lines are shown; exit 0 wanted within the bound.
take_tour() {  # name, command...
  local name="$1" got=0
  shift
  echo "wine-gui-check: $name tour"
  timeout 600 "$@" >"$work/$name.out" 2>&1 || got=$?
  grep -a '^check-tour: ' "$work/$name.out" | tr -d '\r' | sed 's/^/  /' || true
  if [ "$got" = 124 ]; then
    fail "$name: the tour did not end within 600 s"
  elif [ "$got" != 0 ]; then
    fail "$name tour FAILED (exit $got)"
    grep -av '^check-tour: ' "$work/$name.out" | tr -d '\r' | tail -20
  fi
  [ "$got" = 0 ] || tours_failed=1
}
tours_failed=0

start=$(date +%s)
rm -rf "$out"
mkdir -p "$out" "$work/files"
"$board_bin" --make-samples "$work/files" >/dev/null
cd "$work/files"
printf 'target_mode 0\n' >init_file.inf
ffmpeg -loglevel error -y -f lavfi -i color=c=0x3366cc:s=48x48 -frames:v 1 cover.jpg
ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -i cover.jpg \
  -map 0:a -map 1:v -c:a libmp3lame -b:a 128k -ac 1 -c:v copy -id3v2_version 3 \
  -metadata title="GUI check" -metadata artist="Hostdeck" -metadata:s:v comment="Cover (front)" "$mp3"
[ -f "$script" ] || { echo "wine-gui-check: the board's samples hold no $script" >&2; exit 1; }

if [ "$linux_only" != 1 ]; then
  wine_prefix_ready
  discovery_bat "$work/discovery.bat"
  start_board
  # Qt draws through the prefix's X display; the tour finds COM5 through the registry.
  bat="$(win_path "$work/discovery.bat")"
  win_exe="$(win_path "$exe")"
  win_out="$(win_path "$out/wine")"
  QT_QPA_PLATFORM=windows take_tour wine wine cmd /c "$bat" "$win_exe" --check-tour "$win_out" --check-port COM5 "${tour[@]}"
  board_received "$work/wine.received"
  # The same tour on the Linux board served over the network, named by URL.
  start_board --listen 0
  take_tour wine-network wine "$win_exe" --port "$board_port" --check-tour "$(win_path "$out/wine-network")" \
    --check-port "$board_port" "${tour[@]}"
  board_received "$work/wine-network.received"
  stop_board
fi

start_board
unset QT_QPA_PLATFORM
take_tour linux "$linux_app" --port "$board_port" --check-tour "$out/linux" --check-port "$board_port" "${tour[@]}"
board_received "$work/linux.received"
stop_board

count="$(grep -c . "$work/linux.received" || true)"
if ! grep -q '^end$' "$work/linux.received" || [ "$count" -lt 2 ]; then
  fail "the board under Linux recorded nothing"
elif [ "$linux_only" = 1 ] || [ "$tours_failed" = 1 ]; then
  echo "wine-gui-check: the board received $((count - 1)) messages from the Linux GUI (not compared)"
else
  for run in wine wine-network; do
    if cmp -s "$work/$run.received" "$work/linux.received"; then
      echo "wine-gui-check: $run: same bytes as Linux ($((count - 1)) messages)"
    else
      fail "$run: the board received other bytes than from the Linux GUI"
      diff <(cut -c1-160 "$work/linux.received") <(cut -c1-160 "$work/$run.received") | head -10
    fi
  done
fi
cp "$work/linux.received" "$out/linux.received"
[ "$linux_only" = 1 ] || cp "$work/wine.received" "$out/wine.received"
ls -1 "$out"/*/*.png | sed "s|^$root/||"
echo "wine-gui-check: $failures failure(s) in $(($(date +%s) - start)) s"
[ "$failures" = 0 ]
