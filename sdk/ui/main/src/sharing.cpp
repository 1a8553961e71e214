// The local user's share: permission, the one-time leak warning, making room for the share, the
// engine's and the service's answers, view modes, annotation settings; and the panel commands
// that open and close the chat and member pages.
#include <qevsdk/config_files.h>
#include <qevsdk/helpers.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/window_helpers.h>
#include <win32/user.h>

#include <ctime>

#include "qevframe/countdown.h"
#include "qevframe/message_widget.h"
#include "qevmain/main_widget.h"

using qev::frame::Scaled;
using namespace qev::mainui;

namespace {

void ShareToast(const std::wstring& text, int durationMs = 3000, int toastId = 4) {
  qevNotifyMessageManager::GetInstance()->ShowMessage(text, durationMs, toastId, 0);
}

std::wstring Text(int id) { return CommonInfo::GetInstance()->GetLangText(id); }

const char* ModeName(unsigned mode) {
  static const char* names[] = {"SpeakerMode", "GalleryMode", "PipMode", "AdvancedMode"};
  return mode < 4 ? names[mode] : "unknow";
}

Halvora::IQevMeetingService* MeetingService() {
  return Halvora::qevMeetingEngine::GetInstance()->GetMeetingService();
}

// The docked panel as the share start found it.
struct PanelState {
  bool shown = false;
  bool both = false;
  int page = -1;  // 0 members, 1 chat
};

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool Contains(const RECT& rc, POINT pt) {
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

PanelState NotePanel(qevParticipateListApi* panel) {
  PanelState st;
  if (!panel) return st;
  st.page = panel->GetOpenPage();
  st.shown = st.page == 0 || st.page == 1;
  st.both = st.shown && panel->ShowsBothPages();
  return st;
}

}  // namespace

bool qevMeetingMainWidget::CheckSharePermission(bool& allowed) {
  auto ci = CommonInfo::GetInstance();
  bool result = true;
  if (!ci->IsHost()) {
    auto* ms = MeetingService();
    allowed = ms && ms->GetSharePermission() == 1;
    if (!allowed) {
      ShareToast(Text(30009));
      LOGI << "no share permission";
      LOGI << " bHavePermission:" << allowed;
      return false;
    }
  } else {
    allowed = true;
  }
  if (ci->IsOtherSharing()) {
    ShareToast(Utf8ToUnicode(GetUserName(ci->GetShareUserId())) + Text(30010));
    LOGI << "another member shares: " << FormatUserIdAndName(ci->GetShareUserId());
    result = false;
  }
  LOGI << " bHavePermission:" << allowed;
  return result;
}

bool qevMeetingMainWidget::IsFirstShareInfoLeakWarning() {
  auto& cfg = AntiFraudConfig::GetInstance();
  if (!cfg.GetString("LastShareInfoLeakWarning").empty()) return false;
  cfg.Write("LastShareInfoLeakWarning", std::to_string(int64_t(std::time(nullptr))));
  return true;
}

void qevMeetingMainWidget::FirstTimeStartShare() {
  LOGI << "FirstTimeStartShare";
  DestroyAndDeleteWindow(m_shareLeakWarning);
  m_shareLeakWarning = new qevMeetingMessageWidget(25, this);
  if (!m_shareLeakWarning->Create(nullptr, L"CarefulInfoLeak", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                  WS_EX_WINDOWEDGE | WS_EX_TOPMOST)) {
    LOGE << "information-leak warning has no window";
    DestroyAndDeleteWindow(m_shareLeakWarning);
    m_shareLeakWarning = nullptr;
  }
}

void qevMeetingMainWidget::DoSelfStartShare(ShareSourceInfo source) {
  auto toasts = qevNotifyMessageManager::GetInstance();
  toasts->SetOwner(nullptr);
  ShareToast(Text(30024));
  auto ci = CommonInfo::GetInstance();
  if (!(ci->IsDualDisplay() && GetSystemMetrics(SM_CMONITORS) > 1)) {
    AdjustShareMainWindow();
    return;
  }
  PanelState panel = NotePanel(m_participateList);
  if (panel.shown) {
    if (panel.both) {
      onDoShowChatWnd();
      onDoShowParticipateList();
    } else if (panel.page == 1) {
      onDoShowChatWnd();
    } else {
      onDoShowParticipateList();
    }
  }
  if (source.kind != 0 && source.kind != 3) return;
  MONITORINFO source_mi{};
  source_mi.cbSize = sizeof(MONITORINFO);
  GetMonitorInfoW(reinterpret_cast<HMONITOR>(source.handle), &source_mi);
  for (const auto& m : GetMonitorList()) {
    if (SameRect(m.rcMonitor, source_mi.rcMonitor)) continue;
    POINT cursor{};
    ::GetCursorPos(&cursor);
    if (source.kind == 0 && !Contains(m.rcMonitor, cursor)) {
      auto& ui = UiConfig::GetInstance();
      m_defaultWidth = Scaled(ui.GetInt("ui", "MainDefaultWidth", 960, 600, 9999));
      m_defaultHeight = Scaled(ui.GetInt("ui", "MainDefaultHeight", 640, 400, 9999));
      int x = m.rcMonitor.left + (m.rcMonitor.right - m.rcMonitor.left - m_defaultWidth) / 2;
      int y = m.rcMonitor.top + (m.rcMonitor.bottom - m.rcMonitor.top - m_defaultHeight) / 2;
      ::MoveWindow(GetHWND(), x, y, m_defaultWidth, m_defaultHeight, TRUE);
      RECT rc{};
      ::GetWindowRect(GetHWND(), &rc);
      onSize(rc);
      LOGI << "ReCalculate Window size: ( " << m_defaultWidth << " , " << m_defaultHeight << " ); "
           << "Move Window to: ( " << x << " , " << y << " )" << ", WindowInchPex: " << GetDpiScale();
    }
    if (panel.shown) {
      if (panel.both) {
        if (panel.page == 1) onDoShowChatWnd();
        else onDoShowParticipateList();
      }
      if (panel.page == 1) onDoShowParticipateList();
      else onDoShowChatWnd();
    }
    if (!ci->GetViewFlag()) qevUIMsgCenter::GetInstance().SendMsg(132181, nullptr, 1, false, 10);
    break;
  }
}

void qevMeetingMainWidget::AdjustShareMainWindow() {
  PanelState panel = NotePanel(m_participateList);
  if (panel.shown) {
    auto moveOut = [this](int page) {
      m_participateList->SwitchPage(page);
      DockOrFloatPanel(m_participateList, true);
    };
    if (panel.both) moveOut(panel.page == 1 ? 0 : 1);
    moveOut(panel.page);
  }
  HWND h = GetHWND();
  bool minimised = ::IsIconic(h);
  if (panel.shown && minimised) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof(WINDOWPLACEMENT);
    ::GetWindowPlacement(h, &wp);
    RECT& n = wp.rcNormalPosition;
    RECT work = GetMonitorWorkAreaAtPoint((n.left + n.right) / 2, (n.top + n.bottom) / 2);
    int l = work.left + (work.right - work.left - m_defaultWidth) / 2;
    int t = work.top + (work.bottom - work.top - m_defaultHeight) / 2;
    n = {l, t, l + m_defaultWidth, t + m_defaultHeight};
    ::SetWindowPlacement(h, &wp);
    LOGI << "SetWindowPlacement: ( " << n.left << " , " << n.top << " , " << n.right << " , " << n.bottom << " )"
         << ", WindowInchPex: " << GetDpiScale();
  }
  if (m_videoViewFrame && m_wirelessScreenMode != 1) m_videoViewFrame->PauseSubscribe(0);
  ::ShowWindow(h, SW_HIDE);
  ::KillTimer(h, 10010);
  if (m_meetingToolbar) m_meetingToolbar->SetToolbarVisbile(false);
  CreateSharingLstVideo();
  UpdatePipVideoFrame();
  UpdateSpeakerTipsVisibility(false);
}

void qevMeetingMainWidget::NotifySelfSharedSuccess() {
  auto ci = CommonInfo::GetInstance();
  if (!ci->IsSelfSharing()) {
    qevUIMsgCenter::GetInstance().SendMsg(132208, nullptr, 0, true, 0);
    if (!ci->IsSelfSharing()) {
      if (auto* ms = MeetingService()) ms->StopShareMedia();
    }
  } else {
    LOGI << "self sharing failed:" << ci->GetShareUserId() << "," << ci->GetShareState();
  }
}

void qevMeetingMainWidget::OnSharingStartResult(bool success) {
  if (!success && m_meetingToolbar) m_meetingToolbar->StopShare();
}

void qevMeetingMainWidget::RecreateShareSelectWidget() {
  DestroyShareSelectWidget();
  CreateShareSelectWidget(m_videoHwnd, true);
  if (m_shareSelectWidget) m_shareSelectWidget->SetProjectionMode(1);
}

void qevMeetingMainWidget::CloseShareSelectAndStopShare() {
  DestroyShareSelectWidget();
  if (CommonInfo::GetInstance()->IsSelfSharing() && m_meetingToolbar) m_meetingToolbar->StopSelfShare();
}

void qevMeetingMainWidget::ApplyShareViewOption(int option) {
  RECT rc{};
  GetClientRect(rc, true);
  if (m_videoViewFrame) m_videoViewFrame->ApplyShareViewOption(option, rc);
}

void qevMeetingMainWidget::ApplyTilesPerPage(int count) {
  if (m_videoViewFrame) m_videoViewFrame->SetTilesPerPage(count);
}

void qevMeetingMainWidget::OnUnifiedLayoutChanged(const std::string& t1, const std::string& t2, const std::string& t3,
                                                  const std::string& t4, const std::string& t5, const std::string& t6,
                                                  const std::string& t7) {
  auto again = [this, t1, t2, t3, t4, t5, t6, t7] { OnUnifiedLayoutChanged(t1, t2, t3, t4, t5, t6, t7); };
  if (!m_bMemberListReady) {
    SetOnMemberListReady(again);
    return;
  }
  auto ci = CommonInfo::GetInstance();
  if (ci->HasScreenCode() || m_afterShareTask) {
    m_afterShareTask = again;
    return;
  }
  if (!m_videoViewFrame) return;
  if (ci->GetBigPictureUserId()) SelectVideo(0);
  bool dual = GetSystemMetrics(SM_CMONITORS) > 1 && ci->IsDualDisplay();
  if (!dual && ci->IsOtherSharing()) UnSubscribeUserShare(ci->GetShareUserId(), 0);
  m_videoViewFrame->ApplyUnifiedLayout({t1, t2, t3, t4, t5, t6, t7});
  ci->SetViewFlag(true);
  if (ci->IsCustomizeViewFlag() && ci->IsOtherSharing() && !ci->IsWhiteboardShare() && !dual)
    SubscribeUserShare({ci->GetShareUserId(), false, ci->GetShareState(), true});
  else
    qevUIMsgCenter::GetInstance().SendMsg(132265, nullptr, 0, false, 10);
}

bool qevMeetingMainWidget::doExchangeVideoMode(unsigned mode) {
  LOGI << " videoMode:" << ModeName(mode);
  if (mode == 2) CreatePipLstVideo(m_videoHwnd);
  else DestoryPipLstVideo();
  if (!m_videoViewFrame || !m_memberList) return false;
  if (!m_bFirstModeChange && m_memberList->GetOnlineCount() <= 1) return false;
  m_bFirstModeChange = false;
  uint64_t big = CommonInfo::GetInstance()->GetBigPictureUserId();
  m_videoViewFrame->ExchangeVideoViewMode(int(mode), true, true, true);
  if (big) SelectVideo(big);
  return true;
}

void qevMeetingMainWidget::onScreenCaptureRegionChanged(const RECT& rc) {
  LOGI << " onScreenCaptureRegionChanged:" << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom;
  RECT copy = rc;
  qevUIMsgCenter::GetInstance().SendMsg(132141, &copy, 0, true, 0);
  m_shareRegion = rc;
  if (m_countdownTips) m_countdownTips->SetAnchorRect(rc.left, rc.top, rc.right, rc.bottom);
}

void qevMeetingMainWidget::NotifyAnnotationConfigSuccess(bool isAllow, bool isShowName) {
  LOGI << " isAllow = " << isAllow << " isShowName " << isShowName;
  qevUIMsgCenter::GetInstance().SendMsg(132145, reinterpret_cast<void*>(intptr_t(isAllow)), isShowName, true, 0);
}

void qevMeetingMainWidget::OnStartShareAnnotationResult(bool isAllow, uint64_t current, uint64_t maximum,
                                                        const std::string&) {
  if (current >= maximum) {
    ShareToast(Text(30023), 3000, 0);
    return;
  }
  qevUIMsgCenter::GetInstance().SendMsg(132144, reinterpret_cast<void*>(intptr_t(isAllow)),
                                        intptr_t(uint32_t(current)), true, 0);
}

// ---- panel commands ----

void qevMeetingMainWidget::onDoShowChatWnd() {
  LOGI << "onDoShowChatWnd";
  if (!m_participateList || !m_secondParticipateList) return;
  bool a = m_participateList->GetOpenPage() == 1;
  bool b = m_secondParticipateList->GetOpenPage() == 1;
  HWND h = GetHWND();
  bool opened = false;
  if (!a && !b) {
    opened = true;
    if (!::IsWindowVisible(h) || ::IsZoomed(h) || m_secondParticipateList->IsOpen()) {
      bool wasOpen = m_secondParticipateList->IsOpen();
      m_secondParticipateList->SwitchPage(1);
      if (!wasOpen) {
        ::ShowWindow(m_secondParticipateList->GetHWND(), SW_SHOW);
        m_secondParticipateList->SetFloat(true, false);
      }
      ::SetTimer(m_secondParticipateList->GetHWND(), 8888, 50, nullptr);
    } else {
      m_participateList->SwitchPage(1);
      ::ShowWindow(m_participateList->GetHWND(), SW_SHOW);
      m_participateList->SetFloat(false, true);
      ::SetTimer(m_participateList->GetHWND(), 8888, 50, nullptr);
    }
  } else if (b) {
    m_secondParticipateList->ShowMemberPage();
  } else {
    m_participateList->ShowMemberPage();
    if (!m_participateList->IsOpen()) ShrinkForClosedPanel(m_participateList->GetHWND());
  }
  if ((m_participateList->GetOpenPage() == 1 || m_secondParticipateList->GetOpenPage() == 1) && m_meetingToolbar) {
    m_unreadChatCount = 0;
    m_meetingToolbar->SetUnreadChatCount(0);
    AppConfig::GetInstance().Write("lastMsgTime", m_lastMsgTime);
  }
  if (opened && !b) {
    POINT pt{};
    ::GetCursorPos(&pt);
    RECT work = GetMonitorWorkAreaAtPoint(pt.x, pt.y), wr{};
    ::GetWindowRect(h, &wr);
    if (work.right < wr.right) CenterWindowInRect(h, work.left, work.top, work.right, work.bottom);
  }
}

void qevMeetingMainWidget::onDoShowParticipateList() {
  LOGI << "onDoShowParticipateList";
  if (!m_participateList || !m_secondParticipateList) return;
  bool a = m_participateList->GetOpenPage() == 0;
  bool b = m_secondParticipateList->GetOpenPage() == 0;
  if (m_meetingToolbar) m_meetingToolbar->SetMemberButtonState(!a && !b);
  HWND h = GetHWND();
  bool opened = false;
  if (!a && !b) {
    opened = true;
    if (!::IsWindowVisible(h) || ::IsZoomed(h) || m_secondParticipateList->IsOpen()) {
      bool wasOpen = m_secondParticipateList->IsOpen();
      m_secondParticipateList->SwitchPage(0);
      if (!wasOpen) {
        ::ShowWindow(m_secondParticipateList->GetHWND(), SW_SHOW);
        m_secondParticipateList->SetFloat(true, false);
      }
    } else {
      m_participateList->SwitchPage(0);
      ::ShowWindow(m_participateList->GetHWND(), SW_SHOW);
      m_participateList->SetFloat(false, true);
    }
  } else if (b) {
    m_secondParticipateList->ShowChatPage();
  } else {
    m_participateList->ShowChatPage();
    if (!m_participateList->IsOpen()) ShrinkForClosedPanel(m_participateList->GetHWND());
  }
  if (opened && !b) {
    POINT pt{};
    ::GetCursorPos(&pt);
    RECT work = GetMonitorWorkAreaAtPoint(pt.x, pt.y), wr{};
    ::GetWindowRect(h, &wr);
    if (work.right < wr.right) CenterWindowInRect(h, work.left, work.top, work.right, work.bottom);
  }
}

void qevMeetingMainWidget::onDoShowhandupList() {
  LOGI << "onDoShowhandupList";
  if (!m_participateList || !m_secondParticipateList) return;
  if (m_participateList->GetOpenPage() != 0 && m_secondParticipateList->GetOpenPage() != 0)
    onDoShowParticipateList();
  if (m_participateList->GetOpenPage() == 0) m_participateList->ShowRaisedHands();
  else if (m_secondParticipateList->GetOpenPage() == 0) m_secondParticipateList->ShowRaisedHands();
}
