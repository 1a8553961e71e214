#!/usr/bin/env bash
# Builds the fuzz targets in the sanitizer tree (fuzz/build.sh) and fuzzes them with libFuzzer side by side,
# one per core, from their corpora, within one time budget for the whole stage. Stops at the first
# crash and prints the input as hex.
#   QEV_FUZZ_BUDGET   processor seconds for the whole stage (default 240: two minutes on two cores,
#                     half a minute on eight); each target gets budget / targets seconds, at least
#                     QEV_FUZZ_MIN_SECONDS (default 2), the same on any machine
#   QEV_FUZZ_TARGETS  names to run (default: every target)
#   JOBS              targets fuzzed at once (default: number of processors)
#   FUZZ_BUILD_DIR    build folder (default build-asan, the tree of the tests)
# New inputs go to a temporary folder; the corpora in the repository are only read.
# A target may keep extra libFuzzer flags (e.g. -max_len) in fuzz/<name>/options, and the reason
# it is left out of this run in fuzz/<name>/ci-skip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-asan}
budget=${QEV_FUZZ_BUDGET:-240}
min_seconds=${QEV_FUZZ_MIN_SECONDS:-2}
jobs=${JOBS:-$(nproc)}
start=$SECONDS
FUZZ_BUILD_DIR=$build "$root/fuzz/build.sh"
echo "fuzz: build took $((SECONDS - start)) s"

targets=${QEV_FUZZ_TARGETS:-}
if [[ -z "$targets" ]]; then
  targets=$(cd "$build/fuzz" && ls fuzz_* | grep -v '_replay$' | sed 's/^fuzz_//' | sort)
fi
run=()
for name in $targets; do
  # A target whose known open fault would stop every run keeps its reason in ci-skip; its corpus
  # is still replayed by ctest.
  if [[ -f "$root/fuzz/$name/ci-skip" ]]; then
    echo "fuzz: $name skipped: $(head -n 1 "$root/fuzz/$name/ci-skip")"
  else
    run+=("$name")
  fi
done
((${#run[@]})) || exit 0
seconds=$(( budget / ${#run[@]} ))
((seconds >= min_seconds)) || seconds=$min_seconds

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan.supp:print_suppressions=0}
symbolizer=/usr/lib/llvm-16/bin/llvm-symbolizer
[[ -x "$symbolizer" ]] && export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$symbolizer}

# fuzz_one NAME: fuzzes one target into $work/NAME; its exit code is libFuzzer's. As the tests run:
# in a temporary folder and Win32 name space of its own, so that what the libraries under it make
# there (the stand-in's window table, named objects, folders) goes with it.
fuzz_one() {
  local name=$1 opts=()
  mkdir -p "$work/$name/new" "$work/$name/out"
  [[ -f "$root/fuzz/$name/options" ]] && read -r -a opts <"$root/fuzz/$name/options"
  cd "$work/$name"
  "$root/tools/testsupport/bin/isolated" "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$name/out/" "${opts[@]}" \
    "$work/$name/new" "$root/fuzz/$name/corpus" >"$work/$name/log" 2>&1
}

echo "fuzz: ${#run[@]} targets, $seconds s each, $jobs at a time"
failed=()
pids=()
names=()
# A simple pool: start up to $jobs targets, and whenever one ends, start the next.
reap() {
  local i pid
  while :; do
    for i in "${!pids[@]}"; do
      pid=${pids[$i]}
      if ! kill -0 "$pid" 2>/dev/null; then
        if wait "$pid"; then
          local runs
          runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/${names[$i]}/log")
          echo "fuzz: ${names[$i]} ok, ${runs:-?} inputs in ${seconds}s"
        else
          failed+=("${names[$i]}")
          echo "fuzz: ${names[$i]} FAILED"
        fi
        unset "pids[$i]" "names[$i]"
        return 0
      fi
    done
    sleep 0.2
  done
}
for name in "${run[@]}"; do
  ((${#failed[@]} == 0)) || break
  while ((${#pids[@]} >= jobs)); do reap; done
  fuzz_one "$name" &
  pids+=($!)
  names+=("$name")
done
while ((${#pids[@]})); do reap; done

for name in "${failed[@]}"; do
  echo "fuzz: $name FAILED"
  tail -n 60 "$work/$name/log"
  for f in "$work/$name/out"/*; do
    [[ -f "$f" ]] || continue
    echo "fuzz: input $(basename "$f") ($(stat -c %s "$f") bytes) as hex:"
    od -An -v -tx1 "$f" | tr -d ' \n' | fold -w 128
    echo
  done
done
echo "fuzz: stage took $((SECONDS - start)) s"
((${#failed[@]} == 0))
