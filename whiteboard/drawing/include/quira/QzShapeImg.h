// Picture shapes: the image (type 6, also a page's background), the laser pointer image (15) and the
// stamp (18). Pictures come from the image manager; a drawer stays registered as the picture's holder
// from its first upload until it takes another picture, releases its GL objects or goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "quira/QzShapeBase.h"

namespace quira {

class CQzShapeDrawImg : public CQzShapeDrawBase {
public:
  CQzShapeDrawImg();
  ~CQzShapeDrawImg() override;

  void draw(QzGLShader* shader) override;
  void releaseGL() override;
  void setCorners(QzPoint a, QzPoint b) override;
  // Only RGBA (format 4) pictures are taken; any other is refused and not held.
  void setImgData(std::shared_ptr<IQuiraImage> image) override;
  virtual bool buildQuad();
  virtual bool prepareDraw(bool force);

  // Read access for the shapes and tests.
  std::uint32_t texture() const { return texture_; }
  bool hasImage() const { return image_ != nullptr; }
  int textureWidth() const { return textureWidth_; }
  int textureHeight() const { return textureHeight_; }
  QzRect quad() const { return {left_, top_, right_, bottom_}; }

protected:
  // false: nothing to draw (no picture or no pixels).
  bool prepareTexture();

  float defaultTexCoords_[8] = {0, 1, 1, 1, 0, 0, 1, 0};
  float quadTexCoords_[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  std::shared_ptr<IQuiraImage> image_;
  bool locked_ = false;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  int stride_ = 0;
  float left_ = 0, bottom_ = 0, right_ = 0, top_ = 0;
  std::uint32_t texture_ = 0;
  bool textureUploaded_ = false;
};

// Drawn at the picture's own pixel size around one spot, whatever the view's scale.
class CQzShapeDrawLaserImg : public CQzShapeDrawImg {
public:
  void setCorners(QzPoint a, QzPoint b) override;
  bool buildQuad() override;
  bool prepareDraw(bool force) override;

protected:
  QzPoint spotCenter_{};
};

class CQzShapeImg : public CQzShapeBase {
public:
  CQzShapeImg(const shapeId& id, const std::string& pageId, std::uint64_t owner);
  using CQzShapeBase::getType;
  std::uint32_t getType() const override { return 6; }
  void getShapeInfo(QzShapeInfo& info) override;
  void beginDraw(const QzPoint& view) override;
  void dragTo(const QzPoint& view) override;
  void setPoints(const std::vector<float>& list) override;
  void setRegion(const QzRect& view) override;
  void setImageInfo(const QzImageInfo& image) override;
  void getImageInfo(QzImageInfo& image) override;
  void setOwner(std::uint64_t owner) override;
  bool hitTest(const QzPoint& view) override;
  bool isInRect(const QzRect& view) override;
  void getPictureSize(std::int32_t& w, std::int32_t& h) const override {
    w = imageDesc_.width;
    h = imageDesc_.height;
  }

  const std::string& url() const { return url_; }

protected:
  // For the derived shapes, which bring their own drawer.
  CQzShapeImg(const shapeId& id, const std::string& pageId, std::uint64_t owner, CQzShapeDrawImg* drawer);

  QuiraImageInfo imageDesc_{0, 0, 0, 0};
  std::string url_;
  std::string host_;
  std::string backHost_;
};

class CQzShapeLaserImg : public CQzShapeImg {
public:
  CQzShapeLaserImg(const shapeId& id, const std::string& pageId, std::uint64_t owner);
  using CQzShapeBase::getType;
  std::uint32_t getType() const override { return 15; }
  void getShapeInfo(QzShapeInfo& info) override;
  void beginDraw(const QzPoint& view) override;
  void dragTo(const QzPoint& view) override;
  void setPoints(const std::vector<float>& list) override;
};

// A fixed-size stamp keeps its picture's size centred on its second point; a resizable one is
// stretched between its two points. A stamp without its picture asks for it again at every draw.
class CQzShapeStamp : public CQzShapeImg {
public:
  CQzShapeStamp(const shapeId& id, const std::string& pageId, std::uint64_t owner);
  using CQzShapeBase::getType;
  std::uint32_t getType() const override { return 18; }
  void getShapeInfo(QzShapeInfo& info) override;
  void setResizable(bool resizable) override;
  void beginDraw(const QzPoint& view) override;
  void dragTo(const QzPoint& view) override;
  void setPoints(const std::vector<float>& list) override;
  void setRegion(const QzRect& view) override;
  void setImageInfo(const QzImageInfo& image) override;
  void draw(QzGLShader* shader) override;

private:
  void layout();
  QzRect pictureRect() const;
  // Inside a draw the region is updated without a report: the pass under way draws the picture
  // already, and the sink's lock may be the one the render pass holds.
  void takeRegion(const QzRect& pageRect);
  bool inDraw_ = false;
};

}  // namespace quira
