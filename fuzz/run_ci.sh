#!/usr/bin/env bash
# Builds the fuzz targets with clang (fuzz/build.sh) and runs each with libFuzzer for a bounded
# time, starting from its corpus. Stops at the first crash and prints the input as hex.
#   QEV_FUZZ_SECONDS  seconds per target (default 20)
#   QEV_FUZZ_TARGETS  names to run (default: every target)
#   FUZZ_BUILD_DIR    build folder (default build-fuzz)
# New inputs go to a temporary folder; the corpora in the repository are only read.
# A target may keep extra libFuzzer flags (e.g. -max_len) in fuzz/<name>/options, and the reason
# it is left out of this run in fuzz/<name>/ci-skip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${QEV_FUZZ_SECONDS:-20}
FUZZ_BUILD_DIR=$build "$root/fuzz/build.sh"

targets=${QEV_FUZZ_TARGETS:-}
if [[ -z "$targets" ]]; then
  targets=$(cd "$build/fuzz" && ls fuzz_* | sed 's/^fuzz_//' | sort)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan.supp:print_suppressions=0}
symbolizer=/usr/lib/llvm-16/bin/llvm-symbolizer
[[ -x "$symbolizer" ]] && export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$symbolizer}
for name in $targets; do
  exe=$build/fuzz/fuzz_$name
  # A target whose known open fault would stop every run keeps its reason in ci-skip; its corpus
  # is still replayed by ctest.
  if [[ -f "$root/fuzz/$name/ci-skip" ]]; then
    echo "fuzz: $name skipped: $(head -n 1 "$root/fuzz/$name/ci-skip")"
    continue
  fi
  corpus=$root/fuzz/$name/corpus
  opts=()
  [[ -f "$root/fuzz/$name/options" ]] && read -r -a opts <"$root/fuzz/$name/options"
  mkdir -p "$work/$name/new" "$work/$name/out"
  log=$work/$name/log
  if ! (cd "$work/$name" && "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/$name/out/" "${opts[@]}" \
        "$work/$name/new" "$corpus") >"$log" 2>&1; then
    echo "fuzz: $name FAILED"
    tail -n 60 "$log"
    for f in "$work/$name/out"/*; do
      [[ -f "$f" ]] || continue
      echo "fuzz: input $(basename "$f") ($(stat -c %s "$f") bytes) as hex:"
      od -An -v -tx1 "$f" | tr -d ' \n' | fold -w 128
      echo
    done
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: $name ok, ${runs:-?} inputs in ${seconds}s"
done
