#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the release build, then the
# fuzz targets for 10 s each on their seeds, then the whole suite once more under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the platform, link, chip, board,
# end-to-end and race tests (the ones with threads, GUI race hunt included) under
# ThreadSanitizer, then the Windows build: its tests and hostdeck-cli.exe against the
# board, under Wine,
# then the Windows GUI under Wine when the cache holds Qt for Windows (building Qt
# takes long: HOSTDECK_WINDOWS_GUI=1 builds the cache first).
# HOSTDECK_TEST_QUICK=1 runs the release build only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs="$(nproc)"
# A test that fails is run once more before the stage fails, so one intermittent
# failure on a loaded machine does not hide the rest; both runs' output is kept. A test
# that needed the second run is a flake, not a pass: each stage lists them and the last
# line of the run counts them all.
second_runs=()
run_ctest() {  # build dir, extra ctest args...
  local dir="$1"
  shift
  mkdir -p "$dir/Testing"
  local rc=0
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:2 "$@") 2>&1 |
    tee "$dir/Testing/ctest-output.log" || rc=$?
  list_second_runs "$dir${*:+ $*}" "$dir/Testing/ctest-output.log"
  return "$rc"
}

# Names every test whose status lines in a ctest log show a failure and then a pass.
list_second_runs() {  # stage name, ctest output log
  local names
  names="$(awk '
    /Test +#[0-9]+: / {
      line = $0
      sub(/.*Test +#[0-9]+: +/, "", line)
      split(line, words, " ")
      name = words[1]
      if (line ~ /[ .]Passed +[0-9.]+ sec/) passed[name] = 1; else failed[name] = 1
    }
    END { for (name in failed) if (name in passed) print name }' "$2" | sort)"
  if [ -z "$names" ]; then
    echo "== $1: no test passed only on a second run"
    return
  fi
  echo "== $1: passed only on a second run:"
  local name
  while IFS= read -r name; do
    echo "   $name"
    second_runs+=("$name")
  done <<<"$names"
}
trap 'echo "== flaky: ${#second_runs[@]} tests passed only on a second run${second_runs[*]:+: ${second_runs[*]}}"' EXIT

stamp() { echo "== $(date -u +%H:%M:%S) $*"; }

stamp "release build and tests"
scripts/build.sh release
run_ctest build/release
[ "${HOSTDECK_TEST_QUICK:-0}" = 1 ] && exit 0

stamp "fuzz smoke: every fuzz target 10 s on its seeds (clang, build/fuzz)"
scripts/fuzz.sh --smoke

# Sanitizer reports fail the test that caused them; leaks of libraries we do not own
# are listed in the suppression file, everything else stays checked.
supp="$PWD/tests/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"

stamp "ASan+UBSan build and tests"
scripts/build.sh asan
run_ctest build/asan

stamp "TSan build and the platform, link, chip, board, end-to-end and race tests"
BUILD_TARGETS="hostdeck_platform_tests hostdeck_link_tests hostdeck_chip_tests hostdeck_board_tests hostdeck_e2e_tests hostdeck_races_tests hostdeck-cli qz4702-board" \
  scripts/build.sh tsan
# The hostile-peer floods (hundreds of MB through the built programs) are measured in the
# release and ASan stages; under ThreadSanitizer's slowdown they would time the tool.
run_ctest build/tsan -R '^(platform|link|chip|board|e2e|races)\.' -E 'HostilePeer|AFloodingClientKeepsTheBoardBoundedAndStoppable'
# The GUI pages under a flood of indications; Qt itself is not instrumented (see tsan.supp).
stamp "TSan build and the GUI race hunt"
BUILD_TARGETS="hostdeck_ui_races_tests" scripts/build.sh tsan -DBUILD_GUI=ON
run_ctest build/tsan -R '^ui_races\.'

stamp "Windows build and tests under Wine"
# The GUI is part of the Windows build whenever Qt for Windows is cached: built once.
if [ "${HOSTDECK_WINDOWS_GUI:-0}" = 1 ]; then
  stamp "Qt for Windows into the cache (once per machine)"
  scripts/build-qt-windows.sh
fi
scripts/build.sh windows
mkdir -p build/windows/Testing
wine_rc=0
scripts/wine-ctest.sh -j "$jobs" --output-on-failure --repeat until-pass:2 2>&1 |
  tee build/windows/Testing/ctest-output.log || wine_rc=$?
list_second_runs build/windows build/windows/Testing/ctest-output.log
[ "$wine_rc" = 0 ]
scripts/wine-check.sh
scripts/wine-install-check.sh

stamp "Windows GUI under Wine"
if [ -x build/windows/dist/hostdeck.exe ] && scripts/build-qt-windows.sh --cached >/dev/null; then
  scripts/wine-gui-check.sh
else
  echo "Windows GUI stage skipped: no Qt for Windows in the cache; HOSTDECK_WINDOWS_GUI=1 scripts/test.sh builds it first"
fi
stamp "all tests passed"
