// The shell launcher: programs get their parameters as an argument vector (no shell reads them),
// and the recorder replaces starting anything.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <windows.h>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qev_shell_XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    ::unsetenv("QEV_WIN32_SHELL_RECORD");
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(ShellTest, ProgramGetsParametersAsArgumentsNeverThroughAShell) {
  const fs::path prog = dir_ / "prog";
  std::ofstream(prog) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.out.tmp\"\nmv \"$0.out.tmp\" \"$0.out\"\n";
  fs::permissions(prog, fs::perms::owner_all);
  const std::wstring file = prog.wstring();
  HINSTANCE rc = ShellExecuteW(nullptr, L"open", file.c_str(), L"\"a b\" c;touch$IFS/tmp/x `id`", nullptr, SW_SHOWNORMAL);
  EXPECT_GT(reinterpret_cast<INT_PTR>(rc), 32);
  const fs::path out = dir_ / "prog.out";
  for (int i = 0; i < 1000 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadAll(out), "[a b][c;touch$IFS/tmp/x][`id`]");
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, L"", nullptr, nullptr, SW_SHOWNORMAL)), 2);
}

TEST_F(ShellTest, RecorderWritesOneLinePerCallAndStartsNothing) {
  const fs::path record = dir_ / "record.txt";
  ::setenv("QEV_WIN32_SHELL_RECORD", record.c_str(), 1);
  EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, L"meeting.ics", nullptr, nullptr, SW_SHOWNORMAL)), 32);
  EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"runas", L"/bin/true", L"-x", nullptr, SW_HIDE)), 32);
  EXPECT_EQ(ReadAll(record), "open\tmeeting.ics\t\t1\nrunas\t/bin/true\t-x\t0\n");
}

}  // namespace
