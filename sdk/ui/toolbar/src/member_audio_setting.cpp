#include "qevtoolbar/member_audio_setting.h"

#include <qevframe/tips.h>
#include <qevsdk/common_info.h>
#include <qevsdk/qev_meeting_engine.h>

namespace {
Halvora::IQevMeetingService* Service() { return Halvora::qevMeetingEngine::GetInstance()->GetMeetingService(); }

void SetText(DuiLib::CControlUI* c, int id) {
  if (c) c->SetText(CommonInfo::GetInstance()->GetLangText(id).c_str());
}
}  // namespace

qevMemberAudioSettingWnd::qevMemberAudioSettingWnd(int left, int top, int right, int bottom)
    : m_rcAnchor{left, top, right, bottom} {
  RegisterMsg(132115);
}

qevMemberAudioSettingWnd::~qevMemberAudioSettingWnd() { UnregisterAllMsg(); }

DuiLib::CDuiString qevMemberAudioSettingWnd::GetSkinFile() {
  return CommonInfo::GetInstance()->IsAtomSdkMode() == 1 ? L"./skin/layout/member_audio_setting_atom.xml"
                                                         : L"./skin/layout/member_audio_setting.xml";
}

void qevMemberAudioSettingWnd::InitWindow() {
  qev::frame::ApplyWindowShadow(m_pm);
  RECT r{};
  ::GetWindowRect(m_hWnd, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  ::MoveWindow(m_hWnd, m_rcAnchor.right - w, m_rcAnchor.top - h - qev::frame::Scaled(4), w, h, TRUE);
  auto opt = [&](const wchar_t* n) { return static_cast<DuiLib::COptionUI*>(m_pm.FindControl(n)); };
  m_pChkMuteJoin = opt(L"chk_mute_join");
  m_pChkUnmuteBySelf = opt(L"chk_unmute_by_self");
  m_pChkAllIn = opt(L"chk_all_in");
  m_pChkInviteIn = opt(L"chk_invite_in");
  m_pChkWaitingRoom = opt(L"chk_open_waiting_room");
  m_pLblTips = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"lbl_tips"));
  m_pLblTips2 = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"lbl_tips2"));
  SetText(m_pLblTips, 260);
  SetText(m_pChkMuteJoin, 261);
  SetText(m_pChkUnmuteBySelf, 262);
  SetText(m_pChkWaitingRoom, 263);
  SetText(m_pLblTips2, 264);
  SetText(m_pChkAllIn, 265);
  SetText(m_pChkInviteIn, 266);
  if (auto* s = Service()) {
    if (m_pChkUnmuteBySelf) m_pChkUnmuteBySelf->Selected(s->GetOpenMicBySelf(), false);
    if (m_pChkMuteJoin) m_pChkMuteJoin->Selected(s->GetCloseMicWhenJoin(), false);
    m_bAllIn = s->GetAllowJoinPermission() == Halvora::kJoinFree;
    m_bInviteIn = !m_bAllIn;
    if (m_pChkAllIn) m_pChkAllIn->Selected(m_bAllIn, false);
    if (m_pChkInviteIn) m_pChkInviteIn->Selected(m_bInviteIn, false);
    if (m_pChkWaitingRoom) m_pChkWaitingRoom->Selected(CommonInfo::GetInstance()->IsWaitingRoomEnabled(), false);
  }
}

void qevMemberAudioSettingWnd::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"selectchanged" || !msg.pSender) return;
  auto* s = Service();
  auto* sender = static_cast<DuiLib::COptionUI*>(msg.pSender);
  const bool selected = sender->IsSelected();
  if (sender == m_pChkMuteJoin && s) s->SetCloseMicWhenJoin(selected);
  if (sender == m_pChkUnmuteBySelf && s) s->SetOpenMicBySelf(selected);
  // The join pair as radio buttons: both set quietly, then the flags, so one click switches the
  // choice and exactly one stays selected whether or not the layout groups them.
  if (sender == m_pChkAllIn || sender == m_pChkInviteIn) {
    // A deselection (a click on the active option) keeps the current choice.
    const bool allIn = selected ? sender == m_pChkAllIn : m_bAllIn;
    if (m_pChkAllIn) m_pChkAllIn->Selected(allIn, false);
    if (m_pChkInviteIn) m_pChkInviteIn->Selected(!allIn, false);
    m_bAllIn = allIn;
    m_bInviteIn = !allIn;
  } else if (sender == m_pChkWaitingRoom) {
    if (selected) {
      if (s) s->OpenWaitingRoom(0);
    } else {
      qevUIMsgCenter::GetInstance().SendMsg(132325, nullptr, 0, false, 10);
    }
  }
  if (s) s->SetAllowJoinPermission(m_pChkAllIn && m_pChkAllIn->IsSelected() ? Halvora::kJoinFree : Halvora::kJoinOnlyInvite);
}

LRESULT qevMemberAudioSettingWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_KILLFOCUS) {
    if (auto* s = Service()) s->UploadSettings();
    ::PostMessageW(m_hWnd, WM_CLOSE, 1, 1);
    return 0;
  }
  return qevShadeTransWnd::HandleMessage(uMsg, wParam, lParam);
}

void qevMemberAudioSettingWnd::OnMsg(int id, void*, intptr_t) {
  if (id == 132115 && m_hWnd) ::PostMessageW(m_hWnd, WM_CLOSE, 1, 1);
}
