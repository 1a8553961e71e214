#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "orvortc/orvo_meet.h"
#include "orvortc/rtc_sim.h"
#include "qevsdk/common_info.h"
#include "qevsdk/device_settings.h"
#include "qevsdk/sdk_hooks.h"
#include "qevsdk/ui_task_dispatcher.h"
#include "qev/testsupport/test_folder.h"
#include "win32/user_test.h"

using qev::testsupport::TestFolder;

namespace {

// A meeting object over the simulated engine, initialised, with the engine's devices and two more.
class DeviceListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ORVO_LOG_DIR", logs.path().c_str(), 1);
    orvortc::sim::reset();
    orvortc::sim::plugCamera({"Front Camera", "cam-front"}, true);
    orvortc::sim::plugCamera({"USB Camera", "cam-usb"}, true);
    orvortc::sim::plugAudioDevice(1, {"Mic", "mic-1"}, true);
    orvortc::sim::plugAudioDevice(2, {"Speakers", "spk-1"}, true);
    meeting = createOrvoMeeting();
    orvortc::OrvoMeetingInitConfig cfg{"app-1", "https://meet.invalid", nullptr, 1, 0, 0,
                                       nullptr, nullptr, 0, nullptr, nullptr};
    ASSERT_EQ(meeting->init(&cfg), 0);
  }
  void TearDown() override {
    qev::sdk::SetHooks({});
    if (meeting) meeting->destroy();
    orvortc::sim::reset();
    UiTaskDispatcher::Instance().DestroyWindow();
  }
  TestFolder logs;
  orvortc::OrvoMeeting* meeting = nullptr;
};

TEST_F(DeviceListsTest, EnumerationsFillCacheAndCollectorAndNullMeetingEmptiesCache) {
  auto info = CommonInfo::GetInstance();
  std::vector<MediaDeviceInfo> cams, mics, spks;
  info->EnumVideoCaptureDevices(meeting, cams);
  info->EnumAudioRecordDevices(meeting, mics);
  info->EnumAudioPlayoutDevices(meeting, spks);
  // The engine's own list (its built-in devices and the two plugged in), in its order.
  auto engineCams = orvortc::sim::cameras();
  ASSERT_EQ(cams.size(), engineCams.size());
  for (size_t i = 0; i < cams.size(); ++i) {
    EXPECT_EQ(cams[i].id, engineCams[i].id);
    EXPECT_EQ(cams[i].name, engineCams[i].name);
  }
  EXPECT_EQ(cams.back().id, "cam-usb");
  EXPECT_EQ(info->GetVideoCaptureDevices().size(), cams.size());
  EXPECT_EQ(info->GetAudioRecordDevices().size(), orvortc::sim::audioDevices(1).size());
  EXPECT_EQ(info->GetAudioRecordDevices().back().id, "mic-1");
  EXPECT_EQ(info->GetAudioPlayoutDevices().back().name, "Speakers");
  std::vector<MediaDeviceInfo> none;
  info->EnumVideoCaptureDevices(nullptr, none);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(info->GetVideoCaptureDevices().empty());
}

TEST_F(DeviceListsTest, DefaultCameraSelectionTakesTheFirstReportedCameraInAMeeting) {
  UiTaskDispatcher::Instance().DestroyWindow();
  UiTaskDispatcher::Instance().Init();
  std::vector<std::string> set;
  bool inMeeting = false;
  qev::sdk::Hooks h;
  h.inMeeting = [&] { return inMeeting; };
  h.meeting = [&] { return meeting; };
  h.setVideoCaptureDevice = [&](int stream, const std::string& id) {
    set.push_back(std::to_string(stream) + " " + id);
    return 0;
  };
  qev::sdk::SetHooks(h);
  CommonInfo::GetInstance()->SetLocalVideoStreamId(0);
  DeviceSettings::Instance().SelectVideoCaptureDevice("cam-usb", false);  // not in a meeting
  inMeeting = true;
  DeviceSettings::Instance().SelectVideoCaptureDevice("default", false);
  DeviceSettings::Instance().SelectVideoCaptureDevice("cam-usb", false);
  EXPECT_EQ(set, (std::vector<std::string>{"0 " + orvortc::sim::cameras().at(0).id, "0 cam-usb"}));
  EXPECT_EQ(DeviceSettings::Instance().GetVideoCaptureDevice(), "cam-usb");
  CommonInfo::GetInstance()->SetLocalVideoStreamId(-1);
}

TEST_F(DeviceListsTest, ShareableWindowsFromTheScreenSourceEnumeration) {
  orvortc::sim::ScreenSources src;
  src.windows = {{101, "Editor"}, {202, "Browser"}};
  orvortc::sim::setScreenSources(src);
  std::map<intptr_t, std::string> windows;
  CommonInfo::GetInstance()->GetShareableWindows(meeting, windows);
  EXPECT_EQ(windows, (std::map<intptr_t, std::string>{{101, "Editor"}, {202, "Browser"}}));
  std::map<intptr_t, std::string> untouched{{1, "x"}};
  CommonInfo::GetInstance()->GetShareableWindows(nullptr, untouched);
  EXPECT_EQ(untouched.size(), 1u);
}

}  // namespace
