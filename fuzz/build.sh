#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz_all) in the clang sanitizer tree of ./test.sh (default
# build-asan): they link the libraries the tests already built there, which the tree compiles with
# the fuzzer's coverage (fuzz/CMakeLists.txt). After SANITIZE=1 ./test.sh nothing is left to build.
#   FUZZ_BUILD_DIR  build folder (default: the sanitizer tree)
#   JOBS            parallel build jobs (default: number of processors)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export SANITIZE=1 BUILD_DIR=${FUZZ_BUILD_DIR:-$root/build-asan} QEV_BUILD_TARGETS=fuzz_all
source "$root/tools/setup.sh"
