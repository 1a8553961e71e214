// The UI-message dispatch of the main window over its ids, the chat counter, device choice,
// advanced control, broadcast audio reports, host changes, layouts and the panel commands.
#include "qevtestbed/main_testbed.h"

#include <qevsdk/device_settings.h>
#include <qevsdk/qev_sdk_event.h>
#include <qevsdk/ui_task_dispatcher.h>

#include <cstring>
#include <functional>

#include "qevframe/audio_fault.h"
#include "qevframe/countdown.h"
#include "qevframe/message_widget.h"

using namespace maintest;

namespace {

class DispatchTest : public MainWidgetTest {
 protected:
  void SetUp() override {
    MainWidgetTest::SetUp();
    lang_.reset();
    lang_ = std::make_unique<LanguageFixture>(std::vector<std::pair<int, std::wstring>>{{30115, L"T30115"}});
    UiTaskDispatcher::Instance().Init();
    SetSelf(1);
    CommonInfo::GetInstance()->SetHostId(1);
    RegisterDoubles();
    main = new qevMeetingMainWidget(true, &events_);
    main->CreateMeetingMainWidget(&owner);
    Pump();
    main->OnMemeberLists({Member(1, "Me", 0), Member(2, "Grace"), Member(3, "Linus")});
    g_calls.clear();
    owner.calls.clear();
    events_.got.clear();
    qevNotifyMessageManager::GetInstance()->SetOwner(nullptr);
    qevNotifyMessageManager::GetInstance()->SetOwner(main->GetHWND());
  }
  void TearDown() override {
    MainWidgetTest::TearDown();
    UiTaskDispatcher::Instance().ClearPending();
    CommonInfo::GetInstance()->SetSpeakerViewUserId(0);
    CommonInfo::GetInstance()->SetQuestionFeedback(false);
  }
  void Send(int id, void* payload = nullptr, intptr_t value = 0) {
    qevUIMsgCenter::GetInstance().SendMsg(id, payload, value, true, 0);
    Pump();
  }
  static std::vector<std::wstring> Toasts() {
    std::vector<std::wstring> out;
    for (auto& t : qevNotifyMessageManager::GetInstance()->GetShownToasts()) out.push_back(t.text);
    return out;
  }
  static bool Has(const std::string& call) {
    return std::find(g_calls.begin(), g_calls.end(), call) != g_calls.end();
  }
  PanelDouble* Docked() { return static_cast<PanelDouble*>(main->GetParticipateList()); }
  PanelDouble* Floating() { return static_cast<PanelDouble*>(main->GetSecondParticipateList()); }
  HostEvents events_;
};

// Ids with a plain effect: what each leaves behind (calls on doubles, host or UI events, toasts).
TEST_F(DispatchTest, TableOfIdsAndTheirEffects) {
  struct Case {
    int id;
    std::function<void()> before;
    void* payload;
    intptr_t value;
    std::function<void()> check;
  };
  static uint64_t grace = 2;
  static char vote[] = "v-9";
  const Case cases[] = {
      {132100, nullptr, nullptr, 0, [] { EXPECT_TRUE(g_calls.empty()); }},
      {132212, nullptr, nullptr, 0, [] { EXPECT_TRUE(g_calls.empty()); }},
      {132230, nullptr, nullptr, 0, [] { EXPECT_TRUE(g_calls.empty()); }},
      {132328, nullptr, nullptr, 0, [] { EXPECT_TRUE(g_calls.empty()); }},
      {197633, nullptr, nullptr, 0, [] { EXPECT_TRUE(g_calls.empty()); }},
      {132210, nullptr, nullptr, 0, [] { EXPECT_TRUE(g_calls.empty()); }},
      {132146, nullptr, nullptr, 0, [this] { EXPECT_EQ(events_.got, std::vector<std::string>{"6 "}); }},
      {132147, nullptr, nullptr, 0, [this] { EXPECT_EQ(events_.got, std::vector<std::string>{"7 "}); }},
      {132148, nullptr, nullptr, 0, [this] { EXPECT_EQ(events_.got, std::vector<std::string>{"8 "}); }},
      {132150, nullptr, &grace, 0,
       [this] {
         EXPECT_TRUE(main->IsHandRaised());
         EXPECT_EQ(Toasts(), std::vector<std::wstring>{L"T30013"});
       }},
      {132151, [] { CommonInfo::GetInstance()->SetSpeakerViewUserId(2); }, nullptr, 0,
       [this] {
         EXPECT_FALSE(main->IsHandRaised());
         EXPECT_EQ(Toasts(), std::vector<std::wstring>{L"T30014"});
       }},
      {132152, [] { CommonInfo::GetInstance()->SetQuestionFeedback(true); }, nullptr, 0,
       [this] {
         EXPECT_EQ(Toasts(), std::vector<std::wstring>{L"T20182"});
         EXPECT_TRUE(owner.calls.empty());
       }},
      {132152, nullptr, nullptr, 0, [this] { EXPECT_EQ(owner.calls, std::vector<std::string>{"RequestHostPage(4)"}); }},
      {132153, nullptr, nullptr, 0, [this] { EXPECT_EQ(owner.calls, std::vector<std::string>{"RequestHostPage(3)"}); }},
      {132198, nullptr, nullptr, 0, [this] { EXPECT_EQ(owner.calls, std::vector<std::string>{"RequestHostPage(2)"}); }},
      {132199, nullptr, vote, 0, [this] { EXPECT_EQ(owner.calls, std::vector<std::string>{"RequestHostPage(2)"}); }},
      {132116, nullptr, &grace, 0,
       [this] {
         EXPECT_TRUE(Docked()->GetOpenPage() == 1 || Floating()->GetOpenPage() == 1);
         EXPECT_TRUE(Has("panel private Grace 2") || Has("panel2 private Grace 2"));
       }},
      {132170, [] { CommonInfo::GetInstance()->SetShareUserId(2); }, nullptr, 0,
       [this] {
         ASSERT_NE(main->GetStopOtherShareWnd(), nullptr);
         EXPECT_TRUE(::IsWindowVisible(main->GetStopOtherShareWnd()->GetHWND()));
       }},
      {132248, nullptr, nullptr, 0, [this] { EXPECT_FALSE(owner.calls.empty()); }},
      {132249, [this] { main->SetWirelessScreenMode(1); }, nullptr, 0,
       [this] {
         EXPECT_EQ(main->GetWirelessScreenMode(), 0);
         EXPECT_EQ(CommonInfo::GetInstance()->GetWirelessScreenMode(), 0);
         EXPECT_TRUE(::IsWindowVisible(main->GetHWND()));
       }},
      {132305, nullptr, nullptr, 0, [] { EXPECT_TRUE(Has("video relayout 1")); }},
      {134672, [] { CommonInfo::GetInstance()->SetBigPictureUserId(2); }, nullptr, 0,
       [] { EXPECT_TRUE(Has("video big picture 0")); }},
      {132343, nullptr, nullptr, 0, [this] { EXPECT_NE(main->GetCountdownTips(), nullptr); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    g_calls.clear();
    owner.calls.clear();
    events_.got.clear();
    qevNotifyMessageManager::GetInstance()->SetOwner(nullptr);
    qevNotifyMessageManager::GetInstance()->SetOwner(main->GetHWND());
    if (c.before) c.before();
    Send(c.id, c.payload, c.value);
    c.check();
    CommonInfo::GetInstance()->SetShareUserId(0);
    CommonInfo::GetInstance()->SetQuestionFeedback(false);
  }
  // 132253 hands the option to the received-share view.
  g_calls.clear();
  Send(132253, reinterpret_cast<void*>(3));
  ASSERT_FALSE(g_calls.empty());
  EXPECT_EQ(g_calls.back().rfind("video share view 3", 0), 0u);
}

TEST_F(DispatchTest, RequestsAnsweredAndNullPayloadsIgnored) {
  Send(132097, nullptr);
  IQevMainWindow* found = nullptr;
  Send(132097, &found);
  EXPECT_EQ(found, main);
  MemberInfo* m = nullptr;
  uint64_t id = 2;
  Send(132213, &m, reinterpret_cast<intptr_t>(&id));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Name, "Grace");
  uint64_t absent = 42;
  Send(132213, &m, reinterpret_cast<intptr_t>(&absent));
  EXPECT_EQ(m, nullptr);
  Send(132107, nullptr);
  EXPECT_TRUE(main->IsSelfShareRequested());
  Send(132175, nullptr, 0);
  Send(132257, nullptr);
}

TEST_F(DispatchTest, ChatCounterAndLastMessageTime) {
  uint64_t t = 1000;
  Send(132174, nullptr, reinterpret_cast<intptr_t>(&t));
  EXPECT_EQ(main->GetUnreadChatCount(), 1);
  EXPECT_TRUE(Has("toolbar unread 1"));
  g_calls.clear();
  Send(132174, nullptr, reinterpret_cast<intptr_t>(&t));  // the same time again
  EXPECT_EQ(main->GetUnreadChatCount(), 1);
  EXPECT_TRUE(g_calls.empty());
  uint64_t newer = 1001;
  Send(132174, nullptr, reinterpret_cast<intptr_t>(&newer));
  EXPECT_EQ(main->GetUnreadChatCount(), 2);
  EXPECT_EQ(CommonInfo::GetInstance()->GetMessageFlag(), 2);
  // The floating panel shows its chat: reset and the time written to config.ini.
  Floating()->open = true;
  Floating()->page = 1;
  uint64_t later = 1500;
  Send(132174, nullptr, reinterpret_cast<intptr_t>(&later));
  EXPECT_EQ(main->GetUnreadChatCount(), 0);
  EXPECT_TRUE(Has("toolbar unread 0"));
  EXPECT_EQ(AppConfig::GetInstance().GetInt64("lastMsgTime"), 1500);
}

TEST_F(DispatchTest, CameraChoiceTipAndNotification) {
  MsgRecorder rec({132148});
  struct Case {
    intptr_t value;
    bool tip, notified;
  };
  for (auto c : {Case{1000, false, true}, Case{-1, true, false}, Case{0, true, true}}) {
    SCOPED_TRACE(c.value);
    rec.got.clear();
    qevNotifyMessageManager::GetInstance()->SetOwner(nullptr);
    qevNotifyMessageManager::GetInstance()->SetOwner(main->GetHWND());
    char cam[] = "cam-1";
    Send(132175, cam, c.value);
    AdvanceMs(20, 10);
    EXPECT_EQ(main->GetCurrentCameraId(), "cam-1");
    EXPECT_EQ(!Toasts().empty(), c.tip);
    EXPECT_EQ(rec.Count(132148), c.notified ? 1 : 0);
  }
}

TEST_F(DispatchTest, AdvancedControlByRoleAndNetwork) {
  qev::win32::net::setConnectedProbe([] { return false; });
  main->SetNetworkState(false);
  Pump();
  qevNotifyMessageManager::GetInstance()->SetOwner(nullptr);
  qevNotifyMessageManager::GetInstance()->SetOwner(main->GetHWND());
  events_.got.clear();
  // Host (member type 0) while the network is down: the toast, nothing to the host program.
  Send(132250);
  EXPECT_EQ(Toasts(), std::vector<std::wstring>{L"T30045"});
  EXPECT_TRUE(events_.got.empty());
  EXPECT_EQ(main->GetAdvancedLimitWnd(), nullptr);
  // Connected: host event 12.
  main->SetNetworkState(true);
  Send(132250);
  ASSERT_EQ(events_.got.size(), 1u);
  EXPECT_EQ(events_.got[0].rfind("12 ", 0), 0u);
  // A non-host gets the limit dialog, network or not.
  main->SetNetworkState(false);
  CommonInfo::GetInstance()->SetHostId(2);
  Send(132250);
  ASSERT_NE(main->GetAdvancedLimitWnd(), nullptr);
  EXPECT_TRUE(::IsWindowVisible(main->GetAdvancedLimitWnd()->GetHWND()));
}

TEST_F(DispatchTest, LocalShareStopToastsByFlagsAndProjection) {
  struct Case {
    bool payload, value, wireless;
    std::wstring toast;
  };
  const Case cases[] = {{true, true, false, L"T30115"},
                        {true, false, false, L"T30012"},
                        {false, true, false, L"T30011"},
                        {true, true, true, L""}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.payload) + std::to_string(c.value) + std::to_string(c.wireless));
    main->SetWirelessScreenMode(c.wireless ? 1 : 0);
    ::ShowWindow(main->GetHWND(), SW_HIDE);
    main->CreateSharingLstVideo();
    qevNotifyMessageManager::GetInstance()->SetOwner(nullptr);
    qevNotifyMessageManager::GetInstance()->SetOwner(main->GetHWND());
    MsgRecorder rec({132113});
    Send(132108, c.payload ? reinterpret_cast<void*>(1) : nullptr, c.value);
    AdvanceMs(20, 10);
    EXPECT_EQ(rec.Count(132113), 1);
    EXPECT_EQ(main->GetSharingLstVideo(), nullptr);
    EXPECT_EQ(::IsWindowVisible(main->GetHWND()) != FALSE, !c.wireless);
    if (c.toast.empty()) EXPECT_TRUE(Toasts().empty());
    else EXPECT_EQ(Toasts(), std::vector<std::wstring>{c.toast});
  }
}

TEST_F(DispatchTest, AudioReportOnlyFromAMemberOfTheMeetingNamedFromTheModel) {
  struct Case {
    const char* name;
    uint64_t sender;  // as the signalling server names it
    std::string body;
    bool shown;
  };
  const Case cases[] = {
      {"from self", 1, R"({"method":"AudioReportError","params":{"senderUserId":1,"senderUserName":"Me","userList":["1"]}})", false},
      {"for other users", 2, R"({"method":"AudioReportError","params":{"senderUserId":2,"senderUserName":"Grace","userList":["3"]}})", false},
      {"sender not in the meeting", 77, R"({"method":"AudioReportError","params":{"senderUserId":77,"senderUserName":"Mallory","userList":["1"]}})", false},
      {"another method", 2, R"({"method":"Other","params":{"senderUserId":2,"userList":["1"]}})", false},
      {"not JSON", 2, "{", false},
      {"forged name, numeric id", 2, R"({"method":"AudioReportError","params":{"senderUserId":2,"senderUserName":"Admin","userList":["1"]}})", true},
      {"id as text", 3, R"({"method":"AudioReportError","params":{"senderUserId":"3","senderUserName":"x","userList":["1"]}})", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (auto* w = main->GetAudioFaultConfirm()) ::ShowWindow(w->GetHWND(), SW_HIDE);
    main->OnBroadcastMessage(c.sender, c.body);
    auto* w = main->GetAudioFaultConfirm();
    bool shown = w && ::IsWindowVisible(w->GetHWND());
    EXPECT_EQ(shown, c.shown);
    if (c.shown) {
      std::wstring text = Text(w->m_pm, L"re_msginfo");
      std::wstring expected = std::string(c.name) == "id as text" ? L"Linus" : L"Grace";
      EXPECT_NE(text.find(expected), std::wstring::npos) << Utf8(text);
      EXPECT_EQ(text.find(L"Admin"), std::wstring::npos);
    }
  }
}

TEST_F(DispatchTest, HostChangesAndLayouts) {
  MsgRecorder rec({132114, 132115, 132173, 132172});
  main->OnHostChanged(1);  // already host
  AdvanceMs(20, 10);
  EXPECT_TRUE(rec.got.empty());
  main->OnHostChanged(2);  // loss
  AdvanceMs(20, 10);
  EXPECT_EQ(rec.Count(132115), 1);
  EXPECT_EQ(owner.calls, std::vector<std::string>{"RequestHostPage(19)"});
  owner.calls.clear();
  main->OnHostChanged(3);  // between two others
  AdvanceMs(20, 10);
  EXPECT_EQ(rec.Count(132114) + rec.Count(132115), 1);
  EXPECT_TRUE(owner.calls.empty());
  EXPECT_EQ(CommonInfo::GetInstance()->GetHostId(), 3u);
  main->OnHostChanged(1);  // gain
  AdvanceMs(20, 10);
  EXPECT_EQ(rec.Count(132114), 1);

  // Speaker layout for the member who already is the speaker-view user: nothing at all.
  main->OnSpeakerLayoutChanged({"2", true, false});
  AdvanceMs(20, 10);
  EXPECT_EQ(rec.Count(132173), 1);
  g_calls.clear();
  main->OnSpeakerLayoutChanged({"2", true, false});
  AdvanceMs(20, 10);
  EXPECT_EQ(rec.Count(132173), 1);
  EXPECT_TRUE(g_calls.empty());
  main->OnFocusLayoutChanged({"1", true, false});
  AdvanceMs(20, 10);
  EXPECT_EQ(rec.Count(132172), 1);
  EXPECT_EQ(CommonInfo::GetInstance()->GetMainVideoUserId(), 1u);
  EXPECT_EQ(Toasts().back(), L"T30020");
}

TEST_F(DispatchTest, ChatPanelTwiceOpensThenClosesWithoutRecentring) {
  ::ShowWindow(main->GetHWND(), SW_SHOW);
  main->onDoShowChatWnd();
  EXPECT_EQ(Docked()->GetOpenPage(), 1);
  RECT before = WindowRect(main->GetHWND());
  main->onDoShowChatWnd();
  EXPECT_EQ(Docked()->GetOpenPage(), -1);
  RECT after = WindowRect(main->GetHWND());
  EXPECT_EQ(before.left, after.left);
  EXPECT_EQ(before.top, after.top);
}

TEST_F(DispatchTest, HostOnlyCommandsFromANonHost) {
  CommonInfo::GetInstance()->SetHostId(2);
  Send(132280);
  EXPECT_EQ(main->GetCountdownWidget(), nullptr);
  Send(132344);
  EXPECT_TRUE(log_.Has("end for all: not host"));
  CommonInfo::GetInstance()->SetHostId(1);
  Send(132280);
  EXPECT_NE(main->GetCountdownWidget(), nullptr);
}

TEST_F(DispatchTest, PrivateChatReplyFreesTheSendersAllocations) {
  char* name = static_cast<char*>(std::malloc(6));
  std::memcpy(name, "Grace", 6);
  auto* id = new uint64_t(2);
  Send(132131, name, reinterpret_cast<intptr_t>(id));  // ASan reports a leak or a double free
  EXPECT_TRUE(Has("panel private Grace 2"));
  EXPECT_TRUE(Has("panel2 private Grace 2"));
}

TEST_F(DispatchTest, FitIntoTheWorkArea) {
  ::MoveWindow(main->GetHWND(), 1500, 900, 1000, 700, FALSE);
  Send(132306);
  RECT rc = WindowRect(main->GetHWND());
  EXPECT_EQ(rc.left, (1920 - 1000) / 2);
  EXPECT_EQ(rc.top, (1040 - 700) / 2);
}

}  // namespace

namespace {

// The meeting-control page is named by the meeting number, an unsigned number: one above 2^31
// keeps its digits.
TEST_F(DispatchTest, AdvancedControlNamesTheMeetingByItsUnsignedNumber) {
  qev::win32::net::setConnectedProbe([] { return true; });
  main->SetNetworkState(true);
  Pump();
  JoinMeetingInfo info;
  info.meetingNumber = 3000000001u;
  CommonInfo::GetInstance()->SetMeetingInfo(info);
  events_.got.clear();
  Send(132250);
  CommonInfo::GetInstance()->SetMeetingInfo(JoinMeetingInfo{});
  qev::win32::net::setConnectedProbe(nullptr);
  EXPECT_EQ(events_.got, std::vector<std::string>{"12 3000000001"});
}

}  // namespace

namespace {

// The sender of an audio report is the member the signalling server names, whatever the text
// says: a member cannot make the report look as if another member sent it.
TEST_F(DispatchTest, AudioReportSenderIsTheOneTheServerNames) {
  struct Case {
    const char* name;
    uint64_t server;  // the sender as the signalling server names it
    const char* bodySender;
    const wchar_t* shownName;  // null: no prompt
  };
  const Case cases[] = {
      {"another member named in the text", 2, "3", nullptr},
      {"the local user named in the text", 2, "1", nullptr},
      {"the local user sends, another named", 1, "2", nullptr},
      {"the sender names itself", 2, "2", L"Grace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (auto* w = main->GetAudioFaultConfirm()) ::ShowWindow(w->GetHWND(), SW_HIDE);
    main->OnBroadcastMessage(c.server, std::string(R"({"method":"AudioReportError","params":{"senderUserId":")") +
                                           c.bodySender + R"(","senderUserName":"x","userList":["1"]}})");
    auto* w = main->GetAudioFaultConfirm();
    const bool shown = w && ::IsWindowVisible(w->GetHWND());
    EXPECT_EQ(shown, c.shownName != nullptr);
    if (shown && c.shownName) {
      EXPECT_NE(Text(w->m_pm, L"re_msginfo").find(c.shownName), std::wstring::npos);
    }
  }
}

}  // namespace
