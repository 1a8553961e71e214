#include "quira/QzShapeImg.h"

#include <GL/glew.h>

#include <algorithm>

#include "quira/QuiraImageMgr.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QzGLShader.h"

namespace quira {

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}

// Image drawer.

CQzShapeDrawImg::CQzShapeDrawImg() = default;

CQzShapeDrawImg::~CQzShapeDrawImg() {
  if (image_ && locked_) image_->unlockData(this);
}

void CQzShapeDrawImg::setCorners(QzPoint a, QzPoint b) {
  Lock lock(mutex_);
  positions_.clear();
  left_ = std::min(a.x, b.x);
  right_ = std::max(a.x, b.x);
  top_ = std::min(a.y, b.y);
  bottom_ = std::max(a.y, b.y);
  uploaded_ = false;
}

void CQzShapeDrawImg::setImgData(std::shared_ptr<IQuiraImage> image) {
  Lock lock(mutex_);
  if (image_ && image_ != image) {
    if (locked_) image_->unlockData(this);
    image_.reset();
    locked_ = false;
  }
  if (!image) return;
  const QuiraImageInfo* desc = image->getImageInfo();
  const int format = desc ? desc->format : 0;
  const bool sized = desc && desc->width > 0 && desc->height > 0 &&
                     (desc->stride == 0 || desc->stride / 4 >= desc->width);
  if (format != 4 || !sized) {
    // The upload reads width x height RGBA pixels: anything else would be read past its end.
    QUIRA_LOG(1, "CQzShapeDrawImg::setImgData only support RGBA now " << format << ", this = " << this);
    uploaded_ = true;
    return;
  }
  if (image_ != image) locked_ = false;
  image_ = std::move(image);
  textureWidth_ = desc->width;
  textureHeight_ = desc->height;
  stride_ = desc->stride;
  QUIRA_LOG(3, "CQzShapeDrawImg::setImgData w=" << textureWidth_ << ",h=" << textureHeight_ << ", this = " << this);
  std::copy(std::begin(defaultTexCoords_), std::end(defaultTexCoords_), std::begin(quadTexCoords_));
  textureUploaded_ = false;
  uploaded_ = false;
}

bool CQzShapeDrawImg::buildQuad() {
  positions_.clear();
  addPosition(left_, bottom_);
  addPosition(right_, bottom_);
  addPosition(left_, top_);
  addPosition(right_, top_);
  return true;
}

bool CQzShapeDrawImg::prepareDraw(bool force) {
  if (!force && uploaded_) return true;
  createGLObjects();
  if (!texture_) glGenTextures(1, &texture_);
  if (!buildQuad() || positions_.size() < 12) return false;
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
  glBufferData(GL_ARRAY_BUFFER, 80, nullptr, GL_DYNAMIC_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, 48, positions_.data());
  glBufferSubData(GL_ARRAY_BUFFER, 48, 32, quadTexCoords_);
  const GLint aPos = glGetAttribLocation(program_, "aPos");
  if (aPos >= 0) {
    glVertexAttribPointer(static_cast<GLuint>(aPos), 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    glEnableVertexAttribArray(static_cast<GLuint>(aPos));
  }
  const GLint aTex = glGetAttribLocation(program_, "aTexCoord");
  if (aTex >= 0) {
    glVertexAttribPointer(static_cast<GLuint>(aTex), 2, GL_FLOAT, GL_FALSE, 8, reinterpret_cast<const void*>(48));
    glEnableVertexAttribArray(static_cast<GLuint>(aTex));
  }
  uploaded_ = true;
  return true;
}

bool CQzShapeDrawImg::prepareTexture() {
  if (textureUploaded_) return true;
  if (!image_) return false;
  std::uint8_t** data = image_->lockData(this);
  if (!data || !*data) return false;
  locked_ = true;
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  const int rowLength = stride_ > 0 ? stride_ / 4 : 0;
  if (rowLength != textureWidth_) glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, textureWidth_, textureHeight_, 0, GL_RGBA, GL_UNSIGNED_BYTE, *data);
  if (rowLength != textureWidth_) glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  textureUploaded_ = true;
  return true;
}

void CQzShapeDrawImg::draw(QzGLShader* shader) {
  Lock lock(mutex_);
  CQzShapeDrawBase::draw(shader);
  if (!prepareDraw(false)) return;
  if (!prepareTexture()) return;
  if (GLenum e = glGetError()) {
    QUIRA_LOG(1, "CQzShapeDrawImg::draw prepareTexture gl error " << e << ", this = " << this);
  }
  glBindVertexArray(vao_);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glUniform1i(glGetUniformLocation(program_, "tex"), 0);
  const float white[4] = {1, 1, 1, 1};
  glUniform4fv(glGetUniformLocation(program_, "innerColor"), 1, white);
  glUniform1i(glGetUniformLocation(program_, "type"), 2);
  glUniformMatrix4fv(glGetUniformLocation(program_, "rotMat"), 1, GL_FALSE, rotMat_);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
}

void CQzShapeDrawImg::releaseGL() {
  Lock lock(mutex_);
  if (texture_) glDeleteTextures(1, &texture_);
  texture_ = 0;
  textureUploaded_ = false;
  if (image_ && locked_) image_->unlockData(this);
  locked_ = false;
  CQzShapeDrawBase::releaseGL();
}

// Laser drawer.

void CQzShapeDrawLaserImg::setCorners(QzPoint a, QzPoint) {
  Lock lock(mutex_);
  positions_.clear();
  spotCenter_ = a;
  uploaded_ = false;
}

bool CQzShapeDrawLaserImg::buildQuad() {
  positions_.clear();
  const float scale = view_ && view_->scale != 0.f ? view_->scale : 1.f;
  const float hw = static_cast<float>(textureWidth_) / scale * 0.5f;
  const float hh = static_cast<float>(textureHeight_) / scale * 0.5f;
  addPosition(spotCenter_.x - hw, spotCenter_.y - hh);
  addPosition(spotCenter_.x + hw, spotCenter_.y - hh);
  addPosition(spotCenter_.x - hw, spotCenter_.y + hh);
  addPosition(spotCenter_.x + hw, spotCenter_.y + hh);
  return true;
}

bool CQzShapeDrawLaserImg::prepareDraw(bool force) {
  const bool ok = CQzShapeDrawImg::prepareDraw(force);
  uploaded_ = false;  // rebuilt at every draw: its page size follows the view's scale
  return ok;
}

// Image shape.

CQzShapeImg::CQzShapeImg(const shapeId& id, const std::string& pageId, std::uint64_t owner)
    : CQzShapeImg(id, pageId, owner, new CQzShapeDrawImg()) {}

CQzShapeImg::CQzShapeImg(const shapeId& id, const std::string& pageId, std::uint64_t owner,
                         CQzShapeDrawImg* drawer)
    : CQzShapeBase(id, pageId, owner) {
  points_.resize(2);
  drawer_ = drawer;
  drawer_->setNotifier(this);
}

void CQzShapeImg::getShapeInfo(QzShapeInfo& info) {
  info.type = static_cast<std::int32_t>(getType());
  CQzShapeBase::getShapeInfo(info);
}

void CQzShapeImg::beginDraw(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  resetRegion(p);
  points_[0] = points_[1] = p;
  drawer_->setCorners(p, p);
}

void CQzShapeImg::dragTo(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  CQzShapeBase::dragTo(p);
  points_[1] = p;
  drawer_->setCorners(points_[0], points_[1]);
}

void CQzShapeImg::setPoints(const std::vector<float>& list) {
  if (list.size() < 4) return;
  CQzShapeBase::setPoints(list);
  drawer_->setCorners(points_[0], points_[1]);
}

void CQzShapeImg::setRegion(const QzRect& view) {
  QzPoint a{view.left, view.top}, b{view.right, view.bottom};
  viewToPage(a);
  viewToPage(b);
  points_[0] = a;
  points_[1] = b;
  drawer_->setCorners(a, b);
  CQzShapeBase::setRegion({a.x, a.y, b.x, b.y});
}

void CQzShapeImg::setImageInfo(const QzImageInfo& image) {
  if (!view_ || !view_->imageMgr) return;
  if (image.url == url_) return;
  IQuiraImagePtr picture = view_->imageMgr->findImage(image.url);
  if (!picture) return;
  if (const QuiraImageInfo* desc = picture->getImageInfo()) imageDesc_ = *desc;
  url_ = image.url;
  host_ = image.host;
  backHost_ = image.backHost;
  drawer_->setImgData(picture);
}

void CQzShapeImg::getImageInfo(QzImageInfo& image) {
  image.url = url_;
  image.width = imageDesc_.width;
  image.height = imageDesc_.height;
  image.host = host_;
  image.backHost = backHost_;
}

void CQzShapeImg::setOwner(std::uint64_t owner) {
  if (order_ == 0) owner_ = owner;
}

bool CQzShapeImg::hitTest(const QzPoint& view) { return order_ != 0 && CQzShapeBase::hitTest(view); }

bool CQzShapeImg::isInRect(const QzRect& view) { return order_ != 0 && CQzShapeBase::isInRect(view); }

// Laser pointer image.

CQzShapeLaserImg::CQzShapeLaserImg(const shapeId& id, const std::string& pageId, std::uint64_t owner)
    : CQzShapeImg(id, pageId, owner, new CQzShapeDrawLaserImg()) {
  points_.resize(1);
}

void CQzShapeLaserImg::getShapeInfo(QzShapeInfo& info) {
  info.type = 15;
  CQzShapeBase::getShapeInfo(info);
}

void CQzShapeLaserImg::beginDraw(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  resetRegion(p);
  points_[0] = p;
  drawer_->setCorners(p, p);
}

void CQzShapeLaserImg::dragTo(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  CQzShapeBase::dragTo(p);
  points_[0] = p;
  drawer_->setCorners(p, p);
}

void CQzShapeLaserImg::setPoints(const std::vector<float>& list) {
  if (list.size() < 2) return;
  CQzShapeBase::setPoints(list);
  drawer_->setCorners(points_[0], points_[0]);
}

// Stamp.

CQzShapeStamp::CQzShapeStamp(const shapeId& id, const std::string& pageId, std::uint64_t owner)
    : CQzShapeImg(id, pageId, owner) {
  resizable_ = false;
}

void CQzShapeStamp::getShapeInfo(QzShapeInfo& info) {
  info.type = 18;
  CQzShapeBase::getShapeInfo(info);
}

QzRect CQzShapeStamp::pictureRect() const {
  const float hw = static_cast<float>(static_cast<std::uint32_t>(imageDesc_.width) >> 1);
  const float hh = static_cast<float>(static_cast<std::uint32_t>(imageDesc_.height) >> 1);
  const QzPoint c = points_[1];
  return {c.x - hw, c.y - hh, c.x + hw, c.y + hh};
}

void CQzShapeStamp::takeRegion(const QzRect& r) {
  if (!inDraw_) {
    CQzShapeBase::setRegion(r);
    return;
  }
  region_ = r;
  if (region_.left > region_.right) std::swap(region_.left, region_.right);
}

void CQzShapeStamp::layout() {
  QzRect r;
  if (resizable_) {
    r = {points_[0].x, points_[0].y, points_[1].x, points_[1].y};
  } else {
    r = pictureRect();
    takeRegion(r);
  }
  drawer_->setCorners({r.left, r.top}, {r.right, r.bottom});
}

void CQzShapeStamp::setResizable(bool resizable) {
  resizable_ = resizable;
  layout();
}

void CQzShapeStamp::beginDraw(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  resetRegion(p);
  points_[0] = points_[1] = p;
  drawer_->setCorners(p, p);
}

void CQzShapeStamp::dragTo(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  CQzShapeBase::dragTo(p);
  points_[1] = p;
  layout();
}

void CQzShapeStamp::setPoints(const std::vector<float>& list) {
  if (list.size() < 2) return;
  const QzPoint keep = points_[1];
  CQzShapeBase::setPoints(list);
  if (list.size() < 4) points_[1] = keep;
  layout();
}

void CQzShapeStamp::setRegion(const QzRect& view) {
  QzPoint a{view.left, view.top}, b{view.right, view.bottom};
  viewToPage(a);
  viewToPage(b);
  if (resizable_) {
    points_[0] = a;
    points_[1] = b;
  } else {
    points_[1] = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
  }
  drawer_->setCorners(a, b);
  CQzShapeBase::setRegion({a.x, a.y, b.x, b.y});
}

void CQzShapeStamp::setImageInfo(const QzImageInfo& image) {
  if (!view_ || !view_->imageMgr) return;
  url_ = image.url;
  IQuiraImagePtr picture = view_->imageMgr->findImage(url_);
  if (!picture) return;
  if (const QuiraImageInfo* desc = picture->getImageInfo()) imageDesc_ = *desc;
  drawer_->setImgData(picture);
  if (!resizable_) {
    takeRegion(pictureRect());
    // The drawer's corners follow the picture's size too, so that it is drawn where it is hit.
    const QzRect r = pictureRect();
    drawer_->setCorners({r.left, r.top}, {r.right, r.bottom});
  }
}

void CQzShapeStamp::draw(QzGLShader* shader) {
  if (imageDesc_.width == 0 || imageDesc_.height == 0) {
    QzImageInfo retry;
    retry.url = url_;
    inDraw_ = true;
    setImageInfo(retry);
    inDraw_ = false;
  }
  CQzShapeBase::draw(shader);
}

}  // namespace quira
