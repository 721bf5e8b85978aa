#!/usr/bin/env bash
# The long forms of the tests labelled long_form (the stream soak: 2,000 files back to
# back against the virtual board, memory, descriptors and threads flat; the race hunts:
# 10,000 link Stop/Restart rounds with hang-ups, 1,000 Runs of the GUI pages while the
# board floods indications), built and run in the release build, then under
# AddressSanitizer + UndefinedBehaviorSanitizer, then under ThreadSanitizer.
# Each test's own output is shown: the soak prints its seed, its resource samples and
# the streams it played per second.
#
#   scripts/soak.sh                  release, asan, tsan
#   scripts/soak.sh release tsan     only those, in that order
#
# SOAK_TARGETS names what is built (the test executables holding long_form tests and
# the tools they run); HOSTDECK_SOAK_SEED replays a soak run.
set -euo pipefail
cd "$(dirname "$0")/.."

flavours=("$@")
[ ${#flavours[@]} -eq 0 ] && flavours=(release asan tsan)
for f in "${flavours[@]}"; do
  case "$f" in
    release | asan | tsan) ;;
    *) echo "usage: scripts/soak.sh [release|asan|tsan]..." >&2; exit 2 ;;
  esac
done

targets="${SOAK_TARGETS:-hostdeck_link_tests hostdeck_board_tests hostdeck_e2e_tests hostdeck_races_tests hostdeck_ui_races_tests hostdeck-cli qz4702-board}"
supp="$PWD/tests/sanitizers"
export HOSTDECK_LONG_FORM=1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"

stamp() { echo "== $(date -u +%H:%M:%S) $*"; }

failed=()
for flavour in "${flavours[@]}"; do
  stamp "$flavour: build"
  gui=()
  [ "$flavour" = tsan ] && gui=(-DBUILD_GUI=ON)  # the TSan build leaves the GUI out unless asked
  BUILD_TARGETS="$targets" scripts/build.sh "$flavour" "${gui[@]}"
  filter=()
  [ "$flavour" = tsan ] && filter=(-R '^(link|board|e2e|races|ui_races)\.')
  stamp "$flavour: long_form tests"
  start=$SECONDS
  # One at a time: each test's figures are its own, not those of a neighbour's load.
  if (cd "build/$flavour" && ctest -L long_form "${filter[@]}" --verbose --timeout 7200 -j 1); then
    stamp "$flavour: passed in $((SECONDS - start)) s"
  else
    stamp "$flavour: FAILED after $((SECONDS - start)) s"
    failed+=("$flavour")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "soak failed in: ${failed[*]}" >&2
  exit 1
fi
stamp "soak passed: ${flavours[*]}"
