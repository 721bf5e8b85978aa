#!/usr/bin/env bash
# Configures and builds one flavour into build/<flavour>: release (default), asan, tsan,
# windows (cross-compiled with mingw-w64: link, core, hostdeck-cli and, when the cache holds
# Qt for Windows (scripts/build-qt-windows.sh), the GUI and its runnable folder
# build/windows/dist).
# Extra arguments go to the CMake configure step. BUILD_TARGETS (blank-separated)
# builds only those targets instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour="${1:-release}"
shift || true
case "$flavour" in
  release) opts=() ;;
  asan) opts=(-DENABLE_ASAN=ON -DBUILD_BENCH=OFF) ;;
  tsan) opts=(-DENABLE_TSAN=ON -DBUILD_BENCH=OFF -DBUILD_GUI=OFF) ;;
  windows)
    opts=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release)
    if qt_windows="$(scripts/build-qt-windows.sh --cached)"; then
      # The host's Qt gives the tools (moc); the toolchain adds the prefix to its find root.
      qt_host_cmake="$(dirname "$(dirname "$(dpkg -L qt6-base-dev | grep '/cmake/Qt6/Qt6Config.cmake$' | head -n 1)")")"
      opts+=(-DBUILD_GUI=ON -DHOSTDECK_QT_WINDOWS_PREFIX="$qt_windows" -DCMAKE_PREFIX_PATH="$qt_windows"
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$qt_host_cmake")
    else
      echo "build.sh: no Qt for Windows in the cache, so no GUI (scripts/build-qt-windows.sh builds it)"
      opts+=(-DBUILD_GUI=OFF)
    fi
    ;;
  *) echo "usage: scripts/build.sh [release|asan|tsan|windows] [cmake args...]" >&2; exit 2 ;;
esac
# ccache, where installed, shares objects between work trees of the same sources.
if command -v ccache >/dev/null; then
  opts+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
fi
cmake -S . -B "build/$flavour" -G Ninja "${opts[@]}" "$@" >/dev/null
targets=()
if [ -n "${BUILD_TARGETS:-}" ]; then
  for t in $BUILD_TARGETS; do targets+=(--target "$t"); done
fi
cmake --build "build/$flavour" -j "$(nproc)" "${targets[@]}"
# The Windows GUI with everything it loads, in one folder that runs as it is.
if [ "$flavour" = windows ] && [ -n "${qt_windows:-}" ] && [ -f "build/windows/src/hostdeck.exe" ]; then
  scripts/collect-windows-dist.sh "$qt_windows" build/windows
fi
