#include "jix/capturer_factory.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine_test_support.h"
#include "jix/monitor_manager.h"
#include "jix/window_manager_win.h"

namespace jix::enginetest {
namespace {

namespace desktop = qev::win32::desktop;

desktop::Monitor mon(LONG left, LONG width, LONG height, bool primary) {
  desktop::Monitor m;
  m.rcMonitor = RECT{left, 0, left + width, height};
  m.rcWork = m.rcMonitor;
  m.primary = primary;
  return m;
}

struct FactoryCase {
  const char* name;
  int kind;
  bool ipc;
  bool captureHost;
  int contentType;
  std::vector<desktop::Monitor> monitors;
  os::Profile version;
  int shareType;
  bool newGdiWindow;
  bool motionHfps;
  bool ipcThrows;
  const char* created;  // class created
  int kindAfter;        // the window manager's kind afterwards
  std::vector<std::string> logs;
};

const os::Profile win7 = windowsProfile(6, 1, 7601);
const os::Profile win81 = windowsProfile(6, 3, 9600);
const os::Profile win8 = windowsProfile(6, 2, 9200);
const os::Profile win10 = windowsProfile(10, 0, 19045);

std::vector<desktop::Monitor> twoOf(LONG w, LONG h) { return {mon(0, w, h, true), mon(w, w, h, false)}; }

class FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::reset();
    desktop::reset();
    resetOptions();
    jix::testing::resetWindowsVersionCache();
    jix::testing::resetMonitorManager();
  }
  void TearDown() override {
    clearCapturerCreators();
    desktop::reset();
    os::reset();
    resetOptions();
    jix::testing::resetWindowsVersionCache();
    jix::testing::resetMonitorManager();
  }
  jix::testing::LogCapture log;
  Script script;
};

TEST_F(FactoryTest, KindsOptionsAndReleasesChooseTheClass) {
  const std::vector<FactoryCase> cases = {
      {"gdi screen", 0, false, false, 0, {}, win10, 1, true, false, false, "GdiScreen", 0, {}},
      {"gdi window", 0, false, false, 0, {}, win10, 3, true, false, false, "GdiWindow", 0, {}},
      {"gdi window before 8.1", 0, false, false, 0, {}, win8, 3, true, false, false, "GdiScreen", 0, {}},
      {"gdi window option off", 0, false, false, 0, {}, win10, 3, false, false, false, "GdiScreen", 0, {}},
      {"unknown kind", 7, false, false, 0, {}, win10, 1, false, false, false, "GdiScreen", 0, {}},
      {"dxgi on 7", 1, false, false, 0, {}, win7, 1, false, false, false, "GdiScreen", 0, {}},
      {"dxgi", 1, false, false, 0, {}, win10, 1, false, false, false, "Dxgi", 1, {}},
      {"wgc", 2, false, false, 0, {}, win10, 3, false, false, false, "Wgc", 2, {}},
      {"magnifier", 3, false, false, 0, {}, win10, 1, false, false, false, "Magnifier", 3, {}},
      {"magnifier in the host", 3, true, true, 0, {}, win10, 1, false, false, false, "Magnifier", 3, {}},
      {"delegate", 3, true, false, 0, {}, win10, 1, false, false, false, "Ipc", 3, {}},
      {"hfps large monitors 8.1", 3, true, false, 1, twoOf(2560, 1440), win81, 2, false, false, false, "Dxgi", 1,
       {"canEnableIpcCapturerForHFPS, false 2, w=2560, h=1440", "canEnableIpcCapturerForHFPS, false final",
        "ScreenCapturer::create, fallback capturer type from MAGNIFIER to 1"}},
      {"hfps 1080p monitors 8.1", 3, true, false, 1, twoOf(1920, 1080), win81, 2, false, false, false, "Ipc", 3, {}},
      {"hfps large monitors 10", 3, true, false, 1, twoOf(2560, 1440), win10, 2, false, false, false, "Ipc", 3, {}},
      {"hfps motion optimization", 3, true, false, 1, twoOf(2560, 1440), win81, 2, false, true, false, "Ipc", 3, {}},
      {"hfps one small monitor 7", 3, true, false, 1, {mon(0, 1280, 1024, true)}, win7, 2, false, false, false, "Ipc",
       3, {}},
      {"hfps one large monitor 7", 3, true, false, 1, {mon(0, 2560, 1440, true)}, win7, 2, false, false, false,
       "GdiScreen", 0,
       {"canEnableIpcCapturerForHFPS, false 1, w=2560, h=1440",
        "ScreenCapturer::create, fallback capturer type from MAGNIFIER to 0"}},
      {"delegate throws", 3, true, false, 0, {}, win10, 1, false, false, true, "Magnifier", 3,
       {"ScreenCapturer::create, failed to create ScreenCapturerIpc"}},
      {"delegate throws hfps", 3, true, false, 1, {}, win10, 1, false, false, true, "Dxgi", 1,
       {"ScreenCapturer::create, failed to create ScreenCapturerIpc",
        "ScreenCapturer::create, fallback capturer type from MAGNIFIER to 1"}},
  };
  for (const FactoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    os::ProfileScope profile(c.version);
    jix::testing::resetWindowsVersionCache();
    desktop::setMonitors(c.monitors.empty() ? desktop::defaultMonitors() : c.monitors);
    jix::testing::resetMonitorManager();
    auto& o = GlobalCaptureOptions::instance();
    o.ipcCapturer = c.ipc;
    o.isCaptureHost = c.captureHost;
    o.newGdiWindowCapture = c.newGdiWindow;
    o.motionOptimizationHfps = c.motionHfps;
    registerScripted(script);
    if (c.ipcThrows) {
      registerCapturerCreator(CapturerClass::Ipc, [](std::shared_ptr<ScreenContext>) -> std::shared_ptr<ScreenCapturer> {
        throw std::runtime_error("no delegate host");
      });
    }
    auto ctx = std::make_shared<ScreenContext>();
    ctx->contentType = c.contentType;
    ctx->windowManager->shareType = c.shareType;
    ctx->windowManager->capturerKind = c.kind;
    {
      std::lock_guard lock(script.mutex);
      script.created.clear();
    }
    log.take();
    auto capturer = ScreenCapturer::create(c.kind, ctx);
    ASSERT_NE(capturer, nullptr);
    EXPECT_EQ(script.createdClasses(), std::vector<std::string>{c.created});
    EXPECT_EQ(ctx->windowManager->capturerKind.load(), c.kindAfter);
    std::vector<std::string> logs;
    for (auto& [level, text] : log.take())
      if (level == 2) logs.push_back(text);
    EXPECT_EQ(logs, c.logs);
    resetOptions();
  }
}

TEST_F(FactoryTest, HighFrameRateDelegateChecksTheSharedDisplayAndNeedsAContext) {
  os::ProfileScope profile(win81);
  jix::testing::resetWindowsVersionCache();
  desktop::setMonitors({mon(0, 2560, 1440, true), mon(2560, 1280, 1024, false)});
  jix::testing::resetMonitorManager();
  EXPECT_FALSE(canEnableIpcCapturerForHFPS(nullptr));
  EXPECT_EQ(log.count("canEnableIpcCapturerForHFPS, no context"), 1);
  auto ctx = std::make_shared<ScreenContext>();
  ctx->windowManager->shareType = kShareScreen;
  ctx->windowManager->sharedDisplayId = -1;
  log.take();
  EXPECT_FALSE(canEnableIpcCapturerForHFPS(ctx));
  EXPECT_EQ(log.takeStarting("canEnableIpcCapturerForHFPS"),
            std::vector<std::string>{"canEnableIpcCapturerForHFPS, false final"});
  const auto monitors = MonitorManager::instance().getMonitors();
  ASSERT_EQ(monitors.size(), 2u);
  for (const auto& m : monitors) {
    ctx->windowManager->sharedDisplayId = m.displayId;
    EXPECT_EQ(canEnableIpcCapturerForHFPS(ctx), m.rect.right - m.rect.left < 2000) << m.name;
  }
  // No creator registered for the class chosen: nothing is made.
  clearCapturerCreators();
  EXPECT_EQ(ScreenCapturer::create(0, ctx), nullptr);
}

}  // namespace
}  // namespace jix::enginetest

namespace jix::enginetest {
namespace {

TEST_F(FactoryTest, AKindThisProgramDoesNotLinkBecomesGdi) {
  registerCapturerCreator(CapturerClass::GdiScreen, [this](std::shared_ptr<ScreenContext> ctx) {
    script.created.push_back("GdiScreen");
    return std::shared_ptr<ScreenCapturer>(std::make_shared<ScriptedCapturer>(std::move(ctx), "GdiScreen", script, false));
  });
  auto ctx = std::make_shared<ScreenContext>();
  ctx->windowManager->shareType = kShareScreen;
  ctx->windowManager->capturerKind = kCapturerDxgi;
  ASSERT_NE(ScreenCapturer::create(kCapturerDxgi, ctx), nullptr);
  EXPECT_EQ(script.created, std::vector<std::string>{"GdiScreen"});
  EXPECT_EQ(ctx->windowManager->capturerKind.load(), kCapturerGdi);
  EXPECT_EQ(log.count("ScreenCapturer::create, capturer type 1 not available, GDI"), 1);
}

}  // namespace
}  // namespace jix::enginetest
