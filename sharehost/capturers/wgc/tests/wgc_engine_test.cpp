// The capture engine with the WGC capturer registered, as a program that runs the engine itself
// (capturer fallback on): without the window-capture library the share falls back to GDI and says
// why. Needs a process in which the library was never bound (ctest runs each case alone).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "jix/capture_options.h"
#include "jix/capturer_factory.h"
#include "jix/monitor_manager.h"
#include "jix/screen_capture_engine.h"
#include "jix/screen_capturer_gdi.h"
#include "jix/screen_capturer_wgc.h"
#include "jix/win_sys_api.h"
#include "log_capture.h"
#include "win32/system_test.h"

namespace jix::testing {
namespace {

using namespace std::chrono_literals;

class Client : public ScreenCaptureEngine::Callback {
 public:
  void onCaptureStateChanged(int32_t, int32_t) override {}
  void onCaptureEvent(int32_t type, int32_t param, intptr_t data) override {
    std::string text = std::to_string(type) + " " + std::to_string(param);
    if (type == CAPTURER_SWITCHED_EVENT) text += " '" + std::string(reinterpret_cast<const char*>(data)) + "'";
    std::lock_guard lock(mu_);
    events_.push_back(text);
    cv_.notify_all();
  }
  void onCaptureDisplayChanged(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  void onCaptureWindowsChanged(const void*, int32_t) override {}
  void onCapturePositionChanged(int32_t, int32_t, int32_t, int32_t) override {}
  void onCaptureFrame(const FrameData&, int64_t, Rect) override {
    std::lock_guard lock(mu_);
    ++frames_;
    cv_.notify_all();
  }
  // Bounded against a hang, not a measure of speed.
  bool waitForSwitchAndFrames(int frames) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 60s, [&] {
      return frames_ >= frames && !events_.empty();
    });
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  int frames_ = 0;
};

TEST(WgcEngineTest, WithoutTheLibraryTheShareFallsBackToGdiWithTheReason) {
  if (veltExports().module != nullptr) GTEST_SKIP() << "the library is already bound in this process";
  qev::win32::os::setModuleHidden("velt", true);
  qev::win32::os::setModuleHidden("OrvoVelt", true);
  qev::win32::os::Profile win11;
  win11.build = 22631;
  qev::win32::os::ProfileScope profile(win11);
  jix::testing::resetWindowsVersionCache();
  LogCapture log;
  auto& o = GlobalCaptureOptions::instance();
  o.filterWindows = false;  // screen sharing without filtering takes WGC on this release
  o.dxgiDuplicationSupported = false;
  ASSERT_TRUE(initCaptureLibrary());
  registerCapturerCreator(CapturerClass::GdiScreen, [](std::shared_ptr<ScreenContext> ctx) {
    return std::shared_ptr<ScreenCapturer>(std::make_shared<ScreenCapturerGdi>(std::move(ctx)));
  });
  registerWgcCapturer();
  {
    ScreenCaptureEngine engine;
    MonitorManager::instance().update();
    ASSERT_EQ(engine.setSharedDisplay(MonitorManager::instance().getPrimaryMonitor().displayId), 0);
    ASSERT_EQ(engine.setCaptureFps(30), 0);
    Client client;
    ASSERT_EQ(engine.start(&client), 0);
    ASSERT_TRUE(client.waitForSwitchAndFrames(2));
    engine.stop();
    // From WGC (2) to GDI (0), with the capturer's reason.
    EXPECT_EQ(client.events(), std::vector<std::string>{"3 2 'wgc: failed to init capturer'"});
  }
  EXPECT_GE(log.count("load_velt failed, err1=126, err2=126"), 1);
  EXPECT_EQ(log.count("ScreenCaptureEngine::initCapturer, type=2"), 1);
  EXPECT_EQ(log.count("ScreenCaptureEngine::initCapturer, type=0"), 1);
  clearCapturerCreators();
  uninitCaptureLibrary();
  o.filterWindows = true;
  o.dxgiDuplicationSupported = true;
  qev::win32::os::setModuleHidden("velt", false);
  qev::win32::os::setModuleHidden("OrvoVelt", false);
}

}  // namespace
}  // namespace jix::testing
