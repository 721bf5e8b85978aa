# Sourced by the scripts that run Windows programs under Wine against the Linux
# virtual board (wine-check.sh, wine-gui-check.sh). Before sourcing, set work (an
# empty scratch folder) and board_bin (build/release/src/qz4702-board). It makes a
# fresh Wine prefix in $work/prefix (never the user's own ~/.wine) and gives:
#   wine_prefix_ready        boots the prefix (bounded) and starts its one server
#   win_path PATH            PATH as Windows programs name it
#   start_board [options]    a fresh board; its pseudo-terminal is COM5 of the prefix
#                            (with --listen, $board_port is the URL it serves)
#   stop_board
#   board_received FILE      every message the board received, with its bytes
#   discovery_bat FILE       a batch file that writes the registry keys of two FTDI
#                            ports, COM3 (no such port) and COM5, then runs its
#                            arguments: SERIALCOMM is volatile, so the keys and the
#                            program share one Wine session
#   wine_board_cleanup       the board and this prefix's server stopped, $work removed
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
board_pid=""
board_port=""

wine_prefix_ready() {
  local got=0
  timeout 300 wineboot -i >/dev/null 2>&1 || got=$?
  [ "$got" != 124 ] || echo "wine-board: wineboot did not make the prefix within 300 s" >&2
  timeout 120 wineserver -w || echo "wine-board: the prefix's server did not stop within 120 s" >&2
  # One server for the whole run, its own output (object dumps on a hang-up) kept out
  # of the check's: wine_board_cleanup stops it.
  wineserver -p 2>>"$work/wineserver.log" || true
}

# The Windows form of a path (Z:\...), bounded like every Wine call.
win_path() {  # path
  timeout 60 winepath -w "$1" || { echo "wine-board: winepath gave no answer within 60 s for $1" >&2; exit 1; }
}

stop_board() {
  if [ -n "$board_pid" ]; then
    exec 8>&-
    kill "$board_pid" 2>/dev/null || true
    wait "$board_pid" 2>/dev/null || true
  fi
  board_pid=""
}

wine_board_cleanup() {
  stop_board
  wineserver -k 2>/dev/null || true  # this prefix's server only
  rm -rf "$work"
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
    board_port="$(grep -o -E '/dev/pts/[0-9]+|(rfc2217|socket)://[^ ]+' "$work/board.out" | head -1 || true)"
    [ -n "$board_port" ] && break
    sleep 0.1
  done
  [ -n "$board_port" ] || { echo "wine-board: the board printed no port within 5 s" >&2; exit 1; }
  case "$board_port" in
    /dev/*) if [ -d "$WINEPREFIX/dosdevices" ]; then ln -sfn "$board_port" "$WINEPREFIX/dosdevices/com5"; fi ;;
  esac
}

# Asked until two answers agree, so that the last bytes the program wrote have been
# taken in.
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

discovery_bat() {  # file
  cat >"$1" <<'BAT'
reg add "HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+A1\0000\Device Parameters" /v PortName /t REG_SZ /d COM3 /f
reg add "HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+B2\0000\Device Parameters" /v PortName /t REG_SZ /d COM5 /f
reg add "HKLM\HARDWARE\DEVICEMAP\SERIALCOMM" /v "\Device\VCP0" /t REG_SZ /d COM3 /f
reg add "HKLM\HARDWARE\DEVICEMAP\SERIALCOMM" /v "\Device\VCP1" /t REG_SZ /d COM5 /f
%*
BAT
}
