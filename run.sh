#!/usr/bin/env bash
# Installs what is missing, builds what the job needs, and runs one job of the suite:
#   ./run.sh [JOB] [ARGS...]     ARGS go to the job's program
#   ./run.sh [ARGS...]           the main jobs in turn (ARGS go to the first)
#   ./run.sh help [JOB]          the jobs, one line each; or one job's whole description (no build)
#   ./run.sh JOB --help          the same for one job (no build)
# QEV_RUN_NO_SETUP=1 skips installing and building (the tests run the jobs of a finished build);
# BUILD_DIR names the build folder (default: build, or build-asan with SANITIZE=1).
set -euo pipefail
QEV_RUN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# One line per job: name|program in the build's bin/|the CMake targets it builds|the program's
# arguments|what it shows. Adding a job is one line here and its text in job_text below.
QEV_JOBS=(
  "sdk|sdkroad|sdkroad||the SDK's main road: devices, join, share, leave, two lives of the SDK"
  "capture|jixparent|jixparent|[--seconds N] [--kind K]|the capture host under its parent: a screen and a window shared, paused, stopped"
  "rtccapture|rtccapture|rtccapture|[--seconds N] [--kind K]|the simulated engine as a capture parent: window and screen shares, each kind named"
  "input|job_input|job_input||the remote-input host moving the pointer, clicking and typing on a private X server"
  "ukey|job_ukey|job_ukey|[--keep DIR]|an emulated USB key formatted, a file and an item written and read back"
  "meeting|meetingroad|meetingroad|[--seconds N]|the engine wrapper and service hub in a simulated meeting of three"
  "app|job_app|job_app|[LINK]|the meeting application's start page, and a second start handing it a meeting link"
  "meetingapp|job_meeting_app|job_meeting_app|[SCREENSHOT_FOLDER]|the meeting application joining and leaving from its start page, with screenshots"
  "transcode|transcoderoad|OrvoTranscoder zqr_make|[RECORDING.zqr]|a recording (or a sample) through OrvoTranscoder to an MP4"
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
an X server the share steps are skipped, and it says so). It leaves through notify_leave_meeting and the leave dialog, checks that no share
is left, releases the SDK, then initialises and releases it again (a second life in one process).
Prints one line per step.
EOF
      ;;
    capture) cat <<'EOF'
The capture host under its parent on a private Xvfb: a screen share of fixture windows checked for
pixels and for frames no faster than asked; pause, resume; a half-covered window shared; stop.
Prints the host's log lines and a summary of events, frames, frames per second and megabytes.
EOF
      ;;
    rtccapture) cat <<'EOF'
The simulated engine as a capture parent on a private Xvfb: one member of a simulated room shares a
fixture window (the window capturer, in the sharing process), then the screen (the magnifier kind
through the capture hosts; --kind K asks another kind); the other receives the frames with their
colours. Prints the capturer that served each share, the host's command line and the time to the
first frame.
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
EOF
      ;;
    meeting) cat <<'EOF'
The meeting road: the SDK's engine wrapper and service hub in a simulated meeting of three
members. Prints the meeting's states, topics and engine errors as they come.
EOF
      ;;
    app) cat <<'EOF'
Arguments: [LINK]. The meeting application: BriskoMeeting's start-up runs in the job's process as
the first instance and opens its start page in its native window; a second start of BriskoMeeting
hands it the meeting link (default meeting/20240501) and ends; the first closes through its window.
Prints what the start page shows, the hand-over, the link the page received and what it shows then,
and how the start-up ended.
EOF
      ;;
    meetingapp) cat <<'EOF'
The meeting application in one process: its start page's join button starts libQevSdk.so and joins
a simulated meeting; the window hides and the page hears the join; the page's leave (dialog
confirmed) brings leaveMeetingNotify and the window back; the energy-saving page opens and closes;
the tray icon's exit ends the program. Screenshots of every page go to the folder given as the
argument (default: screenshots/meetingapp in the build folder, emptied first); the output names it.
EOF
      ;;
    transcode) cat <<'EOF'
Arguments: [RECORDING]. The recording given (default: a sample written by zqr_make into the build's
sample/ folder) through OrvoTranscoder in automatic mode; prints the MP4's path and ffprobe's view of
its streams. Whiteboard resources are fetched from the addresses the recording names (the sample
names none).
EOF
      ;;
  esac
}

# The arguments a job gets when none are given.
default_args() {
  case "$1" in
    meetingapp)
      local shots=$BUILD_DIR/screenshots/meetingapp
      rm -rf "$shots"
      mkdir -p "$shots"
      echo "$shots" ;;
  esac
}

# Field $2 of a job's line (2: program, 3: targets, 4: arguments, 5: short text); empty when there is
# no such job.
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
  echo "usage: ./run.sh [JOB] [ARGS...]   (no JOB: ${QEV_DEFAULT_JOBS[*]}, in turn)"
  local entry
  for entry in "${QEV_JOBS[@]}"; do
    printf '  %-10s %s\n' "${entry%%|*}" "${entry##*|}"
  done
  printf '  %-10s %s\n' help "this list; help JOB: the job's whole description"
}

job_help() {
  local args
  args=$(field_of "$1" 4)
  echo "usage: ./run.sh $1${args:+ $args}   ($(field_of "$1" 5))"
  [[ -n "$args" ]] && echo "The arguments go to $(field_of "$1" 2), whose own --help says more."
  job_text "$1"
}

case "${1:-}" in
  help|-h|--help)
    if [[ "${2:-}" == --names ]]; then
      for entry in "${QEV_JOBS[@]}"; do echo "${entry%%|*}"; done
    elif [[ -n "${2:-}" ]]; then
      [[ -n "$(field_of "$2" 2)" ]] || { echo "run.sh: no job named '$2'" >&2; usage >&2; exit 2; }
      job_help "$2"
    else
      usage
    fi
    exit 0 ;;
esac

if [[ -z "${1:-}" || "$1" == -* ]]; then
  jobs=("${QEV_DEFAULT_JOBS[@]}")
else
  jobs=("$1")
  shift
fi
targets=()
for job in "${jobs[@]}"; do
  if [[ -z "$(field_of "$job" 2)" ]]; then
    echo "run.sh: no job named '$job'" >&2
    usage >&2
    exit 2
  fi
  read -r -a more <<<"$(field_of "$job" 3)"
  targets+=("${more[@]}")
done
if [[ "${1:-}" == --help || "${1:-}" == -h ]]; then
  job_help "${jobs[0]}"
  exit 0
fi

if [[ "${QEV_RUN_NO_SETUP:-0}" == 1 ]]; then
  if [[ "${SANITIZE:-0}" == 1 ]]; then BUILD_DIR=${BUILD_DIR:-$QEV_RUN_ROOT/build-asan}; else BUILD_DIR=${BUILD_DIR:-$QEV_RUN_ROOT/build}; fi
else
  # The set-up builds only these targets (and what they depend on).
  export QEV_BUILD_TARGETS="${targets[*]}"
  source "$QEV_RUN_ROOT/tools/setup.sh"
fi
for job in "${jobs[@]}"; do
  program=$(field_of "$job" 2)
  if (($# == 0)); then
    defaults=$(default_args "$job")
    [[ -n "$defaults" ]] && set -- "$defaults"
  fi
  echo "run.sh: job $job ($BUILD_DIR/bin/$program${*:+ $*})"
  "$BUILD_DIR/bin/$program" "$@" || { status=$?; echo "run.sh: job $job failed ($status)" >&2; exit "$status"; }
  set --  # arguments go to the first job only
done
