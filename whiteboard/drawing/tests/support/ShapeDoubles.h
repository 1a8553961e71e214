// Shape doubles for canvas tests: a two-corner shape of any type number whose drawer fills its
// rectangle with the real drawer base, and a factory that makes them for a set of types.
#pragma once

#include <atomic>
#include <set>

#include "quira/QuiraWbCanvas.h"
#include "quira/QzShapeBase.h"

namespace quira::test {

class RectDrawer : public CQzShapeDrawBase {
public:
  void setCorners(QzPoint a, QzPoint b) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    moveTo(a);
    lineTo({b.x, a.y});
    lineTo(b);
    lineTo({a.x, b.y});
    closePath();
    uploaded_ = false;
  }
  void draw(QzGLShader* shader) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    CQzShapeDrawBase::draw(shader);
    ++draws;
    drawStrokeAndFill("RectDrawer");
  }
  bool buildVertices() override {
    flattenPath();
    return buildGeometry();
  }
  std::atomic<int> draws{0};
};

class DoubleShape : public CQzShapeBase {
public:
  DoubleShape(const shapeId& id, const std::string& page, std::uint64_t owner, std::uint32_t type)
      : CQzShapeBase(id, page, owner), type_(type) {
    points_.resize(2);
    drawer_ = new RectDrawer();
    drawer_->setNotifier(this);
  }
  using CQzShapeBase::getType;
  std::uint32_t getType() const override { return type_; }
  void setPoints(const std::vector<float>& list) override {
    CQzShapeBase::setPoints(list);
    drawer_->setCorners(points_[0], points_[1]);
  }
  void getShapeInfo(QzShapeInfo& info) override {
    info.type = static_cast<std::int32_t>(type_);
    CQzShapeBase::getShapeInfo(info);
  }
  void setImageInfo(const QzImageInfo& image) override { imageUrl = image.url; }
  void setOwner(std::uint64_t owner) override { ownerSet = owner; }
  int draws() const { return static_cast<RectDrawer*>(drawer_)->draws; }

  std::string imageUrl;
  std::uint64_t ownerSet = 0;

private:
  std::uint32_t type_;
};

class DoubleFactory : public IQzShapeFactory {
public:
  IQzShapeObj* create(const shapeId& id, const std::string& page, std::uint64_t owner, std::uint32_t type) override {
    ++calls;
    if (refuse || type == 0 || type == 1 || type == 8 || type > 18) return nullptr;
    return new DoubleShape(id, page, owner, type);
  }
  int calls = 0;
  bool refuse = false;
};

// A record that places a double between two corners.
inline QzShapeInfo rectRecord(std::int32_t type, float l, float t, float r, float b, const float rgba[4],
                              std::int32_t order = 2, const std::string& time = "2026-01-01T00:00:00.000Z") {
  QzShapeInfo info;
  info.type = type;
  info.points = {l, t, r, b};
  info.fillType = 2;
  info.lineWidth = 1;
  info.fillColor = {rgba[0], rgba[1], rgba[2], rgba[3]};
  info.lineColor = info.fillColor;
  info.order = order;
  info.orderTime = time;
  info.visible = true;
  info.mask = kMaskPoints | kMaskStyle | kMaskOrder | kMaskVisible;
  return info;
}

}  // namespace quira::test
