// A thread with a Windows message loop and a hidden window: runs tasks posted from any thread one
// at a time in posting order, one repeating timer (id 101), and start and clean-up callbacks.
// Windows that users create on the thread are served by the same loop.
//
// Threading: every operation may be called from any thread; the callbacks, tasks, timer callback
// and message handler run on the message thread. The task list has its own lock, held while no
// task runs. A synchronous `invoke` never waits for a task that will not run: a refused post, a
// stop, a failed start-up or the destruction of the instance release it.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quira {

// A one-shot latch.
template <typename Mutex = std::mutex>
class cond_variable {
public:
  void notify() {
    {
      std::lock_guard<Mutex> lock(m_mutex);
      m_flag = true;
    }
    m_cond.notify_one();
  }
  void wait() {
    std::unique_lock<Mutex> lock(m_mutex);
    m_cond.wait(lock, [this] { return m_flag; });
  }

private:
  bool m_flag = false;
  Mutex m_mutex;
  std::condition_variable m_cond;
};

class QuiraMsgThread {
public:
  using Task = std::function<void()>;
  using MessageHandler = std::function<bool(HWND, UINT, WPARAM, LPARAM)>;

  static constexpr UINT_PTR kTimerId = 101;
  static constexpr UINT kTaskMessage = WM_USER + 101;  // 1125

  QuiraMsgThread();
  virtual ~QuiraMsgThread();
  QuiraMsgThread(const QuiraMsgThread&) = delete;
  QuiraMsgThread& operator=(const QuiraMsgThread&) = delete;

  // Starts the thread and its window; true when both exist (or were already running).
  virtual bool init();
  // Ends the loop and joins the thread; on the message thread itself the thread is detached.
  virtual void stop();

  // Set before init. A start-up callback that returns false ends the thread: later posts are
  // refused and waiting invokes return false.
  void setOnThreadInit(std::function<bool()> callback) { m_onThreadInit = std::move(callback); }
  void setOnThreadCleanup(Task callback) { m_onThreadCleanup = std::move(callback); }
  void setOnThreadExit(Task callback) { m_onThreadExit = std::move(callback); }
  void setMessageHandler(MessageHandler handler) { m_messageHandler = std::move(handler); }

  bool post(Task task, bool wake = true);
  bool dispatch(Task&& task);
  bool dispatch(const Task& task);
  // Runs the task and waits for it; false when it was refused or will not run.
  bool invoke(Task&& task);
  bool invoke(const Task& task);
  bool wakeUp();
  void interrupt();

  bool schedule_timer(UINT periodMs, Task callback);
  bool reset_timer(UINT periodMs);
  void cancel_timer();

  bool postThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool isCurrentThread() const;
  bool isRunning() const { return !m_stopped; }
  HWND getHwnd() const { return m_hwnd; }
  DWORD getThreadId() const { return m_threadId; }
  // Runs pending tasks on the calling thread (the message thread does).
  void runTasks();
  // Tasks queued and not yet taken.
  std::size_t pendingTaskCount();

protected:
  virtual void onThreadRun();

private:
  struct InvokeTicket;

  void threadBody(std::shared_ptr<cond_variable<>> started);
  bool initWindow();
  void releaseInvokes();
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT onWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  bool onTimer(UINT_PTR id);

  std::atomic<bool> m_stopped{true};
  std::thread m_thread;
  std::atomic<DWORD> m_threadId{0};
  std::atomic<HWND> m_hwnd{nullptr};
  UINT_PTR m_timerId = 0;
  Task m_onTimer;  // touched on the message thread only
  HINSTANCE m_hinstance = nullptr;
  std::wstring m_className;
  std::function<bool()> m_onThreadInit;
  Task m_onThreadCleanup;
  Task m_onThreadExit;
  MessageHandler m_messageHandler;
  std::list<Task> m_tasks;
  std::list<std::weak_ptr<InvokeTicket>> m_invokes;  // under m_tasksMutex
  std::mutex m_tasksMutex;
};

}  // namespace quira
