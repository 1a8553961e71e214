#include "qevmain/title_bar.h"

#include <qevsdk/helpers.h>
#include <qevsdk/sdk_log.h>

#include "qevmain/main_widget.h"

using qev::frame::Scaled;

namespace {
constexpr const wchar_t* kMaxImage = L"autopng='true' autopng='true' file='skin/images/max_icon.png' dest='4,4,20,20'";
constexpr const wchar_t* kRestoreImage =
    L"autopng='true' autopng='true' file='skin/images/restore_icon.png' dest='4,4,20,20'";

bool IsOneOf(const wchar_t* cls, std::initializer_list<const wchar_t*> names) {
  for (auto* n : names)
    if (wcscmp(cls, n) == 0) return true;
  return false;
}
}  // namespace

qevTitleUIToolbar::qevTitleUIToolbar(qevMeetingMainWidget* owner) : m_owner(owner) { RegisterMsg(kMsgToggleMax); }

qevTitleUIToolbar::~qevTitleUIToolbar() { UnregisterAllMsg(); }

void qevTitleUIToolbar::InitWindow() {
  m_closeButton = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_close"));
  m_maxButton = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_max"));
  m_minButton = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_min"));
  m_meetingInfo = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"meeting_info"));
  m_meetingInfoLeft = m_pm.FindControl(L"ctrl_meeting_info_left");
  m_initialised = true;
  if (m_meetingInfo) m_meetingInfo->SetTextStyle((m_meetingInfo->GetTextStyle() & ~(DT_END_ELLIPSIS | DT_PATH_ELLIPSIS)) | DT_PATH_ELLIPSIS);
  RECT rc{};
  if (m_owner) m_owner->GetClientRect(rc, false);
  ::SetWindowPos(GetHWND(), nullptr, rc.left, rc.top, rc.right - rc.left, Scaled(32),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
}

void qevTitleUIToolbar::SetBarPosition(int left, int top, int right, int bottom, bool updateIcon) {
  (void)bottom;
  ::SetWindowPos(GetHWND(), HWND_BOTTOM, left, top, right - left, Scaled(32), SWP_NOACTIVATE | SWP_SHOWWINDOW);
  if (updateIcon) UpdateMaxButton();
}

void qevTitleUIToolbar::UpdatePosition(const RECT& rc, bool) { SetBarPosition(rc.left, rc.top, rc.right, rc.bottom, true); }

void qevTitleUIToolbar::SetMeetingName(const std::string& utf8) {
  if (m_meetingInfo) m_meetingInfo->SetText(Utf8ToUnicode(utf8).c_str());
}

void qevTitleUIToolbar::SetTitleAlignment(bool centred) {
  if (!m_meetingInfo) return;
  m_meetingInfo->SetAttribute(L"align", centred ? L"center" : L"left");
  if (m_meetingInfoLeft) m_meetingInfoLeft->SetFixedWidth(centred ? 120 : 30);
}

void qevTitleUIToolbar::OnMaxButtonClicked() {
  LOGI << "max button";
  if (m_owner) m_owner->maxorrestorWindow();
}

void qevTitleUIToolbar::UpdateMaxButton() {
  if (!m_maxButton || !m_owner) return;
  const wchar_t* img = ::IsZoomed(m_owner->GetHWND()) ? kRestoreImage : kMaxImage;
  m_maxButton->SetNormalImage(img);
  m_maxButton->SetHotImage(img);
}

void qevTitleUIToolbar::OnMsg(int id, void*, intptr_t) {
  if (id == kMsgToggleMax) OnMaxButtonClicked();
}

LRESULT qevTitleUIToolbar::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_LBUTTONDOWN) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    DuiLib::CControlUI* c = m_pm.FindControl(pt);
    if (c && !IsOneOf(c->GetClass(), {L"Button", L"Option", L"Text"})) {
      if (m_owner) m_owner->StartWindowDrag();
      return ::DefWindowProcW(GetHWND(), uMsg, wParam, lParam);
    }
  } else if (uMsg == WM_LBUTTONDBLCLK) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    DuiLib::CControlUI* c = m_pm.FindControl(pt);
    if (!c || !IsOneOf(c->GetClass(), {L"Button", L"CheckBox", L"Edit", L"RichEdit", L"Slider"})) OnMaxButtonClicked();
    return 0;
  } else if (uMsg == WM_SIZE) {
    UpdateMaxButton();
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevTitleUIToolbar::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  const DuiLib::CDuiString& name = msg.pSender->GetName();
  if (name == L"btn_min") {
    LOGI << "m_pMinButton touched";
    if (m_owner) m_owner->minSizeWindow();
    UpdateMaxButton();
  } else if (name == L"btn_close") {
    LOGI << " type:" << 125 << "action:" << "close app click";
    if (m_owner) m_owner->ShowEndMeetingWidget(true);
  } else if (name == L"btn_max") {
    LOGI << "m_pMaxButton touched";
    OnMaxButtonClicked();
    UpdateMaxButton();
  }
}
