#include "voz/event_loop.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "win32/clock.h"
#include "win32/timed_waits.h"

namespace voz {

namespace Clock = qev::win32::clock;

struct EventLoop::Impl {
  asio::io_context io;
  std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> stopConsumed{false};  // a run() returned because of the current stop request
  std::atomic<std::thread::id> loopThread{};
  std::mutex queueLock;
  std::deque<std::function<void()>> queue;  // tasks posted from other threads, oldest first
  Clock::ListenerId clockListener = 0;
  std::atomic<bool> realClock{false};  // followRealClock: timers ignore the manual clock
  bool running = false;                // loop thread only: inside run(), where timer checks run

  // Runs the tasks queued so far; tasks they post from the loop thread run inline.
  void drain() {
    std::deque<std::function<void()>> taken;
    {
      std::lock_guard<std::mutex> lock(queueLock);
      taken.swap(queue);
    }
    for (auto& task : taken) task();
  }
};

struct TimerManager::Impl {
  explicit Impl(EventLoop& l) : loop(l), wake(l.impl_->io) {}
  struct Timer {
    Clock::Duration due;
    std::chrono::milliseconds delay;
    bool repeating;
    Task task;
  };
  EventLoop& loop;
  asio::steady_timer wake;  // real clock: fires at the earliest deadline
  std::mutex mutex;         // guards nextId only; the map lives on the loop thread
  TimerId nextId = 0;
  std::map<TimerId, Timer> timers;

  [[nodiscard]] bool real() const { return loop.impl_->realClock.load(); }
  [[nodiscard]] bool manual() const { return !real() && Clock::isManual(); }
  [[nodiscard]] Clock::Duration now() const {
    if (!real()) return Clock::now();
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::steady_clock::now().time_since_epoch());
  }

  // On the loop thread: runs what is due, earliest deadline first, then waits for the next one.
  void check() {
    for (;;) {
      const Clock::Duration now = this->now();
      auto next = timers.end();
      for (auto it = timers.begin(); it != timers.end(); ++it) {
        if (it->second.due <= now && (next == timers.end() || it->second.due < next->second.due)) next = it;
      }
      if (next == timers.end()) break;
      Task task = next->second.task;  // the task may cancel its own timer
      if (next->second.repeating) {
        // A repeating timer keeps its phase. On the real clock, periods that a busy loop missed
        // are merged into this one run instead of running back to back afterwards, as a window
        // timer does; the manual clock has no late loop, so each period it passes runs.
        const Clock::Duration period = std::max<Clock::Duration>(next->second.delay, std::chrono::milliseconds(1));
        Clock::Duration& due = next->second.due;
        due += period;
        if (due <= now && !manual()) due += ((now - due) / period + 1) * period;
      } else {
        timers.erase(next);
      }
      task();
    }
    rearm();
  }

  void rearm() {
    if (timers.empty() || manual()) {
      wake.cancel();  // the manual clock's listener calls check() after every advance
      // The next run is a due point of the manual clock while run() can take it: an advance
      // stops there until the run is over, so each run sees its own time.
      Clock::Duration first = Clock::Duration::max();
      if (manual() && loop.impl_->running)
        for (const auto& entry : timers) first = std::min(first, entry.second.due);
      Clock::setDue(loop.impl_->clockListener, first);
      return;
    }
    Clock::setDue(loop.impl_->clockListener, Clock::Duration::max());
    Clock::Duration first = timers.begin()->second.due;
    for (const auto& entry : timers) first = std::min(first, entry.second.due);
    const Clock::Duration left = std::max<Clock::Duration>(first - now(), Clock::Duration::zero());
    wake.expires_after(left);
    wake.async_wait([this](const std::error_code& ec) {
      if (!ec) check();
    });
  }
};

TimerManager::TimerManager(EventLoop& loop) : impl_(std::make_unique<Impl>(loop)) {}
TimerManager::~TimerManager() = default;

TimerManager::TimerId TimerManager::schedule(std::chrono::milliseconds delay, bool repeating,
                                             Task task) {
  TimerId id;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    id = ++impl_->nextId;
  }
  Impl* impl = impl_.get();
  const Clock::Duration due = impl->now() + delay;
  impl->loop.post([impl, id, due, delay, repeating, task = std::move(task)]() mutable {
    impl->timers.emplace(id, Impl::Timer{due, delay, repeating, std::move(task)});
    impl->rearm();
  });
  return id;
}

void TimerManager::cancel(TimerId id) {
  Impl* impl = impl_.get();
  impl->loop.post([impl, id] {
    impl->timers.erase(id);
    impl->rearm();
  });
}

void TimerManager::cancelAll() {
  Impl* impl = impl_.get();
  impl->loop.post([impl] {
    impl->timers.clear();
    impl->rearm();
  });
}

struct Timer::State {
  std::mutex mutex;
  bool pending = false;
  std::uint64_t generation = 0;
  TimerManager::TimerId id = 0;
};

Timer::Timer(EventLoop& loop) : loop_(loop), state_(std::make_shared<State>()) {}

Timer::~Timer() { cancel(); }

bool Timer::start(std::chrono::milliseconds delay, bool repeating, Task task) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->pending) return false;
  state_->pending = true;
  const std::uint64_t generation = ++state_->generation;
  std::weak_ptr<State> weak = state_;
  state_->id = loop_.timerManager().schedule(
      delay, repeating, [weak, generation, repeating, task = std::move(task)] {
        if (auto st = weak.lock()) {
          std::lock_guard<std::mutex> l(st->mutex);
          if (!st->pending || st->generation != generation) return;  // cancelled meanwhile
          if (!repeating) st->pending = false;
        } else {
          return;
        }
        task();
      });
  return true;
}

void Timer::restart(std::chrono::milliseconds delay, bool repeating, Task task) {
  cancel();
  start(delay, repeating, std::move(task));
}

void Timer::cancel() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->pending) return;
  state_->pending = false;
  ++state_->generation;
  loop_.timerManager().cancel(state_->id);
}

bool Timer::pending() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->pending;
}

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()), timers_(new TimerManager(*this)) {
  // A change of the project clock (an advance of the manual clock, a switch) re-checks the timers
  // on the loop thread.
  TimerManager::Impl* timers = timers_->impl_.get();
  impl_->clockListener = Clock::addListener([timers, impl = impl_.get()] {
    asio::post(impl->io, [timers] { timers->check(); });
  });
}

EventLoop::~EventLoop() {
  Clock::removeListener(impl_->clockListener);
  // Timers hold asio objects of this io_context: drop them before it goes.
  timers_->impl_->timers.clear();
  delete timers_;
}

bool EventLoop::init() {
  impl_->loopThread.store(std::this_thread::get_id());
  // A stop that an earlier run() has acted on is over; one that no run() has seen yet stays, so a
  // stop requested before the loop thread got here still ends its run.
  if (impl_->stopConsumed.exchange(false)) impl_->stopRequested.store(false);
  impl_->io.restart();
  impl_->guard = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
      impl_->io.get_executor());
  return true;
}

void EventLoop::run(int timeoutMs) {
  impl_->loopThread.store(std::this_thread::get_id());
  impl_->running = true;
  timers_->impl_->rearm();
  if (!impl_->stopRequested.load()) {
    if (timeoutMs < 0) {
      impl_->io.run();
    } else {
      impl_->io.run_for(std::chrono::milliseconds(timeoutMs));
    }
  }
  impl_->running = false;
  Clock::setDue(impl_->clockListener, Clock::Duration::max());  // no timer runs until the next run()
  // The tasks queued before the stop still run once.
  if (impl_->stopRequested.load()) {
    impl_->drain();
    impl_->stopConsumed.store(true);
  }
  impl_->loopThread.store(std::thread::id{});
}

void EventLoop::stop() {
  impl_->stopConsumed.store(false);
  impl_->stopRequested.store(true);
  impl_->io.stop();
}

void EventLoop::followRealClock() { impl_->realClock.store(true); }

bool EventLoop::followsRealClock() const { return impl_->realClock.load(); }

bool EventLoop::stopped() const { return impl_->stopRequested.load(); }

void EventLoop::post(std::function<void()> task) {
  if (isOnLoopThread()) {
    task();
    return;
  }
  bool first;
  {
    std::lock_guard<std::mutex> lock(impl_->queueLock);
    impl_->queue.push_back(std::move(task));
    first = impl_->queue.size() == 1;
  }
  if (first) {
    Impl* impl = impl_.get();
    asio::post(impl->io, [impl] { impl->drain(); });
  }
}

void EventLoop::post(const std::shared_ptr<TaskToken>& token, std::function<void()> task) {
  if (!token) {
    post(std::move(task));
    return;
  }
  const uint64_t generation = token->generation_.load();
  std::weak_ptr<TaskToken> weak = token;
  post([weak, generation, task = std::move(task)] {
    auto t = weak.lock();
    if (!t || t->generation_.load() != generation) return;
    task();
  });
}

bool EventLoop::isOnLoopThread() const {
  return impl_->loopThread.load() == std::this_thread::get_id();
}

}  // namespace voz
