#include "quira/QuiraHookMgr.h"

#include <algorithm>

#include "quira/QuiraLogWriter.h"
#include "win32/gdi_draw.h"

namespace quira {

QuiraHookMgr& QuiraHookMgr::instance() {
  static QuiraHookMgr mgr;
  return mgr;
}

QuiraHookMgr::QuiraHookMgr() {
  m_thread.setOnThreadCleanup([this] { uninstallHooksFromThread(); });
}

QuiraHookMgr::~QuiraHookMgr() { m_thread.stop(); }

void CALLBACK QuiraHookMgr::winEventProc(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG idObject, LONG idChild,
                                         DWORD thread, DWORD time) {
  instance().onLocationChange(hook, event, hwnd, idObject, idChild, thread, time);
}

bool QuiraHookMgr::installHooks() {
  QUIRA_LOG(3, "QuiraHookMgr::installHooks");
  if (!m_thread.init()) return false;
  if (m_hook.load() == nullptr) {
    m_thread.invoke([this] {
      if (m_hook.load() != nullptr) return;
      m_hook = SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, nullptr,
                               &QuiraHookMgr::winEventProc, GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    });
  }
  return true;
}

bool QuiraHookMgr::uninstallHooks() {
  QUIRA_LOG(3, "QuiraHookMgr::uninstallHooks");
  if (m_hook.load() != nullptr) {
    if (m_thread.isCurrentThread()) uninstallHooksFromThread();
    else m_thread.post([this] { uninstallHooksFromThread(); });
  }
  m_thread.stop();  // its clean-up removes the hook if the task did not
  return true;
}

void QuiraHookMgr::uninstallHooksFromThread() {
  QUIRA_LOG(3, "QuiraHookMgr::uninstallHooksFromThread");
  if (HWINEVENTHOOK h = m_hook.exchange(nullptr)) UnhookWinEvent(h);
}

bool QuiraHookMgr::addWindow(HWND watched, const QuiraHookRecord& record) {
  std::lock_guard lock(m_lock);
  auto& list = m_windows[watched];
  auto it = std::find_if(list.begin(), list.end(), [&](const QuiraHookRecord& r) { return r.render == record.render; });
  if (it != list.end()) *it = record;
  else list.push_back(record);
  return true;
}

bool QuiraHookMgr::removeWindow(HWND watched, HWND render) {
  std::lock_guard lock(m_lock);
  auto it = m_windows.find(watched);
  if (it == m_windows.end()) return false;
  auto& list = it->second;
  const auto before = list.size();
  list.erase(std::remove_if(list.begin(), list.end(), [&](const QuiraHookRecord& r) { return r.render == render; }),
             list.end());
  const bool removed = list.size() != before;
  if (list.empty()) {
    m_windows.erase(it);
    m_rects.erase(watched);  // a handle reused later starts fresh
  }
  return removed;
}

std::vector<QuiraHookRecord> QuiraHookMgr::recordsOf(HWND watched) {
  std::lock_guard lock(m_lock);
  auto it = m_windows.find(watched);
  return it == m_windows.end() ? std::vector<QuiraHookRecord>{} : it->second;
}

void QuiraHookMgr::onLocationChange(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG idObject, LONG idChild, DWORD,
                                    DWORD) {
  if (event != EVENT_OBJECT_LOCATIONCHANGE || hwnd == nullptr || idObject != OBJID_WINDOW || idChild != CHILDID_SELF ||
      !IsWindow(hwnd) || !IsWindowVisible(hwnd))
    return;
  std::vector<QuiraHookRecord> records;
  RECT now{0, 0, 0, 0};
  GetWindowRect(hwnd, &now);
  {
    std::lock_guard lock(m_lock);
    auto it = m_windows.find(hwnd);
    if (it == m_windows.end()) return;
    records = it->second;
    auto seen = m_rects.find(hwnd);
    if (seen != m_rects.end() && EqualRect(&seen->second, &now)) return;
    m_rects[hwnd] = now;  // the first event of a window always moves its overlays
  }
  // The target's rectangle is read right before each move: a move waits for the overlay's thread,
  // and a later event of the same window can run meanwhile on this thread; a rectangle read before
  // it would put the overlay back where the target was.
  // An event that runs inside the move itself moves the window to the newer place, and this move,
  // which ends after it, would put it back: the window goes again while the target moved during
  // its move.
  auto clientOf = [](HWND target) {
    RECT client{0, 0, 0, 0};
    GetClientRect(target, &client);
    MapWindowPoints(target, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return client;
  };
  auto onTarget = [&clientOf](HWND target, HWND window) {
    RECT client = clientOf(target);
    for (;;) {
      MoveWindow(window, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
      const RECT after = clientOf(target);
      if (EqualRect(&after, &client) || !IsWindow(window)) return;
      client = after;
    }
  };
  for (const QuiraHookRecord& r : records) {
    onTarget(r.target, r.message);
    onTarget(r.target, r.render);
  }
}

}  // namespace quira
