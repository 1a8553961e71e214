// An engine on the real controller over model canvases, with the recording doubles installed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EngineDoubles.h"
#include "LogCapture.h"
#include "WbTestDoubles.h"
#include "quira/CQuiraWbEngineImpl.h"

namespace quira::test {

class EngineTest : public ::testing::Test {
protected:
  IQuiraWbEngine* make(std::uint32_t mode = 0, bool opaque = false, std::int32_t ratioMode = 0) {
    QuiraWbEngineParam param;
    param.wbId = "wb-1";
    param.mode = mode;
    param.opaque = opaque;
    param.ratioMode = ratioMode;
    engine = createQuiraWbEngine(&param, &images, nullptr, &sink);
    return engine;
  }
  void TearDown() override { destroyQuiraWbEngine(&engine); }
  CQuiraWbEngineImpl* impl() const { return static_cast<CQuiraWbEngineImpl*>(engine); }
  IQuiraWbController::Callback* cb() const { return impl(); }
  IQuiraWbController* ctl() const { return impl()->controller().get(); }
  void workerOff() {
    const std::uint8_t off = 0;
    ASSERT_EQ(engine->setOption(kOptionWorkerThread, &off, 1), 0);
  }
  void setRole(std::uint32_t role) { ASSERT_EQ(engine->setOption(kOptionUserRole, &role, 4), 0); }
  // Joined with option 20 off: every call below runs on the test's thread.
  void joinInline(std::uint64_t userId = 7) {
    workerOff();
    ASSERT_EQ(engine->onWhiteboardJoined(1, userId, "me"), 0);
  }

  LogCapture log{3};
  FakeObjectFactory objects;
  TempDir tmp;
  TestImageMgr images{tmp.path() / "cache"};
  EngineFactoryScope factories;
  RecordingSink sink;
  IQuiraWbEngine* engine = nullptr;
};

}  // namespace quira::test
