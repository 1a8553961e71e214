#include "quira/QzShapeMedia.h"

#include <algorithm>

namespace quira {

CQzShapeAudio::CQzShapeAudio(const shapeId& id, const std::string& pageId, std::uint64_t owner)
    : CQzShapeBase(id, pageId, owner) {
  points_.resize(2);
}

void CQzShapeAudio::getShapeInfo(QzShapeInfo& info) {
  info.type = static_cast<std::int32_t>(getType());
  CQzShapeBase::getShapeInfo(info);
}

void CQzShapeAudio::beginDraw(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  resetRegion(p);
  points_[0] = points_[1] = p;
}

void CQzShapeAudio::dragTo(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  CQzShapeBase::dragTo(p);
  points_[1] = p;
}

void CQzShapeAudio::setPoints(const std::vector<float>& list) {
  if (list.size() < 4) return;
  CQzShapeBase::setPoints(list);
}

void CQzShapeAudio::setRegion(const QzRect& view) {
  QzPoint a{std::min(view.left, view.right), std::min(view.top, view.bottom)};
  QzPoint b{std::max(view.left, view.right), std::max(view.top, view.bottom)};
  viewToPage(a);
  viewToPage(b);
  points_[0] = a;
  points_[1] = b;
  CQzShapeBase::setRegion({a.x, a.y, b.x, b.y});
}

void CQzShapeAudio::setMediaUrl(const std::string& url, const std::string& localPath) {
  if (!view_ || !view_->imageMgr) return;
  mediaUrl_ = url;
  localPath_ = localPath;
}

void CQzShapeAudio::getMediaUrl(std::string& url, std::string& localPath) {
  url = mediaUrl_;
  localPath = localPath_;
}

void CQzShapeAudio::setMediaState(bool playing, float time, bool repeat) {
  playing_ = playing;
  time_ = time;
  repeatPlay_ = repeat;
}

void CQzShapeAudio::getMediaState(bool& playing, float& time, bool& repeat) {
  playing = playing_;
  time = time_;
  repeat = repeatPlay_;
}

}  // namespace quira
