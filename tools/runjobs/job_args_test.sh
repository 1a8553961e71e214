#!/usr/bin/env bash
# job_args_test.sh BIN_DIR: every program behind ./run.sh's jobs refuses each wrong input at once,
# before any work: exit code 2, one line naming the problem (and the word at fault), then its usage
# line, on standard error; nothing on standard output.
set -uo pipefail
bin=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/job_args_test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/folder"
echo x >"$tmp/file"
file=$tmp/file folder=$tmp/folder
failed=0

# wrong PROGRAM NAMED ARGS...: PROGRAM refuses ARGS with a line that holds NAMED.
wrong() {
  local program=$1 named=$2 out err status
  shift 2
  out=$(cd "$tmp" && TMPDIR="$tmp" timeout -s KILL 60 "$bin/$program" "$@" 2>"$tmp/err" </dev/null)
  status=$?
  err=$(cat "$tmp/err")
  local lines
  lines=$(printf '%s\n' "$err" | wc -l)
  local first=${err%%$'\n'*} second=${err#*$'\n'}
  if ((status != 2)); then
    echo "FAIL $program $*: exit code $status, not 2 (${first})"
    failed=1
  elif ((lines != 2)) || [[ "$first" != "$program: "*"$named"* || "$second" != "usage: $program"* ]]; then
    echo "FAIL $program $*: not the problem naming '$named' and the usage line: $err"
    failed=1
  elif [[ -n "$out" ]]; then
    echo "FAIL $program $*: printed on standard output: $out"
    failed=1
  else
    echo "ok   $program $*: $first"
  fi
}
wrong jixparent '"99"' --kind 99
wrong jixparent '"abc"' --seconds abc
wrong jixparent '"--bogus"' --bogus
wrong jixparent '--seconds needs a value' --seconds
wrong jixparent '"3"' --mag-mode 3
wrong rtccapture '"7"' --kind 7
wrong rtccapture '"-1"' --seconds -1
wrong meetingroad '"-5"' --seconds -5
wrong meetingroad '"--bogus"' --bogus
wrong job_ukey '--keep needs a value' --keep
wrong job_ukey '"--bogus"' --bogus
wrong job_ukey "\"$file\" is a file" --keep "$file"
wrong sdkroad "\"$file\" is a file" "$file"
wrong sdkroad '"b"' a b
wrong frame_preview 'needs FOLDER'
wrong frame_preview "\"$file\" is a file" "$file"
wrong frame_preview '"fr"' "$folder" fr
wrong frame_preview '"x"' "$folder" en-US x
wrong job_input '"extra"' extra
wrong job_meeting_app "\"$file\" is a file" "$file"
wrong job_meeting_app '"--bogus"' --bogus
wrong job_app '"b"' a b
wrong job_app '"--bogus"' --bogus
wrong transcoderoad "\"$tmp/missing.zqr\" does not exist" "$tmp/missing.zqr"
wrong transcoderoad "\"$folder\" is a folder without a recording" "$folder"
wrong transcoderoad '"--bogus"' --bogus
# Nothing of the refused runs is left in their temporary folder.
left=$(ls -A "$tmp" | grep -v -x -e err -e file -e folder)
[[ -z "$left" ]] || { echo "FAIL refused runs left: $left"; failed=1; }
exit "$failed"
