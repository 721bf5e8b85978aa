#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build/fuzz, makes the generated seeds
# (scripts/fuzz_corpus.sh) and runs every target (or those named) under ASan and
# UBSan: for SECONDS each (default 60), or for N executions each with --runs N.
# Prints executions, exec/s, corpus size and findings per target; a finding's input
# is saved as build/fuzz/findings/<target>/crash-*. Exit status 1 when anything was found.
# A target with fuzz/dicts/<target>.dict is fuzzed with that dictionary.
#
# Corpora: a run reads fuzz/corpus/<target> (committed and minimised for the text
# targets, made by scripts/fuzz_corpus.sh for the binary ones) and fuzz/seeds/<target>,
# and writes the inputs it finds into build/fuzz/corpus/<target>: the tree stays clean.
# --smoke: every target (or those named) for 10 s on its seeds, new inputs kept in a
# temporary directory; fails on any finding and on a target that does not build or run.
# --minimise: replaces fuzz/corpus/<target> by the smallest set of inputs (libFuzzer
# -merge=1) that covers it, fuzz/seeds/<target>, build/fuzz/corpus/<target> and, with
# MERGE_FROM=DIR, DIR/<target>/corpus (the corpora of long runs elsewhere).
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#        scripts/fuzz.sh --runs N [TARGET...]
#        scripts/fuzz.sh --smoke [TARGET...]
#        [MERGE_FROM=DIR] scripts/fuzz.sh --minimise [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  sed -n 's/^# Usage: /       /p; s/^#        /       /p' "$0" >&2
  exit 2
}
mode=run
timeout=10
case "${1:-}" in
  --smoke)
    mode=smoke
    limit=(-max_total_time=10)
    # Every seed takes well under a second: one that takes seconds is a finding here
    # (fuzz/seeds/stream_inspector holds such an input from a long run).
    timeout=5
    shift
    ;;
  --runs)
    [[ "${2:-}" =~ ^[0-9]+$ ]] || usage
    limit=(-runs="$2")
    shift 2
    ;;
  --minimise)
    mode=minimise
    shift
    ;;
  -*) usage ;;
  *)
    if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
      limit=(-max_total_time="$1")
      shift
    else
      limit=(-max_total_time=60)
    fi
    ;;
esac
build=build/fuzz

# ccache, where installed, shares objects between work trees of the same sources.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
fi
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DENABLE_FUZZ=ON -DBUILD_GUI=OFF -DBUILD_TESTS=OFF -DBUILD_BENCH=OFF "${launcher[@]}" >/dev/null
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
  findings="$build/findings/$t"
  log="$build/findings/$t.log"
  mkdir -p "$findings" "$build/corpus/$t"
  rm -f "$findings"/*
  maxlen=8192
  case "$t" in
    receive) maxlen=140000 ;;          # room for a wrapped length field and what follows
    mp4_probe|album_art|stream_inspector) maxlen=65536 ;;
  esac
  read_only=()
  for d in "fuzz/corpus/$t" "fuzz/seeds/$t"; do [ ! -d "$d" ] || read_only+=("$d"); done

  if [ "$mode" = minimise ]; then
    sources=("${read_only[@]}" "$build/corpus/$t")
    [ -z "${MERGE_FROM:-}" ] || [ ! -d "$MERGE_FROM/$t/corpus" ] || sources+=("$MERGE_FROM/$t/corpus")
    merged="$scratch/$t"
    mkdir -p "$merged"
    "$exe" -merge=1 -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 "$merged" "${sources[@]}" \
      >"$log" 2>&1 || { echo "== $t: merge failed, see $log" >&2; status=1; continue; }
    before=0
    [ ! -d "fuzz/corpus/$t" ] || before="$(find "fuzz/corpus/$t" -type f | wc -l)"
    rm -rf "fuzz/corpus/$t"
    mkdir -p "fuzz/corpus/$t"
    cp "$merged"/* "fuzz/corpus/$t"/ 2>/dev/null || true
    after="$(find "fuzz/corpus/$t" -type f | wc -l)"
    bytes="$(du -sb "fuzz/corpus/$t" | cut -f1)"
    rows+=("$(printf '%-20s %8s -> %6s files %10s bytes' "$t" "$before" "$after" "$bytes")")
    continue
  fi

  options=()
  [ ! -f "fuzz/dicts/$t.dict" ] || options+=(-dict="fuzz/dicts/$t.dict")
  # New inputs go to the first directory; the others are only read.
  written="$build/corpus/$t"
  if [ "$mode" = smoke ]; then
    written="$scratch/$t"
    mkdir -p "$written"
  fi
  corpora=("$written" "${read_only[@]}")
  echo "== $t: ${limit[0]#-}" >&2
  set +e
  "$exe" "${limit[@]}" -timeout="$timeout" -rss_limit_mb=2048 -max_len="$maxlen" \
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

if [ "$mode" = minimise ]; then
  printf '\n%-20s corpus files before -> after\n' target
else
  printf '\n%-20s %12s %8s %8s %9s  %s\n' target executions exec/s corpus findings "first finding"
fi
for r in "${rows[@]}"; do echo "$r"; done
[ "$status" -eq 0 ] || [ "$mode" = minimise ] || echo "findings: see $build/findings/<target>.log" >&2
exit "$status"
