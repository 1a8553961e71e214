// The main toolbar's window: placement and size, host and member buttons in both layouts, the
// member count, closing, showing and hiding, the unread mark and its bubble, taking over an old
// toolbar's state, and what it destroys with itself.
#include <cmath>

#include <qevsdk/sdk_hooks.h>

#include "qevtestbed/toolbar_testbed.h"
#include "qevtoolbar/toolbar_views.h"

using namespace toolbartest;

namespace {

RECT WindowRect(HWND h) {
  RECT r{};
  ::GetWindowRect(h, &r);
  return r;
}

class ToolbarWindowTest : public ToolbarTest {};

TEST_F(ToolbarWindowTest, PlacedHiddenFirstThenUnderTheOwnerAtEveryScale) {
  struct Case {
    UINT dpi;
    int height;
  } cases[] = {{96, 54}, {120, 68}, {144, 81}};
  for (auto c : cases) {
    SCOPED_TRACE(c.dpi);
    SetDpi(c.dpi);
    owner_->panelWidth = 200;  // a docked panel narrows the first place only
    MakeToolbar();
    // Owner at (100,100) 800x600, size box 4/0/4/4.
    RECT first = bar_->GetToolbarRect();
    EXPECT_EQ(first.left, 104);
    EXPECT_EQ(first.top, 700 - c.height - 4);
    EXPECT_EQ(first.right, 600 - 8);
    EXPECT_EQ(first.bottom, c.height);
    EXPECT_FALSE(::IsWindowVisible(bar_->GetHWND()));
    RECT r = WindowRect(bar_->GetHWND());
    EXPECT_EQ(r.left, 104);
    EXPECT_EQ(r.bottom - r.top, c.height);

    // Resizes before the first show move nothing.
    ::MoveWindow(main_->hwnd, 50, 60, 900, 640, FALSE);
    bar_->UpdatePosition(RECT{0, 0, 700, 600});
    EXPECT_EQ(WindowRect(bar_->GetHWND()).left, 104);

    owner_->panelWidth = 0;
    bar_->SetToolbarVisbile(true);
    EXPECT_TRUE(bar_->IsToolbarVisible());
    r = WindowRect(bar_->GetHWND());
    EXPECT_EQ(r.left, 54);
    EXPECT_EQ(r.top, 700 - c.height - 4);
    EXPECT_EQ(r.right - r.left, 900 - 8);
    EXPECT_EQ(r.bottom - r.top, c.height);
    // The owner's resize: width from the given region, place from the owner's window.
    ::MoveWindow(main_->hwnd, 10, 20, 700, 500, FALSE);
    bar_->UpdatePosition(RECT{4, 0, 500, 496});
    r = WindowRect(bar_->GetHWND());
    EXPECT_EQ(r.left, 14);
    EXPECT_EQ(r.top, 520 - c.height - 4);
    EXPECT_EQ(r.right - r.left, 496);
    ::MoveWindow(main_->hwnd, 100, 100, 800, 600, FALSE);
    DestroyToolbar();
  }
}

TEST_F(ToolbarWindowTest, HostAndMemberButtonsInBothLayouts) {
  struct Case {
    bool host, atom, invite;
    bool inviteBtn, inviteMore, shareMore, hand, moreAfterHostChange;
    const wchar_t *members, *exit;
  } cases[] = {
      {true, false, true, true, true, true, false, true, L"T238", L"T240"},
      {false, false, true, true, false, false, true, true, L"T305", L"T241"},
      {true, true, true, true, true, true, false, true, L"T238", L"T240"},
      {false, true, true, true, false, false, true, false, L"T305", L"T241"},
      {true, true, false, false, false, true, false, true, L"T238", L"T240"},
      {false, true, false, false, false, false, true, false, L"T305", L"T241"},
      // Outside the atom mode the invite switch does not hide the invite button.
      {false, false, false, true, false, false, true, true, L"T305", L"T241"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(::testing::Message() << "host " << c.host << " atom " << c.atom << " invite " << c.invite);
    auto ci = CommonInfo::GetInstance();
    ci->SetHostId(c.host ? kSelf : 2002);
    ci->SetAtomSdkMode(c.atom ? 1 : 0);
    ci->SetInviteFuncEnabled(c.invite);
    MakeToolbar();
    EXPECT_EQ(Visible(L"btn_document"), !c.atom);  // the atom layout has no documents button
    EXPECT_EQ(Visible(L"btn_invated"), c.inviteBtn);
    EXPECT_EQ(Visible(L"btn_invite_more"), c.inviteMore);
    EXPECT_EQ(Visible(L"btn_share_more"), c.shareMore);
    EXPECT_EQ(Visible(L"container_button_handup"), c.hand);
    EXPECT_EQ(Text(L"btn_participant"), c.members);
    EXPECT_EQ(Text(L"btn_exit"), c.exit);
    bar_->OnHostChanged();
    EXPECT_EQ(Visible(L"btn_moreMeun"), c.moreAfterHostChange);
    EXPECT_EQ(Visible(L"btn_invated"), c.inviteBtn);
    EXPECT_EQ(Visible(L"btn_invite_more"), c.inviteMore);
    DestroyToolbar();
  }
}

TEST_F(ToolbarWindowTest, MemberCountShowsNinetyNinePlusFromEveryPath) {
  MakeToolbar();
  bar_->UpdateParticipantCount(99);
  EXPECT_EQ(Text(L"btn_participant"), L"T243[99]");
  bar_->UpdateParticipantCount(100);
  EXPECT_EQ(Text(L"btn_participant"), L"T243[99+]");
  auto hooks = qev::sdk::GetHooks();
  hooks.onlineCount = [] { return 100; };
  qev::sdk::SetHooks(hooks);
  CommonInfo::GetInstance()->SetHostId(kSelf);
  bar_->OnHostChanged();
  EXPECT_EQ(Text(L"btn_participant"), L"T242[99+]");
  EXPECT_EQ(bar_->GetParticipantCount(), 100);
  qev::sdk::SetHooks({});
}

TEST_F(ToolbarWindowTest, CloseOpensTheLeaveDialogUnlessAskedWithOneOne) {
  MakeToolbar();
  HWND h = bar_->GetHWND();
  ::SendMessageW(h, WM_CLOSE, 0, 0);
  Pump();
  EXPECT_TRUE(::IsWindow(h));
  EXPECT_EQ(owner_->calls, std::vector<std::string>{"end dialog 1"});
  ::SendMessageW(h, WM_CLOSE, 1, 1);
  Pump();
  EXPECT_FALSE(::IsWindow(h));
  EXPECT_EQ(owner_->calls.size(), 1u);
}

TEST_F(ToolbarWindowTest, ShowingAndHidingAnnounceThemselves) {
  MakeToolbar();
  MsgRecorder rec({132261, 132262});
  bar_->SetToolbarVisbile(true);
  // The window message sends 132262 at once, SetToolbarVisbile queues one more.
  EXPECT_EQ(rec.Count(132262), 1);
  AdvanceMs(20, 10);
  EXPECT_EQ(rec.Count(132262), 2);
  CommonInfo::GetInstance()->SetMessageFlag(1);
  bar_->SetChatUnreadMark(true);
  ASSERT_NE(bar_->GetBubble(), nullptr);
  EXPECT_TRUE(::IsWindowVisible(bar_->GetBubble()->GetHWND()));
  rec.got.clear();
  bar_->SetToolbarVisbile(false);
  EXPECT_EQ(rec.Count(132261), 1);  // at once, before the call returns
  EXPECT_FALSE(bar_->IsToolbarVisible());
  EXPECT_FALSE(::IsWindowVisible(bar_->GetBubble()->GetHWND()));
  RECT r = WindowRect(bar_->GetHWND());
  EXPECT_EQ(r.right - r.left, 0);  // shrunk to its centre
}

TEST_F(ToolbarWindowTest, UnreadMarkAndMemberMark) {
  MakeToolbar();
  auto ci = CommonInfo::GetInstance();
  // While the local user shares a new message adds no mark and does not show the toolbar.
  ci->SetShareUserId(kSelf);
  ci->SetShareState(0);
  bar_->SetChatUnreadMark(true);
  EXPECT_EQ(std::wstring(Ctl(L"btn_chat")->GetBkImage()), L"");
  EXPECT_FALSE(bar_->IsToolbarVisible());
  ci->SetShareState(4);
  bar_->SetChatUnreadMark(true);
  EXPECT_NE(std::wstring(Ctl(L"btn_chat")->GetBkImage()).find(L"red_tip.png"), std::wstring::npos);
  EXPECT_TRUE(bar_->IsToolbarVisible());
  ci->SetMessageFlag(1);
  bar_->SetChatUnreadMark(false);
  EXPECT_EQ(std::wstring(Ctl(L"btn_chat")->GetBkImage()), L"");
  EXPECT_EQ(ci->GetMessageFlag(), 0);

  bar_->ShowParticipantMark();
  EXPECT_NE(std::wstring(Ctl(L"btn_participant")->GetBkImage()).find(L"red_tip.png"), std::wstring::npos);
  bar_->SetPanelShown(false);
  EXPECT_NE(std::wstring(Ctl(L"btn_participant")->GetBkImage()), L"");
  bar_->SetPanelShown(true);
  EXPECT_EQ(std::wstring(Ctl(L"btn_participant")->GetBkImage()), L"");
}

TEST_F(ToolbarWindowTest, BubbleFollowsOnlyWhenTheOwnerCanBeRead) {
  MakeToolbar();
  bar_->SetChatUnreadMark(true);
  AdvanceMs(600, 100);  // the first tick anchors it on the laid-out button
  HWND bubble = bar_->GetBubble()->GetHWND();
  const int placedLeft = WindowRect(bubble).left;
  ASSERT_GT(placedLeft, 100);
  ::MoveWindow(bubble, 0, 0, 10, 10, FALSE);
  owner_->unreadable = true;
  bar_->UpdatePosition(RECT{0, 0, 800, 600});  // cannot read the owner: no restart either
  ::SetTimer(bar_->GetHWND(), qevMeetingUIToolbar::kPositionTimer, 500, nullptr);
  AdvanceMs(1500, 100);
  EXPECT_EQ(WindowRect(bubble).left, 0);
  owner_->unreadable = false;
  AdvanceMs(600, 100);
  EXPECT_EQ(WindowRect(bubble).left, placedLeft);
  // The timer is gone after the tick that could read the owner.
  ::MoveWindow(bubble, 0, 0, 10, 10, FALSE);
  AdvanceMs(1500, 100);
  EXPECT_EQ(WindowRect(bubble).left, 0);
}

TEST_F(ToolbarWindowTest, TakesOverAnOldToolbarsState) {
  auto ci = CommonInfo::GetInstance();
  EnterMeeting();
  main_->AddMember(kSelf, "Me", 1, true, 0);
  main_->AddMember(2002, "Other");
  ci->SetHostId(kSelf);
  auto hooks = qev::sdk::GetHooks();
  hooks.onlineCount = [] { return 2; };
  qev::sdk::SetHooks(hooks);
  MakeToolbar();
  auto* old = bar_;
  old->SetToolbarVisbile(true);
  old->SetChatUnreadMark(true);
  static_cast<DuiLib::CControlUI*>(old->GetPaintManager().FindControl(L"btn_invite_more"))->SetVisible(false);
  old->UpdateParticipantCount(7);
  ci->SetSelfCameraOpen(true);

  auto* fresh = new qevMeetingUIToolbar(owner_, true, false, false, false, false, false);
  fresh->CreateNative(main_->videoView, L"qevSharingMeetingUIToolbar", WS_POPUP, WS_EX_TOOLWINDOW);
  MsgRecorder rec({132104, 132105, 132106});
  qev::mainui::qevMeetingUIToolbarApi* api = fresh;
  api->SyncFrom(old);
  auto& pm = fresh->GetPaintManager();
  EXPECT_NE(std::wstring(pm.FindControl(L"btn_chat")->GetBkImage()).find(L"red_tip.png"), std::wstring::npos);
  EXPECT_FALSE(pm.FindControl(L"btn_invite_more")->IsVisible());
  EXPECT_TRUE(pm.FindControl(L"btn_share_more")->IsVisible());
  EXPECT_EQ(fresh->GetParticipantCount(), 7);
  RECT a = fresh->GetToolbarRect(), b = old->GetToolbarRect();
  EXPECT_TRUE(a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom);
  EXPECT_TRUE(fresh->IsPosVisible());
  EXPECT_NE(std::wstring(static_cast<DuiLib::CButtonUI*>(pm.FindControl(L"btn_video"))->GetForeImage())
                .find(L"toolbar_btn_video_on.png"),
            std::wstring::npos);
  // The host who may record sees the record button.
  EXPECT_TRUE(pm.FindControl(L"container_button_record")->IsVisible());
  EXPECT_TRUE(rec.got.empty());  // the refresh runs the toolbar's own handler, nobody else's
  DestroyAndDeleteWindow(old);

  // Without an old toolbar only the fresh state is read.
  auto* third = new qevMeetingUIToolbar(owner_, true, false, false, false, false, false);
  third->CreateNative(main_->videoView, L"qevSharingMeetingUIToolbar", WS_POPUP, WS_EX_TOOLWINDOW);
  third->SyncFrom(static_cast<qevMeetingUIToolbar*>(nullptr));
  EXPECT_EQ(third->GetParticipantCount(), 2);
  EXPECT_FALSE(third->IsPosVisible());
  DestroyAndDeleteWindow(third);
  bar_ = fresh;
  qev::sdk::SetHooks({});
}

TEST_F(ToolbarWindowTest, DeletingDestroysEveryWindowItOwns) {
  EnterMeeting();
  CommonInfo::GetInstance()->SetHostId(2002);
  hub_->GetMeetingService()->SetOpenMicBySelf(false);
  MakeToolbar();
  bar_->SetChatUnreadMark(true);
  owner_->handRaised = false;
  bar_->SetMicMuted(true);
  bar_->_AudioButtonClicked(false, false);  // the no-permission window
  owner_->handRaised = true;
  owner_->handState = 0;
  bar_->_AudioButtonClicked(false, false);  // the request prompt
  std::vector<HWND> owned = {bar_->GetBubble()->GetHWND(), bar_->GetNoPermitMicWnd()->GetHWND(),
                             bar_->GetRequestMicPrompt()->GetHWND()};
  for (HWND h : owned) EXPECT_TRUE(::IsWindow(h));
  DestroyToolbar();
  for (HWND h : owned) EXPECT_FALSE(::IsWindow(h));
}

}  // namespace

namespace {

TEST_F(ToolbarWindowTest, TheMainWindowMakesItThroughTheRegisteredCreator) {
  qev::mainui::ClearChildCreators();
  EXPECT_EQ(qev::mainui::CreateChild(qev::mainui::ChildKind::kMeetingToolbar, {}), nullptr);
  RegisterToolbarViews();
  auto* child = qev::mainui::CreateChild(qev::mainui::ChildKind::kMeetingToolbar, {});
  auto* bar = dynamic_cast<qevMeetingUIToolbar*>(child);
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(child->CreateNative(main_->videoView, L"qevMeetingUIToolbar", WS_POPUP, WS_EX_TOOLWINDOW), nullptr);
  DestroyAndDeleteWindow(bar);
  qev::mainui::ClearChildCreators();
}

}  // namespace
