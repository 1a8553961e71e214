#include "quira/QuiraMsgThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "quira/QuiraLogWriter.h"

namespace quira {
namespace {

using namespace std::chrono_literals;

class LineSink : public IQuiraLogSink {
public:
  void onLog(int, int, const char* text) override {
    std::lock_guard<std::mutex> lock(mutex);
    lines.emplace_back(text);
  }
  int count(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Waits (bounded) for a condition that another thread makes true.
template <typename F>
bool eventually(F f) {
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (f()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

class MsgThreadTest : public ::testing::Test {
protected:
  void SetUp() override { setSink(&sink); }
  void TearDown() override { setSink(nullptr); }
  LineSink sink;
};

TEST_F(MsgThreadTest, StateTable) {
  QuiraMsgThread t;
  auto token = std::make_shared<int>(1);
  EXPECT_FALSE(t.post([token] {}));
  EXPECT_EQ(token.use_count(), 1) << "a refused task is destroyed at once";
  EXPECT_FALSE(t.invoke([] {}));
  t.stop();
  EXPECT_EQ(sink.count("QuiraMsgThread::stop"), 0) << "stopping a never-started thread does nothing";

  ASSERT_TRUE(t.init());
  EXPECT_TRUE(t.isRunning());
  const DWORD tid = t.getThreadId();
  EXPECT_NE(tid, 0u);
  ASSERT_TRUE(t.init());
  EXPECT_EQ(t.getThreadId(), tid) << "a running thread is kept";
  int ran = 0;
  EXPECT_TRUE(t.invoke([&] { ++ran; }));
  EXPECT_EQ(ran, 1);

  t.stop();
  EXPECT_FALSE(t.isRunning());
  EXPECT_EQ(sink.count("QuiraMsgThread::stop, done"), 1);
  EXPECT_EQ(sink.count("QuiraMsgThread::onThreadRun, leave..."), 1);
  EXPECT_FALSE(t.post([token] {}));
  EXPECT_EQ(token.use_count(), 1);
  t.stop();
  EXPECT_EQ(sink.count("QuiraMsgThread::stop, this"), 1) << "a second stop logs nothing";
}

TEST_F(MsgThreadTest, StopFromItsOwnThreadLetsTheThreadGo) {
  auto t = std::make_unique<QuiraMsgThread>();
  std::promise<void> exited;
  t->setOnThreadExit([&] { exited.set_value(); });
  ASSERT_TRUE(t->init());
  EXPECT_TRUE(t->post([&] { t->stop(); }));
  auto f = exited.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(t->isRunning());
  EXPECT_EQ(sink.count("QuiraMsgThread::stop, exception thrown"), 1);
  t.reset();  // no join of a running thread from itself, no abort
  // The let-go thread's last word comes after its exit callback: it is this case's, not the next one's.
  EXPECT_TRUE(eventually([&] { return sink.count("QuiraMsgThread::onThreadRun, leave...") == 1; }));
}

TEST_F(MsgThreadTest, DispatchAndInvokeRunInlineOnTheThread) {
  QuiraMsgThread t;
  ASSERT_TRUE(t.init());
  std::vector<std::string> order;
  ASSERT_TRUE(t.invoke([&] {
    EXPECT_TRUE(t.isCurrentThread());
    t.dispatch([&] { order.push_back("dispatch"); });
    order.push_back("after dispatch");
    t.invoke([&] { order.push_back("invoke"); });
    order.push_back("after invoke");
  }));
  EXPECT_EQ(order, (std::vector<std::string>{"dispatch", "after dispatch", "invoke", "after invoke"}));
  EXPECT_FALSE(t.isCurrentThread());
}

TEST_F(MsgThreadTest, TasksFromFourThreadsRunOneAtATimeInPostingOrder) {
  QuiraMsgThread t;
  ASSERT_TRUE(t.init());
  std::vector<std::pair<int, int>> seen;  // touched on the message thread only
  int running = 0, overlaps = 0;
  std::vector<std::thread> posters;
  for (int p = 0; p < 4; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < 200; ++i) {
        t.post([&, p, i] {
          overlaps += running++ != 0;
          seen.emplace_back(p, i);
          --running;
        });
      }
    });
  }
  for (auto& th : posters) th.join();
  ASSERT_TRUE(t.invoke([] {}));
  ASSERT_EQ(seen.size(), 800u);
  EXPECT_EQ(overlaps, 0);
  int next[4] = {0, 0, 0, 0};
  for (const auto& [p, i] : seen) EXPECT_EQ(i, next[p]++);
}

TEST_F(MsgThreadTest, TimerRunsTheLatestCallbackOnlyForItsId) {
  QuiraMsgThread t;
  ASSERT_TRUE(t.init());
  std::atomic<int> a{0}, b{0};
  ASSERT_TRUE(t.schedule_timer(5, [&] { ++a; }));
  ASSERT_TRUE(eventually([&] { return a >= 2; }));
  ASSERT_TRUE(t.schedule_timer(5, [&] { ++b; }));
  ASSERT_TRUE(t.invoke([] {}));  // the second schedule has taken effect
  const int aAfter = a;
  ASSERT_TRUE(eventually([&] { return b >= 2; }));
  EXPECT_EQ(a, aAfter);
  EXPECT_EQ(sink.count("QuiraMsgThread::schedule_timer, id="), 2);

  t.cancel_timer();
  ASSERT_TRUE(t.invoke([] {}));
  const int bAfter = b;
  HWND hwnd = t.getHwnd();
  LRESULT other = -1, ours = -1;
  ASSERT_TRUE(t.invoke([&] {
    other = SendMessageW(hwnd, WM_TIMER, 7, 0);
    ours = SendMessageW(hwnd, WM_TIMER, QuiraMsgThread::kTimerId, 0);
  }));
  EXPECT_EQ(other, 0);
  EXPECT_EQ(ours, 0);
  EXPECT_EQ(b, bAfter + 1) << "only id 101 runs the callback";
  t.stop();
  EXPECT_FALSE(t.schedule_timer(5, [] {}));
  EXPECT_FALSE(t.reset_timer(5));
}

TEST_F(MsgThreadTest, FailedStartUpRefusesWorkAndReleasesWaiters) {
  QuiraMsgThread t;
  std::promise<void> inInit;
  std::promise<void> release;
  auto released = release.get_future().share();
  bool cleanup = false, exitRan = false;
  t.setOnThreadInit([&, released] {
    inInit.set_value();
    released.wait();
    return false;
  });
  t.setOnThreadCleanup([&] { cleanup = true; });
  t.setOnThreadExit([&] { exitRan = true; });
  ASSERT_TRUE(t.init());
  inInit.get_future().wait();
  auto waiter = std::async(std::launch::async, [&] { return t.invoke([] {}); });
  ASSERT_TRUE(eventually([&] { return t.pendingTaskCount() == 1; }));  // the invoke waits in the queue
  release.set_value();
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready) << "a waiting invoke returns";
  EXPECT_FALSE(waiter.get());
  ASSERT_TRUE(eventually([&] { return !t.isRunning(); }));
  EXPECT_FALSE(t.post([] {}));
  EXPECT_FALSE(t.invoke([] {}));
  t.stop();
  EXPECT_FALSE(cleanup);
  EXPECT_FALSE(exitRan);
  EXPECT_EQ(sink.count("onThreadRun, leave"), 0);
}

TEST_F(MsgThreadTest, TasksLeftByStopRunAfterTheNextStart) {
  QuiraMsgThread t;
  ASSERT_TRUE(t.init());
  std::atomic<int> ran{0};
  ASSERT_TRUE(t.post([&] { ++ran; }, false));
  ASSERT_TRUE(t.post([&] { ++ran; }, false));
  t.stop();
  EXPECT_EQ(ran, 0);
  ASSERT_TRUE(t.init());
  EXPECT_TRUE(t.wakeUp());
  ASSERT_TRUE(t.invoke([] {}));
  EXPECT_EQ(ran, 2);
}

TEST_F(MsgThreadTest, TwoInstancesHaveTheirOwnClassesAndUserWindowsGetTheirMessages) {
  QuiraMsgThread one, two;
  std::vector<UINT> threadMessages;
  two.setMessageHandler([&](HWND hwnd, UINT msg, WPARAM, LPARAM) {
    if (!hwnd) threadMessages.push_back(msg);
    return false;
  });
  ASSERT_TRUE(one.init());
  ASSERT_TRUE(two.init());
  wchar_t a[128] = {}, b[128] = {};
  ASSERT_GT(GetClassNameW(one.getHwnd(), a, 128), 0);
  ASSERT_GT(GetClassNameW(two.getHwnd(), b, 128), 0);
  EXPECT_EQ(std::wstring(a), L"quira_msg_thread_wnd_class" + std::to_wstring(one.getThreadId()));
  EXPECT_NE(std::wstring(a), std::wstring(b));

  // A window that a user makes on the thread is served by its loop. Its procedure reaches the
  // case only through these, fresh for each run of the case.
  static std::atomic<int> received{0};
  static std::atomic<DWORD> onThread{0};
  received = 0;
  onThread = 0;
  HWND user = nullptr;
  ASSERT_TRUE(two.invoke([&] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpszClassName = L"quira_test_user_window";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_USER + 5) {
        received += static_cast<int>(w);
        onThread = GetCurrentThreadId();
        return 0;
      }
      return DefWindowProcW(h, m, w, l);
    };
    RegisterClassExW(&wc);
    user = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  }));
  ASSERT_NE(user, nullptr);
  ASSERT_TRUE(PostMessageW(user, WM_USER + 5, 3, 0));
  ASSERT_TRUE(two.postThreadMessage(WM_USER + 9, 0, 0));
  ASSERT_TRUE(eventually([&] { return received == 3; }));
  EXPECT_EQ(onThread, two.getThreadId());
  ASSERT_TRUE(two.invoke([&] {
    DestroyWindow(user);
    UnregisterClassW(L"quira_test_user_window", nullptr);
  }));
  EXPECT_EQ(threadMessages, (std::vector<UINT>{WM_USER + 9}));

  // A stopped instance has given its class back.
  const std::wstring oneClass = a;
  one.stop();
  WNDCLASSEXW again{};
  again.cbSize = sizeof(again);
  again.lpszClassName = oneClass.c_str();
  again.lpfnWndProc = &DefWindowProcW;
  EXPECT_NE(RegisterClassExW(&again), 0);
  UnregisterClassW(oneClass.c_str(), nullptr);
}

}  // namespace
}  // namespace quira
