#include "app/outside_meeting_setting.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qev/testsupport/temp_folder.h"
#include "qevsdk/leveldb_manager.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class OutsideMeetingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_);
    ::setenv("QEV_WIN32_SHELL_RECORD", (dir_ / "shell.txt").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QEV_WIN32_SHELL_RECORD");
    fs::current_path(old_);
  }
  qev::testsupport::TempFolder folder_{"qev_outside_"};
  const fs::path dir_ = folder_.path();
  fs::path old_;
};

TEST_F(OutsideMeetingTest, ValuesPersistAsTextUnderTheWorkingFolder) {
  auto s = qevOutsideMeetingSetting::CreateForTest();
  EXPECT_EQ(s->GetWidth(), 0);  // first run
  EXPECT_EQ(s->GetHeight(), 0);
  EXPECT_EQ(s->GetDpi(), 0.0);
  s->SetWidth(1280);
  s->SetHeight(-720);
  s->SetDpi(1.25);
  EXPECT_EQ(s->GetWidth(), 1280);
  EXPECT_EQ(s->GetHeight(), -720);
  EXPECT_DOUBLE_EQ(s->GetDpi(), 1.25);
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "database").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  s->CloseDataBase();
  auto db = LevelDBManager::GetInstance()->OpenDataBase("outsidemeetingsetting");
  ASSERT_NE(db, nullptr);
  std::string v;
  ASSERT_EQ(db->Get("dpi", v), 0);
  EXPECT_EQ(v, "1.250000");
  ASSERT_EQ(db->Get("width", v), 0);
  EXPECT_EQ(v, "1280");
  (void)LevelDBManager::GetInstance()->CloseDataBase("outsidemeetingsetting");
}

TEST_F(OutsideMeetingTest, CalendarFileGoldenAndOpenedByTheShell) {
  CalendarMeetingInfo info;
  info.beginTime = "2025-01-23 09:30:00";
  info.endTime = "2025-01-23 10:30:00";
  info.title = "Weekly, team; sync";
  info.content = "line one\nline two\r\nEND:VEVENT";  // cannot add a line of its own
  info.shareUrl = "https://m.example/j?a=1,2";
  ASSERT_TRUE(info.WriteIcsFile());
  EXPECT_EQ(ReadAll(dir_ / "meeting.ics"), ReadAll(fs::path(QEV_TEST_DATA) / "meeting.ics"));
  EXPECT_EQ(ReadAll(dir_ / "shell.txt"), "open\tmeeting.ics\t\t1\n");
  EXPECT_EQ(CalendarMeetingInfo::EscapeText("a\\b"), "a\\\\b");
}

TEST_F(OutsideMeetingTest, MalformedTimesWriteAndOpenNothing) {
  const char* bad[] = {"", "2025-01-23", "2025/01/23 09:30:00", "2025-01-23 09:30:0x", "2025-01-23 09:30:00Z"};
  for (const char* t : bad) {
    CalendarMeetingInfo info;
    info.beginTime = t;
    info.endTime = "2025-01-23 10:30:00";
    EXPECT_FALSE(info.WriteIcsFile()) << t;
    info.beginTime = "2025-01-23 10:30:00";
    info.endTime = t;
    EXPECT_FALSE(info.WriteIcsFile()) << t;
  }
  EXPECT_FALSE(fs::exists(dir_ / "meeting.ics"));
  EXPECT_FALSE(fs::exists(dir_ / "shell.txt"));
}

}  // namespace
