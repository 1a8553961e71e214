// Native window wrappers: CWindowWnd over a Win32 window, CNotifyWnd with its notification
// queue, and WindowImplBase, the standard window built from a skin layout.
//
// Threading: a window object belongs to the thread that created its window. The object must
// outlive its window; OnFinalMessage runs last and may delete the object.
#pragma once

#include "duilib/UIDlgBuilder.h"

#include <deque>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace DuiLib {

class CWindowWnd {
 public:
  CWindowWnd() = default;
  virtual ~CWindowWnd() = default;

  HWND GetHWND() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  bool RegisterWindowClass();
  bool RegisterSuperclass();

  HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc, HMENU hMenu = nullptr);
  HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x = CW_USEDEFAULT,
              int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT, HMENU hMenu = nullptr);
  HWND CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle = 0, DWORD dwExStyle = 0);
  HWND Subclass(HWND hWnd);
  void Unsubclass();
  void ShowWindow(bool bShow = true, bool bTakeFocus = true);
  // Runs a message loop until this window closes; answers the code given to Close.
  UINT ShowModal();
  // Posts WM_CLOSE with the code as wParam.
  void Close(UINT nRet = IDOK);
  void CenterWindow();
  void SetIcon(UINT nRes);

  LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  void ResizeClient(int cx = -1, int cy = -1);

 protected:
  virtual LPCTSTR GetWindowClassName() const = 0;
  virtual LPCTSTR GetSuperClassName() const { return nullptr; }
  virtual UINT GetClassStyle() const { return 0; }
  virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  virtual void OnFinalMessage(HWND hWnd);

  static LRESULT CALLBACK __WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK __ControlProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd = nullptr;
  WNDPROC m_OldWndProc = DefWindowProc;
  bool m_bSubclassed = false;
};

// Queues every accepted notification and hands them to HandleNotify one per wake-up message
// (WM_APP + 1 with wParam and lParam WM_APP + 1), after the paint manager's handling returned.
class CNotifyWnd : public CWindowWnd, public INotifyUI {
 public:
  static constexpr UINT kWakeUp = WM_APP + 1;

  CNotifyWnd();
  ~CNotifyWnd() override;

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  virtual void HandleNotify(TNotifyUI& msg);
  virtual bool FilterNotify(CDuiString sType);
  void Notify(TNotifyUI& msg) override;

  size_t GetQueuedNotifyCount() const { return m_queue.size(); }

 private:
  struct Queued {
    TNotifyUI msg;
    std::uint64_t serial;  // sender's serial when queued
  };
  std::deque<Queued> m_queue;
};

enum UILIB_RESOURCETYPE { UILIB_FILE = 1, UILIB_ZIP, UILIB_RESOURCE, UILIB_ZIPRESOURCE };

// The standard window: creates its tree from GetSkinFolder()/GetSkinFile() on WM_CREATE and
// routes messages through its handler table, then HandleCustomMessage, the paint manager, the
// notification queue and the default procedure.
class WindowImplBase : public CNotifyWnd, public IMessageFilterUI, public IDialogBuilderCallback {
 public:
  WindowImplBase() = default;
  ~WindowImplBase() override = default;

  virtual void InitWindow() {}
  void OnFinalMessage(HWND hWnd) override;
  // Queues the notification (CNotifyWnd), or routes clicks to OnClick when the pump is on.
  void Notify(TNotifyUI& msg) override;
  // "closebtn" closes with code 1, "minbtn"/"maxbtn"/"restorebtn" send the system commands.
  virtual void OnClick(TNotifyUI& msg);
  // The notify pump: off, so notifications take the queued path of CNotifyWnd.
  virtual bool UseNotifyPump() const { return false; }

  CPaintManagerUI m_pm;

 protected:
  virtual CDuiString GetSkinFolder() = 0;
  virtual CDuiString GetSkinFile() = 0;
  LPCTSTR GetWindowClassName() const override = 0;
  virtual UILIB_RESOURCETYPE GetResourceType() const { return UILIB_FILE; }
  virtual CDuiString GetZIPFileName() const { return CDuiString(); }
  virtual LPCTSTR GetResourceID() const { return _T(""); }
  UINT GetClassStyle() const override { return CS_DBLCLKS; }
  CControlUI* CreateControl(LPCTSTR) override { return nullptr; }
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  virtual LRESULT ResponseDefaultKeyEvent(WPARAM wParam);
  virtual LPCTSTR QueryControlText(LPCTSTR, LPCTSTR) { return nullptr; }

  virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnNcActivate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnNcCalcSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnNcPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnNcLButtonDbClick(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnMouseHover(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnChar(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnLButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnMouseMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LONG GetStyle();
};

}  // namespace DuiLib

#pragma GCC visibility pop
