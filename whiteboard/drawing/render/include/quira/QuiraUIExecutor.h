// Runs closures on the thread of a host window. Once attached, the executor owns a hidden popup
// window ("quira_uiexecutor") made on the host window's thread; closures from other threads are
// queued and run by that window, a closure posted on that thread runs at once. The host window is
// subclassed only for the moment it takes to make the hidden window on its thread. Should the
// hidden window be destroyed (its thread ends), the executor is free for another attach.
//
// Threading: post, postAsync and send may come from any thread; closures run on the UI thread,
// one at a time, in the order they were queued, outside the queue's lock.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quira {

class QuiraUIExecutor {
public:
  using Task = std::function<void()>;
  static constexpr UINT kMsgCreate = 9125;   // to the host window (wParam 0): make the hidden window
  static constexpr UINT kMsgRun = 9126;      // to the hidden window: run the queue
  static constexpr UINT kMsgRestore = 9127;  // to the hidden window: give the host window back

  // The process's executor.
  static QuiraUIExecutor& instance();

  QuiraUIExecutor() = default;
  QuiraUIExecutor(const QuiraUIExecutor&) = delete;
  QuiraUIExecutor& operator=(const QuiraUIExecutor&) = delete;

  // On the host window's thread (a window is subclassed by its own thread). Ignored once the
  // executor has a hidden window or a host window.
  void attach(HWND host);
  // On the UI thread: runs at once; elsewhere: queued.
  void post(Task task);
  // Always queued, also on the UI thread.
  void postAsync(Task task);
  // Runs the closure on the UI thread and returns once it has run. False, without running it, when
  // there is no hidden window (none attached, or the class could not be registered): it would wait
  // for ever; also when the hidden window goes before the closure started (it then never runs).
  bool send(Task task);
  bool isUIThread() const;

  HWND hiddenWindow() const { return hidden_; }
  // The window class could not be registered (for instance it is still registered): closures from
  // other threads stay queued.
  bool registrationFailed() const { return registrationFailed_; }

private:
  static LRESULT CALLBACK hostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK executorProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  struct Waiter;
  LRESULT createHidden();
  void runQueue();
  void wake();
  // The hidden window is gone: forgotten, and the senders whose closures have not started are let go.
  void forgetHidden(HWND hwnd);

  std::atomic<HWND> hidden_{nullptr};
  std::atomic<HWND> host_{nullptr};
  WNDPROC oldProc_ = nullptr;
  LONG_PTR oldUserData_ = 0;
  std::atomic<DWORD> uiThread_{0};
  std::atomic<bool> registrationFailed_{false};
  std::mutex attachLock_;
  std::mutex lock_;
  std::deque<Task> queue_;
  std::vector<std::shared_ptr<Waiter>> waiting_;  // senders waiting for their closures; under lock_
};

// Lets the controller helper's attachUIExecutor reach the process's executor.
void installQuiraUIExecutorAttach();

}  // namespace quira
