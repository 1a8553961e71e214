#!/usr/bin/env bash
# The road on the built-in sample in a folder of its own: exit 0, stream 0 AAC and stream 1 H.264
# at 1280 x 720, both over 4.5 s (the 0.5 s pause of a 5 s sample is taken off both), each
# within 0.2 s and within 0.1 s of each other. The sample is the default's in everything but its
# length (every source, layout change, whiteboard shape and the pause, at the same fractions of it);
# the 20 s default costs four times the transcoding for the same checks.
set -euo pipefail
bin=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/zqr_sample_road.XXXXXX")
trap 'rm -rf "$dir"' EXIT
"$bin/zqr_make" --sample=5 "$dir/sample.zqr"
"$bin/transcoderoad" "$dir/sample.zqr" > "$dir/road.log" 2>&1 || { tail -20 "$dir/road.log"; exit 1; }
probe=$(ffprobe -v error -show_entries stream=index,codec_name,width,height,duration -of csv=p=0 "$dir/sample.mp4")
echo "$probe"
awk -F, '
  $1 == 0 { a = ($2 == "aac" && $3 > 4.3 && $3 < 4.7); ad = $3 }
  $1 == 1 { v = ($2 == "h264" && $3 == 1280 && $4 == 720 && $5 > 4.3 && $5 < 4.7); vd = $5 }
  END { d = ad - vd; exit !(a && v && d < 0.1 && d > -0.1) }' <<< "$probe" || { echo "unexpected streams"; exit 1; }
