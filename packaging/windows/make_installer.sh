#!/usr/bin/env bash
# Makes the Windows installer from a folder of Windows programs: hostdeck-cli.exe and,
# when there, hostdeck.exe with its Qt DLLs and plugin folders, all installed as they
# lie. Adds the sample material, written by the Linux virtual board BOARD (the Windows
# build has none), and the icon, made from packaging/icons/hostdeck.svg. Needs
# Debian's nsis (makensis), librsvg2-bin (rsvg-convert) and icoutils (icotool).
# usage: make_installer.sh PROGRAMS_DIR BOARD VERSION OUTFILE
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# = 4 ] || { echo "usage: make_installer.sh PROGRAMS_DIR BOARD VERSION OUTFILE" >&2; exit 2; }
programs="$1" board="$2" version="$3" outfile="$4"
fail() { echo "make_installer: $*" >&2; exit 1; }
[ -f "$programs/hostdeck-cli.exe" ] || fail "no hostdeck-cli.exe in $programs"
[ -x "$board" ] || fail "no virtual board at $board to write the sample material"
for tool in makensis rsvg-convert icotool; do
  command -v "$tool" >/dev/null || fail "$tool not found (scripts/install-deps.sh)"
done

work="$(mktemp -d "${TMPDIR:-/tmp}/hostdeck-installer.XXXXXX")"
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
cp -a "$programs" "$stage"
# Anything a previous package run or a check left in the programs folder stays out.
rm -rf "$stage/samples" "$stage/hostdeck.ico" "$stage/uninstall.exe"
"$board" --make-samples "$stage/samples" >/dev/null || fail "$board --make-samples failed"

for size in 16 24 32 48 256; do
  rsvg-convert -w "$size" -h "$size" -o "$work/icon$size.png" "$here/../icons/hostdeck.svg"
done
# The 256 px image stays PNG inside the .ico, as Windows' own icons do.
icotool -c -o "$stage/hostdeck.ico" "$work"/icon{16,24,32,48}.png -r "$work/icon256.png"

# One File line per file and one Delete line per file, so that the uninstaller takes
# away exactly what was installed. NSIS reads "$" as a variable: doubled.
nsis_text() { printf '%s' "${1//\$/\$\$}"; }
windows_path() { local p="${1//\//\\}"; nsis_text "$p"; }
installed="$work/installed_files.nsh"
removed="$work/removed_files.nsh"
: >"$installed"
: >"$removed"
while IFS= read -r dir; do
  dir="${dir#.}"
  dir="${dir#/}"
  target="\$INSTDIR${dir:+\\$(windows_path "$dir")}"
  echo "SetOutPath \"$target\"" >>"$installed"
  while IFS= read -r file; do
    echo "File \"$(nsis_text "$stage/${dir:+$dir/}$file")\"" >>"$installed"
    echo "Delete \"$target\\$(windows_path "$file")\"" >>"$removed"
  done < <(cd "$stage/$dir" && find . -mindepth 1 -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort)
done < <(cd "$stage" && find . -type d | LC_ALL=C sort)
# Folders deepest first, each only if empty; the install folder itself comes last,
# after the uninstaller (hostdeck.nsi).
(cd "$stage" && find . -mindepth 1 -type d | LC_ALL=C sort -r) | while IFS= read -r dir; do
  echo "RMDir \"\$INSTDIR\\$(windows_path "${dir#./}")\"" >>"$removed"
done

defines=(-DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$outfile")
[ -f "$stage/hostdeck.exe" ] && defines+=(-DHAS_GUI)
mkdir -p "$(dirname "$outfile")"
makensis -V2 -NOCD "${defines[@]}" -X"!addincludedir $work" "$here/hostdeck.nsi" >"$work/makensis.log" 2>&1 ||
  { cat "$work/makensis.log" >&2; fail "makensis failed"; }
echo "make_installer: $outfile ($(du -h "$outfile" | cut -f1), $(grep -c '^File ' "$installed") files)"
