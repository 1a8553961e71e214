#include "qevsdk/ui_task_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "win32/user_test.h"

namespace {

// Pumps the calling (UI) thread until `done` or a generous time-out.
template <typename F>
[[nodiscard]] bool PumpUntil(F done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    qev::win32::desktop::pumpPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The dispatcher is one per process: under ctest this suite has a process of its own
// (TEST_ALONE_SUITES), so it sees the dispatcher before any Init. Run after other suites, it cannot.
TEST(UiTaskDispatcherTest, PostsBeforeInitAreKeptAndRunAfterIt) {
  auto& d = UiTaskDispatcher::Instance();
  if (d.UiThreadId() != 0) GTEST_SKIP() << "dispatcher already initialised in this process";
  std::atomic<int> ran{0};
  d.Post([&] { ++ran; });  // even on this thread: no UI thread yet
  std::thread([&] { d.Post([&] { ++ran; }); }).join();
  qev::win32::desktop::pumpPending();
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(d.PendingCount(), 2u);
  d.Init();
  EXPECT_TRUE(PumpUntil([&] { return ran == 2; }));
  d.DestroyWindow();
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& d = UiTaskDispatcher::Instance();
    d.DestroyWindow();
    d.ClearPending();
    d.Init();
  }
  void TearDown() override {
    UiTaskDispatcher::Instance().ClearPending();
    UiTaskDispatcher::Instance().DestroyWindow();
  }
};

TEST_F(DispatcherTest, TasksFromTenThreadsRunOnUiThreadInPerThreadOrder) {
  constexpr int kThreads = 10, kTasks = 200;
  std::mutex mu;
  std::map<int, std::vector<int>> seen;
  std::atomic<int> total{0}, offThread{0};
  const auto ui = std::this_thread::get_id();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTasks; ++i)
        UiTaskDispatcher::Instance().Post([&, t, i] {
          if (std::this_thread::get_id() != ui) ++offThread;
          std::lock_guard lk(mu);
          seen[t].push_back(i);
          ++total;
        });
    });
  ASSERT_TRUE(PumpUntil([&] { return total == kThreads * kTasks; }));
  for (auto& th : threads) th.join();
  qev::win32::desktop::pumpPending();
  EXPECT_EQ(total, kThreads * kTasks);  // each once
  EXPECT_EQ(offThread, 0);
  for (auto& [t, v] : seen) {
    ASSERT_EQ(v.size(), static_cast<size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(v[i], i) << "thread " << t;
  }
}

TEST_F(DispatcherTest, PostOnUiThreadRunsBeforeReturning) {
  bool ran = false;
  UiTaskDispatcher::Instance().Post([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(DispatcherTest, TaskPostedDuringDrainRunsInSameDrainAndClearPendingDrops) {
  std::vector<int> order;
  std::thread([&] {
    UiTaskDispatcher::Instance().Post([&] {
      order.push_back(1);
      // Posted from the UI thread: runs at once, inside this task.
      UiTaskDispatcher::Instance().Post([&] { order.push_back(2); });
    });
    UiTaskDispatcher::Instance().Post([&] { order.push_back(3); });
  }).join();
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  std::thread([&] { UiTaskDispatcher::Instance().Post([&] { order.push_back(4); }); }).join();
  UiTaskDispatcher::Instance().ClearPending();
  qev::win32::desktop::pumpPending();
  EXPECT_EQ(order.size(), 3u);
}

// Tasks queued together: a pump nested in the first runs the others in order, they count as
// pending meanwhile, and a ClearPending made by the first drops them.
TEST_F(DispatcherTest, TasksQueuedTogetherRunInOrderInANestedPumpOrGoWithClearPending) {
  for (bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "ClearPending" : "nested pump");
    std::vector<std::string> order;
    size_t pendingInFirst = 0;
    std::thread([&] {
      UiTaskDispatcher::Instance().Post([&] {
        order.push_back("1");
        pendingInFirst = UiTaskDispatcher::Instance().PendingCount();
        if (clear) {
          UiTaskDispatcher::Instance().ClearPending();
          EXPECT_EQ(UiTaskDispatcher::Instance().PendingCount(), 0u);
        }
        qev::win32::desktop::pumpPending();
        order.push_back("1 end");
      });
      UiTaskDispatcher::Instance().Post([&] { order.push_back("2"); });
      UiTaskDispatcher::Instance().Post([&] { order.push_back("3"); });
    }).join();
    ASSERT_TRUE(PumpUntil([&] { return !order.empty() && order.back() == "1 end"; }));
    qev::win32::desktop::pumpPending();
    EXPECT_EQ(pendingInFirst, 2u);
    if (clear) {
      EXPECT_EQ(order, (std::vector<std::string>{"1", "1 end"}));
    } else {
      EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "3", "1 end"}));
    }
    EXPECT_EQ(UiTaskDispatcher::Instance().PendingCount(), 0u);
  }
}

// Posts from several threads race with ClearPending calls on another: no task runs twice or out
// of its thread's order, and every task posted after the last ClearPending runs.
TEST_F(DispatcherTest, PostsRacingClearPendingRunOnceInOrderAndNoneAfterTheLastClearIsLost) {
  constexpr int kThreads = 4, kTasks = 3000, kAfter = 300;
  auto& d = UiTaskDispatcher::Instance();
  std::vector<std::vector<int>> ran(kThreads);  // written on the UI thread only
  std::atomic<int> posted{0}, afterRan{0};
  std::atomic<bool> clearing{true};
  std::thread clearer([&] {
    while (clearing) {
      d.ClearPending();
      std::this_thread::yield();
    }
  });
  auto post = [&](int t, int from, int to) {
    for (int i = from; i < to; ++i)
      d.Post([&, t, i] {
        ran[t].push_back(i);
        if (i >= kTasks) ++afterRan;
      });
  };
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      post(t, 0, kTasks);
      ++posted;
    });
  ASSERT_TRUE(PumpUntil([&] { return posted == kThreads; }));
  clearing = false;
  clearer.join();
  for (auto& th : posters) th.join();
  posters.clear();
  for (int t = 0; t < kThreads; ++t) posters.emplace_back([&, t] { post(t, kTasks, kTasks + kAfter); });
  for (auto& th : posters) th.join();
  ASSERT_TRUE(PumpUntil([&] { return afterRan == kThreads * kAfter; }));
  qev::win32::desktop::pumpPending();
  EXPECT_EQ(d.PendingCount(), 0u);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(std::is_sorted(ran[t].begin(), ran[t].end()));
    ASSERT_EQ(std::adjacent_find(ran[t].begin(), ran[t].end()), ran[t].end());  // none twice
    ASSERT_GE(ran[t].size(), static_cast<size_t>(kAfter));
    EXPECT_EQ(ran[t][ran[t].size() - kAfter], kTasks);  // the last ones, all of them
  }
}

TEST_F(DispatcherTest, TasksQueuedWhileWindowIsGoneRunAfterNextInit) {
  UiTaskDispatcher::Instance().DestroyWindow();
  std::atomic<bool> ran{false};
  std::thread([&] { UiTaskDispatcher::Instance().Post([&] { ran = true; }); }).join();
  qev::win32::desktop::pumpPending();
  EXPECT_FALSE(ran);
  UiTaskDispatcher::Instance().Init();
  EXPECT_TRUE(PumpUntil([&] { return ran.load(); }));
}

}  // namespace

namespace {

// A burst of posts wakes the UI thread once: one task message waits in its queue however many
// tasks wait, and the tasks that come while that message is handled bring the next one.
TEST_F(DispatcherTest, OneTaskMessageWaitsWhileTasksWait) {
  auto& d = UiTaskDispatcher::Instance();
  auto waitingMessages = [&] {
    std::vector<MSG> taken;
    MSG msg;
    while (PeekMessageW(&msg, d.Window(), UiTaskDispatcher::kTaskMessage, UiTaskDispatcher::kTaskMessage, PM_REMOVE))
      taken.push_back(msg);
    return taken;
  };
  std::vector<int> ran;
  std::thread([&] {
    for (int i = 0; i < 100; ++i) d.Post([&, i] { ran.push_back(i); });
  }).join();
  auto messages = waitingMessages();
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_TRUE(ran.empty());
  for (const MSG& m : messages) DispatchMessageW(&m);
  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(ran[i], i);
  // Handled: the next post posts again.
  std::thread([&] { d.Post([&] { ran.push_back(100); }); }).join();
  messages = waitingMessages();
  EXPECT_EQ(messages.size(), 1u);
  for (const MSG& m : messages) DispatchMessageW(&m);
  EXPECT_EQ(ran.size(), 101u);
}

}  // namespace
