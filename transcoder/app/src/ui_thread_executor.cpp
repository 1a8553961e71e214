#include "transc/ui_thread_executor.h"

#include <condition_variable>

extern WTL::CAppModule _Module;

UIThreadExecutorWin::~UIThreadExecutorWin() {
  if (loop_) loop_->RemoveMessageFilter(this);
}

bool UIThreadExecutorWin::attach(HWND window) {
  window_.store(window);
  uiThreadId_.store(GetWindowThreadProcessId(window, nullptr));
  loop_ = _Module.GetMessageLoop(uiThreadId_.load());
  if (!loop_) return false;
  loop_->AddMessageFilter(this);
  return true;
}

BOOL UIThreadExecutorWin::PreTranslateMessage(MSG* msg) {
  if (msg->message != kExecutorWakeMessage) return FALSE;
  runPending();
  return TRUE;
}

void UIThreadExecutorWin::runPending() {
  std::deque<UITask> tasks;
  {
    std::lock_guard<std::mutex> lock(lock_);
    tasks.swap(queue_);
    pending_.store(0, std::memory_order_relaxed);
  }
  while (!tasks.empty()) {
    UITask task = std::move(tasks.front());
    tasks.pop_front();
    task();
  }
}

void UIThreadExecutorWin::post(UITask task) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    queue_.push_back(std::move(task));
    pending_.store(queue_.size(), std::memory_order_relaxed);
  }
  HWND window = window_.load();
  // A post that cannot be delivered leaves the task for the idle handler or the destructor.
  if (window && IsWindow(window)) PostMessageW(window, kExecutorWakeMessage, 0, 0);
}

void UIThreadExecutorWin::execute(UITask task) {
  if (isUIThread()) {
    task();
  } else {
    post(std::move(task));
  }
}

void UIThreadExecutorWin::executeSync(UITask task) {
  if (isUIThread()) {
    task();
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  execute([&] {
    task();
    std::lock_guard<std::mutex> lock(m);
    done = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return done; });
}

bool UIThreadExecutorWin::isUIThread() const {
  const DWORD id = uiThreadId_.load();
  return id != 0 && id == GetCurrentThreadId();
}
