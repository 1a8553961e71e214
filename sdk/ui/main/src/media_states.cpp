// Members' microphone and camera states, the local streams, the host's requests and the choice of
// the big picture.
#include <orvortc/orvo_audio.h>
#include <qevsdk/config_files.h>
#include <qevsdk/helpers.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/window_helpers.h>

#include <algorithm>

#include "qevframe/tips_frame.h"
#include "qevmain/main_widget.h"

using namespace qev::mainui;

namespace {

void Toast(int textId, int toastId = 0) {
  qevNotifyMessageManager::GetInstance()->ShowMessage(CommonInfo::GetInstance()->GetLangText(textId), 3000, toastId,
                                                      0);
}

// Terminals that report their camera through device-status events only.
bool CameraByDeviceStatus(const MemberInfo& m) { return m.StreamVersion == "dh4.0" || m.Platform == "sipgateway"; }

}  // namespace

void qevMeetingMainWidget::UpdateUserAudioStates(uint64_t userId, bool open) {
  if (m_memberList) {
    if (MemberInfo* m = m_memberList->FindUser(userId))
      LOGI << " userId = " << userId << " name = " << m->Name << " open = " << open;
    m_memberList->SetUserAudio(userId, open);
  }
  if (m_viewFrames) m_viewFrames->UpdateUserAudioStates(userId, open);
  if (!open && m_speakerTips && m_speakerTips->GetSpeakerUserId() == userId) m_speakerTips->SetSpeaker(0);
  uint64_t self = CommonInfo::GetInstance()->GetSelfUserId();
  if (userId == self && m_meetingToolbar) m_meetingToolbar->SetMicMuted(!open);
  if (open && userId == self) {
    DestroyAndDeleteWindow(m_audioTips);
    m_audioTips = nullptr;
  }
  if (std::find(m_activeSpeakers.begin(), m_activeSpeakers.end(), userId) != m_activeSpeakers.end())
    FilterActiveSpeakers();
}

void qevMeetingMainWidget::UpdateUserVideoStates(uint64_t userId, int32_t streamId, bool open, bool force) {
  LOGI << " data:{ isMute:" << !open << ", userId:" << userId << ", streamId:" << streamId << " }";
  if (!IsMemberInMeeting(userId)) {
    LOGI << " _AddPreTask";
    AddPendingUserTask(userId, [this, userId, streamId, open, force] {
      if (IsMemberInMeeting(userId)) UpdateUserVideoStates(userId, streamId, open, force);
    });
    return;
  }
  MemberInfo* m = m_memberList->FindUser(userId);
  if (open && !force && CameraByDeviceStatus(*m) && !m->VideoOpen) {
    LOGI << " camera of a device-status terminal waits for its device event, userId:" << userId;
    return;
  }
  uint64_t self = CommonInfo::GetInstance()->GetSelfUserId();
  if (userId == self && m_meetingToolbar) m_meetingToolbar->UpdateButtonState(2, !open);
  m_memberList->SetUserVideo(userId, open);
  if (m_viewFrames) m_viewFrames->UpdateUserVideoStates(userId, open);
  if (open) m_videoStreams.emplace(userId, streamId);  // the first stream id stays
  else m_videoStreams.erase(userId);
  if (open && userId == self) {
    DestroyAndDeleteWindow(m_videoTips);
    m_videoTips = nullptr;
  }
}

void qevMeetingMainWidget::OnMemberDeviceStatusChanged(const std::string& idText, int32_t kind, bool on) {
  uint64_t userId = StringToUInt64(idText);
  if (kind == 1) {
    UpdateUserAudioStates(userId, on);
    return;
  }
  if (kind != 0 || !m_memberList) return;
  MemberInfo* m = m_memberList->FindUser(userId);
  if (!m) return;
  int streamId = OrvoMeetEngine::GetInstance()->GetVideoStreamId(userId);
  LOGI << " userId:" << userId << ", streamId:" << streamId << ", on:" << on;
  if (on && m->VideoOpen) return;
  UpdateUserVideoStates(userId, streamId, on, true);
}

void qevMeetingMainWidget::UnSubscribeUserAudio(uint64_t userId) {
  auto* engine = OrvoMeetEngine::GetInstance();
  if (!engine->GetMeeting()) return;
  orvortc::OrvoAudio* audio = engine->getAudio();
  if (!audio) return;
  if (userId != CommonInfo::GetInstance()->GetSelfUserId()) audio->unsubscribeUserAudio(userId);
  LOGI << " userId:" << userId;
  UpdateUserAudioStates(userId, false);
}

int qevMeetingMainWidget::StartAudioStream() {
  LOGI << "StartAudioStream";
  return OrvoMeetEngine::GetInstance()->startAudioStream();
}

bool qevMeetingMainWidget::StartSelfVideo(bool) {
  if (!m_videoViewFrame) return false;
  auto ci = CommonInfo::GetInstance();
  uint64_t self = ci->GetSelfUserId();
  bool ok = m_videoViewFrame->StartSelfVideoStream(self);
  UpdateUserVideoStates(self, ci->GetLocalVideoStreamId(), ok, false);
  return ok;
}

void qevMeetingMainWidget::StopSelfVideo() {
  if (!m_videoViewFrame) return;
  auto ci = CommonInfo::GetInstance();
  uint64_t self = ci->GetSelfUserId();
  m_videoViewFrame->StopSelfVideoStream(self, ci->GetLocalVideoStreamId());
  UpdateUserVideoStates(self, ci->GetLocalVideoStreamId(), false, false);
}

void qevMeetingMainWidget::UserAudioStateMute(uint64_t userId) {
  LOGI << "UserAudioStateMute";
  if (IsSelfHost()) return;
  uint64_t self = CommonInfo::GetInstance()->GetSelfUserId();
  if (userId == 0) userId = self;
  if (userId == self && m_meetingToolbar) {
    if (m_audioTips && ::IsWindowVisible(m_audioTips->GetHWND())) ::PostMessageW(m_audioTips->GetHWND(), WM_CLOSE, 1, 1);
    Toast(30105);
    m_meetingToolbar->OnAudioStateChanged(true, 1);
  }
  UpdateUserAudioStates(userId, false);
}

void qevMeetingMainWidget::UserVideoStateMute(uint64_t userId) {
  LOGI << "UserVideoStateMute";
  if (!m_meetingToolbar) return;
  uint64_t self = CommonInfo::GetInstance()->GetSelfUserId();
  if (userId == 0) userId = self;
  if (userId == self) {
    if (!IsSelfHost()) Toast(30104);
    m_meetingToolbar->OnVideoStateChanged(true, 1);
  }
  if (!m_participateList) return;
  m_participateList->UpdateUserVideoStates(userId, false);
  if (m_secondParticipateList) m_secondParticipateList->UpdateUserVideoStates(userId, false);
}

void qevMeetingMainWidget::ShowRequestTip(qevMeetingTipsFrame*& tip, int kind, const wchar_t* name) {
  if (tip && tip->GetHWND() && ::IsWindowVisible(tip->GetHWND())) {
    ForceForegroundWindow(tip->GetHWND(), true);
    return;
  }
  DestroyAndDeleteWindow(tip);
  tip = nullptr;
  RECT rc = PopupReferenceRect();
  tip = new qevMeetingTipsFrame(0, rc.left, rc.top, rc.right, rc.bottom, kind, this);
  if (!tip->Create(GetHWND(), name, WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW | WS_EX_TOPMOST)) {
    LOGE << "request pop-up has no window";
    DestroyAndDeleteWindow(tip);
    tip = nullptr;
    return;
  }
  ::ShowWindow(tip->GetHWND(), SW_SHOWNORMAL);
  ForceForegroundWindow(tip->GetHWND(), true);
}

void qevMeetingMainWidget::UserAudioStateUnMute() {
  LOGI << "UserAudioStateUnMute";
  if (!m_meetingToolbar) return;
  if (CommonInfo::GetInstance()->IsSelfMicOpen()) {
    LOGE << "microphone already open";
    return;
  }
  if (!m_audioTips || !::IsWindowVisible(m_audioTips->GetHWND())) m_handState = 1;
  ShowRequestTip(m_audioTips, 0, L"AudioTips");
}

void qevMeetingMainWidget::UserVideoStateUnMute() {
  LOGI << "UserVideoStateUnMute";
  if (!m_meetingToolbar) return;
  if (CommonInfo::GetInstance()->IsSelfCameraOpen()) {
    LOGE << "camera already open";
    return;
  }
  ShowRequestTip(m_videoTips, 1, L"VideoTips");
}

void qevMeetingMainWidget::onDoChangeAudioState(bool isMute) {
  if (!m_meetingToolbar || !m_participateList) return;
  LOGI << ", data:{ isMute:" << isMute << " }";
  m_meetingToolbar->OnAudioStateChanged(isMute, 0);
  m_participateList->UpdateUserAudioStates(CommonInfo::GetInstance()->GetSelfUserId(), !isMute);
}

void qevMeetingMainWidget::onDoChangeVideoState(bool isMute) {
  LOGI << ", data:{ isMute:" << isMute << " }";
  if (!m_meetingToolbar) return;
  m_meetingToolbar->OnVideoStateChanged(isMute, 0);
  if (m_participateList) m_participateList->UpdateUserVideoStates(CommonInfo::GetInstance()->GetSelfUserId(), !isMute);
}

void qevMeetingMainWidget::SelectVideo(uint64_t userId) {
  if (!m_videoViewFrame) return;
  LOGI << "SelectVideo id:" << userId;
  auto ci = CommonInfo::GetInstance();
  if (userId == ci->GetSelfUserId()) {
    LOGI << "user self cannot be SelectVideo, id:" << userId;
    return;
  }
  bool watchingVideoShare = ci->GetShareUserId() != 0 && !ci->IsWhiteboardShare();
  if (userId == 0 || userId == ci->GetBigPictureUserId()) {
    m_videoViewFrame->SelectBigPicture(0);
    if (m_shareViewerToolbar && watchingVideoShare) m_shareViewerToolbar->SetBigVideoMode(false);
    return;
  }
  if ((ci->GetShareUserId() != 0 && ci->IsWhiteboardShare()) || ci->IsSelfSharing()) {
    Toast(30003);
    return;
  }
  int minCount = UiConfig::GetInstance().GetInt("ui", "MinSetSelectedUserCnt", 3, 1, 9999);
  int online = m_memberList ? m_memberList->GetOnlineCount() : 0;
  if (online < minCount || ci->GetMainVideoUserId() != 0 || ci->GetSpeakerViewUserId() != 0 || ci->GetViewFlag()) {
    Toast(20054);
    return;
  }
  m_videoViewFrame->SelectBigPicture(userId);
  if (m_shareViewerToolbar && watchingVideoShare) m_shareViewerToolbar->SetBigVideoMode(true);
}

void qevMeetingMainWidget::OnCloseSpeaker() {
  auto ci = CommonInfo::GetInstance();
  if (ci->IsHost() || !ci->IsSelfSpeakerOpen()) return;
  if (m_meetingToolbar) m_meetingToolbar->DoSetSoundState(1, 0);
  Toast(30031, 3);
}

