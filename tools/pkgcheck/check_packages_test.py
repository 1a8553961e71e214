#!/usr/bin/env python3
"""The package check on small made-up trees: a checkout with its packages.txt and a build folder
whose build graph and ninja deps log name files of this machine's packages (those of
tools/packages.txt's [build], so on every machine that builds). It must name a file of a package the
list lacks with that package, pass when the list brings every package, keep no set computed for
another list, name files of no package and missing ones, leave the checkout's files alone whatever
name reaches them, and skip (never pass) where apt has no package lists.

usage: check_packages_test.py CHECK NINJA
"""
import os
import shutil
import subprocess
import sys
import tempfile

CHECK, NINJA = sys.argv[1], sys.argv[2]

# A compile that records a header in the deps log, as a compiler's depfile does, and a link whose
# inputs the build graph names.
BUILD_NINJA = """rule cc
  command = printf '%s: %s\\n' $out $hdr > $out.d && touch $out
  depfile = $out.d
  deps = gcc
rule link
  command = touch $out
build a.o: cc {src}/a.c
  hdr = {header}
build app: link a.o | {inputs}
default app
"""


def dpkg_file(package, suffix):
    out = subprocess.run(['dpkg', '-L', package], stdout=subprocess.PIPE, text=True).stdout.split('\n')
    found = [line for line in out if line.endswith(suffix)]
    if not found:
        sys.exit(f'FAIL the fixture needs {package} installed (tools/packages.txt [build]): no ...{suffix}')
    return found[0]


def has_lists():
    out = subprocess.run(['apt-config', 'shell', 'L', 'Dir::State::lists/d'], stdout=subprocess.PIPE,
                         text=True)
    lists = out.stdout.strip()[len("L='"):-1] or '/var/lib/apt/lists/'
    return any('_Packages' in name for name in os.listdir(lists)) if os.path.isdir(lists) else False


def main():
    if not shutil.which('dpkg'):
        print('no dpkg on this machine (not a Debian machine): no packages to make the trees of')
        return 77
    top = tempfile.mkdtemp(prefix='qev-pkgcheck-test-')
    try:
        return cases(top)
    finally:
        shutil.rmtree(top)


def cases(top):
    src = os.path.join(top, 'src')
    os.makedirs(src)
    open(os.path.join(src, 'a.c'), 'w').close()
    elsewhere = os.path.join(top, 'elsewhere')
    os.makedirs(elsewhere)
    made = os.path.join(elsewhere, 'made.h')  # on no package's list
    open(made, 'w').close()
    os.symlink(src, os.path.join(top, 'src-link'))  # another name of the checkout
    header = dpkg_file('zlib1g-dev', '/include/zlib.h')
    link = dpkg_file('zlib1g-dev', '/libz.so')  # a link of zlib1g-dev to a file of zlib1g
    # bash's list names /bin/bash: found through the merged /usr.
    graph = ['/usr/bin/bash', link, shutil.which(NINJA) or NINJA]
    empty_lists = os.path.join(top, 'no-lists')
    os.makedirs(empty_lists)
    no_lists_conf = os.path.join(top, 'apt.conf')
    with open(no_lists_conf, 'w') as f:
        f.write(f'Dir::State::lists "{empty_lists}/";\n')

    # name, build folder, graph inputs, packages.txt, environment, exit status, what the output
    # must hold, what it must not.
    table = [
        ('a header and a link of a package the list lacks', 'build', graph, '[build]\nninja-build\n', {}, 1,
         [f'FAIL {header} (read for a.o) is in the package zlib1g-dev, which packages.txt does not bring',
          f'FAIL {link} (read for app) is in the package zlib1g-dev, which packages.txt does not bring',
          'checked 4 files outside the checkout and the build folder that the build reads (3 named by the '
          'build graph, 1 more recorded by ninja for what was built)',
          'packages that packages.txt lacks: zlib1g-dev'],
         ['bash', 'ninja-build', 'zlib1g,', 'zlib1g ']),
        ('the list brings them all', 'build', graph, '[build]  # x\nninja-build\n\n[test]\nzlib1g-dev  # z\n',
         {}, 0,
         ['checked 4 files', 'computed by apt', 'every file comes from a package that packages.txt brings'],
         ['FAIL']),
        ('the short list again: the set of the longer one is not kept for it', 'build', graph,
         '[build]\nninja-build\n', {}, 1,
         [f'FAIL {header} (read for a.o) is in the package zlib1g-dev'], []),
        ('the same list: the set is remembered', 'build', graph, '[build]\nninja-build\n', {}, 1,
         [f'FAIL {header} (read for a.o) is in the package zlib1g-dev', '(remembered)'], []),
        ('files of no package, missing ones, and the checkout by another name', 'build2',
         [made, os.path.join(elsewhere, 'gone.h'), os.path.join(top, 'src-link', 'a.c')],
         'ninja-build\nzlib1g-dev\n', {}, 1,
         [f'FAIL {made} (read for app) comes from no package (made on this machine)',
          f'FAIL {elsewhere}/gone.h (read for app) is missing: no package of this machine has it',
          'checked 2 files'],
         ['src-link']),
        ('no package lists: skipped', 'build', graph, 'ninja-build\n', {'APT_CONFIG': no_lists_conf}, 77,
         [f'apt has no package lists in {empty_lists}/', 'skipped'], ['FAIL', 'every file']),
    ]
    built, failed = set(), 0
    for name, folder, inputs, listed, env, want_status, want, unwanted in table:
        build = os.path.join(top, folder)
        if folder not in built:
            os.makedirs(build)
            with open(os.path.join(build, 'build.ninja'), 'w') as f:
                f.write(BUILD_NINJA.format(src=src, header=header, inputs=' '.join(inputs)))
            if all(os.path.exists(i) for i in inputs):
                subprocess.run([NINJA, '-C', build], check=True, stdout=subprocess.DEVNULL)
            built.add(folder)
        with open(os.path.join(src, 'packages.txt'), 'w') as f:
            f.write(listed)
        run = subprocess.run([sys.executable, CHECK, build, src, os.path.join(src, 'packages.txt'), NINJA],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             env=dict(os.environ, **env))
        if run.returncode == 77 and want_status != 77 and not has_lists():
            print(run.stdout, end='')
            print('this machine has no apt package lists: the cases that need them cannot run')
            return 77
        wrong = [f'exit status {run.returncode}, not {want_status}'] if run.returncode != want_status else []
        wrong += [f'no line holds "{w}"' for w in want if w not in run.stdout]
        wrong += [f'a line holds "{u}"' for u in unwanted if u in run.stdout]
        print(f'--- {name}: {"FAIL " + "; ".join(wrong) if wrong else "ok"}')
        print(run.stdout, end='')
        failed += bool(wrong)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
