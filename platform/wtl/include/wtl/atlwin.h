// Window wrapper, modeless dialogs from in-code templates and the message-map macros of the
// WTL/ATL stand-in (see atlapp.h).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "wtl/atlapp.h"

namespace WTL {

class CWindow {
 public:
  CWindow(HWND h = nullptr) : m_hWnd(h) {}
  operator HWND() const { return m_hWnd; }
  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
  BOOL DestroyWindow() { return ::DestroyWindow(m_hWnd); }
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  CWindow GetDlgItem(int id) const { return CWindow(::GetDlgItem(m_hWnd, id)); }
  BOOL SetWindowText(const std::string& text) { return ::SetWindowTextA(m_hWnd, text.c_str()); }
  std::string GetWindowText() const;
  LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return ::SendMessageW(m_hWnd, msg, wp, lp); }
  BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return ::PostMessageW(m_hWnd, msg, wp, lp); }
  HICON SetIcon(HICON icon, BOOL big = TRUE) {
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
  }
  // Centres the window on its owner, else on the work area of its monitor.
  BOOL CenterWindow(HWND center = nullptr);

  HWND m_hWnd;
};

// A dialog template: the window and its controls, in dialog units (mapped to pixels with the
// base units of the 9 pt interface font, 7 x 15 pixels per 4 x 8 units).
struct DialogItemTemplate {
  std::string className;
  int id = 0;
  std::string text;
  int x = 0, y = 0, cx = 0, cy = 0;
  DWORD style = 0;  // WS_CHILD is added
  DWORD exStyle = 0;
};

struct DialogTemplate {
  std::string caption;
  int cx = 0, cy = 0;
  DWORD style = 0;  // WS_VISIBLE is honoured only by ShowWindow
  std::string fontName;
  int fontPoints = 9;
  std::vector<DialogItemTemplate> items;
};

// The program's dialog resources: registered before a dialog is created from them.
void RegisterDialogTemplate(int resourceId, DialogTemplate tmpl);
const DialogTemplate* FindDialogTemplate(int resourceId);
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

namespace detail {
// Creates the dialog window and its controls; `owner` receives the messages through `proc`.
HWND CreateDialogFromTemplate(const DialogTemplate& tmpl, HWND parent, void* owner,
                              LRESULT (*proc)(void*, HWND, UINT, WPARAM, LPARAM, BOOL&));
void ForgetDialog(HWND hwnd);
}  // namespace detail

// A modeless dialog made from the template T::IDD. T declares a message map.
template <class T>
class CDialogImpl : public CWindow {
 public:
  HWND Create(HWND parent, LPARAM initParam = 0) {
    const DialogTemplate* tmpl = FindDialogTemplate(T::IDD);
    if (!tmpl) return nullptr;
    m_hWnd = detail::CreateDialogFromTemplate(*tmpl, parent, this, &CDialogImpl::dispatch);
    if (!m_hWnd) return nullptr;
    ::SendMessageW(m_hWnd, WM_INITDIALOG, 0, initParam);
    return m_hWnd;
  }
  BOOL IsDialogMessage(MSG* msg) { return ::IsDialogMessageA(m_hWnd, msg); }
  virtual void OnFinalMessage(HWND) {}

 private:
  static LRESULT dispatch(void* self, HWND h, UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) {
    auto* dlg = static_cast<CDialogImpl*>(self);
    LRESULT result = 0;
    handled = static_cast<T*>(dlg)->ProcessWindowMessage(h, msg, wp, lp, result, 0);
    if (msg == WM_NCDESTROY) {
      dlg->m_hWnd = nullptr;
      dlg->OnFinalMessage(h);
    }
    return result;
  }
};

}  // namespace WTL

// Message maps: T::ProcessWindowMessage answers TRUE when a handler took the message.
#define BEGIN_MSG_MAP(theClass)                                                                  \
 public:                                                                                         \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                            DWORD dwMsgMapID = 0) {                                              \
    BOOL bHandled = TRUE;                                                                        \
    (void)hWnd;                                                                                  \
    (void)dwMsgMapID;                                                                            \
    (void)bHandled;

#define MESSAGE_HANDLER(msg, func)                          \
  if (uMsg == (msg)) {                                      \
    bHandled = TRUE;                                        \
    lResult = func(uMsg, wParam, lParam, bHandled);         \
    if (bHandled) return TRUE;                              \
  }

#define COMMAND_ID_HANDLER(id, func)                                                          \
  if (uMsg == WM_COMMAND && (id) == LOWORD(wParam)) {                                         \
    bHandled = TRUE;                                                                          \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                                \
  }

#define COMMAND_HANDLER(id, code, func)                                                       \
  if (uMsg == WM_COMMAND && (id) == LOWORD(wParam) && (code) == HIWORD(wParam)) {             \
    bHandled = TRUE;                                                                          \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                                \
  }

#define END_MSG_MAP() \
  return FALSE;       \
  }
