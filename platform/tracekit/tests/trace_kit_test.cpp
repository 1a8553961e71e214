#include "tracekit/trace_kit.h"

#include <gtest/gtest.h>

namespace {

class TraceKitTest : public ::testing::Test {
 protected:
  void SetUp() override { trace_kit::testing::reset(); }
};

TEST_F(TraceKitTest, EventsRecordedOnlyWhileOn) {
  trace_kit::utils::ObjectNode node;
  node.SetInt32("sharing_type", 1);
  EXPECT_EQ(TraceKit::AddEvent("start_sharing", node), -1);
  ASSERT_EQ(TraceKit::Init("{\"app\":1}"), 0);
  EXPECT_EQ(TraceKit::AddEvent("start_sharing", node), 0);
  EXPECT_EQ(TraceKit::AddH5Event("{\"e\":1}"), 0);
  TraceKit::Shutdown();
  EXPECT_EQ(TraceKit::AddEvent("start_sharing", node), -1);

  auto events = trace_kit::testing::events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "start_sharing");
  EXPECT_EQ(events[0].node.intOf("sharing_type"), 1);
  EXPECT_EQ(trace_kit::testing::h5Events().size(), 1u);
  EXPECT_EQ(trace_kit::testing::configText(), "{\"app\":1}");
}

TEST_F(TraceKitTest, NestedObjectsAndFailedInit) {
  trace_kit::utils::ObjectNode inner, outer;
  inner.SetInt64("app_memory_usage", int64_t{1} << 40);
  outer.SetObject("memory_usage", inner);
  outer.SetString("s", "x");
  ASSERT_NE(outer.objectOf("memory_usage"), nullptr);
  EXPECT_EQ(outer.objectOf("memory_usage")->intOf("app_memory_usage"), int64_t{1} << 40);
  EXPECT_EQ(outer.textOf("s"), "x");
  EXPECT_EQ(outer.intOf("s"), 0);

  trace_kit::testing::setInitResult(-7);
  EXPECT_EQ(TraceKit::Init(""), -7);
  EXPECT_EQ(TraceKit::AddEvent("e", outer), -1);
}

// A long run feeds the library without end: only the newest events of each kind stay.
TEST_F(TraceKitTest, OnlyTheNewestEventsOfEachKindAreKept) {
  ASSERT_EQ(TraceKit::Init(""), 0);
  constexpr size_t kOver = 10;
  const size_t fed = trace_kit::testing::kKeptEvents + kOver;
  for (size_t i = 0; i < fed; ++i) {
    trace_kit::utils::ObjectNode node;
    node.SetInt64("n", int64_t(i));
    ASSERT_EQ(TraceKit::AddEvent("e", node), 0);
    ASSERT_EQ(TraceKit::AddH5Event(std::to_string(i)), 0);
  }
  struct Row {
    const char* kind;
    size_t kept;
    int64_t first, last;
  };
  auto events = trace_kit::testing::events();
  auto h5 = trace_kit::testing::h5Events();
  ASSERT_FALSE(events.empty());
  ASSERT_FALSE(h5.empty());
  const Row rows[] = {
      {"events", events.size(), events.front().node.intOf("n"), events.back().node.intOf("n")},
      {"h5", h5.size(), std::stoll(h5.front()), std::stoll(h5.back())},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    EXPECT_EQ(r.kept, trace_kit::testing::kKeptEvents);
    EXPECT_EQ(r.first, int64_t(kOver));
    EXPECT_EQ(r.last, int64_t(fed - 1));
  }
}

}  // namespace
