#include "voz/event_loop.h"
#include "voz/trace.h"
#include "win32/clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(EventLoopTest, RepeatingTimerFiresUntilCancelledFromItsTask) {
  voz::EventLoop loop;
  ASSERT_TRUE(loop.init());
  std::atomic<int> ticks{0};
  voz::TimerManager::TimerId id = 0;
  id = loop.timerManager().schedule(5ms, true, [&] {
    if (++ticks == 3) {
      loop.timerManager().cancel(id);
      loop.timerManager().schedule(30ms, false, [&] { loop.stop(); });
    }
  });
  loop.run();
  EXPECT_EQ(ticks.load(), 3);
}

// On the manual clock: a round trip through the loop after an advance shows the timer checks
// that advance queued done.
TEST(EventLoopTest, StopFromAnotherThreadEndsRunAndCancelAllSilencesTimers) {
  qev::win32::clock::ManualScope manual;
  voz::EventLoop loop;
  ASSERT_TRUE(loop.init());
  std::atomic<int> ticks{0};
  loop.timerManager().schedule(1ms, true, [&] { ++ticks; });
  // Posted from a thread other than the one bound by init, the task is queued, so once it ran,
  // run() is under way on the runner (a post from here would have run inline).
  std::promise<void> ran;
  std::thread([&] { loop.post([&] { ran.set_value(); }); }).join();
  std::thread runner([&] { loop.run(); });
  ran.get_future().wait();
  qev::win32::clock::advanceMs(1);
  loop.sync([] {});
  EXPECT_EQ(ticks.load(), 1);
  loop.timerManager().cancelAll();
  loop.sync([] {});
  const int after = ticks.load();
  qev::win32::clock::advanceMs(30);  // thirty periods
  loop.sync([] {});
  EXPECT_EQ(ticks.load(), after);
  loop.stop();
  runner.join();
  EXPECT_TRUE(loop.stopped());
}

TEST(EventLoopTest, StopBeforeRunReturnsAtOnce) {
  voz::EventLoop loop;
  ASSERT_TRUE(loop.init());
  loop.stop();
  loop.run();
  SUCCEED();
}

std::vector<std::pair<int, std::string>> g_lines;
void recordTrace(int level, const char* text) { g_lines.emplace_back(level, text); }

TEST(TraceTest, ThresholdAdmitsLevelsUpToItAndTheFunctionIsReplaceable) {
  g_lines.clear();
  voz::setTraceFunction(&recordTrace);
  EXPECT_EQ(voz::getTraceLevel(), 3);
  voz::trace(voz::kTraceError, "e");
  voz::trace(voz::kTraceInfo, "i");
  voz::trace(voz::kTraceDebug, "d");
  voz::setTraceLevel(5);
  voz::trace(voz::kTraceVerbose, "v");
  voz::setTraceLevel(3);
  voz::setTraceFunction(nullptr);
  voz::trace(voz::kTraceError, "to stderr");
  ASSERT_EQ(g_lines.size(), 3u);
  EXPECT_EQ(g_lines[0], (std::pair<int, std::string>{1, "e"}));
  EXPECT_EQ(g_lines[1], (std::pair<int, std::string>{3, "i"}));
  EXPECT_EQ(g_lines[2], (std::pair<int, std::string>{5, "v"}));
}

}  // namespace

namespace {

TEST(EventLoopTest, PostRunsInlineOnTheLoopThreadAndQueuesInOrderFromOthers) {
  voz::EventLoop loop;
  std::vector<int> order;
  std::promise<void> bound;
  std::thread runner([&] {
    ASSERT_TRUE(loop.init());
    bound.set_value();
    loop.run();
  });
  bound.get_future().wait();
  EXPECT_FALSE(loop.isOnLoopThread());
  std::promise<void> done;
  for (int i = 0; i < 3; ++i) loop.post([&order, i] { order.push_back(i); });
  loop.post([&] {
    EXPECT_TRUE(loop.isOnLoopThread());
    bool ranInside = false;
    loop.post([&] { ranInside = true; });
    EXPECT_TRUE(ranInside);
    order.push_back(3);
    done.set_value();
  });
  done.get_future().wait();
  loop.stop();
  runner.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(EventLoopTest, AStopBeforeTheFirstRunSurvivesInitAndARunConsumesIt) {
  voz::EventLoop loop;
  std::atomic<int> ran{0};
  // Queued from this thread while no thread is bound: they wait for a runner.
  loop.post([&] { ++ran; });
  loop.post([&] { ++ran; });
  loop.stop();  // before the loop thread got to init
  std::atomic<bool> timerFired{false};
  std::thread first([&] {
    ASSERT_TRUE(loop.init());
    loop.timerManager().schedule(std::chrono::milliseconds(1), false, [&] { timerFired = true; });
    loop.run();  // the stop is still pending: one pass over the queue, then return
  });
  first.join();
  EXPECT_EQ(ran.load(), 2);
  EXPECT_FALSE(timerFired.load());
  EXPECT_TRUE(loop.stopped());
  EXPECT_FALSE(loop.isOnLoopThread());
  // The stop was acted on: a new thread's init lets the loop run (its timer fires) until stopped.
  std::thread second([&] {
    ASSERT_TRUE(loop.init());
    loop.timerManager().schedule(std::chrono::milliseconds(1), false, [&] {
      timerFired = true;
      loop.stop();
    });
    loop.run();
  });
  second.join();
  EXPECT_TRUE(timerFired.load());
}

TEST(TraceTest, LineFormatNamesTheLevelAndTheWritingThread) {
  const std::string tid = std::to_string(static_cast<long>(gettid()));
  struct Row {
    int level;
    const char* name;
  } rows[] = {{0, "ERROR"}, {1, "ERROR"}, {2, "WARN"}, {3, "INFO"}, {4, "DEBUG"}, {5, "VERBOS"}, {9, "VERBOS"}};
  for (const Row& r : rows) {
    EXPECT_EQ(voz::formatTraceLine(r.level, "hello"), std::string(r.name) + " [" + tid + "] hello\n")
        << r.level;
  }
}

}  // namespace

namespace {

namespace wclock = qev::win32::clock;

// A loop running on a thread of its own for one test.
struct RunningLoop {
  RunningLoop() {
    std::promise<void> bound;
    runner = std::thread([&] {
      ASSERT_TRUE(loop.init());
      bound.set_value();
      loop.run();
    });
    bound.get_future().wait();
  }
  ~RunningLoop() {
    loop.stop();
    runner.join();
  }
  // Every task queued so far (and every timer check an advance queued) has run.
  void flush() { loop.sync([] {}); }
  voz::EventLoop loop;
  std::thread runner;
};

TEST(EventLoopSyncTest, ReturnsTheResultFromTheLoopThreadAndRunsInlineThere) {
  RunningLoop r;
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ranOn;
  EXPECT_EQ(r.loop.sync([&] {
    ranOn = std::this_thread::get_id();
    return 42;
  }),
            42);
  EXPECT_NE(ranOn, caller);
  // From the loop thread itself: inline, no wait on its own queue.
  const std::string inner = r.loop.sync([&] {
    bool inside = false;
    r.loop.sync([&] { inside = r.loop.isOnLoopThread(); });
    return inside ? std::string("inline") : std::string("queued");
  });
  EXPECT_EQ(inner, "inline");
}

TEST(EventLoopTimerTest, TimersFollowTheManualProjectClock) {
  wclock::ManualScope manual;
  const wclock::Duration start = wclock::now();
  RunningLoop r;
  std::atomic<int> oneShot{0};
  std::vector<wclock::Duration> repeating;  // the time each run saw; loop thread only, read after a flush
  r.loop.timerManager().schedule(std::chrono::milliseconds(1000), false, [&] { ++oneShot; });
  r.loop.timerManager().schedule(std::chrono::milliseconds(1000), true, [&] { repeating.push_back(wclock::now() - start); });
  r.flush();
  wclock::advanceMs(999);
  r.flush();
  EXPECT_EQ(oneShot.load(), 0);
  wclock::advanceMs(1);
  r.flush();
  EXPECT_EQ(oneShot.load(), 1);
  EXPECT_EQ(repeating.size(), 1u);
  wclock::advanceMs(3000);  // three periods passed in one advance: three runs, each at its own time
  r.flush();
  EXPECT_EQ(oneShot.load(), 1);
  EXPECT_EQ(repeating, (std::vector<wclock::Duration>{1000ms, 2000ms, 3000ms, 4000ms}));
}

TEST(EventLoopTimerTest, StartWhilePendingKeepsTheFirstDeadlineAndTask) {
  wclock::ManualScope manual;
  RunningLoop r;
  voz::Timer timer(r.loop);
  std::vector<int> fired;  // touched on the loop thread only, read after a flush
  EXPECT_TRUE(timer.start(std::chrono::milliseconds(100), false, [&] { fired.push_back(1); }));
  r.flush();
  wclock::advanceMs(60);
  EXPECT_FALSE(timer.start(std::chrono::milliseconds(100), false, [&] { fired.push_back(2); }));
  EXPECT_TRUE(timer.pending());
  wclock::advanceMs(40);  // the first deadline
  r.flush();
  EXPECT_EQ(fired, std::vector<int>{1});
  EXPECT_FALSE(timer.pending());
  // Once fired it can be armed again; a cancelled one never fires.
  EXPECT_TRUE(timer.start(std::chrono::milliseconds(100), false, [&] { fired.push_back(3); }));
  r.flush();
  timer.cancel();
  EXPECT_TRUE(timer.start(std::chrono::milliseconds(50), false, [&] { fired.push_back(4); }));
  r.flush();
  wclock::advanceMs(200);
  r.flush();
  EXPECT_EQ(fired, (std::vector<int>{1, 4}));
}

// A loop busy for many periods runs its repeating timer once when it is free again, not once per
// missed period back to back; the timer keeps its period afterwards.
TEST(EventLoopTimerTest, RealClockRepeatingTimerMergesThePeriodsABusyLoopMissed) {
  RunningLoop r;
  using Steady = std::chrono::steady_clock;
  std::vector<Steady::time_point> runs;  // loop thread only, read after a flush
  Steady::time_point freed;
  r.loop.timerManager().schedule(20ms, true, [&] { runs.push_back(Steady::now()); });
  r.loop.post([&] {
    std::this_thread::sleep_for(300ms);  // about fifteen periods
    freed = Steady::now();
  });
  for (;;) {
    std::this_thread::sleep_for(20ms);
    if (r.loop.sync([&] { return runs.size() >= 4; })) break;
  }
  r.loop.timerManager().cancelAll();
  r.flush();
  ASSERT_GE(runs.front(), freed);
  // Within half a period of the first run after the wait, at most the next period's run follows.
  const auto soon = std::count_if(runs.begin(), runs.end(), [&](Steady::time_point t) { return t - runs.front() < 10ms; });
  EXPECT_LE(soon, 2);
}

TEST(EventLoopTimerTest, RealClockTimerFiresWithoutAnAdvance) {
  RunningLoop r;
  std::promise<void> fired;
  voz::Timer timer(r.loop);
  timer.start(std::chrono::milliseconds(5), false, [&] { fired.set_value(); });
  EXPECT_EQ(fired.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// While the project clock stands still, a loop that follows the real clock keeps its timers
// running (one-shot and repeating); a loop beside it waits for the advance.
TEST(EventLoopTimerTest, ALoopFollowingTheRealClockIgnoresTheManualProjectClock) {
  wclock::ManualScope manual;
  RunningLoop real, stepped;
  real.loop.followRealClock();
  EXPECT_TRUE(real.loop.followsRealClock());
  EXPECT_FALSE(stepped.loop.followsRealClock());
  std::promise<void> oneShot, thirdRun;
  std::atomic<int> runs{0};
  std::atomic<int> steppedRuns{0};
  voz::Timer once(real.loop), repeating(real.loop), held(stepped.loop);
  once.start(5ms, false, [&] { oneShot.set_value(); });
  repeating.start(5ms, true, [&] {
    if (++runs == 3) thirdRun.set_value();
  });
  held.start(5ms, false, [&] { ++steppedRuns; });
  EXPECT_EQ(oneShot.get_future().wait_for(20s), std::future_status::ready);
  EXPECT_EQ(thirdRun.get_future().wait_for(20s), std::future_status::ready);
  repeating.cancel();
  stepped.flush();
  EXPECT_EQ(steppedRuns.load(), 0);
  wclock::advanceMs(5);
  stepped.flush();
  EXPECT_EQ(steppedRuns.load(), 1);
}

}  // namespace

TEST(EventLoopTokenTest, ResetDropsTheTokensQueuedTasksOnlyAndLaterPostsRun) {
  RunningLoop r;
  auto token = r.loop.createToken();
  auto other = r.loop.createToken();
  std::vector<std::string> ran;  // loop thread only, read after a flush
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  r.loop.post([open] { open.wait(); });  // holds the loop so the next posts stay queued
  r.loop.post(token, [&] { ran.push_back("a"); });
  r.loop.post(other, [&] { ran.push_back("b"); });
  r.loop.post([&] { ran.push_back("c"); });
  token->reset();
  r.loop.post(token, [&] { ran.push_back("d"); });
  gate.set_value();
  r.flush();
  EXPECT_EQ(ran, (std::vector<std::string>{"b", "c", "d"}));
}

TEST(EventLoopTimerTest, RestartReplacesAPendingRepeatingSchedule) {
  wclock::ManualScope manual;
  RunningLoop r;
  voz::Timer timer(r.loop);
  std::vector<int> fired;
  timer.start(std::chrono::milliseconds(100), true, [&] { fired.push_back(1); });
  r.flush();
  wclock::advanceMs(100);
  r.flush();
  timer.restart(std::chrono::milliseconds(30), true, [&] { fired.push_back(2); });
  r.flush();
  wclock::advanceMs(90);  // three periods of the new schedule, none of the old
  r.flush();
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 2, 2}));
  EXPECT_TRUE(timer.pending());
}
