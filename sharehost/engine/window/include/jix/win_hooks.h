// A worker thread with a hidden window and a message loop that other threads can hand tasks to,
// the process-wide window-event hooks that tell the window model when windows change, and small
// process-wide queries of the host side.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace jix {

class WinMsgThread {
 public:
  static constexpr UINT kRunTasksMessage = WM_USER + 101;  // 1125
  static constexpr UINT kOwnerMessage = WM_USER + 312;     // 1336
  static constexpr UINT_PTR kTimerId = 101;

  WinMsgThread() = default;
  virtual ~WinMsgThread();
  WinMsgThread(const WinMsgThread&) = delete;
  WinMsgThread& operator=(const WinMsgThread&) = delete;

  // Starts the thread with its window; true at once while it runs.
  virtual bool init();
  // Ends the loop and joins the thread. Tasks still queued are not run; a sendTask caller waiting
  // for one of them is released with false.
  virtual void stop();
  // Runs the task on the thread (inline when called there) and waits; false when it did not run.
  bool sendTask(std::function<void()> task);
  // Queues the task; false once stopped.
  bool postTask(std::function<void()> task);
  void interrupt();
  bool postThreadMessage();

  bool isStopped() const { return stopped_.load(); }
  DWORD threadId() const { return threadId_.load(); }
  HWND hwnd() const { return hwnd_.load(); }
  const std::wstring& className() const { return className_; }

  // Set by the owner before init.
  std::function<void()> onTimer;
  std::function<bool()> onStart;
  std::function<void()> onLoopEnd;
  std::function<void()> onExit;
  std::function<bool(HWND&, UINT&, WPARAM&, LPARAM&)> messageHandler;

 protected:
  virtual void onThreadRun();

 private:
  struct Completion {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool ran = false;
    void finish(bool didRun) {
      std::lock_guard lock(mu);
      done = true;
      ran = didRun;
      cv.notify_all();
    }
  };
  struct Task {
    std::function<void()> fn;
    std::shared_ptr<Completion> completion;  // set for sendTask
  };

  bool initWindow();
  void runTasks();
  bool queue(Task task);
  void dropQueued();
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  std::atomic<bool> stopped_{true};
  std::thread thread_;
  std::atomic<DWORD> threadId_{0};
  std::atomic<HWND> hwnd_{nullptr};
  HINSTANCE hInstance_ = nullptr;
  std::wstring className_;
  std::deque<Task> tasks_;
  std::mutex taskLock_;
};

class WinHookMgr {
 public:
  static WinHookMgr& instance();
  virtual ~WinHookMgr();
  WinHookMgr(const WinHookMgr&) = delete;
  WinHookMgr& operator=(const WinHookMgr&) = delete;

  bool InstallHooks();
  bool UninstallHooks();
  // The cached composition state while the hook thread runs, else the live answer.
  bool isAeroEnabled() const;
  // Both the show/hide and the location hooks are set.
  bool hooksInstalled() const { return showHideHook.load() != nullptr && locationHook.load() != nullptr; }

  std::atomic<HWINEVENTHOOK> moveSizeHook{nullptr};
  std::atomic<HWINEVENTHOOK> minimizeHook{nullptr};
  std::atomic<HWINEVENTHOOK> showHideHook{nullptr};
  std::atomic<HWINEVENTHOOK> locationHook{nullptr};
  std::atomic<bool> moving{false};
  std::atomic<HWND> movingWindow{nullptr};
  std::atomic<bool> minimizeMarker{false};
  int64_t minimizeMarkerMs = 0;  // guarded by markerLock with minimizeMarker
  std::atomic<bool> aeroEnabled{false};
  std::mutex markerLock;
  WinMsgThread msgThread;
  std::atomic<bool> windowChanged{false};

  // Entries of the window table (the hook thread's own; read by tests through sendTask).
  std::size_t windowTableSize() const { return windowTable_.size(); }

 protected:
  WinHookMgr();

 private:
  struct Seen {
    RECT rect;
    int64_t lastSeenMs;
  };
  void installHooksOnThread();
  void uninstallHooksFromThread();
  bool onHookWindowMessage(HWND& hwnd, UINT& msg, WPARAM& wp, LPARAM& lp);
  void onWindowEvent(DWORD event, HWND window);
  static void CALLBACK eventProc(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG idObject, LONG idChild,
                                 DWORD thread, DWORD time);

  std::unordered_map<HWND, Seen> windowTable_;
  std::size_t pruneAt_ = 64;
};

// "<configuration directory>/jix.ini" when that directory exists, else empty. The directory is the
// program's folder.
std::string getConfigFilePath();
// 0 with the display's rectangle or scale; -3 for display -1; -9 for a display the monitor
// manager does not hold. The output is left alone on failure.
int32_t getDisplayRect(int32_t displayId, RECT& out);
int32_t getDisplayScale(int32_t displayId, float& out);

}  // namespace jix
