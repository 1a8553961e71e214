#include "helpers/log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qev/testsupport/test_folder.h"

using qev::testsupport::TestFolder;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LogNamesTest, ATakenNameGetsTheNextFreeSuffix) {
  struct Case {
    const char* what;
    std::vector<std::string> taken;
    std::string want;
  } cases[] = {
      {"free", {}, "m_1200.log"},
      {"taken", {"m_1200.log"}, "m_1200_1.log"},
      {"taken twice", {"m_1200.log", "m_1200_1.log"}, "m_1200_2.log"},
      {"a gap is used", {"m_1200.log", "m_1200_2.log"}, "m_1200_1.log"},
      {"rolls of another name do not count", {"m_1200.1.log", "m_1200_backup.log"}, "m_1200.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder dir;
    for (const auto& name : c.taken) std::ofstream(dir.file(name)) << "theirs\n";
    const std::string path = qevlog::ClaimNewFile(dir.path() + "/", "m_1200", ".log");
    EXPECT_EQ(path, dir.file(c.want));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    for (const auto& name : c.taken) EXPECT_EQ(Lines(dir.file(name)), std::vector<std::string>{"theirs"}) << name;
  }
  // No folder: the plain name, which the log then fails to open.
  TestFolder dir;
  EXPECT_EQ(qevlog::ClaimNewFile(dir.path() + "/none/", "m", ".log"), dir.path() + "/none/m.log");
  EXPECT_EQ(qevlog::InitFile(dir.path() + "/none/m.log", qevlog::info, 1 << 20, 1, false, false), -1);
}

std::time_t FixedSecond() { return 1767069296; }

TEST(LogNamesTest, TwoProcessesStartedInOneSecondWriteFilesOfTheirOwn) {
  TestFolder dir;
  const std::string folder = dir.path() + "/log/qevsdk";
  constexpr int kLines = 300;
  qevlog::SetNameClockForTesting(FixedSecond);
  std::vector<pid_t> children;
  for (int k = 0; k < 2; ++k) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int rc = qevlog::Init(folder, "qevsdk", qevlog::info);
      const std::string tag = " writer" + std::to_string(k) + " line";
      for (int i = 0; i < kLines && rc == 0; ++i)
        qevlog::Write(qevlog::info, __PRETTY_FUNCTION__, __LINE__, tag + std::to_string(i) + std::string(200, 'x'));
      qevlog::Shutdown();
      ::_exit(rc == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  qevlog::SetNameClockForTesting(nullptr);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::vector<std::string> names = Names(folder);
  ASSERT_EQ(names.size(), 2u) << (names.empty() ? "" : names[0]);
  // Both keep the pattern the upload and the clean-up look for ("qevsdk*", "*.log").
  std::vector<int> writers;
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name.rfind("qevsdk_", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), ".log");
    const std::vector<std::string> lines = Lines(folder + "/" + name);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kLines));
    const int writer = lines[0].find(" writer1 ") != std::string::npos ? 1 : 0;
    writers.push_back(writer);
    for (int i = 0; i < kLines; ++i) {
      const std::string want = " writer" + std::to_string(writer) + " line" + std::to_string(i) + std::string(200, 'x');
      ASSERT_EQ(lines[i].substr(lines[i].size() - std::min(lines[i].size(), want.size())), want) << "line " << i;
    }
  }
  std::sort(writers.begin(), writers.end());
  EXPECT_EQ(writers, (std::vector<int>{0, 1}));
}

}  // namespace
