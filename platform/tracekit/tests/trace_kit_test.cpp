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

}  // namespace
