// The shared test support: a private Xvfb that really answers and really goes, a fresh Win32
// name space that keeps named objects apart and cleans up, a private temporary folder, and the
// tools found where Debian installs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qev/testsupport/display.h"
#include "qev/testsupport/namespace.h"
#include "qev/testsupport/temp_folder.h"
#include "qev/testsupport/tools.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace {

using qev::testsupport::TempFolder;
using qev::testsupport::Win32Namespace;
using qev::testsupport::Xvfb;
using qev::testsupport::XvfbOptions;

// Sets an environment variable for a scope; the value before (or its absence) comes back after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (previous_) setenv(name_, previous_->c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

int ShmEntriesWithPrefix(const std::string& prefix) {
  int n = 0;
  if (DIR* d = opendir("/dev/shm")) {
    while (dirent* e = readdir(d)) n += std::string(e->d_name).rfind(prefix, 0) == 0;
    closedir(d);
  }
  return n;
}

TEST(Xvfb, AnswersWithTheAskedRootAndIsReapedOnStop) {
  Xvfb a;
  QEV_START_XVFB(a, XvfbOptions{640, 480, 16});
  Xvfb b;
  QEV_START_XVFB(b);
  EXPECT_NE(a.display(), b.display()) << "each server takes a free display number";

  Display* d = XOpenDisplay(a.display().c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(DisplayWidth(d, 0), 640);
  EXPECT_EQ(DisplayHeight(d, 0), 480);
  EXPECT_EQ(DefaultDepth(d, 0), 16);
  XCloseDisplay(d);

  const pid_t pid = a.pid();
  const std::string display = a.display();
  a.stop();
  EXPECT_FALSE(a.running());
  EXPECT_EQ(kill(pid, 0), -1) << "the server process is gone and reaped";
  EXPECT_EQ(errno, ESRCH);
  // Its display number is free again (a test running beside this one may already have taken it,
  // so the lock file may exist, but never with this server's pid).
  std::ifstream lock("/tmp/.X" + display.substr(1) + "-lock");
  pid_t holder = 0;
  if (lock >> holder) {
    EXPECT_NE(holder, pid);
  }
  a.stop();  // twice is harmless
  EXPECT_TRUE(b.running());
}

TEST(Xvfb, SaysWhyWhenItCannotStart) {
  struct Case {
    const char* program;
    const char* why;
  };
  for (const Case& c : {Case{"/nonexistent/Xvfb", "not installed"}, Case{"/bin/false", "exited at start"}}) {
    ScopedEnv program("QEV_XVFB", c.program);
    Xvfb x;
    EXPECT_FALSE(x.start()) << c.program;
    EXPECT_NE(x.why().find(c.why), std::string::npos) << c.program << ": " << x.why();
    EXPECT_FALSE(x.running());
  }
}

// A user's PATH lacks the system folders: a tool there is found after PATH's own, and PATH's own
// executable files come first, in PATH's order; folders, files that cannot run and unknown names
// are passed over.
TEST(ToolLookup, FoundOnPathThenInTheSystemFolders) {
  TempFolder t;
  const std::string a = (t / "a").string(), b = (t / "b").string();
  std::filesystem::create_directories(t / "a/qev-folder-tool");
  std::filesystem::create_directories(t / "b");
  auto write = [](const std::string& file, mode_t mode) {
    std::ofstream(file) << "#!/bin/sh\n";
    chmod(file.c_str(), mode);
  };
  write(a + "/qev-plain-tool", 0644);
  write(b + "/qev-plain-tool", 0755);
  write(b + "/qev-folder-tool", 0755);
  write(a + "/ldconfig", 0644);  // cannot run: the system one is found
  const ScopedEnv path("PATH", (a + ":" + b).c_str());
  struct Case {
    std::string name, found;
  };
  for (const Case& c : {Case{"qev-plain-tool", b + "/qev-plain-tool"}, Case{"qev-folder-tool", b + "/qev-folder-tool"},
                        Case{"qev-no-such-tool", ""}, Case{b + "/qev-plain-tool", b + "/qev-plain-tool"},
                        Case{a + "/qev-plain-tool", ""}, Case{"", ""}})
    EXPECT_EQ(qev::testsupport::findTool(c.name), c.found) << c.name;
  // ldconfig (libc-bin, on every Debian machine) lives in /usr/sbin or /sbin, never on this PATH.
  const std::string ldconfig = qev::testsupport::findTool("ldconfig");
  EXPECT_TRUE(ldconfig == "/usr/sbin/ldconfig" || ldconfig == "/sbin/ldconfig") << ldconfig;
  EXPECT_EQ(qev::testsupport::toolPath(), a + ":" + b + ":/usr/local/sbin:/usr/sbin:/sbin");
  {
    const ScopedEnv listed("PATH", "/usr/sbin:/x");
    EXPECT_EQ(qev::testsupport::toolPath(), "/usr/sbin:/x:/usr/local/sbin:/sbin") << "a folder PATH has is not added again";
  }
  const std::string why = qev::testsupport::missingTool("fsck.fat", "dosfstools");
  for (const char* part : {"fsck.fat", "dosfstools", "tools/packages.txt", "/usr/sbin"})
    EXPECT_NE(why.find(part), std::string::npos) << part << " in: " << why;
}

// A shell reads back the very text, quotes and all, from the word.
TEST(ToolLookup, AShellWordIsTheTextItself) {
  const std::vector<std::string> texts = {"plain", "two words", "it's", "'", "$HOME `x` \\ \"q\" *", ""};
  for (const std::string& text : texts) {
    const std::string command = "printf %s " + qev::testsupport::shellWord(text);
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << command;
    EXPECT_EQ(out, text) << command;
  }
}

// Run on its own by skip_report_test.sh: a case that skips with the reason it is given.
TEST(SkipReport, DISABLED_SkipsWithTheGivenReason) {
  const char* reason = std::getenv("QEV_TEST_SKIP_REASON");
  GTEST_SKIP() << (reason ? reason : "no reason given");
}

TEST(Win32Namespace, KeepsNamedObjectsApartAndRemovesLeftovers) {
  const ScopedEnv outer("QEV_WIN32_NAMESPACE", "outer-run");
  HANDLE left = nullptr;
  std::string inner;
  {
    Win32Namespace ns;
    inner = ns.name();
    EXPECT_STREQ(std::getenv("QEV_WIN32_NAMESPACE"), inner.c_str());
    {
      Win32Namespace other;
      EXPECT_NE(other.name(), inner);
      HANDLE mine = CreateEventA(nullptr, TRUE, FALSE, "tsupport.event");
      ASSERT_NE(mine, nullptr);
      EXPECT_EQ(GetLastError(), 0u) << "a fresh name space has no object of that name yet";
      CloseHandle(mine);
    }
    EXPECT_STREQ(std::getenv("QEV_WIN32_NAMESPACE"), inner.c_str());
    // Left open, as by a child that was killed: the segment stays until the name space goes.
    left = CreateEventA(nullptr, TRUE, FALSE, "tsupport.event");
    ASSERT_NE(left, nullptr);
    EXPECT_GT(ShmEntriesWithPrefix(inner + "."), 0);
  }
  EXPECT_EQ(ShmEntriesWithPrefix(inner + "."), 0);
  EXPECT_STREQ(std::getenv("QEV_WIN32_NAMESPACE"), "outer-run");
  CloseHandle(left);
}

TEST(TempFolder, PrivateAndRemovedWithItsContent) {
  std::filesystem::path where;
  const char* before = std::getenv("TMPDIR");
  const std::string previous = before ? before : "";
  {
    TempFolder t;
    where = t.path();
    struct stat st {};
    ASSERT_EQ(stat(where.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::filesystem::create_directories(t / "a/b");
    std::ofstream(t / "a/b/file") << "x";

    t.useAsTmpdir();
    char tmp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, tmp), 0u);
    EXPECT_EQ(std::filesystem::path(tmp), where / "");
  }
  EXPECT_FALSE(std::filesystem::exists(where));
  EXPECT_FALSE(std::filesystem::exists(where.string() + ".qev-owner"));
  const char* after = std::getenv("TMPDIR");
  EXPECT_EQ(after ? after : "", previous);
}

// What a folder holds, by name.
std::set<std::string> Entries(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A folder that cannot be made fails the test that asked for it (GoogleTest reports what escapes a
// test body or fixture), naming the template and the reason; no object with an empty path.
TEST(TempFolder, OneThatCannotBeMadeFailsNamingTheTemplateAndTheReason) {
  TempFolder base("qev-unmakeable-");
  std::ofstream(base / "file") << "x";
  struct Case {
    const char* name;
    std::filesystem::path tmpdir;
    std::string prefix;
    int error;
  };
  const Case cases[] = {
      {"TMPDIR missing", base / "missing", "qev-t-", ENOENT},
      {"TMPDIR a file", base / "file", "qev-t-", ENOTDIR},
      {"name too long", base.path(), std::string(300, 'n'), ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv tmpdir("TMPDIR", c.tmpdir.c_str());
    const std::string pattern = (c.tmpdir / (c.prefix + "XXXXXX")).string();
    try {
      TempFolder t(c.prefix);
      ADD_FAILURE() << "made \"" << t.path().string() << "\"";
    } catch (const std::exception& e) {
      const std::string what = e.what();
      EXPECT_THAT(what, ::testing::HasSubstr(pattern));
      EXPECT_THAT(what, ::testing::HasSubstr(std::strerror(c.error)));
    }
  }
  EXPECT_EQ(Entries(base.path()), std::set<std::string>{"file"});
}

// A child of this test program that makes a folder and never destroys its object, then ends on
// one of the roads out of a process: at once (exit handlers run), or later (when the next folder
// is made beside it, or a process that made one there exits), nothing of it is left.
TEST(TempFolder, AFolderNeverDestroyedGoesOnEveryRoadOutOfItsProcess) {
  const auto style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a child started afresh: no fork of threads
  struct Road {
    const char* name;
    void (*end)();
    bool runsExitHandlers;
  };
  const Road roads[] = {
      {"exit", [] { std::exit(0); }, true},
      {"quick_exit", [] { std::quick_exit(0); }, true},
      {"_exit", [] { std::_Exit(0); }, false},
      {"killed", [] { raise(SIGKILL); }, false},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    TempFolder base("qev-roads-");
    base.useAsTmpdir();
    const auto leave = [&] {
      new TempFolder("qev-leaked-");  // never destroyed
      road.end();
    };
    if (road.runsExitHandlers) {
      EXPECT_EXIT(leave(), ::testing::ExitedWithCode(0), "");
      EXPECT_EQ(Entries(base.path()), std::set<std::string>{});
    } else {
      EXPECT_EXIT(leave(), [](int status) { return status == 0 || WIFSIGNALED(status); }, "");
      EXPECT_FALSE(Entries(base.path()).empty()) << "left behind until someone looks";
      TempFolder next("qev-next-");
      const std::string name = next.path().filename().string();
      EXPECT_EQ(Entries(base.path()), (std::set<std::string>{name, name + ".qev-owner"}));
    }
  }
  GTEST_FLAG_SET(death_test_style, style);
}

// A forked child shares its parent's objects but not its folders: neither destroying an object
// nor its exit handlers remove a folder its parent made.
TEST(TempFolder, AForkedChildLeavesItsParentsFoldersAlone) {
  auto* shared = new TempFolder("qev-parent-");
  const std::filesystem::path where = shared->path();
  for (const bool destroy : {true, false}) {
    const pid_t child = fork();
    if (child == 0) {
      if (destroy) delete shared;
      std::exit(0);  // exit handlers and static destructors run
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(std::filesystem::is_directory(where)) << (destroy ? "destroyed in the child" : "the child's exit");
  }
  delete shared;
  EXPECT_FALSE(std::filesystem::exists(where));
}

}  // namespace
