// The video controller: requests reach the library as their one call with fixed results, the two
// relays reach the CallBack only when set, and the camera probe over a scripted fake and over this
// machine's V4L2 devices.
#include <filesystem>
#include <functional>
#include <map>

#include <gmock/gmock.h>

#include "qev/testsupport/temp_folder.h"
#include "qevsdk/camera_probe.h"
#include "qevsdk/helpers.h"
#include "qevsdk/qev_video_controller.h"
#include "service_test_support.h"

namespace servicetest {
namespace {

using Halvora::CameraDevice;
using Halvora::CameraProbe;
using Halvora::qevVideoControllerImpl;

class VideoControllerTest : public WraperTest {
 protected:
  std::vector<std::string> callsAfter(const std::function<void()>& request) {
    sessionkit::sim::clearCalls();
    request();
    std::vector<std::string> out;
    for (const auto& c : sessionkit::sim::calls()) out.push_back(c.fn + "(" + c.args + ")");
    return out;
  }
  qevVideoControllerImpl video;
};

TEST_F(VideoControllerTest, RequestsMakeTheirCallsWithFixedResults) {
  ASSERT_TRUE(connect());
  const struct {
    const char* name;
    std::function<int()> request;
    std::string call;
  } cases[] = {
      {"focus id 0", [&] { return video.SetFocusLayout(0); }, "mc_setFocusLayout(\"0\")"},
      {"camera off max id", [&] { return video.MuteVideoStream(UINT64_MAX); }, "mc_muteCamera(\"18446744073709551615\")"},
      {"ask to open", [&] { return video.RequestOpenCamera(42); }, "mc_requestOpenCamera(\"42\")"},
      {"speaker apply", [&] { return video.SetSpeakerLayOut(5, true); }, "mc_setSpeakerLayout(\"5\", true)"},
      {"speaker no apply", [&] { return video.SetSpeakerLayOut(5, false); }, "mc_setSpeakerLayout(\"5\", false)"},
      {"cancel speaker", [&] { return video.CancelSpeakerLayout(6); }, "mc_cancelSpeakerLayout()"},
      {"cancel focus", [&] { return video.CancelFocusLayout(7); }, "mc_cancelFocusLayout()"},
      {"camera status", [&] { video.uploadCameraStatus("open", 3); return 0; }, "mc_uploadCameraStatus(\"open\", 3)"},
  };
  for (bool attached : {false, true}) {
    video.SetWebsocketWraper(attached ? &wraper : nullptr);
    for (const auto& c : cases) {
      int result = -1;
      const auto calls = callsAfter([&] { result = c.request(); });
      EXPECT_EQ(result, 0) << c.name;
      if (!attached) {
        EXPECT_TRUE(calls.empty()) << c.name;
        continue;
      }
      ASSERT_EQ(calls.size(), 1u) << c.name;
      EXPECT_EQ(calls[0], c.call) << c.name;
    }
  }
  EXPECT_TRUE(log.has("Halvora::qevVideoControllerImpl::uploadCameraStatus| status open"));
}

class MockVideoCallBack : public Halvora::IQevVideoController::CallBack {
 public:
  MOCK_METHOD(void, OnMuteCamera, (), (override));
  MOCK_METHOD(void, OnRequestOpenCamera, (), (override));
};

TEST(VideoControllerRelays, ReachTheCallBackOnlyWhenSet) {
  qevVideoControllerImpl video;
  testing::StrictMock<MockVideoCallBack> cb;
  video.OnMuteCamera();
  video.SetCallBack(&cb);
  {
    testing::InSequence order;
    EXPECT_CALL(cb, OnMuteCamera());
    EXPECT_CALL(cb, OnRequestOpenCamera());
  }
  video.OnMuteCamera();
  video.OnRequestOpenCamera();
  video.SetCallBack(nullptr);
  video.OnRequestOpenCamera();
}

// A scripted camera system: devices by display name, whether each binds and how it runs.
class FakeCameraProbe : public CameraProbe {
 public:
  struct Device {
    std::string name;
    bool binds = true;
    RunResult run = RunResult::Started;
  };
  explicit FakeCameraProbe(std::vector<Device> devices) : devices_(std::move(devices)) {}
  std::vector<CameraDevice> ListDevices() override {
    std::vector<CameraDevice> out;
    for (const auto& d : devices_) out.push_back({d.name, d.name});
    return out;
  }
  bool Bind(const CameraDevice& device) override {
    ++binds;
    return find(device).binds;
  }
  RunResult Run(const CameraDevice& device, long* code) override {
    ++runs;
    *code = 16;
    return find(device).run;
  }
  int binds = 0;
  int runs = 0;

 private:
  const Device& find(const CameraDevice& device) {
    for (const auto& d : devices_)
      if (d.name == device.path) return d;
    throw std::logic_error("unknown device");
  }
  std::vector<Device> devices_;
};

// Structured lines ("[function]line:N text") counted by their text.
class CameraProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qevlog::SetCapture([this](qevlog::Severity s, const std::string& line) {
      if (s == qevlog::warning && line.find("[Halvora::qevVideoControllerImpl::GetCameraState]line:") != std::string::npos &&
          line.find("camera is occupied:16") != std::string::npos)
        ++warnings;
    });
  }
  void TearDown() override {
    qevlog::SetCapture(nullptr);
    Halvora::SetCameraProbe(nullptr);
  }
  std::atomic<int> warnings{0};
};

TEST_F(CameraProbeTest, StateFollowsTheMatchedDevice) {
  using RR = CameraProbe::RunResult;
  const std::string cam = "USB Camera @device:pnp:cam-17";
  const struct {
    const char* name;
    std::vector<FakeCameraProbe::Device> devices;
    std::wstring id;
    bool checkOnly;
    int state;
    int runs;
    int warnings;
  } cases[] = {
      {"no device", {}, L"cam-17", false, -1, 0, 0},
      {"id is the name's end", {{cam}}, L"cam-17", false, 0, 1, 0},
      {"id is the whole name", {{cam}}, L"USB Camera @device:pnp:cam-17", false, 0, 1, 0},
      {"id longer than the name", {{cam}}, L"X USB Camera @device:pnp:cam-17", false, -1, 0, 0},
      {"empty id", {{cam}}, L"", false, -1, 0, 0},
      {"other device only", {{"Other cam-18"}}, L"cam-17", false, -1, 0, 0},
      {"case matters", {{cam}}, L"CAM-17", false, -1, 0, 0},
      {"bind fails", {{cam, false}}, L"cam-17", false, 1, 0, 0},
      {"check only", {{cam}}, L"cam-17", true, 0, 0, 0},
      {"check only, bind fails", {{cam, false}}, L"cam-17", true, 1, 0, 0},
      {"busy", {{cam, true, RR::Busy}}, L"cam-17", false, 2, 1, 1},
      {"no control", {{cam, true, RR::NoControl}}, L"cam-17", false, -1, 1, 0},
      {"first match wins", {{"a cam-17", false}, {"b cam-17"}}, L"cam-17", false, 1, 0, 0},
  };
  qev::testsupport::TempFolder tmp("qev-camera-");
  tmp.useAsTmpdir();
  for (const auto& c : cases) {
    auto fake = std::make_shared<FakeCameraProbe>(c.devices);
    Halvora::SetCameraProbe(fake);
    warnings = 0;
    EXPECT_EQ(qevVideoControllerImpl::GetCameraState(c.id, c.checkOnly), c.state) << c.name;
    EXPECT_EQ(fake->runs, c.runs) << c.name;
    EXPECT_EQ(warnings.load(), c.warnings) << c.name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));  // nothing recorded anywhere
}

TEST_F(CameraProbeTest, CameraAvailableExactlyWhenADeviceBinds) {
  const struct {
    std::vector<FakeCameraProbe::Device> devices;
    bool available;
  } cases[] = {
      {{}, false},
      {{{"cam", false}}, false},
      {{{"cam", true}}, true},
      {{{"a", false}, {"b", true}}, true},
  };
  qevVideoControllerImpl video;
  for (const auto& c : cases) {
    auto fake = std::make_shared<FakeCameraProbe>(c.devices);
    Halvora::SetCameraProbe(fake);
    EXPECT_EQ(video.IsCameraAvailable(), c.available) << c.devices.size();
    EXPECT_EQ(fake->runs, 0);  // never opened for capture
  }
}

// The real back-end: this machine's capture nodes, if any.
TEST_F(CameraProbeTest, V4l2BackEndOnThisMachine) {
  auto v4l2 = Halvora::MakeV4l2CameraProbe();
  const auto devices = v4l2->ListDevices();
  Halvora::SetCameraProbe(nullptr);
  qevVideoControllerImpl video;
  if (devices.empty()) {
    EXPECT_EQ(qevVideoControllerImpl::GetCameraState(L"/dev/video0", false), -1);
    EXPECT_EQ(qevVideoControllerImpl::GetCameraState(L"", true), -1);
    EXPECT_FALSE(video.IsCameraAvailable());
  } else {
    const auto& d = devices.front();
    EXPECT_EQ(d.displayName.substr(d.displayName.size() - d.path.size()), d.path);
    EXPECT_GE(qevVideoControllerImpl::GetCameraState(Utf8ToUnicode(d.path), true), 0);
  }
}

}  // namespace
}  // namespace servicetest
