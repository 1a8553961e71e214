// Polyline (type 11) and polygon (type 12): chains built vertex by vertex with a floating last
// vertex; the polygon snaps shut on its first vertex and fills by the even-odd rule in stencil bit
// 0x80, leaving the low seven bits to the erasers.
#pragma once

#include "quira/QzShapeLine.h"

namespace quira {

class CQzShapeDrawPolyline : public CQzShapeDrawLine {
public:
  void addPoint(QzPoint p) override;
  virtual void beginPath(QzPoint p);
  virtual void moveLastPoint(QzPoint p);
};

class CQzShapeDrawPolygon : public CQzShapeDrawPolyline {
public:
  void addPoint(QzPoint p) override;
  void beginPath(QzPoint p) override;
  void moveLastPoint(QzPoint p) override;
  void setStyle(const QzShapeStyle& style) override;
  void draw(QzGLShader* shader) override;
  // The vertices by fill type; false without any. No GL.
  bool buildPolygon();
  std::size_t outlineVertexCount() const { return partVertexCount_; }

private:
  bool closesBack() const;
};

class CQzShapePolyline : public CQzShapeBase {
public:
  CQzShapePolyline(const shapeId& id, const std::string& pageId, std::uint64_t owner);
  using CQzShapeBase::getType;
  std::uint32_t getType() const override { return 11; }
  void getShapeInfo(QzShapeInfo& info) override;
  void beginDraw(const QzPoint& view) override;
  void addPoint(const QzPoint& view) override;
  void dragTo(const QzPoint& view) override;
  void setPoints(const std::vector<float>& list) override;
  void setRegion(const QzRect& view) override;
  bool hitTest(const QzPoint& view) override;
  const QzRect& committedRegion() const { return committedRegion_; }
  CQzShapeDrawPolyline* chainDrawer() const { return static_cast<CQzShapeDrawPolyline*>(drawer_); }

protected:
  CQzShapePolyline(const shapeId& id, const std::string& pageId, std::uint64_t owner, CQzShapeDrawPolyline* drawer);
  virtual void snap(QzPoint&) const {}
  bool nearChain(const QzPoint& page) const;
  static void extend(QzRect& r, const QzPoint& p);

  QzRect committedRegion_{};
};

class CQzShapePolygon : public CQzShapePolyline {
public:
  CQzShapePolygon(const shapeId& id, const std::string& pageId, std::uint64_t owner);
  using CQzShapeBase::getType;
  std::uint32_t getType() const override { return 12; }
  bool hitTest(const QzPoint& view) override;

protected:
  void snap(QzPoint& p) const override;
};

}  // namespace quira
