// The arrow (type 10): a line whose drawer makes a filled equilateral head at the end point and a
// body shortened to the head's base.
#pragma once

#include "quira/QzShapeLine.h"

namespace quira {

class CQzShapeDrawArrow : public CQzShapeDrawLine {
public:
  void setCorners(QzPoint a, QzPoint b) override;
  void draw(QzGLShader* shader) override;
  // Builds the head and body vertices; false without geometry. No GL.
  bool buildArrow();

private:
  bool prepareDraw(bool force);
};

class CQzShapeArrow : public CQzShapeLine {
public:
  CQzShapeArrow(const shapeId& id, const std::string& pageId, std::uint64_t owner);
  using CQzShapeBase::getType;
  std::uint32_t getType() const override { return 10; }
};

}  // namespace quira
