#include "jix/screen_capture_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>

#include "engine_test_support.h"
#include "jix/host_helpers.h"
#include "qev/testsupport/temp_folder.h"

namespace jix::enginetest {
namespace {


bool has(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

using EngineLifecycleTest = EngineFixture;

TEST_F(EngineLifecycleTest, StartNeedsASourceAndTheStatesFollowTheTable) {
  // Created: no source.
  EXPECT_EQ(engine->start(&client), -4);
  EXPECT_EQ(log.takeStarting("ScreenCaptureEngine::start, no screen source").size(), 1u);
  EXPECT_EQ(engine->pause(), -4);
  EXPECT_EQ(engine->resume(), 0);
  EXPECT_EQ(engine->stop(), 0);
  EXPECT_EQ(log.takeStarting("ScreenCaptureEngine::stop, frameCaptured=0").size(), 1u);
  EXPECT_EQ(engine->setCaptureFps(0), -3);

  // Running: one capturer thread, state 1 once, the first capture at once, frames on that thread.
  startScreenShare();
  EXPECT_EQ(engine->start(nullptr), 0);  // neither a second thread nor a new callback
  EXPECT_EQ(script.createdClasses(), std::vector<std::string>{"GdiScreen"});
  EXPECT_EQ(client.take(), std::vector<std::string>{"state 1 0"});
  EXPECT_EQ(client.frames.load(), 1);
  EXPECT_NE(client.frameThread.load(), std::this_thread::get_id());
  const auto firstFrame = log.takeStarting("ScreenCaptureEngine::onFrameCaptured");
  ASSERT_EQ(firstFrame.size(), 1u);
  EXPECT_EQ(firstFrame[0], "ScreenCaptureEngine::onFrameCaptured, first frame, w=64, h=48, rgn=" +
                               rectToString(Rect{0, 0, 64, 48}));

  // Paused: pause twice, resume twice.
  EXPECT_EQ(engine->pause(), 0);
  EXPECT_EQ(engine->pause(), 0);
  EXPECT_EQ(log.count("ScreenCaptureEngine::pause"), 1);
  EXPECT_EQ(engine->start(&client), 0);
  EXPECT_EQ(engine->resume(), 0);
  EXPECT_EQ(engine->resume(), 0);
  settle();
  EXPECT_EQ(script.takeCalls(), (std::vector<std::string>{"GdiScreen.setCaptureFps 30", "GdiScreen.pause",
                                                          "GdiScreen.resume"}));
  // Stopped: the capturer stops on its thread, the share is reset.
  EXPECT_EQ(engine->stop(), 0);
  EXPECT_EQ(script.takeCalls(), std::vector<std::string>{"GdiScreen.stop"});
  EXPECT_TRUE(has(log.takeStarting("ScreenCaptureEngine::stop"), "ScreenCaptureEngine::stop, done"));
  EXPECT_EQ(engine->start(&client), -4);  // the reset left no source
  EXPECT_EQ(engine->pause(), -4);
}

TEST_F(EngineLifecycleTest, NoCapturerMeansStateFourAndTheThreadEnds) {
  clearCapturerCreators();
  ASSERT_EQ(engine->setSharedDisplay(5), 0);
  ASSERT_EQ(engine->start(&client), 0);
  settle();  // the thread has ended by itself
  EXPECT_EQ(log.count("ScreenCaptureEngine, failed to init capturer"), 1);
  EXPECT_EQ(client.take(), std::vector<std::string>{"state 4 -1"});
  EXPECT_EQ(engine->stop(), 0);  // joins the ended thread
}

struct IntervalCase {
  int fps;
  int perSecond;  // timer steps in one simulated second
};

TEST_F(EngineLifecycleTest, TimerIntervalsGiveTheCapturesOfOneSimulatedSecond) {
  for (IntervalCase c : {IntervalCase{30, 29}, IntervalCase{15, 14}, IntervalCase{60, 58}, IntervalCase{1, 1}}) {
    SCOPED_TRACE(c.fps);
    engine = std::make_unique<ScreenCaptureEngine>();
    startScreenShare(c.fps);
    const int before = script.captures.load();
    advance(1000);
    EXPECT_EQ(script.captures.load() - before, c.perSecond);
    engine->stop();
  }
  // While running: a new rate reschedules once; the same rate again leaves the schedule alone.
  engine = std::make_unique<ScreenCaptureEngine>();
  startScreenShare(30);
  advance(20);  // mid-period of the 34 ms schedule
  log.take();
  engine->setCaptureFps(15);
  settle();
  engine->setCaptureFps(15);
  settle();
  EXPECT_EQ(log.takeStarting("ScreenCaptureEngine::updateCaptureTimer").size(), 1u);
  int before = script.captures.load();
  advance(66);
  EXPECT_EQ(script.captures.load() - before, 0);
  advance(1);  // 67 ms after the change, not after the old schedule's next tick
  EXPECT_EQ(script.captures.load() - before, 1);
}

// An engine made while the capture clock follows the real clock captures at its rate while the
// project clock stands still; one made before keeps the project clock.
TEST_F(EngineLifecycleTest, AnEngineMadeOnTheRealClockCapturesWhileTheProjectClockStandsStill) {
  struct RealClock {
    RealClock() { followRealClock(true); }
    ~RealClock() { followRealClock(false); }
  } real;
  auto stepped = std::move(engine);
  engine = std::make_unique<ScreenCaptureEngine>();
  startScreenShare(60);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (script.captures.load() < 4 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  EXPECT_GE(script.captures.load(), 4) << "no capture step without an advance";
  engine->stop();

  engine = std::move(stepped);
  startScreenShare(60);
  const int before = script.captures.load();
  settle();
  EXPECT_EQ(script.captures.load(), before);
  advance(17);
  EXPECT_EQ(script.captures.load(), before + 1);
}

TEST_F(EngineLifecycleTest, CapturerRateRequestsAreCappedLimitedAndInTheHostOnlyReported) {
  startScreenShare(30);
  ScreenCapturer::Callback* cb = lastCapturer()->engine();
  engine->setCaptureFps(30);  // the timer stays, the capturer is told: an applied change
  settle();
  advance(1000);
  log.take();
  cb->onCaptureFpsChanged(60);  // capturers call from their own threads; this one is idle
  EXPECT_EQ(log.takeStarting("ScreenCaptureEngine::onCaptureFpsChanged"),
            (std::vector<std::string>{"ScreenCaptureEngine::onCaptureFpsChanged, fps:30 30",
                                      "ScreenCaptureEngine::onCaptureFpsChanged, ignore"}));
  advance(4000);  // 5000 ms after the change: a request of 0 means 1 fps
  cb->onCaptureFpsChanged(0);
  EXPECT_EQ(log.count("ScreenCaptureEngine::updateCaptureTimer, fps=1, cur=30, interval=1000"), 1);
  settle();
  const int before = script.captures.load();
  advance(999);
  EXPECT_EQ(script.captures.load() - before, 0);
  advance(1);
  EXPECT_EQ(script.captures.load() - before, 1);
  EXPECT_TRUE(client.takeStarting("event 102").empty());

  // In the capture host the request only reaches the client.
  GlobalCaptureOptions::instance().isCaptureHost = true;
  log.take();
  cb->onCaptureFpsChanged(12);
  flushCallbacks();
  EXPECT_EQ(client.takeStarting("event 102"), std::vector<std::string>{"event 102 12 0"});
  EXPECT_TRUE(log.takeStarting("ScreenCaptureEngine::onCaptureFpsChanged").empty());
}

struct ResultCase {
  int code;
  bool event;  // event 2 outside the capture host
  bool eventInHost;
};

TEST_F(EngineLifecycleTest, CaptureResultsBecomeErrorEventsUnlessPaused) {
  const std::vector<ResultCase> cases = {
      {-11, false, true}, {-12, true, true}, {-13, true, true}, {-14, false, true},
      {-2, false, true},  {-17, false, true}, {-18, false, false}, {-21, false, false},
      {-16, false, false}, {-1, false, false},
  };
  for (bool host : {false, true}) {
    GlobalCaptureOptions::instance().isCaptureHost = host;
    for (const ResultCase& c : cases) {
      SCOPED_TRACE(std::to_string(c.code) + (host ? " host" : ""));
      engine = std::make_unique<ScreenCaptureEngine>();
      const bool off = false;
      engine->setOption(options::ENABLE_CAPTURER_FALLBACK, &off, 1);
      setResult([code = c.code](const std::string&, int n) { return n == 2 ? code : 0; });
      startScreenShare(1);
      client.take();
      advance(1000);
      const bool expected = host ? c.eventInHost : c.event;
      const auto events = client.takeStarting("event 2 ");
      EXPECT_EQ(events.size(), expected ? 1u : 0u);
      // Paused: never.
      engine->pause();
      setResult([code = c.code](const std::string&, int) { return code; });
      advance(1000);
      EXPECT_TRUE(client.takeStarting("event 2 ").empty());
      engine->stop();
      setResult(nullptr);
    }
  }
}

TEST_F(EngineLifecycleTest, NotificationsKeepPostingOrderOnTheCallbackLoop) {
  startScreenShare();
  client.take();
  auto cap = lastCapturer();
  ScreenCapturer::Callback* cb = cap->engine();
  cb->onCaptureDisplayChanged(5, 0, 0, 800, 600);
  cb->onCaptureStateChanged(2, 7);
  cb->onCaptureStateChanged(2, 8);  // same state: nothing
  cb->onCaptureStateChanged(9, 1);  // any other state is 4
  cb->onCaptureEvent(101, 3, 77);
  cb->onHostCrashReport("boom");
  cb->onCaptureWindowsChanged({WindowRecord{1, 0, 0, 1, 1}, WindowRecord{2, 0, 0, 2, 2}});
  cb->onCapturePositionChanged(1, 2, 3, 4);  // outside the capture host: ignored
  cb->onSharedDisplayRemoved(5);
  flushCallbacks();
  EXPECT_EQ(client.take(), (std::vector<std::string>{"display 5 0,0,800,600", "state 2 7", "state 4 1",
                                                     "event 101 3 77", "event 4 4 'boom'", "windows 2",
                                                     "state 4 -16"}));
  EXPECT_NE(client.callThread.load(), client.frameThread.load());
  EXPECT_EQ(log.count("ScreenCaptureEngine::onCaptureEvent, type=101, param=3"), 1);
}

TEST_F(EngineLifecycleTest, NothingQueuedBeforeStopReachesTheClient) {
  struct CountingClient : RecordingClient {
    std::atomic<bool> stopped{false};
    std::atomic<int> late{0};
    void onCaptureStateChanged(int32_t, int32_t) override {
      if (stopped.load()) ++late;
    }
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    CountingClient counting;
    engine = std::make_unique<ScreenCaptureEngine>();
    ASSERT_EQ(engine->setSharedDisplay(5), 0);
    ASSERT_EQ(engine->start(&counting), 0);
    settle();
    auto cap = lastCapturer();
    std::atomic<bool> going{false};
    std::thread reporter([&] {
      going = true;
      for (int i = 0; i < 2000; ++i) cap->engine()->onCaptureStateChanged(2 + (i % 2), i);
    });
    while (!going.load()) std::this_thread::yield();
    engine->stop();
    counting.stopped = true;
    reporter.join();
    flushCallbacks();
    EXPECT_EQ(counting.late.load(), 0);
  }
}

TEST_F(EngineLifecycleTest, OptionsActOnTheRunningCaptureOnceAndKeyFrameClearsAfterAStep) {
  const bool on = true, off = false;
  useVelt(true, false);  // WGC supported on the default Windows 10
  ASSERT_EQ(engine->addSharedWindow(reinterpret_cast<HWND>(0x4242)), 0);  // window sharing
  ASSERT_EQ(engine->setCaptureFps(1), 0);
  ASSERT_EQ(engine->start(&client), 0);
  settle();
  script.takeCalls();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(engine->setOption(options::ENABLE_CAPTURE_CURSOR, &off, 1), 0);
    EXPECT_EQ(engine->setOption(options::ENABLE_FILTER_WINDOWS, &off, 1), 0);
  }
  settle();
  EXPECT_EQ(script.takeCalls(),
            (std::vector<std::string>{"GdiScreen.enableCaptureCursor 0", "GdiScreen.onFilterWindowsChanged"}));
  // Single-window mode wants WGC for window sharing: one switch, the next step creates it.
  log.take();
  EXPECT_EQ(engine->setOption(options::ENABLE_SINGLE_WINDOW_MODE, &on, 1), 0);
  EXPECT_EQ(engine->setOption(options::ENABLE_SINGLE_WINDOW_MODE, &on, 1), 0);
  settle();
  EXPECT_EQ(log.takeStarting("ScreenCaptureEngine::switchCapturer"),
            std::vector<std::string>{"ScreenCaptureEngine::switchCapturer, old=0, new=2"});
  advance(1000);
  EXPECT_EQ(script.createdClasses(), (std::vector<std::string>{"GdiScreen", "Wgc"}));

  EXPECT_EQ(engine->setOption(options::FORCE_KEY_FRAME, &on, 1), 0);
  EXPECT_TRUE(jix::testing::keyFramePending(*engine));
  advance(1000);
  EXPECT_FALSE(jix::testing::keyFramePending(*engine));
}

TEST_F(EngineLifecycleTest, APausedShareSendsNoPictureEvenFromACapturerThatIgnoresPause) {
  script.ignorePause = true;
  startScreenShare(1);
  const int before = client.frames.load();
  engine->pause();
  advance(3000);
  EXPECT_EQ(client.frames.load(), before);
  EXPECT_GT(script.pausedCaptures.load(), 0);  // the capturer kept capturing
  // A fallback during the pause: the new capturer starts paused and still nothing is delivered.
  engine->setScreenCapturerType(1);
  settle();
  advance(1000);
  EXPECT_EQ(script.createdClasses().back(), "Dxgi");
  EXPECT_EQ(script.takeCalls().back(), "Dxgi.pause");
  EXPECT_EQ(client.frames.load(), before);
  engine->resume();
  advance(1000);
  EXPECT_EQ(client.frames.load(), before + 1);
}

TEST_F(EngineLifecycleTest, InitCountsAndAD3D11CrashFallsBackToGdiWithOneEventPerProcess) {
  EXPECT_TRUE(initCaptureLibrary());  // only counts
  uninitCaptureLibrary();
  CaptureHostHooks hooks;
  hooks.d3d11CheckResult = [] { return 1; };
  setCaptureHostHooks(hooks);
  GlobalCaptureOptions::instance().d3d11CrashCheck = true;
  GlobalCaptureOptions::instance().screenCapturerType = 1;
  engine->setScreenCapturerType(1);
  startScreenShare();
  EXPECT_EQ(script.createdClasses(), std::vector<std::string>{"GdiScreen"});
  EXPECT_EQ(client.takeStarting("event 5"), std::vector<std::string>{"event 5 1 0"});
  EXPECT_EQ(log.count("ScreenCaptureEngine::start, D3D11 crashed, fallback capturer from 1 to GDI"), 1);
  engine->stop();
  engine = std::make_unique<ScreenCaptureEngine>();
  startScreenShare();
  EXPECT_TRUE(client.takeStarting("event 5").empty());
}

struct DumpCase {
  bool captureHost;
  bool option;
  std::vector<std::string> dumped;  // frame numbers of the images written
  bool oldImageGoes;                 // stop runs the clean-up
};

TEST_F(EngineLifecycleTest, DebugImagesOfFrames3_60And300OutsideACaptureHostAndTheirCleanUpAtStop) {
  namespace fs = std::filesystem;
  const std::vector<DumpCase> cases = {
      {false, true, {"3", "60", "300"}, true},
      {false, false, {}, false},
      {true, true, {}, false},
  };
  for (const DumpCase& c : cases) {
    SCOPED_TRACE(std::string(c.captureHost ? "host" : "no host") + (c.option ? " on" : " off"));
    qev::testsupport::TempFolder tmp;
    tmp.useAsTmpdir();
    fs::create_directories(tmp / "jix_logs");
    const fs::path old = tmp / "jix_logs" / "jix.img.20200101-000000.7.png";
    std::ofstream(old) << "old";
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(72));
    GlobalCaptureOptions::instance().isCaptureHost = c.captureHost;
    GlobalCaptureOptions::instance().debugScreenFrame = c.option;
    engine = std::make_unique<ScreenCaptureEngine>();
    startScreenShare(30);  // the first frame at once, then one every 34 ms
    while (client.frames.load() < 301) advance(34 * 20);
    std::vector<std::string> dumped;
    for (const auto& e : fs::directory_iterator(tmp / "jix_logs")) {
      const std::string name = e.path().filename().string();
      if (e.path() == old) continue;
      ASSERT_EQ(name.rfind("jix.img.", 0), 0u) << name;
      ASSERT_GT(fs::file_size(e.path()), 8u);
      const std::string stem = name.substr(0, name.size() - 4);  // jix.img.<time>.<n>
      ASSERT_EQ(name.substr(name.size() - 4), ".png");
      dumped.push_back(stem.substr(stem.rfind('.') + 1));
    }
    std::sort(dumped.begin(), dumped.end(),
              [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
    EXPECT_EQ(dumped, c.dumped);
    EXPECT_TRUE(fs::exists(old));
    engine->stop();
    EXPECT_EQ(fs::exists(old), !c.oldImageGoes);
    if (c.oldImageGoes) {
      EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "jix_logs"), {}), 3) << "the three dumps stay";
    }
    client.take();
  }
}

// A client that stops, pauses or re-rates the share from inside its own frame or state call.
class ActingClient : public RecordingClient {
 public:
  std::function<void()> onFrame, onState;  // run once each
  void onCaptureFrame(const FrameData& frame, int64_t t, Rect rect) override {
    RecordingClient::onCaptureFrame(frame, t, rect);
    if (auto f = std::exchange(onFrame, nullptr)) f();
  }
  void onCaptureStateChanged(int32_t state, int32_t reason) override {
    RecordingClient::onCaptureStateChanged(state, reason);
    if (auto f = std::exchange(onState, nullptr)) f();
  }
};

TEST_F(EngineLifecycleTest, ClientActsOnTheShareInsideItsOwnCall) {
  struct Row {
    const char* name;
    bool inFrame;  // else inside the state report
    int action;    // 0 stop, 1 pause, 2 setCaptureFps
    std::vector<std::string> capturerCalls;
  } rows[] = {
      {"stop in frame", true, 0, {"GdiScreen.stop"}},
      {"pause in frame", true, 1, {"GdiScreen.pause", "GdiScreen.stop"}},
      {"fps in frame", true, 2, {"GdiScreen.setCaptureFps 10", "GdiScreen.stop"}},
      {"stop in state report", false, 0, {"GdiScreen.stop"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ActingClient acting;
    std::atomic<int> result{1};
    std::function<void()> act = [&, action = row.action] {
      result = action == 0 ? engine->stop() : action == 1 ? engine->pause() : engine->setCaptureFps(10);
    };
    (row.inFrame ? acting.onFrame : acting.onState) = act;
    ASSERT_EQ(engine->setSharedDisplay(5), 0);
    ASSERT_EQ(engine->setCaptureFps(30), 0);
    script.takeCalls();
    ASSERT_EQ(engine->start(&acting), 0);
    settle();
    EXPECT_EQ(result.load(), 0);
    const int frames = acting.frames.load();
    advance(1000);
    if (row.action == 0) {
      EXPECT_EQ(acting.frames.load(), frames);  // nothing after the stop
    }
    EXPECT_EQ(engine->stop(), 0);
    std::vector<std::string> calls = script.takeCalls();
    calls.erase(std::remove(calls.begin(), calls.end(), "GdiScreen.setCaptureFps 30"), calls.end());
    EXPECT_EQ(calls, row.capturerCalls);
    acting.take();
  }
}

// A program that ends with the library still initialised (its callback loop running) exits
// normally rather than terminating on the loop's thread.
TEST(CaptureLibraryExit, ExitWithTheLibraryInitialisedIsNormal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a child of its own, started afresh
  EXPECT_EXIT(
      {
        if (!initCaptureLibrary()) std::exit(2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace jix::enginetest
