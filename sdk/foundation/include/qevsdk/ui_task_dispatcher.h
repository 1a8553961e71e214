// Hands tasks to the UI thread (the thread that called Init) through a window message.
//
// Threading: Instance and Post may be called from any thread; Init, DestroyWindow and
// CreateThumbnailWindow on the UI thread; ClearPending from any thread. Tasks run on the UI thread
// while it pumps messages; a Post made on the UI thread runs the task before returning. The
// object lives until process exit.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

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

  // What posts write: the queue and its lock, on lines of their own.
  alignas(64) mutable std::mutex mu_;
  // Vectors swapped between the queue and the drain keep their storage: no allocation per task.
  std::vector<std::function<void()>> tasks_;
  HWND hwnd_ = nullptr;
  DWORD uiThread_ = 0;
  // Set (under mu_) by the post that finds tasks_ empty, cleared when it is emptied: a drain that
  // finds nothing queued takes no lock and reads no line that every post writes.
  alignas(64) std::atomic<bool> queued_{false};
  // ClearPending calls so far; written rarely, read before every task.
  alignas(64) std::atomic<uint64_t> clears_{0};
  // What a drain took from tasks_ in one go (UI thread only) and the clears_ it saw then: a later
  // ClearPending drops the rest before the next one starts. batchLeft_ counts the rest for
  // PendingCount.
  alignas(64) std::vector<std::function<void()>> batch_;
  size_t batchNext_ = 0;
  std::atomic<uint64_t> batchClears_{0};  // written under mu_
  std::atomic<size_t> batchLeft_{0};
};
