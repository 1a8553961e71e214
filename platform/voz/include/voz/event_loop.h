// Event loop and timers.
//
// Threading: init() binds the calling thread as the loop thread (run() binds its caller too, and
// the binding ends when run() returns). stop(), post() and the TimerManager's schedule/cancel may
// be called from any thread. A task posted on the loop thread runs at once, inside post(); from
// any other thread it is queued and runs on the loop thread in posting order. Timer tasks run on
// the loop thread, never inside the call that scheduled them. Destroy the loop only after run()
// has returned.
//
// Time: timers follow the project clock (qev::win32::clock); on the manual clock of a test they
// fire when the test advances it past their deadline. A repeating timer keeps its rate: after an
// advance of several periods it fires once per period passed. While run() is in progress, the
// next run is a due point of the manual clock, so each run sees its own time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace voz {

class EventLoop;

// Marks the tasks posted with it; reset() drops those that have not run yet. Later posts with the
// same token run as usual. Safe from any thread.
class TaskToken {
 public:
  void reset() { generation_.fetch_add(1); }

 private:
  friend class EventLoop;
  std::atomic<uint64_t> generation_{0};
};

class TimerManager {
 public:
  using TimerId = uint64_t;
  using Task = std::function<void()>;

  // Schedules task after delay (and every delay when repeating); returns its id (never 0).
  TimerId schedule(std::chrono::milliseconds delay, bool repeating, Task task);
  void cancel(TimerId id);
  void cancelAll();

 private:
  friend class EventLoop;
  struct Impl;
  explicit TimerManager(EventLoop& loop);
  ~TimerManager();
  std::unique_ptr<Impl> impl_;
};

class EventLoop {
 public:
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Prepares the loop on the calling thread, which becomes the loop thread. A stop request that
  // an earlier run() acted on is cleared (the loop can run again); one that no run() has seen yet
  // stays and ends the next run().
  [[nodiscard]] bool init();
  // Runs tasks and timers until stop(). When the stop is seen, the tasks already queued run once
  // more, then run() returns; a stop() before run() makes it return after that one pass.
  // `timeoutMs` < 0 means no time limit; otherwise run() also returns after that long.
  void run(int timeoutMs = -1);
  void stop();
  [[nodiscard]] bool stopped() const;
  // Runs task on the loop thread: at once when called there, else queued.
  void post(std::function<void()> task);
  // As post(), but the task is dropped when token is reset before it runs (a token reset on the
  // loop thread cannot drop a task that already ran inline).
  void post(const std::shared_ptr<TaskToken>& token, std::function<void()> task);
  [[nodiscard]] std::shared_ptr<TaskToken> createToken() const { return std::make_shared<TaskToken>(); }
  [[nodiscard]] bool isOnLoopThread() const;
  // Runs task on the loop thread and returns its result: inline when called there, else it waits
  // until the loop has run it. The loop must be running (or be run later) on another thread.
  template <class F>
  auto sync(F task) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (isOnLoopThread()) return task();
    auto job = std::make_shared<std::packaged_task<R()>>(std::move(task));
    std::future<R> result = job->get_future();
    post([job] { (*job)(); });
    return result.get();
  }
  TimerManager& timerManager() { return *timers_; }
  // From now on this loop's timers follow CLOCK_MONOTONIC even while a test holds the project
  // clock manual: for work that stands for an outside engine running in real time beside code
  // the test steps by hand. Call before any timer is scheduled.
  void followRealClock();
  [[nodiscard]] bool followsRealClock() const;

 private:
  friend class TimerManager;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  TimerManager* timers_;
};

// One owned timer on a loop. start() while the timer is pending changes nothing: the first
// deadline and task stay. A one-shot timer is pending from start() until its task begins or
// cancel(); a repeating one until cancel(). Safe from any thread; the destructor cancels.
class Timer {
 public:
  using Task = std::function<void()>;
  explicit Timer(EventLoop& loop);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // True when this call armed the timer, false when it was pending already.
  bool start(std::chrono::milliseconds delay, bool repeating, Task task);
  // Replaces any pending schedule with this one.
  void restart(std::chrono::milliseconds delay, bool repeating, Task task);
  void cancel();
  [[nodiscard]] bool pending() const;

 private:
  struct State;
  EventLoop& loop_;
  std::shared_ptr<State> state_;
};

}  // namespace voz

#pragma GCC visibility pop
