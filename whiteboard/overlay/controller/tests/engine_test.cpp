// The engine with its real local drawing controller: the statistics line's action count and the
// undo and redo notices that reach the host only when they change.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "EngineDoubles.h"
#include "LogCapture.h"
#include "WbTestDoubles.h"
#include "quira/CQuiraWbEngineImpl.h"
#include "quira/CQuiraWbExternalControllerImpl.h"
#include "win32/clock.h"

namespace quira::test {
namespace {

TEST(ExternalInEngine, StatisticsAndHistoryNotices) {
  qev::win32::clock::ManualScope manual;
  LogCapture log{3};
  TempDir tmp;
  TestImageMgr images{tmp.path() / "cache"};
  RecordingSink sink;
  QuiraWbEngineParam param;
  param.wbId = "wb-1";
  IQuiraWbEngine* engine = createQuiraWbEngine(&param, &images, nullptr, &sink);
  ASSERT_NE(engine, nullptr);
  IQuiraWbExternalController* out = nullptr;
  ASSERT_EQ(engine->getWbExternalController(&out), 0);
  auto* ext = dynamic_cast<CQuiraWbExternalControllerImpl*>(out);
  ASSERT_NE(ext, nullptr) << "the engine makes the real controller";
  ASSERT_EQ(engine->onWhiteboardJoined(1, 7, "me"), 0);
  ASSERT_EQ(engine->setWhiteboardViewSize(QzSize{1280.f, 720.f}), 0);
  flushWorker(engine);

  auto draw = [&](float x) {
    ASSERT_TRUE(ext->beginShape(4, {x, 10}));
    EXPECT_EQ(ext->continueShape({x + 40, 50}, false), 0);  // from the host thread: posted
    EXPECT_EQ(ext->endShape({x + 40, 50}), 0);
    flushWorker(engine);
  };
  draw(10);
  draw(100);
  EXPECT_EQ(sink.named("onWhiteboardUndoChanged").size(), 1u) << "two recordings, one change";
  EXPECT_EQ(sink.count("onWhiteboardRedoChanged"), 0);
  EXPECT_EQ(ext->undo(), 0);
  flushWorker(engine);
  EXPECT_EQ(sink.count("onWhiteboardUndoChanged"), 1) << "still something to undo";
  ASSERT_EQ(sink.count("onWhiteboardRedoChanged"), 1);
  EXPECT_EQ(sink.named("onWhiteboardRedoChanged")[0].args, "1");
  EXPECT_EQ(ext->undo(), 0);
  flushWorker(engine);
  EXPECT_EQ(sink.count("onWhiteboardUndoChanged"), 2);

  const std::uint32_t actions = ext->getModifyCount();
  EXPECT_GE(actions, 4u);
  for (int i = 0; i < 5; ++i) {
    qev::win32::clock::advanceMs(1000);
    flushWorker(engine);
  }
  std::string line;
  for (const auto& l : log.lines())
    if (l.find("WbStats:") != std::string::npos) line = l;
  EXPECT_NE(line.find(",actionCnt=" + std::to_string(actions) + ","), std::string::npos) << line;
  destroyQuiraWbEngine(&engine);
}

// The controller hops its calls to the engine's worker. A call made while the engine is destroyed,
// once the worker's loop has ended for good, runs on its caller's thread instead of being queued to
// that loop and lost. The call is made from the worker's last log line, which the destruction waits for.
TEST(ExternalInEngine, ACallWhileTheEngineIsDestroyedIsNotLost) {
  LogCapture quiet{3};
  TempDir tmp;
  TestImageMgr images{tmp.path() / "cache"};
  RecordingSink sink;
  QuiraWbEngineParam param;
  param.wbId = "wb-1";
  IQuiraWbEngine* engine = createQuiraWbEngine(&param, &images, nullptr, &sink);
  ASSERT_NE(engine, nullptr);
  IQuiraWbExternalController* out = nullptr;
  ASSERT_EQ(engine->getWbExternalController(&out), 0);
  auto* ext = dynamic_cast<CQuiraWbExternalControllerImpl*>(out);
  ASSERT_NE(ext, nullptr);

  struct AtWorkerExit : IQuiraLogSink {
    void onLog(int, int, const char* text) override {
      if (!std::strstr(text, "CQuiraWbEngineImpl work thread exit...")) return;
      // From another thread, as the host's or the overlay's calls come.
      std::thread other([this] {
        before = ext->getModifyCount();
        result = ext->undo();
        after = ext->getModifyCount();
      });
      other.join();
      ran = true;
    }
    CQuiraWbExternalControllerImpl* ext = nullptr;
    std::uint32_t before = 0, after = 0;
    int result = -1;
    bool ran = false;
  } atExit;
  atExit.ext = ext;
  setSink(&atExit);
  destroyQuiraWbEngine(&engine);
  setSink(&quiet);
  ASSERT_TRUE(atExit.ran);
  EXPECT_EQ(atExit.result, 0);
  EXPECT_EQ(atExit.after, atExit.before + 1) << "the undo ran (it counts as a modification)";
}

}  // namespace
}  // namespace quira::test
