#!/usr/bin/env bash
# Shared set-up of ./test.sh, ./run.sh and fuzz/build.sh: install the missing packages of
# tools/packages.txt, configure, build. Sourced, not run:
#   source tools/setup.sh              the packages of [build] (and [sanitize] with SANITIZE=1),
#                                      then configure and build QEV_BUILD_TARGETS
#   source tools/setup.sh --functions  only define the functions below, for the caller to call:
#     qev_install_packages GROUP...    the missing packages of these groups ([build] always, and
#                                      [sanitize] with SANITIZE=1); a check that found none missing
#                                      is remembered in $BUILD_DIR/qev-packages until
#                                      tools/packages.txt changes
#     qev_configure                    configure $BUILD_DIR unless it is with the same settings
#     qev_build [TARGET...]            build these targets (none: everything)
#   BUILD_DIR  build folder (default: build, or build-asan with SANITIZE=1)
#   SANITIZE   1 for the AddressSanitizer + UndefinedBehaviorSanitizer build
#   JOBS       parallel build jobs (default: number of processors)
#   QEV_WERROR 1 to fail the build on any compiler warning (CI sets it)
#   QEV_BUILD_TARGETS  only these targets (default: everything)
set -euo pipefail

QEV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SANITIZE=${SANITIZE:-0}
if [[ "$SANITIZE" == 1 ]]; then BUILD_DIR=${BUILD_DIR:-$QEV_ROOT/build-asan}; else BUILD_DIR=${BUILD_DIR:-$QEV_ROOT/build}; fi
JOBS=${JOBS:-$(nproc)}
# Let ccache share objects between clones in different folders, and between builds with and
# without -Werror (a cached compile replays its warnings, and a warning fails a -Werror build below).
export CCACHE_BASEDIR=$QEV_ROOT CCACHE_NOHASHDIR=1 CCACHE_IGNOREOPTIONS=-Werror

# The packages of the named groups of tools/packages.txt, one per line.
qev_packages_of() {
  awk -v groups=" $* " '
    /^[[:space:]]*(#|$)/ { next }
    /^\[/ { name = $1; gsub(/[][]/, "", name); take = index(groups, " " name " ") > 0; next }
    take { print $1 }' "$QEV_ROOT/tools/packages.txt"
}

# qev_fail STEP STATUS: one line naming the failed step and its exit status, then the end of the
# script with that status.
qev_fail() {
  echo "setup: $1 failed (exit status $2)" >&2
  exit "$2"
}

# Any other failing command of the script that sources this file names itself before set -e ends
# the script: its text, file and line, and its status. Commands in a command substitution are
# named by the command around it.
set -E
qev_failed_command() {
  ((BASH_SUBSHELL)) || echo "${0##*/}: \"$3\" ($2) failed (exit status $1)" >&2
}
trap 'qev_failed_command $? "${BASH_SOURCE[0]:-$0}: line $LINENO" "$BASH_COMMAND"' ERR

# qev_package_states PACKAGE...: one line "STATE NAME" per package: the state dpkg gives a package
# it knows, in its three letters (desired, current, error: "ii" installed, "un" known but not
# installed, "rc" only its configuration files left, "iU" or "iF" half-installed, "iiR" needing a
# reinstall), or "unknown" for a name dpkg has never seen, for which it exits 1 with a message.
qev_package_states() {
  (($#)) || return 0
  local err out status=0 line state name p
  err=$(mktemp)
  out=$(dpkg-query -W -f='${db:Status-Abbrev}|${Package}\n' "$@" 2>"$err") || status=$?
  local unknown=() problem=""
  while IFS= read -r line; do
    if [[ "$line" =~ ^dpkg-query:\ no\ packages\ found\ matching\ (.+)$ ]]; then
      unknown+=("${BASH_REMATCH[1]}")
    elif [[ -z "$problem" ]]; then
      problem=$line
    fi
  done <"$err"
  rm -f "$err"
  # Status 1 is the answer for names it does not know; anything else is a failed query.
  if ((status > 1 || (status == 1 && ${#unknown[@]} == 0))) || [[ -n "$problem" ]]; then
    [[ -n "$problem" ]] && echo "setup: dpkg-query: $problem" >&2
    qev_fail "the package check (dpkg-query)" "$((status ? status : 1))"
  fi
  local -A of=()
  while IFS='|' read -r state name; do
    [[ -n "$name" ]] || continue
    state=${state// /}
    # A package of two architectures has a line of each: an installed one counts.
    [[ "${of[$name]:-}" == ?i ]] || of[$name]=$state
  done <<<"$out"
  for p in "$@"; do echo "${of[$p]:-unknown} $p"; done
}

qev_install_packages() {
  local groups=(build "$@") stamp=$BUILD_DIR/qev-packages sum known="" g
  [[ "$SANITIZE" == 1 ]] && groups+=(sanitize)
  sum=$(sha256sum "$QEV_ROOT/tools/packages.txt")
  sum=${sum%% *}
  # Checked before with this list: nothing to do when every group asked was among those checked.
  if [[ -f "$stamp" && "$(head -n 1 "$stamp")" == "$sum" ]]; then
    known=" $(sed -n 2p "$stamp") "
    local all=1
    for g in "${groups[@]}"; do [[ "$known" == *" $g "* ]] || all=0; done
    ((all)) && return 0
  else
    known=" "
  fi
  local wanted=() states missing=() partly=() state p
  mapfile -t wanted < <(qev_packages_of "${groups[@]}")
  # One query for every package (a query each costs seconds in all). A failed one said why.
  states=$(qev_package_states "${wanted[@]}") || exit $?
  while read -r state p; do
    [[ -n "$p" ]] || continue
    # Installed: whatever is desired of it, it is there and needs no reinstall.
    [[ "$state" == ?i ]] && continue
    missing+=("$p")
    [[ "$state" == unknown || "$state" == un ]] || partly+=("$p ($state)")
  done <<<"$states"
  if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    ((${#partly[@]})) && echo "setup: of these, dpkg has only a part of: ${partly[*]}"
    local apt=(apt-get) via=""
    if [[ $(id -u) != 0 ]]; then
      command -v sudo >/dev/null || qev_fail "installing packages (as neither root nor with sudo)" 1
      # sudo runs a command named without a folder from its own secure_path, not from this PATH,
      # and resets the environment: it is given apt-get's path, and the frontend on its command
      # line (a sudoers rule narrower than ALL needs SETENV for it).
      local path
      path=$(command -v apt-get) || qev_fail "installing packages (no apt-get on PATH)" 1
      apt=(sudo DEBIAN_FRONTEND=noninteractive "$path")
      via="sudo "
      echo "setup: asking sudo to run: DEBIAN_FRONTEND=noninteractive $path update -qq, then install -y -qq --no-install-recommends with these packages"
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${apt[@]}" update -qq || qev_fail "${via}apt-get update" $?
    local err status=0
    err=$(mktemp)
    "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" 2>"$err" || status=$?
    cat "$err" >&2
    if ((status)); then
      # apt names what it cannot find on lines of its own: one line of ours for each.
      sed -n -E -e "s/^E: Unable to locate package (.+)$/setup: apt cannot find the package \1 (tools\/packages.txt)/p" \
        -e "s/^E: Package '(.+)' has no installation candidate$/setup: apt has no installation candidate for the package \1 (tools\/packages.txt)/p" \
        "$err" >&2
      rm -f "$err"
      qev_fail "${via}apt-get install" "$status"
    fi
    rm -f "$err"
  fi
  mkdir -p "$BUILD_DIR"
  for g in "${groups[@]}"; do [[ "$known" == *" $g "* ]] || known+="$g "; done
  printf '%s\n%s\n' "$sum" "$(echo $known)" >"$stamp"
}

qev_configure() {
  local args=(-G Ninja -S "$QEV_ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  [[ "$SANITIZE" == 1 ]] && args+=(-DQEV_SANITIZE=ON)
  args+=(-DQEV_WERROR="$([[ ${QEV_WERROR:-0} == 1 ]] && echo ON || echo OFF)")
  QEV_SETUP_START=${QEV_SETUP_START:-$SECONDS}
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
    # Its build files follow a CMakeLists.txt, a CMake module or a globbed folder that changed since
    # (CMake runs again only when one did), so that the tests ctest lists before the build, from
    # which ./test.sh picks what to build, are those of the sources as they are now.
    cmake --build "$BUILD_DIR" --target build.ninja >/dev/null ||
      qev_fail "configure (cmake, $BUILD_DIR, after a change of its CMake files)" $?
  else
    rm -f "$stamp"
    cmake "${args[@]}" >/dev/null || qev_fail "configure (cmake, $BUILD_DIR)" $?
    printf '%s\n' "$want" >"$stamp"
  fi
}

qev_build() {
  QEV_SETUP_START=${QEV_SETUP_START:-$SECONDS}
  local targets=()
  (($#)) && targets=(--target "$@")
  if [[ ${QEV_WERROR:-0} == 1 ]]; then
    # A compile that ccache answers replays its warnings without failing: any warning fails here.
    local log=$BUILD_DIR/build.log status
    set +e
    cmake --build "$BUILD_DIR" -j "$JOBS" "${targets[@]}" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    set -e
    ((status == 0)) || qev_fail "build (cmake --build $BUILD_DIR)" "$status"
    if grep -q 'warning:' "$log"; then
      echo "setup: the build printed warnings, which fail this build:"
      grep 'warning:' "$log" | sort -u
      qev_fail "build (warnings as errors)" 1
    fi
  else
    cmake --build "$BUILD_DIR" -j "$JOBS" "${targets[@]}" || qev_fail "build (cmake --build $BUILD_DIR)" $?
  fi
  # CI time is watched: the build's share of it.
  echo "setup: configure and build took $((SECONDS - QEV_SETUP_START)) s with $JOBS jobs"
}

if [[ "${1:-}" != --functions ]]; then
  qev_install_packages
  qev_configure
  # shellcheck disable=SC2086  # a list of target names
  qev_build ${QEV_BUILD_TARGETS:-}
fi
