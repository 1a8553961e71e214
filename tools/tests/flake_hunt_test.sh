#!/usr/bin/env bash
# tools/flake-hunt.sh on a tree where one test's program is not built: that test is listed as not
# built (and the hunt does not pass), the others run and are reported as usual. Then with fewer
# passes for slow tests: each test runs as often as its timing in the tree's last run says. Last,
# two tests of one RESOURCE_LOCK never run at the same time.
set -euo pipefail
hunt=$(cd "$(dirname "$0")/.." && pwd)/flake-hunt.sh
fail() { echo "FAIL: $*"; exit 1; }
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
export TMPDIR=$tree  # the hunt keeps its logs there
cat >"$tree/CTestTestfile.cmake" <<TESTS
add_test(passes "sh" "-c" "exit 0")
add_test(fails "sh" "-c" "echo 'Failure: as meant'; exit 3")
add_test(absent_tests:SomeSuite "$tree/bin/absent_tests" "--gtest_filter=SomeSuite.*")
TESTS
out=$("$hunt" -r 1 -s 5 -j 2 "$tree" 2>&1) && status=0 || status=$?
grep -q Traceback <<<"$out" && fail "the report ends in a Python error: $out"
((status == 1)) || fail "exit status $status, not 1: $out"
grep -q "1 of 2 tests passed" <<<"$out" || fail "the built tests are not counted: $out"
grep -q "^  fails: 3" <<<"$out" || fail "the failing test is not reported: $out"
grep -q "1 not run, their program not built" <<<"$out" || fail "no not-built line: $out"
grep -qx "  absent_tests:SomeSuite" <<<"$out" || fail "the test without its program is not named: $out"

# -q/-t: "slow" took 7 s in the last run, "fast" 0.2 s, "untimed" has no timing (taken as fast).
cat >"$tree/CTestTestfile.cmake" <<TESTS
add_test(fast "sh" "-c" "echo run >>$tree/fast.runs")
add_test(slow "sh" "-c" "echo run >>$tree/slow.runs")
add_test(untimed "sh" "-c" "echo run >>$tree/untimed.runs")
TESTS
mkdir -p "$tree/Testing/Temporary"
printf 'fast 4 0.2\nslow 1 7.0\n---\nslow\n' >"$tree/Testing/Temporary/CTestCostData.txt"
out=$("$hunt" -r 4 -q 2 -t 5 -s 5 -j 2 "$tree" 2>&1) || fail "the hunt failed: $out"
for t in fast:4 slow:2 untimed:4; do
  runs=$(wc -l <"$tree/${t%:*}.runs")
  ((runs == ${t#*:})) || fail "${t%:*} ran $runs times, not ${t#*:}: $out"
done
grep -q "2 with 4 shuffled passes each, 1 with 2 shuffled passes each" <<<"$out" || fail "no count of passes: $out"
grep -q "1 without a timing" <<<"$out" || fail "the test without a timing is not counted: $out"

# Each holds "busy" for a second and fails if the other holds it: side by side without the lock.
hold="[ -e $tree/busy ] && exit 9; touch $tree/busy; sleep 1; rm $tree/busy"
cat >"$tree/CTestTestfile.cmake" <<TESTS
add_test(first "sh" "-c" "$hold")
set_tests_properties(first PROPERTIES RESOURCE_LOCK "display")
add_test(second "sh" "-c" "$hold")
set_tests_properties(second PROPERTIES RESOURCE_LOCK "display;other")
TESTS
rm -f "$tree/Testing/Temporary/CTestCostData.txt"
out=$("$hunt" -r 1 -s 5 -j 2 "$tree" 2>&1) || fail "tests of one lock ran side by side: $out"
echo "flake-hunt: ok"
