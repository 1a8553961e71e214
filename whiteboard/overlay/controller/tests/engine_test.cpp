// The engine with its real local drawing controller: the statistics line's action count and the
// undo and redo notices that reach the host only when they change.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quira::test
