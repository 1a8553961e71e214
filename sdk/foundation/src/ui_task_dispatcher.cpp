#include "qevsdk/ui_task_dispatcher.h"

namespace {
const wchar_t kClassName[] = L"{817492E6-2D63-4369-A7D8-79ABB50017B1}";
}

UiTaskDispatcher& UiTaskDispatcher::Instance() {
  static UiTaskDispatcher* d = new UiTaskDispatcher();  // lives until exit, never destroyed
  return *d;
}

void UiTaskDispatcher::Init() {
  std::unique_lock lk(mu_);
  if (hwnd_ && ::IsWindow(hwnd_)) return;
  lk.unlock();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &UiTaskDispatcher::WndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);  // fails harmlessly when already registered
  HWND h = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance,
                           nullptr);
  lk.lock();
  hwnd_ = h;
  uiThread_ = GetCurrentThreadId();
  bool pending = !tasks_.empty();
  lk.unlock();
  if (pending && h) PostMessageW(h, kTaskMessage, 0, 0);
}

void UiTaskDispatcher::Post(std::function<void()> task) {
  if (!task) return;
  std::unique_lock lk(mu_);
  if (uiThread_ != 0 && GetCurrentThreadId() == uiThread_) {
    lk.unlock();
    task();
    return;
  }
  tasks_.push_back(std::move(task));
  if (!queued_.load(std::memory_order_relaxed)) queued_.store(true, std::memory_order_release);
  HWND h = hwnd_;
  lk.unlock();
  if (h) PostMessageW(h, kTaskMessage, 0, 0);  // result not checked: the task stays queued
}

void UiTaskDispatcher::ClearPending() {
  std::vector<std::function<void()>> dropped;
  std::lock_guard lk(mu_);
  dropped.swap(tasks_);
  queued_.store(false, std::memory_order_release);
  clears_.fetch_add(1, std::memory_order_release);
}

void UiTaskDispatcher::DestroyWindow() {
  HWND h;
  {
    std::lock_guard lk(mu_);
    h = hwnd_;
    hwnd_ = nullptr;
  }
  if (h) ::DestroyWindow(h);
}

HWND UiTaskDispatcher::CreateThumbnailWindow(int width, int height, const wchar_t* name) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
  return CreateWindowExW(WS_EX_TOOLWINDOW, name, name, WS_POPUP | WS_VISIBLE, -30000, -30000,
                         width, height, nullptr, nullptr, wc.hInstance, nullptr);
}

DWORD UiTaskDispatcher::UiThreadId() const {
  std::lock_guard lk(mu_);
  return uiThread_;
}

HWND UiTaskDispatcher::Window() const {
  std::lock_guard lk(mu_);
  return hwnd_;
}

size_t UiTaskDispatcher::PendingCount() const {
  std::lock_guard lk(mu_);
  // A batch that a ClearPending dropped counts for nothing, though the drain has not looked yet.
  bool dropped = clears_.load(std::memory_order_relaxed) != batchClears_.load(std::memory_order_relaxed);
  return tasks_.size() + (dropped ? 0 : batchLeft_.load(std::memory_order_acquire));
}

// Tasks are taken from the queue in batches, so that the poster meets the lock once per batch; a
// drain nested in a task (a modal loop) goes on with the same batch, keeping the order.
void UiTaskDispatcher::Drain() {
  for (;;) {
    if (batchNext_ < batch_.size() &&
        clears_.load(std::memory_order_acquire) != batchClears_.load(std::memory_order_relaxed))
      batchNext_ = batch_.size();
    if (batchNext_ == batch_.size()) {
      batch_.clear();
      batchNext_ = 0;
      batchLeft_.store(0, std::memory_order_release);
      // Each post posts a message of its own, so most messages find their task run already.
      if (!queued_.load(std::memory_order_acquire)) return;
      std::lock_guard lk(mu_);
      queued_.store(false, std::memory_order_relaxed);
      if (tasks_.empty()) return;
      batch_.swap(tasks_);
      batchClears_.store(clears_.load(std::memory_order_relaxed), std::memory_order_relaxed);
      batchLeft_.store(batch_.size(), std::memory_order_release);
    }
    std::function<void()> task = std::move(batch_[batchNext_]);
    ++batchNext_;
    batchLeft_.store(batch_.size() - batchNext_, std::memory_order_release);
    task();
  }
}

LRESULT CALLBACK UiTaskDispatcher::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kTaskMessage) {
    Instance().Drain();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}
