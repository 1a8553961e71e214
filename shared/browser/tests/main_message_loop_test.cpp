// The main message loops over the runtime stand-in (standard loop: the UI thread is this test's
// main thread) and the window helpers.
#include "shared/browser/main_message_loop_external_pump.h"
#include "shared/browser/util_win.h"

#include "win32/clock.h"
#include "win32/user_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

class Env : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(CefInitialize(CefMainArgs(), CefSettings(), nullptr, nullptr)); }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Env());

int g_passes = 0;
void CountPass() {
  CefPostTask(TID_UI, CefCreateClosureTask([] { ++g_passes; }));
}

TEST(MainMessageLoop, StandardLoopRunsPostedClosuresOnTheMainThreadUntilQuit) {
  EXPECT_EQ(client::MainMessageLoop::Get(), nullptr);
  {
    client::MainMessageLoopStd loop;
    EXPECT_EQ(client::MainMessageLoop::Get(), &loop);
    EXPECT_TRUE(CURRENTLY_ON_MAIN_THREAD());
    bool elsewhere = true;
    std::vector<int> order;
    std::thread other([&] {
      elsewhere = CURRENTLY_ON_MAIN_THREAD();
      for (int i = 0; i < 3; ++i) MAIN_POST_CLOSURE([&order, i] { order.push_back(i); });
      MAIN_POST_CLOSURE([&] {
        EXPECT_TRUE(CURRENTLY_ON_MAIN_THREAD());
        client::MainMessageLoop::Get()->Quit();
      });
    });
    EXPECT_EQ(loop.Run(), 0);
    other.join();
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    loop.SetCurrentModalDialog(nullptr);  // no effect
  }
  EXPECT_EQ(client::MainMessageLoop::Get(), nullptr);
}

// Records the timer calls that change something.
class Pump : public client::MainMessageLoopExternalPumpWin {
 public:
  std::vector<std::string> calls;
  void Arm(int64_t ms) { SetTimer(ms); }
  bool Pending() { return IsTimerPending(); }

 protected:
  void SetTimer(int64_t ms) override {
    calls.push_back("set " + std::to_string(ms));
    MainMessageLoopExternalPumpWin::SetTimer(ms);
  }
  void KillTimer() override {
    if (IsTimerPending()) calls.push_back("kill");
    MainMessageLoopExternalPumpWin::KillTimer();
  }
};

TEST(ExternalPump, SchedulingTable) {
  qev::win32::clock::ManualScope manual;
  const struct {
    bool pending;
    int64_t delay;
    std::vector<std::string> calls;  // including what the follow-up request did
    int passes;
  } rows[] = {
      {true, 2147483647, {}, 0},
      {false, 2147483647, {"set 33"}, 0},
      {false, 500, {"set 33"}, 0},
      {false, 10, {"set 10"}, 0},
      {true, 10, {"kill", "set 10"}, 0},
      {false, 0, {"set 33"}, 1},   // the pass, then the idle request ends in a 33 ms timer
      {false, -5, {"set 33"}, 1},
      {true, 0, {"kill", "set 33"}, 1},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.delay) + (r.pending ? " pending" : ""));
    Pump pump;
    EXPECT_EQ(client::MainMessageLoopExternalPump::Get(), &pump);
    if (r.pending) pump.Arm(20);
    pump.calls.clear();
    g_passes = 0;
    CountPass();
    pump.OnScheduleWork(r.delay);
    qev::win32::desktop::pumpPending();
    EXPECT_EQ(pump.calls, r.calls);
    EXPECT_EQ(g_passes, r.passes);
    CefDoMessageLoopWork();  // the counter of a row without a pass
    qev::win32::desktop::pumpPending();
  }
  EXPECT_EQ(client::MainMessageLoopExternalPump::Get(), nullptr);
}

TEST(ExternalPump, TimerExpiryRunsAPassAndRearms) {
  qev::win32::clock::ManualScope manual;
  Pump pump;
  pump.OnScheduleWork(500);
  g_passes = 0;
  CountPass();
  qev::win32::desktop::pumpPending();
  qev::win32::clock::advanceMs(32);
  qev::win32::desktop::pumpPending();
  EXPECT_EQ(g_passes, 0);
  qev::win32::clock::advanceMs(1);
  qev::win32::desktop::pumpPending();
  qev::win32::desktop::pumpPending();
  EXPECT_EQ(g_passes, 1);
  EXPECT_EQ(pump.calls, (std::vector<std::string>{"set 33", "kill", "set 33"}));
  EXPECT_TRUE(pump.Pending());
}

TEST(ExternalPump, ARequestDuringAPassDoesNoNestedWorkAndIsMadeUpAtOnce) {
  qev::win32::clock::ManualScope manual;
  Pump pump;
  int later = 0;
  bool nested_ran = true;
  CefPostTask(TID_UI, CefCreateClosureTask([&] {
                CefPostTask(TID_UI, CefCreateClosureTask([&] { ++later; }));
                pump.OnScheduleMessagePumpWork(0);
                qev::win32::desktop::pumpPending();  // the runtime's nested message handling
                nested_ran = later != 0;
              }));
  pump.OnScheduleWork(0);
  EXPECT_FALSE(nested_ran);
  EXPECT_EQ(later, 0);
  qev::win32::desktop::pumpPending();  // the request of 0 made up for the refused pass
  EXPECT_EQ(later, 1);
}

TEST(ExternalPump, RunEndsWithTenDrainPassesAfterQuit) {
  Pump pump;
  int passes = 0;
  bool repost = true;
  std::function<void()> again = [&] {
    ++passes;
    if (repost) CefPostTask(TID_UI, CefCreateClosureTask(again));
  };
  CefPostTask(TID_UI, CefCreateClosureTask(again));
  pump.Quit();
  EXPECT_EQ(pump.Run(), 0);
  EXPECT_EQ(passes, 10);
  // The last re-post runs here and posts nothing more: no task of this test's frame is left for a
  // later test's pass to run.
  repost = false;
  CefDoMessageLoopWork();
}

TEST(UtilWin, LogicalToDeviceRoundsDown) {
  EXPECT_EQ(client::LogicalToDevice(100, 1.25f), 125);
  EXPECT_EQ(client::LogicalToDevice(101, 1.25f), 126);
  EXPECT_EQ(client::LogicalToDevice(-3, 1.5f), -5);
}

LRESULT CALLBACK First(HWND h, UINT m, WPARAM w, LPARAM l) { return m == WM_USER ? 1 : DefWindowProcW(h, m, w, l); }
LRESULT CALLBACK Second(HWND h, UINT m, WPARAM w, LPARAM l) { return m == WM_USER ? 2 : DefWindowProcW(h, m, w, l); }

TEST(UtilWin, UserDataAndSubclassing) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = First;
  wc.lpszClassName = L"UtilWinTest";
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(0, L"UtilWinTest", L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(hwnd);
  EXPECT_EQ(client::GetUserDataPtr<int*>(hwnd), nullptr);
  int value = 0;
  client::SetUserDataPtr(hwnd, &value);
  EXPECT_EQ(client::GetUserDataPtr<int*>(hwnd), &value);
  WNDPROC previous = client::SetWndProcPtr(hwnd, Second);
  EXPECT_EQ(previous, First);
  EXPECT_EQ(SendMessageW(hwnd, WM_USER, 0, 0), 2);
  EXPECT_EQ(CallWindowProcW(previous, hwnd, WM_USER, 0, 0), 1);
  DestroyWindow(hwnd);
}

TEST(UtilWinDeathTest, StoringIntoAnInvalidWindowIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int value = 0;
  EXPECT_DEATH(client::SetUserDataPtr(reinterpret_cast<HWND>(0x7FFFFFF0), &value), "Check failed");
}

TEST(UtilWinDeathTest, DeviceScaleFactorFromTheScreenOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    UINT dpi;
    float scale;
  } rows[] = {{96, 1.0f}, {120, 1.25f}, {144, 1.5f}};
  for (auto& r : rows) {
    EXPECT_EXIT(
        {
          auto monitors = qev::win32::desktop::defaultMonitors();
          monitors[0].dpi = r.dpi;
          qev::win32::desktop::setMonitors(monitors);
          float first = client::GetDeviceScaleFactor();
          monitors[0].dpi = 192;
          qev::win32::desktop::setMonitors(monitors);
          std::_Exit(first == r.scale && client::GetDeviceScaleFactor() == r.scale ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << r.dpi;
  }
}

}  // namespace
