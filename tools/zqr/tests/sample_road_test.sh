#!/usr/bin/env bash
# The road on the built-in sample in a folder of its own: exit 0, stream 0 AAC and stream 1 H.264
# at 1280 x 720, both over 18 s (the 2 s pause of the 20 s recording is taken off both), each
# within 0.2 s and within 0.1 s of each other.
set -euo pipefail
bin=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/zqr_sample_road.XXXXXX")
trap 'rm -rf "$dir"' EXIT
"$bin/zqr_make" --sample "$dir/sample.zqr"
"$bin/transcoderoad" "$dir/sample.zqr" > "$dir/road.log" 2>&1 || { tail -20 "$dir/road.log"; exit 1; }
probe=$(ffprobe -v error -show_entries stream=index,codec_name,width,height,duration -of csv=p=0 "$dir/sample.mp4")
echo "$probe"
awk -F, '
  $1 == 0 { a = ($2 == "aac" && $3 > 17.8 && $3 < 18.2); ad = $3 }
  $1 == 1 { v = ($2 == "h264" && $3 == 1280 && $4 == 720 && $5 > 17.8 && $5 < 18.2); vd = $5 }
  END { d = ad - vd; exit !(a && v && d < 0.1 && d > -0.1) }' <<< "$probe" || { echo "unexpected streams"; exit 1; }
