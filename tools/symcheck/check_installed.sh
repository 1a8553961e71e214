#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that every installed program and library
# finds all its libraries through its own run path (no LD_LIBRARY_PATH), as the build tree does.
# Usage: check_installed.sh BUILD_DIR
set -uo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/qev-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null || { echo "FAIL: cmake --install"; exit 1; }
failures=0 count=0
for f in "$prefix"/bin/* "$prefix"/lib/*.so*; do
  [[ -f "$f" ]] || continue
  count=$((count + 1))
  deps=$(env -u LD_LIBRARY_PATH ldd "$f" 2>&1)
  # Not found, or found in the build tree (an absolute run path) instead of the installed tree.
  wrong=$(echo "$deps" | grep -e 'not found' -e "=> $(realpath "$build")/" || true)
  if [[ -n "$wrong" ]]; then
    echo "FAIL: ${f#$prefix/}:"
    echo "$wrong" | sed 's/^/   /'
    failures=$((failures + 1))
  fi
done
echo "installed tree: $count files in bin/ and lib/, $failures with missing or misplaced libraries"
((count > 0 && failures == 0))
