#include "qevmembers/float_wnd.h"

#include <helpers/ui.h>
#include <helpers/window.h>
#include <qevframe/base_wnd.h>
#include <qevframe/tips.h>
#include <qevsdk/common_info.h>
#include <qevsdk/ui_msg_center.h>

#include <cwchar>

namespace {

using qev::frame::Scaled;

constexpr DWORD kTabWhite = 0xFFFFFFFF;
constexpr DWORD kTabGrey = 0xFFEAEAEA;

void Show(DuiLib::CControlUI* c, bool visible) {
  if (c) c->SetVisible(visible);
}

void SetBk(DuiLib::CControlUI* c, DWORD color) {
  if (c) c->SetBkColor(color);
}

bool IsHeaderControlClass(LPCTSTR cls) {
  for (const wchar_t* name : {L"Button", L"Option", L"Text"})
    if (::wcscasecmp(cls, name) == 0) return true;
  return false;
}

}  // namespace

qevFloatWnd::qevFloatWnd(IQevMainWindow* main) : m_pMainWnd(main) {
  m_nFloatWidth = Scaled(500);
  m_nFloatHeight = Scaled(464);
  m_nDockWidth = Scaled(300);
  RegisterMsg(kMainShownOrHidden);
}

qevFloatWnd::~qevFloatWnd() {
  DestroyAndDeleteWindow(m_pTooltip);
  m_pTooltip = nullptr;
}

HWND qevFloatWnd::MainHwnd() const { return m_pMainWnd ? m_pMainWnd->GetMainHwnd() : nullptr; }

void qevFloatWnd::SetPopupImages() {
  for (DuiLib::COptionUI* b : {m_pBtnPopup, m_pBtnPopupLeft}) {
    if (!b) continue;
    b->SetAttribute(L"normalimage", L"autopng='true' file='skin/images/float_normal.png' dest='1,7,19,25'");
    b->SetAttribute(L"hotimage", L"autopng='true' file='skin/images/float_hover.png' dest='1,7,19,25'");
    b->SetAttribute(L"selectedimage", L"autopng='true' file='skin/images/float_hover.png' dest='1,7,19,25'");
  }
}

void qevFloatWnd::InitWindow() {
  if (!m_pMainWnd) return;
  if (m_bAlwaysFloat) qev::frame::ApplyWindowShadow(m_pm);
  RECT main{};
  if (!::GetWindowRect(MainHwnd(), &main)) return;
  ::SetWindowPos(m_hWnd, nullptr, main.right, main.top, Scaled(300), main.bottom - main.top,
                 SWP_HIDEWINDOW | SWP_NOACTIVATE);

  m_pBtnPopup = static_cast<DuiLib::COptionUI*>(m_pm.FindControl(L"btn_popup"));
  m_pBtnClose = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_close"));
  m_pLblTitle = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"lbl_title"));
  m_pLblTitleMember = m_pm.FindControl(L"lbl_title_member");
  m_pLblTitleChat = m_pm.FindControl(L"lbl_title_chat");
  m_pBtnPopupLeft = static_cast<DuiLib::COptionUI*>(m_pm.FindControl(L"btn_popup_left"));
  m_pBtnCloseLeft = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_close_left"));
  m_pLblEmptyLeft = m_pm.FindControl(L"lbl_empty_left");
  m_pLblEmptyRight = m_pm.FindControl(L"lbl_empty_right");
  m_pLayoutLeft = static_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"layout_left"));
  m_pLayoutRight = static_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"layout_right"));

  auto ci = CommonInfo::GetInstance();
  if (m_pLblTitleMember) m_pLblTitleMember->SetText(ci->GetLangText(305).c_str());
  if (m_pLblTitleChat) m_pLblTitleChat->SetText(ci->GetLangText(306).c_str());
  if (m_pLblTitle) m_pLblTitle->SetText(ci->GetLangText(306).c_str());
  Show(m_pBtnPopup, false);
  Show(m_pBtnClose, false);
  if (m_bAlwaysFloat) SetPopupImages();

  ::SetWindowLongW(m_hWnd, GWL_STYLE, ::GetWindowLongW(m_hWnd, GWL_STYLE) & ~WS_CAPTION);
  HICON icon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101));
  ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  SetTaskbarButtonVisible(m_hWnd, false);
}

void qevFloatWnd::SetFloat(bool bFloat, bool bExtendMain) {
  if (!m_pBtnPopup || !m_pBtnPopupLeft || !m_pMainWnd || !m_pLblTitle) return;
  m_pLblTitle->SetAttribute(L"align", bFloat ? L"center" : L"left");
  m_bFloat = bFloat;
  const std::wstring tip = CommonInfo::GetInstance()->GetLangToolTip(bFloat ? 20030 : 20031);
  m_pBtnPopup->SetToolTip(tip.c_str());
  m_pBtnPopupLeft->SetToolTip(tip.c_str());
  SetTaskbarButtonVisible(m_hWnd, IsFloat());

  const HWND main = MainHwnd();
  if (bFloat) {
    ::SetParent(m_hWnd, nullptr);
    if (::IsIconic(main)) {
      ::MoveWindow(m_hWnd, 0, 0, m_nFloatWidth, m_nFloatHeight, FALSE);
      CenterWindowOnMonitorDefault(m_hWnd);
    } else {
      RECT r{};
      ::GetWindowRect(main, &r);
      const int x = r.left + ((r.right - r.left) - m_nFloatWidth) / 2;
      const int y = r.top + ((r.bottom - r.top) - m_nFloatHeight) / 2;
      ::MoveWindow(m_hWnd, x, y, m_nFloatWidth, m_nFloatHeight, FALSE);
    }
  } else {
    RECT c{};
    ::GetClientRect(main, &c);
    const RECT b = m_pMainWnd->GetSizeBox();
    const int cw = c.right - c.left, ch = c.bottom - c.top;
    if (bExtendMain)
      ::SetWindowPos(main, nullptr, 0, 0, cw + m_nDockWidth, ch, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    int x = c.right - b.right;
    if (!bExtendMain) x -= m_nDockWidth;
    ::SetParent(m_hWnd, main);
    ::MoveWindow(m_hWnd, x, c.top + b.top, m_nDockWidth, ch - b.top - b.bottom, TRUE);
  }
  m_pLblTitle->SetAttribute(L"font", IsFloat() ? L"16" : L"12");
  m_pm.GetShadow()->DisableShadow(!IsFloat());
}

void qevFloatWnd::SetDualTitle(bool bDual, bool bMemberTab) {
  m_bDualTitle = bDual;
  if (bDual) {
    Show(m_pLayoutLeft, true);
    Show(m_pLblTitle, false);
    Show(m_pLblTitleMember, true);
    Show(m_pLblTitleChat, true);
    SelectTab(bMemberTab);
    return;
  }
  for (DuiLib::CControlUI* c : {static_cast<DuiLib::CControlUI*>(m_pLayoutLeft), m_pLblTitleMember, m_pLblTitleChat,
                                static_cast<DuiLib::CControlUI*>(m_pBtnPopupLeft),
                                static_cast<DuiLib::CControlUI*>(m_pBtnCloseLeft), m_pLblEmptyLeft, m_pLblEmptyRight})
    Show(c, false);
  Show(m_pLblTitle, true);
  Show(m_pBtnClose, true);
  Show(m_pBtnPopup, m_bMainVisible);
}

void qevFloatWnd::SelectTab(bool bMemberTab) {
  m_bMemberTab = bMemberTab;
  const DWORD member = bMemberTab ? kTabWhite : kTabGrey;
  const DWORD chat = bMemberTab ? kTabGrey : kTabWhite;
  SetBk(m_pLblTitleMember, member);
  SetBk(m_pLblTitleChat, chat);
  Show(m_pBtnPopupLeft, bMemberTab && m_bMainVisible);
  Show(m_pBtnCloseLeft, bMemberTab);
  Show(m_pBtnPopup, !bMemberTab && m_bMainVisible);
  Show(m_pBtnClose, !bMemberTab);
  if (bMemberTab) {
    Show(m_pLblEmptyLeft, false);
    SetBk(m_pLblEmptyRight, kTabGrey);
    Show(m_pLblEmptyRight, true);
  } else {
    SetBk(m_pLblEmptyLeft, kTabGrey);
    Show(m_pLblEmptyLeft, true);
    Show(m_pLblEmptyRight, false);
  }
  SetBk(m_pLayoutLeft, member);
  SetBk(m_pLayoutRight, chat);
}

void qevFloatWnd::SetMemberTitle(const std::wstring& text) {
  if (m_pLblTitleMember) m_pLblTitleMember->SetText(text.c_str());
}

void qevFloatWnd::SetTitle(const std::wstring& text) {
  if (m_bDualTitle) {
    if (m_pLblTitleMember) m_pLblTitleMember->SetText(text.c_str());
    if (m_pLblTitle) {
      m_pLblTitle->SetVisible(false);
      m_pLblTitle->SetText(text.c_str());
    }
  } else if (m_pLblTitle) {
    m_pLblTitle->SetText(text.c_str());
    m_pLblTitle->SetVisible(true);
    ::SetWindowTextW(m_hWnd, text.c_str());
  }
}

bool qevFloatWnd::IsInCaption() {
  POINT pt{};
  ::GetCursorPos(&pt);
  ::ScreenToClient(m_hWnd, &pt);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  const RECT& cap = m_pm.GetCaptionRect();
  if (pt.x < client.left + cap.left || pt.x >= client.right - cap.right || pt.y < cap.top || pt.y >= cap.bottom)
    return false;
  DuiLib::CControlUI* c = m_pm.FindControl(pt);
  return c && !IsHeaderControlClass(c->GetClass());
}

LRESULT qevFloatWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_NCHITTEST:
      return IsFloat() && IsInCaption() ? HTCAPTION : HTCLIENT;
    case WM_LBUTTONDOWN:
      if (!IsFloat()) {
        if (m_pMainWnd) ForceForegroundWindow(MainHwnd(), true);
        if (IsInCaption()) {
          m_bDragging = true;
          ::GetCursorPos(&m_ptDragLast);
        }
      }
      break;
    case WM_MOUSEMOVE:
      if (IsFloat()) break;
      if (m_bDragging) {
        POINT pt{};
        ::GetCursorPos(&pt);
        RECT r{};
        if (::GetWindowRect(MainHwnd(), &r))
          ::MoveWindow(MainHwnd(), r.left + pt.x - m_ptDragLast.x, r.top + pt.y - m_ptDragLast.y, r.right - r.left,
                       r.bottom - r.top, FALSE);
        m_ptDragLast = pt;
        return 0;
      }
      if (IsInCaption()) return 0;
      break;
    case WM_LBUTTONUP:
    case WM_MOUSELEAVE:
      m_bDragging = false;
      break;
    case WM_LBUTTONDBLCLK:
      if (IsInCaption()) {
        qevUIMsgCenter::GetInstance().SendMsg(kMaximizeOrRestoreMain, nullptr, 0, true, 0);
        return 0;
      }
      break;
    default:
      break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevFloatWnd::HandleNotify(DuiLib::TNotifyUI& msg) {
  const std::wstring type = msg.sType.GetData();
  DuiLib::CControlUI* s = msg.pSender;
  if (type == L"selectchanged" && s && (s == m_pBtnPopup || s == m_pBtnPopupLeft)) {
    // The option buttons act as push buttons: the main window moves the page, 10 ms later.
    qevUIMsgCenter::GetInstance().SendMsg(QEV_FloatDockBtnClicked, FloatDockPayload(), m_bAlwaysFloat ? 0 : 1, false, 10);
    for (DuiLib::COptionUI* b : {m_pBtnPopup, m_pBtnPopupLeft})
      if (b) b->Selected(false, false);
    m_bFloat = m_bAlwaysFloat;
    if (m_bAlwaysFloat) SetPopupImages();
    return;
  }
  if (type == L"selectchanged") return;
  if (type == L"customizetooltips") {
    if (!s) {
      if (m_pTooltip) ::ShowWindow(m_pTooltip->GetHWND(), SW_HIDE);
      return;
    }
    if (!m_pTooltip) {
      m_pTooltip = new qevCustomizeTooltip;
      m_pTooltip->Create(m_hWnd, L"tool tips", 0, WS_EX_TOPMOST);
    }
    CustomizeTooltipInfo info;
    info.text = s->GetToolTip().GetData();
    info.paddingLeft = 5, info.paddingTop = 2, info.paddingRight = 6, info.paddingBottom = 2;
    info.fontSize = 12;
    info.textColor = static_cast<int32_t>(0xFF333333);
    info.bkColor1 = 0xFFFFFFFF;
    info.bkColor2 = 0x30EEEEEE;
    info.bkColor3 = 0x80EEEEEE;
    info.borderSize = 2;
    info.round = 2;
    info.show = true;
    m_pTooltip->ShowTooltip(info);
    RECT r = s->GetPos();
    OffsetRectByWindow(m_hWnd, r);
    RECT c{};
    ::GetClientRect(m_pTooltip->GetHWND(), &c);
    ::SetWindowPos(m_pTooltip->GetHWND(), nullptr, r.left + Scaled(-90), r.bottom + Scaled(1) + Scaled(140),
                   c.right - c.left, c.bottom - c.top, SWP_SHOWWINDOW | SWP_NOZORDER);
    return;
  }
  if (s && s == m_pLblTitleChat) {
    SelectTab(false);
    qevUIMsgCenter::GetInstance().SendMsg(kChatTabChosen, nullptr, 0, true, 0);
  } else if (s && s == m_pLblTitleMember) {
    SelectTab(true);
    qevUIMsgCenter::GetInstance().SendMsg(kMemberTabChosen, nullptr, 0, true, 0);
  }
}

void qevFloatWnd::ShowPopupOfHeader() {
  if (!m_bDualTitle) Show(m_pBtnPopup, m_bMainVisible);
  else if (m_bMemberTab) Show(m_pBtnPopupLeft, m_bMainVisible);
  else Show(m_pBtnPopup, m_bMainVisible);
}

void qevFloatWnd::OnMsg(int id, void*, intptr_t) {
  if (id != kMainShownOrHidden) return;
  m_bMainVisible = m_pMainWnd && ::IsWindowVisible(MainHwnd());
  ShowPopupOfHeader();
}
