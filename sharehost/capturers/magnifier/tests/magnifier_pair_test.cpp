// A parent that is not a capture host shares the screen with the magnifier kind through a pair of
// real capture hosts on a private X display: the host's magnifier runs its window-capture mode
// (the library beside the programs can remove the border) and only names its host window; the
// parent captures that window of the other process through the window-capture library and hands
// the fixture's colours to the engine's client.
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "jix/capture_host_hooks.h"
#include "jix/capture_host_parent.h"
#include "jix/capture_options.h"
#include "jix/capturer_factory.h"
#include "jix/ipc/host_agent.h"
#include "jix/ipc/screen_share_client.h"
#include "jix/monitor_manager.h"
#include "jix/screen_capture_engine.h"
#include "d3d/d3d_test.h"
#include "jix/velt_test.h"
#include "jix/velt_window_capturer.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/temp_folder.h"
#include "qev/testsupport/xfixture.h"
#include "win32/x11.h"

namespace {

namespace fs = std::filesystem;

struct Client : jix::ScreenCaptureEngine::Callback {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int32_t> events;
  int frames = 0;
  uint32_t sample = 0;  // 0x00RRGGBB at (100, 100) of the last 32-bit frame
  int luma = -1;        // Y at (100, 100) of the last I420 frame
  int32_t type = 0;
  void onCaptureStateChanged(int32_t, int32_t) override {}
  void onCaptureEvent(int32_t type, int32_t, intptr_t) override {
    std::lock_guard hold(lock);
    events.push_back(type);
    changed.notify_all();
  }
  void onCaptureDisplayChanged(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  void onCaptureWindowsChanged(const void*, int32_t) override {}
  void onCapturePositionChanged(int32_t, int32_t, int32_t, int32_t) override {}
  void onCaptureFrame(const jix::FrameData& frame, int64_t, jix::Rect) override {
    std::lock_guard hold(lock);
    ++frames;
    const jix::FrameFormat& f = frame.format;
    type = f.type;
    if (f.type == 8 && f.width > 100 && f.height > 100)
      luma = frame.buffer.readPos[f.offset[0] + 100 * f.stride[0] + 100];
    if (f.type == 4 && f.width > 100 && f.height > 100) {
      const uint8_t* p = frame.buffer.readPos + f.offset[0] + (f.height - 1 - 100) * f.stride[0] + 100 * 4;
      sample = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
    changed.notify_all();
  }
  bool waitFor(const std::function<bool()>& condition) {
    std::unique_lock hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(60), condition);
  }
};

class MagnifierPair : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& o = jix::GlobalCaptureOptions::instance();
    o.isCaptureHost = false;  // the parent
    o.magPreferredMode = 0;
    o.magCaptureOnHost = false;
    o.magProcessImage = false;
    QEV_START_XVFB(xvfb_, 640, 480);
    ASSERT_TRUE(fixture_.start(std::string(QEV_BIN_DIR) + "/qev_xfixture", xvfb_.display(),
                               {"name=red,rect=0,0,640,480,color=ff0000"}))
        << fixture_.why();
    setenv("DISPLAY", xvfb_.display().c_str(), 1);
    ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
    fs::create_symlink(fs::path(QEV_BIN_DIR) / "jixhost", hosts_.path() / "jixhost");
    setShareHostDirForTest(hosts_.path().wstring());
    ASSERT_TRUE(jix::initCaptureLibrary());
    libraryUp_ = true;
    jix::installCaptureHostParent();
    jix::installWindowCapture();
  }
  void TearDown() override {
    engine_.reset();
    if (libraryUp_) jix::uninitCaptureLibrary();
    ScreenShareClient::instance().stop();
    jix::clearCapturerCreators();
    jix::setCaptureHostHooks({});
    setShareHostDirForTest(L"");
    qev::win32::x11::closeDisplay();
    jix::testing::setVeltSwitch("disconnect", 0);  // the library's own connection, before the server goes
    unsetenv("DISPLAY");
    fixture_.stop();
  }

  qev::testsupport::Xvfb xvfb_;
  qev::testsupport::XFixture fixture_;
  qev::testsupport::TempFolder hosts_;
  bool libraryUp_ = false;
  std::unique_ptr<jix::ScreenCaptureEngine> engine_;


  void share(Client& client) {
    if (!engine_) engine_ = std::make_unique<jix::ScreenCaptureEngine>();
    const uint8_t on = 1;
    ASSERT_EQ(engine_->setOption(jix::options::ENABLE_IPC_CAPTURER, &on, 1), 0);
    engine_->setScreenCapturerType(jix::kCapturerMagnifier);
    jix::MonitorManager::instance().forceUpdate = true;
    jix::MonitorManager::instance().update();
    ASSERT_EQ(engine_->setSharedDisplay(jix::MonitorManager::instance().getPrimaryMonitor().displayId), 0);
    ASSERT_EQ(engine_->setCaptureFps(15), 0);
    ASSERT_EQ(engine_->start(&client), 0);
  }
};

// The library can remove the border: window-capture mode, the parent captures through it.
TEST_F(MagnifierPair, WindowCaptureModeThroughTheLibrary) {
  Client client;
  share(client);
  ASSERT_TRUE(client.waitFor([&] { return client.frames >= 3 && client.sample == 0xFF0000; }))
      << "frames " << client.frames << ", type " << client.type << ", sample 0x" << std::hex << client.sample;

  // The host in use dies: the engine falls back to another kind and says so.
  const pid_t victim = static_cast<pid_t>(ScreenShareClient::instance().agent(true).hostProcessId());
  ASSERT_GT(victim, 0);
  ASSERT_EQ(kill(victim, SIGKILL), 0);
  EXPECT_TRUE(client.waitFor([&] {
    for (int32_t t : client.events)
      if (t == jix::CAPTURER_SWITCHED_EVENT) return true;
    return false;
  }));
  engine_.reset();  // before the client goes
}

// It cannot: host-window mode, the parent prints the host's window of the other process.
TEST_F(MagnifierPair, HostWindowModeThroughPrintWindow) {
  setenv("QEV_VELT_BORDER", "0", 1);  // for the hosts this test starts
  Client client;
  share(client);
  const int red = (66 * 255 + 0x1080) >> 8;
  EXPECT_TRUE(client.waitFor([&] { return client.frames >= 3 && client.luma >= red - 3 && client.luma <= red + 3; }))
      << "frames " << client.frames << ", type " << client.type << ", luma " << client.luma;
  engine_.reset();
  unsetenv("QEV_VELT_BORDER");
}

// Preferred mode 2: the hosts start with the present hooks (HDX=1) and the magnifier presents into
// them; the parent opens the hooks' shared texture.
TEST_F(MagnifierPair, PresentHookModeThroughTheSharedTexture) {
  ASSERT_TRUE(qev::d3d::eglAvailable())
      << "no EGL context can be made (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
  jix::GlobalCaptureOptions::instance().magPreferredMode = 2;
  Client client;
  // The engine's own fallback (5 s without a frame, counted from the parent's first try) would
  // end the share before slow hosts present at all: the compatibility check and the capture
  // host's start-up with its Direct3D device come first.
  engine_ = std::make_unique<jix::ScreenCaptureEngine>();
  const uint8_t off = 0;
  ASSERT_EQ(engine_->setOption(jix::options::ENABLE_CAPTURER_FALLBACK, &off, 1), 0);
  share(client);
  const int red = (66 * 255 + 0x1080) >> 8;
  EXPECT_TRUE(client.waitFor([&] {
    return client.frames >= 3 && (client.sample == 0xFF0000 || (client.luma >= red - 3 && client.luma <= red + 3));
  })) << "frames " << client.frames << ", type " << client.type << ", sample 0x" << std::hex << client.sample
      << std::dec << ", luma " << client.luma;
  engine_.reset();
  jix::GlobalCaptureOptions::instance().magPreferredMode = 0;
}

// The texture never appears (the hosts have no Direct3D 9): with the mode switch on, the host's
// notice makes the parent share again in the default mode, whose frames then arrive.
TEST_F(MagnifierPair, MissingTextureSwitchesToTheDefaultMode) {
  setenv("QEV_WIN32_HIDDEN_MODULES", "d3d9", 1);  // for the hosts this test starts
  jix::GlobalCaptureOptions::instance().magPreferredMode = 2;
  Client client;
  engine_ = std::make_unique<jix::ScreenCaptureEngine>();
  const uint8_t on = 1;
  ASSERT_EQ(engine_->setOption(jix::options::ENABLE_MAG_MODE_SWITCH, &on, 1), 0);
  // Only the host's notice may change the way of sharing here: the engine's own fallback (after 5 s
  // without a frame, counted from the first host's failing tries) would overtake slow hosts.
  const uint8_t off = 0;
  ASSERT_EQ(engine_->setOption(jix::options::ENABLE_CAPTURER_FALLBACK, &off, 1), 0);
  share(client);
  EXPECT_TRUE(client.waitFor([&] { return client.frames >= 3 && client.sample == 0xFF0000; }))
      << "frames " << client.frames << ", type " << client.type << ", sample 0x" << std::hex << client.sample;
  EXPECT_EQ(jix::GlobalCaptureOptions::instance().magPreferredMode.load(), 0) << "the process's preferred mode";
  engine_.reset();
  unsetenv("QEV_WIN32_HIDDEN_MODULES");
  jix::GlobalCaptureOptions::instance().magPreferredMode = 0;
}

}  // namespace
