#include "duilib/UIBase.h"

#include <cstdio>

namespace DuiLib {

// ---- CWindowWnd ----

bool CWindowWnd::RegisterWindowClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = GetClassStyle();
  wc.lpfnWndProc = CWindowWnd::__WndProc;
  wc.hInstance = CPaintManagerUI::GetInstance();
  wc.lpszClassName = GetWindowClassName();
  ATOM ret = ::RegisterClassExW(&wc);
  return ret != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool CWindowWnd::RegisterSuperclass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  if (!::GetClassInfoExW(nullptr, GetSuperClassName(), &wc)) {
    if (!::GetClassInfoExW(CPaintManagerUI::GetInstance(), GetSuperClassName(), &wc)) return false;
  }
  m_OldWndProc = wc.lpfnWndProc;
  wc.lpfnWndProc = CWindowWnd::__ControlProc;
  wc.hInstance = CPaintManagerUI::GetInstance();
  wc.lpszClassName = GetWindowClassName();
  ATOM ret = ::RegisterClassExW(&wc);
  return ret != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc, HMENU hMenu) {
  return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, hMenu);
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y, int cx, int cy, HMENU hMenu) {
  if (GetSuperClassName() && !RegisterSuperclass()) return nullptr;
  if (!GetSuperClassName() && !RegisterWindowClass()) return nullptr;
  m_hWnd = ::CreateWindowExW(dwExStyle, GetWindowClassName(), pstrName, dwStyle, x, y, cx, cy, hwndParent, hMenu,
                             CPaintManagerUI::GetInstance(), this);
  return m_hWnd;
}

HWND CWindowWnd::CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle, DWORD dwExStyle) {
  return Create(hwndParent, pstrWindowName, dwStyle, dwExStyle, 0, 0, 0, 0, nullptr);
}

HWND CWindowWnd::Subclass(HWND hWnd) {
  m_OldWndProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(__WndProc)));
  if (!m_OldWndProc) return nullptr;
  m_bSubclassed = true;
  m_hWnd = hWnd;
  ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return m_hWnd;
}

void CWindowWnd::Unsubclass() {
  if (!m_bSubclassed || !::IsWindow(m_hWnd)) return;
  ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_OldWndProc));
  m_OldWndProc = DefWindowProcW;
  m_bSubclassed = false;
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
  if (!::IsWindow(m_hWnd)) return;
  ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
  // The object may be deleted by its final message: keep the handle locally.
  HWND hWnd = m_hWnd;
  if (!::IsWindow(hWnd)) return 0;
  HWND hWndParent = ::GetWindow(hWnd, GW_OWNER);
  ::ShowWindow(hWnd, SW_SHOWNORMAL);
  if (hWndParent) ::EnableWindow(hWndParent, FALSE);
  MSG msg{};
  UINT nRet = 0;
  while (::IsWindow(hWnd) && ::GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_CLOSE && msg.hwnd == hWnd) {
      nRet = UINT(msg.wParam);
      if (hWndParent) {
        ::EnableWindow(hWndParent, TRUE);
        ::SetFocus(hWndParent);
      }
    }
    if (!CPaintManagerUI::TranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    if (msg.message == WM_QUIT) break;
  }
  if (hWndParent) {
    ::EnableWindow(hWndParent, TRUE);
    ::SetFocus(hWndParent);
  }
  if (msg.message == WM_QUIT) ::PostQuitMessage(int(msg.wParam));
  return nRet;
}

void CWindowWnd::Close(UINT nRet) {
  if (!::IsWindow(m_hWnd)) return;
  PostMessage(WM_CLOSE, WPARAM(nRet), 0);
}

void CWindowWnd::CenterWindow() {
  RECT rcDlg{};
  ::GetWindowRect(m_hWnd, &rcDlg);
  RECT rcArea{};
  RECT rcCenter{};
  HWND hWndCenter = ::GetWindow(m_hWnd, GW_OWNER);
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
  rcArea = mi.rcWork;
  if (hWndCenter && ::IsWindowVisible(hWndCenter)) ::GetWindowRect(hWndCenter, &rcCenter);
  else rcCenter = rcArea;
  int w = rcDlg.right - rcDlg.left, h = rcDlg.bottom - rcDlg.top;
  int x = (rcCenter.left + rcCenter.right) / 2 - w / 2;
  int y = (rcCenter.top + rcCenter.bottom) / 2 - h / 2;
  if (x < rcArea.left) x = rcArea.left;
  else if (x + w > rcArea.right) x = rcArea.right - w;
  if (y < rcArea.top) y = rcArea.top;
  else if (y + h > rcArea.bottom) y = rcArea.bottom - h;
  ::SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT nRes) {
  HICON icon = ::LoadIconW(CPaintManagerUI::GetInstance(), MAKEINTRESOURCEW(nRes));
  ::SendMessageW(m_hWnd, WM_SETICON, 1, reinterpret_cast<LPARAM>(icon));
  ::SendMessageW(m_hWnd, WM_SETICON, 0, reinterpret_cast<LPARAM>(icon));
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) { return ::SendMessageW(m_hWnd, uMsg, wParam, lParam); }

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) { return ::PostMessageW(m_hWnd, uMsg, wParam, lParam); }

void CWindowWnd::ResizeClient(int cx, int cy) {
  RECT rc{};
  if (!::GetClientRect(m_hWnd, &rc)) return;
  if (cx != -1) rc.right = cx;
  if (cy != -1) rc.bottom = cy;
  ::AdjustWindowRectEx(&rc, DWORD(::GetWindowLongW(m_hWnd, GWL_STYLE)), FALSE, DWORD(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)));
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::CallWindowProcW(m_OldWndProc, m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND) {}

LRESULT CALLBACK CWindowWnd::__WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* pThis = nullptr;
  if (uMsg == WM_NCCREATE) {
    auto* lpcs = reinterpret_cast<LPCREATESTRUCTW>(lParam);
    pThis = static_cast<CWindowWnd*>(lpcs->lpCreateParams);
    if (pThis) {
      pThis->m_hWnd = hWnd;
      ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pThis));
    }
  } else {
    pThis = reinterpret_cast<CWindowWnd*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (uMsg == WM_NCDESTROY && pThis) {
      LRESULT lRes = ::CallWindowProcW(pThis->m_OldWndProc, hWnd, uMsg, wParam, lParam);
      ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
      if (pThis->m_bSubclassed) pThis->Unsubclass();
      pThis->m_hWnd = nullptr;
      pThis->OnFinalMessage(hWnd);
      return lRes;
    }
  }
  if (pThis) return pThis->HandleMessage(uMsg, wParam, lParam);
  return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK CWindowWnd::__ControlProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return __WndProc(hWnd, uMsg, wParam, lParam);
}

// ---- CNotifyWnd ----

CNotifyWnd::CNotifyWnd() = default;
CNotifyWnd::~CNotifyWnd() = default;

void CNotifyWnd::Notify(TNotifyUI& msg) {
  if (!FilterNotify(msg.sType)) return;
  m_queue.push_back({msg, msg.pSender ? msg.pSender->GetSerial() : 0});
  PostMessage(kWakeUp, kWakeUp, kWakeUp);
}

void CNotifyWnd::HandleNotify(TNotifyUI&) {}

bool CNotifyWnd::FilterNotify(CDuiString) { return true; }

LRESULT CNotifyWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == kWakeUp && wParam == kWakeUp && lParam == LPARAM(kWakeUp)) {
    if (m_queue.empty()) return 0;
    Queued q = std::move(m_queue.front());
    m_queue.pop_front();
    // A sender that was deleted or left its manager since the notification was queued must not
    // be handed out: drop the copy.
    if (q.msg.pSender && !CControlUI::IsAlive(q.msg.pSender, q.serial)) return 0;
    HandleNotify(q.msg);
    return 0;
  }
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

// ---- WindowImplBase ----

void WindowImplBase::OnFinalMessage(HWND hWnd) {
  m_pm.RemovePreMessageFilter(this);
  m_pm.RemoveMessageFilter(this);
  m_pm.RemoveNotifier(this);
  m_pm.ReapObjects(m_pm.GetRoot());
  CNotifyWnd::OnFinalMessage(hWnd);
}

void WindowImplBase::Notify(TNotifyUI& msg) {
  if (UseNotifyPump()) {
    if (msg.sType == _T("click")) OnClick(msg);
    HandleNotify(msg);
    return;
  }
  CNotifyWnd::Notify(msg);
}

void WindowImplBase::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return;
  CDuiString name = msg.pSender->GetName();
  if (name == _T("closebtn")) Close(IDOK);
  else if (name == _T("minbtn")) SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  else if (name == _T("maxbtn")) SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  else if (name == _T("restorebtn")) SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
}

LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
  if (uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    LRESULT r = ResponseDefaultKeyEvent(wParam);
    bHandled = r != FALSE;
    return r;
  }
  return FALSE;
}

LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM wParam) {
  if (wParam == VK_ESCAPE) {
    Close(IDOK);
    return TRUE;
  }
  return FALSE;
}

LONG WindowImplBase::GetStyle() {
  LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  return style & ~LONG(WS_CAPTION);
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  if (::IsIconic(m_hWnd)) bHandled = FALSE;
  return wParam == 0 ? TRUE : FALSE;
}

LRESULT WindowImplBase::OnNcCalcSize(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

LRESULT WindowImplBase::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

LRESULT WindowImplBase::OnNcLButtonDbClick(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
  POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ScreenToClient(m_hWnd, &pt);
  RECT rcClient{};
  ::GetClientRect(m_hWnd, &rcClient);
  constexpr int kCorner = 28;  // a border point this far past the neighbouring border is a corner
  if (!::IsZoomed(m_hWnd)) {
    RECT sb = m_pm.GetSizeBox();
    bool top = pt.y < rcClient.top + sb.top, bottom = pt.y >= rcClient.bottom - sb.bottom;
    bool left = pt.x < rcClient.left + sb.left, right = pt.x >= rcClient.right - sb.right;
    if (top || bottom) {
      if (pt.x < rcClient.left + sb.left + kCorner) return top ? HTTOPLEFT : HTBOTTOMLEFT;
      if (pt.x >= rcClient.right - sb.right - kCorner) return top ? HTTOPRIGHT : HTBOTTOMRIGHT;
      return top ? HTTOP : HTBOTTOM;
    }
    if (left || right) {
      if (pt.y < rcClient.top + sb.top + kCorner) return left ? HTTOPLEFT : HTTOPRIGHT;
      if (pt.y >= rcClient.bottom - sb.bottom - kCorner) return left ? HTBOTTOMLEFT : HTBOTTOMRIGHT;
      return left ? HTLEFT : HTRIGHT;
    }
  }
  RECT rcCaption = m_pm.GetCaptionRect();
  if (pt.x >= rcClient.left + rcCaption.left && pt.x < rcClient.right - rcCaption.right && pt.y >= rcCaption.top &&
      pt.y < rcCaption.bottom) {
    CControlUI* pControl = m_pm.FindControl(pt);
    if (pControl) {
      CDuiString cls = pControl->GetClass();
      if (cls.CompareNoCase(_T("Button")) != 0 && cls.CompareNoCase(_T("Option")) != 0 &&
          cls.CompareNoCase(_T("CheckBox")) != 0 && cls.CompareNoCase(_T("Text")) != 0)
        return HTCAPTION;
    }
  }
  return HTCLIENT;
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
  auto* lpMMI = reinterpret_cast<LPMINMAXINFO>(lParam);
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
  RECT work = mi.rcWork;
  SIZE mn = m_pm.GetMinInfo(), mx = m_pm.GetMaxInfo();
  lpMMI->ptMinTrackSize.x = mn.cx;
  lpMMI->ptMinTrackSize.y = mn.cy;
  lpMMI->ptMaxTrackSize.x = mx.cx ? mx.cx : work.right - work.left;
  lpMMI->ptMaxTrackSize.y = mx.cy ? mx.cy : work.bottom - work.top;
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnMouseWheel(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnMouseHover(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  SIZE szRoundCorner = m_pm.GetRoundCorner();
  if (!::IsIconic(m_hWnd) && wParam != SIZE_MINIMIZED && (szRoundCorner.cx != 0 || szRoundCorner.cy != 0)) {
    RECT rcWnd{};
    ::GetWindowRect(m_hWnd, &rcWnd);
    rcWnd = {0, 0, rcWnd.right - rcWnd.left, rcWnd.bottom - rcWnd.top};
    rcWnd.right++;
    rcWnd.bottom++;
    HRGN hRgn = ::CreateRoundRectRgn(rcWnd.left, rcWnd.top, rcWnd.right, rcWnd.bottom, szRoundCorner.cx, szRoundCorner.cy);
    ::SetWindowRgn(m_hWnd, hRgn, TRUE);
    ::DeleteObject(hRgn);
  }
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnChar(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (wParam == SC_CLOSE) {
    bHandled = TRUE;
    SendMessage(WM_CLOSE);
    return 0;
  }
  BOOL bZoomed = ::IsZoomed(m_hWnd);
  LRESULT lRes = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  if (::IsZoomed(m_hWnd) != bZoomed) {
    CControlUI* pMax = m_pm.FindControl(_T("maxbtn"));
    CControlUI* pRestore = m_pm.FindControl(_T("restorebtn"));
    bool zoomed = ::IsZoomed(m_hWnd) != FALSE;
    if (pMax) pMax->SetVisible(!zoomed);
    if (pRestore) pRestore->SetVisible(zoomed);
  }
  return lRes;
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  LONG styleValue = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  styleValue &= ~LONG(WS_CAPTION);
  ::SetWindowLongW(m_hWnd, GWL_STYLE, styleValue | LONG(WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
  RECT rcClient{};
  ::GetClientRect(m_hWnd, &rcClient);
  ::SetWindowPos(m_hWnd, nullptr, rcClient.left, rcClient.top, rcClient.right - rcClient.left,
                 rcClient.bottom - rcClient.top, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  m_pm.Init(m_hWnd);
  m_pm.AddMessageFilter(this);

  if (CPaintManagerUI::GetResourcePath().IsEmpty())
    CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath() + GetSkinFolder());

  CDialogBuilder builder;
  CControlUI* pRoot = nullptr;
  if (GetResourceType() == UILIB_FILE) pRoot = builder.Create(GetSkinFile(), nullptr, this, &m_pm);
  if (!pRoot) {
    CDuiString text;
    text.Format(_T("%ls 加载资源文件失败"), GetWindowClassName());
    FatalUI(_T("Duilib"), text, 1);
    return -1;
  }
  m_pm.AttachDialog(pRoot);
  m_pm.AddNotifier(this);
  InitWindow();
  return 0;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
LRESULT WindowImplBase::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT lRes = 0;
  BOOL bHandled = TRUE;
  switch (uMsg) {
    case WM_CLOSE: lRes = OnClose(uMsg, wParam, lParam, bHandled); break;
    case WM_DESTROY: lRes = OnDestroy(uMsg, wParam, lParam, bHandled); break;
    case WM_NCACTIVATE: lRes = OnNcActivate(uMsg, wParam, lParam, bHandled); break;
    case WM_NCCALCSIZE: lRes = OnNcCalcSize(uMsg, wParam, lParam, bHandled); break;
    case WM_NCLBUTTONDBLCLK: lRes = OnNcLButtonDbClick(uMsg, wParam, lParam, bHandled); break;
    case WM_NCPAINT: lRes = OnNcPaint(uMsg, wParam, lParam, bHandled); break;
    case WM_NCHITTEST: lRes = OnNcHitTest(uMsg, wParam, lParam, bHandled); break;
    case WM_GETMINMAXINFO: lRes = OnGetMinMaxInfo(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEWHEEL: lRes = OnMouseWheel(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEHOVER: lRes = OnMouseHover(uMsg, wParam, lParam, bHandled); break;
    case WM_SIZE: lRes = OnSize(uMsg, wParam, lParam, bHandled); break;
    case WM_CHAR: lRes = OnChar(uMsg, wParam, lParam, bHandled); break;
    case WM_SYSCOMMAND: lRes = OnSysCommand(uMsg, wParam, lParam, bHandled); break;
    case WM_CREATE: lRes = OnCreate(uMsg, wParam, lParam, bHandled); break;
    case WM_KEYDOWN: lRes = OnKeyDown(uMsg, wParam, lParam, bHandled); break;
    case WM_KILLFOCUS: lRes = OnKillFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_SETFOCUS: lRes = OnSetFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONDOWN: lRes = OnLButtonDown(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONUP: lRes = OnLButtonUp(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEMOVE: lRes = OnMouseMove(uMsg, wParam, lParam, bHandled); break;
    default: bHandled = FALSE; break;
  }
  if (bHandled) return lRes;
  lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  if (bHandled) return lRes;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CNotifyWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace DuiLib
