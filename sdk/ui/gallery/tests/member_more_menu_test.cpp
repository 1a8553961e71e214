// The member menu: one rules table (rights, member state, terminal, share, chat permission,
// thresholds, SDK mode) to entries; one click table to UI messages or toasts; the host role lost
// while open; placement; the open/close protocol.
#include <qevsdk/helpers.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/sdk_hooks.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/window_helpers.h>

#include <sstream>

#include "qevgallery/member_more_menu.h"
#include "qevtestbed/frame_testbed.h"

using namespace frametest;

namespace {

constexpr uint64_t kSelf = 1001, kOther = 2001, kThird = 2002;

class MenuTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    lang_.reset();
    lang_ = std::make_unique<LanguageFixture>(std::vector<std::pair<int, std::wstring>>{
        {30066, L"T30066"}, {30067, L"T30067"}, {30068, L"T30068"}, {30069, L"T30069"},
        {30070, L"T30070"}, {30074, L"T30074"}, {30119, L"T30119"}});
    savedHooks_ = qev::sdk::GetHooks();
    auto hooks = savedHooks_;
    hooks.onlineCount = [this] {
      int n = 0;
      for (uint64_t id : {kSelf, kOther, kThird})
        if (auto* m = main_.members->FindUser(id)) n += m->Status == 1;
      return n;
    };
    qev::sdk::SetHooks(hooks);
    SetSelf(kSelf);
    main_.AddMember(kSelf, "Me");
    main_.AddMember(kOther, "Other");
    main_.AddMember(kThird, "Third");
    auto ci = CommonInfo::GetInstance();
    ci->SetWaitingRoomEnabled(false);
    ci->SetSpeakerViewUserId(0);
    Halvora::qevMeetingEngine::GetInstance()->GetMeetingService()->SetChatPermission(Halvora::kChatFree);
    qevNotifyMessageManager::GetInstance()->CreateWindows(main_.hwnd, nullptr, 3);
    menu_ = new qevMemberMoreMenu(0, 0, 0, 0, 0, 1, nullptr);
    ASSERT_NE(menu_->Create(main_.hwnd, L"part item menu", WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                            WS_EX_WINDOWEDGE | WS_EX_TOPMOST),
              nullptr);
  }
  void TearDown() override {
    menu_->Destroy();
    // A menu closed near the end of a case has queued its notice for later: it is not the next
    // case's.
    qevUIMsgCenter::GetInstance().DropQueued();
    qevNotifyMessageManager::GetInstance()->DestroyWindows();
    CommonInfo::GetInstance()->SetWaitingRoomEnabled(false);
    qev::sdk::SetHooks(savedHooks_);
    FrameTest::TearDown();
  }
  void Open(uint64_t user, int mode = 1, RECT anchor = {300, 200, 500, 400}) {
    auto* m = main_.members->FindUser(user);
    menu_->SetMenuMode(mode);
    menu_->SetAnchorRect(anchor);
    menu_->SetUserId(user);
    if (m) {
      menu_->SetTerminalType(m->Platform);
      menu_->SetTerminalModel(m->StreamVersion);
    }
    menu_->BuildMenuItems();
  }
  // "list:name:textId:tag[:off]" of every built entry, lists in order.
  std::string Entries() {
    std::ostringstream os;
    for (auto* listName : {L"list_mid", L"list_bottom", L"list_end"}) {
      auto* list = static_cast<DuiLib::CListUI*>(menu_->GetPaintManager().FindControl(listName));
      for (int i = 0; list && i < list->GetCount(); ++i) {
        auto* e = list->GetItemAt(i);
        std::wstring text = e->GetText().GetData();
        os << UnicodeToUtf8(std::wstring(listName).substr(5)) << ":" << UnicodeToUtf8(e->GetName().GetData()) << ":"
           << UnicodeToUtf8(text.substr(1)) << ":" << e->GetTag() << (e->IsEnabled() ? "" : ":off") << " ";
      }
    }
    return os.str();
  }
  bool Shown(const wchar_t* name) {
    auto* c = menu_->GetPaintManager().FindControl(name);
    return c && c->IsVisible();
  }
  std::vector<std::wstring> Toasts() {
    std::vector<std::wstring> out;
    for (auto& t : qevNotifyMessageManager::GetInstance()->GetShownToasts()) out.push_back(t.text);
    return out;
  }

  qev::sdk::Hooks savedHooks_;
  FakeMainWindow main_;
  qevMemberMoreMenu* menu_ = nullptr;
};

TEST_F(MenuTest, RulesTable) {
  auto ci = CommonInfo::GetInstance();
  struct Row {
    const char* name;
    bool host;
    uint64_t member;
    int status;
    const char* type;
    const char* model;
    uint64_t share;
    int chat;
    int extraOnline;  // members added online beyond the three
    int atom;
    bool waitingRoom;
    std::string entries;
    bool address, top, waiting;
  };
  const std::vector<Row> rows = {
      {"HostOnSelf", true, kSelf, 1, "", "2.0", 0, 3, 0, 0, false,
       "mid:setfocus:20162:0 bottom:modify_name:20099:0 ", false, false, false},
      {"HostOnSelfBelowFocusThreshold", true, kSelf, 1, "", "2.0", 0, 3, -1, 0, false, "bottom:modify_name:20099:0 ",
       false, false, false},
      {"HostOnOther", true, kOther, 1, "", "2.0", 0, 3, 0, 0, true,
       "mid:invite_speakerman:20103:0 mid:setfocus:20162:0 mid:select_video:20097:0 mid:make_host:20104:0 "
       "bottom:chat:20005:0 bottom:modify_name:20099:0 end:remove:20098:0 ",
       true, true, true},
      {"HostOnSipGateway", true, kOther, 1, "sipgateway", "2.0", 0, 3, 0, 0, false,
       "mid:invite_speakerman:20103:0 mid:setfocus:20162:0 mid:select_video:20097:0 mid:make_host:20104:0:off "
       "mid:modify_name:20099:0:off bottom:chat:20005:0:off end:remove:20098:0 ",
       true, true, false},
      {"HostOnDh40", true, kOther, 1, "", "dh4.0", 0, 3, 0, 0, false,
       "mid:invite_speakerman:20103:0 mid:setfocus:20162:0 mid:select_video:20097:0 mid:make_host:20104:0 "
       "mid:modify_name:20099:0:off bottom:chat:20005:0 end:remove:20098:0 ",
       true, true, false},
      {"HostWhileOtherShares", true, kOther, 1, "", "2.0", kThird, 3, 0, 0, false,
       "mid:invite_speakerman:20103:0:off mid:setfocus:20162:0:off mid:select_video:20097:0 mid:make_host:20104:0 "
       "bottom:chat:20005:0 bottom:modify_name:20099:0 end:remove:20098:0 ",
       true, true, false},
      {"HostOnOtherNotInMeeting", true, kOther, 0, "", "2.0", 0, 3, 0, 0, false, "", true, false, false},
      {"ParticipantOnOtherChatFree", false, kOther, 1, "", "2.0", 0, 3, 0, 0, false,
       "mid:select_video:20097:0 bottom:chat:20005:0 ", true, false, false},
      {"ParticipantChatToHostOnly", false, kOther, 1, "", "2.0", 0, 1, 0, 0, false, "mid:select_video:20097:0 ",
       true, false, false},
      {"ParticipantChatPublicOnHost", false, kThird, 1, "", "2.0", 0, 0, 0, 0, false,
       "mid:select_video:20097:0 bottom:chat:20005:0 ", true, false, false},
      {"ParticipantChatForbidden", false, kOther, 1, "", "2.0", 0, 2, 0, 0, false, "mid:select_video:20097:0 ", true,
       false, false},
      {"ParticipantBelowSelectThreshold", false, kOther, 1, "", "2.0", 0, 3, -1, 0, false, "bottom:chat:20005:0 ",
       true, false, false},
      {"ParticipantOnSelf", false, kSelf, 1, "", "2.0", 0, 3, 0, 0, false, "bottom:modify_name:20099:0 ", false,
       false, false},
      {"AtomModeNoAddressBookNoWaitingRoom", true, kOther, 1, "", "2.0", 0, 3, 0, 1, true,
       "mid:invite_speakerman:20103:0 mid:setfocus:20162:0 mid:select_video:20097:0 mid:make_host:20104:0 "
       "bottom:chat:20005:0 bottom:modify_name:20099:0 end:remove:20098:0 ",
       false, true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ci->SetHostId(r.host ? kSelf : kThird);
    auto* m = main_.members->FindUser(r.member);
    m->Status = r.status;
    m->Platform = r.type;
    m->StreamVersion = r.model;
    main_.members->FindUser(kThird)->Status = r.extraOnline < 0 ? 0 : 1;
    ci->SetShareUserId(r.share);
    ci->SetShareState(r.share ? 2 : 4);
    ci->SetAtomSdkMode(r.atom);
    ci->SetWaitingRoomEnabled(r.waitingRoom);
    Halvora::qevMeetingEngine::GetInstance()->GetMeetingService()->SetChatPermission(Halvora::ChatPermission(r.chat));
    if (r.atom) {  // the address-book and waiting lists are looked up at creation
      menu_->Destroy();
      menu_ = new qevMemberMoreMenu(0, 0, 0, 0, 0, 1, nullptr);
      ASSERT_NE(menu_->Create(main_.hwnd, L"m", WS_CLIPSIBLINGS, WS_EX_TOPMOST), nullptr);
    }
    Open(r.member);
    EXPECT_EQ(Entries(), r.entries);
    EXPECT_EQ(Shown(L"list_address"), r.address);
    EXPECT_EQ(Shown(L"vlayout_top"), r.top);
    EXPECT_EQ(Shown(L"list_waiting_room"), r.waiting);
    m->Status = 1;
    m->Platform.clear();
    m->StreamVersion = "2.0";
  }
}

TEST_F(MenuTest, MarksOfTheCurrentRolesAndWaitingRoomColours) {
  auto ci = CommonInfo::GetInstance();
  ci->SetHostId(kSelf);
  ci->SetSpeakerViewUserId(kOther);
  ci->SetMainVideoUserId(kOther);
  ci->SetBigPictureUserId(kOther);
  ci->SetWaitingRoomEnabled(true);
  main_.members->FindUser(kOther)->Platform = "rooms";
  Open(kOther);
  EXPECT_NE(Entries().find("invite_speakerman:20102:1"), std::string::npos);
  EXPECT_NE(Entries().find("setfocus:20161:1"), std::string::npos);
  EXPECT_NE(Entries().find("select_video:20096:1"), std::string::npos);
  EXPECT_FALSE(menu_->CanMoveToWaitingRoomNow());
  auto* move = menu_->GetPaintManager().FindControl(L"move_waiting_room");
  EXPECT_NE(std::wstring(move->GetBkImage()).find(L"wt_forbid.png"), std::wstring::npos);
  struct Case {
    const char *type, *model;
    bool may;
  } cases[] = {{"rooms", "2.0", false}, {"htgateway_windows", "", false}, {"sipgateway", "", false},
               {"windows", "dh4.0", false}, {"windows", "2.0", true}};
  for (auto& c : cases) EXPECT_EQ(qevMemberMoreMenu::CanMoveToWaitingRoom(c.type, c.model), c.may) << c.type;
  ci->SetMainVideoUserId(0);
  ci->SetBigPictureUserId(0);
}

TEST_F(MenuTest, ClickTable) {
  auto ci = CommonInfo::GetInstance();
  MsgRecorder rec({132116, 132117, 132118, 132119, 132120, 132121, 132122, 132123, 132126, 132266, 132267, 132320});
  struct Row {
    const char* name;
    const char* type;
    const char* model;
    uint64_t share;
    const wchar_t* entry;  // list entry, or a fixed control
    bool disabledClick;
    int msg;               // 0: none
    intptr_t value;
    const wchar_t* toast;  // nullptr: none
    bool staysOpen;
  };
  const std::vector<Row> rows = {
      {"Chat", "", "2.0", 0, L"chat", false, 132116, 0, nullptr, false},
      {"SetFocus", "", "2.0", 0, L"setfocus", false, 132119, 0, nullptr, false},
      {"Rename", "", "2.0", 0, L"modify_name", false, 132117, 0, nullptr, false},
      {"InviteWhileOtherShares", "", "2.0", kThird, L"invite_speakerman", true, 0, 0, L"T30066", false},
      {"SelectVideo", "", "2.0", 0, L"select_video", false, 132118, 0, nullptr, false},
      {"MakeHost", "", "2.0", 0, L"make_host", false, 132120, 0, nullptr, false},
      {"Remove", "", "2.0", 0, L"remove", false, 132123, 0, nullptr, false},
      {"MakeHostOfSipRefused", "sipgateway", "2.0", 0, L"make_host", true, 0, 0, L"T30119", true},
      {"ChatOfSipRefused", "sipgateway", "2.0", 0, L"chat", true, 0, 0, L"T30119", true},
      {"RenameDh40Refused", "", "dh4.0", 0, L"modify_name", true, 0, 0, L"T30119", true},
      {"FocusWhileSharing", "", "2.0", kThird, L"setfocus", true, 0, 0, L"T30074", false},
      {"Audio", "", "2.0", 0, L"lst_element_audio", false, 132266, 0, nullptr, false},
      {"Video", "", "2.0", 0, L"lst_element_video", false, 132267, 0, nullptr, false},
      {"AddressBookOfSipRefused", "sipgateway", "2.0", 0, L"lst_element_add_addressbook", false, 0, 0, L"T30119",
       true},
  };
  ci->SetHostId(kSelf);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    rec.got.clear();
    qevNotifyMessageManager::GetInstance()->DestroyWindows();
    qevNotifyMessageManager::GetInstance()->CreateWindows(main_.hwnd, nullptr, 3);
    auto* m = main_.members->FindUser(kOther);
    m->Platform = r.type;
    m->StreamVersion = r.model;
    ci->SetShareUserId(r.share);
    ci->SetShareState(r.share ? 2 : 4);
    Open(kOther);
    menu_->RestartTimer(10);
    AdvanceMs(10, 5);
    ASSERT_TRUE(::IsWindowVisible(menu_->GetHWND()));
    auto* entry = menu_->GetPaintManager().FindControl(r.entry);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(!entry->IsEnabled(), r.disabledClick);
    menu_->GetPaintManager().SendNotify(entry, r.disabledClick ? L"disableitemclick" : L"itemclick");
    Pump();
    if (r.msg) {
      ASSERT_EQ(rec.Count(r.msg), 1);
      EXPECT_EQ(*static_cast<uint64_t*>(rec.got[0].payload), kOther);
      EXPECT_EQ(rec.got[0].value, r.value);
    } else {
      EXPECT_TRUE(rec.got.empty());
    }
    auto toasts = Toasts();
    if (r.toast) {
      ASSERT_EQ(toasts.size(), 1u);
      EXPECT_EQ(toasts[0], r.toast);
    } else {
      EXPECT_TRUE(toasts.empty());
    }
    EXPECT_EQ(bool(::IsWindowVisible(menu_->GetHWND())), r.staysOpen);
    ::SendMessageW(menu_->GetHWND(), WM_CLOSE, 1, 1);
    m->Platform.clear();
    m->StreamVersion = "2.0";
  }
  ci->SetShareUserId(0);
  ci->SetShareState(4);
}

TEST_F(MenuTest, AHostEntryClickedAfterTheHostRoleWasLostSendsNothing) {
  auto ci = CommonInfo::GetInstance();
  ci->SetHostId(kSelf);
  MsgRecorder rec({132120, 132123, 132119});
  Open(kOther);
  menu_->RestartTimer(10);
  AdvanceMs(10, 5);
  ci->SetHostId(kThird);  // the role moves while the menu is open
  menu_->GetPaintManager().SendNotify(menu_->GetPaintManager().FindControl(L"make_host"), L"itemclick");
  Pump();
  EXPECT_TRUE(rec.got.empty());
  EXPECT_FALSE(::IsWindowVisible(menu_->GetHWND()));
}

TEST_F(MenuTest, ProhibitSpeakToastNamesTheMemberFromUtf8) {
  main_.members->FindUser(kOther)->Name = "\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E";  // three CJK characters
  MsgRecorder rec({132126});
  Open(kOther, 2);
  EXPECT_EQ(Entries(), "bottom:prohibit_speak:20024:0 ");
  menu_->GetPaintManager().SendNotify(menu_->GetPaintManager().FindControl(L"prohibit_speak"), L"itemclick");
  Pump();
  EXPECT_EQ(rec.Count(132126), 1);
  auto toasts = Toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0], L"T30069\u738B\u5C0F\u660ET30070");
}

TEST_F(MenuTest, PlacementBelowAboveHeldAtTheLeftEdgeAndEmptyOffScreen) {
  auto ci = CommonInfo::GetInstance();
  ci->SetHostId(kSelf);
  RECT work = GetMonitorRectOfWindow(main_.hwnd, true);
  Open(kOther, 1, {300, 200, 500, 260});
  RECT rc = WindowRect(menu_->GetHWND());
  EXPECT_EQ(rc.right, 500);
  EXPECT_EQ(rc.top, 264);
  EXPECT_EQ(rc.bottom - rc.top, menu_->GetMenuHeight());
  const int h = menu_->GetMenuHeight();
  Open(kOther, 1, {300, work.bottom - 60, 500, work.bottom - 10});
  rc = WindowRect(menu_->GetHWND());
  EXPECT_EQ(rc.bottom, work.bottom - 60 - 4);  // above the anchor
  EXPECT_EQ(rc.right, 500);
  Open(kOther, 1, {work.left, 200, work.left + 40, 260});  // a tile at the monitor's left edge
  rc = WindowRect(menu_->GetHWND());
  EXPECT_EQ(rc.left, work.left);
  EXPECT_EQ(rc.right - rc.left, menu_->GetMenuWidth());
  EXPECT_EQ(menu_->GetMenuHeight(), h);
  // Nothing to show: off-screen with no size.
  ci->SetAtomSdkMode(1);
  menu_->Destroy();
  menu_ = new qevMemberMoreMenu(0, 0, 0, 0, 0, 1, nullptr);
  ASSERT_NE(menu_->Create(main_.hwnd, L"m", WS_CLIPSIBLINGS, WS_EX_TOPMOST), nullptr);
  ci->SetHostId(kThird);
  main_.members->FindUser(kOther)->Status = 0;
  Open(kOther);
  rc = WindowRect(menu_->GetHWND());
  EXPECT_EQ(rc.left, -30000);
  EXPECT_EQ(rc.top, -30000);
  EXPECT_EQ(rc.right - rc.left, 0);
  ci->SetAtomSdkMode(0);
}

TEST_F(MenuTest, OpenCloseProtocol) {
  CommonInfo::GetInstance()->SetHostId(kSelf);
  MsgRecorder rec({132139});
  Open(kOther);
  menu_->RestartTimer(10);
  AdvanceMs(5, 5);
  menu_->RestartTimer(10);  // a second opening within 10 ms
  AdvanceMs(9, 1);
  EXPECT_FALSE(::IsWindowVisible(menu_->GetHWND()));
  AdvanceMs(1, 1);
  EXPECT_TRUE(::IsWindowVisible(menu_->GetHWND()));
  // A live media change of the menu's member updates its entry; another member's does not.
  menu_->UpdateAudioItem(kThird, false);
  EXPECT_EQ(Text(menu_->GetPaintManager(), L"lst_element_audio"), L"T20021");
  menu_->UpdateAudioItem(kOther, false);
  EXPECT_EQ(Text(menu_->GetPaintManager(), L"lst_element_audio"), L"T20020");
  menu_->UpdateVideoItem(kOther, false);
  EXPECT_EQ(Text(menu_->GetPaintManager(), L"lst_element_video"), L"T20022");
  // Another member leaving leaves it open; its own member leaving closes it and queues 132139.
  uint64_t leaving = kThird;
  qevUIMsgCenter::GetInstance().SendMsg(132124, &leaving, 0, true, 0);
  Pump();
  EXPECT_TRUE(::IsWindowVisible(menu_->GetHWND()));
  leaving = kOther;
  qevUIMsgCenter::GetInstance().SendMsg(132124, &leaving, 0, true, 0);
  Pump();
  EXPECT_FALSE(::IsWindowVisible(menu_->GetHWND()));
  EXPECT_EQ(rec.Count(132139), 0);
  AdvanceMs(10, 5);
  EXPECT_GE(rec.Count(132139), 1);
  EXPECT_TRUE(::IsWindow(menu_->GetHWND()));  // closing only hides
  EXPECT_EQ(menu_->GetPaintManager().GetWindowAttribute(L"shadowstyle"), L"defaultBlackShadow");
}

}  // namespace
