#!/usr/bin/env bash
# Installs what is missing, builds, and runs one job of the suite:
#   ./run.sh [JOB] [ARGS...]     ARGS go to the job's program
#   ./run.sh [ARGS...]           the main jobs in turn (ARGS go to the first)
#   ./run.sh help                the jobs, one line each (no build)
# QEV_RUN_NO_SETUP=1 skips installing and building (the tests run the jobs of a finished build).
set -euo pipefail
QEV_RUN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# One line per job: name|program in the build's bin/|what it does. Adding a job is one line here.
QEV_JOBS=(
  "sdk|sdkroad|the main road: a host program loads libQevSdk.so, lists the devices and previews the camera on the settings page, joins a simulated meeting as its host, two members join, it shares a fixture window on a private Xvfb through the toolbar's share button, the chooser and the capture host while a member checks the pixels it receives, stops the share with the sharer's toolbar's stop button (the toolbar goes, the capture host ends, the member's frames end; the share steps skipped, and said so, without an X server), leaves through notify_leave_meeting and the leave dialog, checks no share is left, and releases the SDK twice"
  "capture|jixparent|the capture host under its parent on a private Xvfb: a screen share of fixture windows checked for pixels and for frames no faster than asked, pause, resume, a half-covered window shared, stop"
  "rtccapture|rtccapture|the simulated engine capturing through the capture hosts on a private Xvfb: one member of a simulated room shares a fixture window, then the screen, the other receives the frames with their colours; prints the host's command line and the time to the first frame"
  "input|job_input|the remote-input host on a private Xvfb: moves the pointer, clicks, types; prints what X saw"
  "ukey|job_ukey|an emulated USB key formatted; a file and an item written and read back; fsck.fat, mdir"
  "meeting|meetingroad|the meeting road: the SDK's engine wrapper and service hub in a simulated meeting of three members"
  "app|job_app|the meeting application: BriskoMeeting starts as the first instance and opens its start page in its native window, a second start hands it a meeting link and ends, the first closes through its window"
  "meetingapp|job_meeting_app|the meeting application in one process: its start page's join button starts libQevSdk.so and joins a simulated meeting, the window hides and the page hears the join, the page's leave (dialog confirmed) brings leaveMeetingNotify and the window back, the energy-saving page opens and closes, the tray icon's exit ends the program; screenshots of every page in a folder the output names"
  "transcode|transcoderoad|a sample recording (or the one given) through OrvoTranscoder to an MP4; ffprobe shows its streams"
)
# The main job, run without a job name: the most complete road built so far.
QEV_DEFAULT_JOBS=(sdk)

usage() {
  echo "usage: ./run.sh [JOB] [ARGS...]   (no JOB: ${QEV_DEFAULT_JOBS[*]}, in turn)"
  local entry name rest
  for entry in "${QEV_JOBS[@]}"; do
    name=${entry%%|*} rest=${entry#*|}
    printf '  %-10s %s\n' "$name" "${rest#*|}"
  done
  printf '  %-10s %s\n' help "this list"
}

# The program of a job; empty when there is no such job.
program_of() {
  local entry p
  for entry in "${QEV_JOBS[@]}"; do
    if [[ "${entry%%|*}" == "$1" ]]; then
      p=${entry#*|}
      echo "${p%%|*}"
    fi
  done
}

case "${1:-}" in
  help|-h|--help)
    if [[ "${2:-}" == --names ]]; then
      for entry in "${QEV_JOBS[@]}"; do echo "${entry%%|*}"; done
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
for job in "${jobs[@]}"; do
  if [[ -z "$(program_of "$job")" ]]; then
    echo "run.sh: no job named '$job'" >&2
    usage >&2
    exit 2
  fi
done

if [[ "${QEV_RUN_NO_SETUP:-0}" == 1 ]]; then
  BUILD_DIR=${BUILD_DIR:-$QEV_RUN_ROOT/build}
else
  source "$QEV_RUN_ROOT/tools/setup.sh"
fi
for job in "${jobs[@]}"; do
  program=$(program_of "$job")
  echo "run.sh: job $job ($BUILD_DIR/bin/$program)"
  "$BUILD_DIR/bin/$program" "$@" || { status=$?; echo "run.sh: job $job failed ($status)" >&2; exit "$status"; }
  set --  # arguments go to the first job only
done
