#!/usr/bin/env bash
# setup_test.sh ROOT: the set-up's package check (tools/setup.sh), with stand-ins for dpkg-query and
# apt-get: a job installs the missing packages of [build] and its own groups only; a check that
# found nothing missing is remembered and not made again until tools/packages.txt changes or a
# group not checked yet is asked; SANITIZE=1 adds [sanitize]. And every group a job of run.sh names
# is a group of the repository's tools/packages.txt.
set -uo pipefail
root=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/setup_test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}

mkdir -p "$tmp/tree/tools" "$tmp/stubs"
cp "$root/tools/setup.sh" "$tmp/tree/tools/setup.sh"
cat >"$tmp/tree/tools/packages.txt" <<'EOF'
# a list of the tests
[runtime]  # every job
r1
[ukey]
u1                 # a comment
u2
[test]
t1
[sanitize]
s1
[build]
b1
b2
EOF
# dpkg-query answers from the "installed" file and notes that it was asked; apt-get notes what it
# installs, which is installed from then on.
echo b1 >"$tmp/installed"
cat >"$tmp/stubs/dpkg-query" <<EOF
#!/usr/bin/env bash
echo asked >>"$tmp/queries"
for p in "\${@:3}"; do grep -qx "\$p" "$tmp/installed" && echo "ii  \$p" || echo "dpkg-query: no packages found matching \$p" >&2; done
exit 0
EOF
cat >"$tmp/stubs/apt-get" <<EOF
#!/usr/bin/env bash
[[ "\$1" == update ]] && exit 0
shift 4  # install -y -qq --no-install-recommends
printf '%s\n' "\$@" >>"$tmp/installed"
echo "\$*" >>"$tmp/installs"
EOF
chmod +x "$tmp/stubs/"*

# install [SANITIZE] GROUPS...: the set-up's check for these groups in a build folder of the test.
install() {
  local sanitize=$1
  shift
  rm -f "$tmp/queries" "$tmp/installs"
  (
    export PATH="$tmp/stubs:$PATH" BUILD_DIR="$tmp/build" SANITIZE=$sanitize
    source "$tmp/tree/tools/setup.sh" --functions
    qev_install_packages "$@" >/dev/null
  ) || fail "the check for $* failed"
}
queries() { [[ -f "$tmp/queries" ]] && wc -l <"$tmp/queries" || echo 0; }
installs() { cat "$tmp/installs" 2>/dev/null; }

install 0 runtime ukey
[[ "$(installs)" == "r1 u1 u2 b2" ]] || fail "a job's first check installed '$(installs)', not 'r1 u1 u2 b2'"
install 0 runtime ukey
(($(queries) == 0)) || fail "a second check of the same groups asked dpkg-query again"
install 0 ukey
(($(queries) == 0)) || fail "a check of groups checked before asked dpkg-query again"
install 0 runtime ukey test
(($(queries) == 1)) && [[ "$(installs)" == "t1" ]] || fail "a new group: $(queries) queries, installed '$(installs)', not 1 and 't1'"
install 1 runtime
[[ "$(installs)" == "s1" ]] || fail "SANITIZE=1 installed '$(installs)', not 's1'"
echo b3 >>"$tmp/tree/tools/packages.txt"
install 0 runtime
(($(queries) == 1)) && [[ "$(installs)" == "b3" ]] || fail "a changed list: $(queries) queries, installed '$(installs)', not 1 and 'b3'"
install 0 runtime
(($(queries) == 0)) || fail "the changed list was checked again"
((failed)) || echo "ok   packages: each group's missing ones installed once, the check remembered until the list or the groups change"

# The repository's list: each group a job names exists, and a job's groups leave the test servers out.
groups=$(grep -o '^\[[a-z]*\]' "$root/tools/packages.txt" | tr -d '[]' | tr '\n' ' ')
while IFS='|' read -r name _ _ _ needs _; do
  for g in $needs; do
    [[ " $groups " == *" $g "* ]] || fail "run.sh's job $name names the group $g, which tools/packages.txt lacks"
  done
done < <(sed -n 's/^  "\([a-z0-9_-]*|[^"]*\)"$/\1/p' "$root/run.sh")
ukey=$(
  source "$root/tools/setup.sh" --functions
  qev_packages_of build runtime ukey | tr '\n' ' '
)
[[ " $ukey " == *" dosfstools "* && " $ukey " != *" nginx "* && " $ukey " != *" chromium "* ]] ||
  fail "the ukey job's packages: $ukey"
((failed)) || echo "ok   run.sh's jobs name groups of tools/packages.txt; the ukey job's leave nginx and chromium out"
exit "$failed"
