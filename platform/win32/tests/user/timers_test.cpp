// Window and thread timers on the manual project clock, and the multimedia timer.
#include "recorder.h"

#include "win32/mmtimer.h"
#include "win32/timed_waits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace qev::win32::testing {
namespace {

using namespace std::chrono_literals;

class TimersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Recorder::get().SetHandler(nullptr);
    hwnd_ = MakeWindow();
    Recorder::get().Take();
  }
  void TearDown() override {
    Recorder::get().SetHandler(nullptr);
    DestroyWindow(hwnd_);
  }
  // Timer ids in the order their WM_TIMER reached the window.
  std::vector<WPARAM> Fired() {
    desktop::pumpPending();
    std::vector<WPARAM> ids;
    for (auto& s : Recorder::get().Take())
      if (s.msg == WM_TIMER) ids.push_back(s.wParam);
    return ids;
  }
  clock::ManualScope clock_;
  HWND hwnd_ = nullptr;
};

TEST_F(TimersTest, FiresOnlyWhenTheClockReachesTheDueTime) {
  ASSERT_EQ(SetTimer(hwnd_, 5, 100, nullptr), 5u);
  clock::advanceMs(99);
  EXPECT_TRUE(Fired().empty());
  clock::advanceMs(1);
  EXPECT_EQ(Fired(), (std::vector<WPARAM>{5}));
  clock::advanceMs(100);
  EXPECT_EQ(Fired(), (std::vector<WPARAM>{5}));
}

TEST_F(TimersTest, SettingAnExistingIdRestartsIt) {
  SetTimer(hwnd_, 1, 100, nullptr);
  clock::advanceMs(60);
  SetTimer(hwnd_, 1, 100, nullptr);
  clock::advanceMs(60);
  EXPECT_TRUE(Fired().empty());
  clock::advanceMs(40);
  EXPECT_EQ(Fired(), (std::vector<WPARAM>{1}));
}

TEST_F(TimersTest, ManyElapsedPeriodsCoalesceIntoOneMessage) {
  SetTimer(hwnd_, 2, 10, nullptr);
  clock::advanceMs(1000);
  EXPECT_EQ(Fired(), (std::vector<WPARAM>{2}));
  EXPECT_TRUE(Fired().empty());
  clock::advanceMs(10);
  EXPECT_EQ(Fired(), (std::vector<WPARAM>{2}));
}

TEST_F(TimersTest, KillInsideItsOwnHandlerStopsIt) {
  int calls = 0;
  Recorder::get().SetHandler([&](HWND h, UINT m, WPARAM w, LPARAM, LRESULT*) {
    if (m == WM_TIMER && w == 9) {
      ++calls;
      EXPECT_TRUE(KillTimer(h, 9));
      return true;
    }
    return false;
  });
  SetTimer(hwnd_, 9, 10, nullptr);
  for (int i = 0; i < 5; ++i) {
    clock::advanceMs(10);
    desktop::pumpPending();
  }
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(KillTimer(hwnd_, 9));
}

TEST_F(TimersTest, TenThousandTimersFireInDueOrder) {
  constexpr int kTimers = 10000;
  std::vector<std::pair<UINT, WPARAM>> due;  // (elapse, id)
  for (int i = 1; i <= kTimers; ++i) {
    UINT elapse = 10 + static_cast<UINT>((i * 7919) % 5000);
    due.push_back({elapse, static_cast<WPARAM>(i)});
    SetTimer(hwnd_, static_cast<UINT_PTR>(i), elapse, nullptr);
  }
  std::stable_sort(due.begin(), due.end(), [](auto& a, auto& b) { return a.first < b.first; });
  clock::advanceMs(5010);
  std::vector<WPARAM> fired = Fired();
  ASSERT_EQ(fired.size(), static_cast<std::size_t>(kTimers));
  for (int i = 0; i < kTimers; ++i) ASSERT_EQ(fired[i], due[i].second) << "at " << i;
  for (int i = 1; i <= kTimers; ++i) KillTimer(hwnd_, static_cast<UINT_PTR>(i));
}

std::vector<UINT_PTR> g_threadTimerCalls;
void CALLBACK OnThreadTimer(HWND hwnd, UINT msg, UINT_PTR id, DWORD) {
  EXPECT_EQ(hwnd, nullptr);
  EXPECT_EQ(msg, static_cast<UINT>(WM_TIMER));
  g_threadTimerCalls.push_back(id);
}

TEST_F(TimersTest, ThreadTimerCallsItsProcedureThroughDispatch) {
  g_threadTimerCalls.clear();
  UINT_PTR id = SetTimer(nullptr, 0, 50, &OnThreadTimer);
  ASSERT_NE(id, 0u);
  clock::advanceMs(50);
  desktop::pumpPending();
  EXPECT_EQ(g_threadTimerCalls, (std::vector<UINT_PTR>{id}));
  EXPECT_TRUE(KillTimer(nullptr, id));
  clock::advanceMs(100);
  desktop::pumpPending();
  EXPECT_EQ(g_threadTimerCalls.size(), 1u);
}

void CALLBACK NeverCalled(HWND, UINT, UINT_PTR, DWORD) { ADD_FAILURE() << "forged timer procedure called"; }

TEST_F(TimersTest, ForgedTimerMessageDoesNotCallItsAddress) {
  g_threadTimerCalls.clear();
  PostThreadMessageW(GetCurrentThreadId(), WM_TIMER, 77, reinterpret_cast<LPARAM>(&NeverCalled));
  PostMessageW(hwnd_, WM_TIMER, 78, reinterpret_cast<LPARAM>(&NeverCalled));
  desktop::pumpPending();
  // The window's own procedure gets the window's message, as an ordinary one.
  EXPECT_EQ(Fired(), (std::vector<WPARAM>{78}));
  EXPECT_TRUE(g_threadTimerCalls.empty());
}

TEST_F(TimersTest, AdvancingTheClockWakesAThreadBlockedInGetMessage) {
  std::promise<HWND> made;
  std::atomic<int> timers{0};
  std::thread pump([&] {
    HWND h = MakeWindow();
    SetTimer(h, 1, 500, nullptr);
    made.set_value(h);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == WM_TIMER) {
        ++timers;
        PostQuitMessage(0);
      }
      DispatchMessageW(&msg);
    }
    DestroyWindow(h);
  });
  made.get_future().get();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(timers.load(), 0);
  clock::advanceMs(500);
  pump.join();  // returns only when the timer fired
  EXPECT_EQ(timers.load(), 1);
}

// Multimedia timer.

struct MmState {
  std::atomic<int> calls{0};
  std::atomic<bool> inside{false};
  std::chrono::milliseconds work{0};
};

void CALLBACK OnMm(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* s = reinterpret_cast<MmState*>(user);
  s->inside = true;
  std::this_thread::sleep_for(s->work);
  ++s->calls;
  s->inside = false;
}

TEST(MmTimerTest, FiresOnTheManualClockAndStopsWhenKilled) {
  clock::ManualScope manual;
  MmState s;
  UINT id = timeSetEvent(100, 1, &OnMm, reinterpret_cast<DWORD_PTR>(&s), TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
  ASSERT_NE(id, 0u);
  for (int round = 1; round <= 3; ++round) {
    clock::advanceMs(100);
    for (int i = 0; i < 5000 && s.calls < round; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(s.calls.load(), round);
  }
  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(TIMERR_NOERROR));
  // An advance stops at each run of a timer until its callback returned: a timer still there
  // would have run ten times before the advance returns.
  clock::advanceMs(1000);
  EXPECT_EQ(s.calls.load(), 3);
  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
}

// One long advance passes each due time in order, as a real clock does: a periodic timer runs once
// per period, each run at its own time, and a timed wait ends at its deadline, before or after
// the runs around it. A callback sets the event the wait waits for at one of its runs.
struct SteppedCase {
  const char* name;
  int setAtRun;         // the run (1, 2, ...) whose callback sets the event
  DWORD waitMs;         // the wait's time-out
  DWORD expectedWait;
};

class SteppedClockTest : public ::testing::TestWithParam<SteppedCase> {};

struct Stepped {
  HANDLE event = nullptr;
  int setAtRun = 0;
  std::mutex mu;
  std::vector<std::uint64_t> runTimes;  // the project time each run saw
};

void CALLBACK OnSteppedRun(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* s = reinterpret_cast<Stepped*>(user);
  std::lock_guard lock(s->mu);
  s->runTimes.push_back(clock::nowMs());
  if (static_cast<int>(s->runTimes.size()) == s->setAtRun) SetEvent(s->event);
}

TEST_P(SteppedClockTest, ALongAdvancePassesEachDueTimeInOrder) {
  const SteppedCase& c = GetParam();
  clock::ManualScope manual(std::chrono::ceil<std::chrono::milliseconds>(clock::now()));  // on a whole ms
  const std::uint64_t start = clock::nowMs();
  Stepped s;
  s.event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  s.setAtRun = c.setAtRun;
  UINT id = timeSetEvent(100, 1, &OnSteppedRun, reinterpret_cast<DWORD_PTR>(&s), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  DWORD result = ~0u;
  std::thread waiter([&] { result = WaitForSingleObject(s.event, c.waitMs); });
  // Advanced once the wait and the timer have their due points (the bound only limits a hang).
  const auto at = [&](std::uint64_t ms) { return clock::Duration(std::chrono::milliseconds(start + ms)); };
  for (int i = 0; i < 6000 && (clock::earliestTimedWait() != at(c.waitMs) || clock::earliestDue() != at(100)); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(clock::earliestTimedWait(), at(c.waitMs));
  EXPECT_EQ(clock::earliestDue(), at(100));
  clock::advanceMs(350);  // returns once the runs at 100, 200 and 300 and the wait are over
  waiter.join();
  EXPECT_EQ(result, c.expectedWait);
  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(TIMERR_NOERROR));
  std::lock_guard lock(s.mu);
  EXPECT_EQ(s.runTimes, (std::vector<std::uint64_t>{start + 100, start + 200, start + 300}));
  CloseHandle(s.event);
}

INSTANTIATE_TEST_SUITE_P(Table, SteppedClockTest,
                         ::testing::Values(SteppedCase{"WaitEndsBeforeTheRunThatSets", 3, 250, WAIT_TIMEOUT},
                                           SteppedCase{"RunSetsBeforeTheWaitEnds", 2, 250, WAIT_OBJECT_0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MmTimerTest, NoCallbackRunsAfterKillReturnsEvenWhileOneIsRunning) {
  MmState s;
  s.work = 20ms;
  UINT id = timeSetEvent(1, 1, &OnMm, reinterpret_cast<DWORD_PTR>(&s), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  for (int i = 0; i < 5000 && !s.inside; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(s.inside.load());  // kill while a callback is in progress
  timeKillEvent(id);
  EXPECT_FALSE(s.inside.load());
  int after = s.calls;
  // One thread runs every timer, earliest due first: a one-shot set now, due after the killed
  // timer's next run, runs only once that run would have returned.
  MmState marker;
  UINT later = timeSetEvent(2, 1, &OnMm, reinterpret_cast<DWORD_PTR>(&marker), TIME_ONESHOT);
  ASSERT_NE(later, 0u);
  for (int i = 0; i < 5000 && marker.calls == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(marker.calls.load(), 1);
  EXPECT_EQ(s.calls.load(), after);
}

}  // namespace
}  // namespace qev::win32::testing
