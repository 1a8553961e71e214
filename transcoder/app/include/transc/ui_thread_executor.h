// Carries tasks from any thread to the UI thread that owns the dialog window: a task is queued
// under a lock and the window is posted the wake-up message 1575; the UI thread's message loop
// runs every queued task, oldest first, when its filter sees that message (or from the dialog's
// idle handler).
//
// Threading: execute, executeSync and post from any thread; attach, runPending and destruction on
// the UI thread. The lock is held only to append or to swap the queue, never while a task runs,
// so a task may post tasks (they run at the next wake-up, not in the same pass). Destruction
// discards queued tasks unrun. executeSync must only be used while the UI loop runs.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "wtl/atlapp.h"

using UITask = std::function<void()>;

constexpr UINT kExecutorWakeMessage = WM_USER + 551;  // 1575

class UIThreadExecutor {
 public:
  virtual ~UIThreadExecutor() = default;
  // Runs the task now on the UI thread, else posts it.
  virtual void execute(UITask task) = 0;
  // Like execute, but blocks the caller until the UI thread has run the task.
  virtual void executeSync(UITask task) = 0;
  // Queues the task and wakes the UI thread.
  virtual void post(UITask task) = 0;
  virtual bool isUIThread() const = 0;
};

class UIThreadExecutorWin final : public WTL::CMessageFilter, public UIThreadExecutor {
 public:
  UIThreadExecutorWin() = default;
  ~UIThreadExecutorWin() override;
  UIThreadExecutorWin(const UIThreadExecutorWin&) = delete;
  UIThreadExecutorWin& operator=(const UIThreadExecutorWin&) = delete;

  // Binds the window and its thread and joins that thread's message loop as a filter (asked
  // before the filters registered earlier). False without a loop for that thread: the executor
  // then only queues.
  bool attach(HWND window);
  // Message 1575, whatever its window: runs the pending tasks and keeps it from dispatch.
  BOOL PreTranslateMessage(MSG* msg) override;
  // Runs the tasks queued so far, outside the lock.
  void runPending();
  // A cheap check without the lock; a stale answer costs an empty pass at most.
  bool hasPending() const { return pending_.load(std::memory_order_relaxed) > 0; }

  void execute(UITask task) override;
  void executeSync(UITask task) override;
  void post(UITask task) override;
  bool isUIThread() const override;

 private:
  std::atomic<HWND> window_{nullptr};
  std::atomic<DWORD> uiThreadId_{0};
  WTL::CMessageLoop* loop_ = nullptr;
  std::mutex lock_;
  std::deque<UITask> queue_;
  std::atomic<std::size_t> pending_{0};
};
