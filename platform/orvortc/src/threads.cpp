#include "sim_internal.h"

namespace orvortc::simimpl {

void EventLoop::start() {
  std::lock_guard lock(mu_);
  stop_ = false;
  thread_ = std::thread([this] { run(); });
  tid_ = thread_.get_id();
}

void EventLoop::stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mu_);
  queue_ = {};
}

void EventLoop::post(std::function<void()> fn, int delayMs) {
  {
    std::lock_guard lock(mu_);
    if (stop_) return;
    queue_.push(Task{Clock::now() + std::chrono::milliseconds(delayMs), seq_++, std::move(fn)});
  }
  cv_.notify_all();
}

void EventLoop::run() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    if (queue_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto due = queue_.top().due;
    if (due > Clock::now()) {
      cv_.wait_until(lock, due);
      continue;
    }
    auto fn = std::move(const_cast<Task&>(queue_.top()).fn);
    queue_.pop();
    lock.unlock();
    fn();
    lock.lock();
  }
}

void RenderThread::start(Deliver deliver) {
  deliver_ = std::move(deliver);
  stop_ = false;
  thread_ = std::thread([this] { run(); });
}

void RenderThread::stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    queue_.clear();
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void RenderThread::push(RenderJob job, int limit) {
  {
    std::lock_guard lock(mu_);
    if (stop_) return;
    // A slow sink loses its oldest frames rather than holding up the capture.
    while (static_cast<int>(queue_.size()) >= std::max(limit, 1)) queue_.pop_front();
    queue_.push_back(std::move(job));
  }
  cv_.notify_all();
}

void RenderThread::purge(void* target) {
  std::unique_lock lock(mu_);
  std::erase_if(queue_, [&](const RenderJob& j) { return j.target == target; });
  if (std::this_thread::get_id() == thread_.get_id()) return;
  cv_.wait(lock, [&] { return current_ != target; });
}

void RenderThread::run() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    if (queue_.empty()) {
      cv_.wait(lock);
      continue;
    }
    RenderJob job = std::move(queue_.front());
    queue_.pop_front();
    current_ = job.target;
    lock.unlock();
    deliver_(job);
    lock.lock();
    current_ = nullptr;
    cv_.notify_all();
  }
}

void CaptureThread::start(std::function<void()> tick) {
  tick_ = std::move(tick);
  stop_ = false;
  thread_ = std::thread([this] { run(); });
}

void CaptureThread::stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CaptureThread::wake() { cv_.notify_all(); }

void CaptureThread::run() {
  auto next = Clock::now();
  std::unique_lock lock(mu_);
  while (!stop_) {
    int interval;
    {
      lock.unlock();
      {
        std::lock_guard wl(world().mu);
        interval = std::max(1, world().settings.frameIntervalMs);
      }
      tick_();
      lock.lock();
    }
    next += std::chrono::milliseconds(interval);
    auto now = Clock::now();
    if (next < now) next = now;  // never catch up with a burst after a stall
    cv_.wait_until(lock, next, [&] { return stop_; });
  }
}

}  // namespace orvortc::simimpl
