// Scripted capturers registered with the factory, a recording client, and a fixture that runs the
// capture library on the manual project clock.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jix/capture_host_hooks.h"
#include "jix/capture_options.h"
#include "jix/capturer_factory.h"
#include "jix/capturer_fallback.h"
#include "jix/screen_capture_engine.h"
#include "jix/screen_capturer.h"
#include "jix/velt_test.h"
#include "jix/win_sys_api.h"
#include "log_capture.h"
#include "win32/clock.h"
#include "win32/system_test.h"
#include "win32/user_test.h"

namespace jix::enginetest {

namespace clk = qev::win32::clock;
namespace os = qev::win32::os;

// What every scripted capturer of a test shares: the answer of each capture and the calls made.
struct Script {
  std::mutex mutex;
  // (class name, capture number of that capturer from 1) -> result; empty: 0.
  std::function<int(const std::string&, int)> result;
  std::string failureReason;
  bool ignorePause = false;  // delivers live frames while paused
  bool restartAnswer = false;
  std::vector<std::string> created;  // class names in creation order
  std::vector<std::string> calls;    // "Class.op arg"
  std::atomic<int> captures{0};
  std::atomic<int> pausedCaptures{0};  // captures made while the capturer was paused

  void record(const std::string& call) {
    std::lock_guard lock(mutex);
    calls.push_back(call);
  }
  std::vector<std::string> takeCalls() {
    std::lock_guard lock(mutex);
    auto out = std::move(calls);
    calls.clear();
    return out;
  }
  std::vector<std::string> createdClasses() {
    std::lock_guard lock(mutex);
    return created;
  }
};

class ScriptedCapturer : public ScreenCapturer {
 public:
  ScriptedCapturer(std::shared_ptr<ScreenContext> ctx, std::string cls, Script& script, bool ipc)
      : ScreenCapturer(std::move(ctx)), cls_(std::move(cls)), script_(script), ipc_(ipc) {}

  int capture(ScreenFrame& frame) override {
    ++script_.captures;
    const int n = ++count_;
    if (paused.load()) ++script_.pausedCaptures;
    int result = 0;
    {
      std::lock_guard lock(script_.mutex);
      if (script_.result) result = script_.result(cls_, n);
    }
    if (result != 0) return result;
    if (paused.load() && !script_.ignorePause) return -21;  // a paused capturer that honours pause
    frame.allocate(4, 64, 48);
    frame.rect = Rect{0, 0, 64, 48};
    frame.captureTimeMs = n;
    return 0;
  }
  int doCapture(ScreenFrame&, CaptureInfo*) override { return 0; }
  void pause() override {
    ScreenCapturer::pause();
    script_.record(cls_ + ".pause");
  }
  void resume() override {
    ScreenCapturer::resume();
    script_.record(cls_ + ".resume");
  }
  void stop() override { script_.record(cls_ + ".stop"); }
  bool restart() override {
    script_.record(cls_ + ".restart");
    return script_.restartAnswer;
  }
  int setCaptureFps(int32_t fps) override {
    script_.record(cls_ + ".setCaptureFps " + std::to_string(fps));
    return 0;
  }
  int setSourceRect(Rect rc) override {
    script_.record(cls_ + ".setSourceRect " + std::to_string(rc.left) + "," + std::to_string(rc.top) + "," +
                   std::to_string(rc.right) + "," + std::to_string(rc.bottom));
    return 0;
  }
  int selectSharedDisplay(int32_t id) override {
    script_.record(cls_ + ".selectSharedDisplay " + std::to_string(id));
    return 0;
  }
  int addSharedWindow(HWND w) override { return rec("addSharedWindow", w); }
  int removeSharedWindow(HWND w) override { return rec("removeSharedWindow", w); }
  int addUnsharedWindow(HWND w) override { return rec("addUnsharedWindow", w); }
  int removeUnsharedWindow(HWND w) override { return rec("removeUnsharedWindow", w); }
  int addTransparentWindow(HWND w) override { return rec("addTransparentWindow", w); }
  int addSharedApp(int32_t pid) override {
    script_.record(cls_ + ".addSharedApp " + std::to_string(pid));
    return 0;
  }
  int updateSourceConfig(const SourceConfig& c) override {
    script_.record(cls_ + ".updateSourceConfig " + std::to_string(c.displayId) + " sw=" +
                   std::to_string(c.sharedWindows.size()) + " uw=" + std::to_string(c.unsharedWindows.size()) +
                   " sp=" + std::to_string(c.sharedApps.size()));
    return 0;
  }
  void onFilterWindowsChanged() override { script_.record(cls_ + ".onFilterWindowsChanged"); }
  void enableCaptureCursor(bool on) override { script_.record(cls_ + ".enableCaptureCursor " + (on ? "1" : "0")); }
  bool isIpcCapturer() override { return ipc_; }
  std::string getFailureReason() override {
    std::lock_guard lock(script_.mutex);
    return script_.failureReason;
  }
  void checkMonitor() override { script_.record(cls_ + ".checkMonitor"); }

  // The engine's callback, for tests that report as a capturer.
  Callback* engine() const { return callback; }

 private:
  int rec(const char* op, HWND w) {
    script_.record(cls_ + "." + op + " " + std::to_string(reinterpret_cast<uintptr_t>(w)));
    return 0;
  }
  std::string cls_;
  Script& script_;
  bool ipc_;
  int count_ = 0;
};

inline const char* className(CapturerClass c) {
  switch (c) {
    case CapturerClass::GdiScreen: return "GdiScreen";
    case CapturerClass::GdiWindow: return "GdiWindow";
    case CapturerClass::Dxgi: return "Dxgi";
    case CapturerClass::Wgc: return "Wgc";
    case CapturerClass::Magnifier: return "Magnifier";
    case CapturerClass::Ipc: return "Ipc";
    default: return "?";
  }
}

// Registers a scripted creator for every class; the last capturer made is kept.
inline void registerScripted(Script& script, std::shared_ptr<ScriptedCapturer>* last = nullptr,
                             std::mutex* lastMutex = nullptr) {
  for (int i = 0; i < static_cast<int>(CapturerClass::Count); ++i) {
    const auto cls = static_cast<CapturerClass>(i);
    registerCapturerCreator(cls, [&script, cls, last, lastMutex](std::shared_ptr<ScreenContext> ctx) {
      auto c = std::make_shared<ScriptedCapturer>(std::move(ctx), className(cls), script, cls == CapturerClass::Ipc);
      {
        std::lock_guard lock(script.mutex);
        script.created.push_back(className(cls));
      }
      if (last) {
        std::lock_guard lock(*lastMutex);
        *last = c;
      }
      return std::shared_ptr<ScreenCapturer>(c);
    });
  }
}

// Records every client call as text; frames are counted with the thread they came on.
class RecordingClient : public ScreenCaptureEngine::Callback {
 public:
  void onCaptureStateChanged(int32_t state, int32_t reason) override {
    add("state " + std::to_string(state) + " " + std::to_string(reason));
  }
  void onCaptureEvent(int32_t type, int32_t param, intptr_t data) override {
    std::string text = "event " + std::to_string(type) + " " + std::to_string(param);
    if (type == CAPTURER_SWITCHED_EVENT || type == HOST_CRASH_EVENT)
      text += " '" + std::string(reinterpret_cast<const char*>(data)) + "'";
    else
      text += " " + std::to_string(data);
    add(text);
  }
  void onCaptureDisplayChanged(int32_t id, int32_t l, int32_t t, int32_t r, int32_t b) override {
    add("display " + std::to_string(id) + " " + std::to_string(l) + "," + std::to_string(t) + "," +
        std::to_string(r) + "," + std::to_string(b));
  }
  void onCaptureWindowsChanged(const void*, int32_t count) override { add("windows " + std::to_string(count)); }
  void onCapturePositionChanged(int32_t l, int32_t t, int32_t r, int32_t b) override {
    add("position " + std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," +
        std::to_string(b));
  }
  void onCaptureFrame(const FrameData& frame, int64_t, Rect) override {
    ++frames;
    if (frame.format.width != 64) badFrames++;
    frameThread = std::this_thread::get_id();
  }

  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    auto out = std::move(calls_);
    calls_.clear();
    return out;
  }
  std::vector<std::string> takeStarting(const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& c : take())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }

  std::atomic<int> frames{0};
  std::atomic<int> badFrames{0};
  std::atomic<std::thread::id> frameThread{};
  std::atomic<std::thread::id> callThread{};

 private:
  void add(std::string text) {
    callThread = std::this_thread::get_id();
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(text));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

inline void resetOptions() {
  auto& o = GlobalCaptureOptions::instance();
  o.filterWindows = true;
  o.singleWindowMode = false;
  o.isCaptureHost = false;
  o.ipcCapturer = false;
  o.delegateHostStartFlag = true;
  o.motionOptimizationHfps = false;
  o.downgradeFallback = false;
  o.magPreferredMode = 0;
  o.compatibilityCheck = true;
  o.screenWda = false;
  o.wdaFallback = false;
  o.magProcessImage = false;
  o.d3d11CrashCheck = false;
  o.magFpsAdapter = false;
  o.newGdiWindowCapture = false;
  o.dxgiDuplicationSupported = true;
  o.screenCapturerType = 0;
  o.captureCursor = true;
  o.debugScreenFrame = false;  // on, every later share outside a host dumps images into the temporary folder
}

inline os::Profile windowsProfile(DWORD major, DWORD minor, DWORD build) {
  os::Profile p;
  p.major = major;
  p.minor = minor;
  p.build = build;
  return p;
}

// What the window-capture stand-in beside the test program answers: WGC works, its border can go.
inline void useVelt(bool supported, bool border) {
  ASSERT_TRUE(jix::testing::setVeltSwitch("supported", supported ? 1 : 0));
  ASSERT_TRUE(jix::testing::setVeltSwitch("border", border ? 1 : 0));
}

// The capture library on the manual clock with scripted capturers of every class.
class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    os::reset();
    resetOptions();
    jix::testing::resetWindowsVersionCache();
    jix::testing::resetEngineProcessFlags();
    ASSERT_TRUE(initCaptureLibrary());
    useVelt(false, false);
    registerScripted(script, &last, &lastMutex);
  }
  void TearDown() override {
    engine.reset();
    clearCapturerCreators();
    setCaptureHostHooks({});
    useVelt(false, false);
    uninitCaptureLibrary();
    os::reset();
    resetOptions();
    jix::testing::resetWindowsVersionCache();
  }
  // Every capturer-thread task and timer check queued so far has run, then every client call
  // that posted.
  void settle() {
    jix::testing::flushCapturerThread(*engine);
    flushCallbacks();
  }
  static void flushCallbacks() {
    getCallbackLoop().sync([] {});
    getCallbackLoop().sync([] {});
  }
  void advance(int ms) {
    clk::advanceMs(ms);
    settle();
  }
  std::shared_ptr<ScriptedCapturer> lastCapturer() {
    std::lock_guard lock(lastMutex);
    return last;
  }
  void setResult(std::function<int(const std::string&, int)> f) {
    std::lock_guard lock(script.mutex);
    script.result = std::move(f);
  }
  // Screen sharing of display 5, started.
  void startScreenShare(int fps = 30) {
    ASSERT_EQ(engine->setSharedDisplay(5), 0);
    ASSERT_EQ(engine->setCaptureFps(fps), 0);
    ASSERT_EQ(engine->start(&client), 0);
    settle();
  }

  clk::ManualScope clock_;
  jix::testing::LogCapture log;
  Script script;
  std::mutex lastMutex;
  std::shared_ptr<ScriptedCapturer> last;
  RecordingClient client;
  std::unique_ptr<ScreenCaptureEngine> engine = std::make_unique<ScreenCaptureEngine>();
};

}  // namespace jix::enginetest
