#!/usr/bin/env bash
# Collects the runnable Windows folder BUILD/dist: hostdeck.exe and hostdeck-cli.exe,
# the platform plugins (windows, offscreen), every style and image-format plugin
# (qjpeg draws the album art), and every DLL these load that is not the system's:
# found by walking the import tables from the programs and each plugin copied, so a
# DLL a plugin alone needs is not missed. Called by scripts/build.sh windows.
set -euo pipefail
qt="${1:?usage: collect-windows-dist.sh QT_PREFIX BUILD_DIR}"
build="${2:?usage: collect-windows-dist.sh QT_PREFIX BUILD_DIR}"
dist="$build/dist"
objdump=x86_64-w64-mingw32-objdump
# Where the DLLs that are not Windows' own come from: Qt, then the mingw runtime.
search=("$qt/bin" /usr/lib/gcc/x86_64-w64-mingw32/*-posix /usr/x86_64-w64-mingw32/lib /usr/x86_64-w64-mingw32/bin)

rm -rf "$dist"
mkdir -p "$dist/platforms" "$dist/styles" "$dist/imageformats"
cp "$build/src/hostdeck.exe" "$build/src/hostdeck-cli.exe" "$dist/"
cp "$qt/plugins/platforms/qwindows.dll" "$qt/plugins/platforms/qoffscreen.dll" "$dist/platforms/"
cp "$qt"/plugins/styles/*.dll "$dist/styles/"
cp "$qt"/plugins/imageformats/*.dll "$dist/imageformats/"

queue=("$dist"/*.exe "$dist"/platforms/*.dll "$dist"/styles/*.dll "$dist"/imageformats/*.dll)
system_dlls=()
while [ "${#queue[@]}" -gt 0 ]; do
  file="${queue[0]}"
  queue=("${queue[@]:1}")
  while read -r name; do
    [ -e "$dist/$name" ] && continue
    found="$(find "${search[@]}" -maxdepth 1 -iname "$name" -print -quit 2>/dev/null)"
    if [ -n "$found" ]; then
      cp "$found" "$dist/$name"
      queue+=("$dist/$name")
    else
      system_dlls+=("$name")
    fi
  done < <("$objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p' | tr -d '\r')
done
# Anything left unfound must be Windows' own: a Qt or GCC runtime name here is a gap.
missing="$(printf '%s\n' "${system_dlls[@]}" | sort -u | grep -iE '^(qt6|lib)' || true)"
if [ -n "$missing" ]; then
  echo "collect-windows-dist: not found: $missing" >&2
  exit 1
fi
echo "collect-windows-dist: $(find "$dist" -type f | wc -l) files in $dist"
