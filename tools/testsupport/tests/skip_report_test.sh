#!/usr/bin/env bash
# skip_report_test.sh PROGRAM ROOT: the list of skipped tests that ends ./test.sh. With
# QEV_TEST_REPORTS set, every process of a test program writes its own GoogleTest report there,
# also several of one program at once; bin/skipped-tests lists each skipped case once, with its
# reason and place, and ctest's tests that did not run or are disabled, and nothing that passed.
set -uo pipefail
program=$(realpath "$1") root=$2
list=$(dirname "$0")/../bin/skipped-tests
tmp=$(mktemp -d "${TMPDIR:-/tmp}/skip_report.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}

# Three processes that skip at once, each with its own reason; one that passes; one that skips
# with the reason of another (the same case and reason: listed once).
reports=$tmp/reports
mkdir "$reports"
pids=()
for reason in "reason one" "reason two" "reason three" "reason one"; do
  QEV_TEST_REPORTS=$reports QEV_TEST_SKIP_REASON=$reason "$program" --gtest_also_run_disabled_tests \
    --gtest_filter=SkipReport.DISABLED_SkipsWithTheGivenReason >/dev/null 2>&1 &
  pids+=($!)
done
QEV_TEST_REPORTS=$reports "$program" --gtest_filter=ToolLookup.AShellWordIsTheTextItself >/dev/null 2>&1 &
pids+=($!)
for pid in "${pids[@]}"; do wait "$pid" || fail "a run of $program ended with $?"; done
name=$(basename "$program")
count=$(find "$reports" -name "$name-*.xml" | wc -l)
((count == 5)) || fail "$count reports of five processes: $(ls "$reports")"

printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<testsuite name="(empty)" tests="4">' \
  '<testcase name="passes" classname="passes" status="run"><system-out>ok</system-out></testcase>' \
  '<testcase name="skips" classname="skips" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/><system-out>no peer here' \
  'more</system-out></testcase>' \
  '<testcase name="needs" classname="needs" status="notrun"><skipped message="Required Files Missing"/><system-out>Unable to find required file: /x</system-out></testcase>' \
  '<testcase name="off" classname="off" status="disabled"><system-out>Disabled</system-out></testcase>' \
  '</testsuite>' >"$reports/ctest.xml"
out=$("$list" "$reports" "$root")
status=$?
((status == 0)) || fail "skipped-tests ended with $status"
line=$(grep -n 'GTEST_SKIP() << (reason' "$root/tools/testsupport/tests/testsupport_test.cpp" | cut -d: -f1)
case_name="SkipReport.DISABLED_SkipsWithTheGivenReason"
expected="test: 6 skipped (the reports are in $reports):
  $name: $case_name: reason one (tools/testsupport/tests/testsupport_test.cpp:$line)
  $name: $case_name: reason three (tools/testsupport/tests/testsupport_test.cpp:$line)
  $name: $case_name: reason two (tools/testsupport/tests/testsupport_test.cpp:$line)
  ctest: skips: SKIP_RETURN_CODE=77: no peer here
  ctest: needs: Required Files Missing: Unable to find required file: /x
  ctest: off: disabled"
[[ "$out" == "$expected" ]] || fail "the list:
$out
not:
$expected"
# The program names its sources relative to the clone it was compiled in, so a program whose
# objects the compiler cache brought from another clone names no folder of that one.
out=$("$list" "$reports")
[[ "$out" == "$expected" ]] || fail "the list without the clone's folder:
$out
not:
$expected"

# Nothing skipped, and no reports asked for: none written.
rm -rf "$reports"
mkdir "$reports"
(cd "$tmp" && env -u QEV_TEST_REPORTS "$program" --gtest_filter=ToolLookup.AShellWordIsTheTextItself >/dev/null 2>&1) ||
  fail "a passing run failed"
[[ -z "$(find "$tmp" -name '*.xml')" ]] || fail "a report was written without QEV_TEST_REPORTS: $(find "$tmp" -name '*.xml')"
QEV_TEST_REPORTS=$reports "$program" --gtest_filter=ToolLookup.AShellWordIsTheTextItself >/dev/null 2>&1
out=$("$list" "$reports" "$root")
[[ "$out" == "test: no test skipped" ]] || fail "a run without skips lists: $out"
((failed)) || echo "ok   each process's report kept; skipped cases listed once with reason and place, ctest's not-run tests too"
exit "$failed"
