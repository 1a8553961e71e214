// The factory table of the engine and the object factory that gives its controllers real canvases.
#include <atomic>

#include "quira/QuiraWbCanvas.h"
#include "quira/QuiraWbEngineFactories.h"
#include "quira/QzShapeArc.h"
#include "quira/QzShapeArrow.h"
#include "quira/QzShapeLine.h"
#include "quira/QzShapeMedia.h"
#include "quira/QzShapePath.h"
#include "quira/QzShapePolyline.h"

namespace quira {

namespace {

// The shape types the drawing has so far; the drawing's own factory replaces this one when it lands.
class EngineShapeFactory final : public IQzShapeFactory {
public:
  IQzShapeObj* create(const shapeId& id, const std::string& page, std::uint64_t owner, std::uint32_t type) override {
    switch (type) {
      case 2: return new CQzShapePath(id, page, owner);
      case 3: return new CQzShapeLine(id, page, owner);
      case 4: return new CQzShapeRect(id, page, owner);
      case 5: return new CQzShapeEllipse(id, page, owner);
      case 9: return new CQzShapeEraser(id, page, owner);
      case 10: return new CQzShapeArrow(id, page, owner);
      case 11: return new CQzShapePolyline(id, page, owner);
      case 12: return new CQzShapePolygon(id, page, owner);
      case 13: return new CQzShapeArc(id, page, owner);
      case 14: return new CQzShapeCurve(id, page, owner);
      case 16: return new CQzShapeVideo(id, page, owner);
      case 17: return new CQzShapeAudio(id, page, owner);
      default: return nullptr;
    }
  }
};

EngineShapeFactory g_builtShapes;
std::atomic<IQzShapeFactory*> g_shapes{nullptr};

IQzShapeFactory* shapes() {
  IQzShapeFactory* f = g_shapes.load();
  return f ? f : &g_builtShapes;
}

class EngineObjectFactory final : public IQuiraWbObjectFactory {
public:
  IQuiraWbCanvasPtr createCanvas(const std::string& pageId, const std::string& fileId, bool pdf,
                                 QuiraStampTable* stamps) override {
    if (pdf) return std::make_shared<CQuiraWbCanvasPdfImpl>(pageId, fileId, shapes(), stamps);
    return std::make_shared<CQuiraWbCanvasImpl>(pageId, fileId, shapes(), stamps);
  }
  // PDF documents come with the I/O side.
  QuiraPdfFilePtr createPdfFile(const std::string&, const std::string&, int, int, QuiraPdfFile::Callback*) override {
    return nullptr;
  }
};

IQuiraWbExternalRender* makeExternalRender(IQuiraWbRender::Callback* cb) { return createQuiraWbExternalRender(cb); }

}  // namespace

QuiraWbEngineFactories defaultQuiraWbEngineFactories() {
  QuiraWbEngineFactories f;
  f.createController = &createQuiraWbController;
  f.createExternalRender = &makeExternalRender;
  // The window render and the local drawing controller are not part of this build yet.
  f.createRender = nullptr;
  f.destroyRender = nullptr;
  f.createExternalController = nullptr;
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
