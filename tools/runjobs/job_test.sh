#!/usr/bin/env bash
# job_test.sh RUN_SH BUILD_DIR JOB: JOB of a finished build, through run.sh, ends with 0 and prints
# its results only: at most the lines its table below allows, each of its patterns (extended
# regular expressions; codes by name) on a line, none of its programs' log lines, and last the path
# of its log file, which holds them. It runs with a user's PATH: Debian's has no /usr/local/sbin,
# /usr/sbin or /sbin, where some tools a job runs live (fsck.fat).
set -uo pipefail
run=$1 build=$2 job=$3
max=0
case "$job" in
  sdk) max=30 patterns=('^sdkroad: done \(' '[0-9]+ kQevEventJoined' '^  ok   join: '
                        '^       picture /.*/screenshots/sdk/1-meeting\.png \(' '^       picture /.*/screenshots/sdk/2-members\.png \('
                        '^       picture /.*/screenshots/sdk/4-leave\.png \(' '^sdkroad: pictures of the screen in /.*/screenshots/sdk$') ;;
  capture) max=30 patterns=('^jixparent: OK$' 'capturer kinds started: 0 \(GDI\) 0 \(GDI\)$' 'last frame I420 ') ;;
  rtccapture) patterns=('^rtccapture: OK$' 'capture state 1 \(capturing\), reason 0 \(none\)' 'capturer kind 3 \(magnifier\)') ;;
  input) patterns=('^input: OrvoFenn ended with 0; done$') ;;
  ukey) patterns=('^ukey: done$' '2 files') ;;
  meeting) patterns=('^meeting road: ok' 'state 2 \(joined\), reason 0 \(none\)'
                     'state 8 \(left\), reason -151 \(the server closed the meeting\)') ;;
  app) patterns=('^app road: done$') ;;
  meetingapp) patterns=('^meeting app road: done$' '^       picture /.*/2a-meeting\.png \(' '^       picture /.*/2b-members\.png \('
                        '^       picture /.*/2c-share\.png \(' '^       picture /.*/2d-leave\.png \(') ;;
  windows) patterns=('^frame_preview: ([0-9]+) of \1 windows written to /.*/screenshots/windows ') ;;
  transcode) max=30 patterns=('^transcoderoad: OrvoTranscoder ended with 0 \(finished\)$' 'codec_name=h264' 'codec_name=aac') ;;
  *) echo "job_test: no table row for the job $job" >&2; exit 2 ;;
esac
user_path=$(tr ':' '\n' <<<"$PATH" | grep -vxE '/usr/local/sbin|/usr/sbin|/sbin' | paste -sd:)
out=$(env PATH="$user_path" QEV_RUN_NO_SETUP=1 BUILD_DIR="$build" "$run" "$job" 2>&1)
status=$?
printf '%s\n' "$out"
failed=0
fail() {
  echo "FAIL $job: $*"
  failed=1
}
((status == 0)) || fail "exit code $status"
lines=$(printf '%s\n' "$out" | wc -l)
((max == 0 || lines <= max)) || fail "$lines lines, more than $max"
for pattern in "${patterns[@]}"; do
  grep -qE -- "$pattern" <<<"$out" || fail "no line matches '$pattern'"
done
log=$(sed -n "s/^run.sh: job $job done; its programs' log lines: //p" <<<"$out")
if [[ -z "$log" || ! -f "$log" ]]; then
  fail "no log file named at the end"
else
  # Log lines of the programs (libraries, capture host, encoder) are in the log, not the results.
  while IFS= read -r line; do
    [[ -n "$line" ]] && grep -qxF -- "$line" <<<"$out" && fail "a log line among the results: $line"
  done < <(grep -E '^\[jixhost\]|^(INFO|WARN) \[|^\[libx264|^EGL init|^sdkroad:   ' "$log" | head -n 50)
fi
exit "$failed"
