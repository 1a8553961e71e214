#!/usr/bin/env bash
# fuzz/run_ci.sh runs each target as the tests run: what a target makes in its temporary folder and
# in the Win32 stand-in's name space (/dev/shm) goes when it ends, and its status still counts.
# The stage runs in a copy of the scripts with a stand-in build and two stand-in targets.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*"; exit 1; }
base=$(mktemp -d)
shm_default=qevfuzztest-$$-$RANDOM
cleanup() { rm -rf "$base"; rm -f /dev/shm/"$shm_default".*; }
trap cleanup EXIT
fake=$base/root
mkdir -p "$fake/fuzz/leaky/corpus" "$fake/fuzz/crashy/corpus" "$fake/tools/testsupport/bin" "$fake/build/fuzz" "$base/tmp"
cp "$src/fuzz/run_ci.sh" "$fake/fuzz/"
cp "$src/tools/testsupport/bin/isolated" "$fake/tools/testsupport/bin/"
printf '#!/bin/sh\nexit 0\n' >"$fake/fuzz/build.sh"
# A target that leaves what the stand-in leaves outside a name space of its own: a folder in the
# temporary folder and the window table in /dev/shm (named after the default name space).
cat >"$fake/build/fuzz/fuzz_leaky" <<'TARGET'
#!/bin/sh
mkdir -p "${TMPDIR:-/tmp}/qev-win32-0"
: >"/dev/shm/${QEV_WIN32_NAMESPACE:-$QEV_FUZZ_TEST_SHM}.windows"
echo "stat::number_of_executed_units: 7"
TARGET
printf '#!/bin/sh\n: >"${TMPDIR:-/tmp}/crash-left"\necho "==1==ERROR: deadly signal"\nexit 77\n' \
  >"$fake/build/fuzz/fuzz_crashy"
chmod +x "$fake/fuzz/build.sh" "$fake/build/fuzz/fuzz_leaky" "$fake/build/fuzz/fuzz_crashy"

# As CI runs it: outside any isolation of the test run.
run() {
  env -u QEV_WIN32_NAMESPACE -u XDG_RUNTIME_DIR TMPDIR="$base/tmp" QEV_FUZZ_TEST_SHM="$shm_default" \
    FUZZ_BUILD_DIR="$fake/build" QEV_FUZZ_BUDGET=1 QEV_FUZZ_MIN_SECONDS=1 JOBS=1 "$@" \
    "$fake/fuzz/run_ci.sh"
}
out=$(QEV_FUZZ_TARGETS=leaky run 2>&1) || fail "the stage failed: $out"
grep -q "fuzz: leaky ok, 7 inputs" <<<"$out" || fail "no ok line for the target: $out"
left=$(ls -A "$base/tmp")
[[ -z $left ]] || fail "the temporary folder keeps: $left"
left=$(ls /dev/shm | grep -F "$shm_default" || true)
[[ -z $left ]] || fail "/dev/shm keeps: $left"

# A failing target still fails the stage, and leaves nothing either.
out=$(QEV_FUZZ_TARGETS=crashy run 2>&1) && fail "a crashing target passed: $out"
grep -q "fuzz: crashy FAILED" <<<"$out" || fail "the crash is not reported: $out"
grep -q "deadly signal" <<<"$out" || fail "the target's log is not shown: $out"
left=$(ls -A "$base/tmp")
[[ -z $left ]] || fail "after a crash the temporary folder keeps: $left"
echo "run_ci: ok"
