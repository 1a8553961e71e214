#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that every installed program and library
# finds all its libraries through its own run path (no LD_LIBRARY_PATH), as the build tree does.
# Usage: check_installed.sh BUILD_DIR
set -uo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/qev-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null || { echo "FAIL: cmake --install"; exit 1; }
# Every file is listed by the dynamic loader itself, the way ldd lists it (ldd is a script that
# starts the same loader twice and shells around it per file; a process start is most of what this
# check costs). The loader is the one this shell runs with: the installed files are built for this
# machine.
rtld=$(readelf -lW "$BASH" | sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')
[[ -x "$rtld" ]] || { echo "FAIL: no dynamic loader found for $BASH"; exit 1; }
unset LD_LIBRARY_PATH
real_build=$(realpath "$build")
failures=0 count=0
for f in "$prefix"/bin/* "$prefix"/lib/*.so*; do
  [[ -f "$f" ]] || continue
  count=$((count + 1))
  deps=$(LD_TRACE_LOADED_OBJECTS=1 "$rtld" "$f" 2>&1)
  # Not found, or found in the build tree (an absolute run path) instead of the installed tree.
  wrong=""
  while IFS= read -r line; do
    [[ "$line" == *"not found"* || "$line" == *"=> $real_build/"* ]] && wrong+="   $line"$'\n'
  done <<< "$deps"
  if [[ -n "$wrong" ]]; then
    echo "FAIL: ${f#$prefix/}:"
    printf '%s' "$wrong"
    failures=$((failures + 1))
  fi
done
echo "installed tree: $count files in bin/ and lib/, $failures with missing or misplaced libraries"
((count > 0 && failures == 0))
