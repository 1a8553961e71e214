// The sharer's toolbar: cloud-recording controls (the four recording layouts, the record button's
// looks, the clicks, the restriction notice, the recording buttons' tooltips and the new-feature
// hint).
//
// Only a host whose member record has MemberType 0 controls the recording: the layouts a
// participant sees carry no buttons, and every recording click asks the main window for the local
// member record again and does nothing without one or without those rights (the server still
// decides).
#include <helpers/log.h>
#include <helpers/text.h>
#include <helpers/window.h>
#include <qevframe/frame_hooks.h>
#include <qevframe/message_widget.h>
#include <qevframe/tips.h>
#include <qevsdk/config_files.h>
#include <qevsdk/member_list.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/qev_meeting_engine.h>

#include <cmath>

#include "qevshare/share_record_notice.h"
#include "qevshare/share_ui_toolbar.h"

namespace {

constexpr const wchar_t* kImageIdle = L"autopng='true' file='skin/images/btn_record.png' restype='0'  dest='22,0,48,26'";
constexpr const wchar_t* kImageRecording =
    L"autopng='true' file='skin/images/btn_recording.png' restype='0'  dest='22,0,48,26'";
constexpr const wchar_t* kImagePaused =
    L"autopng='true' file='skin/images/btn_record_stop.png' restype='0'  dest='22,0,48,26'";

// The local member record as the main window knows it; null when it does not answer.
MemberInfo* SelfRecord() {
  MemberInfo* slot = nullptr;
  uint64_t self = CommonInfo::GetInstance()->GetSelfUserId();
  qevUIMsgCenter::GetInstance().SendMsg(132213, &slot, reinterpret_cast<intptr_t>(&self), true, 0);
  return slot;
}

// The local user may start, pause, resume and stop the recording; false without a member record.
bool SelfControlsRecording() {
  MemberInfo* self = SelfRecord();
  return self && self->MemberType == 0 && CommonInfo::GetInstance()->IsHost();
}

void Show(DuiLib::CControlUI* c, bool show) {
  if (c) c->SetVisible(show);
}

// ---- the restriction notice's holder ----

qevMeetingMessageWidget* g_notice = nullptr;
HWND g_watch = nullptr;  // hidden window owned by the meeting window: goes with it
HWND g_watchedOwner = nullptr;

void DropWatch() {
  HWND w = g_watch;
  g_watch = nullptr;
  g_watchedOwner = nullptr;
  if (w && ::IsWindow(w)) ::DestroyWindow(w);
}

LRESULT CALLBACK WatchProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY && hwnd == g_watch) {
    // The meeting window is being destroyed: the notice's owner goes with it.
    g_watch = nullptr;
    g_watchedOwner = nullptr;
    qev::share::ClearRecordLimitNotice();
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

void Watch(HWND meetingWindow) {
  if (meetingWindow == g_watchedOwner && g_watch && ::IsWindow(g_watch)) return;
  DropWatch();
  if (!meetingWindow || !::IsWindow(meetingWindow)) return;
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WatchProc;
    wc.lpszClassName = L"qevRecordNoticeWatch";
    registered = ::RegisterClassExW(&wc) != 0;
  }
  g_watch = ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"qevRecordNoticeWatch", L"", WS_POPUP, 0, 0, 0, 0,
                              meetingWindow, nullptr, nullptr, nullptr);
  g_watchedOwner = g_watch ? meetingWindow : nullptr;
}

}  // namespace

namespace qev::share {

void KeepRecordLimitNotice(qevMeetingMessageWidget* notice, HWND meetingWindow) {
  ClearRecordLimitNotice();
  g_notice = notice;
  if (notice) Watch(meetingWindow);
}

qevMeetingMessageWidget* GetRecordLimitNotice() { return g_notice; }

void ClearRecordLimitNotice() {
  qevMeetingMessageWidget* n = g_notice;
  g_notice = nullptr;
  DestroyAndDeleteWindow(n);
  if (g_watch) DropWatch();
}

}  // namespace qev::share

// ---- layouts and looks ----

void qevShareUIToolbar::SetRecordLayoutState(bool record, bool pauseRecord, bool partRecord, bool partPauseRecord) {
  Show(m_pRecordLayout, record);
  Show(m_pPauseRecordLayout, pauseRecord);
  Show(m_pPartRecordLayout, partRecord);
  Show(m_pPartPauseRecordLayout, partPauseRecord);
}

bool qevShareUIToolbar::IsRecordHintUnseen() {
  return AntiFraudConfig::GetInstance().GetString("LastSeenRecordTranscriptMinuteLaunchedLayoutTime").empty();
}

void qevShareUIToolbar::UpdateRecordButtonVisibility() {
  MemberInfo* self = SelfRecord();
  if (!self) return;
  Show(m_pContainerRecord, CommonInfo::GetInstance()->IsHost() && self->MemberType == 0);
  if (CommonInfo::GetInstance()->GetRecordFlagStatus() == 1 && IsRecordHintUnseen()) Show(m_pLblRecordHint, true);
}

void qevShareUIToolbar::ShowRecordMenu(int status) {
  ShowMenu(status == 1 ? 8 : 9, m_pBtnRecord, L"shared toolbar menu", true);
}

namespace {

// Hint kinds of the recording messages.
enum class Hint { kHide, kRule, kKeep };

}  // namespace

bool qevShareUIToolbar::OnRecordMsg(int id, void*, intptr_t) {
  auto ci = CommonInfo::GetInstance();
  auto hint = [this, ci](Hint h) {
    if (!m_pLblRecordHint) return;
    if (h == Hint::kHide) m_pLblRecordHint->SetVisible(false);
    else if (h == Hint::kRule && ci->GetRecordFlagStatus() == 1 && IsRecordHintUnseen())
      m_pLblRecordHint->SetVisible(true);
  };
  auto look = [this, ci](int text, const wchar_t* image) {
    if (!m_pBtnRecord) return;
    m_pBtnRecord->SetAttribute(L"text", ci->GetLangText(text).c_str());
    m_pBtnRecord->SetAttribute(L"foreimage", image);
  };
  switch (id) {
    case 132232:
    case 132241:
      hint(Hint::kHide);
      SetRecordLayoutState(true, false, false, false);
      look(346, kImageRecording);
      return true;
    case 132233:
      hint(Hint::kHide);
      SetRecordLayoutState(false, true, false, false);
      look(347, kImagePaused);
      return true;
    case 132242:
      hint(Hint::kRule);
      SetRecordLayoutState(false, false, false, false);
      look(234, kImageIdle);
      return true;
    case 132243:
      hint(Hint::kHide);
      SetRecordLayoutState(false, false, true, false);
      return true;
    case 132244:
      SetRecordLayoutState(false, false, false, false);
      return true;
    case 132245:
      hint(Hint::kHide);
      SetRecordLayoutState(false, false, false, true);
      return true;
    case 132268:
      hint(Hint::kRule);
      SetRecordLayoutState(false, false, false, false);
      return true;
    case 132214:
    case 132344: {
      const bool host = ci->IsHost();
      switch (ci->GetCloudRecordStatus()) {
        case 0:
          SetRecordLayoutState(false, false, false, false);
          hint(Hint::kRule);
          break;
        case 1:
          hint(Hint::kHide);
          SetRecordLayoutState(host, false, !host, false);
          break;
        case 2:
          hint(Hint::kHide);
          SetRecordLayoutState(false, host, false, !host);
          break;
        default: break;
      }
      return true;
    }
    default: return false;
  }
}

void qevShareUIToolbar::InitRecordState() {
  const int status = CommonInfo::GetInstance()->GetCloudRecordStatus();
  if (status != 1 && status != 2) return;
  // A paused recording follows the rule of a running one: only the host with MemberType 0 gets
  // the recorder's buttons.
  MemberInfo* self = SelfRecord();
  if (!self) return;
  const bool host = CommonInfo::GetInstance()->IsHost();
  const int recorder = status == 1 ? 132232 : 132233, participant = status == 1 ? 132243 : 132245;
  if (self->MemberType == 0) OnRecordMsg(host ? recorder : participant, nullptr, 0);
  else if (host) OnRecordMsg(participant, nullptr, 0);
}

// ---- clicks ----

bool qevShareUIToolbar::OnRecordClick(const std::wstring& name) {
  auto ci = CommonInfo::GetInstance();
  if (name == L"btn_record") {
    if (ci->GetMeetingInfo().cloudRecordRestricted == 1) {
      qevNotifyMessageManager::GetInstance()->ShowMessage(ci->GetLangText(30116), 3000, 0, 0);
      return true;
    }
    MemberInfo* self = SelfRecord();
    if (!self) return true;
    if (self->MemberType == 0 && ci->IsHost()) {
      const int status = ci->GetCloudRecordStatus();
      if (status == 0) qevUIMsgCenter::GetInstance().SendMsg(132231, nullptr, 0, true, 0);
      else ShowRecordMenu(status);
      return true;
    }
    IQevMainWindow* main = nullptr;
    qevUIMsgCenter::GetInstance().SendMsg(132097, &main, 0, true, 0);
    RECT desk{};
    ::GetWindowRect(::GetDesktopWindow(), &desk);
    auto* notice = new qevMeetingMessageWidget(ci->GetSelfUserId(), desk, 21, main);
    qev::share::KeepRecordLimitNotice(notice, main ? main->GetMainHwnd() : nullptr);
    notice->Create(::GetDesktopWindow(), L"限制使用云录制", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                   WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    notice->ShowWindow(true, true);
    return true;
  }
  const bool pause = name == L"pause_record_btn", resume = name == L"resume_record_btn",
             stop = name == L"recordLayout_stopBtn" || name == L"pauseRecordLayout_stopBtn";
  if (!pause && !resume && !stop) return false;
  if (!SelfControlsRecording()) {
    LOGI << "[qevShareUIToolbar::OnRecordClick] refused, no recording rights: " << UnicodeToUtf8(name);
    return true;
  }
  if (stop) {
    qevUIMsgCenter::GetInstance().SendMsg(132240, nullptr, 0, true, 0);
    return true;
  }
  auto* hub = Halvora::qevMeetingEngine::GetInstance();
  if (pause) hub->PauseRecord();
  else hub->ResumeRecord();
  return true;
}

// ---- tooltips ----

void qevShareUIToolbar::OnRecordTooltip(DuiLib::CControlUI* sender) {
  if (!sender) {
    for (auto* tip : {m_pTipPauseRecord, m_pTipResumeRecord, m_pTipStopRecord})
      if (tip && tip->GetHWND()) ::ShowWindow(tip->GetHWND(), SW_HIDE);
    return;
  }
  auto text = [](int id) { return CommonInfo::GetInstance()->GetLangText(id); };
  if (sender == m_pBtnPauseRecord) {
    sender->SetAttribute(L"bkcolor", L"#00FFFFFF");
    ShowRecordTooltip(m_pTipPauseRecord, sender, text(20105), 20, 10, 20, 10, -90, 14);
  } else if (sender == m_pBtnResumeRecord) {
    sender->SetAttribute(L"bkcolor", L"#00FFFFFF");
    ShowRecordTooltip(m_pTipResumeRecord, sender, text(20106), 20, 10, 20, 10, -90, 14);
  } else if (sender == m_pBtnRecordStop || sender == m_pBtnPauseRecordStop) {
    ShowRecordTooltip(m_pTipStopRecord, sender, text(20107), 20, 10, 20, 10, -80, 14);
  }
}

void qevShareUIToolbar::ShowRecordTooltip(qevCustomizeTooltip*& tip, DuiLib::CControlUI* anchor,
                                          const std::wstring& text, int padLeft, int padTop, int padRight,
                                          int padBottom, int xOffset, int yOffset) {
  m_tooltipInfo.text = text;
  m_tooltipInfo.paddingLeft = padLeft;
  m_tooltipInfo.paddingTop = padTop;
  m_tooltipInfo.paddingRight = padRight;
  m_tooltipInfo.paddingBottom = padBottom;
  if (!tip) {
    tip = new qevCustomizeTooltip();
    tip->Create(m_hWnd, L"tool tips", 0, WS_EX_TOPMOST);
    tip->ShowTooltip(m_tooltipInfo);
  }
  if (!anchor || !tip->GetHWND()) return;
  RECT r = anchor->GetPos();
  OffsetRectByWindow(m_hWnd, r);
  RECT c{};
  ::GetClientRect(tip->GetHWND(), &c);
  const int y = r.bottom + int(std::ceil(1.0 * GetDpiScale())) + yOffset;
  ::SetWindowPos(tip->GetHWND(), nullptr, r.left + xOffset, y, c.right - c.left, c.bottom - c.top,
                 SWP_SHOWWINDOW | SWP_NOZORDER);
}
