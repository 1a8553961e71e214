#include "transc/voz_event_thread.h"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// Threads of this process named `name`, read from /proc.
int threadsNamed(const std::string& name) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(e.path() / "comm");
    std::string s;
    std::getline(comm, s);
    n += s == name;
  }
  return n;
}

// Whether /proc comes to list `count` threads named `name`: a joined thread stays listed for a
// moment after the join returns (the kernel releases it a little later), so its end is waited for.
bool comesToThreadsNamed(const std::string& name, int count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (threadsNamed(name) != count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(VozEventThreadTest, StartTwiceMakesOneNamedThreadAndStopRunsQueuedTasks) {
  VozEventThread t;
  std::atomic<int> started{0};
  t.setStartCallback([&] { ++started; });
  EXPECT_TRUE(t.start("transc-writer"));
  EXPECT_TRUE(t.start("transc-writer"));
  std::promise<void> ready;
  t.loop().post([&] { ready.set_value(); });
  ready.get_future().wait();
  EXPECT_TRUE(comesToThreadsNamed("transc-writer", 1)) << threadsNamed("transc-writer") << " threads";
  EXPECT_EQ(started.load(), 1);

  // Tasks queued behind a slow one still run before the thread ends.
  std::vector<int> order;
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  t.loop().post([open] { open.wait(); });
  for (int i = 0; i < 3; ++i) t.loop().post([&order, i] { order.push_back(i); });
  std::thread opener([&] { gate.set_value(); });
  t.stop();
  opener.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(t.running());
  EXPECT_TRUE(comesToThreadsNamed("transc-writer", 0)) << threadsNamed("transc-writer") << " threads";
}

TEST(VozEventThreadTest, StopNeverStartedThenStartPostInlineAndRestart) {
  VozEventThread t;
  t.stop();  // returns at once
  std::atomic<int> idleTask{0};
  t.loop().post([&] { ++idleTask; });  // kept until a thread runs the loop
  ASSERT_TRUE(t.start("trans-encode"));
  std::promise<bool> inline_;
  t.loop().post([&] {
    bool ran = false;
    t.loop().post([&] { ran = true; });
    inline_.set_value(ran);
  });
  EXPECT_TRUE(inline_.get_future().get());
  t.stop();
  EXPECT_EQ(idleTask.load(), 1);

  ASSERT_TRUE(t.start("trans-decode"));
  std::promise<std::string> name;
  t.loop().post([&] {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof(buf));
    name.set_value(buf);
  });
  EXPECT_EQ(name.get_future().get(), "trans-decode");
  t.stop();
}

TEST(VozEventThreadTest, StopFromItsOwnTaskDoesNotJoinItself) {
  auto t = std::make_unique<VozEventThread>();
  ASSERT_TRUE(t->start("transc-media"));
  std::promise<void> done;
  t->loop().post([&] {
    t->stop();
    done.set_value();
  });
  done.get_future().wait();
  EXPECT_FALSE(t->running());
  t.reset();  // the destructor joins the ended thread
}

}  // namespace
