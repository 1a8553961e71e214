// The connection watch on fake probe ticks (toasts, title, the prompt after 30 ticks), the local
// and per-member quality levels, the statistics to the menu bar, and a prompt task that outlives
// the window.
#include "qevtestbed/main_testbed.h"

#include <orvortc/rtc_types.h>
#include <qevsdk/ui_task_dispatcher.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "qevframe/network.h"

using namespace maintest;

namespace {

class NetworkTest : public MainWidgetTest {
 protected:
  void SetUp() override {
    MainWidgetTest::SetUp();
    UiTaskDispatcher::Instance().Init();
    SetSelf(1);
    JoinMeetingInfo info;
    info.meetingName = "Weekly";
    CommonInfo::GetInstance()->SetMeetingInfo(info);
    qev::win32::net::setConnectedProbe([this] { return online_.load(); });
    RegisterDoubles();
    Make();
    g_calls.clear();
  }
  void TearDown() override {
    MainWidgetTest::TearDown();
    UiTaskDispatcher::Instance().ClearPending();
    CommonInfo::GetInstance()->SetMeetingInfo(JoinMeetingInfo{});
  }
  void Ticks(int n, bool online) {
    online_ = online;
    for (int i = 0; i < n; ++i) main->NetworkWatchTick();
  }
  static std::vector<std::wstring> Toasts() {
    std::vector<std::wstring> out;
    for (auto& t : qevNotifyMessageManager::GetInstance()->GetShownToasts()) out.push_back(t.text);
    return out;
  }
  bool PromptVisible() {
    auto* p = main->GetNetworkErrorPrompt();
    return p && ::IsWindowVisible(p->GetHWND());
  }
  std::atomic<bool> online_{true};
};

TEST_F(NetworkTest, LossAndReturnOneToastEachTitleAndPromptOnTheThirtiethTick) {
  Ticks(3, false);  // three 1578 before the first is handled
  Pump();
  EXPECT_FALSE(main->IsNetworkConnected());
  EXPECT_EQ(Toasts(), std::vector<std::wstring>{L"T30034"});
  EXPECT_EQ(main->GetLocalNetworkLevel(), 0);
  EXPECT_EQ(Text(main->GetTitleBar()->PaintManager(), L"meeting_info"), L"T20066");
  // Counted from the first tick that finds the flag down: the 30th shows the prompt.
  Ticks(29, false);
  Pump();
  EXPECT_EQ(main->GetNetworkErrorPrompt(), nullptr);
  Ticks(1, false);
  Pump();
  EXPECT_TRUE(PromptVisible());
  // Closed by the user: it stays closed while the loss lasts.
  auto* prompt = main->GetNetworkErrorPrompt();
  ::ShowWindow(prompt->GetHWND(), SW_HIDE);
  Ticks(5, false);
  Pump();
  EXPECT_EQ(main->GetNetworkErrorPrompt(), prompt);
  EXPECT_FALSE(PromptVisible());
  // Return: the prompt goes, the title and the level come back.
  Ticks(1, true);
  Pump();
  EXPECT_TRUE(main->IsNetworkConnected());
  EXPECT_EQ(main->GetNetworkErrorPrompt(), nullptr);
  EXPECT_EQ(Toasts().back(), L"T30033");
  EXPECT_EQ(Text(main->GetTitleBar()->PaintManager(), L"meeting_info"), L"Weekly");
  EXPECT_EQ(main->GetLocalNetworkLevel(), 4);
}

TEST_F(NetworkTest, AReturnAfterTwentyTicksShowsNoPromptAndTheCountStartsOver) {
  Ticks(1, false);
  Pump();
  Ticks(20, false);
  EXPECT_EQ(main->GetDisconnectTicks(), 20);
  Ticks(1, true);
  Pump();
  EXPECT_EQ(main->GetDisconnectTicks(), 0);
  EXPECT_EQ(main->GetNetworkErrorPrompt(), nullptr);
  Ticks(1, false);
  Pump();
  Ticks(29, false);
  Pump();
  EXPECT_EQ(main->GetNetworkErrorPrompt(), nullptr);
}

TEST_F(NetworkTest, QualityLevelsLocalAndPerMember) {
  MsgRecorder rec({132180, 132264});
  orvortc::NetworkQualityEntry list[] = {{5, 3, 0}, {1, 2, 0}, {1, 1, 0}};
  main->UpdateUserNetWorkQuality(list, 3);
  EXPECT_EQ(main->GetLocalNetworkLevel(), 2);  // the first record of the local user
  ASSERT_EQ(rec.Count(132180), 1);
  EXPECT_EQ(rec.got[0].payload, reinterpret_cast<void*>(2));
  EXPECT_EQ(rec.got[1].id, 132264);
  EXPECT_EQ(rec.got[1].value, 3);
  EXPECT_EQ(g_calls, std::vector<std::string>{"menu network level 2"});
  EXPECT_TRUE(log_.Has("self net quality changed from: 4 to: 2"));
  // Level 0 while the system reports a connection: back to 4 at the next tick.
  orvortc::NetworkQualityEntry zero{1, 0, 0};
  main->UpdateUserNetWorkQuality(&zero, 1);
  EXPECT_EQ(main->GetLocalNetworkLevel(), 0);
  Ticks(1, true);
  Pump();
  EXPECT_EQ(main->GetLocalNetworkLevel(), 4);
  // Reports while disconnected are dropped.
  Ticks(1, false);
  Pump();
  rec.got.clear();
  orvortc::NetworkQualityEntry three{1, 3, 0};
  main->UpdateUserNetWorkQuality(&three, 1);
  EXPECT_TRUE(rec.got.empty());
  EXPECT_EQ(main->GetLocalNetworkLevel(), 0);
  main->UpdateUserNetWorkQuality(nullptr, 1);
}

TEST_F(NetworkTest, StatisticsGoToTheMenuBarInOrder) {
  orvortc::MeetingMediaStats stats{};
  main->UpdateMeetingStats(stats);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"menu stats local", "menu stats remote", "menu stats system"}));
}

TEST_F(NetworkTest, TheMultimediaTimerDrivesTheWatch) {
  online_ = false;
  for (int i = 0; i < 500 && main->IsNetworkConnected(); ++i) {
    AdvanceMs(2000);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Pump();
  }
  EXPECT_FALSE(main->IsNetworkConnected());
}

TEST_F(NetworkTest, APromptTaskThatRunsAfterTheWindowIsGoneTouchesNothing) {
  Ticks(1, false);
  Pump();
  // From another thread, as the timer's: the prompt task is queued for the UI thread.
  std::thread timer([this] { Ticks(30, false); });
  timer.join();
  ASSERT_GT(UiTaskDispatcher::Instance().PendingCount(), 0u);
  DestroyAndDeleteWindow(main);
  main = nullptr;
  Pump();  // the task runs and finds the window's token expired
  EXPECT_EQ(UiTaskDispatcher::Instance().PendingCount(), 0u);
}

}  // namespace
