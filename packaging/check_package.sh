#!/usr/bin/env bash
# Packs the build tree into a .deb, unpacks it into a scratch root (dpkg -x, no
# installation) and checks what it holds: desktop entry, icons, man pages,
# samples, computed dependencies, and that the programs run from there.
# usage: check_package.sh BUILD_DIR VERSION
set -euo pipefail
build="$1"
version="$2"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/hostdeck_package.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb="$scratch/out/hostdeck_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb") in $(ls "$scratch/out")"

depends="$(dpkg-deb --field "$deb" Depends)"
for lib in libqt6widgets6 libmpg123-0 libc6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

root="$scratch/root"
dpkg -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/hostdeck.desktop" || fail "desktop entry does not validate"
grep -qx "Icon=hostdeck" "$root/usr/share/applications/hostdeck.desktop" || fail "desktop entry names no icon"
icons="$root/usr/share/icons/hicolor"
[ -s "$icons/scalable/apps/hostdeck.svg" ] || fail "no SVG icon"
for size in 48 256; do
  file "$icons/${size}x${size}/apps/hostdeck.png" | grep -q "PNG image data, $size x $size" || fail "no ${size}px PNG icon"
done
for program in hostdeck hostdeck-cli qz4702-board; do
  [ -x "$root/usr/bin/$program" ] || fail "no /usr/bin/$program"
  page="$root/usr/share/man/man1/$program.1.gz"
  zcat "$page" 2>/dev/null | grep -q '^\.TH' || fail "no man page for $program"
done
[ -n "$(ls "$root/usr/share/hostdeck/samples"/*.isc 2>/dev/null)" ] || fail "no sample scripts"

# The programs run from the scratch root, against the system's libraries.
[ "$("$root/usr/bin/hostdeck-cli" --version)" = "hostdeck-cli $version" ] || fail "hostdeck-cli --version"
[ "$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/hostdeck" --version)" = "hostdeck $version" ] || fail "hostdeck --version"
"$root/usr/bin/qz4702-board" --help | grep -q "^usage: " || fail "qz4702-board --help"
echo "check_package: $(basename "$deb") installs and validates"
