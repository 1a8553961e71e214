#!/usr/bin/env python3
"""The build targets that the tests ctest would pick with the given arguments need.

usage: test_targets.py BUILD_DIR [CTEST_ARGS...]

Prints the targets, one per line, for ./test.sh to build before it runs those tests. A test needs
the targets whose files its command names or it requires (REQUIRED_FILES), from the map the
configuration writes (qev-target-files.txt); a GoogleTest program not built yet stands in ctest as
PROGRAM_NOT_BUILT under its label, and with -R also when a suite its sources name matches
(qev-test-programs.txt). Exits 2 when ctest cannot list the tests.
"""
import json
import os
import re
import subprocess
import sys

# ctest's options that take a value (the value is not a test selection of its own).
REGEX_OPTIONS = ("-R", "--tests-regex")


def listed(build_dir, args):
    """The tests ctest picks with `args`, as its JSON listing gives them."""
    run = subprocess.run(["ctest", "-N", "--show-only=json-v1", *args], cwd=build_dir,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        sys.stderr.write(run.stderr)
        sys.exit(2)
    return json.loads(run.stdout).get("tests", [])


# One argument of a CMake command: [=[bracketed]=], "quoted" or plain.
ARGUMENT = re.compile(r'\[(=*)\[(.*?)\]\1\]|"((?:[^"\\]|\\.)*)"|([^\s()"]+)')


def arguments(text):
    return [m.group(2) if m.group(2) is not None else
            m.group(3).replace('\\"', '"') if m.group(3) is not None else m.group(4)
            for m in ARGUMENT.finditer(text)]


def commands(build_dir):
    """Each test's command as the configuration wrote it (ctest leaves out the command of a test
    whose program is not built yet)."""
    found, folders = {}, [build_dir]
    while folders:
        folder = folders.pop()
        try:
            with open(os.path.join(folder, "CTestTestfile.cmake"), encoding="utf-8") as f:
                lines = f.read().splitlines()
        except OSError:
            continue
        for line in lines:
            if line.startswith("add_test(") and line.endswith(")"):
                words = arguments(line[len("add_test("):-1])
                if words:
                    found[words[0]] = words[1:]
            elif line.startswith("subdirs(") and line.endswith(")"):
                folders += [os.path.join(folder, w) for w in arguments(line[len("subdirs("):-1])]
    return found


def read_pairs(path):
    pairs = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if words:
                pairs[words[0]] = words[1:]
    return pairs


def without_regex(args):
    """`args` less -R and its value; and that value (None when there is none)."""
    rest, regex, i = [], None, 0
    while i < len(args):
        if args[i] in REGEX_OPTIONS and i + 1 < len(args):
            regex = args[i + 1]
            i += 2
            continue
        rest.append(args[i])
        i += 1
    return rest, regex


def needed(build_dir, args):
    files = {path: words[0] for path, words in
             read_pairs(os.path.join(build_dir, "qev-target-files.txt")).items() if words}
    programs = read_pairs(os.path.join(build_dir, "qev-test-programs.txt"))
    written = commands(build_dir)
    targets = set()

    def add(test):
        name = test.get("name", "")
        if name.endswith("_NOT_BUILT") and name[:-len("_NOT_BUILT")] in programs:
            targets.add(name[:-len("_NOT_BUILT")])
        words = list(test.get("command") or written.get(name, []))
        for prop in test.get("properties", []):
            if prop.get("name") == "REQUIRED_FILES":
                words += prop.get("value", [])
        for word in words:
            # An argument such as --deliverable FILE=LIST names its file before the '='.
            for part in word.split("="):
                if part in files:
                    targets.add(files[part])

    for test in listed(build_dir, args):
        add(test)
    rest, regex = without_regex(args)
    if regex is not None:
        # Programs not built yet: their suites are not tests yet, but their sources name them.
        try:
            matches = re.compile(regex).search
        except re.error:
            matches = lambda suite: True  # a regex of ctest's that Python reads otherwise: all
        for test in listed(build_dir, rest):
            name = test.get("name", "")
            program = name[:-len("_NOT_BUILT")] if name.endswith("_NOT_BUILT") else None
            if program in programs and any(matches(s) for s in programs[program]):
                add(test)
    return sorted(targets)


def main():
    if len(sys.argv) < 2:
        sys.stderr.write("usage: test_targets.py BUILD_DIR [CTEST_ARGS...]\n")
        return 2
    for target in needed(sys.argv[1], sys.argv[2:]):
        print(target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
