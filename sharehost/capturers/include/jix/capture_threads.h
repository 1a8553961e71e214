// Capture-thread templates: a capturer base (which knows how to bring a worker up to date and grab
// one frame with it) run on the caller's thread (ScreenCapturerSTType) or on paced capture threads
// that fill a pool of two frames the caller takes without copying (ScreenCapturerMTType over
// ScreenCapturerMT and ScreenCapturerMTBase).
//
// What a Base offers to be bound:
//   using Worker = ...; using Frame = ...;               the worker and the pooled frame type
//   bool init(std::shared_ptr<ScreenContext>, args...);  keeps the context and its arguments
//   bool BeforeCapture(Worker*);                         the worker follows the source configuration
//   int capture2(Worker*, ScreenFrame*, CaptureInfo*);   one grab, a KMResult
//   WindowManager* getWindowManager();                   may be null without a context
//   Worker* createCaptureWorker(); void destroyCaptureWorker(Worker*);
//   void onWorkerCaptured(Worker*, int result);
//   void stopWork(); void pauseWork(); void resumeWork();
//   virtual int captureInto(ScreenFrame*, CaptureInfo*), virtual pause(), resume(), stop(): the
//   binding overrides these, so the base's own capture reaches the binding's consumer read.
//
// Threads: the engine's capturer thread calls every public operation; capture threads are the
// multi-thread binding's own. stop returns once every capture thread has finished its step and
// destroyed its worker on its own thread.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "jix/capture_result.h"
#include "jix/frame_queue.h"
#include "jix/host_log.h"
#include "jix/region.h"
#include "jix/screen_capturer.h"
#include "jix/screen_frame.h"
#include "jix/window_manager.h"

namespace jix {

// Steady-clock nanoseconds as the capture threads read them; tests may replace the source (null:
// std::chrono::steady_clock).
using SteadyClockFn = int64_t (*)();
int64_t steadyNowNs();
void setSteadyClockForTesting(SteadyClockFn fn);

// Milliseconds between capture starts for a frame rate: 1000/fps truncated, one less above 35;
// 1000 for a rate below 1.
int32_t captureIntervalMs(int32_t fps);

// A frame that carries its own CaptureInfo: the pooled frame of the multi-thread bindings.
class ScreenFrameMeta : public ScreenFrame {
 public:
  ~ScreenFrameMeta() override;
  CaptureInfo captureInfo;
};

template <typename Worker, typename Frame>
class ScreenCapturerMTBase {
 public:
  ScreenCapturerMTBase() {
    frames.recycleFrame(std::make_shared<Frame>());
    frames.recycleFrame(std::make_shared<Frame>());
  }
  virtual ~ScreenCapturerMTBase() = default;
  ScreenCapturerMTBase(const ScreenCapturerMTBase&) = delete;
  ScreenCapturerMTBase& operator=(const ScreenCapturerMTBase&) = delete;

  virtual void stop() { stopped.store(true); }
  virtual void pause() {
    paused.store(true);
    frames.flush();
  }
  virtual void resume() {
    frames.flush();
    paused.store(false);
  }
  // Hands the oldest ready frame over by swapping it with the consumer's frame (no pixel copied);
  // -1 without a frame, -15 when none is ready.
  virtual int getFrame(ScreenFrame* frame, CaptureInfo* info) {
    if (frame == nullptr) return KM_ERR_INVALID_PARAM;
    auto ready = frames.popReadyFrame();
    if (!ready) return KM_ERR_NO_FRAME;
    const int r = ready->swap(*frame);
    if (r == 0 && info != nullptr) swap(ready->captureInfo, *info);
    frames.recycleFrame(std::move(ready));
    return r;
  }
  virtual Worker* createWorker() = 0;
  virtual void destroyWorker(Worker* worker) = 0;
  virtual int captureWith(Worker* worker, Frame* frame) = 0;
  virtual bool beforeCapture(Worker* worker) = 0;
  virtual void onCaptured(Worker* worker, int result) = 0;

  // One capture step into a free pooled frame; -4 once stopped, -5 without a free frame.
  int capture(Worker* worker, int64_t startNs, int64_t* captureMs) {
    if (stopped.load()) {
      JIX_LOG(2, "ScreenCapturerMTBase::capture, stopped, this=" + hexId(this));
      return KM_ERR_INVALID_STATE;
    }
    auto frame = frames.popFreeFrame();
    if (!frame) return KM_ERR_NO_FREE_FRAME;
    beforeCapture(worker);
    const int r = captureWith(worker, frame.get());
    const int64_t ms = (steadyNowNs() - startNs) / 1000000;
    if (captureMs != nullptr) *captureMs = ms;
    if (r != 0) frames.recycleFrame(std::move(frame));
    else frames.pushCapturedFrame(std::move(frame), startNs, static_cast<int32_t>(ms));
    onCaptured(worker, r);
    return r;
  }

  std::atomic<bool> stopped{false};
  std::atomic<bool> paused{false};
  FrameQueue<Frame> frames;
};

template <typename Worker, typename Frame>
class ScreenCapturerMT : public ScreenCapturerMTBase<Worker, Frame> {
  using MTBase = ScreenCapturerMTBase<Worker, Frame>;

 public:
  ~ScreenCapturerMT() override {
    if (!this->stopped.load()) ScreenCapturerMT::stop();
  }

  // Starts threadCount capture threads (1-10; otherwise the number already set, 2 at first).
  // Called once, when no capture thread runs; `paused` is kept, so a binding paused before it
  // starts captures nothing until resumed.
  virtual bool init(int32_t count) {
    JIX_LOG(3, "ScreenCapturerMT::init, threadCound=" + std::to_string(count) + ", fps=" + std::to_string(fps.load()) +
                   ", paused=" + std::to_string(this->paused.load() ? 1 : 0) + ", this=" + hexId(this));
    this->stopped.store(false);
    intervalMs.store(captureIntervalMs(fps.load()));
    if (count >= 1 && count <= 10) threadCount = count;
    for (int32_t id = 0; id < threadCount; ++id) threads[id].thread = std::thread([this, id] { captureMT(id); });
    return true;
  }
  // A new rate takes effect at the threads' next loop; below 1 is refused.
  bool setCaptureFps(int32_t value) {
    if (value < 1) return false;
    fps.store(value);
    intervalMs.store(captureIntervalMs(value));
    return true;
  }

  void stop() override {
    JIX_LOG(3, "ScreenCapturerMT::stop, this=" + hexId(this));
    this->stopped.store(true);
    for (int32_t i = 0; i < threadCount; ++i) {
      wake(threads[i]);
      if (threads[i].thread.joinable()) threads[i].thread.join();
    }
  }
  void pause() override {
    JIX_LOG(3, "ScreenCapturerMT::pause, this=" + hexId(this));
    this->paused.store(true);
    this->frames.flush();
  }
  void resume() override {
    JIX_LOG(3, "ScreenCapturerMT::resume, this=" + hexId(this));
    this->frames.flush();
    this->paused.store(false);
    for (int32_t i = 0; i < threadCount; ++i) wake(threads[i]);
  }

  std::atomic<int32_t> fps{30};
  std::atomic<int32_t> intervalMs{0};
  std::mutex timeMutex;
  struct CaptureThread {
    std::thread thread;
    std::mutex mutex;  // orders flag changes with the waits on wakeup
    std::condition_variable wakeup;
    Worker* worker = nullptr;
  };
  std::array<CaptureThread, 10> threads;
  int32_t threadCount = 2;
  int64_t lastCaptureStart = 0;  // steady-clock ns, under timeMutex
  std::atomic<int> pausedWaits{0};  // times a capture thread began to wait for a resume (for tests)

 private:
  static void wake(CaptureThread& t) {
    { std::lock_guard lock(t.mutex); }
    t.wakeup.notify_all();
  }

  void captureMT(int32_t id) {
    CaptureThread& rec = threads[id];
    JIX_LOG(3, "ScreenCapturerMT::captureMT, start running, this=" + hexId(this));
    std::printf("ScreenCapturerMT::captureMT, start running\n");
    Worker* worker = this->createWorker();
    rec.worker = worker;
    if (worker == nullptr) {
      std::printf("ScreenCapturerMT::captureMT, failed to create capturer\n");
      return;
    }
    JIX_LOG(3, "ScreenCapturerMT::captureMT, start capturing, paused=" + std::to_string(this->paused.load() ? 1 : 0) +
                   ", this=" + hexId(this));
    std::printf("ScreenCapturerMT::captureMT, start capturing, interval=%ld, capturer=%p\n",
                static_cast<long>(intervalMs.load()), static_cast<void*>(worker));
    int lastResult = KM_ERR_NOT_INITIALIZED;
    uint32_t captureCount = 0, loopCount = 0, waitCount = 0;
    bool hasSuccess = false, firstCapture = true, firstSuccess = true;
    int64_t diffMs = 10002, waitMs = 10001, interval = 0;
    while (!this->stopped.load()) {
      if (this->paused.load()) {
        std::unique_lock lock(rec.mutex);
        pausedWaits.fetch_add(1);
        rec.wakeup.wait(lock, [this] { return !this->paused.load() || this->stopped.load(); });
        if (this->stopped.load()) break;
      }
      const int64_t now = steadyNowNs();
      interval = std::clamp<int64_t>(intervalMs.load(), 20, 1000);
      bool due = false;
      {
        std::lock_guard lock(timeMutex);
        int64_t elapsed = (now - lastCaptureStart) / 1000000;
        if (elapsed < 0) elapsed = interval + 1;
        if (elapsed >= interval) {
          due = true;
          lastCaptureStart = now;
        }
        diffMs = elapsed;
      }
      if (due) {
        int64_t captureMs = 0;
        const int r = this->capture(worker, now, &captureMs);
        lastResult = r;
        if (r != KM_ERR_NO_FREE_FRAME) {
          captureCount += 1;
          if (firstCapture && r != KM_ERR_BLOCKED) {
            firstCapture = false;
            JIX_LOG(3, "ScreenCapturerMT::captureMT, first capture, ret=" + std::to_string(r) +
                           ", time=" + std::to_string(captureMs) + ", count=" + std::to_string(captureCount) +
                           ", this=" + hexId(this));
            std::printf("ScreenCapturerMT::captureMT, first capture, ret=%d, time=%ld, count=%u\n", r,
                        static_cast<long>(captureMs), captureCount);
          }
          if (r == KM_OK) {
            hasSuccess = true;
            if (firstSuccess) {
              firstSuccess = false;
              JIX_LOG(3, "ScreenCapturerMT::captureMT, first success, time=" + std::to_string(captureMs) +
                             ", count=" + std::to_string(captureCount) + ", this=" + hexId(this));
              std::printf("ScreenCapturerMT::captureMT, first success, time=%ld, count=%u\n",
                          static_cast<long>(captureMs), captureCount);
            }
          }
          diffMs = captureMs;
        }
      }
      loopCount += 1;
      if (diffMs >= interval || this->stopped.load()) continue;
      waitMs = interval - diffMs;
      if (waitMs > interval) waitMs = interval;
      waitCount += 1;
      std::unique_lock lock(rec.mutex);
      rec.wakeup.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return this->stopped.load(); });
    }
    JIX_LOG(3, "ScreenCapturerMT::captureMT, exit capturing, lastResult=" + std::to_string(lastResult) +
                   ", captureCount=" + std::to_string(captureCount) + ", loopCount=" + std::to_string(loopCount) +
                   ", diffMs=" + std::to_string(diffMs) + ", waitMs=" + std::to_string(waitMs) +
                   ", intervalMs=" + std::to_string(interval) + ", this=" + hexId(this));
    std::printf(
        "ScreenCapturerMT::captureMT, exit capturing, lastResult=%d, captureCount=%u, loopCount=%u, waitCount=%u, "
        "hasSuccess=%d, diff=%llu, wait=%llu, interval=%lld, capturer=%p\n",
        lastResult, captureCount, loopCount, waitCount, hasSuccess ? 1 : 0, static_cast<unsigned long long>(diffMs),
        static_cast<unsigned long long>(waitMs), static_cast<long long>(interval), static_cast<void*>(worker));
    // Logged first: the pointer printed is the worker's while it still lives.
    this->destroyWorker(worker);
    rec.worker = nullptr;
  }
};

// The multi-thread binding: MT<Worker, Frame> first, then the capturer base.
template <template <typename, typename> class MT, typename Base>
class ScreenCapturerMTType : public MT<typename Base::Worker, typename Base::Frame>, public Base {
 public:
  using Worker = typename Base::Worker;
  using Frame = typename Base::Frame;
  using MTSide = MT<Worker, Frame>;

  ~ScreenCapturerMTType() override {
    JIX_LOG(3, "ScreenCapturerMTType::dtor, this=" + hexId(this));
    ScreenCapturerMTType::stop();
  }

  // The base's init, then one capture thread.
  template <typename... Args>
  bool init(std::shared_ptr<ScreenContext> context, Args&&... args) {
    JIX_LOG(3, "ScreenCapturerMTType::init, this=" + hexId(this));
    if (!Base::init(std::move(context), std::forward<Args>(args)...)) return false;
    return MTSide::init(1);
  }

  void stop() override {
    JIX_LOG(3, "ScreenCapturerMTType::stop, this=" + hexId(this));
    MTSide::stop();
    Base::stopWork();
  }
  void pause() override {
    MTSide::pause();
    Base::pauseWork();
  }
  void resume() override {
    MTSide::resume();
    Base::resumeWork();
  }

  // The consumer read: -11 while paused; the oldest ready frame; a capture thread's failure is
  // reported once in place of -15; -14 (ready frames back to the pool) while capture is blocked.
  int captureInto(ScreenFrame* frame, CaptureInfo* info) override {
    if (MTSide::paused.load()) return KM_ERR_PAUSED;
    const int previous = lastCaptureResult.exchange(0);
    const int r = MTSide::getFrame(frame, info);
    if (r == KM_ERR_NO_FRAME && previous != 0) return previous;
    WindowManager* wm = Base::getWindowManager();
    if (wm != nullptr && wm->isBlocked()) {
      MTSide::frames.flush();
      return KM_ERR_BLOCKED;
    }
    return r;
  }

  Worker* createWorker() override { return Base::createCaptureWorker(); }
  void destroyWorker(Worker* worker) override { Base::destroyCaptureWorker(worker); }
  int captureWith(Worker* worker, Frame* frame) override {
    WindowManager* wm = Base::getWindowManager();
    if (wm != nullptr && wm->isBlocked()) {
      lastCaptureResult.store(KM_ERR_BLOCKED);
      return KM_ERR_BLOCKED;
    }
    int r = Base::capture2(worker, frame, &frame->captureInfo);
    if (r == KM_OK && wm != nullptr && wm->isBlocked()) r = KM_ERR_BLOCKED;
    lastCaptureResult.store(r);
    return r;
  }
  bool beforeCapture(Worker* worker) override {
    Base::BeforeCapture(worker);
    return true;
  }
  void onCaptured(Worker* worker, int result) override { Base::onWorkerCaptured(worker, result); }

  std::atomic<int32_t> lastCaptureResult{0};
};

// The single-thread binding: the frame is grabbed on the caller's thread when asked for.
template <typename Base>
class ScreenCapturerSTType : public Base {
 public:
  using Worker = typename Base::Worker;

  ~ScreenCapturerSTType() override {
    JIX_LOG(3, "ScreenCapturerSTType::dtor, this=" + hexId(this));
    if (worker != nullptr) Base::destroyCaptureWorker(worker);
    worker = nullptr;
  }

  template <typename... Args>
  bool init(std::shared_ptr<ScreenContext> context, Args&&... args) {
    JIX_LOG(3, "ScreenCapturerSTType::init, this=" + hexId(this));
    if (!Base::init(std::move(context), std::forward<Args>(args)...)) return false;
    worker = Base::createCaptureWorker();
    return worker != nullptr;
  }

  // -6 without a worker, -11 while paused, -14 while capture is blocked (before or after the grab).
  int captureInto(ScreenFrame* frame, CaptureInfo* info) override {
    if (worker == nullptr) return KM_ERR_NO_WORKER;
    if (paused.load()) return KM_ERR_PAUSED;
    Base::BeforeCapture(worker);
    WindowManager* wm = Base::getWindowManager();
    if (wm != nullptr && wm->isBlocked()) return KM_ERR_BLOCKED;
    const int r = Base::capture2(worker, frame, info);
    if (r != KM_OK) return r;
    return wm != nullptr && wm->isBlocked() ? KM_ERR_BLOCKED : KM_OK;
  }
  void pause() override { paused.store(true); }
  void resume() override { paused.store(false); }
  // The worker is kept.
  void stop() override {
    JIX_LOG(3, "ScreenCapturerSTType::stop, this=" + hexId(this));
    Base::stopWork();
  }

  Worker* worker = nullptr;
  std::atomic<bool> paused{false};
};

}  // namespace jix
