// The object factory the drawing tests install: real page canvases over the system shape factory;
// no PDF files (the I/O side makes those). Installs itself for the controllers made while it lives.
#pragma once

#include "quira/QzShapeFactory.h"
#include "quira/QuiraWbCanvas.h"

namespace quira::test {

class DrawingObjectFactory : public IQuiraWbObjectFactory {
public:
  DrawingObjectFactory() { setQuiraWbObjectFactory(this); }
  ~DrawingObjectFactory() override { setQuiraWbObjectFactory(nullptr); }
  IQuiraWbCanvasPtr createCanvas(const std::string& pageId, const std::string& fileId, bool pdf,
                                 QuiraStampTable* stamps) override {
    if (pdf) return std::make_shared<CQuiraWbCanvasPdfImpl>(pageId, fileId, &shapes, stamps);
    return std::make_shared<CQuiraWbCanvasImpl>(pageId, fileId, &shapes, stamps);
  }
  QuiraPdfFilePtr createPdfFile(const std::string&, const std::string&, int, int, QuiraPdfFile::Callback*) override {
    return nullptr;
  }
  IQzShapeObjPtr createShape(const shapeId& key, const std::string& pageId, std::uint64_t owner,
                             std::uint32_t type) override {
    return IQzShapeObjPtr(shapes.create(key, pageId, owner, type));
  }
  CQzShapeFactory shapes;
};

}  // namespace quira::test
