// Keeps every overlay of the process on its target window: one out-of-context WinEvent hook for
// location changes of this process's windows, received on a message thread of its own, and for
// each watched window the overlays (render, message and target windows) that follow it. When a
// watched window's rectangle really changed, each of its overlays is moved onto its target's
// client area.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "quira/QuiraMsgThread.h"

namespace quira {

struct QuiraHookRecord {
  HWND render = nullptr;
  HWND message = nullptr;
  HWND target = nullptr;
};

class QuiraHookMgr {
 public:
  static QuiraHookMgr& instance();

  QuiraHookMgr();
  virtual ~QuiraHookMgr();
  QuiraHookMgr(const QuiraHookMgr&) = delete;
  QuiraHookMgr& operator=(const QuiraHookMgr&) = delete;

  // False when the manager thread cannot be started.
  bool installHooks();
  // Removes the hook and stops the manager thread; always true.
  bool uninstallHooks();
  void uninstallHooksFromThread();
  // Adds the overlay under the watched window; a later record of the same render window replaces
  // the earlier one. Always true.
  bool addWindow(HWND watched, const QuiraHookRecord& record);
  // Removes the overlay of that render window from the watched window; true when one was there.
  bool removeWindow(HWND watched, HWND render);
  void onLocationChange(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG idObject, LONG idChild, DWORD thread,
                        DWORD time);

  // For tests: the overlays watched under a window, and whether the hook is in.
  std::vector<QuiraHookRecord> recordsOf(HWND watched);
  bool hooked() const { return m_hook != nullptr; }

 private:
  static void CALLBACK winEventProc(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG idObject, LONG idChild,
                                    DWORD thread, DWORD time);

  std::atomic<HWINEVENTHOOK> m_hook{nullptr};
  QuiraMsgThread m_thread;
  std::mutex m_lock;
  std::map<HWND, std::vector<QuiraHookRecord>> m_windows;
  // Last rectangle seen per watched window (under m_lock: removals come from other threads).
  std::unordered_map<HWND, RECT> m_rects;
};

}  // namespace quira
