// WTL/ATL stand-in: the module object with its per-thread message loops, the message loop with
// message filters and idle handlers, a window wrapper, modeless dialogs made from in-code
// templates, message-map macros and the "open file" chooser. Over the Win32 stand-in; headless.
// Text is UTF-8 (the "A" side of the Win32 stand-in).
//
// Threading: CAppModule may be used from any thread (its table is locked). A CMessageLoop and the
// windows it pumps belong to the thread that runs it; filters and idle handlers are added and
// removed on that thread.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace WTL {

class CMessageFilter {
 public:
  virtual ~CMessageFilter() = default;
  // TRUE when the message was handled and must not be dispatched.
  virtual BOOL PreTranslateMessage(MSG* pMsg) = 0;
};

class CIdleHandler {
 public:
  virtual ~CIdleHandler() = default;
  virtual BOOL OnIdle() = 0;
};

class CMessageLoop {
 public:
  virtual ~CMessageLoop() = default;
  BOOL AddMessageFilter(CMessageFilter* filter);
  BOOL RemoveMessageFilter(CMessageFilter* filter);
  BOOL AddIdleHandler(CIdleHandler* handler);
  BOOL RemoveIdleHandler(CIdleHandler* handler);
  // Pumps until WM_QUIT and answers its wParam. When the queue is empty after a message that is
  // not an idle-neutral one (mouse move, paint, system timer), the idle handlers run once.
  int Run();
  // Asks the filters in the reverse order of registration; the first TRUE ends the search.
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  virtual BOOL OnIdle(int idleCount);
  static BOOL IsIdleMessage(const MSG* pMsg);

 protected:
  std::vector<CMessageFilter*> m_filters;
  std::vector<CIdleHandler*> m_idleHandlers;
  MSG m_msg{};
};

class CAppModule {
 public:
  HRESULT Init(void* objectMap, HINSTANCE instance);
  void Term();
  // One loop per thread; FALSE when the calling thread has one already.
  BOOL AddMessageLoop(CMessageLoop* loop);
  BOOL RemoveMessageLoop();
  CMessageLoop* GetMessageLoop(DWORD threadId = GetCurrentThreadId()) const;
  HINSTANCE GetModuleInstance() const { return m_instance; }

 private:
  mutable std::mutex m_lock;
  std::map<DWORD, CMessageLoop*> m_loops;
  HINSTANCE m_instance = nullptr;
};

}  // namespace WTL
