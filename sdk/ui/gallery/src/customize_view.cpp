#include "qevgallery/customize_view.h"

#include <helpers/log.h>
#include <helpers/text.h>
#include <helpers/window.h>
#include <qevframe/frame_hooks.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/orvo_meet_engine.h>

#include <algorithm>
#include <cwchar>

#include "qevgallery/customize_float_view.h"
#include "qevgallery/participate_video_view.h"
#include "qevgallery/share_view.h"
#include "qevgallery/video_geometry.h"
#include "qevgallery/video_shade_frame.h"

// ---- background ----

void CViewFrameBkLayout::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (pstrName && std::wcscmp(pstrName, L"rectcolor") == 0) {
    const wchar_t* v = pstrValue ? pstrValue : L"";
    if (*v == L'#') ++v;
    m_dwRectColor = DWORD(std::wcstoul(v, nullptr, 16));
    Invalidate();
    return;
  }
  CVerticalLayoutUI::SetAttribute(pstrName, pstrValue);
}

void CViewFrameBkLayout::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  CVerticalLayoutUI::PaintBkColor(canvas);
  for (const RECT& rc : m_rects) DuiLib::CRenderEngine::DrawColor(canvas, rc, m_dwRectColor);
}

// ---- window ----

qevCustomizeView::qevCustomizeView(HWND /*frame*/) {
  RegisterMsg(132113);
  RegisterMsg(132107);
  RegisterMsg(132108);
}

qevCustomizeView::~qevCustomizeView() {
  UnregisterAllMsg();
  Reset();
  for (qevParticipateVideoView* tile : m_tilePool) DestroyAndDeleteWindow(tile);
  m_tilePool.clear();
  m_tiles.clear();
  // The share window and the companion end with the view.
  DestroyAndDeleteWindow(m_pShareView);
  m_pShareView = nullptr;
  DestroyAndDeleteWindow(m_pFloatView);
  m_pFloatView = nullptr;
}

DuiLib::CControlUI* qevCustomizeView::CreateControl(LPCTSTR pstrClass) {
  if (pstrClass && std::wcscmp(pstrClass, L"ViewFrameBKLayout") == 0) return new CViewFrameBkLayout();
  return nullptr;
}

void qevCustomizeView::InitWindow() {
  m_pBkLayout = static_cast<CViewFrameBkLayout*>(m_pm.FindControl(L"bklayout"));
  m_pShareLabel = m_pm.FindControl(L"label_share");
  m_pAudioLabel = m_pm.FindControl(L"label_audio");
  auto info = CommonInfo::GetInstance();
  if (m_pShareLabel) m_pShareLabel->SetText(info->GetLangText(180).c_str());
  if (m_pAudioLabel) m_pAudioLabel->SetText(info->GetLangText(181).c_str());
}

LRESULT qevCustomizeView::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_TIMER && wParam == UINT_PTR(m_nPollTimerId)) {
    PollTick(true);
    return 0;
  }
  if (uMsg == WM_MOUSEMOVE) qevUIMsgCenter::GetInstance().SendMsg(132100, nullptr, 0, true, 0);
  if (uMsg == WM_SHOWWINDOW && m_pFloatView) {
    if (wParam == 0) ::ShowWindow(m_pFloatView->GetHWND(), SW_HIDE);
    else if (m_pFloatItem) ::ShowWindow(m_pFloatView->GetHWND(), SW_SHOWNOACTIVATE);
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevCustomizeView::OnMsg(int id, void*, intptr_t) {
  if (id == 132113) {
    if (!m_pShareView) return;
    if (CommonInfo::GetInstance()->GetShareState() == 1) m_pShareView->PauseShare();
    else m_pShareView->ResumeShare();
  } else if (id == 132107) {
    if (m_pFloatView && m_pFloatItem) ::ShowWindow(m_pFloatView->GetHWND(), SW_HIDE);
  } else if (id == 132108) {
    if (m_pFloatView && m_pFloatItem) ::ShowWindow(m_pFloatView->GetHWND(), SW_SHOWNOACTIVATE);
  }
}

void qevCustomizeView::SetShadeFrame(qevVideoShadeFrame* shade) {
  m_pShadeFrame = shade;
  if (m_pFloatView || !shade) return;
  m_pFloatView = new qevCustomizeFloatView(shade->GetHWND());
  m_pFloatView->Create(shade->GetHWND(), L"qevCustomizeFloatView", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_NOPARENTNOTIFY);
  ::ShowWindow(m_pFloatView->GetHWND(), SW_HIDE);
}

void qevCustomizeView::StartMode() {
  if (m_bStarted) return;
  LOGI << "[qevCustomizeView::StartMode]line:" << 244;
  m_bStarted = true;
  CreateTileWindows();
  CollectCandidates();
  SubscribeByMode(Voice);
  SubscribeByMode(Auto);
  SubscribeByMode(Fixed);
  PollTick(false);
  _SubscribeShare();
  Relayout(true);
  if (HasPollItems()) ::SetTimer(m_hWnd, UINT_PTR(m_nPollTimerId), UINT(GetPollIntervalMs()), nullptr);
  auto info = CommonInfo::GetInstance();
  info->SetCustomizeCommonMode(m_config.layoutKind != "Common");
  UpdateBackground();
  ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
  info->SetCustomizeViewFlag(GetContentItem() != nullptr);
}

void qevCustomizeView::StopMode() {
  if (HasPollItems()) ::KillTimer(m_hWnd, UINT_PTR(m_nPollTimerId));
  m_bStarted = false;
  m_gridColumns = m_gridRows = 0;
  m_pollInterval = 0;
  m_tiles.clear();
  for (qevParticipateVideoView* tile : m_tilePool) {
    tile->UnsubscribeVideo("qevCustomizeView::StopMode");
    tile->SetUserId(0);
  }
  if (m_pFloatItem && m_pFloatItem->GetMode() != Content && m_pFloatView) m_pFloatView->UnsubscribeVideo();
  if (m_shareUserId != 0) UnsubscribeShare(m_shareUserId);
  m_shareUserId = 0;
  m_currentSpeaker = 0;
  m_activeSpeakers.clear();
  m_waitingUsers.clear();
  m_pinnedUsers.clear();
  if (m_pFloatView) ::ShowWindow(m_pFloatView->GetHWND(), SW_HIDE);
  Reset();
  if (m_pShadeFrame) {
    m_pShadeFrame->ClearUserItems();
    m_pShadeFrame->ResetUnusedItems();
  }
  if (m_pBkLayout) m_pBkLayout->ClearRects();
  if (m_pAudioLabel) m_pAudioLabel->SetVisible(false);
  if (m_pShareLabel) m_pShareLabel->SetVisible(false);
  for (auto* label : m_noUserLabels) label->SetVisible(false);
  ::ShowWindow(m_hWnd, SW_HIDE);
  auto info = CommonInfo::GetInstance();
  info->SetCustomizeViewFlag(false);
  info->SetCustomizeCommonMode(false);
  LOGI << "[qevCustomizeView::StopMode]line:" << 141;
}

void qevCustomizeView::CreateTileWindows() {
  // One tile window a rectangle, up to what a gallery page shows: the layout comes from the host,
  // and rectangles past the last tile stay empty (they take no member).
  const size_t tiles = std::min<size_t>(m_items.size(), qev::gallery::kMaxGalleryTiles);
  while (tiles > m_tilePool.size()) {
    auto* tile = new qevParticipateVideoView(0);
    m_tilePool.push_back(tile);
    tile->SetRenderMode(CommonInfo::GetInstance()->GetZero());
    tile->Create(m_hWnd, L"customview", WS_CHILD | WS_CLIPCHILDREN, WS_EX_NOPARENTNOTIFY);
    tile->SetDoubleClickEnabled(false);
  }
  m_tiles.clear();
  auto pos = m_tilePool.begin();
  for (auto& [id, item] : m_items) {
    if (item->GetMode() != Content) {
      if (pos == m_tilePool.end()) continue;
      qevParticipateVideoView* tile = *pos++;
      m_tiles[id] = tile;
      ::SetWindowTextA(tile->GetHWND(), ("customize view " + std::to_string(id)).c_str());
    } else if (!m_pShareView) {
      m_pShareView = new qevMeetingShareViewWidget(nullptr, true);
      m_pShareView->SetAllowPan(true);
      m_pShareView->Create(m_hWnd, L"customize share wnd", WS_CHILD, WS_EX_NOPARENTNOTIFY);
      m_pShareView->ReconstructRenderWnd();
      ::ShowWindow(m_pShareView->GetHWND(), SW_HIDE);
    }
  }
  if (m_pFloatItem && m_pFloatView) m_pFloatView->Reset();
  const size_t autos = std::min<size_t>(ItemsOfMode(Auto).size(), qev::gallery::kMaxGalleryTiles);
  while (autos > m_noUserLabels.size()) CreateNoUserLabel();
}

void qevCustomizeView::CreateNoUserLabel() {
  auto* label = new DuiLib::CLabelUI();
  if (m_pBkLayout) m_pBkLayout->Add(label);
  label->SetAttribute(L"bkimage", L"autopng='true' file='skin/images/nouser.png' dest='0,0,50,50' xalign='0' yalign='0'");
  label->SetAttribute(L"float", L"true");
  label->SetAttribute(L"align", L"center");
  label->SetAttribute(L"valign", L"center");
  label->SetAttribute(L"font", L"13");
  label->SetText(CommonInfo::GetInstance()->GetLangText(20029).c_str());
  label->SetAttribute(L"textpadding", L"0,50,0,4");
  label->SetAttribute(L"textcolor", L"#FF999999");
  label->SetVisible(false);
  m_noUserLabels.push_back(label);
}

RECT qevCustomizeView::Area() const {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  return LayoutArea(client);
}

void qevCustomizeView::PlaceLabel(DuiLib::CControlUI* label, const RECT& rc) {
  label->SetFixedXY({rc.left, rc.top});
  label->SetFixedWidth(rc.right - rc.left);
  label->SetFixedHeight(rc.bottom - rc.top);
}

void qevCustomizeView::Relayout(bool bPlaceFloat) {
  if (!m_bStarted || m_items.empty()) return;
  const RECT area = Area();
  std::vector<CVirtualRect*> all;
  for (auto& [id, item] : m_items) all.push_back(item.get());
  if (m_pFloatItem) all.push_back(m_pFloatItem.get());
  PlaceCustomizeItems(area.left, area.top, area.right, area.bottom, all);
  if (m_pShadeFrame) m_pShadeFrame->ClearUserItems();
  size_t i = 0;
  const size_t n = m_tiles.size();
  for (auto& [id, tile] : m_tiles) {
    auto it = m_items.find(id);
    qevCustomizeViewItem* item = it == m_items.end() ? nullptr : it->second.get();
    if (!item || !tile || item->GetUserId() == 0) continue;
    const RECT rc = item->GetRect();
    tile->SetViewPos(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    if (m_pShadeFrame) m_pShadeFrame->ShowCustomizeItem(item->GetUserId(), rc, i, n, item->GetMode() == Voice);
    ++i;
  }
  qevCustomizeViewItem* content = GetContentItem();
  if (content && content != m_pFloatItem.get() && m_pShareView) {
    const RECT rc = content->GetRect();
    m_pShareView->MoveToRect(rc.left, rc.top, rc.right, rc.bottom);
    if (m_pShadeFrame) m_pShadeFrame->ShowShareItem(content->GetUserId(), rc);
  }
  if (bPlaceFloat && m_pFloatItem && m_pFloatView) {
    m_pFloatView->SetItem(*m_pFloatItem);
    const RECT rc = m_pFloatItem->GetRect();
    m_pFloatView->MoveToRect(rc.left, rc.top, rc.right, rc.bottom);
    ::ShowWindow(m_pFloatView->GetHWND(), SW_SHOWNOACTIVATE);
  }
  const auto& autos = ItemsOfMode(Auto);
  for (size_t k = 0; k < autos.size() && k < m_noUserLabels.size(); ++k) {
    PlaceLabel(m_noUserLabels[k], autos[k]->GetRect());
    m_noUserLabels[k]->SetVisible(autos[k]->GetUserId() == 0);
  }
  if (qevCustomizeViewItem* voice = GetVoiceItem(); voice && m_pAudioLabel)
    m_pAudioLabel->SetVisible(voice->GetUserId() == 0);
  if (m_pShadeFrame) m_pShadeFrame->ResetUnusedItems();
}

void qevCustomizeView::UpdateBackground() {
  if (m_pBkLayout) {
    m_pBkLayout->ClearRects();
    std::list<RECT> rects;
    for (auto& [id, item] : m_items) rects.push_back(item->GetRect());
    m_pBkLayout->AddRects(rects);
  }
  qevCustomizeViewItem* content = GetContentItem();
  if (content && content != m_pFloatItem.get() && m_pShareLabel) {
    m_pShareLabel->SetVisible(true);
    PlaceLabel(m_pShareLabel, content->GetRect());
  } else if (m_pShareLabel) {
    m_pShareLabel->SetVisible(false);
  }
  qevCustomizeViewItem* voice = GetVoiceItem();
  if (voice && voice != m_pFloatItem.get() && m_pAudioLabel) {
    m_pAudioLabel->SetVisible(true);
    PlaceLabel(m_pAudioLabel, voice->GetRect());
  } else if (m_pAudioLabel) {
    m_pAudioLabel->SetVisible(false);
  }
}

void qevCustomizeView::LayoutCurrentPage() {
  Relayout(false);
  UpdateBackground();
  if (!m_pFloatItem || !m_pFloatView) return;
  RECT rc = m_pFloatItem->GetRect();
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  ClampRectToBounds(client.left, client.top, client.right, client.bottom, rc);
  m_pFloatView->MoveToRect(rc.left, rc.top, rc.right, rc.bottom);
}

void qevCustomizeView::MoveFloatView() {
  if (!m_pFloatItem || !m_pFloatView) return;
  const RECT rc = m_pFloatItem->GetRect();
  m_pFloatView->MoveToRect(rc.left, rc.top, rc.right, rc.bottom);
}

HWND qevCustomizeView::GetFloatVideoHWND() const { return m_pFloatView ? m_pFloatView->GetTopWindow() : nullptr; }

void qevCustomizeView::SetShareViewScale(int scale) {
  if (m_pShareView) m_pShareView->SetViewScale(scale);
  if (m_pFloatView) m_pFloatView->SetShareViewScale(scale);
}

// ---- members ----

uint64_t qevCustomizeView::GetCurrentSpeaker() {
  m_currentSpeaker = m_activeSpeakers.empty() ? 0 : m_activeSpeakers.front();
  return m_currentSpeaker;
}

qevParticipateVideoView* qevCustomizeView::TileOf(qevCustomizeViewItem* item) const {
  auto it = m_tiles.find(item->GetLayoutId());
  return it == m_tiles.end() ? nullptr : it->second;
}

void qevCustomizeView::_SubscribeVideo(qevCustomizeViewItem* item) {
  if (!item || item->GetMode() == Content) return;
  const bool floating = item == m_pFloatItem.get();
  qevParticipateVideoView* tile = nullptr;
  if (!floating) {
    tile = TileOf(item);
    if (!tile) return;
  }
  uint64_t u = item->GetUserId();
  if (item->GetMode() == Voice) {
    u = GetCurrentSpeaker();
    item->SetUserId(u);
  } else if (item->GetMode() == Auto) {
    if (m_waitingUsers.empty()) {
      u = 0;
      if (tile) {
        tile->UnsubscribeVideo("qevCustomizeView::_SubscribeVideo");
        tile->SetUserId(0);
      } else if (m_pFloatView) {
        m_pFloatView->UnsubscribeVideo();
      }
    } else {
      u = m_waitingUsers.begin()->userId;
      m_waitingUsers.erase(m_waitingUsers.begin());
    }
    item->SetUserId(u);
  }
  if (u != 0 && qev::frame::AskMember(u)) {
    if (tile) {
      tile->ReSubscribeVideo(u, OrvoMeetEngine::GetInstance()->GetVideoStreamId(u), item->GetProfile(), false);
    } else if (m_pFloatView) {
      m_pFloatView->SubscribeVideo(u, item->GetProfile());
      item->SetUserId(u);
    }
  }
  if (floating && m_pFloatView && item->GetUserId() == 0) {
    m_pFloatView->SetItem(*item);
    const RECT area = Area();
    PlaceCustomizeItems(area.left, area.top, area.right, area.bottom, {item});
    const RECT rc = item->GetRect();
    m_pFloatView->MoveToRect(rc.left, rc.top, rc.right, rc.bottom);
  }
}

void qevCustomizeView::_UnSubScribeVideo(qevCustomizeViewItem* item) {
  if (!item || item->GetMode() == Content) return;
  if (item != m_pFloatItem.get()) {
    qevParticipateVideoView* tile = TileOf(item);
    if (!tile) return;
    tile->UnsubscribeVideo("qevCustomizeView::_UnSubScribeVideo");
  }
  if (item->GetMode() == Auto || item->GetMode() == Voice) item->SetUserId(0);
}

void qevCustomizeView::ReSubscribeItem(qevCustomizeViewItem* item) {
  _UnSubScribeVideo(item);
  _SubscribeVideo(item);
}

void qevCustomizeView::SubscribeByMode(int32_t mode) {
  if (mode == Poll || mode == Content) return;
  for (auto& [id, tile] : m_tiles) {
    if (!tile) continue;
    auto it = m_items.find(id);
    if (it != m_items.end() && it->second->GetMode() == mode) _SubscribeVideo(it->second.get());
  }
  if (m_pFloatItem && m_pFloatView && m_pFloatItem->GetMode() == mode) _SubscribeVideo(m_pFloatItem.get());
}

void qevCustomizeView::CollectCandidates() {
  m_waitingUsers.clear();
  IQevMainWindow* main = qev::frame::AskMainWindow();
  auto members = main ? main->GetMemberListInfo() : nullptr;
  if (!members) return;
  for (MemberInfo* m : members->Self())
    if (m && m->Status == 1 && !m_pinnedUsers.count(m->Id)) m_waitingUsers.insert({m->Id, m->JoinTime});
}

// Each step gives rectangle i of a policy member (cursor + i) mod count, then moves the cursor on
// by one: every rectangle shows a different member while the list allows.
void qevCustomizeView::PollTick(bool bRelayout) {
  if (!m_bStarted) return;
  bool floatMoved = false;
  for (CustomizePollPolicy& policy : m_pollPolicies) {
    if (policy.m_layoutIds.empty() || policy.m_userIds.empty()) continue;
    const size_t count = policy.m_userIds.size();
    for (size_t i = 0; i < policy.m_layoutIds.size(); ++i) {
      const uint64_t u = policy.m_userIds[(policy.m_cursor + i) % count];
      qevCustomizeViewItem* item = FindItemByLayoutId(policy.m_layoutIds[i]);
      if (!item) continue;
      auto t = m_tiles.find(policy.m_layoutIds[i]);
      if (t != m_tiles.end()) {
        if (t->second && t->second->GetUserId() != u)
          t->second->ReSubscribeVideo(u, OrvoMeetEngine::GetInstance()->GetVideoStreamId(u), item->GetProfile(), false);
      } else if (item == m_pFloatItem.get() && m_pFloatView && item->GetUserId() != u) {
        m_pFloatView->SubscribeVideo(u, 1);
        floatMoved = true;
      }
      item->SetUserId(u);
    }
    policy.m_cursor = uint32_t((policy.m_cursor + 1) % count);
  }
  if (bRelayout) Relayout(floatMoved);
}

void qevCustomizeView::OnUserJoined(uint64_t userId, uint64_t joinTime) {
  if (userId == 0) return;
  bool relaid = false, f = false;
  if (!m_pinnedUsers.count(userId)) {
    m_waitingUsers.insert({userId, joinTime});
    if (userId == CommonInfo::GetInstance()->GetHostId()) {
      if (qevCustomizeViewItem* voice = GetVoiceItem()) {
        _SubscribeVideo(voice);
        relaid = true;
      }
    }
    if (m_waitingUsers.size() <= 1) {
      qevCustomizeViewItem* target = nullptr;
      for (auto* item : ItemsOfMode(Auto))
        if (item->GetUserId() == 0) {
          target = item;
          break;
        }
      if (m_pFloatItem && m_pFloatItem->GetMode() == Auto && m_pFloatItem->GetUserId() == 0) {
        f = true;
        if (!target || m_pFloatItem->GetLayoutId() < target->GetLayoutId()) target = m_pFloatItem.get();
      }
      if (target) {
        _SubscribeVideo(target);
        relaid = true;
      }
    }
  } else {
    qevCustomizeViewItem* item = FindItemByUser(userId, Fixed);
    if (!item) item = FindItemByUser(userId, Poll);
    if (item) {
      _SubscribeVideo(item);
      relaid = true;
    }
  }
  if (relaid) Relayout(f);
}

void qevCustomizeView::UserLeave(uint64_t userId) {
  if (userId == 0) return;
  bool relaid = false, f = false;
  m_activeSpeakers.remove(userId);
  // By user id alone: the set is ordered by join time.
  auto w = std::find_if(m_waitingUsers.begin(), m_waitingUsers.end(),
                        [&](const CustomizeCandidate& c) { return c.userId == userId; });
  const bool waiting = w != m_waitingUsers.end();
  if (waiting) m_waitingUsers.erase(w);
  if (!waiting) {
    qevCustomizeViewItem* item = FindItemByUser(userId, Fixed);
    if (!item) item = FindItemByUser(userId, Poll);
    if (item) {
      _UnSubScribeVideo(item);
      relaid = true;
    } else if ((item = FindItemByUser(userId, Auto))) {
      ReSubscribeItem(item);
      relaid = true;
      f = item == m_pFloatItem.get();
    }
  }
  if (qevCustomizeViewItem* voice = FindItemByUser(userId, Voice)) {
    _SubscribeVideo(voice);
    relaid = true;
  }
  if (m_shareUserId == userId) {
    UnsubscribeShare(userId);
    m_shareUserId = 0;
    relaid = true;
  }
  if (relaid) Relayout(f);
}

void qevCustomizeView::UpdateActiveSpeakers(std::list<uint64_t> speakers) {
  m_activeSpeakers = std::move(speakers);
  if (m_activeSpeakers.empty()) return;
  if (qevCustomizeViewItem* voice = GetVoiceItem()) {
    _SubscribeVideo(voice);
    Relayout(false);
  }
}

void qevCustomizeView::UpdateUserAudioStates(uint64_t userId, bool bOpen) {
  m_activeSpeakers.remove(userId);
  if (m_pFloatItem && m_pFloatView) m_pFloatView->UpdateUserAudioStates(userId, bOpen);
  qevCustomizeViewItem* voice = GetVoiceItem();
  if (voice && voice->GetUserId() == userId && !bOpen) {
    _UnSubScribeVideo(voice);
    Relayout(false);
  }
}

void qevCustomizeView::UpdateUserVideoStates(uint64_t userId, bool bOpen) {
  for (auto& [id, tile] : m_tiles) {
    if (!tile || tile->GetUserId() != userId) continue;
    auto it = m_items.find(id);
    if (bOpen) {
      tile->SubscribeVideo(userId, it == m_items.end() ? 0 : it->second->GetProfile(), false);
    } else {
      tile->UnsubscribeVideo("qevCustomizeView::UpdateUserVideoStates");
      tile->SetUserId(userId);
    }
  }
  if (m_pFloatView && m_pFloatItem && m_pFloatItem->GetMode() != Content && m_pFloatItem->GetUserId() == userId) {
    m_pFloatView->SubscribeVideo(userId, m_pFloatItem->GetProfile());
    m_pFloatView->UpdateUserVideoStates(userId, bOpen);
  }
}

void qevCustomizeView::UpdateMeetingHost(uint64_t oldHost, uint64_t newHost) {
  if (qevCustomizeViewItem* voice = GetVoiceItem(); voice && m_currentSpeaker == oldHost) _SubscribeVideo(voice);
  Relayout(false);
  if (m_pFloatItem && m_pFloatView) m_pFloatView->UpdateMeetingHost(oldHost, newHost);
}

void qevCustomizeView::UpdateUserAudioLevels(const qevAudioLevelRecord* records, int count) {
  if (m_pFloatItem && m_pFloatView) m_pFloatView->UpdateUserAudioLevels(records, count);
}

void qevCustomizeView::UpdateUserNetWorkQuality(const qevNetworkQualityRecord* records, int count) {
  if (m_pFloatItem && m_pFloatView) m_pFloatView->UpdateUserNetWorkQuality(records, count);
}

void qevCustomizeView::UpdateUserName(uint64_t userId, std::string name) {
  if (m_pFloatItem && m_pFloatView) m_pFloatView->UpdateUserName(userId, std::move(name));
}

void qevCustomizeView::SubscribeUserShare(uint64_t, bool isWhiteboard) {
  if (!isWhiteboard) _SubscribeShare();
}

void qevCustomizeView::UnsubscribeUserShare(uint64_t userId, bool isWhiteboard) {
  if (isWhiteboard) return;
  UnsubscribeShare(userId);
  m_shareUserId = 0;
}

void qevCustomizeView::_SubscribeShare() {
  auto info = CommonInfo::GetInstance();
  qevCustomizeViewItem* content = GetContentItem();
  const uint64_t sharer = info->GetShareUserId();
  if (m_shareUserId != 0 || !content || sharer == 0 || !info->IsOtherSharing()) return;
  if (IsMultiMonitor() && info->IsDualDisplay()) {
    // Watched on the second screen: the rectangle names it, in wide text from the UTF-8 name.
    if (m_pShareLabel) {
      IQevMainWindow* main = qev::frame::AskMainWindow();
      auto members = main ? main->GetMemberListInfo() : nullptr;
      const std::string name = members ? members->GetUserName(sharer) : std::string();
      m_pShareLabel->SetText((L"\u5206\u5c4f\u7a97\u53e3\u6b63\u5728\u89c2\u770b" + Utf8ToUnicode(name) + L"\u7684\u5171\u4eab").c_str());
    }
    return;
  }
  if (info->IsWhiteboardShare()) return;
  if (content != m_pFloatItem.get()) {
    if (!m_pShareView) return;
    if (OrvoMeetEngine::GetInstance()->subscribeScreen(sharer, m_pShareView->GetRenderWnd()) != 0) return;
    m_shareUserId = sharer;
    content->SetUserId(sharer);
    if (MemberInfo* record = qev::frame::AskMember(sharer))
      LOGI << "[qevCustomizeView::_SubscribeShare]line:" << 504 << " id = " << sharer << " name = " << record->Name;
    const RECT rc = content->GetRect();
    m_pShareView->MoveToRect(rc.left, rc.top, rc.right, rc.bottom);
    ::ShowWindow(m_pShareView->GetHWND(), SW_SHOWNOACTIVATE);
  } else if (m_pFloatView) {
    m_shareUserId = sharer;
    content->SetUserId(sharer);
    m_pFloatView->SubscribeShare(sharer);
  }
}

void qevCustomizeView::UnsubscribeShare(uint64_t userId) {
  qevCustomizeViewItem* content = GetContentItem();
  if (!content) return;
  if (m_pShareLabel) m_pShareLabel->SetText(CommonInfo::GetInstance()->GetLangText(180).c_str());
  if (content != m_pFloatItem.get()) {
    OrvoMeetEngine::GetInstance()->unsubscribeScreen(userId);
    if (m_pShareView) ::ShowWindow(m_pShareView->GetHWND(), SW_HIDE);
    if (m_pShadeFrame) m_pShadeFrame->ShowShareItem(0, RECT{0, 0, 0, 0});
    content->SetUserId(0);
  } else if (m_pFloatView) {
    m_pFloatView->UnsubscribeShare(userId);
  }
}
