// The waiting room of the member panel: its tab, the two queries and the search answer, the row
// and bulk buttons with their confirmations, and the waiting-room UI messages.
#include <helpers/log.h>
#include <helpers/text.h>
#include <helpers/window.h>
#include <qevframe/message_widget.h>
#include <qevgallery/member_more_menu.h>
#include <qevsdk/common_info.h>
#include <qevsdk/qev_meeting_service.h>
#include <qevsdk/qev_member_controller.h>
#include <qevtiles/member_row.h>

#include "qevmembers/member_services.h"
#include "qevmembers/participate_list.h"
#include "qevmembers/waiting_json.h"
#include "panel_util.h"

using qev::members::IdOf;
using qev::members::RowButton;

namespace {

void SetButtonColors(DuiLib::CButtonUI* b, DWORD bk, DWORD text, DWORD border) {
  if (!b) return;
  b->SetBkColor(bk);
  b->SetTextColor(text);
  b->SetBorderColor(border);
}

}  // namespace

// The main window's screen rectangle, or the desktop's when it is hidden or minimised.
static RECT MainOrDesktopRect(IQevMainWindow* main) {
  RECT r{};
  HWND h = main ? main->GetMainHwnd() : nullptr;
  if (h && ::IsWindowVisible(h) && !::IsIconic(h)) ::GetWindowRect(h, &r);
  else ::GetWindowRect(::GetDesktopWindow(), &r);
  return r;
}

void qevParticipateListWidget::ShowWaitingRoomTab(bool show, bool reload) {
  if (!m_bWaitingRoomAllowed) return;
  if (reload) {
    LoadWaitingRoomInfo();
    LoadWaitingMembers();
  }
  for (DuiLib::CControlUI* c : {static_cast<DuiLib::CControlUI*>(m_pOptWaitingroom), m_pCtrlWaitingroom, m_pDivideWaitingroom})
    if (c) c->SetVisible(show);
  if (m_pOptMember) m_pOptMember->Selected(true, true);
}

void qevParticipateListWidget::LoadWaitingRoomInfo() {
  auto* mc = qev::members::MemberController();
  if (!mc) return;
  if (auto on = qev::members::ParseWaitingRoomState(mc->GetWaitingRoomInfo()))
    CommonInfo::GetInstance()->SetWaitingRoomEnabled(*on);
}

void qevParticipateListWidget::LoadWaitingMembers() {
  auto* mc = qev::members::MemberController();
  if (!mc) return;
  auto members = qev::members::ParseWaitingMembers(mc->GetWaitingMembers());
  if (!members) return;
  for (const auto& m : *members) AddWaitingMember(false, m.userId, m.utf8Name, m.joinTime, 1);
}

void qevParticipateListWidget::UpdateWaitingRoomCount() {
  if (!m_bWaitingRoomAllowed || !m_pOptWaitingroom || !m_pLblTitle) return;
  const size_t n = m_mapWaitingItems.size();
  m_pOptWaitingroom->SetText(CommonInfo::GetInstance()->FormatLangText(405, {int64_t(n)}).c_str());
  if (n > 0) {
    SetButtonColors(m_pBtnAllIn, 0xFE0078FF, 0xFFFFFFFF, 0xFF0078FF);
    SetButtonColors(m_pBtnAllOut, 0xFFFFFFFF, 0xFF000000, 0xFFC0C2C5);
  } else {
    SetButtonColors(m_pBtnAllIn, 0xFF72B2FF, 0xFFFFFFFF, 0xFF72B2FF);
    SetButtonColors(m_pBtnAllOut, 0xFFFFFFFF, 0xFFC0C2C5, 0xFFC0C2C5);
  }
  m_bWaitingHasMembers = n > 0;
}

void qevParticipateListWidget::OnShowSearchWaitingroomList(const std::string& json) {
  if (!m_bWaitingRoomAllowed) return;
  LOGI << " onSearchName" << json;
  auto ids = qev::members::ParseWaitingSearchIds(json);
  if (!ids || !m_pSearchList) return;
  for (const std::string& idText : *ids) {
    for (int i = 0; m_pWaitingList && i < m_pWaitingList->GetCount(); ++i) {
      auto* waiting = static_cast<CPUserItemEx*>(m_pWaitingList->GetItemAt(i)->GetInterface(L"PUserItem"));
      if (!waiting) continue;
      const uint64_t id = uint64_t(waiting->GetUserId());
      if (UInt64ToString(id) != idText || m_mapSearchItems.count(id)) continue;
      CPUserItemEx* copy = CreateUserItem();
      if (!copy) continue;
      copy->SetManager(&m_pm, nullptr, false);
      copy->BuildItem();
      copy->SetWaitingRoom(true);
      copy->SetUserInfo(int64_t(id), GetWaitingMemberName(idText), 0, 0, 0, 1, false);
      m_pSearchList->Add(copy);
      m_mapSearchItems[id] = copy;
    }
  }
  const bool any = m_pSearchList->GetCount() > 0;
  m_pSearchList->SetVisible(any);
  if (m_pLblSearchEmpty) m_pLblSearchEmpty->SetVisible(!any);
}

bool qevParticipateListWidget::OnWaitingRoomMsg(int id, void* payload, intptr_t value) {
  switch (id) {
    case 132308:
      OpenWaitingRoomPage();
      return true;
    case 132320:
    case 132321:
    case 132322: {
      const uint64_t userId = IdOf(payload);
      // Both instances receive it: the docked one acts, so a refusal logs once.
      if (m_bAlwaysFloat || !MayActOn(id, userId)) return true;
      auto* mc = qev::members::MemberController();
      if (!mc) return true;
      if (id == 132320) {
        mc->RemoveMeetingMemberToWaitingRoom(UInt64ToString(userId));
      } else if (id == 132321) {
        LOGI << "[QEV_KickoutWaitingRoom] userId = " << userId;
        mc->RemoveWaitingMember(UInt64ToString(userId), value != 0 ? 1 : 0);
      } else {
        mc->AllowWaitingMemberJoinMeeting(UInt64ToString(userId), value != 0 ? 1 : 0);
      }
      return true;
    }
    case 132325:
      CloseWaitingRoom();
      return true;
    case 132326:
      ClearWaitingList();
      return true;
    case 132327:
      ClearWaitingList();
      if (m_pVlayoutUserlist) m_pVlayoutUserlist->SetVisible(true);
      if (m_pVlayoutHanduplist) m_pVlayoutHanduplist->SetVisible(false);
      if (m_pVlayoutWaitingRoomList) m_pVlayoutWaitingRoomList->SetVisible(false);
      return true;
    default:
      return false;
  }
}

bool qevParticipateListWidget::NotifyWaitingRoom(DuiLib::TNotifyUI& msg) {
  DuiLib::CControlUI* sender = msg.pSender;
  if (!sender) return false;
  if (msg.sType == L"click") {
    if (CUserItemButton* b = RowButton(sender)) {
      const std::wstring name = sender->GetName().str();
      uint64_t userId = uint64_t(b->GetUserId());
      if (name == L"btn_in") {
        qevUIMsgCenter::GetInstance().SendMsg(132322, &userId, 0, true, 0);
        return true;
      }
      if (name == L"btn_in_more") {
        ShowWaitingMemberMenu(b);
        return true;
      }
      if (name == L"btn_out") {
        auto it = m_mapWaitingItems.find(userId);
        std::string shown = it != m_mapWaitingItems.end() ? it->second->GetUserName() : b->GetBoundName();
        if (MayActOn(132321, userId)) ShowWaitingRoomConfirm(16, userId, shown);
        return true;
      }
      return false;
    }
    if (sender == m_pBtnAllIn || sender == m_pBtnAllOut) {
      const bool allIn = sender == m_pBtnAllIn;
      if (m_bWaitingHasMembers && MayActOn(allIn ? 132322 : 132321, 0)) ShowWaitingRoomConfirm(allIn ? 19 : 17, 0, {});
      return true;
    }
    return false;
  }
  if (msg.sType == L"selectchanged" && sender == m_pOptWaitingroom) {
    if (!m_bWaitingRoomAllowed) return true;
    if (m_pVlayoutUserlist) m_pVlayoutUserlist->SetVisible(false);
    if (m_pVlayoutHanduplist) m_pVlayoutHanduplist->SetVisible(false);
    if (m_pVlayoutWaitingRoomList) m_pVlayoutWaitingRoomList->SetVisible(true);
    if (m_pBtnIgnoreAllHandup) m_pBtnIgnoreAllHandup->SetVisible(false);
    UpdateWaitingRoomCount();
    m_nCurTab = 2;
    return true;
  }
  return false;
}

void qevParticipateListWidget::OpenWaitingRoomPage() {
  ShowWaitingRoomTab(true, false);
  if (m_pVlayoutUserlist) m_pVlayoutUserlist->SetVisible(false);
  if (m_pVlayoutHanduplist) m_pVlayoutHanduplist->SetVisible(false);
  if (m_pVlayoutWaitingRoomList) m_pVlayoutWaitingRoomList->SetVisible(true);
  if (m_pBtnIgnoreAllHandup) m_pBtnIgnoreAllHandup->SetVisible(false);
  UpdateWaitingRoomCount();
  if (m_pOptMember) m_pOptMember->Selected(false, true);
  if (m_pOptWaitingroom) m_pOptWaitingroom->Selected(true, true);
  if (m_pOptProposer) m_pOptProposer->Selected(false, true);
}

void qevParticipateListWidget::CloseWaitingRoom() {
  if (m_bAlwaysFloat) return;
  if (m_mapWaitingItems.empty()) {
    if (auto* s = qev::members::MeetingService()) s->CloseWaitingRoom(0);
    return;
  }
  const RECT r = MainOrDesktopRect(m_pMainWnd);
  DestroyAndDeleteWindow(m_pPromptWnd);
  m_pPromptWnd = new qevMeetingMessageWidget(0, r, qevMessageType::CloseWaitingRoom, m_pMainWnd);
  m_pPromptWnd->Create(::GetDesktopWindow(), L"close_waitingroom_frame", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                       WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE);
  m_pPromptWnd->ShowWindow(true, true);
}

void qevParticipateListWidget::ShowWaitingMemberMenu(CUserItemButton* button) {
  if (!button || !m_pMemberMoreMenu) return;
  RECT rc = button->GetPos();
  ClientRectToScreen(m_hWnd, rc);
  m_pMemberMoreMenu->SetMenuMode(3);
  m_pMemberMoreMenu->SetAnchorRect(rc);
  m_pMemberMoreMenu->SetUserId(uint64_t(button->GetUserId()));
  m_pMemberMoreMenu->BuildMenuItems();
  m_pMemberMoreMenu->ShowWindow(true, true);
}

void qevParticipateListWidget::ShowWaitingRoomConfirm(int kind, uint64_t userId, const std::string& utf8Name) {
  const wchar_t* name = kind == 16 ? L"waitingroom_remove_member" : kind == 17 ? L"remove_all_frame" : L"allow_join";
  const RECT r = MainOrDesktopRect(m_pMainWnd);
  DestroyAndDeleteWindow(m_pPromptWnd);
  m_pPromptWnd = new qevMeetingMessageWidget(userId, r, kind, m_pMainWnd);
  if (kind == 16) m_pPromptWnd->SetUserInfo(userId, utf8Name);
  m_pPromptWnd->Create(::GetDesktopWindow(), name, WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                       WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE);
  m_pPromptWnd->ShowWindow(true, true);
}
