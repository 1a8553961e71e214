#!/usr/bin/env bash
# screenshots_test.sh RUN_SH BUILD_DIR: the meetingapp job given a folder relative to where it is
# started writes its screenshots there (the job works in a folder of its own), and names the folder.
set -uo pipefail
run=$1 build=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/screenshots_test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
out=$(env QEV_RUN_NO_SETUP=1 BUILD_DIR="$build" "$run" meetingapp shots/here 2>&1)
status=$?
printf '%s\n' "$out"
shots=$(find "$tmp/shots/here" -name '*.png' 2>/dev/null | wc -l)
if ((status != 0)); then
  echo "FAIL exit code $status"
elif ((shots < 5)); then
  echo "FAIL $shots screenshots in $tmp/shots/here, not one of each of the five steps"
elif ! grep -qxF "meeting app road: screenshots in $tmp/shots/here" <<<"$out"; then
  echo "FAIL the output does not name $tmp/shots/here"
else
  echo "ok   $shots screenshots in the folder given relative to the caller"
  exit 0
fi
exit 1
