// The microphone, speaker and camera buttons of the main toolbar: state, engine and service order,
// permission prompts, device notices, the level icons, push-to-talk and the audio dump.
#include <helpers/log.h>
#include <helpers/window.h>
#include <qevframe/message_widget.h>
#include <qevframe/tips.h>
#include <qevframe/tips_frame.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/qev_meeting_engine.h>

#include <chrono>
#include <ctime>
#include <sstream>

#include "qevtoolbar/meeting_toolbar.h"

namespace {

// Shared by every toolbar of the process: the first device notice shows at once.
bool s_firstNoticePending = true;

constexpr int kNoticeGapMs = 3000;

struct NoticeKind {
  int textId;
  int toastId;
};
constexpr NoticeKind kNotices[] = {{30006, 2}, {30008, 3}, {30005, 1}, {30051, 1}};

const wchar_t* LevelIcon(int level) {
  if (level <= 3000) return L"btn_micopen_level2.png";
  if (level <= 6000) return L"btn_micopen_level3.png";
  if (level <= 9000) return L"btn_micopen_level4.png";
  if (level <= 12000) return L"btn_micopen_level5.png";
  if (level <= 15000) return L"btn_micopen_level6.png";
  return L"btn_micopen_level7.png";
}

Halvora::IQevAudioController* Audio() { return Halvora::qevMeetingEngine::GetInstance()->GetAudioController(); }
Halvora::IQevVideoController* Video() { return Halvora::qevMeetingEngine::GetInstance()->GetVideoController(); }

void ReportMic(const char* status) {
  if (auto* a = Audio()) a->UploadMicrophoneStatus(status);
}
void ReportSpeaker(const char* status) {
  if (auto* a = Audio()) a->UploadSpeakerStatus(status);
}
void ReportCamera(const char* status) {
  if (auto* v = Video()) v->uploadCameraStatus(status, CommonInfo::GetInstance()->GetLocalVideoStreamId());
}

std::string Trace(const char* fn, int line, const std::string& data) {
  std::ostringstream os;
  os << "[qevMeetingUIToolbar::" << fn << "]line:" << line << " type:" << 125 << data
     << CommonInfo::GetInstance()->GetLogTail();
  return os.str();
}

}  // namespace

void qevMeetingUIToolbar::ResetFirstNotice() { s_firstNoticePending = true; }

void qevMeetingUIToolbar::SetButtonIcon(DuiLib::CControlUI* button, const std::wstring& file) {
  if (!button) return;
  std::wstring img = L"autopng='true' file='skin/images/" + file + L"' dest='9,5,35,31'";
  button->SetAttribute(L"foreimage", img.c_str());
}

void qevMeetingUIToolbar::UpdateButtonState(int kind, bool off) {
  switch (kind) {
    case kToolButtonMic:
      SetButtonIcon(m_audioBtn, off ? L"toolbar_btn_micro_off.png" : L"btn_micopen_level1.png");
      if (!off && m_micTooltip) ::ShowWindow(m_micTooltip->GetHWND(), SW_HIDE);
      m_bAudioStateMute = off;
      break;
    case kToolButtonSound:
      SetButtonIcon(m_soundBtn, off ? L"toolbar_btn_sound_off.png" : L"toolbar_btn_sound_on.png");
      break;
    case kToolButtonVideo:
      SetButtonIcon(m_videoBtn, off ? L"toolbar_btn_video_off.png" : L"toolbar_btn_video_on.png");
      m_bVideoStateMute = off;
      break;
    default:
      break;
  }
}

void qevMeetingUIToolbar::UpdateMicLevel(int level) {
  if (m_bAudioStateMute) return;
  SetButtonIcon(m_audioBtn, LevelIcon(level));
  if (m_shareToolbar) m_shareToolbar->UpdateMicLevel(level);
}

void qevMeetingUIToolbar::ShowNotice(int textId, int durationMs, int toastId, int flag) {
  qevNotifyMessageManager::GetInstance()->ShowMessage(CommonInfo::GetInstance()->GetLangText(textId), durationMs,
                                                      toastId, flag);
}

void qevMeetingUIToolbar::ShowDeviceNotice(int kind) {
  if (kind < 0 || kind > 3) return;
  const auto now = qev::win32::clock::now();
  if (s_firstNoticePending) {
    s_firstNoticePending = false;
  } else {
    if (kind == 3) return;
    if (std::chrono::duration<double, std::milli>(now - m_lastNoticeTime).count() <= kNoticeGapMs) return;
  }
  ShowNotice(kNotices[kind].textId, 3000, kNotices[kind].toastId, 1);
  m_lastNoticeTime = now;
}

void qevMeetingUIToolbar::_AudioButtonClicked(bool viaPushToTalk, bool byRequest) {
  LOGI << Trace("_AudioButtonClicked", 1304,
                std::string(", data:{ m_bAudioStateMute:") + (m_bAudioStateMute ? "1" : "0") + " }")
       << "," << viaPushToTalk << "," << byRequest;
  auto ci = CommonInfo::GetInstance();
  auto* ms = Halvora::qevMeetingEngine::GetInstance()->GetMeetingService();
  if (m_bAudioStateMute && !ci->IsHost() && !byRequest && ms && !ms->GetOpenMicBySelf()) {
    if (!m_owner) return;
    if (m_owner->IsHandRaised() && m_owner->GetHandState() != 1 && m_owner->GetHandState() != 2) {
      if (m_owner->GetHandState() != 0) return;
      DestroyAndDeleteWindow(m_requestMicPrompt);
      auto* prompt = new qevMeetingMessageWidget(10, m_owner->GetMainWindow());
      m_requestMicPrompt = prompt;
      prompt->Create(::GetDesktopWindow(), L"continue request open micphone",
                     WS_POPUPWINDOW | WS_CAPTION | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                     WS_EX_WINDOWEDGE | WS_EX_TOPMOST);
      prompt->ShowWindow(true, true);
    } else {
      DestroyAndDeleteWindow(m_noPermitMicWnd);
      m_noPermitMicWnd = new qevNoPermitOpenMic(m_owner->GetMainWindow());
      m_noPermitMicWnd->Create(m_owner->GetVideoViewHwnd(), L"request open micphone",
                               WS_POPUPWINDOW | WS_CAPTION | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                               WS_EX_TOOLWINDOW);
      m_noPermitMicWnd->ShowWindow(true, true);
    }
    m_owner->ClearHandState();
    return;
  }
  if (!m_owner) return;
  if (m_owner->EnumAudioDevices().empty()) {
    ShowDeviceNotice(0);
    return;
  }
  m_bAudioStateMute = !m_bAudioStateMute;
  if (m_bAudioStateMute && !viaPushToTalk) {
    ++m_muteClickCount;
    if (m_muteClickCount == 1 && m_bNewMeeting) ShowDeviceNotice(3);
  }
  ci->SetSelfMicOpen(!m_bAudioStateMute);
  SendAtOnce(132104);
  if (m_bAudioStateMute) {
    ReportMic("close");
    OrvoMeetEngine::GetInstance()->muteAudio();
    if (!viaPushToTalk && !byRequest) ShowNotice(30054, 3000, 2, 1);
    return;
  }
  auto mics = ci->GetAudioRecordDevices();
  bool allowed = true;
  if (auto* a = Audio()) allowed = a->CheckMicrophonePermission(mics.empty() ? std::string() : mics.front().id);
  if (allowed) {
    OrvoMeetEngine::GetInstance()->unmuteAudio();
    ReportMic("open");
    if (viaPushToTalk) ShowDeviceNotice(3);
    else ShowNotice(byRequest ? 30056 : 30055, 3000, 2, 1);
    return;
  }
  LOGE << Trace("_AudioButtonClicked", 1384, ", data:{ microphone access denied }");
  ShowNotice(30007, 3000, 1, 1);
  m_bAudioStateMute = true;
  UpdateButtonState(kToolButtonMic, m_bAudioStateMute);
  // The record goes back with the button, so every window reads the engine's muted state.
  ci->SetSelfMicOpen(false);
  SendAtOnce(132104);
}

std::string qevMeetingUIToolbar::AudioDumpPath(const std::string& meetingId, time_t when) {
  // Only letters and digits of the id reach the file name: it must stay a plain name in ./log/.
  std::string id;
  for (unsigned char c : meetingId)
    if (std::isalnum(c)) id += char(c);
  if (id.empty()) id = "meeting";
  std::tm tm{};
  localtime_r(&when, &tm);
  char stamp[80] = {};
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &tm);
  return "./log/" + id + "_" + stamp + ".audiodump";
}

void qevMeetingUIToolbar::DoAudioStateChange(bool byRequest) {
  _AudioButtonClicked(false, byRequest);
  auto ci = CommonInfo::GetInstance();
  if (!ci->IsAudioDumpEnabled() || !ci->IsDebugMode()) return;
  auto* engine = OrvoMeetEngine::GetInstance();
  if (m_bAudioStateMute) {
    int r = engine->stopAudioDump();
    LOGI << Trace("DoAudioStateChange", 1439, "") << "stopAudioDump result:" << r;
  } else {
    int r = engine->startAudioDump(AudioDumpPath(ci->GetMeetingId(), qev::toolbar::WallNow()));
    LOGI << Trace("DoAudioStateChange", 1435, "") << "startAudioDump result:" << r;
  }
}

void qevMeetingUIToolbar::OnAudioStateChanged(bool muted, bool byRequest) {
  if (muted == m_bAudioStateMute) return;
  if (m_bPushToTalk) _AudioButtonClicked(true, false);
  else DoAudioStateChange(byRequest);
}

void qevMeetingUIToolbar::SetMicMuted(bool muted) {
  m_bAudioStateMute = muted;
  CommonInfo::GetInstance()->SetSelfMicOpen(!muted);
  UpdateButtonState(kToolButtonMic, muted);
  SendAtOnce(132104);
}

void qevMeetingUIToolbar::OnSpaceKey(bool down) {
  if (down && m_bPushToTalk) return;  // the held key's repeats: the first key-down acted
  if (!m_bAudioStateMute && !m_bPushToTalk) return;
  if (m_bPushToTalkOff) return;
  if (HWND focus = ::GetFocus()) {
    wchar_t cls[64] = {};
    ::GetClassNameW(focus, cls, 64);
    std::wstring c = cls;
    if (c == L"EditWnd" || c == L"TipEditWnd" || c == L"Chrome_WidgetWin_0") return;
  }
  if (down) {
    m_bPushToTalk = true;
    OnAudioStateChanged(false, false);
  } else {
    OnAudioStateChanged(true, false);
    m_bPushToTalk = false;
  }
}

void qevMeetingUIToolbar::DoSoundStateChange() {
  LOGI << Trace("DoSoundStateChange", 1517,
                std::string(", data:{ m_bSoundStateMute:") + (m_bSoundStateMute ? "1" : "0") + " }");
  auto ci = CommonInfo::GetInstance();
  if (ci->GetAudioPlayoutDevices().empty()) {
    ShowDeviceNotice(1);
    return;
  }
  if (m_bSoundStateMute && !m_bSoundUnmuteAllowed && !ci->IsHost()) {
    ShowNotice(30057, 3000, 3, 0);
    return;
  }
  m_bSoundStateMute = !m_bSoundStateMute;
  ci->SetSelfSpeakerOpen(!m_bSoundStateMute);
  SendAtOnce(132105);
  const bool tip = ci->GetShareTipFlag() != 1;
  if (m_bSoundStateMute) {
    if (tip) ShowNotice(30058, 3000, 3, 1);
    OrvoMeetEngine::GetInstance()->muteSpeaker();
    ReportSpeaker("close");
  } else {
    if (tip) ShowNotice(30059, 3000, 3, 1);
    OrvoMeetEngine::GetInstance()->unmuteSpeaker();
    ReportSpeaker("open");
  }
}

void qevMeetingUIToolbar::DoSetSoundState(bool off, bool unmuteAllowed) {
  if (!m_owner) return;
  LOGI << Trace("DoSetSoundState", 1486,
                std::string(", data:{ m_bSoundStateMute:") + (m_bSoundStateMute ? "1" : "0") + " }");
  if (m_owner->EnumLounderDevices().empty()) {
    ShowDeviceNotice(1);
    return;
  }
  m_bSoundStateMute = off;
  CommonInfo::GetInstance()->SetSelfSpeakerOpen(!off);
  SendAtOnce(132105);
  m_bSoundUnmuteAllowed = unmuteAllowed;
  if (off) {
    OrvoMeetEngine::GetInstance()->muteSpeaker();
    ReportSpeaker("close");
  } else {
    OrvoMeetEngine::GetInstance()->unmuteSpeaker();
    ReportSpeaker("open");
  }
}

void qevMeetingUIToolbar::OnSoundStateChanged(bool off) {
  if (off != m_bSoundStateMute) DoSoundStateChange();
}

void qevMeetingUIToolbar::DoVideoStateChange(bool shortNotice, bool byRequest) {
  LOGI << "[qevMeetingUIToolbar::DoVideoStateChange]line:" << 1573 << ", data:{ !m_bVideoStateMute:" << !m_bVideoStateMute
       << " }";
  if (!m_owner) return;
  if (m_owner->EnumVideoDevices().empty()) {
    if (!m_bVideoStateMute) m_owner->StopSelfVideo();
    UpdateButtonState(kToolButtonVideo, true);
    ReportCamera("close");
    ShowDeviceNotice(2);
    return;
  }
  m_bVideoStateMute = !m_bVideoStateMute;
  if (m_bVideoStateMute) {
    m_owner->StopSelfVideo();
    if (shortNotice)
      qevNotifyMessageManager::GetInstance()->ShowMessageShort(CommonInfo::GetInstance()->GetLangText(30060), 2000);
    else if (!byRequest)
      ShowNotice(30061, 3000, 1, 1);
    ReportCamera("close");
  } else if (m_owner->StartSelfVideo()) {
    if (byRequest)
      qevNotifyMessageManager::GetInstance()->ShowMessageShort(CommonInfo::GetInstance()->GetLangText(30065), 3000);
    else
      ShowNotice(30064, 3000, 1, 1);
    ReportCamera("open");
  } else {
    m_bVideoStateMute = true;
    UpdateButtonState(kToolButtonVideo, true);
    LOGE << Trace("DoVideoStateChange", 1649, ", data:{ start video stream fail}");
  }
  SendAtOnce(132106);
}

void qevMeetingUIToolbar::OnVideoStateChanged(bool off, bool byRequest) {
  if (off != m_bVideoStateMute) DoVideoStateChange(false, byRequest);
}

void qevMeetingUIToolbar::ReportMediaOnEntry() {
  auto ci = CommonInfo::GetInstance();
  ReportCamera(ci->IsSelfCameraOpen() ? "open" : "close");
  auto* ms = Halvora::qevMeetingEngine::GetInstance()->GetMeetingService();
  const bool closeOnJoin = ms && ms->GetCloseMicWhenJoin();
  ReportMic(!closeOnJoin && ci->IsSelfMicOpen() ? "open" : "close");
  if (ci->GetShareTipFlag() == 1) {
    OnSoundStateChanged(true);
    ReportSpeaker("close");
  }
}
