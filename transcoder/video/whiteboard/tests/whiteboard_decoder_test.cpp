#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "quira/QuiraImageMgr.h"
#include "quira/QuiraLogWriter.h"
#include "transc/transcoder_log.h"
#include "transc/whiteboard_decoder.h"
#include "engine_double.h"

using ktc::WhiteboardDecoder;

namespace {

using ktc_test::EngineDouble;

struct Made {
  quira::QuiraWbEngineParam param;
  std::string id;
  quira::QuiraImageMgr* images = nullptr;
  quira::IQuiraCourseWare* courseWare = nullptr;
  EngineDouble* engine = nullptr;
};

std::vector<Made> g_made;
bool g_failCreate = false;
int g_destroyed = 0;

quira::IQuiraWbEngine* makeDouble(const quira::QuiraWbEngineParam* param, quira::QuiraImageMgr* images,
                                  quira::IQuiraCourseWare* courseWare, quira::IQuiraWbEngineSink*) {
  Made made{*param, param->wbId, images, courseWare, nullptr};
  if (!g_failCreate) made.engine = new EngineDouble();
  g_made.push_back(made);
  return made.engine;
}

int destroyDouble(quira::IQuiraWbEngine** engine) {
  ++g_destroyed;
  delete *engine;
  *engine = nullptr;
  return 0;
}

class WhiteboardDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = WhiteboardDecoder::engineFactory();
    WhiteboardDecoder::engineFactory() = {&makeDouble, &destroyDouble};
    g_made.clear();
    g_failCreate = false;
    g_destroyed = 0;
  }
  void TearDown() override { WhiteboardDecoder::engineFactory() = saved; }

  static orvortc::RecordingBlock block(const std::string& id, const std::string& rest, uint32_t ts, uint8_t vision,
                                       uint8_t render) {
    orvortc::RecordingBlock b;
    b.type = orvortc::kBlockWhiteboard;
    b.timestamp = ts;
    b.boardIdLength = static_cast<uint32_t>(id.size());
    b.visionFlag = vision;
    b.renderFlag = render;
    const std::string payload = id + rest;
    b.payload.assign(payload.begin(), payload.end());
    return b;
  }

  WhiteboardDecoder::EngineFactory saved;
};

}  // namespace

TEST_F(WhiteboardDecoderTest, EngineParametersByIdKind) {
  struct Row {
    std::string id;
    uint32_t mode;
    uint8_t opaque;
    int32_t ratioMode;
  };
  const std::vector<Row> rows = {
      {"orvo-annotation-share-42", 1, 0, 3},
      {"orvo-annotation-share-x", 1, 0, 0},
      {"orvo-annotation-video-7-1", 1, 0, 0},
      {"board-1", 0, 1, 4},
      {"orvo-annotation-" + std::string(113, 'v'), 0, 1, 4},  // 129 bytes: an ordinary board
  };
  for (const Row& row : rows) {
    g_made.clear();
    {
      WhiteboardDecoder decoder(row.id);
      ASSERT_EQ(g_made.size(), 1u);
      const Made& made = g_made.front();
      EXPECT_EQ(made.id, row.id);
      EXPECT_EQ(made.param.mode, row.mode) << row.id;
      EXPECT_EQ(made.param.opaque, row.opaque) << row.id;
      EXPECT_EQ(made.param.ratioMode, row.ratioMode) << row.id;
      EXPECT_EQ(made.param.renderLocal, 1);
      EXPECT_EQ(made.param.enableZoom, 1);
      EXPECT_EQ(made.param.scaleMode, 0);
      EXPECT_FLOAT_EQ(made.param.aspectWidth, 16.f);
      EXPECT_FLOAT_EQ(made.param.aspectHeight, 9.f);
      EXPECT_EQ(made.engine->calls, (std::vector<std::string>{"setOption 20 0", "createExternalRender"}));
    }
  }
}

TEST_F(WhiteboardDecoderTest, VisionAndBoardRouting) {
  WhiteboardDecoder decoder("board-1");
  EngineDouble* engine = g_made.back().engine;
  engine->calls.clear();
  decoder.feedBlock(block("board-1", "{\"draw\":1}", 100, 0, 1), 7);
  decoder.feedBlock(block("board-1", "{\"v\":2}", 200, 1, 0), 7);
  decoder.feedBlock(block("board-1", "", 300, 1, 1), 7);  // payload equal to the id: empty vision text
  decoder.feedBlock(block("board-1", "", 400, 0, 1), 7);  // nothing for the board
  orvortc::RecordingBlock longId = block("board-1", "", 500, 0, 0);
  decoder.feedBlock(longId, 9);  // an id longer than the payload reaches no engine
  EXPECT_EQ(engine->calls,
            (std::vector<std::string>{"onReceiveWB 0 {\"draw\":1}", "setVisionMsg {\"v\":2}", "setVisionMsg "}));
  EXPECT_EQ(decoder.frameInfo().timestamp, 500u);
  EXPECT_FALSE(decoder.frameInfo().renderFlag);
}

TEST_F(WhiteboardDecoderTest, PullsSizesAndOptions) {
  WhiteboardDecoder decoder("orvo-annotation-video-5-1");
  EngineDouble* engine = g_made.back().engine;
  std::vector<std::pair<int, int>> frames;
  std::vector<uint32_t> stamps;
  decoder.frameCallback = [&](SharedFrame&& frame, const ktc::WhiteboardFrameInfo& info) {
    EXPECT_EQ(frame->format, 26);  // RGBA
    EXPECT_EQ(frame->data[0][0], 0x7f);
    frames.emplace_back(frame->width, frame->height);
    stamps.push_back(info.timestamp);
  };
  decoder.feedBlock(block("orvo-annotation-video-5-1", "{}", 42, 0, 1), 25);
  engine->calls.clear();
  decoder.pullFrame();
  engine->pullResult = 1;  // nothing new: no callback
  decoder.pullFrame();
  engine->pullResult = -4;
  decoder.pullFrame();
  engine->pullResult = 0;
  decoder.setViewSize(1280, 720);  // unchanged: the engine is not asked
  decoder.setViewSize(640, 360);
  decoder.setAspectRatio(640, 360);
  decoder.setMirror(true);
  decoder.pullFrame();
  EXPECT_EQ(frames, (std::vector<std::pair<int, int>>{{1280, 720}, {640, 360}}));
  EXPECT_EQ(stamps, (std::vector<uint32_t>{42, 42}));
  EXPECT_EQ(engine->calls,
            (std::vector<std::string>{"pullRenderData 4 1280x720 1", "pullRenderData 4 1280x720 1",
                                      "pullRenderData 4 1280x720 1", "setWhiteboardViewSize 640x360",
                                      "setOption 13 4", "setOption 7 640:360", "setOption 13 0", "setOption 9 1",
                                      "pullRenderData 4 640x360 1"}));
  // An annotation over a share keeps its own ratio mode; an ordinary board takes the ratio as it is.
  WhiteboardDecoder share("orvo-annotation-share-5");
  WhiteboardDecoder board("board-1");
  for (auto* d : {&share, &board}) {
    g_made[d == &share ? g_made.size() - 2 : g_made.size() - 1].engine->calls.clear();
    d->setAspectRatio(320, 240);
  }
  EXPECT_EQ(g_made[g_made.size() - 2].engine->calls,
            (std::vector<std::string>{"setOption 13 4", "setOption 7 320:240", "setOption 13 3"}));
  EXPECT_EQ(g_made.back().engine->calls, (std::vector<std::string>{"setOption 7 320:240"}));
}

TEST_F(WhiteboardDecoderTest, SharedObjectsAreReusedAndTeardownOrder) {
  {
    WhiteboardDecoder first("a");
    WhiteboardDecoder second("b");
    ASSERT_EQ(g_made.size(), 2u);
    EXPECT_NE(g_made[0].images, nullptr);
    EXPECT_NE(g_made[0].courseWare, nullptr);
    EXPECT_EQ(g_made[0].images, g_made[1].images);
    EXPECT_EQ(g_made[0].courseWare, g_made[1].courseWare);
    EXPECT_EQ(g_made[0].images, WhiteboardDecoder::getSharedImageManager());
    EXPECT_EQ(g_made[0].courseWare->openWebPage("p-1", "https://127.0.0.1/x.html", nullptr), nullptr);
  }
  EXPECT_EQ(g_destroyed, 2);
}

TEST_F(WhiteboardDecoderTest, WithoutAnEngineEveryCallIsANoOp) {
  g_failCreate = true;
  WhiteboardDecoder decoder("board-1");
  EXPECT_FALSE(decoder.hasEngine());
  int callbacks = 0;
  decoder.frameCallback = [&](SharedFrame&&, const ktc::WhiteboardFrameInfo&) { ++callbacks; };
  EXPECT_TRUE(decoder.feedBlock(block("board-1", "{}", 9, 0, 1), 7));
  EXPECT_TRUE(decoder.pullFrame());
  decoder.setViewSize(10, 10);
  decoder.setAspectRatio(10, 10);
  decoder.setMirror(true);
  EXPECT_EQ(callbacks, 0);
  EXPECT_EQ(decoder.frameInfo().timestamp, 9u);
}

namespace {

// The process exits while a whiteboard thread still logs, by each road: with or without the shared
// image manager (whose release at exit logs too), from the main thread or from another one. Every
// engine line, the last one after every exit handler included, stays in the transcoder's log (none
// falls back to the engine's own writer), and the process ends cleanly.
void exitWhileABoardLogs(bool boardsMade, bool fromAnotherThread) {
  // Registered first, so it runs after everything the bridges and the boards leave for exit.
  std::atexit([] { quira::log(1, 0, "[Quira]: last words"); });
  transc::installLogBridges();
  if (boardsMade) WhiteboardDecoder::getSharedImageManager();
  static std::atomic<bool> logging{false};
  std::thread([] {
    for (;;) {
      QUIRA_LOG(3, "drawing");
      logging.store(true);
    }
  }).detach();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!logging.load()) {
    if (std::chrono::steady_clock::now() > deadline) _exit(3);  // the board thread never logged
    std::this_thread::yield();
  }
  if (fromAnotherThread) {
    std::thread([] { std::exit(0); }).join();
  } else {
    std::exit(0);
  }
}

}  // namespace

TEST(TranscoderLogAtExitDeathTest, EveryRoadKeepsTheEngineLinesInTheLog) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  using testing::AllOf;
  using testing::HasSubstr;
  struct Road {
    const char* name;
    bool boardsMade;
    bool fromAnotherThread;
  };
  const Road roads[] = {
      {"no board, main thread", false, false},
      {"no board, another thread", false, true},
      {"boards, main thread", true, false},
      {"boards, another thread", true, true},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const auto engineLine = road.boardsMade ? HasSubstr("] [transc] [Quira]: QuiraImageMgr::Impl::clear() end")
                                            : HasSubstr("] [transc] [Quira]: drawing");
    EXPECT_EXIT(exitWhileABoardLogs(road.boardsMade, road.fromAnotherThread), testing::ExitedWithCode(0),
                AllOf(engineLine, HasSubstr("] [transc] [Quira]: last words")));
  }
  GTEST_FLAG_SET(death_test_style, style);
}
