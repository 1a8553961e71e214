// What the toolbar's buttons and its UI messages do: owner-drawn tooltips, clicks, the drop-down
// menus, recording, raising a hand, inviting, the sharer's toolbar, members, chat and leaving.
#include <helpers/log.h>
#include <helpers/text.h>
#include <helpers/window.h>
#include <qevframe/message_widget.h>
#include <qevframe/tips.h>
#include <qevsdk/config_files.h>
#include <qevsdk/member_list.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/qev_meeting_engine.h>

#include <sstream>

#include "qevtoolbar/meeting_toolbar.h"
#include "qevtoolbar/more_menu.h"

namespace {

constexpr const wchar_t* kRecordIdle = L"autopng='true' file='skin/images/btn_record.png' restype='0'  dest='22,3,48,29'";
constexpr const wchar_t* kRecording = L"autopng='true' file='skin/images/btn_recording.png' restype='0'  dest='22,3,48,29'";
constexpr const wchar_t* kRecordPaused =
    L"autopng='true' file='skin/images/btn_record_stop.png' restype='0'  dest='22,3,48,29'";
constexpr DWORD kDialogStyle = WS_POPUPWINDOW | WS_CAPTION | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

void Toast(int textId, int ms, int id, int flag) {
  qevNotifyMessageManager::GetInstance()->ShowMessage(CommonInfo::GetInstance()->GetLangText(textId), ms, id, flag);
}

void Trace(const char* fn, int line) {
  LOGI << "[qevMeetingUIToolbar::" << fn << "]line:" << line << " type:" << 125
       << CommonInfo::GetInstance()->GetLogTail();
}

bool RecordHintUnseen() {
  return AntiFraudConfig::GetInstance().GetString("LastSeenRecordTranscriptMinuteLaunchedLayoutTime").empty();
}

}  // namespace

void qevMeetingUIToolbar::OpenMenu(int kind, DuiLib::CControlUI* anchor, const wchar_t* name, bool show) {
  DestroyPopupMenu();
  int x = 0, y = 0;
  if (anchor) {
    RECT r = anchor->GetPos();
    x = (r.left + r.right) / 2;
    y = r.top;
  }
  auto* menu = new qevMoreMenuWidget(false, kind, m_hWnd, x, y, m_owner.get());
  m_popupMenu = menu;
  menu->Create(m_hWnd, name, kDialogStyle, WS_EX_WINDOWEDGE | WS_EX_TOPMOST);
  if (show) menu->ShowWindow(true, true);
}

void qevMeetingUIToolbar::ShowAudioMenu() {
  if (m_owner) OpenMenu(0, m_audioMoreBtn, L"audio menu", true);
}
void qevMeetingUIToolbar::ShowSoundMenu() {
  if (m_owner) OpenMenu(1, m_soundMoreBtn, L"audio menu", true);
}
void qevMeetingUIToolbar::ShowCameraMenu() {
  if (m_owner && m_videoMoreBtn) OpenMenu(2, m_videoMoreBtn, L"audio menu", true);
}
void qevMeetingUIToolbar::ShowMoreMenu() { OpenMenu(3, m_moreMenuBtn, L"toolbar menu", true); }
void qevMeetingUIToolbar::ShowShareMoreMenu() {
  if (m_owner && m_shareMoreBtn) OpenMenu(4, m_shareMoreBtn, L"share more menu", true);
}
void qevMeetingUIToolbar::ShowInviteMoreMenu() {
  if (m_owner && m_inviteMoreBtn) OpenMenu(5, m_inviteMoreBtn, L"invite more menu", true);
}
void qevMeetingUIToolbar::ShowRecordMenu(int status) {
  OpenMenu(status == 1 ? 7 : 6, m_recordBtn, L"toolbar menu", true);
}

void qevMeetingUIToolbar::InitMoreMenu() {
  OpenMenu(3, m_moreMenuBtn, L"toolbar menu", false);
  if (CommonInfo::GetInstance()->IsAtomSdkMode() == 1 && m_moreMenuBtn)
    m_moreMenuBtn->SetVisible(CommonInfo::GetInstance()->IsHost());
}

void qevMeetingUIToolbar::ShowButtonTooltip(DuiLib::CControlUI* button, qevCustomizeTooltip*& tip, const wchar_t* name,
                                            bool margins, int dx) {
  if (!tip) {
    tip = new qevCustomizeTooltip;
    tip->Create(m_hWnd, name, 0, WS_EX_TOPMOST);
    CustomizeTooltipInfo info;
    info.text = button->GetToolTip().GetData();
    info.fontSize = 14;
    info.bkColor1 = 0xFF2C2D30;
    info.bkColor2 = 0x10202020;
    info.bkColor3 = 0x30202020;
    info.borderSize = 2;
    if (margins) info.paddingLeft = 8, info.paddingTop = 7, info.paddingRight = 10, info.paddingBottom = 7;
    info.show = true;
    tip->ShowTooltip(info);
  }
  RECT r = button->GetPos();
  OffsetRectByWindow(m_hWnd, r);
  RECT c{};
  ::GetClientRect(tip->GetHWND(), &c);
  const int w = c.right - c.left, h = c.bottom - c.top;
  ::SetWindowPos(tip->GetHWND(), nullptr, r.left - dx, r.top - h - 6, w, h, SWP_NOZORDER | SWP_SHOWWINDOW);
}

void qevMeetingUIToolbar::HandleNotify(DuiLib::TNotifyUI& msg) {
  const std::wstring type = msg.sType.GetData();
  auto* s = msg.pSender;
  auto ci = CommonInfo::GetInstance();
  if (type == L"customizetooltips") {
    if (!s) {
      if (m_micTooltip) ::ShowWindow(m_micTooltip->GetHWND(), SW_HIDE);
      if (m_toolTip) ::ShowWindow(m_toolTip->GetHWND(), SW_HIDE);
      return;
    }
    if ((s == m_audioBtn && ci->IsSelfMicOpen()) || (s == m_recordBtn && ci->GetCloudRecordStatus() != 0)) return;
    if (s == m_audioBtn) ShowButtonTooltip(s, m_micTooltip, L"mic tool tips", false, 10);
    else if (s == m_recordBtn) ShowButtonTooltip(s, m_toolTip, L"tool tips", true, 25);
    return;
  }
  if (type != L"click" || !s) return;
  auto send = [](int id) { qevUIMsgCenter::GetInstance().SendMsg(id, nullptr, 0, true, 0); };
  if (s == m_recordBtn) OnRecordClicked();
  else if (s == m_audioBtn) send(132101);
  else if (s == m_audioMoreBtn) ShowAudioMenu();
  else if (s == m_soundBtn) send(132102);
  else if (s == m_soundMoreBtn) ShowSoundMenu();
  else if (s == m_videoBtn) send(132103);
  else if (s == m_videoMoreBtn) ShowCameraMenu();
  else if (s == m_shareBtn) qevUIMsgCenter::GetInstance().SendMsg(132109, m_hWnd, 0, false, 10);
  else if (s == m_shareMoreBtn) ShowShareMoreMenu();
  else if (s == m_inviteBtn) RequestInvite();
  else if (s == m_inviteMoreBtn) ShowInviteMoreMenu();
  else if (s == m_chatBtn) onDoShowChatWnd();
  else if (s == m_participantBtn) {
    DoShowParticipateWindow(m_participantTab);
    m_participantTab = 0;
  } else if (s == m_moreMenuBtn) ShowMoreMenu();
  else if (s == m_exitBtn) DoExitMeetingBtnClickEvent();
  else if (s == m_handupBtn) send(132133);
  else if (s == m_documentBtn) send(197634);
}

void qevMeetingUIToolbar::SetRecordLook(int textId, const wchar_t* image, bool idle) {
  if (m_recordBtn) {
    m_recordBtn->SetAttribute(L"text", CommonInfo::GetInstance()->GetLangText(textId).c_str());
    m_recordBtn->SetAttribute(L"foreimage", image);
  }
  if (!m_recordHintLabel) return;
  if (!idle) m_recordHintLabel->SetVisible(false);
  else if (CommonInfo::GetInstance()->GetRecordFlagStatus() == 1 && RecordHintUnseen()) m_recordHintLabel->SetVisible(true);
}

void qevMeetingUIToolbar::OnRecordClicked() {
  auto ci = CommonInfo::GetInstance();
  if (ci->GetMeetingInfo().cloudRecordRestricted == 1) {
    Toast(30116, 3000, 0, 0);
    return;
  }
  MemberInfo* slot = nullptr;
  uint64_t self = ci->GetSelfUserId();
  qevUIMsgCenter::GetInstance().SendMsg(132213, &slot, reinterpret_cast<intptr_t>(&self), true, 0);
  if (!slot) return;
  if (auto* ms = Halvora::qevMeetingEngine::GetInstance()->GetMeetingService()) ms->GetMeetingConfig();
  if (SelfMayRecord()) {
    const int status = ci->GetCloudRecordStatus();
    if (status == 0) qevUIMsgCenter::GetInstance().SendMsg(132231, nullptr, 0, true, 0);
    else ShowRecordMenu(status);
    return;
  }
  DestroyAndDeleteWindow(m_recordPrompt);
  m_recordPrompt = nullptr;
  RECT r{};
  HWND ownerHwnd = m_owner ? m_owner->GetHwnd() : nullptr;
  if (ownerHwnd && ::IsWindowVisible(ownerHwnd) && !::IsIconic(ownerHwnd)) ::GetWindowRect(ownerHwnd, &r);
  else ::GetWindowRect(::GetDesktopWindow(), &r);
  auto* prompt = new qevMeetingMessageWidget(ci->GetSelfUserId(), r, 21, m_owner ? m_owner->GetMainWindow() : nullptr);
  m_recordPrompt = prompt;
  prompt->Create(::GetDesktopWindow(), L"限制使用云录制", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                 WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  prompt->ShowWindow(true, true);
}

void qevMeetingUIToolbar::DoHandUpClicked() {
  auto ci = CommonInfo::GetInstance();
  if (ci->IsHost()) {
    Toast(30052, 3000, 0, 0);
    return;
  }
  if (ci->IsSelfSpeakerViewUser()) {
    Toast(30053, 3000, 0, 0);
    return;
  }
  m_bHandUp = !m_bHandUp;
  if (auto* mc = Halvora::qevMeetingEngine::GetInstance()->GetMemberController()) mc->HandUp(m_bHandUp);
  if (m_bHandUp) {
    qevUIMsgCenter::GetInstance().SendMsg(132150, reinterpret_cast<void*>(1), 0, true, 0);
    Toast(30013, 3000, 6, 0);
    if (m_handupBtn) m_handupBtn->SetText(ci->GetLangText(20024).c_str());
  } else {
    qevUIMsgCenter::GetInstance().SendMsg(132150, nullptr, 0, true, 0);
    Toast(30014, 3000, 6, 0);
    if (m_handupBtn) m_handupBtn->SetText(ci->GetLangText(224).c_str());
  }
}

void qevMeetingUIToolbar::OnHandStateChanged(uint64_t userId, bool raised) {
  if (userId != CommonInfo::GetInstance()->GetSelfUserId()) return;
  m_bHandUp = raised;
  if (m_handupBtn) m_handupBtn->SetText(CommonInfo::GetInstance()->GetLangText(raised ? 563 : 560).c_str());
}

void qevMeetingUIToolbar::RequestInvite() {
  RECT rc{};
  if (m_owner) m_owner->GetClientRect(rc, false);
  qevUIMsgCenter::GetInstance().SendMsg(132209, &rc, 0, true, 0);
}

void qevMeetingUIToolbar::OnInvite(const RECT* rc, HWND parent) {
  if (!rc) return;
  auto ci = CommonInfo::GetInstance();
  const bool isHost = ci->IsHost();
  int permission = 0;
  if (auto* ms = Halvora::qevMeetingEngine::GetInstance()->GetMeetingService()) permission = int(ms->GetInvitePermission());
  if (m_owner && (isHost || permission == 1)) {
    if (ci->IsAtomSdkMode() == 1) {
      // The receiver frees the copy.
      qevUIMsgCenter::GetInstance().SendMsg(134657, new RECT(*rc), 0, true, 0);
    } else {
      HWND p = parent ? parent : m_owner->GetVideoViewHwnd();
      m_owner->ShowInvite(p, *rc, LocaleStringToUnicode(ci->GetMeetingOptions().inviteText));
    }
    return;
  }
  Toast(30050, 2000, 9, 0);
}

void qevMeetingUIToolbar::CreateShareToolbar(const ShareSourceInfo* source) {
  ShowChatBubble(false);
  RemoveShareToolbar();
  const auto& create = qev::toolbar::GetToolbarHooks().createShareToolbar;
  if (!create) {
    LOGI << "no sharer's toolbar to create";
    return;
  }
  m_shareToolbar = create(m_owner.get(), source, m_participantCount);
  if (m_shareToolbar) LOGI << " create object = " << static_cast<const void*>(m_shareToolbar) << " hwnd = "
                           << static_cast<const void*>(m_shareToolbar->GetHWND());
}

void qevMeetingUIToolbar::RemoveShareToolbar() {
  if (!m_shareToolbar) return;
  HWND h = m_shareToolbar->GetHWND();
  LOGI << " destroy object = " << static_cast<const void*>(m_shareToolbar) << " hwnd = " << static_cast<const void*>(h);
  if (h && ::IsWindow(h)) ::DestroyWindow(h);
  delete m_shareToolbar;
  m_shareToolbar = nullptr;
}

void qevMeetingUIToolbar::StopShare() {
  Trace("StopShare", 1722);
  if (m_shareToolbar) m_shareToolbar->DoStopShareDeskTop(true, false, false);
}

void qevMeetingUIToolbar::StopSelfShare() {
  if (m_shareToolbar) m_shareToolbar->StopSelfShare();
}

void qevMeetingUIToolbar::SetShareToolbarCompact(bool compact) {
  if (!m_shareToolbar) return;
  if (compact) m_shareToolbar->ShowCompactLayout();
  else m_shareToolbar->ShowFullLayout();
}

void qevMeetingUIToolbar::SetShareBarMode(bool projection) { SetShareToolbarCompact(projection); }

void qevMeetingUIToolbar::DoShowParticipateWindow(int page) {
  Trace("DoShowParticipateWindow", 1761);
  if (!m_owner) return;
  m_owner->onDoShowParticipateList();
  // The toggle knows no page: the raised-hands or waiting page is chosen on the shown panel.
  if (page == 1 || page == 2) m_owner->ShowPanelTab(page);
}

void qevMeetingUIToolbar::onDoShowChatWnd() {
  Trace("onDoShowChatWnd", 1751);
  SetChatUnreadMark(false);
  if (m_owner) m_owner->onDoShowChatWnd();
}

void qevMeetingUIToolbar::DoExitMeetingBtnClickEvent() {
  Trace("DoExitMeetingBtnClickEvent", 1886);
  if (m_owner && m_owner->GetHwnd()) ::PostMessageW(m_owner->GetHwnd(), WM_CLOSE, 0, 0);
}

void qevMeetingUIToolbar::OnMsg(int id, void* payload, intptr_t value) {
  auto ci = CommonInfo::GetInstance();
  switch (id) {
    case 132101: DoAudioStateChange(value == 1); break;
    case 132102: DoSoundStateChange(); break;
    case 132103: DoVideoStateChange(payload != nullptr, value != 0); break;
    case 132104: UpdateButtonState(kToolButtonMic, !ci->IsSelfMicOpen()); break;
    case 132105: UpdateButtonState(kToolButtonSound, !ci->IsSelfSpeakerOpen()); break;
    case 132106: UpdateButtonState(kToolButtonVideo, !ci->IsSelfCameraOpen()); break;
    case 132184: OnSpaceKey(true); break;
    case 132185: OnSpaceKey(false); break;
    case 132197: m_bPushToTalkOff = reinterpret_cast<intptr_t>(payload) == 1; break;
    case 132107:
      if (payload) CreateShareToolbar(static_cast<const ShareSourceInfo*>(payload));
      break;
    case 132108: RemoveShareToolbar(); break;
    case 132114:
      if (m_recordContainer) m_recordContainer->SetVisible(ci->IsHost() && SelfMayRecord());
      break;
    case 132115:
      if (m_recordContainer) m_recordContainer->SetVisible(false);
      if (m_participantBtn) m_participantBtn->SetBkImage(L"");
      break;
    case 132133: DoHandUpClicked(); break;
    case 132138: DoShowParticipateWindow(0); break;
    case 132209: OnInvite(static_cast<const RECT*>(payload), reinterpret_cast<HWND>(value)); break;
    case 132214: {
      m_bAnonymous = Halvora::qevMeetingEngine::GetInstance()->IsAnonymous();
      if (m_bAnonymous) {
        if (m_inviteContainer) m_inviteContainer->SetVisible(false);
        if (m_moreContainer) m_moreContainer->SetVisible(false);
      }
      if (ci->IsHost() && ci->GetMeetingOptions().payType == 0 && m_recordContainer) m_recordContainer->SetVisible(true);
      switch (ci->GetCloudRecordStatus()) {
        case 1: SetRecordLook(348, kRecording, false); break;
        case 2: SetRecordLook(349, kRecordPaused, false); break;
        case 0: SetRecordLook(234, kRecordIdle, true); break;
        default: break;
      }
      ReportMediaOnEntry();
      break;
    }
    case 132232: SetRecordLook(346, kRecording, false); break;
    case 132233: SetRecordLook(347, kRecordPaused, false); break;
    case 132241: SetRecordLook(346, kRecording, false); break;
    case 132242: SetRecordLook(234, kRecordIdle, true); break;
    case 132252: onDoShowChatWnd(); break;
    case 132262:
      if (ci->GetMessageFlag() != 0) ShowChatBubble(true);
      break;
    case 132323:
    case 132324:
      if (ci->IsHost() && !m_bPanelShown) {
        m_participantTab = id == 132323 ? 2 : 1;
        ShowParticipantMark();
      }
      break;
    case 197638:
      if (m_documentBtn) {
        const auto& count = qev::toolbar::GetToolbarHooks().documentCount;
        m_documentBtn->SetText(ci->FormatLangText(245, {std::to_wstring(count ? count() : 0)}).c_str());
      }
      break;
    default:
      break;
  }
}
