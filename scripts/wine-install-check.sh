#!/usr/bin/env bash
# Installs the Windows installer silently into a fresh Wine prefix, and once more over
# that install (into the same folder, found in the registry), runs the installed
# hostdeck-cli.exe --version and, when the package holds the GUI, hostdeck.exe
# --version, checks the Start-menu shortcuts and the uninstall registry key, uninstalls
# silently and checks that nothing is left of the install folder, the shortcuts or
# the key. Needs Debian's wine.
# usage: scripts/wine-install-check.sh [SETUP.exe]
#   without SETUP.exe: makes build/windows/hostdeck-<version>-setup.exe first
#   (scripts/package.sh windows) and expects the GUI in it when build/windows/dist
#   holds hostdeck.exe. Exit 0 when all hold.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
version="$(sed -n 's/^project(Hostdeck VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
expect_gui=""
if [ $# = 0 ]; then
  scripts/package.sh windows
  setup="$root/build/windows/hostdeck-$version-setup.exe"
  [ -f build/windows/dist/hostdeck.exe ] && expect_gui=1
else
  setup="$(realpath "$1")"
fi
[ -f "$setup" ] || { echo "wine-install-check: no $setup (scripts/package.sh windows)" >&2; exit 2; }

work="$(mktemp -d /tmp/hostdeck-wine-install.XXXXXX)"
# winemenubuilder off: Wine would copy every Start-menu shortcut into the host's menus.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all DISPLAY='' \
  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  wineserver -k 2>/dev/null || true  # this prefix's server only
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "wine-install-check: $*"
  failures=$((failures + 1))
}
# Runs one Wine command within a time limit; the name says what was waited for.
run() {  # seconds, name, command...
  local seconds="$1" name="$2" got=0
  shift 2
  timeout "$seconds" "$@" >"$work/$name.out" 2>&1 || got=$?
  if [ "$got" = 124 ]; then
    fail "$name did not finish within $seconds s"
  elif [ "$got" != 0 ]; then
    fail "$name FAILED (exit $got)"
    tail -5 "$work/$name.out"
  fi
  return "$got"
}
# The Windows program's output without the carriage returns of its line ends.
output_of() { tr -d '\r' <"$work/$1.out"; }

start=$(date +%s)
run 300 "wineboot of a fresh prefix" wineboot -i || exit 1
run 120 "wineserver after wineboot" wineserver -w || exit 1

# A folder with a blank, as "Program Files" has, so that quoting faults show.
install_dir_win='C:\Program Files\Hostdeck Check'
install_dir="$WINEPREFIX/drive_c/Program Files/Hostdeck Check"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
gui_shortcut="$menu/Hostdeck.lnk"
cli_shortcut="$menu/Hostdeck command line.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hostdeck'

# /D= must stand unquoted at the end of the command line, as typed at a prompt; Wine
# would quote an argument with a blank, so a batch file gives the command line.
printf '"%%~1" /S /D=%s\r\nexit /b %%errorlevel%%\r\n' "$install_dir_win" >"$work/install.bat"
run 300 "silent install" wine cmd /c "$(winepath -w "$work/install.bat")" "$(winepath -w "$setup")" || exit 1
[ -d "$install_dir" ] || { fail "no install folder $install_dir"; exit 1; }
echo "wine-install-check: installed into $install_dir_win"
# Once more over it: the installer runs the earlier install's uninstaller first and
# must wait for it, or that would take away files just installed.
run 300 "silent reinstall" wine "$setup" /S || exit 1
echo "wine-install-check: installed again over it"
for file in hostdeck-cli.exe hostdeck.ico uninstall.exe samples/sample_plain.isc samples/sample_chime_tagged.mp3; do
  [ -f "$install_dir/$file" ] || fail "the install lacks $file"
done
[ -f "$install_dir/hostdeck.exe" ] && expect_gui=1
[ -f "$cli_shortcut" ] || fail "no Start-menu shortcut $cli_shortcut"
if [ -n "$expect_gui" ]; then
  [ -f "$install_dir/hostdeck.exe" ] || fail "the install lacks hostdeck.exe"
  [ -f "$gui_shortcut" ] || fail "no Start-menu shortcut $gui_shortcut"
  grep -aqi 'hostdeck\.exe' "$gui_shortcut" 2>/dev/null || fail "the Start-menu shortcut does not start hostdeck.exe"
else
  echo "wine-install-check: the package holds no hostdeck.exe: GUI checks skipped"
fi
if run 60 "registry query" wine reg query "$uninstall_key"; then
  output_of "registry query" | grep -q "DisplayVersion.*REG_SZ.*$version" ||
    fail "the uninstall key does not give version $version"
  output_of "registry query" | grep -qF "UninstallString    REG_SZ    \"$install_dir_win\\uninstall.exe\"" ||
    fail "the uninstall key does not name $install_dir_win\\uninstall.exe"
fi

# The installed programs run from another folder, as from the Start menu or a prompt.
cd "$work"
if run 120 "installed hostdeck-cli.exe --version" wine "$install_dir/hostdeck-cli.exe" --version; then
  [ "$(output_of "installed hostdeck-cli.exe --version")" = "hostdeck-cli $version" ] ||
    fail "installed hostdeck-cli.exe --version printed: $(output_of "installed hostdeck-cli.exe --version")"
fi
if [ -n "$expect_gui" ] &&
  QT_QPA_PLATFORM=offscreen run 120 "installed hostdeck.exe --version" wine "$install_dir/hostdeck.exe" --version; then
  [ "$(output_of "installed hostdeck.exe --version")" = "hostdeck $version" ] ||
    fail "installed hostdeck.exe --version printed: $(output_of "installed hostdeck.exe --version")"
fi
cd "$root"

# The uninstaller copies itself to a temporary folder, starts the copy and returns,
# so that it can delete itself; waiting for the prefix's processes to end waits for
# the copy.
run 120 "silent uninstall" wine "$install_dir/uninstall.exe" /S || true
run 120 "the uninstaller's copy to end" wineserver -w || true
if [ -e "$install_dir" ]; then
  fail "the uninstall left $install_dir_win:"
  (cd "$install_dir" && find . -mindepth 1 | head -10)
fi
[ -e "$gui_shortcut" ] && fail "the uninstall left $gui_shortcut"
[ -e "$cli_shortcut" ] && fail "the uninstall left $cli_shortcut"
timeout 60 wine reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstall left the registry key $uninstall_key"

echo "wine-install-check: $failures failure(s) in $(($(date +%s) - start)) s"
[ "$failures" = 0 ]
