// What an engine makes its parts with: one process-wide table of factory functions, defaulting to
// the real ones. Tests replace entries (and restore the table) while no engine is being made.
#pragma once

#include <cstdint>

#include "quira/IQuiraWbController.h"
#include "quira/IQuiraWbExternalController.h"
#include "quira/IQuiraWbRender.h"

namespace quira {

class IQzShapeFactory;

struct QuiraWbEngineFactories {
  IQuiraWbController* (*createController)(QuiraWbControllerParam, QuiraImageMgr*, IQuiraCourseWare*,
                                          IQuiraWbController::Callback*) = nullptr;
  // The on-screen render over a window; a null entry means none can be made here.
  IQuiraWbRender* (*createRender)(HWND window, bool opaque, IQuiraWbRender::Callback* cb) = nullptr;
  int (*destroyRender)(IQuiraWbRender** render) = nullptr;
  IQuiraWbExternalRender* (*createExternalRender)(IQuiraWbRender::Callback* cb) = nullptr;
  // The local drawing controller; a null entry (or result) leaves the engine without one.
  IQuiraWbExternalController* (*createExternalController)() = nullptr;
  // Period of the engine's tick on the project clock.
  std::uint32_t tickIntervalMs = 1000;
};

// The table new engines read; the defaults are the real factories.
QuiraWbEngineFactories& quiraWbEngineFactories();
QuiraWbEngineFactories defaultQuiraWbEngineFactories();

// The page canvases the engine's controllers draw into: installed as the process-wide object factory
// by the first engine when none is installed. Shapes, the pages' and the controller's own (the laser
// image), come from `shapes` (borrowed; null: the drawing's CQzShapeFactory).
IQuiraWbObjectFactory* quiraWbEngineObjectFactory();
void setQuiraWbEngineShapeFactory(IQzShapeFactory* shapes);

}  // namespace quira
