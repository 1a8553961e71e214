// Children made on demand, the sharing-toolbar swap, the compact window's visibility and the
// re-owning of the pop-ups that follow the video.
#include "qevtestbed/main_testbed.h"

#include <qevsdk/sdk_hooks.h>

#include "qevframe/audio_fault.h"
#include "qevframe/message_widget.h"
#include "qevframe/statistics.h"

using namespace maintest;

namespace {

class ChildrenTest : public MainWidgetTest {
 protected:
  void SetUp() override {
    MainWidgetTest::SetUp();
    SetSelf(1);
    RegisterDoubles();
    Make();
    g_calls.clear();
  }
  static HWND Owner(HWND h) { return ::GetWindow(h, GW_OWNER); }
};

TEST_F(ChildrenTest, OnDemandChildrenAreMadeOnceWithTheirParentsNamesAndStyles) {
  HWND owner = main->GetVideoViewHwnd();
  ASSERT_NE(main->CreateMinVideoFrame(), nullptr);
  ASSERT_NE(main->CreateSpeakerManList(), nullptr);
  ASSERT_NE(main->CreateLaunchVoteList(), nullptr);
  ASSERT_NE(main->CreatePublishVoteList(), nullptr);
  ASSERT_NE(main->CreateShareSelectWidget(owner, true), nullptr);
  ASSERT_NE(main->CreateShareViewerToolBar(), nullptr);
  // Again: the same objects, nothing new.
  auto* min = main->GetMinVideo();
  EXPECT_EQ(main->CreateMinVideoFrame(), min);
  main->CreateSpeakerManList();
  main->CreateLaunchVoteList();
  main->CreatePublishVoteList();
  main->CreateShareSelectWidget(owner, true);
  main->CreateShareViewerToolBar();
  // Styles: WS_POPUP 80000000, WS_CHILD 40000000; extended: TOOLWINDOW 80, TOPMOST 8,
  // NOPARENTNOTIFY 4, NOACTIVATE 8000000.
  EXPECT_EQ(g_calls, (std::vector<std::string>{
                         "create minVideo other 'qevMinVideoFrame' 80000000 8c",
                         "create speakerList video 'speaker man widget' 80000000 80",
                         "create launchVote video 'Launch vote widget' 80000000 80",
                         "create publishVote video 'PublishVote widget' 80000000 80",
                         "create shareSelect video 'T20051' 80000000 80", "shareSelect show 0",
                         "create viewerBar other 'ViewToolBar' 40000000 8000004"}));
  EXPECT_TRUE(::IsWindowVisible(main->GetSpeakerManList()->GetHWND()));
  EXPECT_TRUE(::IsWindowVisible(main->GetLaunchVoteList()->GetHWND()));
  EXPECT_FALSE(::IsWindowVisible(main->GetShareViewerToolbar()->GetHWND()));
  EXPECT_EQ(::GetParent(main->GetShareViewerToolbar()->GetHWND()), main->GetTitleBar()->GetHWND());
  main->DestroyShareSelectWidget();
  EXPECT_EQ(main->GetShareSelectWidget(), nullptr);

  // A placement pass reaches them in the fixed order.
  main->SetInMeeting(true);
  g_calls.clear();
  main->onSize(RECT{0, 0, 1200, 800});
  std::vector<std::string> placed;
  for (auto& c : g_calls)
    if (c.find(" place") != std::string::npos) placed.push_back(c);
  EXPECT_EQ(placed, (std::vector<std::string>{"menu place", "video place", "shader place", "toolbar place",
                                               "viewerBar place", "speakerList place", "launchVote place",
                                               "publishVote place", "panel place", "viewerBar place"}));
}

TEST_F(ChildrenTest, TheSharingToolbarTakesTheBottomToolbarsPlace) {
  auto* old = main->GetMeetingToolbar();
  ::SetWindowPos(old->GetHWND(), nullptr, 100, 600, 826, 54, SWP_NOZORDER | SWP_SHOWWINDOW);
  HWND out = nullptr;
  main->CreateSharingMeetingUIToolbar(main->GetVideoViewHwnd(), &out, false);
  auto* bar = main->GetMeetingToolbar();
  ASSERT_NE(bar, old);
  EXPECT_EQ(out, bar->GetHWND());
  EXPECT_TRUE(::IsWindowVisible(bar->GetHWND()));
  EXPECT_EQ(WindowRect(bar->GetHWND()).left, 100);
  EXPECT_EQ(WindowRect(bar->GetHWND()).top, 600);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"create toolbar flags 10 video 'qevSharingMeetingUIToolbar' 80000000 84",
                                                "toolbar sync", "delete toolbar"}));
  // A hidden toolbar's replacement stays hidden.
  ::ShowWindow(bar->GetHWND(), SW_HIDE);
  main->CreateSharingMeetingUIToolbar(main->GetVideoViewHwnd(), &out, true);
  EXPECT_FALSE(::IsWindowVisible(main->GetMeetingToolbar()->GetHWND()));
  // While the local user shares, the current toolbar stays and its handle is still given.
  auto ci = CommonInfo::GetInstance();
  ci->SetShareUserId(1);
  ci->SetShareState(1);
  auto* current = main->GetMeetingToolbar();
  g_calls.clear();
  out = nullptr;
  main->CreateSharingMeetingUIToolbar(main->GetVideoViewHwnd(), &out, false);
  EXPECT_EQ(main->GetMeetingToolbar(), current);
  EXPECT_EQ(out, current->GetHWND());
  EXPECT_TRUE(g_calls.empty());
  ci->SetShareUserId(0);
  ci->SetShareState(4);
}

TEST_F(ChildrenTest, CompactWindowShowsOnlyWhileMinimisedAndNotSharing) {
  main->CreateMinVideoFrame();
  HWND min = main->GetMinVideo()->GetHWND();
  main->UpdateMinVideoVisibility();  // no members yet: nothing
  EXPECT_EQ(g_calls.size(), 1u);  // the creation only
  main->GetMemberListInfo()->AddOrUpdateUser(MemberInfo{1, "Me"});
  ::ShowWindow(main->GetHWND(), SW_SHOW);
  ::ShowWindow(main->GetHWND(), SW_MINIMIZE);
  main->UpdateMinVideoVisibility();
  EXPECT_TRUE(::IsWindowVisible(min));
  auto ci = CommonInfo::GetInstance();
  ci->SetShareUserId(1);
  ci->SetShareState(1);
  main->UpdateMinVideoVisibility();
  EXPECT_FALSE(::IsWindowVisible(min));
  ci->SetShareUserId(0);
  ci->SetShareState(4);
  ::ShowWindow(main->GetHWND(), SW_RESTORE);
  main->UpdateMinVideoVisibility();
  EXPECT_FALSE(::IsWindowVisible(min));
  EXPECT_EQ(g_calls.back(), "minVideo style 0");
}

TEST_F(ChildrenTest, PopupsFollowTheVideoToAnotherOwner) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"OtherOwner";
  ::RegisterClassExW(&wc);
  HWND other = ::CreateWindowExW(0, L"OtherOwner", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  auto* video = static_cast<VideoDouble*>(main->GetVideoViewFrame());
  video->mode = 2;  // picture in picture
  main->CreatePipLstVideo(main->GetVideoViewHwnd());
  main->GetSpeakerTips()->SetSpeaker(7);
  auto* stats = main->GetNetWorkStatisticsWnd(true);
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(main->GetNetWorkStatisticsWnd(false), stats);
  ::ShowWindow(stats->GetHWND(), SW_SHOW);
  g_calls.clear();
  main->SetPopupOwner(other);
  EXPECT_EQ(Owner(main->GetPipLstVideo()->GetHWND()), other);
  EXPECT_EQ(Owner(main->GetSpeakerTips()->GetHWND()), other);
  EXPECT_EQ(main->GetSpeakerTips()->GetSpeakerUserId(), 7u);
  ASSERT_NE(main->GetNetWorkStatisticsWnd(false), nullptr);
  EXPECT_EQ(Owner(main->GetNetWorkStatisticsWnd(false)->GetHWND()), other);
  EXPECT_EQ(Owner(main->GetSecondParticipateList()->GetHWND()), other);
  EXPECT_EQ(Owner(main->GetDocumentWnd()->GetHWND()), other);
  EXPECT_EQ(g_calls[0], "delete pip");
  // The strip keeps its own style when asked again.
  g_calls.clear();
  main->RefreshPipLstVideo();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"pip style 3"}));
  ::DestroyWindow(other);
}

// A hidden statistics window goes with the new owner, so the first owner's end does not take it;
// a visible one made anew under the new owner is shown as the statistics are, centred.
TEST_F(ChildrenTest, StatisticsOutliveATemporaryOwner) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"TemporaryOwner";
  ::RegisterClassExW(&wc);
  auto make = [] {
    return ::CreateWindowExW(0, L"TemporaryOwner", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  };
  HWND first = make(), second = make();
  auto* stats = main->GetNetWorkStatisticsWnd(true);
  ASSERT_NE(stats, nullptr);
  stats->ShowStatistics();
  const RECT shown = WindowRect(stats->GetHWND());
  main->SetPopupOwner(first);
  auto* moved = main->GetNetWorkStatisticsWnd(false);
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(::IsWindowVisible(moved->GetHWND()));
  EXPECT_EQ(WindowRect(moved->GetHWND()).left, shown.left);
  EXPECT_EQ(WindowRect(moved->GetHWND()).top, shown.top);
  ::ShowWindow(moved->GetHWND(), SW_HIDE);
  main->SetPopupOwner(second);
  ::DestroyWindow(first);
  auto* again = main->GetNetWorkStatisticsWnd(true);
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(::IsWindow(again->GetHWND()));
  again->ShowStatistics();
  EXPECT_TRUE(::IsWindowVisible(again->GetHWND()));
  main->SetPopupOwner(main->GetVideoViewHwnd());
  ::DestroyWindow(second);
  ASSERT_NE(main->GetNetWorkStatisticsWnd(true), nullptr);
  EXPECT_TRUE(::IsWindow(main->GetNetWorkStatisticsWnd(false)->GetHWND()));
}

// Out of picture-in-picture mode the hidden strip is kept, and goes with the new owner.
TEST_F(ChildrenTest, AHiddenPipStripGoesWithTheNewOwner) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"StripOwner";
  ::RegisterClassExW(&wc);
  HWND other = ::CreateWindowExW(0, L"StripOwner", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  static_cast<VideoDouble*>(main->GetVideoViewFrame())->mode = 1;
  main->CreatePipLstVideo(main->GetVideoViewHwnd());
  auto* strip = main->GetPipLstVideo();
  ASSERT_NE(strip, nullptr);
  main->SetPopupOwner(other);
  EXPECT_EQ(main->GetPipLstVideo(), strip);
  EXPECT_EQ(Owner(strip->GetHWND()), other);
  main->SetPopupOwner(main->GetVideoViewHwnd());
  ::DestroyWindow(other);
  EXPECT_TRUE(::IsWindow(strip->GetHWND()));
}

TEST_F(ChildrenTest, PipStripShowsInPipModeWithEnoughMembers) {
  auto* video = static_cast<VideoDouble*>(main->GetVideoViewFrame());
  main->CreatePipLstVideo(main->GetVideoViewHwnd());
  auto* pip = static_cast<PipDouble*>(main->GetPipLstVideo());
  qev::sdk::Hooks hooks;
  hooks.onlineCount = [] { return 2; };
  qev::sdk::SetHooks(hooks);
  video->mode = 1;
  main->UpdatePipVideoFrame();
  EXPECT_FALSE(pip->shown);
  video->mode = 2;
  g_calls.clear();
  main->UpdatePipVideoFrame();
  EXPECT_TRUE(pip->shown);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"pip show", "pip style 3", "pip place"}));
  hooks.onlineCount = [] { return 1; };
  qev::sdk::SetHooks(hooks);
  g_calls.clear();
  main->UpdatePipVideoFrame();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"pip style 1 relayout", "pip hide"}));
  qev::sdk::SetHooks({});
}

TEST_F(ChildrenTest, ExtendPromptClosesOnlyWhenVisibleAndFeedbackIsRemade) {
  auto* prompt = new qevMeetingMessageWidget(26, main);
  ASSERT_TRUE(prompt->Create(nullptr, L"ExtendMeetingTime", WS_OVERLAPPEDWINDOW, WS_EX_TOPMOST));
  main->SetExtendMeetingTimePrompt(prompt);
  main->CloseExtendMeetingTime();  // hidden: stays
  EXPECT_EQ(main->GetExtendMeetingTimePrompt(), prompt);
  ::ShowWindow(prompt->GetHWND(), SW_SHOW);
  main->CloseExtendMeetingTime();
  EXPECT_EQ(main->GetExtendMeetingTimePrompt(), nullptr);

  auto* first = main->CreateAudioFaultFeedbackWidget();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(::IsWindowVisible(first->GetHWND()));
  HWND firstHwnd = first->GetHWND();
  auto* second = main->CreateAudioFaultFeedbackWidget();
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(::IsWindow(firstHwnd));  // not collecting: the old one is replaced

  // While the audio-fault confirmation collects, only the toast.
  ServiceRecorder svc;
  svc.Install();
  auto* confirm = new qevAudioFaultConfirmWnd(main);
  ASSERT_NE(confirm->Create(main->GetVideoViewHwnd(), L"audioFaultConfirmWnd", WS_POPUP, WS_EX_WINDOWEDGE), nullptr);
  confirm->m_pm.SendNotify(confirm->m_pm.FindControl(L"btn_agree"), L"click");
  Pump();
  ASSERT_TRUE(confirm->IsCollecting());
  main->SetAudioFaultConfirm(confirm);
  HWND secondHwnd = second->GetHWND();
  EXPECT_EQ(main->CreateAudioFaultFeedbackWidget(), second);
  EXPECT_TRUE(::IsWindow(secondHwnd));
  auto shown = qevNotifyMessageManager::GetInstance()->GetShownToasts();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().text, L"T30002");
  main->SetAudioFaultConfirm(nullptr);
  DestroyAndDeleteWindow(confirm);
  qev::frame::SetFrameHooks({});  // the recorder goes with this scope
}

}  // namespace
