// The delegating capturer over two recording fake hosts: results, restarts, the switch to the
// default magnifier mode, the persisted fail counter, the DPI decision, the content-type switch
// and the crash report.
#include "jix/screen_capturer_ipc.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "capturer_fixture.h"
#include "jix/compatibility_detector.h"
#include "jix/monitor_manager.h"
#include "win32/user_test.h"

using namespace captest;
using jix::ScreenCapturerIpc;

namespace {

// A local window capture that answers from a script.
struct ScriptedWindowCapturer : jix::WindowCapturer {
  bool initResult = true;
  std::vector<int> results;  // popped per capture; empty: 0
  bool init(uint32_t, int32_t) override { return initResult; }
  int capture(jix::ScreenFrame& frame) override {
    if (results.empty()) return 0;
    const int r = results.front();
    results.erase(results.begin());
    (void)frame;
    return r;
  }
};

TEST_F(CapturerTest, ConstructionNeedsBothHostsRunning) {
  pair.client.stop();
  EXPECT_THROW(make(), ScreenCapturerIpc::ScreenHostFailure);
  try {
    ScreenCapturerIpc c(context, pair.client);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "failed to launch screen host");
  }
}

TEST_F(CapturerTest, ResultsWhileFramesComeFromTheHost) {
  ScreenCapturerIpc& c = make();
  // Nothing yet: -15; the share was started with command 5 on the slot of the DPI decision.
  EXPECT_EQ(capture(), -15);
  EXPECT_TRUE(c.started());
  jix::ipc::CommandPacket p{};
  EXPECT_TRUE(pair.waitCommand(commandMid(), jix::ipc::kCmdStartShare, p));
  struct Row {
    const char* what;
    std::vector<jix::ipc::Event> events;
    bool pause;
    int expected;
    std::string error;
  } rows[] = {
      {"host code -12 passes through", {captureEvent(2, -12)}, false, -12, ""},
      {"the code is taken once", {}, false, -15, ""},
      {"paused without frame", {}, true, -11, ""},
      {"host fatal", {captureEvent(2, -2)}, false, -2, "mag-0: host fatal"},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (auto& e : r.events) pair.client.onEvent(e, c.hq());
    if (r.pause) c.pause();
    EXPECT_EQ(capture(), r.expected);
    if (!r.error.empty()) {
      EXPECT_EQ(c.getFailureReason(), r.error);
    }
    if (r.pause) c.resume();
  }
  EXPECT_TRUE(pair.waitCommand(commandMid(), jix::ipc::kCmdPauseShare, p));
  EXPECT_TRUE(pair.waitCommand(commandMid(), jix::ipc::kCmdResumeShare, p));
}

TEST_F(CapturerTest, UnpluggedDisplayGivesMinus16UntilAnotherDisplayIsReported) {
  context->windowManager->shareType.store(jix::kShareScreen);
  ScreenCapturerIpc& c = make();
  EXPECT_EQ(capture(), -15);
  auto display = [](int32_t id) {
    jix::ipc::Event e = event(jix::ipc::kEvtCaptureDisplayChanged);
    writeField<int32_t>(&e, 8, id);
    writeField<int32_t>(&e, 16, 5);
    writeField<int32_t>(&e, 20, 6);
    writeField<int32_t>(&e, 24, 100);
    writeField<int32_t>(&e, 28, 50);
    return e;
  };
  auto e = display(7);
  pair.client.onEvent(e, c.hq());
  auto unplug = twoInts(jix::ipc::kEvtCaptureStateChanged, 4, -16);
  pair.client.onEvent(unplug, c.hq());
  EXPECT_EQ(capture(), -16);
  e = display(7);  // the same display: still unplugged
  pair.client.onEvent(e, c.hq());
  EXPECT_EQ(capture(), -16);
  e = display(9);
  pair.client.onEvent(e, c.hq());
  EXPECT_EQ(capture(), -15);
  EXPECT_EQ(callback.take(), (std::vector<std::string>{"display 7 5,6,105,56", "state 4 -16", "display 7 5,6,105,56",
                                                       "display 9 5,6,105,56"}));
}

TEST_F(CapturerTest, D3D11CheckStateAndALostHostFailTheStart) {
  {
    ScreenCapturerIpc& c = make();
    pair.client.stop();  // both hosts gone after construction
    EXPECT_EQ(capture(), -2);
    EXPECT_EQ(c.getFailureReason(), "mag-0: failed to launch host");
    EXPECT_TRUE(log.count({"ScreenCapturerIpc::startIpcShare, could not launch host"}) > 0);
  }
  ASSERT_TRUE(pair.client.start(false));
  // The check reported error 5.
  jix::ipc::Event result = event(jix::ipc::kEvtD3D11CompatibilityResult);
  writeField<int32_t>(&result, 8, 5);
  D3D11CompatibilityCheck::instance().onEvent(result);
  ScreenCapturerIpc& c = make();
  EXPECT_EQ(capture(), -2);
  EXPECT_EQ(c.getFailureReason(), "mag-0: D3D11 check failed: 5");
  EXPECT_FALSE(c.started());
  // The check's state is process-wide: back to "not known" for the cases that follow in this process.
  writeField<int32_t>(&result, 8, -1);
  D3D11CompatibilityCheck::instance().onEvent(result);
}

TEST_F(CapturerTest, HostErrorMinus17RestartsOnceThenGivesUp) {
  ScreenCapturerIpc& c = make();
  EXPECT_EQ(capture(), -15);
  auto restart = captureEvent(2, -17);
  pair.client.onEvent(restart, c.hq());
  EXPECT_EQ(capture(), -15);  // both hosts restarted, the share started again
  EXPECT_EQ(pair.client.agent(true).masterId(), 3);
  EXPECT_EQ(pair.client.agent(false).masterId(), 4);
  jix::ipc::CommandPacket p{};
  EXPECT_TRUE(pair.waitCommand(commandMid(), jix::ipc::kCmdStartShare, p));
  pair.client.onEvent(restart, c.hq());
  EXPECT_EQ(capture(), -2);
  EXPECT_EQ(c.getFailureReason(), "mag-0: too many times to restart");
  // A stop from outside forgets the restarts.
  c.stop();
  EXPECT_EQ(capture(), -15);
  pair.client.onEvent(restart, c.hq());
  EXPECT_EQ(capture(), -15);
}

TEST_F(CapturerTest, LocalCaptureMinus17RestartsThreeTimes) {
  auto* scripted = new ScriptedWindowCapturer;
  scripted->results = {-17, -17, -17, -17};
  std::unique_ptr<jix::WindowCapturer> first(scripted);
  jix::setWindowCapturerFactory([&]() -> std::unique_ptr<jix::WindowCapturer> {
    if (first) return std::move(first);
    auto again = std::make_unique<ScriptedWindowCapturer>();
    again->results = {-17};
    return again;
  });
  ScreenCapturerIpc& c = make();
  EXPECT_EQ(capture(), -15);
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    // The host announces a window mode with its window; the local capturer takes over.
    auto mode = modeEvent(1, 0x1234, 0);
    pair.client.onEvent(mode, c.hq());
    if (i <= 3) {
      EXPECT_EQ(capture(), -15);
    } else {
      EXPECT_EQ(capture(), -2);
      EXPECT_EQ(c.getFailureReason(), "mag-1: too many times to restart 2");
    }
  }
  EXPECT_EQ(pair.client.agent(true).masterId(), 7);  // three restarts of the pair
}

TEST_F(CapturerTest, LocalCapturerThatCannotStartClearsTheMode) {
  jix::setWindowCapturerFactory([] {
    auto w = std::make_unique<ScriptedWindowCapturer>();
    w->initResult = false;
    return w;
  });
  ScreenCapturerIpc& c = make();
  EXPECT_EQ(capture(), -15);
  auto mode = modeEvent(1, 0x99, 0x55);
  pair.client.onEvent(mode, c.hq());
  EXPECT_EQ(c.hostMode(), 1);
  EXPECT_EQ(capture(), -2);
  EXPECT_EQ(c.getFailureReason(), "mag-0: failed to init capturer");
  EXPECT_EQ(c.hostMode(), 0);
  // Without a real window capture built, the default capturer cannot start either.
  jix::setWindowCapturerFactory(nullptr);
  pair.client.onEvent(mode, c.hq());
  EXPECT_EQ(capture(), -2);
}

// A shared texture as the window-capture component opens it: it keeps the host window it is given.
struct KeptHostTexture : jix::SharedTextureCapture {
  bool preinit() override { return true; }
  bool init(uint32_t) override { return true; }
  void setHostWindow(uint32_t window) override { host = window; }
  [[nodiscard]] uint32_t hostWindow() const override { return host; }
  uint32_t host = 0;
};
struct TextureWindowCapturer : jix::WindowCapturer {
  bool init(uint32_t, int32_t mode) override {
    if (mode != 3) return false;
    shtex = std::make_unique<KeptHostTexture>();
    shtex->setHostWindow(hostWindow);
    return true;
  }
  int capture(jix::ScreenFrame&) override { return 0; }
};

// Mode 3: the host announces its shared texture with the window whose picture it holds; the frames
// read from the texture show that window's place.
TEST_F(CapturerTest, SharedTextureFramesShowTheHostWindowAnnounced) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"QevHostWindow";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND host = CreateWindowExW(0, L"QevHostWindow", L"", WS_POPUP | WS_VISIBLE, 40, 30, 320, 240, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  jix::setWindowCapturerFactory([] { return std::make_unique<TextureWindowCapturer>(); });
  ScreenCapturerIpc& c = make();
  EXPECT_EQ(capture(), -15);
  auto mode = modeEvent(3, 0x4242, static_cast<int64_t>(reinterpret_cast<uintptr_t>(host)));
  pair.client.onEvent(mode, c.hq());
  EXPECT_EQ(capture(), 0);
  EXPECT_EQ(output.rect, (jix::Rect{40, 30, 360, 270}));
  DestroyWindow(host);
  UnregisterClassW(L"QevHostWindow", nullptr);
}

TEST_F(CapturerTest, Mode999WithPreferredMode2SwitchesToTheDefaultModeForTheProcess) {
  opts().magPreferredMode.store(2);
  ASSERT_TRUE(pair.client.start(false));  // the pair as the engine starts it with mode 2
  ScreenCapturerIpc& c = make();
  EXPECT_EQ(capture(), -15);
  auto notice = modeEvent(999, 0, 0);
  pair.client.onEvent(notice, c.hq());
  EXPECT_EQ(capture(), -15);
  EXPECT_TRUE(log.count({"ScreenCapturerIpc::doCapture, switch to default capture mode"}) == 1);
  EXPECT_EQ(opts().magPreferredMode.load(), 0);
  EXPECT_EQ(pair.client.agent(true).masterId(), 5);  // restarted, now without HDX
  EXPECT_EQ(pair.client.agent(true).lastArguments().find(L"HDX"), std::wstring::npos);
  EXPECT_EQ(capture(), -15);  // no second switch
  EXPECT_EQ(pair.client.agent(true).masterId(), 5);
}

class FailCounter : public CapturerTest {
 protected:
  void SetUp() override {
    CapturerTest::SetUp();
    ini = (dir / "jix.ini").string();
    ScreenCapturerIpc::setConfigPathForTest(ini);
  }
  int32_t stored() { return static_cast<int32_t>(GetPrivateProfileIntA("mag", "ipcFail", -100, ini.c_str())); }
  void hostFatal() {
    auto fatal = captureEvent(2, -2);
    pair.client.onEvent(fatal, capturer->hq());
  }
  void frameArrives() {
    auto f = FrameRecord::bgra(4, 2, 7);
    pair.client.onFrame(f->base(), f->data());
  }
  qev::testsupport::TempFolder dir;
  std::string ini;
};

TEST_F(FailCounter, ThreeFailuresBeforeASuccessRefuseTheNextShare) {
  ScreenCapturerIpc& c = make();
  EXPECT_EQ(capture(), -15);
  EXPECT_EQ(c.failCount(), 0);  // no key yet
  for (int i = 1; i <= 3; ++i) {
    hostFatal();
    EXPECT_EQ(capture(), -2);
    EXPECT_EQ(stored(), i);
  }
  c.stop();
  const int startsBefore = pair.countCommands(commandMid(), jix::ipc::kCmdStartShare);
  EXPECT_EQ(capture(), -2);
  EXPECT_EQ(c.getFailureReason(), "mag-0: too many fail count");
  EXPECT_FALSE(c.started());
  EXPECT_EQ(stored(), 3);
  EXPECT_EQ(capture(), -2);  // the file is read again at every capture
  // A smaller value in the file lets the share start again.
  WritePrivateProfileStringA("mag", "ipcFail", "2", ini.c_str());
  EXPECT_EQ(capture(), -15);
  EXPECT_TRUE(c.started());
  jix::ipc::CommandPacket p{};
  EXPECT_TRUE(pair.waitCommand(commandMid(), jix::ipc::kCmdStartShare, p, startsBefore + 1));
}

TEST_F(FailCounter, ASuccessAfterTwoFailuresWritesZero) {
  ScreenCapturerIpc& c = make();
  EXPECT_EQ(capture(), -15);  // starts the share
  for (int i = 1; i <= 2; ++i) {
    hostFatal();
    EXPECT_EQ(capture(), -2);
  }
  EXPECT_EQ(stored(), 2);
  frameArrives();
  EXPECT_EQ(capture(), 0);
  EXPECT_EQ(stored(), 0);
  EXPECT_EQ(c.failCount(), 0);
  hostFatal();
  EXPECT_EQ(capture(), -2);  // after a success failures no longer count
  EXPECT_EQ(stored(), 0);
}

TEST_F(FailCounter, WithoutAPathNothingIsReadOrWritten) {
  ScreenCapturerIpc::setConfigPathForTest("");
  ScreenCapturerIpc& c = make();
  EXPECT_EQ(capture(), -15);
  for (int i = 0; i < 4; ++i) {
    hostFatal();
    EXPECT_EQ(capture(), -2);
  }
  EXPECT_EQ(c.failCount(), -1);
  EXPECT_FALSE(std::filesystem::exists(ini));
}

TEST_F(CapturerTest, DpiDecisionRules) {
  namespace desk = qev::win32::desktop;
  const auto defaults = desk::defaultMonitors();
  auto twoMonitors = [&] {
    auto set = defaults;
    desk::Monitor second;
    second.rcMonitor = RECT{1920, 0, 3840, 1080};
    second.rcWork = second.rcMonitor;
    second.dpi = 144;
    set.push_back(second);
    return set;
  };
  ASSERT_EQ(jix::getSystemDpi(), 96);
  struct Row {
    const char* what;
    int32_t content;
    int32_t dpi;
    bool two;
    bool motion;
    int32_t share;
    int display;  // 0 none, 1 primary, 2 second
    bool expected;
  } rows[] = {
      {"content 0", 0, 144, true, true, 1, 1, true},
      {"system DPI below 144", 1, 120, true, true, 1, 1, true},
      {"one monitor", 1, 144, false, false, 1, 1, false},
      {"motion optimisation", 1, 144, true, true, 1, 1, false},
      {"window sharing", 1, 144, true, false, 3, 0, true},
      {"primary display at the system DPI", 1, 144, true, false, 1, 1, false},
      {"second display", 1, 144, true, false, 1, 2, true},
      {"no display", 1, 144, true, false, 1, 0, true},
  };
  ScreenCapturerIpc& c = make();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    desk::setMonitors(r.two ? twoMonitors() : defaults);
    jix::MonitorManager::instance().forceUpdate = true;
    jix::MonitorManager::instance().update();
    const auto monitors = jix::MonitorManager::instance().getMonitors();
    ASSERT_EQ(monitors.size(), r.two ? 2u : 1u);
    int32_t id = -1;
    if (r.display == 1) id = jix::MonitorManager::instance().getPrimaryMonitor().displayId;
    if (r.display == 2)
      for (const auto& m : monitors)
        if (m.displayId != jix::MonitorManager::instance().getPrimaryMonitor().displayId) id = m.displayId;
    context->contentType = r.content;
    opts().realSystemDpi.store(r.dpi);
    opts().motionOptimization.store(r.motion);
    context->windowManager->shareType.store(r.share);
    context->windowManager->sharedDisplayId.store(id);
    // The decision is taken for the content type seen at the share's start.
    c.stop();
    EXPECT_EQ(capture(), -15);
    EXPECT_EQ(c.shouldEnableDpi(), r.expected);
  }
  opts().realSystemDpi.store(96);
  opts().motionOptimization.store(false);
  desk::setMonitors(defaults);
}

// A window shared on slot 1 while the content type goes from 1 to 0.
class ContentSwitch : public CapturerTest {
 protected:
  void SetUp() override {
    CapturerTest::SetUp();
    opts().realSystemDpi.store(144);  // with one monitor, content 1 chooses slot 1
    context->contentType = 1;
  }
  void TearDown() override {
    opts().realSystemDpi.store(96);
    CapturerTest::TearDown();
  }
};

TEST_F(ContentSwitch, WithTheOptionOnTheShareMovesToSlotZero) {
  ScreenCapturerIpc& c = make();
  ASSERT_FALSE(c.hq());
  EXPECT_EQ(capture(), -15);
  context->contentType = 0;
  EXPECT_EQ(capture(), -15);
  EXPECT_TRUE(c.hq());
  jix::ipc::CommandPacket p{};
  EXPECT_TRUE(pair.waitCommand(2, jix::ipc::kCmdStopShare, p));
  EXPECT_TRUE(pair.waitCommand(1, jix::ipc::kCmdStartShare, p));
  EXPECT_EQ(jix::ipc::readField<int32_t>(&p.payload, 20), 0);  // the content type in the record
  EXPECT_EQ(pair.countCommands(2, jix::ipc::kCmdSetScreenContentType), 0);
}

TEST_F(ContentSwitch, WithTheOptionOffSlotOneGetsCommand31) {
  opts().screenHostSwitch.store(false);
  ScreenCapturerIpc& c = make();
  EXPECT_EQ(capture(), -15);
  context->contentType = 0;
  EXPECT_EQ(capture(), -15);
  EXPECT_FALSE(c.hq());
  jix::ipc::CommandPacket p{};
  ASSERT_TRUE(pair.waitCommand(2, jix::ipc::kCmdSetScreenContentType, p));
  EXPECT_EQ(jix::ipc::readField<int32_t>(&p.payload, 8), 0);
  EXPECT_EQ(pair.countCommands(1, jix::ipc::kCmdStartShare), 0);
}

TEST_F(CapturerTest, DeadHostReportsItsCrashTextOnceAndDeletesTheFile) {
  ScreenCapturerIpc& c = make();
  EXPECT_EQ(capture(), -15);
  const std::string path = pair.client.getHostCrashFilePath(c.hq());
  std::ofstream(path) << "Exception: ACCESS_VIOLATION\nstack: jixhost+0x10;";
  // A link in the other slot's place is never followed.
  std::filesystem::create_symlink("/etc/hostname", pair.client.getHostCrashFilePath(!c.hq()));
  ASSERT_EQ(kill(static_cast<pid_t>(pair.client.agent(c.hq()).hostProcessId()), SIGKILL), 0);
  ASSERT_TRUE(pairtest::eventually([&] { return c.hostDied(); }));
  EXPECT_EQ(capture(), -18);
  EXPECT_EQ(c.getFailureReason(), "mag-0: host died");
  EXPECT_EQ(c.crashText(), "Exception: ACCESS_VIOLATION\nstack: jixhost+0x10;");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(capture(), -18);  // the stored text again
  auto calls = callback.take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "crash Exception: ACCESS_VIOLATION\nstack: jixhost+0x10;");
  EXPECT_EQ(calls[1], calls[0]);
  EXPECT_EQ(log.count({"ScreenCapturerIpc::reportHostCrash, Exception: ACCESS_VIOLATION"}), 1);
}

TEST_F(CapturerTest, DeathOfTheOtherHostOnlyLogs) {
  ScreenCapturerIpc& c = make();
  EXPECT_EQ(capture(), -15);
  ASSERT_EQ(kill(static_cast<pid_t>(pair.client.agent(!c.hq()).hostProcessId()), SIGKILL), 0);
  ASSERT_TRUE(log.waitFor({"ScreenCapturerIpc::onEvent, IpcHostDied, hq=" + std::to_string(c.hq() ? 0 : 1)}));
  EXPECT_FALSE(c.hostDied());
  EXPECT_EQ(capture(), -15);
}

}  // namespace
