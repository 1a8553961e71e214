// The hub other windows talk to: the UI-message dispatch, broadcast messages, the service's
// notifications and the window's move follow-up.
#include <qevsdk/helpers.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/window_helpers.h>
#include <win32/user.h>

#include "qevframe/audio_fault.h"
#include "qevframe/network.h"
#include "qevframe/recording.h"
#include "qevframe/tips.h"
#include "qevmain/main_widget.h"

void qevMeetingMainWidget::onMove() {
  ::GetCursorPos(&m_lastCursorPos);
  if (!m_bIsInMeeting) return;
  RECT rc{};
  GetClientRect(rc, true);
  if (m_videoViewFrame) m_videoViewFrame->SetVideoRegion(rc);
  if (m_videoShader) m_videoShader->AdjustPosition(rc);
  if (m_meetingToolbar) m_meetingToolbar->UpdatePosition(rc);
  if (m_pipLstVideo) m_pipLstVideo->UpdatePosition();
  if (m_endMeetingWidget) m_endMeetingWidget->CenterOnOwner();
  if (m_startRecordWidget) m_startRecordWidget->UpdatePosition();
  if (m_stopRecordWidget) m_stopRecordWidget->UpdatePosition();
  if (m_networkErrorPrompt) m_networkErrorPrompt->UpdatePosition();
  if (m_audioFaultConfirm) m_audioFaultConfirm->UpdatePosition();
  if (m_shareViewerToolbar) m_shareViewerToolbar->AdjustPosition();
  if (m_speakerManList) m_speakerManList->UpdatePosition();
  if (m_launchVoteList) m_launchVoteList->UpdatePosition();
  if (m_publishVoteList) m_publishVoteList->UpdatePosition();
  if (m_tipsWidget) m_tipsWidget->UpdatePosition();
  PlaceCountdownWindows();
  if (m_topRightTips) m_topRightTips->UpdatePosition();
  if (m_participateList) m_participateList->UpdatePosition();
  if (m_speakerTips && IsMouseButtonDown()) ::SetTimer(GetHWND(), 10016, 100, nullptr);
  qevUIMsgCenter::GetInstance().SendMsg(132182, nullptr, 0, true, 10);
  qevNotifyMessageManager::GetInstance()->UpdatePositions();
  HWND h = GetHWND();
  if (::IsWindowVisible(h) && !::IsIconic(h)) {
    if (m_secondParticipateList && m_secondParticipateList->IsOpen())
      CenterWindowOnWindow(m_secondParticipateList->GetHWND(), h);
    if (m_owner) m_owner->RequestHostPage(14, reinterpret_cast<intptr_t>(h));
  }
}
