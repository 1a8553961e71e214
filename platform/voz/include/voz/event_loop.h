// Event loop and timers. Threading: init/run on the loop thread; stop(), and the TimerManager's
// schedule/cancel, may be called from any thread. Timer tasks run on the loop thread, never
// inside the call that scheduled them. Destroy the loop only after run() has returned.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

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

  [[nodiscard]] bool init();
  // Runs until stop(); a stop() before run() makes run() return at once.
  void run();
  void stop();
  [[nodiscard]] bool stopped() const;
  // Runs task on the loop thread.
  void post(std::function<void()> task);
  TimerManager& timerManager() { return *timers_; }

 private:
  friend class TimerManager;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  TimerManager* timers_;
};

}  // namespace voz
