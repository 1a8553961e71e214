// The first window's size, place and stored size, and the graphics check.
#include "app/window_setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <UIlib.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <wmi/wmi_test.h>

#include <win32/user_test.h>

#include "app/outside_meeting_setting.h"
#include "qev/testsupport/temp_folder.h"

namespace {

namespace fs = std::filesystem;
namespace desk = qev::win32::desktop;

// The outside-meeting store lives under the working folder: one folder and one store of its own for
// each run of the suite (the process-wide store keeps the folder of its first use).
class WindowSetup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<qev::testsupport::TempFolder>("qev_winsetup_");
    old_ = fs::current_path();
    fs::current_path(folder_->path());
    settings_ = qevOutsideMeetingSetting::CreateForTest();
  }
  static void TearDownTestSuite() {
    settings_->CloseDataBase();
    settings_.reset();
    fs::current_path(old_);
    folder_.reset();
  }
  void TearDown() override {
    DuiLib::CDPI::SetDefaultScale(0);
    desk::reset();
  }
  static void store(double dpi, int width, int height) {
    settings_->SetDpi(dpi);
    settings_->SetWidth(width);
    settings_->SetHeight(height);
  }
  static std::unique_ptr<qev::testsupport::TempFolder> folder_;
  static fs::path old_;
  static std::shared_ptr<qevOutsideMeetingSetting> settings_;
};
std::unique_ptr<qev::testsupport::TempFolder> WindowSetup::folder_;
fs::path WindowSetup::old_;
std::shared_ptr<qevOutsideMeetingSetting> WindowSetup::settings_;

TEST_F(WindowSetup, SizeFromScaleOrStoredSize) {
  const struct {
    int scale;
    double storedDpi;
    int storedWidth, storedHeight;
    int width, height;
  } cases[] = {
      {100, 0.0, 0, 0, 964, 684},         // no stored "dpi"
      {125, 0.0, 0, 0, 1204, 854},        // ceil(1200) + 4, ceil(850) + 4
      {100, 0.0005, 1500, 900, 964, 684}, // a thousandfold of 0: the stored size is ignored
      {100, 1.0, 1500, 900, 1500, 900},
      {100, 1.25, 1500, 0, 1500, 684},    // only a stored size above 0 counts
  };
  for (const auto& c : cases) {
    store(c.storedDpi, c.storedWidth, c.storedHeight);
    DuiLib::CDPI::SetDefaultScale(c.scale);
    int w = 0, h = 0;
    client::ComputeInitialWindowSize(w, h, 2, 2, *settings_);
    EXPECT_EQ(w, c.width) << c.scale << " " << c.storedDpi;
    EXPECT_EQ(h, c.height) << c.scale << " " << c.storedDpi;
    EXPECT_DOUBLE_EQ(settings_->GetDpi(), c.scale / 100.0);
    EXPECT_EQ(settings_->GetWidth(), c.width);
    EXPECT_EQ(settings_->GetHeight(), c.height);
  }
}

TEST_F(WindowSetup, PlacedOnThePrimaryWorkArea) {
  desk::Monitor primary;
  primary.rcMonitor = {0, 0, 1920, 1080};
  primary.rcWork = {0, 0, 1920, 1040};
  primary.primary = true;
  desk::setMonitors({primary});
  RECT r = client::PlaceInitialWindow(964, 684);
  EXPECT_EQ(r.left, (1920 - 964) / 2);
  EXPECT_EQ(r.top, (1040 - 684) / 2);
  EXPECT_EQ(r.right - r.left, 964);
  primary.rcMonitor = {100, 50, 1124, 818};
  primary.rcWork = {100, 50, 1124, 778};  // 1,024 x 728
  desk::setMonitors({primary});
  r = client::PlaceInitialWindow(1204, 854);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 50);
  EXPECT_EQ(r.right - r.left, 1024);
  EXPECT_EQ(r.bottom - r.top, 728);
  primary.rcMonitor = {-1920, -200, 0, 880};
  primary.rcWork = {-1920, -200, 0, 840};
  desk::setMonitors({primary});
  r = client::PlaceInitialWindow(964, 684);
  EXPECT_EQ(r.left, 0);  // negative positions become 0
  EXPECT_EQ(r.top, 0);
}

TEST(GpuCheck, KnownBadDriverOfUhdGraphics) {
  const struct {
    std::vector<qev::wmi::VideoController> controllers;
    bool bad;
  } cases[] = {
      {{{L"Intel(R) UHD Graphics 620", L"31.0.101.2130"}}, true},
      {{{L"NVIDIA GeForce", L"1.0"}, {L"Intel(R) UHD Graphics 630", L"31.0.101.2130"}}, true},
      {{{L"Intel(R) UHD Graphics 620", L"31.0.101.2131"}}, false},
      {{{L"Intel(R) uhd graphics 620", L"31.0.101.2130"}}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    qev::wmi::reset();
    qev::wmi::setVideoControllers(c.controllers);
    EXPECT_EQ(client::CheckIfGpuDoNotSupportWhiteBoard(), c.bad) << c.controllers.size();
  }
  qev::wmi::reset();
}

// The program folder of the probe-list case, which lasts as long as the process: the program's
// configuration is read from the first program folder found in the process, so a second run of the
// case must write its configuration to the same place.
const fs::path& ReachabilityProgramFolder() {
  static const qev::testsupport::TempFolder folder("qev_reach_");
  return folder.path();
}

TEST(Reachability, BuiltInNamesUnlessTheSettingNamesOthers) {
  const fs::path& dir = ReachabilityProgramFolder();
  ::setenv("QEV_MODULE_DIR", dir.c_str(), 1);
  const struct {
    const char* config;
    std::vector<std::string> hosts;
  } rows[] = {
      {"", {"www.baidu.com", "www.qq.com", "www.163.com", "www.sina.com.cn", "www.bing.com"}},
      {"reachabilityHosts = \"localhost, 127.0.0.1,,a,b,c,d\";\n", {"localhost", "127.0.0.1", "a", "b", "c"}},
      {"reachabilityHosts = \"localhost\";\n", {"localhost"}},
      {"reachabilityHosts = \" , \";\n", {"www.baidu.com", "www.qq.com", "www.163.com", "www.sina.com.cn", "www.bing.com"}},
  };
  for (const auto& row : rows) {
    std::ofstream(dir / "config_app.ini") << row.config;
    EXPECT_EQ(client::ReachabilityHosts(), row.hosts) << row.config;
  }
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
}

}  // namespace
