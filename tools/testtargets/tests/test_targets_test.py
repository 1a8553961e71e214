#!/usr/bin/env python3
"""test_targets.py on a made-up build folder, with a stand-in ctest that picks tests by -L, -R and
-E as ctest does: each choice of tests gives the targets those tests need, and nothing else."""
import json
import os
import stat
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "test_targets.py")

# The tests the stand-in ctest knows: name, labels, command (None: not built, ctest gives none),
# required files.
TESTS = [
    ("a_tests_NOT_BUILT", ["comp/a"], None, []),
    ("b_tests_NOT_BUILT", ["comp/b"], None, []),
    ("script_runs_helper", ["tools/s"], None, []),
    ("env_runs_library", ["tools/s2"], ["/usr/bin/env", "X=1", "@/bin/libx.so"], []),
    ("symbols", ["tools/s3"], ["/bin/sh", "check.sh", "--deliverable", "@/bin/deliv=/src/list.txt"], []),
    ("needs_files", ["tools/s4"], ["/bin/sh", "x.sh"], ["@/bin/helper", "@/bin/libx.so"]),
    ("c_tests:SuiteThree,SuiteFour", ["comp/c"], ["@/bin/c_tests", "--gtest_filter=SuiteThree.*"], []),
    ("plain_script", ["tools/s5"], ["/bin/sh", "plain.sh"], []),
]

FAKE_CTEST = textwrap.dedent("""\
    #!/usr/bin/env python3
    import json, re, sys
    tests = json.load(open(%r))
    args, labels, names, excluded = sys.argv[1:], [], [], []
    for i, a in enumerate(args):
        if a == "-L": labels.append(args[i + 1])
        if a == "-R": names.append(args[i + 1])
        if a == "-E": excluded.append(args[i + 1])
    picked = [t for t in tests
              if all(any(re.search(l, x) for x in t["labels"]) for l in labels)
              and all(re.search(n, t["name"]) for n in names)
              and not any(re.search(e, t["name"]) for e in excluded)]
    out = []
    for t in picked:
        entry = {"name": t["name"], "properties": [{"name": "LABELS", "value": t["labels"]}]}
        if t["command"]:
            entry["command"] = t["command"]
        if t["required"]:
            entry["properties"].append({"name": "REQUIRED_FILES", "value": t["required"]})
        out.append(entry)
    print(json.dumps({"kind": "ctestInfo", "tests": out}))
    """)


class TestTargets(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory(prefix="test_targets_test.")
        self.build = self.temp.name
        b = self.build
        tests = [{"name": n, "labels": l, "command": [w.replace("@", b) for w in c] if c else None,
                  "required": [w.replace("@", b) for w in r]} for n, l, c, r in TESTS]
        with open(os.path.join(b, "tests.json"), "w") as f:
            json.dump(tests, f)
        os.mkdir(os.path.join(b, "stand-ins"))
        ctest = os.path.join(b, "stand-ins", "ctest")
        with open(ctest, "w") as f:
            f.write(FAKE_CTEST % os.path.join(b, "tests.json"))
        os.chmod(ctest, stat.S_IRWXU)
        with open(os.path.join(b, "qev-target-files.txt"), "w") as f:
            for target in ["a_tests", "b_tests", "c_tests", "helper", "deliv", "unused"]:
                f.write("%s/bin/%s %s\n" % (b, target, target))
            f.write("%s/bin/libx.so x\n" % b)
        with open(os.path.join(b, "qev-test-programs.txt"), "w") as f:
            f.write("a_tests SuiteOne SuiteTwo\nb_tests OtherSuite\nc_tests SuiteThree SuiteFour\n")
        # The configuration's own record of a command that ctest leaves out (the program is not
        # built), one folder down as the configuration writes them.
        os.mkdir(os.path.join(b, "tools"))
        with open(os.path.join(b, "CTestTestfile.cmake"), "w") as f:
            f.write('# CMake generated\nsubdirs("tools")\n')
        with open(os.path.join(b, "tools", "CTestTestfile.cmake"), "w") as f:
            f.write('add_test([=[script_runs_helper]=] "%s/bin/helper" "--x")\n'
                    'set_tests_properties([=[script_runs_helper]=] PROPERTIES  LABELS "tools/s")\n' % b)

    def tearDown(self):
        self.temp.cleanup()

    def targets(self, *args):
        env = dict(os.environ, PATH=os.path.join(self.build, "stand-ins") + os.pathsep + os.environ["PATH"])
        run = subprocess.run([sys.executable, SCRIPT, self.build, *args], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout.split()

    def test_each_choice_builds_what_its_tests_need(self):
        cases = [
            (["-L", "comp/a"], ["a_tests"]),            # a program not built: its placeholder
            (["-L", "comp"], ["a_tests", "b_tests", "c_tests"]),
            (["-L", "tools/s$"], ["helper"]),           # the command the configuration wrote
            (["-L", "tools/s2"], ["x"]),                # a library among the command's words
            (["-L", "tools/s3"], ["deliv"]),            # a file named before an '='
            (["-L", "tools/s4"], ["helper", "x"]),      # required files
            (["-L", "tools/s5"], []),                   # a script that needs nothing built
            (["-L", "nothing"], []),
            (["-L", "comp", "-E", "b_tests"], ["a_tests", "c_tests"]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.targets(*args), expected)

    def test_a_regex_finds_suites_of_programs_not_built(self):
        cases = [
            (["-R", "SuiteTwo"], ["a_tests"]),          # named by a_tests' sources only
            (["-R", "Suite(One|Four)"], ["a_tests", "c_tests"]),  # c_tests is built: its test's name
            (["-R", "OtherSuite", "-L", "comp/a"], []),  # the label rules b_tests out
            (["-R", "^script_"], ["helper"]),
            (["-R", "NoSuchSuite"], []),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.targets(*args), expected)


if __name__ == "__main__":
    unittest.main()
