// A worker thread that runs queued items one at a time, highest priority first, and waits for each
// to be completed (by `complete`, from any thread) no longer than the item's time-out.
//
// The thread exists only while there is work: the first `push` starts it, and it ends by itself
// once its queue has drained after at least one item ran. `execute`, `onDone` and `onFailed` run on
// the worker thread without the lock. `complete` carries no item identity: a derived class must
// make sure timed-out work cannot complete later (the downloader closes its request, the writer
// completes before `execute` returns).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quira {

namespace request_handler_log {
void timeout(std::uint32_t timeoutMs);
void exitIdle();
}  // namespace request_handler_log

template <typename T>
class RequestHandler {
public:
  RequestHandler() = default;
  RequestHandler(const RequestHandler&) = delete;
  RequestHandler& operator=(const RequestHandler&) = delete;
  virtual ~RequestHandler() { stop(); }

  // Queues an item; starts the worker when none runs. False when the thread cannot be started
  // (the item is dropped).
  bool push(T item, int timeoutMs, int priority) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_stopped && !start()) return false;
      m_queue.push_back(QueueEntry{std::move(item), static_cast<std::uint32_t>(timeoutMs), priority});
      std::push_heap(m_queue.begin(), m_queue.end(), Less{});
    }
    m_cond.notify_one();
    return true;
  }

  // Ends the worker; queued items and a running item get no callback.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopped = true;
      m_queue.clear();
    }
    m_cond.notify_all();
    if (m_thread.joinable()) {
      if (m_thread.get_id() == std::this_thread::get_id()) return;  // cannot join itself
      m_thread.join();
    }
  }

  // Marks the running item finished.
  virtual void complete() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_busy = false;
    }
    m_cond.notify_one();
  }

  // Test seam: runs on the worker, without the lock, after `execute` started an item and before
  // its deadline is set and waited for. Empty: nothing runs.
  void setAfterExecuteForTesting(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_afterExecuteForTesting = std::move(hook);
  }

protected:
  virtual bool execute(T item) = 0;
  virtual void onDone(T& item) = 0;
  virtual void onFailed(T& item, const std::string& reason) = 0;

private:
  struct QueueEntry {
    T item;
    std::uint32_t timeoutMs;
    std::int32_t priority;
  };
  struct Less {
    bool operator()(const QueueEntry& a, const QueueEntry& b) const { return a.priority < b.priority; }
  };

  // With m_mutex held.
  bool start() {
    if (m_thread.joinable()) {
      m_cond.notify_all();
      try {
        m_thread.join();
      } catch (...) {
      }
    }
    // A fresh thread runs nothing yet; an item abandoned by `stop` must not block it.
    m_busy = false;
    m_stopped = false;
    try {
      m_thread = std::thread([this] { run(); });
    } catch (...) {
      m_stopped = true;
    }
    return !m_stopped;
  }

  void run() {
    bool ranOnce = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopped) {
      bool running = false;
      T current{};
      std::uint32_t timeoutMs = 0;
      while (!m_queue.empty() && !m_stopped && !m_busy) {
        std::pop_heap(m_queue.begin(), m_queue.end(), Less{});
        current = std::move(m_queue.back().item);
        timeoutMs = m_queue.back().timeoutMs;
        m_queue.pop_back();
        m_busy = true;
        const std::function<void()> afterExecute = m_afterExecuteForTesting;
        lock.unlock();
        T copy = current;
        const bool started = execute(std::move(copy));
        if (!started) {
          onFailed(current, "Execute failed");
          lock.lock();
          m_busy = false;
          continue;
        }
        if (afterExecute) afterExecute();
        lock.lock();
        ranOnce = true;
        running = true;
        break;
      }

      if (running) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        m_cond.wait_until(lock, deadline, [this] { return !m_busy || m_stopped; });
        if (m_stopped) break;
        if (!m_busy) {
          lock.unlock();
          onDone(current);
        } else {
          request_handler_log::timeout(timeoutMs);
          m_busy = false;
          lock.unlock();
          onFailed(current, "Timeout");
        }
        lock.lock();
      } else if (m_queue.empty() && !m_stopped && !(m_exitWhenIdle && ranOnce)) {
        m_cond.wait_for(lock, std::chrono::milliseconds(0xFFFFFFFFu),
                        [this] { return m_stopped || (!m_queue.empty() && !m_busy); });
      }

      if (m_queue.empty() && m_exitWhenIdle && ranOnce) {
        request_handler_log::exitIdle();
        m_stopped = true;
        break;
      }
    }
  }

  std::thread m_thread;
  bool m_stopped = true;
  bool m_busy = false;
  bool m_exitWhenIdle = true;
  std::condition_variable m_cond;
  std::mutex m_mutex;
  std::vector<QueueEntry> m_queue;
  std::function<void()> m_afterExecuteForTesting;
};

}  // namespace quira
