#!/usr/bin/env bash
# run_sh_test.sh RUN_SH: run.sh itself, with stand-ins for the package tools, CMake and the jobs'
# programs.
#  - Each wrong input gives one line naming the problem, then the usage line, and exit code 2,
#    before anything is installed or built (the stand-in package tools and CMake must not run).
#  - A job's arguments reach its program; its results reach the terminal and its log lines a log
#    file named at the end (-v: the terminal).
#  - Whether the job ends, fails or is interrupted (the process group as Ctrl-C does it, or run.sh
#    alone as a supervisor does), its temporary folder, its named objects in /dev/shm and its
#    processes go with it.
set -uo pipefail
run=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/run_sh_test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}

# Stand-ins in front of PATH: installing, querying packages or building marks the test.
mkdir -p "$tmp/stubs" "$tmp/data/folder"
for p in apt-get dpkg-query cmake ninja sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$p" "$tmp" >"$tmp/stubs/$p"
  chmod +x "$tmp/stubs/$p"
done
echo x >"$tmp/data/file"
file=$tmp/data/file folder=$tmp/data/folder

# wrong EXPECTED ARGS...: run.sh ARGS is refused with EXPECTED and its usage, nothing installed or built.
wrong() {
  local expected=$1 out err status
  shift
  out=$(env -u QEV_RUN_NO_SETUP PATH="$tmp/stubs:$PATH" BUILD_DIR="$tmp/build" "$run" "$@" 2>"$tmp/err")
  status=$?
  err=$(cat "$tmp/err")
  local first=${err%%$'\n'*} rest=${err#*$'\n'}
  if ((status != 2)); then
    fail "run.sh $*: exit code $status, not 2"
  elif [[ "$first" != "$expected" ]]; then
    fail "run.sh $*: said '$first', not '$expected'"
  elif [[ "$rest" != "usage: ./run.sh "* ]]; then
    fail "run.sh $*: no usage line after the problem: '$rest'"
  elif [[ -n "$out" ]]; then
    fail "run.sh $*: printed on standard output: $out"
  elif [[ -e "$tmp/called" || -e "$tmp/build" ]]; then
    fail "run.sh $*: installed or built: $(cat "$tmp/called" 2>/dev/null)"
  else
    echo "ok   run.sh $*: $first"
  fi
  rm -rf "$tmp/called" "$tmp/build"
}
kinds="0 GDI, 1 desktop duplication, 2 window capture, 3 magnifier"
wrong "run.sh: capture: --kind takes a capturer kind from 0 to 3 ($kinds), not \"99\"" capture --kind 99
wrong "run.sh: capture: --seconds takes a whole number of seconds from 1 to 3600, not \"abc\"" capture --seconds abc
wrong "run.sh: capture: --seconds takes a whole number of seconds from 1 to 3600, not \"0\"" capture --seconds=0
wrong "run.sh: capture: --seconds takes a whole number of seconds from 1 to 3600, not \"99999999999\"" capture --seconds 99999999999
wrong "run.sh: capture: unknown option \"--bogus\"" capture --bogus
wrong "run.sh: capture: --seconds needs a value (N)" capture --seconds
wrong "run.sh: rtccapture: --kind takes a capturer kind from 0 to 3 ($kinds), not \"7\"" rtccapture --kind 7
wrong "run.sh: meeting: --seconds takes a whole number of seconds from 1 to 3600, not \"-5\"" meeting --seconds -5
wrong "run.sh: meeting: unknown option \"--bogus\"" meeting --bogus
wrong "run.sh: ukey: --keep needs a value (FOLDER)" ukey --keep
wrong "run.sh: ukey: unknown option \"--bogus\"" ukey --bogus
wrong "run.sh: ukey: --keep \"$file\" is a file, not a folder" ukey --keep "$file"
wrong "run.sh: sdk: takes one FOLDER at most, not also \"b\"" sdk a b
wrong "run.sh: sdk: FOLDER \"$file\" is a file, not a folder" sdk "$file"
wrong "run.sh: windows: LANGUAGE takes one of zh-CN, zh-HK, en-US, not \"fr\"" windows "$folder" fr
wrong "run.sh: windows: takes FOLDER and LANGUAGE at most, not also \"x\"" windows "$folder" en-US x
wrong "run.sh: windows: takes FOLDER and LANGUAGE at most, not also \"zh-CN\"" windows en-US zh-CN
wrong "run.sh: windows: FOLDER \"$file\" is a file, not a folder" windows "$file"
wrong "run.sh: input: takes no operand, not \"extra\"" input extra
wrong "run.sh: unknown option \"--nosuch\"" --nosuch --help
wrong "run.sh: unknown option \"--seconds\"" --seconds 5
wrong "run.sh: no job named 'nosuchjob'" nosuchjob
wrong "run.sh: no job named 'nosuchjob'" help nosuchjob
wrong "run.sh: meetingapp: FOLDER \"$file\" is a file, not a folder" meetingapp "$file"
wrong "run.sh: app: takes one LINK at most, not also \"b\"" app a b
wrong "run.sh: transcode: RECORDING \"$tmp/missing.zqr\" does not exist" transcode "$tmp/missing.zqr"
wrong "run.sh: transcode: RECORDING \"$folder\" is a folder without a recording (meeting_01.zqr ... meeting_10.zqr)" transcode "$folder"

# A finished build of stand-ins: the capture job's program prints its arguments as a result, a
# log line, and leaves a file in its temporary folder and a named object in /dev/shm; STUB=fail
# ends it with 3, STUB=hang keeps it (and a child, which ignores SIGINT) running until it is
# stopped, STUB=quit keeps it running until any signal ends it; STUB=escape starts
# a child in a session of its own (as a browser leaves the job's process group), and ends.
fake=$tmp/fake
mkdir -p "$fake/bin" "$tmp/t"
for program in jixparent job_meeting_app frame_preview sdkroad; do
  cat >"$fake/bin/$program" <<'EOF'
#!/usr/bin/env bash
echo "result: args=$*"
echo "a log line" >&2
echo "tmp=$TMPDIR ns=$QEV_WIN32_NAMESPACE"
touch "$TMPDIR/made" "/dev/shm/$QEV_WIN32_NAMESPACE.L.thing"
case "${STUB:-}" in
  fail) exit 3 ;;
  hang) sleep 1000 & echo "child=$!"; echo ready; wait ;;
  quit) echo ready; exec sleep 1000 ;;
  escape)
    setsid bash -c 'echo $$ >"$TMPDIR/child"; exec sleep 1000' &
    for ((i = 0; i < 200; i++)); do [[ -s "$TMPDIR/child" ]] && break; sleep 0.05; done
    [[ -s "$TMPDIR/child" ]] || exit 4
    echo "child=$(cat "$TMPDIR/child")" ;;
esac
exit 0
EOF
  chmod +x "$fake/bin/$program"
done

# running PID: the process runs. A zombie waiting for its new parent to reap it has gone, as has
# one being reaped while we look (its state X, or its stat gone): read in one step, no program
# started between the look and the read.
running() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  [[ "${stat##*) }" != [ZX]* ]]
}

# left OUT WHAT: what a run that printed OUT left behind (nothing when all went).
left() {
  local made ns
  made=$(sed -n 's/^tmp=\([^ ]*\) ns=.*/\1/p' "$1")
  ns=$(sed -n 's/^tmp=[^ ]* ns=\(.*\)/\1/p' "$1")
  [[ -n "$made" && -n "$ns" ]] || { echo "no temporary folder or name space given to the program"; return; }
  [[ "$made" == "$tmp/t/"* ]] || echo "the temporary folder $made is not under TMPDIR"
  [[ -e "$made" ]] && echo "the temporary folder $made"
  [[ -e "/dev/shm/$ns.L.thing" ]] && echo "/dev/shm/$ns.L.thing"
  local child
  child=$(sed -n 's/^child=//p' "$1")
  [[ -n "$child" ]] && running "$child" && echo "the program's child $child"
  [[ -n "$(ls -A "$tmp/t")" ]] && echo "in TMPDIR: $(ls -A "$tmp/t")"
}
job() { env QEV_RUN_NO_SETUP=1 BUILD_DIR="$fake" TMPDIR="$tmp/t" "$run" "$@"; }

job capture --seconds 5 -v --kind=3 >"$tmp/out" 2>"$tmp/err"
status=$?
what=$(left "$tmp/out")
if ((status != 0)); then fail "verbose job: exit code $status"
elif ! grep -qx "result: args=--seconds 5 --kind=3" "$tmp/out"; then fail "verbose job: arguments not passed on: $(cat "$tmp/out")"
elif ! grep -qx "a log line" "$tmp/err"; then fail "verbose job: its log line was not shown"
elif [[ -n "$what" ]]; then fail "verbose job left $what"
else echo "ok   a job's arguments reach its program; -v shows its log lines; nothing left"
fi

job capture >"$tmp/out" 2>"$tmp/err"
status=$?
what=$(left "$tmp/out")
log=$(sed -n "s/^run.sh: job capture done; its programs' log lines: //p" "$tmp/out")
if ((status != 0)); then fail "job: exit code $status"
elif grep -q "a log line" "$tmp/out" "$tmp/err"; then fail "job: its log line reached the terminal"
elif [[ -z "$log" ]] || ! grep -qx "a log line" "$log"; then fail "job: no log file with its log line named ($log)"
elif ! grep -qx "result: args=" "$tmp/out"; then fail "job: its result did not reach the terminal"
elif [[ -n "$what" ]]; then fail "job left $what"
else echo "ok   a job's results reach the terminal, its log lines $log; nothing left"
fi

STUB=fail job capture >"$tmp/out" 2>"$tmp/err"
status=$?
what=$(left "$tmp/out")
if ((status != 3)); then fail "failed job: exit code $status, not its program's 3"
elif ! grep -q "run.sh: job capture failed (exit code 3)" "$tmp/err" || ! grep -q "  a log line" "$tmp/err"; then
  fail "failed job: no failure line with the log's last lines: $(cat "$tmp/err")"
elif [[ -n "$what" ]]; then fail "failed job left $what"
else echo "ok   a failed job ends with its program's code and its log's last lines; nothing left"
fi

STUB=escape job capture >"$tmp/out" 2>"$tmp/err"
status=$?
what=$(left "$tmp/out")
child=$(sed -n 's/^child=//p' "$tmp/out")
[[ -n "$child" ]] && kill -KILL "$child" 2>/dev/null
if ((status != 0)); then fail "escaping child: exit code $status"
elif [[ -n "$what" ]]; then fail "a job whose child left its process group left $what"
else echo "ok   a child that left the job's process group goes with the job; nothing left"
fi

for ((i = 0; i < 21; i++)); do job capture >/dev/null 2>&1; done
logs=$(find "$fake/logs" -name 'capture-*.log' | wc -l)
((logs == 20)) || fail "$logs logs of the capture job kept, not the newest 20"
newest=$(sed -n "s/^run.sh: job capture done; its programs' log lines: //p" < <(job capture 2>&1))
[[ -f "$newest" ]] || fail "the newest log $newest went"

# The jobs with pictures get their default folder, emptied first; a folder given is passed as it is.
for job in meetingapp windows sdk; do
  mkdir -p "$fake/screenshots/$job"
  touch "$fake/screenshots/$job/old.png"
  job "$job" >"$tmp/out" 2>"$tmp/err"
  grep -qx "result: args=$fake/screenshots/$job" "$tmp/out" ||
    fail "$job: the default folder was not passed: $(cat "$tmp/out")"
  [[ -e "$fake/screenshots/$job/old.png" ]] && fail "$job: the default folder was not emptied"
done
job windows "$folder" en-US >"$tmp/out" 2>"$tmp/err"
grep -qx "result: args=$folder en-US" "$tmp/out" || fail "windows: the folder and language not passed: $(cat "$tmp/out")"
# A language code as the first word is the language, with the default folder emptied first.
mkdir -p "$fake/screenshots/windows"
touch "$fake/screenshots/windows/old.png"
(cd "$tmp/t" && job windows en-US) >"$tmp/out" 2>"$tmp/err"
grep -qx "result: args=$fake/screenshots/windows en-US" "$tmp/out" ||
  fail "windows en-US: not the default folder and the language: $(cat "$tmp/out")"
[[ -e "$fake/screenshots/windows/old.png" ]] && fail "windows en-US: the default folder was not emptied"
[[ -e "$tmp/t/en-US" ]] && fail "windows en-US: a folder en-US was made"
(cd "$tmp/t" && job windows ./en-US) >"$tmp/out" 2>"$tmp/err"
grep -qx "result: args=./en-US" "$tmp/out" || fail "windows ./en-US: the folder not passed: $(cat "$tmp/out")"

# interrupted HOW SIGNAL CODE [STUB]: run.sh in a process group of its own, stopped with SIGNAL once
# its program runs (HOW: group, as a terminal's Ctrl-C; alone, as a supervisor that signals run.sh).
interrupted() {
  local how=$1 signal=$2 code=$3 stub=${4:-hang} pid i
  # Emptied here: the background command's own redirection may come after the first look below.
  : >"$tmp/out"
  # Its own process group, and SIGINT not ignored as it is for a script's background commands.
  STUB=$stub perl -e '$SIG{INT} = "DEFAULT"; setpgrp(0, 0); exec @ARGV or exit 127' \
    env QEV_RUN_NO_SETUP=1 BUILD_DIR="$fake" TMPDIR="$tmp/t" "$run" capture >"$tmp/out" 2>"$tmp/err" &
  pid=$!
  for ((i = 0; i < 300; i++)); do
    grep -q '^ready$' "$tmp/out" 2>/dev/null && break
    sleep 0.1
  done
  if ! grep -q '^ready$' "$tmp/out"; then
    fail "$how $signal: the job never started"
    kill -KILL -- "-$pid" 2>/dev/null
    wait "$pid"
    return
  fi
  if [[ "$how" == group ]]; then kill "-$signal" -- "-$pid"; else kill "-$signal" "$pid"; fi
  wait "$pid"
  local status=$?
  local what
  what=$(left "$tmp/out")
  if ((status != code)); then fail "$how $signal: exit code $status, not $code"
  elif [[ -n "$what" ]]; then fail "$how $signal left $what"
  else echo "ok   interrupted ($how, $signal, $stub): exit code $status; nothing left"
  fi
}
interrupted group INT 130
# The program and all of it gone with the terminal's interrupt before run.sh's own turn.
interrupted group INT 130 quit
interrupted alone INT 130
interrupted alone TERM 143
exit "$failed"
