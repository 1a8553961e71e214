// The toolbar's commands: clicks and where they go, one live drop-down menu, owner-drawn tooltips,
// the recording button's eligibility and looks, raising a hand, inviting, meeting entry, the member
// page marks and the sharer's toolbar at its seam.
#include <qevframe/message_widget.h>
#include <qevsdk/config_files.h>
#include <qevsdk/sdk_hooks.h>

#include <fstream>

#include "qevtestbed/toolbar_testbed.h"
#include "qevtoolbar/more_menu.h"

using namespace toolbartest;

namespace {

// Records every message of its ids, and whether it came inside the sender's call.
class DeliveryRecorder : public qevUICallBack {
 public:
  explicit DeliveryRecorder(std::vector<int> ids) {
    for (int id : ids) RegisterMsg(id);
  }
  void OnMsg(int id, void* payload, intptr_t) override { got.push_back({id, payload}); }
  struct Rec {
    int id;
    void* payload;
  };
  std::vector<Rec> got;
};

// The sharer's toolbar at its seam: a real window and a log of what it is asked.
class ShareToolbarDouble : public qevShareUIToolbarApi {
 public:
  explicit ShareToolbarDouble(std::vector<std::string>* log, int count) : log_(log) {
    hwnd_ = ::CreateWindowExW(0, L"FakeMainWindow", L"share_uitoolbar_windows", WS_POPUP, 0, 0, 10, 10, nullptr,
                              nullptr, nullptr, nullptr);
    log_->push_back("created " + std::to_string(count));
  }
  ~ShareToolbarDouble() override { log_->push_back("deleted"); }
  HWND GetHWND() const override { return hwnd_; }
  void UpdateMicLevel(int l) override { log_->push_back("level " + std::to_string(l)); }
  void OnHostChanged() override { log_->push_back("host"); }
  void UpdateParticipantCount(int n) override { log_->push_back("count " + std::to_string(n)); }
  void DoStopShareDeskTop(bool a, bool b, bool c) override {
    log_->push_back("stop " + std::to_string(a) + std::to_string(b) + std::to_string(c));
  }
  void StopSelfShare() override { log_->push_back("stop self"); }
  void ShowCompactLayout() override { log_->push_back("compact"); }
  void ShowFullLayout() override { log_->push_back("full"); }

 private:
  std::vector<std::string>* log_;
  HWND hwnd_;
};

class CommandsTest : public ToolbarTest {
 protected:
  void Click(const wchar_t* name) {
    bar_->GetPaintManager().SendNotify(Ctl(name), L"click");
    Pump();
  }
  // Sets the recording state the foundation reads.
  static void RecordStatus(const char* status) {
    auto hooks = qev::sdk::GetHooks();
    std::string json = std::string("{\"Status\":\"") + status + "\"}";
    hooks.recordInfoJson = [json] { return json; };
    qev::sdk::SetHooks(hooks);
  }
  void TearDown() override {
    qev::sdk::SetHooks({});
    ToolbarTest::TearDown();
  }
};

TEST_F(CommandsTest, ClicksAndTheirDelivery) {
  MakeToolbar();
  struct Case {
    const wchar_t* button;
    int id;
    bool atOnce;
  } cases[] = {{L"btn_audio", 132101, true},  {L"btn_sound", 132102, true},    {L"btn_video", 132103, true},
               {L"btn_share", 132109, false}, {L"btn_handup", 132133, true},   {L"btn_document", 197634, true},
               {L"btn_invated", 132209, true}};
  for (auto c : cases) {
    SCOPED_TRACE(Utf8(c.button));
    DeliveryRecorder rec({c.id});
    // At once: inside the click's handling; queued: only from the centre's timer.
    Click(c.button);
    EXPECT_EQ(rec.got.size(), c.atOnce ? 1u : 0u);
    AdvanceMs(20, 10);
    ASSERT_EQ(rec.got.size(), 1u);
    if (c.id == 132109) { EXPECT_EQ(rec.got[0].payload, bar_->GetHWND()); }
  }
  owner_->calls.clear();
  Click(L"btn_chat");
  Click(L"btn_participant");
  EXPECT_EQ(owner_->calls, (std::vector<std::string>{"chat", "member list"}));
  // Leaving asks the owner's window to close.
  static int closes;
  closes = 0;  // a pass of its own when the case runs again in this process
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_CLOSE) return ++closes, 0;
    return DefWindowProcW(h, m, w, l);
  };
  wc.lpszClassName = L"CloseCatcher";
  ::RegisterClassExW(&wc);
  owner_->hwndOverride = ::CreateWindowExW(0, L"CloseCatcher", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                           nullptr);
  Click(L"btn_exit");
  EXPECT_EQ(closes, 1);
  ::DestroyWindow(owner_->hwndOverride);
  owner_->hwndOverride = nullptr;
}

TEST_F(CommandsTest, OneDropDownMenuAtATime) {
  MakeToolbar();
  Click(L"btn_audio_more");
  auto* first = bar_->GetPopupMenu();
  ASSERT_NE(first, nullptr);
  HWND firstHwnd = first->GetHWND();
  wchar_t name[64] = {};
  ::GetWindowTextW(firstHwnd, name, 64);
  EXPECT_EQ(std::wstring(name), L"audio menu");
  Click(L"btn_audio_more");
  EXPECT_FALSE(::IsWindow(firstHwnd));
  ASSERT_NE(bar_->GetPopupMenu(), nullptr);
  EXPECT_TRUE(::IsWindowVisible(bar_->GetPopupMenu()->GetHWND()));
  EXPECT_EQ(static_cast<qevMoreMenuWidget*>(bar_->GetPopupMenu())->GetKind(), 0);
  // Hiding the toolbar closes it.
  bar_->SetToolbarVisbile(true);
  HWND second = bar_->GetPopupMenu()->GetHWND();
  bar_->SetToolbarVisbile(false);
  EXPECT_EQ(bar_->GetPopupMenu(), nullptr);
  EXPECT_FALSE(::IsWindow(second));
}

TEST_F(CommandsTest, OwnerDrawnTooltips) {
  EnterMeeting();
  auto ci = CommonInfo::GetInstance();
  ci->SetSelfMicOpen(true);
  MakeToolbar();
  auto hover = [&](const wchar_t* name) {
    bar_->GetPaintManager().SendNotify(name ? Ctl(name) : nullptr, L"customizetooltips");
    Pump();
  };
  hover(L"btn_audio");
  EXPECT_EQ(bar_->GetMicTooltip(), nullptr);  // an open microphone needs no hint
  bar_->SetMicMuted(true);
  hover(L"btn_audio");
  ASSERT_NE(bar_->GetMicTooltip(), nullptr);
  HWND tip = bar_->GetMicTooltip()->GetHWND();
  EXPECT_TRUE(::IsWindowVisible(tip));
  EXPECT_EQ(bar_->GetMicTooltip()->Current().text, L"T30051");
  RECT btn = Ctl(L"btn_audio")->GetPos(), bar{}, t{};
  ::GetWindowRect(bar_->GetHWND(), &bar);
  ::GetWindowRect(tip, &t);
  EXPECT_EQ(t.left, bar.left + btn.left - 10);
  EXPECT_EQ(t.bottom, bar.top + btn.top - 6);
  // The text is the one taken at first creation.
  Ctl(L"btn_audio")->SetToolTip(L"changed");
  hover(nullptr);
  EXPECT_FALSE(::IsWindowVisible(tip));
  hover(L"btn_audio");
  EXPECT_EQ(bar_->GetMicTooltip()->Current().text, L"T30051");
  // Opening the microphone hides it.
  bar_->SetMicMuted(false);
  EXPECT_FALSE(::IsWindowVisible(tip));
  // No recording hint while recording runs.
  RecordStatus("recording");
  hover(L"btn_record");
  EXPECT_EQ(bar_->GetRecordTooltip(), nullptr);
  RecordStatus("");
  hover(L"btn_record");
  ASSERT_NE(bar_->GetRecordTooltip(), nullptr);
  EXPECT_EQ(bar_->GetRecordTooltip()->Current().paddingLeft, 8);
}

TEST_F(CommandsTest, RecordingClickMatrix) {
  struct Case {
    bool limit, known;
    int memberType;
    bool host;
    const char* status;
    const char* expect;  // "toast", "nothing", "start", "menu 7", "menu 6", "refusal"
  } cases[] = {
      {true, true, 0, true, "", "toast"},      {false, false, 0, true, "", "nothing"},
      {false, true, 1, true, "", "refusal"},   {false, true, 0, false, "", "refusal"},
      {false, true, 0, true, "", "start"},     {false, true, 0, true, "recording", "menu 7"},
      {false, true, 0, true, "pause", "menu 6"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.expect);
    auto ci = CommonInfo::GetInstance();
    JoinMeetingInfo info = ci->GetMeetingInfo();
    info.cloudRecordRestricted = c.limit ? 1 : 0;
    ci->SetMeetingInfo(info);
    ci->SetHostId(c.host ? kSelf : 2002);
    main_->members->Clear();
    if (c.known) main_->AddMember(kSelf, "Me", 1, true, c.memberType);
    RecordStatus(c.status);
    MakeToolbar();
    DeliveryRecorder rec({132231});
    Click(L"btn_record");
    const std::string e = c.expect;
    EXPECT_EQ(Toasted(L"T30116"), e == "toast");
    EXPECT_EQ(rec.got.size(), e == "start" ? 1u : 0u);
    auto* menu = static_cast<qevMoreMenuWidget*>(bar_->GetPopupMenu());
    if (e == "menu 7" || e == "menu 6") {
      ASSERT_NE(menu, nullptr);
      EXPECT_EQ(menu->GetKind(), e == "menu 7" ? 7 : 6);
    } else {
      EXPECT_EQ(menu, nullptr);
    }
    if (e == "refusal") {
      ASSERT_NE(bar_->GetRecordPrompt(), nullptr);
      wchar_t name[64] = {};
      ::GetWindowTextW(bar_->GetRecordPrompt()->GetHWND(), name, 64);
      EXPECT_EQ(std::wstring(name), L"限制使用云录制");
      EXPECT_EQ(static_cast<qevMeetingMessageWidget*>(bar_->GetRecordPrompt())->GetType(), 21);
    } else {
      EXPECT_EQ(bar_->GetRecordPrompt(), nullptr);
    }
    DestroyToolbar();
    qevNotifyMessageManager::GetInstance()->DestroyWindows();
    qevNotifyMessageManager::GetInstance()->CreateWindows(main_->hwnd, nullptr, 3);
  }
  JoinMeetingInfo info = CommonInfo::GetInstance()->GetMeetingInfo();
  info.cloudRecordRestricted = 0;
  CommonInfo::GetInstance()->SetMeetingInfo(info);
}

TEST_F(CommandsTest, RecordingLooksAndTheNewHint) {
  auto dir = std::filesystem::path(::testing::TempDir()) / ("toolbar_af_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto ini = dir / "config_anti_fraud.ini";
  std::ofstream(ini) << "NotShowShareSelectWarning = 1;\n";
  AntiFraudConfig::GetInstance().SetPath(ini.string());
  auto ci = CommonInfo::GetInstance();
  ci->SetRecordFlagStatus(1);
  MakeToolbar();
  auto* hint = Ctl(L"label_record_new_hint");
  struct Case {
    int id;
    const wchar_t *text, *image;
    bool hint;
  } cases[] = {{132232, L"T346", L"btn_recording.png", false}, {132242, L"T234", L"btn_record.png", true},
               {132233, L"T347", L"btn_record_stop.png", false}, {132241, L"T346", L"btn_recording.png", false}};
  for (auto c : cases) {
    SCOPED_TRACE(c.id);
    Send(c.id);
    EXPECT_EQ(Text(L"btn_record"), c.text);
    EXPECT_NE(ForeImage(L"btn_record").find(c.image), std::wstring::npos);
    EXPECT_EQ(hint->IsVisible(), c.hint);
  }
  // Entry reads the status; a seen hint stays hidden.
  std::ofstream(ini) << "LastSeenRecordTranscriptMinuteLaunchedLayoutTime = \"1700000000\";\n";
  for (auto [status, text] : {std::pair{"recording", L"T348"}, {"pause", L"T349"}, {"", L"T234"}}) {
    RecordStatus(status);
    Send(132214);
    EXPECT_EQ(Text(L"btn_record"), text) << status;
    EXPECT_FALSE(hint->IsVisible()) << status;
  }
  AntiFraudConfig::GetInstance().SetPath("");
  ci->SetRecordFlagStatus(0);
  std::filesystem::remove_all(dir);
}

TEST_F(CommandsTest, RaisingAHand) {
  EnterMeeting();
  auto ci = CommonInfo::GetInstance();
  ci->SetHostId(kSelf);
  MakeToolbar();
  Send(132133);
  EXPECT_TRUE(Toasted(L"T30052"));
  EXPECT_FALSE(bar_->IsHandUp());
  ci->SetHostId(2002);
  ci->SetSpeakerViewUserId(kSelf);
  Send(132133);
  EXPECT_TRUE(Toasted(L"T30053"));
  EXPECT_FALSE(bar_->IsHandUp());
  ci->SetSpeakerViewUserId(0);
  DeliveryRecorder rec({132150});
  Send(132133);
  EXPECT_TRUE(bar_->IsHandUp());
  Send(132133);
  EXPECT_FALSE(bar_->IsHandUp());
  ASSERT_EQ(rec.got.size(), 2u);
  EXPECT_EQ(rec.got[0].payload, reinterpret_cast<void*>(1));
  EXPECT_EQ(rec.got[1].payload, nullptr);
  EXPECT_EQ(Text(L"btn_handup"), L"T224");
  auto sent = Sent("mc_setHandsUp");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].find("true"), std::string::npos);
  EXPECT_NE(sent[1].find("false"), std::string::npos);
  // The owner's hand events show the other wording.
  bar_->OnHandStateChanged(2002, true);
  EXPECT_FALSE(bar_->IsHandUp());
  bar_->OnHandStateChanged(kSelf, true);
  EXPECT_TRUE(bar_->IsHandUp());
  EXPECT_EQ(Text(L"btn_handup"), L"T563");
}

TEST_F(CommandsTest, InviteMatrix) {
  EnterMeeting();
  auto ci = CommonInfo::GetInstance();
  auto join = ci->GetJoinUserInfo();
  join.inviteText = "join us";
  ci->SetJoinUserInfo(join);
  MakeToolbar();
  RECT rc{10, 20, 30, 40};
  struct Rec : qevUICallBack {
    int count = 0;
    RECT got{};
    void OnMsg(int, void* p, intptr_t) override {
      ++count;
      auto* copy = static_cast<RECT*>(p);
      got = *copy;
      delete copy;  // the receiver frees the copy
    }
  } atomRec;
  atomRec.RegisterMsg(134657);
  // Atom mode: the copy goes to the API object.
  ci->SetHostId(kSelf);
  ci->SetAtomSdkMode(1);
  Send(132209, &rc);
  EXPECT_EQ(atomRec.count, 1);
  EXPECT_EQ(atomRec.got.left, 10);
  ci->SetAtomSdkMode(0);
  // The host, and a member when everybody may invite, invite through the owner.
  owner_->calls.clear();
  Send(132209, &rc);
  Settle([&] { hub_->GetMeetingService()->SetInvitePermission(Halvora::InvitePermission(1)); });
  ci->SetHostId(2002);
  Send(132209, &rc, reinterpret_cast<intptr_t>(main_->hwnd));
  EXPECT_EQ(owner_->calls, (std::vector<std::string>{"invite video 10 join us", "invite other 10 join us"}));
  // A member without the right is told so.
  Settle([&] { hub_->GetMeetingService()->SetInvitePermission(Halvora::InvitePermission(2)); });
  Send(132209, &rc);
  EXPECT_EQ(owner_->calls.size(), 2u);
  EXPECT_TRUE(Toasted(L"T30050"));
  EXPECT_EQ(atomRec.count, 1);
}

TEST_F(CommandsTest, AnonymousEntryHidesInviteAndMore) {
  EnterMeeting();
  MakeToolbar();
  ASSERT_TRUE(Visible(L"container_button_invite"));
  sessionkit::sim::setNextResult("mc_isAnonymous", 1);
  Send(132214);
  EXPECT_TRUE(bar_->IsAnonymous());
  EXPECT_FALSE(Visible(L"container_button_invite"));
  EXPECT_FALSE(Visible(L"container_button_more"));
  bar_->OnInvitePermissionChanged(1);  // an anonymous member gets no invite group back
  EXPECT_FALSE(Visible(L"container_button_invite"));
}

TEST_F(CommandsTest, MemberPageMarksAreUsedOnce) {
  auto ci = CommonInfo::GetInstance();
  ci->SetHostId(kSelf);
  MakeToolbar();
  Send(132323);
  EXPECT_EQ(bar_->GetParticipantTab(), 2);
  EXPECT_NE(std::wstring(Ctl(L"btn_participant")->GetBkImage()), L"");
  owner_->calls.clear();
  Click(L"btn_participant");
  Click(L"btn_participant");
  EXPECT_EQ(owner_->calls, (std::vector<std::string>{"member list", "panel tab 2", "member list"}));
  Send(132324);
  EXPECT_EQ(bar_->GetParticipantTab(), 1);
  // Not while the panel is shown, nor for a member.
  bar_->SetPanelShown(true);
  Send(132323);
  EXPECT_EQ(bar_->GetParticipantTab(), 1);
  bar_->SetPanelShown(false);
  ci->SetHostId(2002);
  Send(132323);
  EXPECT_EQ(bar_->GetParticipantTab(), 1);
  EXPECT_EQ(std::wstring(Ctl(L"btn_participant")->GetBkImage()), L"");
}

TEST_F(CommandsTest, SharersToolbarAtItsSeam) {
  MakeToolbar();
  ShareSourceInfo source{};
  Send(132107, &source);  // no creator: nothing made
  EXPECT_EQ(bar_->GetShareToolbar(), nullptr);
  EXPECT_EQ(bar_->GetShareToolbarHwnd(), nullptr);
  std::vector<std::string> log;
  qev::toolbar::ToolbarHooks hooks;
  hooks.createShareToolbar = [&](qevToolbarHost*, const ShareSourceInfo*, int n) -> qevShareUIToolbarApi* {
    return new ShareToolbarDouble(&log, n);
  };
  qev::toolbar::SetToolbarHooks(hooks);
  bar_->UpdateParticipantCount(5);
  Send(132107, nullptr);  // no source: nothing
  EXPECT_TRUE(log.empty());
  Send(132107, &source);
  ASSERT_NE(bar_->GetShareToolbar(), nullptr);
  HWND h = bar_->GetShareToolbarHwnd();
  EXPECT_TRUE(::IsWindow(h));
  bar_->SetMicMuted(false);
  bar_->UpdateMicLevel(4000);
  bar_->StopShare();
  bar_->SetShareToolbarCompact(true);
  Send(132107, &source);  // a second start replaces the first
  EXPECT_FALSE(::IsWindow(h));
  Send(132108);
  EXPECT_EQ(bar_->GetShareToolbar(), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"created 5", "level 4000", "stop 100", "compact", "deleted", "created 5",
                                           "deleted"}));
}

}  // namespace
