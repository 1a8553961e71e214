#!/usr/bin/env bash
# Shared set-up of ./test.sh and ./run.sh: install the missing packages of tools/packages.txt,
# then configure and build. Sourced, not run.
#   BUILD_DIR  build folder (default: build, or build-asan with SANITIZE=1)
#   SANITIZE   1 for the AddressSanitizer + UndefinedBehaviorSanitizer build
#   JOBS       parallel build jobs (default: number of processors)
#   QEV_WERROR 1 to fail the build on any compiler warning (CI sets it)
#   QEV_BUILD_TARGETS  only these targets (run.sh names a job's own; default: everything)
set -euo pipefail

QEV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SANITIZE=${SANITIZE:-0}
if [[ "$SANITIZE" == 1 ]]; then BUILD_DIR=${BUILD_DIR:-$QEV_ROOT/build-asan}; else BUILD_DIR=${BUILD_DIR:-$QEV_ROOT/build}; fi
JOBS=${JOBS:-$(nproc)}
# Let ccache share objects between clones in different folders, and between builds with and
# without -Werror (a cached compile replays its warnings, and a warning fails a -Werror build below).
export CCACHE_BASEDIR=$QEV_ROOT CCACHE_NOHASHDIR=1 CCACHE_IGNOREOPTIONS=-Werror

qev_install_packages() {
  local wanted=() missing=() p
  mapfile -t wanted < <(grep -v '^\s*#' "$QEV_ROOT/tools/packages.txt" | awk 'NF {print $1}')
  for p in "${wanted[@]}"; do
    if [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) != *'install ok installed'* ]]; then
      missing+=("$p")
    fi
  done
  ((${#missing[@]} == 0)) && return 0
  echo "setup: installing ${missing[*]}"
  local sudo=""
  [[ $(id -u) != 0 ]] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

qev_build() {
  local args=(-G Ninja -S "$QEV_ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  [[ "$SANITIZE" == 1 ]] && args+=(-DQEV_SANITIZE=ON)
  args+=(-DQEV_WERROR="$([[ ${QEV_WERROR:-0} == 1 ]] && echo ON || echo OFF)")
  local start=$SECONDS
  # The sanitizer tree builds with clang (CMakeLists.txt); a tree configured earlier with another
  # compiler keeps it in its cache, so it is configured afresh.
  if [[ "$SANITIZE" == 1 && -z "${CXX:-}" && -f "$BUILD_DIR/CMakeCache.txt" ]] &&
     ! grep -qs 'CMAKE_CXX_COMPILER_ID "Clang"' "$BUILD_DIR"/CMakeFiles/*/CMakeCXXCompiler.cmake; then
    echo "setup: $BUILD_DIR was configured with another compiler than clang: configuring it afresh"
    rm -rf "$BUILD_DIR/CMakeCache.txt" "$BUILD_DIR/CMakeFiles"
  fi
  # A tree configured with the same settings and the same folders is not configured again (CI's
  # fuzz stage builds in the tree the tests just built): the build itself runs CMake again when a
  # CMakeLists.txt, a CMake module or a globbed folder changes, and a folder added or removed
  # changes the list below.
  local stamp=$BUILD_DIR/qev-configured want
  want=$(printf '%s\n' "${args[@]}" "CC=${CC:-}" "CXX=${CXX:-}"
         find "$QEV_ROOT" -path "$QEV_ROOT/build*" -prune -o -name CMakeLists.txt -print | sort)
  if [[ -f "$BUILD_DIR/build.ninja" && -f "$BUILD_DIR/CMakeCache.txt" && -f "$stamp" &&
        "$(cat "$stamp")" == "$want" ]]; then
    echo "setup: $BUILD_DIR is configured with these settings already"
  else
    rm -f "$stamp"
    cmake "${args[@]}" >/dev/null
    printf '%s\n' "$want" >"$stamp"
  fi
  if [[ ${QEV_WERROR:-0} == 1 ]]; then
    # A compile that ccache answers replays its warnings without failing: any warning fails here.
    local log=$BUILD_DIR/build.log status
    set +e
    cmake --build "$BUILD_DIR" -j "$JOBS" ${QEV_BUILD_TARGETS:+--target $QEV_BUILD_TARGETS} 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    set -e
    ((status == 0)) || exit "$status"
    if grep -q 'warning:' "$log"; then
      echo "setup: the build printed warnings, which fail this build:"
      grep 'warning:' "$log" | sort -u
      exit 1
    fi
  else
    cmake --build "$BUILD_DIR" -j "$JOBS" ${QEV_BUILD_TARGETS:+--target $QEV_BUILD_TARGETS}
  fi
  # CI time is watched: the build's share of it.
  echo "setup: configure and build took $((SECONDS - start)) s with $JOBS jobs"
}

qev_install_packages
qev_build
