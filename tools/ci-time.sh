#!/usr/bin/env bash
# Where a CI run's time went: the build's summed step minutes and its wall minutes (from ninja's
# log of the last build in each tree), the tests' summed and wall minutes (from ctest's log), and
# the slowest twenty steps and tests.
#   tools/ci-time.sh [BUILD_DIR...]   default: build-asan
# A step's or test's own wall time is what it costs; summed, they are what the run would take one
# after another (a step that waits on a busy disk counts its waiting too).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dirs=("$@")
((${#dirs[@]})) || dirs=("$root/build-asan")
each=$(mktemp)
trap 'rm -f "$each"' EXIT

for dir in "${dirs[@]}"; do
  log=$dir/.ninja_log
  if [[ -f $log ]]; then
    echo "== build $dir"
    # The log keeps older builds above the newest. A step's output time (ns) less its end (ms after
    # its build began) gives when its build began: the steps of the last build share the latest.
    awk -F'\t' -v each="$each" 'NR > 1 && $3 > 0 {
        base = $3 / 1e6 - $2; if (base > latest) latest = base
        b[NR] = base; s[NR] = $1; e[NR] = $2; t[NR] = $4; h[NR] = $5 }
      END {
        for (i in b) { if (b[i] < latest - 5000) continue
                       last[t[i]] = i }
        # A step with several outputs (a program and its list of suites) has a line for each: it
        # counts once, as the kind its outputs name best.
        for (name in last) { i = last[name]; k = s[i] "/" e[i] "/" h[i]; kind = kindOf(name)
                             if (!(k in best) || best[k] == "other steps") best[k] = kind }
        for (name in last) { i = last[name]; k = s[i] "/" e[i] "/" h[i]
                             if (k in step) continue; step[k] = 1
                             d = e[i] - s[i]; sum += d; n++
                             if (e[i] > wall) wall = e[i]
                             kt[best[k]] += d; kn[best[k]]++
                             printf "%9.1f s  %s\n", d / 1000, name > each }
        printf "steps %d: summed %.1f min, wall %.1f min\n", n, sum / 60000, wall / 60000
        for (k in kt) printf "%9.1f min  %5d  %s\n", kt[k] / 60000, kn[k], k | "sort -rn"
        close("sort -rn") }
      # What a step made, by its output: compiles by the target they belong to, links by the place
      # programs and shared libraries land.
      function kindOf(out,   t) {
        if (out ~ /\.pch$/) return "precompiled header"
        if (out ~ /\.a$/) return "archives"
        if (out ~ /\.o$/) {
          t = out; sub(/\.dir\/.*/, "", t); sub(/.*CMakeFiles\//, "", t)
          if (t ~ /_tests$/) return "test compiles"
          if (t ~ /^fuzz_/) return "fuzz compiles"
          if (t ~ /^bench_/) return "benchmark compiles"
          return "library and program compiles"
        }
        if (out ~ /^fuzz\//) return "fuzz links"
        if (out ~ /^bin\/.*\.so(\.|$)/) return "shared library links"
        if (out ~ /^bin\/.*_tests$/) return "test links"
        if (out ~ /^bin\//) return "program links"
        return "other steps"
      }' "$log"
    sort -rn "$each" | sed -n 1,20p
  fi
  tests=$dir/Testing/Temporary/LastTest.log
  if [[ -f $tests ]]; then
    echo "== tests $dir"
    # A test of several suites of one program (<program>:<suite>,<suite>,...) is shown by its
    # program, its first suites and how many more.
    awk -v each="$each" '
      /^[0-9]+\/[0-9]+ Testing: / { name = $3 }
      /^Test time = / { t = $4 + 0; sum += t; n++
                        if (name ~ /:/) { shared++; k = split(substr(name, index(name, ":") + 1), s, ",")
                                          if (length(name) > 100) name = substr(name, 1, index(name, ":")) s[1] "," s[2] ",... (" k " suites)" }
                        printf "%9.1f s  %s\n", t, name > each }
      END { printf "tests %d (%d of them several suites in one process): summed %.1f min\n", n, shared, sum / 60 }' "$tests"
    start=$(awk '/^Start testing: / { sub(/^Start testing: /, ""); print; exit }' "$tests")
    end=$(awk '/^End testing: / { sub(/^End testing: /, ""); e = $0 } END { print e }' "$tests")
    if [[ -n $start && -n $end ]]; then
      echo "tests wall: $(( ($(date -d "$end" +%s) - $(date -d "$start" +%s)) / 60 )) min"
    fi
    sort -rn "$each" | sed -n 1,20p
  fi
done
