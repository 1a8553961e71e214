// Laser pointers (drawn on the board, one shape per user) and remote cursors (kept and reported to
// the command observer, which paints them). These are the most frequent messages: not logged.
#include "LaserImage.h"
#include "WbJson.h"
#include "quira/CQuiraWbControllerImpl.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"
#include "quira/QuiraWireNames.h"

namespace quira {

using wbjson::json;

namespace {
const char* const kLaserImage = "qzlaser";
}

IQzShapeObjPtr CQuiraWbControllerImpl::getLaserShapeObj(std::uint64_t userId) {
  if (userId == 0) userId = userId_;
  IQuiraImagePtr image = imageMgr_ ? imageMgr_->findImage(kLaserImage) : nullptr;
  if (!image && imageMgr_) {
    imageMgr_->addImageFromMem(kLaserImage, kLaserPng, static_cast<int>(sizeof kLaserPng));
    image = imageMgr_->findImage(kLaserImage);
  }
  if (!image) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::getLaserShapeObj create qzlaser image failed" << ", this = " << this);
    return nullptr;
  }
  const shapeId key{userId, 0};
  {
    std::lock_guard<std::recursive_mutex> lock(shapesMutex_);
    if (auto it = shapes_.find(key); it != shapes_.end()) return it->second;
    if (userId != userId_ && shapes_.size() >= kMaxRemotePointers) {
      QUIRA_LOG(2, "CQuiraWbControllerImpl::getLaserShapeObj too many laser pointers, user " << userId
                       << " refused, this = " << this);
      return nullptr;
    }
  }
  IQuiraWbObjectFactory* factory = getQuiraWbObjectFactory();
  IQzShapeObjPtr shape = factory ? factory->createShape(key, "", userId, 15) : nullptr;
  if (!shape) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::getLaserShapeObj create failed" << ", this = " << this);
    return nullptr;
  }
  shape->setState(3, formatIsoTime(true));
  shape->setImageDesc(kLaserImage, image->getImageInfo()->width, image->getImageInfo()->height);
  std::lock_guard<std::recursive_mutex> lock(shapesMutex_);
  shapes_[key] = shape;
  return shape;
}

void CQuiraWbControllerImpl::dropLaserShape(std::uint64_t userId) {
  if (userId == 0) userId = userId_;
  std::lock_guard<std::recursive_mutex> lock(shapesMutex_);
  shapes_.erase(shapeId{userId, 0});
}

void CQuiraWbControllerImpl::removeLaserPointer(std::uint64_t userId) {
  if (userId == 0) userId = userId_;
  dropLaserShape(userId);
  if (userId == userId_) sendClearResource(0, "laserPointer", std::to_string(userId_) + "-laserPointer");
}

std::string CQuiraWbControllerImpl::toLaserJson(const QzPoint& p) {
  try {
    json msg{{"cmd", "resource"},
             {"userId", std::to_string(userId_)},
             {"name", userName_},
             {"nodeId", std::to_string(nid_.load())},
             {"resourceId", std::to_string(userId_) + "-laserPointer"},
             {"resourceType", "laserPointer"},
             {"resource", json{{"x", p.x}, {"y", p.y}}}};
    return wbjson::dump(msg);
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::toLaserJson exception " << e.what() << ", this = " << this);
    return std::string();
  }
}

void CQuiraWbControllerImpl::sendLaserResourceInfo(float x, float y) {
  requestRedraw();
  QzPoint p{x, y};
  vision_.screenToDoc(p);
  const std::string text = toLaserJson(p);
  if (!text.empty()) sendToEngine(text, 0, false);
}

void CQuiraWbControllerImpl::onRecvLaser(const std::string& id, const json& body) {
  const std::uint64_t user = wbjson::decimal(id);
  const float x = wbjson::f32(body.at("x"));
  const float y = wbjson::f32(body.at("y"));
  if (IQzShapeObjPtr shape = getLaserShapeObj(user)) shape->setPoints({x, y});
  requestRedraw();
}

int CQuiraWbControllerImpl::sendCursorResourceInfo(int type, float x, float y, const QzColor& color) {
  QzPoint p{x, y};
  vision_.screenToDoc(p);
  try {
    json msg{{"cmd", "resource"},
             {"userId", std::to_string(userId_)},
             {"name", userName_},
             {"nodeId", std::to_string(nid_.load())},
             {"resourceId", std::to_string(userId_) + "-cursor"},
             {"resourceType", "cursor"},
             {"resource", json{{"x", p.x}, {"y", p.y}, {"color", colorToUint32(color)}, {"type", drawTypeToString(type)}}}};
    return sendToEngine(wbjson::dump(msg), 0, false);
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::sendCursorResourceInfo exception " << e.what() << ", this = " << this);
    return -1;
  }
}

int CQuiraWbControllerImpl::clearCursorResource() {
  return sendClearResource(0, "cursor", std::to_string(userId_) + "-cursor");
}

void CQuiraWbControllerImpl::onRecvCursor(const std::string& id, const json& body) {
  if (!showRemoteCursor_) return;
  const std::uint64_t user = wbjson::decimal(id);
  const json& colorJson = body.at("color");
  if (!colorJson.is_number()) throw std::invalid_argument("color must be a number");
  // The low 32 bits of any number; a float past 64 bits throws.
  const std::uint32_t packed = wbjson::u32(colorJson);
  QzPoint p{wbjson::f32(body.at("x")), wbjson::f32(body.at("y"))};
  const std::int32_t type = stringToDrawType(wbjson::str(body.at("type")));
  vision_.docToScreen(p);
  bool report = renderLocal_;
  std::uint64_t sharer = 0;
  if (!report && parseShareAnnotationId(workPath_, sharer)) report = user != sharer;
  RemoteCursor cursor{user, nameOf(user), type, p.x, p.y, uint32ToColor(packed)};
  bool added = false;
  {
    std::lock_guard<std::mutex> lock(remoteCursorsMutex_);
    auto it = remoteCursors_.find(user);
    added = it == remoteCursors_.end();
    if (added && remoteCursors_.size() >= kMaxRemotePointers) {
      QUIRA_LOG(2, "CQuiraWbControllerImpl::onRecvCursor too many cursors, user " << user << " refused, this = "
                                                                                   << this);
      return;
    }
    if (added) remoteCursors_.emplace(user, cursor);
    else it->second = cursor;
  }
  if (!report) return;
  std::lock_guard<std::mutex> lock(cmdObserverMutex_);
  if (!cmdObserver_) return;
  if (added) cmdObserver_->onCursorAdded(cursor);
  else cmdObserver_->onCursorUpdated(cursor);
}

}  // namespace quira
