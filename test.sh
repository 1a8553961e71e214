#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tests. SANITIZE=1 for the sanitizer build.
# Arguments go to ctest. With a choice of tests (-L LABEL, -R REGEX, -E, -LE, -I, --rerun-failed)
# only the programs and helpers those tests need are built (tools/testtargets/test_targets.py); -N or
# --print-labels only configures and lists. QEV_BUILD_TARGETS names the targets to build instead.
# TEST_JOBS: tests at a time (default JOBS). The run ends with the list of the tests that skipped
# and why (their reports in BUILD_DIR/Testing/reports); the exit status is ctest's.
set -euo pipefail
source "$(dirname "$0")/tools/setup.sh" --functions
# The leak check at exit cannot follow the dynamic TLS blocks of the software GL driver's
# libraries (it reads a garbage range and dies); their blocks hold no roots of ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

chosen=0 listing=0
for arg in "$@"; do
  case "$arg" in
    -L|-LE|-R|-E|-I|-U|--label-regex|--label-exclude|--tests-regex|--exclude-regex|--tests-information|--rerun-failed)
      chosen=1 ;;
    -N|--show-only|--show-only=*|--print-labels) listing=1 ;;
  esac
done

qev_install_packages runtime display ukey transcode browser test
qev_configure
if ((listing)); then
  :
elif [[ -n "${QEV_BUILD_TARGETS:-}" ]]; then
  # shellcheck disable=SC2086  # a list of target names
  qev_build $QEV_BUILD_TARGETS
elif ((chosen)); then
  targets=$("$QEV_ROOT/tools/testtargets/test_targets.py" "$BUILD_DIR" "$@")
  if [[ -n "$targets" ]]; then
    echo "test: building what the chosen tests need: $(echo $targets)"
    # shellcheck disable=SC2086
    qev_build $targets
  else
    echo "test: the chosen tests need nothing built"
  fi
else
  qev_build
fi
cd "$BUILD_DIR"
# Longest tests first in a tree without timings of its own (a fresh clone): ctest orders a parallel
# run by the durations of earlier runs, and without them a long test that starts last keeps the
# run going on one core. tools/test-costs.txt holds seconds of a sanitizer run (name, runs, seconds).
if [[ ! -s Testing/Temporary/CTestCostData.txt ]]; then
  mkdir -p Testing/Temporary
  cp "$QEV_ROOT/tools/test-costs.txt" Testing/Temporary/CTestCostData.txt
fi
# The whole run in a temporary folder and Win32 name space of its own, removed at its end, as every
# test program's tests are in theirs (tools/testsupport/bin/isolated).
if ((listing)); then
  exec "$QEV_ROOT/tools/testsupport/bin/isolated" ctest --output-on-failure -j "${TEST_JOBS:-$JOBS}" "$@"
fi
# ctest counts a program whose cases skipped as passed: every test process writes GoogleTest's
# report into Testing/reports (cmake/qev_gtest.cpp), ctest its own, and the run ends with the
# list of the tests that skipped and why. The exit status is ctest's.
reports=$PWD/Testing/reports  # in BUILD_DIR
rm -rf "$reports"
mkdir -p "$reports"
status=0
QEV_TEST_REPORTS=$reports "$QEV_ROOT/tools/testsupport/bin/isolated" \
  ctest --output-on-failure --output-junit "$reports/ctest.xml" -j "${TEST_JOBS:-$JOBS}" "$@" || status=$?
"$QEV_ROOT/tools/testsupport/bin/skipped-tests" "$reports" "$QEV_ROOT" || true
exit "$status"
