#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the most complete road built so far.
set -euo pipefail
source "$(dirname "$0")/tools/setup.sh"
if [[ -x "$BUILD_DIR/bin/run_main_job" ]]; then
  exec "$BUILD_DIR/bin/run_main_job" "$@"
fi
echo "run: everything is built in $BUILD_DIR/bin."
echo "run: no deliverable can run on its own yet; the capture host jixhost, started by a parent"
echo "run: and answering over its channels, is the first road this command will run."
