#include "quira/QuiraLogWriter.h"
#include "quira/RequestHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quira {
namespace {

using namespace std::chrono_literals;

// Collects engine log lines.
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

struct Item {
  int id = 0;
  bool executeOk = true;
  bool completeNow = true;  // complete before `execute` returns
};

class Recorder : public RequestHandler<Item> {
public:
  ~Recorder() override { stop(); }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Waits (bounded) until `n` events were recorded.
  bool waitEvents(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, 10s, [&] { return events_.size() >= n; });
  }

protected:
  bool execute(Item item) override {
    record("exec " + std::to_string(item.id));
    if (!item.executeOk) return false;
    if (item.completeNow) complete();
    return true;
  }
  void onDone(Item& item) override { record("done " + std::to_string(item.id)); }
  void onFailed(Item& item, const std::string& reason) override {
    record("fail " + std::to_string(item.id) + " " + reason);
  }

private:
  void record(std::string e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(e));
    cond_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<std::string> events_;
};

class RequestHandlerTest : public ::testing::Test {
protected:
  void SetUp() override { setSink(&sink); }
  void TearDown() override { setSink(nullptr); }
  bool waitLine(const std::string& part, int n) {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      if (sink.count(part) >= n) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  LineSink sink;
  const std::string exitLine = "RequestHandler::run, complete, exit...";
};

TEST_F(RequestHandlerTest, HigherPriorityRunsFirstBehindARunningItem) {
  Recorder w;
  ASSERT_TRUE(w.push(Item{0, true, false}, 10000, 5));
  ASSERT_TRUE(w.waitEvents(1));
  w.push(Item{10, true, true}, 1000, 10);
  w.push(Item{1990, true, true}, 1000, 1990);
  w.push(Item{1000, true, true}, 1000, 1000);
  w.complete();
  ASSERT_TRUE(w.waitEvents(8));
  EXPECT_EQ(w.events(), (std::vector<std::string>{"exec 0", "done 0", "exec 1990", "done 1990", "exec 1000",
                                                  "done 1000", "exec 10", "done 10"}));
}

TEST_F(RequestHandlerTest, EndsOfAnItem) {
  struct Row {
    const char* name;
    Item item;
    int timeoutMs;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      // Completed inside execute: done without waiting out the long time-out.
      {"synchronous_complete", {1, true, true}, 3600 * 1000, {"exec 1", "done 1"}},
      {"timeout_zero", {2, true, false}, 0, {"exec 2", "fail 2 Timeout"}},
      {"execute_failed", {3, false, true}, 1000, {"exec 3", "fail 3 Execute failed"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Recorder w;
    ASSERT_TRUE(w.push(r.item, r.timeoutMs, 1));
    ASSERT_TRUE(w.waitEvents(r.expected.size()));
    EXPECT_EQ(w.events(), r.expected);
  }
  EXPECT_EQ(sink.count("RequestHandler::run, timeout, tov=0"), 1);
}

TEST_F(RequestHandlerTest, ThreadExitsWhenDrainedAndAFreshOneStarts) {
  Recorder w;
  w.push(Item{1}, 1000, 1);
  ASSERT_TRUE(waitLine(exitLine, 1));
  w.push(Item{2}, 1000, 1);
  ASSERT_TRUE(waitLine(exitLine, 2));
  EXPECT_EQ(w.events(), (std::vector<std::string>{"exec 1", "done 1", "exec 2", "done 2"}));
}

TEST_F(RequestHandlerTest, OnlyFailedItemsKeepTheWorkerWaiting) {
  Recorder w;
  w.push(Item{1, false}, 1000, 1);
  ASSERT_TRUE(w.waitEvents(2));
  w.push(Item{2}, 1000, 1);
  ASSERT_TRUE(waitLine(exitLine, 1));
  EXPECT_EQ(w.events(), (std::vector<std::string>{"exec 1", "fail 1 Execute failed", "exec 2", "done 2"}));
  EXPECT_EQ(sink.count(exitLine), 1);
}

TEST_F(RequestHandlerTest, StopDropsQueuedAndRunningItemsSilently) {
  Recorder w;
  w.push(Item{1, true, false}, 3600 * 1000, 1);
  ASSERT_TRUE(w.waitEvents(1));
  w.push(Item{2}, 1000, 1);
  w.push(Item{3}, 1000, 1);
  w.stop();
  EXPECT_EQ(w.events(), (std::vector<std::string>{"exec 1"}));
  // A later push starts afresh; the abandoned item does not hold it up.
  w.push(Item{4}, 1000, 1);
  ASSERT_TRUE(w.waitEvents(3));
  EXPECT_EQ(w.events(), (std::vector<std::string>{"exec 1", "exec 4", "done 4"}));
}

}  // namespace
}  // namespace quira
