#!/usr/bin/env bash
# The road on the built-in sample in a folder of its own: exit 0, stream 0 AAC over the recording's
# 20 s (audio keeps the recording's time through the pause), stream 1 H.264 at 1280 x 720 over
# 18 s (the 2 s pause is taken off the pictures' time line), each within 0.2 s.
set -euo pipefail
bin=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/zqr_sample_road.XXXXXX")
trap 'rm -rf "$dir"' EXIT
"$bin/zqr_make" --sample "$dir/sample.zqr"
"$bin/transcoderoad" "$dir/sample.zqr" > "$dir/road.log" 2>&1 || { tail -20 "$dir/road.log"; exit 1; }
probe=$(ffprobe -v error -show_entries stream=index,codec_name,width,height,duration -of csv=p=0 "$dir/sample.mp4")
echo "$probe"
awk -F, '
  $1 == 0 { a = ($2 == "aac" && $3 > 19.8 && $3 < 20.2) }
  $1 == 1 { v = ($2 == "h264" && $3 == 1280 && $4 == 720 && $5 > 17.8 && $5 < 18.2) }
  END { exit !(a && v) }' <<< "$probe" || { echo "unexpected streams"; exit 1; }
