// Drawing input: tools, a shape from press to release, text, pictures and media, the laser and the
// local cursor shown to the others.
#include <cstring>

#include "quira/CQuiraWbExternalControllerImpl.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"
#include "voz/event_loop.h"

namespace quira {

namespace {

constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kDrawGapNs = 101 * kMs;
constexpr std::int64_t kPointerGapNs = 50 * kMs;

std::int32_t cursorKindOf(std::uint32_t type) {
  switch (type) {
    case 2: return 0;
    case 3: case 4: case 5: case 10: case 11: case 12: case 13: case 14: case 18: return 4;
    case 7: return 3;
    case 8: case 9: return 2;
    default: return 1;
  }
}

// The controller takes a point as two floats packed in one 64-bit value, x in the low half.
std::int64_t packPoint(QzPoint p) {
  std::uint32_t xb = 0, yb = 0;
  std::memcpy(&xb, &p.x, sizeof xb);
  std::memcpy(&yb, &p.y, sizeof yb);
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(yb) << 32) | xb);
}

QzTextInfo textOf(const QuiraTextStyle& s) {
  QzTextInfo t;
  t.format = s.fontStyle;
  t.color = s.color;
  t.size = static_cast<std::int32_t>(s.fontSize);
  return t;
}

}  // namespace

int CQuiraWbExternalControllerImpl::setDrawType(std::uint32_t type) {
  if (!checkInit()) return -8;
  QUIRA_LOG(3, "CQuiraWbExternalControllerImpl::setDrawType " << type);
  if (type == drawType_.load()) return 0;
  if (drawType_.load() == 15) moveLaserPointer({0.f, 0.f}, true);
  else if (type == 15 && controller_) controller_->clearCursorResource();
  finishDrawing();
  drawKind_ = cursorKindOf(type);
  std::lock_guard<std::recursive_mutex> lock(callbackLock_);
  if (callback_) callback_->onShapeDrawTypeChanged(static_cast<std::int32_t>(type));
  drawType_ = type;
  return 0;
}

void CQuiraWbExternalControllerImpl::finishDrawing() {
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  if (shapes_.empty()) return;
  commitDrawing();
  releaseShapes();
  std::lock_guard<std::recursive_mutex> cb(callbackLock_);
  if (callback_) callback_->onSelectionCleared();
}

void CQuiraWbExternalControllerImpl::releaseShapes() {
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  for (auto& s : shapes_) s->setEditing(false);
  shapes_.clear();
}

void CQuiraWbExternalControllerImpl::commitDrawing() {
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  if (!checkInit() || !drawing_) return;
  drawing_ = false;
  if (shapes_.empty()) return;
  IQzShapeObjPtr shape = shapes_.front();
  QzShapeInfo after;
  sendShape(shape, kMaskAllButRegion, &after);
  lastSent_.clear();
  QzShapeInfo before;
  before.type = static_cast<std::int32_t>(drawType_.load());
  before.pageId = shape->getPageId();
  before.userId = shape->getOwner();
  before.visible = false;
  before.mask = kMaskVisible;
  after.mask = kMaskVisible;
  after.visible = true;
  if (history_) history_->addUpdateCommand(shape->getShapeId(), before, after);
  ++modifyCount_;
  if (after.type == 11 || after.type == 12) {
    std::lock_guard<std::recursive_mutex> cb(callbackLock_);
    if (callback_) callback_->onCancelTracking();
  }
}

IQzShapeObjPtr CQuiraWbExternalControllerImpl::beginShape(std::uint32_t type, QzPoint p) {
  if (!checkInit()) return nullptr;
  voz::EventLoop* loop = nullptr;
  {
    std::lock_guard<std::mutex> lock(workLoopLock_);
    if (workLoop_ && !workLoop_->isOnLoopThread()) loop = workLoop_;
  }
  // Everything posted before this press has run when the new shape is made here.
  if (loop && !loop->stopped()) loop->sync([] {});
  finishDrawing();
  if (roleRefused() || !controller_) return nullptr;
  drawType_ = type;
  IQzShapeObjPtr shape = controller_->createShapeObj(type, packPoint(p));
  if (!shape) return nullptr;
  shape->setStyle({lineColor_, toPage(lineWidth_), fillColor_, static_cast<std::uint32_t>(fillType_)});
  {
    std::lock_guard<std::recursive_mutex> lock(drawingLock_);
    shapes_.push_back(shape);
    shape->setEditing(true);
    drawing_ = true;
  }
  if (renderLocal_) {
    sendShape(shape, kMaskAllButRegion);
    sendCursorPosition(p);
  } else {
    controller_->requestRedraw();
  }
  controller_->notifyUIEvent(1);
  return shape;
}

int CQuiraWbExternalControllerImpl::continueShape(QzPoint p, bool newVertex) {
  if (!checkInit()) return -8;
  if (hop([this, p, newVertex] { continueShape(p, newVertex); })) return 0;
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  if (shapes_.empty()) return -2;
  IQzShapeObjPtr shape = shapes_.front();
  const bool closedBefore = shape->isClosed();
  const std::uint32_t t = drawType_.load();
  if (t == 2 || t == 9 || (newVertex && (t == 11 || t == 12))) {
    shape->addPoint(p);
    if (!shape->isVisible()) return 0;
  } else {
    shape->dragTo(p);
  }
  const bool closedNow = shape->isClosed();
  if (closedNow != closedBefore) {
    std::lock_guard<std::recursive_mutex> cb(callbackLock_);
    if (callback_) callback_->onPolygonClosed(shape, closedNow);
  }
  const std::int64_t now = steadyNowNs();
  auto it = lastSent_.find(shape.get());
  if (it != lastSent_.end() && now - it->second < kDrawGapNs) {
    if (controller_) controller_->requestRedraw();
    return 0;
  }
  if (renderLocal_) {
    sendShape(shape, kMaskPoints | kMaskVisible);
    sendCursorPosition(p);
  } else if (controller_) {
    controller_->requestRedraw();
  }
  lastSent_[shape.get()] = now;
  return 0;
}

int CQuiraWbExternalControllerImpl::endShape(QzPoint p) {
  if (!checkInit()) return -8;
  if (hop([this, p] { endShape(p); })) return 0;
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  if (shapes_.empty()) return -2;
  IQzShapeObjPtr shape = shapes_.front();
  const std::uint32_t t = drawType_.load();
  if (t == 2 || t == 9) shape->addPoint(p);
  if (t != 11 && t != 12) shape->dragTo(p);
  QzShapeInfo record;
  sendShape(shape, kMaskAllButRegion, &record);
  sendCursorPosition(p);
  if (history_) history_->addCreateCommand(shape->getShapeId(), record);
  lastSent_.clear();
  ++modifyCount_;
  drawing_ = false;
  if (controller_) controller_->notifyUIEvent(2);
  if (record.type == 2 || record.type == 9 || record.type == 18) {
    // Strokes stay marked a little while after they end; the task keeps the shape alive.
    std::lock_guard<std::mutex> loopLock(workLoopLock_);
    if (workLoop_) {
      IQzShapeObjPtr held = shape;
      workLoop_->timerManager().schedule(std::chrono::milliseconds(5000), false,
                                         [held] { held->setEditing(false); });
    }
    shapes_.clear();
  }
  return 0;
}

int CQuiraWbExternalControllerImpl::cancelShape() {
  if (!checkInit()) return -8;
  if (hop([this] { cancelShape(); })) return 0;
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  if (!shapes_.empty()) {
    IQzShapeObjPtr shape = shapes_.front();
    shape->setVisible(false);
    sendShape(shape, kMaskVisible);
  }
  releaseShapes();
  drawing_ = false;
  return 0;
}

int CQuiraWbExternalControllerImpl::addTextShapeAt(const QuiraTextStyle& style, const char* text, std::size_t length,
                                                   QzPoint p) {
  return addTextShape(style, text, length, QuiraViewRect{p.x, p.y, 200.f, 0.f});
}

int CQuiraWbExternalControllerImpl::addTextShape(const QuiraTextStyle& style, const char* text, std::size_t length,
                                                 const QuiraViewRect& r) {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  std::string copy = text ? std::string(text, length) : std::string();
  if (hop([this, style, copy, r] { addTextShape(style, copy.data(), copy.size(), r); })) return 0;
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  if (!shapes_.empty()) {
    commitDrawing();
    releaseShapes();
  }
  if (!controller_) return -5;
  IQzShapeObjPtr shape = controller_->createShapeObj(7, packPoint({r.x, r.y}));
  if (!shape) return -5;
  // A text placed at a point starts 200 wide; its height follows the text.
  shape->dragTo({r.x + r.width, r.y + r.height});
  shapes_.push_back(shape);
  shape->setEditing(true);
  QuiraTextStyle s = style;
  std::uint32_t size = s.fontSize;
  controller_->viewLengthToWb(size);
  s.fontSize = size;
  shape->setTextStyle(textOf(s));
  shape->setText(copy.data(), copy.size());
  QzShapeInfo record;
  sendShape(shape, kMaskAllButRegion, &record);
  controller_->notifyUIEvent(7);
  if (history_) history_->addCreateCommand(shape->getShapeId(), record);
  ++modifyCount_;
  return 0;
}

int CQuiraWbExternalControllerImpl::addImageShape(std::int32_t order, std::string url, std::string path,
                                                  std::uint32_t pageNum) {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  if (hop([this, order, url, path, pageNum] { addImageShape(order, url, path, pageNum); })) return 0;
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  if (!shapes_.empty()) {
    commitDrawing();
    releaseShapes();
  }
  if (!controller_) return -5;
  IQzShapeObjPtr shape;
  if (order != 0) shape = controller_->createShapeObj(6, packPoint({0.f, 0.f}));
  else controller_->getPageBgShapeObj(shape, pageNum);
  if (!shape) return -5;
  shape->setOrder(static_cast<std::uint32_t>(order), quiraOrderTimeNow());
  controller_->drawShapeObjWithUrl(shape, QuiraWbMediaRef{path, url, "", ""}, static_cast<int>(pageNum));
  return 0;
}

int CQuiraWbExternalControllerImpl::addMediaShape(std::string url, std::string path, std::uint32_t type) {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  if (type != 16 && type != 17) return -4;
  if (hop([this, url, path, type] { addMediaShape(url, path, type); })) return 0;
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  if (!shapes_.empty()) {
    commitDrawing();
    releaseShapes();
  }
  if (!controller_) return -5;
  IQzShapeObjPtr shape = controller_->createShapeObj(type, packPoint({0.f, 0.f}));
  if (!shape) return -5;
  controller_->drawShapeObjWithUrl(shape, QuiraWbMediaRef{path, url, "", ""}, controller_->getCurrentPageNum());
  return 0;
}

int CQuiraWbExternalControllerImpl::setMediaState(IQzShapeObjPtr shape, QuiraMediaState state) {
  if (!checkInit()) return -8;
  if (roleRefused() || !controller_ || !controller_->isSynchronizer()) return -121;
  if (hop([this, shape, state] { setMediaState(shape, state); })) return 0;
  if (shape) {
    shape->setMediaState(state.playing, state.position, state.repeat);
    sendShape(shape, kMaskAllButRegion);
  }
  return 0;
}

int CQuiraWbExternalControllerImpl::moveLaserPointer(QzPoint p, bool stop) {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  if (hop([this, p, stop] { moveLaserPointer(p, stop); })) return 0;
  if (!controller_) return 0;
  if (stop) {
    controller_->removeLaserPointer(0);
    controller_->requestRedraw();
    return 0;
  }
  const std::int64_t now = steadyNowNs();
  if (now - laserSentAt_.load() > kPointerGapNs) {
    laserSentAt_ = now;
    controller_->sendLaserResourceInfo(p.x, p.y);
  }
  return 0;
}

int CQuiraWbExternalControllerImpl::sendCursorPosition(QzPoint p) {
  if (!checkInit()) return -8;
  if (!cursorPosSync_) return 1;
  if (hop([this, p] { sendCursorPosition(p); })) return 0;
  const std::int64_t now = steadyNowNs();
  if (now - cursorSentAt_.load() > kPointerGapNs) {
    cursorSentAt_ = now;
    if (controller_) controller_->sendCursorResourceInfo(drawKind_.load(), p.x, p.y, lineColor_);
  }
  return 0;
}

int CQuiraWbExternalControllerImpl::checkCursorIdle() {
  if (!checkInit()) return -8;
  const std::int64_t idle = steadyNowNs() - cursorSentAt_.load();
  if (idle >= 5001 * kMs && idle <= 9999 * kMs && controller_) controller_->clearCursorResource();
  return 0;
}

}  // namespace quira
