// The meeting countdown as the main window runs it (which floating window each client shows, the
// one remaining-seconds counter the windows count down), and the scheduled meeting end: the
// host's reminder, the tips and the time extension.
#include <qevsdk/helpers.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/window_helpers.h>
#include <win32/timing.h>
#include <win32/user.h>

#include <algorithm>
#include <map>

#include "qevframe/countdown.h"
#include "qevframe/message_widget.h"
#include "qevframe/recording.h"
#include "qevframe/tips.h"
#include "qevframe/network.h"
#include "qevframe/audio_fault.h"
#include "qevmain/main_widget.h"

namespace {

constexpr DWORD kDialogPopup = WS_POPUP | WS_BORDER | WS_SYSMENU | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN |
                               WS_DLGFRAME;  // 0x96C80000
constexpr DWORD kToolTopmost = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;

// Meeting id -> the last extension toast shown for it (process-wide).
std::map<std::string, std::wstring>& ExtensionToasts() {
  static std::map<std::string, std::wstring> shown;
  return shown;
}

void Toast0(const std::wstring& text) { qevNotifyMessageManager::GetInstance()->ShowMessage(text, 3000, 0, 0); }

std::wstring Text(int id) { return CommonInfo::GetInstance()->GetLangText(id); }

template <typename W>
void Drop(W*& w) {
  DestroyAndDeleteWindow(w);
  w = nullptr;
}

template <typename W>
bool Live(W* w) {
  return w && w->IsOpenMarked();
}

// Creates a made window as the table says; a window without its native window is dropped.
template <typename W>
bool CreateOrDrop(W*& w, HWND parent, const wchar_t* name, DWORD exStyle = kToolTopmost) {
  if (w->Create(parent, name, kDialogPopup, exStyle)) return true;
  LOGE << "countdown window " << UnicodeToUtf8(name) << " has no window";
  Drop(w);
  return false;
}

}  // namespace

void qevMeetingMainWidget::ClearExtensionToasts() { ExtensionToasts().clear(); }

// ---- countdown ----

void qevMeetingMainWidget::OnCountDownNotify(const std::string& action, const std::string& countType,
                                             int32_t minutes, const std::string& scope, int64_t currentTimeMs,
                                             int64_t beginTimeMs, const std::string&,
                                             const std::string& operatorName) {
  qevUIMsgCenter::GetInstance().SendMsg(132291, nullptr, 0, false, 10);
  g_countdownScope = scope;
  int32_t capped = std::min(minutes, 1440);
  int64_t seconds = int64_t(capped) * 60;
  int64_t elapsed = (currentTimeMs - beginTimeMs) / 1000;
  bool down = countType == "down";
  // Signed arithmetic, clamped at 0: a notification that comes after its countdown ran out (or an
  // extension to a shorter time) is a countdown at zero, never an unsigned wrap.
  int64_t remain = int64_t(m_countdownRemainSeconds);
  bool changed = false;
  if (action == "extend" && down) {
    remain += seconds - int64_t(m_countdownMinutes) * 60;
    if (!m_bCountdownElapsedApplied) remain -= elapsed;
    m_bCountdownElapsedApplied = true;
    changed = true;
  }
  if (action == "create" && down) {
    remain = seconds - elapsed;
    m_bCountdownElapsedApplied = true;
    changed = true;
  }
  if (changed) m_countdownRemainSeconds = uint64_t(std::max<int64_t>(remain, 0));
  m_countdownMinutes = capped;
  auto ci = CommonInfo::GetInstance();
  HWND video = m_videoHwnd;
  bool hours = m_countdownRemainSeconds / 3600 >= 1;
  if (down && ci->IsHost()) {
    if (changed && m_countdownRemainSeconds == 0) {
      // Already over: the host keeps the finished minute window, as after a clean.
      Drop(m_countdownHourFloat);
      Drop(m_countdownFloat);
      m_countdownFloat = new qevCountdownFloatWnd(m_bSelfShareRequested, m_selfShareSource, this);
      if (CreateOrDrop(m_countdownFloat, video, L"Countdown")) {
        m_countdownFloat->RefreshCountdown(&m_countdownRemainSeconds);
        m_countdownFloat->ApplyFinishedLook();
        m_countdownFloat->ShowWindow(true, true);
      }
      m_bCountdownRunning = false;
      return;
    }
    if (hours) {
      Drop(m_countdownFloat);
      if (Live(m_countdownHourFloat)) {
        m_countdownHourFloat->RefreshCountdown(&m_countdownRemainSeconds);
        return;
      }
      Drop(m_countdownHourFloat);
      m_countdownHourFloat = new qevCountdownHourFloatWnd(m_bSelfShareRequested, m_selfShareSource, this);
      if (CreateOrDrop(m_countdownHourFloat, video, L"Countdown")) {
        m_countdownHourFloat->SetCountdownTime(&m_countdownRemainSeconds);
        m_countdownHourFloat->ShowWindow(true, true);
      }
    } else {
      Drop(m_countdownHourFloat);
      if (Live(m_countdownFloat)) {
        if (m_bCountdownRunning) {
          m_countdownFloat->RefreshCountdown(&m_countdownRemainSeconds);
        } else {
          m_countdownFloat->StartCountdown(&m_countdownRemainSeconds);
          m_bCountdownRunning = true;
        }
        return;
      }
      Drop(m_countdownFloat);
      m_countdownFloat = new qevCountdownFloatWnd(m_bSelfShareRequested, m_selfShareSource, this);
      if (CreateOrDrop(m_countdownFloat, video, L"Countdown")) {
        m_countdownFloat->StartCountdown(&m_countdownRemainSeconds);
        m_countdownFloat->ShowWindow(true, true);
      }
    }
  }
  if (down && !ci->IsHost() && g_countdownScope == "all") {
    std::wstring name = Utf8ToUnicode(operatorName);
    if (action == "create") {
      Toast0(name + Text(30042));
    } else if (action == "extend") {
      std::wstring text = name + Text(30043);
      auto& shown = ExtensionToasts();
      std::string key = ci->GetMeetingInfo().meetingId;
      auto it = shown.find(key);
      if (it == shown.end() || it->second != text) {
        Toast0(text);
        shown[key] = text;
      }
    }
    if (changed && m_countdownRemainSeconds == 0) {
      // Nothing to count down any more: a participant shows no window.
      Drop(m_partCountdownHourFloat);
      Drop(m_partCountdownFloat);
      m_bCountdownRunning = false;
      return;
    }
    HWND desktop = ::GetDesktopWindow();
    if (hours) {
      Drop(m_partCountdownFloat);
      if (Live(m_partCountdownHourFloat)) {
        m_partCountdownHourFloat->RefreshCountdown(&m_countdownRemainSeconds);
        return;
      }
      Drop(m_partCountdownHourFloat);
      m_partCountdownHourFloat = new qevPartCountdownHourFloatWnd(this);
      if (CreateOrDrop(m_partCountdownHourFloat, desktop, L"Countdown")) {
        m_partCountdownHourFloat->SetCountdownTime(&m_countdownRemainSeconds);
        m_partCountdownHourFloat->ShowWindow(true, true);
      }
    } else {
      Drop(m_partCountdownHourFloat);
      if (Live(m_partCountdownFloat)) {
        if (m_bCountdownRunning) {
          m_partCountdownFloat->RefreshCountdown(&m_countdownRemainSeconds);
        } else {
          m_partCountdownFloat->StartCountdown(&m_countdownRemainSeconds);
          m_bCountdownRunning = true;
        }
        return;
      }
      Drop(m_partCountdownFloat);
      m_partCountdownFloat = new qevPartCountdownFloatWnd(this);
      if (CreateOrDrop(m_partCountdownFloat, desktop, L"Countdown")) {
        m_partCountdownFloat->StartCountdown(&m_countdownRemainSeconds);
        m_partCountdownFloat->ShowWindow(true, true);
      }
    }
  }
  m_bCountdownRunning = true;
}

void qevMeetingMainWidget::OnCleanCountDown(const std::string&, const std::string&, const std::string&,
                                            const std::string&, const std::string&, const std::string&,
                                            const std::string& operatorName) {
  qevUIMsgCenter::GetInstance().SendMsg(132292, nullptr, 0, false, 10);
  if (!CommonInfo::GetInstance()->IsHost() && g_countdownScope == "all")
    Toast0(Utf8ToUnicode(operatorName) + Text(30041));
  if (Live(m_countdownFloat)) {
    m_countdownFloat->ApplyFinishedLook();
    m_countdownFloat->StopCountdown();
  }
  if (Live(m_countdownHourFloat)) {
    m_countdownHourFloat->CloseByOwner();
    Drop(m_countdownFloat);
    m_countdownFloat = new qevCountdownFloatWnd(m_bSelfShareRequested, m_selfShareSource, this);
    if (CreateOrDrop(m_countdownFloat, m_videoHwnd, L"Countdown")) {
      m_countdownFloat->ApplyFinishedLook();
      m_countdownFloat->ShowWindow(true, true);
    }
  }
  if (m_partCountdownFloat) {
    m_partCountdownFloat->ApplyEndedLook();
    m_partCountdownFloat->CloseByOwner();
  }
  if (m_partCountdownHourFloat) {
    m_partCountdownHourFloat->ApplyEndedLook();
    m_partCountdownHourFloat->CloseByOwner();
  }
  m_bCountdownRunning = false;
  m_bCountdownElapsedApplied = false;
  m_countdownMinutes = 0;
  m_countdownRemainSeconds = 0;
}

void qevMeetingMainWidget::OnMeetingControlSendFailed(const std::string& methodName, int32_t, int32_t,
                                                      const std::string& msg) {
  if (methodName == "SetCountDown") Toast0(Utf8ToUnicode(msg));
}

void qevMeetingMainWidget::SwitchToHostCountdown() {
  Drop(m_partCountdownFloat);
  Drop(m_partCountdownHourFloat);
  if (!m_bCountdownRunning) return;
  if (m_countdownRemainSeconds / 3600 >= 1) {
    Drop(m_countdownHourFloat);
    m_countdownHourFloat = new qevCountdownHourFloatWnd(m_bSelfShareRequested, m_selfShareSource, this);
    if (CreateOrDrop(m_countdownHourFloat, m_videoHwnd, L"Countdown")) {
      m_countdownHourFloat->SetCountdownTime(&m_countdownRemainSeconds);
      m_countdownHourFloat->ShowWindow(true, true);
    }
  } else {
    Drop(m_countdownFloat);
    m_countdownFloat = new qevCountdownFloatWnd(m_bSelfShareRequested, m_selfShareSource, this);
    if (CreateOrDrop(m_countdownFloat, m_videoHwnd, L"Countdown")) {
      m_countdownFloat->StartCountdown(&m_countdownRemainSeconds);
      m_countdownFloat->ShowWindow(true, true);
    }
  }
}

void qevMeetingMainWidget::SwitchToParticipantCountdown() {
  Drop(m_countdownFloat);
  Drop(m_countdownHourFloat);
  if (!m_bCountdownRunning) return;
  if (m_countdownRemainSeconds / 3600 >= 1) {
    Drop(m_partCountdownHourFloat);
    m_partCountdownHourFloat = new qevPartCountdownHourFloatWnd(this);
    if (CreateOrDrop(m_partCountdownHourFloat, m_videoHwnd, L"Countdown")) {
      m_partCountdownHourFloat->SetCountdownTime(&m_countdownRemainSeconds);
      m_partCountdownHourFloat->ShowWindow(true, true);
    }
  } else {
    Drop(m_partCountdownFloat);
    m_partCountdownFloat = new qevPartCountdownFloatWnd(this);
    if (CreateOrDrop(m_partCountdownFloat, m_videoHwnd, L"Countdown")) {
      m_partCountdownFloat->StartCountdown(&m_countdownRemainSeconds);
      m_partCountdownFloat->ShowWindow(true, true);
    }
  }
}

void qevMeetingMainWidget::RecreateCountdownWindows(HWND owner) {
  auto visible = [](auto* w) { return w && w->GetHWND() && ::IsWindowVisible(w->GetHWND()); };
  // Hidden ones go with the new owner as they are, so that they do not die with the old one.
  for (DuiLib::CWindowWnd* w : std::initializer_list<DuiLib::CWindowWnd*>{
           m_countdownFloat, m_countdownHourFloat, m_partCountdownFloat, m_partCountdownHourFloat})
    if (w && !visible(w) && ::IsWindow(w->GetHWND())) ::SetWindowLongPtrW(w->GetHWND(), GWL_HWNDPARENT, LONG_PTR(owner));
  if (visible(m_countdownFloat)) {
    Drop(m_countdownFloat);
    m_countdownFloat = new qevCountdownFloatWnd(m_bSelfShareRequested, m_selfShareSource, this);
    if (CreateOrDrop(m_countdownFloat, owner, L"Countdown")) {
      m_countdownFloat->StartCountdown(&m_countdownRemainSeconds);
      m_countdownFloat->ShowWindow(true, true);
    }
  }
  if (visible(m_countdownHourFloat)) {
    Drop(m_countdownHourFloat);
    m_countdownHourFloat = new qevCountdownHourFloatWnd(m_bSelfShareRequested, m_selfShareSource, this);
    if (CreateOrDrop(m_countdownHourFloat, owner, L"Countdown")) {
      m_countdownHourFloat->SetCountdownTime(&m_countdownRemainSeconds);
      m_countdownHourFloat->ShowWindow(true, true);
    }
  }
  if (visible(m_partCountdownFloat)) {
    int x = 0, y = 0;
    m_partCountdownFloat->GetOffsets(x, y);
    Drop(m_partCountdownFloat);
    m_partCountdownFloat = new qevPartCountdownFloatWnd(this);
    if (CreateOrDrop(m_partCountdownFloat, owner, L"Countdown")) {
      m_partCountdownFloat->StartCountdown(&m_countdownRemainSeconds);
      m_partCountdownFloat->SetOffsets(x, y);
      m_partCountdownFloat->ShowWindow(true, true);
    }
  }
  if (visible(m_partCountdownHourFloat)) {
    int x = 0, y = 0;
    m_partCountdownHourFloat->GetOffsets(x, y);
    Drop(m_partCountdownHourFloat);
    m_partCountdownHourFloat = new qevPartCountdownHourFloatWnd(this);
    if (CreateOrDrop(m_partCountdownHourFloat, owner, L"Countdown")) {
      m_partCountdownHourFloat->SetCountdownTime(&m_countdownRemainSeconds);
      m_partCountdownHourFloat->SetOffsets(x, y);
      m_partCountdownHourFloat->ShowWindow(true, true);
    }
  }
}

// The countdown windows' messages (routed here by OnMsg).
bool qevMeetingMainWidget::OnCountdownMsg(int id) {
  auto ci = CommonInfo::GetInstance();
  switch (id) {
    case 132290:  // a minute window reached zero
      if (!ci->IsHost() && g_countdownScope == "all") Toast0(Text(30044));
      m_bCountdownRunning = false;
      m_countdownRemainSeconds = 0;
      m_countdownMinutes = 0;
      m_bCountdownElapsedApplied = false;
      return true;
    case 132289:  // reset
      OpenCountdownSettings();
      m_countdownMinutes = 0;
      m_countdownRemainSeconds = 0;
      m_bCountdownElapsedApplied = false;
      m_bCountdownRunning = false;
      return true;
    case 132280:  // "countdown" of the more menu
      // Only the host starts a countdown for everybody; the server decides as well.
      if (!ci->IsHost()) {
        LOGI << "countdown settings: not host";
        return true;
      }
      if (!m_bCountdownRunning) OpenCountdownSettings();
      return true;
    case 132281:  // the hour window hands over below one hour
      if (ci->IsHost()) {
        Drop(m_countdownFloat);
        m_countdownFloat = new qevCountdownFloatWnd(m_bSelfShareRequested, m_selfShareSource, this);
        if (CreateOrDrop(m_countdownFloat, m_videoHwnd, L"CountdownFloatWnd")) {
          m_countdownFloat->StartCountdown(&m_countdownRemainSeconds);
          m_countdownFloat->ShowWindow(true, true);
        }
      } else {
        Drop(m_partCountdownFloat);
        m_partCountdownFloat = new qevPartCountdownFloatWnd(this);
        if (CreateOrDrop(m_partCountdownFloat, m_videoHwnd, L"PartCountdownFloatWnd")) {
          m_partCountdownFloat->StartCountdown(&m_countdownRemainSeconds);
          m_partCountdownFloat->ShowWindow(true, true);
        }
      }
      return true;
    case 132293:  // finish button
      Drop(m_finishCountdownWidget);
      m_finishCountdownWidget = new qevFinishCountdownWidget(this);
      if (CreateOrDrop(m_finishCountdownWidget, m_videoHwnd, L"FinishCountdownWidget", WS_EX_TOOLWINDOW))
        m_finishCountdownWidget->ShowWindow(true, true);
      return true;
    default:
      return false;
  }
}

void qevMeetingMainWidget::PlaceCountdownWindows() {
  if (m_countdownWidget) m_countdownWidget->UpdatePosition();
  if (m_countdownFloat) m_countdownFloat->UpdatePosition();
  if (m_countdownHourFloat) m_countdownHourFloat->UpdatePosition();
  if (m_partCountdownFloat) m_partCountdownFloat->UpdatePosition();
  if (m_partCountdownHourFloat) m_partCountdownHourFloat->UpdatePosition();
  if (m_finishCountdownWidget) m_finishCountdownWidget->UpdatePosition();
}

void qevMeetingMainWidget::OpenCountdownSettings() {
  Drop(m_countdownWidget);
  m_countdownWidget = new qevCountdownWidget(this);
  if (CreateOrDrop(m_countdownWidget, m_videoHwnd, L"CountdownWidget")) m_countdownWidget->ShowWindow(true, true);
}

// ---- meeting end ----

bool qevMeetingMainWidget::IsMeetingEndNear() {
  int64_t r = CommonInfo::GetInstance()->GetRemainingMeetingSeconds(GetTickCount64());
  int64_t hours = r / 3600, minutes = (r % 3600) / 60, seconds = (r % 3600) % 60;
  return hours == 0 && minutes * 60 + seconds <= 300;
}

void qevMeetingMainWidget::CheckMeetingEndReminder() {
  auto ci = CommonInfo::GetInstance();
  if (!ci->IsHost() || !IsMeetingEndNear()) return;
  if (ci->GetMeetingExtendFlag()) return;
  MemberInfo* self = m_memberList ? m_memberList->FindUser(ci->GetSelfUserId()) : nullptr;
  if (self && self->MemberType == 0) AlertExtendMeetingEnd();
  else ShowCountdownTips();
  ::KillTimer(GetHWND(), 10017);
}

void qevMeetingMainWidget::AlertExtendMeetingEnd() {
  LOGI << "AlertExtendMeetingEnd";
  Drop(m_extendEndAlert);
  m_extendEndAlert = new qevMeetingMessageWidget(26, this);
  if (!m_extendEndAlert->Create(nullptr, L"ExtendedMeetingEndAlert", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                WS_EX_WINDOWEDGE | WS_EX_TOPMOST)) {
    LOGE << "extended-end alert has no window";
    Drop(m_extendEndAlert);
  }
}

void qevMeetingMainWidget::ShowCountdownTips() {
  if (!CommonInfo::GetInstance()->IsHost()) return;
  if (m_countdownTips) {
    if (!::IsWindowVisible(m_countdownTips->GetHWND())) m_countdownTips->SetHidden(false);
    return;
  }
  m_countdownTips =
      new qevCountdownTips(m_shareRegion.left, m_shareRegion.top, m_shareRegion.right, m_shareRegion.bottom);
  if (!CreateOrDrop(m_countdownTips, nullptr, L"CountdownTips")) return;
  m_countdownTips->ShowWindow(true, true);
  ForceForegroundWindow(m_countdownTips->GetHWND(), true);
}

void qevMeetingMainWidget::CloseCountdownTips() {
  if (m_countdownTips && ::IsWindowVisible(m_countdownTips->GetHWND())) Drop(m_countdownTips);
}

void qevMeetingMainWidget::ShowExtendMeetingTime() {
  if (!m_meetingToolbar || !IsSelfHost()) return;
  if (!m_extendMeetingTime || !::IsWindowVisible(m_extendMeetingTime->GetHWND())) {
    Drop(m_extendMeetingTime);
    m_extendMeetingTime = new qevMeetingMessageWidget(0, PopupReferenceRect(), 12, this);
    if (!m_extendMeetingTime->Create(nullptr, L"ExtendMeetingTime", kDialogPopup, kToolTopmost)) {
      LOGE << "extend-meeting-time dialog has no window";
      Drop(m_extendMeetingTime);
    } else {
      m_extendMeetingTime->ShowWindow(true, true);
    }
  }
  if (m_extendMeetingTime) ForceForegroundWindow(m_extendMeetingTime->GetHWND(), true);
}

bool qevMeetingMainWidget::OnMeetingTimeMsg(int id) {
  switch (id) {
    case 132216:
      ShowExtendMeetingTime();
      return true;
    case 132225:
      LOGI << "extend the meeting by two hours";
      Halvora::qevMeetingEngine::GetInstance()->ExtendMeetingTime(7200, 0);
      CloseCountdownTips();
      return true;
    case 132226:
      m_bSuppressExtendToast = true;
      Halvora::qevMeetingEngine::GetInstance()->ExtendMeetingTime(0, 0);
      ShowCountdownTips();
      return true;
    case 132343:
      ShowCountdownTips();
      return true;
    default:
      return false;
  }
}

void qevMeetingMainWidget::OnMeetingTimeExtend(int64_t, int64_t endTime, int32_t finished, int32_t) {
  LOGI << "On Meeting Time Extend, endTime: " << endTime << ", Extend " << (finished == 0 ? "not " : "is ")
       << "finish";
  auto ci = CommonInfo::GetInstance();
  ci->SetMeetingExtendFlag(finished == 0);
  // The numeric end time follows the text, so the reminder and the tips count to the new end.
  ci->ModifyMeetingInfo([endTime](JoinMeetingInfo& info) {
    info.meetEndTime = std::to_string(endTime * 1000);
    info.endTime = endTime;
  });
  if (!IsMeetingEndNear()) {
    CloseExtendMeetingTime();
    CloseCountdownTips();
    ::SetTimer(GetHWND(), 10017, 1000, nullptr);
  }
}

void qevMeetingMainWidget::OnMeetingExtendResult(int32_t isSuccess, int32_t code, int32_t, const std::string& msg) {
  if (isSuccess) {
    // One acknowledge-only request suppresses the toast of its own success only.
    if (m_bSuppressExtendToast) {
      m_bSuppressExtendToast = false;
      return;
    }
    qevNotifyMessageManager::GetInstance()->ShowMessageStyle0(Text(30106), 3000, 0, 0);
  } else {
    LOGE << "failed to extend meeting, err code: " << code << ", msg: " << msg;
  }
}

void qevMeetingMainWidget::AutoMeetingEnd() {
  LOGI << "AutoMeetingEnd";
  _DelayExitMeeting(4, 2000);
}

void qevMeetingMainWidget::DestroyOwnPopups() {
  Drop(m_countdownWidget);
  Drop(m_countdownFloat);
  Drop(m_countdownHourFloat);
  Drop(m_partCountdownFloat);
  Drop(m_partCountdownHourFloat);
  Drop(m_finishCountdownWidget);
  Drop(m_countdownTips);
  Drop(m_extendEndAlert);
  Drop(m_shareLeakWarning);
  Drop(m_startRecordWidget);
  Drop(m_stopRecordWidget);
  Drop(m_recordingStayLeave);
  Drop(m_topRightTips);
  Drop(m_tipsWidget);
  Drop(m_transcriptHint);
  Drop(m_networkErrorPrompt);
  Drop(m_stopOtherShareWnd);
  Drop(m_advancedLimitWnd);
  m_wpsShareLogic.reset();
  Drop(m_audioFaultConfirm);
}
