#include "qevframe/message_widget.h"

#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/ui_helpers.h>
#include <qevsdk/window_helpers.h>

#include <array>
#include <cmath>

#include "qevframe/text_util.h"
#include "qevframe/tips.h"

using qev::frame::FormatLang;
using qev::frame::LangText;

namespace {

constexpr int kIds[] = {132115, 132114, 132150, 132151, 132265, 132113, 132124};

// Control: language text, set whatever the type.
constexpr struct {
  const wchar_t* name;
  int id;
} kFixedTexts[] = {
    {L"lbl_tips", 520}, {L"chk_request", 521}, {L"btn_remove_cancel", 522}, {L"btn_remove_confirm", 523},
    {L"btn_muteall_cancel", 524}, {L"btn_muteall_confirm", 525}, {L"waitingroom_lbl_tips", 526},
    {L"remove_chk", 527}, {L"btn_waitroomRemove_cancel", 528}, {L"btn_waitroomRemove_confirm", 529},
    {L"lbl_waitingroom_remove_text", 530}, {L"removeAll_chk", 531}, {L"btn_waitroomRemoveAll_cancel", 532},
    {L"btn_waitroomRemoveAll_confirm", 533}, {L"lbl_waitingroom_close_text", 534}, {L"checkbox_removeAll", 535},
    {L"checkbox_allowAll", 536}, {L"btn_closeWaitroom_cancel", 537}, {L"btn_closeWaitroom_confirm", 538},
    {L"lbl_waitingroom_all_allow_text", 539}, {L"btn_allAllow_cancel", 540}, {L"btn_allAllow_confirm", 541},
    {L"lbl_simple_tips", 542}, {L"btn_open_audio_reject", 543}, {L"btn_open_audio_confirm", 544},
    {L"btn_open_video_reject", 545}, {L"btn_open_video_confirm", 546}, {L"btn_recycle_host_cancel", 549},
    {L"btn_recycle_host_confirm", 550}, {L"btn_stop_unifiedlayout_cancel", 551},
    {L"btn_stop_unifiedlayout_confirm", 552}, {L"lbl_stop_other_share_1_tips", 553},
    {L"lbl_stop_other_share_2_tips", 554}, {L"stop_other_share_cancel", 555}, {L"stop_other_share_confirm", 556},
    {L"lbl_no_permit_tips", 557}, {L"lbl_request_permit_tips", 558}, {L"btn_cancel_requestmic", 559},
    {L"btn_confirm_requestmic", 560}, {L"lbl_already_request_opemic_tips", 561}, {L"btn_continue_requestmic", 562},
    {L"btn_nomore_requestmic", 563}, {L"extend_meeting_time_title", 564}, {L"lbl_extend_meeting_time_tips1", 565},
    {L"lbl_extend_meeting_time_tips2", 566}, {L"lbl_extend_meeting_time_tips3", 567},
    {L"btn_extend_meeting_time_cancel", 568}, {L"btn_extend_meeting_time_confirm", 569},
    {L"cancel_wireless_screen_title", 570}, {L"lbl_cancel_wireless_screen_tips1", 571},
    {L"lbl_cancel_wireless_screen_tips2", 572}, {L"btn_cancel_wireless_screen_end_meeting", 573},
    {L"btn_cancel_wireless_screen_keep_meeting", 574}, {L"handover_host_permissions_text0_lbl", 575},
    {L"handover_host_permissions_text1_lbl", 577}, {L"btn_handoverHostPermission_cancel", 578},
    {L"btn_handoverHostPermission_confirm", 579}, {L"local_host_permissions_lbl", 30046}, {L"lbl_limitTips", 580},
    {L"btn_limitTips_known", 581}, {L"endmeeting_countdown_label", 582}, {L"btn_known_confirm", 583},
    {L"careful_info_leak_label", 610}, {L"careful_info_leak_detail_l1", 611}, {L"careful_info_leak_detail_l2", 612},
    {L"careful_info_leak_detail_l3", 613}, {L"btn_aware_careful_info_leak_limit", 615},
    {L"extended_meeting_end_alert_text", 630}, {L"extended_meeting_end_alert_detail_text1", 631},
    {L"extended_meeting_end_alert_detail_text2", 632}, {L"extended_meeting_end_alert_detail_text3", 634},
    {L"extended_meeting_end_alert_aware", 635}, {L"record_transcript_minute_launched_label", 640},
    {L"record_transcript_minute_launched_detail_l1", 641}, {L"record_transcript_minute_launched_detail_l2", 642},
    {L"btn_aware_record_transcript_minute_launched", 643},
};

bool IsOneOf(int v, std::initializer_list<int> set) {
  for (int s : set)
    if (s == v) return true;
  return false;
}

}  // namespace

qevMeetingMessageWidget::qevMeetingMessageWidget(int type, IQevMainWindow* owner) : m_type(type), m_owner(owner) {
  Init();
}

qevMeetingMessageWidget::qevMeetingMessageWidget(uint64_t userId, RECT refRect, int type, IQevMainWindow* owner)
    : m_type(type), m_owner(owner), m_userId(userId), m_refRect(refRect), m_fromRect(true) {
  Init();
}

void qevMeetingMessageWidget::Init() {
  for (int id : kIds) RegisterMsg(id);
}

qevMeetingMessageWidget::~qevMeetingMessageWidget() {
  if (m_type == EndMeetingCountdown && m_hWnd && ::IsWindow(m_hWnd)) ::KillTimer(m_hWnd, kEndTimer);
  UnregisterAllMsg();
}

void qevMeetingMessageWidget::SetUserInfo(uint64_t userId, const std::string& utf8Name) {
  m_userId = userId;
  m_userName = utf8Name;
}

SIZE qevMeetingMessageWidget::TypeSize(int type, bool forReposition) {
  switch (type) {
    case WaitingRoomRemove: return {360, 216};
    case WaitingRoomRemoveAll: return {360, 202};
    case CloseWaitingRoom: return {390, 236};
    case WaitingRoomAllowAll: return {360, 192};
    case CarefulInfoLeak: return {360, 216};
    case LocalSetHostTips: return {360, 202};
    case RecordTranscriptMinuteLaunched: return {400, 168};
    case EndMeetingCountdown: return forReposition ? SIZE{360, 202} : SIZE{0, 0};
    default: return {0, 0};
  }
}

int qevMeetingMessageWidget::ScaledByKit(int v) {
  return int(std::ceil(double(v) * double(m_pm.GetDPIScale()) / 100.0));
}

void qevMeetingMessageWidget::CloseSelf() {
  if (m_hWnd && ::IsWindow(m_hWnd)) ::PostMessageW(m_hWnd, WM_CLOSE, 1, 1);
}

void qevMeetingMessageWidget::SizeAndPlace(bool forReposition) {
  SIZE s = TypeSize(m_type, forReposition);
  bool sized = s.cx > 0;
  int w = ScaledByKit(s.cx), h = ScaledByKit(s.cy);
  if (m_refRect.left == m_refRect.right) {
    if (sized) CenterWindowOnWindowWithSize(m_hWnd, ::GetDesktopWindow(), w, h);
    else CenterWindowOnWindow(m_hWnd, ::GetDesktopWindow());
  } else if (sized) {
    CenterWindowInRectWithSize(m_hWnd, m_refRect.left, m_refRect.top, m_refRect.right, m_refRect.bottom, w, h);
  } else {
    CenterWindowInRect(m_hWnd, m_refRect.left, m_refRect.top, m_refRect.right, m_refRect.bottom);
  }
}

void qevMeetingMessageWidget::PlaceInWorkArea(int width, int height) {
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int w = ScaledByKit(width), h = ScaledByKit(height);
  // The work area's origin counts: a taskbar on the left or top moves it.
  ::MoveWindow(m_hWnd, work.left + (work.right - work.left - w) / 2, work.top + (work.bottom - work.top - h) / 2, w, h,
               TRUE);
}

void qevMeetingMessageWidget::Reposition() {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  if (m_fromRect && m_owner) {
    HWND main = m_owner->GetMainHwnd();
    HWND src = (::IsWindowVisible(main) && !::IsIconic(main)) ? main : ::GetDesktopWindow();
    ::GetWindowRect(src, &m_refRect);
  }
  SizeAndPlace(true);
}

std::wstring qevMeetingMessageWidget::NameOf(uint64_t id) {
  auto members = m_owner ? m_owner->GetMemberListInfo() : nullptr;
  return members ? qev::frame::Utf8ToWide(members->GetUserName(id)) : std::wstring();
}

void qevMeetingMessageWidget::Show(const wchar_t* name) {
  if (auto* c = m_pm.FindControl(name)) c->SetVisible(true);
}

void qevMeetingMessageWidget::SetText(const wchar_t* name, const std::wstring& text) {
  if (auto* c = m_pm.FindControl(name)) c->SetText(text.c_str());
}

void qevMeetingMessageWidget::Fit(const wchar_t* name) {
  if (auto* c = m_pm.FindControl(name)) AdjustLabelWidthToText(static_cast<DuiLib::CLabelUI*>(c));
}

bool qevMeetingMessageWidget::Checked(const wchar_t* name) {
  auto* c = m_pm.FindControl(name);
  auto* o = c ? static_cast<DuiLib::COptionUI*>(c->GetInterface(L"Option")) : nullptr;
  return o && o->IsSelected();
}

void qevMeetingMessageWidget::InitWindow() {
  if (!m_owner) return;
  SizeAndPlace(false);
  for (const auto& t : kFixedTexts) SetText(t.name, LangText(t.id));
  SetText(L"extended_meeting_end_alert_detail_countdown", FormatLang(633, {int64_t(5), int64_t(0)}));
  if (auto* b = m_pm.FindControl(L"btn_aware_careful_info_leak_limit")) b->SetEnabled(false);
  qev::frame::ApplyWindowShadow(m_pm);
  TypeStep();
}

void qevMeetingMessageWidget::TypeStep() {
  using qev::frame::CutName;
  auto ci = CommonInfo::GetInstance();
  switch (m_type) {
    case OpenAudioRequest:
    case OpenVideoRequest:
      Show(L"vlayout_simple_tips");
      SetText(L"lbl_simple_tips", LangText(m_type == OpenAudioRequest ? 20082 : 20083));
      Show(m_type == OpenAudioRequest ? L"open_audio_buttons" : L"open_video_buttons");
      ::SetTimer(m_hWnd, kRequestTimer, 60000, nullptr);
      break;
    case MuteAll:
      Show(L"vlayout_include_checkbox");
      Show(L"muteall_tip_buttons");
      SetText(L"lbl_tips", LangText(20080));
      SetText(L"chk_request", LangText(20081));
      Fit(L"chk_request");
      break;
    case RemoveMember:
      Show(L"vlayout_include_checkbox");
      Show(L"remove_tip_buttons");
      SetText(L"lbl_tips", FormatLang(20076, {NameOf(m_userId)}));
      if (ci->IsAtomSdkMode() == 1) {
        if (auto* c = m_pm.FindControl(L"chk_request")) c->SetVisible(false);
      } else {
        SetText(L"chk_request", LangText(20077));
        Fit(L"chk_request");
      }
      break;
    case StopOtherShare:
      Show(L"vlayout_stop_other_share");
      SetText(L"lbl_stop_other_share_1_tips", FormatLang(20086, {NameOf(m_userId)}));
      break;
    case RequestOpenMic: Show(L"vlayout_request_openmic"); break;
    case ContinueRequestOpenMic: Show(L"vlayout_continue_request_openmic"); break;
    case RecycleHost:
      Show(L"vlayout_simple_tips");
      SetText(L"lbl_simple_tips", FormatLang(20087, {NameOf(ci->GetHostId())}));
      Show(L"recycle_host_buttons");
      break;
    case ExtendMeetingTime:
      Show(L"vlayout_extend_meeting_time");
      Fit(L"lbl_extend_meeting_time_tips1");
      Fit(L"lbl_extend_meeting_time_tips2");
      Fit(L"lbl_extend_meeting_time_tips3");
      UpdateRemainingTime();
      if (m_hWnd && ::IsWindow(m_hWnd)) ::SetTimer(m_hWnd, kExtendTimer, 1000, nullptr);
      break;
    case CancelWirelessScreen: Show(L"vlayout_cancel_wireless_screen"); break;
    case StopSpeakerLayoutSetFocus:
    case StopFocusLayoutSetSpeaker:
      Show(L"vlayout_simple_tips");
      SetText(L"lbl_simple_tips", LangText(m_type == StopSpeakerLayoutSetFocus ? 20084 : 20085));
      Show(L"stop_unifiedlayout");
      break;
    case WaitingRoomRemove:
      Show(L"waitingroom_remove_layout");
      SetText(L"waitingroom_lbl_tips", FormatLang(20078, {qev::frame::Utf8ToWide(m_userName)}));
      SetText(L"remove_chk", LangText(20077));
      Fit(L"remove_chk");
      break;
    case WaitingRoomRemoveAll:
      Show(L"waitingroom_removeAll_layout");
      SetText(L"removeAll_chk", LangText(20077));
      Fit(L"removeAll_chk");
      break;
    case CloseWaitingRoom:
      Show(L"waitingroom_close_layout");
      Fit(L"checkbox_removeAll");
      Fit(L"checkbox_allowAll");
      break;
    case WaitingRoomAllowAll: Show(L"waitingroom_allAllow_layout"); break;
    case HandoverHost: {
      Show(L"handoverHostPermissionsLayout");
      MemberInfo* target = qev::frame::AskMember(m_userId);
      MemberInfo* self = qev::frame::AskMember(ci->GetSelfUserId());
      if (!target || !self) break;
      std::wstring name = CutName(qev::frame::Utf8ToWide(target->Name), kNameCut);
      auto* is = m_pm.FindControl(L"isTheEnterpriseUserNameLayout");
      auto* isNot = m_pm.FindControl(L"notTheEnterpriseUserNameLayout");
      bool enterprise = target->MemberType == 0 || self->MemberType != 0;
      if (isNot) isNot->SetVisible(!enterprise);
      if (is) is->SetVisible(enterprise);
      if (enterprise) SetText(L"lbl_enterpriseUserName", FormatLang(20093, {name}));
      else SetText(L"lbl_notEnterpriseUserName", FormatLang(20092, {name}));
      break;
    }
    case CloudRecordLimitTips:
    case AdvancedControlLimitTips: {
      SetText(L"lbl_limitTips", LangText(m_type == CloudRecordLimitTips ? 20088 : 20089));
      Show(L"limitTipsLayout");
      std::wstring org = CutName(qev::frame::Utf8ToWide(ci->GetMeetingSetting().oName), kNameCut);
      SetText(L"enterpriseName", FormatLang(20091, {org}));
      break;
    }
    case EndMeetingCountdown:
      Show(L"endmeeting_countdown_layout");
      ::SetTimer(m_hWnd, kEndTimer, 1000, nullptr);
      break;
    case DeviceSleep: Show(L"endmeeting_sleep_layout"); break;
    case CarefulInfoLeak:
      PlaceInWorkArea(360, 216);
      Show(L"careful_info_leak_layout");
      ::SetTimer(m_hWnd, kLeakTimer, 1000, nullptr);
      break;
    case ExtendedMeetingEndAlert:
      PlaceInWorkArea(360, 202);
      Show(L"extended_meeting_end_alert");
      ::SetTimer(m_hWnd, kAlertTimer, 1000, nullptr);
      break;
    case LocalSetHostTips: {
      Show(L"LocalSetHostPermissionLayout");
      if (MemberInfo* m = qev::frame::AskMember(m_userId))
        SetText(L"lbl_trans_host_to_local", FormatLang(20174, {CutName(qev::frame::Utf8ToWide(m->Name), kNameCut)}));
      break;
    }
    case RecordTranscriptMinuteLaunched:
      PlaceInWorkArea(400, 168);
      Show(L"record_transcript_minute_launched");
      break;
    default: break;
  }
}

void qevMeetingMessageWidget::UpdateRemainingTime() {
  int64_t r = CommonInfo::GetInstance()->GetRemainingMeetingSeconds(::GetTickCount64());
  int64_t h = r / 3600, m = (r % 3600) / 60, s = r % 60;
  if (h < 0) h = 0;
  if (m < 0) m = 0;
  if (s < 0) s = 0;
  if (h * 3600 + m * 60 + s > 10) {
    SetText(L"lbl_extend_meeting_time_tips2", FormatLang(20094, {m, s}));
    return;
  }
  // Kept as designed: at ten seconds the meeting is extended without an answer.
  qevUIMsgCenter::GetInstance().SendMsg(132225, nullptr, 0, true, 0);
  if (m_hWnd && ::IsWindow(m_hWnd)) ::KillTimer(m_hWnd, kExtendTimer);
  CloseSelf();
}

void qevMeetingMessageWidget::UpdateAlertCountdown() {
  int64_t r = CommonInfo::GetInstance()->GetRemainingMeetingSeconds(::GetTickCount64());
  int64_t m = (r % 600) / 60, s = r % 60;
  if (m < 0) m = 0;
  if (s < 0) s = 0;
  if (r == 0) {
    CloseSelf();
    return;
  }
  SetText(L"extended_meeting_end_alert_detail_countdown", FormatLang(633, {m, s}));
}

LRESULT qevMeetingMessageWidget::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_TIMER) {
    switch (wParam) {
      case kRequestTimer:
        if (m_type != OpenAudioRequest && m_type != OpenVideoRequest) return 0;
        ::KillTimer(m_hWnd, kRequestTimer);
        CloseSelf();
        return 0;
      case kExtendTimer:
        if (m_type == ExtendMeetingTime) UpdateRemainingTime();
        return 0;
      case kEndTimer: {
        if (m_type != EndMeetingCountdown) return 0;
        int v = m_endCountdown--;
        if (v != 0) {
          SetText(L"btn_known_confirm", FormatLang(20095, {int64_t(m_endCountdown)}));
        } else {
          ::KillTimer(m_hWnd, kEndTimer);
          CloseSelf();
          qevUIMsgCenter::GetInstance().SendMsg(132338, nullptr, 0, true, 0);
        }
        return 0;
      }
      case kLeakTimer: {
        if (m_type != CarefulInfoLeak) return 0;
        int v = m_infoLeakCountdown--;
        auto* b = m_pm.FindControl(L"btn_aware_careful_info_leak_limit");
        if (v != 0) {
          if (b) b->SetText(FormatLang(616, {int64_t(m_infoLeakCountdown)}).c_str());
        } else {
          ::KillTimer(m_hWnd, kLeakTimer);
          if (b) {
            b->SetAttribute(L"bordercolor", L"#FF0078FF");
            b->SetAttribute(L"bkcolor", L"#FF0078FF");
            b->SetEnabled(true);
            b->SetText(LangText(614).c_str());
          }
        }
        return 0;
      }
      case kAlertTimer:
        if (m_type == ExtendedMeetingEndAlert) {
          UpdateAlertCountdown();
          return 0;
        }
        break;
      default: break;
    }
  }
  return qevShadeTransWnd::HandleMessage(uMsg, wParam, lParam);
}

void qevMeetingMessageWidget::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (!msg.pSender) return;
  if (msg.sType == L"click") OnClick(msg.pSender->GetName().GetData());
  else if (msg.sType == L"selectchanged" && m_type == CloseWaitingRoom) OnRadio(msg.pSender);
}

void qevMeetingMessageWidget::OnRadio(DuiLib::CControlUI* sender) {
  std::wstring name = sender->GetName().GetData();
  bool removeBox = name == L"checkbox_removeAll";
  if (!removeBox && name != L"checkbox_allowAll") return;
  auto* box = static_cast<DuiLib::COptionUI*>(sender->GetInterface(L"Option"));
  auto* other = static_cast<DuiLib::COptionUI*>(
      m_pm.FindControl(removeBox ? L"checkbox_allowAll" : L"checkbox_removeAll"));
  if (!box) return;
  bool& mine = removeBox ? m_removeAllSelected : m_allowAllSelected;
  bool& theirs = removeBox ? m_allowAllSelected : m_removeAllSelected;
  if (box->IsSelected()) {
    theirs = false;
    mine = true;
    if (other && other->IsSelected()) other->Selected(false);
  } else if (mine) {
    box->Selected(true);  // one of the pair stays chosen
  }
}

void qevMeetingMessageWidget::OnClick(const std::wstring& n) {
  auto ci = CommonInfo::GetInstance();
  auto& center = qevUIMsgCenter::GetInstance();
  auto* mc = qev::frame::GetMemberController();
  auto* ms = qev::frame::GetMeetingService();
  auto* vc = qev::frame::GetVideoController();
  bool host = ci->IsHost();
  if (n == L"btn_open_audio_reject" || n == L"btn_open_video_reject") {
    ::KillTimer(m_hWnd, kRequestTimer);
  } else if (n == L"btn_open_audio_confirm" || n == L"btn_open_video_confirm") {
    bool audio = n == L"btn_open_audio_confirm";
    if (!(audio ? ci->IsSelfMicOpen() : ci->IsSelfCameraOpen())) {
      uint64_t self = ci->GetSelfUserId();
      center.SendMsg(audio ? 132101 : 132103, &self, 1, true, 0);
    }
  } else if (n == L"btn_muteall_confirm") {
    // Host-only confirmations check the role when they act.
    if (host)
      if (auto* ac = qev::frame::GetAudioController()) {
        ac->MuteAllAudioStreams();
        if (ms) {
          ms->SetOpenMicBySelf(Checked(L"chk_request"));
          ms->UploadSettings();
        }
      }
  } else if (n == L"btn_remove_confirm") {
    if (host && mc) {
      mc->CleanHandUp(m_userId, true);
      mc->RemoveMember(m_userId, Checked(L"chk_request"));
    }
  } else if (n == L"stop_other_share_confirm") {
    // The dialog names the member who shared when it opened: once another shares, it stops nobody.
    if (host && ci->GetShareUserId() == m_userId) {
      if (m_userId != ci->GetSelfUserId()) {
        if (ms) ms->CleanShareMedia();
      } else {
        center.SendMsg(132127, nullptr, 0, false, 10);
      }
    }
  } else if (n == L"btn_cancel_requestmic") {
    center.SendMsg(132150, nullptr, 0, true, 0);
    return;  // closed through OnMsg
  } else if (n == L"btn_confirm_requestmic") {
    if (mc) mc->HandUp(true);
    center.SendMsg(132150, reinterpret_cast<void*>(1), 0, true, 0);
    return;
  } else if (n == L"btn_nomore_requestmic") {
    if (mc) mc->HandUp(false);
    center.SendMsg(132151, nullptr, 0, true, 0);
    return;
  } else if (n == L"btn_extend_meeting_time_cancel") {
    center.SendMsg(132226, nullptr, 0, true, 0);
  } else if (n == L"btn_extend_meeting_time_confirm") {
    center.SendMsg(132225, nullptr, 0, true, 0);
  } else if (n == L"btn_cancel_wireless_screen_end_meeting") {
    center.SendMsg(132248, nullptr, 0, true, 0);
  } else if (n == L"btn_cancel_wireless_screen_keep_meeting") {
    center.SendMsg(132249, nullptr, 0, true, 0);
  } else if (n == L"btn_stop_unifiedlayout_confirm") {
    if (host && ms && vc) {
      if (m_type == StopSpeakerLayoutSetFocus) {
        if (ci->GetSpeakerViewUserId() == m_userId) vc->CancelSpeakerLayout(m_userId);
        vc->SetFocusLayout(m_userId);
      } else if (m_type == StopFocusLayoutSetSpeaker) {
        if (ci->GetMainVideoUserId() == m_userId) vc->CancelFocusLayout(m_userId);
        vc->SetSpeakerLayOut(m_userId, false);
      }
    }
  } else if (n == L"btn_waitroomRemove_confirm") {
    if (host) {
      // The dialog may be deleted before the queued delivery: the id goes in a slot of a ring far
      // larger than one tick can hold, valid until then.
      static std::array<uint64_t, 64> ring{};
      static size_t next = 0;
      uint64_t* slot = &ring[next++ % ring.size()];
      *slot = m_userId;
      center.SendMsg(132321, slot, Checked(L"remove_chk") ? 1 : 0, false, 10);
    }
  } else if (n == L"btn_waitroomRemoveAll_confirm") {
    if (host && mc) mc->CleanWaitingRoom(0, Checked(L"removeAll_chk") ? 1 : 0);
  } else if (n == L"btn_closeWaitroom_confirm") {
    if (host && ms) ms->CloseWaitingRoom(Checked(L"checkbox_removeAll") ? 0 : 1);
  } else if (n == L"btn_allAllow_confirm") {
    if (host && mc) mc->CleanWaitingRoom(1, 0);
  } else if (n == L"btn_handoverHostPermission_confirm") {
    if (host && mc) mc->SetHost(m_userId);
  } else if (n == L"btn_known_confirm") {
    ::KillTimer(m_hWnd, kEndTimer);
    CloseSelf();
    center.SendMsg(132338, nullptr, 0, true, 0);
    return;
  } else if (n == L"btn_aware_careful_info_leak_limit") {
    CloseSelf();
    center.SendMsg(132109, m_owner ? m_owner->GetVideoViewHwnd() : nullptr, 0, false, 10);
    return;
  } else if (n == L"extended_meeting_end_alert_aware") {
    CloseSelf();
    center.SendMsg(132343, nullptr, 0, true, 0);
    return;
  } else if (n == L"btn_aware_record_transcript_minute_launched") {
    CloseSelf();
    center.SendMsg(132231, m_owner ? m_owner->GetVideoViewHwnd() : nullptr, 0, false, 10);
    return;
  } else if (!(n == L"btn_muteall_cancel" || n == L"btn_remove_cancel" ||
                                  n == L"stop_other_share_cancel" || n == L"btn_continue_requestmic" ||
                                  n == L"btn_recycle_host_cancel" || n == L"btn_recycle_host_confirm" ||
                                  n == L"btn_stop_unifiedlayout_cancel" || n == L"btn_waitroomRemove_cancel" ||
                                  n == L"btn_waitroomRemoveAll_cancel" || n == L"btn_closeWaitroom_cancel" ||
                                  n == L"btn_allAllow_cancel" || n == L"btn_handoverHostPermission_cancel" ||
                                  n == L"btn_limitTips_known" || n == L"btn_sleep_confirm" ||
                                  n == L"btn_local_sethost_aware" || n == L"btn_opendocument")) {
    return;  // not a button of the dialog
  }
  CloseSelf();
}

void qevMeetingMessageWidget::OnMsg(int id, void* payload, intptr_t) {
  auto ci = CommonInfo::GetInstance();
  bool close = false;
  switch (id) {
    case 132113:
      close = (IsOneOf(m_type, {14, 15}) && ci->GetShareUserId() != 0) ||
              (m_type == StopOtherShare && ci->GetShareUserId() != m_userId);
      break;
    case 132114: close = IsOneOf(m_type, {0, 1}); break;
    case 132115:
      // Losing the host role closes every host-only confirmation.
      close = IsOneOf(m_type, {4, 5, 7, 14, 15, 16, 17, 18, 19});
      break;
    case 132124:
      close = payload && *static_cast<uint64_t*>(payload) == m_userId && IsOneOf(m_type, {5, 7, 14, 15, 20});
      break;
    case 132150:
    case 132151: close = true; break;
    case 132265:
      close = IsOneOf(m_type, {14, 15}) && !(!ci->IsCustomizeCommonMode() && ci->GetViewFlag());
      break;
    default: break;
  }
  if (close) CloseSelf();
}
