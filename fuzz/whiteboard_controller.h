// A whiteboard controller on the test doubles of its neighbours (canvases, images, helper), as the
// controller tests set it up, for the whiteboard fuzz targets.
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
    if (controller) controller->setHelper(&helper);
  }
  ~Whiteboard() {
    if (controller) {
      executor.runAll();
      controller->setHelper(nullptr);
      controller->setCallback(nullptr);
      delete static_cast<IQuiraWbController*>(controller);
    }
    helper.setExecutor(nullptr);
  }
  quira::test::TempDir tmp;
  QuiraWbControllerParam param;
  quira::test::FakeObjectFactory factory;
  quira::test::TestImageMgr images{tmp.path() / "cache"};
  quira::test::RecordingCallback cb;
  quira::test::ManualExecutor executor;
  QuiraWbControllerHelper helper;
  CQuiraWbControllerImpl* controller = nullptr;
};

}  // namespace qevfuzz
