#include "app/app_log.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/client_app_config.h"
#include "helpers/log.h"
#include "qev/testsupport/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class AppLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace("qev_applog_");
    // A program folder with a Chinese name: the configuration, the log and the cleanup all reach it
    // by the file system's own bytes (UTF-8).
    dir_ = (folder_->path() / "\xe7\xa8\x8b\xe5\xba\x8f\xe7\x9b\xae\xe5\xbd\x95").string();  // 程序目录
    fs::create_directory(dir_);
    ::setenv("QEV_MODULE_DIR", dir_.c_str(), 1);
    ::setenv("QEV_FOLDER_LOCAL_APPDATA", (dir_ + "/local").c_str(), 1);
  }
  void TearDown() override {
    qevlog::Shutdown();
    qevlog::SetMaxSeverity(qevlog::info);
    ::unsetenv("QEV_MODULE_DIR");
    ::unsetenv("QEV_FOLDER_LOCAL_APPDATA");
    folder_.reset();
  }
  void Start(const std::string& configText) {
    std::ofstream(dir_ + "/config_app.ini") << configText;
    ClientAppConfig config("config_app.ini");
    client::InitLogging(config);
  }
  std::vector<fs::path> LogFiles() {
    std::vector<fs::path> out;
    if (fs::exists(dir_ + "/log/meeting"))
      for (auto& e : fs::directory_iterator(dir_ + "/log/meeting")) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string out(fs::file_size(p), '\0');
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    return out;
  }
  // A fresh one for each SetUp (a table's cases start afresh through TearDown and SetUp).
  std::optional<qev::testsupport::TempFolder> folder_;
  std::string dir_;
};

TEST_F(AppLogTest, LevelTable) {
  struct Case {
    const char* config;
    bool file;
    bool info, debug;
  };
  const Case cases[] = {
      {"logLevel = 4;", true, true, false},
      {"logLevel = 5;", true, true, true},
      {"", false, false, false},
      {"logLevel = 0;", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    TearDown();
    SetUp();
    Start(c.config);
    LOGI << "info line";
    LOGD << "debug line";
    qevlog::Shutdown();
    EXPECT_TRUE(fs::is_directory(dir_ + "/log/meeting"));
    auto files = LogFiles();
    ASSERT_EQ(files.size(), c.file ? 1u : 0u);
    if (!c.file) continue;
    std::string text = Read(files[0]);
    EXPECT_EQ(text.find("info line") != std::string::npos, c.info);
    EXPECT_EQ(text.find("debug line") != std::string::npos, c.debug);
  }
}

TEST_F(AppLogTest, FileLayoutModesAndBackup) {
  Start("logLevel = 4;");
  LOGI << "first";
  LOGW << "second";
  auto files = LogFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  EXPECT_EQ(name.rfind("meeting_", 0), 0u);
  EXPECT_EQ(name.size(), std::string("meeting_20240501-080910.log").size());
  ASSERT_EQ(client::BackupLog(), 0);
  LOGI << "after backup";
  qevlog::Shutdown();
  std::string text = Read(files[0]);
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  // "<date> <time>.<ms> INFO  [tid] [function@line] first\r\n"
  std::string line = text.substr(3, text.find("\r\n") - 3);
  ASSERT_GT(line.size(), 24u);
  EXPECT_EQ(line[4], '-');
  EXPECT_EQ(line[10], ' ');
  EXPECT_EQ(line[19], '.');
  EXPECT_EQ(line.substr(24, 6), "INFO  ");
  EXPECT_NE(line.find("] [{anonymous}::AppLogTest_FileLayoutModesAndBackup_Test::TestBody@"), std::string::npos) << line;
  EXPECT_EQ(line.substr(line.size() - 7), "] first");
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);  // no bare line feed
  std::string backup = files[0].parent_path() / (files[0].stem().string() + "_backup.log");
  std::string saved = Read(backup);
  EXPECT_NE(saved.find("second"), std::string::npos);
  EXPECT_EQ(saved.find("after backup"), std::string::npos);
  EXPECT_NE(text.find("after backup"), std::string::npos);  // logging went on
  struct stat st {};
  ASSERT_EQ(stat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir_ + "/log/meeting").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(AppLogTest, RollsPastSixMillionBytesKeepingThreeFiles) {
  Start("logLevel = 4;");
  LOGI << "FIRST-FILE-MARKER";
  const std::string chunk(100000, 'x');
  for (int i = 0; i < 190; ++i) LOGI << chunk;  // about 19 MB: three rolls
  LOGI << "LAST-LINE";
  const std::string current = qevlog::CurrentFile();
  qevlog::Shutdown();
  auto files = LogFiles();
  ASSERT_EQ(files.size(), 3u);
  const std::size_t line = chunk.size() + 200;  // a record with its stamp, names and CR LF
  for (auto& f : files) {
    // A file rolls after it passed the limit: the rolls hold the record that crossed it.
    if (f.string() != current) {
      EXPECT_GT(fs::file_size(f), 6000000u) << f;
    }
    EXPECT_LE(fs::file_size(f), 6000000u + line) << f;
    EXPECT_EQ(Read(f).find("FIRST-FILE-MARKER"), std::string::npos) << f;  // the oldest was dropped
    EXPECT_EQ(Read(f).substr(0, 3), "\xEF\xBB\xBF") << f;
  }
  const std::string stem = files[0].stem().string();  // meeting_<time>.1 sorts first
  EXPECT_TRUE(fs::exists(files[0].parent_path() / (stem.substr(0, stem.size() - 2) + ".2.log")));
}

TEST_F(AppLogTest, CleanupTable) {
  const std::string log = dir_ + "/log";
  const std::string orvo = dir_ + "/local/Temp/orvo_logs";
  fs::create_directories(log + "/meeting");
  fs::create_directories(log + "/qevsdk");
  fs::create_directories(orvo);
  fs::create_directories(log + "/meeting/old.log");  // a folder: left alone
  struct File {
    std::string path;
    int ageDays;
    bool kept;
  };
  const std::vector<File> files = {
      {log + "/meeting/yesterday.log", 1, true},   {log + "/meeting/eight.log", 8, false},
      {log + "/meeting/eight.txt", 8, true},       {log + "/qevsdk/eight.log", 8, false},
      {log + "/qevsdk/today.log", 0, true},        {log + "/crash.dmp", 8, false},
      {log + "/crash2.dmp", 2, true},              {log + "/OrvoMeet_new.txt", 0, false},
      {log + "/OrvoMeet_old.log", 30, false},      {orvo + "/OrvoMeet1.log", 9, false},
      {orvo + "/OrvoMeet2.log", 1, true},          {orvo + "/other.log", 9, true},
      {log + "/meeting/sub/deep.log", 30, true},   // below the folder: not looked at
      {dir_ + "/outside/OrvoMeetX.log", 30, true},  // the target of the link below
  };
  for (auto& f : files) {
    fs::create_directories(fs::path(f.path).parent_path());
    std::ofstream(f.path) << "x";
    struct timespec t[2];
    t[0].tv_sec = t[1].tv_sec = std::time(nullptr) - f.ageDays * 86400LL;
    t[0].tv_nsec = t[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, f.path.c_str(), t, 0), 0);
  }
  ASSERT_EQ(::symlink((dir_ + "/outside/OrvoMeetX.log").c_str(), (log + "/OrvoMeetLink").c_str()), 0);
  EXPECT_EQ(client::DeleteExpiredLogFiles(), 6);
  for (auto& f : files) EXPECT_EQ(fs::exists(f.path), f.kept) << f.path;
  EXPECT_TRUE(fs::is_symlink(log + "/OrvoMeetLink"));
  EXPECT_TRUE(fs::is_directory(log + "/meeting/old.log"));
}

}  // namespace
