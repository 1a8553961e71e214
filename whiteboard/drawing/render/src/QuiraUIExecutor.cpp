#include "quira/QuiraUIExecutor.h"

#include <condition_variable>

#include "quira/QuiraLogWriter.h"
#include "quira/QuiraWbControllerHelper.h"

namespace quira {

namespace {
const wchar_t kClassName[] = L"quira_uiexecutor";
}

// A send's closure: started on the UI thread, or dropped when the hidden window went before that.
struct QuiraUIExecutor::Waiter {
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  bool dropped = false;
  bool done = false;
};

QuiraUIExecutor& QuiraUIExecutor::instance() {
  static QuiraUIExecutor executor;
  return executor;
}

void installQuiraUIExecutorAttach() {
  setQuiraUIExecutorAttach([](void* window) { QuiraUIExecutor::instance().attach(static_cast<HWND>(window)); });
}

void QuiraUIExecutor::attach(HWND host) {
  std::lock_guard<std::mutex> guard(attachLock_);
  if (hidden_ || host_) return;
  const LONG_PTR oldUserData = GetWindowLongPtrW(host, GWLP_USERDATA);
  SetLastError(0);
  SetWindowLongPtrW(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetLastError(0);
  const LONG_PTR oldProc =
      SetWindowLongPtrW(host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&QuiraUIExecutor::hostProc));
  if (oldProc == 0 && GetLastError() != 0) {
    // Not subclassed (not a window, or one that cannot be subclassed from this thread): nothing
    // would make the hidden window, so the executor stays free for another attach.
    SetWindowLongPtrW(host, GWLP_USERDATA, oldUserData);
    QUIRA_LOG(1, "QuiraUIExecutor::attach subclassing failed " << GetLastError() << ", this = " << this);
    return;
  }
  oldUserData_ = oldUserData;
  oldProc_ = reinterpret_cast<WNDPROC>(oldProc);
  host_ = host;
  PostMessageW(host, kMsgCreate, 0, 0);
}

LRESULT CALLBACK QuiraUIExecutor::hostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<QuiraUIExecutor*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  if (msg == kMsgCreate && wParam == 0) return self->createHidden();
  return CallWindowProcW(self->oldProc_, hwnd, msg, wParam, lParam);
}

LRESULT QuiraUIExecutor::createHidden() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.hInstance = inst;
  wc.lpfnWndProc = &QuiraUIExecutor::executorProc;
  wc.lpszClassName = kClassName;
  if (!RegisterClassW(&wc)) {
    registrationFailed_ = true;
    QUIRA_LOG(1, "QuiraUIExecutor::createHidden RegisterClassW failed " << GetLastError() << ", this = " << this);
    return 1;
  }
  HWND hidden = CreateWindowExW(0, kClassName, L"", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, inst, nullptr);
  if (!hidden) {
    QUIRA_LOG(1, "QuiraUIExecutor::createHidden CreateWindowExW failed " << GetLastError() << ", this = " << this);
    return 1;
  }
  SetWindowLongPtrW(hidden, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  uiThread_ = GetCurrentThreadId();
  hidden_ = hidden;
  PostMessageW(hidden, kMsgRestore, 0, 0);
  PostMessageW(hidden, kMsgRun, 0, 0);
  return 1;
}

LRESULT CALLBACK QuiraUIExecutor::executorProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<QuiraUIExecutor*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && msg == kMsgRun) self->runQueue();
  if (self && (msg == kMsgRestore || msg == WM_NCDESTROY)) {
    std::lock_guard<std::mutex> guard(self->attachLock_);
    if (HWND host = self->host_) {
      SetWindowLongPtrW(host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(self->oldProc_));
      SetWindowLongPtrW(host, GWLP_USERDATA, self->oldUserData_);
      self->host_ = nullptr;
    }
    if (msg == WM_NCDESTROY) self->forgetHidden(hwnd);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The hidden window is gone (destroyed, or its thread ended): nothing would run the queue any more,
// so the executor is free again as before its first attach. What is posted waits for the next
// attach; a sender whose closure has not started is let go (send reports failure) and its closure,
// whose captures may be gone with the sender's frame, is dropped. Senders check for the window
// and queue under the same lock, so none comes to wait on the dead window.
void QuiraUIExecutor::forgetHidden(HWND hwnd) {
  std::vector<std::shared_ptr<Waiter>> released;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (hidden_ != hwnd) return;
    hidden_ = nullptr;
    uiThread_ = 0;
    released.swap(waiting_);
  }
  for (const auto& w : released) {
    std::lock_guard<std::mutex> lock(w->m);
    if (w->started) continue;  // running now (it destroyed the window): it ends as usual
    w->dropped = true;
    w->cv.notify_all();
  }
}

void QuiraUIExecutor::runQueue() {
  std::unique_lock<std::mutex> lock(lock_);
  while (!queue_.empty()) {
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    if (task) task();
    lock.lock();
  }
}

void QuiraUIExecutor::wake() {
  if (HWND hidden = hidden_) PostMessageW(hidden, kMsgRun, 0, 0);
}

bool QuiraUIExecutor::isUIThread() const {
  const DWORD ui = uiThread_;
  return ui != 0 && ui == GetCurrentThreadId();
}

void QuiraUIExecutor::post(Task task) {
  if (isUIThread()) {
    if (task) task();
    return;
  }
  postAsync(std::move(task));
}

void QuiraUIExecutor::postAsync(Task task) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    queue_.push_back(std::move(task));
  }
  wake();
}

bool QuiraUIExecutor::send(Task task) {
  if (isUIThread()) {
    if (task) task();
    return true;
  }
  auto waiter = std::make_shared<Waiter>();
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!hidden_) {
      QUIRA_LOG(2, "QuiraUIExecutor::send no window, this = " << this);
      return false;
    }
    waiting_.push_back(waiter);
    queue_.push_back([task = std::move(task), waiter] {
      {
        std::lock_guard<std::mutex> guard(waiter->m);
        if (waiter->dropped) return;
        waiter->started = true;
      }
      if (task) task();
      std::lock_guard<std::mutex> guard(waiter->m);
      waiter->done = true;
      waiter->cv.notify_all();
    });
  }
  wake();
  bool ran = false;
  {
    std::unique_lock<std::mutex> lock(waiter->m);
    waiter->cv.wait(lock, [&] { return waiter->done || waiter->dropped; });
    ran = waiter->done;
  }
  std::lock_guard<std::mutex> lock(lock_);
  std::erase(waiting_, waiter);
  return ran;
}

}  // namespace quira
