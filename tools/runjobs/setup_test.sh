#!/usr/bin/env bash
# setup_test.sh ROOT: the set-up's package check (tools/setup.sh), with stand-ins for dpkg-query,
# apt-get, sudo and id: a job installs the missing packages of [build] and its own groups only; a
# check that found nothing missing is remembered and not made again until tools/packages.txt
# changes or a group not checked yet is asked; SANITIZE=1 adds [sanitize]. As a user: what set-up
# asks sudo to run, and a user without sudo. The states dpkg knows a package in, with its stand-in
# and with the real dpkg-query; a failing step names itself and its status. And every group a job
# of run.sh names is a group of the repository's tools/packages.txt. The real apt-get and sudo are
# never run, whoever runs the test and whether the machine has sudo or not.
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
# The stand-in dpkg-query answers as the real one does: the asked fields of each name in the
# "states" file ("STATE NAME"), and for a name it does not know a message on standard error and
# exit status 1; QEV_TEST_DPKG_FAIL makes it fail as on a locked or broken database. apt-get notes
# what it installs, which is installed from then on, and cannot find the names of "unavailable".
printf 'ii  b1\n' >"$tmp/states"
touch "$tmp/unavailable"
cat >"$tmp/stubs/dpkg-query" <<EOF
#!/usr/bin/env bash
echo asked >>"$tmp/queries"
if [[ -n "\${QEV_TEST_DPKG_FAIL:-}" ]]; then
  echo "dpkg-query: error: \$QEV_TEST_DPKG_FAIL" >&2
  exit 2
fi
[[ "\$1" == -W && "\$2" == -f=* ]] || { echo "dpkg-query: the test's stand-in takes -W -f=FORMAT" >&2; exit 2; }
format=\${2#-f=}
status=0
for p in "\${@:3}"; do
  state=\$(awk -v p="\$p" '\$NF == p { print substr(\$0, 1, 3); exit }' "$tmp/states")
  if [[ -z "\$state" ]]; then
    echo "dpkg-query: no packages found matching \$p" >&2
    status=1
    continue
  fi
  line=\${format//'\${db:Status-Abbrev}'/\$state}
  line=\${line//'\${Package}'/\$p}
  printf '%b' "\$line"
done
exit \$status
EOF
cat >"$tmp/stubs/apt-get" <<EOF
#!/usr/bin/env bash
echo "\$*" >>"$tmp/apt-calls"
echo "\${DEBIAN_FRONTEND:-unset}" >>"$tmp/apt-frontends"
[[ "\$1" == update ]] && exit "\${QEV_TEST_UPDATE_STATUS:-0}"
shift 4  # install -y -qq --no-install-recommends
status=0
for p in "\$@"; do
  grep -qx "\$p" "$tmp/unavailable" && { echo "E: Unable to locate package \$p" >&2; status=100; }
done
((status)) && exit \$status
for p in "\$@"; do printf 'ii  %s\n' "\$p" >>"$tmp/states"; done
echo "\$*" >>"$tmp/installs"
EOF
# id answers -u with QEV_TEST_UID: root (0) unless a check asks for a user, whoever runs the test.
cat >"$tmp/stubs/id" <<'EOF'
#!/usr/bin/env bash
[[ "$1" == -u ]] && { echo "${QEV_TEST_UID:-0}"; exit 0; }
exec /usr/bin/id "$@"
EOF
# sudo as Debian's: it resets the environment but for the variables on its command line, sets PATH
# to its secure_path and looks a command named without a folder up there. It notes what it is asked
# to run and runs only the test's stand-ins: anything else (such as the machine's apt-get, which
# secure_path finds for the name) is noted and refused. QEV_TEST_SUDO_STATUS makes it fail as on a
# wrong password.
cat >"$tmp/stubs/sudo" <<EOF
#!/usr/bin/env bash
echo "\$*" >>"$tmp/sudo-calls"
if [[ -n "\${QEV_TEST_SUDO_STATUS:-}" ]]; then
  echo "sudo: a password is required" >&2
  exit "\$QEV_TEST_SUDO_STATUS"
fi
secure=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
vars=()
while [[ "\${1:-}" == [A-Za-z_]*=* ]]; do vars+=("\$1"); shift; done
name=\$1
shift
command=\$name
[[ "\$name" == */* ]] || command=\$(PATH=\$secure command -v "\$name") || command="\$name (not on secure_path)"
if [[ "\$command" != "$tmp/stubs/"* ]]; then
  echo "\$name: \$command" >>"$tmp/sudo-refused"
  echo "sudo (the test's stand-in): not running \$command" >&2
  exit 1
fi
exec env -i PATH="\$secure" "\${vars[@]}" "\$command" "\$@"
EOF
chmod +x "$tmp/stubs/"*
# A PATH without sudo: the stand-ins but sudo, and links to the tools set-up runs.
mkdir "$tmp/nosudo" "$tmp/tools"
for p in "$tmp/stubs/"*; do [[ "${p##*/}" == sudo ]] || ln -s "$p" "$tmp/nosudo/"; done
for p in bash dirname awk sha256sum head sed mktemp rm cat mkdir nproc; do ln -s "$(command -v "$p")" "$tmp/tools/"; done
with_sudo="$tmp/stubs:$PATH"
without_sudo="$tmp/nosudo:$tmp/tools"

# check [SANITIZE] GROUPS...: the set-up's check for these groups in a build folder of the test;
# its output in "out", its exit status in "status". PATH is $search (default: the stand-ins, then
# the caller's PATH).
check() {
  local sanitize=$1
  shift
  rm -f "$tmp/queries" "$tmp/installs" "$tmp/apt-calls" "$tmp/apt-frontends" "$tmp/sudo-calls" "$tmp/sudo-refused"
  (
    export PATH="${search:-$with_sudo}" BUILD_DIR="$tmp/build" SANITIZE=$sanitize
    source "$tmp/tree/tools/setup.sh" --functions
    qev_install_packages "$@"
  ) >"$tmp/out" 2>&1
  echo $? >"$tmp/status"
}
install() {
  check "$@"
  [[ "$(cat "$tmp/status")" == 0 ]] || fail "the check for ${*:2} failed (exit status $(cat "$tmp/status")): $(cat "$tmp/out")"
}
queries() { [[ -f "$tmp/queries" ]] && wc -l <"$tmp/queries" || echo 0; }
installs() { cat "$tmp/installs" 2>/dev/null; }

install 0 runtime ukey
[[ "$(installs)" == "r1 u1 u2 b2" ]] || fail "a job's first check installed '$(installs)', not 'r1 u1 u2 b2'"
[[ "$(sort -u "$tmp/apt-frontends" 2>/dev/null)" == noninteractive ]] ||
  fail "as root, apt-get ran with DEBIAN_FRONTEND '$(cat "$tmp/apt-frontends" 2>/dev/null)', not noninteractive"
[[ ! -f "$tmp/sudo-calls" ]] || fail "as root, set-up asked sudo: $(cat "$tmp/sudo-calls")"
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

# As a user: the missing packages through sudo, which is given apt-get's path (its secure_path
# would find the machine's own apt-get for the name) and the frontend (it resets the environment).
before=$failed
failed=0
rm -rf "$tmp/build"
printf '[build]\nb1\nb2\n' >"$tmp/tree/tools/packages.txt"
printf 'ii  b1\n' >"$tmp/states"
QEV_TEST_UID=1000 check 0
[[ "$(cat "$tmp/status")" == 0 && "$(installs)" == b2 ]] ||
  fail "as a user with sudo: exit status $(cat "$tmp/status"), installed '$(installs)', not 0 and 'b2': $(cat "$tmp/out")"
[[ "$(cat "$tmp/sudo-calls" 2>/dev/null)" == "DEBIAN_FRONTEND=noninteractive $tmp/stubs/apt-get update -qq
DEBIAN_FRONTEND=noninteractive $tmp/stubs/apt-get install -y -qq --no-install-recommends b2" ]] ||
  fail "as a user, set-up asked sudo to run: '$(cat "$tmp/sudo-calls" 2>/dev/null)'"
[[ ! -f "$tmp/sudo-refused" ]] || fail "sudo would have run what its secure_path finds: $(cat "$tmp/sudo-refused")"
[[ "$(sort -u "$tmp/apt-frontends" 2>/dev/null)" == noninteractive ]] ||
  fail "through sudo, apt-get ran with DEBIAN_FRONTEND '$(cat "$tmp/apt-frontends" 2>/dev/null)', not noninteractive"
grep -qxF "setup: asking sudo to run: DEBIAN_FRONTEND=noninteractive $tmp/stubs/apt-get update -qq, then install -y -qq --no-install-recommends with these packages" "$tmp/out" ||
  fail "set-up does not say what it asks sudo to run: $(cat "$tmp/out")"
# Nothing missing: neither sudo nor apt-get is asked, with sudo or without it.
printf 'ii  b1\nii  b2\n' >"$tmp/states"
for search in "$with_sudo" "$without_sudo"; do
  rm -rf "$tmp/build"
  QEV_TEST_UID=1000 check 0
  [[ "$(cat "$tmp/status")" == 0 && ! -f "$tmp/sudo-calls" && ! -f "$tmp/apt-calls" && -f "$tmp/build/qev-packages" ]] ||
    fail "as a user with nothing missing (PATH $search): exit status $(cat "$tmp/status"), sudo asked '$(cat "$tmp/sudo-calls" 2>/dev/null)', apt-get '$(cat "$tmp/apt-calls" 2>/dev/null)': $(cat "$tmp/out")"
done
unset search
# expect_user_failure STATUS LINE WHAT: the last check ended with STATUS, printed LINE, ran no
# apt-get and was not remembered.
expect_user_failure() {
  [[ "$(cat "$tmp/status")" == "$1" ]] && grep -qxF "$2" "$tmp/out" && [[ ! -f "$tmp/build/qev-packages" && ! -f "$tmp/apt-calls" ]] ||
    fail "$3: exit status $(cat "$tmp/status"), not $1, or no line '$2', or apt-get ran ('$(cat "$tmp/apt-calls" 2>/dev/null)'), or remembered: $(cat "$tmp/out")"
}
# Something missing and no sudo: the step fails, named, after naming what is missing.
echo b3 >>"$tmp/tree/tools/packages.txt"
rm -rf "$tmp/build"
search=$without_sudo QEV_TEST_UID=1000 check 0
expect_user_failure 1 "setup: installing packages (as neither root nor with sudo) failed (exit status 1)" "a user without sudo"
grep -qxF "setup: installing b3" "$tmp/out" || fail "a user without sudo is not told what is missing: $(cat "$tmp/out")"
# sudo refusing (a wrong password): the step through sudo fails with sudo's status.
QEV_TEST_SUDO_STATUS=1 QEV_TEST_UID=1000 check 0
expect_user_failure 1 "setup: sudo apt-get update failed (exit status 1)" "sudo refusing"
((failed)) || echo "ok   as a user: sudo runs apt-get by its path with the frontend; without sudo, nothing missing passes and something missing fails"
((failed |= before))

# Each state dpkg may know a package in: installed ones (on hold too) are left alone; the others,
# and names it has never seen, are installed, and those it has a part of are named.
rm -rf "$tmp/build"
cat >"$tmp/tree/tools/packages.txt" <<'EOF'
[build]
p-ii
p-hold
p-un
p-rc
p-unpacked
p-halfconf
p-reinst
p-unknown
EOF
printf '%s\n' 'ii  p-ii' 'hi  p-hold' 'un  p-un' 'rc  p-rc' 'iU  p-unpacked' 'iF  p-halfconf' 'iiR p-reinst' >"$tmp/states"
states=$(
  export PATH="$tmp/stubs:$PATH"
  source "$tmp/tree/tools/setup.sh" --functions
  qev_package_states p-ii p-hold p-un p-rc p-unpacked p-halfconf p-reinst p-unknown | tr '\n' ','
)
[[ "$states" == "ii p-ii,hi p-hold,un p-un,rc p-rc,iU p-unpacked,iF p-halfconf,iiR p-reinst,unknown p-unknown," ]] ||
  fail "the states dpkg gives: '$states'"
install 0
[[ "$(installs)" == "p-un p-rc p-unpacked p-halfconf p-reinst p-unknown" ]] ||
  fail "of packages in every state, installed '$(installs)'"
grep -qx 'setup: of these, dpkg has only a part of: p-rc (rc) p-unpacked (iU) p-halfconf (iF) p-reinst (iiR)' "$tmp/out" ||
  fail "the partly installed ones are not named: $(cat "$tmp/out")"
((failed)) || echo "ok   packages: installed, known but not installed, partly installed and unknown ones told apart"

# The real dpkg-query, with only apt-get stood in: a name no machine has installed is installed,
# one every Debian machine has is not.
rm -rf "$tmp/build" "$tmp/stubs/dpkg-query"
printf '[build]\ncoreutils\nqev-test-no-such-package\n' >"$tmp/tree/tools/packages.txt"
install 0
[[ "$(installs)" == "qev-test-no-such-package" ]] ||
  fail "with the real dpkg-query, installed '$(installs)', not 'qev-test-no-such-package'"
((failed)) || echo "ok   packages: the real dpkg-query's answer for a name it does not know"

# A failing step says which, with its status, and the check is not remembered as done.
printf '[build]\ncoreutils\nqev-test-gone\n' >"$tmp/tree/tools/packages.txt"
echo qev-test-gone >"$tmp/unavailable"
# expect_failure STATUS LINE WHAT: the last check ended with STATUS and printed LINE.
expect_failure() {
  [[ "$(cat "$tmp/status")" == "$1" ]] && grep -qxF "$2" "$tmp/out" && [[ ! -f "$tmp/build/qev-packages" ]] ||
    fail "$3: exit status $(cat "$tmp/status"), not $1, or no line '$2', or remembered: $(cat "$tmp/out")"
}
rm -rf "$tmp/build"
check 0
expect_failure 100 "setup: apt cannot find the package qev-test-gone (tools/packages.txt)" "a package apt cannot find"
expect_failure 100 "setup: apt-get install failed (exit status 100)" "a package apt cannot find"
QEV_TEST_UPDATE_STATUS=100 check 0
expect_failure 100 "setup: apt-get update failed (exit status 100)" "a failed apt-get update"
cp "$tmp/stubs/apt-get" "$tmp/stubs/dpkg-query"  # any program: the stand-in below fails first
cat >"$tmp/stubs/dpkg-query" <<'EOF'
#!/usr/bin/env bash
echo "dpkg-query: error: the package database is locked" >&2
exit 2
EOF
check 0
expect_failure 2 "setup: the package check (dpkg-query) failed (exit status 2)" "a failed dpkg-query"
grep -qxF "setup: dpkg-query: dpkg-query: error: the package database is locked" "$tmp/out" ||
  fail "a failed dpkg-query's message is not shown: $(cat "$tmp/out")"
# Configure and build: a tree without a CMakeLists.txt, and a folder never configured.
out=$(
  export BUILD_DIR="$tmp/build"
  source "$tmp/tree/tools/setup.sh" --functions
  qev_configure 2>&1
  echo "went on"
)
status=$?
((status != 0)) && [[ "$out" == *"setup: configure (cmake, $tmp/build) failed (exit status $status)"* && "$out" != *"went on"* ]] ||
  fail "a failed configure: exit status $status: $out"
out=$(
  export BUILD_DIR="$tmp/never-configured"
  source "$tmp/tree/tools/setup.sh" --functions
  qev_build some_target 2>&1
  echo "went on"
)
status=$?
((status != 0)) && [[ "$out" == *"setup: build (cmake --build $tmp/never-configured) failed (exit status $status)"* && "$out" != *"went on"* ]] ||
  fail "a failed build: exit status $status: $out"
# Any other failing command of a script that uses the set-up names itself.
printf 'set -euo pipefail\nsource "$1" --functions\nmkdir "$2/no/such/folder"\necho "went on"\n' >"$tmp/user.sh"
out=$(bash "$tmp/user.sh" "$tmp/tree/tools/setup.sh" "$tmp" 2>&1)
status=$?
((status == 1)) && [[ "$out" == *"user.sh: \"mkdir \"\$2/no/such/folder\"\" ($tmp/user.sh: line 3) failed (exit status 1)" ]] ||
  fail "another failing command: exit status $status: $out"
((failed)) || echo "ok   set-up: a failing query, update, install, configure, build or other command names itself and its status"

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
