#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quira/QuiraLogWriter.h"

namespace quira {
namespace {

struct CapturingSink : IQuiraLogSink {
  struct Line {
    int level, code;
    std::string text;
  };
  void onLog(int level, int code, const char* text) override { lines.push_back({level, code, text}); }
  std::vector<Line> lines;
};

// Counts how often it was formatted into a stream.
struct Counted {
  int* formats;
};
std::ostream& operator<<(std::ostream& os, const Counted& c) {
  ++*c.formats;
  return os << "value";
}

class LogWriterTest : public ::testing::Test {
protected:
  void SetUp() override { setLevel(3); }
  void TearDown() override {
    setSink(nullptr);
    setLevel(3);
  }
  CapturingSink sink;
};

TEST_F(LogWriterTest, ThresholdTable) {
  setSink(&sink);
  struct Row {
    int threshold, level;
    bool written;
  };
  for (const Row& r : {Row{3, 1, true}, Row{3, 3, true}, Row{3, 5, false}, Row{5, 5, true}, Row{0, 1, false},
                       Row{1, 1, true}, Row{2, 3, false}}) {
    sink.lines.clear();
    setLevel(r.threshold);
    QUIRA_LOG(r.level, "line");
    EXPECT_EQ(sink.lines.size(), r.written ? 1u : 0u) << "threshold " << r.threshold << " level " << r.level;
  }
}

TEST_F(LogWriterTest, LineAboveThresholdIsNeverFormatted) {
  setSink(&sink);
  int formats = 0;
  QUIRA_LOG(5, "detail " << Counted{&formats});
  EXPECT_EQ(formats, 0);
  EXPECT_TRUE(sink.lines.empty());
  QUIRA_LOG(3, "info " << Counted{&formats});
  EXPECT_EQ(formats, 1);
}

TEST_F(LogWriterTest, SinkGetsLevelCodeZeroAndWholeLine) {
  setSink(&sink);
  QUIRA_LOG(2, "CQuiraX::op a=" << 5 << " b=" << true);
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0].level, 2);
  EXPECT_EQ(sink.lines[0].code, 0);
  EXPECT_EQ(sink.lines[0].text, "[Quira]: CQuiraX::op a=5 b=1");
}

TEST_F(LogWriterTest, StdoutWithoutSinkAndAgainAfterNull) {
  testing::internal::CaptureStdout();
  QUIRA_LOG(3, "first");
  setSink(&sink);
  QUIRA_LOG(3, "second");
  setSink(nullptr);
  QUIRA_LOG(3, "third");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[Quira]: first\n[Quira]: third\n");
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0].text, "[Quira]: second");
}

TEST_F(LogWriterTest, InstanceChecksThresholdAgain) {
  CQuiraLogWriter w;
  w.setSink(&sink);
  w.setLevel(1);
  w.log(3, 0, "dropped");
  w.log(1, 0, "kept");
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0].text, "kept");
}

// A thread keeps logging while sinks are installed and destroyed one after another: once `setSink`
// has replaced a sink, no line may still be inside it (a sink destroyed under a writer is a
// use-after-free under the address sanitizer, or a line in a sink that no longer counts).
TEST(LogWriterSinkSwap, ReplacedSinkIsNoLongerEntered) {
  struct SlowSink : IQuiraLogSink {
    void onLog(int, int, const char*) override {
      inside.fetch_add(1);
      std::this_thread::yield();
      EXPECT_FALSE(replaced.load()) << "a line entered a sink after it was replaced";
      entered.fetch_add(1);
      inside.fetch_sub(1);
    }
    std::atomic<int> inside{0}, entered{0};
    std::atomic<bool> replaced{false};
  };
  SlowSink quiet;  // takes the lines between two swaps
  CQuiraLogWriter w;
  w.setSink(&quiet);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop.load()) w.log(0, 0, "line");
  });
  for (int i = 0; i < 300; ++i) {
    auto sink = std::make_unique<SlowSink>();
    w.setSink(sink.get());
    while (sink->entered.load() == 0 && sink->inside.load() == 0) std::this_thread::yield();
    w.setSink(&quiet);
    sink->replaced = true;
    EXPECT_EQ(0, sink->inside.load());
  }
  stop = true;
  writer.join();
}

}  // namespace
}  // namespace quira
