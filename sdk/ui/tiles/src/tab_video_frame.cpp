#include "qevtiles/tab_video_frame.h"


#include <helpers/window.h>
#include <qevframe/frame_hooks.h>
#include <qevframe/text_util.h>
#include <qevframe/tips.h>
#include <qevgallery/participate_video_view.h>
#include <qevgallery/shade_item.h>
#include <qevgallery/strip_buttons.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/sdk_log.h>

#include "qevtiles/min_video_frame.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <set>

using qev::frame::Scaled;

#include "tooltip_place.h"

namespace {
qevVideoShadeItem* AsItem(DuiLib::CControlUI* c) {
  return c ? static_cast<qevVideoShadeItem*>(c->GetInterface(L"VideoShadeItem")) : nullptr;
}
bool Contains(const RECT& rc, POINT p) { return p.x >= rc.left && p.x < rc.right && p.y >= rc.top && p.y < rc.bottom; }
constexpr size_t kSpeakerTextChars = 127;

}  // namespace

// ---- dock ----

qevTabVideoFrameDock::~qevTabVideoFrameDock() {
  UnregisterAllMsg();
  DestroyAndDeleteWindow(m_pTooltip);
}

void qevTabVideoFrameDock::InitWindow() {
  m_pBtnCollapse = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_sharing_collapse"));
  UpdatePosition();
}

void qevTabVideoFrameDock::UpdatePosition() {
  if (!qev::frame::AskMainWindow() || !m_pTabFrame || !m_pTabFrame->Host()) return;
  qevTilesHost* host = m_pTabFrame->Host();
  const int size = Scaled(40);
  int x = 0, y = 0;
  if (m_bPipMode) {
    RECT region = host->GetVideoRegionRect();
    x = region.right - size - Scaled(10);
    y = region.top + Scaled(10);
  } else {
    RECT area = GetMonitorRectOfWindow(host->GetMainHwnd(), true);
    x = area.right - size;
    y = area.top + int((area.bottom - area.top) * 0.2);
  }
  ::SetWindowPos(m_hWnd, nullptr, x, y, size, size, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

void qevTabVideoFrameDock::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == L"click" && msg.pSender && msg.pSender == m_pBtnCollapse && m_pTabFrame) {
    m_pTabFrame->SetDockMode(false);
    m_pTabFrame->RefreshStyle();
    return;
  }
  if (msg.sType != L"customizetooltips") return;
  if (!msg.pSender) {
    if (m_pTooltip) ::ShowWindow(m_pTooltip->GetHWND(), SW_HIDE);
    return;
  }
  if (!m_pTooltip) {
    m_pTooltip = new qevCustomizeTooltip;
    if (!m_pTooltip->Create(m_hWnd, L"tool tips", 0, WS_EX_TOPMOST)) {
      DestroyAndDeleteWindow(m_pTooltip);
      m_pTooltip = nullptr;
      return;
    }
  }
  qevtiles_detail::PlaceTooltip(m_hWnd, m_pTooltip, msg.pSender, -50, 13);
}

LRESULT qevTabVideoFrameDock::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Stays hidden when its owner comes back from minimised.
  if (uMsg == WM_SHOWWINDOW && wParam && lParam == SW_PARENTOPENING) ::ShowWindow(m_hWnd, SW_HIDE);
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

// ---- overlay ----

qevTabVideoShader::~qevTabVideoShader() {
  m_mapUserItems.clear();
  m_vecItems.clear();
}

void qevTabVideoShader::InitWindow() {
  m_pLayoutMain = static_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"layout_main"));
  if (!m_pLayoutMain) return;
  for (int i = 0; i < kItems; ++i) {
    DuiLib::CControlUI* control = CreateShadeItem();
    qevVideoShadeItem* item = AsItem(control);
    if (!item) {
      if (control) {
        m_items.erase(control);
        delete control;
      }
      continue;
    }
    item->SetUserInfo(&m_pm);
    item->SetFixedXY({0, 0});
    item->SetAttribute(L"float", L"true");
    item->SetDoubleClickEnabled(false);
    item->SetFixedBackground(CommonInfo::GetInstance()->GetZero());
    if (m_vecItems.empty()) item->SetTabFrameItem(true);
    m_pLayoutMain->Add(item);
    m_vecItems.push_back(item);
    item->SetVisible(false);
  }
  CreateMemberMenu();
}

void qevTabVideoShader::ClearItems() {
  for (auto* item : m_vecItems) {
    item->SetUserId(0);
    item->SetVisible(false);
  }
  m_mapUserItems.clear();
}

void qevTabVideoShader::ShowVideoItem(int index, uint64_t userId, int x, int y, int width, int height) {
  if (index < 0 || size_t(index) >= m_vecItems.size() || !m_vecItems[size_t(index)]) return;
  qevVideoShadeItem* item = m_vecItems[size_t(index)];
  _ShowVideoItem(item, userId, x, y, x + width, y + height, GetUserNetworkQuality(userId));
  m_mapUserItems[userId] = item;
  auto ci = CommonInfo::GetInstance();
  const int style = ci->GetUiStyle();
  if (index == 0) {
    bool more = ci->GetShareUserId() != 0 ? (ci->IsSelfSharing() || style == 2) : style == 2;
    item->SetMoreMenuEnabled(more);
  }
  if (style == 2) {
    item->SetMoreMenuEnabled(true);
    item->SetDoubleClickEnabled(userId != ci->GetSelfUserId() && !ci->IsWhiteboardShare());
  } else if (style == 1) {
    item->SetMoreMenuEnabled(false);
    item->SetDoubleClickEnabled(false);
  }
}

void qevTabVideoShader::SetFirstItemShareKind(bool share) {
  if (!m_vecItems.empty()) m_vecItems.front()->SetTabFrameItem(share);
}

void qevTabVideoShader::UpdateSpeakingBorders(uint64_t speakerId) {
  for (auto* item : m_vecItems) {
    if (!item->IsVisible()) continue;
    if (speakerId == 0) item->SetSpeakingBorder(false);
    else if (item->GetUserId() == speakerId) item->SetSpeakingBorder(true);
  }
}

void qevTabVideoShader::UpdateHostMarks() {
  const uint64_t host = CommonInfo::GetInstance()->GetHostId();
  for (auto* item : m_vecItems) item->SetHostMarkVisible(item->GetUserId() == host);
}

qevVideoShadeItem* qevTabVideoShader::FindItem(uint64_t userId) {
  auto it = m_mapUserItems.find(userId);
  return it == m_mapUserItems.end() ? nullptr : it->second;
}

void qevTabVideoShader::UpdateUserAudioState(uint64_t userId, bool open) {
  if (auto* item = FindItem(userId)) item->SetAudioOpen(open);
}

void qevTabVideoShader::UpdateUserVideoState(uint64_t userId, bool open) {
  if (auto* item = FindItem(userId)) item->SetVideoOpen(open);
}

void qevTabVideoShader::UpdateUserName(uint64_t userId, const std::string& utf8Name) {
  if (auto* item = FindItem(userId)) item->SetUserName(std::string(utf8Name));
}

int qevTabVideoShader::GetUserNetworkQuality(uint64_t userId) {
  auto members = m_main ? m_main->GetMemberListInfo() : nullptr;
  MemberInfo* m = members ? members->FindUser(userId) : nullptr;
  return m ? m->NetworkQuality : 4;
}

DuiLib::CControlUI* qevTabVideoShader::FindItemUnderCursor(uint64_t userId) {
  POINT pt{};
  ::GetCursorPos(&pt);
  ::ScreenToClient(m_hWnd, &pt);
  for (auto* item : m_vecItems)
    if (item->IsVisible() && item->GetUserId() == userId && Contains(item->GetPos(), pt)) return item;
  return nullptr;
}

LRESULT qevTabVideoShader::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_TIMER && wParam == kHoverTimer) {
    OnHoverTimer();
    return 0;
  }
  if (uMsg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) return 0;
  if (uMsg == WM_LBUTTONDOWN) qevUIMsgCenter::GetInstance().SendMsg(132329, nullptr, 0, true, 0);
  if (uMsg == WM_MOUSEMOVE) qevUIMsgCenter::GetInstance().SendMsg(132336, nullptr, 0, true, 0);
  if (uMsg == WM_LBUTTONUP) qevUIMsgCenter::GetInstance().SendMsg(132337, nullptr, 0, true, 0);
  return CBaseShader::HandleMessage(uMsg, wParam, lParam);
}

void qevTabVideoShader::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"btn_more_menu") ShowMemberMenu(msg.pSender);
}

// ---- frame: window ----

qevTabVideoFrame::qevTabVideoFrame(std::shared_ptr<qevTilesHost> main) : m_pMainWnd(std::move(main)) {
  for (int id : {132136, 132140, 132279, 132113}) RegisterMsg(id);
}

qevTabVideoFrame::~qevTabVideoFrame() {
  UnregisterAllMsg();
  for (auto* view : m_vecVideoViews) _UnSubscribeVideo(view);
  // The page buttons are owned by the overlay window: they go first.
  DestroyAndDeleteWindow(m_pTopPageBtn);
  DestroyAndDeleteWindow(m_pBottomPageBtn);
  if (m_pShader) {
    m_pShader->ClearItems();
    DestroyAndDeleteWindow(m_pShader);
  }
  DestroyAndDeleteWindow(m_pDock);
  DestroyAndDeleteWindow(m_pTooltip);
  for (auto* view : m_vecVideoViews) DestroyAndDeleteWindow(view);
}

HWND qevTabVideoFrame::CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) {
  return Create(parent, name, style, exStyle);
}

DuiLib::CControlUI* qevTabVideoFrame::CreateControl(LPCTSTR pstrClass) {
  if (pstrClass && std::wstring(pstrClass) == L"MinVideoRoundHLayout") return new CMinVideoRoundHLayout;
  return nullptr;
}

int qevTabVideoFrame::BarHeight() const {
  return (m_pLblTabSpeaker ? m_pLblTabSpeaker->GetFixedHeight() : 0) + (m_pTabButtons ? m_pTabButtons->GetFixedHeight() : 0);
}

bool qevTabVideoFrame::IsSelected(DuiLib::COptionUI* tab) const { return tab && tab->IsSelected(); }

RECT qevTabVideoFrame::TileRect(int i) const {
  const int b = Scaled(1);
  const int y = BarHeight() + b + i * m_nTileHeight;
  return RECT{b, y, m_nTileWidth - b, y + m_nTileHeight - 2 * b};
}

qevParticipateVideoView* qevTabVideoFrame::CreateVideoView(int i) {
  auto* view = new qevParticipateVideoView(0);
  view->SetRenderMode(CommonInfo::GetInstance()->GetZero());
  wchar_t name[32];
  std::swprintf(name, 32, L"min_%d", i);
  view->Create(m_hWnd, name, WS_CHILD, WS_EX_NOPARENTNOTIFY);
  view->SetDoubleClickEnabled(false);
  return view;
}

void qevTabVideoFrame::InitWindow() {
  m_pTabButtons = m_pm.FindControl(L"hlaout_tab_buttons");
  m_pBtnTabMin = static_cast<DuiLib::COptionUI*>(m_pm.FindControl(L"btn_tab_min"));
  m_pBtnTabMid = static_cast<DuiLib::COptionUI*>(m_pm.FindControl(L"btn_tab_mid"));
  m_pBtnTabLst = static_cast<DuiLib::COptionUI*>(m_pm.FindControl(L"btn_tab_lst"));
  m_pBtnTabExpand = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_tab_expand"));
  m_pLblTabSpeaker = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"lbl_tab_speaker"));
  auto ci = CommonInfo::GetInstance();
  if (m_pBtnTabMin) m_pBtnTabMin->SetToolTip(ci->GetLangToolTip(370).c_str());
  if (m_pBtnTabMid) m_pBtnTabMid->SetToolTip(ci->GetLangToolTip(371).c_str());
  if (m_pBtnTabExpand) m_pBtnTabExpand->SetToolTip(ci->GetLangToolTip(372).c_str());
  if (m_pLblTabSpeaker) m_pLblTabSpeaker->SetText(ci->GetLangText(373).c_str());

  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  const int b = Scaled(1);
  const int v = (rc.right - rc.left) - 2 * b;
  int h = v * 9 / 16;
  if (h % 2) h += 1;
  m_nTileWidth = v + 2 * b;
  m_nTileHeight = h + 2 * b;

  RECT work = GetMonitorRectOfWindow(m_hWnd, true);
  const int fit = m_nTileHeight > 0 ? ((work.bottom - work.top) - BarHeight()) / m_nTileHeight : 0;
  // At least one view: the frame relies on a first one even where not one tile fits.
  m_nMaxLstVideoCnt = std::max(1, std::min(int(kMaxViews), fit));
  LOGI << " m_nMaxLstVideoCnt:" << m_nMaxLstVideoCnt;
  for (int i = 0; i < m_nMaxLstVideoCnt; ++i) m_vecVideoViews.push_back(CreateVideoView(i));
  m_pFirstView = m_vecVideoViews.front();

  m_pShader = new qevTabVideoShader(m_pMainWnd ? m_pMainWnd->GetMainWindow() : nullptr);
  if (m_pShader->Create(m_hWnd, L"tab video shader widget", 0, WS_EX_TOOLWINDOW)) {
    ::ShowWindow(m_pShader->GetHWND(), SW_HIDE);
  } else {
    DestroyAndDeleteWindow(m_pShader);
    m_pShader = nullptr;
  }
  m_pDock = new qevTabVideoFrameDock(this);
  m_pDock->SetPipMode(m_bPipMode);
  if (m_pDock->Create(m_hWnd, L"tab video dock widget",
                      WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME,
                      WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW)) {
    ::ShowWindow(m_pDock->GetHWND(), SW_HIDE);
  } else {
    DestroyAndDeleteWindow(m_pDock);
    m_pDock = nullptr;
  }
  ::SetWindowLongW(m_hWnd, GWL_STYLE, ::GetWindowLongW(m_hWnd, GWL_STYLE) & ~LONG(WS_CAPTION));
  if (m_pShader) {
    m_pTopPageBtn = new qevTurnPageButtonWnd(5);
    if (!m_pTopPageBtn->Create(m_pShader->GetHWND(), L"minvideo top", WS_POPUP, WS_EX_TOOLWINDOW)) {
      DestroyAndDeleteWindow(m_pTopPageBtn);
      m_pTopPageBtn = nullptr;
    }
    m_pBottomPageBtn = new qevTurnPageButtonWnd(6);
    if (!m_pBottomPageBtn->Create(m_pShader->GetHWND(), L"minvideo bottom", WS_POPUP, WS_EX_TOOLWINDOW)) {
      DestroyAndDeleteWindow(m_pBottomPageBtn);
      m_pBottomPageBtn = nullptr;
    }
  }
  UpdatePosition();
  UpdateListTabState();
}

void qevTabVideoFrame::SetStyle(int mode, bool resetPage) {
  LOGI << " mode:" << mode << " m_bDockMode:" << (m_bDockMode ? 1 : 0);
  if (m_bDockMode) return;
  if (mode == 3) mode = IsSelected(m_pBtnTabLst) ? 2 : IsSelected(m_pBtnTabMid) ? 1 : 0;
  if (mode == 0 && m_pBtnTabMin) m_pBtnTabMin->Selected(true, false);
  if (mode == 1 && m_pBtnTabMid) m_pBtnTabMid->Selected(true, false);
  if (mode == 2) {
    RebuildUserList();
    if (resetPage || uint32_t(m_nLastIndex) > uint32_t(m_vecUserIds.size()) - 1u) {
      m_nFirstIndex = 0;
      m_nLastIndex = std::min(m_nMaxLstVideoCnt, int(m_vecUserIds.size())) - 1;
    }
    if (m_pBtnTabLst) m_pBtnTabLst->Selected(true, false);
  }
  CommonInfo::GetInstance()->SetUiStyle(mode);
  _SubscribeCurrentPageVideo();
  UpdateLayout();
  m_nStyle = mode;
}

void qevTabVideoFrame::ShowTabFrame(bool hide) {
  if (hide) {
    ::ShowWindow(m_hWnd, SW_HIDE);
    if (m_pDock) ::ShowWindow(m_pDock->GetHWND(), SW_HIDE);
    return;
  }
  SetDockMode(m_bDockMode);
  UpdatePosition();
}

bool qevTabVideoFrame::IsTabFrameShown() {
  return ::IsWindowVisible(m_hWnd) || (m_pDock && ::IsWindowVisible(m_pDock->GetHWND()));
}

void qevTabVideoFrame::SetDockMode(bool collapse) {
  m_bDockMode = collapse;
  if (m_pDock) {
    ::ShowWindow(m_pDock->GetHWND(), collapse ? SW_SHOWNOACTIVATE : SW_HIDE);
    if (collapse) m_pDock->UpdatePosition();
  }
  ::ShowWindow(m_hWnd, collapse ? SW_HIDE : SW_SHOWNOACTIVATE);
}

void qevTabVideoFrame::UpdatePosition() {
  if (!m_pMainWnd || !m_hWnd) return;
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  const int w = rc.right - rc.left;
  int h = rc.bottom - rc.top, x = 0, y = 0;
  if (m_bPipMode) {
    RECT region = m_pMainWnd->GetVideoRegionRect();
    x = region.right - w - Scaled(10);
    y = region.top + Scaled(10);
    h = std::min(h, int(region.bottom - y));
  } else {
    RECT area = GetMonitorRectOfWindow(m_pMainWnd->GetMainHwnd(), true);
    x = area.right - w - Scaled(20);
    y = area.top + Scaled(30);
  }
  ::SetWindowPos(m_hWnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  if (m_bDockMode && m_pDock) m_pDock->UpdatePosition();
}

void qevTabVideoFrame::PlaceWindow(RECT rc) {
  RECT limit{};
  if (m_bPipMode && m_pMainWnd) ::GetWindowRect(m_pMainWnd->GetMainHwnd(), &limit);
  else limit = GetMonitorRectOfWindow(m_hWnd, true);
  int h = rc.bottom - rc.top, top = rc.top;
  if (rc.top < limit.top) {
    top = limit.top;
  } else if (rc.bottom > limit.bottom) {
    top = limit.bottom - h;
    if (top < limit.top) {
      top = limit.top;
      h = limit.bottom - limit.top;
    }
  }
  ::SetWindowPos(m_hWnd, nullptr, rc.left, top, rc.right - rc.left, h, SWP_NOZORDER | SWP_NOACTIVATE);
  if (m_pShader) ::SetWindowPos(m_pShader->GetHWND(), nullptr, rc.left, top, rc.right - rc.left, h, SWP_NOZORDER | SWP_NOACTIVATE);
  PlacePageButtons();
}

void qevTabVideoFrame::PlacePageButtons() {
  if (!m_pTopPageBtn || !m_pBottomPageBtn) return;
  RECT r{};
  ::GetWindowRect(m_hWnd, &r);
  const int b = Scaled(1), h = Scaled(20), w = r.right - r.left;
  ::SetWindowPos(m_pTopPageBtn->GetHWND(), nullptr, r.left, r.top + BarHeight() + b, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  ::SetWindowPos(m_pBottomPageBtn->GetHWND(), nullptr, r.left, r.bottom - b - h, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void qevTabVideoFrame::UpdateLayout() {
  if (!m_pBtnTabMin || !m_pBtnTabMid || !m_pBtnTabLst || !m_pFirstView || !m_pTabButtons || !m_pLblTabSpeaker) return;
  if (m_pShader) m_pShader->ClearItems();
  const bool mid = m_pBtnTabMid->IsSelected(), list = m_pBtnTabLst->IsSelected();
  const int n = mid ? 1 : list ? m_nLastIndex - m_nFirstIndex + 1 : 0;
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  rc.bottom = rc.top + BarHeight() + n * m_nTileHeight;
  PlaceWindow(rc);
  auto place = [&](int i, qevParticipateVideoView* view) {
    if (!view) return;
    RECT t = TileRect(i);
    view->SetViewPos(t.left, t.top, t.right - t.left, t.bottom - t.top);
    if (m_pShader) m_pShader->ShowVideoItem(i, view->GetUserId(), t.left, t.top, t.right - t.left, t.bottom - t.top);
  };
  if (mid) {
    place(0, m_pFirstView);
  } else if (list) {
    for (int i = 0; i <= m_nLastIndex - m_nFirstIndex && size_t(i) < m_vecVideoViews.size(); ++i) place(i, m_vecVideoViews[size_t(i)]);
  }
  UpdatePageButtons();
  if (m_pShader) m_pShader->UpdateSpeakingBorders(m_nSpeakerUserId);
}

void qevTabVideoFrame::UpdateListTabState() {
  if (!m_bPipMode || !m_pBtnTabLst || !m_pMainWnd) return;
  const bool maximized = m_pMainWnd->IsMaximized();
  m_pBtnTabLst->SetAttribute(L"tooltip", CommonInfo::GetInstance()->GetLangText(maximized ? 20159 : 20160).c_str());
  m_pBtnTabLst->SetEnabled(maximized);
}

void qevTabVideoFrame::OnMainWindowSized() {
  if (!m_bPipMode || !m_pBtnTabLst || !m_pMainWnd) return;
  const bool maximized = m_pMainWnd->IsMaximized();
  m_pBtnTabLst->SetVisible(true);
  m_pBtnTabLst->SetAttribute(L"tooltip", CommonInfo::GetInstance()->GetLangText(maximized ? 20159 : 20160).c_str());
  m_pBtnTabLst->SetEnabled(maximized);
  if (maximized || !m_pBtnTabLst->IsSelected()) return;
  if (m_pBtnTabMid) m_pBtnTabMid->Selected(true, false);
  m_nStyle = 1;
  CommonInfo::GetInstance()->SetUiStyle(1);
  if (::IsWindowVisible(m_hWnd)) SetStyle(1, true);
}

void qevTabVideoFrame::OnMsg(int id, void* payload, intptr_t) {
  switch (id) {
    case 132113:
      _SubscribeCurrentPageVideo();
      UpdateLayout();
      break;
    case 132136:
      if (payload) UpdateActiveSpeakers({*static_cast<uint64_t*>(payload)});
      break;
    case 132140: {
      const intptr_t kind = reinterpret_cast<intptr_t>(payload);
      if (kind == 5) PageUp();
      else if (kind == 6) PageDown();
      break;
    }
    case 132279:
      OnMainWindowSized();
      break;
    default:
      break;
  }
}

void qevTabVideoFrame::ShowCustomTooltip(DuiLib::CControlUI* sender) {
  if (!sender) {
    if (m_pTooltip) ::ShowWindow(m_pTooltip->GetHWND(), SW_HIDE);
    return;
  }
  if (sender != m_pTooltipControl) {
    DestroyAndDeleteWindow(m_pTooltip);
    m_pTooltip = nullptr;
  } else if (m_pTooltip && m_pTooltip->IsShowing()) {
    return;
  }
  m_pTooltipControl = sender;
  if (!m_pTooltip) {
    m_pTooltip = new qevCustomizeTooltip;
    if (!m_pTooltip->Create(m_hWnd, L"tool tips", 0, WS_EX_TOPMOST)) {
      DestroyAndDeleteWindow(m_pTooltip);
      m_pTooltip = nullptr;
      return;
    }
  }
  const std::wstring name = sender->GetName().GetData();
  int dx = -51, dy = 32;  // "btn_tab_expand", and any other sender
  if (name == L"btn_tab_min") dx = -43, dy = 22;
  else if (name == L"btn_tab_mid") dx = -57, dy = 23;
  else if (name == L"btn_tab_lst") dx = -46, dy = 24;
  qevtiles_detail::PlaceTooltip(m_hWnd, m_pTooltip, sender, dx, dy);
}

void qevTabVideoFrame::HandleNotify(DuiLib::TNotifyUI& msg) {
  const std::wstring type = msg.sType.GetData();
  if (type == L"customizetooltips") {
    ShowCustomTooltip(msg.pSender);
  } else if (type == L"click") {
    if (msg.pSender && msg.pSender == m_pBtnTabExpand) SetDockMode(true);
  } else if (type == L"selectchanged") {
    m_nFirstIndex = m_nLastIndex = 0;
    int mode = IsSelected(m_pBtnTabMin) ? 0 : IsSelected(m_pBtnTabMid) ? 1 : IsSelected(m_pBtnTabLst) ? 2 : m_nStyle;
    SetStyle(mode, true);
  }
}

LRESULT qevTabVideoFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_SHOWWINDOW:
      if (m_pShader) ::ShowWindow(m_pShader->GetHWND(), wParam ? SW_SHOWNOACTIVATE : SW_HIDE);
      if (!wParam) {
        if (m_pTopPageBtn) m_pTopPageBtn->SetVisible(false);
        if (m_pBottomPageBtn) m_pBottomPageBtn->SetVisible(false);
      }
      break;
    case WM_MOVE:
      if (m_pShader) {
        RECT rc{};
        ::GetWindowRect(m_hWnd, &rc);
        ::SetWindowPos(m_pShader->GetHWND(), nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
      }
      PlacePageButtons();
      break;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) return 0;
      break;
    default:
      break;
  }
  return qevBaseViewFrame::HandleMessage(uMsg, wParam, lParam);
}

// ---- frame: content ----

bool qevTabVideoFrame::ShowsShare(uint64_t listUser, bool midMode) const {
  auto ci = CommonInfo::GetInstance();
  if (!ci->IsOtherSharing() || ci->GetShareUserId() == 0 || ci->IsWhiteboardShare()) return false;
  if (ci->IsDualDisplay() && IsMultiMonitor()) return false;
  return midMode ? ci->GetBigPictureUserId() != 0 : listUser == ci->GetBigPictureUserId();
}

void qevTabVideoFrame::_SubscribeCurrentPageVideo() {
  if (!m_pBtnTabMin) return;
  LOGI << "_SubscribeCurrentPageVideo";
  if (m_pShader) m_pShader->SetFirstItemShareKind(false);
  if (m_pBtnTabMin->IsSelected()) {
    for (auto* view : m_vecVideoViews) _UnSubscribeVideo(view);
  } else if (IsSelected(m_pBtnTabMid)) {
    if (ShowsShare(0, true)) {
      if (m_pShader) m_pShader->SetFirstItemShareKind(true);
      _SubscribeSharingContent(m_pFirstView);
    } else {
      SubscribeViewVideo(m_pFirstView, GetMidVideoUserId(), 1, false);
    }
  } else if (IsSelected(m_pBtnTabLst)) {
    SubscribePageVideo(m_nFirstIndex, m_nLastIndex);
  }
}

void qevTabVideoFrame::SubscribePageVideo(int first, int last) {
  auto ci = CommonInfo::GetInstance();
  for (size_t i = 0; i < m_vecVideoViews.size(); ++i) {
    qevParticipateVideoView* view = m_vecVideoViews[i];
    if (int(i) > last - first || first + int(i) < 0 || size_t(first) + i >= m_vecUserIds.size()) {
      _UnSubscribeVideo(view);
      continue;
    }
    const uint64_t u = m_vecUserIds[size_t(first) + i];
    SubscribeViewVideo(view, u, ci->GetVideoSubscribeProfile(u), false);
    if (ShowsShare(u, false)) _SubscribeSharingContent(view);
  }
}

void qevTabVideoFrame::SubscribeViewVideo(qevParticipateVideoView* view, uint64_t userId, int profile, bool force) {
  if (!view) return;
  view->ReSubscribeVideo(userId, OrvoMeetEngine::GetInstance()->GetVideoStreamId(userId), profile, force);
}

void qevTabVideoFrame::_SubscribeSharingContent(qevParticipateVideoView* view) {
  if (!view) return;
  LOGI << "_SubscribeSharingContent, view org userId:" << view->GetUserId();
  view->UnsubscribeVideo("qevTabVideoFrame::_SubscribeSharingContent");
  view->SubscribeSharing(CommonInfo::GetInstance()->GetShareUserId());
}

void qevTabVideoFrame::_UnSubscribeVideo(qevParticipateVideoView* view) {
  if (view) view->UnsubscribeVideo("qevTabVideoFrame::_UnSubscribeVideo");
}

uint64_t qevTabVideoFrame::GetMidVideoUserId() {
  auto ci = CommonInfo::GetInstance();
  if (m_bPipMode && !ci->IsOtherSharing()) return ci->GetSelfUserId();
  auto members = m_pMainWnd ? m_pMainWnd->GetMemberListInfo() : nullptr;
  if (!members) return 0;
  if (m_nSpeakerUserId != 0) return m_nSpeakerUserId;
  if (members->GetOnlineCount() == 1) return ci->GetSelfUserId();
  return members->GetFirstRemoteUserId();
}

void qevTabVideoFrame::RefreshSpeakerLabel() {
  if (!m_pLblTabSpeaker) return;
  if (m_nSpeakerUserId == 0) {
    m_pLblTabSpeaker->SetText(CommonInfo::GetInstance()->GetLangText(20115).c_str());
    return;
  }
  std::wstring name;
  auto members = m_pMainWnd ? m_pMainWnd->GetMemberListInfo() : nullptr;
  if (MemberInfo* m = members ? members->FindUser(m_nSpeakerUserId) : nullptr) name = qev::frame::Utf8ToWide(m->Name);
  std::wstring text = qev::frame::CutChars(qev::frame::FormatLang(20116, {name}), kSpeakerTextChars);
  m_pLblTabSpeaker->SetText(text.c_str());
  m_pLblTabSpeaker->SetToolTip(text.c_str());
}

void qevTabVideoFrame::RebuildUserList() {
  m_vecUserIds.clear();
  auto members = m_pMainWnd ? m_pMainWnd->GetMemberListInfo() : nullptr;
  if (!members) return;
  for (auto& m : members->GetSortedUsers())
    if (m.Status == 1) m_vecUserIds.push_back(m.Id);
}

int qevTabVideoFrame::IndexOfUser(uint64_t userId) const {
  auto it = std::find(m_vecUserIds.begin(), m_vecUserIds.end(), userId);
  return it == m_vecUserIds.end() ? -1 : int(it - m_vecUserIds.begin());
}

// A member already listed (a reconnect reports it again) keeps its one place.
bool qevTabVideoFrame::AddUserId(uint64_t userId) {
  if (IndexOfUser(userId) >= 0) return false;
  m_vecUserIds.push_back(userId);
  return true;
}

void qevTabVideoFrame::RemoveUserId(uint64_t userId) {
  auto it = std::find(m_vecUserIds.begin(), m_vecUserIds.end(), userId);
  if (it != m_vecUserIds.end()) m_vecUserIds.erase(it);
}

void qevTabVideoFrame::PageDown() {
  if (!IsSelected(m_pBtnTabLst)) return;
  if (m_nLastIndex + 1 >= int(m_vecUserIds.size())) {
    UpdatePageButtons();
    return;
  }
  const int last = m_nLastIndex;
  m_nFirstIndex = last + 1;
  m_nLastIndex = std::min(int(m_vecUserIds.size()) - 1, last + m_nMaxLstVideoCnt);
  _SubscribeCurrentPageVideo();
  UpdateLayout();
}

void qevTabVideoFrame::PageUp() {
  if (!IsSelected(m_pBtnTabLst)) return;
  if (m_nFirstIndex <= 0) {
    UpdatePageButtons();
    return;
  }
  const int first = m_nFirstIndex;
  m_nLastIndex = first - 1;
  m_nFirstIndex = std::max(0, first - m_nMaxLstVideoCnt);
  _SubscribeCurrentPageVideo();
  UpdateLayout();
}

void qevTabVideoFrame::UpdatePageButtons() {
  const bool list = ::IsWindowVisible(m_hWnd) && IsSelected(m_pBtnTabLst);
  if (m_pTopPageBtn) m_pTopPageBtn->SetVisible(list && m_nFirstIndex > 0);
  if (m_pBottomPageBtn) m_pBottomPageBtn->SetVisible(list && m_nLastIndex < int(m_vecUserIds.size()) - 1);
}

void qevTabVideoFrame::UpdateActiveSpeakers(std::vector<uint64_t> speakers) {
  if (!m_pBtnTabMin) return;
  const uint64_t fixed = CommonInfo::GetInstance()->GetSpeakerViewUserId();
  uint64_t speaker = 0;
  for (uint64_t id : speakers)
    if (id != fixed) {
      speaker = id;
      break;
    }
  if (speaker == m_nSpeakerUserId) return;
  m_nSpeakerUserId = speaker;
  RefreshSpeakerLabel();
  if (::IsWindowVisible(m_hWnd) && !m_pBtnTabMin->IsSelected()) {
    _SubscribeCurrentPageVideo();
    UpdateLayout();
  }
}

void qevTabVideoFrame::OnUserJoined(const MemberInfo& member) {
  if (!AddUserId(member.Id)) return;
  if (!IsSelected(m_pBtnTabLst)) return;
  if (uint32_t(m_nLastIndex - m_nFirstIndex + 1) >= uint32_t(m_nMaxLstVideoCnt)) {
    UpdatePageButtons();
    return;
  }
  m_nLastIndex += 1;
  const int pos = m_nLastIndex - m_nFirstIndex;
  if (pos >= 0 && size_t(pos) < m_vecVideoViews.size())
    SubscribeViewVideo(m_vecVideoViews[size_t(pos)], member.Id,
                       CommonInfo::GetInstance()->GetVideoSubscribeProfile(member.Id), false);
  UpdateLayout();
}

void qevTabVideoFrame::UserLeave(uint64_t userId) {
  if (!m_pBtnTabMin || !m_pBtnTabLst || !m_pFirstView) return;
  if (userId == m_nSpeakerUserId) {
    m_nSpeakerUserId = 0;
    RefreshSpeakerLabel();
  }
  RemoveUserId(userId);
  if (m_pBtnTabMin->IsSelected()) return;
  if (m_pBtnTabLst->IsSelected()) {
    m_nLastIndex = std::min(m_nLastIndex, int(m_vecUserIds.size()) - 1);
    if (m_nLastIndex < m_nFirstIndex) m_nFirstIndex = std::max(0, m_nLastIndex - m_nMaxLstVideoCnt + 1);
  } else if (!IsSelected(m_pBtnTabMid) || m_pFirstView->GetUserId() != userId) {
    return;
  }
  _SubscribeCurrentPageVideo();
  UpdateLayout();
}

void qevTabVideoFrame::onUpdateMeetingHostFlag(uint64_t previousHost, uint64_t newHost) {
  if (!m_pShader) return;
  if (IsSelected(m_pBtnTabLst)) {
    const int idx = IndexOfUser(newHost);
    if (idx == -1) return;
    std::set<int> changed;
    if (idx > 1) {
      std::swap(m_vecUserIds[1], m_vecUserIds[size_t(idx)]);
      changed = {1, idx};
    } else {
      changed = {idx};
    }
    if (previousHost == CommonInfo::GetInstance()->GetSelfUserId()) changed.insert(0);
    else if (previousHost != 0) changed.insert(1);
    for (int p : changed)
      if (p >= m_nFirstIndex && p <= m_nLastIndex) {
        _SubscribeCurrentPageVideo();
        UpdateLayout();
        return;
      }
  } else if (m_pFirstView) {
    m_pShader->UpdateHostMarks();
  }
}

void qevTabVideoFrame::UpdateUserVideoStates(uint64_t userId, bool open) {
  if (ShowsShare(userId, false)) {
    LOGI << "UpdateUserVideoStates userId:" << userId << ", is selectVideo, content is share, ignore";
    return;
  }
  auto apply = [&](qevParticipateVideoView* view) {
    if (open) {
      view->ShowView(true);
      SubscribeViewVideo(view, userId, CommonInfo::GetInstance()->GetVideoSubscribeProfile(userId), false);
    } else {
      _UnSubscribeVideo(view);
      view->SetUserId(userId);
    }
  };
  for (int i = 0; i <= m_nLastIndex - m_nFirstIndex && size_t(i) < m_vecVideoViews.size(); ++i)
    if (m_vecVideoViews[size_t(i)]->GetUserId() == userId) {
      apply(m_vecVideoViews[size_t(i)]);
      break;
    }
  if (m_pFirstView && m_pFirstView->GetUserId() == userId) apply(m_pFirstView);
  if (m_pShader) m_pShader->UpdateUserVideoState(userId, open);
}

void qevTabVideoFrame::UpdateUserAudioStates(uint64_t userId, bool open) {
  if (m_pShader) m_pShader->UpdateUserAudioState(userId, open);
}

void qevTabVideoFrame::UpdateUserName(uint64_t userId, const std::string& utf8Name) {
  if (userId == m_nSpeakerUserId) RefreshSpeakerLabel();
  if (m_pShader) m_pShader->UpdateUserName(userId, utf8Name);
}
