// The member and chat panel's structure: its layout and custom controls, how the main window's
// three steps leave the two panels, the page states, closing, docking and the minimum width.
#include <functional>

#include "panel_testbed.h"

namespace paneltest {
namespace {

class ParticipateListTest : public PanelTest {};

TEST_F(ParticipateListTest, EveryNamedControlIsInTheLayout) {
  MakePanels();
  for (const wchar_t* name :
       {L"edt_search", L"btn_invite", L"btn_popup", L"vlayout_bottom", L"vlayout_bottom_list", L"hlayout_tab",
        L"opt_proposer", L"opt_member", L"opt_waitingroom", L"vlayout_userlist", L"participateList",
        L"btn_userlistButtons", L"btn_muteAll", L"btn_unMuteAll", L"btn_setting", L"vlayout_handuplist",
        L"proposerList", L"btn_handupButtons", L"btn_ignoreallhandup", L"btn_handup_setting",
        L"btn_waitingroom_setting", L"vlayout_waitingRoomList", L"waitingList", L"btn_waitingRoomButtons",
        L"btn_allIn", L"btn_allOut", L"ctrl_waitingroom", L"search_list", L"search_layout", L"lbl_search_0",
        L"divide_waitingroom", L"vlayout_chat_all", L"normal_chat_container", L"forbid_chat_container",
        L"label_send_to", L"btn_receive_name", L"label_private_chat_flg", L"label_premission", L"btn_permission",
        L"btn_dropdown", L"chat_lst", L"context_text", L"btn_send_message", L"label_no_chat", L"nameLayout"})
    EXPECT_NE(Ctl(side_, name), nullptr) << std::wstring(name);
  // The custom tags come back as their classes; the chat input and the search box are ours.
  EXPECT_EQ(std::wstring(Ctl(side_, L"context_text")->GetClass()), L"RightMenuEdit");
  EXPECT_EQ(std::wstring(Ctl(side_, L"edt_search")->GetClass()), L"MemberListSearchEdit");
  EXPECT_EQ(std::wstring(Ctl(side_, L"opt_member")->GetClass()), L"MemberOption");
}

TEST_F(ParticipateListTest, CreateControlMakesTheThirteenTagsAndNothingElse) {
  MakePanels();
  for (const wchar_t* tag :
       {L"PUserItem", L"MemberOption", L"NameLabel", L"UserRoleLabel", L"UserItemButton", L"UserAudioButton",
        L"MemberListSearchEdit", L"MemberNameLabel", L"UserShareStateImg", L"ButtonLayout", L"ChatContentLabel",
        L"RightMenuEdit", L"NameHeadIconLabel"}) {
    std::unique_ptr<DuiLib::CControlUI> c(Access::Create(side_, tag));
    ASSERT_NE(c, nullptr) << std::wstring(tag);
    EXPECT_EQ(std::wstring(c->GetClass()), tag);
  }
  for (const wchar_t* tag : {L"WidthSlider", L"NetWorkStatusButton", L"Button", L""})
    EXPECT_EQ(Access::Create(side_, tag), nullptr) << std::wstring(tag);
}

TEST_F(ParticipateListTest, TheMainWindowsThreeStepsLeaveBothPanelsHiddenAndClosed) {
  MakePanels();
  for (auto* p : {side_, popout_}) {
    EXPECT_FALSE(::IsWindowVisible(p->GetHWND()));
    EXPECT_FALSE(p->IsOpen());
    EXPECT_EQ(p->GetOpenPage(), -1);
    EXPECT_FALSE(p->IsDualTitle());
    EXPECT_TRUE(Shown(p, L"vlayout_bottom"));  // the member page's body
    EXPECT_FALSE(Shown(p, L"vlayout_chat_all"));
  }
  EXPECT_FALSE(side_->IsFloat());
  EXPECT_TRUE(popout_->IsFloat());
}

TEST_F(ParticipateListTest, APanelStartedOnChatOpensOnTheChatPageHidden) {
  MakePanels(true);
  EXPECT_TRUE(side_->IsChatPage());
  EXPECT_EQ(TextOf(side_, L"lbl_title"), L"T306");
  EXPECT_TRUE(Shown(side_, L"vlayout_chat_all"));
  EXPECT_FALSE(Shown(side_, L"vlayout_bottom"));
  EXPECT_FALSE(::IsWindowVisible(side_->GetHWND()));
}

// One transition of the page table from a starting sequence; the visible title is the single
// title, or the member tab's title in two-tab mode.
struct PageCase {
  const char* what;
  bool host;
  std::function<void(qevParticipateListWidget*)> steps;
  int page;  // -1 closed, 0 member page, 1 chat page in front
  bool both;
  std::wstring title;
  std::string hostCall;
};

TEST_F(ParticipateListTest, PageTable) {
  const std::wstring chatTitle = L"\u804a\u5929";
  // The count the meeting-control library reports.
  const std::wstring count = L"T403[" + std::to_wstring(main_->members->GetOnlineCount()) + L"]";
  const std::vector<PageCase> cases = {
      {"closed, open member page", false, [](qevParticipateListWidget* p) { p->SwitchPage(false); }, 0, false, count, ""},
      {"closed, open member page as host", true, [](qevParticipateListWidget* p) { p->SwitchPage(false); }, 0, false, L"T238", ""},
      {"closed, open chat page", false, [](qevParticipateListWidget* p) { p->SwitchPage(true); }, 1, false, L"T306", ""},
      {"member page again", false, [](qevParticipateListWidget* p) { p->SwitchPage(false); p->SwitchPage(false); }, 0, false,
       count, ""},
      {"member page, then chat: both", false, [](qevParticipateListWidget* p) { p->SwitchPage(false); p->SwitchPage(true); }, 1, true,
       count, ""},
      {"both, member to the front", false,
       [](qevParticipateListWidget* p) { p->SwitchPage(false); p->SwitchPage(true); p->SwitchPage(false); }, 0, true, count, ""},
      {"both, member page alone", false,
       [](qevParticipateListWidget* p) { p->SwitchPage(false); p->SwitchPage(true); p->ShowMemberPage(); }, 0, false, count, ""},
      {"both, chat page alone", false,
       [](qevParticipateListWidget* p) { p->SwitchPage(false); p->SwitchPage(true); p->ShowChatPage(); }, 1, false, chatTitle, ""},
      {"both with chat in front, close", false,
       [](qevParticipateListWidget* p) { p->SwitchPage(false); p->SwitchPage(true); p->ClosePage(); }, 0, false, count, ""},
      {"both with members in front, close", false,
       [](qevParticipateListWidget* p) { p->SwitchPage(true); p->SwitchPage(false); p->ClosePage(); }, 1, false, L"T256", ""},
      {"single, toggled off by the member toggle", false, [](qevParticipateListWidget* p) { p->SwitchPage(false); p->ShowMemberPage(); },
       -1, false, L"", ""},
      {"single, toggled off by the chat toggle", false, [](qevParticipateListWidget* p) { p->SwitchPage(true); p->ShowChatPage(); }, -1,
       false, L"", ""},
      {"single member page, close button", false, [](qevParticipateListWidget* p) { p->SwitchPage(false); p->ClosePage(); }, 0, false,
       count, "member toggle"},
      {"single chat page, close button", false, [](qevParticipateListWidget* p) { p->SwitchPage(true); p->ClosePage(); }, 1, false,
       L"T306", "chat toggle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CommonInfo::GetInstance()->SetHostId(c.host ? kSelf : 0);
    MakePanels();
    host_->calls.clear();
    c.steps(side_);
    EXPECT_EQ(side_->GetOpenPage(), c.page);
    if (c.page >= 0) {
      EXPECT_EQ(side_->ShowsBothPages(), c.both);
      EXPECT_EQ(side_->IsDualTitle(), c.both);
      EXPECT_EQ(Shown(side_, L"vlayout_chat_all"), c.page == 1);
      EXPECT_EQ(Shown(side_, L"vlayout_bottom"), c.page == 0);
      if (c.both) { EXPECT_EQ(side_->IsMemberTab(), c.page == 0); }
      EXPECT_EQ(TextOf(side_, c.both ? L"lbl_title_member" : L"lbl_title"), c.title);
    } else {
      EXPECT_FALSE(::IsWindowVisible(side_->GetHWND()));
    }
    EXPECT_EQ(std::count(host_->calls.begin(), host_->calls.end(), c.hostCall), c.hostCall.empty() ? 0 : 1);
    DestroyPanels();
  }
}

TEST_F(ParticipateListTest, CloseMessagesGoThroughTheMemberToggleOrAreIgnored) {
  MakePanels();
  side_->SwitchPage(false);
  side_->ShowWindow(true);
  host_->calls.clear();
  ::SendMessageW(side_->GetHWND(), WM_CLOSE, 0, 0);  // Alt+F4, the system menu
  EXPECT_TRUE(::IsWindow(side_->GetHWND()));
  EXPECT_EQ(host_->calls, std::vector<std::string>{"member toggle"});

  // Without a visible close button the close is dropped.
  for (const wchar_t* name : {L"btn_close", L"btn_close_left"}) Ctl(side_, name)->SetVisible(false);
  host_->calls.clear();
  ::SendMessageW(side_->GetHWND(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(::IsWindow(side_->GetHWND()));
  EXPECT_TRUE(host_->calls.empty());

  // The panel's own close (1, 1) really closes it.
  ::SendMessageW(side_->GetHWND(), WM_CLOSE, 1, 1);
  Pump();
  EXPECT_FALSE(::IsWindow(side_->GetHWND()));
}

TEST_F(ParticipateListTest, DockingWidensTheMainWindowOnce) {
  MakePanels();
  const int before = WindowRect(main_->hwnd).right - WindowRect(main_->hwnd).left;
  side_->SetFloat(false, true);
  const int widened = WindowRect(main_->hwnd).right - WindowRect(main_->hwnd).left;
  EXPECT_EQ(widened, before + side_->GetDockWidth());
  EXPECT_TRUE(side_->IsMainWidened());
  side_->SetFloat(false, true);
  side_->OnMainWindowSized();
  EXPECT_EQ(WindowRect(main_->hwnd).right - WindowRect(main_->hwnd).left, widened);
  EXPECT_EQ(::GetParent(side_->GetHWND()), main_->hwnd);
  EXPECT_EQ(static_cast<DuiLib::CContainerUI*>(Ctl(side_, L"vlayout_bottom"))->GetInset().left, 14);

  side_->SetFloat(true, false);
  EXPECT_FALSE(side_->IsMainWidened());
  EXPECT_EQ(static_cast<DuiLib::CContainerUI*>(Ctl(side_, L"vlayout_bottom"))->GetInset().left, 30);
  // Closing the page forgets the widening: the next docking widens again.
  side_->SwitchPage(false);
  side_->SetFloat(false, true);
  side_->ShowMemberPage();
  EXPECT_FALSE(side_->IsMainWidened());
}

TEST_F(ParticipateListTest, ShowingTheSidePanelGrowsTheMainWindowsMinimumWidth) {
  MakePanels();
  host_->calls.clear();
  side_->ShowWindow(true);
  const RECT rc = WindowRect(side_->GetHWND());
  side_->ShowWindow(false);
  popout_->ShowWindow(true);
  popout_->ShowWindow(false);
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"min width 0 " + std::to_string(rc.right - rc.left), "min width 1 0"}));
}

struct AtomCase {
  int atom;
  bool invite;
  bool waitingEnabled;
  bool waitingParts;
  bool inviteShown;
};

TEST_F(ParticipateListTest, AtomModeHidesTheWaitingRoomAndFollowsTheInviteSwitch) {
  for (const AtomCase& c : {AtomCase{0, false, true, true, true}, AtomCase{0, true, false, false, true},
                            AtomCase{1, false, true, false, false}, AtomCase{1, true, true, false, true}}) {
    SCOPED_TRACE(testing::Message() << "atom " << c.atom << " invite " << c.invite << " waiting " << c.waitingEnabled);
    auto ci = CommonInfo::GetInstance();
    ci->SetAtomSdkMode(c.atom);
    ci->SetInviteFuncEnabled(c.invite);
    ci->SetWaitingRoomEnabled(c.waitingEnabled);
    ci->SetHostId(kSelf);  // the tab bar shows for a host only
    MakePanels();
    EXPECT_EQ(side_->IsWaitingRoomAllowed(), c.atom != 1);
    for (const wchar_t* name : {L"opt_waitingroom", L"divide_waitingroom", L"ctrl_waitingroom"})
      EXPECT_EQ(Shown(side_, name), c.waitingParts) << std::wstring(name);
    Ctl(side_, L"vlayout_waitingRoomList")->SetVisible(true);
    EXPECT_EQ(Shown(side_, L"btn_waitingRoomButtons"), c.atom != 1);
    EXPECT_EQ(Shown(side_, L"btn_invite"), c.inviteShown);
    DestroyPanels();
  }
}

}  // namespace
}  // namespace paneltest
