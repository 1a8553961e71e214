#include "quira/QzShapeBase.h"

#include <atomic>

#include <algorithm>
#include <cmath>
#include <limits>

#include "quira/QuiraLogWriter.h"

namespace quira {

CQzShapeBase::CQzShapeBase(const shapeId& id, std::string pageId, std::uint64_t owner)
    : shapeId_(id), pageId_(std::move(pageId)), owner_(owner) {}

CQzShapeBase::~CQzShapeBase() { delete drawer_; }

void CQzShapeBase::pageToView(QzPoint& p) const {
  if (view_) p = view_->pageToView(p);
}

void CQzShapeBase::viewToPage(QzPoint& p) const {
  if (view_) p = view_->viewToPage(p);
}

void CQzShapeBase::resetRegion(const QzPoint& p) {
  anchor_ = p;
  region_ = {p.x, p.y, p.x, p.y};
}

void CQzShapeBase::growRegion(const QzPoint& p) {
  region_.left = std::min(region_.left, p.x);
  region_.right = std::max(region_.right, p.x);
  region_.top = std::min(region_.top, p.y);
  region_.bottom = std::max(region_.bottom, p.y);
}

void CQzShapeBase::dragTo(const QzPoint& p) {
  region_ = {anchor_.x, anchor_.y, anchor_.x, anchor_.y};
  if (anchor_.x > p.x) region_.left = p.x;
  if (anchor_.x < p.x) region_.right = p.x;
  if (anchor_.y > p.y) region_.top = p.y;
  if (anchor_.y < p.y) region_.bottom = p.y;
}

void CQzShapeBase::reportRegion() {
  if (!view_ || !view_->sink) return;
  float rect[4] = {region_.left, region_.top, region_.right - region_.left, region_.bottom - region_.top};
  view_->sink->requestRedraw(rect);
}

void CQzShapeBase::setVisible(bool visible) {
  visible_ = visible;
  reportRegion();
}

void CQzShapeBase::setPoints(const std::vector<float>& list) {
  if (list.size() < 2 || points_.empty()) return;
  points_[0] = {list[0], list[1]};
  region_ = {list[0], list[1], list[0], list[1]};
  anchor_ = points_[0];
  const std::size_t pairs = (list.size() & ~std::size_t{1}) / 2;
  for (std::size_t i = 1; i < pairs && i < points_.size(); ++i) {
    points_[i] = {list[2 * i], list[2 * i + 1]};
    growRegion(points_[i]);
  }
}

void CQzShapeBase::getPoints(std::vector<float>& list) {
  list.clear();
  for (const QzPoint& p : points_) {
    list.push_back(p.x);
    list.push_back(p.y);
  }
}

std::uint32_t CQzShapeBase::getPointValueCount(std::uint32_t& count) {
  count = static_cast<std::uint32_t>(points_.size() * 2);
  return count;
}

void CQzShapeBase::setRegion(const QzRect& r) {
  region_ = r;
  if (region_.left > region_.right) std::swap(region_.left, region_.right);
  reportRegion();
}

void CQzShapeBase::getRegion(QzRect& r) {
  QzPoint a{region_.left, region_.top}, b{region_.right, region_.bottom};
  pageToView(a);
  pageToView(b);
  r = {a.x, a.y, b.x, b.y};
  if (r.left > r.right) std::swap(r.left, r.right);
}

QzRect CQzShapeBase::getRect() const { return region_; }

void CQzShapeBase::setRotation(std::uint32_t degrees) {
  rotation_ = degrees;
  if (drawer_) drawer_->setRotation(rotation_, rotationFlag1_, rotationFlag2_);
}

void CQzShapeBase::setRotationFlag1(bool flag) {
  rotationFlag1_ = flag;
  if (drawer_) drawer_->setRotation(rotation_, rotationFlag1_, rotationFlag2_);
}

void CQzShapeBase::setRotationFlag2(bool flag) {
  rotationFlag2_ = flag;
  if (drawer_) drawer_->setRotation(rotation_, rotationFlag1_, rotationFlag2_);
}

void CQzShapeBase::setStyle(const QzShapeStyle& style) {
  hitTolerance_ = static_cast<float>(style.lineWidth) + 3.f;
  fillType_ = style.fillType;
  if (drawer_) drawer_->setStyle(style);
}

void CQzShapeBase::getStyle(QzShapeStyle& style) {
  if (drawer_) drawer_->getStyle(style);
}

namespace {
std::atomic<std::uint64_t> gOrderEpoch{0};
}

std::uint64_t CQzShapeBase::orderEpoch() { return gOrderEpoch.load(); }

void CQzShapeBase::setOrder(std::uint32_t order, const std::string& time) {
  order_ = order;
  orderTime_ = time;
  const std::uint64_t epoch = ++gOrderEpoch;
  if (orderSets_++ == 0) firstOrderSet_ = epoch;
}

void CQzShapeBase::getOrder(std::uint32_t& order, std::string& time) {
  order = order_;
  time = orderTime_;
}

void CQzShapeBase::setViewInfo(QzViewInfo* view) {
  if (!view) return;
  view_ = view;
  if (drawer_) drawer_->setViewInfo(view);
}

void CQzShapeBase::setShapeInfo(const QzShapeInfo& info) {
  const std::uint16_t m = info.mask;
  const std::int32_t k = info.type;
  if ((m & kMaskStyle) && k != 7) setStyle(info.style());
  if (m & kMaskOrder) setOrder(static_cast<std::uint32_t>(info.order), info.orderTime);
  if (m & kMaskPoints) {
    setPoints(info.points);
    setRotation(info.rotation);
    setRotationFlag1(info.rotationFlagA != 0);
    setRotationFlag2(info.rotationFlagB != 0);
  }
  if (m & kMaskRegion) {
    QzPoint a{info.region[0], info.region[1]}, b{info.region[2], info.region[3]};
    pageToView(a);
    pageToView(b);
    setRegion({a.x, a.y, b.x, b.y});
  }
  if ((m & kMaskText) && k == 7) setTextInfo(info.text);
  if ((m & kMaskImage) && k != 7) setImageInfo(info.image);
  if (m & kMaskMedia) setMediaUrl(info.media.url, info.media.localPath);
  if (m & kMaskPlay) setMediaState(info.isPlaying, info.playTime, info.repeatPlay);
  if (m & kMaskVisible) visible_ = info.visible;
}

void CQzShapeBase::getShapeInfo(QzShapeInfo& info) {
  info.pageId = pageId_;
  info.userId = owner_;
  info.mask &= static_cast<std::uint16_t>(info.type == 7 ? ~0x42u : ~0x4u);
  const std::uint16_t m = info.mask;
  if (m & kMaskPoints) {
    getPoints(info.points);
    getRotation(info.rotation);
    bool f1 = false, f2 = false;
    getRotationFlag1(f1);
    getRotationFlag2(f2);
    info.rotationFlagA = f1;
    info.rotationFlagB = f2;
  }
  if (m & kMaskText) getTextInfo(info.text);
  if (m & kMaskStyle) {
    QzShapeStyle s = info.style();
    getStyle(s);
    info.setStyle(s);
  }
  if (m & kMaskOrder) {
    std::uint32_t order = 0;
    getOrder(order, info.orderTime);
    info.order = static_cast<std::int32_t>(order);
  }
  if (m & kMaskRegion) {
    QzRect r;
    getRegion(r);
    QzPoint a{r.left, r.top}, b{r.right, r.bottom};
    viewToPage(a);
    viewToPage(b);
    info.region = {a.x, a.y, b.x, b.y};
  }
  if (m & kMaskImage) getImageInfo(info.image);
  if (m & kMaskMedia) getMediaUrl(info.media.url, info.media.localPath);
  if (m & kMaskPlay) getMediaState(info.isPlaying, info.playTime, info.repeatPlay);
  if (m & kMaskVisible) info.visible = visible_;
}

bool CQzShapeBase::hitTest(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  return p.x >= region_.left && p.x <= region_.right && p.y >= region_.top && p.y <= region_.bottom;
}

bool CQzShapeBase::isInRect(const QzRect& view) {
  QzPoint a{view.left, view.top}, b{view.right, view.bottom};
  viewToPage(a);
  viewToPage(b);
  return region_.left >= std::min(a.x, b.x) && region_.right <= std::max(a.x, b.x) && a.y <= region_.top &&
         b.y >= region_.bottom;
}

void CQzShapeBase::remapPoint(QzPoint& p, const QzRect& r) const {
  const float w = region_.right - region_.left, h = region_.bottom - region_.top;
  p.x = std::fabs(w) <= 0.000001f ? r.left : r.left + (r.right - r.left) * (p.x - region_.left) / w;
  p.y = std::fabs(h) <= 0.000001f ? r.top : r.top + (r.bottom - r.top) * (p.y - region_.top) / h;
}

bool CQzShapeBase::isNearSegment(const QzPoint& p, const QzPoint& a, const QzPoint& b) const {
  const float t = hitTolerance_;
  if (p.x < std::min(a.x, b.x) - t || p.x > std::max(a.x, b.x) + t || p.y < std::min(a.y, b.y) - t ||
      p.y > std::max(a.y, b.y) + t) {
    return false;
  }
  const float cross = (p.x - a.x) * (b.y - a.y) - (p.y - a.y) * (b.x - a.x);
  return std::fabs(cross) <= t * std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
}

void CQzShapeBase::draw(QzGLShader* shader) {
  QUIRA_LOG(5, "CQzShapeBase::draw " << shapeId_.first << "," << shapeId_.second << ",visible=" << (visible_ ? 1 : 0)
                                     << ",rgn:" << region_.left << "," << region_.top << "," << region_.right << ","
                                     << region_.bottom << ", this = " << this);
  if (drawer_ && visible_) drawer_->draw(shader);
}

void CQzShapeBase::releaseGL() {
  if (drawer_) drawer_->releaseGL();
}

bool CQzShapeBase::isClosed() { return drawer_ ? drawer_->isClosed() : false; }

}  // namespace quira
