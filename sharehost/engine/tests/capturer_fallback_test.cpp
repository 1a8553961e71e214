#include "jix/capturer_fallback.h"

#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace jix::enginetest {
namespace {

struct RuleCase {
  const char* name;
  int shareType;
  int failed;
  os::Profile version;
  bool dxgiSupported, filterWindows, screenWda, wdaFallback, magProcessImage, singleWindow;
  int next;
  bool ipcAfter;
  std::vector<std::string> logs;
};

const os::Profile win7 = windowsProfile(6, 1, 7601);
const os::Profile win10 = windowsProfile(10, 0, 19045);

TEST(FallbackRulesTest, StandardRulesOverReleasesAndOptions) {
  const std::vector<RuleCase> cases = {
      {"dxgi supported", 1, 1, win10, true, true, true, false, false, false, 0, false, {}},
      {"dxgi wda", 1, 1, win10, false, true, true, false, false, false, 3, true,
       {"getFallbackCapturerType, enable IPC capturer"}},
      {"dxgi otherwise", 1, 1, win10, false, true, false, false, false, false, 0, false, {}},
      {"wgc wda", 1, 2, win10, true, true, true, true, false, false, 3, true,
       {"getFallbackCapturerType, WDA => MAG", "getFallbackCapturerType, enable IPC capturer 2"}},
      {"wgc wda without wdaFallback", 1, 2, win10, true, true, true, false, false, false, 1, false, {}},
      {"wgc process image", 2, 2, win10, true, true, false, false, true, false, 3, true,
       {"getFallbackCapturerType, WGC => MAG", "getFallbackCapturerType, enable IPC capturer 3"}},
      {"wgc to dxgi", 2, 2, win10, true, true, false, false, false, false, 1, false, {}},
      {"wgc single window", 3, 2, win10, true, true, false, false, false, true, 0, false, {}},
      {"wgc no duplication", 1, 2, win10, false, true, false, false, false, false, 0, false, {}},
      {"mag to dxgi", 1, 3, win10, true, true, false, false, false, false, 1, false, {}},
      {"mag on 7", 1, 3, win7, true, true, false, false, false, false, 0, false, {}},
      {"mag single window", 3, 3, win10, true, true, false, false, false, true, 0, false, {}},
      {"mag single window, app sharing", 2, 3, win10, true, true, false, false, false, true, 1, false, {}},
      {"gdi", 1, 0, win10, true, true, true, true, true, false, 0, false, {}},
  };
  jix::testing::LogCapture log;
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    os::ProfileScope profile(c.version);
    jix::testing::resetWindowsVersionCache();
    resetOptions();
    auto& o = GlobalCaptureOptions::instance();
    o.dxgiDuplicationSupported = c.dxgiSupported;
    o.filterWindows = c.filterWindows;
    o.screenWda = c.screenWda;
    o.wdaFallback = c.wdaFallback;
    o.magProcessImage = c.magProcessImage;
    o.singleWindowMode = c.singleWindow;
    log.take();
    EXPECT_EQ(getFallbackCapturerType(c.shareType, c.failed), c.next);
    EXPECT_EQ(o.ipcCapturer.load(), c.ipcAfter);
    EXPECT_EQ(log.takeStarting("getFallbackCapturerType"), c.logs);
    // With the IPC capturer already on, the enabling line is not repeated.
    if (c.ipcAfter) {
      getFallbackCapturerType(c.shareType, c.failed);
      for (const auto& line : log.takeStarting("getFallbackCapturerType")) EXPECT_EQ(line.find("enable IPC"), std::string::npos);
    }
  }
  resetOptions();
  jix::testing::resetWindowsVersionCache();
}

class FallbackTest : public EngineFixture {
 protected:
  // Screen sharing through the kind asked for at 1000 fps (one step per simulated millisecond).
  void startKind(int kind, int fps = 1000) {
    engine->setScreenCapturerType(kind);
    startScreenShare(fps);
    client.take();
    log.take();
  }
  std::vector<std::string> switches() { return client.takeStarting("event 3 "); }
};

TEST_F(FallbackTest, ARunFallsBackAfterMoreThan5000Ms) {
  setResult([](const std::string& cls, int) { return cls == "Dxgi" ? -1 : 0; });
  startKind(1);
  advance(3000);
  advance(2000);  // 5000 ms after the first failure
  EXPECT_TRUE(switches().empty());
  advance(1);
  EXPECT_EQ(switches(), std::vector<std::string>{"event 3 1 'type-1: timeout'"});
  EXPECT_EQ(log.takeStarting("ScreenCaptureEngine::processCaptureResult"),
            std::vector<std::string>{"ScreenCaptureEngine::processCaptureResult, old=1, new=0, ret=-1, "
                                     "failDuration=5001, failCount=5001, frameCaptured=0, isIpc=0, "
                                     "reason=type-1: timeout"});
  const auto calls = script.takeCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "Dxgi.checkMonitor"), calls.end());
  advance(1);
  EXPECT_EQ(script.createdClasses(), (std::vector<std::string>{"Dxgi", "GdiScreen"}));
}

TEST_F(FallbackTest, APendingPeriodShiftsTheRun) {
  // One step a second: -1 at 0 s, -14 at 1, 2 and 3 s, then -1 again. The 3000 ms pending period
  // moves the run's start to 3 s: no switch at 6 s, nor at 8 s (5000 ms is not more than 5000).
  setResult([](const std::string& cls, int n) {
    if (cls != "Dxgi") return 0;
    return n >= 2 && n <= 4 ? -14 : -1;
  });
  startKind(1, 1);
  for (int s = 1; s <= 8; ++s) advance(1000);  // a step sees the clock of its own second
  EXPECT_TRUE(switches().empty());
  advance(1000);
  EXPECT_EQ(switches(), std::vector<std::string>{"event 3 1 'type-1: timeout'"});
  EXPECT_EQ(log.count("ScreenCaptureEngine::processCaptureResult, old=1, new=0, ret=-1, failDuration=6000, "
                      "failCount=6"),
            1);
}

TEST_F(FallbackTest, FatalResultsFallBackAtOnceWithTheCapturersReason) {
  script.failureReason = "device lost";
  for (int code : {-2, -17, -18}) {
    SCOPED_TRACE(code);
    engine = std::make_unique<ScreenCaptureEngine>();
    setResult([code](const std::string& cls, int n) { return cls == "Dxgi" && n == 2 ? code : 0; });
    startKind(1, 1);
    advance(1000);
    EXPECT_EQ(switches(), std::vector<std::string>{"event 3 1 'device lost'"});
    engine->stop();
  }
}

TEST_F(FallbackTest, NeverFromGdiWithFallbackOffOrWithTheDisplayLost) {
  setResult([](const std::string&, int n) { return n >= 2 ? -2 : 0; });
  startKind(0, 1);
  advance(3000);
  EXPECT_TRUE(switches().empty());
  engine->stop();

  engine = std::make_unique<ScreenCaptureEngine>();
  const bool off = false;
  engine->setOption(options::ENABLE_CAPTURER_FALLBACK, &off, 1);
  startKind(1, 1);
  advance(3000);
  EXPECT_TRUE(switches().empty());
  engine->stop();

  engine = std::make_unique<ScreenCaptureEngine>();
  startKind(1, 1);  // the first step succeeds; the capturer then loses its display
  lastCapturer()->engine()->onSharedDisplayRemoved(5);
  advance(3000);
  EXPECT_EQ(client.take(), std::vector<std::string>{"state 4 -16"});  // and no switch
}

TEST_F(FallbackTest, WgcToMagnifierReportsItsParamAndReasonAndEnablesTheDelegate) {
  useVelt(true, true);
  auto& o = GlobalCaptureOptions::instance();
  o.screenWda = true;
  o.wdaFallback = true;
  int delegateStarts = 0;
  CaptureHostHooks hooks;
  hooks.startDelegateHost = [&](bool) { ++delegateStarts; return true; };
  setCaptureHostHooks(hooks);
  script.failureReason = "wgc closed";
  setResult([](const std::string& cls, int n) { return cls == "Wgc" && n == 2 ? -2 : 0; });
  startKind(2, 1);
  advance(1000);
  EXPECT_EQ(switches(), std::vector<std::string>{"event 3 196610 'wgc closed'"});
  EXPECT_TRUE(o.ipcCapturer.load());
  advance(1000);
  EXPECT_EQ(script.createdClasses(), (std::vector<std::string>{"Wgc", "Ipc"}));
  EXPECT_EQ(delegateStarts, 1);
}

TEST_F(FallbackTest, DowngradeRulesChangeOptionsThatStopRestores) {
  auto& o = GlobalCaptureOptions::instance();
  o.downgradeFallback = true;
  setResult([](const std::string& cls, int n) { return cls == "Magnifier" && n == 2 ? -2 : 0; });
  startKind(3, 1);
  advance(1000);
  EXPECT_EQ(switches(), std::vector<std::string>{"event 3 65539 ''"});
  EXPECT_FALSE(o.filterWindows.load());
  EXPECT_EQ(log.count("ScreenCaptureEngine::fallbackCaptureType, downgrade enabled, result=-2, FW=1, SWM=0"), 1);
  engine->stop();
  EXPECT_TRUE(o.filterWindows.load());
  EXPECT_EQ(log.count("ScreenCaptureEngine::stop, reset FM to 1"), 1);

  // Window sharing with WGC supported: single-window mode goes on until stop.
  useVelt(true, false);
  engine = std::make_unique<ScreenCaptureEngine>();
  engine->setScreenCapturerType(3);
  ASSERT_EQ(engine->addSharedWindow(reinterpret_cast<HWND>(0x77)), 0);
  ASSERT_EQ(engine->setCaptureFps(1), 0);
  ASSERT_EQ(engine->start(&client), 0);
  settle();
  client.take();
  advance(1000);
  EXPECT_EQ(switches(), std::vector<std::string>{"event 3 131075 ''"});
  EXPECT_TRUE(o.singleWindowMode.load());
  engine->stop();
  EXPECT_FALSE(o.singleWindowMode.load());
  EXPECT_EQ(log.count("ScreenCaptureEngine::stop, reset SWM to 0"), 1);

  // WGC of a screen with WDA: the magnifier in a delegate host.
  useVelt(true, false);
  o.screenWda = true;
  engine = std::make_unique<ScreenCaptureEngine>();
  setResult([](const std::string& cls, int n) { return cls == "Wgc" && n == 2 ? -2 : 0; });
  log.take();
  startKind(2, 1);
  advance(1000);
  EXPECT_EQ(switches(), std::vector<std::string>{"event 3 196610 ''"});
  EXPECT_EQ(log.takeStarting("ScreenCaptureEngine::fallbackCaptureType"),
            (std::vector<std::string>{"ScreenCaptureEngine::fallbackCaptureType, WDA => MAG",
                                      "ScreenCaptureEngine::fallbackCaptureType, enable IPC capturer 3"}));
  EXPECT_TRUE(o.ipcCapturer.load());
}

TEST_F(FallbackTest, CapturerKindRequestsFollowAeroAndWgcSupport) {
  os::Profile noAero = windowsProfile(6, 1, 7601);
  noAero.composition = false;
  {
    os::ProfileScope profile(noAero);
    jix::testing::resetWindowsVersionCache();
    engine->setScreenCapturerType(3);
    EXPECT_EQ(log.count("ScreenCaptureEngine::setScreenCapturerType, reset to GDI since AERO is off"), 1);
    engine->setScreenCapturerType(2);
    EXPECT_EQ(log.count("ScreenCaptureEngine::setScreenCapturerType, WGC is not supported, fallback to 0"), 1);
    EXPECT_EQ(GlobalCaptureOptions::instance().screenCapturerType.load(), 0);
  }
  jix::testing::resetWindowsVersionCache();
  engine->setScreenCapturerType(2);  // Windows 10 without the library: the magnifier
  EXPECT_EQ(GlobalCaptureOptions::instance().screenCapturerType.load(), 3);
}

TEST_F(FallbackTest, CompatibilityResultsThroughTheDetectorHook) {
  CompatibilityDetectorCallback* detector = nullptr;
  int detectorStarts = 0, detectorStops = 0;
  CaptureHostHooks hooks;
  hooks.startCompatibilityDetector = [&](CompatibilityDetectorCallback* cb) {
    detector = cb;
    ++detectorStarts;
  };
  hooks.stopCompatibilityDetector = [&] { ++detectorStops; };
  setCaptureHostHooks(hooks);
  startKind(3, 1);
  lastCapturer()->engine()->onCompatibilityCheckNeeded();
  lastCapturer()->engine()->onCompatibilityCheckNeeded();  // once per process
  ASSERT_NE(detector, nullptr);
  EXPECT_EQ(detectorStarts, 1);

  for (int result : {0, 1}) {
    detector->onCompatibilityDetectResult(result);
    settle();
    EXPECT_TRUE(switches().empty());
  }
  EXPECT_EQ(log.count("ScreenCaptureEngine::onCompatibilityDetectResult, result=0"), 0);
  EXPECT_EQ(log.count("ScreenCaptureEngine::onCompatibilityDetectResult, result=1"), 1);
  detector->onCompatibilityDetectResult(2);
  settle();
  EXPECT_EQ(switches(), std::vector<std::string>{"event 3 65539 'type-3: comp detect 2'"});
  engine->stop();

  // A delegate-host magnifier is restarted for results other than 3.
  GlobalCaptureOptions::instance().ipcCapturer = true;
  script.restartAnswer = true;
  engine = std::make_unique<ScreenCaptureEngine>();
  startKind(3, 1);
  jix::testing::resetEngineProcessFlags();
  lastCapturer()->engine()->onCompatibilityCheckNeeded();
  EXPECT_EQ(detectorStarts, 2);
  script.takeCalls();
  detector->onCompatibilityDetectResult(2);
  settle();
  EXPECT_EQ(script.takeCalls(), std::vector<std::string>{"Ipc.restart"});
  EXPECT_TRUE(switches().empty());
  detector->onCompatibilityDetectResult(3);
  settle();
  EXPECT_TRUE(script.takeCalls().empty());
  EXPECT_EQ(switches(), std::vector<std::string>{"event 3 65539 'type-3: comp detect 3'"});
  const int stopsBefore = detectorStops;
  engine->stop();
  detector->onCompatibilityDetectResult(3);  // not started: only stops the detector
  EXPECT_EQ(detectorStops, stopsBefore + 2);
}

}  // namespace
}  // namespace jix::enginetest
