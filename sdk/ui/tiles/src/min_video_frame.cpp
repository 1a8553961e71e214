#include "qevtiles/min_video_frame.h"

#include <helpers/window.h>
#include <qevframe/frame_hooks.h>
#include <qevframe/text_util.h>
#include <qevframe/tips.h>
#include <qevgallery/participate_video_view.h>
#include <qevgallery/shade_item.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/sdk_log.h>

#include <cmath>
#include <cwchar>

using qev::frame::Scaled;

#include "tooltip_place.h"

namespace {
qevVideoShadeItem* AsItem(DuiLib::CControlUI* c) {
  return c ? static_cast<qevVideoShadeItem*>(c->GetInterface(L"VideoShadeItem")) : nullptr;
}
bool Contains(const RECT& rc, POINT p) { return p.x >= rc.left && p.x < rc.right && p.y >= rc.top && p.y < rc.bottom; }
// The speaker label's text holds at most this many characters.
constexpr size_t kSpeakerTextChars = 127;
}  // namespace

// ---- overlay ----

qevMinVideoShader::~qevMinVideoShader() {
  m_mapUserItems.clear();
  m_vecItems.clear();
}

void qevMinVideoShader::InitWindow() {
  m_pMainLayout = static_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"layout_main"));
  if (!m_pMainLayout) return;
  DuiLib::CControlUI* control = CreateShadeItem();
  if (qevVideoShadeItem* item = AsItem(control)) {
    item->SetUserInfo(&m_pm);
    item->SetFixedXY({0, 0});
    item->SetAttribute(L"float", L"true");
    item->SetDoubleClickEnabled(false);
    item->SetFixedBackground(CommonInfo::GetInstance()->GetZero());
    m_pMainLayout->Add(item);
    m_vecItems.push_back(item);
    item->SetVisible(false);
    item->SetCompactWindowItem(true);
  } else if (control) {
    m_items.erase(control);
    delete control;
  }
  CreateMemberMenu();
}

void qevMinVideoShader::HideAllItems() {
  for (auto* item : m_vecItems) {
    if (!item) continue;
    item->SetUserId(0);
    item->SetVisible(false);
  }
  m_mapUserItems.clear();
}

void qevMinVideoShader::ShowVideoItem(int index, uint64_t userId, int x, int y, int width, int height) {
  if (index < 0 || size_t(index) >= m_vecItems.size() || !m_vecItems[size_t(index)]) return;
  qevVideoShadeItem* item = m_vecItems[size_t(index)];
  _ShowVideoItem(item, userId, x, y, x + width, y + height, GetUserNetworkQuality(userId));
  m_mapUserItems[userId] = item;
  if (index == 0) {
    auto ci = CommonInfo::GetInstance();
    // The member menu is offered only while the local user shares.
    item->SetMoreMenuEnabled(ci->GetShareUserId() != 0 && ci->IsSelfSharing());
  }
}

int qevMinVideoShader::GetUserNetworkQuality(uint64_t userId) {
  auto members = m_main ? m_main->GetMemberListInfo() : nullptr;
  MemberInfo* m = members ? members->FindUser(userId) : nullptr;
  return m ? m->NetworkQuality : 4;
}

void qevMinVideoShader::UpdateSpeakingBorder(uint64_t speakerId) {
  for (auto* item : m_vecItems) {
    if (!item || !item->IsVisible()) continue;
    if (speakerId == 0) item->SetSpeakingBorder(false);
    else if (item->GetUserId() == speakerId) item->SetSpeakingBorder(true);
  }
}

void qevMinVideoShader::SetItemAudioOpen(uint64_t userId, bool open) {
  if (auto it = m_mapUserItems.find(userId); it != m_mapUserItems.end()) it->second->SetAudioOpen(open);
}

void qevMinVideoShader::SetItemVideoOpen(uint64_t userId, bool open) {
  if (auto it = m_mapUserItems.find(userId); it != m_mapUserItems.end()) it->second->SetVideoOpen(open);
}

void qevMinVideoShader::SetItemName(uint64_t userId, const std::string& utf8Name) {
  if (auto it = m_mapUserItems.find(userId); it != m_mapUserItems.end()) it->second->SetUserName(std::string(utf8Name));
}

DuiLib::CControlUI* qevMinVideoShader::FindItemUnderCursor(uint64_t userId) {
  POINT pt{};
  ::GetCursorPos(&pt);
  ::ScreenToClient(m_hWnd, &pt);
  for (auto* item : m_vecItems)
    if (item && item->IsVisible() && item->GetUserId() == userId && Contains(item->GetPos(), pt)) return item;
  return nullptr;
}

LRESULT qevMinVideoShader::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_TIMER && wParam == kHoverTimer) {
    OnHoverTimer();
    return 0;
  }
  if (uMsg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) return 0;
  // The frame drags itself by the video under this overlay.
  if (uMsg == WM_LBUTTONDOWN) qevUIMsgCenter::GetInstance().SendMsg(132329, nullptr, 0, true, 0);
  if (uMsg == WM_MOUSEMOVE) qevUIMsgCenter::GetInstance().SendMsg(132336, nullptr, 0, true, 0);
  if (uMsg == WM_LBUTTONUP) qevUIMsgCenter::GetInstance().SendMsg(132337, nullptr, 0, true, 0);
  return CBaseShader::HandleMessage(uMsg, wParam, lParam);
}

void qevMinVideoShader::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"btn_more_menu") ShowMemberMenu(msg.pSender);
}

// ---- round bar ----

void CMinVideoRoundHLayout::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const std::wstring name = pstrName ? pstrName : L"";
  if (name == L"border_round") {
    const double s = GetDpiScale();
    const wchar_t* p = pstrValue ? pstrValue : L"";
    wchar_t* end = nullptr;
    long cx = std::wcstol(p, &end, 10);
    long cy = (end && *end) ? std::wcstol(end + 1, nullptr, 10) : 0;
    m_szBorderRound = SIZE{int(cx * s), int(cy * s)};
    return;
  }
  if (name == L"border_top") {
    m_bBorderTop = pstrValue && std::wstring(pstrValue) == L"true";
    return;
  }
  // The horizontal layout's own separator attributes do not apply to this bar.
  CContainerUI::SetAttribute(pstrName, pstrValue);
}

void CMinVideoRoundHLayout::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  RECT rc{m_rcItem.left, m_rcItem.top, m_rcItem.right - 1, m_rcItem.bottom - 1};
  const int r = m_szBorderRound.cx / 2;
  canvas.FillRoundRect(rc, r, r, m_dwBackColor);
  canvas.DrawRoundRect(rc, GetBorderSize(), r, r, m_dwBackColor);
  const int mid = (rc.top + rc.bottom) / 2;
  RECT square = m_bBorderTop ? RECT{rc.left, mid, rc.right, rc.bottom} : RECT{rc.left, rc.top, rc.right, mid};
  DuiLib::CRenderEngine::DrawColor(canvas, square, m_dwBackColor);
}

// ---- compact window ----

qevMinVideoFrame::qevMinVideoFrame(std::shared_ptr<qevTilesHost> main) : m_pMainWnd(std::move(main)) {
  for (int id : {132136, 132104, 132105, 132106, 132329, 132336, 132337, 132113}) RegisterMsg(id);
}

qevMinVideoFrame::~qevMinVideoFrame() {
  UnregisterAllMsg();
  UnSubscribeAllTiles();
  if (m_pShader) {
    m_pShader->HideAllItems();
    DestroyAndDeleteWindow(m_pShader);
    m_pShader = nullptr;
  }
  DestroyAndDeleteWindow(m_pTooltip);
  m_pTooltip = nullptr;
  for (auto* tile : m_vecTiles) DestroyAndDeleteWindow(tile);
  m_vecTiles.clear();
}

HWND qevMinVideoFrame::CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) {
  return Create(parent, name, style, exStyle);
}

DuiLib::CControlUI* qevMinVideoFrame::CreateControl(LPCTSTR pstrClass) {
  if (pstrClass && std::wstring(pstrClass) == L"MinVideoRoundHLayout") return new CMinVideoRoundHLayout;
  return nullptr;
}

int qevMinVideoFrame::Inset() const { return Scaled(1); }

void qevMinVideoFrame::InitWindow() {
  m_pStyleLayout = m_pm.FindControl(L"vlayout_min_style");
  m_pSpeakerLabel = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"lbl_min_speaker"));
  m_pButtonsLayout = m_pm.FindControl(L"hlaout_min_buttons");
  m_pShowVideoOption = static_cast<DuiLib::COptionUI*>(m_pm.FindControl(L"btn_min_showvideo"));
  m_pAudioBtn = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_min_audio"));
  m_pVideoBtn = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_min_video"));
  m_pSoundBtn = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_min_sound"));
  m_pRestoreBtn = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_min_restore"));

  auto ci = CommonInfo::GetInstance();
  if (m_pSpeakerLabel) m_pSpeakerLabel->SetText(ci->GetLangText(280).c_str());
  if (m_pAudioBtn) m_pAudioBtn->SetToolTip(ci->GetLangToolTip(281).c_str());
  if (m_pVideoBtn) m_pVideoBtn->SetToolTip(ci->GetLangToolTip(282).c_str());
  if (m_pSoundBtn) m_pSoundBtn->SetToolTip(ci->GetLangToolTip(283).c_str());
  if (m_pRestoreBtn) m_pRestoreBtn->SetToolTip(ci->GetLangToolTip(ci->IsAtomSdkMode() == 1 ? 286 : 284).c_str());
  if (m_pShowVideoOption) m_pShowVideoOption->SetToolTip(ci->GetLangToolTip(285).c_str());
  for (int id : {132104, 132105, 132106}) RefreshDeviceButton(id);

  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  const int c = Inset();
  const int w = (rc.right - rc.left) - 2 * c;
  int h = w * 9 / 16;
  if (h % 2) h += 1;
  m_nTileWidth = w + 2 * c;
  m_nTileHeight = h + 2 * c;

  m_vecTiles.push_back(CreateTile(0));
  m_pTile = m_vecTiles.front();

  m_pShader = new qevMinVideoShader(m_pMainWnd ? m_pMainWnd->GetMainWindow() : nullptr);
  if (m_pShader->Create(m_hWnd, L"min video shader widget", 0, WS_EX_TOOLWINDOW)) {
    ::ShowWindow(m_pShader->GetHWND(), SW_HIDE);
  } else {
    LOGE << "compact window overlay has no window";
    DestroyAndDeleteWindow(m_pShader);
    m_pShader = nullptr;
  }
  ::SetWindowLongW(m_hWnd, GWL_STYLE, LONG(DWORD(::GetWindowLongW(m_hWnd, GWL_STYLE)) & 0xFF3FFFFFu));
  PlaceTopRight();
}

qevParticipateVideoView* qevMinVideoFrame::CreateTile(int n) {
  auto* tile = new qevParticipateVideoView(0);
  tile->SetRenderMode(CommonInfo::GetInstance()->GetZero());
  wchar_t name[32];
  std::swprintf(name, 32, L"min_%d", n);
  tile->Create(m_hWnd, name, WS_CHILD, WS_EX_NOPARENTNOTIFY);
  tile->SetDoubleClickEnabled(false);
  return tile;
}

void qevMinVideoFrame::RefreshDeviceButton(int id) {
  auto ci = CommonInfo::GetInstance();
  struct Look {
    DuiLib::CButtonUI* button;
    bool open;
    int openTip, closedTip;
    const wchar_t *openImage, *closedImage;
  };
  Look look{};
  if (id == 132104)
    look = {m_pAudioBtn, ci->IsSelfMicOpen(), 20021, 20020,
            L"autopng='true' file='skin/images/btn_micro_on.png' dest='15,9,33,27'",
            L"autopng='true' file='skin/images/btn_micro_off.png' dest='15,9,33,27'"};
  else if (id == 132105)
    look = {m_pSoundBtn, ci->IsSelfSpeakerOpen(), 20113, 20114,
            L"autopng='true' file='skin/images/btn_sound_on.png' dest='15,9,33,27'",
            L"autopng='true' file='skin/images/btn_sound_off.png' dest='15,9,33,27'"};
  else
    look = {m_pVideoBtn, ci->IsSelfCameraOpen(), 20023, 20022,
            L"autopng='true' file='skin/images/btn_video_on.png' dest='15,9,33,27'",
            L"autopng='true' file='skin/images/btn_video_off.png' dest='15,9,33,27'"};
  if (!look.button) return;
  look.button->SetToolTip(ci->GetLangText(look.open ? look.openTip : look.closedTip).c_str());
  const wchar_t* image = look.open ? look.openImage : look.closedImage;
  if (std::wstring(look.button->GetNormalImage()) != image) look.button->SetNormalImage(image);
}

void qevMinVideoFrame::HideWindow(bool hide) { ::ShowWindow(m_hWnd, hide ? SW_HIDE : SW_SHOW); }

void qevMinVideoFrame::PlaceTopRight() {
  if (!m_pMainWnd || !m_hWnd) return;
  RECT work = GetMonitorRectOfWindow(m_pMainWnd->GetMainHwnd(), true);
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  ::SetWindowPos(m_hWnd, nullptr, work.right - w - Scaled(20), work.top + Scaled(30), w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void qevMinVideoFrame::PlaceInWorkArea(RECT rc) {
  RECT work = GetMonitorRectOfWindow(m_hWnd, true);
  int h = rc.bottom - rc.top;
  if (rc.top < work.top) {
    rc.top = work.top;
    rc.bottom = work.top + h;
  } else if (rc.bottom > work.bottom) {
    rc.bottom = work.bottom;
    rc.top = work.bottom - h;
    if (rc.top < work.top) {
      rc.top = work.top;
      h = work.bottom - work.top;
    }
  }
  ::SetWindowPos(m_hWnd, nullptr, rc.left, rc.top, rc.right - rc.left, h, SWP_NOZORDER | SWP_NOACTIVATE);
  if (m_pShader)
    ::SetWindowPos(m_pShader->GetHWND(), nullptr, rc.left, rc.top, rc.right - rc.left, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void qevMinVideoFrame::MoveOverlayToFrame() {
  if (!m_pShader) return;
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  ::SetWindowPos(m_pShader->GetHWND(), nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

void qevMinVideoFrame::DragStep() {
  POINT p{};
  ::GetCursorPos(&p);
  RECT r{};
  ::GetWindowRect(m_hWnd, &r);
  ::SetWindowPos(m_hWnd, nullptr, r.left + p.x - m_ptLastCursor.x, r.top + p.y - m_ptLastCursor.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  m_ptLastCursor = p;
}

void qevMinVideoFrame::OnMsg(int id, void* payload, intptr_t) {
  switch (id) {
    case 132104:
    case 132105:
    case 132106:
      RefreshDeviceButton(id);
      break;
    case 132113:
      _SubscribeCurrentPageVideo();
      UpdateLayout();
      break;
    case 132136:
      if (payload) UpdateActiveSpeakers({*static_cast<uint64_t*>(payload)});
      break;
    case 132329:
      ::GetCursorPos(&m_ptLastCursor);
      m_bDragging = true;
      break;
    case 132336:
      if (m_bDragging) DragStep();
      break;
    case 132337:
      m_bDragging = false;
      break;
    default:
      break;
  }
}

void qevMinVideoFrame::ShowCustomTooltip(DuiLib::CControlUI* sender) {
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
  int dx = -32, dy = 4;  // the device buttons, and any other sender
  if (name == L"btn_min_restore") dx = -54;
  else if (name == L"btn_min_showvideo") dx = -39;
  qevtiles_detail::PlaceTooltip(m_hWnd, m_pTooltip, sender, dx, dy);
}

void qevMinVideoFrame::HandleNotify(DuiLib::TNotifyUI& msg) {
  const std::wstring type = msg.sType.GetData();
  if (type == L"customizetooltips") {
    ShowCustomTooltip(msg.pSender);
    return;
  }
  if (type == L"selectchanged") {
    int style = m_nStyle;
    if (msg.pSender && msg.pSender == m_pShowVideoOption) {
      style = m_pShowVideoOption->IsSelected() ? 0 : 1;
      m_nUserStyle = style;
    }
    SetStyle(style);
    return;
  }
  if (type != L"click" || !msg.pSender) return;
  const std::wstring name = msg.pSender->GetName().GetData();
  auto& center = qevUIMsgCenter::GetInstance();
  if (name == L"btn_min_audio") {
    center.SendMsg(132101, nullptr, 0, false, 10);
  } else if (name == L"btn_min_video") {
    center.SendMsg(132103, nullptr, 0, true, 0);
  } else if (name == L"btn_min_sound") {
    center.SendMsg(132102, nullptr, 0, false, 10);
  } else if (name == L"btn_min_restore") {
    if (!m_pMainWnd) return;
    HWND main = m_pMainWnd->GetMainHwnd();
    if (!::IsIconic(main)) return;
    ::PostMessageW(main, WM_SYSCOMMAND, m_pMainWnd->IsMaximized() ? SC_MAXIMIZE : SC_RESTORE, 0);
  }
}

LRESULT qevMinVideoFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_SHOWWINDOW:
      if (m_pShader) ::ShowWindow(m_pShader->GetHWND(), wParam ? SW_SHOW : SW_HIDE);
      break;
    case WM_MOVE:
      MoveOverlayToFrame();
      break;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) return 0;
      break;
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_LBUTTONDOWN: {
      POINT pt{short(LOWORD(lParam)), short(HIWORD(lParam))};
      DuiLib::CControlUI* hit = m_pm.FindControl(pt);
      m_bDragging = hit && hit == m_pSpeakerLabel;
      if (m_bDragging) ::GetCursorPos(&m_ptLastCursor);
      break;
    }
    case WM_MOUSEMOVE:
      if (m_bDragging) DragStep();
      break;
    case WM_LBUTTONUP:
    case WM_KILLFOCUS:
    case WM_MOUSELEAVE:
      m_bDragging = false;
      break;
    default:
      break;
  }
  return qevBaseViewFrame::HandleMessage(uMsg, wParam, lParam);
}

// ---- content ----

void qevMinVideoFrame::SetStyle(int style) {
  if (!m_pShowVideoOption) return;
  LOGI << " Show_Mode:" << style;
  if (style == 0 || style == 1) m_pShowVideoOption->Selected(style == 0, false);
  _SubscribeCurrentPageVideo();
  UpdateLayout();
  m_nStyle = style;
}

void qevMinVideoFrame::UpdateLayout() {
  if (!m_pShowVideoOption || !m_pTile) return;
  if (m_pShader) m_pShader->HideAllItems();
  if (m_pStyleLayout) m_pStyleLayout->SetVisible(true);
  auto ci = CommonInfo::GetInstance();
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  const int bar = m_pButtonsLayout ? m_pButtonsLayout->GetFixedHeight() : 0;
  if (m_pShowVideoOption->IsSelected()) {
    uint64_t user = ci->GetBigPictureUserId() != 0 ? ci->GetBigPictureUserId() : PickShownUser();
    SubscribeTile(m_pTile, user, ci->GetVideoSubscribeProfile(user));
    m_pShowVideoOption->SetToolTip(ci->GetLangText(20117).c_str());
    if (m_pSpeakerLabel) m_pSpeakerLabel->SetVisible(false);
    rc.top = rc.bottom - (bar + m_nTileHeight);
    PlaceInWorkArea(rc);
    const int c = Inset();
    m_pTile->SetViewPos(c, c, m_nTileWidth - 2 * c, m_nTileHeight - 2 * c);
    if (m_pShader) m_pShader->ShowVideoItem(0, m_pTile->GetUserId(), c, c, m_nTileWidth - 2 * c, m_nTileHeight - 2 * c);
  } else {
    m_pShowVideoOption->SetToolTip(ci->GetLangText(20118).c_str());
    if (m_pSpeakerLabel) m_pSpeakerLabel->SetVisible(true);
    _UnSubscribeVideo(m_pTile);
    const int label = m_pSpeakerLabel ? m_pSpeakerLabel->GetFixedHeight() : 0;
    rc.top = rc.bottom - (label + bar);
    PlaceInWorkArea(rc);
  }
  if (m_pShader) m_pShader->UpdateSpeakingBorder(m_nSpeakerUserId);
}

void qevMinVideoFrame::_SubscribeCurrentPageVideo() {
  if (!m_pShowVideoOption) return;
  LOGI << "_SubscribeCurrentPageVideo";
  auto ci = CommonInfo::GetInstance();
  if (!m_pShowVideoOption->IsSelected()) {
    UnSubscribeAllTiles();
    return;
  }
  // The first subscription asks the profile of the picked user; UpdateLayout corrects it.
  uint64_t big = ci->GetBigPictureUserId();
  uint64_t picked = PickShownUser();
  SubscribeTile(m_pTile, big != 0 ? big : picked, ci->GetVideoSubscribeProfile(picked));
}

void qevMinVideoFrame::UnSubscribeAllTiles() {
  for (auto* tile : m_vecTiles) _UnSubscribeVideo(tile);
}

uint64_t qevMinVideoFrame::PickShownUser() {
  if (!m_pMainWnd) return 0;
  auto members = m_pMainWnd->GetMemberListInfo();
  if (!members) return 0;
  if (m_nSpeakerUserId != 0) return m_nSpeakerUserId;
  if (members->GetOnlineCount() == 1) return CommonInfo::GetInstance()->GetSelfUserId();
  return members->GetFirstRemoteUserId();
}

void qevMinVideoFrame::SubscribeTile(qevParticipateVideoView* tile, uint64_t userId, int profile) {
  if (!tile) return;
  tile->ReSubscribeVideo(userId, OrvoMeetEngine::GetInstance()->GetVideoStreamId(userId), profile, false);
}

void qevMinVideoFrame::_UnSubscribeVideo(qevParticipateVideoView* tile) {
  if (tile) tile->UnsubscribeVideo("qevMinVideoFrame::_UnSubscribeVideo");
}

void qevMinVideoFrame::UpdateSpeakerLabel() {
  if (m_nSpeakerUserId == 0) {
    if (m_pSpeakerLabel) m_pSpeakerLabel->SetText(CommonInfo::GetInstance()->GetLangText(20115).c_str());
    return;
  }
  std::wstring name;
  auto members = m_pMainWnd ? m_pMainWnd->GetMemberListInfo() : nullptr;
  if (MemberInfo* m = members ? members->FindUser(m_nSpeakerUserId) : nullptr) name = qev::frame::Utf8ToWide(m->Name);
  std::wstring text = qev::frame::CutChars(qev::frame::FormatLang(20116, {name}), kSpeakerTextChars);
  if (m_pSpeakerLabel) {
    m_pSpeakerLabel->SetText(text.c_str());
    m_pSpeakerLabel->SetToolTip(text.c_str());
  }
}

void qevMinVideoFrame::UpdateActiveSpeakers(std::vector<uint64_t> speakers) {
  if (!m_pShowVideoOption) return;
  const uint64_t fixed = CommonInfo::GetInstance()->GetSpeakerViewUserId();
  uint64_t speaker = 0;
  for (uint64_t id : speakers)
    if (id != fixed) {
      speaker = id;
      break;
    }
  if (speaker == m_nSpeakerUserId) return;
  m_nSpeakerUserId = speaker;
  UpdateSpeakerLabel();
  if (::IsWindowVisible(m_hWnd) && m_pShowVideoOption->IsSelected()) {
    _SubscribeCurrentPageVideo();
    UpdateLayout();
  }
}

void qevMinVideoFrame::UserLeave(uint64_t userId) {
  if (!m_pShowVideoOption || !m_pTile) return;
  if (userId == m_nSpeakerUserId) {
    m_nSpeakerUserId = 0;
    UpdateSpeakerLabel();
  }
  if (m_pShowVideoOption->IsSelected() && m_pTile->GetUserId() == userId) {
    _SubscribeCurrentPageVideo();
    UpdateLayout();
  }
}

void qevMinVideoFrame::UpdateUserVideoStates(uint64_t userId, bool open) {
  if (m_pTile && m_pTile->GetUserId() == userId) {
    if (!open) {
      _UnSubscribeVideo(m_pTile);
      m_pTile->SetUserId(userId);
    } else if (m_nUserStyle != 1) {
      m_pTile->ShowView(true);
      SubscribeTile(m_pTile, userId, CommonInfo::GetInstance()->GetVideoSubscribeProfile(userId));
    }
  }
  if (m_pShader) m_pShader->SetItemVideoOpen(userId, open);
}

void qevMinVideoFrame::UpdateUserAudioStates(uint64_t userId, bool open) {
  if (m_pShader) m_pShader->SetItemAudioOpen(userId, open);
}

void qevMinVideoFrame::UpdateUserName(uint64_t userId, const std::string& utf8Name) {
  if (userId == m_nSpeakerUserId) UpdateSpeakerLabel();
  if (m_pShader) m_pShader->SetItemName(userId, utf8Name);
}
