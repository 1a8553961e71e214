#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. SANITIZE=1 for the sanitizer build.
# Extra arguments go to ctest (e.g. ./test.sh -L sharehost/ipc). TEST_JOBS: tests at a time
# (default JOBS).
set -euo pipefail
source "$(dirname "$0")/tools/setup.sh"
# The leak check at exit cannot follow the dynamic TLS blocks of the software GL driver's
# libraries (it reads a garbage range and dies); their blocks hold no roots of ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$BUILD_DIR"
# Longest tests first in a tree without timings of its own (a fresh clone): ctest orders a parallel
# run by the durations of earlier runs, and without them a long test that starts last keeps the
# run going on one core. tools/test-costs.txt holds seconds of a sanitizer run (name, runs, seconds).
if [[ ! -s Testing/Temporary/CTestCostData.txt ]]; then
  mkdir -p Testing/Temporary
  cp "$QEV_ROOT/tools/test-costs.txt" Testing/Temporary/CTestCostData.txt
fi
ctest --output-on-failure -j "${TEST_JOBS:-$JOBS}" "$@"
