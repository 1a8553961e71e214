#include "qevgallery/member_more_menu.h"

#include <qevframe/kit_controls.h>
#include <qevsdk/common_info.h>
#include <qevsdk/config_files.h>
#include <qevsdk/helpers.h>
#include <qevsdk/member_list.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/window_helpers.h>

#include <algorithm>
#include <cmath>

namespace {

std::wstring Icon(const std::wstring& file) {
  return L"autopng='true' file='skin/images/" + file + L"' dest='18,6,36,24'";
}

DuiLib::CListUI* AsList(DuiLib::CControlUI* c) {
  return c ? static_cast<DuiLib::CListUI*>(c->GetInterface(L"List")) : nullptr;
}

double KitScale(DuiLib::CPaintManagerUI& pm) { return pm.GetDPIScale() / 100.0; }

}  // namespace

qevMemberMoreMenu::qevMemberMoreMenu(int mode, int left, int top, int right, int bottom, int dark,
                                     IQevMainWindow* main)
    : m_bDarkStyle(dark), m_nMenuMode(mode), m_rcAnchor{left, top, right, bottom}, m_pMainWidget(main) {
  m_selfUserId = CommonInfo::GetInstance()->GetSelfUserId();
  if (!m_pMainWidget) qevUIMsgCenter::GetInstance().SendMsg(132097, &m_pMainWidget, 0, true, 0);
  RegisterMsg(132124);
}

qevMemberMoreMenu::~qevMemberMoreMenu() { UnregisterAllMsg(); }

void qevMemberMoreMenu::Destroy() {
  HWND h = GetHWND();
  if (h && ::IsWindow(h)) ::DestroyWindow(h);
  delete this;
}

DuiLib::CControlUI* qevMemberMoreMenu::CreateControl(LPCTSTR pstrClass) {
  if (pstrClass && std::wstring(pstrClass) == L"MenuLayout") return new CMenuLayout;
  return nullptr;
}

void qevMemberMoreMenu::ApplyStyle(DuiLib::CControlUI* control, const wchar_t* dark, const wchar_t* light) {
  if (!control) return;
  LPCTSTR style = m_pm.GetStyle(m_bDarkStyle == 1 ? dark : light);
  if (style) control->ApplyAttributeList(style);
}

void qevMemberMoreMenu::InitWindow() {
  auto find = [this](const wchar_t* n) { return m_pm.FindControl(n); };
  const bool atom = CommonInfo::GetInstance()->IsAtomSdkMode() == 1;
  m_pMainLayout = find(L"main_layout");
  m_pTop = find(L"vlayout_top");
  m_pTopMedia = find(L"list_top_media");
  m_pAudio = find(L"lst_element_audio");
  m_pVideo = find(L"lst_element_video");
  m_pAlwaysAllowIn = find(L"always_allow_in");
  m_pMid = find(L"list_mid");
  m_pAddAddressbookLayout = find(L"vlayout_add_addressbook");
  m_pAddress = find(L"list_address");
  if (!atom) m_pAddAddressbook = find(L"lst_element_add_addressbook");
  m_pSplit = find(L"vlayout_split_mid2bottom");
  m_pBottom = find(L"list_bottom");
  if (!atom) {
    m_pWaitingList = find(L"waiting_list");
    if (m_pWaitingList) {
      m_pWaitingList->SetAttribute(L"itemhotbkcolor", L"#FFE8EAED");
      m_pWaitingList->SetAttribute(L"itemfont", L"13");
      m_pWaitingList->SetAttribute(L"itemtextpadding", L"12,0,12,0");
    }
  }
  m_pSpace1 = find(L"ctrl_1_space");
  m_pSpace2 = find(L"ctrl_2_space");
  m_pSpace3 = find(L"ctrl_3_space");
  m_pEnd = find(L"list_end");
  m_pWaitingRoom0 = find(L"vlayout_waiting_room_ctrl0");
  m_pListWaitingRoom = find(L"list_waiting_room");
  m_pMoveWaitingRoom = find(L"move_waiting_room");
  m_pWaitingRoom1 = find(L"vlayout_waiting_room_ctrl1");
  m_pSpace4 = find(L"ctrl_4_space");
  m_pSpace5 = find(L"ctrl_5_space");

  auto ci = CommonInfo::GetInstance();
  auto text = [&](DuiLib::CControlUI* c, int id) {
    if (c) c->SetText(ci->GetLangText(id).c_str());
  };
  text(m_pAudio, 270);
  text(m_pVideo, 271);
  text(m_pAddAddressbook, 272);
  text(m_pAlwaysAllowIn, 273);
  text(m_pMoveWaitingRoom, 274);

  ApplyStyle(m_pMainLayout, L"BlackMenuLayout", L"WhiteMenuLayout");
  for (auto* l : {m_pTopMedia, m_pMid, m_pAddress, m_pBottom, m_pEnd, m_pListWaitingRoom})
    ApplyStyle(l, L"BlackList", L"WhiteList");
  for (auto* c : {m_pSpace1, m_pSpace2, m_pSpace3, m_pSpace4, m_pSpace5})
    ApplyStyle(c, L"BlackControl", L"WhiteControl");

  if (m_pMid) m_rcMidList = m_pMid->GetPos();
  if (m_pBottom) m_rcBottomList = m_pBottom->GetPos();
  if (m_pEnd) m_rcEndList = m_pEnd->GetPos();
  ::ShowWindow(m_hWnd, SW_HIDE);

  m_pm.SetWindowAttribute(L"shadowstyle", m_bDarkStyle == 1 ? L"defaultBlackShadow" : L"defaultImageShadow");
  auto* shadow = m_pm.GetShadow();
  shadow->SetImage(L"./skin/images/shadow1.png");
  shadow->SetDarkness(255);
  shadow->SetShadowCorner({10, 10, 10, 10});
  shadow->SetSize(10);
  shadow->ShowShadow(true);
  shadow->Create(&m_pm);
}

void qevMemberMoreMenu::RestartTimer(int ms) {
  ::KillTimer(m_hWnd, kShowTimer);
  ::SetTimer(m_hWnd, kShowTimer, UINT(ms), nullptr);
}

void qevMemberMoreMenu::CloseMenu() { ::PostMessageW(m_hWnd, WM_CLOSE, 1, 1); }

LRESULT qevMemberMoreMenu::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_TIMER:
      if (wParam == kShowTimer) {
        ::KillTimer(m_hWnd, kShowTimer);
        ::ShowWindow(m_hWnd, SW_SHOW);
        ::SetActiveWindow(m_hWnd);
      }
      break;
    case WM_CLOSE:
      if (wParam == 1 && lParam == 1) {
        ::KillTimer(m_hWnd, kShowTimer);
        ::ShowWindow(m_hWnd, SW_HIDE);
        qevUIMsgCenter::GetInstance().SendMsg(132139, nullptr, 0, false, 10);
        return 0;
      }
      break;
    case WM_KILLFOCUS: {
      HWND gaining = reinterpret_cast<HWND>(wParam);
      if (gaining != m_hWnd && ShouldCloseOnKillFocus(gaining, m_hWnd)) {
        ::SendMessageW(m_hWnd, WM_CLOSE, 1, 1);
        return 0;
      }
      break;
    }
    case WM_NCCALCSIZE:
      return 0;
    default:
      break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevMemberMoreMenu::OnMsg(int id, void* payload, intptr_t) {
  if (id == 132124 && payload && *static_cast<uint64_t*>(payload) == m_userId && m_hWnd) CloseMenu();
}

void qevMemberMoreMenu::UpdateAudioItem(uint64_t userId, bool open) {
  if (!IsWindowVisible(m_hWnd) || userId != m_userId || !m_pAudio) return;
  m_pAudio->SetText(CommonInfo::GetInstance()->GetLangText(open ? 20021 : 20020).c_str());
  m_pAudio->SetBkImage(Icon(open ? L"userlst_audio_open_normal.png" : L"userlst_audio_closed_normal.png").c_str());
}

void qevMemberMoreMenu::UpdateVideoItem(uint64_t userId, bool open) {
  if (!IsWindowVisible(m_hWnd) || userId != m_userId || !m_pVideo) return;
  m_pVideo->SetText(CommonInfo::GetInstance()->GetLangText(open ? 20023 : 20022).c_str());
  m_pVideo->SetBkImage(Icon(open ? L"userlst_video_open_normal.png" : L"userlst_video_closed_normal.png").c_str());
}

bool qevMemberMoreMenu::CanMoveToWaitingRoom(const std::string& type, const std::string& model) {
  return !(type == "rooms" || type == "htgateway_windows" || type == "sipgateway" || model == "dh4.0");
}

int qevMemberMoreMenu::Entries(DuiLib::CControlUI* list) {
  auto* l = AsList(list);
  return l ? l->GetCount() : 0;
}

void qevMemberMoreMenu::AddMenuItem(DuiLib::CControlUI* list, int text, const std::wstring& name,
                                    const std::wstring& icon, int tag, bool disabled) {
  auto* l = AsList(list);
  if (!l) return;
  ApplyStyle(list, L"BlackList", L"WhiteList");
  auto* e = new DuiLib::CListLabelElementUI;
  e->SetTag(UINT_PTR(tag));
  e->SetAttribute(L"name", name.c_str());
  e->SetFixedHeight(int(std::ceil(30 * KitScale(m_pm))));
  if (!icon.empty()) e->SetAttribute(L"bkimage", Icon(icon).c_str());
  l->Add(e);
  e->SetText(CommonInfo::GetInstance()->GetLangText(text).c_str());
  if (disabled) {
    ApplyStyle(e, L"BlackDisableItem", L"WhiteDisableItem");
    e->SetEnabled(false);
  }
}

void qevMemberMoreMenu::AddChatItem(bool disabled) {
  auto* engine = Halvora::qevMeetingEngine::GetInstance();
  auto* service = engine ? engine->GetMeetingService() : nullptr;
  if (!service) return;
  auto ci = CommonInfo::GetInstance();
  bool add = ci->IsHost();
  if (!add) {
    int permission = service->GetChatPermission();
    if (permission == 0 || permission == 1) add = m_userId == ci->GetHostId();
    else add = permission == 3;
  }
  if (add) AddMenuItem(m_pBottom, 20005, L"chat", disabled ? L"member_chat_lite_gray.png" : L"member_chat.png", 0, disabled);
}

void qevMemberMoreMenu::AddSelectVideoItem() {
  IQevMainWindow* main = qev::frame::AskMainWindow();
  auto members = main ? main->GetMemberListInfo() : nullptr;
  if (!members) return;
  int threshold = UiConfig::GetInstance().GetInt("ui", "MinSetSelectedUserCnt", 3, 1, 9999);
  if (members->GetOnlineCount() < threshold) return;
  auto ci = CommonInfo::GetInstance();
  bool selected = m_userId == ci->GetBigPictureUserId();
  bool blocked = ci->GetShareUserId() != 0 && ci->IsWhiteboardShare() && ci->IsOtherSharing();
  AddMenuItem(m_pMid, selected ? 20096 : 20097, L"select_video",
              blocked ? L"member_select_disable.png" : L"member_select_video.png", selected ? 1 : 0, blocked);
}

void qevMemberMoreMenu::AddSetFocusItem() {
  IQevMainWindow* main = qev::frame::AskMainWindow();
  auto members = main ? main->GetMemberListInfo() : nullptr;
  if (!members) return;
  auto ci = CommonInfo::GetInstance();
  bool focused = m_userId == ci->GetMainVideoUserId();
  int threshold = UiConfig::GetInstance().GetInt("ui", "MinSetFocusUserCnt", 3, 1, 9999);
  if (members->GetOnlineCount() < threshold && !focused) return;
  bool sharing = ci->GetShareUserId() != 0;
  AddMenuItem(m_pMid, focused ? 20161 : 20162, L"setfocus",
              sharing ? L"member_setfocus_disable.png" : L"member_setfocus.png", focused ? 1 : 0, sharing);
}

void qevMemberMoreMenu::BuildMemberItems() {
  MemberInfo* record = qev::frame::AskMember(m_userId);
  if (!record) return;
  auto ci = CommonInfo::GetInstance();
  const bool self = m_userId == m_selfUserId;
  const bool tile = m_nMenuMode == 1;
  const std::string type = record->Platform;
  const std::string model = record->StreamVersion;
  const bool sip = type == "sipgateway";
  if (!self) {
    if (ci->IsAtomSdkMode() == 1) {
      if (m_pAddress) m_pAddress->SetVisible(false);
    } else if (m_pAddAddressbook) {
      const wchar_t* colour = sip ? (tile ? L"#7FFFFFFF" : L"#7F333333") : (tile ? L"#FFFFFFFF" : L"#FF000000");
      m_pAddAddressbook->SetAttribute(L"textcolor", colour);
      m_pAddAddressbook->SetAttribute(L"hottextcolor", colour);
      m_pAddAddressbook->SetAttribute(
          L"bkimage", Icon(sip ? L"member_add_addressbook_lite_gray.png" : L"member_add_addressbook.png").c_str());
      if (m_pAddress && !record->InAddressBook && !ci->IsInAddressBook(m_userId)) m_pAddress->SetVisible(true);
    }
  }
  if (ci->IsHost()) {
    if (self) {
      AddSetFocusItem();
      AddMenuItem(m_pBottom, 20099, L"modify_name", L"member_modifyname.png", 0, false);
      return;
    }
    if (record->Status != 1) return;
    if (m_pTop) m_pTop->SetVisible(true);
    if (m_pAudio) {
      bool open = record->AudioOpen != 0;
      m_pAudio->SetText(ci->GetLangText(open ? 20021 : 20020).c_str());
      m_pAudio->SetBkImage(Icon(open ? L"userlst_audio_open_normal.png" : L"userlst_audio_closed_normal.png").c_str());
    }
    if (m_pVideo) {
      bool open = record->VideoOpen != 0;
      m_pVideo->SetText(ci->GetLangText(open ? 20023 : 20022).c_str());
      m_pVideo->SetBkImage(Icon(open ? L"userlst_video_open_normal.png" : L"userlst_video_closed_normal.png").c_str());
    }
    const bool speaker = m_userId == ci->GetSpeakerViewUserId();
    const bool sharing = ci->GetShareUserId() != 0;
    AddMenuItem(m_pMid, speaker ? 20102 : 20103, L"invite_speakerman",
                sharing ? L"userlst_handup_disable.png" : L"userlst_handup.png", speaker ? 1 : 0, sharing);
    AddSetFocusItem();
    AddSelectVideoItem();
    AddMenuItem(m_pMid, 20104, L"make_host", sip ? L"member_make_host_lite_gray.png" : L"member_make_host.png", 0,
                sip);
    AddChatItem(sip);
    if (sip || model == "dh4.0") {
      AddMenuItem(m_pMid, 20099, L"modify_name", L"member_modifyname_lite_gray.png", 0, true);
    } else {
      AddMenuItem(m_pBottom, 20099, L"modify_name", L"member_modifyname.png", 0, false);
    }
    const bool waiting = ci->IsWaitingRoomEnabled() && ci->IsAtomSdkMode() != 1;
    for (auto* c : {m_pWaitingRoom0, m_pListWaitingRoom, m_pWaitingRoom1})
      if (c) c->SetVisible(waiting);
    if (waiting) {
      m_bCanMoveToWaitingRoom = CanMoveToWaitingRoom(type, model);
      if (m_pMoveWaitingRoom) {
        const wchar_t* colour = m_bCanMoveToWaitingRoom ? (tile ? L"#FFFFFFFF" : L"#FF000000")
                                                        : (tile ? L"#4DFFFFFF" : L"#4D333333");
        m_pMoveWaitingRoom->SetAttribute(L"textcolor", colour);
        m_pMoveWaitingRoom->SetAttribute(L"hottextcolor", colour);
        m_pMoveWaitingRoom->SetAttribute(
            L"bkimage", Icon(m_bCanMoveToWaitingRoom && !tile ? L"wtroom.png" : L"wt_forbid.png").c_str());
      }
    }
    AddMenuItem(m_pEnd, 20098, L"remove", L"member_remove.png", 0, false);
    return;
  }
  if (self) {
    AddMenuItem(m_pBottom, 20099, L"modify_name", L"member_modifyname.png", 0, false);
  } else if (record->Status == 1) {
    AddSelectVideoItem();
    AddChatItem(sip);
  }
}

void qevMemberMoreMenu::BuildMenuItems() {
  const bool atom = CommonInfo::GetInstance()->IsAtomSdkMode() == 1;
  if (!m_pMid || !m_pAddAddressbookLayout || !m_pBottom || (!atom && !m_pAddAddressbook)) return;
  const double s = KitScale(m_pm);
  if (m_pTop) m_pTop->SetVisible(false);
  for (auto* l : {m_pMid, m_pBottom, m_pEnd})
    if (auto* list = AsList(l)) list->RemoveAll();
  for (auto* l : {m_pAddress, m_pTopMedia, m_pListWaitingRoom})
    if (auto* list = AsList(l)) list->SelectItem(-1, false, false);
  for (auto* c : {m_pAddAddressbookLayout, m_pAddress, m_pWaitingList, m_pWaitingRoom0, m_pListWaitingRoom,
                  m_pWaitingRoom1})
    if (c) c->SetVisible(false);
  if (m_pMainLayout) m_pMainLayout->SetMinWidth(int(std::ceil(166 * s)));
  if (m_pMid) m_pMid->SetPos(m_rcMidList);
  if (m_pBottom) m_pBottom->SetPos(m_rcBottomList);
  if (m_pEnd) m_pEnd->SetPos(m_rcEndList);

  bool built = true;
  if (m_nMenuMode == 2) {
    m_pMid->SetAttribute(L"itemtextpadding", L"18,6,10,6");
    m_pBottom->SetAttribute(L"itemtextpadding", L"18,6,10,6");
    AddMenuItem(m_pBottom, 20024, L"prohibit_speak", L"", 0, false);
  } else if (m_nMenuMode == 3) {
    if (m_pWaitingList) m_pWaitingList->SetVisible(true);
    if (m_pMainLayout) m_pMainLayout->SetMinWidth(int(std::ceil(130 * s)));
  } else {
    built = qev::frame::AskMember(m_userId) != nullptr;
    BuildMemberItems();
  }
  if (!built) return;  // an unknown member: the reset stands, size and place stay
  m_pMid->SetVisible(Entries(m_pMid) > 0);
  m_pBottom->SetVisible(Entries(m_pBottom) > 0);
  if (m_pSplit)
    m_pSplit->SetVisible((Entries(m_pMid) > 0 || (m_pAddress && m_pAddress->IsVisible())) && Entries(m_pBottom) > 0);
  m_pAddAddressbookLayout->SetVisible(m_pAddress && m_pAddress->IsVisible() && m_pMid->IsVisible());
  UpdateMenuSize();
  PositionMenu();
}

void qevMemberMoreMenu::UpdateMenuSize() {
  if (!m_pMainLayout || !m_pMid || !m_pBottom) return;
  const int r = int(std::ceil(30 * KitScale(m_pm)));
  int height = 0;
  for (auto* c : {m_pTop, m_pAddAddressbookLayout, m_pAddress, m_pSplit})
    if (c && c->IsVisible()) height += c->GetFixedHeight();
  height += m_pMainLayout->GetMinHeight();
  for (auto* c : {m_pWaitingRoom0, m_pListWaitingRoom, m_pWaitingRoom1})
    if (c && c->IsVisible()) height += c->GetFixedHeight();
  int entries = 0;
  for (auto* l : {m_pMid, m_pBottom, m_pEnd}) {
    if (!l) continue;
    l->SetFixedHeight(Entries(l) * r);
    entries += Entries(l);
  }
  height += entries * r;
  if (m_pWaitingList && m_pWaitingList->IsVisible()) height += r;
  m_nMenuWidth = m_pMainLayout->GetMinWidth();
  m_nMenuHeight = height;
}

void qevMemberMoreMenu::PositionMenu() {
  if (m_nMenuMode < 0 || m_nMenuMode > 3 || !m_pMainLayout) return;
  if (m_pMainLayout->GetMinHeight() == m_nMenuHeight) {
    ::SetWindowPos(m_hWnd, nullptr, -30000, -30000, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  const int g = int(std::ceil(4 * KitScale(m_pm)));
  int x = m_rcAnchor.right - m_nMenuWidth;
  int y = m_rcAnchor.bottom + g;
  ::SetWindowPos(m_hWnd, nullptr, x, y, m_nMenuWidth, m_nMenuHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT work = GetMonitorRectOfWindow(m_hWnd, true);
  if (y + m_nMenuHeight > work.bottom) y = m_rcAnchor.top - g - m_nMenuHeight;
  // Held inside the work area horizontally too, so a tile at a monitor's left edge never pushes the
  // menu partly off-screen.
  if (x + m_nMenuWidth > work.right) x = work.right - m_nMenuWidth;
  if (x < work.left) x = work.left;
  ::SetWindowPos(m_hWnd, nullptr, x, y, m_nMenuWidth, m_nMenuHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

void qevMemberMoreMenu::Send(int id, intptr_t value) {
  qevUIMsgCenter::GetInstance().SendMsg(id, &m_userId, value, true, 0);
}

void qevMemberMoreMenu::Toast(int textId) {
  qevNotifyMessageManager::GetInstance()->ShowMessage(CommonInfo::GetInstance()->GetLangText(textId), 3000, 0, 0);
}

// Host-only entries were enabled from the role when the menu was built; the role is checked again
// at the click, and an entry of a host who lost the role sends nothing (the server still decides).
bool qevMemberMoreMenu::HostAction() const { return CommonInfo::GetInstance()->IsHost(); }

void qevMemberMoreMenu::HandleNotify(DuiLib::TNotifyUI& msg) {
  const bool click = msg.sType == L"itemclick";
  if (!click && msg.sType != L"disableitemclick") return;
  if (!msg.pSender) return;
  const std::wstring name = msg.pSender->GetName().GetData();
  const bool sip = m_terminalType == "sipgateway";
  const bool renameRefused = sip || m_terminalModel == "dh4.0";
  if (!click) {
    if (name == L"setfocus") Toast(30074);
    else if (name == L"invite_speakerman") Toast(30066);
    else if (name == L"select_video") Toast(30003);
    else if ((name == L"chat" || name == L"make_host") && sip) return Toast(30119);
    else if (name == L"modify_name" && renameRefused) return Toast(30119);
    CloseMenu();
    return;
  }
  static const wchar_t* kHostEntries[] = {L"setfocus", L"invite_speakerman", L"make_host", L"remove",
                                          L"move_waiting_room", L"lst_element_audio", L"lst_element_video"};
  bool hostEntry = false;
  for (auto* h : kHostEntries) hostEntry |= name == h;
  if (msg.pSender == m_pAudio || msg.pSender == m_pVideo) hostEntry = true;
  if (name == L"modify_name" && m_userId != m_selfUserId) hostEntry = true;
  if (hostEntry && !HostAction()) {
    CloseMenu();
    return;
  }
  const intptr_t tag = intptr_t(msg.pSender->GetTag());
  auto ci = CommonInfo::GetInstance();
  if (name == L"chat") {
    if (sip) return Toast(30119);
    Send(132116);
  } else if (name == L"setfocus") {
    Send(132119, tag);
  } else if (name == L"modify_name") {
    if (renameRefused) return Toast(30119);
    Send(132117);
  } else if (name == L"invite_speakerman") {
    Send(132122, tag);
    if (ci->IsSelfSharing()) Toast(30066);
    else if (ci->IsOtherSharing()) Toast(30067);
  } else if (name == L"select_video") {
    Send(132118);
  } else if (name == L"make_host") {
    if (sip) return Toast(30119);
    Send(132120);
  } else if (name == L"remove") {
    Send(132123);
  } else if (name == L"lst_element_add_addressbook") {
    if (sip) return Toast(30119);
    Send(132121);
  } else if (name == L"allow_speak") {
    Send(132125);
  } else if (name == L"move_waiting_room") {
    if (!m_bCanMoveToWaitingRoom) Toast(30068);
    else Send(132320);
  } else if (name == L"always_allow_in") {
    Send(132322, 1);
  } else if (name == L"prohibit_speak") {
    Send(132126);
    IQevMainWindow* main = qev::frame::AskMainWindow();
    auto members = main ? main->GetMemberListInfo() : nullptr;
    // The member's name is UTF-8 in the model.
    std::wstring who = members ? Utf8ToUnicode(members->GetUserName(m_userId)) : std::wstring();
    qevNotifyMessageManager::GetInstance()->ShowMessage(ci->GetLangText(30069) + who + ci->GetLangText(30070), 3000,
                                                        0, 0);
  } else if (msg.pSender == m_pAudio) {
    Send(132266);
  } else if (msg.pSender == m_pVideo) {
    Send(132267);
  }
  CloseMenu();
}

qev::frame::MemberMenuApi* CreateTileMemberMenu(HWND overlay) {
  auto* menu = new qevMemberMoreMenu(0, 0, 0, 0, 0, 1, nullptr);
  if (!menu->Create(overlay, L"part item menu", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_WINDOWEDGE | WS_EX_TOPMOST)) {
    delete menu;
    return nullptr;
  }
  return menu;
}
