#!/usr/bin/env bash
# The road on a folder of recordings: the transcoder takes the first of meeting_01.zqr ...
# meeting_10.zqr there (here meeting_02.zqr, there being no meeting_01.zqr), and the road names the
# MP4 written beside it, replacing the file of that name, and shows its streams.
set -uo pipefail
bin=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/zqr_folder_road.XXXXXX")
trap 'rm -rf "$dir"' EXIT
"$bin/zqr_make" --sample=2 "$dir/meeting_02.zqr" >/dev/null || { echo "FAIL no sample"; exit 1; }
echo "not an MP4" >"$dir/meeting_02.mp4"
out=$("$bin/transcoderoad" "$dir" 2>/dev/null)
status=$?
echo "$out"
if ((status != 0)); then
  echo "FAIL exit code $status"
elif ! grep -qxF "transcoderoad: $dir/meeting_02.mp4" <<<"$out"; then
  echo "FAIL the road does not name $dir/meeting_02.mp4"
elif ! grep -q "codec_name=h264" <<<"$out" || ! ffprobe -v error "$dir/meeting_02.mp4"; then
  echo "FAIL $dir/meeting_02.mp4 is no MP4 with a video stream"
else
  exit 0
fi
exit 1
