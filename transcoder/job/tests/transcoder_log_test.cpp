#include "transc/transcoder_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "quira/QuiraLogWriter.h"
#include "rtlog.h"
#include "voz/trace.h"

extern "C" {
#include <libavutil/log.h>
}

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
    voz::setTraceLevel(3);
    quira::setSink(nullptr);
    av_log_set_callback(av_log_default_callback);
    av_log_set_level(AV_LOG_INFO);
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

// A codec's context as the codec libraries see it: a class whose name prefixes its lines.
AVClass codecClass() {
  AVClass c{};
  c.class_name = "libx264";
  c.item_name = av_default_item_name;
  c.version = LIBAVUTIL_VERSION_INT;
  return c;
}
const AVClass kCodecClass = codecClass();
struct CodecContext {
  const AVClass* avClass = &kCodecClass;
};

TEST_F(TranscoderLogTest, CodecLibraryLinesWithTheirLevelsAndPrefix) {
  CodecContext codec;
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<void*>(&codec));
  const std::string prefix = std::string("[transc] [ffmpeg] [libx264 @ ") + address + "] ";
  const MapRow rows[] = {{AV_LOG_PANIC, 1},   {AV_LOG_FATAL, 1}, {AV_LOG_ERROR, 1}, {AV_LOG_WARNING, 2},
                         {AV_LOG_INFO, 3},    {AV_LOG_VERBOSE, 0}, {AV_LOG_DEBUG, 0}, {AV_LOG_TRACE, 0}};
  for (const MapRow& r : rows) {
    g_lines.clear();
    av_log(&codec, r.in, "frame %c:%d\n", 'I', r.in);
    if (r.out == 0) {
      EXPECT_TRUE(g_lines.empty()) << r.in;
    } else {
      ASSERT_EQ(g_lines.size(), 1u) << r.in;
      EXPECT_EQ(g_lines[0], (std::pair<int, std::string>{r.out, prefix + "frame I:" + std::to_string(r.in)}));
    }
  }
  // With both thresholds raised, VERBOSE is DEBUG and DEBUG and TRACE are VERBOSE; the libraries'
  // own level still cuts.
  voz::setTraceLevel(5);
  av_log_set_level(AV_LOG_DEBUG);
  for (const MapRow& r : std::vector<MapRow>{{AV_LOG_VERBOSE, 4}, {AV_LOG_DEBUG, 5}, {AV_LOG_TRACE, 0}}) {
    g_lines.clear();
    av_log(&codec, r.in, "deep\n");
    ASSERT_EQ(g_lines.size(), r.out ? 1u : 0u) << r.in;
    if (r.out) {
      EXPECT_EQ(g_lines[0].first, r.out) << r.in;
    }
  }
  av_log_set_level(AV_LOG_ERROR);
  g_lines.clear();
  av_log(&codec, AV_LOG_WARNING, "quieted\n");
  EXPECT_TRUE(g_lines.empty());
}

// A line written in pieces is one line, prefixed once; a line without a context has no name, and
// a carriage return before the newline goes too.
TEST_F(TranscoderLogTest, CodecLinesInPiecesAreWrittenWhole) {
  CodecContext codec;
  av_log(&codec, AV_LOG_INFO, "frame I:%d ", 1);
  av_log(&codec, AV_LOG_INFO, "Avg QP:%d ", 20);
  EXPECT_TRUE(g_lines.empty());
  av_log(&codec, AV_LOG_INFO, "size:%d\n", 300);
  av_log(nullptr, AV_LOG_WARNING, "plain\r\n");
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0].second.rfind("[transc] [ffmpeg] [libx264 @ ", 0), 0u) << g_lines[0].second;
  const std::string tail = "] frame I:1 Avg QP:20 size:300";
  ASSERT_GE(g_lines[0].second.size(), tail.size());
  EXPECT_EQ(g_lines[0].second.substr(g_lines[0].second.size() - tail.size()), tail);
  EXPECT_EQ(g_lines[1], (std::pair<int, std::string>{2, "[transc] [ffmpeg] plain"}));
  // A line longer than the gathering space is cut, never overrun.
  g_lines.clear();
  const std::string wide(3000, 'x');
  av_log(nullptr, AV_LOG_INFO, "%s", wide.c_str());
  av_log(nullptr, AV_LOG_INFO, "%s\n", wide.c_str());
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_GT(g_lines[0].second.size(), 1000u);
  EXPECT_EQ(g_lines[0].second.find_first_not_of('x', std::string("[transc] [ffmpeg] ").size()), std::string::npos);
}

}  // namespace
