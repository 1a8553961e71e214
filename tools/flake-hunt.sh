#!/usr/bin/env bash
# Runs every test of a built tree as ctest runs it (same program, filter, folder, environment),
# shuffled and repeated in one process, optionally beside busy loops, and prints what failed with
# the seed that reproduces it. Not part of CI: a hunt for tests that depend on their order, on
# state an earlier pass left behind, or on a quiet machine.
#
#   tools/flake-hunt.sh [-r REPEAT] [-q SLOW_REPEAT -t SECONDS] [-s SEED] [-j JOBS] [-b BUSY]
#                       [-L LABEL] [-R REGEX] [BUILD_DIR]
#     -r  passes of each test (default 3)         -s  random seed (default: a new one, printed)
#     -q  passes of each slow test instead: one whose pass took SECONDS (-t, default 5) or more in
#         the tree's last ctest run (its Testing/Temporary/CTestCostData.txt), so that fast tests
#         can be repeated many times in the time the slow ones take; a test without a timing there
#         is taken as fast
#     -j  tests at a time (default 4)             -b  busy loops beside the run (default 0)
#     -L / -R  only the tests of that ctest label / whose name matches (as ctest's)
#     BUILD_DIR  default: build-asan
# Tests that are not suites of a GoogleTest program (jobs, benchmarks) run as given, once per pass.
# Suites whose set-up the platform allows once per process (<build>/qev-once-suites.txt, from the
# components' TEST_ONCE_SUITES) run each pass in a fresh process, shuffled with seed, seed+1, ...
# Exit status: 0 when every test ran and passed every pass (a test whose program is not built is
# listed as such, and is not a pass). The logs stay in the folder printed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repeat=3 slow_repeat="" slow_seconds=5 seed=$(( (RANDOM << 15 | RANDOM) % 99999 + 1 )) jobs=4 busy=0 ctest_sel=()
usage() { echo "usage: tools/flake-hunt.sh [-r REPEAT] [-q SLOW_REPEAT -t SECONDS] [-s SEED] [-j JOBS] [-b BUSY] [-L LABEL] [-R REGEX] [BUILD_DIR]"; }
while getopts ":r:q:t:s:j:b:L:R:h" opt; do
  case $opt in
    r) repeat=$OPTARG ;; s) seed=$OPTARG ;; j) jobs=$OPTARG ;; b) busy=$OPTARG ;;
    q) slow_repeat=$OPTARG ;; t) slow_seconds=$OPTARG ;;
    L) ctest_sel+=(-L "$OPTARG") ;; R) ctest_sel+=(-R "$OPTARG") ;;
    h) usage; exit 0 ;;
    :) echo "flake-hunt: -$OPTARG needs a value" >&2; usage >&2; exit 2 ;;
    *) echo "flake-hunt: unknown option -$OPTARG" >&2; usage >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=${1:-$root/build-asan}
slow_repeat=${slow_repeat:-$repeat}
for n in "$repeat" "$slow_repeat" "$slow_seconds" "$seed" "$jobs" "$busy"; do
  [[ $n =~ ^[0-9]+$ ]] || { echo "flake-hunt: not a number: $n" >&2; usage >&2; exit 2; }
done
((repeat >= 1 && slow_repeat >= 1 && jobs >= 1)) || { echo "flake-hunt: -r, -q and -j take 1 or more" >&2; exit 2; }
[[ -f $build/CTestTestfile.cmake ]] || { echo "flake-hunt: $build is not a built tree" >&2; exit 2; }
build=$(cd "$build" && pwd)

# As test.sh runs them.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

logs=$(mktemp -d "${TMPDIR:-/tmp}/flake-hunt.XXXXXX")
busy_pids=()
stop_busy() { ((${#busy_pids[@]})) && kill "${busy_pids[@]}" 2>/dev/null; busy_pids=(); }
trap stop_busy EXIT
trap 'stop_busy; exit 130' INT TERM
for ((i = 0; i < busy; i++)); do
  ( trap - INT TERM; while :; do :; done ) &
  busy_pids+=($!)
done

(cd "$build" && ctest --show-only=json-v1 "${ctest_sel[@]}") >"$logs/tests.json"
# What the shared temporary folders hold before: tests may leave nothing there.
snapshot() { ls -1 "${TMPDIR:-/tmp}" /dev/shm 2>/dev/null | sort -u; }
snapshot >"$logs/before.txt"
passes="$repeat passes"
((slow_repeat != repeat)) && passes+=" ($slow_repeat of a test whose pass took ${slow_seconds} s or more)"
echo "flake-hunt: $build, $passes, seed $seed, $jobs at a time, $busy busy loops; logs in $logs"
set +e
# As test.sh runs ctest: the whole run in a temporary folder and name space of its own (each test
# program's tests again in their own), so that what shows in the listing below escaped them.
"$root/tools/testsupport/bin/isolated" python3 - "$logs" "$repeat" "$seed" "$jobs" "$build/qev-once-suites.txt" \
  "$slow_repeat" "$slow_seconds" "$build/Testing/Temporary/CTestCostData.txt" <<'EOF'
import json, os, re, subprocess, sys, threading, time
from concurrent.futures import ThreadPoolExecutor

logs, repeat, seed, jobs, once_file = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
slow_repeat, slow_seconds, costs_file = int(sys.argv[6]), float(sys.argv[7]), sys.argv[8]
tests = json.load(open(os.path.join(logs, "tests.json")))["tests"]
# Seconds of one pass of each test in the tree's last ctest run: "NAME RUNS SECONDS" lines, up to
# the line "---" (the failed tests follow it).
costs = {}
if os.path.exists(costs_file):
    for line in open(costs_file, errors="replace"):
        if line.startswith("---"):
            break
        words = line.rsplit(None, 2)
        if len(words) == 3:
            try:
                costs[words[0]] = float(words[2])
            except ValueError:
                pass

def passes_of(name):
    return slow_repeat if costs.get(name, 0.0) >= slow_seconds else repeat
once = set()
if os.path.exists(once_file):
    for line in open(once_file):
        if line.split():
            once.add(tuple(line.split()[:2]))

NOT_BUILT = "not built"

def props(t):
    return {p["name"]: p["value"] for p in t.get("properties", [])}

# As ctest: tests that name the same RESOURCE_LOCK never run at the same time (taken in one order).
locks = {name: threading.Lock() for t in tests for name in props(t).get("RESOURCE_LOCK", [])}

def gtest_filter(cmd):
    for a in cmd:
        if a.startswith("--gtest_filter="):
            return a[len("--gtest_filter="):]
    return "*"

def runs_once_suite(program, flt):
    # A filter of suites ("A.*:B.*") or of one case ("A.x"): the suites it names.
    suites = {f.split(".")[0] for f in flt.split("-")[0].split(":") if f}
    return any((program, s) in once for s in suites) or (
        "*" in suites and any(p == program for p, _ in once))

def program_of(cmd):
    # The program a test runs, past the runner that isolates it.
    words = cmd[1:] if cmd and os.path.basename(cmd[0]) == "isolated" else cmd
    return os.path.basename(words[0]) if words else ""

def run(t):
    cmd = t.get("command")
    if not cmd:
        # ctest gives no command for a test whose program does not exist: not built in this tree.
        return t["name"], NOT_BUILT, None
    p = props(t)
    env = dict(os.environ)
    for kv in p.get("ENVIRONMENT", []):
        k, _, v = kv.partition("=")
        env[k] = v
    cwd = p.get("WORKING_DIRECTORY")
    reps = passes_of(t["name"])
    timeout = float(p.get("TIMEOUT", 1500)) * reps
    program = program_of(cmd)
    safe = re.sub(r"[^A-Za-z0-9_.-]", "_", t["name"])[:150]
    log = os.path.join(logs, safe + ".log")
    if not any(a.startswith("--gtest_") for a in cmd):
        # Not a test program's suites (a job, a benchmark, a script): the same command, once per pass.
        passes = [cmd] * reps
        how = f"{reps} processes, as given"
    elif runs_once_suite(program, gtest_filter(cmd)):
        passes = [cmd + ["--gtest_shuffle", f"--gtest_random_seed={seed + i}"] for i in range(reps)]
        how = f"{reps} processes"
    else:
        passes = [cmd + ["--gtest_shuffle", f"--gtest_repeat={reps}", f"--gtest_random_seed={seed}"]]
        how = f"{reps} passes in one process"
    held = [locks[name] for name in sorted(set(p.get("RESOURCE_LOCK", [])))]
    for lock in held:
        lock.acquire()
    try:
        return run_passes(t, passes, how, cwd, env, timeout, log, reps)
    finally:
        for lock in reversed(held):
            lock.release()

def run_passes(t, passes, how, cwd, env, timeout, log, reps):
    with open(log, "w") as out:
        for argv in passes:
            out.write("$ " + " ".join(argv) + "\n")
            out.flush()
            try:
                r = subprocess.run(argv, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT,
                                   timeout=timeout, start_new_session=True)
                status = r.returncode
            except subprocess.TimeoutExpired:
                status = "time-out"
            if status != 0:
                return t["name"], f"{status} ({how})", log
    return t["name"], None, reps

failed = []
not_built = []
done = 0
passed_passes = {}
with ThreadPoolExecutor(max_workers=jobs) as pool:
    for name, err, info in pool.map(run, tests):
        if err == NOT_BUILT:
            not_built.append(name)
            continue
        done += 1
        if not err:
            passed_passes[info] = passed_passes.get(info, 0) + 1
        if err:
            failed.append((name, err, info))
            print(f"FAIL {name}: {err}; log {info}", flush=True)
programs = {program_of(t["command"]) for t in tests if t.get("command")}
bad = {n.split(":")[0] for n, _, _ in failed}
print(f"flake-hunt: {done - len(failed)} of {done} tests passed ({len(programs)} programs, "
      f"{len(bad)} with a failure), seed {seed}: " +
      ", ".join(f"{n} with {r} shuffled passes each" for r, n in sorted(passed_passes.items(), reverse=True)))
untimed = [t["name"] for t in tests if t.get("command") and t["name"] not in costs]
if slow_repeat != repeat and untimed:
    print(f"flake-hunt: {len(untimed)} without a timing in {costs_file}, taken as fast")
if not_built:
    print(f"flake-hunt: {len(not_built)} not run, their program not built in this tree "
          f"(./test.sh -L LABEL or -R REGEX builds it):")
    for name in not_built:
        print(f"  {name}")
for name, err, log in failed:
    print(f"  {name}: {err}")
    try:
        lines = open(log, errors="replace").read().splitlines()
        shown = [l for l in lines if "FAILED" in l or "Failure" in l or "ERROR" in l][:6]
        for l in shown:
            print("      " + l[:200])
    except OSError:
        pass
sys.exit(1 if failed or not_built else 0)
EOF
status=$?
set -e
stop_busy
snapshot | comm -13 "$logs/before.txt" - | grep -v "^$(basename "$logs")\$" >"$logs/left.txt" || true
if [[ -s $logs/left.txt ]]; then
  echo "flake-hunt: new in ${TMPDIR:-/tmp} or /dev/shm since the start (this run's or another program's):"
  sed 's/^/  /' "$logs/left.txt"
fi
echo "flake-hunt: reproduce one with its command in its log (the seed is $seed)"
exit $status
