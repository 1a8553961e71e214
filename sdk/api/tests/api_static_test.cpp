#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../src/qev_api_impl.h"

namespace {

TEST(ApiStaticTest, VolumeReportIsBoundedAndTerminated) {
  struct Case {
    std::string id;
    float level;
    int32_t wantLevel;
    size_t wantLen;
  };
  const std::string longId(5000, 'd');
  for (const Case& c : {Case{"{0.0.1}", 57.9f, 57, 7}, Case{longId, 100.f, 100, 1019}, Case{"", 0.f, 0, 0}}) {
    DeviceVolumeReport r = qevApiImpl::MakeVolumeReport(c.id, c.level);
    EXPECT_EQ(r.level, c.wantLevel);
    EXPECT_EQ(strnlen(r.deviceId, sizeof(r.deviceId)), c.wantLen);
    EXPECT_EQ(r.deviceId[sizeof(r.deviceId) - 1], '\0');
  }
}

TEST(ApiStaticTest, UIMessagesInOrder) {
  EXPECT_EQ(qevApiImpl::UIMessageIds(), (std::vector<int>{132211, 132276, 132278, 132338, 132249, 197639, 197640,
                                                          197641, 132345, 132346, 134657, 134658}));
}

}  // namespace
