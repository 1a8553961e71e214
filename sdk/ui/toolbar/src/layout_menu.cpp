#include "qevtoolbar/layout_menu.h"

#include <helpers/window.h>
#include <qevsdk/common_info.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/ui_msg_center.h>

namespace {

std::wstring Lang(int id) { return CommonInfo::GetInstance()->GetLangText(id); }

void Queue(int id, intptr_t value) { qevUIMsgCenter::GetInstance().SendMsg(id, nullptr, value, false, 10); }

void Toast(int textId) { qevNotifyMessageManager::GetInstance()->ShowMessage(Lang(textId), 3000, 7, 0); }

}  // namespace

qevLayoutMenu::qevLayoutMenu(HWND anchor, int left, int top, int right, int bottom, int font, int padLeft, int padTop,
                             int padRight, int padBottom, bool shareViewing)
    : m_hAnchorWnd(anchor),
      m_rcButton{left, top, right, bottom},
      m_rcTextPadding{padLeft, padTop, padRight, padBottom},
      m_nFont(font),
      m_bShareViewing(shareViewing) {}

void qevLayoutMenu::StyleItem(DuiLib::CButtonUI* item) {
  if (!item) return;
  item->SetTextPadding(m_rcTextPadding);
  item->SetFont(m_nFont);
  item->SetFixedWidth(m_rcButton.right - m_rcButton.left);
}

void qevLayoutMenu::InitWindow() {
  RECT anchor{};
  ::GetWindowRect(m_hAnchorWnd, &anchor);
  const int y = anchor.bottom + qev::frame::Scaled(1);
  const int x = anchor.left + m_rcButton.left, width = m_rcButton.right - m_rcButton.left;
  const int rowHeight = anchor.bottom - anchor.top;

  m_pMenuContSplit = static_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"menu_cont1"));
  m_pMenuCont = static_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"menu_cont"));
  m_pBtnSplitEqual = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_layout_split_equal_mode"));
  m_pBtnPip = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_layout_pip_mode"));
  m_pBtnSpeaker = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_layout_speaker_mode"));
  m_pBtnSplitScreen = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_layout_splitScreen_mode"));
  m_pBtnSplitScreen1 = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_layout_splitScreen_mode1"));

  auto ci = CommonInfo::GetInstance();
  const bool splitPossible = ci->IsDualDisplay() && IsMultiMonitor();
  const bool splitUsable = splitPossible && !ci->GetSecondScreenFlag() && !ci->IsSelfSharing();
  const bool shortList = ci->GetViewFlag() || ci->GetViewModeFlag();

  // Every item gets its words, the short list's included (it would otherwise show the layout's).
  const std::pair<DuiLib::CButtonUI*, int> texts[] = {{m_pBtnSplitEqual, 100},
                                                      {m_pBtnPip, 101},
                                                      {m_pBtnSpeaker, 102},
                                                      {m_pBtnSplitScreen, 103},
                                                      {m_pBtnSplitScreen1, 104}};
  for (auto& [item, id] : texts)
    if (item) item->SetText(Lang(id).c_str());

  if (!shortList) {
    for (auto* item : {m_pBtnSplitEqual, m_pBtnPip, m_pBtnSpeaker, m_pBtnSplitScreen}) StyleItem(item);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, x, y, width, rowHeight * (splitUsable ? 4 : 3), SWP_SHOWWINDOW);
    SetShareState(m_bShareViewing);
    DuiLib::CShadowUI* s = m_pm.GetShadow();
    s->SetImage(L"./skin/images/black.png");
    s->SetDarkness(255);
    s->SetSharpness(10);
    s->SetShadowCorner({10, 10, 10, 10});
    s->SetSize(10);
    s->ShowShadow(true);
    s->Create(&m_pm);
    return;
  }
  if (m_pMenuContSplit) m_pMenuContSplit->SetVisible(true);
  if (m_pMenuCont) m_pMenuCont->SetVisible(false);
  StyleItem(m_pBtnSplitScreen1);
  if (!splitUsable) {
    ::PostMessageW(m_hWnd, WM_CLOSE, 1, 0);
    return;
  }
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, x, y, width, rowHeight, SWP_SHOWWINDOW);
}

void qevLayoutMenu::SetShareState(bool viewing) {
  m_bShareViewing = viewing;
  if (!m_pBtnSplitEqual) return;
  if (viewing) {
    m_pBtnSplitEqual->SetAttribute(L"foreimage",
                                   L"autopng='true' file='skin/images/split_disable.png'  dest='5,5,27,27' ");
    m_pBtnSplitEqual->SetTextColor(0xA0A0A0);
    m_pBtnSplitEqual->SetAttribute(L"hotbkcolor", L"#FF333333");
  } else {
    m_pBtnSplitEqual->SetAttribute(L"foreimage",
                                   L"autopng='true' file='skin/images/split_equal_mode.png'  dest='5,5,27,27' ");
    m_pBtnSplitEqual->SetTextColor(0xDCDCDC);
    m_pBtnSplitEqual->SetAttribute(L"hotbkcolor", L"#FF5C5C5C");
  }
}

void qevLayoutMenu::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  auto* s = msg.pSender;
  if (s == m_pBtnSplitEqual) {
    if (m_bShareViewing) {
      qevNotifyMessageManager::GetInstance()->ShowMessageStyle0(Lang(20173), 3000, 7, 0);
      return;
    }
    Toast(20032);
    Queue(132181, 1);
  } else if (s == m_pBtnPip) {
    Toast(20033);
    Queue(132181, 2);
  } else if (s == m_pBtnSpeaker) {
    Toast(20034);
    Queue(132181, 0);
  } else if (s == m_pBtnSplitScreen || s == m_pBtnSplitScreen1) {
    Toast(20035);
    Queue(132305, 0);
  }
}

LRESULT qevLayoutMenu::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITMENU:
    case WM_NCCALCSIZE:
      return 0;
    case WM_KILLFOCUS:
      if (ShouldCloseOnKillFocus(reinterpret_cast<HWND>(wParam), m_hWnd)) {
        ::PostMessageW(m_hWnd, WM_CLOSE, 1, 0);
        return 0;
      }
      break;
    case WM_CLOSE:
      ::ShowWindow(m_hWnd, SW_HIDE);
      break;
    default:
      break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}
