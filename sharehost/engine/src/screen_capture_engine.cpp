#include "jix/screen_capture_engine.h"

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "jix/capture_host_hooks.h"
#include "jix/capture_options.h"
#include "jix/capturer_factory.h"
#include "jix/capturer_fallback.h"
#include "jix/frame_debug.h"
#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/monitor_manager.h"
#include "jix/screen_capturer.h"
#include "jix/win_hooks.h"
#include "jix/win_sys_api.h"
#include "jix/window_manager_win.h"
#include "jix/window_utils.h"

namespace jix {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

GlobalCaptureOptions& opts() { return GlobalCaptureOptions::instance(); }

struct CallbackLoopState {
  // A process that ends with the library still initialised (no uninitCaptureLibrary) stops the
  // loop here: a joinable thread destroyed at exit would terminate the process.
  ~CallbackLoopState() {
    if (!thread.joinable()) return;
    loop.stop();
    thread.join();
  }
  voz::EventLoop loop;
  std::mutex mutex;
  std::thread thread;
  std::atomic<bool> running{false};
};

CallbackLoopState& callbackLoopState() {
  static CallbackLoopState state;
  return state;
}

std::atomic<int32_t> g_initCount{0};
// Once per process: the D3D11 check event, the compatibility detector's start.
std::atomic<bool> g_d3d11EventSent{false};
std::atomic<bool> g_compatDetectStarted{false};

CaptureHostHooks& hooksStore() {
  static CaptureHostHooks hooks;
  return hooks;
}

bool delegateHostStopped() {
  const auto& h = hooksStore().delegateHostStopped;
  return h ? h() : true;
}

std::string boolText(bool b) { return b ? "1" : "0"; }

bool isErrorEventResult(int r) { return r == -14 || r == -11 || r == -12 || r == -13 || r == -2 || r == -17; }

// One fallback rule: when `applies`, the next kind is `next` and `effect` runs.
struct FallbackRule {
  int32_t failedKind;  // -1: any
  std::function<bool(int32_t shareType)> applies;
  std::function<int32_t(int32_t shareType)> next;
  std::function<void()> effect;
};

void enableIpc(const char* line) {
  if (opts().ipcCapturer.load(relaxed)) return;
  JIX_LOG(3, line);
  opts().ipcCapturer.store(true, relaxed);
}

bool singleWindowShare(int32_t shareType) {
  return shareType == kShareWindow && opts().singleWindowMode.load(relaxed);
}

const std::vector<FallbackRule>& standardRules() {
  static const std::vector<FallbackRule> rules = {
      {kCapturerDxgi, [](int32_t) { return opts().dxgiDuplicationSupported.load(relaxed); },
       [](int32_t) { return kCapturerGdi; }, nullptr},
      {kCapturerDxgi,
       [](int32_t) { return opts().filterWindows.load(relaxed) && opts().screenWda.load(relaxed); },
       [](int32_t) { return kCapturerMagnifier; },
       [] { enableIpc("getFallbackCapturerType, enable IPC capturer"); }},
      {kCapturerWgc,
       [](int32_t st) {
         return st == kShareScreen && opts().filterWindows.load(relaxed) && opts().screenWda.load(relaxed) &&
                opts().wdaFallback.load(relaxed);
       },
       [](int32_t) { return kCapturerMagnifier; },
       [] {
         JIX_LOG(3, "getFallbackCapturerType, WDA => MAG");
         enableIpc("getFallbackCapturerType, enable IPC capturer 2");
       }},
      {kCapturerWgc, [](int32_t st) { return st != kShareScreen && opts().magProcessImage.load(relaxed); },
       [](int32_t) { return kCapturerMagnifier; },
       [] {
         JIX_LOG(3, "getFallbackCapturerType, WGC => MAG");
         enableIpc("getFallbackCapturerType, enable IPC capturer 3");
       }},
      {kCapturerWgc, [](int32_t) { return true; },
       [](int32_t st) {
         return opts().dxgiDuplicationSupported.load(relaxed) && !singleWindowShare(st) ? kCapturerDxgi
                                                                                        : kCapturerGdi;
       },
       nullptr},
      {kCapturerMagnifier,
       [](int32_t st) {
         return isWindowsVersionOrGreater(2) && opts().dxgiDuplicationSupported.load(relaxed) &&
                !singleWindowShare(st);
       },
       [](int32_t) { return kCapturerDxgi; }, nullptr},
  };
  return rules;
}

}  // namespace

int getFallbackCapturerType(int32_t shareType, int32_t failedKind) {
  for (const FallbackRule& rule : standardRules()) {
    if (rule.failedKind != failedKind || !rule.applies(shareType)) continue;
    if (rule.effect) rule.effect();
    return rule.next(shareType);
  }
  return kCapturerGdi;
}

namespace testing {
void resetEngineProcessFlags() {
  g_d3d11EventSent.store(false);
  g_compatDetectStarted.store(false);
}
}  // namespace testing

void setCaptureHostHooks(CaptureHostHooks hooks) { hooksStore() = std::move(hooks); }
const CaptureHostHooks& captureHostHooks() { return hooksStore(); }

voz::EventLoop& getCallbackLoop() { return callbackLoopState().loop; }

void stopCallbackLoop() {
  CallbackLoopState& s = callbackLoopState();
  std::lock_guard lock(s.mutex);
  if (!s.thread.joinable()) return;
  s.loop.stop();
  s.thread.join();
  s.running.store(false);
}

namespace {
void startCallbackLoop() {
  CallbackLoopState& s = callbackLoopState();
  std::lock_guard lock(s.mutex);
  if (s.thread.joinable()) return;
  std::promise<void> runs;
  s.thread = std::thread([&s, &runs] {
    runs.set_value();
    if (s.loop.init()) s.loop.run();
  });
  runs.get_future().wait();
  s.running.store(true);
}
}  // namespace

bool initCaptureLibrary() {
  if (g_initCount.fetch_add(1) != 0) return true;
  startCallbackLoop();
  if (!initWinSysApi()) return false;
  (void)WinHookMgr::instance().InstallHooks();
  if (opts().isCaptureHost.load(relaxed)) return true;
  if (opts().d3d11CrashCheck.load(relaxed) && hooksStore().startD3d11Check) hooksStore().startD3d11Check();
  return true;
}

void uninitCaptureLibrary() {
  if (g_initCount.load() <= 0) return;
  if (g_initCount.fetch_sub(1) != 1) return;
  if (!opts().isCaptureHost.load(relaxed) && hooksStore().stopDelegateHost) hooksStore().stopDelegateHost();
  WinHookMgr::instance().UninstallHooks();
  uninitWinSysApi();
  stopCallbackLoop();
}

class ScreenCaptureEngine::Impl : public ScreenCapturer::Callback,
                                  public CompatibilityDetectorCallback,
                                  public CaptureOptionTarget {
 public:
  Impl() : captureTimer(capturerLoop), callbackToken(getCallbackLoop().createToken()) {
    if (followsRealClock()) capturerLoop.followRealClock();
    context = std::make_shared<ScreenContext>();
    frame = makeScreenFrame();
  }

  ~Impl() override {
    callbackToken->reset();
    frame.reset();
    capturer.reset();
    context.reset();
  }

  // ---- capturer callbacks (any thread) ----
  void onSharedDisplayRemoved(int32_t) override { onCaptureError(-16); }
  void onCaptureDisplayChanged(int32_t id, int32_t l, int32_t t, int32_t r, int32_t b) override {
    postClient([=](Client* c) { c->onCaptureDisplayChanged(id, l, t, r, b); });
  }
  void onCaptureWindowsChanged(std::vector<WindowRecord> windows) override {
    postClient([list = std::move(windows)](Client* c) {
      c->onCaptureWindowsChanged(list.empty() ? nullptr : list.data(), static_cast<int32_t>(list.size()));
    });
  }
  void onCapturePositionChanged(int32_t l, int32_t t, int32_t r, int32_t b) override {
    if (!opts().isCaptureHost.load(relaxed)) return;
    postClient([=](Client* c) { c->onCapturePositionChanged(l, t, r, b); });
  }
  void onCaptureEvent(int32_t type, int32_t param, int32_t value) override {
    if (type == CAPTURE_ERROR_EVENT) {
      if (!opts().isCaptureHost.load(relaxed) && param != -12 && param != -13) return;
    } else {
      JIX_LOG(2, "ScreenCaptureEngine::onCaptureEvent, type=" + std::to_string(type) +
                     ", param=" + std::to_string(param));
    }
    postClient([=](Client* c) { c->onCaptureEvent(type, param, static_cast<intptr_t>(value)); });
  }
  void onCaptureError(int32_t error) override {
    if (error == -16) displayLost.store(true, relaxed);
    lastCaptureState.store(4, relaxed);
    postClient([error](Client* c) { c->onCaptureStateChanged(4, error); });
  }
  void onCaptureStateChanged(int32_t state, int32_t reason) override {
    if (state != 0 && state != 1 && state != 2 && state != 3 && state != 5) state = 4;
    if (state == lastCaptureState.load(relaxed)) return;
    lastCaptureState.store(state, relaxed);
    postClient([state, reason](Client* c) { c->onCaptureStateChanged(state, reason); });
  }
  void onHostCrashReport(std::string text) override {
    postClient([text = std::move(text)](Client* c) {
      c->onCaptureEvent(HOST_CRASH_EVENT, static_cast<int32_t>(text.size()), reinterpret_cast<intptr_t>(text.c_str()));
    });
  }
  void onCaptureFpsChanged(int32_t fps) override {
    if (opts().isCaptureHost.load(relaxed)) {
      postClient([fps](Client* c) { c->onCaptureEvent(CAPTURE_FPS_REQUEST_EVENT, fps, 0); });
      return;
    }
    const int32_t newFps = std::min(context->captureFps, std::max(fps, 1));
    JIX_LOG(3, "ScreenCaptureEngine::onCaptureFpsChanged, fps:" + std::to_string(newFps) + " " +
                   std::to_string(context->captureFps));
    if (lastFpsChangeTime != 0 && nowMs() - lastFpsChangeTime < 5000) {
      JIX_LOG(3, "ScreenCaptureEngine::onCaptureFpsChanged, ignore");
      return;
    }
    updateCaptureTimer(newFps);
  }
  void onCompatibilityCheckNeeded() override {
    if (!opts().compatibilityCheck.load(relaxed)) return;
    startCompatibilityDetectorOnce();
  }

  // ---- compatibility detector (its thread) ----
  void onCompatibilityDetectResult(int result) override {
    if (!started.load(relaxed)) {
      stopCompatibilityDetector();
      return;
    }
    capturerLoop.post([this, result] {
      stopCompatibilityDetector();
      if (result == 0) return;
      JIX_LOG(3, "ScreenCaptureEngine::onCompatibilityDetectResult, result=" + std::to_string(result));
      const int32_t kind = wm().capturerKind.load();
      if (!capturer || kind != kCapturerMagnifier || result == 1) return;
      if (result != 3 && capturer->isIpcCapturer() && capturer->restart()) return;
      fallbackReason = "type-" + std::to_string(kind) + ": comp detect " + std::to_string(result);
      processCaptureResult(-2);
    });
  }

  // ---- option target ----
  const void* optionLogAddress() const override { return this; }
  void setPendingKeyFrame() override { pendingKeyFrame.store(true, relaxed); }
  void setCapturerFallbackEnabled(bool on) override { capturerFallbackEnabled.store(on, relaxed); }
  void setContentType(int32_t type) override { context->contentType = type; }
  bool hasScreenContext() const override { return context != nullptr; }
  void setHighQuality(bool on) override { context->highQuality = on; }
  void setWindowCropping(bool on) override { wm().cropping.store(on); }
  void setAnimationOff(bool off) override { wm().animationOff.store(off); }
  void captureCursorChanged(bool on) override {
    if (!started.load(relaxed)) return;
    capturerLoop.post([this, on] {
      if (capturer) capturer->enableCaptureCursor(on);
    });
  }
  void filterWindowsChanged(bool) override {
    filterWindowsReset = false;
    if (!started.load(relaxed)) return;
    capturerLoop.post([this] {
      wm().configDirty.store(true);
      switchCapturer(getCapturerType());
      if (capturer) capturer->onFilterWindowsChanged();
    });
  }
  void singleWindowModeChanged(bool) override {
    singleWindowReset = false;
    if (!started.load(relaxed)) return;
    capturerLoop.post([this] { switchCapturer(getCapturerType()); });
  }

  // ---- engine ----
  using Client = ScreenCaptureEngine::Callback;

  WindowManager& wm() const { return *context->windowManager; }

  void postClient(std::function<void(Client*)> call) {
    getCallbackLoop().post(callbackToken, [this, call = std::move(call)] {
      if (Client* c = callback.load()) call(c);
    });
  }

  int start(Client* cb) {
    const int32_t shareType = wm().shareType.load();
    if (shareType == kShareNone) {
      JIX_LOG(1, "ScreenCaptureEngine::start, no screen source");
      return -4;
    }
    if (started.load(relaxed)) return 0;
    paused.store(false, relaxed);
    JIX_LOG(3, "ScreenCaptureEngine::start, ShareType=" + std::to_string(shareType) +
                   ", CapturerType=" + std::to_string(wm().capturerKind.load()) +
                   ", fps=" + std::to_string(context->captureFps) + ", CaptureSize=" +
                   std::to_string(context->maxWidth) + "x" + std::to_string(context->maxHeight));
    readSystemDpi();
    int d3d11Event = -1;
    if (!opts().isCaptureHost.load(relaxed) && opts().d3d11CrashCheck.load(relaxed)) {
      const auto& h = hooksStore().d3d11CheckResult;
      const int result = h ? h() : -1;
      JIX_LOG(3, "ScreenCaptureEngine::start, D3D11 check result: " + std::to_string(result));
      if (result == 1) {
        JIX_LOG(2, "ScreenCaptureEngine::start, D3D11 crashed, fallback capturer from " +
                       std::to_string(getCapturerType()) + " to GDI");
        opts().screenCapturerType.store(kCapturerGdi, relaxed);
      }
      if (result != -1 && !g_d3d11EventSent.exchange(true)) d3d11Event = result;
    }
    if (!opts().isCaptureHost.load(relaxed) && opts().ipcCapturer.load(relaxed) &&
        getCapturerType() == kCapturerMagnifier && delegateHostStopped() && hooksStore().startDelegateHost) {
      hooksStore().startDelegateHost(true);
    }
    callback.store(cb);
    // Posted once the client is known, so that the event cannot run ahead of it.
    if (d3d11Event != -1) {
      postClient([result = d3d11Event](Client* c) { c->onCaptureEvent(D3D11_CHECK_EVENT, result, 0); });
    }
    frameCaptured = 0;
    frameWidth = frameHeight = 0;
    failStartTime = 0;
    failCount = 0;
    pendingSince = 0;
    displayLost.store(false, relaxed);
    threadState.store(kThreadStarting);
    joinEndedCapturerThread();
    capturerThread = std::thread([this] { capturerThreadMain(); });
    started.store(true, relaxed);
    return 0;
  }

  void readSystemDpi() {
    UINT dpi = 0;
    if (auto fn = winSysApi().GetDpiForSystem) dpi = fn();
    if (dpi == 0) {
      HDC dc = GetDC(nullptr);
      dpi = static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSY));
      ReleaseDC(nullptr, dc);
    }
    const int32_t awareness = getProcessDpiAwareness();
    JIX_LOG(3, "ScreenCaptureEngine::start, dpi_awareness=" + std::to_string(awareness) +
                   ", sys_dpi=" + std::to_string(dpi));
    if (awareness > 0) return;
    static const int32_t explorerPid = findProcessIdByName(L"explorer.exe");
    auto query = winSysApi().GetSystemDpiForProcess;
    if (explorerPid == kNoProcess || !query) return;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(explorerPid));
    if (process == nullptr) return;
    const UINT real = query(process);
    CloseHandle(process);
    if (real < 96) return;
    JIX_LOG(3, "ScreenCaptureEngine::start, real_sys_dpi=" + std::to_string(real) +
                   ", old_sys_dpi=" + std::to_string(opts().getSystemDpi()));
    opts().realSystemDpi.store(static_cast<int32_t>(real), relaxed);
  }

  void capturerThreadMain() {
    struct Ended {
      std::atomic<int>& state;
      ~Ended() { state.store(kThreadEnded); }
    } ended{threadState};
    JIX_LOG(3, "ScreenCaptureEngine, capturer thread started");
    if (!capturerLoop.init()) return;
    wm().capturerKind.store(getCapturerType());
    MonitorManager::instance().forceUpdate = true;
    MonitorManager::instance().update();
    if (!initCapturer()) {
      JIX_LOG(1, "ScreenCaptureEngine, failed to init capturer");
      onCaptureStateChanged(4, -1);
      return;
    }
    updateCaptureTimer(context->captureFps);
    if (!capturer->isIpcCapturer()) onCaptureStateChanged(1, 0);
    captureOnce();
    threadState.store(kThreadLooping);
    capturerLoop.run();
    JIX_LOG(3, "ScreenCaptureEngine, exit capturer thread");
  }

  void captureOnce() {
    if (!initCapturer()) return;
    if (capturer->isIpcCapturer()) {
      captureOnceIpc();
      return;
    }
    const int result = capturer->capture(*frame);
    const bool captured = result == 0;
    processCaptureResult(result);
    if (wm().shareType.load() != kShareScreen) {
      bool changed = false;
      {
        std::lock_guard lock(wm().mutex());
        changed = wm().windowRecordsChanged;
        wm().windowRecordsChanged = false;
      }
      if (changed) onCaptureWindowsChanged(wm().getWindowRecords());
    }
    if (captured) onFrameCaptured();
    pendingKeyFrame.store(false, relaxed);
    if (result != 0 && !paused.load(relaxed) && isErrorEventResult(result)) onCaptureEvent(CAPTURE_ERROR_EVENT, result, 0);
  }

  void captureOnceIpc() {
    const int result = capturer->capture(*frame);
    processCaptureResult(result);
    if (result == 0) onFrameCaptured();
    if ((result == -12 || result == -13) && !paused.load(relaxed)) onCaptureEvent(CAPTURE_ERROR_EVENT, result, 0);
    if (wm().capturerKind.load() == kCapturerMagnifier && opts().compatibilityCheck.load(relaxed) &&
        !opts().magFpsAdapter.load(relaxed)) {
      startCompatibilityDetectorOnce();
    }
  }

  void onFrameCaptured() {
    // A paused share shows no picture, whatever the capturer delivered.
    if (paused.load(relaxed)) return;
    ++frameCaptured;
    if (frameCaptured == 1) {
      frameWidth = frame->width();
      frameHeight = frame->height();
      JIX_LOG(3, "ScreenCaptureEngine::onFrameCaptured, first frame, w=" + std::to_string(frameWidth) +
                     ", h=" + std::to_string(frameHeight) + ", rgn=" + rectToString(frame->rect));
    } else if (frame->width() != frameWidth || frame->height() != frameHeight) {
      frameWidth = frame->width();
      frameHeight = frame->height();
      JIX_LOG(3, "ScreenCaptureEngine::onFrameCaptured, size changed, w=" + std::to_string(frameWidth) +
                     ", h=" + std::to_string(frameHeight) + ", rgn=" + rectToString(frame->rect) +
                     ", cnt=" + std::to_string(frameCaptured));
    }
    if (Client* c = callback.load()) c->onCaptureFrame(frame->data, frame->captureTimeMs, frame->rect);
    // Images of a few frames for looking into a capture; a capture host has no one to look.
    if (!opts().isCaptureHost.load(relaxed) && opts().debugScreenFrame.load(relaxed) &&
        (frameCaptured == 3 || frameCaptured == 60 || frameCaptured == 300)) {
      dumpFrameImage(frame->data.format, frame->data.buffer.readPos, static_cast<int32_t>(frameCaptured));
    }
  }

  void updateCaptureTimer(int fps) {
    if (fps == timerFps) return;
    captureInterval = static_cast<int64_t>(1000.0f / static_cast<float>(fps) + 0.9f);
    JIX_LOG(3, "ScreenCaptureEngine::updateCaptureTimer, fps=" + std::to_string(fps) + ", cur=" +
                   std::to_string(timerFps) + ", interval=" + std::to_string(captureInterval));
    timerFps = fps;
    captureTimer.restart(std::chrono::milliseconds(captureInterval), true, [this] { captureOnce(); });
  }

  int setCaptureFps(int fps) {
    JIX_LOG(3, "ScreenCaptureEngine::setCaptureFps, fps=" + std::to_string(fps));
    if (fps < 1) return -3;
    if (!started.load(relaxed)) {
      context->captureFps = fps;
      return 0;
    }
    capturerLoop.post([this, fps] {
      context->captureFps = fps;
      updateCaptureTimer(fps);
      if (capturer) {
        capturer->setCaptureFps(fps);
        lastFpsChangeTime = nowMs();
      }
    });
    return 0;
  }

  int setMaxCaptureSize(int w, int h) {
    JIX_LOG(3, "ScreenCaptureEngine::setMaxCaptureSize, w=" + std::to_string(w) + ", h=" + std::to_string(h) +
                   ", started=" + boolText(started.load(relaxed)));
    if (!started.load(relaxed)) {
      context->maxWidth = w;
      context->maxHeight = h;
      return 0;
    }
    capturerLoop.post([this, w, h] {
      context->maxWidth = w;
      context->maxHeight = h;
      if (capturer) capturer->setMaxCaptureSize(w, h);
    });
    return 0;
  }

  int pause() {
    if (paused.load(relaxed)) return 0;
    if (!started.load(relaxed)) {
      JIX_LOG(2, "ScreenCaptureEngine::pause, engine is not started");
      return -4;
    }
    JIX_LOG(3, "ScreenCaptureEngine::pause");
    paused.store(true, relaxed);
    capturerLoop.post([this] {
      if (capturer) capturer->pause();
    });
    return 0;
  }

  int resume() {
    if (!paused.load(relaxed)) return 0;
    if (!started.load(relaxed)) {
      JIX_LOG(2, "ScreenCaptureEngine::resume, engine is not started");
      return -4;
    }
    JIX_LOG(3, "ScreenCaptureEngine::resume");
    paused.store(false, relaxed);
    capturerLoop.post([this] {
      if (capturer) capturer->resume();
    });
    return 0;
  }

  // A capturer thread that a stop from inside its own frame call let run to its end.
  void joinEndedCapturerThread() {
    if (capturerThread.joinable() && capturerThread.get_id() != std::this_thread::get_id()) capturerThread.join();
  }

  int stop() {
    JIX_LOG(3, "ScreenCaptureEngine::stop, frameCaptured=" + std::to_string(frameCaptured));
    if (!started.load(relaxed)) {
      joinEndedCapturerThread();
      return 0;
    }
    started.store(false, relaxed);
    captureTimer.cancel();
    capturerLoop.post([this] { asyncStop(); });
    capturerLoop.stop();
    // On the capturer thread (the client stops inside its frame call) the thread cannot be waited
    // for: it stops the capturer once the frame call has returned and ends, and the next start or
    // stop joins it.
    joinEndedCapturerThread();
    lastCaptureState.store(0, relaxed);
    callbackToken->reset();
    callback.store(nullptr);
    // A client call already running on the callback loop ends before stop returns.
    if (callbackLoopState().running.load() && !getCallbackLoop().isOnLoopThread()) getCallbackLoop().sync([] {});
    timerFps = 0;
    lastFpsChangeTime = 0;
    if (!opts().isCaptureHost.load(relaxed)) {
      if (!delegateHostStopped() && hooksStore().stopDelegateHost) hooksStore().stopDelegateHost();
      stopCompatibilityDetector();
    }
    wm().reset();
    context->sourceRect = Rect{};
    if (filterWindowsReset) {
      filterWindowsReset = false;
      const bool now = !opts().filterWindows.load(relaxed);
      opts().filterWindows.store(now, relaxed);
      JIX_LOG(3, "ScreenCaptureEngine::stop, reset FM to " + boolText(now));
    }
    if (singleWindowReset) {
      singleWindowReset = false;
      const bool now = !opts().singleWindowMode.load(relaxed);
      opts().singleWindowMode.store(now, relaxed);
      JIX_LOG(3, "ScreenCaptureEngine::stop, reset SWM to " + boolText(now));
    }
    if (!opts().isCaptureHost.load(relaxed) && opts().debugScreenFrame.load(relaxed)) cleanupDebugImages();
    JIX_LOG(3, "ScreenCaptureEngine::stop, done");
    return 0;
  }

  void asyncStop() {
    JIX_LOG(3, "ScreenCaptureEngine::stop, async stop");
    if (capturer) {
      capturer->stop();
      capturer.reset();
    }
  }

  void startCompatibilityDetectorOnce() {
    if (g_compatDetectStarted.exchange(true)) return;
    if (hooksStore().startCompatibilityDetector) hooksStore().startCompatibilityDetector(this);
  }
  void stopCompatibilityDetector() {
    if (hooksStore().stopCompatibilityDetector) hooksStore().stopCompatibilityDetector();
  }

  // ---- capturer choice and fallback ----
  void setScreenCapturerType(int kind) {
    if (kind == kCapturerMagnifier && !isAeroEnabled()) {
      JIX_LOG(2, "ScreenCaptureEngine::setScreenCapturerType, reset to GDI since AERO is off");
      kind = kCapturerGdi;
    }
    if (kind == kCapturerWgc && !isWgcSupported()) {
      kind = isWindowsVersionOrGreater(2) ? kCapturerMagnifier : kCapturerGdi;
      JIX_LOG(3, "ScreenCaptureEngine::setScreenCapturerType, WGC is not supported, fallback to " +
                     std::to_string(kind));
    }
    JIX_LOG(3, "ScreenCaptureEngine::setScreenCapturerType, old=" +
                   std::to_string(opts().screenCapturerType.load(relaxed)) +
                   ", old=" + std::to_string(wm().capturerKind.load()) + ", new=" + std::to_string(kind));
    opts().screenCapturerType.store(kind, relaxed);
    if (!started.load(relaxed)) {
      wm().capturerKind.store(kind);
      return;
    }
    capturerLoop.post([this] { switchCapturer(getCapturerType()); });
  }

  int getCapturerType() const {
    const int32_t shareType = wm().shareType.load();
    if (!opts().filterWindows.load(relaxed) && shareType == kShareScreen) {
      if (getWindowsVersion() >= WIN_11) return kCapturerWgc;
      return isWindowsVersionOrGreater(2) ? kCapturerDxgi : kCapturerGdi;
    }
    if (opts().singleWindowMode.load(relaxed) && shareType != kShareScreen && isWgcSupported()) {
      if (opts().magPreferredMode.load(relaxed) == 2) return isWgcBorderRemovable() ? kCapturerWgc : kCapturerMagnifier;
      return kCapturerWgc;
    }
    return opts().screenCapturerType.load(relaxed);
  }

  bool switchCapturer(int kind) {
    const int32_t current = wm().capturerKind.load();
    if (kind != current) {
      JIX_LOG(3, "ScreenCaptureEngine::switchCapturer, old=" + std::to_string(current) + ", new=" + std::to_string(kind));
      capturer.reset();
      wm().capturerKind.store(kind);
    }
    return true;
  }

  bool initCapturer() {
    const int32_t kind = wm().capturerKind.load();
    if (lastInitKind != kind) capturer.reset();
    if (capturer) return true;
    JIX_LOG(3, "ScreenCaptureEngine::initCapturer, type=" + std::to_string(kind) + ", old=" + std::to_string(lastInitKind));
    if (!opts().isCaptureHost.load(relaxed) && opts().ipcCapturer.load(relaxed)) {
      if (kind == kCapturerMagnifier && delegateHostStopped()) {
        if (hooksStore().startDelegateHost) hooksStore().startDelegateHost(opts().delegateHostStartFlag.load(relaxed));
      } else if (kind != kCapturerMagnifier && lastInitKind == kCapturerMagnifier && !delegateHostStopped()) {
        if (hooksStore().stopDelegateHost) hooksStore().stopDelegateHost();
      }
    }
    capturer = ScreenCapturer::create(kind, context);
    lastInitKind = wm().capturerKind.load();
    if (!capturer) return false;
    capturer->setCallback(this);
    capturer->setMaxCaptureSize(context->maxWidth, context->maxHeight);
    capturer->setCaptureFps(context->captureFps);
    // A capturer made during a pause starts paused.
    if (paused.load(relaxed)) capturer->pause();
    return true;
  }

  void processCaptureResult(int code) {
    if (code == 0 || code == -11 || code == -12 || code == -13 || code == -21) {
      failCount = 0;
      displayLost.store(false, relaxed);
      pendingSince = 0;
      failStartTime = 0;
      return;
    }
    if (code == -14) {
      if (pendingSince == 0) pendingSince = nowMs();
      return;
    }
    if (code == -16 || displayLost.load(relaxed)) {
      pendingSince = 0;
      failStartTime = 0;
      return;
    }
    if (!capturerFallbackEnabled.load(relaxed)) return;
    const int64_t now = nowMs();
    if (pendingSince != 0) {
      const int64_t d = now - pendingSince;
      pendingSince = 0;
      if (failStartTime != 0) {
        const int64_t e = now - failStartTime;
        if (e == 0 || d <= e) {
          failStartTime += d;
        } else {
          failStartTime = 0;
          return;
        }
      }
    }
    if (wm().capturerKind.load() == kCapturerGdi) return;
    const int64_t duration = failStartTime == 0 ? 0 : now - failStartTime;
    if (!(duration > 5000 || code == -2 || code == -17 || code == -18)) {
      if (failStartTime == 0) {
        failStartTime = now;
        failCount = 1;
        pendingSince = 0;
      } else {
        ++failCount;
      }
      return;
    }
    const int count = failCount;
    failStartTime = 0;
    failCount = 0;
    const int32_t oldKind = wm().capturerKind.load();
    std::string reason;
    if (duration > 5000) {
      if (capturer) capturer->checkMonitor();
      reason = "type-" + std::to_string(oldKind) + ": timeout";
    } else if (capturer) {
      reason = capturer->getFailureReason();
    }
    if (reason.empty() && !fallbackReason.empty()) reason = fallbackReason;
    fallbackReason.clear();
    int32_t newKind;
    if (opts().downgradeFallback.load(relaxed)) {
      fallbackCaptureType(code);
      newKind = wm().capturerKind.load();
    } else {
      newKind = getFallbackCapturerType(wm().shareType.load(), oldKind);
      wm().capturerKind.store(newKind);
    }
    const bool isIpc = capturer && capturer->isIpcCapturer();
    JIX_LOG(3, "ScreenCaptureEngine::processCaptureResult, old=" + std::to_string(oldKind) + ", new=" +
                   std::to_string(newKind) + ", ret=" + std::to_string(code) + ", failDuration=" +
                   std::to_string(duration) + ", failCount=" + std::to_string(count) + ", frameCaptured=" +
                   std::to_string(frameCaptured) + ", isIpc=" + boolText(isIpc) + ", reason=" + reason);
    capturer.reset();
    const int32_t param = static_cast<int32_t>((static_cast<uint32_t>(newKind) << 16) | (static_cast<uint32_t>(oldKind) & 0xFFFF));
    postClient([param, reason](Client* c) {
      c->onCaptureEvent(CAPTURER_SWITCHED_EVENT, param, reinterpret_cast<intptr_t>(reason.c_str()));
    });
  }

  // The downgrade rules, used instead of the standard ones when downgradeFallback is on.
  void fallbackCaptureType(int code) {
    const int32_t kind = wm().capturerKind.load();
    const int32_t shareType = wm().shareType.load();
    const int32_t dxgiOrGdi = isWindowsVersionOrGreater(2) ? kCapturerDxgi : kCapturerGdi;
    struct Rule {
      int32_t kind;
      std::function<bool()> applies;
      std::function<int32_t()> apply;  // side effects, then the next kind
    };
    auto enableIpc3 = [] {
      if (opts().ipcCapturer.load(relaxed)) return;
      JIX_LOG(3, "ScreenCaptureEngine::fallbackCaptureType, enable IPC capturer 3");
      opts().ipcCapturer.store(true, relaxed);
    };
    const std::vector<Rule> rules = {
        {kCapturerMagnifier, [&] { return shareType == kShareScreen; },
         [&] {
           if (opts().filterWindows.load(relaxed)) {
             opts().filterWindows.store(false, relaxed);
             filterWindowsReset = true;
           }
           return dxgiOrGdi;
         }},
        {kCapturerMagnifier, [&] { return isWgcSupported(); },
         [&] {
           if (!opts().singleWindowMode.load(relaxed)) {
             opts().singleWindowMode.store(true, relaxed);
             singleWindowReset = true;
           }
           return int32_t{kCapturerWgc};
         }},
        {kCapturerMagnifier, [] { return true; }, [&] { return dxgiOrGdi; }},
        {kCapturerWgc,
         [&] { return shareType == kShareScreen && opts().screenWda.load(relaxed) && opts().filterWindows.load(relaxed); },
         [&] {
           JIX_LOG(3, "ScreenCaptureEngine::fallbackCaptureType, WDA => MAG");
           enableIpc3();
           return int32_t{kCapturerMagnifier};
         }},
        {kCapturerWgc, [&] { return shareType != kShareScreen && opts().magProcessImage.load(relaxed); },
         [&] {
           JIX_LOG(3, "ScreenCaptureEngine::fallbackCaptureType, WGC => MAG");
           enableIpc3();
           return int32_t{kCapturerMagnifier};
         }},
    };
    int32_t next = kCapturerGdi;
    for (const Rule& rule : rules) {
      if (rule.kind != kind || !rule.applies()) continue;
      next = rule.apply();
      break;
    }
    if (kind == kCapturerMagnifier) {
      JIX_LOG(3, "ScreenCaptureEngine::fallbackCaptureType, downgrade enabled, result=" + std::to_string(code) +
                     ", FW=" + boolText(filterWindowsReset) + ", SWM=" + boolText(singleWindowReset));
    }
    wm().capturerKind.store(next);
  }

  // ---- source configuration ----
  template <typename Value, typename WmOp, typename CfgOp, typename CapOp>
  int sourceOp(const char* text, Value value, bool invalid, WmOp wmOp, CfgOp cfgOp, CapOp capOp) {
    if (invalid) return -3;
    if (configBegun) {
      JIX_LOG(3, std::string(text) + valueText(value));
      return (pendingConfig.*cfgOp)(value);
    }
    const int result = (wm().*wmOp)(value);
    if (result == 0 && started.load(relaxed)) {
      capturerLoop.post([this, value, capOp] {
        if (capturer) ((*capturer).*capOp)(value);
      });
    }
    return result;
  }

  static std::string valueText(HWND w) { return std::to_string(reinterpret_cast<uintptr_t>(w)); }
  static std::string valueText(int32_t pid) { return std::to_string(pid); }

  HWND uwpFrame(const char* text, HWND w) {
    HWND frameWindow = getUwpFrameWindow(w);
    if (frameWindow == nullptr) return w;
    JIX_LOG(3, std::string(text) + valueText(w) + ", uwp=" + valueText(frameWindow));
    return frameWindow;
  }

  template <typename WmOp, typename CfgOp, typename CapOp>
  int windowOp(const char* text, HWND w, WmOp wmOp, CfgOp cfgOp, CapOp capOp) {
    if (w == nullptr) return -3;
    w = uwpFrame(text, w);
    return sourceOp(text, w, false, wmOp, cfgOp, capOp);
  }

  template <typename WmOp, typename CfgOp, typename CapOp>
  int appOp(const char* text, int32_t pid, WmOp wmOp, CfgOp cfgOp, CapOp capOp) {
    return sourceOp(text, pid, pid == kNoProcess, wmOp, cfgOp, capOp);
  }

  template <typename WmOp, typename CapOp>
  int listOp(HWND w, WmOp wmOp, CapOp capOp) {
    if (w == nullptr) return -3;
    const int result = (wm().*wmOp)(w);
    if (result == 0 && started.load(relaxed)) {
      capturerLoop.post([this, w, capOp] {
        if (capturer) ((*capturer).*capOp)(w);
      });
    }
    return result;
  }

  int setSharedDisplay(int32_t id) {
    if (id == -1) return -3;
    if (configBegun) {
      JIX_LOG(3, "ScreenCaptureEngine::setSharedDisplay, displayId=" + std::to_string(id));
      pendingConfig.displayId = id;
      return 0;
    }
    if (!started.load(relaxed)) {
      (void)wm().updateSharedDisplay(id);
      return 0;
    }
    capturerLoop.post([this, id] {
      (void)wm().updateSharedDisplay(id);
      if (capturer) capturer->selectSharedDisplay(id);
    });
    return 0;
  }

  int setSourceRect(Rect rc) {
    JIX_LOG(3, "ScreenCaptureEngine::setSourceRect, rc=" + rectToString(rc));
    if (!started.load(relaxed)) {
      context->sourceRect = rc;
      return 0;
    }
    capturerLoop.post([this, rc] {
      context->sourceRect = rc;
      if (capturer) capturer->setSourceRect(rc);
    });
    return 0;
  }

  int beginConfiguration(bool reset) {
    JIX_LOG(3, "ScreenCaptureEngine::beginConfiguration, reset=" + boolText(reset) + ", begin=" + boolText(configBegun));
    if (configBegun) return -4;
    configBegun = true;
    pendingConfig = SourceConfig{};
    configReset = reset;
    if (!reset) {
      pendingConfig.displayId = wm().sharedDisplayId.load();
      pendingConfig.sharedWindows = wm().getConfigSharedWindows();
      pendingConfig.unsharedWindows = wm().getConfigUnsharedWindows();
      pendingConfig.sharedApps = wm().getConfigSharedApps();
      pendingConfig.unsharedApps = wm().getConfigUnsharedApps();
    }
    return 0;
  }

  int commitConfiguration() {
    if (!configBegun) return -4;
    JIX_LOG(3, "ScreenCaptureEngine::commitConfiguration, reset=" + boolText(configReset) + ", begin=" +
                   boolText(configBegun) + ", displayId=" + std::to_string(pendingConfig.displayId) +
                   ", sw=" + std::to_string(pendingConfig.sharedWindows.size()) +
                   ", uw=" + std::to_string(pendingConfig.unsharedWindows.size()) +
                   ", sp=" + std::to_string(pendingConfig.sharedApps.size()) +
                   ", up=" + std::to_string(pendingConfig.unsharedApps.size()));
    const int32_t shareType = wm().shareType.load();
    if (!configReset && shareType != kShareNone && shareType != kShareScreen) pendingConfig.displayId = -1;
    if (pendingConfig.displayId == -1 && pendingConfig.sharedWindows.empty() && pendingConfig.unsharedWindows.empty() &&
        pendingConfig.sharedApps.empty() && pendingConfig.unsharedApps.empty()) {
      configBegun = false;
      return 0;
    }
    int result = 0;
    if (!started.load(relaxed)) {
      result = wm().updateSourceConfig(pendingConfig, configReset);
    } else {
      capturerLoop.post([this, config = std::move(pendingConfig), reset = configReset] {
        (void)wm().updateSourceConfig(config, reset);
        if (capturer) capturer->updateSourceConfig(config);
      });
    }
    configBegun = false;
    return result;
  }

  // Fields.
  std::thread capturerThread;
  voz::EventLoop capturerLoop;
  voz::Timer captureTimer;
  std::shared_ptr<voz::TaskToken> callbackToken;
  std::atomic<Client*> callback{nullptr};
  std::shared_ptr<ScreenFrame> frame;
  std::shared_ptr<ScreenCapturer> capturer;
  std::shared_ptr<ScreenContext> context;
  std::atomic<int32_t> lastCaptureState{0};
  std::atomic<bool> started{false};
  std::atomic<bool> paused{false};
  static constexpr int kThreadNone = 0, kThreadStarting = 1, kThreadLooping = 2, kThreadEnded = 3;
  std::atomic<int> threadState{kThreadNone};
  std::atomic<bool> pendingKeyFrame{false};
  std::atomic<bool> capturerFallbackEnabled{true};
  int64_t pendingSince = 0;
  int64_t failStartTime = 0;
  int failCount = 0;
  std::atomic<bool> displayLost{false};
  bool configBegun = false;
  bool configReset = false;
  SourceConfig pendingConfig;
  int lastInitKind = 0;
  bool filterWindowsReset = false;
  bool singleWindowReset = false;
  std::string fallbackReason;
  int frameCaptured = 0;
  int frameWidth = 0;
  int frameHeight = 0;
  int64_t captureInterval = 0;
  int timerFps = 0;
  int64_t lastFpsChangeTime = 0;
};

ScreenCaptureEngine::ScreenCaptureEngine() : impl_(std::make_unique<Impl>()) {}
ScreenCaptureEngine::~ScreenCaptureEngine() {
  stop();
  impl_.reset();
}

int ScreenCaptureEngine::start(Callback* callback) { return impl_->start(callback); }
int ScreenCaptureEngine::stop() { return impl_->stop(); }
int ScreenCaptureEngine::pause() { return impl_->pause(); }
int ScreenCaptureEngine::resume() { return impl_->resume(); }
int ScreenCaptureEngine::setCaptureFps(int fps) { return impl_->setCaptureFps(fps); }
int ScreenCaptureEngine::setMaxCaptureSize(int w, int h) { return impl_->setMaxCaptureSize(w, h); }
void ScreenCaptureEngine::setScreenCapturerType(int kind) { impl_->setScreenCapturerType(kind); }
int ScreenCaptureEngine::setOption(int option, const void* value, int size) {
  return setCaptureOption(*impl_, option, value, size);
}
int ScreenCaptureEngine::setSourceRect(Rect rc) { return impl_->setSourceRect(rc); }
int ScreenCaptureEngine::setSharedDisplay(int32_t id) { return impl_->setSharedDisplay(id); }

#define JIX_WINDOW_OP(name)                                                                          \
  int ScreenCaptureEngine::name(HWND w) {                                                            \
    return impl_->windowOp("ScreenCaptureEngine::" #name ", wid=", w, &WindowManager::name,          \
                           &SourceConfig::name, &ScreenCapturer::name);                              \
  }
#define JIX_APP_OP(name)                                                                             \
  int ScreenCaptureEngine::name(int32_t pid) {                                                       \
    return impl_->appOp("ScreenCaptureEngine::" #name ", pid=", pid, &WindowManager::name,           \
                        &SourceConfig::name, &ScreenCapturer::name);                                 \
  }
#define JIX_LIST_OP(name) \
  int ScreenCaptureEngine::name(HWND w) { return impl_->listOp(w, &WindowManager::name, &ScreenCapturer::name); }

JIX_WINDOW_OP(addSharedWindow)
JIX_WINDOW_OP(removeSharedWindow)
JIX_WINDOW_OP(addUnsharedWindow)
JIX_WINDOW_OP(removeUnsharedWindow)
JIX_APP_OP(addSharedApp)
JIX_APP_OP(removeSharedApp)
JIX_APP_OP(addUnsharedApp)
JIX_APP_OP(removeUnsharedApp)
JIX_LIST_OP(addTransparentWindow)
JIX_LIST_OP(removeTransparentWindow)
JIX_LIST_OP(addTranslucentWindow)
JIX_LIST_OP(removeTranslucentWindow)

#undef JIX_WINDOW_OP
#undef JIX_APP_OP
#undef JIX_LIST_OP

namespace testing {
void flushCapturerThread(ScreenCaptureEngine& engine) {
  auto& impl = *engine.impl_;
  // Twice: a drain queued before a timer check may take the first task ahead of that check.
  while (impl.threadState.load() == ScreenCaptureEngine::Impl::kThreadStarting) std::this_thread::yield();
  for (int i = 0; i < 2; ++i) {
    if (impl.threadState.load() != ScreenCaptureEngine::Impl::kThreadLooping) return;
    // Not sync: a client that stopped the share inside its frame call ends the loop, and a task
    // queued after the loop's last pass never runs. The thread's end also ends the wait.
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> done = ran->get_future();
    impl.capturerLoop.post([ran] { ran->set_value(); });
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      if (impl.threadState.load() == ScreenCaptureEngine::Impl::kThreadEnded) return;
    }
  }
}
bool keyFramePending(ScreenCaptureEngine& engine) { return engine.impl_->pendingKeyFrame.load(); }
}  // namespace testing

int ScreenCaptureEngine::beginConfiguration(bool reset) { return impl_->beginConfiguration(reset); }
int ScreenCaptureEngine::commitConfiguration() { return impl_->commitConfiguration(); }

}  // namespace jix
