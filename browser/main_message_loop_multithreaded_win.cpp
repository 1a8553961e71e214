#include "browser/main_message_loop_multithreaded_win.h"

#include "shared/browser/util_win.h"
#include "win32/commctrl.h"
#include "win32/process.h"

namespace client {

namespace {
const wchar_t kWndClass[] = L"Client_MessageWindow";
const wchar_t kTaskMessageName[] = L"Client_CustomTask";
}  // namespace

MainMessageLoopMultithreadedWin::MainMessageLoopMultithreadedWin()
    : thread_id_(GetCurrentThreadId()), task_message_id_(RegisterWindowMessageW(kTaskMessageName)) {}

MainMessageLoopMultithreadedWin::~MainMessageLoopMultithreadedWin() {
  std::lock_guard<std::mutex> lock(lock_);
  queued_tasks_.clear();  // released unexecuted
}

int MainMessageLoopMultithreadedWin::Run() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  {
    std::lock_guard<std::mutex> lock(lock_);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = MessageWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = kWndClass;
    RegisterClassExW(&wc);
    message_hwnd_ = CreateWindowExW(0, kWndClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    CHECK(message_hwnd_);
    SetUserDataPtr(message_hwnd_, this);
    while (!queued_tasks_.empty()) {
      PostTaskInternal(queued_tasks_.front());
      queued_tasks_.pop_front();
    }
  }
  // The program carries no accelerator table, so nothing is translated as an accelerator. A
  // recorded modeless dialog gets its keyboard handling (Tab, Enter, Escape) before dispatch.
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    if (dialog_hwnd_ && IsDialogMessageW(dialog_hwnd_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    DestroyWindow(message_hwnd_);
    message_hwnd_ = nullptr;
  }
  return static_cast<int>(msg.wParam);
}

void MainMessageLoopMultithreadedWin::Quit() {
  PostTask(CefCreateClosureTask([] { PostQuitMessage(0); }));
}

void MainMessageLoopMultithreadedWin::PostTask(CefRefPtr<CefTask> task) {
  std::lock_guard<std::mutex> lock(lock_);
  PostTaskInternal(task);
}

bool MainMessageLoopMultithreadedWin::RunsTasksOnCurrentThread() const { return GetCurrentThreadId() == thread_id_; }

void MainMessageLoopMultithreadedWin::PostTaskInternal(CefRefPtr<CefTask> task) {
  if (!message_hwnd_) {
    queued_tasks_.push_back(task);
    return;
  }
  // The reference travels with the message; the window procedure drops it.
  task->AddRef();
  PostMessageW(message_hwnd_, task_message_id_, reinterpret_cast<WPARAM>(task.get()), 0);
}

LRESULT CALLBACK MainMessageLoopMultithreadedWin::MessageWndProc(HWND hWnd, UINT message, WPARAM wParam,
                                                                LPARAM lParam) {
  auto* self = GetUserDataPtr<MainMessageLoopMultithreadedWin*>(hWnd);
  if (self && message == self->task_message_id_) {
    auto* task = reinterpret_cast<CefTask*>(wParam);
    task->Execute();
    task->Release();
  } else if (message == WM_NCDESTROY) {
    SetUserDataPtr(hWnd, nullptr);
  }
  return DefWindowProcW(hWnd, message, wParam, lParam);
}

}  // namespace client
