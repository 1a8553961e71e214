// Internals of the simulated engine: its threads and the process-wide world (rooms, devices).
#pragma once

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "orvortc/rtc_engine.h"
#include "orvortc/rtc_sim.h"

namespace orvortc::simimpl {

using Clock = std::chrono::steady_clock;

// The event loop's lock: it spins a moment before it sleeps. The poster and the loop hold it for
// a few instructions each, and with a plain lock every meeting of the two on it became a sleep
// and a wake-up call, which cost more than all the work under it.
class BriefLock {
 public:
  BriefLock() {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&m_, &a);
    pthread_mutexattr_destroy(&a);
  }
  ~BriefLock() { pthread_mutex_destroy(&m_); }
  BriefLock(const BriefLock&) = delete;
  BriefLock& operator=(const BriefLock&) = delete;
  void lock() { pthread_mutex_lock(&m_); }
  void unlock() { pthread_mutex_unlock(&m_); }
  pthread_mutex_t* native() { return &m_; }

 private:
  pthread_mutex_t m_;
};

// A condition variable over a BriefLock, timed on the steady clock.
class BriefCondition {
 public:
  BriefCondition() {
    pthread_condattr_t a;
    pthread_condattr_init(&a);
    pthread_condattr_setclock(&a, CLOCK_MONOTONIC);  // the clock of std::chrono::steady_clock
    pthread_cond_init(&c_, &a);
    pthread_condattr_destroy(&a);
  }
  ~BriefCondition() { pthread_cond_destroy(&c_); }
  BriefCondition(const BriefCondition&) = delete;
  BriefCondition& operator=(const BriefCondition&) = delete;
  void notify_one() { pthread_cond_signal(&c_); }
  void notify_all() { pthread_cond_broadcast(&c_); }
  void wait(std::unique_lock<BriefLock>& lock) { pthread_cond_wait(&c_, lock.mutex()->native()); }
  void wait_until(std::unique_lock<BriefLock>& lock, std::chrono::steady_clock::time_point due) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
    const timespec at{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    pthread_cond_timedwait(&c_, lock.mutex()->native(), &at);
  }

 private:
  pthread_cond_t c_;
};

// One thread that runs posted tasks in due-time order, equal times in posting order.
// stop() joins it; tasks still queued are dropped.
class EventLoop {
 public:
  void start();
  void stop();
  void post(std::function<void()> fn, int delayMs = 0);
  // An engine event: runs `ev` with the handler `*handler` holds when it runs (none: dropped).
  // Kept beside the plain task rather than wrapped in one, which would allocate per event.
  using Event = std::function<void(IRtcEngineEventHandler&)>;
  void postEvent(Event ev, const std::atomic<IRtcEngineEventHandler*>* handler, int delayMs = 0);
  bool onLoopThread() const { return std::this_thread::get_id() == tid_; }

 private:
  struct Task {
    Clock::time_point due;
    uint64_t seq = 0;
    std::function<void()> fn;
    Event ev;
    const std::atomic<IRtcEngineEventHandler*>* handler = nullptr;
    void run() {
      if (handler == nullptr) {
        fn();
      } else if (auto* h = handler->load()) {
        ev(*h);
      }
    }
  };
  void push(Task task, int delayMs);
  struct Later {
    bool operator()(const Task& a, const Task& b) const {
      return a.due != b.due ? a.due > b.due : a.seq > b.seq;
    }
  };
  void run();
  bool takeReadyLocked(Clock::time_point now, std::vector<Task>& batch);
  bool nowEmpty() const { return nowHead_ == now_.size(); }

  BriefLock mu_;
  BriefCondition cv_;
  // Immediate tasks are due in posting order already, so they wait in a plain FIFO; only delayed
  // ones need the heap. The two are merged by (due, seq) when taken. The FIFO is a vector (from
  // nowHead_ on) that trades places with the loop's batch whole: both keep their storage, where
  // a deque's blocks were allocated by the poster and freed by the loop, and the two threads met
  // on the allocator's lock.
  std::vector<Task> now_;
  size_t nowHead_ = 0;
  std::priority_queue<Task, std::vector<Task>, Later> later_;
  uint64_t seq_ = 0;
  std::atomic<uint64_t> posted_{0};  // seq_ for a look without the lock
  bool stop_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::thread::id tid_;
};

struct RenderJob {
  std::shared_ptr<const std::vector<uint8_t>> data;
  VideoFrameDesc desc{};
  void* target = nullptr;
  sim::FrameTag tag;
  int subscriber = 0;  // engine id whose subscription this serves
  bool preview = false;
};

// The render thread of one engine: delivers queued frames to sinks or paints window surfaces.
class RenderThread {
 public:
  using Deliver = std::function<void(const RenderJob&)>;
  void start(Deliver deliver);
  void stop();
  void push(RenderJob job, int limit);
  // Drops queued frames for the target and waits until a delivery to it in progress is over
  // (unless called from the render thread itself).
  void purge(void* target);

 private:
  void run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<RenderJob> queue_;
  void* current_ = nullptr;
  bool stop_ = false;
  Deliver deliver_;
  std::thread thread_;
};

// The capture thread of one engine: calls tick() every frame interval while woken.
class CaptureThread {
 public:
  void start(std::function<void()> tick);
  void stop();
  void wake();

 private:
  void run();

  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::function<void()> tick_;
  std::thread thread_;
};

class SimEngine;

struct Member {
  SimEngine* engine = nullptr;
  std::string name;
  int level = 0;  // speaking level, 0 silent
};

struct Room {
  std::map<uint64_t, Member> members;
  bool locked = false;
  int pages = 1;
};

// Process-wide state of the simulation; `mu` guards it and every engine's channel state.
struct World {
  std::mutex mu;
  sim::Settings settings;
  std::map<int, SimEngine*> engines;
  int nextEngineId = 1;
  std::map<std::string, Room, std::less<>> rooms;
  std::map<std::string, int> refusedTokens;
  std::set<std::string> occupiedCameras;
  std::vector<sim::Device> mics, speakers, cameras;
  std::string defaultMic, defaultSpeaker;
  sim::ScreenSources sources;
  std::map<intptr_t, sim::WindowSurface> surfaces;
  // The last frame painted into each window target.
  std::map<intptr_t, std::pair<std::shared_ptr<const std::vector<uint8_t>>, VideoFrameDesc>> surfaceFrames;
  int captureOwner = 0;  // the engine whose share the capture hosts capture (one per process)
  intptr_t nextWindow = 0x7000;
};
World& world();
void resetDevicesLocked(World& w);

// Call journal (its own lock, so it can be used under World::mu).
void recordCall(int engineId, std::string op, std::string args = {});
bool takeProgrammed(int engineId, std::string_view op, int* result);
void setLogFolderActive();

// Frames.
void profileSize(int profileType, int* width, int* height);
// Frame buffers handed back when their last holder lets go, and handed out again for a frame
// of the same size: a fresh buffer for every frame of every simulated camera costs a page fault per
// page, which dominates what the cameras cost under the address sanitizer. The pools of a process
// share one shelf, so that an engine started after another finds its buffers. Frames outliving
// the shelf are freed as usual.
class FramePool {
 public:
  using Frame = std::shared_ptr<std::vector<uint8_t>>;
  // A buffer of `bytes` bytes, contents unspecified.
  Frame take(size_t bytes);

 private:
  struct Shelf {
    std::mutex mu;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> free;
    size_t bytes = 0;  // held by `free`
  };
  // Enough for a frame or two of each of a gallery's cameras at once; the bytes bound keeps large
  // frames from piling up.
  static constexpr size_t kKept = 64;
  static constexpr size_t kKeptBytes = size_t{64} << 20;
  static std::shared_ptr<Shelf> commonShelf();
  std::shared_ptr<Shelf> shelf_ = commonShelf();
};

FramePool::Frame makeFrame(FramePool& pool, int width, int height, uint64_t userId, int32_t streamId,
                           VideoFrameDesc* desc);
FramePool::Frame scaleFrame(FramePool& pool, const uint8_t* src, const VideoFrameDesc& srcDesc,
                            int width, int height, VideoFrameDesc* desc);
// An I420 frame packed from planes of any strides.
std::vector<uint8_t> packI420(const uint8_t* const planes[3], const int strides[3], int width, int height,
                              VideoFrameDesc* desc);
void stampTag(uint8_t* data, const VideoFrameDesc& desc, const sim::FrameTag& tag);
int64_t nowNs();

inline bool isWindowTarget(const void* target) {
  return reinterpret_cast<uintptr_t>(target) < (uintptr_t{1} << 32);
}

std::string safeText(const char* s);

}  // namespace orvortc::simimpl
