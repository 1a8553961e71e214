// Audio (type 17) and video (type 16): a clip's rectangle, address and player state for the media
// views; they paint nothing on the page.
#pragma once

#include "quira/QzShapeBase.h"

namespace quira {

class CQzShapeAudio : public CQzShapeBase {
public:
  CQzShapeAudio(const shapeId& id, const std::string& pageId, std::uint64_t owner);
  using CQzShapeBase::getType;
  std::uint32_t getType() const override { return 17; }
  void getShapeInfo(QzShapeInfo& info) override;
  void beginDraw(const QzPoint& view) override;
  void dragTo(const QzPoint& view) override;
  void setPoints(const std::vector<float>& list) override;
  void setRegion(const QzRect& view) override;
  void setMediaUrl(const std::string& url, const std::string& localPath) override;
  void getMediaUrl(std::string& url, std::string& localPath) override;
  void setMediaState(bool playing, float time, bool repeat) override;
  void getMediaState(bool& playing, float& time, bool& repeat) override;

protected:
  bool repeatPlay_ = false;
  bool playing_ = false;
  float time_ = 0.f;
  std::string mediaUrl_;
  std::string localPath_;
};

class CQzShapeVideo : public CQzShapeAudio {
public:
  using CQzShapeAudio::CQzShapeAudio;
  using CQzShapeBase::getType;
  std::uint32_t getType() const override { return 16; }
};

}  // namespace quira
