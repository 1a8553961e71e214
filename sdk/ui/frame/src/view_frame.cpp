#include "qevframe/view_frame.h"

#include <qevsdk/common_info.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/window_helpers.h>

#include <map>

#include "qevframe/kit_controls.h"
#include "qevframe/text_util.h"

using qev::frame::LangText;

// ---- collection ----

void qevBaseViewFrameCollection::AddViewFrame(qevBaseViewFrame* frame) { m_frames.insert(frame); }
size_t qevBaseViewFrameCollection::RemoveViewFrame(qevBaseViewFrame* frame) { return m_frames.erase(frame); }

#define QEV_FORWARD(call)          \
  for (auto* f : m_frames)         \
    if (f) f->call

void qevBaseViewFrameCollection::UpdateActiveSpeakers(const std::vector<uint64_t>& speakers) {
  QEV_FORWARD(UpdateActiveSpeakers(speakers));  // each frame gets its own copy
}
void qevBaseViewFrameCollection::OnMemeberLists(const std::vector<MemberInfo>& m) { QEV_FORWARD(OnMemeberLists(m)); }
void qevBaseViewFrameCollection::OnUserJoined(const MemberInfo& m) { QEV_FORWARD(OnUserJoined(m)); }
void qevBaseViewFrameCollection::UserLeave(uint64_t id) { QEV_FORWARD(UserLeave(id)); }
void qevBaseViewFrameCollection::onUpdateMeetingHostFlag(uint64_t a, uint64_t b) {
  QEV_FORWARD(onUpdateMeetingHostFlag(a, b));
}
void qevBaseViewFrameCollection::UpdateUserVideoStates(uint64_t id, bool open) {
  QEV_FORWARD(UpdateUserVideoStates(id, open));
}
void qevBaseViewFrameCollection::UpdateUserAudioStates(uint64_t id, bool open) {
  QEV_FORWARD(UpdateUserAudioStates(id, open));
}
void qevBaseViewFrameCollection::UpdateUserAudioLevels(const qevAudioLevelRecord* r, int n) {
  QEV_FORWARD(UpdateUserAudioLevels(r, n));
}
void qevBaseViewFrameCollection::UpdateUserName(uint64_t id, const std::string& name) {
  QEV_FORWARD(UpdateUserName(id, name));
}
void qevBaseViewFrameCollection::UpdateUserNetWorkQuality(const qevNetworkQualityRecord* r, int n) {
  QEV_FORWARD(UpdateUserNetWorkQuality(r, n));
}
void qevBaseViewFrameCollection::SubscribeUserShare(uint64_t id, int subscribe, bool whiteboard) {
  QEV_FORWARD(SubscribeUserShare(id, subscribe, whiteboard));
}
void qevBaseViewFrameCollection::UpdateMainVideoUser(uint64_t id) { QEV_FORWARD(UpdateMainVideoUser(id)); }
void qevBaseViewFrameCollection::UpdateSpeakerViewUser(uint64_t id) { QEV_FORWARD(UpdateSpeakerViewUser(id)); }

#undef QEV_FORWARD

// ---- overlay base ----

qevShadeItemApi* ShadeItemOf(DuiLib::CControlUI* control) {
  return control ? static_cast<qevShadeItemApi*>(control->GetInterface(L"ShadeItem")) : nullptr;
}

bool ShowsSharedContent(DuiLib::CControlUI* item, uint64_t userId) {
  auto* api = ShadeItemOf(item);
  if (!api) return false;
  auto ci = CommonInfo::GetInstance();
  uint64_t big = ci->GetBigPictureUserId();
  bool shown = userId == big || (api->IsTabFrameItem() && big != 0);
  return shown && ci->IsOtherSharing() && !ci->IsWhiteboardShare() && !api->IsGalleryMainItem() &&
         !api->IsCompactWindowItem() && !(ci->IsDualDisplay() && IsMultiMonitor());
}

CBaseShader::CBaseShader(IQevMainWindow* main) : m_main(main) {
  if (!m_main) qevUIMsgCenter::GetInstance().SendMsg(132097, &m_main, 0, true, 0);
  for (int id : {132100, 132139, 132113, 132263, 132264, 132173, 132172}) RegisterMsg(id);
}

CBaseShader::~CBaseShader() {
  if (m_memberMenu) m_memberMenu->Destroy();
  m_memberMenu = nullptr;
  m_items.clear();
  UnregisterAllMsg();
}

void CBaseShader::CreateMemberMenu() {
  if (m_memberMenu) return;
  const auto& hooks = qev::frame::GetFrameHooks();
  if (hooks.createMemberMenu) m_memberMenu = hooks.createMemberMenu(GetHWND());
}

DuiLib::CControlUI* CBaseShader::CreateControl(LPCTSTR pstrClass) {
  std::wstring c = pstrClass ? pstrClass : L"";
  if (c == L"FocusButton") return new CFocusButton;
  if (c == L"VideoShadeItem" || c == L"ShadeAudioButton" || c == L"UserShareStateImg")
    return qev::frame::CreateHookedControl(c);
  return nullptr;
}

DuiLib::CControlUI* CBaseShader::CreateShadeItem() {
  DuiLib::CDialogBuilder builder;
  DuiLib::CControlUI* item = builder.Create(L"./skin/layout/video_shade_item_frame.xml", nullptr, this, &m_pm);
  if (item) m_items.insert(item);
  return item;
}

void CBaseShader::FillItem(DuiLib::CControlUI* item, uint64_t userId, int left, int top, int right, int bottom,
                           int networkQuality, bool forVideo) {
  auto* api = ShadeItemOf(item);
  if (!api || !m_main) return;
  auto members = m_main->GetMemberListInfo();
  if (!members) {
    if (forVideo) LOGE << "member list is null";
    return;
  }
  auto ci = CommonInfo::GetInstance();
  bool sharing = forVideo && ShowsSharedContent(item, userId);
  uint64_t shown = userId;
  if (sharing) {
    shown = ci->GetShareUserId();
    LOGI << "isSharingContent true, set display userInfo from:" << userId << ", to sharingUserId:" << shown;
  }
  MemberInfo* m = members->FindUser(shown);
  if (!m) {
    if (forVideo) LOGE << "not found user info by id: " << shown;
    return;
  }
  std::wstring name = qev::frame::Utf8ToWide(m->Name);
  std::wstring fixed;
  int shareState = ci->GetShareState();
  bool shownState = shareState == 0 || shareState == 2;
  if (sharing) {
    name = qev::frame::CutName(name, 5);
    if (shownState) {
      name += LangText(364);
    } else {
      fixed = name + LangText(364);
      name = LangText(363);
    }
  }
  if (forVideo) api->SetTextLocked(false);
  item->SetFixedXY({left, top});
  item->SetFixedWidth(right - left);
  item->SetFixedHeight(bottom - top);
  api->SetUserId(shown);
  api->SetUserName(qev::frame::WideToUtf8(name));
  api->SetTerminalModel(m->StreamVersion);
  api->SetTerminalType(m->Platform);
  api->SetAudioOpen(m->AudioOpen != 0);
  api->SetVideoOpen(!forVideo ? true : (sharing ? shownState : m->VideoOpen != 0));
  api->SetHostMarkVisible(shown == ci->GetHostId());
  api->SetSpeakerMarkVisible(shown == ci->GetSpeakerViewUserId());
  api->SetNetworkQuality(networkQuality);
  api->SetCancelFocusVisible(false);
  api->SetCancelSelectVisible(false);
  api->SetShareMark(ci->GetUserShareState(shown));
  api->SetFocusMarkVisible(shown == ci->GetMainVideoUserId());
  api->SetOnline(m->Status == 1);
  api->SetSpeakingBorder(false);
  item->SetVisible(ci->GetWirelessScreenMode() != 1);
  if (!forVideo) return;
  if (sharing) {
    if (!shownState) api->SetFixedName(qev::frame::WideToUtf8(fixed));
    api->SetTextLocked(true);  // later name and online updates leave it as it is
  }
  LOGI << "[ShowItemInfo] " << " ItemName:" << name << "  ItemUserId:" << shown << "  Rect[" << left << "," << top
       << "," << right << "," << bottom << "]";
}

void CBaseShader::_ShowVideoItem(DuiLib::CControlUI* item, uint64_t userId, int left, int top, int right, int bottom,
                                 int networkQuality) {
  FillItem(item, userId, left, top, right, bottom, networkQuality, true);
}

void CBaseShader::_ShowUserItem(DuiLib::CControlUI* item, uint64_t userId, int left, int top, int right, int bottom,
                                int networkQuality) {
  FillItem(item, userId, left, top, right, bottom, networkQuality, false);
}

void CBaseShader::ShowMemberMenu(DuiLib::CControlUI* control) {
  if (!control) return;
  DuiLib::CControlUI* item = control->GetParent();
  auto* api = ShadeItemOf(item);
  if (!api || !m_memberMenu) return;
  uint64_t userId = api->GetUserId();
  RECT rc = control->GetPos();
  ClientRectToScreen(GetHWND(), rc);
  m_memberMenu->SetMenuMode(1);
  m_memberMenu->SetAnchorRect(rc);
  m_memberMenu->SetUserId(userId);
  auto members = m_main ? m_main->GetMemberListInfo() : nullptr;
  MemberInfo* m = members ? members->FindUser(userId) : nullptr;
  if (!m) return;
  m_memberMenu->SetTerminalType(m->Platform);
  m_memberMenu->SetTerminalModel(m->StreamVersion);
  m_memberMenu->BuildMenuItems();
  m_memberMenu->RestartTimer(10);
  m_menuItem = item;
  m_hoveredItem = nullptr;  // its button stays shown while the menu is open
}

void CBaseShader::OnHoverTimer() {
  HWND h = GetHWND();
  if (!m_hoveredItem || m_hoveredItem == m_menuItem) {
    ::KillTimer(h, kHoverTimer);
    return;
  }
  POINT pt{};
  ::GetCursorPos(&pt);
  ::ScreenToClient(h, &pt);
  RECT rc = m_hoveredItem->GetPos();
  if (pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom) return;
  if (auto* api = ShadeItemOf(m_hoveredItem)) api->ShowMoreMenuButton(false);
  m_hoveredItem = nullptr;
  ::KillTimer(h, kHoverTimer);
}

void CBaseShader::OnMsg(int id, void* payload, intptr_t value) {
  switch (id) {
    case 132100: {
      HWND h = GetHWND();
      if (!h || !::IsWindowVisible(h) || !payload) return;
      uint64_t userId = *static_cast<uint64_t*>(payload);
      if (userId == 0) return;
      if (reinterpret_cast<HWND>(value) == h) {
        if (!qev::frame::AskMember(userId)) return;
        DuiLib::CControlUI* item = FindItemUnderCursor(userId);
        if (item && item == m_menuItem) return;
        if (item != m_hoveredItem) {
          if (auto* api = ShadeItemOf(m_hoveredItem)) api->ShowMoreMenuButton(false);
          m_hoveredItem = item;
        }
        if (auto* api = ShadeItemOf(m_hoveredItem)) {
          api->ShowMoreMenuButton(true);
          ::KillTimer(h, kHoverTimer);
          ::SetTimer(h, kHoverTimer, 100, nullptr);
        }
      } else {
        if (auto* api = ShadeItemOf(m_hoveredItem)) api->ShowMoreMenuButton(false);
        m_hoveredItem = nullptr;
      }
      break;
    }
    case 132139:
      if (m_menuItem) {
        if (m_menuItem != m_hoveredItem)
          if (auto* api = ShadeItemOf(m_menuItem)) api->ShowMoreMenuButton(false);
        m_menuItem = nullptr;
      }
      break;
    case 132113: UpdateShareMark(); break;
    case 132172: UpdateFocusMark(); break;
    case 132173: UpdateSpeakerMark(); break;
    case 132263: UpdateAudioLevels(static_cast<const qevAudioLevelRecord*>(payload), int(value)); break;
    case 132264:
      if (payload && value > 0) UpdateNetworkQualities(static_cast<const qevNetworkQualityRecord*>(payload), int(value));
      break;
    default: break;
  }
}

void CBaseShader::UpdateShareMark() {
  auto ci = CommonInfo::GetInstance();
  uint64_t sharer = ci->GetShareUserId();
  for (auto* item : m_items)
    if (auto* api = ShadeItemOf(item)) api->SetShareMark(sharer != 0 && api->GetUserId() == sharer ? ci->GetShareState() : 4);
}

void CBaseShader::UpdateSpeakerMark() {
  uint64_t speaker = CommonInfo::GetInstance()->GetSpeakerViewUserId();
  for (auto* item : m_items)
    if (auto* api = ShadeItemOf(item)) api->SetSpeakerMarkVisible(speaker != 0 && api->GetUserId() == speaker);
}

void CBaseShader::UpdateFocusMark() {
  uint64_t focus = CommonInfo::GetInstance()->GetMainVideoUserId();
  for (auto* item : m_items)
    if (auto* api = ShadeItemOf(item)) api->SetFocusMarkVisible(focus != 0 && api->GetUserId() == focus);
}

void CBaseShader::UpdateAudioLevels(const qevAudioLevelRecord* records, int count) {
  if (!records || count <= 0) return;
  std::map<uint64_t, int> levels;
  for (int i = 0; i < count; ++i) levels[records[i].userId] = records[i].level;
  for (auto* item : m_items)
    if (auto* api = ShadeItemOf(item))
      if (auto it = levels.find(api->GetUserId()); it != levels.end()) api->SetAudioLevel(it->second);
}

void CBaseShader::UpdateNetworkQualities(const qevNetworkQualityRecord* records, int count) {
  if (!records || count <= 0) return;
  std::map<uint64_t, int> q;
  for (int i = 0; i < count; ++i) q[records[i].userId] = records[i].quality;
  for (auto* item : m_items)
    if (auto* api = ShadeItemOf(item))
      if (auto it = q.find(api->GetUserId()); it != q.end()) api->SetNetworkQuality(it->second);
}
