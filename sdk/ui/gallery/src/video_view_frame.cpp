#include "qevgallery/video_view_frame.h"

#include <helpers/log.h>
#include <helpers/text.h>
#include <helpers/window.h>
#include <qevframe/frame_hooks.h>
#include <qevsdk/common_info.h>
#include <qevsdk/config_files.h>
#include <qevsdk/device_settings.h>
#include <qevsdk/member_list.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/orvo_meet_engine.h>

#include <algorithm>
#include <cmath>

#include "qevgallery/customize_layout.h"
#include "qevgallery/customize_view.h"
#include "qevgallery/participate_video_view.h"
#include "qevgallery/second_screen.h"
#include "qevgallery/share_view.h"
#include "qevgallery/strip_buttons.h"
#include "qevgallery/video_geometry.h"
#include "qevgallery/video_shade_frame.h"

namespace {

int Scaled(int n) { return qev::gallery::CeilScaled(n, GetDpiScale()); }
int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }
void Send(int id, void* payload, intptr_t value) { qevUIMsgCenter::GetInstance().SendMsg(id, payload, value, true, 0); }
void Queue(int id) { qevUIMsgCenter::GetInstance().SendMsg(id, nullptr, 0, false, 10); }

}  // namespace

// ---- creation ----

qevVideoViewFrame::qevVideoViewFrame(std::shared_ptr<qevGalleryHost> main) : m_pMainWidget(std::move(main)) {
  for (int id : {132140, 132100, 132113, 132107, 132108, 132259, 132260, 132261, 132262, 132270, 132306}) RegisterMsg(id);
  m_nSplitNum = CommonInfo::GetInstance()->GetMeetingInfo().splitScreenNum;
  const int v = UiConfig::GetInstance().GetInt("ui", "SplitNum", m_nSplitNum, 2, 9999);
  m_nSplitNum = std::min(v, static_cast<int>(qev::gallery::kMaxGalleryTiles));
}

qevVideoViewFrame::~qevVideoViewFrame() {
  UnregisterAllMsg();
  m_nSelfVideoResolution = -1;
  m_pBigView = nullptr;
  for (auto* v : m_vecMainViews) DestroyAndDeleteWindow(v);
  m_vecMainViews.clear();
  for (auto& [user, tile] : m_mapPageViews) DestroyAndDeleteWindow(tile);
  m_mapPageViews.clear();
  for (auto* tile : m_setSpareViews) DestroyAndDeleteWindow(tile);
  m_setSpareViews.clear();
  for (auto** arrow : {&m_pSpeakerLeftBtn, &m_pSpeakerRightBtn, &m_pSplitLeftBtn, &m_pSplitRightBtn}) {
    DestroyAndDeleteWindow(*arrow);
    *arrow = nullptr;
  }
  if (m_pWhiteboardWnd) {
    if (HWND h = m_pWhiteboardWnd->GetHWND(); h && ::IsWindow(h)) ::DestroyWindow(h);
    delete m_pWhiteboardWnd;
    m_pWhiteboardWnd = nullptr;
  }
  DestroyAndDeleteWindow(m_pHideSpeakerBtn);
  DestroyAndDeleteWindow(m_pUnfoldSpeakerBtn);
  DestroyAndDeleteWindow(m_pSecondScreenWnd);
  DestroyAndDeleteWindow(m_pCustomizeView);
  DestroyAndDeleteWindow(m_pShareView);
  m_pHideSpeakerBtn = m_pUnfoldSpeakerBtn = nullptr;
  m_pSecondScreenWnd = nullptr;
  m_pCustomizeView = nullptr;
  m_pShareView = nullptr;
}

HWND qevVideoViewFrame::CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) {
  return Create(parent, name, style, exStyle);
}

IQevMainWindow* qevVideoViewFrame::Main() const { return qev::frame::AskMainWindow(); }

void qevVideoViewFrame::InitWindow() {
  if (m_pMainWidget) {
    const RECT rc = m_pMainWidget->GetVideoRegionRect();
    ::SetWindowPos(m_hWnd, nullptr, rc.left, rc.top, Width(rc), Height(rc),
                   SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  }
  _CreateCustomizeView();
  _CreateShareView();
  _CreateMainViews();
}

void qevVideoViewFrame::_CreateCustomizeView() {
  if (m_pCustomizeView) return;
  m_pCustomizeView = new qevCustomizeView(m_hWnd);
  m_pCustomizeView->Create(m_hWnd, L"qevCustomizeView", WS_CHILD | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW);
}

void qevVideoViewFrame::_CreateShareView() {
  if (m_pShareView) return;
  m_pShareView = new qevMeetingShareViewWidget(nullptr, true);
  m_pShareView->Create(m_hWnd, L"\u5171\u4eab\u7a97\u53e3", WS_CHILD, WS_EX_NOPARENTNOTIFY);
  ::ShowWindow(m_pShareView->GetHWND(), SW_HIDE);
}

void qevVideoViewFrame::_CreateMainViews() {
  for (int i = 0; i < 2; ++i)
    m_vecMainViews.push_back(_CreateVideoView(false, L"customize_" + std::to_wstring(i)));
  m_pBigView = m_vecMainViews[0];
}

qevParticipateVideoView* qevVideoViewFrame::_CreateVideoView(bool doubleClick, const std::wstring& name) {
  auto* view = new qevParticipateVideoView(0);
  view->SetRenderMode(CommonInfo::GetInstance()->GetZero());
  view->Create(m_hWnd, name.c_str(), WS_CHILD, WS_EX_NOPARENTNOTIFY);
  view->SetDoubleClickEnabled(doubleClick);
  ++m_nCreatedTiles;
  return view;
}

void qevVideoViewFrame::SetShadeFrame(qev::mainui::qevVideoShadeFrameApi* shader) {
  SetShadeFrame(dynamic_cast<qevVideoShadeFrame*>(shader));
}

void qevVideoViewFrame::SetShadeFrame(qevVideoShadeFrame* shade) {
  m_pShadeFrame = shade;
  if (!shade || m_pSpeakerLeftBtn) return;
  HWND owner = shade->GetHWND();
  auto make = [owner](auto* w, const wchar_t* name) {
    w->Create(owner, name, WS_POPUP, WS_EX_TOOLWINDOW);
    return w;
  };
  if (!m_pHideSpeakerBtn) m_pHideSpeakerBtn = make(new qevHideSpeakerBtnWnd(7), L"speaker hide");
  if (!m_pUnfoldSpeakerBtn) m_pUnfoldSpeakerBtn = make(new qevHideSpeakerBtnWnd(8), L"speaker unfold");
  m_pSpeakerLeftBtn = make(new qevTurnPageButtonWnd(1), L"speaker left");
  m_pSpeakerRightBtn = make(new qevTurnPageButtonWnd(2), L"speaker right");
  m_pSplitLeftBtn = make(new qevTurnPageButtonWnd(3), L"split left");
  m_pSplitRightBtn = make(new qevTurnPageButtonWnd(4), L"split right");
  if (m_pCustomizeView) m_pCustomizeView->SetShadeFrame(shade);
}

HWND qevVideoViewFrame::GetVideoHWND() {
  if (m_pCustomizeView) return m_pCustomizeView->GetFloatVideoHWND();
  if (m_pShadeFrame) return m_pShadeFrame->GetHWND();
  return m_hWnd;
}

qevTurnPageButtonWnd* qevVideoViewFrame::Arrow(int kind) const {
  switch (kind) {
    case 1: return m_pSpeakerLeftBtn;
    case 2: return m_pSpeakerRightBtn;
    case 3: return m_pSplitLeftBtn;
    case 4: return m_pSplitRightBtn;
    default: return nullptr;
  }
}

// ---- main window's calls ----

void qevVideoViewFrame::SetVideoRegion(int left, int top, int right, int bottom) {
  RECT client{};
  if (!::GetClientRect(m_hWnd, &client)) return;
  const int b = Scaled(32);
  const int y = top + 2 * b;
  ::SetWindowPos(m_hWnd, nullptr, left, y, right - left, bottom - y, SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  if (m_pCustomizeView) ::MoveWindow(m_pCustomizeView->GetHWND(), 0, 0, right - left, bottom - y, FALSE);
  _UpdateRects();
  _LayoutCurrentPage();
}

void qevVideoViewFrame::SetViewScale(int scale) {
  if (m_pShareView) m_pShareView->SetViewScale(scale);
  if (m_pCustomizeView) m_pCustomizeView->SetShareViewScale(scale);
  if (_SecondScreenInUse() && m_pSecondScreenWnd) m_pSecondScreenWnd->SetViewScale(scale);
}

void qevVideoViewFrame::OnMainWindowMoved() {
  _UpdateButtonsPos();
  if (m_pWhiteboardWnd) {
    m_pWhiteboardWnd->UpdateToolWindowPos();
    m_pWhiteboardWnd->RepositionZoomTool();
  }
  if (m_pCustomizeView) m_pCustomizeView->MoveFloatView();
}

void qevVideoViewFrame::SetSplitNum(int n) {
  if (n == m_nSplitNum) return;
  m_nSplitNum = n;
  if (m_nViewMode == GalleryMode) ExchangeVideoViewMode(GalleryMode, true, true, false);
}

void qevVideoViewFrame::SetSpeakerViewVisible(bool visible) {
  LOGI << "set speaker view visible " << visible;
  m_bStripVisible = visible;
  _LayoutCurrentPage();
}

void qevVideoViewFrame::SetDualDisplay(bool on) {
  if (on) {
    if (_SecondScreenInUse()) _SubscribeUserShareInSecondary(CommonInfo::GetInstance()->GetSelfUserId(), false);
    return;
  }
  _DestroySecondScreen();
}

void qevVideoViewFrame::_DestroySecondScreen() {
  if (!m_pSecondScreenWnd) return;
  m_pSecondScreenWnd->CloseWindow();
  DestroyAndDeleteWindow(m_pSecondScreenWnd);
  m_pSecondScreenWnd = nullptr;
}

bool qevVideoViewFrame::_SecondScreenInUse() const {
  return CommonInfo::GetInstance()->IsDualDisplay() && IsMultiMonitor();
}

void qevVideoViewFrame::OnPrepareExitMeeting() {
  _HideAllButtons();
  auto info = CommonInfo::GetInstance();
  StopSelfVideoStream(info->GetSelfUserId(), info->GetLocalVideoStreamId());
  _UnsubscribeCurrentPage(false);
}

void qevVideoViewFrame::ClearGallery() {
  _UnsubscribeCurrentPage(false);
  _HideAllButtons();
  if (m_pShadeFrame) m_pShadeFrame->ClearUserItems();
  m_userLst.clear();
  m_setUsers.clear();
  // The next members fill pages from the first: a page kept from before could lie past them.
  m_nCurrentPage = 0;
  if (m_pShadeFrame) m_pShadeFrame->ResetUnusedItems();
}

bool qevVideoViewFrame::StartSelfVideoStream(uint64_t) {
  if (!m_pMainWidget) {
    LOGE << " type:" << 125 << ", data:{ not find partVideoView }" << CommonInfo::GetInstance()->GetLogTail();
    return false;
  }
  const int r = DeviceSettings::Instance().GetCaptureResolution();
  if (r == m_nSelfVideoResolution) return true;
  auto info = CommonInfo::GetInstance();
  const int id = info->GetLocalVideoStreamId();
  if (id <= 0) {
    LOGE << ", data:{ StartSelfVideoStream m_iSelfStreamId:" << id << " }";
    return false;
  }
  LOGI << "Start self Video, resolution: " << r;
  LocalVideoProfile profile;
  profile.profileType = r;
  if (OrvoMeetEngine::GetInstance()->StartSelfVideoStreamWithEffect(id, nullptr, &profile, false) != 0) return false;
  info->SetSelfCameraOpen(true);
  m_nSelfVideoResolution = r;
  return true;
}

void qevVideoViewFrame::StopSelfVideoStream(uint64_t, int streamId) {
  LOGE << " streamId:" << streamId;
  if (OrvoMeetEngine::GetInstance()->stopVideoStream(streamId) == 0) CommonInfo::GetInstance()->SetSelfCameraOpen(false);
  m_nSelfVideoResolution = -1;
}

void qevVideoViewFrame::ApplyUnifiedLayout(const std::vector<std::string>& texts) {
  std::string t[7];
  for (size_t i = 0; i < 7 && i < texts.size(); ++i) t[i] = texts[i];
  OnUnifiedLayoutChanged(t[0], t[1], t[2], t[3], t[4], t[5], t[6]);
}

// ---- window and UI messages ----

LRESULT qevVideoViewFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
    case WM_MOUSEHWHEEL:
    case WM_MOUSEHOVER:
    case WM_MOUSELEAVE:
      return 0;
    case WM_TIMER:
      if (wParam == kArrowTimerId && GetTickCount64() - m_tmLastMouseMove > 5000 && m_pSplitLeftBtn &&
          m_pSplitRightBtn) {
        m_pSplitLeftBtn->SetVisible(false);
        m_pSplitRightBtn->SetVisible(false);
        ::KillTimer(m_hWnd, kArrowTimerId);
      }
      break;
    case WM_MOUSEMOVE:
      Send(132100, nullptr, 0);
      break;
    default:
      break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevVideoViewFrame::OnMsg(int id, void* payload, intptr_t) {
  auto info = CommonInfo::GetInstance();
  switch (id) {
    case 132100:
      _OnMouseMove();
      break;
    case 132107:
      _ShowButton(1, false);
      _ShowButton(2, false);
      m_bSelfShareStarted = true;
      break;
    case 132108:
      _UpdateTurnButtons();
      m_bSelfShareStarted = false;
      break;
    case 132113:
      if (!m_pShareView) break;
      if (!info->IsOtherSharing()) {
        _UpdateButtonsPos();
        break;
      }
      if (info->GetShareState() == 1) {
        m_pShareView->PauseShare();
        if (m_pSecondScreenWnd) m_pSecondScreenWnd->PauseShare();
      } else {
        m_pShareView->ResumeShare();
        if (m_pSecondScreenWnd) m_pSecondScreenWnd->ResumeShare();
      }
      if (m_iBigPicture) _SubscribeCurrentPage();
      _LayoutCurrentPage();
      break;
    case 132140:
      TurnPage(int(reinterpret_cast<intptr_t>(payload)));
      break;
    case 132259:
    case 132260:
      LOGI << (id == 132259 ? " QEV_HideSpeakerClicked" : " QEV_UnfoldSpeakerClicked");
      SetSpeakerViewVisible(id == 132260);
      if (m_pMainWidget) ForceForegroundWindow(m_pMainWidget->GetMainHwnd(), true);
      break;
    case 132261:
    case 132270:
      _ShowButton(7, false);
      _ShowButton(8, false);
      break;
    case 132262:
      if (info->GetViewFlag() || m_nViewMode != SpeakerMode || m_userLst.size() < 2) break;
      _ShowButton(m_bStripVisible ? 7 : 8, true);
      break;
    case 132306: {
      _DestroySecondScreen();
      const uint64_t u = info->GetShareUserId();
      if (u == 0 || !m_pMainWidget) break;
      if (u == info->GetSelfUserId()) m_pMainWidget->AdjustShareMainWindow();
      else m_pMainWidget->SubscribeUserShare(u, info->IsWhiteboardShare());
      break;
    }
    default:
      break;
  }
}

void qevVideoViewFrame::_OnMouseMove() {
  POINT pt{};
  ::GetCursorPos(&pt);
  if (m_pSplitLeftBtn && ::IsWindowVisible(m_pSplitLeftBtn->GetHWND())) {
    m_ptLastCursor = pt;
    m_tmLastMouseMove = GetTickCount64();
    return;
  }
  if (m_nViewMode != GalleryMode) return;
  if (CommonInfo::GetInstance()->GetBigPictureUserId() != 0 || !m_pMainWidget ||
      !::IsWindowVisible(m_pMainWidget->GetMainHwnd()))
    return;
  if (m_bSplitButtonsAllowed && m_pSplitLeftBtn && m_pSplitRightBtn && pt.x != m_ptLastCursor.x &&
      pt.y != m_ptLastCursor.y) {
    m_ptLastCursor = pt;
    m_tmLastMouseMove = GetTickCount64();
    m_pSplitLeftBtn->SetVisible(true);
    m_pSplitRightBtn->SetVisible(true);
    ::SetTimer(m_hWnd, kArrowTimerId, 1000, nullptr);
  }
}

// ---- modes and the layout pass ----

void qevVideoViewFrame::_SetViewMode(int mode) {
  m_nViewMode = mode;
  CommonInfo::GetInstance()->SetVideoViewMode(mode);
  if (m_pShadeFrame) m_pShadeFrame->SetViewMode(mode);
}

void qevVideoViewFrame::_HideGalleryArrows() {
  if (!m_pSplitLeftBtn || !m_pSplitRightBtn) return;
  m_pSplitLeftBtn->SetVisible(false);
  m_pSplitRightBtn->SetVisible(false);
  ::KillTimer(m_hWnd, kArrowTimerId);
}

void qevVideoViewFrame::_ClearBigPicture() {
  _ShowSelectVideoTip(m_iBigPicture, false, false);
  m_iBigPicture = 0;
  m_layoutChangedBecauseSelectVideo = true;
  CommonInfo::GetInstance()->SetBigPictureUserId(0);
}

void qevVideoViewFrame::ExchangeVideoViewMode(int mode, bool relayout, bool leavePage, bool fromUi) {
  if (fromUi && mode == m_nViewMode) {
    LOGI << "ExchangeVideoViewMode from UI ignore same mode:" << mode;
    return;
  }
  auto info = CommonInfo::GetInstance();
  if (m_userLst.empty()) {
    _SetViewMode(mode);
    LOGI << " mode:" << mode << " return  m_userLst.size()==0";
    return;
  }
  LOGI << " mode:" << mode << " type:" << 125 << info->GetLogTail();
  _HideGalleryArrows();
  if (leavePage) _UnsubscribeCurrentPage(info->IsOtherSharing() && !_SecondScreenInUse());
  m_nCurrentPage = 0;
  _ClearBigPicture();
  _SetViewMode(mode);
  if (mode == SpeakerMode || mode == GalleryMode) {
    _SubscribeCurrentPage();
  } else if (mode == PipMode) {
    if (uint64_t u = _ChooseMainViewUser()) _SubscribeMainVideo(u);
  } else if (mode == AdvancedMode) {
    if (m_pCustomizeView) {
      m_pCustomizeView->StartMode();
      Queue(132129);
      relayout = false;
    }
    _UpdateTurnButtons();
  }
  if (relayout) _LayoutCurrentPage();
  Queue(132246);
}

void qevVideoViewFrame::_LayoutCurrentPage() {
  if (!m_pShadeFrame || !m_pMainWidget || m_rcVideo.left == m_rcVideo.right || m_userLst.empty() ||
      ::IsIconic(m_pMainWidget->GetMainHwnd()))
    return;
  m_pShadeFrame->ClearUserItems();
  switch (m_nViewMode) {
    case SpeakerMode: _LayoutSpeakerMode(); break;
    case GalleryMode: _LayoutGalleryMode(); break;
    case PipMode: _LayoutPipMode(); break;
    case AdvancedMode:
      if (m_pCustomizeView) m_pCustomizeView->LayoutCurrentPage();
      break;
    default: break;
  }
  if (m_nViewMode != AdvancedMode) {
    m_pShadeFrame->UpdateSpeakingBorder(m_lstActiveSpeakers.empty() ? 0 : m_lstActiveSpeakers.front(), m_bSpeakerLayout);
    _NotifyCurrentSpeaker();
  }
  m_pShadeFrame->ResetUnusedItems();
  _UpdateButtonsPos();
  _UpdateTurnButtons();
  LOGI << "======================================================================================> EndUpdateItemVisible";
}

void qevVideoViewFrame::_NotifyCurrentSpeaker() {
  uint64_t id = 0;
  if (!m_lstActiveSpeakers.empty()) {
    const uint64_t main0 = m_vecMainViews.empty() ? 0 : m_vecMainViews[0]->GetUserId();
    const bool listed = std::find(m_lstActiveSpeakers.begin(), m_lstActiveSpeakers.end(), main0) != m_lstActiveSpeakers.end();
    id = (m_bSpeakerLayout && listed) ? main0 : m_lstActiveSpeakers.front();
  }
  Send(132136, &id, 0);
}

// ---- geometry passes ----

void qevVideoViewFrame::_UpdateRects() {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  const auto r = qev::gallery::ComputeVideoFrameRects(client, GetDpiScale());
  m_rcVideo = r.video;
  m_rcMain = r.main;
  m_rcStrip = r.strip;
}

void qevVideoViewFrame::_LayoutSpeakerMode() {
  LOGI << "vtq::tracebackStack" << " ==> _LayoutSpeakerModeOtherRect()";
  _LayoutSpeakerModeOtherRect();
  if (m_pShadeFrame) ::SendMessageW(m_pShadeFrame->GetHWND(), WM_PAINT, 0, 0);
  LOGI << " ==> _LayoutSpeakerModeMainRect()";
  _LayoutSpeakerModeMainRect();
}

void qevVideoViewFrame::_LayoutSpeakerModeOtherRect() {
  const auto [first, last] = _GetPageRange();
  const int n = last - first + 1;
  if (m_userLst.size() < 2 || n < 1) return;
  std::vector<RECT> rects;
  LayoutStripRects(m_rcStrip, uint32_t(n), rects, Scaled(2));
  for (size_t i = 0; i < rects.size() && i < m_vecPageOrder.size(); ++i) {
    const uint64_t u = m_vecPageOrder[i];
    auto it = m_mapPageViews.find(u);
    if (it == m_mapPageViews.end()) continue;
    qevParticipateVideoView* tile = it->second;
    const RECT& rc = rects[i];
    tile->SetViewPos(rc.left, rc.top, Width(rc), Height(rc));
    tile->ShowView(m_bStripVisible && tile->GetUsed());
    if (!m_pShadeFrame) continue;
    if (m_bStripVisible) m_pShadeFrame->ShowSpeakerStripItem(i, tile->GetUserId(), rc);
    else m_pShadeFrame->HideSpeakerItem(tile->GetUserId());
  }
}

void qevVideoViewFrame::_LayoutShareInMain(RECT A, bool pip) {
  auto info = CommonInfo::GetInstance();
  if (m_bScreenShareShown && m_pShareView) {
    if (m_layoutChangedBecauseSelectVideo) {
      m_pShareView->ReconstructRenderWnd();
      const uint64_t sharer = info->GetShareUserId();
      OrvoMeetEngine::GetInstance()->subscribeScreen(sharer, m_pShareView->GetRenderWnd());
      LOGI << (pip ? "m_layoutChangedBecauseSelectVideo true, " : "m_layoutChangedBecauseSelectVideo true,")
           << " subscribeScreen " << (m_pMainWidget ? m_pMainWidget->FormatUserIdAndName(sharer) : std::to_string(sharer));
      m_layoutChangedBecauseSelectVideo = false;
      if (info->GetShareState() == 1) m_pShareView->PauseShare();
    }
    ::ShowWindow(m_pShareView->GetHWND(), SW_SHOWNOACTIVATE);
    if (pip) FitRectToAspect(A, 16, 9);
    m_pShareView->MoveToRect(A.left, A.top, A.right, A.bottom);
    if (m_pShadeFrame) m_pShadeFrame->ShowShareItem(info->GetShareUserId(), A);
  } else if (m_bWhiteboardShown && m_pWhiteboardWnd) {
    FitRectToAspect(A, 16, 9);
    m_pWhiteboardWnd->MoveToRect(A);
    ::ShowWindow(m_pWhiteboardWnd->GetHWND(), SW_SHOWNOACTIVATE);
  }
}

void qevVideoViewFrame::_LayoutSpeakerModeMainRect() {
  const bool shareShown = m_bScreenShareShown || m_bWhiteboardShown;
  const size_t n = m_userLst.size();
  if (shareShown && !_SecondScreenInUse() && m_iBigPicture == 0) {
    _LayoutShareInMain((n < 2 || !m_bStripVisible) ? m_rcVideo : m_rcMain, false);
    return;
  }
  if (m_bSpeakerLayout && n > 1) {
    const RECT A = m_bStripVisible ? m_rcMain : m_rcVideo;
    std::vector<RECT> rects;
    LayoutGridRects(A, 2, rects, Scaled(2));
    for (size_t i = 0; i < 2 && i < rects.size(); ++i) {
      const RECT& rc = rects[i];
      m_vecMainViews[i]->SetViewPos(rc.left, rc.top, Width(rc), Height(rc));
      if (m_pShadeFrame) m_pShadeFrame->ShowMainListItem(i, m_vecMainViews[i]->GetUserId(), rc);
    }
    if (rects.size() > 1) m_rcSecondMain = rects[1];
    return;
  }
  RECT A = (!m_bStripVisible || n < 2) ? m_rcVideo : m_rcMain;
  FitRectToAspect(A, 16, 9);
  if (!m_pBigView) return;
  m_pBigView->SetViewPos(A.left, A.top, Width(A), Height(A));
  if (m_pShadeFrame) m_pShadeFrame->ShowMainItem(m_pBigView->GetUserId(), A);
}

void qevVideoViewFrame::_LayoutPipMode() {
  LOGI << "[qevVideoViewFrame::_LayoutPipMode]";
  const bool shareShown = m_bScreenShareShown || m_bWhiteboardShown;
  if (shareShown && !_SecondScreenInUse() && m_iBigPicture == 0) {
    _LayoutShareInMain(m_rcVideo, true);
    return;
  }
  if (!m_bSpeakerLayout) {
    RECT A = m_rcVideo;
    FitRectToAspect(A, 16, 9);
    if (!m_pBigView) return;
    m_pBigView->SetViewPos(A.left, A.top, Width(A), Height(A));
    if (m_pShadeFrame) m_pShadeFrame->ShowMainItem(m_pBigView->GetUserId(), A);
    return;
  }
  std::vector<RECT> rects;
  LayoutGridRects(m_rcVideo, 2, rects, Scaled(2));
  for (size_t i = 0; i < 2 && i < rects.size(); ++i) {
    const RECT& rc = rects[i];
    m_vecMainViews[i]->SetViewPos(rc.left, rc.top, Width(rc), Height(rc));
    if (m_pShadeFrame) m_pShadeFrame->ShowMainListItem(i, m_vecMainViews[i]->GetUserId(), rc);
  }
}

void qevVideoViewFrame::_LayoutGalleryMode() {
  const auto [first, last] = _GetPageRange();
  LOGI << " videoCnt:" << (last - first + 1);
  if (m_iBigPicture) {
    if (!m_pBigView) return;
    m_pBigView->SetViewPos(m_rcVideo.left, m_rcVideo.top, Width(m_rcVideo), Height(m_rcVideo));
    if (m_pShadeFrame) m_pShadeFrame->ShowMainItem(m_pBigView->GetUserId(), m_rcVideo);
    return;
  }
  std::vector<RECT> rects;
  LayoutGridRects(m_rcVideo, uint32_t(std::max(0, last - first + 1)), rects, Scaled(2));
  m_nGalleryLeft = 0;
  m_nGalleryRight = 0;
  size_t k = 0;
  for (uint64_t u : m_vecPageOrder) {
    if (k >= rects.size()) break;
    auto it = m_mapPageViews.find(u);
    if (it == m_mapPageViews.end()) continue;
    const RECT& rc = rects[k];
    it->second->SetViewPos(rc.left, rc.top, Width(rc), Height(rc));
    if (m_pShadeFrame) m_pShadeFrame->ShowGalleryItem(k, u, rc);
    m_nGalleryLeft = rects[0].left;
    m_nGalleryRight = std::max<int>(m_nGalleryRight, rc.right);
    ++k;
  }
}

void qevVideoViewFrame::_UpdateButtonsPos() {
  if (!m_pSpeakerLeftBtn || !m_pSpeakerRightBtn || !m_pSplitLeftBtn || !m_pSplitRightBtn || !m_pHideSpeakerBtn ||
      !m_pUnfoldSpeakerBtn || !m_pShadeFrame)
    return;
  const double s = GetDpiScale();
  RECT F{}, S{};
  ::GetWindowRect(m_hWnd, &F);
  ::GetWindowRect(m_pShadeFrame->GetHWND(), &S);
  const int stripH = Height(m_rcStrip);
  const int g = Scaled(2);
  const int w32 = Scaled(32), h24 = Scaled(24), m26 = Scaled(26);
  int x = 0, y = 0;
  if (m_bScreenShareShown || m_bWhiteboardShown) {
    x = F.left + Width(S) - w32 - m26;
    y = F.top + stripH + Scaled(8) - h24;
  } else if (m_bSpeakerLayout) {
    x = S.right - w32 - m26;
    y = S.top + stripH + Scaled(4) + int(std::ceil(double(stripH * 5 / 100) * s - 1e-9)) - h24;
  } else {
    x = F.right - m26 - w32;
    y = F.top + Height(F) - Height(m_rcMain) - h24;
  }
  ::MoveWindow(m_pHideSpeakerBtn->GetHWND(), x, y, w32, h24, FALSE);
  x = m_bSpeakerLayout ? S.right - w32 - m26 : F.right - m26 - w32;
  ::MoveWindow(m_pUnfoldSpeakerBtn->GetHWND(), x, S.top - Scaled(1), w32, h24, FALSE);
  const int w20 = Scaled(20);
  ::MoveWindow(m_pSpeakerLeftBtn->GetHWND(), F.left + Scaled(2), F.top + 2 * g, w20, stripH, FALSE);
  ::MoveWindow(m_pSpeakerRightBtn->GetHWND(), F.right - Scaled(2) - w20, F.top + 2 * g, w20, stripH, FALSE);
  const int autoPos = UiConfig::GetInstance().GetInt("ui", "AutoSplitTurnButtonPos", 0, 0, 9999);
  const auto arrows = qev::gallery::PlaceGalleryArrows(F, m_nGalleryLeft, m_nGalleryRight, s, autoPos);
  ::MoveWindow(m_pSplitLeftBtn->GetHWND(), arrows.left.left, arrows.left.top, Width(arrows.left), Height(arrows.left), FALSE);
  ::MoveWindow(m_pSplitRightBtn->GetHWND(), arrows.right.left, arrows.right.top, Width(arrows.right),
               Height(arrows.right), FALSE);
}

void qevVideoViewFrame::_UpdateTurnButtons() {
  if (!m_pShadeFrame || !m_pMainWidget) return;
  auto info = CommonInfo::GetInstance();
  const size_t u = m_setUsers.size(), n = m_userLst.size();
  if (m_nViewMode == SpeakerMode) {
    const bool arrows = u > 6 && m_bStripVisible && !info->IsSelfSharing();
    _ShowButton(1, arrows);
    _ShowButton(2, arrows);
    const bool allowed = !m_bSelfShareStarted && !info->GetViewFlag() && n >= 2;
    _ShowButton(7, allowed && m_bStripVisible);
    _ShowButton(8, allowed && !m_bStripVisible);
    _ShowButton(3, false);
    _ShowButton(4, false);
  } else if (m_nViewMode == GalleryMode) {
    m_bSplitButtonsAllowed = _GetPageCount() >= 2 && m_iBigPicture == 0 && !m_bPaused;
    // Allowed arrows appear through the mouse-move path below, which also starts their hide timer.
    if (!m_bSplitButtonsAllowed) _HideGalleryArrows();
    for (int kind : {1, 2, 7, 8}) _ShowButton(kind, false);
    OnMsg(132100, nullptr, 0);
  } else {
    _HideAllButtons();
  }
}

void qevVideoViewFrame::_ShowButton(int kind, bool show) {
  if (kind >= 1 && kind <= 4) {
    if (auto* arrow = Arrow(kind)) arrow->SetVisible(show);
  } else if (auto* button = (kind == 7 || kind == 8) ? FoldButton(kind) : nullptr) {
    button->ShowButton(show);
  }
}

void qevVideoViewFrame::_HideAllButtons() {
  for (int kind : {1, 2, 3, 4, 7, 8}) _ShowButton(kind, false);
}

// ---- order and pages ----

bool qevVideoViewFrame::_AddUser(uint64_t userId) {
  if (m_setUsers.count(userId)) {
    LOGE << " has exist user " << userId;
    return false;
  }
  m_setUsers.insert(userId);
  auto info = CommonInfo::GetInstance();
  const uint64_t self = info->GetSelfUserId(), host = info->GetHostId();
  if (userId == self) {
    const bool hostFirst = !m_userLst.empty() && m_userLst.front() == host;
    m_userLst.insert(m_userLst.begin() + (hostFirst ? 1 : 0), userId);
  } else if (userId == host) {
    m_userLst.insert(m_userLst.begin(), userId);
  } else {
    m_userLst.push_back(userId);
  }
  return true;
}

void qevVideoViewFrame::_RemoveUser(uint64_t userId) {
  if (!m_setUsers.count(userId)) return;
  auto it = std::find(m_userLst.begin(), m_userLst.end(), userId);
  if (it != m_userLst.end()) m_userLst.erase(it);
  m_setUsers.erase(userId);
}

int qevVideoViewFrame::_FindUserIndex(uint64_t userId) const {
  if (userId == 0) return -1;
  auto it = std::find(m_userLst.begin(), m_userLst.end(), userId);
  return it == m_userLst.end() ? -1 : int(it - m_userLst.begin());
}

int qevVideoViewFrame::_PageSize() const { return m_nViewMode == SpeakerMode ? m_nStripPageSize : m_nSplitNum; }

int qevVideoViewFrame::_GetPageCount() const {
  if (m_nViewMode != SpeakerMode && m_nViewMode != GalleryMode) return 1;
  const int n = int(m_userLst.size()), p = _PageSize();
  return (n + p - 1) / p;
}

std::pair<int, int> qevVideoViewFrame::_GetPageRange() const {
  if (m_nViewMode != SpeakerMode && m_nViewMode != GalleryMode) return {0, 0};
  const int first = m_nCurrentPage * _PageSize();
  const int last = std::min(first + _PageSize() - 1, int(m_userLst.size()) - 1);
  return {first, last};
}

bool qevVideoViewFrame::_IsPageFull() const {
  if (m_nViewMode != SpeakerMode && m_nViewMode != GalleryMode) return false;
  return int(m_mapPageViews.size()) >= _PageSize();
}

bool qevVideoViewFrame::_NeedUpdateLayOut() const {
  if (m_nViewMode == AdvancedMode) return false;
  if (!_IsPageFull()) return true;
  return (m_nViewMode == SpeakerMode || m_nViewMode == GalleryMode) && int(m_userLst.size()) == _PageSize();
}

void qevVideoViewFrame::_UpdateGalleryPageNum() {
  const auto [first, last] = _GetPageRange();
  LOGI << "SetCurrentSplitNumber seting pageNum:" << (last - first + 1) << ", begin:" << first << ", end:" << last;
  CommonInfo::GetInstance()->SetGalleryPageNum(last - first + 1);
}

void qevVideoViewFrame::TurnPage(int kind) {
  if (!m_pMainWidget) return;
  const int c = _GetPageCount();
  auto step = [&](bool back) {
    if (c <= 0) {
      m_nCurrentPage = 0;  // no users: no page to go to
      return;
    }
    m_nCurrentPage = back ? (m_nCurrentPage <= 0 ? c - 1 : m_nCurrentPage - 1)
                          : (m_nCurrentPage >= c - 1 ? 0 : m_nCurrentPage + 1);
  };
  if (m_nViewMode == SpeakerMode) {
    if (kind == 1) step(true);
    else if (kind == 2) step(false);
  } else if (m_nViewMode == GalleryMode) {
    if (kind == 3) step(true);
    else if (kind == 4) step(false);
    _UpdateGalleryPageNum();
  }
  _SubscribeCurrentPage();
  _LayoutCurrentPage();
}

void qevVideoViewFrame::OnMemeberLists(const std::vector<MemberInfo>& members) {
  LOGI << "[qevVideoViewFrame::OnMemeberLists]";
  for (const auto& m : members) _AddUser(m.Id);
  if (_NeedUpdateLayOut()) {
    LOGI << "NeedUpdateLayOut";
    _SubscribeCurrentPage();
    _LayoutCurrentPage();
  }
  if (m_nViewMode == AdvancedMode && m_pCustomizeView)
    for (const auto& m : members)
      if (m.Status == 1) m_pCustomizeView->OnUserJoined(m.Id, uint64_t(m.JoinTime));
}

void qevVideoViewFrame::OnUserJoined(const MemberInfo& member) {
  const uint64_t id = member.Id;
  LOGI << "<====================begin " << id << " joined====================>";
  if (!m_pMainWidget || !_AddUser(id)) return;
  if (m_nViewMode == AdvancedMode) {
    if (m_pCustomizeView) m_pCustomizeView->OnUserJoined(id, uint64_t(member.JoinTime));
  } else if (_NeedUpdateLayOut() || id == CommonInfo::GetInstance()->GetHostId()) {
    _SubscribeCurrentPage();
    _LayoutCurrentPage();
    LOGI << " CurrentPageSize:" << m_mapPageViews.size();
  } else {
    _UpdateTurnButtons();
    LOGI << " CurrentPageFull";
  }
  LOGI << "<====================end " << id << " joined====================>";
}

void qevVideoViewFrame::_ForgetUser(uint64_t id) {
  auto info = CommonInfo::GetInstance();
  if (id == m_nFocusUserId) {
    m_nFocusUserId = 0;
    info->SetMainVideoUserId(0);
    Queue(132172);
  }
  if (id == m_iBigPicture) {
    _ShowSelectVideoTip(id, false, true);
    m_iBigPicture = 0;
    m_layoutChangedBecauseSelectVideo = true;
    info->SetBigPictureUserId(0);
  }
  m_lstActiveSpeakers.erase(std::remove(m_lstActiveSpeakers.begin(), m_lstActiveSpeakers.end(), id),
                            m_lstActiveSpeakers.end());
  if (m_nLastSpeakerId == id) m_nLastSpeakerId = 0;
  if (m_speakerManId == id) m_speakerManId = 0;
}

bool qevVideoViewFrame::_LeaveAffectsPage(uint64_t id) const {
  if (std::find(m_lstActiveSpeakers.begin(), m_lstActiveSpeakers.end(), id) != m_lstActiveSpeakers.end()) return true;
  if (m_mapPageViews.count(id) || _GetPageCount() == m_nCurrentPage + 1) return true;
  if (m_nViewMode == SpeakerMode) return 6 >= m_setUsers.size();
  if (m_nViewMode == GalleryMode) return size_t(m_nSplitNum) >= m_setUsers.size();
  return true;
}

void qevVideoViewFrame::UserLeave(uint64_t id) {
  if (id == 0 || !m_pMainWidget || !m_setUsers.count(id)) return;
  if (_FindUserIndex(id) == -1) return;
  _RemoveUser(id);
  const bool shareShown = m_bScreenShareShown || m_bWhiteboardShown;
  const bool wasSpeakerLayout = id == m_speakerManId;
  const bool wasBig = id == m_iBigPicture;
  _ForgetUser(id);
  if (m_nViewMode == SpeakerMode || m_nViewMode == GalleryMode) {
    const int P = _PageSize();
    const int end = (m_nCurrentPage + 1) * P;
    const int m = int(m_setUsers.size());
    if (m < end && end - m == P && m_nCurrentPage > 0) --m_nCurrentPage;
    if (m_nViewMode == GalleryMode) _UpdateGalleryPageNum();
    if (!_LeaveAffectsPage(id)) return;
  } else if (m_nViewMode == PipMode) {
    if (shareShown) {
      if (!wasBig) return;
    } else if (wasSpeakerLayout && m_bSpeakerLayout) {
      m_bSpeakerLayout = false;
      if (m_nFocusUserId == 0) _EndHostLayout();
    }
    if (!_LeaveAffectsPage(id)) return;
  } else if (m_nViewMode == AdvancedMode) {
    if (m_pCustomizeView) m_pCustomizeView->UserLeave(id);
    return;
  }
  _SubscribeCurrentPage();
  _LayoutCurrentPage();
}

void qevVideoViewFrame::onUpdateMeetingHostFlag(uint64_t oldHost, uint64_t newHost) {
  const int i = _FindUserIndex(newHost);
  if (i == -1 || !m_pShadeFrame) return;
  std::swap(m_userLst[0], m_userLst[size_t(i)]);
  if (m_userLst.size() > 2 && oldHost == CommonInfo::GetInstance()->GetSelfUserId())
    std::swap(m_userLst[1], m_userLst[size_t(i)]);
  if (m_nViewMode == AdvancedMode) {
    if (m_pCustomizeView) m_pCustomizeView->UpdateMeetingHost(oldHost, newHost);
    return;
  }
  if (m_nViewMode == GalleryMode && m_iBigPicture) {
    if (m_iBigPicture == oldHost || m_iBigPicture == newHost) _LayoutCurrentPage();
    return;
  }
  _SubscribeCurrentPage();
  _LayoutCurrentPage();
}

// ---- subscriptions ----

void qevVideoViewFrame::_SubscribeCurrentPage() {
  LOGI << "vtq::tracebackStack" << " CurrentPageIndex:" << m_nCurrentPage << ", GetCurrentVideoModel():" << m_nViewMode;
  switch (m_nViewMode) {
    case GalleryMode:
      _UpdateGalleryPageNum();
      _SubscribePageVideos();
      break;
    case SpeakerMode:
      if (m_userLst.size() < 2) {
        LOGI << " _RecyleUnUsedVideo()";
        _RecyleUnUsedVideo();
      } else {
        LOGI << " _SubscribeVideo()";
        _SubscribePageVideos();
      }
      _SubscribeCRect();
      break;
    case PipMode:
      _SubscribeCRect();
      break;
    default:
      break;
  }
}

void qevVideoViewFrame::_SubscribePageVideos() {
  if (m_bPaused) return;
  const auto [first, last] = _GetPageRange();
  std::map<uint64_t, qevParticipateVideoView*> newMap;
  if (first <= last) _AssignPageViews(first, last, newMap);
  _RecyleUnUsedVideo();
  m_mapPageViews = std::move(newMap);
  if (first <= last) m_vecPageOrder.assign(m_userLst.begin() + first, m_userLst.begin() + last + 1);
}

void qevVideoViewFrame::_AssignPageViews(int first, int last, std::map<uint64_t, qevParticipateVideoView*>& newMap) {
  // The users who had a tile keep it, in page order; then the others get tiles, the page's last
  // user first and the rest from the end backwards.
  std::vector<std::pair<uint64_t, std::pair<bool, int>>> pending;
  for (int i = first; i <= last; ++i) {
    const uint64_t u = m_userLst[size_t(i)];
    const bool showsShare = m_bScreenShareShown && u == m_iBigPicture && u != 0 && !_SecondScreenInUse();
    const int profile = m_nViewMode == SpeakerMode ? 1 : CommonInfo::GetInstance()->GetVideoSubscribeProfile(u);
    auto it = m_mapPageViews.find(u);
    if (it != m_mapPageViews.end()) {
      if (showsShare) _SubscribeSharingContent(it->second);
      else _ReSubscribeVideo(it->second, u, profile, false);
      newMap[u] = it->second;
      m_mapPageViews.erase(it);
    } else if (i == last) {
      _TakeViewForUser(u, showsShare, profile, newMap);
    } else {
      pending.push_back({u, {showsShare, profile}});
    }
  }
  for (auto it = pending.rbegin(); it != pending.rend(); ++it)
    _TakeViewForUser(it->first, it->second.first, it->second.second, newMap);
}

void qevVideoViewFrame::_TakeViewForUser(uint64_t u, bool showsShare, int profile,
                                         std::map<uint64_t, qevParticipateVideoView*>& newMap) {
  qevParticipateVideoView* view = nullptr;
  if (!m_mapPageViews.empty()) {
    auto first = m_mapPageViews.begin();
    view = first->second;
    m_mapPageViews.erase(first);
    newMap[u] = view;
    if (showsShare) _SubscribeSharingContent(view);
    else _ReSubscribeVideo(view, u, profile, false);
    return;
  }
  if (!m_setSpareViews.empty()) {
    view = *m_setSpareViews.begin();
    m_setSpareViews.erase(m_setSpareViews.begin());
  } else {
    wchar_t name[32];
    std::swprintf(name, 32, L"speaker_%d", int(newMap.size()));
    view = _CreateVideoView(true, name);
  }
  newMap[u] = view;
  if (showsShare) _SubscribeSharingContent(view);
  else _SubscribeVideo(view, u, profile, false);
}

void qevVideoViewFrame::_RecyleUnUsedVideo() {
  for (auto& [user, tile] : m_mapPageViews) {
    _UnSubscribeVideo(tile);
    if (int(m_setSpareViews.size()) > m_nSplitNum) DestroyAndDeleteWindow(tile);
    else m_setSpareViews.insert(tile);
  }
  m_mapPageViews.clear();
  m_vecPageOrder.clear();
}

void qevVideoViewFrame::_SubscribeCRect() {
  auto info = CommonInfo::GetInstance();
  const bool shareShown = m_bScreenShareShown || m_bWhiteboardShown;
  const uint64_t u = _ChooseMainViewUser();
  info->SetMainViewUserId(u);
  LOGI << "vtq::tracebackStack" << " MainViewUserId:" << u;
  const bool second = _SecondScreenInUse();
  if (m_bPaused && !second) {
    LOGE << " subscribeCRect paused";
    return;
  }
  if (shareShown && !second && m_iBigPicture == 0) {
    _UnSubscribeCRect();
    return;
  }
  qevParticipateVideoView* secondView = MainView(1);
  if (m_bSpeakerLayout && m_userLst.size() >= 2) {
    LOGI << " _SubscribeVideo speakerManId:" << m_speakerManId;
    _SubscribeVideo(secondView, m_speakerManId, info->GetVideoSubscribeProfile(m_speakerManId), false);
  } else {
    _EndSpeakerLayoutIfAlone();
    LOGI << " _UnSubscribeVideo speakerManId:" << (secondView ? secondView->GetUserId() : 0);
    _UnSubscribeVideo(secondView);
  }
  if (shareShown && m_iBigPicture) {
    if (!m_pShareView) return;
    ::ShowWindow(m_pShareView->GetHWND(), SW_HIDE);
  }
  _ReSubscribeMainVideo(u);
}

void qevVideoViewFrame::_EndSpeakerLayoutIfAlone() {
  if (m_userLst.size() != 1 || !m_bSpeakerLayout) return;
  CommonInfo::GetInstance()->SetSpeakerViewUserId(0);
  m_bSpeakerLayout = false;
  m_speakerManId = 0;
  if (m_nFocusUserId == 0) _EndHostLayout();
}

void qevVideoViewFrame::_EndHostLayout() {
  m_bHostLayout = false;
  CommonInfo::GetInstance()->SetViewModeFlag(false);
  Send(132130, reinterpret_cast<void*>(intptr_t(m_nViewMode)), 0);
}

void qevVideoViewFrame::_UnSubscribeCRect() {
  LOGI << "[qevVideoViewFrame::_UnSubscribeCRect]";
  for (auto* v : m_vecMainViews) _UnSubscribeVideo(v);
}

uint64_t qevVideoViewFrame::_ChooseMainViewUser() {
  if (!m_pMainWidget) return 0;
  auto members = m_pMainWidget->GetMemberListInfo();
  if (!members) return 0;
  if (!_SecondScreenInUse()) {
    if (m_bWhiteboardShown) return 0;
    if (m_bScreenShareShown && m_iBigPicture == 0) return 0;
  }
  if (m_nFocusUserId) return m_nFocusUserId;
  if (m_iBigPicture && !m_bHostLayout) return m_iBigPicture;
  const uint64_t self = CommonInfo::GetInstance()->GetSelfUserId();
  for (uint64_t s : m_lstActiveSpeakers) {
    if (s != m_speakerManId && s != self) {
      m_nLastSpeakerId = s;
      return s;
    }
  }
  if (m_nLastSpeakerId && m_nLastSpeakerId != m_speakerManId) {
    MemberInfo* record = members->FindUser(m_nLastSpeakerId);
    if (record && record->Status == 1) return m_nLastSpeakerId;
  }
  const uint64_t r = members->GetFirstRemoteUserId();
  if (r != 0 && (!m_bSpeakerLayout || r != m_speakerManId)) return r;
  if (m_speakerManId) {
    if (m_userLst.size() == 1) return m_userLst.front();
    for (uint64_t u : m_userLst)
      if (u != m_speakerManId) return u;
    return 0;
  }
  return self;
}

void qevVideoViewFrame::_SubscribeMainVideo(uint64_t u) {
  auto info = CommonInfo::GetInstance();
  int profile = 4;
  if ((info->IsOtherSharing() || info->IsSelfSharing()) && !_SecondScreenInUse()) {
    profile = 1;
    LOGI << "userId:" << u << ", change to VideoProfileType::Low because single screen mode + sharing ";
  }
  LOGI << "userId:" << u << ", VideoProfileType:" << profile;
  _SubscribeVideo(m_pBigView, u, profile, false);
}

void qevVideoViewFrame::_ReSubscribeMainVideo(uint64_t u) {
  auto info = CommonInfo::GetInstance();
  LOGI << "begin _ReSubscribeMainVideo userId=" << u;
  int profile = 4;
  if ((info->IsOtherSharing() || info->IsSelfSharing()) && !_SecondScreenInUse()) {
    profile = 1;
    LOGI << "userId:" << u << ", change to VideoProfileType::Low because single screen mode + sharing ";
    if (info->GetBigPictureUserId() != 0 && info->IsOtherSharing()) {
      profile = 4;
      LOGI << "GetSelectVideo:" << info->GetBigPictureUserId() << ", change to VideoProfileType::HD1080P";
    }
  }
  LOGI << "userId:" << u << ", VideoProfileType:" << profile;
  _ReSubscribeVideo(m_pBigView, u, profile, false);
  LOGI << "end _ReSubscribeMainVideo";
}

void qevVideoViewFrame::_SubscribeVideo(qevParticipateVideoView* view, uint64_t u, int profile, bool force) {
  LOGI << "userId:" << u << ", VideoProfileType:" << profile;
  if (view) view->SubscribeVideo(u, OrvoMeetEngine::GetInstance()->GetVideoStreamId(u), profile, force);
}

void qevVideoViewFrame::_ReSubscribeVideo(qevParticipateVideoView* view, uint64_t u, int profile, bool force) {
  if (!view) return;
  LOGI << "userId:" << u << ", VideoProfileType:" << profile;
  view->ReSubscribeVideo(u, OrvoMeetEngine::GetInstance()->GetVideoStreamId(u), profile, force);
}

void qevVideoViewFrame::_UnSubscribeVideo(qevParticipateVideoView* view) {
  if (!view) return;
  LOGD << " view userid:" << view->GetUserId();
  view->UnsubscribeVideo("qevVideoViewFrame::_UnSubscribeVideo");
}

void qevVideoViewFrame::_UnsubscribeCurrentPage(bool keepShares) {
  LOGD << " --> begin";
  auto info = CommonInfo::GetInstance();
  if (!keepShares && !_SecondScreenInUse()) {
    if (m_pShareView && ::IsWindowVisible(m_pShareView->GetHWND())) {
      _UnSubscribeUserShare(info->GetShareUserId(), false);
      if (m_pShareView) ::ShowWindow(m_pShareView->GetHWND(), SW_HIDE);
    }
    if (m_pWhiteboardWnd && ::IsWindowVisible(m_pWhiteboardWnd->GetHWND()))
      _UnSubscribeUserShare(info->GetShareUserId(), true);
  }
  if (m_nViewMode == AdvancedMode) {
    if (m_pCustomizeView) m_pCustomizeView->StopMode();
  } else {
    _RecyleUnUsedVideo();
    _UnSubscribeCRect();
  }
  LOGD << "  <-- end";
}

void qevVideoViewFrame::UpdateUserVideoStates(uint64_t u, bool bOpen) {
  LOGI << " userId:" << u << " bOpen:" << bOpen;
  auto info = CommonInfo::GetInstance();
  const bool second = _SecondScreenInUse();
  const bool showsShare = m_bScreenShareShown && u == m_iBigPicture && !second;
  if (m_nViewMode == GalleryMode || (m_nViewMode == SpeakerMode && !showsShare)) {
    auto it = m_mapPageViews.find(u);
    if (it != m_mapPageViews.end()) {
      if (!bOpen) {
        _UnSubscribeVideo(it->second);
      } else {
        _ReSubscribeVideo(it->second, u, info->GetVideoSubscribeProfile(u), true);
        if (!m_bStripVisible) it->second->ShowView(false);
      }
    }
  }
  const bool shareShown = m_bScreenShareShown || m_bWhiteboardShown;
  if ((m_nViewMode == SpeakerMode || m_nViewMode == PipMode) && (!shareShown || second)) {
    for (auto* view : m_vecMainViews) {
      if (view->GetUserId() != u) continue;
      if (!bOpen) {
        _UnSubscribeVideo(view);
      } else {
        auto tile = m_mapPageViews.find(u);
        if (tile != m_mapPageViews.end())
          OrvoMeetEngine::GetInstance()->adjustMapUserID2ProfiletypeLst(u, tile->second->GetRenderTarget());
        _ReSubscribeVideo(view, u, UiConfig::GetInstance().GetInt("ui", "VideoSubscribeProfile", 4, 1, 9999), true);
      }
      break;
    }
  }
  if (m_nViewMode == AdvancedMode && m_pCustomizeView) m_pCustomizeView->UpdateUserVideoStates(u, bOpen);
  if (m_pShadeFrame) m_pShadeFrame->UpdateUserVideoState(u, bOpen);
  if (m_pSecondScreenWnd) m_pSecondScreenWnd->UpdateUserVideoStates(u, bOpen);
  if (u != 0 && u == info->GetBigPictureUserId()) _SubscribeCurrentPage();
}

void qevVideoViewFrame::SelectBigPicture(uint64_t u) {
  if (u == m_iBigPicture || m_bHostLayout || m_nViewMode == AdvancedMode) return;
  auto info = CommonInfo::GetInstance();
  if (u) _ShowSelectVideoTip(u, true, false);
  else _ShowSelectVideoTip(m_iBigPicture, false, false);
  auto select = [&] {
    m_iBigPicture = u;
    m_layoutChangedBecauseSelectVideo = true;
    info->SetBigPictureUserId(u);
  };
  select();
  if (u && m_nViewMode == GalleryMode) {
    Send(132181, nullptr, 2);
    select();  // the switch to mode 2 while the message was handled dropped it
  }
  if (m_nViewMode == PipMode && info->IsOtherSharing() && !info->IsWhiteboardShare() && m_pMainWidget)
    m_pMainWidget->RefreshPipLstStyle();
  _SubscribeCurrentPage();
  _LayoutCurrentPage();
}

void qevVideoViewFrame::_ShowSelectVideoTip(uint64_t u, bool selected, bool left) {
  if (u == 0 || !m_pMainWidget) return;
  auto members = m_pMainWidget->GetMemberListInfo();
  MemberInfo* record = members ? members->FindUser(u) : nullptr;
  if (!record) return;
  std::wstring name = Utf8ToUnicode(record->Name);
  if (name.size() > 18) name = name.substr(0, 18) + L"...";
  auto info = CommonInfo::GetInstance();
  const int a = selected ? 30082 : left ? 30120 : 30084;
  const int b = selected ? 30083 : left ? 30121 : 30085;
  qevNotifyMessageManager::GetInstance()->ShowMessage(info->GetLangText(a) + name + info->GetLangText(b), 3000, 8, 0);
}

void qevVideoViewFrame::PauseSubscribe(int force) {
  LOGI << "[qevVideoViewFrame::PauseSubscribe]";
  if (!force && _SecondScreenInUse()) return;
  m_bPaused = true;
  if (m_nViewMode != AdvancedMode) {
    _RecyleUnUsedVideo();
    _UnSubscribeCRect();
  }
  _LayoutCurrentPage();
}

void qevVideoViewFrame::ResumeSubscribe(bool force) {
  LOGI << "[qevVideoViewFrame::ResumeSubscribe]";
  if (_SecondScreenInUse() && !force) return;
  m_bPaused = false;
  _SubscribeCurrentPage();
  _LayoutCurrentPage();
}

// ---- shares and host layouts ----

void qevVideoViewFrame::SubscribeUserShare(uint64_t u, int subscribe, bool isWhiteboard) {
  if (subscribe) _SubscribeUserShare(u, isWhiteboard);
  else _UnSubscribeUserShare(u, isWhiteboard);
}

void qevVideoViewFrame::_SubscribeUserShare(uint64_t u, bool isWhiteboard) {
  const bool second = _SecondScreenInUse();
  if (second) _SubscribeUserShareInSecondary(u, isWhiteboard);
  if (m_nViewMode == AdvancedMode) {
    if (m_pCustomizeView) m_pCustomizeView->SubscribeUserShare(u, isWhiteboard);
    return;
  }
  if (second) return;
  if (m_nViewMode == GalleryMode) {
    m_nModeBeforeHostLayout = SpeakerMode;
    ExchangeVideoViewMode(SpeakerMode, false, true, false);
    Send(132130, reinterpret_cast<void*>(intptr_t(SpeakerMode)), 0);
  }
  _CustomizeModeLayout();
}

void qevVideoViewFrame::_CustomizeModeLayout() {
  auto info = CommonInfo::GetInstance();
  if (!info->IsOtherSharing()) {
    _SubscribeCurrentPage();
  } else {
    _UnSubscribeCRect();
    if (!info->IsWhiteboardShare()) {
      if (!m_pShareView || !m_pShareView->HasClientArea()) return;
      m_pShareView->ReconstructRenderWnd();
      const uint64_t sharer = info->GetShareUserId();
      OrvoMeetEngine::GetInstance()->subscribeScreen(sharer, m_pShareView->GetRenderWnd());
      LOGI << " subscribeScreen " << (m_pMainWidget ? m_pMainWidget->FormatUserIdAndName(sharer) : std::to_string(sharer));
      ::ShowWindow(m_pShareView->GetHWND(), SW_SHOWNOACTIVATE);
      if (info->GetShareState() == 1) m_pShareView->PauseShare();
      else m_pShareView->ResumeShare();
      m_bScreenShareShown = true;
    } else if (!(m_bWhiteboardShown && m_pWhiteboardWnd && ::IsWindowVisible(m_pWhiteboardWnd->GetHWND()))) {
      if (m_pWhiteboardWnd) {
        if (HWND h = m_pWhiteboardWnd->GetHWND(); h && ::IsWindow(h)) ::DestroyWindow(h);
        delete m_pWhiteboardWnd;
      }
      m_pWhiteboardWnd = CreateWhiteBoardClient(0);
      if (!m_pWhiteboardWnd) {
        LOGI << "no whiteboard view";
      } else {
        // The overlay over this view owns the engine's render window, so the tool windows stay above it.
        if (m_pShadeFrame) m_pWhiteboardWnd->SetToolOwner(m_pShadeFrame->GetHWND());
        RECT rc = (m_userLst.size() < 2 || m_nViewMode == PipMode) ? m_rcVideo : m_rcMain;
        FitRectToAspect(rc, 16, 9);
        m_pWhiteboardWnd->CreateNative(m_hWnd, L"whiteboard_client", WS_CHILD, rc);
        m_bWhiteboardShown = true;
      }
    }
  }
  _LayoutCurrentPage();
}

void qevVideoViewFrame::_UnSubscribeUserShare(uint64_t u, bool isWhiteboard) {
  auto info = CommonInfo::GetInstance();
  if (m_pSecondScreenWnd && m_pSecondScreenWnd->IsWindowAlive())
    _SubscribeUserShareInSecondary(info->GetSelfUserId(), false);
  if (m_nViewMode == AdvancedMode) {
    if (m_pCustomizeView) m_pCustomizeView->UnsubscribeUserShare(u, isWhiteboard);
    return;
  }
  if (isWhiteboard) {
    if (m_pWhiteboardWnd) m_pWhiteboardWnd->CloseWhiteboard();
    m_bWhiteboardShown = false;
  } else {
    if (!m_pShareView) return;
    OrvoMeetEngine::GetInstance()->unsubscribeScreen(u);
    ::ShowWindow(m_pShareView->GetHWND(), SW_HIDE);
    m_bScreenShareShown = false;
    m_layoutChangedBecauseSelectVideo = false;
  }
  info->SetMainViewUserId(_ChooseMainViewUser());
  if (m_nViewMode != SpeakerMode && m_nViewMode != PipMode) return;
  if (m_speakerManId == 0 && m_nFocusUserId == 0) {
    _EndHostLayout();
    if (m_nViewMode == SpeakerMode && m_iBigPicture) {
      LOGI << "_SubscribeARect because m_iBigPicture && SpeakerMode";
      _SubscribePageVideos();
    }
    _SubscribeMainVideo(_ChooseMainViewUser());
    _LayoutCurrentPage();
    if (m_nViewMode == PipMode && m_pMainWidget) m_pMainWidget->RefreshPipLstStyle();
    return;
  }
  if (m_speakerManId && MainView(1))
    _SubscribeVideo(MainView(1), m_speakerManId, info->GetVideoSubscribeProfile(m_speakerManId), false);
  _SubscribeMainVideo(_ChooseMainViewUser());
  _LayoutCurrentPage();
}

void qevVideoViewFrame::_SubscribeSharingContent(qevParticipateVideoView* view) {
  if (!view) return;
  LOGI << "_SubscribeSharingContent, view org userId:" << view->GetUserId();
  if (!view->IsSharing()) {
    view->UnsubscribeVideo("qevVideoViewFrame::_SubscribeSharingContent");
    view->SubscribeSharing(CommonInfo::GetInstance()->GetShareUserId());
  } else {
    LOGI << "sharing content already";
  }
}

void qevVideoViewFrame::_SubscribeUserShareInSecondary(uint64_t u, bool isWhiteboard) {
  _DestroySecondScreen();
  LOGI << "[qevVideoViewFrame::_SubscribeUserShareInSecondary]";
  auto info = CommonInfo::GetInstance();
  if (!info->IsDualDisplay()) return;
  RECT rc{};
  if (!GetSecondaryMonitorRect(rc)) return;
  LOGI << "[qevVideoViewFrame::_SubscribeUserShareInSecondary] secondary monitor";
  m_pSecondScreenWnd = new qevSecondScreenWnd();
  const int kind = u == info->GetSelfUserId() ? 2 : isWhiteboard ? 0 : 1;
  m_pSecondScreenWnd->SetContent(kind, u);
  m_pSecondScreenWnd->Create(::GetDesktopWindow(), info->GetLangText(4).c_str(),
                             WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME,
                             WS_EX_WINDOWEDGE, rc);
  ForceForegroundWindow(m_pSecondScreenWnd->GetHWND(), true);
  if (kind == 1) m_bScreenShareShown = true;
}

void qevVideoViewFrame::OnFocusLayoutChanged(uint64_t u) {
  const bool shareShown = m_bScreenShareShown || m_bWhiteboardShown;
  m_nFocusUserId = u;
  CommonInfo::GetInstance()->SetMainVideoUserId(u);
  if (u) {
    if (m_nViewMode != AdvancedMode) _ApplyHostLayout();
    return;
  }
  if (m_nViewMode == SpeakerMode || m_nViewMode == PipMode) {
    _SubscribeCurrentPage();
    _LayoutCurrentPage();
    if (m_speakerManId == 0 && !shareShown) _EndHostLayout();
  }
}

void qevVideoViewFrame::OnSpeakerLayoutChanged(uint64_t u) {
  if (u == m_speakerManId) return;
  auto info = CommonInfo::GetInstance();
  const uint64_t self = info->GetSelfUserId();
  if (u) {
    if (u == self) qevNotifyMessageManager::GetInstance()->ShowMessage(info->GetLangText(30087), 3000, 0, 0);
    if (info->GetViewFlag()) return;
    m_speakerManId = u;
    m_bSpeakerLayout = true;
    _ApplyHostLayout();
    return;
  }
  if (m_speakerManId == self) qevNotifyMessageManager::GetInstance()->ShowMessage(info->GetLangText(30086), 3000, 0, 0);
  if (m_speakerManId && MainView(1)) {
    _UnSubscribeVideo(MainView(1));
    MainView(1)->SetUserId(0);
    m_bSpeakerLayout = false;
  }
  if (info->IsOtherSharing() || m_nViewMode == AdvancedMode) {
    m_speakerManId = 0;
    m_bSpeakerLayout = false;
  } else {
    if (m_speakerManId == 0) return;
    _SubscribeMainVideo(_ChooseMainViewUser());
    if (m_nFocusUserId == 0) _EndHostLayout();
    m_speakerManId = 0;
  }
  _LayoutCurrentPage();
}

void qevVideoViewFrame::_ApplyHostLayout() {
  if (!m_bHostLayout) {
    m_bHostLayout = true;
    auto info = CommonInfo::GetInstance();
    info->SetViewModeFlag(true);
    m_iBigPicture = 0;
    m_layoutChangedBecauseSelectVideo = true;
    info->SetBigPictureUserId(0);
    Queue(132129);
    if (m_nViewMode == GalleryMode) {
      m_nModeBeforeHostLayout = SpeakerMode;
      ExchangeVideoViewMode(SpeakerMode, false, true, false);
    } else {
      m_nModeBeforeHostLayout = m_nViewMode;
    }
  }
  _CustomizeModeLayout();
}

void qevVideoViewFrame::OnUnifiedLayoutChanged(const std::string& t1, const std::string& t2, const std::string& t3,
                                               const std::string& t4, const std::string& t5, const std::string& t6,
                                               const std::string& t7) {
  LOGI << "[qevVideoViewFrame::OnUnifiedLayoutChanged] " << t3;
  if (!m_pCustomizeView) return;
  // Parsed before anything is unsubscribed: a refused layout keeps the mode and every video.
  qevCustomizeViewLayout probe;
  CustomizeViewConfig config{t1, t2, t3, t4, t5, t6, t7};
  probe.SetConfig(config);
  if (!probe.ParseCustomizeViewConfig(nullptr)) {
    LOGI << "[qevVideoViewFrame::OnUnifiedLayoutChanged]";
    return;
  }
  _UnsubscribeCurrentPage(false);
  m_pCustomizeView->SetConfig(config);
  bool hasVoice = false;
  m_pCustomizeView->ParseCustomizeViewConfig(&hasVoice);
  m_strUnifiedLayoutKey = t1;
  m_nModeBeforeHostLayout = (m_nViewMode == GalleryMode || m_nViewMode == AdvancedMode) ? SpeakerMode : m_nViewMode;
  ExchangeVideoViewMode(AdvancedMode, true, false, false);
  if (hasVoice) {
    IQevMainWindow* main = nullptr;
    Send(132097, &main, 0);
    if (main && m_pMainWidget) m_pMainWidget->ResendActiveSpeakers();
  }
}

void qevVideoViewFrame::OnCancelUnifiedLayout() {
  LOGI << "vtq::tracebackStack" << " [qevVideoViewFrame::OnCancelUnifiedLayout]";
  m_strUnifiedLayoutKey.clear();
  _RestoreAfterUnifiedLayout();
}

void qevVideoViewFrame::_RestoreAfterUnifiedLayout() {
  ExchangeVideoViewMode(m_nModeBeforeHostLayout, true, true, false);
  if (_SecondScreenInUse()) {
    _EndHostLayout();
    return;
  }
  auto info = CommonInfo::GetInstance();
  if (info->GetMainVideoUserId() != 0 || info->GetSpeakerViewUserId() != 0) {
    m_bSpeakerLayout = m_speakerManId != 0;
    _ApplyHostLayout();
    return;
  }
  _EndHostLayout();
}

// ---- other notifications ----

void qevVideoViewFrame::UpdateActiveSpeakers(std::vector<uint64_t> speakers) {
  m_lstActiveSpeakers = std::move(speakers);
  auto info = CommonInfo::GetInstance();
  const uint64_t first = m_lstActiveSpeakers.empty() ? 0 : m_lstActiveSpeakers.front();
  if (m_nViewMode == SpeakerMode || m_nViewMode == PipMode) {
    if (m_pShadeFrame) m_pShadeFrame->UpdateSpeakingBorder(first, m_bSpeakerLayout);
    _SubscribeCRect();
    if (!(info->IsOtherSharing() && !_SecondScreenInUse())) _LayoutCurrentPage();
    return;
  }
  if (m_nViewMode == AdvancedMode && m_pCustomizeView) {
    m_pCustomizeView->UpdateActiveSpeakers(std::list<uint64_t>(m_lstActiveSpeakers.begin(), m_lstActiveSpeakers.end()));
  } else if (m_nViewMode == GalleryMode && m_pShadeFrame) {
    m_pShadeFrame->UpdateSpeakingBorder(first, m_bSpeakerLayout);
  }
  _NotifyCurrentSpeaker();
}

void qevVideoViewFrame::UpdateUserAudioStates(uint64_t u, bool open) {
  if (m_pShadeFrame) m_pShadeFrame->UpdateUserAudioState(u, open);
  if (m_pWhiteboardWnd) m_pWhiteboardWnd->UpdateSharerAudio(u, open);
  if (m_pSecondScreenWnd) m_pSecondScreenWnd->UpdateUserAudioStates(u, open);
  if (m_nViewMode == AdvancedMode && m_pCustomizeView) m_pCustomizeView->UpdateUserAudioStates(u, open);
}

void qevVideoViewFrame::UpdateUserAudioLevels(const qevAudioLevelRecord* records, int count) {
  if (m_nViewMode == AdvancedMode && m_pCustomizeView) m_pCustomizeView->UpdateUserAudioLevels(records, count);
}

void qevVideoViewFrame::UpdateUserNetWorkQuality(const qevNetworkQualityRecord* records, int count) {
  if (m_nViewMode == AdvancedMode && m_pCustomizeView) m_pCustomizeView->UpdateUserNetWorkQuality(records, count);
}

void qevVideoViewFrame::UpdateUserName(uint64_t u, const std::string& name) {
  if (m_pShadeFrame) m_pShadeFrame->UpdateUserName(u, name);
  if (m_pWhiteboardWnd) m_pWhiteboardWnd->UpdateSharerName(u, name);
  if (m_nViewMode == AdvancedMode) {
    if (m_pCustomizeView) m_pCustomizeView->UpdateUserName(u, name);
    return;
  }
  for (auto* view : m_vecMainViews) {
    if (view->GetUserId() == u) {
      view->SetUserId(u);
      break;
    }
  }
  if (m_nViewMode == SpeakerMode || m_nViewMode == GalleryMode) {
    auto it = m_mapPageViews.find(u);
    if (it != m_mapPageViews.end() && it->second->GetUserId() == u) it->second->SetUserId(u);
  }
}
