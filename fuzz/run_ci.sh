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
#   QEV_FUZZ_RSS_MB     memory bound of a target's process (default 384: libFuzzer's -rss_limit_mb)
#   QEV_FUZZ_MALLOC_MB  bound of one allocation (default 256: -malloc_limit_mb)
#   QEV_FUZZ_TIMEOUT    seconds one input may take (default 3: -timeout)
# The bounds hold for every input: what a few kilobytes of outside bytes may cost is bounded by what
# they show, and an input that takes more (a bomb) fails the stage. A target whose inputs may
# rightly take more (a picture decoder up to its pixel budget) raises its bounds in its options.
# New inputs go to a temporary folder; the corpora in the repository are only read.
# A target may keep extra libFuzzer flags (e.g. -max_len) in fuzz/<name>/options, and the reason
# it is left out of this run in fuzz/<name>/ci-skip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-asan}
budget=${QEV_FUZZ_BUDGET:-240}
min_seconds=${QEV_FUZZ_MIN_SECONDS:-2}
jobs=${JOBS:-$(nproc)}
rss_mb=${QEV_FUZZ_RSS_MB:-384}
malloc_mb=${QEV_FUZZ_MALLOC_MB:-256}
timeout=${QEV_FUZZ_TIMEOUT:-3}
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
# The process's memory must show what the inputs hold: freed memory that the sanitizer keeps back
# to catch late uses (256 MB by default) would fill the memory bound over a run of small inputs.
[[ "$ASAN_OPTIONS" == *quarantine_size_mb=* ]] || ASAN_OPTIONS+=:quarantine_size_mb=16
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
  "$root/tools/testsupport/bin/isolated" "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout="$timeout" \
    -rss_limit_mb="$rss_mb" -malloc_limit_mb="$malloc_mb" \
    -print_final_stats=1 -artifact_prefix="$work/$name/out/" "${opts[@]}" \
    "$work/$name/new" "$root/fuzz/$name/corpus" >"$work/$name/log" 2>&1
}

echo "fuzz: ${#run[@]} targets, $seconds s each, $jobs at a time; per input at most $timeout s," \
  "a process at most $rss_mb MB, one allocation at most $malloc_mb MB (unless a target's options say more)"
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
          local runs rss slowest
          runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/${names[$i]}/log")
          rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$work/${names[$i]}/log")
          slowest=$(sed -n 's/^stat::slowest_unit_time_sec: *//p' "$work/${names[$i]}/log")
          echo "fuzz: ${names[$i]} ok, ${runs:-?} inputs in ${seconds}s, peak ${rss:-?} MB, slowest input ${slowest:-?} s"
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
