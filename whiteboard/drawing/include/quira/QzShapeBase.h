// What all shapes share: identity, page, owner, points and region in page coordinates, flags,
// order, rotation, the page's view record and the owned drawer. No lock: the canvas serialises the
// calls on a page; the drawer guards its own geometry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quira/QuiraNeighbours.h"
#include "quira/QzShapeDrawBase.h"
#include "quira/QzViewInfo.h"

namespace quira {

class CQzShapeBase : public IQzShapeObj, public CQzShapeDrawNotifier {
public:
  CQzShapeBase(const shapeId& id, std::string pageId, std::uint64_t owner);
  ~CQzShapeBase() override;

  void setShapeId(const shapeId& id) override { shapeId_ = id; }
  shapeId getShapeId() const override { return shapeId_; }
  std::string getPageId() const override { return pageId_; }
  void setOwner(std::uint64_t) override {}
  std::uint64_t getOwner() const override { return owner_; }
  void setVisible(bool visible) override;
  bool isVisible() const override { return visible_; }
  void setFinished(bool finished) override { finished_ = finished; }
  bool isFinished() const override { return finished_; }
  void setResizable(bool resizable) override { resizable_ = resizable; }
  bool isResizable() const override { return resizable_; }
  void beginDraw(const QzPoint& p) override { resetRegion(p); }
  void dragTo(const QzPoint& p) override;
  void addPoint(const QzPoint& p) override { growRegion(p); }
  void setPoints(const std::vector<float>& list) override;
  void getPoints(std::vector<float>& list) override;
  std::uint32_t getPointValueCount(std::uint32_t& count) override;
  void setRegion(const QzRect& r) override;
  void getRegion(QzRect& r) override;
  void setRotation(std::uint32_t degrees) override;
  void getRotation(std::uint32_t& degrees) override { degrees = rotation_; }
  void setRotationFlag1(bool flag) override;
  void getRotationFlag1(bool& flag) override { flag = rotationFlag1_; }
  void setRotationFlag2(bool flag) override;
  void getRotationFlag2(bool& flag) override { flag = rotationFlag2_; }
  void setShapeInfo(const QzShapeInfo& info) override;
  void getShapeInfo(QzShapeInfo& info) override;
  void setStyle(const QzShapeStyle& style) override;
  void getStyle(QzShapeStyle& style) override;
  void setOrder(std::uint32_t order, const std::string& time) override;
  void getOrder(std::uint32_t& order, std::string& time) override;
  // Every setOrder of any shape counts once in the order epoch; a shape knows the epoch of its first
  // setOrder and how many it had, so that a canvas can tell whether any order changed but its own.
  static std::uint64_t orderEpoch();
  std::uint64_t firstOrderSet() const { return firstOrderSet_; }
  std::uint64_t orderSets() const { return orderSets_; }
  using IQzShapeObj::getType;
  std::uint32_t getType() const override { return 1; }
  void setViewInfo(QzViewInfo* view) override;
  bool hitTest(const QzPoint& view) override;
  bool isInRect(const QzRect& view) override;
  bool hitTestRegion(const QzPoint& view) override { return hitTest(view); }
  void draw(QzGLShader* shader) override;
  void releaseGL() override;
  bool isClosed() override;

  void setStampInfo(const QuiraStampInfo&) override {}
  void setMediaSource(const std::string& url, const std::string& localPath) override { setMediaUrl(url, localPath); }
  QzRect getRect() const override;

  void onDrawnRect(const QzRect& rect) override { drawnRect_ = rect; }

  // Helpers for the concrete shapes.
  void pageToView(QzPoint& p) const;
  void viewToPage(QzPoint& p) const;
  void growRegion(const QzPoint& p);
  void resetRegion(const QzPoint& p);
  void reportRegion();
  void remapPoint(QzPoint& p, const QzRect& r) const;
  bool isNearSegment(const QzPoint& p, const QzPoint& a, const QzPoint& b) const;

  // Read access for the tests and the canvas.
  const std::vector<QzPoint>& points() const { return points_; }
  const QzRect& region() const { return region_; }
  float hitTolerance() const { return hitTolerance_; }
  std::uint32_t fillTypeOf() const { return fillType_; }
  CQzShapeDrawBase* drawer() const { return drawer_; }

protected:
  std::vector<QzPoint> points_;
  QzPoint anchor_{};
  QzRect region_{};
  QzRect drawnRect_{};
  CQzShapeDrawBase* drawer_ = nullptr;
  std::uint32_t order_ = 0;
  std::string orderTime_;
  std::uint64_t firstOrderSet_ = 0;
  std::uint64_t orderSets_ = 0;
  shapeId shapeId_;
  std::string pageId_;
  std::uint64_t owner_;
  QzViewInfo* view_ = nullptr;
  bool visible_ = true;
  bool finished_ = false;
  bool resizable_ = true;
  float hitTolerance_ = 0.f;
  std::uint32_t fillType_ = 1;
  std::uint32_t rotation_ = 0;
  bool rotationFlag1_ = false;
  bool rotationFlag2_ = false;
};

}  // namespace quira
