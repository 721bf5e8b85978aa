#!/usr/bin/env bash
# Builds Qt for Windows (Core, Gui, Widgets, the windows and offscreen platform plugins,
# the styles and the image formats) from Debian's own qt6-base source, cross-compiled
# with mingw-w64 against the host's Qt tools, into a cache folder outside the tree:
#   ${HOSTDECK_QT_WINDOWS_CACHE:-~/.cache/hostdeck}/qt-windows-<version>
# A machine builds it once; a run that finds the installed prefix only prints its path.
# Prints the prefix as its last line. With --cached it builds nothing: it prints the
# prefix when the cache holds it, else exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."
project="$PWD"

version="$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null | sed 's/+.*//')"
if [ -z "$version" ]; then
  echo "build-qt-windows: qt6-base-dev is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
cache_root="${HOSTDECK_QT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/hostdeck}"
prefix="$cache_root/qt-windows-$version"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
[ "${1:-}" != --cached ] || exit 1

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# apt-get source needs a deb-src entry: one that copies the URIs and suites of the
# machine's own deb822 sources, so no host is named here.
deb_src=/etc/apt/sources.list.d/hostdeck-deb-src.sources
if ! apt-get source --print-uris -q qt6-base="$(dpkg-query -W -f='${Version}' qt6-base-dev)" >/dev/null 2>&1; then
  tmp="$(mktemp)"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$deb_src" ] || continue
    # Each stanza that serves binaries from Debian's archive serves its sources too.
    awk 'BEGIN { RS=""; ORS="\n\n" } /Types:[^\n]*deb/ && /debian-archive-keyring/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$tmp"
  done
  if [ ! -s "$tmp" ] && [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$tmp.list" || true
    if [ -s "$tmp.list" ]; then
      $SUDO install -m 644 "$tmp.list" /etc/apt/sources.list.d/hostdeck-deb-src.list
    fi
  else
    $SUDO install -m 644 "$tmp" "$deb_src"
  fi
  rm -f "$tmp" "$tmp.list"
  $SUDO apt-get update -q
fi

work="$cache_root/qt-windows-$version.build"
mkdir -p "$work"
src="$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)"
if [ -z "$src" ]; then
  # apt checks every file against the signed .dsc.
  (cd "$work" && apt-get source -q --download-only qt6-base="$(dpkg-query -W -f='${Version}' qt6-base-dev)" &&
     dpkg-source -x ./*.dsc >/dev/null)
  src="$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)"
fi

cmake_dir="$(dirname "$(dpkg -L qt6-base-dev | grep '/cmake/Qt6/Qt6Config.cmake$' | head -n 1)")"
cmake_dir="$(dirname "$cmake_dir")"

started=$SECONDS
# Debian's source is stripped of the pen-tablet header the windows plugin includes, hence
# no tablet events; that plugin needs OpenGL in 6.4.2, so dynamic OpenGL stays on.
cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$project/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$cmake_dir" \
  -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=OFF -DFEATURE_tabletevent=OFF \
  >"$work/configure.log"
nice cmake --build "$work/build" -j "$(nproc)"
cmake --install "$work/build" >/dev/null
echo "qt $version for Windows built in $(( (SECONDS - started) / 60 )) min" >"$prefix/.complete"
rm -rf "$work"
echo "build-qt-windows: $(cat "$prefix/.complete")" >&2
echo "$prefix"
