// The waiting room of the member panel: loading from the member controller's JSON answers, the
// order with ties, the count text and colours, the row and bulk buttons with their confirmations,
// the waiting-room messages by role and instance (decimal ids to the signalling library), closing,
// the search answer and the reset when the room is switched off.
#include <helpers/text.h>
#include <qevframe/message_widget.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/qev_member_controller.h>

#include <atomic>
#include <tuple>

#include "panel_testbed.h"
#include "qevtestbed/member_controller.h"

namespace paneltest {
namespace {

constexpr uint64_t kOther = 2002;

// The hub's member controller with the two waiting-room queries answered from fixtures.
class FixtureController : public qevtestbed::ForwardingMemberController {
 public:
  std::string info = R"({"state":1})";
  std::string members = "[]";
  std::string GetWaitingRoomInfo() override { return info; }
  std::string GetWaitingMembers() override { return members; }
};

const char* kThree =
    R"([{"Id":"3003","Name":"Cleo","JoinTime":300},{"Id":"3001","Name":"Ann","JoinTime":100},)"
    R"({"Id":"3002","Name":"Bo","JoinTime":300}])";

class MemberWaitingRoomTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    ASSERT_TRUE(Connect());
    qev::members::ServiceHooks hooks;
    hooks.memberController = [this] { return static_cast<Halvora::IQevMemberController*>(&fixture_); };
    qev::members::SetServiceHooks(hooks);
    qevlog::SetCapture([this](qevlog::Severity, const std::string& line) {
      if (line.find("refused") != std::string::npos) ++refusals_;
    });
  }
  void TearDown() override {
    qevlog::SetCapture(nullptr);
    recorder_.Install(false);
    PanelTest::TearDown();
  }
  // Panels of a meeting with the waiting room on, the local user host or not, `json` waiting.
  void Prepare(bool host, const std::string& json = kThree) {
    DestroyPanels();
    auto ci = CommonInfo::GetInstance();
    ci->SetWaitingRoomEnabled(true);
    ci->SetHostId(host ? kSelf : kOther);
    fixture_.members = json;
    MakePanels();
    for (auto* p : {side_, popout_}) p->ShowWaitingRoomTab(true, true);
    Pump();
    hubtest::Drain();
    sessionkit::sim::clearCalls();
    refusals_ = 0;
  }
  static std::vector<std::string> Requests() {
    std::vector<std::string> out;
    for (const char* fn : {"mc_removeMeetingMemberToWaitingRoom", "mc_removeWaitingMember",
                           "mc_allowWaitingMemberJoinMeeting", "mc_closeWaitingRoom", "mc_cleanWaitingRoom"})
      for (const std::string& a : Sent(fn)) out.push_back(std::string(fn) + "(" + a + ")");
    return out;
  }
  static bool WindowOpen(const wchar_t* name) {
    HWND h = ::FindWindowW(nullptr, name);
    return h && ::IsWindowVisible(h);
  }
  void ClickRowButton(qevParticipateListWidget* p, uint64_t id, const wchar_t* name) {
    CPUserItemEx* row = nullptr;
    for (auto& [rid, r] : p->WaitingItems())
      if (rid == id) row = r;
    ASSERT_NE(row, nullptr);
    auto* b = RowChild(p, row, name);
    ASSERT_NE(b, nullptr);
    p->GetPaintManager().SendNotify(b, L"click");
    Pump();
  }
  void Click(qevParticipateListWidget* p, const wchar_t* name) {
    p->GetPaintManager().SendNotify(Ctl(p, name), L"click");
    Pump();
  }

  FixtureController fixture_;
  ServiceRecorder recorder_;
  std::atomic<int> refusals_{0};
};

// The members answer as JSON fixtures: rows by join time with ties in arrival order, a missing
// "JoinTime" counted as 0, an answer that does not parse adding nothing.
TEST_F(MemberWaitingRoomTest, LoadingByFixture) {
  struct Case {
    const char* what;
    std::string json;
    std::vector<uint64_t> ids;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"valid with a tie", kThree, {3001, 3003, 3002}, {"Ann", "Cleo", "Bo"}},
      {"JoinTime missing", R"([{"Id":"3005","Name":"Eve","JoinTime":50},{"Id":"3004","Name":"Dan"}])",
       {3004, 3005}, {"Dan", "Eve"}},
      {"does not parse", R"([{"Id":"3001","Name":"Ann")", {}, {}},
      {"not an array", R"({"Id":"3001","Name":"Ann"})", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare(true, c.json);
    for (auto* p : {side_, popout_}) {
      EXPECT_EQ(Ids(p, L"waitingList"), c.ids);
      std::vector<std::string> names;
      for (uint64_t id : Ids(p, L"waitingList")) names.push_back(p->WaitingItems().at(id)->GetUserName());
      EXPECT_EQ(names, c.names);
    }
  }
}

TEST_F(MemberWaitingRoomTest, RoomInformationSwitchesTheFlagAndBadTextsChangeNothing) {
  Prepare(true, "[]");
  auto ci = CommonInfo::GetInstance();
  struct Case {
    const char* info;
    bool before, after;
  };
  for (const Case& c : {Case{R"({"state":0,"termId":1})", true, false}, Case{R"({"state":2})", false, true},
                        Case{"{state", true, true}, Case{"{state", false, false}}) {
    SCOPED_TRACE(c.info);
    ci->SetWaitingRoomEnabled(c.before);
    fixture_.info = c.info;
    side_->LoadWaitingRoomInfo();
    EXPECT_EQ(ci->IsWaitingRoomEnabled(), c.after);
  }
}

TEST_F(MemberWaitingRoomTest, CountTextAndColours) {
  struct Case {
    std::string json;
    const wchar_t* text;
    DWORD allInBk, allInBorder, allOutText;
  };
  for (const Case& c : {Case{kThree, L"T405[3]", 0xFE0078FF, 0xFF0078FF, 0xFF000000},
                        Case{"[]", L"T405[0]", 0xFF72B2FF, 0xFF72B2FF, 0xFFC0C2C5}}) {
    SCOPED_TRACE(Utf8(c.text));
    Prepare(true, c.json);
    side_->UpdateWaitingRoomCount();
    EXPECT_EQ(TextOf(side_, L"opt_waitingroom"), c.text);
    auto* in = static_cast<DuiLib::CButtonUI*>(Ctl(side_, L"btn_allIn"));
    auto* out = static_cast<DuiLib::CButtonUI*>(Ctl(side_, L"btn_allOut"));
    EXPECT_EQ(in->GetBkColor(), c.allInBk);
    EXPECT_EQ(in->GetTextColor(), 0xFFFFFFFFu);
    EXPECT_EQ(in->GetBorderColor(), c.allInBorder);
    EXPECT_EQ(out->GetBkColor(), 0xFFFFFFFFu);
    EXPECT_EQ(out->GetTextColor(), c.allOutText);
    EXPECT_EQ(out->GetBorderColor(), 0xFFC0C2C5u);
  }
}

// 132320-132322 by role and instance: the docked instance of a host sends the id as decimal text;
// the pop-out instance sends nothing; a member's forged message is refused with one log line.
TEST_F(MemberWaitingRoomTest, MessagesByRoleAndInstance) {
  struct Case {
    int msg;
    intptr_t value;
    const char* sent;
  };
  const Case cases[] = {
      {132320, 0, "mc_removeMeetingMemberToWaitingRoom(\"3001\")"},
      {132321, 1, "mc_removeWaitingMember(\"3001\", 1)"},
      {132321, 0, "mc_removeWaitingMember(\"3001\", 0)"},
      {132322, 0, "mc_allowWaitingMemberJoinMeeting(\"3001\", 0)"},
      {132322, 7, "mc_allowWaitingMemberJoinMeeting(\"3001\", 1)"},
  };
  for (const Case& c : cases) {
    for (int who = 0; who < 3; ++who) {  // host docked, host pop-out alone, member docked
      SCOPED_TRACE(std::to_string(c.msg) + " value " + std::to_string(c.value) + " who " + std::to_string(who));
      Prepare(who != 2);
      uint64_t id = 3001;
      if (who == 1) popout_->OnMsg(c.msg, &id, c.value);
      else Send(c.msg, &id, c.value);
      EXPECT_EQ(Requests(), who == 0 ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
      EXPECT_EQ(refusals_.load(), who == 2 ? 1 : 0);
    }
  }
}

// Row and bulk buttons: which confirmation opens (or the message that goes), and what confirming
// it does; the bulk buttons do nothing while nobody waits; a member opens nothing.
TEST_F(MemberWaitingRoomTest, ButtonsAndTheirConfirmations) {
  recorder_.Install(true);
  // A waiting member removed for good through its row's button and the confirmation.
  Prepare(true);
  ClickRowButton(side_, 3002, L"btn_out");
  ASSERT_TRUE(WindowOpen(L"waitingroom_remove_member"));
  qevMeetingMessageWidget* prompt = Access::Prompt(side_);
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->GetType(), 16);
  static_cast<DuiLib::COptionUI*>(prompt->m_pm.FindControl(L"remove_chk"))->Selected(true, false);
  prompt->m_pm.SendNotify(prompt->m_pm.FindControl(L"btn_waitroomRemove_confirm"), L"click");
  Pump();
  AdvanceMs(20, 10);  // the confirmation's message is queued
  EXPECT_EQ(Requests(), std::vector<std::string>{"mc_removeWaitingMember(\"3002\", 1)"});

  // Admitted at once through the row's own button.
  Prepare(true);
  ClickRowButton(popout_, 3003, L"btn_in");  // a click in the pop-out instance reaches the docked one
  EXPECT_EQ(Requests(), std::vector<std::string>{"mc_allowWaitingMemberJoinMeeting(\"3003\", 0)"});

  struct Bulk {
    const wchar_t* button;
    const wchar_t* window;
    const wchar_t* confirm;
    const char* confirmed;
  };
  for (const Bulk& b : {Bulk{L"btn_allIn", L"allow_join", L"btn_allAllow_confirm", "CleanWaitingRoom(1,0)"},
                        Bulk{L"btn_allOut", L"remove_all_frame", L"btn_waitroomRemoveAll_confirm", "CleanWaitingRoom(0,0)"}}) {
    SCOPED_TRACE(Utf8(b.button));
    Prepare(true, "[]");
    Click(side_, b.button);
    EXPECT_FALSE(WindowOpen(b.window));  // nobody waits
    Prepare(false);
    Click(side_, b.button);
    EXPECT_FALSE(WindowOpen(b.window));  // not the host
    EXPECT_EQ(refusals_.load(), 1);
    Prepare(true);
    recorder_.calls.clear();
    Click(side_, b.button);
    ASSERT_TRUE(WindowOpen(b.window));
    prompt = Access::Prompt(side_);
    prompt->m_pm.SendNotify(prompt->m_pm.FindControl(b.confirm), L"click");
    Pump();
    EXPECT_EQ(recorder_.calls, std::vector<std::string>{b.confirmed});
  }
}

// Closing the waiting room asks first only while somebody waits; the pop-out instance does nothing.
TEST_F(MemberWaitingRoomTest, ClosingAsksOnlyWhileSomebodyWaits) {
  Prepare(true, "[]");
  Send(132325);
  Pump();
  EXPECT_FALSE(WindowOpen(L"close_waitingroom_frame"));
  EXPECT_EQ(Sent("mc_closeWaitingRoom").size(), 1u);
  Prepare(true);
  popout_->OnMsg(132325, nullptr, 0);
  Pump();
  EXPECT_FALSE(WindowOpen(L"close_waitingroom_frame"));
  EXPECT_TRUE(Requests().empty());
  Send(132325);
  Pump();
  EXPECT_TRUE(WindowOpen(L"close_waitingroom_frame"));
  EXPECT_TRUE(Requests().empty());
}

// A search answer adds one copy per waiting member found, none for an id shown already or no
// longer waiting; an answer without a match shows the empty label.
TEST_F(MemberWaitingRoomTest, SearchAnswer) {
  Prepare(true);
  Ctl(side_, L"search_layout")->SetVisible(true);  // the search view, as while a search is typed
  side_->OnShowSearchWaitingroomList(R"([{"nid":"3002","platform":"win"},{"nid":"3002"},{"nid":"9999"}])");
  EXPECT_EQ(Ids(side_, L"search_list"), std::vector<uint64_t>{3002});
  EXPECT_EQ(side_->SearchItems().at(3002)->GetUserName(), "Bo");
  EXPECT_TRUE(side_->SearchItems().at(3002)->IsWaitingRoom());
  EXPECT_TRUE(Shown(side_, L"search_list"));
  EXPECT_FALSE(Shown(side_, L"lbl_search_0"));
  side_->OnShowSearchWaitingroomList(R"([{"nid":"3002"}])");  // shown already
  EXPECT_EQ(Ids(side_, L"search_list"), std::vector<uint64_t>{3002});
  side_->OnShowSearchWaitingroomList("not json");
  EXPECT_EQ(Ids(side_, L"search_list"), std::vector<uint64_t>{3002});

  Prepare(true);
  Ctl(side_, L"search_layout")->SetVisible(true);
  side_->OnShowSearchWaitingroomList(R"([{"nid":"9999"}])");
  EXPECT_TRUE(Ids(side_, L"search_list").empty());
  EXPECT_FALSE(Shown(side_, L"search_list"));
  EXPECT_TRUE(Shown(side_, L"lbl_search_0"));
}

// 132308 opens the page; 132327 (the room switched off) clears it and goes back to the members.
TEST_F(MemberWaitingRoomTest, OpeningThePageAndTheResetWhenSwitchedOff) {
  Prepare(true);
  Send(132308);
  Pump();
  EXPECT_TRUE(Shown(side_, L"vlayout_waitingRoomList"));
  EXPECT_FALSE(Shown(side_, L"vlayout_userlist"));
  EXPECT_EQ(side_->GetCurTab(), 2);
  Send(132327);
  Pump();
  for (auto* p : {side_, popout_}) {
    EXPECT_TRUE(p->WaitingItems().empty());
    EXPECT_TRUE(Ids(p, L"waitingList").empty());
    EXPECT_TRUE(Shown(p, L"vlayout_userlist"));
    EXPECT_FALSE(Shown(p, L"vlayout_waitingRoomList"));
    EXPECT_FALSE(Shown(p, L"vlayout_handuplist"));
  }
}

// The whole road of the waiting room: members wait in the simulated room, the local user becomes
// the host and sees them through the real member controller with the names and join stamps the
// server keeps; a member the host sends to the waiting room arrives by the server's event; the row
// buttons admit and remove them at the server, whose events take the rows away again.
class WaitingRoomRoadTest : public PanelTest {
 protected:
  static constexpr uint64_t kFirstHost = 3003;
  void SetUp() override {
    PanelTest::SetUp();
    // Somebody else opened the meeting: the local user joins as a member.
    Guest(kFirstHost);
    ASSERT_TRUE(Connect());
    ASSERT_EQ(sessionkit::sim::hostOf("toolbar-room"), kFirstHost);
    // The main window's part for its panels, as it does with the meeting service's events.
    auto ci = CommonInfo::GetInstance();
    ci->SetHostId(kFirstHost);
    ON_CALL(events_, OnHostChanged(testing::_)).WillByDefault([this](int64_t id) {
      auto ci = CommonInfo::GetInstance();
      const uint64_t old = ci->GetHostId();
      ci->SetHostId(uint64_t(id));
      frames_.onUpdateMeetingHostFlag(old, uint64_t(id));
    });
    ON_CALL(events_, OnWaitingRoomOpened(testing::_)).WillByDefault([](const std::string&) {
      CommonInfo::GetInstance()->SetWaitingRoomEnabled(true);
    });
    ON_CALL(events_, OnWaitingMemberChanged(testing::_, testing::_, testing::_, testing::_, testing::_))
        .WillByDefault([this](const std::string& action, const std::string& id, const std::string& name,
                              const std::string&, const std::string&) {
          if (!IsHost()) return;
          for (auto* p : {side_, popout_}) {
            if (!p) continue;
            if (action == "add") p->AddWaitingMember(true, StringToUInt64(id), name, -1, 1);
            if (action == "remove") p->RemoveWaitingMember(StringToUInt64(id));
          }
        });
    MakePanels();
  }
  void Guest(uint64_t id) {
    guests_.push_back(mc_new_controlSignal());
    ASSERT_EQ(mc_connect(guests_.back(), "toolbar-room", std::to_string(id).c_str(), "wss://signal.test/ws", "tok"), MC_OK);
  }
  static bool IsHost() { return CommonInfo::GetInstance()->GetHostId() == kSelf; }
  // The rows of the docked panel's waiting list: id, name and join stamp.
  std::vector<std::tuple<uint64_t, std::string, int64_t>> Rows() {
    std::vector<std::tuple<uint64_t, std::string, int64_t>> out;
    auto* l = List(side_, L"waitingList");
    for (int i = 0; l && i < l->GetCount(); ++i)
      if (auto* r = RowAt(l, i)) out.emplace_back(uint64_t(r->GetUserId()), r->GetUserName(), int64_t(r->GetJoinTime()));
    return out;
  }
  bool RowsBecome(const std::vector<uint64_t>& ids) {
    return hubtest::PumpUntil([&] { return Ids(side_, L"waitingList") == ids && Ids(popout_, L"waitingList") == ids; });
  }
  std::vector<mc_handle> guests_;
};

TEST_F(WaitingRoomRoadTest, MembersWaitAreShownToTheHostAndAdmittedOrRemoved) {
  auto ci = CommonInfo::GetInstance();
  for (uint64_t id : {2002, 2004, 2005}) Guest(id);
  mc_handle first = guests_[0];
  ASSERT_EQ(mc_openWaitingRoom(first, 0), MC_OK);
  ASSERT_TRUE(hubtest::PumpUntil([&] { return ci->IsWaitingRoomEnabled(); }));
  // Two members wait, a second apart; the local user, no host yet, is told nothing of them.
  AdvanceMs(1000);
  ASSERT_EQ(mc_removeMeetingMemberToWaitingRoom(first, "2004"), MC_OK);
  const int64_t t2004 = int64_t(qev::win32::clock::nowMs());
  AdvanceMs(1000);
  ASSERT_EQ(mc_removeMeetingMemberToWaitingRoom(first, "2002"), MC_OK);
  const int64_t t2002 = t2004 + 1000;
  hubtest::Drain();
  EXPECT_TRUE(side_->WaitingItems().empty());

  // Made host, the panels load the waiting room from the server: by join stamp, with names.
  ASSERT_EQ(mc_setHost(first, std::to_string(kSelf).c_str()), MC_OK);
  ASSERT_TRUE(RowsBecome({2004, 2002}));
  using Row = std::tuple<uint64_t, std::string, int64_t>;
  EXPECT_EQ(Rows(), (std::vector<Row>{{2004, "user-2004", t2004}, {2002, "user-2002", t2002}}));
  Send(132308);
  Pump();
  EXPECT_TRUE(Shown(side_, L"vlayout_waitingRoomList"));
  EXPECT_EQ(TextOf(side_, L"opt_waitingroom"), L"T405[2]");

  // The room's information, read again as the main window does when the room is reported open.
  ci->SetWaitingRoomEnabled(false);
  side_->ShowWaitingRoomTab(true, true);
  EXPECT_TRUE(ci->IsWaitingRoomEnabled());

  // The host sends a present member to the waiting room from the member menu: the server's event
  // adds the row at the end, named from the server's list.
  AdvanceMs(1000);
  uint64_t id = 2005;
  Send(132320, &id, 0);
  ASSERT_TRUE(RowsBecome({2004, 2002, 2005}));
  EXPECT_EQ(side_->WaitingItems().at(2005)->GetUserName(), "user-2005");
  EXPECT_EQ(TextOf(side_, L"opt_waitingroom"), L"T405[3]");

  // Admitted by the row's button; removed for good through the confirmation.
  auto click = [&](uint64_t who, const wchar_t* button) {
    auto* b = RowChild(side_, side_->WaitingItems().at(who), button);
    ASSERT_NE(b, nullptr);
    side_->GetPaintManager().SendNotify(b, L"click");
    Pump();
  };
  click(2004, L"btn_in");
  ASSERT_TRUE(RowsBecome({2002, 2005}));
  click(2005, L"btn_out");
  qevMeetingMessageWidget* prompt = Access::Prompt(side_);
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->GetType(), 16);
  static_cast<DuiLib::COptionUI*>(prompt->m_pm.FindControl(L"remove_chk"))->Selected(true, false);
  prompt->m_pm.SendNotify(prompt->m_pm.FindControl(L"btn_waitroomRemove_confirm"), L"click");
  Pump();
  AdvanceMs(20, 10);
  ASSERT_TRUE(RowsBecome({2002}));
  EXPECT_EQ(TextOf(side_, L"opt_waitingroom"), L"T405[1]");

  char buf[1024];
  ASSERT_EQ(mc_getWaitingMembers(first, buf, sizeof buf), MC_OK);
  EXPECT_EQ(std::string(buf), "[{\"Id\":\"2002\",\"JoinTime\":" + std::to_string(t2002) + ",\"Name\":\"user-2002\"}]");
  EXPECT_EQ(Sent("mc_allowWaitingMemberJoinMeeting"), std::vector<std::string>{"\"2004\", 0"});
  EXPECT_EQ(Sent("mc_removeWaitingMember"), std::vector<std::string>{"\"2005\", 1"});
}

}  // namespace
}  // namespace paneltest
