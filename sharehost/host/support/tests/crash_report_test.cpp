#include "jix/crash_report.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qev/testsupport/temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct Report {
  std::string version, type, thread;
  std::vector<std::string> items;
  std::string raw;
};

Report parse(const std::string& text) {
  Report r;
  r.raw = text;
  std::size_t pos = 0;
  auto line = [&](const std::string& head) {
    const std::size_t end = text.find("\r\n", pos);
    std::string l = text.substr(pos, end - pos);
    pos = end == std::string::npos ? text.size() : end + 2;
    EXPECT_EQ(l.rfind(head, 0), 0u) << l;
    return l.substr(head.size());
  };
  r.version = line("Version: ");
  r.type = line("Exception Type: ");
  r.thread = line("Crashed Thread: ");
  std::stringstream rest(text.substr(pos));
  std::string item;
  while (std::getline(rest, item, ';'))
    if (!item.empty()) r.items.push_back(item);
  return r;
}

class CrashReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_ / "crashes";  // made by the report
    setenv("JIX_CRASH_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("JIX_CRASH_DIR");
  }

  // Runs the probe; returns the terminating signal.
  int runProbe(const std::string& kind, pid_t* child = nullptr) {
    const std::string probe = std::string(QEV_BIN_DIR) + "/jix_crash_probe";
    const pid_t pid = fork();
    if (pid == 0) {
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execl(probe.c_str(), probe.c_str(), kind.c_str(), "1234", "77", nullptr);
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (child) *child = pid;
    return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
  }

  Report readReport(pid_t pid) {
    const fs::path p = dir_ / ("jixhost_crash_1234_77_" + std::to_string(pid) + ".txt");
    std::ifstream in(p, std::ios::binary);
    EXPECT_TRUE(in.good()) << p;
    std::stringstream ss;
    ss << in.rdbuf();
    return parse(ss.str());
  }

  qev::testsupport::TempFolder tmp_;
  fs::path dir_;
};

struct CrashCase {
  const char* kind;
  int signal;
  const char* type;
};

class CrashKindTest : public CrashReportTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashKindTest, ReportNamesTheExceptionAndWalksIntoTheProgram) {
  pid_t pid = 0;
  EXPECT_EQ(runProbe(GetParam().kind, &pid), GetParam().signal);
  const Report r = readReport(pid);
  EXPECT_EQ(r.type, GetParam().type);
  EXPECT_FALSE(r.thread.empty());
  EXPECT_EQ(r.thread, std::to_string(pid));  // the main thread crashed
  int inProgram = 0;
  for (const auto& item : r.items) {
    ASSERT_NE(item.find("+0x"), std::string::npos) << item;
    if (item.rfind("jix_crash_probe+0x", 0) == 0) ++inProgram;
  }
  EXPECT_GE(inProgram, 3) << r.raw;  // crashNow, levelTwo, levelOne, main
  struct stat st {};
  ASSERT_EQ(stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CrashKindTest,
    ::testing::Values(CrashCase{"segv", SIGSEGV, "EXCEPTION_ACCESS_VIOLATION"},
                      CrashCase{"fpe", SIGFPE, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
                      CrashCase{"abort", SIGABRT, "UNKNOWN EXCEPTION(3221226505)"}),
    [](const auto& info) { return std::string(info.param.kind); });

TEST_F(CrashReportTest, DeepStackIsCutAtOneHundredItems) {
  pid_t pid = 0;
  EXPECT_EQ(runProbe("deep", &pid), SIGSEGV);
  const Report r = readReport(pid);
  EXPECT_EQ(r.items.size(), 100u);
  EXPECT_EQ(r.version, "1.1.0.8");
}

TEST_F(CrashReportTest, FolderOfAnotherOwnerOrModeIsNotUsed) {
  fs::create_directories(dir_);
  fs::permissions(dir_, fs::perms::all);  // 0777: not private
  pid_t pid = 0;
  EXPECT_EQ(runProbe("segv", &pid), SIGSEGV);
  EXPECT_FALSE(fs::exists(dir_ / ("jixhost_crash_1234_77_" + std::to_string(pid) + ".txt")));
}

TEST(ExceptionCodeNameTest, NamesAndUnknownCodes) {
  EXPECT_EQ(jix::crash::exceptionCodeName(0xC0000005), "EXCEPTION_ACCESS_VIOLATION");
  EXPECT_EQ(jix::crash::exceptionCodeName(0xC00000FD), "EXCEPTION_STACK_OVERFLOW");
  EXPECT_EQ(jix::crash::exceptionCodeName(0xE06D7363), "UNKNOWN EXCEPTION(3765269347)");
  EXPECT_EQ(jix::crash::exceptionCodeFromSignal(SIGBUS, BUS_ADRALN, nullptr, nullptr), 0x80000002u);
  EXPECT_EQ(jix::crash::exceptionCodeFromSignal(SIGTRAP, TRAP_BRKPT, nullptr, nullptr), 0x80000003u);
}

}  // namespace
