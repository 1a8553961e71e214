// The magnifier capturer (kind 3): the magnifier worker plugged into the capturer interface. The
// base (MagCapturerBase) turns the share's source configuration into worker calls, scales
// oversized frames, fills the CaptureInfo, measures the rate and passes the worker's notices to
// the engine; a binding of the capture-thread templates runs it on the engine's thread, on one
// paced capture thread, or (the default) on a message-loop thread that captures on request
// (ScreenCapturerMT_UI: the magnifier windows need a thread that pumps messages).
//
// Threads: the engine's capturer thread calls ScreenCapturerMagnifier and the bindings' public
// operations; a worker and its windows live on the thread that captures with it. The base's
// capture-side fields (capture, beforeCapture) and its delivery-side fields (Capture: scaler,
// scale) are touched by one thread each.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "jix/capture_threads.h"
#include "jix/frame_scaler.h"
#include "jix/magnifier_capturer.h"
#include "jix/screen_capturer.h"
#include "jix/win_hooks.h"

namespace jix {

class MagCapturerBase : public MagnifierCapturer::Observer {
 public:
  using Worker = MagnifierCapturer;
  using Frame = ScreenFrameMeta;

  void onCaptureTarget(int mode, uintptr_t target, HWND host) override;
  void onHostRectChanged(LONG left, LONG top, LONG right, LONG bottom) override;
  ~MagCapturerBase() override = default;
  virtual float getScale() { return scale; }
  // The binding's read, then oversized frames scaled in place.
  virtual int Capture(ScreenFrame* frame, CaptureInfo* info);
  virtual void stop() { scaler.reset(); }
  virtual void pause() {}
  virtual void resume() {}
  virtual int captureInto(ScreenFrame* frame, CaptureInfo* info) = 0;
  virtual bool isBlocked();
  // Follows the shared display before each capture (the bindings' beforeCapture hook calls it).
  bool updateDisplay(MagnifierCapturer* worker);

  bool init(std::shared_ptr<ScreenContext> ctx, bool cursorOn, bool scalingOn);
  // The direct capture with one worker.
  int capture(MagnifierCapturer* worker, ScreenFrame* frame, CaptureInfo* info);

  // What the capture-thread templates call.
  bool BeforeCapture(MagnifierCapturer* worker) { return updateDisplay(worker); }
  int capture2(MagnifierCapturer* worker, ScreenFrame* frame, CaptureInfo* info) { return capture(worker, frame, info); }
  WindowManager* getWindowManager() { return context ? context->windowManager.get() : nullptr; }
  MagnifierCapturer* createCaptureWorker() { return new MagnifierCapturer(this, cursor); }
  void destroyCaptureWorker(MagnifierCapturer* worker);
  void onWorkerCaptured(MagnifierCapturer*, int) {}
  void stopWork() { scaler.reset(); }
  void pauseWork() {}
  void resumeWork() {}

  float scale = 1.0f;
  bool scaling = false;
  bool cursor = false;
  bool emptyRectLogged = false;
  int32_t lastMode = 0;
  std::shared_ptr<ScreenContext> context;
  RECT lastCaptureRect{};
  std::unique_ptr<ScreenFrameScaler> scaler;
  float dpiScale = 1.0f;
  RECT displayRect{};
  RECT physRect{};
  int32_t monitorCount = 0;
  int32_t virtualWidth = 0;
  int32_t virtualHeight = 0;
  // Set before the binding starts (a thread binding's capture thread reads it from its first
  // capture on, which may name the target once) and kept while the binding lives.
  ScreenCapturer::Callback* callback = nullptr;
  CaptureStats statistics{"MagCapturer", 15000};
  int32_t fpsPeriodMs = 3000;
  int64_t fpsWindowStart = 0;
  float lastReportedFps = 0;
  int32_t fpsCount = 0;
};

// A capture-thread template whose threads are message-loop threads: each makes its worker and
// captures once at start, then captures once per request (message 1336), which the consumer's
// reads post: at most two outstanding, none while both pooled frames wait.
template <typename Worker, typename Frame>
class ScreenCapturerMT_UI : public ScreenCapturerMTBase<Worker, Frame> {
  using MTBase = ScreenCapturerMTBase<Worker, Frame>;

 public:
  ~ScreenCapturerMT_UI() override {
    if (!this->stopped.load()) ScreenCapturerMT_UI::stop();
    for (auto& t : threads) t.thread.reset();
  }

  virtual bool init(int32_t count) {
    JIX_LOG(3, "ScreenCapturerMT_UI::init, threadCound=" + std::to_string(count) + ", fps=" + std::to_string(fps.load()) +
                   ", paused=" + std::to_string(this->paused.load() ? 1 : 0) + ", this=" + hexId(this));
    this->stopped.store(false);
    intervalMs.store(captureIntervalMs(fps.load()));
    if (count >= 1 && count <= 10) threadCount = count;
    captureCount.store(0, std::memory_order_relaxed);
    firstCapture.store(true);
    firstSuccess.store(true);
    hasSuccess.store(false, std::memory_order_relaxed);
    lastResult.store(KM_ERR_NOT_INITIALIZED, std::memory_order_relaxed);
    capreqs.store(0);
    for (int32_t i = 0; i < threadCount; ++i) {
      auto t = std::make_unique<WinMsgThread>();
      t->onStart = [this, i] {
        threads[i].worker = this->createWorker();
        if (threads[i].worker == nullptr) return false;
        captureMT(i);  // the first capture, before any request
        return true;
      };
      t->messageHandler = [this, i](HWND&, UINT& msg, WPARAM&, LPARAM&) {
        if (msg != WinMsgThread::kOwnerMessage) return false;
        capreqs.fetch_sub(1);
        captureMT(i);
        return true;
      };
      t->onExit = [this, i] {
        JIX_LOG(3, "ScreenCapturerMT_UI, capture thread exit, this=" + hexId(this));
        this->destroyWorker(threads[i].worker);
        threads[i].worker = nullptr;
      };
      threads[i].thread = std::move(t);
      threads[i].thread->init();
    }
    return true;
  }
  bool setCaptureFps(int32_t value) {
    if (value < 1) return false;
    fps.store(value);
    intervalMs.store(captureIntervalMs(value));
    return true;
  }

  void stop() override {
    JIX_LOG(3, "ScreenCapturerMT_UI::stop, captureCount=" + std::to_string(captureCount.load(std::memory_order_relaxed)) +
                   ", hasSuccess=" + std::to_string(hasSuccess.load(std::memory_order_relaxed) ? 1 : 0) +
                   ", lastResult=" + std::to_string(lastResult.load(std::memory_order_relaxed)) +
                   ", capreqs=" + std::to_string(capreqs.load()) + ", this=" + hexId(this));
    this->stopped.store(true);
    for (int32_t i = 0; i < threadCount; ++i)
      if (threads[i].thread) threads[i].thread->stop();  // its exit frees the worker on the thread
  }
  void pause() override {
    JIX_LOG(3, "ScreenCapturerMT_UI::pause, this=" + hexId(this));
    this->paused.store(true);
    this->frames.flush();
  }
  void resume() override {
    JIX_LOG(3, "ScreenCapturerMT_UI::resume, this=" + hexId(this));
    this->frames.flush();
    this->paused.store(false);
  }
  // A capture request first (its frame is what a later read returns), then the oldest ready frame.
  int getFrame(ScreenFrame* frame, CaptureInfo* info) override {
    requestCapture();
    return MTBase::getFrame(frame, info);
  }

  // Takes a request slot (compare-and-exchange, so callers together never exceed two) and posts
  // the request to thread 0; nothing while no pooled frame is free.
  void requestCapture() {
    bool free;
    {
      std::lock_guard lock(this->frames.mutex);
      free = !this->frames.freeFrames.empty();
    }
    if (!free || !threads[0].thread) return;
    int32_t n = capreqs.load();
    while (n < 2) {
      if (capreqs.compare_exchange_weak(n, n + 1)) {
        if (!threads[0].thread->postThreadMessage()) capreqs.fetch_sub(1);
        return;
      }
    }
  }

  // One capture step on thread i.
  void captureMT(int32_t i) {
    if (firstCapture.load())
      JIX_LOG(3, "ScreenCapturerMT_UI::captureMT, start first capture, timeval=" + std::to_string(intervalMs.load()) +
                     ", this=" + hexId(this));
    const int64_t start = steadyNowNs();
    int64_t ms = 0;
    const int r = MTBase::capture(threads[i].worker, start, &ms);
    if (r != KM_ERR_NO_FREE_FRAME) {
      const uint32_t count = captureCount.fetch_add(1, std::memory_order_relaxed) + 1;
      if (firstCapture.load() && r != KM_ERR_BLOCKED) {
        firstCapture.store(false);
        JIX_LOG(3, "ScreenCapturerMT_UI::captureMT, first capture, ret=" + std::to_string(r) + ", time=" +
                       std::to_string(ms) + ", count=" + std::to_string(count) + ", this=" + hexId(this));
      }
      if (firstSuccess.load() && (r == KM_OK || r == KM_FRAME_DELIVERED_ELSEWHERE)) {
        firstSuccess.store(false);
        JIX_LOG(3, "ScreenCapturerMT_UI::captureMT, first success, time=" + std::to_string(ms) +
                       ", count=" + std::to_string(count) + ", this=" + hexId(this));
      }
      if (r == KM_OK) hasSuccess.store(true, std::memory_order_relaxed);
    }
    lastResult.store(r, std::memory_order_relaxed);
  }

  std::atomic<int32_t> fps{30};
  std::atomic<int32_t> intervalMs{0};
  // Written by the capture threads, read by stop's line on the engine thread.
  std::atomic<uint32_t> captureCount{0};
  std::atomic<bool> firstCapture{true};
  std::atomic<bool> firstSuccess{true};
  std::atomic<bool> hasSuccess{false};
  std::atomic<int32_t> lastResult{KM_ERR_NOT_INITIALIZED};
  std::atomic<int32_t> capreqs{0};
  struct Record {
    std::unique_ptr<WinMsgThread> thread;
    Worker* worker = nullptr;
  };
  std::array<Record, 10> threads;
  int32_t threadCount = 2;
};

using MagBindingST = ScreenCapturerSTType<MagCapturerBase>;
using MagBindingMT = ScreenCapturerMTType<ScreenCapturerMT, MagCapturerBase>;
using MagBindingUI = ScreenCapturerMTType<ScreenCapturerMT_UI, MagCapturerBase>;

class ScreenCapturerMagnifier : public ScreenCapturerWin {
 public:
  explicit ScreenCapturerMagnifier(std::shared_ptr<ScreenContext> ctx);
  ~ScreenCapturerMagnifier() override;

  void pause() override;
  void resume() override;
  void stop() override;
  int setCaptureFps(int32_t fps) override;
  bool canCropWindows() override { return true; }
  int doCapture(ScreenFrame& frame, CaptureInfo* info) override;
  bool initCapturer() override;

  std::unique_ptr<MagCapturerBase> binding;
  int32_t threadMode = 0;

  // Tests: called on the engine's thread by initCapturer once it has made and started a binding
  // (whose capture thread may then be capturing), before it returns.
  std::function<void()> bindingStartedForTesting;

 private:
  bool createMTCapturer(bool cursorOn, bool scalingOn);
};

// Registers kind 3 (this capturer) with the capturer factory.
void registerMagnifierCapturer();

}  // namespace jix
