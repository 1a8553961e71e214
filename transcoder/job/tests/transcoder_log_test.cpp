#include "transc/transcoder_log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "quira/QuiraLogWriter.h"
#include "rtlog.h"
#include "voz/trace.h"

namespace {

std::mutex g_lock;
std::vector<std::pair<int, std::string>> g_lines;

void capture(int level, const char* text) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_lines.emplace_back(level, text);
}

class TranscoderLogTest : public testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    voz::setTraceFunction(&capture);
    transc::installLogBridges();
  }
  void TearDown() override {
    voz::setTraceFunction(nullptr);
    quira::setSink(nullptr);
  }
};

struct MapRow {
  int in;
  int out;  // 0: not written at threshold 3
};

TEST_F(TranscoderLogTest, NetworkFrameworkLevelsAndPrefix) {
  const MapRow rows[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {7, 0}};
  for (const MapRow& r : rows) {
    g_lines.clear();
    ASSERT_TRUE(CRTClientLog::Instance().m_LogFunc);
    CRTClientLog::Instance().m_LogFunc(r.in, 0, "line");
    if (r.out == 0) {
      EXPECT_TRUE(g_lines.empty()) << r.in;
    } else {
      ASSERT_EQ(g_lines.size(), 1u) << r.in;
      EXPECT_EQ(g_lines[0], (std::pair<int, std::string>{r.out, "[transc] [RT] line"}));
    }
  }
  // With the threshold raised, "any other" framework level is DEBUG.
  voz::setTraceLevel(4);
  g_lines.clear();
  transc::onNetworkLog(7, 0, "deep");
  voz::setTraceLevel(3);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].first, 4);
}

TEST_F(TranscoderLogTest, EngineLevelsThroughTheGlobalWriter) {
  const MapRow rows[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {5, 0}, {6, 0}};
  for (const MapRow& r : rows) {
    g_lines.clear();
    transc::QuiraLogSink::instance().onLog(r.in, 0, "[Quira]: x");
    if (r.out == 0) {
      EXPECT_TRUE(g_lines.empty()) << r.in;
    } else {
      ASSERT_EQ(g_lines.size(), 1u) << r.in;
      EXPECT_EQ(g_lines[0], (std::pair<int, std::string>{r.out, "[transc] [Quira]: x"}));
    }
  }
  voz::setTraceLevel(5);
  for (const MapRow& r : std::vector<MapRow>{{4, 4}, {5, 4}, {6, 0}}) {
    g_lines.clear();
    transc::QuiraLogSink::instance().onLog(r.in, 0, "y");
    EXPECT_EQ(g_lines.size(), r.out ? 1u : 0u) << r.in;
    if (r.out) {
      EXPECT_EQ(g_lines[0].first, r.out);
    }
  }
  voz::setTraceLevel(3);
  // The installed sink receives the engine's own lines.
  g_lines.clear();
  quira::log(1, 0, "engine failed");
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].first, 1);
  EXPECT_EQ(g_lines[0].second.rfind("[transc] ", 0), 0u);
  EXPECT_NE(g_lines[0].second.find("engine failed"), std::string::npos);
}

TEST_F(TranscoderLogTest, OwnLinesCarryThePrefixAndAreNotFormattedAboveTheThreshold) {
  int formatted = 0;
  auto count = [&] { return ++formatted; };
  TRANSC_LOG(transc::kLogInfo, "a=" << count());
  TRANSC_LOG(transc::kLogDebug, "b=" << count());
  EXPECT_EQ(formatted, 1);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0], (std::pair<int, std::string>{3, "[transc] a=1"}));
}

}  // namespace
