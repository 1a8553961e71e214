#include "qevmain/leave_end.h"

#include <qevsdk/common_info.h>
#include <qevsdk/sdk_log.h>

#include "qevmain/main_widget.h"

using namespace qev::mainui;

qevLeaveEndMeetingWidget::qevLeaveEndMeetingWidget(qevMeetingMainWidget* owner) : m_owner(owner) {
  RegisterMsg(132115);
  RegisterMsg(132114);
}

qevLeaveEndMeetingWidget::~qevLeaveEndMeetingWidget() { UnregisterAllMsg(); }

void qevLeaveEndMeetingWidget::InitWindow() {
  RECT owner{}, client{};
  if (m_owner) ::GetWindowRect(m_owner->GetHWND(), &owner);
  if (!::GetClientRect(GetHWND(), &client)) return;
  LONG style = ::GetWindowLongW(GetHWND(), GWL_STYLE);
  ::SetWindowLongW(GetHWND(), GWL_STYLE, style & ~WS_CAPTION);
  m_width = client.right - client.left;
  m_height = client.bottom - client.top;
  ::SetWindowPos(GetHWND(), nullptr, owner.left + (owner.right - owner.left - m_width) / 2,
                 owner.top + (owner.bottom - owner.top - m_height) / 2, m_width, m_height,
                 SWP_HIDEWINDOW | SWP_NOZORDER | SWP_NOACTIVATE);
  m_leaveBox = static_cast<DuiLib::CCheckBoxUI*>(m_pm.FindControl(L"checkbox_leave_meeting"));
  m_endBox = static_cast<DuiLib::CCheckBoxUI*>(m_pm.FindControl(L"checkbox_end_meeting"));
  auto ci = CommonInfo::GetInstance();
  const std::pair<const wchar_t*, int> texts[] = {
      {L"meeting_end_info", 110},    {L"meeting_leave_info", 111}, {L"checkbox_leave_meeting", 112},
      {L"leave_meeting_brief", 113}, {L"checkbox_end_meeting", 114}, {L"end_meeting_brief", 115},
      {L"leave_meeting_tips", 116},  {L"btn_cancel", 117},          {L"btn_end_meeting", 118}};
  for (auto& [name, id] : texts)
    if (auto* c = m_pm.FindControl(name)) c->SetText(ci->GetLangText(id).c_str());
  auto* shadow = m_pm.GetShadow();
  shadow->ShowShadow(true);
  shadow->SetImage(L"./skin/images/shadow1.png");
  shadow->SetDarkness(255);
  shadow->SetShadowCorner(RECT{10, 10, 10, 10});
  shadow->SetSize(10);
}

void qevLeaveEndMeetingWidget::SetMode(int mode) {
  m_placementFlags = mode;
  if (mode == 5) {
    UpdateParts();
    ::ShowWindow(GetHWND(), SW_SHOWNORMAL);
    ::SetFocus(GetHWND());
  } else if (GetHWND() && ::IsWindow(GetHWND())) {
    ::PostMessageW(GetHWND(), WM_CLOSE, 0, 0);
  }
}

void qevLeaveEndMeetingWidget::UpdateParts() {
  bool host = CommonInfo::GetInstance()->IsHost();
  for (auto* name : {L"container_end_meeting_tips", L"container_end_title"})
    if (auto* c = m_pm.FindControl(name)) c->SetVisible(host);
  for (auto* name : {L"container_leave_meeting_tips", L"container_leave_title"})
    if (auto* c = m_pm.FindControl(name)) c->SetVisible(!host);
}

void qevLeaveEndMeetingWidget::CenterOnOwner() {
  if (!m_owner) return;
  RECT owner{};
  ::GetWindowRect(m_owner->GetHWND(), &owner);
  ::SetWindowPos(GetHWND(), HWND_TOPMOST, owner.left + (owner.right - owner.left - m_width) / 2,
                 owner.top + (owner.bottom - owner.top - m_height) / 2, m_width, m_height, UINT(m_placementFlags));
}

void qevLeaveEndMeetingWidget::OnMsg(int id, void*, intptr_t) {
  if (id == 132114 || id == 132115) UpdateParts();
}

void qevLeaveEndMeetingWidget::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (!msg.pSender) return;
  const DuiLib::CDuiString& name = msg.pSender->GetName();
  if (msg.sType == L"click") {
    if (name == L"btn_cancel") {
      if (m_owner) ::PostMessageW(m_owner->GetHWND(), kMsgCloseLeaveEnd, 0, 0);
    } else if (name == L"btn_end_meeting") {
      // Ending for everyone needs the host: a participant's choice only leaves.
      bool end = m_endBox && m_endBox->IsSelected() && CommonInfo::GetInstance()->IsHost();
      HWND owner = m_owner ? m_owner->GetHWND() : nullptr;
      ::SendMessageW(GetHWND(), WM_CLOSE, 0, 0);
      if (owner) ::PostMessageW(owner, end ? kMsgEndForAll : kMsgLeave, 0, 0);
    }
  } else if (msg.sType == L"selectchanged") {
    if (name == L"checkbox_leave_meeting" && m_leaveBox) {
      if (m_leaveBox->IsSelected()) {
        if (m_endBox) m_endBox->Selected(false, true);
        m_leaveSelected = true;
        m_endSelected = false;
      } else if (m_leaveSelected) {
        m_leaveBox->Selected(true, false);
      }
    } else if (name == L"checkbox_end_meeting" && m_endBox) {
      if (m_endBox->IsSelected()) {
        if (m_leaveBox) m_leaveBox->Selected(false, true);
        m_endSelected = true;
        m_leaveSelected = false;
      } else if (m_endSelected) {
        m_endBox->Selected(true, false);
      }
    }
  }
}
