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

using ktc::WhiteboardDecoder;

namespace {

// Records what the decoder asks of its engine; pulls answer `pullResult` and fill the buffer.
class EngineDouble : public quira::IQuiraWbEngine {
 public:
  std::vector<std::string> calls;
  int pullResult = 0;
  uint8_t fill = 0x7f;

#define UNUSED_CALL(signature) \
  int signature override { return 0; }
  UNUSED_CALL(onWhiteboardJoined(std::uint64_t, std::uint64_t, const char*))
  UNUSED_CALL(leaveWhiteBoard(int))
  UNUSED_CALL(onWhiteboardSynced())
  UNUSED_CALL(setVisionSink(quira::IQuiraWbVisionSink*))
  UNUSED_CALL(setUserName(std::uint64_t, const char*))
  UNUSED_CALL(loadWhiteBoard(const char*))
  UNUSED_CALL(saveWhiteBoard(const char*))
  UNUSED_CALL(clearWhiteBoard(bool, int))
  UNUSED_CALL(clearUserShapeObj(std::uint64_t, bool, int))
  UNUSED_CALL(clearFileShapeObj(std::string, int))
  UNUSED_CALL(addWhiteBoardView(HWND))
  UNUSED_CALL(removeWhiteBoardView(HWND))
  UNUSED_CALL(setWhiteboardViewZoomRatio(float))
  UNUSED_CALL(updateWhiteboardViewWithOffset(float, float))
  UNUSED_CALL(updateWhiteboardViewWithScale(float, quira::QzPoint))
  UNUSED_CALL(focusOnWhiteboardViewPoint(quira::QzPoint))
  UNUSED_CALL(resetWhiteboardToInitPos())
  UNUSED_CALL(getWhiteboardViewInfo(quira::QzPoint*, quira::QzSize*, float*))
  UNUSED_CALL(setInitVision(std::uint32_t, std::uint32_t, bool))
  UNUSED_CALL(startVisionShare())
  UNUSED_CALL(stopVisionShare())
  UNUSED_CALL(startVisionFollow())
  UNUSED_CALL(stopVisionFollow())
  UNUSED_CALL(syncVision())
  UNUSED_CALL(forwardToRender())
  UNUSED_CALL(addFilterWindow(HWND))
  UNUSED_CALL(removeToolboxView(HWND))
  UNUSED_CALL(setWhiteboardFile(std::vector<std::string>))
  UNUSED_CALL(addWhiteboardFile(std::string, std::string, quira::QuiraWbFileInfo))
  UNUSED_CALL(removeWhiteboardFile(std::string))
  UNUSED_CALL(updateWhiteboardFile(std::string, quira::QuiraWbFileInfo))
  UNUSED_CALL(switchWhiteboardFile(std::string))
  UNUSED_CALL(saveWhiteboardFile(std::string, std::string))
  UNUSED_CALL(getWhiteboardFileCount())
  UNUSED_CALL(sendWebPageMessage(std::string, std::string))
  UNUSED_CALL(sendCustomMessageToUser(std::uint64_t, std::vector<std::uint8_t>))
  UNUSED_CALL(sendCustomMessage(std::vector<std::uint8_t>))
  UNUSED_CALL(getOption(std::uint32_t, std::uint32_t*, std::uint32_t))
  UNUSED_CALL(getWbExternalController(quira::IQuiraWbExternalController**))
#undef UNUSED_CALL
  std::string getWhiteboardFileId(int) override { return {}; }
  std::string getActiveFileId() override { return {}; }
  quira::QuiraWbDocInfo getWhiteboardFileInfo(std::string) override { return {}; }

  int onReceiveWB(bool cached, const char* data, int length) override {
    calls.push_back("onReceiveWB " + std::to_string(cached) + " " + std::string(data, static_cast<size_t>(length)));
    return 0;
  }
  int setVisionMsg(std::string text) override {
    calls.push_back("setVisionMsg " + text);
    return 0;
  }
  int createExternalRender() override {
    calls.push_back("createExternalRender");
    return 0;
  }
  int releaseExternalRender() override {
    calls.push_back("releaseExternalRender");
    return 0;
  }
  int setWhiteboardViewSize(quira::QzSize size) override {
    calls.push_back("setWhiteboardViewSize " + std::to_string(static_cast<int>(size.width)) + "x" +
                    std::to_string(static_cast<int>(size.height)));
    return 0;
  }
  int setOption(std::uint32_t id, const void* value, std::uint32_t size) override {
    std::string text = "setOption " + std::to_string(id) + " ";
    if (size == 1) text += std::to_string(*static_cast<const uint8_t*>(value));
    if (size == 4) {
      uint32_t u = 0;
      std::memcpy(&u, value, 4);
      text += std::to_string(u);
    }
    if (size == 8) {
      float pair[2];
      std::memcpy(pair, value, 8);
      text += std::to_string(static_cast<int>(pair[0])) + ":" + std::to_string(static_cast<int>(pair[1]));
    }
    calls.push_back(text);
    return 0;
  }
  int pullRenderData(const quira::QuiraWbDecoderFrameDesc* desc, std::uint8_t* buffer, std::uint32_t* length) override {
    calls.push_back("pullRenderData " + std::to_string(desc->format) + " " + std::to_string(desc->width) + "x" +
                    std::to_string(desc->height) + " " + std::to_string(*length >= uint32_t(desc->stride) * desc->height));
    if (pullResult == 0) std::memset(buffer, fill, *length);
    return pullResult;
  }
};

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
