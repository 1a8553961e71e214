#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz_all) in the clang sanitizer tree of ./test.sh (default
# build-asan): they link the libraries the tests already built there, which the tree compiles with
# the fuzzer's coverage (fuzz/CMakeLists.txt). After SANITIZE=1 ./test.sh nothing is left to build.
#   FUZZ_BUILD_DIR  build folder (default: the sanitizer tree)
#   JOBS            parallel build jobs (default: number of processors)
#   QEV_WERROR      1 or 0 for warnings as errors (default: the setting the tree was configured
#                   with, so that a tree is not configured, and so compiled, again for it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export SANITIZE=1 BUILD_DIR=${FUZZ_BUILD_DIR:-$root/build-asan} QEV_BUILD_TARGETS=fuzz_all
if [[ -z "${QEV_WERROR:-}" ]] && grep -qs '^QEV_WERROR:BOOL=ON$' "$BUILD_DIR/CMakeCache.txt"; then
  export QEV_WERROR=1
fi
source "$root/tools/setup.sh"
