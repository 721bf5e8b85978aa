#!/usr/bin/env bash
# Configures and builds one flavour into build/<flavour>: release (default), asan, tsan,
# windows (cross-compiled with mingw-w64: link, core and hostdeck-cli).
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
  # No Qt for Windows here: the cross build leaves the GUI out.
  windows) opts=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release -DBUILD_GUI=OFF) ;;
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
