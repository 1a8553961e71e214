#!/usr/bin/env bash
# Writes tools/test-costs.txt (name, runs, seconds, longest first: what test.sh gives a fresh tree
# so that ctest starts the longest tests first) from the durations of a whole sanitizer run in a
# tree, for the tests that tree registers today. The grouping of short suites into shared
# processes reads the same file (cmake/QevGTestSuites.cmake).
#   tools/test-costs.sh [BUILD_DIR]   default: build-asan
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-asan}
data=$dir/Testing/Temporary/CTestCostData.txt
[[ -s $data ]] || { echo "test-costs: no durations in $data (run the tests first)" >&2; exit 1; }
names=$(mktemp)
trap 'rm -f "$names"' EXIT
(cd "$dir" && ctest -N) | sed -nE 's/^ *Test +#[0-9]+: (.*)$/\1/p' >"$names"
# ctest's file ends with a list of the failed tests after a line of three dashes. A name it holds
# more than once keeps its longest time.
awk 'NR == FNR { known[$0] = 1; next }
     /^---/ { exit }
     NF == 3 && ($1 in known) && (!($1 in secs) || $3 > secs[$1]) { secs[$1] = $3 }
     END { for (n in secs) printf "%s 1 %.2f\n", n, secs[n] }' "$names" "$data" |
  sort -k3,3 -rn >"$root/tools/test-costs.txt"
echo "test-costs: $(wc -l <"$root/tools/test-costs.txt") of $(wc -l <"$names") tests timed"
