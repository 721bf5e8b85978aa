#!/usr/bin/env bash
# Packs the build tree into a .deb, unpacks it into a scratch root (dpkg -x, no
# installation) and checks what it holds: desktop entry and AppStream metadata,
# icons, man pages (hostdeck-cli's with every subcommand), copyright and changelog,
# samples with their audio, computed dependencies, lintian without errors, and that
# the programs run from there.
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
app_id=org.hostdeck.Hostdeck
desktop="$root/usr/share/applications/$app_id.desktop"
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
grep -qx "Icon=hostdeck" "$desktop" || fail "desktop entry names no icon"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
[ -s "$metainfo" ] || fail "no AppStream metadata"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "AppStream metadata does not launch $app_id.desktop"
appstreamcli validate-tree --no-net "$root/usr" || fail "AppStream metadata does not validate"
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
# Every subcommand's options are in hostdeck-cli's page.
cli_page="$(zcat "$root/usr/share/man/man1/hostdeck-cli.1.gz")"
for option in "hostdeck-cli script run" "--make-samples" "--host-side" "--art" "--json" "--report"; do
  grep -q -- "$option" <<<"$cli_page" || fail "hostdeck-cli's man page lacks $option"
done
doc="$root/usr/share/doc/hostdeck"
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$doc/copyright" ||
  fail "no machine-readable copyright in /usr/share/doc/hostdeck"
zcat "$doc/changelog.Debian.gz" | head -n1 | grep -q "^hostdeck ($version)" || fail "no Debian changelog for $version"
# lintian (Debian's package checker) finds no error.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh)"
lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || { cat "$scratch/lintian.log" >&2; fail "lintian errors"; }

samples="$root/usr/share/hostdeck/samples"
[ -n "$(ls "$samples"/*.isc 2>/dev/null)" ] || fail "no sample scripts"
file "$samples/sample_chime_tagged.mp3" | grep -q "ID3 version 2.3" || fail "no tagged sample MP3"
file "$samples/sample_chime_adts.aac" | grep -q "ADTS, AAC" || fail "no sample AAC"
file "$samples/sample_chime_m4a.mp4" | grep -q "M4A" || fail "no sample M4A"
dissector="$root/usr/lib/x86_64-linux-gnu/wireshark/plugins/hostdeck_isc.lua"
[ -s "$dissector" ] || fail "no Wireshark dissector in Wireshark's Lua plugin folder"
if command -v tshark >/dev/null; then
  echo "2026-12-13 14:02:03.456 TX ISC_VERSION_REQ : sending | 04 00 05 00" >"$scratch/one.trace"
  "$root/usr/bin/hostdeck-cli" decode --trace-file "$scratch/one.trace" --pcapng "$scratch/one.pcapng" 2>/dev/null ||
    fail "hostdeck-cli decode --pcapng"
  [ "$(tshark -X "lua_script:$dissector" -r "$scratch/one.pcapng" -T fields -e hostdeck.name 2>/dev/null)" = \
    ISC_VERSION_REQ ] || fail "tshark does not read a capture with the dissector"
fi

# The programs run from the scratch root, against the system's libraries.
[ "$("$root/usr/bin/hostdeck-cli" --version)" = "hostdeck-cli $version" ] || fail "hostdeck-cli --version"
[ "$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/hostdeck" --version)" = "hostdeck $version" ] || fail "hostdeck --version"
"$root/usr/bin/qz4702-board" --help | grep -q "^usage: " || fail "qz4702-board --help"
echo "check_package: $(basename "$deb") installs and validates"
