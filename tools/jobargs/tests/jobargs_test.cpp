// A job program's command line: right arguments set their values; each wrong one ends the program
// with exit code 2, one line naming the problem and the usage line, and sets nothing.
#include "qev/jobargs.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qev/testsupport/temp_folder.h"

namespace {

using qev::jobargs::CommandLine;
using qev::jobargs::PathKind;
using qev::jobargs::PathProblem;

constexpr const char* kHelp =
    "usage: road [--seconds N] [--kind K] [--quiet] [--keep DIR] [FILE]\n"
    "  A road of the tests.\n";

// What one parse gave: its exit code, what it printed, the values it set.
struct Outcome {
  std::optional<int> code;
  std::string out, err;
  int seconds = -1, kind = -1;
  bool quiet = false;
  std::string keep = "unset", file = "unset";
};

std::string Read(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char buf[512];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return text;
}

Outcome Parse(const std::vector<std::string>& args) {
  Outcome r;
  CommandLine cl("road", kHelp);
  cl.number("--seconds", &r.seconds, 1, 3600, "seconds of sharing")
      .number("--kind", &r.kind, 0, 3, "a capturer kind")
      .flag("--quiet", &r.quiet)
      .path("--keep", &r.keep, PathKind::kFolder)
      .operand("FILE", &r.file, PathKind::kFile);
  std::vector<const char*> argv{"road"};
  for (const auto& a : args) argv.push_back(a.c_str());
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  r.code = cl.parse(static_cast<int>(argv.size()), argv.data(), out, err);
  r.out = Read(out);
  r.err = Read(err);
  return r;
}

class JobArgs : public ::testing::Test {
 protected:
  JobArgs() { std::ofstream(temp_ / "a.zqr") << "x"; }
  std::string file() const { return (temp_ / "a.zqr").string(); }
  std::string folder() const { return temp_.path().string(); }
  qev::testsupport::TempFolder temp_{"qev-jobargs-"};
};

TEST_F(JobArgs, RightArgumentsSetTheirValuesAndGoOn) {
  const Outcome none = Parse({});
  EXPECT_FALSE(none.code);
  EXPECT_EQ(none.seconds, -1);
  EXPECT_EQ(none.file, "unset");
  EXPECT_EQ(none.err, "");

  const Outcome all =
      Parse({"--seconds", "3600", "--kind=0", "--quiet", "--keep", folder() + "/new/deeper", file()});
  EXPECT_FALSE(all.code) << all.err;
  EXPECT_EQ(all.seconds, 3600);
  EXPECT_EQ(all.kind, 0);
  EXPECT_TRUE(all.quiet);
  EXPECT_EQ(all.keep, folder() + "/new/deeper");
  EXPECT_EQ(all.file, file());
  EXPECT_EQ(all.out + all.err, "");

  // The smallest value, an existing folder, the last of a repeated option.
  const Outcome edges = Parse({"--seconds=1", "--keep", folder(), "--kind", "3", "--kind", "2"});
  EXPECT_FALSE(edges.code) << edges.err;
  EXPECT_EQ(edges.seconds, 1);
  EXPECT_EQ(edges.kind, 2);
  EXPECT_EQ(edges.keep, folder());
}

TEST_F(JobArgs, HelpAnywherePrintsTheWholeTextAndEndsWithZero) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"--kind", "9", "-h"}}) {
    const Outcome r = Parse(args);
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 0);
    EXPECT_EQ(r.out, kHelp);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(JobArgs, EachWrongArgumentIsOneLineThenTheUsageAndExitTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  const std::string f = file(), d = folder();
  const Case cases[] = {
      {{"--bogus"}, "unknown option \"--bogus\""},
      {{"--bogus=1"}, "unknown option \"--bogus\""},
      {{"-x"}, "unknown option \"-x\""},
      {{"--seconds", "abc"}, "--seconds takes a whole number from 1 to 3600 (seconds of sharing), not \"abc\""},
      {{"--seconds", "-5"}, "--seconds takes a whole number from 1 to 3600 (seconds of sharing), not \"-5\""},
      {{"--seconds", "0"}, "--seconds takes a whole number from 1 to 3600 (seconds of sharing), not \"0\""},
      {{"--seconds", "3601"}, "--seconds takes a whole number from 1 to 3600 (seconds of sharing), not \"3601\""},
      {{"--seconds", "2.5"}, "--seconds takes a whole number from 1 to 3600 (seconds of sharing), not \"2.5\""},
      {{"--seconds", "99999999999999999999"},
       "--seconds takes a whole number from 1 to 3600 (seconds of sharing), not \"99999999999999999999\""},
      {{"--seconds="}, "--seconds takes a whole number from 1 to 3600 (seconds of sharing), not \"\""},
      {{"--kind", "99"}, "--kind takes a whole number from 0 to 3 (a capturer kind), not \"99\""},
      {{"--kind", "7"}, "--kind takes a whole number from 0 to 3 (a capturer kind), not \"7\""},
      {{"--kind"}, "--kind needs a value (a capturer kind, from 0 to 3)"},
      {{"--keep"}, "--keep needs a value"},
      {{"--quiet=1"}, "--quiet takes no value, not \"1\""},
      {{"--keep", f}, "--keep: \"" + f + "\" is a file, not a folder"},
      {{"--keep", f + "/below"}, "--keep: \"" + f + "/below\" lies under \"" + f + "\", which is a file"},
      {{d + "/missing.zqr"}, "FILE: \"" + d + "/missing.zqr\" does not exist"},
      {{d}, "FILE: \"" + d + "\" is a folder, not a file"},
      {{f, f}, "takes one FILE at most, not also \"" + f + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome r = Parse(c.args);
    ASSERT_TRUE(r.code);
    EXPECT_EQ(*r.code, 2);
    EXPECT_EQ(r.err, "road: " + c.problem + "\nusage: road [--seconds N] [--kind K] [--quiet] [--keep DIR] [FILE]\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(JobArgsWithoutOperand, AnOperandIsRefusedByName) {
  CommandLine cl("plain", "usage: plain\n");
  std::FILE* err = std::tmpfile();
  const char* argv[] = {"plain", "extra"};
  EXPECT_EQ(cl.parse(2, argv, stdout, err), std::optional<int>(2));
  EXPECT_EQ(Read(err), "plain: takes no operand, not \"extra\"\nusage: plain\n");
}

TEST(JobArgsTextOperand, TakesAnyWordThatIsNoOption) {
  std::string link = "unset";
  CommandLine cl("app", "usage: app [LINK]\n");
  cl.operand("LINK", &link);
  const char* argv[] = {"app", "meeting/1 two"};
  EXPECT_FALSE(cl.parse(2, argv));
  EXPECT_EQ(link, "meeting/1 two");
}

// Several operands are taken in their order; a choice takes one of its words; a required operand
// must be there.
TEST_F(JobArgs, OperandsInTheirOrderAChoiceAndARequiredOne) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;  // empty: accepted
    std::string folder, language;
  };
  const std::string f = file(), d = folder();
  const Case cases[] = {
      {{d}, "", d, "unset"},
      {{d + "/new", "en-US"}, "", d + "/new", "en-US"},
      {{}, "needs FOLDER", "unset", "unset"},
      {{"--bogus"}, "unknown option \"--bogus\"", "unset", "unset"},
      {{f}, "FOLDER: \"" + f + "\" is a file, not a folder", "unset", "unset"},
      {{d, "fr"}, "LANGUAGE takes one of zh-CN, en-US, not \"fr\"", d, "unset"},
      {{d, "en-US", "x"}, "takes FOLDER and LANGUAGE at most, not also \"x\"", d, "en-US"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::string dir = "unset", language = "unset";
    CommandLine cl("shots", "usage: shots FOLDER [LANGUAGE]\n");
    cl.operand("FOLDER", &dir, PathKind::kFolder).required().choice("LANGUAGE", &language, {"zh-CN", "en-US"});
    std::vector<const char*> argv{"shots"};
    for (const auto& a : c.args) argv.push_back(a.c_str());
    std::FILE* err = std::tmpfile();
    const auto code = cl.parse(static_cast<int>(argv.size()), argv.data(), stdout, err);
    const std::string said = Read(err);
    if (c.problem.empty()) {
      EXPECT_FALSE(code);
      EXPECT_EQ(said, "");
    } else {
      EXPECT_EQ(code, std::optional<int>(2));
      EXPECT_EQ(said, "shots: " + c.problem + "\nusage: shots FOLDER [LANGUAGE]\n");
    }
    EXPECT_EQ(dir, c.folder);
    EXPECT_EQ(language, c.language);
  }
}

TEST_F(JobArgs, PathKinds) {
  struct Case {
    std::string path;
    PathKind kind;
    bool fits;
  };
  const Case cases[] = {
      {file(), PathKind::kFile, true},         {folder(), PathKind::kFile, false},
      {folder() + "/x", PathKind::kFile, false}, {folder(), PathKind::kFolder, true},
      {folder() + "/x/y/", PathKind::kFolder, true}, {file(), PathKind::kFolder, false},
      {file(), PathKind::kFileOrFolder, true}, {folder(), PathKind::kFileOrFolder, true},
      {folder() + "/x", PathKind::kFileOrFolder, false}, {"", PathKind::kFolder, false},
  };
  for (const Case& c : cases) EXPECT_EQ(PathProblem(c.path, c.kind).empty(), c.fits) << c.path;
}

// What a child process wrote to standard output and standard error after taking standard output
// for its results: the results alone on standard output; its own printf and its children's output
// on standard error.
TEST(TakeStdoutForResults, ResultsAloneOnStandardOutput) {
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    std::FILE* results = qev::jobargs::TakeStdoutForResults();
    std::fprintf(results, "result\n");
    std::printf("library line\n");
    std::fflush(stdout);
    // A child inherits no copy of the results stream.
    const std::string fd = "/proc/self/fd/" + std::to_string(fileno(results));
    const int status = std::system(("echo child line; test -e " + fd + " && echo inherited || echo not inherited").c_str());
    std::fprintf(results, "done %d\n", status);
    std::fflush(results);
    _exit(0);
  }
  close(out[1]);
  close(err[1]);
  auto drain = [](int fd) {
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
  };
  const std::string results = drain(out[0]);
  const std::string logs = drain(err[0]);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(results, "result\ndone 0\n");
  EXPECT_EQ(logs, "library line\nchild line\nnot inherited\n");
}

}  // namespace
