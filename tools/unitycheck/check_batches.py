#!/usr/bin/env python3
"""Test programs and component libraries compile in batches: one translation unit that includes
several source files. A file-local name two files of a batch define is a compile error when the two
agree, but a function of the same name with another signature becomes a silent overload, and a call
in one file may then pick the other file's function. This check finds every function name that two
files of one batch define at file scope, so that one of them moves to QEV_UNITY_TESTS_ALONE or
QEV_UNITY_LIBS_ALONE.

Usage: check_batches.py BUILD_DIR   (exit 1 and one line per finding when there is one)
"""
import collections
import pathlib
import re
import sys

# A definition's first line at file scope: a return type, the name, an opening parenthesis, and no
# semicolon (a declaration) or '=' before it (a variable).
DEFINITION = re.compile(
    r'^(?:static\s+|inline\s+|constexpr\s+|template\s*<[^>]*>\s*)*'
    r'[A-Za-z_][\w:<>,\s*&]*?[\s*&]([A-Za-z_]\w*)\s*\([^;]*$')
NOT_FUNCTIONS = {'TEST', 'TEST_F', 'TEST_P', 'TYPED_TEST', 'INSTANTIATE_TEST_SUITE_P', 'MOCK_METHOD',
                 'if', 'for', 'while', 'switch', 'return'}


def file_scope_functions(path):
    names = set()
    for line in path.read_text(errors='replace').splitlines():
        if not line or line[0] in ' \t#/{}':
            continue
        m = DEFINITION.match(line)
        if m and m.group(1) not in NOT_FUNCTIONS and '=' not in line.split('(')[0]:
            names.add(m.group(1))
    return names


def main():
    build = pathlib.Path(sys.argv[1])
    findings = 0
    # The batches the build files name (a batch of an earlier configuration may linger on disk).
    ninja = (build / 'build.ninja').read_text(errors='replace')
    # A batch's object is CMakeFiles/<target>.dir/<path of the batch below the folder>.o.
    batches = sorted({build / folder / path for folder, path in
                      re.findall(r'^build (\S*?)/?CMakeFiles/[^/\s]+\.dir/(batches/[^/\s]+/batch_\d+\.cpp)\.o:',
                                 ninja, re.MULTILINE)})
    for batch in batches:
        # Each file is included by its path relative to the batch.
        files = [(batch.parent / f).resolve() for f in re.findall(r'#include "([^"]+)"', batch.read_text())]
        where = collections.defaultdict(list)
        for f in files:
            for name in file_scope_functions(f):
                where[name].append(f.name)
        for name, defined_in in sorted(where.items()):
            if len(defined_in) > 1:
                findings += 1
                print(f'{batch.parent.name}: {name} is defined in {", ".join(defined_in)}')
    print(f'{len(batches)} batches, {findings} shared function names')
    return 1 if findings else 0


if __name__ == '__main__':
    sys.exit(main())
