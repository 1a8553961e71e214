#!/usr/bin/env bash
# job_help_test.sh RUN_SH: run.sh's help lists every job, an unknown job fails, and each job's
# --help starts with its usage line without building anything.
set -uo pipefail
run=$1
export QEV_RUN_NO_SETUP=1 BUILD_DIR=/nonexistent
grep -q '^  ukey ' <<<"$("$run" help)" || { echo "help lists no ukey job"; exit 1; }
if "$run" nosuchjob >/dev/null 2>&1; then echo "an unknown job did not fail"; exit 1; fi
failed=0
for job in $("$run" help --names); do
  first=$("$run" "$job" --help)
  first=${first%%$'\n'*}
  if [[ "$first" =~ ^usage:\ \./run\.sh\ \[-v\]\ $job(\ |$) ]]; then
    echo "ok   $job: $first"
  else
    echo "FAIL $job: first line '$first' is no usage line"
    failed=1
  fi
done
exit "$failed"
