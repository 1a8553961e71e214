// The member page's lists and their maps kept in step with the meeting: order, joins, status
// changes, hands, host changes, marks, levels, names, searches, removal, waiting rows, bulk audio.
#include <qevframe/message_widget.h>
#include <qevtiles/member_row.h>
#include <sessionkit/sk_sim.h>

#include <random>

#include "panel_testbed.h"
#include "qevmembers/waiting_names.h"

namespace paneltest {
namespace {

constexpr uint64_t kHost = 2002;

class MemberListsTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    MakePanels();
    side_->SwitchPage(false);
  }
  CPUserItemEx* MemberRow(uint64_t id) {
    auto it = side_->MemberItems().find(id);
    return it == side_->MemberItems().end() ? nullptr : it->second;
  }
  // Every map holds exactly the rows of its list.
  void ExpectMapsInStep(qevParticipateListWidget* p) {
    const std::pair<const wchar_t*, const qevParticipateListWidget::RowMap*> pairs[] = {
        {L"participateList", &p->MemberItems()},
        {L"proposerList", &p->HandupItems()},
        {L"waitingList", &p->WaitingItems()},
        {L"search_list", &p->SearchItems()}};
    for (auto& [name, map] : pairs) {
      auto* list = List(p, name);
      ASSERT_EQ(size_t(list->GetCount()), map->size()) << std::wstring(name);
      for (auto& [id, row] : *map) {
        EXPECT_GE(list->GetItemIndex(row), 0) << std::wstring(name) << " " << id;
        EXPECT_EQ(uint64_t(row->GetUserId()), id);
      }
    }
  }
};

struct OrderCase {
  const char* what;
  uint64_t host;
  std::vector<MemberInfo> joins;
  std::vector<uint64_t> order;
};

MemberInfo M(uint64_t id, int status, uint64_t joinTime) {
  MemberInfo m;
  m.Id = id;
  m.Name = "m" + std::to_string(id);
  m.Status = status;
  m.JoinTime = joinTime;
  return m;
}

TEST_F(MemberListsTest, RowsAreOrderedHostSelfThenByKey) {
  const uint64_t self = kSelf;
  const std::vector<OrderCase> cases = {
      {"present host first, self next, others by join stamp", kHost,
       {M(11, 1, 30), M(self, 1, 50), M(kHost, 1, 40), M(12, 1, 10)}, {kHost, self, 12, 11}},
      {"self at the top without a present host", 0, {M(11, 1, 30), M(12, 1, 10), M(self, 1, 99)}, {self, 12, 11}},
      {"equal stamps keep arrival order", 0, {M(self, 1, 1), M(21, 1, 20), M(22, 1, 20), M(23, 1, 20)},
       {self, 21, 22, 23}},
      {"absent host before other absent, other statuses last", kHost,
       {M(self, 1, 1), M(31, 2, 5), M(32, 0, 5), M(kHost, 0, 5), M(33, 1, 900)}, {self, 33, kHost, 32, 31}},
      {"a late row never goes above self", 0, {M(self, 1, 500), M(41, 1, 1)}, {self, 41}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DestroyPanels();
    CommonInfo::GetInstance()->SetHostId(c.host);
    MakePanels();
    for (const auto& m : c.joins) Join(m);
    EXPECT_EQ(Ids(side_, L"participateList"), c.order);
    EXPECT_EQ(Ids(popout_, L"participateList"), c.order);
  }
}

TEST_F(MemberListsTest, ARepeatedJoinKeepsOneRow) {
  Join(11, "Ann", 1, 5);
  Join(11, "Ann", 1, 5);
  EXPECT_EQ(Ids(side_, L"participateList"), std::vector<uint64_t>{11});
  EXPECT_EQ(side_->GetUserName(11), "Ann");
  EXPECT_EQ(side_->GetUserName(99), "");
}

TEST_F(MemberListsTest, StatusChangesMoveRowsAndCarryHandsExceptWhenLeaving) {
  Join(kSelf, "Me", 1, 1);
  Join(11, "Ann", 1, 10);
  Join(12, "Bob", 1, 20);
  side_->OnUserHandUpChanged(11, true);
  ASSERT_EQ(side_->HandupItems().size(), 1u);

  // A later stamp moves Ann below Bob; her hand stays raised in both lists.
  Change(M(11, 1, 30));
  EXPECT_EQ(Ids(side_, L"participateList"), (std::vector<uint64_t>{kSelf, 12, 11}));
  EXPECT_TRUE(MemberRow(11)->IsHandUp());
  EXPECT_EQ(Ids(side_, L"proposerList"), std::vector<uint64_t>{11});

  // Status 0: below every present member, and the hand is down everywhere.
  Change(M(11, 0, 30));
  Join(13, "Cid", 1, 40);
  EXPECT_EQ(Ids(side_, L"participateList"), (std::vector<uint64_t>{kSelf, 12, 13, 11}));
  EXPECT_FALSE(MemberRow(11)->IsHandUp());
  EXPECT_TRUE(side_->HandupItems().empty());

  // The local user's row is refreshed where it is.
  Change(M(kSelf, 1, 999));
  EXPECT_EQ(Ids(side_, L"participateList").front(), kSelf);
  ExpectMapsInStep(side_);
}

TEST_F(MemberListsTest, RaisingAHandAddsOneRowAndOneMessage) {
  MsgRecorder rec({qevParticipateListWidget::kHandRaisedMsg});
  Join(11, "Ann", 1, 10);
  Join(12, "Bob", 2, 10);  // not in the meeting
  side_->OnUserHandUpChanged(11, true);
  side_->OnUserHandUpChanged(11, true);
  side_->OnUserHandUpChanged(12, true);
  AdvanceMs(20, 5);
  EXPECT_EQ(Ids(side_, L"proposerList"), std::vector<uint64_t>{11});
  EXPECT_EQ(rec.Count(qevParticipateListWidget::kHandRaisedMsg), 1);
  EXPECT_EQ(TextOf(side_, L"opt_proposer"), L"T404[1]");
  Ctl(side_, L"btn_handupButtons")->SetVisible(true);
  side_->ShowHandupTab();
  EXPECT_TRUE(Shown(side_, L"btn_ignoreallhandup"));

  side_->OnUserHandUpChanged(11, false);
  side_->OnUserHandUpChanged(12, false);  // no row: marks only
  EXPECT_TRUE(side_->HandupItems().empty());
  EXPECT_EQ(TextOf(side_, L"opt_proposer"), L"T404[0]");
  EXPECT_FALSE(MemberRow(11)->IsHandUp());
  EXPECT_FALSE(Shown(side_, L"btn_ignoreallhandup"));
}

TEST_F(MemberListsTest, AHostChangeMovesTheMarkAndTheHostOnlyParts) {
  Join(kSelf, "Me", 1, 1);
  Join(kHost, "Hal", 1, 5);
  MemberInfo sip = M(31, 1, 9);
  sip.Platform = "sipgateway";
  Join(sip);
  CommonInfo::GetInstance()->SetHostId(kHost);
  frames_.onUpdateMeetingHostFlag(0, kHost);
  EXPECT_EQ(Ids(side_, L"participateList"), (std::vector<uint64_t>{kHost, kSelf, 31}));
  EXPECT_TRUE(MemberRow(kHost)->IsHost());
  EXPECT_FALSE(Shown(side_, L"hlayout_tab"));
  EXPECT_FALSE(Ctl(side_, L"btn_permission")->IsVisible());

  // The local user becomes host: marks, host bars, the permission button, SIP rows' more button.
  CommonInfo::GetInstance()->SetHostId(kSelf);
  frames_.onUpdateMeetingHostFlag(kHost, kSelf);
  EXPECT_EQ(Ids(side_, L"participateList"), (std::vector<uint64_t>{kSelf, kHost, 31}));
  EXPECT_TRUE(MemberRow(kSelf)->IsHost());
  EXPECT_FALSE(MemberRow(kHost)->IsHost());
  EXPECT_TRUE(Shown(side_, L"hlayout_tab"));
  EXPECT_TRUE(Shown(side_, L"btn_userlistButtons"));
  EXPECT_TRUE(Ctl(side_, L"btn_permission")->IsVisible() || !Ctl(side_, L"vlayout_chat_all")->IsVisible());
  side_->SwitchPage(true);
  EXPECT_TRUE(Shown(side_, L"btn_permission"));
  EXPECT_TRUE(Shown(side_, L"btn_handupButtons") || !Shown(side_, L"vlayout_handuplist"));
  auto* sipRow = MemberRow(31);
  EXPECT_FALSE(RowChild(side_, sipRow, L"btn_audio")->IsVisible());
  EXPECT_FALSE(RowChild(side_, sipRow, L"btn_video")->IsVisible());
  side_->SwitchPage(false);
  EXPECT_TRUE(RowChild(side_, sipRow, L"btn_more")->IsVisible());

  // The same ids again change nothing.
  frames_.onUpdateMeetingHostFlag(kSelf, kSelf);
  EXPECT_TRUE(MemberRow(kSelf)->IsHost());
}

TEST_F(MemberListsTest, AHostLosesTheWaitingListOnAHostChange) {
  CommonInfo::GetInstance()->SetHostId(kSelf);
  side_->AddWaitingMember(false, 51, "", 10, 1);
  ASSERT_EQ(side_->WaitingItems().size(), 1u);
  frames_.onUpdateMeetingHostFlag(kHost, kSelf);
  EXPECT_TRUE(side_->WaitingItems().empty());
  EXPECT_EQ(List(side_, L"waitingList")->GetCount(), 0);
}

TEST_F(MemberListsTest, LayoutAndShareMarksFollowAcrossTheThreeMaps) {
  Join(kSelf, "Me", 1, 1);
  Join(11, "Ann", 1, 10);
  Join(12, "Bob", 1, 20);
  side_->OnUserHandUpChanged(11, true);
  Search(side_, L"Ann");
  for (auto* p : {side_, popout_}) p->SetSpeakerViewMark(11, true);
  auto speaker = [&](const qevParticipateListWidget::RowMap& m, uint64_t id) { return m.at(id)->IsSpeaker(); };
  EXPECT_TRUE(speaker(side_->MemberItems(), 11));
  EXPECT_TRUE(speaker(side_->HandupItems(), 11));
  EXPECT_TRUE(speaker(side_->SearchItems(), 11));
  side_->SetSpeakerViewMark(12, true);
  EXPECT_FALSE(speaker(side_->MemberItems(), 11));
  EXPECT_FALSE(speaker(side_->HandupItems(), 11));
  EXPECT_TRUE(speaker(side_->MemberItems(), 12));
  EXPECT_EQ(Access::SpeakerMark(side_), 12u);
  side_->SetMainVideoMark(11, true);
  EXPECT_TRUE(side_->MemberItems().at(11)->IsCoRole());
  side_->SetMainVideoMark(11, false);
  EXPECT_FALSE(side_->MemberItems().at(11)->IsCoRole());
  EXPECT_EQ(Access::FocusMark(side_), 0u);

  // Share marks: the old sharer goes back to 4 in every map; states other than 0 and 4 keep looks.
  auto ci = CommonInfo::GetInstance();
  auto share = [&](uint64_t who, int state) {
    ci->SetShareUserId(who);
    ci->SetShareState(state);
    qevUIMsgCenter::GetInstance().SendMsg(132113, nullptr, 0, true, 0);
  };
  auto handLook = [&](uint64_t id) {
    return std::wstring(static_cast<DuiLib::CButtonUI*>(RowChild(side_, MemberRow(id), L"btn_handup"))->GetHotImage());
  };
  share(11, 0);
  EXPECT_EQ(side_->MemberItems().at(11)->GetShareState(), 0);
  EXPECT_EQ(side_->HandupItems().at(11)->GetShareState(), 0);
  EXPECT_EQ(side_->SearchItems().at(11)->GetShareState(), 0);
  const std::wstring plain = handLook(12);
  EXPECT_EQ(plain.find(L"hover"), std::wstring::npos);
  share(12, 2);
  EXPECT_EQ(side_->MemberItems().at(11)->GetShareState(), 4);
  EXPECT_EQ(side_->HandupItems().at(11)->GetShareState(), 4);
  EXPECT_EQ(side_->MemberItems().at(12)->GetShareState(), 2);
  EXPECT_EQ(handLook(12), plain);
  share(0, 4);
  EXPECT_NE(handLook(12).find(L"userlst_handup_hover.png"), std::wstring::npos);
}

TEST_F(MemberListsTest, LevelsReachOnlyTheVisibleList) {
  Join(kSelf, "Me", 1, 1);
  Join(11, "Ann", 1, 10);
  MemberInfo muted = M(12, 1, 20);
  muted.Name = "Anna";
  muted.AudioOpen = 0;
  Join(muted);
  auto level = [&](CPUserItemEx* row) {
    return static_cast<CUserAudioButton*>(RowChild(side_, row, L"btn_audio"))->GetLevel();
  };
  const qevAudioLevelRecord rec[] = {{11, 60000, 0}, {12, 60000, 0}};

  Search(side_, L"Ann");
  const int quiet = level(MemberRow(11));
  side_->UpdateUserAudioLevels(rec, 2);
  EXPECT_GT(level(side_->SearchItems().at(11)), quiet);
  EXPECT_EQ(level(MemberRow(11)), quiet);
  EXPECT_EQ(level(side_->SearchItems().at(12)), -1);  // muted: nothing

  Search(side_, L"");
  side_->UpdateUserAudioLevels(rec, 2);
  EXPECT_GT(level(MemberRow(11)), quiet);
  EXPECT_EQ(level(MemberRow(12)), -1);
  side_->UpdateUserAudioLevels(nullptr, 2);
  side_->UpdateUserAudioLevels(rec, 0);
}

TEST_F(MemberListsTest, NameChangesReachRowsAndAnActiveSearch) {
  Join(11, "Ann", 1, 10);
  side_->OnUserHandUpChanged(11, true);
  Search(side_, L"Zed");
  EXPECT_TRUE(side_->SearchItems().empty());
  EXPECT_TRUE(Shown(side_, L"lbl_search_0"));
  frames_.UpdateUserName(11, "Zed\xE5\xBC\xA0");
  EXPECT_EQ(side_->GetUserName(11), "Zed\xE5\xBC\xA0");
  EXPECT_EQ(side_->HandupItems().at(11)->GetUserName(), "Zed\xE5\xBC\xA0");
  EXPECT_EQ(Ids(side_, L"search_list"), std::vector<uint64_t>{11});
  EXPECT_FALSE(Shown(side_, L"lbl_search_0"));
}

struct SearchCase {
  const char* what;
  std::wstring text;
  std::vector<uint64_t> found;
};

TEST_F(MemberListsTest, SearchesCompareWideTextCaseSensitively) {
  Join(kSelf, "Me", 1, 1);
  Join(11, "Alice", 1, 10);
  Join(12, "\xE5\xBC\xA0\xE4\xB8\x89", 1, 20);                   // a CJK name
  Join(13, "\xE0\xB8\xAA\xE0\xB8\xA1\xE0\xB8\x8A\xE0\xB8\xB2\xE0\xB8\xA2", 1, 30);  // Thai, outside GBK
  Join(14, "Dan \xF0\x9F\x98\x80", 1, 40);                         // beyond the BMP
  const std::vector<SearchCase> cases = {
      {"a substring anywhere", L"lic", {11}},
      {"case-sensitive", L"alice", {}},
      {"CJK", L"\u5f20", {12}},
      {"outside GBK found", L"\u0e21\u0e0a", {13}},
      {"outside GBK is not a question mark", L"?", {}},
      {"beyond the BMP", L"\U0001F600", {14}},
      {"no match", L"xyz", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Search(side_, c.text);
    EXPECT_EQ(Ids(side_, L"search_list"), c.found);
    EXPECT_TRUE(Shown(side_, L"search_layout"));
    EXPECT_FALSE(Shown(side_, L"vlayout_bottom_list"));
    EXPECT_EQ(Shown(side_, L"lbl_search_0"), c.found.empty());
    ExpectMapsInStep(side_);
  }
  // An empty text shows the lists again and leaves the last results.
  Search(side_, L"lic");
  Search(side_, L"");
  EXPECT_FALSE(Shown(side_, L"search_layout"));
  EXPECT_TRUE(Shown(side_, L"vlayout_bottom_list"));
  EXPECT_EQ(side_->SearchItems().size(), 1u);

  // The raised-hands search reads the raised-hands list; on the waiting tab the member search waits.
  side_->OnUserHandUpChanged(12, true);
  Ctl(side_, L"edt_search")->SetText(L"\u5f20");
  side_->DoSearchHandupList();
  EXPECT_EQ(Ids(side_, L"search_list"), std::vector<uint64_t>{12});
  Access::SetTab(side_, 2);
  Search(side_, L"Alice");
  EXPECT_EQ(Ids(side_, L"search_list"), std::vector<uint64_t>{12});
}

TEST_F(MemberListsTest, ALeavingMemberLosesEveryRow) {
  Join(kSelf, "Me", 1, 1);
  Join(11, "Ann", 1, 10);
  Join(12, "Bob", 1, 20);
  side_->OnUserHandUpChanged(11, true);
  side_->SetSpeakerViewMark(11, true);
  side_->SetMainVideoMark(11, true);
  Search(side_, L"Ann");
  ASSERT_EQ(side_->SearchItems().size(), 1u);
  side_->OnUserRemoved(11);
  side_->OnUserRemoved(99);  // no row: nothing
  EXPECT_EQ(Ids(side_, L"participateList"), (std::vector<uint64_t>{kSelf, 12}));
  EXPECT_TRUE(side_->HandupItems().empty());
  EXPECT_TRUE(side_->SearchItems().empty());
  EXPECT_FALSE(Shown(side_, L"search_list"));
  EXPECT_TRUE(Shown(side_, L"lbl_search_0"));
  EXPECT_EQ(Access::SpeakerMark(side_), 0u);
  EXPECT_EQ(Access::FocusMark(side_), 0u);
  ExpectMapsInStep(side_);
}

TEST_F(MemberListsTest, CountTextsAreFormattedWholeWhateverTheirLength) {
  // A translation longer than the old fixed buffers keeps its count and its end.
  const std::wstring longText(100, L'x');
  lang_.reset();
  lang_ = std::make_unique<LanguageFixture>(std::vector<std::pair<int, std::wstring>>{
      {403, longText + L"%d!"}, {404, longText + L"%d!"}, {405, L"T405[%d]"}});
  Join(11, "Ann", 1, 10);
  side_->OnUserHandUpChanged(11, true);
  EXPECT_EQ(TextOf(side_, L"opt_proposer"), longText + L"1!");
  const std::wstring member = TextOf(side_, L"opt_member");
  EXPECT_EQ(member.size(), longText.size() + 2);
  EXPECT_EQ(member.back(), L'!');
}

TEST_F(MemberListsTest, MuteAllOpensTheKindFourPrompt) {
  side_->DoMuteAllUserAudio();
  qevMeetingMessageWidget* prompt = Access::Prompt(side_);
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->GetType(), 4);
  wchar_t title[64] = {};
  ::GetWindowTextW(prompt->GetHWND(), title, 64);
  EXPECT_EQ(std::wstring(title), L"mute_all_frame");
  EXPECT_TRUE(::IsWindowVisible(prompt->GetHWND()));
  // A second one replaces the first.
  side_->DoMuteAllUserAudio();
  EXPECT_NE(Access::Prompt(side_), nullptr);
  EXPECT_EQ(::FindWindowW(nullptr, L"mute_all_frame"), Access::Prompt(side_)->GetHWND());
}

TEST_F(MemberListsTest, UnmuteAllToastsOnlyAfterTheRequestWasHandedOver) {
  EnterMeeting();
  sessionkit::sim::clearCalls();
  side_->DoUnMuteAllUserAudio();
  EXPECT_EQ(Sent("mc_unMuteMicrophoneAll").size(), 1u);
  EXPECT_TRUE(Toasted(L"T30073"));

  qevNotifyMessageManager::GetInstance()->DestroyWindows();
  qevNotifyMessageManager::GetInstance()->CreateWindows(main_->hwnd, nullptr, 3);
  qev::members::ServiceHooks none;
  none.audioController = [] { return static_cast<Halvora::IQevAudioController*>(nullptr); };
  qev::members::SetServiceHooks(none);
  sessionkit::sim::clearCalls();
  side_->DoUnMuteAllUserAudio();
  EXPECT_TRUE(Sent("mc_unMuteMicrophoneAll").empty());
  EXPECT_FALSE(Toasted(L"T30073"));
}

struct WaitingCase {
  const char* what;
  std::vector<std::pair<uint64_t, int64_t>> adds;  // id, join time
  std::vector<uint64_t> order;
};

TEST_F(MemberListsTest, WaitingRowsSortByJoinTimeWithTiesInArrivalOrder) {
  const std::vector<WaitingCase> cases = {
      {"ascending", {{51, 30}, {52, 10}, {53, 20}}, {52, 53, 51}},
      {"ties after the earlier ones", {{51, 10}, {52, 10}, {53, 5}, {54, 10}}, {53, 51, 52, 54}},
      {"all-ones join time goes to the end", {{51, -1}, {52, 10}, {53, -1}}, {52, 51, 53}},
      {"a repeated add keeps one row", {{51, 10}, {51, 5}}, {51}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    side_->ClearWaitingList();
    for (auto [id, t] : c.adds) side_->AddWaitingMember(false, id, "", t, 1);
    EXPECT_EQ(Ids(side_, L"waitingList"), c.order);
    ExpectMapsInStep(side_);
  }
  side_->ClearWaitingList();
  for (uint64_t id : {51, 52, 53}) side_->AddWaitingMember(false, id, "", 1, 1);
  side_->RemoveWaitingMember(52);
  side_->RemoveWaitingMember(99);
  EXPECT_EQ(Ids(side_, L"waitingList"), (std::vector<uint64_t>{51, 53}));
}

TEST_F(MemberListsTest, WaitingRowsTakeTheirNamesFromTheControllersList) {
  EnterMeeting();
  MsgRecorder rec({qevParticipateListWidget::kWaitingAddedMsg, qevParticipateListWidget::kWaitingNotifyMsg});
  sessionkit::sim::setNextAnswer("mc_getWaitingMembers",
                                 R"([{"Id":"50","Name":"Other"},{"Id":"51","Name":"Wen \u5f20","JoinTime":7}])");
  side_->AddWaitingMember(true, 51, "ignored", 7, 1);
  AdvanceMs(20, 5);
  EXPECT_EQ(side_->WaitingItems().at(51)->GetUserName(), "Wen \xE5\xBC\xA0");
  EXPECT_TRUE(side_->WaitingItems().at(51)->IsWaitingRoom());
  EXPECT_EQ(rec.Count(qevParticipateListWidget::kWaitingAddedMsg), 1);
  ASSERT_EQ(rec.Count(qevParticipateListWidget::kWaitingNotifyMsg), 1);
  EXPECT_EQ(rec.got.back().value, 1);

  // A member admitted from the waiting room leaves that list as the join arrives.
  Join(51, "Wen", 1, 100);
  EXPECT_TRUE(side_->WaitingItems().empty());
  EXPECT_EQ(side_->MemberItems().count(51), 1u);
}

TEST_F(MemberListsTest, AMemberSentToTheWaitingRoomLosesTheRaisedHand) {
  Join(11, "Ann", 1, 10);
  side_->OnUserHandUpChanged(11, true);
  side_->AddWaitingMember(false, 11, "", 10, 1);
  EXPECT_TRUE(side_->HandupItems().empty());
  EXPECT_EQ(TextOf(side_, L"opt_proposer"), L"T404[0]");
}

struct NameCase {
  const char* what;
  std::string json;
  std::string id;
  std::string name;
};

TEST(WaitingNames, FindWaitingNameReadsOnlyWellFormedEntries) {
  const std::vector<NameCase> cases = {
      {"match", R"([{"Id":"7","Name":"A"},{"Id":"8","Name":"B"}])", "8", "B"},
      {"first match wins", R"([{"Id":"8","Name":"A"},{"Id":"8","Name":"B"}])", "8", "A"},
      {"no match", R"([{"Id":"7","Name":"A"}])", "9", ""},
      {"not JSON", "[{\"Id\":", "7", ""},
      {"not an array", R"({"Id":"7","Name":"A"})", "7", ""},
      {"numeric id is not the text", R"([{"Id":7,"Name":"A"}])", "7", ""},
      {"name of another type", R"([{"Id":"7","Name":{"x":1}}])", "7", ""},
      {"elements of other types skipped", R"([3,"x",null,{"Id":"7","Name":"A"}])", "7", "A"},
      {"empty", "", "7", ""},
      {"nested past the reader's depth limit", std::string(1100, '[') , "7", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(qev::members::FindWaitingName(c.json, c.id), c.name) << c.what;
}

TEST_F(MemberListsTest, ARandomEventSequenceKeepsEveryMapInStep) {
  CommonInfo::GetInstance()->SetHostId(kSelf);
  Join(kSelf, "Me", 1, 1);
  std::mt19937 rng(59);
  std::uniform_int_distribution<int> pick(0, 9), who(11, 30), stamp(0, 5);
  for (int step = 0; step < 300; ++step) {
    const uint64_t id = uint64_t(who(rng));
    switch (pick(rng)) {
      case 0:
      case 1:
        Join(id, "u" + std::to_string(id), 1, uint64_t(stamp(rng)));
        break;
      case 2:
        if (side_->MemberItems().count(id)) Change(M(id, stamp(rng) % 3, uint64_t(stamp(rng))));
        break;
      case 3:
        for (auto* p : {side_, popout_}) p->OnUserHandUpChanged(id, true);
        break;
      case 4:
        for (auto* p : {side_, popout_}) p->OnUserHandUpChanged(id, false);
        break;
      case 5:
        for (auto* p : {side_, popout_}) p->OnUserRemoved(id);
        break;
      case 6:
        for (auto* p : {side_, popout_}) p->AddWaitingMember(false, id, "", stamp(rng), 1);
        break;
      case 7:
        for (auto* p : {side_, popout_}) p->RemoveWaitingMember(id);
        break;
      case 8:
        frames_.UpdateUserName(id, "n" + std::to_string(stamp(rng)));
        break;
      default:
        Search(side_, step % 3 ? L"u1" : L"");
        break;
    }
    Pump();
    SCOPED_TRACE(step);
    ExpectMapsInStep(side_);
    ExpectMapsInStep(popout_);
    if (HasFatalFailure() || HasFailure()) return;
  }
}

}  // namespace
}  // namespace paneltest
