// The factory table of the engine and the object factory that gives its controllers real canvases.
#include <atomic>

#include "quira/CQuiraWbExternalControllerImpl.h"
#include "quira/CQuiraWbGLRenderWin.h"
#include "quira/QuiraPdfFileWin.h"
#include "quira/QuiraWbCanvas.h"
#include "quira/QuiraWbEngineFactories.h"
#include "quira/QzFtFont.h"
#include "quira/QzShapeFactory.h"

namespace quira {

namespace {

CQzShapeFactory g_drawingShapes;
std::atomic<IQzShapeFactory*> g_shapes{nullptr};

IQzShapeFactory* shapes() {
  IQzShapeFactory* f = g_shapes.load();
  return f ? f : &g_drawingShapes;
}

class EngineObjectFactory final : public IQuiraWbObjectFactory {
public:
  IQuiraWbCanvasPtr createCanvas(const std::string& pageId, const std::string& fileId, bool pdf,
                                 QuiraStampTable* stamps) override {
    if (pdf) return std::make_shared<CQuiraWbCanvasPdfImpl>(pageId, fileId, shapes(), stamps);
    return std::make_shared<CQuiraWbCanvasImpl>(pageId, fileId, shapes(), stamps);
  }
  QuiraPdfFilePtr createPdfFile(const std::string& fileId, const std::string& path, int limitWidth, int limitHeight,
                                QuiraPdfFile::Callback* cb) override {
    return QuiraPdfFilePtr(QuiraCreatePdfFile(fileId, path, limitWidth, limitHeight, cb));
  }
  // The controller's own shapes (the laser image) come from the same factory as the pages'.
  IQzShapeObjPtr createShape(const shapeId& key, const std::string& pageId, std::uint64_t owner,
                             std::uint32_t type) override {
    return IQzShapeObjPtr(shapes()->create(key, pageId, owner, type));
  }
  std::shared_ptr<QzFtFontFactory> createFontFactory() override { return std::make_shared<QzFtFontFactory>(); }
};

IQuiraWbExternalRender* makeExternalRender(IQuiraWbRender::Callback* cb) { return createQuiraWbExternalRender(cb); }

}  // namespace

QuiraWbEngineFactories defaultQuiraWbEngineFactories() {
  QuiraWbEngineFactories f;
  f.createController = &createQuiraWbController;
  // Until the editing side installs its overlay factory, the window render fails cleanly (-3).
  f.createRender = &createQuiraWbRender;
  f.destroyRender = &destroyQuiraWbRender;
  f.createExternalRender = &makeExternalRender;
  f.createExternalController = &createQuiraWbExternalController;
  f.tickIntervalMs = 1000;
  return f;
}

QuiraWbEngineFactories& quiraWbEngineFactories() {
  static QuiraWbEngineFactories table = defaultQuiraWbEngineFactories();
  return table;
}

IQuiraWbObjectFactory* quiraWbEngineObjectFactory() {
  static EngineObjectFactory factory;
  return &factory;
}

void setQuiraWbEngineShapeFactory(IQzShapeFactory* factory) { g_shapes.store(factory); }

}  // namespace quira
