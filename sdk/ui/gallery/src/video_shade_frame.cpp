#include "qevgallery/video_shade_frame.h"

#include <qevframe/base_wnd.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/sdk_log.h>

#include <cmath>

#include "qevgallery/member_more_menu.h"
#include "qevgallery/shade_item.h"

namespace {
qevVideoShadeItem* AsItem(DuiLib::CControlUI* c) {
  return c ? static_cast<qevVideoShadeItem*>(c->GetInterface(L"VideoShadeItem")) : nullptr;
}
}  // namespace

void qevVideoShadeFrame::InitWindow() {
  if (!m_main) return;
  RECT rc{};
  if (!::GetClientRect(m_main->GetMainHwnd(), &rc)) return;
  ::AdjustWindowRect(&rc, 0, FALSE);
  m_pContainer = static_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"containerMgr"));
  m_pPageInfo = m_pm.FindControl(L"split_page_info");
  if (m_pPageInfo) m_pPageInfo->SetVisible(false);
  AdjustPosition(rc.left, rc.top, rc.right, rc.bottom);
  m_pMainItem = CreateItem(false);
  if (m_pMainItem) m_pMainItem->SetGalleryMainItem(true);
  m_vecMainItems.push_back(m_pMainItem);
  m_vecMainItems.push_back(CreateItem(false));
  m_pShareItem = CreateItem(false);
  if (m_pShareItem) m_pShareItem->SetAttribute(L"videoonbkcolor", L"#00000000");
  ::SetWindowLongW(m_hWnd, GWL_STYLE, ::GetWindowLongW(m_hWnd, GWL_STYLE) & ~LONG(WS_CAPTION));
  CreateMemberMenu();
}

LRESULT qevVideoShadeFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CLOSE && !(wParam == 1 && lParam == 1)) {
    // A stray close (Alt+F4 on the overlay) asks about ending the meeting instead.
    if (m_main) m_main->ShowEndMeetingWidget(true);
    return 0;
  }
  if (uMsg == WM_TIMER && wParam == kHoverTimer) OnHoverTimer();
  return CBaseShader::HandleMessage(uMsg, wParam, lParam);
}

void qevVideoShadeFrame::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  const std::wstring name = msg.pSender->GetName().GetData();
  if (name == L"btn_more_menu") {
    ShowMemberMenu(msg.pSender);
    return;
  }
  bool focus = name == L"btn_cancel_focus";
  if (!focus && name != L"btn_cancel_select") return;
  auto* item = reinterpret_cast<qevVideoShadeItem*>(msg.pSender->GetTag());
  if (!item) return;
  uint64_t userId = item->GetUserId();
  if (focus) {
    item->SetCancelFocusVisible(false);
    qevUIMsgCenter::GetInstance().SendMsg(132119, &userId, 1, true, 0);
  } else {
    item->SetCancelSelectVisible(false);
    qevUIMsgCenter::GetInstance().SendMsg(132118, &userId, 0, true, 0);
  }
}

void qevVideoShadeFrame::AdjustPosition(int left, int top, int right, int bottom) {
  if (!m_main) return;
  HWND owner = m_main->GetMainHwnd();
  RECT client{};
  if (!::GetClientRect(owner, &client)) return;
  const int b = int(std::ceil(32 * GetDpiScale()));
  RECT box = m_main->GetSizeBox();
  POINT origin{client.left + box.left, client.top + box.top};
  ::ClientToScreen(owner, &origin);
  const int width = right - left, height = bottom - top - 2 * b;
  ::SetWindowPos(m_hWnd, nullptr, origin.x, origin.y + 2 * b, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  if (m_pPageInfo)
    m_pPageInfo->SetFixedXY({(width - m_pPageInfo->GetFixedWidth()) / 2, height - b - m_pPageInfo->GetFixedHeight()});
}

qevVideoShadeItem* qevVideoShadeFrame::CreateItem(bool doubleClick) {
  if (!m_pContainer) return nullptr;
  DuiLib::CControlUI* control = CreateShadeItem();
  qevVideoShadeItem* item = AsItem(control);
  if (!item) {
    if (control) {
      m_items.erase(control);
      delete control;
    }
    return nullptr;
  }
  item->SetUserInfo(&m_pm);
  item->SetFixedXY({0, 0});
  item->SetAttribute(L"float", L"true");
  item->SetFixedBackground(CommonInfo::GetInstance()->GetZero());
  item->SetDoubleClickEnabled(doubleClick);
  item->SetAttribute(L"borderpadding", L"1,1,1,1");
  m_pContainer->Add(item);
  return item;
}

void qevVideoShadeFrame::ClearUserItems() {
  m_mapUserItems.clear();
  if (m_pPageInfo) m_pPageInfo->SetVisible(false);
}

void qevVideoShadeFrame::Fill(qevVideoShadeItem* item, uint64_t userId, const RECT& rc) {
  if (!item) return;
  int quality = GetUserNetworkQuality(userId);
  _ShowVideoItem(item, userId, rc.left, rc.top, rc.right, rc.bottom, quality);
  m_mapUserItems[userId].insert(item);
}

void qevVideoShadeFrame::CancelButtons(qevVideoShadeItem* item, uint64_t userId) {
  if (!item) return;
  auto ci = CommonInfo::GetInstance();
  item->SetCancelFocusVisible(ci->IsHost() && ci->GetMainVideoUserId() == userId);
  item->SetCancelSelectVisible(ci->GetBigPictureUserId() == userId);
}

void qevVideoShadeFrame::ShowSpeakerStripItem(size_t index, uint64_t userId, const RECT& rc) {
  while (m_vecSpeakerItems.size() <= index) m_vecSpeakerItems.push_back(CreateItem(true));
  Fill(m_vecSpeakerItems[index], userId, rc);
}

void qevVideoShadeFrame::ShowGalleryItem(size_t index, uint64_t userId, const RECT& rc) {
  while (m_vecGalleryItems.size() <= index) m_vecGalleryItems.push_back(CreateItem(false));
  Fill(m_vecGalleryItems[index], userId, rc);
}

void qevVideoShadeFrame::ShowMainListItem(size_t index, uint64_t userId, const RECT& rc) {
  if (index >= 2 || index >= m_vecMainItems.size()) return;
  Fill(m_vecMainItems[index], userId, rc);
  CancelButtons(m_vecMainItems[index], userId);
}

void qevVideoShadeFrame::ShowMainItem(uint64_t userId, const RECT& rc) {
  Fill(m_pMainItem, userId, rc);
  CancelButtons(m_pMainItem, userId);
}

void qevVideoShadeFrame::ShowCustomizeItem(uint64_t userId, const RECT& rc, size_t index, size_t count, bool speaking) {
  while (m_vecCustomizeItems.size() < count) m_vecCustomizeItems.push_back(CreateItem(false));
  if (index >= m_vecCustomizeItems.size()) return;
  qevVideoShadeItem* item = m_vecCustomizeItems[index];
  Fill(item, userId, rc);
  if (item) item->SetSpeakingBorder(speaking);
}

void qevVideoShadeFrame::ShowShareItem(uint64_t userId, const RECT& rc) {
  if (!m_pShareItem) return;
  if (userId != 0) {
    int quality = GetUserNetworkQuality(userId);
    _ShowVideoItem(m_pShareItem, userId, rc.left, rc.top, rc.right, rc.bottom, quality);
    m_pShareItem->SetVideoOpen(true);
    m_mapUserItems[userId].insert(m_pShareItem);
  } else if (uint64_t shown = m_pShareItem->GetUserId(); shown != 0) {
    if (auto it = m_mapUserItems.find(shown); it != m_mapUserItems.end()) it->second.erase(m_pShareItem);
    m_pShareItem->SetUserId(0);
    m_pShareItem->SetVisible(false);
  }
  if (m_nViewMode == 3) {
    m_pShareItem->SetAttribute(L"borderpadding", L"2,2,2,2");
    m_pShareItem->SetAttribute(L"videoShadeBorder", L"2");
    m_pShareItem->SetAttribute(L"inset", L"2,2,2,2");
  } else {
    m_pShareItem->SetAttribute(L"borderpadding", L"1,1,1,1");
  }
}

bool qevVideoShadeFrame::ShowsUser(qevVideoShadeItem* item, uint64_t userId) const {
  if (!item) return false;
  auto it = m_mapUserItems.find(userId);
  return it != m_mapUserItems.end() && it->second.count(item);
}

void qevVideoShadeFrame::UpdateSpeakingBorder(uint64_t speakerId, bool mainOnly) {
  for (auto* item : m_setSpeakingItems) item->SetSpeakingBorder(false);
  if (speakerId == 0) {
    m_setSpeakingItems.clear();
    return;
  }
  auto mark = [&](qevVideoShadeItem* item) {
    item->SetSpeakingBorder(true);
    m_setSpeakingItems.insert(item);
  };
  auto mainCheck = [&] {
    if (ShowsUser(m_pMainItem, speakerId)) mark(m_pMainItem);
  };
  if (m_nViewMode == 2 || mainOnly) {
    mainCheck();
    return;
  }
  if (m_nViewMode == 1) {
    for (auto* item : m_vecGalleryItems)
      if (ShowsUser(item, speakerId)) {
        mark(item);
        break;
      }
    mainCheck();
  } else if (m_nViewMode == 0) {
    for (auto* item : m_vecSpeakerItems)
      if (ShowsUser(item, speakerId)) {
        mark(item);
        break;
      }
  }
}

void qevVideoShadeFrame::ResetUnusedItems() {
  std::set<qevVideoShadeItem*> used;
  for (auto& [user, items] : m_mapUserItems) used.insert(items.begin(), items.end());
  for (auto* control : m_items)
    if (auto* item = AsItem(control); item && !used.count(item)) item->Reset();
}

void qevVideoShadeFrame::HideSpeakerItem(uint64_t userId) {
  for (auto* item : m_vecSpeakerItems)
    if (ShowsUser(item, userId)) {
      LOGI << "hide speaker item:" << userId;
      item->SetVisible(false);
      return;
    }
}

void qevVideoShadeFrame::UpdateUserAudioState(uint64_t userId, bool open) {
  auto it = m_mapUserItems.find(userId);
  if (it == m_mapUserItems.end()) return;
  for (auto* item : it->second) item->SetAudioOpen(open);
  if (auto* menu = dynamic_cast<qevMemberMoreMenu*>(m_memberMenu)) menu->UpdateAudioItem(userId, open);
}

void qevVideoShadeFrame::UpdateUserVideoState(uint64_t userId, bool open) {
  auto it = m_mapUserItems.find(userId);
  if (it == m_mapUserItems.end()) return;
  for (auto* item : it->second)
    if (item != m_pShareItem) item->SetVideoOpen(open);
  if (auto* menu = dynamic_cast<qevMemberMoreMenu*>(m_memberMenu)) menu->UpdateVideoItem(userId, open);
}

void qevVideoShadeFrame::UpdateUserName(uint64_t userId, const std::string& utf8Name) {
  std::vector<const std::vector<qevVideoShadeItem*>*> lists;
  switch (m_nViewMode) {
    case 0: lists = {&m_vecSpeakerItems, &m_vecMainItems}; break;
    case 1: lists = {&m_vecGalleryItems}; break;
    case 2: lists = {&m_vecMainItems}; break;
    case 3: lists = {&m_vecCustomizeItems}; break;
    default: break;
  }
  for (auto* list : lists)
    for (auto* item : *list)
      if (ShowsUser(item, userId)) {
        item->SetUserName(utf8Name);
        break;
      }
  if (ShowsUser(m_pMainItem, userId)) m_pMainItem->SetUserName(utf8Name);
}

int qevVideoShadeFrame::GetUserNetworkQuality(uint64_t userId) {
  auto members = m_main ? m_main->GetMemberListInfo() : nullptr;
  MemberInfo* m = members ? members->FindUser(userId) : nullptr;
  return m ? m->NetworkQuality : 4;
}

void qevVideoShadeFrame::ClearShareMarks(const std::vector<qevVideoShadeItem*>& items) {
  for (auto* item : items)
    if (item) item->SetShareMark(4);
}

void qevVideoShadeFrame::UpdateShareMark() {
  auto ci = CommonInfo::GetInstance();
  uint64_t sharer = ci->GetShareUserId();
  if (auto it = m_mapUserItems.find(sharer); it != m_mapUserItems.end() && !it->second.empty()) {
    for (auto* item : it->second) item->SetShareMark(ci->GetShareState());
    return;
  }
  if (m_nViewMode == 0) ClearShareMarks(m_vecSpeakerItems);
  if (m_nViewMode == 1) ClearShareMarks(m_vecGalleryItems);
  ClearShareMarks(m_vecMainItems);
}

void qevVideoShadeFrame::UpdateAudioLevels(const qevAudioLevelRecord* records, int count) {
  if (!records) return;
  for (int i = 0; i < count; ++i)
    if (auto it = m_mapUserItems.find(records[i].userId); it != m_mapUserItems.end())
      for (auto* item : it->second) item->SetAudioLevel(records[i].level);
}

void qevVideoShadeFrame::UpdateNetworkQualities(const qevNetworkQualityRecord* records, int count) {
  if (!records) return;
  auto members = m_main ? m_main->GetMemberListInfo() : nullptr;
  for (int i = 0; i < count; ++i) {
    auto it = m_mapUserItems.find(records[i].userId);
    if (it == m_mapUserItems.end()) continue;
    if (members) members->SetUserNetworkQuality(records[i].userId, records[i].quality);
    for (auto* item : it->second) item->SetNetworkQuality(records[i].quality);
  }
}

void qevVideoShadeFrame::UpdateFocusMark() {
  CBaseShader::UpdateFocusMark();
  auto ci = CommonInfo::GetInstance();
  for (auto* item : m_vecMainItems)
    if (item) item->SetCancelFocusVisible(ci->IsHost() && ci->GetMainVideoUserId() == item->GetUserId());
}

DuiLib::CControlUI* qevVideoShadeFrame::FindItemUnderCursor(uint64_t userId) {
  auto it = m_mapUserItems.find(userId);
  if (it == m_mapUserItems.end()) return nullptr;
  POINT pt{};
  ::GetCursorPos(&pt);
  ::ScreenToClient(m_hWnd, &pt);
  for (auto* item : it->second) {
    RECT rc = item->GetPos();
    if (item->IsVisible() && pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom) return item;
  }
  return nullptr;
}
