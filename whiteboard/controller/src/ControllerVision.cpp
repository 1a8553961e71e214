// View sharing and following: the "vision" and "pageVision" resources and the stored view text.
#include "WbJson.h"
#include "quira/CQuiraWbControllerImpl.h"
#include "quira/QuiraLogWriter.h"

namespace quira {

using wbjson::json;

namespace {
bool validRect(const QuiraVisionRect& r) { return r.width > 0.f && r.height > 0.f; }
}  // namespace

int CQuiraWbControllerImpl::startVisionShare() {
  QUIRA_LOG(3, "CQuiraWbControllerImpl::startVisionShare" << ", this = " << this);
  visionState_ = 1;
  visionSharer_ = userId_;
  lastNotifiedSharer_ = 0;
  sendVisionResourceInfo(false);
  return 0;
}

int CQuiraWbControllerImpl::stopVisionShare() {
  QUIRA_LOG(3, "CQuiraWbControllerImpl::stopVisionShare" << ", this = " << this);
  visionSharer_ = 0;
  if (visionState_ == 1) sendClearResource(0, "vision", "vision");
  visionState_ = 0;
  return 0;
}

int CQuiraWbControllerImpl::startVisionFollow() {
  QUIRA_LOG(3, "CQuiraWbControllerImpl::startVisionFollow" << ", this = " << this);
  if (visionSharer_ == 0 || visionSharer_ == userId_) {
    QUIRA_LOG(2, "CQuiraWbControllerImpl::startVisionFollow no user to follow. " << visionSharer_
                     << ", this = " << this);
    return 0;
  }
  visionState_ = 2;
  float s = 0.f;
  QzPoint o;
  if (vision_.fromVision(followedRect_, s, o)) {
    followedScale_ = s;
    followedOffset_ = o;
    vision_.applyView(s, o);
    updateView();
  }
  return 0;
}

int CQuiraWbControllerImpl::stopVisionFollow() {
  QUIRA_LOG(3, "CQuiraWbControllerImpl::stopVisionFollow" << ", this = " << this);
  visionState_ = 0;
  return 0;
}

std::string CQuiraWbControllerImpl::toVisionJson(const std::string& resourceId, const QuiraVisionRect& r) {
  return toVisionJson(resourceId, r, userId_);
}

std::string CQuiraWbControllerImpl::toVisionJson(const std::string& resourceId, const QuiraVisionRect& r,
                                                 std::uint64_t owner) {
  try {
    json msg{{"cmd", "resource"},
             {"userId", std::to_string(owner)},
             {"name", owner == userId_ ? userName_ : nameOf(owner)},
             {"resourceId", resourceId},
             {"resourceType", resourceId == "vision" ? "vision" : "pageVision"},
             {"resource", json{{"minx", r.minx}, {"miny", r.miny}, {"width", r.width}, {"height", r.height}}}};
    return wbjson::dump(msg);
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::toVisionJson exception " << e.what() << ", this = " << this);
    return std::string();
  }
}

int CQuiraWbControllerImpl::sendVisionResourceInfo(bool page) {
  if (userRole_ == 2) return 1;
  const QuiraVisionRect rect = vision_.getVisionRect();
  std::string id = "vision";
  if (page) {
    IQuiraWbCanvasPtr canvas = currentCanvas();
    if (!canvas) return 0;
    id = "pageVision-" + curFileId_ + "-" + canvas->getPageId();
  }
  const std::string text = toVisionJson(id, rect);
  if (text.empty()) return -1;
  return sendToEngine(text, 0, false);
}

int CQuiraWbControllerImpl::onHandleVisionResource(std::uint64_t sender, const QuiraVisionRect& rect) {
  if (sender != visionSharer_) {
    QUIRA_LOG(3, "CQuiraWbControllerImpl::onHandleVisionResource new vision share " << sender << ", this = " << this);
  }
  visionSharer_ = sender;
  if (visionState_ == 1) {
    if (sender == userId_) return 0;  // the echo of our own share
    QUIRA_LOG(3, "CQuiraWbControllerImpl::onHandleVisionResource self vision share stop by " << sender
                     << ", this = " << this);
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (callback_) callback_->onSelfVisionShareStopped();
    visionState_ = 0;
    if (sender != lastNotifiedSharer_ && callback_) {
      callback_->onVisionShareStarted(sender);
      lastNotifiedSharer_ = sender;
    }
  } else if (visionState_ == 0) {
    if (sender != userId_ && sender != lastNotifiedSharer_) {
      std::lock_guard<std::mutex> lock(callbackMutex_);
      if (callback_) {
        callback_->onVisionShareStarted(sender);
        lastNotifiedSharer_ = sender;
      }
    }
  }
  if (!validRect(rect)) {
    QUIRA_LOG(2, "CQuiraWbControllerImpl::onHandleVisionResource invalid vision size" << ", this = " << this);
    return 1;
  }
  followedRect_ = rect;
  float s = 0.f;
  QzPoint o;
  if (vision_.fromVision(rect, s, o)) {
    followedScale_ = s;
    followedOffset_ = o;
  }
  if (visionState_ == 2 && !(curFile_ && curFile_->kind == 3)) {
    vision_.applyView(followedScale_, followedOffset_);
    updateView();
  }
  return 0;
}

void CQuiraWbControllerImpl::onVisionShareCleared() {
  QUIRA_LOG(3, "CQuiraWbController::onRecvMsg vision share stop " << visionSharer_);
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) callback_->onVisionShareStopped(visionSharer_);
  visionState_ = 0;
  visionSharer_ = 0;
  lastNotifiedSharer_ = 0;
}

int CQuiraWbControllerImpl::onHandlePageVisionResource(const std::string& pageId, const QuiraVisionRect& rect,
                                                       std::uint64_t owner) {
  IQuiraWbCanvasPtr canvas = findCanvas(pageId);
  if (!canvas) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::onHandlePageVisionResource not find canvas " << pageId);
    return -2;
  }
  float s = 0.f;
  QzPoint o;
  if (!validRect(rect) || !vision_.fromVision(rect, s, o)) {
    QUIRA_LOG(2, "CQuiraWbControllerImpl::onHandlePageVisionResource size invalid");
    return -2;
  }
  if (canvas == currentCanvas()) {
    vision_.applyView(s, o);
    updateView();
  } else {
    canvas->setWhiteboardSeenArea(o, s);
  }
  std::lock_guard<std::mutex> lock(pageVisionMutex_);
  pageVisions_[pageId] = rect;
  pageVisionOwners_[pageId] = owner;
  return 0;
}

void CQuiraWbControllerImpl::applyPageVision(const std::string& pageId) {
  QuiraVisionRect rect;
  {
    std::lock_guard<std::mutex> lock(pageVisionMutex_);
    auto it = pageVisions_.find(pageId);
    if (it == pageVisions_.end()) return;
    rect = it->second;
  }
  float s = 0.f;
  QzPoint o;
  if (vision_.fromVision(rect, s, o)) vision_.applyView(s, o);
}

int CQuiraWbControllerImpl::setVisionMsg(const std::string& text) {
  try {
    const json j = wbjson::parse(text);
    QuiraVisionRect r;
    r.minx = wbjson::f32(j.at("minx"));
    r.miny = wbjson::f32(j.at("miny"));
    r.width = wbjson::f32(j.at("width"));
    r.height = wbjson::f32(j.at("height"));
    visionRect_ = r;
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::setVisionMsg str = " << text << ", exception " << e.what()
                     << ", this = " << this);
    return -1;
  }
  float s = 0.f;
  QzPoint o;
  if (validRect(visionRect_) && vision_.fromVision(visionRect_, s, o)) vision_.setView(s, o);
  updateView();
  return 0;
}

int CQuiraWbControllerImpl::getVisionMsg(std::string& out) {
  try {
    const QuiraVisionRect r = vision_.getVisionRect();
    out = wbjson::dump(json{{"minx", r.minx}, {"miny", r.miny}, {"width", r.width}, {"height", r.height}});
    return 0;
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::getVisionMsg exception str = " << e.what() << ", this = " << this);
    return -1;
  }
}

}  // namespace quira
