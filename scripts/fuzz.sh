#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build/fuzz, seeds their corpora
# (scripts/fuzz_corpus.sh) and runs every target for SECONDS each (default 60) under
# ASan and UBSan. Prints executions and findings per target; a finding's input is
# saved as build/fuzz/findings/<target>/crash-*. Exit status 1 when anything was found.
# A target with fuzz/dicts/<target>.dict is fuzzed with that dictionary.
# --smoke: every target (or those named) for 10 s on its seeds, new inputs kept in a
# temporary directory; fails on any finding and on a target that does not build or run.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#        scripts/fuzz.sh --smoke [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
smoke=0
if [ "${1:-}" = --smoke ]; then
  smoke=1
  seconds=10
  shift
else
  seconds="${1:-60}"
  shift || true
fi
build=build/fuzz

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DENABLE_FUZZ=ON -DBUILD_GUI=OFF -DBUILD_TESTS=OFF -DBUILD_BENCH=OFF >/dev/null
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" _fuzz.cpp)"); done
fi
build_targets=(qz4702-board)
for t in "${targets[@]}"; do build_targets+=("${t}_fuzz"); done
cmake --build "$build" -j "$(nproc)" --target "${build_targets[@]}"
scripts/fuzz_corpus.sh "$build" >/dev/null

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
rows=()
status=0
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for t in "${targets[@]}"; do
  exe="$build/fuzz/${t}_fuzz"
  corpus="fuzz/corpus/$t"
  findings="$build/findings/$t"
  log="$build/findings/$t.log"
  mkdir -p "$corpus" "$findings"
  rm -f "$findings"/*
  maxlen=8192
  case "$t" in
    receive) maxlen=140000 ;;          # room for a wrapped length field and what follows
    mp4_probe|album_art|stream_inspector) maxlen=65536 ;;
  esac
  options=()
  [ ! -f "fuzz/dicts/$t.dict" ] || options+=(-dict="fuzz/dicts/$t.dict")
  corpora=("$corpus")
  if [ "$smoke" -eq 1 ]; then
    # New inputs go to the first directory: keep the seeds as they are.
    mkdir -p "$scratch/$t"
    corpora=("$scratch/$t" "$corpus")
  fi
  echo "== $t: ${seconds}s" >&2
  set +e
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$maxlen" \
    -print_final_stats=1 -close_fd_mask=1 -artifact_prefix="$findings/" "${options[@]}" "${corpora[@]}" >"$log" 2>&1
  rc=$?
  set -e
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
  count="$(find "$findings" -type f | wc -l)"
  # A target that stops early without an artifact (bad dictionary, crash at start) or
  # that never ran counts as a finding too.
  if { [ "$rc" -ne 0 ] || [ -z "$execs" ]; } && [ "$count" -eq 0 ]; then count=1; fi
  [ "$count" -eq 0 ] || status=1
  first="$(find "$findings" -type f | head -1)"
  size="$(find "${corpora[@]}" -type f | wc -l)"
  rows+=("$(printf '%-20s %12s %8s %8s %9s  %s' "$t" "${execs:-?}" "${rate:-?}" "$size" "$count" "${first:-}")")
done

printf '\n%-20s %12s %8s %8s %9s  %s\n' target executions exec/s corpus findings "first finding"
for r in "${rows[@]}"; do echo "$r"; done
[ "$status" -eq 0 ] || echo "findings: see $build/findings/<target>.log" >&2
exit "$status"
