#include "orvortc/rtc_sim.h"
#include "sim_internal.h"

#include <atomic>

namespace orvortc::simimpl {

namespace {

constexpr size_t kFewTasks = 16;
constexpr int kGatherSpins = 64;

std::atomic<int> g_stopsWaiting{0};  // purges waiting for a delivery in progress

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

void EventLoop::start() {
  std::lock_guard lock(mu_);
  stop_ = false;
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
  tid_ = thread_.get_id();
}

void EventLoop::stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mu_);
  now_.clear();
  nowHead_ = 0;
  later_ = {};
}

void EventLoop::post(std::function<void()> fn, int delayMs) {
  Task t;
  t.fn = std::move(fn);
  push(std::move(t), delayMs);
}

void EventLoop::postEvent(Event ev, const std::atomic<IRtcEngineEventHandler*>* handler, int delayMs) {
  Task t;
  t.ev = std::move(ev);
  t.handler = handler;
  push(std::move(t), delayMs);
}

void EventLoop::push(Task task, int delayMs) {
  bool wake;
  {
    std::lock_guard lock(mu_);
    if (stop_) return;
    task.seq = seq_++;
    posted_.store(seq_, std::memory_order_relaxed);
    // The loop sleeps only with no immediate task, so it needs waking only for the first one
    // or for a delayed task that is now the earliest.
    if (delayMs <= 0) {
      wake = nowEmpty();
      // The due time only orders the task against delayed ones, all of which come due after it
      // when none waits now: then it needs no clock read (one that orders the processor's work,
      // and took a tenth of a post).
      task.due = later_.empty() ? Clock::time_point::min() : Clock::now();
      now_.push_back(std::move(task));
    } else {
      task.due = Clock::now() + std::chrono::milliseconds(delayMs);
      wake = nowEmpty() && (later_.empty() || task.due < later_.top().due);
      later_.push(std::move(task));
    }
  }
  if (wake) cv_.notify_one();
}

bool EventLoop::takeReadyLocked(Clock::time_point now, std::vector<Task>& batch) {
  // No delayed task is due: every immediate one comes first, in posting order, and all of them
  // are taken at once (a swap), so a busy producer meets the lock held only for that.
  if (!nowEmpty() && (later_.empty() || later_.top().due > now)) {
    now_.erase(now_.begin(), now_.begin() + static_cast<std::ptrdiff_t>(nowHead_));  // taken by a merge
    nowHead_ = 0;
    batch.swap(now_);
    return true;
  }
  constexpr size_t kBatch = 64;  // fewer lock round trips with a busy producer
  while (batch.size() < kBatch) {
    const bool haveNow = !nowEmpty();
    const bool haveLater = !later_.empty() && later_.top().due <= now;
    if (!haveNow && !haveLater) break;
    const bool takeLater =
        haveLater && (!haveNow || Later{}(now_[nowHead_], later_.top()));  // later_ top comes first
    if (takeLater) {
      batch.push_back(std::move(const_cast<Task&>(later_.top())));
      later_.pop();
    } else {
      batch.push_back(std::move(now_[nowHead_]));
      if (++nowHead_ == now_.size()) {
        now_.clear();
        nowHead_ = 0;
      }
    }
  }
  return !batch.empty();
}

void EventLoop::run() {
  std::vector<Task> batch;
  std::unique_lock lock(mu_);
  while (!stop_) {
    if (!takeReadyLocked(later_.empty() ? Clock::time_point::min() : Clock::now(), batch)) {
      if (!nowEmpty()) continue;
      if (later_.empty()) {
        // A busy producer posts again within microseconds: look a few times before sleeping,
        // which would make each of its next posts a wake-up call.
        const uint64_t seen = seq_;
        lock.unlock();
        for (int i = 0; i < 200 && posted_.load(std::memory_order_relaxed) == seen; ++i) {
          if (i < 150) {
            cpuRelax();
          } else {
            std::this_thread::yield();
          }
        }
        lock.lock();
        if (seq_ == seen && !stop_) cv_.wait(lock);
      } else {
        // A copy: a post while waiting may move the queue's storage under a reference.
        const auto due = later_.top().due;
        cv_.wait_until(lock, due);
      }
      continue;
    }
    lock.unlock();
    for (auto& t : batch) {
      if (stopping_.load(std::memory_order_relaxed)) break;
      t.run();
    }
    // A batch of a few tasks means a poster that keeps pace one task at a time, holding the lock
    // for each: a moment's wait (about a microsecond) lets its next posts gather, and the two
    // meet on the lock once per batch rather than once per task.
    const bool few = batch.size() < kFewTasks;
    batch.clear();
    if (few)
      for (int i = 0; i < kGatherSpins; ++i) cpuRelax();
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
  if (std::this_thread::get_id() == thread_.get_id() || current_ != target) return;
  g_stopsWaiting.fetch_add(1);
  cv_.wait(lock, [&] { return current_ != target; });
  g_stopsWaiting.fetch_sub(1);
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

namespace orvortc::sim {

int renderStopsWaiting() { return simimpl::g_stopsWaiting.load(); }

}  // namespace orvortc::sim
