// A whiteboard controller on the test doubles of its neighbours (canvases, images, helper), as the
// controller tests set it up, for the whiteboard fuzz targets. Remote cursors are shown and reported
// to a command observer, so that the cursor messages of other members reach their reader.
#pragma once

#include <memory>

#include "WbTestDoubles.h"
#include "quira/CQuiraWbControllerImpl.h"

namespace qevfuzz {

using namespace quira;

struct Whiteboard {
  Whiteboard() {
    helper.setExecutor(executor.executor());
    controller = static_cast<CQuiraWbControllerImpl*>(createQuiraWbController(param, &images, nullptr, &cb));
    if (!controller) return;
    controller->setHelper(&helper);
    controller->setCmdObserver(&observer);
    controller->setShowRemoteCursor(true);
    controller->setRenderLocal(true);
  }
  ~Whiteboard() {
    if (controller) {
      executor.runAll();
      controller->setHelper(nullptr);
      controller->setCallback(nullptr);
      controller->setCmdObserver(nullptr);
      delete static_cast<IQuiraWbController*>(controller);
    }
    helper.setExecutor(nullptr);
  }
  quira::test::TempDir tmp;
  QuiraWbControllerParam param;
  quira::test::FakeObjectFactory factory;
  quira::test::TestImageMgr images{tmp.path() / "cache"};
  quira::test::RecordingCallback cb;
  quira::test::RecordingObserver observer;
  quira::test::ManualExecutor executor;
  QuiraWbControllerHelper helper;
  CQuiraWbControllerImpl* controller = nullptr;
};

}  // namespace qevfuzz
