// Event loop and timers.
//
// Threading: init() binds the calling thread as the loop thread (run() binds its caller too, and
// the binding ends when run() returns). stop(), post() and the TimerManager's schedule/cancel may
// be called from any thread. A task posted on the loop thread runs at once, inside post(); from
// any other thread it is queued and runs on the loop thread in posting order. Timer tasks run on
// the loop thread, never inside the call that scheduled them. Destroy the loop only after run()
// has returned.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace voz {

class EventLoop;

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
  [[nodiscard]] bool isOnLoopThread() const;
  TimerManager& timerManager() { return *timers_; }

 private:
  friend class TimerManager;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  TimerManager* timers_;
};

}  // namespace voz

#pragma GCC visibility pop
