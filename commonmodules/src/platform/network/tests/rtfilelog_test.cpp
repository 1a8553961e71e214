#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "qev/testsupport/temp_folder.h"
#include "rtlog.h"
#include "rttesthelpers.h"
#include "rttrace.h"

namespace {
class FileLogTest : public ::testing::Test {
 protected:
  void TearDown() override { SetConfigFilePath("NULL"); }
  void Configure(const std::string& aLines) {
    std::ofstream f(m_Config);
    f << "[LOG]\nLOG_DIR=" << m_Dir << "/logs\n" << aLines;
    f.close();
    SetConfigFilePath(m_Config.c_str());
  }
  std::set<std::string> Files() {
    std::set<std::string> names;
    if (DIR* d = opendir((m_Dir + "/logs").c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.insert(e->d_name);
      closedir(d);
    }
    return names;
  }
  std::string Read(const std::string& aPath) {
    std::ifstream f(aPath);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  static int CountLines(const std::string& aText) {
    int n = 0;
    for (char c : aText) n += c == '$';
    return n;
  }
  static std::string Date(int aDaysFromNow) {
    time_t t = static_cast<time_t>(CRtTimeValue::GetTimeOfDay().GetSec()) + aDaysFromNow * 86400;
    struct tm lt {};
    localtime_r(&t, &lt);
    char buf[32];
    snprintf(buf, sizeof(buf), "%04d%02d%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday);
    return buf;
  }
  qev::testsupport::TempFolder m_Folder{"rtlog-"};
  std::string m_Dir = m_Folder.path().string();
  std::string m_Config = m_Dir + "/config.ini";
};
}  // namespace

TEST_F(FileLogTest, BuffersLinesAndWritesTheFormat) {
  Configure("LOG_BUFFER_LINE=10\nLOG_LEVEL_ALL=true\n");
  CRtLog log;
  log.SetModuleName(3, "net");
  for (int i = 0; i < 9; ++i) log.Write(0, 3, "line");
  EXPECT_EQ(CountLines(Read(log.GetCurrentFileName())), 0);
  log.Write(2, 0, "tenth");
  std::string text = Read(log.GetCurrentFileName());
  EXPECT_EQ(CountLines(text), 10);
  // "$YYYYMMDD hh:mm:ss.mmm tid LEVEL: [module] text"
  std::string first = text.substr(0, text.find('\n'));
  int y, mo, d, h, mi, sec, ms;
  unsigned long tid;
  char rest[64] = {};
  ASSERT_EQ(sscanf(first.c_str(), "$%4d%2d%2d %2d:%2d:%2d.%3d %lu %63[^\n]", &y, &mo, &d, &h, &mi,
                   &sec, &ms, &tid, rest),
            9)
      << first;
  EXPECT_STREQ(rest, "ERROR: [net] line");
  EXPECT_EQ(first.size(), std::string("$20260101 00:00:00.000 ").size() + std::to_string(tid).size() +
                              1 + strlen("ERROR: [net] line"));
  EXPECT_NE(text.find(" INFO: tenth\n"), std::string::npos) << text;
  EXPECT_EQ(log.SetModuleName(0, "x"), RT_ERROR_INVALID_ARG);
  EXPECT_EQ(log.SetModuleName(17, "x"), RT_ERROR_INVALID_ARG);
}

TEST_F(FileLogTest, RollsByIndexAndWrapsToAnEmptiedFirstFile) {
  Configure("LOG_FILE_SIZE=1000\nLOG_LEVEL_ALL=true\n");
  CRtLog log;
  std::string line(150, 'x');
  std::vector<std::string> names;
  for (int i = 0; i < 80 && names.size() < 11; ++i) {
    if (names.empty() || names.back() != log.GetCurrentFileName()) names.push_back(log.GetCurrentFileName());
    log.Write(0, 0, line.c_str());
  }
  ASSERT_GE(names.size(), 11u);
  for (int i = 0; i < 10; ++i)
    EXPECT_NE(names[i].find("." + std::to_string(i) + ".log"), std::string::npos) << names[i];
  EXPECT_EQ(names[10], names[0]);
  // Reopened under index 0: emptied and written afresh.
  EXPECT_LT(Read(names[0]).size(), 1000u);
}

TEST_F(FileLogTest, ADayChangeStartsAtIndexZero) {
  qev::win32::clock::ManualScope manual;
  Configure("LOG_FILE_SIZE=1000\nLOG_LEVEL_ALL=true\n");
  CRtLog log;
  std::string line(300, 'y');
  for (int i = 0; i < 5; ++i) log.Write(0, 0, line.c_str());
  EXPECT_NE(std::string(log.GetCurrentFileName()).find(".1.log"), std::string::npos);
  qev::win32::clock::advance(std::chrono::hours(24));
  log.Write(0, 0, "tomorrow");
  std::string name = log.GetCurrentFileName();
  EXPECT_NE(name.find("_info_" + Date(0) + "_"), std::string::npos) << name;
  EXPECT_NE(name.find(".0.log"), std::string::npos) << name;
}

TEST_F(FileLogTest, FilesOlderThanSevenDaysAreDeletedAtStart) {
  Configure("");
  mkdir((m_Dir + "/logs").c_str(), 0755);
  std::string old = "prog_info_" + Date(-8) + "_77.0.log";
  std::string recent = "prog_info_" + Date(-6) + "_77.0.log";
  std::ofstream(m_Dir + "/logs/" + old) << "x";
  std::ofstream(m_Dir + "/logs/" + recent) << "x";
  CRtLog log;
  std::set<std::string> files = Files();
  EXPECT_EQ(files.count(old), 0u);
  EXPECT_EQ(files.count(recent), 1u);
}

TEST_F(FileLogTest, LevelEntriesParse) {
  Configure("LOG_LEVEL_MAX=2\nLOG_LEVEL_0=ERR,true\nLOG_LEVEL_1=STATS,TRUE\nLOG_LEVEL_2=STATS,no\n"
            "LOG_LEVEL_3=on\n");
  CRtLog log;
  EXPECT_EQ(log.GetLevelMax(), 4u);
  EXPECT_STREQ(log.GetLevelName(0), "ERR");
  EXPECT_STREQ(log.GetLevelName(1), "STATS");
  EXPECT_TRUE(log.IsLevelEnabled(1));
  EXPECT_FALSE(log.IsLevelEnabled(2));
  EXPECT_TRUE(log.IsLevelEnabled(3));
  EXPECT_STREQ(log.GetLevelName(3), "");
  EXPECT_TRUE(log.IsLevelEnabled(4));  // missing: enabled
  EXPECT_FALSE(log.IsLevelEnabled(5));
  log.SetLevelEnable(3, false);
  EXPECT_FALSE(log.IsLevelEnabled(3));
}
