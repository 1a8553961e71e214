// The program's join to the meeting SDK: a crash report records its event in the SDK's event log
// and closes it.
#include "sdk_link.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/app_base_info.h"
#include "app/crash_report.h"
#include "qev/testsupport/temp_folder.h"
#include "qevsdk/qev_sdk.h"
#include "tracekit/trace_kit.h"

namespace {

namespace fs = std::filesystem;

TEST(ProgramSdk, CrashReportRecordsItsEventInTheSdksEventLogAndClosesIt) {
  const qev::testsupport::TempFolder folder("qev_program_sdk_");
  const fs::path& root = folder.path();
  ::setenv("QEV_MODULE_DIR", (root / "prog").c_str(), 1);
  ::setenv("QEV_FOLDER_LOCAL_APPDATA", (root / "local").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  fs::create_directories(root / "prog/log");
  fs::create_directories(root / "local");  // else the settings store falls back to the working folder
  std::ofstream(root / "prog/log/crash_1.dmp") << "dump";
  AppBaseInfo::GetInstance().SetCrashServers({});
  client::SetCrashDialogRunner([] { return client::kCrashNoRestart; });

  trace_kit::testing::reset();
  InitStatsLog("{}");
  ASSERT_EQ(trace_kit::testing::initCount(), 1);
  client::ConnectMeetingSdk();
  UploadCrashReport(L"crash_1.dmp");

  const auto events = trace_kit::testing::events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "error");
  EXPECT_TRUE(events[0].node.has("crash_error_code"));
  EXPECT_EQ(events[0].node.intOf("crash_error_code"), -1);
  EXPECT_EQ(trace_kit::testing::shutdownCount(), 1) << "the crash report closes the event log";
  // Closed: a later event is no longer recorded.
  SetStatsEvent("error", "orvo_error_code", 3);
  EXPECT_EQ(trace_kit::testing::events().size(), 1u);
}

}  // namespace
