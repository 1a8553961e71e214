// Hands tasks to the UI thread (the thread that called Init) through a window message.
//
// Threading: Instance and Post may be called from any thread; Init, DestroyWindow and
// CreateThumbnailWindow on the UI thread; ClearPending from any thread. Tasks run on the UI thread
// while it pumps messages; a Post made on the UI thread runs the task before returning. The
// object lives until process exit.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include <windows.h>

class UiTaskDispatcher {
 public:
  static constexpr UINT kTaskMessage = WM_USER + 123;  // 1147

  static UiTaskDispatcher& Instance();

  // Creates the (never shown) dispatcher window and records the calling thread as the UI thread;
  // nothing when a window exists. Tasks queued before run at the next pump.
  void Init();
  void Post(std::function<void()> task);
  void ClearPending();
  // Destroys the window; the thread id and the queued tasks stay until the next Init.
  void DestroyWindow();
  HWND CreateThumbnailWindow(int width, int height, const wchar_t* name);

  DWORD UiThreadId() const;
  HWND Window() const;
  size_t PendingCount() const;

 private:
  UiTaskDispatcher() = default;
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void Drain();

  mutable std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
  HWND hwnd_ = nullptr;
  DWORD uiThread_ = 0;
};
