// Children the main window makes when they are first needed, the swap of the bottom toolbar for
// its sharing variant, and the re-owning of the pop-ups that follow the video.
#include <qevsdk/config_files.h>
#include <qevsdk/helpers.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/window_helpers.h>

#include "make_child.h"
#include "qevframe/audio_fault.h"
#include "qevframe/message_widget.h"
#include "qevframe/statistics.h"
#include "qevmain/main_widget.h"

using namespace qev::mainui;

namespace {

template <typename T>
void DestroyChild(T*& child) {
  DestroyAndDeleteWindow(child);
  child = nullptr;
}

void ShowWithFocus(HWND h) {
  ::ShowWindow(h, SW_SHOW);
  ::SetFocus(h);
}

// A hidden pop-up kept for later goes with the new owner, so that it does not die with the old one.
void Reown(HWND h, HWND owner) {
  if (h && ::IsWindow(h)) ::SetWindowLongPtrW(h, GWL_HWNDPARENT, LONG_PTR(owner));
}

}  // namespace

qevMinVideoFrameApi* qevMeetingMainWidget::CreateMinVideoFrame() {
  if (m_minVideo) return m_minVideo;
  m_minVideo = MakeChild<qevMinVideoFrameApi>(ChildKind::kMinVideoFrame, {this, 0, 0}, GetDesktopWindow(),
                                              L"qevMinVideoFrame", WS_POPUP,
                                              WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOPARENTNOTIFY);
  if (auto* vf = dynamic_cast<qevBaseViewFrame*>(m_minVideo)) AddViewFrame(vf);
  return m_minVideo;
}

qevSpeakerManListApi* qevMeetingMainWidget::CreateSpeakerManList() {
  if (m_speakerManList) return m_speakerManList;
  m_speakerManList = MakeChild<qevSpeakerManListApi>(ChildKind::kSpeakerManList, {this, 0, 0}, m_videoHwnd,
                                                     L"speaker man widget", WS_POPUP, WS_EX_TOOLWINDOW);
  if (m_speakerManList) ShowWithFocus(m_speakerManList->GetHWND());
  return m_speakerManList;
}

qevShareSelectWidgetApi* qevMeetingMainWidget::CreateShareSelectWidget(HWND parent, bool show) {
  if (m_shareSelectWidget) return m_shareSelectWidget;
  std::wstring name = CommonInfo::GetInstance()->GetLangText(20051);
  m_shareSelectWidget = MakeChild<qevShareSelectWidgetApi>(ChildKind::kShareSelectWidget, {this, 0, 0}, parent,
                                                           name.c_str(), WS_POPUP, WS_EX_TOOLWINDOW);
  if (m_shareSelectWidget && show) m_shareSelectWidget->ShowWindows(0);
  return m_shareSelectWidget;
}

void qevMeetingMainWidget::DestroyShareSelectWidget() { DestroyChild(m_shareSelectWidget); }

qevShareViewerToolBarApi* qevMeetingMainWidget::CreateShareViewerToolBar() {
  if (!m_titleBar || m_shareViewerToolbar) return m_shareViewerToolbar;
  m_shareViewerToolbar =
      MakeChild<qevShareViewerToolBarApi>(ChildKind::kShareViewerToolBar, {this, 0, 0}, m_titleBar->GetHWND(),
                                          L"ViewToolBar", WS_CHILD, WS_EX_NOACTIVATE | WS_EX_NOPARENTNOTIFY);
  if (m_shareViewerToolbar) ::ShowWindow(m_shareViewerToolbar->GetHWND(), SW_HIDE);
  return m_shareViewerToolbar;
}

qevAudioFaultFeedbackWidget* qevMeetingMainWidget::CreateAudioFaultFeedbackWidget() {
  if ((m_audioFaultFeedback && m_audioFaultFeedback->IsCollecting()) ||
      (m_audioFaultConfirm && m_audioFaultConfirm->IsCollecting())) {
    qevNotifyMessageManager::GetInstance()->ShowMessage(CommonInfo::GetInstance()->GetLangText(30002), 3000, 0, 0);
    return m_audioFaultFeedback;
  }
  DestroyChild(m_audioFaultFeedback);
  m_audioFaultFeedback = new qevAudioFaultFeedbackWidget(this);
  if (!m_audioFaultFeedback->Create(nullptr, L"audioFaultFeedbackWidget",
                                    WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME,
                                    WS_EX_WINDOWEDGE | WS_EX_TOPMOST)) {
    LOGE << "audio-fault feedback window has no window";
    DestroyChild(m_audioFaultFeedback);
    return nullptr;
  }
  ShowWithFocus(m_audioFaultFeedback->GetHWND());
  return m_audioFaultFeedback;
}

qevNetWorkStatistics* qevMeetingMainWidget::GetNetWorkStatisticsWnd(bool create) {
  // One whose window went (with an owner) is made anew.
  if (m_networkStatistics && !::IsWindow(m_networkStatistics->GetHWND())) DestroyChild(m_networkStatistics);
  if (!create || m_networkStatistics) return m_networkStatistics;
  m_networkStatistics = new qevNetWorkStatistics(GetHWND(), 0, 0);
  if (!m_networkStatistics->Create(m_videoHwnd, L"networkinfo", WS_POPUP, WS_EX_TOOLWINDOW)) {
    LOGE << "network statistics pop-up has no window";
    DestroyChild(m_networkStatistics);
  }
  return m_networkStatistics;
}

void qevMeetingMainWidget::CreateSharingMeetingUIToolbar(HWND parent, HWND* out, bool force) {
  auto ci = CommonInfo::GetInstance();
  bool keep = !force && (ci->IsSelfSharing() || (ci->IsDualDisplay() && GetSystemMetrics(SM_CMONITORS) > 1));
  if (!keep) {
    auto* bar = MakeChild<qevMeetingUIToolbarApi>(ChildKind::kMeetingToolbar, {this, 1, 0}, parent,
                                                  L"qevSharingMeetingUIToolbar", WS_POPUP,
                                                  WS_EX_TOOLWINDOW | WS_EX_NOPARENTNOTIFY);
    if (bar) {
      if (auto* old = m_meetingToolbar) {
        bar->SyncFrom(old);
        RECT rc{};
        ::GetWindowRect(old->GetHWND(), &rc);
        bool wasVisible = ::IsWindowVisible(old->GetHWND());
        ::ShowWindow(old->GetHWND(), SW_HIDE);
        if (wasVisible) ::ShowWindow(bar->GetHWND(), SW_SHOW);
        ::MoveWindow(bar->GetHWND(), rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
        DestroyAndDeleteWindow(old);
      }
      m_meetingToolbar = bar;
      m_bSharingToolbar = true;
    }
  }
  if (out) *out = m_meetingToolbar ? m_meetingToolbar->GetHWND() : nullptr;
}

void qevMeetingMainWidget::CloseExtendMeetingTime() {
  if (m_extendMeetingTime && m_extendMeetingTime->GetHWND() && ::IsWindowVisible(m_extendMeetingTime->GetHWND()))
    DestroyChild(m_extendMeetingTime);
}

void qevMeetingMainWidget::UpdateMinVideoVisibility() {
  if (!m_minVideo || !m_memberList || m_memberList->GetUserCount() == 0) return;
  bool show = ::IsIconic(GetHWND()) && !CommonInfo::GetInstance()->IsSelfSharing();
  ::ShowWindow(m_minVideo->GetHWND(), show ? SW_SHOWNOACTIVATE : SW_HIDE);
  m_minVideo->SetStyle(0);
}

void qevMeetingMainWidget::CreatePipLstVideo(HWND owner) {
  if (m_pipLstVideo) return;
  LOGI << "CreatePipLstVideo";
  auto* strip = dynamic_cast<qevTabVideoFrameApi*>(CreateChild(ChildKind::kTabVideoFrame, {this, 1, 0}));
  if (!strip) return;
  strip->SetPipMode(true);
  HWND h = strip->CreateNative(owner, L"qevMinVideoFrame", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_NOPARENTNOTIFY);
  if (!h || !::IsWindow(h)) {
    LOGE << "picture-in-picture strip has no window; left out";
    DestroyAndDeleteWindow(strip);
    return;
  }
  m_pipLstVideo = strip;
  if (auto* vf = dynamic_cast<qevBaseViewFrame*>(strip)) {
    AddViewFrame(vf);
    if (m_memberList) vf->OnMemeberLists(m_memberList->GetSortedUsers());
  }
}

void qevMeetingMainWidget::DestoryPipLstVideo() {
  if (!m_pipLstVideo) return;
  LOGI << "DestoryPipLstVideo begin";
  if (auto* vf = dynamic_cast<qevBaseViewFrame*>(m_pipLstVideo)) RemoveViewFrame(vf);
  DestroyChild(m_pipLstVideo);
  LOGI << "DestoryPipLstVideo end";
}

void qevMeetingMainWidget::UpdatePipVideoFrame() {
  if (!m_pipLstVideo) return;
  int minCount = UiConfig::GetInstance().GetInt("ui", "MinShowPipVideoMemberCnt", 2, 1, 9999);
  bool show = !CommonInfo::GetInstance()->IsSelfSharing() && m_memberList &&
              m_memberList->GetOnlineCount() >= minCount && !::IsIconic(GetHWND()) && m_videoViewFrame &&
              m_videoViewFrame->GetCurrentVideoModel() == 2;
  bool shown = m_pipLstVideo->IsTabFrameShown();
  if (show && !shown) {
    m_pipLstVideo->ShowTabFrame(false);
    m_pipLstVideo->SetStyle(m_pipLstVideo->GetStyle(), false);
    m_pipLstVideo->UpdatePosition();
  } else if (!show && shown) {
    m_pipLstVideo->SetStyle(1, true);
    m_pipLstVideo->ShowTabFrame(true);
  }
}

void qevMeetingMainWidget::CreateSharingLstVideo() {
  if (!m_sharingLstVideo) {
    LOGI << "CreateSharingLstVideo";
    m_sharingLstVideo = MakeChild<qevTabVideoFrameApi>(ChildKind::kTabVideoFrame, {this, 0, 0}, GetDesktopWindow(),
                                                       L"qevMinVideoFrame", WS_POPUP,
                                                       WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOPARENTNOTIFY);
    if (auto* vf = dynamic_cast<qevBaseViewFrame*>(m_sharingLstVideo)) {
      AddViewFrame(vf);
      if (m_memberList) vf->OnMemeberLists(m_memberList->GetSortedUsers());
    }
  }
  UpdateSharingVideoFrame();
}

void qevMeetingMainWidget::DestorySharingLstVideo() {
  if (!m_sharingLstVideo) return;
  LOGI << "DestorySharingLstVideo begin";
  if (auto* vf = dynamic_cast<qevBaseViewFrame*>(m_sharingLstVideo)) RemoveViewFrame(vf);
  DestroyChild(m_sharingLstVideo);
  LOGI << "DestorySharingLstVideo end";
}

void qevMeetingMainWidget::UpdateSharingVideoFrame() {
  if (!m_sharingLstVideo) return;
  bool show = CommonInfo::GetInstance()->IsSelfSharing() && m_wirelessScreenMode == 0;
  m_sharingLstVideo->ShowTabFrame(!show);
  m_sharingLstVideo->SetStyle(show ? 1 : 0, true);
}

void qevMeetingMainWidget::RefreshPipLstVideo() {
  if (m_pipLstVideo) m_pipLstVideo->SetStyle(m_pipLstVideo->GetStyle(), false);
}

void qevMeetingMainWidget::SetPopupOwner(HWND owner) {
  if (m_videoViewFrame && m_videoViewFrame->GetCurrentVideoModel() == 2) {
    DestoryPipLstVideo();
    CreatePipLstVideo(owner);
    UpdatePipVideoFrame();
  } else if (m_pipLstVideo) {
    Reown(m_pipLstVideo->GetHWND(), owner);
  }
  if (m_speakerTips) {
    uint64_t speaker = m_speakerTips->GetSpeakerUserId();
    DestroyChild(m_speakerTips);
    CreateSpeakerTips(owner);
    if (m_speakerTips) m_speakerTips->SetSpeaker(speaker);
    UpdateSpeakerTipsVisibility(false);
  }
  if (m_networkStatistics && ::IsWindowVisible(m_networkStatistics->GetHWND())) {
    DestroyChild(m_networkStatistics);
    m_networkStatistics = new qevNetWorkStatistics(GetHWND(), 0, 0);
    if (m_networkStatistics->Create(owner, L"networkinfo", WS_POPUP, WS_EX_TOOLWINDOW)) {
      m_networkStatistics->ShowStatistics();
    } else {
      LOGE << "network statistics pop-up has no window";
      DestroyChild(m_networkStatistics);
    }
  } else if (m_networkStatistics) {
    Reown(m_networkStatistics->GetHWND(), owner);
  }
  RecreateCountdownWindows(owner);
  if (m_secondParticipateList) ::SetWindowLongPtrW(m_secondParticipateList->GetHWND(), GWL_HWNDPARENT, LONG_PTR(owner));
  if (m_documentWnd) ::SetWindowLongPtrW(m_documentWnd->GetHWND(), GWL_HWNDPARENT, LONG_PTR(owner));
}
