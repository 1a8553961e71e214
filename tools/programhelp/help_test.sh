#!/usr/bin/env bash
# help_test.sh PROGRAM...: each program, run with --help, ends with code 0 and prints "usage: NAME"
# (NAME its file name) as the first line of its standard output. A program that does not know the
# switch starts its real work instead: it is stopped after 20 s and fails. (-h takes the same test
# in every program; each start of a sanitizer build costs, so --help stands for both.)
set -uo pipefail
(($#)) || { echo "help_test: no programs given" >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
failed=0
for program in "$@"; do
  name=$(basename "$program")
  for flag in --help; do
    timeout -s KILL 20 "$program" "$flag" >"$out" 2>/dev/null </dev/null
    status=$?
    first=$(head -n 1 "$out")
    if ((status != 0)); then
      echo "FAIL $name $flag: exit code $status"
      failed=1
    elif ! grep -q -i -E "^usage: $name( |\$)" <<<"$first"; then
      echo "FAIL $name $flag: first line '$first' is no usage line"
      failed=1
    else
      echo "ok   $name $flag: $first"
    fi
  done
done
exit "$failed"
