// Selection, editing actions (one undo entry each), the tool styles that also restyle the
// selection, and undo and redo.
#include <algorithm>
#include <cstring>

#include "quira/CQuiraWbExternalControllerImpl.h"
#include "quira/QuiraUtils.h"

namespace quira {

namespace {

constexpr std::int64_t kDrawGapNs = 101 * 1000000LL;

std::int64_t packPoint(QzPoint p) {
  std::uint32_t xb = 0, yb = 0;
  std::memcpy(&xb, &p.x, sizeof xb);
  std::memcpy(&yb, &p.y, sizeof yb);
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(yb) << 32) | xb);
}

// Setters take 0..1 components; a component above 1 is read as 0..255.
QuiraColor normalised(QuiraColor c) {
  for (float* v : {&c.r, &c.g, &c.b, &c.a})
    if (*v > 1.f) *v /= 255.f;
  return c;
}

}  // namespace

IQzShapeObjPtr CQuiraWbExternalControllerImpl::hitTestShape(QzPoint p) {
  if (!checkInit() || roleRefused() || !controller_) return nullptr;
  IQzShapeObjPtr found;
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  controller_->getShapeObjAt(packPoint(p), true, found);
  return found;
}

IQzShapeObjPtr CQuiraWbExternalControllerImpl::getShapeAtPoint(QzPoint p) {
  if (!checkInit() || roleRefused() || !controller_) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  commitDrawing();
  releaseShapes();
  IQzShapeObjPtr found;
  controller_->getShapeObjAt(packPoint(p), false, found);
  if (found) {
    shapes_.push_back(found);
    found->setEditing(true);
  }
  return found;
}

CQuiraWbExternalControllerImpl::ShapeList CQuiraWbExternalControllerImpl::getShapesInRect(const QzRect& bounds) {
  if (!checkInit() || roleRefused() || !controller_) return {};
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  commitDrawing();
  releaseShapes();
  editedShapes_.clear();
  controller_->getShapeObjsAtPoint(bounds, shapes_);
  for (auto& s : shapes_) s->setEditing(true);
  return shapes_;
}

int CQuiraWbExternalControllerImpl::clearShapeSelection() {
  if (!checkInit()) return -8;
  if (hop([this] { clearShapeSelection(); })) return 0;
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  commitDrawing();
  releaseShapes();
  return 0;
}

int CQuiraWbExternalControllerImpl::beginAction(std::uint32_t code) {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  if (hop([this, code] { beginAction(code); })) return 0;
  if (history_) history_->beginGroup();
  if (code != 0 && controller_) controller_->notifyUIEvent(code);
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  editFlags_ = 0;
  editedShapes_.clear();
  return 0;
}

int CQuiraWbExternalControllerImpl::updateShapeGeometry(const QzRect& bounds, IQzShapeObjPtr shape,
                                                        std::shared_ptr<std::vector<QzPoint>> points) {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  if (hop([this, bounds, shape, points] { updateShapeGeometry(bounds, shape, points); })) return 0;
  if (!shape) return -4;
  if (!onCanvas(shape)) return -5;
  const bool withPoints = points && !points->empty();
  const bool image = shape->getType() == 6;
  const std::uint16_t mask = withPoints ? kMaskPoints : (image ? kMaskRegion | kMaskOrder : kMaskRegion);
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  QzShapeInfo before = readInfo(shape, mask);
  shape->setRegion(bounds);
  if (withPoints) {
    std::vector<QzPoint> current;
    shape->getControlPoints(current);
    if (current.size() == points->size()) shape->setControlPoints(*points);
  }
  QzShapeInfo after = readInfo(shape, mask);
  if (history_) history_->addUpdateToGroup(shape->getShapeId(), before, after);
  const std::int64_t now = steadyNowNs();
  auto it = lastSent_.find(shape.get());
  if (it == lastSent_.end() || now - it->second >= kDrawGapNs) {
    if (controller_) controller_->sendDrawObjInfo(shape->getShapeId(), after);
    lastSent_[shape.get()] = now;
  }
  editFlags_ |= static_cast<std::uint16_t>((image ? kMaskOrder : 0) | (withPoints ? kMaskPoints : kMaskRegion));
  editedShapes_.insert(shape);
  return 0;
}

int CQuiraWbExternalControllerImpl::removeShape(IQzShapeObjPtr shape) {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  if (hop([this, shape] { removeShape(shape); })) return 0;
  if (!shape) return -4;
  if (!controller_) return -5;
  const shapeId id = shape->getShapeId();
  QzShapeInfo before = readInfo(shape, kMaskAllButRegion);
  controller_->clearShapeObj(id, 0, 0);
  if (history_) history_->addUpdateToGroup(id, before, QzShapeInfo{});
  controller_->sendClearObjInfo(0, shape->getOwner(), {{shape->getPageId(), 1}}, {id});
  {
    std::lock_guard<std::recursive_mutex> lock(drawingLock_);
    auto it = std::find(shapes_.begin(), shapes_.end(), shape);
    if (it != shapes_.end()) {
      shape->setEditing(false);
      shapes_.erase(it);
    }
  }
  ++modifyCount_;
  return 0;
}

int CQuiraWbExternalControllerImpl::setShapeOrder(std::int32_t order, IQzShapeObjPtr shape) {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  if (hop([this, order, shape] { setShapeOrder(order, shape); })) return 0;
  if (!shape) return -4;
  if (!controller_ || !onCanvas(shape)) return -5;
  QzShapeInfo before = readInfo(shape, kMaskOrder);
  shape->setOrder(static_cast<std::uint32_t>(order), quiraOrderTimeNow());
  QzShapeInfo after = readInfo(shape, kMaskOrder);
  if (history_) history_->addUpdateToGroup(shape->getShapeId(), before, after);
  controller_->reorderShapeObj(shape->getShapeId(), order);
  controller_->sendDrawObjInfo(shape->getShapeId(), after);
  ++modifyCount_;
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  editFlags_ |= kMaskOrder;
  return 0;
}

int CQuiraWbExternalControllerImpl::updateTextShape(const QuiraTextStyle& style, const char* text, std::size_t length,
                                                    const QuiraViewRect& r, IQzShapeObjPtr shape) {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  std::string copy = text ? std::string(text, length) : std::string();
  if (hop([this, style, copy, r, shape] { updateTextShape(style, copy.data(), copy.size(), r, shape); })) return 0;
  if (!shape) return -4;
  if (!controller_ || !onCanvas(shape)) return -5;
  QzShapeInfo before = readInfo(shape, kMaskAllButRegion);
  shape->setRegion({r.x, r.y, r.x + r.width, r.y + r.height});
  QzPoint offset;
  QzSize size;
  float scale = 1.f;
  controller_->getWhiteboardViewInfo(offset, size, scale);
  QzTextInfo t;
  t.format = style.fontStyle;
  t.color = style.color;
  t.size = static_cast<std::int32_t>(static_cast<float>(style.fontSize) / (scale > 0.f ? scale : 1.f) + 0.5f);
  shape->setTextStyle(t);
  shape->setText(copy.data(), copy.size());
  QzShapeInfo after = readInfo(shape, kMaskAllButRegion);
  controller_->sendDrawObjInfo(shape->getShapeId(), after);
  controller_->notifyUIEvent(8);
  if (history_) history_->addUpdateCommand(shape->getShapeId(), before, after);
  ++modifyCount_;
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  editFlags_ |= kMaskPoints | kMaskText;
  return 0;
}

int CQuiraWbExternalControllerImpl::endAction(std::uint32_t code) {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  if (hop([this, code] { endAction(code); })) return 0;
  if (history_) history_->endGroup();
  if (code != 0 && controller_) controller_->notifyUIEvent(code);
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  for (const auto& shape : editedShapes_) {
    if (!onCanvas(shape)) continue;  // removed meanwhile: sent, it would be made again everywhere
    // A text shape is placed by its points; its region is derived from them.
    if (shape->getType() == 7) editFlags_ = static_cast<std::uint16_t>((editFlags_ & ~kMaskRegion) | kMaskPoints);
    sendShape(shape, editFlags_);
  }
  if (!editedShapes_.empty()) ++modifyCount_;
  editedShapes_.clear();
  lastSent_.clear();
  return 0;
}

int CQuiraWbExternalControllerImpl::cancelAction() {
  if (!checkInit()) return -8;
  if (hop([this] { cancelAction(); })) return 0;
  if (history_) history_->cancelGroup();
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  editedShapes_.clear();
  lastSent_.clear();
  return 0;
}

template <class Edit>
bool CQuiraWbExternalControllerImpl::restyleListed(std::uint16_t mask, Edit edit) {
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  for (const auto& shape : shapes_) {
    if (!onCanvas(shape)) continue;
    QzShapeInfo before = readInfo(shape, mask);
    QzShapeInfo after = before;
    edit(shape, after);
    if (controller_) controller_->sendDrawObjInfo(shape->getShapeId(), after);
    if (history_) history_->addUpdateToGroup(shape->getShapeId(), before, after);
  }
  if (shapes_.empty()) return false;
  editFlags_ |= mask;
  return true;
}

int CQuiraWbExternalControllerImpl::setLineColor(QuiraColor c) {
  if (!checkInit()) return -8;
  if (hop([this, c] { setLineColor(c); })) return 0;
  lineColor_ = normalised(c);
  const QuiraColor v = lineColor_;
  if (restyleListed(kMaskStyle, [v](const IQzShapeObjPtr& s, QzShapeInfo& a) {
        a.lineColor = v;
        s->setShapeInfo(a);
      }))
    ++modifyCount_;
  return 0;
}

int CQuiraWbExternalControllerImpl::setLineWidth(std::uint32_t width) {
  if (!checkInit()) return -8;
  if (hop([this, width] { setLineWidth(width); })) return 0;
  lineWidth_ = std::clamp<std::uint32_t>(width, 1, 20);
  const std::uint32_t v = toPage(lineWidth_);
  if (restyleListed(kMaskStyle, [v](const IQzShapeObjPtr& s, QzShapeInfo& a) {
        a.lineWidth = v;
        s->setShapeInfo(a);
      }))
    ++modifyCount_;
  return 0;
}

int CQuiraWbExternalControllerImpl::setFillColor(QuiraColor c) {
  if (!checkInit()) return -8;
  if (hop([this, c] { setFillColor(c); })) return 0;
  fillColor_ = normalised(c);
  const QuiraColor v = fillColor_;
  if (restyleListed(kMaskStyle, [v](const IQzShapeObjPtr& s, QzShapeInfo& a) {
        a.fillColor = v;
        s->setShapeInfo(a);
      }))
    ++modifyCount_;
  return 0;
}

int CQuiraWbExternalControllerImpl::setFillType(std::int32_t type) {
  if (!checkInit()) return -8;
  if (hop([this, type] { setFillType(type); })) return 0;
  if (!controller_) return -5;
  fillType_ = type;
  if (restyleListed(kMaskStyle, [type](const IQzShapeObjPtr& s, QzShapeInfo& a) {
        a.fillType = type;
        s->setShapeInfo(a);
      }))
    ++modifyCount_;
  return 0;
}

int CQuiraWbExternalControllerImpl::setFontStyle(std::int32_t style) {
  if (!checkInit()) return -8;
  if (hop([this, style] { setFontStyle(style); })) return 0;
  if (style == textStyle_.fontStyle) return 0;
  if (!controller_) return -5;
  textStyle_.fontStyle = style;
  if (restyleListed(kMaskText, [this, style](const IQzShapeObjPtr& s, QzShapeInfo& a) {
        a.text.format = style;
        s->setTextStyle(a.text);
        a = readInfo(s, kMaskText);
      }))
    ++modifyCount_;
  std::lock_guard<std::recursive_mutex> cb(callbackLock_);
  if (callback_) callback_->onFontStyleChanged(style);
  return 0;
}

int CQuiraWbExternalControllerImpl::setFontSize(std::uint32_t size) {
  if (!checkInit()) return -8;
  if (hop([this, size] { setFontSize(size); })) return 0;
  size = std::clamp<std::uint32_t>(size, 10, 96);
  if (size == textStyle_.fontSize) return 0;
  if (!controller_) return -5;
  textStyle_.fontSize = size;
  const auto pageSize = static_cast<std::int32_t>(toPage(size));
  if (restyleListed(kMaskText, [this, pageSize](const IQzShapeObjPtr& s, QzShapeInfo& a) {
        a.text.size = pageSize;
        s->setTextStyle(a.text);
        a = readInfo(s, kMaskText);
      }))
    ++modifyCount_;
  std::lock_guard<std::recursive_mutex> cb(callbackLock_);
  // The size as getTextStyle reports it: the stored view size scaled once, not the page size back.
  if (callback_) callback_->onFontSizeChanged(static_cast<std::int32_t>(toView(size)));
  return 0;
}

int CQuiraWbExternalControllerImpl::setTextColor(QuiraColor c) {
  if (!checkInit()) return -8;
  if (hop([this, c] { setTextColor(c); })) return 0;
  // Compared as given, before the scaling: a 0..255 colour equal to the stored 0..1 one is
  // still a change (one extra identical message).
  if (c == textStyle_.color) return 0;
  if (!controller_) return -5;
  textStyle_.color = normalised(c);
  const QuiraColor v = textStyle_.color;
  restyleListed(kMaskText, [v](const IQzShapeObjPtr& s, QzShapeInfo& a) {
    a.text.color = v;
    s->setTextStyle(a.text);
  });
  std::lock_guard<std::recursive_mutex> cb(callbackLock_);
  if (callback_) callback_->onTextColorChanged(c);
  return 0;
}

QuiraTextStyle CQuiraWbExternalControllerImpl::getTextStyle() {
  QuiraTextStyle s = textStyle_;
  if (controller_) s.fontSize = toView(s.fontSize);
  return s;
}

std::uint32_t CQuiraWbExternalControllerImpl::getLineWidth() {
  std::uint32_t w = controller_ ? toView(lineWidth_) : lineWidth_;
  return w == 0 ? 1 : w;
}

int CQuiraWbExternalControllerImpl::undo() {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  if (hop([this] { undo(); })) return 0;
  finishDrawing();
  if (history_) history_->undo();
  ++modifyCount_;
  return 0;
}

int CQuiraWbExternalControllerImpl::redo() {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  if (hop([this] { redo(); })) return 0;
  finishDrawing();
  if (history_) history_->redo();
  ++modifyCount_;
  return 0;
}

int CQuiraWbExternalControllerImpl::clearHistory() {
  if (!checkInit()) return -8;
  if (hop([this] { clearHistory(); })) return 0;
  if (history_) {
    history_->clearUndo();
    history_->clearRedo();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(drawingLock_);
    releaseShapes();
  }
  std::lock_guard<std::recursive_mutex> cb(callbackLock_);
  if (callback_) callback_->onSelectionCleared();
  return 0;
}

void CQuiraWbExternalControllerImpl::getUndoRedoState(bool& canUndo, bool& canRedo) {
  std::shared_ptr<CQuiraWbLocalCommandManager> h = history_;
  if (!h) return;
  canUndo = h->canUndo();
  canRedo = h->canRedo();
}

}  // namespace quira
