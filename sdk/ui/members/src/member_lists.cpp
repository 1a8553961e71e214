// The member page's lists kept in step with their maps: departures, raised hands, the waiting
// list, the three searches, and the host's mute-all and unmute-all.
#include <helpers/log.h>
#include <helpers/text.h>
#include <helpers/window.h>
#include <json/json.h>
#include <qevframe/message_widget.h>
#include <qevsdk/common_info.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/qev_audio_controller.h>
#include <qevsdk/qev_member_controller.h>
#include <qevsdk/ui_msg_center.h>
#include <qevtiles/edit_controls.h>
#include <qevtiles/member_row.h>

#include "panel_util.h"
#include "qevmembers/member_services.h"
#include "qevmembers/participate_list.h"
#include "qevmembers/waiting_names.h"

using qev::members::JoinTimeKey;
using qev::members::Lang;
using qev::members::LangCount;
using qev::members::RowAt;
using qev::members::RowOf;
using qev::members::Show;

namespace {

void ShowSearchResult(DuiLib::CListUI* list, DuiLib::CControlUI* emptyLabel) {
  const bool any = list && list->GetCount() > 0;
  Show(list, any);
  Show(emptyLabel, !any);
}

// Removes a user's row from a list (the kit destroys it) and from its map.
void Drop(DuiLib::CListUI* list, qevParticipateListWidget::RowMap& map, uint64_t userId) {
  auto it = map.find(userId);
  if (it == map.end()) return;
  if (list && it->second) list->Remove(it->second);
  map.erase(it);
}

}  // namespace

void qevParticipateListWidget::RemoveMemberItem(uint64_t userId) {
  if (!m_pSearchList || !m_pLblSearchEmpty || !m_pParticipateList || !m_pProposerList) return;
  if (!m_mapMemberItems.count(userId)) return;
  Drop(m_pParticipateList, m_mapMemberItems, userId);
  if (m_mapSearchItems.count(userId)) {
    Drop(m_pSearchList, m_mapSearchItems, userId);
    ShowSearchResult(m_pSearchList, m_pLblSearchEmpty);
  }
  Drop(m_pProposerList, m_mapHandupItems, userId);
  if (m_nSpeakerViewUserId == userId) m_nSpeakerViewUserId = 0;
  if (m_nMainVideoUserId == userId) m_nMainVideoUserId = 0;
}

void qevParticipateListWidget::OnUserHandUpChanged(uint64_t userId, bool raised) {
  if (!m_pProposerList) return;
  CPUserItemEx* member = RowOf(m_mapMemberItems, userId);
  if (member) member->SetHandUp(raised);
  if (raised) {
    if (!member || !member->IsOnline() || m_mapHandupItems.count(userId)) return;
    CPUserItemEx* hand = CreateUserItem();
    if (!hand) return;
    m_pProposerList->Add(hand);
    hand->CopyFrom(member);
    m_mapHandupItems[userId] = hand;
    qevUIMsgCenter::GetInstance().SendMsg(kHandRaisedMsg, nullptr, 0, false, 10);
  } else {
    Drop(m_pProposerList, m_mapHandupItems, userId);
  }
  Show(m_pBtnIgnoreAllHandup, m_pProposerList->GetCount() > 0);
  if (CPUserItemEx* search = RowOf(m_mapSearchItems, userId)) search->SetHandUp(raised);
  if (m_pOptProposer) m_pOptProposer->SetText(LangCount(404, int64_t(m_mapHandupItems.size())).c_str());
}

void qevParticipateListWidget::AddWaitingMember(bool notify, uint64_t userId, const std::string&, int64_t joinTime,
                                                int state) {
  if (!m_bWaitingRoomAllowed) return;
  qevUIMsgCenter::GetInstance().SendMsg(kWaitingAddedMsg, nullptr, 0, false, 10);
  if (!m_pWaitingList) return;
  {
    std::lock_guard<std::mutex> lock(m_mtxWaiting);
    if (m_mapWaitingItems.count(userId)) return;
    CPUserItemEx* row = CreateUserItem();
    if (!row) return;
    row->SetManager(&m_pm, nullptr, false);
    row->BuildItem();
    row->SetWaitingRoom(true);
    // The name is looked up again in the member controller's waiting list.
    row->SetUserInfo(int64_t(userId), GetWaitingMemberName(UInt64ToString(userId)), 0, 0, double(joinTime), state,
                     false);
    int64_t key = -1;
    if (state == 1) key = joinTime;
    else if (state == 0) key = userId == CommonInfo::GetInstance()->GetHostId() ? -3 : -2;
    row->SetSortKey(key);
    // Ascending by join time; a member with the same time goes after the ones already there.
    const uint64_t mine = uint64_t(joinTime);
    int at = 0;
    for (; at < m_pWaitingList->GetCount(); ++at) {
      CPUserItemEx* other = RowAt(m_pWaitingList, at);
      if (!other || JoinTimeKey(other->GetJoinTime()) > mine) break;
    }
    m_pWaitingList->AddAt(row, at);
    m_mapWaitingItems[userId] = row;
    UpdateWaitingRoomCount();
    if (notify)
      qevUIMsgCenter::GetInstance().SendMsg(kWaitingNotifyMsg, nullptr, intptr_t(m_mapWaitingItems.size()), false, 10);
  }
  if (m_mapHandupItems.count(userId)) {
    Drop(m_pProposerList, m_mapHandupItems, userId);
    if (m_pOptProposer) m_pOptProposer->SetText(LangCount(404, int64_t(m_mapHandupItems.size())).c_str());
  }
}

void qevParticipateListWidget::RemoveWaitingMember(uint64_t userId) {
  if (!m_bWaitingRoomAllowed) return;
  std::lock_guard<std::mutex> lock(m_mtxWaiting);
  if (m_mapWaitingItems.count(userId)) {
    Drop(m_pWaitingList, m_mapWaitingItems, userId);
    UpdateWaitingRoomCount();
  }
  if (CPUserItemEx* search = RowOf(m_mapSearchItems, userId))
    if (m_pSearchList) m_pSearchList->Remove(search);
  m_mapSearchItems.erase(userId);
}

void qevParticipateListWidget::ClearWaitingList() {
  if (!m_bWaitingRoomAllowed) return;
  for (auto& [id, row] : m_mapWaitingItems)
    if (m_pWaitingList && row) m_pWaitingList->Remove(row);
  m_mapWaitingItems.clear();
  UpdateWaitingRoomCount();
}

std::string qevParticipateListWidget::GetMemberName(uint64_t userId) {
  CPUserItemEx* row = RowOf(m_mapMemberItems, userId);
  return row && uint64_t(row->GetUserId()) == userId ? row->GetUserName() : std::string();
}

std::string qevParticipateListWidget::GetWaitingMemberName(const std::string& idText) {
  Halvora::IQevMemberController* mc = qev::members::MemberController();
  return mc ? qev::members::FindWaitingName(mc->GetWaitingMembers(), idText) : std::string();
}

namespace {

// Copies the rows of `source` whose name holds `text` (case-sensitive, compared as wide text so
// every character counts) into the search list.
template <typename Make>
void FillSearch(DuiLib::CListUI* source, const std::wstring& text, DuiLib::CListUI* results,
                qevParticipateListWidget::RowMap& map, Make make) {
  if (!source) return;
  for (int i = 0; i < source->GetCount(); ++i) {
    CPUserItemEx* row = RowAt(source, i);
    if (!row || Utf8ToUnicode(row->GetUserName()).find(text) == std::wstring::npos) continue;
    CPUserItemEx* copy = make();
    if (!copy) continue;
    results->Add(copy);
    copy->CopyFrom(row);
    map[uint64_t(copy->GetUserId())] = copy;
  }
}

}  // namespace

void qevParticipateListWidget::DoSearchMemberList() {
  if (m_nCurTab == 2) return;
  if (!m_pSearchList || !m_pVlayoutBottomList || !m_pSearchLayout) return;
  const std::wstring text = m_pEdtSearch ? std::wstring(m_pEdtSearch->GetText().GetData()) : std::wstring();
  Show(m_pSearchLayout, !text.empty());
  Show(m_pVlayoutBottomList, text.empty());
  if (text.empty()) return;
  m_pSearchList->RemoveAll();
  m_mapSearchItems.clear();
  FillSearch(m_pParticipateList, text, m_pSearchList, m_mapSearchItems, [this] { return CreateUserItem(); });
  ShowSearchResult(m_pSearchList, m_pLblSearchEmpty);
}

void qevParticipateListWidget::DoSearchHandupList() {
  if (!m_pSearchList || !m_pVlayoutBottomList || !m_pSearchLayout) return;
  const std::wstring text = m_pEdtSearch ? std::wstring(m_pEdtSearch->GetText().GetData()) : std::wstring();
  Show(m_pSearchLayout, !text.empty());
  Show(m_pVlayoutBottomList, text.empty());
  if (text.empty()) return;
  m_pSearchList->RemoveAll();
  m_mapSearchItems.clear();
  FillSearch(m_pProposerList, text, m_pSearchList, m_mapSearchItems, [this] { return CreateUserItem(); });
  ShowSearchResult(m_pSearchList, m_pLblSearchEmpty);
}

void qevParticipateListWidget::DoSearchWaitingroomList() {
  if (!m_bWaitingRoomAllowed || !m_pSearchList || !m_pVlayoutBottomList || !m_pSearchLayout) return;
  const std::wstring wide = m_pEdtSearch ? std::wstring(m_pEdtSearch->GetText().GetData()) : std::wstring();
  const std::string text = UnicodeToUtf8(wide);
  Show(m_pSearchLayout, !text.empty());
  Show(m_pVlayoutBottomList, text.empty());
  if (text.empty()) return;
  m_pSearchList->RemoveAll();
  m_mapSearchItems.clear();
  // The answer arrives later as an event that fills the search list.
  if (Halvora::IQevMemberController* mc = qev::members::MemberController()) mc->SearchWaitingRoomMember(text);
  qevlog::WriteStructured(qevlog::info, "void qevParticipateListWidget::DoSearchWaitingroomList()", 1730,
                          " searchName" + text);
}

void qevParticipateListWidget::DoMuteAllUserAudio() {
  qevlog::WriteStructured(qevlog::info, "void qevParticipateListWidget::DoMuteAllUserAudio()", 1460, " type:125");
  const RECT rc = GetPromptAnchorRect();
  DestroyAndDeleteWindow(m_pPromptWnd);
  m_pPromptWnd = new qevMeetingMessageWidget(0, rc, 4, m_pMainWnd);
  m_pPromptWnd->Create(::GetDesktopWindow(), L"mute_all_frame", WS_POPUP | WS_VISIBLE, WS_EX_PALETTEWINDOW);
}

void qevParticipateListWidget::DoUnMuteAllUserAudio() {
  Halvora::IQevAudioController* audio = qev::members::AudioController();
  // The "done" toast only follows a request that was handed over.
  if (!audio) {
    LOGI << "unmute all: no audio controller, nothing sent";
    return;
  }
  audio->UnMuteAllAudioStreams();
  qevNotifyMessageManager::GetInstance()->ShowMessage(Lang(30073), 3000, 0, 0);
}
