#include "jix/win_hooks.h"

#include <cstdio>

#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/monitor_manager.h"
#include "jix/win_sys_api.h"

namespace jix {

namespace {

std::string thisText(const void* p) {
  char buf[40];
  std::snprintf(buf, sizeof buf, ", this=%p", p);
  return buf;
}

template <typename T>
std::string ptrText(T p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", reinterpret_cast<const void*>(p));
  return buf;
}

}  // namespace

// ---- WinMsgThread ---------------------------------------------------------------------------

WinMsgThread::~WinMsgThread() {
  stop();
  dropQueued();
}

bool WinMsgThread::init() {
  if (!stopped_.load()) return true;
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&WinMsgThread::windowProc), &module))
    module = GetModuleHandleW(nullptr);
  hInstance_ = module;
  {
    std::lock_guard lock(taskLock_);
    stopped_.store(false);
  }
  try {
    struct StartEvent {
      std::mutex mu;
      std::condition_variable cv;
      bool signalled = false;
    };
    auto started = std::make_shared<StartEvent>();
    auto signal = [started] {
      std::lock_guard lock(started->mu);
      started->signalled = true;
      started->cv.notify_all();
    };
    thread_ = std::thread([this, signal] {
      threadId_.store(GetCurrentThreadId());
      if (initWindow()) {
        signal();
        onThreadRun();
      } else {
        threadId_.store(0);
        signal();
      }
    });
    std::unique_lock lock(started->mu);
    started->cv.wait(lock, [&] { return started->signalled; });
  } catch (const std::exception& e) {
    JIX_LOG(2, std::string("WinMsgThread::init, exception, what=") + e.what() + thisText(this));
    std::lock_guard lock(taskLock_);
    stopped_.store(true);
    return false;
  }
  if (threadId_.load() == 0 || hwnd_.load() == nullptr) {
    try {
      if (thread_.joinable()) thread_.join();
    } catch (...) {
      JIX_LOG(2, "WinMsgThread::init, exception thrown on thread join" + thisText(this));
    }
    std::lock_guard lock(taskLock_);
    stopped_.store(true);
    return false;
  }
  JIX_LOG(3, "WinMsgThread::init, success" + thisText(this));
  return true;
}

bool WinMsgThread::initWindow() {
  className_ = L"jix_msg_thread_wnd_class" + std::to_wstring(threadId_.load());
  WNDCLASSEXW wc{};
  wc.cbSize = 48;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &WinMsgThread::windowProc;
  wc.hInstance = hInstance_;
  wc.lpszClassName = className_.c_str();
  if (RegisterClassExW(&wc) == 0) {
    JIX_LOG(1, "WinMsgThread::initWindow, fialed to register window class, err=" + std::to_string(GetLastError()) +
                   thisText(this));
    return false;
  }
  HWND h = CreateWindowExW(0, className_.c_str(), L"share_msg_thread_wnd", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           hInstance_, nullptr);
  if (h == nullptr) {
    const DWORD err = GetLastError();
    UnregisterClassW(className_.c_str(), hInstance_);
    JIX_LOG(1, "WinMsgThread::initWindow, fialed to create window, err=" + std::to_string(err) + thisText(this));
    return false;
  }
  SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  hwnd_.store(h);
  ShowWindow(h, SW_HIDE);
  return true;
}

LRESULT CALLBACK WinMsgThread::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = IsWindow(hwnd) ? reinterpret_cast<WinMsgThread*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)) : nullptr;
  if (self != nullptr && self->hwnd_.load() == hwnd) {
    if (msg == WM_TIMER) {
      if (wp == kTimerId && self->onTimer) self->onTimer();
      return 0;
    }
    HWND h = hwnd;
    if (self->messageHandler && self->messageHandler(h, msg, wp, lp)) return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void WinMsgThread::onThreadRun() {
  JIX_LOG(3, "WinMsgThread::onThreadRun, enter, tid=" + std::to_string(threadId_.load()) +
                 ", hWnd=" + ptrText(hwnd_.load()) + thisText(this));
  // A thread whose start fails ends without its loop, but its window and class go all the same:
  // the class is named after the thread id, which a later thread of the process may be given.
  const bool started = !onStart || onStart();
  if (started) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.hwnd == nullptr) {
        if (msg.message == kRunTasksMessage) {
          runTasks();
          continue;
        }
        HWND h = nullptr;
        if (messageHandler && messageHandler(h, msg.message, msg.wParam, msg.lParam)) continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (onLoopEnd) onLoopEnd();
  }
  if (HWND h = hwnd_.exchange(nullptr); h != nullptr && IsWindow(h)) {
    SetWindowLongPtrW(h, GWLP_USERDATA, 0);
    DestroyWindow(h);
  }
  UnregisterClassW(className_.c_str(), hInstance_);
  if (!started) return;
  if (onExit) onExit();
  JIX_LOG(3, "WinMsgThread::onThreadRun, leave..." + thisText(this));
}

void WinMsgThread::runTasks() {
  std::unique_lock lock(taskLock_);
  while (!stopped_.load() && !tasks_.empty()) {
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task.fn();
    if (task.completion) task.completion->finish(true);
    lock.lock();
  }
}

bool WinMsgThread::queue(Task task) {
  {
    std::lock_guard lock(taskLock_);
    if (stopped_.load()) return false;
    tasks_.push_back(std::move(task));
  }
  interrupt();
  return true;
}

bool WinMsgThread::postTask(std::function<void()> task) { return queue(Task{std::move(task), nullptr}); }

bool WinMsgThread::sendTask(std::function<void()> task) {
  if (!stopped_.load() && GetCurrentThreadId() == threadId_.load()) {
    task();
    return true;
  }
  auto done = std::make_shared<Completion>();
  if (!queue(Task{std::move(task), done})) return false;
  std::unique_lock lock(done->mu);
  done->cv.wait(lock, [&] { return done->done; });
  return done->ran;
}

void WinMsgThread::interrupt() {
  const DWORD tid = threadId_.load();
  if (tid == 0) return;
  if (!PostThreadMessageW(tid, kRunTasksMessage, 0, 0))
    JIX_LOG(2, "WinMsgThread::interrupt, err=" + std::to_string(GetLastError()) + thisText(this));
}

bool WinMsgThread::postThreadMessage() {
  const DWORD tid = threadId_.load();
  if (tid == 0) return false;
  if (!PostThreadMessageW(tid, kOwnerMessage, 0, 0)) {
    JIX_LOG(2, "WinMsgThread::postThreadMessage, err=" + std::to_string(GetLastError()) + thisText(this));
    return false;
  }
  return true;
}

void WinMsgThread::dropQueued() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(taskLock_);
    dropped.swap(tasks_);
  }
  // Waiting senders are released with false; the tasks themselves never run.
  for (Task& t : dropped)
    if (t.completion) t.completion->finish(false);
}

void WinMsgThread::stop() {
  {
    std::lock_guard lock(taskLock_);
    if (stopped_.load()) return;
    stopped_.store(true);
  }
  JIX_LOG(3, "WinMsgThread::stop" + thisText(this));
  if (!PostThreadMessageW(threadId_.load(), WM_QUIT, 0, 0))
    JIX_LOG(2, "WinMsgThread::stop, failed to post quit message, err=" + std::to_string(GetLastError()) +
                   thisText(this));
  try {
    if (thread_.joinable()) thread_.join();
  } catch (...) {
    JIX_LOG(3, "WinMsgThread::stop, exception thrown" + thisText(this));
  }
  threadId_.store(0);
  onTimer = nullptr;
  dropQueued();
  JIX_LOG(3, "WinMsgThread::stop, done" + thisText(this));
}

// ---- WinHookMgr -----------------------------------------------------------------------------

WinHookMgr& WinHookMgr::instance() {
  struct Made : WinHookMgr {};
  static Made manager;
  return manager;
}

WinHookMgr::WinHookMgr() {
  msgThread.onLoopEnd = [this] { uninstallHooksFromThread(); };
  msgThread.messageHandler = [this](HWND& h, UINT& m, WPARAM& w, LPARAM& l) { return onHookWindowMessage(h, m, w, l); };
  aeroEnabled.store(jix::isAeroEnabled());
}

WinHookMgr::~WinHookMgr() { msgThread.stop(); }

bool WinHookMgr::InstallHooks() {
  JIX_LOG(3, "WinHookMgr::InstallHooks");
  if (!msgThread.init()) return false;
  if (moveSizeHook.load() == nullptr || minimizeHook.load() == nullptr || showHideHook.load() == nullptr ||
      locationHook.load() == nullptr)
    msgThread.sendTask([this] { installHooksOnThread(); });
  aeroEnabled.store(jix::isAeroEnabled());
  return true;
}

void WinHookMgr::installHooksOnThread() {
  JIX_LOG(3, "WinHookMgr::InstallHooksOnThread");
  auto hook = [](std::atomic<HWINEVENTHOOK>& slot, DWORD first, DWORD last) {
    if (slot.load() == nullptr)
      slot.store(SetWinEventHook(first, last, nullptr, &WinHookMgr::eventProc, 0, 0, WINEVENT_OUTOFCONTEXT));
  };
  hook(moveSizeHook, EVENT_SYSTEM_MOVESIZESTART, EVENT_SYSTEM_MOVESIZEEND);
  hook(minimizeHook, EVENT_SYSTEM_MINIMIZESTART, EVENT_SYSTEM_MINIMIZEEND);
  hook(showHideHook, EVENT_OBJECT_SHOW, EVENT_OBJECT_HIDE);
  hook(locationHook, EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE);
}

bool WinHookMgr::UninstallHooks() {
  JIX_LOG(3, "WinHookMgr::UninstallHooks");
  if (moveSizeHook.load() != nullptr || minimizeHook.load() != nullptr || showHideHook.load() != nullptr ||
      locationHook.load() != nullptr) {
    if (GetCurrentThreadId() == msgThread.threadId()) uninstallHooksFromThread();
    else msgThread.postTask([this] { uninstallHooksFromThread(); });
  }
  msgThread.stop();
  windowChanged.store(false);
  return true;
}

void WinHookMgr::uninstallHooksFromThread() {
  JIX_LOG(3, "WinHookMgr::UninstallHooksFromThread");
  for (auto* slot : {&moveSizeHook, &minimizeHook, &showHideHook, &locationHook})
    if (HWINEVENTHOOK h = slot->exchange(nullptr)) UnhookWinEvent(h);
  // What the hooks saw is stale once they stop seeing: windows move unseen, and a handle may come
  // back as another window. Hooks installed again start from what they see then.
  windowTable_.clear();
  pruneAt_ = 64;
}

bool WinHookMgr::isAeroEnabled() const {
  return !msgThread.isStopped() ? aeroEnabled.load() : jix::isAeroEnabled();
}

bool WinHookMgr::onHookWindowMessage(HWND&, UINT& msg, WPARAM&, LPARAM&) {
  if (msg == WM_DWMCOMPOSITIONCHANGED) {
    const bool on = jix::isAeroEnabled();
    aeroEnabled.store(on);
    JIX_LOG(3, "[WinHookMgr::OnHookWindowMessage] Aero mode changed, mode=" + std::to_string(on ? 1 : 0));
  }
  return false;
}

void CALLBACK WinHookMgr::eventProc(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG idObject, LONG idChild, DWORD, DWORD) {
  WinHookMgr& m = instance();
  switch (event) {
    case EVENT_SYSTEM_MOVESIZESTART:
      m.moving.store(true);
      m.movingWindow.store(hwnd);
      return;
    case EVENT_SYSTEM_MOVESIZEEND:
      m.moving.store(false);
      m.movingWindow.store(nullptr);
      return;
    case EVENT_SYSTEM_MINIMIZESTART:
    case EVENT_SYSTEM_MINIMIZEEND: {
      std::lock_guard lock(m.markerLock);
      m.minimizeMarker.store(true);
      m.minimizeMarkerMs = nowMs();
      return;
    }
    default:
      break;
  }
  const bool objectEvent = event >= EVENT_OBJECT_CREATE && event <= EVENT_OBJECT_REORDER;
  if (!objectEvent && event != EVENT_OBJECT_LOCATIONCHANGE) return;
  if (hwnd == nullptr || idObject != OBJID_WINDOW || idChild != CHILDID_SELF || !IsWindow(hwnd) ||
      GetAncestor(hwnd, GA_ROOT) != hwnd)
    return;
  if (event == EVENT_OBJECT_LOCATIONCHANGE && !IsWindowVisible(hwnd)) return;
  m.onWindowEvent(event, hwnd);
}

void WinHookMgr::onWindowEvent(DWORD event, HWND window) {
  if (event == EVENT_OBJECT_LOCATIONCHANGE) {
    if (window == movingWindow.load()) return;
    RECT r{};
    GetWindowRect(window, &r);
    const int64_t now = nowMs();
    auto it = windowTable_.find(window);
    if (it != windowTable_.end()) {
      it->second.lastSeenMs = now;
      const RECT& old = it->second.rect;
      if (old.left == r.left && old.top == r.top && old.right == r.right && old.bottom == r.bottom) return;
      it->second.rect = r;
    } else {
      windowTable_.emplace(window, Seen{r, now});
      // Windows that are gone leave the table, so it grows with the live windows only.
      if (windowTable_.size() >= pruneAt_) {
        for (auto e = windowTable_.begin(); e != windowTable_.end();) {
          if (!IsWindow(e->first)) e = windowTable_.erase(e);
          else ++e;
        }
        pruneAt_ = std::max<std::size_t>(64, 2 * windowTable_.size());
      }
    }
  }
  windowChanged.store(true);
}

// ---- host-side queries ----------------------------------------------------------------------

std::string getConfigFilePath() {
  std::string dir = qev::win32::programFolder();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return {};
  const DWORD attrs = GetFileAttributesA(dir.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return dir + "/jix.ini";
}

int32_t getDisplayRect(int32_t displayId, RECT& out) {
  if (displayId == -1) return -3;
  const MonitorInfo m = MonitorManager::instance().getMonitor(displayId);
  if (m.displayId != displayId) return -9;
  out = m.rect;
  return 0;
}

int32_t getDisplayScale(int32_t displayId, float& out) {
  if (displayId == -1) return -3;
  const MonitorInfo m = MonitorManager::instance().getMonitor(displayId);
  if (m.displayId != displayId) return -9;
  out = m.scale;
  return 0;
}

}  // namespace jix
