// The main loop when the runtime runs its own UI thread: a Windows message loop on the main thread
// and a message-only window "Client_MessageWindow" through which any thread posts tasks to it.
#pragma once

#include "shared/browser/main_message_loop.h"

#include <deque>
#include <mutex>

namespace client {

class MainMessageLoopMultithreadedWin : public MainMessageLoop {
 public:
  MainMessageLoopMultithreadedWin();
  ~MainMessageLoopMultithreadedWin() override;

  // Main thread; returns the exit code of WM_QUIT.
  int Run() override;
  // Any thread: Run returns after the tasks posted before.
  void Quit() override;
  // Any thread; tasks posted before Run wait for its window and run first.
  void PostTask(CefRefPtr<CefTask> task) override;
  bool RunsTasksOnCurrentThread() const override;
  void SetCurrentModalDialog(HWND hWndDialog) override { dialog_hwnd_ = hWndDialog; }
  void SetCurrentModelessDialog(HWND hWndDialog) { dialog_hwnd_ = hWndDialog; }

 private:
  static LRESULT CALLBACK MessageWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
  void PostTaskInternal(CefRefPtr<CefTask> task);  // with the lock held

  DWORD thread_id_;
  UINT task_message_id_;
  HWND dialog_hwnd_ = nullptr;
  std::mutex lock_;
  HWND message_hwnd_ = nullptr;
  std::deque<CefRefPtr<CefTask>> queued_tasks_;
};

}  // namespace client
