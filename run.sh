#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the most complete road built so far.
set -euo pipefail
source "$(dirname "$0")/tools/setup.sh"
# The main job: the capture host started by its parent, answering over its channels.
"$BUILD_DIR/bin/jixparent" "$@"
# Then the meeting road: the SDK's engine wrapper in a simulated meeting of three members.
exec "$BUILD_DIR/bin/meetingroad"
