#!/usr/bin/env python3
"""Every file outside the checkout and the build folder that the build reads must come from a
package that tools/packages.txt brings to a minimal Debian 12: a file that only this machine carries
(a package installed for another reason, a file made by hand) breaks the build on a fresh machine.

usage: check_packages.py BUILD_DIR SOURCE_DIR PACKAGES_TXT [NINJA]

The files: the build graph's inputs (build.ninja) and the headers ninja recorded for what was built
(its deps log; a tree built in part has recorded only that part). Their packages: dpkg's file lists.
What packages.txt brings: apt's simulated install of every package it names, without recommends,
on a machine with nothing installed, together with the minimal base (what debootstrap's minbase
installs: the required packages and apt); remembered in BUILD_DIR until packages.txt or apt's
lists change. A file of no package fails too (made by hand or by a script, a fresh machine lacks
it); the checkout's and the build folder's files, by whatever name the build reads them, are its own.

Exit status: 0 every file is brought, 1 a file is not (one line each, naming it and its package),
77 apt has no package lists to compute the set from (skipped), 2 the check could not run.
"""
import collections
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
# Part of the cache key: a change of how the set is computed computes it again.
SET_RECIPE = 'apt-get -s install --no-install-recommends, v1'
# debootstrap's minbase: the required packages of the machine's architecture and apt; a merged
# /usr is debootstrap's own doing, for which it installs usr-is-merged (not the usrmerge converter
# that apt would otherwise pick for init-system-helpers). (apt's ?architecture(native) leaves out
# most of them: the name of the architecture is given.)
MINBASE = ['?and(?priority(required),?architecture({arch}))', 'apt', 'usr-is-merged']
USR_MERGED = ('bin', 'sbin', 'lib', 'lib32', 'lib64', 'libx32')
# A file the build reads: the name ninja gives it, a target that reads it (None: not known yet),
# whether the build graph names it (or only the deps log).
Read = collections.namedtuple('Read', 'name target in_graph')


def say(line):
    print('pkgcheck: ' + line, flush=True)


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def apt_dirs():
    """apt's lists folder and dpkg's status file, as apt is configured (APT_CONFIG included)."""
    out = run(['apt-config', 'shell', 'LISTS', 'Dir::State::lists/d', 'STATUS', 'Dir::State::status/f'])
    found = dict(re.findall(r"^(LISTS|STATUS)='(.*)'$", out.stdout, re.M))
    return found.get('LISTS', '/var/lib/apt/lists/'), found.get('STATUS', '/var/lib/dpkg/status')


def package_lists(lists_dir):
    try:
        names = sorted(os.listdir(lists_dir))
    except OSError:
        return []
    return [n for n in names if re.search(r'_Packages(\.\w+)?$', n)]


def listed_packages(path):
    names = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if line and not line.startswith('['):
                names.append(line.split()[0])
    return names


def brought_packages(packages_txt, lists_dir, build_dir):
    """The packages apt installs for packages.txt on a minimal Debian 12, and whether they came
    from the cache."""
    with open(packages_txt, 'rb') as f:
        content = f.read()
    arch = run(['dpkg', '--print-architecture']).stdout.strip()
    key = hashlib.sha256(f'{SET_RECIPE} {MINBASE} {arch}\0'.encode() + content)
    for name in sorted(os.listdir(lists_dir)):
        try:
            st = os.stat(os.path.join(lists_dir, name))
        except OSError:
            continue
        key.update(f'\0{name} {st.st_size} {st.st_mtime_ns}'.encode())
    key = key.hexdigest()
    cache = os.path.join(build_dir, 'qev-pkgcheck-set.json')
    try:
        with open(cache, encoding='utf-8') as f:
            kept = json.load(f)
        if kept.get('key') == key:
            return set(kept['packages']), True
    except (OSError, ValueError, KeyError):
        pass
    wanted = listed_packages(packages_txt)
    base = [p.format(arch=arch) for p in MINBASE]
    with tempfile.TemporaryDirectory(prefix='qev-pkgcheck-') as tmp:
        empty = os.path.join(tmp, 'status')
        open(empty, 'w').close()
        # From nothing installed; apt's caches stay in memory (this machine's are for its own status).
        sim = run(['apt-get', '-s', '-q', '-o', 'Dir::State::status=' + empty, '-o', 'Dir::Cache::pkgcache=',
                   '-o', 'Dir::Cache::srcpkgcache=', 'install', '--no-install-recommends', *base, *wanted],
                  env=dict(os.environ, LC_ALL='C'))
    if sim.returncode != 0:
        for line in sim.stderr.splitlines() + sim.stdout.splitlines():
            if line.startswith('E: ') or re.match(r'^ \S+ : Depends', line):
                say('apt: ' + line)
        say(f'FAIL apt cannot install the packages of {packages_txt} on a minimal Debian 12 '
            f'(apt-get -s exit status {sim.returncode})')
        sys.exit(1)
    brought = {m.split(':')[0] for m in re.findall(r'^Inst (\S+)', sim.stdout, re.M)}
    tmp_cache = f'{cache}.{os.getpid()}'
    with open(tmp_cache, 'w', encoding='utf-8') as f:
        json.dump({'key': key, 'packages': sorted(brought)}, f)
    os.replace(tmp_cache, cache)
    return brought, False


def ninja_lines(ninja, build_dir, *args):
    out = run([ninja, '-C', build_dir, *args])
    if out.returncode != 0:
        tool = args[args.index('-t') + 1]
        say(f'cannot read the build ({ninja} -C {build_dir} -t {tool}): {out.stderr.strip()}')
        sys.exit(2)
    return out.stdout.splitlines()


def read_files(ninja, build_dir):
    """The files the build reads, as ninja names them: {name: a target that reads it} from the
    deps log, and the set of the build graph's inputs."""
    recorded, target = {}, None
    # -n: ninja then only reads the deps log (it would otherwise open it for writing and may
    # rewrite it).
    for line in ninja_lines(ninja, build_dir, '-n', '-t', 'deps'):
        if not line.strip():
            continue
        if not line[0].isspace():
            target = line.split(': #deps')[0]
        else:
            recorded.setdefault(line.strip(), target)
    # The graph's roots lead to every build statement; their inputs are every file it names.
    roots = [line.rsplit(': ', 1)[0] for line in ninja_lines(ninja, build_dir, '-t', 'targets')]
    graph = {line.strip() for line in ninja_lines(ninja, build_dir, '-t', 'inputs', *roots)}
    return recorded, graph


def inside(path, folders):
    return any(path == d or path.startswith(d + os.sep) for d in folders)


def aliases(path):
    """The path and its other name across a merged /usr (dpkg lists a file under the name its
    package ships it: /lib/x86_64-linux-gnu/libc.so.6, read as /usr/lib/...)."""
    parts = path.split('/')
    if len(parts) > 2 and parts[1] == 'usr' and parts[2] in USR_MERGED:
        return (path, path[len('/usr'):])
    if len(parts) > 1 and parts[1] in USR_MERGED:
        return (path, '/usr' + path)
    return (path,)


def owners_of(paths, dpkg_info):
    """{path: {package}} of the given paths, from dpkg's file lists."""
    owners = {}
    for name in os.listdir(dpkg_info):
        if not name.endswith('.list'):
            continue
        package = name[:-len('.list')].split(':')[0]
        with open(os.path.join(dpkg_info, name), encoding='utf-8', errors='surrogateescape') as f:
            for line in f.read().split('\n'):
                if line in paths:
                    owners.setdefault(line, set()).add(package)
    return owners


def main():
    if len(sys.argv) not in (4, 5):
        sys.stderr.write('usage: check_packages.py BUILD_DIR SOURCE_DIR PACKAGES_TXT [NINJA]\n')
        return 2
    start = time.monotonic()
    build_dir, source_dir, packages_txt = (os.path.abspath(a) for a in sys.argv[1:4])
    ninja = sys.argv[4] if len(sys.argv) == 5 else 'ninja'
    shown_list = packages_txt
    if inside(packages_txt, [source_dir]):
        shown_list = os.path.relpath(packages_txt, source_dir)

    for tool in ('apt-get', 'apt-config', 'dpkg'):
        if not shutil.which(tool):
            say(f'no {tool} on this machine (not a Debian machine): nothing to check against; skipped')
            return SKIPPED
    lists_dir, status = apt_dirs()
    if not package_lists(lists_dir):
        say(f'apt has no package lists in {lists_dir} (apt-get update fills them): '
            'nothing to compute what packages.txt brings from; skipped')
        return SKIPPED
    dpkg_info = os.path.join(os.path.dirname(status), 'info')
    if not os.path.isdir(dpkg_info):
        say(f'no dpkg database at {dpkg_info}: no owners of files to look up; skipped')
        return SKIPPED

    # Files of the checkout and the build folder are the build's own, whichever name reaches them.
    own = sorted({os.path.normpath(d) for d in (source_dir, build_dir)} |
                 {os.path.realpath(d) for d in (source_dir, build_dir)})
    recorded, graph = read_files(ninja, build_dir)
    files = {}  # {path: Read}
    for given in sorted(set(recorded) | graph):
        path = os.path.normpath(os.path.join(build_dir, given))
        if inside(path, own) or inside(os.path.realpath(path), own):
            continue
        was = files.get(path, Read(given, None, False))
        files[path] = Read(was.name, was.target or recorded.get(given), was.in_graph or given in graph)
    names = {p: (set(aliases(p)), set(aliases(os.path.realpath(p)))) for p in files}
    owners = owners_of(set().union(*(a | r for a, r in names.values())), dpkg_info)
    brought, cached = brought_packages(packages_txt, lists_dir, build_dir)

    def reader(path):
        target = files[path].target
        if target is None:
            query = run([ninja, '-C', build_dir, '-t', 'query', files[path].name]).stdout
            outputs = query.split('  outputs:\n', 1)
            target = outputs[1].split('\n', 1)[0].strip() if len(outputs) == 2 else None
        return f' (read for {target})' if target else ''

    findings, gone, packages, missing = 0, [], set(), set()
    for path in sorted(files):
        literal, real = names[path]
        literal_owners = set().union(*(owners.get(a, set()) for a in literal))
        real_owners = set().union(*(owners.get(a, set()) for a in real))
        packages |= literal_owners | real_owners
        if not os.path.exists(path):
            if not files[path].in_graph:
                gone.append(path)  # only in the deps log: rebuilt, its target reads what it reads now
                continue
            say(f'FAIL {path}{reader(path)} is missing: no package of this machine has it')
            findings += 1
        elif not literal_owners and not real_owners:
            say(f'FAIL {path}{reader(path)} comes from no package (made on this machine)')
            findings += 1
        # A symbolic link and the file it names may come from two packages (libz.so of zlib1g-dev,
        # libz.so.1 of zlib1g): the build needs both.
        lacking = set()
        for found in (literal_owners, real_owners):
            if found and not found & brought:
                lacking |= found
        for package in sorted(lacking):
            say(f'FAIL {path}{reader(path)} is in the package {package}, which {shown_list} does not bring')
            missing.add(package)
            findings += 1
    in_graph = sum(1 for f in files.values() if f.in_graph)
    say(f'checked {len(files)} files outside the checkout and the build folder that the build reads '
        f'({in_graph} named by the build graph, {len(files) - in_graph} more recorded by ninja for what was '
        f'built), of {len(packages)} packages, against the {len(brought)} packages that {shown_list} brings '
        f'to a minimal Debian 12 ({"remembered" if cached else "computed by apt"})')
    if gone:
        say(f'{len(gone)} files that ninja recorded are gone (their targets are out of date), e.g. {gone[0]}')
    elapsed = time.monotonic() - start
    if findings:
        say(f'{findings} findings; packages that {shown_list} lacks: {" ".join(sorted(missing)) or "none"} '
            f'({elapsed:.1f} s)')
        return 1
    say(f'every file comes from a package that {shown_list} brings ({elapsed:.1f} s)')
    return 0


if __name__ == '__main__':
    sys.exit(main())
