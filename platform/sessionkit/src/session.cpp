// A session's thread: callbacks in due order (then queue order), never on a caller's thread.
#include "sk_internal.h"

namespace sessionkit::detail {

void Session::start(const std::shared_ptr<Session>& self) {
  std::lock_guard lock(mu_);
  thread_ = std::thread([self] { self->run(); });
  threadId_ = thread_.get_id();
}

bool Session::onOwnThread() const {
  std::lock_guard lock(mu_);
  return threadId_ == std::this_thread::get_id();
}

void Session::post(Item item, int delayMs) {
  std::lock_guard lock(mu_);
  if (closing_) return;
  const auto due = clock::now() + std::chrono::milliseconds(delayMs < 0 ? 0 : delayMs);
  queue_.emplace(std::make_pair(due, seq_++), std::move(item));
  cv_.notify_all();
}

void Session::setTable(const EventCallBackTable* table, void* user) {
  std::lock_guard lock(mu_);
  table_ = table;
  user_ = user;
}

void Session::setLog(const mc_log_callback* log, void* user) {
  std::lock_guard lock(mu_);
  log_ = log;
  logUser_ = user;
}

void Session::setUser(void* user) {
  std::lock_guard lock(mu_);
  user_ = user;
}

void Session::wake() {
  std::lock_guard lock(mu_);
  cv_.notify_all();
}

std::thread Session::takeThread() {
  std::lock_guard lock(mu_);
  return std::move(thread_);
}

void Session::close(const Item* last) {
  std::unique_lock lock(mu_);
  if (closed_) return;
  closing_ = true;
  queue_.clear();
  if (threadId_ == std::this_thread::get_id()) {
    // Inside a callback: the thread ends when it returns; someone else joins it.
    closed_ = true;
    return;
  }
  if (last) queue_.emplace(std::make_pair(clock::Duration::min(), seq_++), *last);
  cv_.notify_all();
  // `running_` covers a callback that started before closing_; the last item runs here too.
  idle_.wait(lock, [&] { return queue_.empty() && !running_; });
  closed_ = true;
  cv_.notify_all();
  lock.unlock();
  if (thread_.joinable()) thread_.join();
}

void Session::run() {
  std::unique_lock lock(mu_);
  while (!closed_) {
    if (queue_.empty()) {
      cv_.wait(lock);
      continue;
    }
    const auto due = queue_.begin()->first.first;
    const auto now = clock::now();
    if (due > now) {
      // The manual clock wakes us through its listener; the real one through the time-out.
      if (clock::isManual())
        cv_.wait(lock);
      else
        cv_.wait_for(lock, due - now);
      continue;
    }
    Item item = std::move(queue_.begin()->second);
    queue_.erase(queue_.begin());
    const EventCallBackTable* table = table_;
    void* user = user_;
    const mc_log_callback* log = log_;
    void* logUser = logUser_;
    running_ = true;
    lock.unlock();
    deliver(item, table, user, log, logUser);
    lock.lock();
    running_ = false;
    idle_.notify_all();
  }
}

void Session::deliver(const Item& item, const EventCallBackTable* table, void* user,
                      const mc_log_callback* log, void* logUser) {
  if (item.entry < 0) {
    if (log && *log) (*log)(logUser, item.level.c_str(), item.message.c_str());
    return;
  }
  if (table) invokeEntry(*table, item.entry, item.values, user);
}

}  // namespace sessionkit::detail
