#!/usr/bin/env bash
# bin/isolated: the command sees a private folder and a name space of its own, its exit status comes
# through, and both go when it ends, also when a helper it started was killed with its objects open.
set -euo pipefail
isolated=$(dirname "$0")/../bin/isolated
fail() { echo "FAIL: $*"; exit 1; }
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
export TMPDIR=$base

for status in 0 3 134; do
  out=$("$isolated" bash -c '
    [[ -d $TMPDIR && $TMPDIR != '"$base"' && $XDG_RUNTIME_DIR == "$TMPDIR" ]] || exit 90
    [[ $(stat -c %a "$TMPDIR") == 700 ]] || exit 91
    [[ $QEV_WIN32_NAMESPACE == qevt-* ]] || exit 92
    touch "$TMPDIR/file"
    : >"/dev/shm/$QEV_WIN32_NAMESPACE.windows"
    : >"/dev/shm/$QEV_WIN32_NAMESPACE.d3d-0000abcd"
    # A helper killed while it holds a named object of the name space.
    { bash -c ": >/dev/shm/\$QEV_WIN32_NAMESPACE.L.helper_shm; kill -9 \$\$"; } 2>/dev/null || true
    echo "$TMPDIR $QEV_WIN32_NAMESPACE"
    exit '"$status") && got=0 || got=$?
  ((got == status)) || fail "exit status $got where the command gave $status ($out)"
  read -r dir ns <<<"$out"
  [[ ! -e $dir ]] || fail "$dir is left"
  left=$(ls /dev/shm | grep -F "$ns" || true)
  [[ -z $left ]] || fail "/dev/shm keeps $left"
done
[[ -z $(ls -A "$base") ]] || fail "$base keeps $(ls -A "$base")"
# Two runs get name spaces apart.
a=$("$isolated" sh -c 'echo $QEV_WIN32_NAMESPACE') b=$("$isolated" sh -c 'echo $QEV_WIN32_NAMESPACE')
[[ $a != "$b" ]] || fail "two runs share $a"
echo "isolated: ok"
