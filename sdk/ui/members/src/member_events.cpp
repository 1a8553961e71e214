// The member panel kept in step with the meeting: joins, leaves, status and name changes, the host,
// media states, volume levels, layout and share marks, and the member count.
#include <helpers/log.h>
#include <helpers/text.h>
#include <qevgallery/member_more_menu.h>
#include <qevsdk/common_info.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevtiles/member_row.h>

#include "panel_util.h"
#include "qevmembers/participate_list.h"

using qev::members::Lang;
using qev::members::LangCount;
using qev::members::RowAt;
using qev::members::RowOf;
using qev::members::Show;

namespace {

constexpr const char* kSipGateway = "sipgateway";

// The first row of a list with that user id.
CPUserItemEx* FindInList(DuiLib::CListUI* list, uint64_t userId) {
  if (!list) return nullptr;
  for (int i = 0; i < list->GetCount(); ++i) {
    CPUserItemEx* row = RowAt(list, i);
    if (row && uint64_t(row->GetUserId()) == userId) return row;
  }
  return nullptr;
}

void SetSipRows(DuiLib::CListUI* list, bool host) {
  if (!list) return;
  for (int i = 0; i < list->GetCount(); ++i) {
    CPUserItemEx* row = RowAt(list, i);
    if (row && row->GetTerminalType() == kSipGateway)
      row->SetActionButtonsVisible(false, false, host && row->IsOnline());
  }
}

}  // namespace

uint64_t qevParticipateListWidget::OrderKeyOf(const MemberInfo& member) {
  if (member.Status == 1) return member.JoinTime;
  if (member.Status == 0) return member.Id == CommonInfo::GetInstance()->GetHostId() ? kAbsentHostKey : kAbsentKey;
  return kOtherStatusKey;
}

CPUserItemEx* qevParticipateListWidget::CreateUserItem() {
  DuiLib::CDialogBuilder builder;
  DuiLib::CControlUI* c = builder.Create(L"./skin/layout/user_item_frame.xml", nullptr, this, &m_pm);
  if (!c) return nullptr;
  auto* row = static_cast<CPUserItemEx*>(c->GetInterface(L"PUserItem"));
  if (!row) delete c;
  return row;
}

bool qevParticipateListWidget::IsSelfHost() { return CommonInfo::GetInstance()->IsHost(); }

void qevParticipateListWidget::SetChatMode(bool chat) {
  m_bChatPage = chat;
  Show(m_pVlayoutBottom, !chat);
  Show(m_pVlayoutChatAll, chat);
}

void qevParticipateListWidget::InsertMemberItem(CPUserItemEx* row) {
  if (!row || !m_pParticipateList) return;
  const uint64_t self = CommonInfo::GetInstance()->GetSelfUserId();
  const int count = m_pParticipateList->GetCount();
  if (row->IsHost() && row->GetJoinState() == 1) {
    m_pParticipateList->AddAt(row, 0);
    return;
  }
  if (uint64_t(row->GetUserId()) == self) {
    CPUserItemEx* first = count > 0 ? RowAt(m_pParticipateList, 0) : nullptr;
    m_pParticipateList->AddAt(row, first && first->IsHost() ? 1 : 0);
    return;
  }
  const uint64_t key = uint64_t(row->GetSortKey());
  int p = count;
  for (int i = count - 1; i >= 0; --i) {
    CPUserItemEx* item = RowAt(m_pParticipateList, i);
    if (!item) continue;
    if (uint64_t(item->GetUserId()) == self) break;
    if (uint64_t(item->GetSortKey()) <= key) break;
    p = i;
  }
  m_pParticipateList->AddAt(row, p);
}

void qevParticipateListWidget::OnUserJoined(const MemberInfo& member) {
  if (m_mapMemberItems.count(member.Id)) return;
  // A member admitted from the waiting room leaves that list.
  RemoveWaitingMember(member.Id);
  CPUserItemEx* row = CreateUserItem();
  if (!row) return;
  row->SetManager(&m_pm, nullptr, false);
  row->BuildItem();
  auto ci = CommonInfo::GetInstance();
  if (member.Id == ci->GetSpeakerViewUserId()) row->SetSpeaker(true);
  else if (member.Id == ci->GetMainVideoUserId()) row->SetCoRole(true);
  else row->SetHost(member.Id == ci->GetHostId());
  row->SetUserInfo(int64_t(member.Id), member.Name, member.AudioState, member.VideoState, double(member.JoinTime),
                   member.Status, member.IsAnonymous);
  row->SetSortKey(int64_t(OrderKeyOf(member)));
  row->SetAudioMuted(!member.AudioOpen);
  row->SetVideoMuted(!member.VideoOpen);
  if (member.Platform == kSipGateway) {
    const bool all = IsSelfHost() && member.Status == 1;
    row->SetActionButtonsVisible(all, all, true);
  }
  row->SetTerminalType(member.Platform);
  row->SetTerminalModel(member.StreamVersion);
  InsertMemberItem(row);
  m_mapMemberItems[member.Id] = row;
  UpdateMemberCount();
}

void qevParticipateListWidget::OnUserStatusChanged(const MemberInfo& member) {
  qevlog::WriteStructured(qevlog::debug, __PRETTY_FUNCTION__, 2168, " type:125 }");
  CPUserItemEx* row = RowOf(m_mapMemberItems, member.Id);
  if (!row) return;
  bool raised = row->IsHandUp();
  qevlog::WriteStructured(qevlog::debug, __PRETTY_FUNCTION__, 2178, "");
  if (member.Id == CommonInfo::GetInstance()->GetSelfUserId()) {
    // The local user's row is refreshed in place; it never moves.
    qevlog::WriteStructured(qevlog::debug, __PRETTY_FUNCTION__, 2181, "");
    row->SetUserInfo(int64_t(member.Id), member.Name, member.AudioState, member.VideoState, double(member.JoinTime),
                     member.Status, member.IsAnonymous);
    qevlog::WriteStructured(qevlog::debug, __PRETTY_FUNCTION__, 2186, "");
    return;
  }
  if (m_pParticipateList) m_pParticipateList->Remove(row);
  m_mapMemberItems.erase(member.Id);
  UpdateMemberCount();
  OnUserJoined(member);
  if (member.Status == 0) raised = false;
  OnUserHandUpChanged(member.Id, raised);
  DoSearchMemberList();
  if (CPUserItemEx* hand = RowOf(m_mapHandupItems, member.Id))
    hand->CopyFrom(RowOf(m_mapMemberItems, member.Id));
}

void qevParticipateListWidget::OnUserRemoved(uint64_t userId) {
  RemoveMemberItem(userId);
  UpdateMemberCount();
}

void qevParticipateListWidget::UpdateMemberCount() {
  if (!m_pOptMember || !m_pLblTitle) return;
  std::shared_ptr<qevMemberListInfo> members = m_pMainWnd ? m_pMainWnd->GetMemberListInfo() : nullptr;
  const int n = members ? members->GetOnlineCount() : 0;
  const std::wstring text = LangCount(403, n);
  m_pOptMember->SetText(text.c_str());
  if (m_bBothPages || !m_bChatPage) {
    if (IsSelfHost()) {
      SetTitle(Lang(238));
    } else {
      SetTitle(text);
      SetMemberTitle(text);
    }
  }
}

void qevParticipateListWidget::onUpdateMeetingHostFlag(uint64_t oldHost, uint64_t newHost) {
  if (!m_pSearchList || !m_pParticipateList || oldHost == newHost) return;
  CPUserItemEx* oldRow = RowOf(m_mapMemberItems, oldHost);
  CPUserItemEx* newRow = RowOf(m_mapMemberItems, newHost);
  if (oldRow) oldRow->SetHost(false);
  if (newRow) newRow->SetHost(true);
  // Both rows leave the list first, so the new host goes to the top before the old one is placed.
  for (CPUserItemEx* row : {oldRow, newRow})
    if (row) m_pParticipateList->Remove(row, true);
  for (CPUserItemEx* row : {newRow, oldRow})
    if (row) InsertMemberItem(row);
  for (const RowMap* map : {&m_mapSearchItems, &m_mapHandupItems}) {
    if (CPUserItemEx* r = RowOf(*map, oldHost)) r->SetHost(false);
    if (CPUserItemEx* r = RowOf(*map, newHost)) r->SetHost(true);
  }

  const bool host = IsSelfHost();
  Show(m_pHlayoutTab, host);
  Show(m_pBtnUserlistButtons, host);
  Show(m_pBtnHandupButtons, host);
  const bool waiting = CommonInfo::GetInstance()->IsWaitingRoomEnabled();
  Show(m_pOptWaitingroom, waiting && m_bWaitingRoomAllowed);
  Show(m_pCtrlWaitingroom, waiting && m_bWaitingRoomAllowed);
  if (!host) {
    Show(m_pVlayoutUserlist, true);
    Show(m_pVlayoutHanduplist, false);
    if (m_pOptMember) m_pOptMember->Selected(true, true);
    if (m_pOptProposer) m_pOptProposer->Selected(false, true);
    if (m_pOptWaitingroom) m_pOptWaitingroom->Selected(false, true);
  } else if (m_bWaitingRoomAllowed) {
    ClearWaitingList();
    if (waiting) LoadWaitingMembers();
  }
  SetSipRows(m_pParticipateList, host);
  SetSipRows(m_pSearchList, host);
  SetSipRows(m_pProposerList, host);
  UpdateMemberCount();
  if (m_pBtnPermission)
    m_pBtnPermission->SetVisible(m_pMeetingMainWidget && newHost == m_pMeetingMainWidget->GetSelfUserId());
  SetChatPermission(m_nChatPermission);
}

void qevParticipateListWidget::UpdateUserVideoStates(uint64_t userId, bool open) {
  for (DuiLib::CListUI* list : {m_pParticipateList, m_pSearchList, m_pProposerList})
    if (CPUserItemEx* row = FindInList(list, userId)) row->SetVideoMuted(!open);
  if (m_pMemberMoreMenu) m_pMemberMoreMenu->UpdateVideoItem(userId, open);
}

void qevParticipateListWidget::UpdateUserAudioStates(uint64_t userId, bool open) {
  for (DuiLib::CListUI* list : {m_pParticipateList, m_pSearchList, m_pProposerList})
    if (CPUserItemEx* row = FindInList(list, userId)) row->SetAudioMuted(!open);
  if (m_pMemberMoreMenu) m_pMemberMoreMenu->UpdateAudioItem(userId, open);
}

void qevParticipateListWidget::UpdateUserAudioLevels(const qevAudioLevelRecord* records, int count) {
  if (!records || count <= 0) return;
  for (int i = 0; i < count; ++i) {
    const RowMap* map = nullptr;
    if (m_pSearchList && m_pSearchList->IsVisible()) map = &m_mapSearchItems;
    else if (m_pVlayoutUserlist && m_pVlayoutUserlist->IsVisible()) map = &m_mapMemberItems;
    else if (m_pVlayoutHanduplist && m_pVlayoutHanduplist->IsVisible()) map = &m_mapHandupItems;
    if (!map) continue;
    if (CPUserItemEx* row = RowOf(*map, records[i].userId)) row->UpdateAudioLevel(records[i].level);
  }
}

void qevParticipateListWidget::UpdateUserName(uint64_t userId, const std::string& utf8Name) {
  OnUserNameChanged(userId, Utf8ToUnicode(utf8Name));
}

void qevParticipateListWidget::OnUserNameChanged(uint64_t userId, const std::wstring& name) {
  const std::string utf8 = UnicodeToUtf8(name);
  for (const RowMap* map : {&m_mapMemberItems, &m_mapHandupItems}) {
    CPUserItemEx* row = RowOf(*map, userId);
    if (row && uint64_t(row->GetUserId()) == userId) row->SetIdentity(int64_t(userId), utf8);
  }
  DoSearchMemberList();
}

namespace {

// One layout mark across the three maps: the stored member loses it when another member gets it.
template <typename Set>
void MoveMark(uint64_t& stored, uint64_t userId, bool on, Set set,
              std::initializer_list<const qevParticipateListWidget::RowMap*> maps) {
  if (on && stored != 0 && stored != userId)
    for (auto* map : maps)
      if (CPUserItemEx* row = RowOf(*map, stored)) set(row, false);
  for (auto* map : maps)
    if (CPUserItemEx* row = RowOf(*map, userId)) set(row, on);
  stored = on ? userId : 0;
}

}  // namespace

void qevParticipateListWidget::SetSpeakerViewMark(uint64_t userId, bool on) {
  MoveMark(m_nSpeakerViewUserId, userId, on, [](CPUserItemEx* r, bool v) { r->SetSpeaker(v); },
           {&m_mapMemberItems, &m_mapSearchItems, &m_mapHandupItems});
}

void qevParticipateListWidget::SetMainVideoMark(uint64_t userId, bool on) {
  MoveMark(m_nMainVideoUserId, userId, on, [](CPUserItemEx* r, bool v) { r->SetCoRole(v); },
           {&m_mapMemberItems, &m_mapSearchItems, &m_mapHandupItems});
}

void qevParticipateListWidget::OnShareStateChanged() {
  auto ci = CommonInfo::GetInstance();
  const int state = ci->GetShareState();
  const uint64_t sharer = ci->GetShareUserId();
  for (const RowMap* map : {&m_mapHandupItems, &m_mapSearchItems, &m_mapMemberItems}) {
    if (sharer != m_nSharerUserId)
      if (CPUserItemEx* row = RowOf(*map, m_nSharerUserId)) row->SetShareState(4);
    if (CPUserItemEx* row = RowOf(*map, sharer)) row->SetShareState(state);
  }
  m_nSharerUserId = sharer;
  // No share: the hand buttons take their active look; a share running: the plain one.
  if (state == 4 || state == 0)
    for (auto& [id, row] : m_mapMemberItems)
      if (row) row->SetHandUpPassive(state == 0);
}

bool qevParticipateListWidget::OnMemberEventMsg(int id, void*, intptr_t) {
  if (id == 132113) {
    OnShareStateChanged();
    return true;
  }
  if (id == 132214) {
    if (m_pBtnInvite && Halvora::qevMeetingEngine::GetInstance()->IsAnonymous()) m_pBtnInvite->SetVisible(false);
    return true;
  }
  return false;
}

void qevParticipateListWidget::OnMsg(int id, void* payload, intptr_t value) {
  if (OnMemberEventMsg(id, payload, value)) return;
  if (OnWaitingRoomMsg(id, payload, value)) return;
  if (OnCommandMsg(id, payload, value)) return;
  qevFloatWnd::OnMsg(id, payload, value);
}
