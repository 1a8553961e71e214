// The member panel's commands: each member action by role (host, a member on the own row, a
// member on another's row) and instance (docked, pop-out), with the one host rule in front of
// every confirmation and request; the toasts; the prompt anchor; the chat input's focus and
// touch-keyboard rows and edit menu.
#include <helpers/window.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/qev_meeting_service.h>
#include <win32/imm_test.h>

#include <atomic>
#include <set>

#include "panel_testbed.h"

namespace paneltest {
namespace {

constexpr uint64_t kOther = 2002;

// Window names of the confirmations and dialogs the actions open.
const wchar_t* const kDialogs[] = {L"Modify_name_frame", L"set_host_frame", L"remove_frame", L"cancel_layout"};
// The signalling functions of member actions.
const std::set<std::string> kActionCalls = {
    "mc_setFocusLayout",      "mc_setSpeakerLayout",   "mc_cancelFocusLayout", "mc_cancelSpeakerLayout",
    "mc_addMemberToContacts", "mc_cleanHandsUp",       "mc_muteMicrophone",    "mc_requestOpenMicrophone",
    "mc_muteCamera",          "mc_requestOpenCamera",  "mc_removeMember",      "mc_setHost",
    "mc_cleanHandsUpAll",     "mc_modifyNickName"};

class MemberCommandsTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    lang_.reset();
    lang_ = std::make_unique<LanguageFixture>(std::vector<std::pair<int, std::wstring>>{
        {403, L"T403[%d]"}, {404, L"T404[%d]"}, {405, L"T405[%d]"}, {20150, L"T20150[%s]"}, {30067, L"T30067"},
        {30072, L"T30072"}, {30074, L"T30074"}, {30075, L"T30075"}, {30076, L"T30076"}, {30077, L"T30077"},
        {30078, L"T30078"}, {30117, L"T30117"}, {30118, L"T30118"}});
    ASSERT_TRUE(Connect());
    qevlog::SetCapture([this](qevlog::Severity, const std::string& line) {
      if (line.find("refused") != std::string::npos) ++refusals_;
    });
  }
  void TearDown() override {
    qevlog::SetCapture(nullptr);
    qev::members::SetTouchKeyboardHooks({});
    PanelTest::TearDown();
  }
  // Panels with the local user's row and another member's row, the local user host or not.
  void Prepare(bool host) {
    DestroyPanels();
    MakePanels();
    Join(kSelf, "Me");
    MemberInfo other = Member(kOther, "Olga");
    Join(other);
    CommonInfo::GetInstance()->SetHostId(host ? kSelf : kOther);
    hubtest::Drain();
    sessionkit::sim::clearCalls();
    refusals_ = 0;
  }
  // What an action left behind: dialogs open, action requests with their arguments, UI messages
  // to the meeting toolbar.
  std::vector<std::string> Outcome(MsgRecorder& toolbar) {
    Pump();
    std::vector<std::string> out;
    for (const wchar_t* name : kDialogs)
      if (HWND h = ::FindWindowW(nullptr, name); h && ::IsWindowVisible(h)) out.push_back("window " + Utf8(name));
    for (const std::string& fn : kActionCalls)
      for (const std::string& args : Sent(fn)) out.push_back(fn + "(" + args + ")");
    for (auto& r : toolbar.got) out.push_back("msg " + std::to_string(r.id));
    std::sort(out.begin(), out.end());
    return out;
  }
  int Refusals() const { return refusals_; }

  std::atomic<int> refusals_{0};
};

// Message x role x instance: what goes out. A refused action sends nothing and logs one line.
TEST_F(MemberCommandsTest, MemberActionsByRoleAndInstance) {
  enum Actor { kHostOnOther, kMemberOnOwn, kMemberOnOther };
  struct Case {
    int msg;
    Actor actor;
    std::vector<std::string> docked;  // the docked instance; the pop-out one does nothing
    bool refused;
  };
  const std::string other = "\"2002\"", self = "\"1001\"";
  const Case cases[] = {
      {132117, kHostOnOther, {"window Modify_name_frame"}, false},
      {132117, kMemberOnOwn, {"window Modify_name_frame"}, false},
      {132117, kMemberOnOther, {}, true},
      {132119, kHostOnOther, {"mc_setFocusLayout(" + other + ")"}, false},
      {132119, kMemberOnOwn, {}, true},
      {132120, kHostOnOther, {"window set_host_frame"}, false},
      {132120, kMemberOnOther, {}, true},
      {132122, kHostOnOther, {"mc_setSpeakerLayout(" + other + ", false)"}, false},
      {132122, kMemberOnOther, {}, true},
      {132123, kHostOnOther, {"window remove_frame"}, false},
      {132123, kMemberOnOther, {}, true},
      {132123, kMemberOnOwn, {}, true},
      {132125, kHostOnOther, {"mc_cleanHandsUp(" + other + ", false)", "mc_setSpeakerLayout(" + other + ", true)"}, false},
      {132125, kMemberOnOther, {}, true},
      {132126, kHostOnOther, {"mc_cleanHandsUp(" + other + ", true)"}, false},
      {132126, kMemberOnOther, {}, true},
      {132266, kHostOnOther, {"mc_muteMicrophone(" + other + ")"}, false},
      {132266, kMemberOnOwn, {"msg 132101"}, false},
      {132266, kMemberOnOther, {}, true},
      {132267, kHostOnOther, {"mc_muteCamera(" + other + ")"}, false},
      {132267, kMemberOnOwn, {"msg 132103"}, false},
      {132267, kMemberOnOther, {}, true},
  };
  for (const Case& c : cases) {
    for (bool popOut : {false, true}) {
      SCOPED_TRACE(std::to_string(c.msg) + " actor " + std::to_string(c.actor) + (popOut ? " pop-out" : " docked"));
      Prepare(c.actor == kHostOnOther);
      MsgRecorder toolbar({132101, 132103});
      uint64_t target = c.actor == kMemberOnOwn ? kSelf : kOther;
      // Both instances receive every message; the pop-out case is the pop-out instance alone.
      if (popOut) popout_->OnMsg(c.msg, &target, 0);
      else Send(c.msg, &target, 0);
      std::vector<std::string> want = popOut ? std::vector<std::string>{} : c.docked;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(Outcome(toolbar), want);
      EXPECT_EQ(Refusals(), c.refused && !popOut ? 1 : 0);
    }
  }
}

// Adding to one's contacts stays open to every participant.
TEST_F(MemberCommandsTest, AddingToContactsIsOpenToAll) {
  for (bool host : {true, false}) {
    SCOPED_TRACE(host);
    Prepare(host);
    MsgRecorder toolbar({});
    uint64_t target = kOther;
    Send(132121, &target, 0);
    std::vector<std::string> out = Outcome(toolbar);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind("mc_addMemberToContacts(", 0), 0u);
    EXPECT_NE(out[0].find("2002"), std::string::npos);
    EXPECT_EQ(Refusals(), 0);
  }
}

// The actions' own refusals and messages, for the host.
TEST_F(MemberCommandsTest, ToastsOfTheHostsActions) {
  struct Case {
    const char* what;
    std::function<void(MemberInfo&)> setUp;
    int msg;
    std::wstring toast;
    std::vector<std::string> sent;
  };
  const std::string other = "\"2002\"";
  const Case cases[] = {
      {"focus while sharing", [](MemberInfo&) { CommonInfo::GetInstance()->SetShareUserId(kOther); }, 132119,
       L"T30074", {}},
      {"make a web member host", [](MemberInfo& m) { m.Platform = "web"; }, 132120, L"T30075", {}},
      {"make the speaker-layout member host", [](MemberInfo&) { CommonInfo::GetInstance()->SetSpeakerViewUserId(kOther); },
       132120, L"T30076", {}},
      {"allow to speak while sharing", [](MemberInfo&) { CommonInfo::GetInstance()->SetShareUserId(kOther); }, 132125,
       L"OlgaT30067", {}},
      {"unmute a muted member", [](MemberInfo& m) { m.AudioOpen = 0; }, 132266, L"T20150[Olga]",
       {"mc_requestOpenMicrophone(" + other + ")"}},
      // Formatted into a string, not a fixed buffer: a long name with pattern signs shows whole.
      {"unmute a member with a long name", [](MemberInfo& m) { m.AudioOpen = 0; m.Name = std::string(600, 'x') + "%s%n"; },
       132266, L"T20150[" + std::wstring(600, L'x') + L"%s%n]", {"mc_requestOpenMicrophone(" + other + ")"}},
      {"unmute a muted SIP row", [](MemberInfo& m) { m.AudioOpen = 0; m.Platform = "sipgateway"; }, 132266, L"T30118",
       {"mc_requestOpenMicrophone(" + other + ")"}},
      {"start a closed camera", [](MemberInfo& m) { m.VideoOpen = 0; }, 132267, L"T30077OlgaT30078",
       {"mc_requestOpenCamera(" + other + ")"}},
      {"start the camera of a meeting room", [](MemberInfo& m) { m.VideoOpen = 0; m.Platform = "rooms"; }, 132267,
       L"T30117", {"mc_requestOpenCamera(" + other + ")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare(true);
    MemberInfo m = Member(kOther, "Olga");
    c.setUp(m);
    Change(m);
    main_->members->FindUser(kOther)->Platform = m.Platform;
    CommonInfo::GetInstance()->SetHostId(kSelf);
    sessionkit::sim::clearCalls();
    qevNotifyMessageManager::GetInstance()->DestroyWindows();
    qevNotifyMessageManager::GetInstance()->CreateWindows(main_->hwnd, nullptr, 3);
    MsgRecorder toolbar({});
    uint64_t target = kOther;
    Send(c.msg, &target, 0);
    EXPECT_EQ(Outcome(toolbar), c.sent);
    EXPECT_EQ(Toasts(), std::vector<std::wstring>{c.toast});
    auto ci = CommonInfo::GetInstance();
    ci->SetShareUserId(0);
    ci->SetSpeakerViewUserId(0);
  }
}

TEST_F(MemberCommandsTest, PromptAnchorFollowsThePanelAndItsPopOutButton) {
  Prepare(true);
  RECT desktop{}, main{}, panel{};
  ::GetWindowRect(::GetDesktopWindow(), &desktop);
  ::GetWindowRect(main_->hwnd, &main);
  auto anchor = [](qevParticipateListWidget* p) {
    RECT r = p->GetPromptAnchorRect();
    return std::vector<LONG>{r.left, r.top, r.right, r.bottom};
  };
  auto rect = [](RECT r) { return std::vector<LONG>{r.left, r.top, r.right, r.bottom}; };
  EXPECT_EQ(anchor(side_), rect(desktop));  // hidden
  ::ShowWindow(side_->GetHWND(), SW_SHOWNA);
  Pump();
  ASSERT_TRUE(::IsWindowVisible(side_->GetHWND()));
  EXPECT_EQ(anchor(side_), rect(main));
  static_cast<DuiLib::COptionUI*>(Ctl(side_, L"btn_popup"))->Selected(true, false);
  ::GetWindowRect(side_->GetHWND(), &panel);
  EXPECT_EQ(anchor(side_), rect(panel));
}

// Leaving the chat input clears the focused window's soft-keyboard mode and tells the toolbar;
// entering it tells the toolbar too.
TEST_F(MemberCommandsTest, ChatInputFocusRows) {
  Prepare(false);
  side_->SwitchPage(true);
  Pump();
  MsgRecorder toolbar({132197});
  auto& pm = side_->GetPaintManager();
  ::SetFocus(side_->GetHWND());
  qev::win32::imm::setModes(side_->GetHWND(), IME_CMODE_NATIVE | IME_CMODE_SOFTKBD, 0);
  pm.SetFocus(Ctl(side_, L"context_text"));
  Pump();
  pm.SetFocus(nullptr);
  Pump();
  ASSERT_EQ(toolbar.got.size(), 2u);
  EXPECT_EQ(reinterpret_cast<intptr_t>(toolbar.got[0].payload), 1);
  EXPECT_EQ(toolbar.got[1].payload, nullptr);
  EXPECT_EQ(qev::win32::imm::conversionOf(side_->GetHWND()), DWORD{IME_CMODE_NATIVE});
  EXPECT_EQ(qev::win32::imm::heldContexts(side_->GetHWND()), 0);
}

// The touch keyboard by the chat input's notifications: focus opens it and leaving closes it
// (the keyboard's own functions decide whether one applies), a click opens it only where it can be
// used and is not up yet; the same notifications from the search box leave it alone.
TEST_F(MemberCommandsTest, TouchKeyboardRowsOfTheChatInput) {
  Prepare(false);
  side_->SwitchPage(true);
  Pump();
  bool usable = false, shown = false;
  std::vector<std::string> keyboard;
  qev::members::TouchKeyboardHooks hooks;
  hooks.usable = [&] { return usable; };
  hooks.shown = [&] { return shown; };
  hooks.show = [&] { keyboard.push_back("show"); };
  hooks.close = [&] { keyboard.push_back("close"); };
  qev::members::SetTouchKeyboardHooks(hooks);
  struct Case {
    const char* what;
    const wchar_t* control;
    const wchar_t* event;
    bool usable, shown;
    std::vector<std::string> keyboard;
    std::vector<intptr_t> toolbar;  // payloads of 132197
  };
  const Case cases[] = {
      {"focus", L"context_text", L"setfocus", false, false, {"show"}, {1}},
      {"focus leaves", L"context_text", L"killfocus", true, true, {"close"}, {0}},
      {"click on a tablet", L"context_text", L"left_button_click", true, false, {"show"}, {}},
      {"click with the keyboard up", L"context_text", L"left_button_click", true, true, {}, {}},
      {"click without a touch keyboard", L"context_text", L"left_button_click", false, false, {}, {}},
      {"search box focus", L"edt_search", L"setfocus", true, false, {}, {}},
      {"search box click", L"edt_search", L"left_button_click", true, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    usable = c.usable;
    shown = c.shown;
    keyboard.clear();
    MsgRecorder toolbar({132197});
    side_->GetPaintManager().SendNotify(Ctl(side_, c.control), c.event);
    Pump();
    EXPECT_EQ(keyboard, c.keyboard);
    std::vector<intptr_t> payloads;
    for (auto& r : toolbar.got) payloads.push_back(reinterpret_cast<intptr_t>(r.payload));
    EXPECT_EQ(payloads, c.toolbar);
  }
  qev::members::SetTouchKeyboardHooks({});
}

// A right click in the chat input opens the edit menu by clipboard and selection; none without
// either.
TEST_F(MemberCommandsTest, RightClickInTheChatInputOpensTheEditMenu) {
  Prepare(false);
  side_->SwitchPage(true);
  Pump();
  auto* input = static_cast<DuiLib::CRichEditUI*>(Ctl(side_, L"context_text"));
  ASSERT_NE(input, nullptr);
  struct Case {
    const wchar_t* clipboard;
    bool selection;
    bool menu;
  };
  for (const Case& c : {Case{nullptr, false, false}, Case{L"x", false, true}, Case{nullptr, true, true}}) {
    SCOPED_TRACE(std::to_string(c.clipboard != nullptr) + " " + std::to_string(c.selection));
    ::OpenClipboard(nullptr);
    ::EmptyClipboard();
    ::CloseClipboard();
    if (c.clipboard) desktop::setClipboardText(c.clipboard);
    input->SetText(L"hello");
    input->SetSel(0, c.selection ? 2 : 0);
    side_->GetPaintManager().SendNotify(input, L"right_button_click");
    Pump();
    HWND menu = ::FindWindowW(nullptr, L"menuchat");
    EXPECT_EQ(menu != nullptr, c.menu);
    if (menu) ::DestroyWindow(menu);
    Pump();
  }
}

// The permission chooser's value: 0-2 kept, anything else 3; stored by both instances, uploaded by
// the docked one only.
TEST_F(MemberCommandsTest, ChatPermissionFromTheChooser) {
  Prepare(true);
  auto* service = Halvora::qevMeetingEngine::GetInstance()->GetMeetingService();
  for (auto [value, mode] : {std::pair<intptr_t, int>{1, 1}, {0, 0}, {2, 2}, {7, 3}, {-1, 3}}) {
    SCOPED_TRACE(value);
    sessionkit::sim::clearCalls();
    Send(132132, nullptr, value);
    EXPECT_EQ(side_->GetChatPermission(), mode);
    EXPECT_EQ(popout_->GetChatPermission(), mode);
    // The room sends every configuration it takes back to each member, the sender too: the
    // answer to the previous value may arrive after this one was set, and the answer to this one
    // brings it back.
    EXPECT_TRUE(hubtest::PumpUntil([&] { return int(service->GetChatPermission()) == mode; }))
        << int(service->GetChatPermission());
    EXPECT_EQ(Sent("mc_setMeetingConfig").size(), 1u);
  }
  sessionkit::sim::clearCalls();
  popout_->OnMsg(132132, nullptr, 1);
  EXPECT_EQ(popout_->GetChatPermission(), 1);
  EXPECT_EQ(int(service->GetChatPermission()), 3);
  EXPECT_TRUE(Sent("mc_setMeetingConfig").empty());
}

// The panel's custom tooltip: centred above its control, or under the pop-out button; its
// placement logged.
TEST_F(MemberCommandsTest, CustomTooltipPlacement) {
  Prepare(true);
  ::ShowWindow(side_->GetHWND(), SW_SHOWNA);
  side_->GetPaintManager().UpdateLayout();
  Pump();
  struct Case {
    const wchar_t* control;
    bool below;
  };
  for (const Case& c : {Case{L"btn_invite", false}, Case{L"btn_popup", true}}) {
    SCOPED_TRACE(Utf8(c.control));
    auto* ctl = Ctl(side_, c.control);
    ASSERT_NE(ctl, nullptr);
    side_->ShowCustomToolTip(ctl, L"a tip");
    Pump();
    HWND tip = ::FindWindowW(nullptr, L"mic tool tips");
    ASSERT_NE(tip, nullptr);
    ASSERT_TRUE(::IsWindowVisible(tip));
    RECT r = ctl->GetPos();
    OffsetRectByWindow(side_->GetHWND(), r);
    RECT t = WindowRect(tip);
    const int w = t.right - t.left, h = t.bottom - t.top;
    EXPECT_EQ(t.left, r.left + (r.right - r.left - w) / 2);
    EXPECT_EQ(t.top, c.below ? r.top + h + 16 : r.top - h - 2);
  }
}

// Picking a member's video is the local view's choice: open to all, made once by the docked panel.
TEST_F(MemberCommandsTest, SelectVideoGoesToTheMainWindowOnce) {
  Prepare(false);
  uint64_t target = kOther;
  Send(132118, &target, 0);
  popout_->OnMsg(132118, &target, 0);
  EXPECT_EQ(std::count(host_->calls.begin(), host_->calls.end(), "select 2002"), 1);
  EXPECT_EQ(Refusals(), 0);
}

}  // namespace
}  // namespace paneltest
