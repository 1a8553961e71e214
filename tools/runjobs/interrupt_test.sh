#!/usr/bin/env bash
# interrupt_test.sh RUN_SH BUILD_DIR JOB MARKER [HOLD_LIB HOLD_ARGUMENT]: JOB of a finished build,
# interrupted as Ctrl-C does it (SIGINT to run.sh's process group) once MARKER shows in its output,
# ends with 130 and leaves nothing: no file in its temporary folder, no named object of its name
# space in /dev/shm, no process of the job (each carries the name space in its environment), no X
# server lock of one. Where a mount name space can be made, the job runs with /tmp and /dev/shm of
# its own, empty at the start, and whatever it leaves in either, under any name, fails the test.
# A job whose last steps after MARKER are short is held before its end, so that the interrupt finds
# it running on any machine: HOLD_LIB (libqev_hold_start.so, preloaded into the job's processes)
# stops the process of the job that has an argument beginning with HOLD_ARGUMENT at its start, and
# the interrupt comes once MARKER has shown and that process is held.
set -uo pipefail
run=$1 build=$2 job=$3 marker=$4 hold_lib=${5:-} hold_argument=${6:-}
private=0
if [[ -n "${QEV_INTERRUPT_TEST_PRIVATE:-}" ]]; then
  mount -t tmpfs -o mode=1777 none /tmp && mount -t tmpfs -o mode=1777 none /dev/shm ||
    { echo "FAIL no private /tmp and /dev/shm in the mount name space"; exit 1; }
  private=1
elif [[ "$run" != /tmp/* && "$build" != /tmp/* ]] && unshare -m true 2>/dev/null; then
  exec unshare -m env QEV_INTERRUPT_TEST_PRIVATE=1 TMPDIR=/tmp "$0" "$@"
fi
# Short names: the job's browser program keeps a socket under the temporary folder it is given,
# whose address allows about 60 characters for that folder (deeper, it moves to /tmp).
tmp=$(mktemp -d "${TMPDIR:-/tmp}/it.XXXXXX")
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill -KILL -- "-$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir "$tmp/t"
hold=()
if [[ -n "$hold_lib" ]]; then
  [[ -f "$hold_lib" ]] || { echo "FAIL $job: no hold library $hold_lib"; exit 1; }
  hold=(LD_PRELOAD="$hold_lib${LD_PRELOAD:+:$LD_PRELOAD}" QEV_HOLD_ARGUMENT="$hold_argument" QEV_HOLD_FILE="$tmp/held")
fi
# run.sh in a process group of its own, as a terminal starts it, with SIGINT not ignored as it is
# for a script's background commands.
perl -e '$SIG{INT} = "DEFAULT"; setpgrp(0, 0); exec @ARGV or exit 127' \
  env "${hold[@]}" QEV_RUN_NO_SETUP=1 BUILD_DIR="$build" TMPDIR="$tmp/t" "$run" -v "$job" >"$tmp/out" 2>&1 &
pid=$!
# What the interrupt waits for: the marker, and the held process when there is one.
ready() { grep -qF -- "$marker" "$tmp/out" && { [[ -z "$hold_lib" ]] || [[ -s "$tmp/held" ]]; }; }
for ((i = 0; i < 1200; i++)); do
  ready && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! ready; then
  if ! grep -qF -- "$marker" "$tmp/out"; then
    echo "FAIL $job: '$marker' never showed:"
  else
    echo "FAIL $job: no process with an argument '$hold_argument' was held after '$marker':"
  fi
  tail -n 20 "$tmp/out"
  exit 1
fi
names=qev-run-$pid-$job
# The job's processes: each has the run's name space in its environment.
job_processes() {
  local p
  for p in $(grep -lszx "QEV_WIN32_NAMESPACE=$names" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 | sort -n); do
    # A zombie has gone (it waits for its new parent to reap it).
    [[ "$(sed 's/.*) //' "/proc/$p/stat" 2>/dev/null)" == Z* ]] || echo -n "$p "
  done
}
running=$(job_processes)
kill -INT -- "-$pid"
wait "$pid"
status=$?
pid=""
failed=0
fail() {
  echo "FAIL $job: $*"
  failed=1
}
((status == 130)) || fail "exit code $status, not 130"
[[ -z "$(ls -A "$tmp/t")" ]] || fail "left in its temporary folder: $(ls -A "$tmp/t")"
left=$(find /dev/shm -maxdepth 1 -name "$names.*" 2>/dev/null)
[[ -z "$left" ]] || fail "left in /dev/shm: $left"
still=$(job_processes)
[[ -z "$still" ]] || fail "processes still running: $still"
for p in $running; do
  for lock in /tmp/.X*-lock; do
    [[ -f "$lock" && "$(tr -d ' ' <"$lock")" == "$p" ]] && fail "the lock $lock of its X server $p"
  done
done
if ((private)); then
  # The X servers' socket folder may stay (as on any machine with an X server), empty.
  rmdir /tmp/.X11-unix 2>/dev/null
  left=$(ls -A /tmp /dev/shm | grep -v -x -e "${tmp##*/}" -e "/tmp:" -e "/dev/shm:" -e "")
  [[ -z "$left" ]] || fail "left in /tmp or /dev/shm: $(echo $left)"
fi
if ((failed)); then
  tail -n 20 "$tmp/out"
  exit 1
fi
where="its temporary folder, its name space"
((private)) && where="/tmp, /dev/shm (private to the test)"
held=""
[[ -n "$hold_lib" ]] && held=", with its process $(tr -d '\n' <"$tmp/held") ($hold_argument...) held"
echo "ok   $job interrupted after '$marker'$held (processes $running): exit code 130; nothing left in $where"
