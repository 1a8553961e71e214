#!/usr/bin/env bash
# qev_configure on a small project of its own: a test added to a CMakeLists.txt after the tree
# was configured is listed by ctest before anything is built (./test.sh picks what to build from
# that list), and the tree's settings stamp still spares a configuration that changed nothing.
set -euo pipefail
fail() { echo "FAIL: $*"; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/tools"
cp "$(dirname "$0")/../setup.sh" "$root/tools/setup.sh"
cat >"$root/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(configure_test NONE)
enable_testing()
add_test(NAME first COMMAND true)
CMAKE
# The project has no compiler: the settings of the tree running this test (the sanitizer's clang
# check among them) are left out.
configure() {
  (cd "$root" && env -u CC -u CXX -u QEV_WERROR SANITIZE=0 BUILD_DIR="$root/build" \
    bash -c 'source tools/setup.sh --functions && qev_configure')
}
listed() { (cd "$root/build" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p' | tr '\n' ' '); }

out=$(configure 2>&1) || fail "the first configuration failed: $out"
[[ $(listed) == "first " ]] || fail "after the first configuration ctest lists: $(listed)"
out=$(configure 2>&1) || fail "the second configuration failed: $out"
grep -q "configured with these settings already" <<<"$out" || fail "an unchanged tree was configured again: $out"

echo 'add_test(NAME second COMMAND true)' >>"$root/CMakeLists.txt"
out=$(configure 2>&1) || fail "the configuration after the change failed: $out"
[[ $(listed) == "first second " ]] || fail "the test added since the last configuration is not listed: $(listed)"

echo 'add_test(NAME broken' >>"$root/CMakeLists.txt"
if out=$(configure 2>&1); then fail "a CMakeLists.txt that CMake refuses passed: $out"; fi
echo "configure: ok"
