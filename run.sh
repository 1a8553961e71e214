#!/usr/bin/env bash
# Installs what is missing, builds what the job needs, and runs one job of the suite:
#   ./run.sh [-v] [JOB [ARGS...]]   ARGS go to the job's program; no JOB: the main jobs in turn
#   ./run.sh help [JOB]             the jobs, one line each; or one job's whole description (no build)
#   ./run.sh JOB --help             the same for one job (no build)
# Every argument is checked before anything is installed or built. A job prints its results; the
# programs' own log lines go to a log file whose path it prints at the end (-v: shown as they come).
# A job runs with a temporary folder and a name space for named objects of its own, removed when it
# ends, fails or is interrupted.
# QEV_RUN_NO_SETUP=1 skips installing and building (the tests run the jobs of a finished build);
# BUILD_DIR names the build folder (default: build, or build-asan with SANITIZE=1).
set -euo pipefail
QEV_RUN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The set-up's functions and BUILD_DIR; a failing command names itself before the script ends.
source "$QEV_RUN_ROOT/tools/setup.sh" --functions

# One line per job: name|program in the build's bin/|the CMake targets it builds|its arguments|the
# package groups of tools/packages.txt it needs besides [build]|where its output goes besides the
# terminal|what it shows.
# Adding a job is one line here and its text in job_text below; its arguments' placeholders are
# checked by check_value.
QEV_JOBS=(
  "sdk|sdkroad|sdkroad|[FOLDER]|runtime display|pictures of the screen to FOLDER (default BUILD_DIR/screenshots/sdk, emptied first)|the SDK's main road: devices, join, share, leave, two lives of the SDK"
  "capture|jixparent|jixparent|[--seconds N] [--kind K]|runtime display||the capture host under its parent: a screen and a window shared, paused, stopped"
  "rtccapture|rtccapture|rtccapture|[--seconds N] [--kind K]|runtime display||the simulated engine as a capture parent: window and screen shares, each kind named"
  "input|job_input|job_input||runtime display||the remote-input host moving the pointer, clicking and typing on a private X server"
  "ukey|job_ukey|job_ukey|[--keep FOLDER]|runtime ukey|the key image to FOLDER with --keep|an emulated USB key formatted, a file and an item written and read back"
  "meeting|meetingroad|meetingroad|[--seconds N]|runtime||the engine wrapper and service hub in a simulated meeting of three"
  "app|job_app|job_app|[LINK]|runtime browser||the meeting application's start page, and a second start handing it a meeting link"
  "meetingapp|job_meeting_app|job_meeting_app|[FOLDER]|runtime browser|screenshots to FOLDER (default BUILD_DIR/screenshots/meetingapp, emptied first)|the meeting application joining and leaving from its start page, with screenshots"
  "windows|frame_preview|frame_preview|[FOLDER] [LANGUAGE]|runtime|pictures and control trees to FOLDER (default BUILD_DIR/screenshots/windows, emptied first)|every in-meeting window's picture and control tree, in a language of the skin"
  "transcode|transcoderoad|OrvoTranscoder zqr_make|[RECORDING]|runtime transcode|the MP4 beside the recording, replacing one of that name (default: BUILD_DIR/sample/sample.mp4)|a recording (or a sample) through OrvoTranscoder to an MP4"
)
# The main job, run without a job name: the most complete road built so far.
QEV_DEFAULT_JOBS=(sdk)

# A job's whole description: what it does and what it prints.
job_text() {
  case "$1" in
    sdk) cat <<'EOF'
A host program loads libQevSdk.so, lists the devices and previews the camera on the settings page,
joins a simulated meeting as its host; two members join. It shares a fixture window on a private
Xvfb through the toolbar's share button and the chooser, served by the window capturer (printed with
its kind), while a member checks the pixels it receives, and stops the share with the sharer's
toolbar's stop button (the toolbar goes, no capture host is left, the member's frames end; without
an X server the share steps are skipped, and it says so). It leaves through notify_leave_meeting and
the leave dialog, checks that no share is left, releases the SDK, then initialises and releases it
again (a second life in one process). Prints one line per step (its checks go to the log; a check
that fails is printed too), then the events the host heard, by name. At its main steps it writes a
picture of the whole screen as the SDK's windows paint it: in the meeting (the main window with
the members' tiles, title bar and toolbar), the member panel open, the window shared (the sharer's
toolbar and the border round the window), the leave dialog; it prints each picture's path.
  FOLDER  where the pictures go, made if missing (default: BUILD_DIR/screenshots/sdk, emptied
          first); the output names it
EOF
      ;;
    capture) cat <<'EOF'
The capture host under its parent on a private Xvfb: a screen share of fixture windows checked for
pixels and for frames no faster than asked; pause, resume; a half-covered window shared; stop.
Prints each check, and a summary of events, frames, frames per second and megabytes.
  --seconds N  seconds of the screen share (default 3)
  --kind K     the capturer kind of both shares: 0 GDI (default), 1 desktop duplication,
               2 window capture, 3 magnifier
EOF
      ;;
    rtccapture) cat <<'EOF'
The simulated engine as a capture parent on a private Xvfb: one member of a simulated room shares a
fixture window (the window capturer, in the sharing process), then the screen (the magnifier kind
through the capture hosts; --kind K asks another kind); the other receives the frames with their
colours. Prints the capturer that served each share, the host's command line and the time to the
first frame.
  --seconds N  seconds of each share (default 2)
  --kind K     the capturer kind of the screen share: 0 GDI, 1 desktop duplication,
               2 window capture, 3 magnifier (default)
EOF
      ;;
    input) cat <<'EOF'
The remote-input host on a private Xvfb: moves the pointer, clicks, types. Prints what the X
server saw.
EOF
      ;;
    ukey) cat <<'EOF'
An emulated USB key is formatted; a file and an item are written and read back. Prints the
results and the volume as fsck.fat and mdir see it.
  --keep FOLDER  keep the key image (key_E.img) in FOLDER, made if missing; by default it goes
                 with the job's temporary folder
EOF
      ;;
    meeting) cat <<'EOF'
The meeting road: the SDK's engine wrapper and service hub in a simulated meeting of three
members. Prints the meeting's states, topics and engine errors as they come.
  --seconds N  seconds of video after the subscriptions (default 2)
EOF
      ;;
    app) cat <<'EOF'
The meeting application: BriskoMeeting's start-up runs in the job's process as the first instance
and opens its start page in its native window; a second start of BriskoMeeting hands it the meeting
link and ends; the first closes through its window. Prints what the start page shows, the hand-over,
the link the page received and what it shows then, and how the start-up ended.
  LINK  the meeting link the second start hands over (default meeting/20240501)
EOF
      ;;
    meetingapp) cat <<'EOF'
The meeting application in one process: its start page's join button starts libQevSdk.so and joins
a simulated meeting; the window hides and the page hears the join; the page's leave (dialog
confirmed) brings leaveMeetingNotify and the window back; the energy-saving page opens and closes;
the tray icon's exit ends the program. Prints each step. While two more members are in the meeting
it writes pictures of the whole screen as the SDK's windows paint it: the meeting window with their
tiles, title bar and toolbar, the member panel open, the screen shared (the sharer's toolbar and the
border), the leave dialog; it prints each picture's path.
  FOLDER  where the screenshots of every page and the pictures go, made if missing (default:
          BUILD_DIR/screenshots/meetingapp, emptied first); the output names it
EOF
      ;;
    windows) cat <<'EOF'
Opens every in-meeting window with sample data (the frame's pop-ups, tips and countdowns, the main
window with its title bar and leave dialog, the video frames and tiles, toolbars and menus, the
member panel with chat and votes, documents and whiteboard, the share chooser, the sharer's and the
viewer's toolbars and the border round a shared window) and writes for each a picture (.png) and its
control tree (.txt, every control's class, name, rectangle and text). Prints how many it wrote.
  FOLDER    where they go, made if missing (default: BUILD_DIR/screenshots/windows, emptied first)
  LANGUAGE  a language of the skin: zh-CN (default), zh-HK or en-US; given alone (./run.sh windows
            en-US) it is the language, with the default folder (a folder of that name: ./en-US)
EOF
      ;;
    transcode) cat <<'EOF'
The recording given through OrvoTranscoder in automatic mode; prints the MP4's path and ffprobe's
view of its streams. Whiteboard resources are fetched from the addresses the recording names (the
sample names none).
  RECORDING  a recording (.zqr), or a folder holding meeting_01.zqr ... meeting_10.zqr (the first
             there is taken); the MP4 is written beside it with the same name, replacing one that
             is there. Default: a sample written by zqr_make into BUILD_DIR/sample/
EOF
      ;;
  esac
}

# The problem with VALUE for a job argument's placeholder; nothing when it fits.
check_value() {
  local placeholder=$1 value=$2
  case "$placeholder" in
    N) [[ "$value" =~ ^[0-9]{1,6}$ ]] && ((10#$value >= 1 && 10#$value <= 3600)) ||
         echo "takes a whole number of seconds from 1 to 3600, not \"$value\"" ;;
    K) [[ "$value" =~ ^[0-3]$ ]] ||
         echo "takes a capturer kind from 0 to 3 (0 GDI, 1 desktop duplication, 2 window capture, 3 magnifier), not \"$value\"" ;;
    FOLDER)
      if [[ -z "$value" ]]; then echo "takes a folder, not an empty word"
      elif [[ -e "$value" && ! -d "$value" ]]; then echo "\"$value\" is a file, not a folder"
      fi ;;
    RECORDING)
      if [[ ! -e "$value" ]]; then echo "\"$value\" does not exist"
      elif [[ -d "$value" ]]; then
        local n
        for n in 01 02 03 04 05 06 07 08 09 10; do [[ -f "$value/meeting_$n.zqr" ]] && return 0; done
        echo "\"$value\" is a folder without a recording (meeting_01.zqr ... meeting_10.zqr)"
      fi ;;
    LINK) [[ -n "$value" ]] || echo "takes a meeting link, not an empty word" ;;
    LANGUAGE)
      local f codes=""
      for f in "$QEV_RUN_ROOT"/sdk/foundation/skin/lang/*/*.lng; do
        f=${f##*/}
        [[ "${f%.lng}" == "$value" ]] && return 0
        codes+=${codes:+, }${f%.lng}
      done
      echo "takes one of $codes, not \"$value\"" ;;
  esac
}

# Field $2 of a job's line (2: program, 3: targets, 4: arguments, 5: package groups, 6: where its
# output goes besides the terminal, 7: short text); empty when there is no such job.
field_of() {
  local entry fields
  for entry in "${QEV_JOBS[@]}"; do
    if [[ "${entry%%|*}" == "$1" ]]; then
      IFS='|' read -r -a fields <<<"$entry"
      echo "${fields[$2 - 1]:-}"
    fi
  done
}

usage() {
  echo "usage: ./run.sh [-v] [JOB [ARGS...]]   (no JOB: the main job, ${QEV_DEFAULT_JOBS[*]})"
  local entry
  for entry in "${QEV_JOBS[@]}"; do
    printf '  %-10s %s\n' "${entry%%|*}" "${entry##*|}"
  done
  printf '  %-10s %s\n' help "this list; help JOB: the job's whole description"
  echo "  -v         the programs' own log lines as they come (else they go to a log file)"
}

job_usage() {
  local args
  args=$(field_of "$1" 4)
  echo "usage: ./run.sh [-v] $1${args:+ $args}"
}

job_help() {
  local program bin
  program=$(field_of "$1" 2)
  bin=${BUILD_DIR#"$QEV_RUN_ROOT"/}/bin
  job_usage "$1"
  job_text "$1"
  local more
  more=$(field_of "$1" 6)
  echo "Output: the terminal${more:+; $more}."
  echo "Log: the programs' own log lines go to a log file in ${bin%/bin}/logs/ (named at the end; -v: the terminal)."
  echo "Program: $bin/$program, once built (its own usage: $bin/$program --help)."
}

# A wrong word: its problem, the usage line, exit 2 (nothing is installed or built).
refuse() {
  echo "run.sh: $1" >&2
  if [[ -n "${2:-}" ]]; then job_usage "$2" >&2; else usage >&2; fi
  exit 2
}

# Checks a job's arguments against its usage line: each option it names with a value of its
# placeholder's kind, its operands in their order.
check_args() {
  local job=$1 spec words=() i operands=() seen=0 word value
  shift
  spec=$(field_of "$job" 4)
  read -r -a words <<<"${spec//[][]/}"
  for ((i = 0; i < ${#words[@]}; i++)); do
    [[ "${words[i]}" != -* && ( $i == 0 || "${words[i - 1]}" != -* ) ]] && operands+=("${words[i]}")
  done
  while (($#)); do
    word=$1
    shift
    if [[ "$word" == -?* ]]; then
      local name=${word%%=*} placeholder=""
      for ((i = 0; i < ${#words[@]}; i++)); do
        [[ "${words[i]}" == "$name" ]] && placeholder=${words[i + 1]:-}
      done
      [[ -n "$placeholder" ]] || refuse "$job: unknown option \"$name\"" "$job"
      if [[ "$word" == *=* ]]; then
        value=${word#*=}
      elif (($#)); then
        value=$1
        shift
      else
        refuse "$job: $name needs a value ($placeholder)" "$job"
      fi
      local why
      why=$(check_value "$placeholder" "$value")
      [[ -z "$why" ]] || refuse "$job: $name $why" "$job"
    else
      ((${#operands[@]})) || refuse "$job: takes no operand, not \"$word\"" "$job"
      if ((seen == ${#operands[@]})); then
        ((seen == 1)) && refuse "$job: takes one ${operands[0]} at most, not also \"$word\"" "$job"
        local names=${operands[*]:0:seen-1}
        refuse "$job: takes ${names// /, } and ${operands[seen - 1]} at most, not also \"$word\"" "$job"
      fi
      local operand=${operands[seen]} why
      seen=$((seen + 1))
      why=$(check_value "$operand" "$word")
      [[ -z "$why" ]] || refuse "$job: $operand $why" "$job"
    fi
  done
}

# The folder a job's pictures go to when it is given none (emptied before it runs); nothing for
# a job without pictures.
default_folder() {
  case "$1" in
    sdk|meetingapp|windows) echo "$BUILD_DIR/screenshots/$1" ;;
  esac
}

# run.sh's own options come first; -v may also stand among a job's arguments.
verbose=0
args=()
for word in "$@"; do
  if [[ "$word" == -v || "$word" == --verbose ]]; then verbose=1; else args+=("$word"); fi
done
set -- "${args[@]+"${args[@]}"}"

case "${1:-}" in
  help|-h|--help)
    if [[ "${2:-}" == --names ]]; then
      for entry in "${QEV_JOBS[@]}"; do echo "${entry%%|*}"; done
    elif [[ -n "${2:-}" ]]; then
      [[ -n "$(field_of "$2" 2)" ]] || refuse "no job named '$2'"
      job_help "$2"
    else
      usage
    fi
    exit 0 ;;
  -*) refuse "unknown option \"$1\"" ;;
esac

if [[ -z "${1:-}" ]]; then
  jobs=("${QEV_DEFAULT_JOBS[@]}")
else
  [[ -n "$(field_of "$1" 2)" ]] || refuse "no job named '$1'"
  jobs=("$1")
  shift
  for word in "$@"; do
    if [[ "$word" == --help || "$word" == -h ]]; then
      job_help "${jobs[0]}"
      exit 0
    fi
  done
  # The windows job's first word may be a language code: its language, with the default folder
  # (a folder of such a name is given as ./en-US).
  default_given=0
  if [[ "${jobs[0]}" == windows && -n "${1:-}" && -z "$(check_value LANGUAGE "$1")" ]]; then
    set -- "$(default_folder windows)" "$@"
    default_given=1
  fi
  check_args "${jobs[0]}" "$@"
fi

targets=() groups=()
for job in "${jobs[@]}"; do
  read -r -a more <<<"$(field_of "$job" 3)"
  targets+=("${more[@]}")
  read -r -a more <<<"$(field_of "$job" 5)"
  groups+=("${more[@]}")
done

if [[ "${QEV_RUN_NO_SETUP:-0}" != 1 ]]; then
  qev_install_packages "${groups[@]}"
  qev_configure
  qev_build "${targets[@]}"
fi

# What a run leaves behind goes when it ends, however it ends: its temporary folder (TMPDIR and
# XDG_RUNTIME_DIR of its programs: browser profiles, the window registry), the named objects of its
# name space in /dev/shm, and any of its processes still running, found by the name space they
# inherit (a process group would not do: a browser leaves it, and the id of a group gone may name
# another's by then).
work="" names="" running=0
job_processes() {
  [[ -n "$names" ]] || return 0
  grep -lszx "QEV_WIN32_NAMESPACE=$names" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true
}
# stop SIGNAL PIDS...: signals them, waits up to 5 s for them to go; false when some are left.
stop() {
  local signal=$1 i p alive
  shift
  (($#)) || return 0
  kill "-$signal" "$@" 2>/dev/null
  for ((i = 0; i < 50; i++)); do
    alive=0
    # A zombie has gone (it waits for its new parent to reap it).
    for p in "$@"; do [[ -e "/proc/$p" && "$(sed 's/.*) //' "/proc/$p/stat" 2>/dev/null)" != Z* ]] && alive=1; done
    ((alive)) || return 0
    sleep 0.1
  done
  return 1
}
cleanup() {
  running=0
  # Until none is left: a process may start another while it is being stopped (a browser's helper).
  local round
  for ((round = 0; round < 5; round++)); do
    [[ -n "$(job_processes)" ]] || break
    # shellcheck disable=SC2046  # a list of process ids
    stop TERM $(job_processes) || stop KILL $(job_processes) || true
  done
  [[ -n "$work" ]] && { rm -rf "$work" || true; }
  [[ -n "$names" ]] && { find /dev/shm -maxdepth 1 -name "$names.*" -delete 2>/dev/null || true; }
  work="" names=""
  return 0
}
interrupted() {
  # The interrupt goes on to the job's processes (a terminal's Ctrl-C reached them already).
  # shellcheck disable=SC2046  # a list of process ids
  ((running)) && kill "-$1" $(job_processes) 2>/dev/null || true
  echo "run.sh: job ${job:-} interrupted" >&2
  cleanup
  exit $((128 + $(kill -l "$1")))
}
trap cleanup EXIT
trap 'interrupted INT' INT
trap 'interrupted TERM' TERM
trap 'interrupted HUP' HUP

mkdir -p "$BUILD_DIR/logs"
tmp=${TMPDIR:-/tmp}
for job in "${jobs[@]}"; do
  program=$(field_of "$job" 2)
  folder=$(default_folder "$job")
  if (($# == 0)) && [[ -n "$folder" ]]; then
    set -- "$folder"
    rm -rf "$1"
  elif ((${default_given:-0})) && [[ -n "$folder" ]]; then
    rm -rf "$folder"
  fi
  work=$(mktemp -d "$tmp/qev-run-$job.XXXXXX")
  mkdir -m 700 "$work/tmp" "$work/run"
  names=qev-run-$$-$job
  log=$BUILD_DIR/logs/$job-$(date +%Y%m%d-%H%M%S)-$$.log
  echo "run.sh: job $job ($BUILD_DIR/bin/$program${*:+ $*})"
  status=0
  # In the background, so that an interrupt of run.sh alone reaches its trap at once, with SIGINT
  # and SIGQUIT as a terminal delivers them (a script's background commands would ignore them).
  signals=(perl -e '$SIG{INT} = $SIG{QUIT} = "DEFAULT"; exec @ARGV or exit 127')
  export TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/run QEV_WIN32_NAMESPACE=$names
  running=1
  if ((verbose)); then
    "${signals[@]}" "$BUILD_DIR/bin/$program" "$@" &
  else
    "${signals[@]}" "$BUILD_DIR/bin/$program" "$@" 2>"$log" &
  fi
  wait "$!" || status=$?
  cleanup
  if ((status != 0)); then
    echo "run.sh: job $job failed (exit code $status)" >&2
    if ((!verbose)) && [[ -s "$log" ]]; then
      echo "run.sh: the last lines of its log, $log:" >&2
      tail -n 15 "$log" | sed 's/^/  /' >&2
    fi
    exit "$status"
  fi
  if ((verbose)); then
    echo "run.sh: job $job done"
  else
    echo "run.sh: job $job done; its programs' log lines: $log"
  fi
  # The newest 20 logs of each job are kept.
  find "$BUILD_DIR/logs" -maxdepth 1 -name "$job-*.log" -printf '%T@ %p\n' | sort -rn | tail -n +21 |
    cut -d' ' -f2- | while IFS= read -r old; do rm -f "$old"; done
  set --  # arguments go to the first job only
done
