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

#include "qev/testsupport/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadShellFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ShellTest : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv("QEV_WIN32_SHELL_RECORD"); }
  qev::testsupport::TempFolder folder_{"qev_shell_"};
  const fs::path dir_ = folder_.path();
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
  EXPECT_EQ(ReadShellFile(out), "[a b][c;touch$IFS/tmp/x][`id`]");
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, L"", nullptr, nullptr, SW_SHOWNORMAL)), 2);
}

TEST_F(ShellTest, RecorderWritesOneLinePerCallAndStartsNothing) {
  const fs::path record = dir_ / "record.txt";
  ::setenv("QEV_WIN32_SHELL_RECORD", record.c_str(), 1);
  EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, L"meeting.ics", nullptr, nullptr, SW_SHOWNORMAL)), 32);
  EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"runas", L"/bin/true", L"-x", nullptr, SW_HIDE)), 32);
  EXPECT_EQ(ReadShellFile(record), "open\tmeeting.ics\t\t1\nrunas\t/bin/true\t-x\t0\n");
}

TEST_F(ShellTest, ExLaunchesTheSameWayAndHandsTheProcessOver) {
  const fs::path prog = dir_ / "prog";
  std::ofstream(prog) << "#!/bin/sh\nprintf '[%s]' \"$@\" > \"$0.out\"\n";
  fs::permissions(prog, fs::perms::owner_all);
  const std::wstring file = prog.wstring();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = file.c_str();
  info.lpParameters = L"\"x y\"";
  info.nShow = SW_SHOW;
  ASSERT_TRUE(ShellExecuteExW(&info));
  EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
  if (info.hProcess != nullptr) {  // null only when the program already ended
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
  }
  const fs::path out = dir_ / "prog.out";
  for (int i = 0; i < 1000 && ReadShellFile(out).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadShellFile(out), "[x y]");

  const std::wstring missing = (dir_ / "missing.exe").wstring();
  info = SHELLEXECUTEINFOW{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = L"";
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), 2);
  EXPECT_EQ(info.hProcess, nullptr);
  info.cbSize = 0;
  EXPECT_FALSE(ShellExecuteExW(&info));

  // The recorder takes the long path whole.
  const fs::path record = dir_ / "record.txt";
  ::setenv("QEV_WIN32_SHELL_RECORD", record.c_str(), 1);
  const std::wstring longPath = L"/tmp/" + std::wstring(300, L'p') + L".exe";
  info = SHELLEXECUTEINFOW{};
  info.cbSize = sizeof info;
  info.lpVerb = L"open";
  info.lpFile = longPath.c_str();
  info.nShow = SW_SHOW;
  EXPECT_TRUE(ShellExecuteExW(&info));
  EXPECT_EQ(info.hProcess, nullptr);
  EXPECT_EQ(ReadShellFile(record), "open\t" + qev::text::toUtf8(longPath) + "\t\t5\n");
}

}  // namespace
