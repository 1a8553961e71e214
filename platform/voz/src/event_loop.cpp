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

namespace voz {

struct EventLoop::Impl {
  asio::io_context io;
  std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> stopConsumed{false};  // a run() returned because of the current stop request
  std::atomic<std::thread::id> loopThread{};
  std::mutex queueLock;
  std::deque<std::function<void()>> queue;  // tasks posted from other threads, oldest first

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
  explicit Impl(EventLoop& l) : loop(l) {}
  struct Timer {
    std::unique_ptr<asio::steady_timer> timer;
    std::chrono::milliseconds delay;
    bool repeating;
    Task task;
  };
  EventLoop& loop;
  std::mutex mutex;  // guards nextId only; the map lives on the loop thread
  TimerId nextId = 0;
  std::map<TimerId, Timer> timers;

  void arm(TimerId id) {
    auto it = timers.find(id);
    if (it == timers.end()) return;
    it->second.timer->expires_after(it->second.delay);
    it->second.timer->async_wait([this, id](const std::error_code& ec) {
      if (ec) return;
      auto t = timers.find(id);
      if (t == timers.end()) return;
      Task task = t->second.task;  // the task may cancel its own timer
      if (!t->second.repeating) timers.erase(t);
      task();
      if (timers.count(id)) arm(id);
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
  impl->loop.post([impl, id, delay, repeating, task = std::move(task)]() mutable {
    Impl::Timer t{std::make_unique<asio::steady_timer>(impl->loop.impl_->io), delay, repeating,
                  std::move(task)};
    impl->timers.emplace(id, std::move(t));
    impl->arm(id);
  });
  return id;
}

void TimerManager::cancel(TimerId id) {
  Impl* impl = impl_.get();
  impl->loop.post([impl, id] { impl->timers.erase(id); });
}

void TimerManager::cancelAll() {
  Impl* impl = impl_.get();
  impl->loop.post([impl] { impl->timers.clear(); });
}

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()), timers_(new TimerManager(*this)) {}

EventLoop::~EventLoop() {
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
  if (!impl_->stopRequested.load()) {
    if (timeoutMs < 0) {
      impl_->io.run();
    } else {
      impl_->io.run_for(std::chrono::milliseconds(timeoutMs));
    }
  }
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

bool EventLoop::isOnLoopThread() const {
  return impl_->loopThread.load() == std::this_thread::get_id();
}

}  // namespace voz
