// Cloud recording as the main window drives it: the start and stop prompts, the one-time hint
// about transcripts, the status spread to the toolbars, the stay-or-leave prompt, the finished tip
// and the explanation of failed operations.
#include <qevsdk/config_files.h>
#include <qevsdk/helpers.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/window_helpers.h>

#include <ctime>

#include "qevframe/message_widget.h"
#include "qevframe/recording.h"
#include "qevframe/tips.h"
#include "qevmain/main_widget.h"

namespace {

constexpr DWORD kDialogPopup = WS_POPUP | WS_BORDER | WS_SYSMENU | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN |
                               WS_DLGFRAME;  // 0x96C80000
constexpr DWORD kToolTopmost = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;

template <typename W>
void Drop(W*& w) {
  DestroyAndDeleteWindow(w);
  w = nullptr;
}

void SendSync(int id) { qevUIMsgCenter::GetInstance().SendMsg(id, nullptr, 0, true, 10); }

}  // namespace

bool qevMeetingMainWidget::OnRecordMsg(int id) {
  if (id == 132231) {
    if (CommonInfo::GetInstance()->GetRecordFlagStatus() == 1 && NeedNotifyRecordTranscriptMinuteLaunched()) {
      FirstTimeNotifyRecordTranscriptMinuteLaunched();
      return true;
    }
    Drop(m_startRecordWidget);
    m_startRecordWidget = new qevStartRecordWidget(this);
    if (!m_startRecordWidget->Create(nullptr, L"StartRecordWidget", kDialogPopup, kToolTopmost)) {
      LOGE << "start-record prompt has no window";
      Drop(m_startRecordWidget);
      return true;
    }
    m_startRecordWidget->Show(5);
    return true;
  }
  if (id == 132240) {
    Drop(m_stopRecordWidget);
    m_stopRecordWidget = new qevStopRecordWidget(this);
    if (!m_stopRecordWidget->Create(m_videoHwnd, L"StopRecordWidget", kDialogPopup, kToolTopmost)) {
      LOGE << "stop-record prompt has no window";
      Drop(m_stopRecordWidget);
      return true;
    }
    m_stopRecordWidget->Show(5);
    return true;
  }
  return false;
}

bool qevMeetingMainWidget::NeedNotifyRecordTranscriptMinuteLaunched() {
  auto& cfg = AntiFraudConfig::GetInstance();
  if (!cfg.GetString("LastSeenRecordTranscriptMinuteLaunchedLayoutTime").empty()) return false;
  cfg.Write("LastSeenRecordTranscriptMinuteLaunchedLayoutTime", std::to_string(int64_t(std::time(nullptr))));
  return true;
}

void qevMeetingMainWidget::FirstTimeNotifyRecordTranscriptMinuteLaunched() {
  LOGI << "Show notify Record Transcript And AI Minute Launched hint";
  Drop(m_transcriptHint);
  m_transcriptHint = new qevMeetingMessageWidget(28, this);
  if (!m_transcriptHint->Create(nullptr, L"RecordTranscriptMinuteLaunched", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                WS_EX_WINDOWEDGE | WS_EX_TOPMOST)) {
    LOGE << "transcript hint has no window";
    Drop(m_transcriptHint);
  }
}

void qevMeetingMainWidget::OnRecordStatusChanged(const std::string& newStatus, const std::string& extraOperation,
                                                 int64_t, int64_t, int32_t, const std::string& creatorId) {
  auto ci = CommonInfo::GetInstance();
  bool host = ci->IsHost();
  if (newStatus == "recording") SendSync(host ? 132232 : 132243);
  else if (newStatus == "pause") SendSync(host ? 132233 : 132245);
  else if (newStatus == "stop") SendSync(host ? 132242 : 132244);

  uint64_t self = ci->GetSelfUserId();
  if (newStatus == "recording" && StringToUInt64(creatorId) != self && !ci->IsStayLeavePromptShown() &&
      !(ci->GetRecordStatus() == 2 && host))
    ShowRecordingStayLeaveWidget(true);

  if (newStatus == "stop") {
    if (extraOperation != "none") {
      if (extraOperation == "durationTimeTooShort") {
        LOGI << "record failed:" << extraOperation;
        if (host) qevNotifyMessageManager::GetInstance()->ShowMessage(L"录制时间过短，录制失败", 2000, 0, 0);
      } else {
        LOGI << "catch extra operation:" << extraOperation;
      }
      return;
    }
    bool owner = StringToUInt64(ci->GetRecordOperatorId()) == self;
    Drop(m_topRightTips);
    m_topRightTips = new qevTopRightTipsWidget(owner ? 3 : 2, this);
    if (m_topRightTips->Create(nullptr, owner ? L"CreaterRecordFinish" : L"MemberRecordFinish", kDialogPopup,
                               kToolTopmost)) {
      m_topRightTips->SetShareState(m_bSelfShareRequested, m_selfShareSource);
      m_topRightTips->StartAutoHide();
      m_topRightTips->ShowWindow(true, false);
    } else {
      LOGE << "recording-finished tip has no window";
      Drop(m_topRightTips);
    }
    ci->SetStayLeavePromptShown(false);
  }
  ci->SetRecordStatus(ci->GetCloudRecordStatus());
}

void qevMeetingMainWidget::ShowRecordingStayLeaveWidget(bool show) {
  LOGI << "ShowRecordingStayLeaveWidget" << CommonInfo::GetInstance()->GetLogTail();
  if (show) {
    if (auto* w = CreateRecordingStayLeaveWidget()) w->Show(5);
    CommonInfo::GetInstance()->SetStayLeavePromptShown(true);
  } else if (m_recordingStayLeave) {
    m_recordingStayLeave->Show(0);
  }
}

qevRecordingStayLeaveWidget* qevMeetingMainWidget::CreateRecordingStayLeaveWidget() {
  Drop(m_recordingStayLeave);
  m_recordingStayLeave = new qevRecordingStayLeaveWidget(this);
  SetLastError(0);
  HWND h = m_recordingStayLeave->Create(m_videoHwnd, L"Recording_Leave_Stay", kDialogPopup, WS_EX_TOOLWINDOW);
  if (DWORD err = GetLastError()) {
    m_lastCreateError = int(err);
    LOGE << "Create recording stay leave widget FAILED, last error: " << err;
  }
  if (!h) Drop(m_recordingStayLeave);
  return m_recordingStayLeave;
}

void qevMeetingMainWidget::OnRecordOperationFailed(int32_t code, int32_t value, const std::string& operation) {
  if (!IsSelfHost()) return;
  Drop(m_tipsWidget);
  m_tipsWidget = new qevTipsWidget(GetHWND());
  if (!m_tipsWidget->Create(nullptr, L"tips widget", kDialogPopup & ~WS_VISIBLE, kToolTopmost)) {
    LOGE << "tips window has no window";
    Drop(m_tipsWidget);
    return;
  }
  auto ci = CommonInfo::GetInstance();
  if (value != 0) return;
  if (code == 5100) {
    m_tipsWidget->SetTipTexts(ci->GetLangText(20055), L"", L"35", false);
  } else if ((code == 5101 || code == 5102) && operation == "start") {
    m_tipsWidget->SetTipTexts(ci->GetLangText(20056), ci->GetLangText(code == 5101 ? 20057 : 20058), L"54", true);
  } else {
    return;
  }
  m_tipsWidget->SetShowCommand(5);
}
