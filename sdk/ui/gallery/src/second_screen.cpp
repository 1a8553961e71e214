#include "qevgallery/second_screen.h"

#include <helpers/log.h>
#include <helpers/window.h>
#include <qevframe/frame_hooks.h>
#include <qevmain/main_children.h>
#include <qevmain/main_widget.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/orvo_meet_engine.h>

#include <cmath>
#include <cwchar>

#include "qevgallery/participate_video_view.h"
#include "qevgallery/shade_item.h"
#include "qevgallery/share_view.h"

namespace {

std::function<qevWhiteBoardClientApi*(int)>& WhiteboardCreator() {
  static std::function<qevWhiteBoardClientApi*(int)> creator;
  return creator;
}

int CeilScale(int n) { return int(std::ceil(double(n) * GetDpiScale() - 1e-9)); }

constexpr const wchar_t* kMaxImage = L"autopng='true' autopng='true' file='skin/images/max_icon.png' dest='4,4,20,20'";
constexpr const wchar_t* kRestoreImage =
    L"autopng='true' autopng='true' file='skin/images/restore_icon.png' dest='4,4,20,20'";

template <typename W>
void DestroyAndDelete(W*& w) {
  if (!w) return;
  if (HWND h = w->GetHWND(); h && ::IsWindow(h)) ::DestroyWindow(h);
  delete w;
  w = nullptr;
}

}  // namespace

void SetWhiteBoardClientCreator(std::function<qevWhiteBoardClientApi*(int)> creator) {
  WhiteboardCreator() = std::move(creator);
}

qevWhiteBoardClientApi* CreateWhiteBoardClient(int arg) {
  return WhiteboardCreator() ? WhiteboardCreator()(arg) : nullptr;
}

// ---- overlay ----

void qevSecondSharedViewShader::InitWindow() {
  m_pLayoutMain = static_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"layout_main"));
  if (!m_pLayoutMain) return;
  DuiLib::CControlUI* control = CreateShadeItem();
  auto* item = control ? static_cast<qevVideoShadeItem*>(control->GetInterface(L"VideoShadeItem")) : nullptr;
  if (!item) return;
  item->SetUserInfo(&m_pm);
  item->SetFixedXY({m_pm.GetDPIObj()->Scale(0), m_pm.GetDPIObj()->Scale(0)});
  item->SetAttribute(L"float", L"true");
  item->SetDoubleClickEnabled(false);
  item->SetFixedBackground(CommonInfo::GetInstance()->GetZero());
  m_pLayoutMain->Add(item);
  m_vecItems.push_back(item);
  item->SetVisible(false);
}

int qevSecondSharedViewShader::GetUserNetworkQuality(uint64_t userId) {
  IQevMainWindow* main = m_main ? m_main : qev::frame::AskMainWindow();
  auto members = main ? main->GetMemberListInfo() : nullptr;
  MemberInfo* m = members ? members->FindUser(userId) : nullptr;
  return m ? m->NetworkQuality : 4;
}

void qevSecondSharedViewShader::ShowItem(size_t index, uint64_t userId, int x, int y, int width, int height,
                                         bool fullInfo) {
  if (index >= m_vecItems.size() || !m_vecItems[index]) return;
  qevVideoShadeItem* item = m_vecItems[index];
  if (fullInfo) _ShowVideoItem(item, userId, x, y, x + width, y + height, GetUserNetworkQuality(userId));
  else _ShowUserItem(item, userId, x, y, x + width, y + height, GetUserNetworkQuality(userId));
  m_mapUserItems[userId] = item;
  if (index == 0) {
    auto info = CommonInfo::GetInstance();
    item->SetMoreMenuEnabled(info->GetShareUserId() != 0 && info->IsSelfSharing());
  }
}

void qevSecondSharedViewShader::UpdateUserAudioState(uint64_t userId, bool open) {
  auto it = m_mapUserItems.find(userId);
  if (it != m_mapUserItems.end() && it->second) it->second->SetAudioOpen(open);
}

void qevSecondSharedViewShader::UpdateUserVideoState(uint64_t userId, bool open) {
  auto it = m_mapUserItems.find(userId);
  if (it != m_mapUserItems.end() && it->second) it->second->SetVideoOpen(open);
}

DuiLib::CControlUI* qevSecondSharedViewShader::FindItemUnderCursor(uint64_t userId) {
  POINT pt{};
  ::GetCursorPos(&pt);
  ::ScreenToClient(m_hWnd, &pt);
  for (qevVideoShadeItem* item : m_vecItems) {
    if (!item || !item->IsVisible() || item->GetUserId() != userId) continue;
    RECT rc = item->GetPos();
    if (pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom) return item;
  }
  return nullptr;
}

LRESULT qevSecondSharedViewShader::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_TIMER && wParam == kHoverTimer) {
    OnHoverTimer();
    return 0;
  }
  if (uMsg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) return 0;
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevSecondSharedViewShader::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"btn_more_menu") ShowMemberMenu(msg.pSender);
}

// ---- window ----

qevSecondScreenWnd::qevSecondScreenWnd() {
  RegisterMsg(132269);
  RegisterMsg(132307);
}

qevSecondScreenWnd::~qevSecondScreenWnd() {
  UnregisterAllMsg();
  CloseWindow();
  DestroyAndDelete(m_pShareView);
  DestroyAndDelete(m_pWhiteboardWnd);
  if (m_pVideoView) m_pVideoView->UnsubscribeVideo("qevSecondScreenWnd::~qevSecondScreenWnd");
  DestroyAndDelete(m_pVideoView);
  DestroyAndDelete(m_pShader);
  DestroyAndDelete(m_pViewerToolBar);
  m_pBtnMin = m_pBtnMax = m_pBtnClose = nullptr;
}

int qevSecondScreenWnd::CaptionHeight() const { return CeilScale(32); }

void qevSecondScreenWnd::InitWindow() {
  LOGI << "qevSecondScreenWnd::InitWindow";
  m_pBtnMax = m_pm.FindControl(L"btn_max");
  m_pBtnClose = m_pm.FindControl(L"btn_close");
  m_pBtnMin = m_pm.FindControl(L"btn_min");
  m_ptLastCursor = {0, 0};
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  auto info = CommonInfo::GetInstance();
  if (m_nContentKind == 0 || m_nContentKind == 1) {
    if (!m_pViewerToolBar) {
      qev::mainui::ChildContext ctx;
      ctx.main = dynamic_cast<qevMeetingMainWidget*>(qev::frame::AskMainWindow());
      m_pViewerToolBar = static_cast<qev::mainui::qevShareViewerToolBarApi*>(
          qev::mainui::CreateChild(qev::mainui::ChildKind::kShareViewerToolBar, ctx));
      if (m_pViewerToolBar)
        m_pViewerToolBar->CreateNative(m_hWnd, L"ViewToolBar", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                       WS_EX_NOACTIVATE | WS_EX_NOPARENTNOTIFY);
    }
    if (m_pViewerToolBar) {
      m_pViewerToolBar->UpdateAnnotationButton();
      m_pViewerToolBar->AdjustPosition();
      ::ShowWindow(m_pViewerToolBar->GetHWND(), SW_SHOWNOACTIVATE);
    }
  }
  rc.top += CaptionHeight();
  const std::wstring title = info->GetLangText(4);
  if (m_nContentKind == 0) {
    DestroyAndDelete(m_pWhiteboardWnd);
    m_pWhiteboardWnd = CreateWhiteBoardClient(0);
    if (m_pWhiteboardWnd) m_pWhiteboardWnd->CreateNative(m_hWnd, title.c_str(), WS_CHILD | WS_VISIBLE, rc);
    else LOGI << "qevSecondScreenWnd::InitWindow no whiteboard view";
  } else if (m_nContentKind == 1) {
    DestroyAndDelete(m_pShareView);
    m_pShareView = new qevMeetingShareViewWidget(nullptr, true);
    m_pShareView->Create(m_hWnd, title.c_str(), WS_CHILD, WS_EX_NOPARENTNOTIFY);
    const int r = OrvoMeetEngine::GetInstance()->subscribeScreen(m_nUserId, m_pShareView->GetRenderWnd());
    if (r != 0) LOGI << "qevSecondScreenWnd::InitWindow subscribeScreen err:" << r;
    m_pShareView->MoveToRect(rc.left, rc.top, rc.right, rc.bottom);
    ::ShowWindow(m_pShareView->GetHWND(), SW_SHOWNOACTIVATE);
  } else if (m_nContentKind == 2) {
    DestroyAndDelete(m_pVideoView);
    m_pVideoView = new qevParticipateVideoView(0);
    m_pVideoView->SetRenderMode(info->GetZero());
    m_pVideoView->Create(m_hWnd, title.c_str(), WS_CHILD, WS_EX_NOPARENTNOTIFY);
    m_pVideoView->SetDoubleClickEnabled(false);
    if (info->IsSelfCameraOpen()) {
      const uint64_t self = info->GetSelfUserId();
      m_pVideoView->SubscribeVideo(self, OrvoMeetEngine::GetInstance()->GetVideoStreamId(self), 4, true);
    }
    m_pVideoView->SetViewPos(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    m_pVideoView->ShowView(true);
    ForceForegroundWindow(m_pVideoView->GetHWND(), false);
  }
  if (!m_pShader) {
    m_pShader = new qevSecondSharedViewShader();
    m_pShader->Create(m_hWnd, title.c_str(), 0, 0);
    ::ShowWindow(m_pShader->GetHWND(), SW_SHOWNOACTIVATE);
  }
  ::SetWindowLongW(m_hWnd, GWL_STYLE, ::GetWindowLongW(m_hWnd, GWL_STYLE) & ~LONG(WS_CAPTION));
  ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101))));
  ::ShowWindow(m_hWnd, SW_SHOWMAXIMIZED);
}

// Children below the caption; the overlay's item is the name bar (kinds 0, 1) or the whole video.
void qevSecondScreenWnd::PlaceContent(const RECT& window, bool decidePause) {
  const int W = window.right - window.left, H = window.bottom - window.top, C = CaptionHeight(), SH = H - C;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  client.top += C;
  auto info = CommonInfo::GetInstance();
  const int B = CeilScale(96);
  if (m_nContentKind == 0) {
    if (m_pWhiteboardWnd) {
      m_pWhiteboardWnd->MoveToRect(client);
      if (!decidePause) m_pWhiteboardWnd->RepositionZoomTool();
    }
    if (m_pShader) m_pShader->ShowItem(0, info->GetShareUserId(), 0, SH - B, W, B, false);
  } else if (m_nContentKind == 1) {
    if (m_pShareView) {
      m_pShareView->MoveToRect(client.left, client.top, client.right, client.bottom);
      if (decidePause) {
        if (info->GetShareState() == 1) m_pShareView->PauseShare();
        else m_pShareView->ResumeShare();
      }
    }
    if (m_pShader) m_pShader->ShowItem(0, info->GetShareUserId(), 0, SH - B, W, B, false);
  } else if (m_nContentKind == 2) {
    if (m_pVideoView) m_pVideoView->SetViewPos(client.left, client.top, client.right - client.left, client.bottom - client.top);
    if (m_pShader) m_pShader->ShowItem(0, info->GetSelfUserId(), 0, 0, W, SH, true);
  }
}

void qevSecondScreenWnd::LayoutWindow(int left, int top, int right, int bottom) {
  const int W = right - left, H = bottom - top, C = CaptionHeight();
  m_bInLayout = true;
  ::MoveWindow(m_hWnd, left, top, W, H, TRUE);
  m_bInLayout = false;
  if (m_pShader) ::MoveWindow(m_pShader->GetHWND(), left, top + C, W, H - C, FALSE);
  if (m_pViewerToolBar) {
    m_pViewerToolBar->UpdateAnnotationButton();
    m_pViewerToolBar->AdjustPosition();
  }
  PlaceContent({left, top, right, bottom}, true);
  ForceForegroundWindow(m_hWnd, false);
}

void qevSecondScreenWnd::SetMaxButtonImage(bool maximised) {
  if (!m_pBtnMax) return;
  const wchar_t* image = maximised ? kRestoreImage : kMaxImage;
  m_pBtnMax->SetAttribute(L"foreimage", image);
  m_pBtnMax->SetAttribute(L"hotforeimage", image);
}

void qevSecondScreenWnd::ShowMaximized() {
  RECT rc{};
  if (!GetSecondaryMonitorRect(rc)) GetPrimaryMonitorRect(rc);
  LayoutWindow(rc.left, rc.top, rc.right, rc.bottom);
  SetMaxButtonImage(true);
  m_bInLayout = true;
  ::ShowWindow(m_hWnd, SW_SHOWMAXIMIZED);
  m_bInLayout = false;
}

LRESULT qevSecondScreenWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  auto info = CommonInfo::GetInstance();
  switch (uMsg) {
    case WM_DESTROY:
      CloseWindow();
      break;
    case WM_MOVE: {
      RECT wr{};
      ::GetWindowRect(m_hWnd, &wr);
      if (m_pShader)
        ::MoveWindow(m_pShader->GetHWND(), wr.left, wr.top + CaptionHeight(), wr.right - wr.left,
                     wr.bottom - wr.top - CaptionHeight(), FALSE);
      PlaceContent(wr, false);
      break;
    }
    case WM_SIZE:
      if (m_bInLayout) break;
      if (wParam == SIZE_MINIMIZED) {
        info->SetSecondScreenFlag(false);
        if (m_nContentKind == 0 && m_pWhiteboardWnd) m_pWhiteboardWnd->StopAnnotationTools();
      } else if (wParam == SIZE_MAXIMIZED) {
        ShowMaximized();
        info->SetSecondScreenFlag(true);
      } else if (wParam == SIZE_RESTORED) {
        SetMaxButtonImage(false);
        RECT rc{};
        if (!GetSecondaryMonitorRect(rc)) GetPrimaryMonitorRect(rc);
        const int w = rc.right - rc.left, h = rc.bottom - rc.top;
        if (w > 1600 && h > 900) {
          rc.left += (w - 1600) / 2;
          rc.top += (h - 900) / 2;
          rc.right = rc.left + 1600;
          rc.bottom = rc.top + 900;
        }
        LayoutWindow(rc.left, rc.top, rc.right, rc.bottom);
        info->SetSecondScreenFlag(true);
      }
      break;
    case WM_GETMINMAXINFO: {
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
      MONITORINFO mi{};
      mi.cbSize = sizeof(mi);
      if (mmi && ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi)) {
        const LONG w = mi.rcWork.right - mi.rcWork.left, h = mi.rcWork.bottom - mi.rcWork.top;
        mmi->ptMaxSize = {w, h};
        mmi->ptMaxTrackSize = {w, h};
      }
      return 1;
    }
    case WM_LBUTTONDOWN:
      ::GetCursorPos(&m_ptLastCursor);
      m_bDragging = true;
      break;
    case WM_MOUSEMOVE:
      if (m_bDragging) {
        POINT pt{};
        ::GetCursorPos(&pt);
        RECT wr{};
        ::GetWindowRect(m_hWnd, &wr);
        ::MoveWindow(m_hWnd, wr.left + pt.x - m_ptLastCursor.x, wr.top + pt.y - m_ptLastCursor.y, wr.right - wr.left,
                     wr.bottom - wr.top, FALSE);
        m_ptLastCursor = pt;
      }
      break;
    case WM_LBUTTONUP:
    case WM_KILLFOCUS:
    case WM_MOUSELEAVE:
      m_bDragging = false;
      break;
    default:
      break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevSecondScreenWnd::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  if (msg.pSender == m_pBtnClose) {
    CommonInfo::GetInstance()->SetSecondScreenFlag(false);
    LOGI << "qevSecondScreenWnd::_Notify close";
    CloseWindow();
  } else if (msg.pSender == m_pBtnMin) {
    ::ShowWindow(m_hWnd, SW_MINIMIZE);
  } else if (msg.pSender == m_pBtnMax) {
    ::ShowWindow(m_hWnd, ::IsZoomed(m_hWnd) ? SW_RESTORE : SW_MAXIMIZE);
  }
}

void qevSecondScreenWnd::CloseWindow() {
  CommonInfo::GetInstance()->SetSecondScreenFlag(false);
  if (m_nContentKind == 0 && m_pWhiteboardWnd) {
    m_pWhiteboardWnd->CloseWhiteboard();
    DestroyAndDelete(m_pWhiteboardWnd);
    if (m_pViewerToolBar) m_pViewerToolBar->ResetAnnotationButton();
  } else if (m_nContentKind == 1 && m_pShareView) {
    if (m_pShareView->GetHWND() && ::IsWindow(m_pShareView->GetHWND())) {
      OrvoMeetEngine::GetInstance()->unsubscribeScreen(m_nUserId);
      ::DestroyWindow(m_pShareView->GetHWND());
    }
  } else if (m_nContentKind == 2 && m_pVideoView) {
    m_pVideoView->UnsubscribeVideo("qevSecondScreenWnd::CloseWindow");
  }
  if (m_pShader && m_pShader->GetHWND()) ::ShowWindow(m_pShader->GetHWND(), SW_HIDE);
  if (m_hWnd && ::IsWindow(m_hWnd)) ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

void qevSecondScreenWnd::UpdateUserVideoStates(uint64_t userId, bool open) {
  auto info = CommonInfo::GetInstance();
  if (userId == info->GetSelfUserId() && m_nContentKind == 2 && m_pVideoView) {
    if (open) m_pVideoView->SubscribeVideo(userId, OrvoMeetEngine::GetInstance()->GetVideoStreamId(userId), 4, true);
    else m_pVideoView->UnsubscribeVideo("qevSecondScreenWnd::UpdateUserVideoStates");
  }
  if (m_pShader) m_pShader->UpdateUserVideoState(userId, open);
}

void qevSecondScreenWnd::UpdateUserAudioStates(uint64_t userId, bool open) {
  if (m_pShader) m_pShader->UpdateUserAudioState(userId, open);
}

void qevSecondScreenWnd::PauseShare() {
  if (m_nContentKind == 1 && m_pShareView) m_pShareView->PauseShare();
}

void qevSecondScreenWnd::ResumeShare() {
  if (m_nContentKind == 1 && m_pShareView) m_pShareView->ResumeShare();
}

void qevSecondScreenWnd::SetViewScale(int scale) {
  if (!m_pShareView) return;
  m_pShareView->SetViewScale(scale);
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  rc.top += CaptionHeight();
  m_pShareView->MoveToRect(rc.left, rc.top, rc.right, rc.bottom);
}
