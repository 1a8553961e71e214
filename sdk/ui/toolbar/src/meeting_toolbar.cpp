#include "qevtoolbar/meeting_toolbar.h"

#include <helpers/log.h>
#include <helpers/window.h>
#include <qevframe/message_widget.h>
#include <qevframe/tips.h>
#include <qevframe/tips_frame.h>
#include <qevsdk/member_list.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevtiles/toolbar_controls.h>

#include <cmath>

namespace {

constexpr int kToolbarHeight = 54;
constexpr const wchar_t* kRedTip = L"autopng='true' file='skin/images/red_tip.png' restype='0' dest='46,1,54,9'";

template <typename T>
T* Find(DuiLib::CPaintManagerUI& pm, const wchar_t* name) {
  return static_cast<T*>(pm.FindControl(name));
}

void SetVisible(DuiLib::CControlUI* c, bool v) {
  if (c) c->SetVisible(v);
}

void SetText(DuiLib::CControlUI* c, int textId) {
  if (c) c->SetText(CommonInfo::GetInstance()->GetLangText(textId).c_str());
}

bool OwnerRect(HWND owner, RECT& rc) { return owner && ::GetWindowRect(owner, &rc); }

}  // namespace

const std::vector<int>& qevMeetingUIToolbar::UIMessageIds() {
  static const std::vector<int> ids = {132101, 132103, 132102, 132104, 132105, 132106, 132107, 132108, 132133,
                                       132138, 132184, 132185, 132197, 132209, 132214, 132232, 132233, 132242,
                                       132241, 132115, 132114, 132252, 132323, 132324, 132262, 197638};
  return ids;
}

qevMeetingUIToolbar::qevMeetingUIToolbar(std::shared_ptr<qevToolbarHost> owner, bool, bool newMeeting, bool micMuted,
                                         bool speakerOff, bool cameraOff, bool handUp)
    : m_owner(std::move(owner)),
      m_bAudioStateMute(micMuted),
      m_bSoundStateMute(speakerOff),
      m_bVideoStateMute(cameraOff),
      m_bHandUp(handUp),
      m_bNewMeeting(newMeeting) {
  for (int id : UIMessageIds()) RegisterMsg(id);
}

qevMeetingUIToolbar::~qevMeetingUIToolbar() {
  if (m_shareToolbar) {
    HWND h = m_shareToolbar->GetHWND();
    if (h && ::IsWindow(h)) ::DestroyWindow(h);
    delete m_shareToolbar;
    m_shareToolbar = nullptr;
  }
  DestroyAndDeleteWindow(m_popupMenu);
  m_popupMenu = nullptr;
  DestroyAndDeleteWindow(m_requestMicPrompt);
  m_requestMicPrompt = nullptr;
  DestroyAndDeleteWindow(m_bubbleWnd);
  m_bubbleWnd = nullptr;
  DestroyAndDeleteWindow(m_micTooltip);
  m_micTooltip = nullptr;
  DestroyAndDeleteWindow(m_toolTip);
  m_toolTip = nullptr;
  DestroyAndDeleteWindow(m_recordPrompt);
  m_recordPrompt = nullptr;
  DestroyAndDeleteWindow(m_noPermitMicWnd);
  m_noPermitMicWnd = nullptr;
  UnregisterAllMsg();
}

DuiLib::CWindowWnd* qevMeetingUIToolbar::GetNoPermitMicWnd() const { return m_noPermitMicWnd; }

HWND qevMeetingUIToolbar::CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) {
  return Create(parent, name, style, exStyle);
}

DuiLib::CDuiString qevMeetingUIToolbar::GetSkinFile() {
  return CommonInfo::GetInstance()->IsAtomSdkMode() == 1 ? L"./skin/layout/meetingui_toolbar_frame_atom.xml"
                                                         : L"./skin/layout/meetingui_toolbar_frame.xml";
}

DuiLib::CControlUI* qevMeetingUIToolbar::CreateControl(LPCTSTR pstrClass) {
  if (!pstrClass) return nullptr;
  std::wstring c = pstrClass;
  if (c == L"ButtonLayout") return new CButtonLayout;
  if (c == L"MemberButton") return new CMemberButton;
  return nullptr;
}

bool qevMeetingUIToolbar::InviteHidden() const {
  auto ci = CommonInfo::GetInstance();
  return ci->IsAtomSdkMode() == 1 && !ci->IsInviteFuncEnabled();
}

void qevMeetingUIToolbar::InitWindow() {
  auto ci = CommonInfo::GetInstance();
  m_audioBtn = Find<DuiLib::CButtonUI>(m_pm, L"btn_audio");
  if (!m_audioBtn) LOGE << " initWindow error, m_audioBtn is null";
  m_audioMoreBtn = Find<DuiLib::CButtonUI>(m_pm, L"btn_audio_more");
  m_audioContainer = Find<CButtonLayout>(m_pm, L"container_button_audio");
  if (m_audioContainer) m_audioContainer->SetMoreButton(m_audioMoreBtn);

  m_soundBtn = Find<DuiLib::CButtonUI>(m_pm, L"btn_sound");
  if (!m_soundBtn) LOGE << " initWindow error, m_soundBtn is null";
  m_soundMoreBtn = Find<DuiLib::CButtonUI>(m_pm, L"btn_sound_more");
  m_soundContainer = Find<CButtonLayout>(m_pm, L"container_button_sound");
  if (m_soundContainer) m_soundContainer->SetMoreButton(m_soundMoreBtn);
  m_videoBtn = Find<DuiLib::CButtonUI>(m_pm, L"btn_video");
  if (!m_videoBtn) LOGE << " initWindow error, m_videoBtn is null";
  m_videoMoreBtn = Find<DuiLib::CButtonUI>(m_pm, L"btn_video_more");
  m_videoContainer = Find<CButtonLayout>(m_pm, L"container_button_video");
  if (m_videoContainer) m_videoContainer->SetMoreButton(m_videoMoreBtn);

  m_shareBtn = Find<DuiLib::CButtonUI>(m_pm, L"btn_share");
  m_shareMoreBtn = Find<DuiLib::CButtonUI>(m_pm, L"btn_share_more");
  m_shareContainer = Find<CButtonLayout>(m_pm, L"container_button_share");
  if (m_shareContainer) m_shareContainer->SetMoreButton(m_shareMoreBtn);

  m_documentBtn = Find<DuiLib::CButtonUI>(m_pm, L"btn_document");
  m_recordBtn = Find<DuiLib::CButtonUI>(m_pm, L"btn_record");
  m_recordContainer = m_pm.FindControl(L"container_button_record");
  SetVisible(m_recordContainer, false);
  if (m_recordBtn) {
    m_recordBtn->SetAttribute(L"text", ci->GetLangText(234).c_str());
    m_recordBtn->SetAttribute(L"foreimage",
                              L"autopng='true' file='skin/images/btn_record.png' restype='0'  dest='22,3,48,29'");
    m_recordBtn->SetToolTip(ci->GetLangText(20072).c_str());
  }

  m_inviteBtn = Find<DuiLib::CButtonUI>(m_pm, L"btn_invated");
  m_inviteMoreBtn = Find<DuiLib::CButtonUI>(m_pm, L"btn_invite_more");
  m_inviteContainer = Find<CButtonLayout>(m_pm, L"container_button_invite");
  if (m_inviteContainer) m_inviteContainer->SetMoreButton(m_inviteMoreBtn);
  m_handupBtn = Find<DuiLib::CButtonUI>(m_pm, L"btn_handup");
  m_moreContainer = m_pm.FindControl(L"container_button_more");
  m_moreMenuBtn = Find<DuiLib::CButtonUI>(m_pm, L"btn_moreMeun");
  m_participantBtn = Find<DuiLib::CButtonUI>(m_pm, L"btn_participant");
  m_handupContainer = m_pm.FindControl(L"container_button_handup");
  m_exitBtn = Find<DuiLib::CButtonUI>(m_pm, L"btn_exit");
  m_recordHintLabel = Find<DuiLib::CLabelUI>(m_pm, L"label_record_new_hint");
  m_chatBtn = Find<DuiLib::CButtonUI>(m_pm, L"btn_chat");

  SetText(m_audioBtn, 230);
  if (m_audioBtn) m_audioBtn->SetToolTip(ci->GetLangText(30051).c_str());
  SetText(m_soundBtn, 231);
  SetText(m_videoBtn, 232);
  SetText(m_shareBtn, 233);
  SetText(m_recordBtn, 234);
  if (m_documentBtn) {
    const auto& count = qev::toolbar::GetToolbarHooks().documentCount;
    m_documentBtn->SetText(ci->FormatLangText(245, {std::to_wstring(count ? count() : 0)}).c_str());
  }
  SetText(m_inviteBtn, 235);
  SetText(m_handupBtn, 236);
  SetText(m_chatBtn, 237);
  SetText(m_participantBtn, 238);
  SetText(m_moreMenuBtn, 239);
  SetText(m_exitBtn, 240);

  // Without a device of a kind the kind counts as off, and the service hears so.
  auto* hub = Halvora::qevMeetingEngine::GetInstance();
  if (ci->GetAudioPlayoutDevices().empty()) ci->SetSelfSpeakerOpen(false);
  if (ci->GetAudioRecordDevices().empty()) {
    ci->SetSelfMicOpen(false);
    if (auto* audio = hub->GetAudioController()) audio->UploadMicrophoneStatus("close");
  }
  if (ci->GetVideoCaptureDevices().empty()) {
    ci->SetSelfCameraOpen(false);
    if (auto* video = hub->GetVideoController()) video->uploadCameraStatus("close", ci->GetLocalVideoStreamId());
  }

  bool micOff = !ci->IsSelfMicOpen(), soundOff = !ci->IsSelfSpeakerOpen(), camOff = !ci->IsSelfCameraOpen();
  UpdateButtonState(kToolButtonMic, micOff);
  UpdateButtonState(kToolButtonSound, soundOff);
  UpdateButtonState(kToolButtonVideo, camOff);
  m_bAudioStateMute = micOff;
  m_bVideoStateMute = camOff;
  m_bSoundStateMute = soundOff;
  if (soundOff) OrvoMeetEngine::GetInstance()->muteSpeaker();
  else OrvoMeetEngine::GetInstance()->unmuteSpeaker();

  ::SetWindowLongW(m_hWnd, GWL_STYLE, ::GetWindowLongW(m_hWnd, GWL_STYLE) & ~WS_CAPTION);

  const bool isHost = ci->IsHost(), inviteHidden = InviteHidden();
  SetVisible(m_inviteBtn, !inviteHidden);
  SetVisible(m_inviteMoreBtn, isHost && !inviteHidden);
  SetVisible(m_shareMoreBtn, isHost);
  SetVisible(m_handupContainer, !isHost);
  SetText(m_participantBtn, isHost ? 238 : 305);
  SetText(m_exitBtn, isHost ? 240 : 241);

  if (m_owner) {
    RECT r{}, box = m_owner->GetSizeBox();
    m_owner->GetClientRect(r, false);
    const int h = qev::frame::Scaled(kToolbarHeight);
    m_toolbarRect = {r.left + box.left, r.bottom - h - box.bottom, r.right - r.left - box.left - box.right, h};
    ::SetWindowPos(m_hWnd, nullptr, m_toolbarRect.left, m_toolbarRect.top, m_toolbarRect.right, m_toolbarRect.bottom,
                   SWP_HIDEWINDOW);
  }
}

LRESULT qevMeetingUIToolbar::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CLOSE:
      if (wParam == 1 && lParam == 1) break;
      if (m_owner) m_owner->ShowEndMeetingWidget(true);
      return 0;
    case WM_SHOWWINDOW:
      if (wParam) {
        SendAtOnce(132262);
      } else {
        DestroyPopupMenu();
        SendAtOnce(132261);
      }
      break;
    case WM_TIMER:
      OnTimer(wParam);
      break;
    case WM_LBUTTONDOWN:
      if (m_owner && m_owner->GetHwnd()) ::BringWindowToTop(m_owner->GetHwnd());
      break;
    default:
      break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevMeetingUIToolbar::DestroyPopupMenu() {
  DestroyAndDeleteWindow(m_popupMenu);
  m_popupMenu = nullptr;
}

void qevMeetingUIToolbar::UpdatePosition(int left, int, int right, int) {
  if (!m_posVisible || !m_chatBtn || !m_owner) return;
  RECT w{};
  if (!OwnerRect(m_owner->GetHwnd(), w)) return;
  RECT box = m_owner->GetSizeBox();
  const int h = qev::frame::Scaled(kToolbarHeight);
  m_toolbarRect = {w.left + box.left, w.bottom - h - box.bottom, right - left, h};
  m_posVisible = true;
  ::MoveWindow(m_hWnd, m_toolbarRect.left, m_toolbarRect.top, m_toolbarRect.right, m_toolbarRect.bottom, TRUE);
  if (m_bubbleWnd) m_bubbleWnd->MoveToAnchor(w.left + m_chatBtn->GetPos().left, m_chatBtn->GetPos().top);
  ::KillTimer(m_hWnd, kPositionTimer);
  m_positionTimer = ::SetTimer(m_hWnd, kPositionTimer, 500, nullptr);
}

void qevMeetingUIToolbar::SetToolbarVisbile(bool visible) {
  if (visible != m_posVisible)
    LOGI << "SetToolbarVisbile changed, visible:" << visible << ", m_posVisible:" << m_posVisible;
  if (!m_owner) return;
  if (visible) {
    if (!::IsWindowVisible(m_hWnd)) {
      LOGI << "(IsWindowVisible(m_hWnd)) false";
      ::ShowWindow(m_hWnd, SW_SHOW);
    }
    m_posVisible = true;
    RECT c{}, box = m_owner->GetSizeBox();
    m_owner->GetClientRect(c, true);
    UpdatePosition(c.left + box.left, c.top + box.top, c.right - box.right, c.bottom - box.bottom);
    qevUIMsgCenter::GetInstance().SendMsg(132262, nullptr, 0, false, 10);
  } else {
    ::MoveWindow(m_hWnd, m_toolbarRect.left + m_toolbarRect.right / 2, m_toolbarRect.top + m_toolbarRect.bottom / 2, 0,
                 0, TRUE);
    DestroyPopupMenu();
    SendAtOnce(132261);
    if (m_bubbleWnd) ::ShowWindow(m_bubbleWnd->GetHWND(), SW_HIDE);
    m_posVisible = false;
  }
}

bool qevMeetingUIToolbar::IsToolbarVisible() const { return m_posVisible && ::IsWindowVisible(m_hWnd); }

void qevMeetingUIToolbar::OnTimer(UINT_PTR id) {
  if (id != kPositionTimer) return;
  RECT w{};
  if (!m_owner || !OwnerRect(m_owner->GetHwnd(), w) || !m_chatBtn) return;
  if (m_bubbleWnd) m_bubbleWnd->MoveToAnchor(w.left + m_chatBtn->GetPos().left, m_chatBtn->GetPos().top);
  ::KillTimer(m_hWnd, kPositionTimer);
}

std::wstring qevMeetingUIToolbar::CountText(int textId, int count) const {
  std::wstring n = count >= 100 ? L"99+" : std::to_wstring(count);
  return CommonInfo::GetInstance()->FormatLangText(textId, {n});
}

void qevMeetingUIToolbar::OnHostChanged() {
  auto ci = CommonInfo::GetInstance();
  const bool isHost = ci->IsHost(), inviteHidden = InviteHidden();
  SetVisible(m_handupContainer, !isHost);
  SetVisible(m_inviteBtn, !inviteHidden);
  SetVisible(m_inviteMoreBtn, isHost && !inviteHidden);
  SetVisible(m_shareMoreBtn, isHost);
  UpdateRecordButtonVisibility();
  if (auto* ms = Halvora::qevMeetingEngine::GetInstance()->GetMeetingService())
    OnInvitePermissionChanged(int(ms->GetInvitePermission()));
  int n = 0;
  if (m_owner)
    if (auto members = m_owner->GetMemberListInfo()) n = members->GetOnlineCount();
  // The count goes through the same rule as UpdateParticipantCount, so both agree on "99+".
  if (m_participantBtn) m_participantBtn->SetText(CountText(isHost ? 242 : 243, n).c_str());
  SetText(m_exitBtn, isHost ? 240 : 241);
  if (isHost) SetVisible(m_moreMenuBtn, true);
  else if (ci->IsAtomSdkMode() == 1) SetVisible(m_moreMenuBtn, false);
  if (m_shareToolbar) m_shareToolbar->OnHostChanged();
}

void qevMeetingUIToolbar::OnInvitePermissionChanged(int permission) {
  if (m_bAnonymous || InviteHidden()) return;
  SetVisible(m_inviteContainer, true);
  if (permission == 2 && !CommonInfo::GetInstance()->IsHost()) SetVisible(m_inviteMoreBtn, false);
}

bool qevMeetingUIToolbar::SelfMayRecord() {
  if (!m_owner) return false;
  auto members = m_owner->GetMemberListInfo();
  if (!members) return false;
  auto ci = CommonInfo::GetInstance();
  MemberInfo* self = members->FindUser(ci->GetSelfUserId());
  return self && self->MemberType == 0 && ci->IsHost();
}

void qevMeetingUIToolbar::UpdateRecordButtonVisibility() {
  if (!SelfMayRecord()) return;
  SetVisible(m_recordContainer, true);
  SetVisible(m_recordBtn, true);
}

void qevMeetingUIToolbar::UpdateParticipantCount(int count) {
  m_participantCount = count;
  if (m_shareToolbar) m_shareToolbar->UpdateParticipantCount(count);
  if (m_participantBtn) m_participantBtn->SetText(CountText(CommonInfo::GetInstance()->IsHost() ? 242 : 243, count).c_str());
}

void qevMeetingUIToolbar::SetChatUnreadMark(bool show) {
  if (!m_chatBtn) return;
  if (show) {
    if (CommonInfo::GetInstance()->IsSelfSharing()) return;
    m_chatBtn->SetBkImage(kRedTip);
    ShowChatBubble(true);
    SetToolbarVisbile(true);
  } else {
    ShowChatBubble(false);
    m_chatBtn->SetBkImage(L"");
    CommonInfo::GetInstance()->SetMessageFlag(0);
  }
}

void qevMeetingUIToolbar::ShowChatBubble(bool show) {
  if (!m_owner || !m_chatBtn) return;
  RECT w{};
  OwnerRect(m_owner->GetHwnd(), w);
  const int x = w.left + m_chatBtn->GetPos().left;
  if (show) {
    if (!m_bubbleWnd) {
      m_bubbleWnd = new qevBubbleWindow(m_hWnd, x, m_chatBtn->GetPos().top);
      m_bubbleWnd->Create(m_hWnd, L"bubblewindow", WS_POPUP, WS_EX_TOOLWINDOW);
    }
    m_bubbleWnd->MoveToAnchor(x, m_chatBtn->GetPos().top);
    ::ShowWindow(m_bubbleWnd->GetHWND(), SW_SHOW);
  } else if (m_bubbleWnd) {
    ::ShowWindow(m_bubbleWnd->GetHWND(), SW_HIDE);
  }
}

void qevMeetingUIToolbar::ShowParticipantMark() {
  if (m_participantBtn) m_participantBtn->SetBkImage(kRedTip);
}

void qevMeetingUIToolbar::SetPanelShown(bool shown) {
  m_bPanelShown = shown;
  if (shown && m_participantBtn) m_participantBtn->SetBkImage(L"");
}

HWND qevMeetingUIToolbar::GetShareToolbarHwnd() { return m_shareToolbar ? m_shareToolbar->GetHWND() : nullptr; }

void qevMeetingUIToolbar::SyncFrom(qevMeetingUIToolbar* old) {
  auto ci = CommonInfo::GetInstance();
  int n = 0;
  if (m_owner)
    if (auto members = m_owner->GetMemberListInfo()) n = members->GetOnlineCount();
  UpdateParticipantCount(n);
  OnHostChanged();
  for (int id : {132104, 132105, 132106}) OnMsg(id, nullptr, 0);
  if (old) {
    if (m_chatBtn && old->m_chatBtn) {
      m_chatBtn->SetBkImage(old->m_chatBtn->GetBkImage());
      m_chatBtn->SetText(old->m_chatBtn->GetText());
    }
    if (!InviteHidden()) {
      if (m_inviteBtn && old->m_inviteBtn) m_inviteBtn->SetVisible(old->m_inviteBtn->IsVisible());
      if (m_inviteMoreBtn && old->m_inviteMoreBtn) m_inviteMoreBtn->SetVisible(old->m_inviteMoreBtn->IsVisible());
      if (m_inviteContainer && old->m_inviteContainer) m_inviteContainer->SetVisible(old->m_inviteContainer->IsVisible());
    }
    if (m_shareMoreBtn && old->m_shareMoreBtn) m_shareMoreBtn->SetVisible(old->m_shareMoreBtn->IsVisible());
    m_participantCount = old->m_participantCount;
    m_toolbarRect = old->m_toolbarRect;
    m_posVisible = old->m_posVisible;
  }
  if (ci->IsHost() && SelfMayRecord()) {
    SetVisible(m_recordContainer, true);
    switch (ci->GetCloudRecordStatus()) {
      case 0: OnMsg(132242, nullptr, 0); break;
      case 1: OnMsg(132232, nullptr, 0); break;
      case 2: OnMsg(132233, nullptr, 0); break;
      default: break;
    }
  }
}
