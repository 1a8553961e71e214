#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into their own folder (default build-fuzz): the whole
# tree is configured, but only the fuzz targets and the libraries they need are compiled, with the
# flags below only (the build type's -O2 -g would double the compile for nothing a fuzzer needs).
#   FUZZ_BUILD_DIR  build folder
#   JOBS            parallel build jobs (default: number of processors)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${JOBS:-$(nproc)}
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1 CCACHE_IGNOREOPTIONS=-Werror
flags="-O1 -gline-tables-only -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake -G Ninja -S "$root" -B "$build" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO=-DNDEBUG -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-DNDEBUG \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DQEV_WERROR="$([[ ${QEV_WERROR:-0} == 1 ]] && echo ON || echo OFF)" \
  -DQEV_BUILD_TESTS=OFF -DQEV_BUILD_BENCH=OFF -DQEV_FUZZ_ENGINE=libfuzzer >/dev/null
if [[ ${QEV_WERROR:-0} == 1 ]]; then
  # A compile that ccache answers replays its warnings without failing: any warning fails here.
  set +e
  cmake --build "$build" -j "$jobs" --target fuzz_all 2>&1 | tee "$build/build.log"
  status=${PIPESTATUS[0]}
  set -e
  ((status == 0)) || exit "$status"
  if grep -q 'warning:' "$build/build.log"; then
    echo "fuzz: the build printed warnings, which fail this build:"
    grep 'warning:' "$build/build.log" | sort -u
    exit 1
  fi
else
  cmake --build "$build" -j "$jobs" --target fuzz_all
fi
