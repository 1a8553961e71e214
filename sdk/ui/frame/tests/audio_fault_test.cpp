// Audio-fault dialogs: choosing members, the problem text, the "AudioReportError" broadcast, the
// 60-second collection on the manual clock, member events, and the confirm window.
#include "qevtestbed/frame_testbed.h"

#include <algorithm>

#include <qevsdk/window_helpers.h>

#include <orvortc/rtc_sim.h>

#include "qevframe/audio_fault.h"

using namespace frametest;

namespace {

constexpr uint64_t kSelf = 1001;

class AudioFaultTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    main = std::make_unique<FakeMainWindow>();
    SetSelf(kSelf);
    main->AddMember(kSelf, "Me");
    for (uint64_t id = 2001; id <= 2025; ++id) main->AddMember(id, "M" + std::to_string(id));
    main->AddMember(3001, "Muted", 1, false);
    main->AddMember(3002, "Offline", 0, true);
    svc.Install();
  }
  void TearDown() override {
    DestroyAndDeleteWindow(fb);
    main.reset();
    FrameTest::TearDown();
  }
  void OpenFeedback() {
    fb = new qevAudioFaultFeedbackWidget(main.get());
    ASSERT_NE(fb->Create(nullptr, L"audioFaultFeedbackWidget",
                         WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME,
                         WS_EX_WINDOWEDGE | WS_EX_TOPMOST),
              nullptr);
    fb->m_pm.UpdateLayout();
  }
  DuiLib::CContainerUI* List() { return static_cast<DuiLib::CContainerUI*>(fb->m_pm.FindControl(L"list_member")); }
  DuiLib::COptionUI* Box(uint64_t id) {
    std::wstring n = std::to_wstring(id);
    for (int i = 0; i < List()->GetCount(); ++i) {
      auto* item = static_cast<DuiLib::CContainerUI*>(List()->GetItemAt(i));
      if (item->GetName() == n.c_str())
        for (int k = 0; k < item->GetCount(); ++k)
          if (auto* o = static_cast<DuiLib::COptionUI*>(item->GetItemAt(k)->GetInterface(L"Option"))) return o;
    }
    return nullptr;
  }
  void Choose(uint64_t id, bool on = true) {
    Box(id)->Selected(on);
    Pump();
  }
  std::vector<bool> ChipVisibility() {
    auto* chips = static_cast<DuiLib::CContainerUI*>(fb->m_pm.FindControl(L"hor_selectedUsers"));
    std::vector<bool> v;
    for (int i = 0; i < chips->GetCount(); ++i) v.push_back(chips->GetItemAt(i)->IsVisible());
    return v;
  }
  void Click(const wchar_t* name) {
    fb->m_pm.SendNotify(fb->m_pm.FindControl(name), L"click");
    Pump();
  }

  std::unique_ptr<FakeMainWindow> main;
  ServiceRecorder svc;
  qevAudioFaultFeedbackWidget* fb = nullptr;
};

TEST_F(AudioFaultTest, ListsOnlineMembersWithTheMicrophoneOnAndTheLocalUserTicked) {
  OpenFeedback();
  EXPECT_EQ(List()->GetCount(), 26);  // me and 25 others; the muted and the offline member are left out
  EXPECT_EQ(Box(3001), nullptr);
  EXPECT_EQ(Box(3002), nullptr);
  auto* me = Box(kSelf);
  ASSERT_NE(me, nullptr);
  EXPECT_TRUE(me->IsSelected());
  EXPECT_EQ(me->GetText(), L"Me (\u6211)");
  EXPECT_EQ(me->GetBkColor(), 0xFFE8EAED);
  Choose(kSelf, false);
  EXPECT_TRUE(me->IsSelected());
  EXPECT_TRUE(fb->SelectedIds().empty());
  EXPECT_EQ(Text(fb->m_pm, L"lbl_title"), L"T30");
  EXPECT_EQ(Text(fb->m_pm, L"btn_start_collect"), L"T36");
}

TEST_F(AudioFaultTest, ChipsShowTheFirstThreeAndRefuseATwentyFirst) {
  OpenFeedback();
  for (uint64_t id = 2001; id <= 2005; ++id) Choose(id);
  EXPECT_EQ(ChipVisibility(), (std::vector<bool>{true, true, true, false, false}));
  EXPECT_TRUE(fb->m_pm.FindControl(L"lbl_more")->IsVisible());
  EXPECT_FALSE(fb->m_pm.FindControl(L"btn_default_text")->IsVisible());
  Choose(2002, false);  // removing chip 2 shows chip 4
  EXPECT_EQ(fb->SelectedIds(), (std::vector<uint64_t>{2001, 2003, 2004, 2005}));
  EXPECT_EQ(ChipVisibility(), (std::vector<bool>{true, true, true, false}));
  for (uint64_t id = 2006; id <= 2022; ++id) Choose(id);
  EXPECT_EQ(fb->SelectedIds().size(), 20u);
  Choose(2023);  // the 21st
  EXPECT_FALSE(Box(2023)->IsSelected());
  EXPECT_EQ(fb->SelectedIds().size(), 20u);
  Choose(2006, false);
  Choose(2023);
  EXPECT_EQ(fb->SelectedIds().size(), 20u);
  EXPECT_EQ(fb->SelectedIds().back(), 2023u);
  // A chip taken off itself unselects its member.
  auto* chips = static_cast<DuiLib::CContainerUI*>(fb->m_pm.FindControl(L"hor_selectedUsers"));
  static_cast<DuiLib::COptionUI*>(chips->GetItemAt(0))->Selected(true);
  Pump();
  EXPECT_FALSE(Box(2001)->IsSelected());
  EXPECT_EQ(fb->SelectedIds().front(), 2003u);
  for (uint64_t id : fb->SelectedIds()) Choose(id, false);
  EXPECT_TRUE(fb->m_pm.FindControl(L"btn_default_text")->IsVisible());
  EXPECT_FALSE(fb->m_pm.FindControl(L"lbl_more")->IsVisible());
}

TEST_F(AudioFaultTest, StartingSendsTheReportAndAfterSixtySecondsTheFeedback) {
  OpenFeedback();
  Choose(2003);
  Choose(2001);
  auto* desc = static_cast<DuiLib::CRichEditUI*>(fb->m_pm.FindControl(L"richedit_desc"));
  desc->SetText(L"\u58f0\u97f3\u65ad\u7eed \U0001F3A4");  // outside GBK too
  Click(L"btn_start_collect");
  EXPECT_TRUE(fb->IsCollecting());
  EXPECT_FALSE(::IsWindowVisible(fb->GetHWND()));
  ASSERT_EQ(svc.broadcasts.size(), 1u);
  EXPECT_EQ(svc.broadcasts[0],
            "{\n"
            "   \"method\": \"AudioReportError\",\n"
            "   \"params\": {\n"
            "      \"content\": \"\xe5\xa3\xb0\xe9\x9f\xb3\xe6\x96\xad\xe7\xbb\xad \xf0\x9f\x8e\xa4\",\n"
            "      \"senderUserId\": 1001,\n"
            "      \"senderUserName\": \"Me\",\n"
            "      \"userList\": [\n"
            "         \"2003\",\n"
            "         \"2001\"\n"
            "      ]\n"
            "   }\n"
            "}\n");
  EXPECT_EQ(svc.calls, (std::vector<std::string>{"startAudioDump(./log/audiodump)", "BroadcastMessage()"}));
  AdvanceMs(59000, 59000);
  EXPECT_TRUE(fb->IsCollecting());
  AdvanceMs(1000);
  EXPECT_FALSE(fb->IsCollecting());
  EXPECT_EQ(svc.calls.back(), "sendFeedback()");
  EXPECT_EQ(svc.calls[2], "stopAudioDump()");
  ASSERT_EQ(svc.feedback.size(), 1u);
  const auto& r = svc.feedback[0];
  EXPECT_EQ(r.kind, 0);
  EXPECT_EQ(r.product, "halvora");
  EXPECT_EQ(r.description, "\xe5\xa3\xb0\xe9\x9f\xb3\xe6\x96\xad\xe7\xbb\xad \xf0\x9f\x8e\xa4");
  EXPECT_EQ(r.reserved1, 0);
  EXPECT_EQ(r.reserved2, 0);
  EXPECT_EQ(r.flag, 1);
}

TEST_F(AudioFaultTest, PlaceholderFocusAndBlanksAtTheEnds) {
  MsgRecorder rec({132197});
  OpenFeedback();
  auto* desc = static_cast<DuiLib::CRichEditUI*>(fb->m_pm.FindControl(L"richedit_desc"));
  EXPECT_EQ(fb->GetPlaceholder(), L"T34");  // what the field shows
  EXPECT_EQ(desc->GetText(), L"T34");
  fb->m_pm.SetFocus(desc);
  Pump();
  EXPECT_EQ(desc->GetText(), L"");
  HWND h = fb->GetHWND();
  ::SendMessageW(h, WM_CHAR, L' ', 0);  // at caret 0
  EXPECT_EQ(desc->GetText(), L"");
  for (wchar_t c : std::wstring(L"ab")) ::SendMessageW(h, WM_CHAR, c, 0);
  ::SendMessageW(h, WM_CHAR, L' ', 0);  // at the end
  EXPECT_EQ(desc->GetText(), L"ab");
  desc->SetSel(1, 1);
  ::SendMessageW(h, WM_CHAR, L' ', 0);  // inside
  EXPECT_EQ(desc->GetText(), L"a b");
  desc->SetText(L"");
  fb->m_pm.SetFocus(nullptr);
  Pump();
  EXPECT_EQ(desc->GetText(), L"T34");
  ASSERT_GE(rec.got.size(), 2u);
  EXPECT_EQ(rec.got.front().payload, reinterpret_cast<void*>(1));
  EXPECT_EQ(rec.got.back().payload, nullptr);
  Click(L"btn_start_collect");
  ASSERT_EQ(svc.broadcasts.size(), 1u);
  EXPECT_NE(svc.broadcasts[0].find("\"content\": \"\""), std::string::npos);
  EXPECT_NE(svc.broadcasts[0].find("\"userList\": []"), std::string::npos);
}

TEST_F(AudioFaultTest, MemberEventsFollowTheModelAndStopAtTheWindowsEnd) {
  OpenFeedback();
  Choose(2001);
  auto& members = *main->members;
  MemberInfo joined;
  joined.Id = 4001;
  joined.Name = "Joined";
  joined.Status = 1;
  joined.AudioOpen = 0;  // online with the microphone off: added
  members.AddOrUpdateUser(joined);
  EXPECT_NE(Box(4001), nullptr);
  MemberInfo muted = *members.FindUser(2001);
  muted.AudioOpen = 0;
  members.UpdateUser(muted);
  EXPECT_EQ(Box(2001), nullptr);
  EXPECT_TRUE(fb->SelectedIds().empty());
  members.RemoveUser(2002);
  EXPECT_EQ(Box(2002), nullptr);
  // Destroyed: the model no longer calls it.
  DestroyAndDeleteWindow(fb);
  fb = nullptr;
  MemberInfo late;
  late.Id = 5001;
  late.Status = 1;
  members.AddOrUpdateUser(late);
  members.RemoveUser(2003);
}

TEST_F(AudioFaultTest, CloseButtonClosesWithoutSending) {
  OpenFeedback();
  Click(L"btn_close");
  EXPECT_FALSE(::IsWindow(fb->GetHWND()));
  EXPECT_TRUE(svc.calls.empty());
  main->members->RemoveUser(2004);  // the closed window is no observer any more
}

TEST_F(AudioFaultTest, ConfirmWindowAgreesDumpsAndReportsWithoutDescription) {
  MsgRecorder rec({132197});
  auto* c = new qevAudioFaultConfirmWnd(main.get());
  ASSERT_NE(c->Create(main->videoView, L"audioFaultConfirmWnd", WS_POPUP, WS_EX_WINDOWEDGE), nullptr);
  EXPECT_EQ(Text(c->m_pm, L"btn_refuse"), L"T20");
  EXPECT_EQ(Text(c->m_pm, L"btn_agree"), L"T21");
  c->SetReporterName(L"Ann");
  EXPECT_EQ(Text(c->m_pm, L"re_msginfo"), L"\u3010Ann\u3011T20014");
  RECT rc = WindowRect(c->GetHWND());
  EXPECT_EQ(rc.left, 100 + (800 - 360) / 2);
  EXPECT_EQ(rc.top, 100 + (600 - 170) / 2);
  c->m_pm.SetFocus(c->m_pm.FindControl(L"re_msginfo"));
  Pump();
  ASSERT_EQ(rec.got.size(), 1u);
  EXPECT_EQ(rec.got[0].payload, reinterpret_cast<void*>(1));
  c->m_pm.SendNotify(c->m_pm.FindControl(L"btn_agree"), L"click");
  Pump();
  EXPECT_TRUE(c->IsCollecting());
  EXPECT_FALSE(::IsWindowVisible(c->GetHWND()));
  AdvanceMs(60000, 30000);
  EXPECT_FALSE(c->IsCollecting());
  EXPECT_EQ(svc.calls, (std::vector<std::string>{"startAudioDump(./log/audiodump)", "stopAudioDump()", "sendFeedback()"}));
  ASSERT_EQ(svc.feedback.size(), 1u);
  EXPECT_EQ(svc.feedback[0].description, "");
  EXPECT_EQ(svc.feedback[0].product, "halvora");
  EXPECT_TRUE(::IsWindow(c->GetHWND()));  // kept for the next request
  DestroyAndDeleteWindow(c);
}

// A window that goes while it collects (the main window drops the confirmation with the meeting)
// ends the audio dump it started; one that collected no more stops nothing.
TEST_F(AudioFaultTest, AWindowThatGoesWhileCollectingEndsItsDump) {
  for (bool confirm : {true, false}) {
    SCOPED_TRACE(confirm ? "confirmation" : "feedback");
    svc.calls.clear();
    qevBaseWndImpl* w = nullptr;
    if (confirm) {
      auto* c = new qevAudioFaultConfirmWnd(main.get());
      ASSERT_NE(c->Create(main->videoView, L"audioFaultConfirmWnd", WS_POPUP, WS_EX_WINDOWEDGE), nullptr);
      c->m_pm.SendNotify(c->m_pm.FindControl(L"btn_agree"), L"click");
      Pump();
      EXPECT_TRUE(c->IsCollecting());
      w = c;
    } else {
      OpenFeedback();
      Choose(2003);
      Click(L"btn_start_collect");
      EXPECT_TRUE(fb->IsCollecting());
      w = std::exchange(fb, nullptr);
    }
    DestroyAndDeleteWindow(w);
    ASSERT_FALSE(svc.calls.empty());
    EXPECT_EQ(svc.calls.back(), "stopAudioDump()");
    EXPECT_EQ(std::count(svc.calls.begin(), svc.calls.end(), "stopAudioDump()"), 1);
  }
  // Collected to the end, the dump stopped once: the window's going stops nothing more.
  svc.calls.clear();
  auto* c = new qevAudioFaultConfirmWnd(main.get());
  ASSERT_NE(c->Create(main->videoView, L"audioFaultConfirmWnd", WS_POPUP, WS_EX_WINDOWEDGE), nullptr);
  c->m_pm.SendNotify(c->m_pm.FindControl(L"btn_agree"), L"click");
  Pump();
  AdvanceMs(60000, 30000);
  DestroyAndDeleteWindow(c);
  EXPECT_EQ(std::count(svc.calls.begin(), svc.calls.end(), "stopAudioDump()"), 1);
}

// Without a hook the windows reach the engine wrapper itself: the requests show in the simulated
// engine's call log.
TEST_F(AudioFaultTest, WithoutAnEngineHookTheRequestsReachTheEngine) {
  svc.Install(false);
  orvortc::sim::clearCalls();
  auto* c = new qevAudioFaultConfirmWnd(main.get());
  ASSERT_NE(c->Create(main->videoView, L"audioFaultConfirmWnd", WS_POPUP, WS_EX_WINDOWEDGE), nullptr);
  c->m_pm.SendNotify(c->m_pm.FindControl(L"btn_agree"), L"click");
  Pump();
  EXPECT_TRUE(c->IsCollecting());
  AdvanceMs(60000, 60000);
  EXPECT_FALSE(c->IsCollecting());
  std::vector<std::string> got;
  for (auto& call : orvortc::sim::calls())
    if (call.op == "startAudioDump" || call.op == "stopAudioDump" || call.op == "sendFeedback")
      got.push_back(call.op + (call.args.empty() ? "" : " " + call.args));
  EXPECT_EQ(got, (std::vector<std::string>{"startAudioDump path=./log/audiodump, maxSize=-1, maxTime=-1", "stopAudioDump",
                                           "sendFeedback kind=0, product=halvora, description=, flag=1"}));
  EXPECT_TRUE(svc.calls.empty());
  DestroyAndDeleteWindow(c);
}

}  // namespace
