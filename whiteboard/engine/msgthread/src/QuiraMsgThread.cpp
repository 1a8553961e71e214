#include "quira/QuiraMsgThread.h"

#include <vector>

#include "quira/QuiraLogWriter.h"

namespace quira {

namespace {
const wchar_t kClassStem[] = L"quira_msg_thread_wnd_class";
const wchar_t kWindowName[] = L"quira_msg_thread_wnd";

// What the new thread tells `init`.
struct StartLatch {
  cond_variable<> latch;
  bool windowMade = false;
};
}  // namespace

// One synchronous call: finished once the task ran or will never run.
struct QuiraMsgThread::InvokeTicket {
  std::mutex mutex;
  std::condition_variable cond;
  bool started = false;
  bool finished = false;
  bool ran = false;

  void abandon() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (started || finished) return;
      finished = true;
    }
    cond.notify_all();
  }
  bool begin() {
    std::lock_guard<std::mutex> lock(mutex);
    if (finished) return false;
    started = true;
    return true;
  }
  void end() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ran = true;
      finished = true;
    }
    cond.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex);
    cond.wait(lock, [this] { return finished; });
    return ran;
  }
};

namespace {
// Held only by the queued task: when the task is destroyed unrun, its waiter is let go.
struct TicketGuard {
  std::shared_ptr<void> ticket;
  void (*abandon)(void*);
  ~TicketGuard() { abandon(ticket.get()); }
};
}  // namespace

QuiraMsgThread::QuiraMsgThread() = default;

QuiraMsgThread::~QuiraMsgThread() { stop(); }

bool QuiraMsgThread::init() {
  if (!m_stopped) return true;
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&QuiraMsgThread::windowProc), &module)) {
    module = GetModuleHandleW(nullptr);
  }
  m_hinstance = module;
  auto start = std::make_shared<StartLatch>();
  {
    std::lock_guard<std::mutex> lock(m_tasksMutex);
    m_stopped = false;
  }
  try {
    m_thread = std::thread([this, start] {
      m_threadId = GetCurrentThreadId();
      if (initWindow()) {
        start->windowMade = true;
        start->latch.notify();
        onThreadRun();
      } else {
        m_threadId = 0;
        start->latch.notify();
      }
    });
  } catch (const std::exception& e) {
    QUIRA_LOG(2, "QuiraMsgThread::init, exception, what=" << e.what());
    m_stopped = true;
    return false;
  }
  start->latch.wait();
  if (start->windowMade) return true;
  if (m_thread.get_id() == std::this_thread::get_id()) {
    QUIRA_LOG(2, "QuiraMsgThread::init, exception thrown on thread join");
    m_thread.detach();
  } else {
    m_thread.join();
  }
  m_thread = std::thread();
  m_stopped = true;
  return false;
}

bool QuiraMsgThread::initWindow() {
  m_className = kClassStem + std::to_wstring(m_threadId.load());
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &QuiraMsgThread::windowProc;
  wc.hInstance = m_hinstance;
  wc.lpszClassName = m_className.c_str();
  if (!RegisterClassExW(&wc)) {
    QUIRA_LOG(1, "QuiraMsgThread::initWindow, fialed to register window class, err=" << GetLastError());
    return false;
  }
  HWND hwnd = CreateWindowExW(0, m_className.c_str(), kWindowName, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              m_hinstance, nullptr);
  if (!hwnd) {
    const DWORD err = GetLastError();
    UnregisterClassW(m_className.c_str(), m_hinstance);
    QUIRA_LOG(1, "QuiraMsgThread::initWindow, fialed to create window, err=" << err);
    return false;
  }
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_hwnd = hwnd;
  ShowWindow(hwnd, SW_HIDE);
  return true;
}

void QuiraMsgThread::onThreadRun() {
  QUIRA_LOG(3, "QuiraMsgThread::onThreadRun, enter, tid=" << m_threadId.load() << ", hWnd=" << m_hwnd.load()
                                                          << ", this = " << this);
  if (m_onThreadInit && !m_onThreadInit()) {
    // The thread ends here: refuse later work and let waiting callers go. The window goes as it
    // would with its thread; no clean-up callbacks run.
    {
      std::lock_guard<std::mutex> lock(m_tasksMutex);
      m_stopped = true;
    }
    HWND hwnd = m_hwnd.exchange(nullptr);
    if (hwnd && IsWindow(hwnd)) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      DestroyWindow(hwnd);
    }
    UnregisterClassW(m_className.c_str(), m_hinstance);
    m_threadId = 0;
    releaseInvokes();
    return;
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!msg.hwnd) {
      if (msg.message == kTaskMessage) {
        runTasks();
      } else if (m_messageHandler) {
        m_messageHandler(nullptr, msg.message, msg.wParam, msg.lParam);
      }
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (m_onThreadCleanup) m_onThreadCleanup();
  HWND hwnd = m_hwnd.exchange(nullptr);
  if (hwnd && IsWindow(hwnd)) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
  UnregisterClassW(m_className.c_str(), m_hinstance);
  m_onTimer = nullptr;
  if (m_onThreadExit) m_onThreadExit();
  QUIRA_LOG(3, "QuiraMsgThread::onThreadRun, leave..., this = " << this);
}

void QuiraMsgThread::stop() {
  if (m_stopped) {
    // A thread that ended by itself (failed start-up) is reaped without a word.
    if (m_thread.joinable()) {
      if (m_thread.get_id() == std::this_thread::get_id()) m_thread.detach();
      else m_thread.join();
    }
    return;
  }
  QUIRA_LOG(3, "QuiraMsgThread::stop, this = " << this);
  {
    std::lock_guard<std::mutex> lock(m_tasksMutex);
    m_stopped = true;
  }
  if (!PostThreadMessageW(m_threadId, WM_QUIT, 0, 0)) {
    QUIRA_LOG(2, "QuiraMsgThread::stop, failed to post quit message, err=" << GetLastError() << ", this = " << this);
  }
  bool joined = false;
  if (m_thread.joinable()) {
    if (m_thread.get_id() == std::this_thread::get_id()) {
      // The loop ends once this task returns; nobody can join us, so let the thread go.
      QUIRA_LOG(3, "QuiraMsgThread::stop, exception thrown, this = " << this);
      m_thread.detach();
    } else {
      m_thread.join();
      joined = true;
    }
  }
  m_threadId = 0;
  if (joined) m_onTimer = nullptr;  // on the thread itself a tick may be running it
  releaseInvokes();
  QUIRA_LOG(3, "QuiraMsgThread::stop, done, this = " << this);
}

void QuiraMsgThread::releaseInvokes() {
  std::list<std::weak_ptr<InvokeTicket>> pending;
  {
    std::lock_guard<std::mutex> lock(m_tasksMutex);
    pending.swap(m_invokes);
  }
  for (auto& weak : pending) {
    if (auto ticket = weak.lock()) ticket->abandon();
  }
}

bool QuiraMsgThread::post(Task task, bool wake) {
  {
    std::lock_guard<std::mutex> lock(m_tasksMutex);
    if (m_stopped) return false;
    m_tasks.push_back(std::move(task));
  }
  if (wake) interrupt();
  return true;
}

bool QuiraMsgThread::dispatch(Task&& task) {
  if (isCurrentThread()) {
    task();
    return true;
  }
  return post(std::move(task), true);
}

bool QuiraMsgThread::dispatch(const Task& task) { return dispatch(Task(task)); }

bool QuiraMsgThread::invoke(Task&& task) {
  if (isCurrentThread()) {
    task();
    return true;
  }
  auto ticket = std::make_shared<InvokeTicket>();
  std::shared_ptr<TicketGuard> guard(
      new TicketGuard{ticket, [](void* t) { static_cast<InvokeTicket*>(t)->abandon(); }});
  Task wrapper = [ticket, guard, task = std::move(task)] {
    if (!ticket->begin()) return;
    task();
    ticket->end();
  };
  {
    std::lock_guard<std::mutex> lock(m_tasksMutex);
    if (m_stopped) return false;
    m_tasks.push_back(std::move(wrapper));
    m_invokes.remove_if([](const std::weak_ptr<InvokeTicket>& w) { return w.expired(); });
    m_invokes.push_back(ticket);
  }
  guard.reset();
  interrupt();
  return ticket->wait();
}

bool QuiraMsgThread::invoke(const Task& task) { return invoke(Task(task)); }

bool QuiraMsgThread::wakeUp() {
  interrupt();
  return true;
}

void QuiraMsgThread::interrupt() {
  const DWORD tid = m_threadId;
  if (tid == 0) return;
  if (!PostThreadMessageW(tid, kTaskMessage, 0, 0)) {
    QUIRA_LOG(2, "QuiraMsgThread::interrupt, err=" << GetLastError());
  }
}

bool QuiraMsgThread::schedule_timer(UINT periodMs, Task callback) {
  if (m_stopped || !m_hwnd) return false;
  // The callback is swapped on the message thread, so a running tick never sees it change.
  return dispatch([this, periodMs, callback = std::move(callback)]() mutable {
    HWND hwnd = m_hwnd;
    if (m_stopped || !hwnd) return;
    m_onTimer = std::move(callback);
    if (m_timerId != 0) KillTimer(hwnd, kTimerId);
    m_timerId = SetTimer(hwnd, kTimerId, periodMs, nullptr);
    QUIRA_LOG(3, "QuiraMsgThread::schedule_timer, id=" << m_timerId << ", elapse=" << periodMs << ", this = " << this);
  });
}

bool QuiraMsgThread::reset_timer(UINT periodMs) {
  if (m_stopped || !m_hwnd) return false;
  return dispatch([this, periodMs] {
    HWND hwnd = m_hwnd;
    if (m_stopped || !hwnd) return;
    m_timerId = SetTimer(hwnd, kTimerId, periodMs, nullptr);
  });
}

void QuiraMsgThread::cancel_timer() {
  if (m_stopped || !m_hwnd) return;
  dispatch([this] {
    HWND hwnd = m_hwnd;
    if (!hwnd) return;
    KillTimer(hwnd, kTimerId);
    QUIRA_LOG(3, "QuiraMsgThread::cancel_timer, id=" << m_timerId << ", this = " << this);
  });
}

bool QuiraMsgThread::postThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const DWORD tid = m_threadId;
  if (tid == 0) return false;
  if (!PostThreadMessageW(tid, message, wParam, lParam)) {
    QUIRA_LOG(2, "QuiraMsgThread::postThreadMessage, err=" << GetLastError());
    return false;
  }
  return true;
}

bool QuiraMsgThread::isCurrentThread() const { return GetCurrentThreadId() == m_threadId; }

void QuiraMsgThread::runTasks() {
  std::unique_lock<std::mutex> lock(m_tasksMutex);
  while (!m_stopped && !m_tasks.empty()) {
    Task task = std::move(m_tasks.front());
    m_tasks.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
}

std::size_t QuiraMsgThread::pendingTaskCount() {
  std::lock_guard<std::mutex> lock(m_tasksMutex);
  return m_tasks.size();
}

LRESULT CALLBACK QuiraMsgThread::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(hwnd)) return DefWindowProcW(hwnd, msg, wParam, lParam);
  auto* self = reinterpret_cast<QuiraMsgThread*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self || self->m_hwnd != hwnd) return DefWindowProcW(hwnd, msg, wParam, lParam);
  return self->onWindowMessage(hwnd, msg, wParam, lParam);
}

LRESULT QuiraMsgThread::onWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER) {
    onTimer(wParam);
    return 0;
  }
  if (m_messageHandler && m_messageHandler(hwnd, msg, wParam, lParam)) return 0;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool QuiraMsgThread::onTimer(UINT_PTR id) {
  if (id != kTimerId || !m_onTimer) return false;
  m_onTimer();
  return true;
}

}  // namespace quira
