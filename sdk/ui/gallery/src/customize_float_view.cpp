#include "qevgallery/customize_float_view.h"

#include <helpers/log.h>
#include <helpers/text.h>
#include <helpers/window.h>
#include <qevframe/frame_hooks.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/ui_msg_center.h>

#include "qevgallery/share_view.h"

LRESULT qevCustomizeFloatViewShader::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_MOUSEMOVE) qevUIMsgCenter::GetInstance().SendMsg(132100, nullptr, 0, true, 0);
  return qevFloatVideoShader::HandleMessage(uMsg, wParam, lParam);
}

qevCustomizeFloatView::qevCustomizeFloatView(HWND boundsWnd)
    : m_hBoundsWnd(boundsWnd), m_pItem(std::make_unique<qevCustomizeViewItem>()) {}

qevCustomizeFloatView::~qevCustomizeFloatView() {
  DestroyAndDeleteWindow(m_pVideoView);
  m_pVideoView = nullptr;
  // The share view and the overlay end with this window too.
  DestroyAndDeleteWindow(m_pShareView);
  m_pShareView = nullptr;
  DestroyAndDeleteWindow(m_pShader);
  m_pShader = nullptr;
}

void qevCustomizeFloatView::InitWindow() {
  m_pLayoutMain = m_pm.FindControl(L"layout_main");
  if (!m_pVideoView) {
    m_pVideoView = new qevPipVideoView(this, 0);
    m_pVideoView->SetRenderMode(CommonInfo::GetInstance()->GetZero());
    m_pVideoView->Create(m_hWnd, L"float share", WS_CHILD, WS_EX_NOPARENTNOTIFY);
    m_pVideoView->SetDoubleClickEnabled(false);
  }
  if (!m_pShareView) {
    m_pShareView = new qevMeetingShareViewWidget(nullptr, true);
    m_pShareView->SetAllowPan(true);
    m_pShareView->Create(m_hWnd, L"customize float share wnd", WS_CHILD, WS_EX_NOPARENTNOTIFY);
    ::ShowWindow(m_pShareView->GetHWND(), SW_HIDE);
  }
  IQevMainWindow* main = qev::frame::AskMainWindow();
  m_pShader = new qevCustomizeFloatViewShader(this, main);
  m_pShader->SetShowBorder(true);
  m_pShader->Create(m_hWnd, L"float video shader widget", 0, WS_EX_TOOLWINDOW);
  ::ShowWindow(m_pShader->GetHWND(), SW_HIDE);
  auto info = CommonInfo::GetInstance();
  m_pLabelEmpty = m_pm.FindControl(L"label_empty");
  m_pLabelShare = m_pm.FindControl(L"label_share");
  m_pLabelAudio = m_pm.FindControl(L"label_audio");
  if (m_pLabelShare) m_pLabelShare->SetText(info->GetLangText(1).c_str());
  if (m_pLabelAudio) m_pLabelAudio->SetText(info->GetLangText(2).c_str());
  if (m_pLabelEmpty) m_pLabelEmpty->SetText(info->GetLangText(3).c_str());
}

LRESULT qevCustomizeFloatView::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_SHOWWINDOW && m_pShader && m_pShader->GetHWND()) {
    ::ShowWindow(m_pShader->GetHWND(), wParam ? SW_SHOW : SW_HIDE);
  } else if (uMsg == WM_MOUSEMOVE) {
    qevUIMsgCenter::GetInstance().SendMsg(132100, nullptr, 0, true, 0);
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevCustomizeFloatView::MoveToRect(int left, int top, int right, int bottom) {
  RECT bounds{};
  ::GetClientRect(m_hBoundsWnd, &bounds);
  RECT rc{left, top, right, bottom};
  ClampRectToBounds(bounds.left, bounds.top, bounds.right, bounds.bottom, rc);
  ClientRectToScreen(m_hBoundsWnd, rc);
  ::MoveWindow(m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, FALSE);
  if (m_pItem->GetUserId() == 0) return;
  const int w = (rc.right - rc.left) - 4, h = (rc.bottom - rc.top) - 4;
  if (m_pShader && m_pShader->GetHWND()) {
    ::MoveWindow(m_pShader->GetHWND(), rc.left + 2, rc.top + 2, w, h, FALSE);
    if (m_pItem->GetMode() != Content) m_pShader->ShowUser(m_pItem->GetUserId(), 0, 0, w, h);
  }
  if (m_pVideoView) m_pVideoView->SetViewPos(2, 2, w, h);
  if (m_pShareView) m_pShareView->MoveToRect(0, 0, w, h);
}

void qevCustomizeFloatView::SetItem(const qevCustomizeViewItem& item) {
  *m_pItem = item;
  if (m_pItem->GetUserId() == 0 && m_pShader) m_pShader->HideShadeItem();
  const int mode = m_pItem->GetMode();
  if (m_pLabelEmpty) m_pLabelEmpty->SetVisible(mode == Auto);
  if (m_pLabelShare) m_pLabelShare->SetVisible(mode == Content);
  if (m_pLabelAudio) m_pLabelAudio->SetVisible(mode == Voice);
}

void qevCustomizeFloatView::SubscribeVideo(uint64_t userId, int profile) {
  if (!m_pVideoView || !m_pItem) return;
  if (userId == 0) {
    m_pVideoView->UnsubscribeVideo("qevCustomizeFloatView::SubscribeVideo");
    return;
  }
  MemberInfo* record = qev::frame::AskMember(userId);
  if (!record) return;
  if (record->VideoOpen) {
    m_pVideoView->SubscribeVideo(userId, profile, false);
  } else {
    m_pVideoView->UnsubscribeVideo("qevCustomizeFloatView::SubscribeVideo");
  }
  m_pItem->SetUserId(userId);
}

void qevCustomizeFloatView::UnsubscribeVideo() {
  if (m_pVideoView) m_pVideoView->UnsubscribeVideo("qevCustomizeFloatView::UnsubscribeVideo");
}

void qevCustomizeFloatView::SubscribeShare(uint64_t userId) {
  m_nShareUserId = userId;
  if (m_pShareView) OrvoMeetEngine::GetInstance()->subscribeScreen(userId, m_pShareView->GetRenderWnd());
  if (MemberInfo* record = qev::frame::AskMember(userId))
    LOGI << "qevCustomizeFloatView::SubscribeShare id = " << userId << " name = " << record->Name;
  if (m_pShareView) {
    ::ShowWindow(m_pShareView->GetHWND(), SW_SHOW);
    ::SetFocus(m_pShareView->GetHWND());
  }
  if (m_pShader) m_pShader->HideShadeItem();
}

void qevCustomizeFloatView::UnsubscribeShare(uint64_t userId) {
  OrvoMeetEngine::GetInstance()->unsubscribeScreen(userId);
  if (m_pShareView) ::ShowWindow(m_pShareView->GetHWND(), SW_HIDE);
  m_nShareUserId = 0;
}

void qevCustomizeFloatView::Reset() {
  if (m_pVideoView) m_pVideoView->UnsubscribeVideo("qevCustomizeFloatView::Reset");
  if (m_pShareView) ::ShowWindow(m_pShareView->GetHWND(), SW_HIDE);
}

void qevCustomizeFloatView::SetShareViewScale(int scale) {
  if (m_pShareView) m_pShareView->SetViewScale(scale);
}

void qevCustomizeFloatView::UpdateMeetingHost(uint64_t, uint64_t newHostId) {
  if (m_pShader) m_pShader->UpdateHostMark(newHostId);
}

HWND qevCustomizeFloatView::GetTopWindow() const { return m_pShader ? m_pShader->GetHWND() : m_hWnd; }

void qevCustomizeFloatView::UpdateUserVideoStates(uint64_t userId, bool open) {
  if (m_pShader) m_pShader->UpdateUserVideoState(userId, open);
}

void qevCustomizeFloatView::UpdateUserName(uint64_t userId, std::string name) {
  if (m_pShader) m_pShader->UpdateUserName(userId, name);
}

void qevCustomizeFloatView::UpdateUserAudioStates(uint64_t userId, bool open) {
  if (m_pShader) m_pShader->UpdateUserAudioState(userId, open);
}
