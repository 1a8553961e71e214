// Other members' shares and whiteboards as the main window shows them, the dual-screen setting,
// and wireless projection (the client joins only to project its screen).
#include <qevsdk/helpers.h>
#include <qevsdk/qev_sdk_event.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/window_helpers.h>
#include <win32/user.h>

#include "make_child.h"
#include "qevmain/main_widget.h"

using namespace qev::mainui;

namespace {

bool TwoScreens() { return CommonInfo::GetInstance()->IsDualDisplay() && GetSystemMetrics(SM_CMONITORS) > 1; }

void ShareToast(int textId) {
  qevNotifyMessageManager::GetInstance()->ShowMessage(CommonInfo::GetInstance()->GetLangText(textId), 3000, 4, 0);
}

}  // namespace

void qevMeetingMainWidget::SubscribeUserShare(const ShareSubscribeRecord& rec) {
  if (!m_videoViewFrame) return;
  LOGI << "line:" << __LINE__ << " type:" << FormatUserIdAndName(rec.userId) << ", is whiteboard:" << rec.whiteboard;
  CreateShareViewerToolBar();
  auto ci = CommonInfo::GetInstance();
  if (ci->GetBigPictureUserId()) SelectVideo(0);
  if (rec.record) {
    ci->SetShareUserId(rec.userId);
    ci->SetWhiteboardShare(rec.whiteboard);
    ci->SetShareState(rec.state);
  }
  if (m_viewFrames) m_viewFrames->SubscribeUserShare(rec.userId, 1, rec.whiteboard);
  if (m_shareViewerToolbar) m_shareViewerToolbar->UpdateAnnotationButton();
  bool two = TwoScreens();
  if (two) {
    if (m_shareViewerToolbar) ::ShowWindow(m_shareViewerToolbar->GetHWND(), SW_HIDE);
    if (m_titleBar) m_titleBar->SetTitleAlignment(true);
    HWND shareWnd = m_videoViewFrame->GetVideoHWND();
    if (rec.whiteboard && shareWnd != m_shareViewHwnd) {
      m_shareViewHwnd = shareWnd;
      SetPopupOwner(shareWnd);
      CreateSharingMeetingUIToolbar(shareWnd, nullptr, true);
    }
  } else {
    if (m_shareViewerToolbar) ::ShowWindow(m_shareViewerToolbar->GetHWND(), SW_SHOW);
    if (m_titleBar) m_titleBar->SetTitleAlignment(false);
  }
  if (m_menuBar && !two) m_menuBar->OnWatchShareStarted();
  qevUIMsgCenter::GetInstance().SendMsg(132113, nullptr, 0, true, 0);
}

void qevMeetingMainWidget::OnUserShareStateChanged(uint64_t userId, int32_t state) {
  auto ci = CommonInfo::GetInstance();
  if (userId == ci->GetSelfUserId()) return;
  std::string name = m_participateList ? m_participateList->GetUserName(userId) : std::string();
  if (!IsMemberInMeeting(userId)) {
    // Kept until the member arrives (or the window ends).
    AddPendingUserTask(userId, [this, userId, state] {
      if (IsMemberInMeeting(userId)) OnUserShareStateChanged(userId, state);
    });
    return;
  }
  LOGI << "share state " << state << " of " << userId << " " << name;
  // Another member's running state while someone else is recorded as the sharer is dropped; with
  // nobody recorded, states 1 and 2 start watching (as a start would).
  if (ci->GetShareUserId() != 0 && userId != ci->GetShareUserId() && state != 0) return;
  auto start = [this, userId, state] {
    auto c = CommonInfo::GetInstance();
    if (c->GetViewFlag() && !c->IsCustomizeViewFlag()) {
      c->SetShareUserId(userId);
      c->SetWhiteboardShare(false);
      c->SetShareState(state);
    } else {
      RestoreIfMinimized();
    }
    SubscribeUserShare({userId, false, state, true});
  };
  switch (state) {
    case 0:
      start();
      break;
    case 1:
    case 2:
      if (ci->GetShareUserId() == 0) start();
      break;
    case 4:
      UnSubscribeUserShare(userId, 1);
      ShareToast(30011);
      break;
    default:
      break;
  }
  ci->SetShareState(state);
  qevUIMsgCenter::GetInstance().SendMsg(132113, nullptr, 0, false, 10);
}

void qevMeetingMainWidget::OnUserSharedWhiteBoard(uint64_t userId, bool open) {
  auto ci = CommonInfo::GetInstance();
  if (ci->IsGpuNoWhiteboard()) {
    LOGE << "GetGpuDoNotSupportWhiteBoard true, do not support white board, open:" << open;
    if (open) qevNotifyMessageManager::GetInstance()->ShowMessage(L"您的显卡版本暂不支持白板功能", 3000, 0, 0);
    return;
  }
  if (!IsMemberInMeeting(userId)) {
    AddPendingUserTask(userId, [this, userId, open] {
      if (IsMemberInMeeting(userId)) OnUserSharedWhiteBoard(userId, open);
    });
    return;
  }
  LOGI << "line:" << __LINE__ << " type:" << FormatUserIdAndName(userId) << (open ? " 1" : " 0");
  HWND video = m_videoViewFrame ? m_videoViewFrame->GetVideoHWND() : nullptr;
  if (ci->GetShareUserId() == 0 && !open) {
    m_shareViewHwnd = video;
    SetPopupOwner(video);
    return;
  }
  if (open && userId == ci->GetShareUserId()) return;
  LOGI << "whiteboard of " << userId << ", sharer " << ci->GetShareUserId();
  if (ci->GetShareUserId() == ci->GetSelfUserId()) return;
  if (open) {
    if (!ci->GetViewFlag()) RestoreIfMinimized();
    SubscribeUserShare({userId, true, 0, true});
    return;
  }
  m_shareViewHwnd = video;
  CreateSharingMeetingUIToolbar(m_videoHwnd, nullptr, false);
  SetPopupOwner(m_videoHwnd);
  UnSubscribeUserShare(userId, 1);
  ShareToast(30011);
  if (m_endMeetingWidget && ::IsWindowVisible(m_endMeetingWidget->GetHWND())) ShowEndMeetingWidget(true);
}

void qevMeetingMainWidget::OnDoubleScreenSettingChanged(bool enable) {
  auto ci = CommonInfo::GetInstance();
  uint64_t sharer = ci->GetShareUserId();
  HWND h = GetHWND();
  if (sharer != 0 && sharer != ci->GetSelfUserId()) {
    bool whiteboard = ci->IsWhiteboardShare();
    if (ci->GetBigPictureUserId()) SelectVideo(0);
    UnSubscribeUserShare(sharer, 1);
    SubscribeUserShare({sharer, whiteboard, 0, true});
  } else if (!ci->IsSelfSharing()) {
    if (m_videoViewFrame) m_videoViewFrame->SetDoubleScreen(enable);
  } else if (enable) {
    RestoreIfMinimized();
    if (m_videoViewFrame) m_videoViewFrame->ResumeSubscribe(true);
    DestorySharingLstVideo();
    ::SetTimer(h, 10010, 1000, nullptr);
    ::ShowWindow(h, SW_SHOW);
    ForceForegroundWindow(h, true);
  } else {
    if (m_videoViewFrame && m_wirelessScreenMode != 1) m_videoViewFrame->PauseSubscribe(0);
    CreateSharingLstVideo();
    ::ShowWindow(h, SW_HIDE);
    ::KillTimer(h, 10010);
    if (m_meetingToolbar) m_meetingToolbar->SetToolbarVisbile(false);
  }
}

void qevMeetingMainWidget::OnWirelessScreenModeChanged(bool on) {
  SetWirelessScreenMode(on ? 1 : 0);
  if (m_meetingToolbar) m_meetingToolbar->SetShareBarMode(on);
}

void qevMeetingMainWidget::OnOtherSideEndWirelessCast() {
  std::string text = UnicodeToUtf8(CommonInfo::GetInstance()->GetLangText(30012));
  if (m_hostSink) m_hostSink->OnMeetingEvent(26, text.data());
  LOGI << "the receiving side ended the projection";
  ExitMeeting(9);
}

void qevMeetingMainWidget::ShowAfterJoin(bool keepShadow) {
  HWND h = GetHWND();
  if (m_wirelessScreenMode != 1) {
    if (!keepShadow) EnableShadow(false);
    ::ShowWindow(h, SW_SHOW);
    return;
  }
  DestroyShareSelectWidget();
  m_shareSelectWidget = MakeChild<qevShareSelectWidgetApi>(ChildKind::kShareSelectWidget, {this, 0, 0}, m_videoHwnd,
                                                           L"select_shared_widget", WS_POPUP,
                                                           WS_EX_APPWINDOW | WS_EX_WINDOWEDGE);
  if (m_shareSelectWidget) {
    m_shareSelectWidget->SetProjectionMode(1);
    m_shareSelectWidget->ShowWindows(0);
  }
  ::ShowWindow(h, SW_HIDE);
}

void qevMeetingMainWidget::ShowMaximizedAfterJoin() {
  if (m_wirelessScreenMode != 1) ::ShowWindow(GetHWND(), SW_SHOWMAXIMIZED);
  else ShowAfterJoin(true);
}
