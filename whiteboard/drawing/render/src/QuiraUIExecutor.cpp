#include "quira/QuiraUIExecutor.h"

#include <condition_variable>

#include "quira/QuiraLogWriter.h"
#include "quira/QuiraWbControllerHelper.h"

namespace quira {

namespace {
const wchar_t kClassName[] = L"quira_uiexecutor";
}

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
    // The hidden window is gone (destroyed, or its thread ended): nothing would run the queue any
    // more, so the executor is free again as before its first attach. What is queued waits for the
    // next attach, and send does not wait on the dead window.
    if (msg == WM_NCDESTROY && self->hidden_ == hwnd) {
      self->hidden_ = nullptr;
      self->uiThread_ = 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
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
  if (!hidden_) {
    QUIRA_LOG(2, "QuiraUIExecutor::send no window, this = " << this);
    return false;
  }
  struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool set = false;
  };
  auto done = std::make_shared<Done>();
  post([task = std::move(task), done] {
    if (task) task();
    std::lock_guard<std::mutex> lock(done->m);
    done->set = true;
    done->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(done->m);
  done->cv.wait(lock, [&] { return done->set; });
  return true;
}

}  // namespace quira
