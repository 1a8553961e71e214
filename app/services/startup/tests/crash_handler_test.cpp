// The crash handler in real processes: each failure leaves a dump in the program's log folder, runs
// the report and ends the process with the failure's own signal.
#include "app/crash_handler.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "qev/testsupport/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CrashHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.path();
    // The probe in a program folder of its own; its libraries stay where the build put them.
    fs::copy_file(fs::path(QEV_BIN_DIR) / "app_crash_probe", dir_ / "app_crash_probe");
    fs::create_directory(dir_ / "log");
    fs::permissions(dir_ / "log", fs::perms::owner_all);
  }
  void TearDown() override {
    std::error_code ec;  // a case may leave a file where the folder was
    fs::permissions(dir_ / "log", fs::perms::owner_all, ec);
  }
  // The probe's wait status.
  int run(const std::string& mode) {
    std::string prog = (dir_ / "app_crash_probe").string(), arg = mode;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0) env.emplace_back(*e);
    env.push_back(std::string("LD_LIBRARY_PATH=") + QEV_BIN_DIR);
    // The sanitizer's own handlers would take the signals first.
    env.push_back("ASAN_OPTIONS=handle_segv=0:handle_sigfpe=0:handle_abort=0:detect_leaks=0");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid_ = pid;
    return status;
  }
  std::vector<fs::path> dumps() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_ / "log")) out.push_back(e.path());
    return out;
  }
  qev::testsupport::TempFolder folder_{"qev_crash_"};
  fs::path dir_;
  pid_t pid_ = 0;
};

TEST_F(CrashHandler, EachFailureLeavesADumpRunsTheReportAndEndsAsAFailure) {
  const struct {
    const char* mode;
    int signal;
    const char* exception;  // nullptr: a run-time failure, no exception information
    std::vector<std::string> lines;  // the handler's error lines, in order
  } cases[] = {
      {"segv", SIGSEGV, "exception 0xc0000005", {"catched exception", "exception info:3221225477,0"}},
      {"segv-thread", SIGSEGV, "exception 0xc0000005", {"catched exception", "exception info:3221225477,0"}},
      {"divide", SIGFPE, "exception 0xc0000094", {"catched exception", "exception info:3221225620,0"}},
      {"pure", SIGABRT, nullptr, {"[PurecallHandler@", "catched pure exception"}},
      {"invalid", SIGABRT, nullptr, {"catched invalid param exception:", "invalid function is:strcpy_s,"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_ / "log");
    fs::create_directory(dir_ / "log");
    fs::remove(dir_ / "report.txt");
    fs::remove(dir_ / "app.log");
    const int status = run(c.mode);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.mode << " status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal) << c.mode;
    const auto files = dumps();
    ASSERT_EQ(files.size(), 1u) << c.mode;
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("crash_\\d{8}_\\d{6}_pid" + std::to_string(pid_) + "\\.dmp\\.dmp")))
        << name;
    struct stat st {};
    ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string dump = ReadAll(files[0]);
    EXPECT_EQ(dump.rfind("QEVDUMP 1\nprocess " + std::to_string(pid_), 0), 0u) << c.mode;
    if (c.exception) {
      EXPECT_NE(dump.find(c.exception), std::string::npos) << c.mode;
    } else {
      EXPECT_EQ(dump.find("exception"), std::string::npos) << c.mode;
    }
    EXPECT_NE(dump.find("app_crash_probe+0x"), std::string::npos) << c.mode;
    // The report got the dump's name (without the second extension).
    EXPECT_EQ(ReadAll(dir_ / "report.txt") + ".dmp", name) << c.mode;
    const std::string log = ReadAll(dir_ / "app.log");
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      at = log.find(line, at);
      ASSERT_NE(at, std::string::npos) << c.mode << ": no \"" << line << "\" in order in\n" << log;
    }
    EXPECT_NE(log.find(" ERROR "), std::string::npos) << c.mode << ": at error level";
  }
}

TEST_F(CrashHandler, NoDumpWithoutAWritableLogFolderAndPreviousFilterAfterRemoval) {
  fs::remove_all(dir_ / "log");
  std::ofstream(dir_ / "log") << "a file where the folder should be";
  int status = run("segv");
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_FALSE(fs::exists(dir_ / "report.txt"));
  fs::remove(dir_ / "log");
  fs::create_directory(dir_ / "log");

  status = run("uninit");
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadAll(dir_ / "earlier.txt"), "earlier");
  EXPECT_TRUE(dumps().empty());
}

TEST_F(CrashHandler, AFailureWhileReportingEndsAtOnce) {
  const int status = run("report-fault");
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_EQ(dumps().size(), 1u);
  EXPECT_FALSE(fs::exists(dir_ / "report.txt"));
}

// A signal that interrupts the failing thread's wait for the report is not the end of the report's
// time: the process lives until the report has run.
TEST_F(CrashHandler, AnInterruptedWaitStillWaitsForTheReport) {
  const int status = run("report-interrupted");
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const auto files = dumps();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ReadAll(dir_ / "report.txt") + ".dmp", files[0].filename().string());
}

TEST(CrashDumpName, LocalTime) {
  // The zone is the process's: the one before comes back after the case.
  const char* before = ::getenv("TZ");
  const std::optional<std::string> previous = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(client::CrashDumpName(1714550950, 4242), L"crash_20240501_080910_pid4242.dmp");
  if (previous) ::setenv("TZ", previous->c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
