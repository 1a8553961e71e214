#include "quira/QuiraWbCanvas.h"

#include <GL/glew.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"
#include "quira/QzShapeBase.h"

namespace quira {

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
using It = std::list<ShapeEntry>::iterator;

// drawOrderLess on the orders read at the start of the sort.
bool entryLess(const ShapeEntry& a, const ShapeEntry& b) {
  if (a.orderKind != b.orderKind) return false;
  return a.orderKind == 1 ? a.orderTime > b.orderTime : a.orderTime < b.orderTime;
}

// Sorts the n entries from `first`; returns the new first entry of that run.
It mergeSortRun(std::list<ShapeEntry>& l, It first, std::size_t n) {
  if (n < 2) return first;
  const std::size_t h = n / 2;
  It a = mergeSortRun(l, first, h);
  It b = mergeSortRun(l, std::next(a, static_cast<std::ptrdiff_t>(h)), n - h);
  It head = a;
  std::size_t rightLeft = n - h;
  while (rightLeft > 0 && a != b) {
    if (entryLess(*b, *a)) {
      It next = std::next(b);
      l.splice(a, l, b);
      if (a == head) head = b;
      b = next;
      --rightLeft;
    } else {
      ++a;
    }
  }
  return head;
}

bool differs(float a, float b) { return !(a == b); }

QzRect ordered(QzRect r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

std::uint32_t typeOf(IQzShapeObj& s) {
  std::int32_t t = 0;
  s.getType(t);
  return static_cast<std::uint32_t>(t);
}
}  // namespace

bool drawOrderLess(IQzShapeObj& a, IQzShapeObj& b) {
  std::uint32_t ka = 0, kb = 0;
  std::string ta, tb;
  a.getOrder(ka, ta);
  b.getOrder(kb, tb);
  if (ka != kb) return false;
  return ka == 1 ? ta > tb : ta < tb;
}

void sortDrawOrder(std::list<ShapeEntry>& entries) {
  for (ShapeEntry& e : entries) e.shape->getOrder(e.orderKind, e.orderTime);
  mergeSortRun(entries, entries.begin(), entries.size());
}

CQuiraWbCanvasImpl::CQuiraWbCanvasImpl(std::string pageId, std::string fileId, IQzShapeFactory* factory,
                                       QuiraStampTable* stamps)
    : pageId_(std::move(pageId)), fileId_(std::move(fileId)), factory_(factory), stamps_(stamps) {}

CQuiraWbCanvasImpl::~CQuiraWbCanvasImpl() {
  {
    Lock lock(lock_);
    shapes_.clear();
    drawList_.clear();
    eraserList_.clear();
    mediaList_.clear();
    background_.reset();
  }
  QUIRA_LOG(3, "CQuiraWbCanvasImpl::~CQuiraWbCanvasImpl" << ", this = " << this);
}

int CQuiraWbCanvasImpl::initialize(int mode, const QuiraWbCanvasInitInfo* info, CanvasCb* cb) {
  mode_ = mode;
  if (mode == 1) view_.aaFringe = 0;
  if (info) {
    view_.sink = info->sink;
    view_.fontFactory = info->fontFactory;
    view_.imageMgr = info->imageMgr;
    userId_ = info->userId;
    role_ = info->userRole;
    std::copy(info->bgColor, info->bgColor + 4, bgColor_);
    showAll_ = info->showAll;
  }
  {
    std::lock_guard<std::mutex> cbLock(callbackLock_);
    callback_ = cb;
    std::fill(std::begin(report_), std::end(report_), 0.f);
    std::fill(std::begin(lastReported_), std::end(lastReported_), 0.f);
  }
  contentBounds_ = {};
  contentRect_ = {};
  surface_.setClearColor(bgColor_[0], bgColor_[1], bgColor_[2], bgColor_[3]);
  QUIRA_LOG(3, "CQuiraWbCanvasImpl::initialize pid = " << pageId_ << ", this = " << this);
  return 0;
}

void CQuiraWbCanvasImpl::updateCanvasInfo(const QuiraWbCanvasInitInfo* info) {
  if (!info) return;
  userId_ = info->userId;
  role_ = info->userRole;
  std::copy(info->bgColor, info->bgColor + 4, bgColor_);
  view_.sink = info->sink;
  view_.fontFactory = info->fontFactory;
  view_.imageMgr = info->imageMgr;
  showDraws_ = info->showDraws;
  showAll_ = info->showAll;
}

void CQuiraWbCanvasImpl::setMode(int mode, bool reattach) {
  mode_ = mode;
  modeFlag_ = reattach;
  QUIRA_LOG(5, "CQuiraWbCanvasImpl::setMode " << mode << " " << (reattach ? 1 : 0) << ", this = " << this);
  if (!reattach) return;
  view_.aaFringe = 0;
  Lock lock(lock_);
  for (auto& [id, shape] : shapes_) {
    if (shape) shape->setViewInfo(&view_);
  }
}

void CQuiraWbCanvasImpl::insertShape(const shapeId& key, std::uint64_t owner, const IQzShapeObjPtr& shape,
                                     std::uint32_t type) {
  shapes_[key] = shape;
  if (type == 9) eraserList_.push_back({key, owner, shape});
  if (type == 16 || type == 17) {
    mediaList_.push_back({key, owner, shape});
    sortDrawOrder(mediaList_);
  }
  drawList_.push_back({key, owner, shape, 0, {}, dynamic_cast<const CQzShapeBase*>(shape.get()) != nullptr});
  if (!placeAppended()) sortDrawList();
}

void CQuiraWbCanvasImpl::sortDrawList() {
  orderEpochSeen_ = CQzShapeBase::orderEpoch();  // before the orders are read
  sortDrawOrder(drawList_);
  drawListInOrder_ = true;
  lastTimeOfKind_.clear();
  for (const ShapeEntry& e : drawList_) {
    // A shape whose order changes uncounted may need the whole sort at any insertion.
    if (!e.counted) drawListInOrder_ = false;
    auto [it, first] = lastTimeOfKind_.emplace(e.orderKind, e.orderTime);
    if (first) continue;
    const bool before = e.orderKind == 1 ? e.orderTime > it->second : e.orderTime < it->second;
    if (before) drawListInOrder_ = false;
    else it->second = e.orderTime;
  }
}

bool CQuiraWbCanvasImpl::placeAppended() {
  if (!drawListInOrder_ || drawList_.empty()) return false;
  ShapeEntry& e = drawList_.back();
  if (!e.counted) return false;
  const auto& own = static_cast<const CQzShapeBase&>(*e.shape);
  const std::uint64_t now = CQzShapeBase::orderEpoch();
  if (now != orderEpochSeen_ + own.orderSets() || (own.orderSets() > 0 && own.firstOrderSet() <= orderEpochSeen_)) {
    return false;
  }
  e.shape->getOrder(e.orderKind, e.orderTime);
  const bool laterFirst = e.orderKind == 1;
  auto less = [laterFirst](const std::string& a, const std::string& b) { return laterFirst ? a > b : a < b; };
  auto [it, first] = lastTimeOfKind_.emplace(e.orderKind, e.orderTime);
  if (!first) {
    if (less(e.orderTime, it->second)) {
      if (lastTimeOfKind_.size() != 1) return false;  // other kinds: the sort's own steps decide
      auto at = std::prev(drawList_.end());
      while (at != drawList_.begin() && less(e.orderTime, std::prev(at)->orderTime)) --at;
      drawList_.splice(at, drawList_, std::prev(drawList_.end()));
    } else {
      it->second = e.orderTime;
    }
  }
  orderEpochSeen_ = now;
  return true;
}

IQzShapeObjPtr CQuiraWbCanvasImpl::createShapeObj(const shapeId& key, std::uint32_t type, const QzPoint& start) {
  IQzShapeObj* raw = factory_ ? factory_->create(key, pageId_, userId_, type) : nullptr;
  if (!raw) {
    QUIRA_LOG(1, "CQuiraWbCanvasImpl::createShapeObj create shape failed. type = " << type << ", this = " << this);
    return nullptr;
  }
  IQzShapeObjPtr shape(raw);
  shape->setViewInfo(&view_);
  shape->beginDraw(start);
  shape->setOrder(2, formatIsoTime(true));
  Lock lock(lock_);
  insertShape(key, userId_, shape, type);
  ++localShapeCount_;
  return shape;
}

int CQuiraWbCanvasImpl::getShapeObjsInRect(const QzRect& rect, std::vector<IQzShapeObjPtr>& out) {
  Lock lock(lock_);
  for (const ShapeEntry& e : drawList_) {
    if (e.shape->isVisible() && selectable(e) && e.shape->isInRect(rect)) out.push_back(e.shape);
  }
  return 0;
}

int CQuiraWbCanvasImpl::getShapeObjAtPoint(const QzPoint& point, bool boundsOnly, IQzShapeObjPtr& out) {
  Lock lock(lock_);
  for (auto it = drawList_.rbegin(); it != drawList_.rend(); ++it) {
    if (!it->shape->isVisible() || !selectable(*it)) continue;
    if (boundsOnly ? it->shape->hitTestRegion(point) : it->shape->hitTest(point)) {
      out = it->shape;
      break;
    }
  }
  return 0;
}

IQzShapeObjPtr CQuiraWbCanvasImpl::createBgShapeObj(const shapeId& key, std::uint64_t owner, std::uint32_t type) {
  IQzShapeObj* raw = factory_ ? factory_->create(key, pageId_, owner, type) : nullptr;
  if (!raw) {
    QUIRA_LOG(1, "CQuiraWbCanvasImpl::createBgShapeObj create shape failed." << ", this = " << this);
    return nullptr;
  }
  IQzShapeObjPtr shape(raw);
  shape->setViewInfo(&view_);
  shape->beginDraw({0, 0});
  shape->setOrder(0, formatIsoTime(true));
  Lock lock(lock_);
  background_ = shape;
  backgroundOwner_ = userId_;
  QUIRA_LOG(3, "CQuiraWbCanvasImpl::createBgShapeObj seq = " << key.second << ", this = " << this);
  return shape;
}

IQzShapeObjPtr CQuiraWbCanvasImpl::getBgShapeObj() {
  Lock lock(lock_);
  return background_;
}

int CQuiraWbCanvasImpl::claimBgShapeObj() {
  Lock lock(lock_);
  if (background_) {
    backgroundOwner_ = userId_;
    background_->setOwner(userId_);
  }
  return 0;
}

IQzShapeObjPtr CQuiraWbCanvasImpl::getShapeObj(const shapeId& key) {
  Lock lock(lock_);
  auto it = shapes_.find(key);
  return it == shapes_.end() ? nullptr : it->second;
}

int CQuiraWbCanvasImpl::getMediaShapeObjs(std::vector<IQzShapeObjPtr>& out) {
  Lock lock(lock_);
  for (const ShapeEntry& e : mediaList_) {
    if (e.shape->isVisible()) out.push_back(e.shape);
  }
  if (background_ && typeOf(*background_) == 16) out.push_back(background_);
  return 0;
}

int CQuiraWbCanvasImpl::drawShapeObj(const shapeId& key, std::uint64_t owner, const QzShapeInfo& info) {
  if ((info.type == 6 || info.type == 16) && info.order == 0) {
    Lock lock(lock_);
    if (!background_) createBgShapeObj(key, owner, static_cast<std::uint32_t>(info.type));
    backgroundOwner_ = owner;
    if (!background_) return -5;
    background_->setShapeInfo(info);
    background_->setOwner(owner);
    if (info.type == 16) background_->setRegion({0, 0, view_.viewSize.width, view_.viewSize.height});
    return 0;
  }
  Lock lock(lock_);
  auto it = shapes_.find(key);
  if (it == shapes_.end()) {
    const auto type = static_cast<std::uint32_t>(info.type);
    IQzShapeObj* raw = factory_ ? factory_->create(key, pageId_, owner, type) : nullptr;
    if (!raw) {
      QUIRA_LOG(1, "CQuiraWbCanvasImpl::drawShapeObj create shape failed. shapeId = "
                       << key.first << " " << key.second << ", this = " << this);
      return -3;
    }
    IQzShapeObjPtr shape(raw);
    shape->setViewInfo(&view_);
    if (owner == userId_) ++localShapeCount_;
    if (owner == userId_ && type == 7) {
      shape->setPoints(info.points);
      shape->setOrder(static_cast<std::uint32_t>(info.order), info.orderTime);
      shape->setTextStyle(info.text);
      shape->setText(info.text.content.data(), info.text.content.size());
      shape->setVisible(info.visible);
    } else {
      if (type == 18 && stamps_) {
        auto s = stamps_->find(info.image.url);
        if (s != stamps_->end()) shape->setResizable(s->second.resizable);
      }
      if (info.mask & kMaskImage) shape->setImageInfo(info.image);
      shape->setShapeInfo(info);
    }
    insertShape(key, owner, shape, type);
    return 0;
  }
  if (!it->second) {
    QUIRA_LOG(1, "CQuiraWbCanvasImpl::drawShapeObj get shape failed. shapeId = " << key.first << " " << key.second
                                                                              << ", this = " << this);
    return -5;
  }
  it->second->setShapeInfo(info);
  sortDrawList();
  return 0;
}

int CQuiraWbCanvasImpl::reorderShapeObj(const shapeId& key, int order) {
  Lock lock(lock_);
  auto it = shapes_.find(key);
  if (it == shapes_.end() || !it->second) {
    QUIRA_LOG(1, "CQuiraWbCanvasImpl::reorderShapeObj get shape failed. shapeId = " << key.first << " " << key.second
                                                                                 << ", this = " << this);
    return -5;
  }
  it->second->setOrder(static_cast<std::uint32_t>(order), formatIsoTime(true));
  sortDrawList();
  return 0;
}

int CQuiraWbCanvasImpl::clearAllShapeObj(int flags) {
  Lock lock(lock_);
  if (flags & 1) {
    shapes_.clear();
    drawList_.clear();
    eraserList_.clear();
    for (ShapeEntry& e : mediaList_) e.shape->setVisible(false);
    mediaList_.clear();
  }
  if (flags & 2) background_.reset();
  return 0;
}

namespace {
void unlinkFirst(std::list<ShapeEntry>& l, const shapeId& id, bool hide) {
  auto it = std::find_if(l.begin(), l.end(), [&](const ShapeEntry& e) { return e.id == id; });
  if (it == l.end()) return;
  if (hide) it->shape->setVisible(false);
  l.erase(it);
}
}  // namespace

int CQuiraWbCanvasImpl::clearShapeObjByOwner(std::uint64_t owner, int flags) {
  Lock lock(lock_);
  if (flags & 1) {
    for (auto it = drawList_.begin(); it != drawList_.end();) {
      if (it->owner != owner) {
        ++it;
        continue;
      }
      const std::uint32_t type = typeOf(*it->shape);
      if (type == 9) unlinkFirst(eraserList_, it->id, false);
      if (type == 16 || type == 17) unlinkFirst(mediaList_, it->id, true);
      shapes_.erase(it->id);
      it = drawList_.erase(it);
    }
  }
  if ((flags & 2) && owner == backgroundOwner_ && background_) background_.reset();
  return 0;
}

int CQuiraWbCanvasImpl::clearShapeObj(const shapeId& key) {
  Lock lock(lock_);
  auto found = shapes_.find(key);
  if (found == shapes_.end()) {
    if (background_) {
      // Peers clear backgrounds under their own node ids: only the sequence is compared.
      if (background_->getShapeId().second == key.second) background_.reset();
      return 0;
    }
    QUIRA_LOG(1, "CQuiraWbCanvasImpl::clearShapeObj get shape failed. shapeId = " << key.first << " " << key.second
                                                                               << ", this = " << this);
    return -5;
  }
  auto it = std::find_if(drawList_.begin(), drawList_.end(), [&](const ShapeEntry& e) { return e.id == key; });
  if (it != drawList_.end()) {
    const std::uint32_t type = typeOf(*it->shape);
    drawList_.erase(it);
    if (type == 9) unlinkFirst(eraserList_, key, false);
    if (type == 16 || type == 17) unlinkFirst(mediaList_, key, true);
  }
  shapes_.erase(found);
  return 0;
}

int CQuiraWbCanvasImpl::getShapeObjIds(std::uint64_t owner, int flags, std::vector<shapeId>& out) {
  Lock lock(lock_);
  if (flags & 1) {
    for (const ShapeEntry& e : drawList_) {
      if (owner == 0 || e.owner == owner) out.push_back(e.id);
    }
  }
  if ((flags & 2) && background_ && (owner == 0 || owner == backgroundOwner_)) out.push_back(background_->getShapeId());
  return 0;
}

int CQuiraWbCanvasImpl::setBgColor(const float color[4]) {
  surface_.setClearColor(color[0], color[1], color[2], color[3]);
  std::copy(color, color + 4, bgColor_);
  QUIRA_LOG(5, "CQuiraWbCanvasImpl::setBgColor r:" << color[0] << " g:" << color[1] << " b:" << color[2]
                                                   << " a:" << color[3] << ", this = " << this);
  return 0;
}

int CQuiraWbCanvasImpl::setWhiteboardSeenArea(const QzPoint& pos, float scale) {
  view_.seenPos = pos;
  view_.scale = scale;
  dirty_ = true;
  QUIRA_LOG(5, "CQuiraWbCanvasImpl::setWhiteboardSeenArea pos.x = " << pos.x << ", pos.y = " << pos.y
                                                                    << ", scale = " << scale << ", this = " << this);
  return 0;
}

int CQuiraWbCanvasImpl::setWhiteboardViewSize(const QzSize& size) {
  view_.viewSize = size;
  dirty_ = true;
  {
    Lock lock(lock_);
    if (background_ && typeOf(*background_) == 16) background_->setRegion({0, 0, size.width, size.height});
  }
  QUIRA_LOG(5, "CQuiraWbCanvasImpl::setWhiteboardViewSize size.w = " << size.width << ", size.h = " << size.height
                                                                     << ", this = " << this);
  return 0;
}

int CQuiraWbCanvasImpl::setWhiteboardAspectSize(const QzSize& size) {
  view_.boardSize = size;
  dirty_ = true;
  QUIRA_LOG(5, "CQuiraWbCanvasImpl::setWhiteboardAspectSize size.w = " << size.width << ", size.h = " << size.height
                                                                       << ", this = " << this);
  return 0;
}

int CQuiraWbCanvasImpl::setWhiteboardInitPos(const QzPoint& pos, float scale) {
  initPos_ = pos;
  initScale_ = scale;
  QUIRA_LOG(5, "CQuiraWbCanvasImpl::setWhiteboardInitPos pos.x = " << pos.x << ", pos.y = " << pos.y
                                                                   << ", scale = " << scale << ", this = " << this);
  return 0;
}

int CQuiraWbCanvasImpl::setHFlip(bool flip) {
  view_.hFlip = flip;
  surface_.setMirrored(flip);
  dirty_ = true;
  return 0;
}

int CQuiraWbCanvasImpl::getWhiteboardSeenArea(QzPoint& pos, float& scale) {
  pos = view_.seenPos;
  scale = view_.scale;
  return 0;
}

int CQuiraWbCanvasImpl::getWhiteboardViewSize(QzSize& size) {
  size = view_.viewSize;
  return 0;
}

int CQuiraWbCanvasImpl::getWhiteboardInitPos(QzPoint& pos, float& scale) {
  pos = initPos_;
  scale = initScale_;
  return 0;
}

bool CQuiraWbCanvasImpl::isViewSizeChanged(const QzSize& size) {
  return differs(size.width, view_.viewSize.width) || differs(size.height, view_.viewSize.height);
}

void CQuiraWbCanvasImpl::enableShowAll(bool on) {
  showAll_ = on;
  QUIRA_LOG(3, "CQuiraWbCanvasImpl::enableShowAll enable=" << (on ? 1 : 0));
}

void CQuiraWbCanvasImpl::renderPass(QzGLShader* shader, bool drawShapes) {
  surface_.beginFrame(shader);
  Lock lock(lock_);
  drawnCount_ = 0;
  if (background_ && background_->isVisible()) background_->draw(shader);
  if (!drawShapes) return;
  surface_.setStencilMode(true, true, 127);
  for (const ShapeEntry& e : eraserList_) e.shape->draw(shader);
  surface_.setStencilMode(false, false, 127);
  for (const ShapeEntry& e : drawList_) {
    if (!e.shape->isVisible()) continue;
    const bool eraser = typeOf(*e.shape) == 9;
    if (eraser) surface_.setStencilMode(true, false, 127);
    if (renderLocal_ || e.shape->isFinished()) e.shape->draw(shader);
    if (eraser) surface_.setStencilMode(false, false, 127);
    else ++drawnCount_;
  }
}

void CQuiraWbCanvasImpl::rebuildContentBounds() {
  Lock lock(lock_);
  bool any = false;
  QzRect b{};
  auto widen = [&](const QzRect& r) {
    if (!any) {
      b = r;
      any = true;
      return;
    }
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  };
  if (background_ && background_->isVisible()) {
    QzRect r;
    background_->getRegion(r);
    widen(r);
  }
  for (const ShapeEntry& e : drawList_) {
    if (!e.shape->isVisible()) continue;
    const std::uint32_t type = typeOf(*e.shape);
    if (type == 9) continue;
    QzRect r;
    e.shape->getRegion(r);
    if (type == 3 || type == 10 || type == 13 || type == 14) r = ordered(r);
    widen(r);
  }
  contentBounds_ = any ? b : QzRect{};
}

void CQuiraWbCanvasImpl::draw(QzGLShader* shader, bool drawShapes) {
  if (dirty_) {
    surface_.setupView(view_.viewSize.width, view_.viewSize.height, view_.seenPos.x, view_.seenPos.y, view_.scale,
                       view_.boardSize.width);
    dirty_ = false;
  }
  renderPass(shader, drawShapes);
  rebuildContentBounds();
  const float sx = view_.scale * view_.seenPos.x, sy = view_.scale * view_.seenPos.y;
  QzRect b = contentBounds_;
  b.left = std::min({b.left, 0.f, -sx});
  b.top = std::min({b.top, 0.f, -sy});
  if (view_.viewSize.width > b.right) b.right = view_.viewSize.width;
  if (view_.viewSize.height > b.bottom) b.bottom = view_.viewSize.height;
  const float now[6] = {sx, sy, view_.viewSize.width, view_.viewSize.height, b.right - b.left, b.bottom - b.top};
  {
    std::lock_guard<std::mutex> cbLock(callbackLock_);
    std::copy(now, now + 6, report_);
    bool changed = false;
    for (int i = 0; i < 6; ++i) changed |= differs(now[i], lastReported_[i]);
    if (callback_ && changed) {
      callback_->onCanvasViewChanged(now[0], now[1], now[2], now[3], now[4], now[5]);
      std::copy(now, now + 6, lastReported_);
    }
  }
  QUIRA_LOG(5, "CQuiraWbCanvasImpl::draw size = " << drawList_.size() << "," << pageId_ << ", this = " << this);
}

QzRect CQuiraWbCanvasImpl::snapshotArea() {
  Lock lock(lock_);
  const bool bgVisible = background_ && background_->isVisible();
  QzRect bg{};
  if (bgVisible) background_->getRegion(bg);
  rebuildContentBounds();
  const QzRect& b = contentBounds_;
  const float s = view_.scale;
  QzRect r;
  if (mode_ == 1) {
    r = {-s * view_.seenPos.x, -s * view_.seenPos.y, s * view_.boardSize.width - s * view_.seenPos.x,
         s * view_.boardSize.height - s * view_.seenPos.y};
  } else if (bgVisible) {
    r = b;
    if (differs(b.left, bg.left)) r.left -= 10;
    if (differs(b.top, bg.top)) r.top -= 10;
    if (differs(b.right, bg.right)) r.right += 10;
    if (differs(b.bottom, bg.bottom)) r.bottom += 10;
  } else {
    r.left = b.left / s + view_.seenPos.x > 0 ? -view_.seenPos.x * s : b.left - 10;
    r.top = b.top / s + view_.seenPos.y > 0 ? -view_.seenPos.y * s : b.top - 10;
    r.right = b.right + 10;
    r.bottom = b.bottom + 10;
  }
  contentRect_ = r;
  return r;
}

void CQuiraWbCanvasImpl::takeSnapshot(QzGLShader* shader, bool whole, const QzRect* area, const std::string& path) {
  double w = 0, h = 0;
  QzPoint origin{};
  float snapScale = 1.f;
  if (whole && area) {
    w = std::trunc((static_cast<double>(area->right) - area->left) / view_.scale);
    h = std::trunc((static_cast<double>(area->bottom) - area->top) / view_.scale);
    origin = {area->left / view_.scale + view_.seenPos.x, area->top / view_.scale + view_.seenPos.y};
  } else {
    w = std::trunc(static_cast<double>(view_.viewSize.width));
    h = std::trunc(static_cast<double>(view_.viewSize.height));
    origin = view_.seenPos;
    snapScale = view_.scale;
  }
  lastSnapshotWhole_ = whole ? 1 : 0;
  snapshotFile_ = path;
  // A shape far outside the page can ask for any size: beyond the renderbuffer limit nothing is read.
  const double cap = static_cast<double>(QzGLDraw::maxSnapshotSide());
  std::int32_t result = -3;
  if (w >= 0 && h >= 0 && w <= cap && h <= cap) {
    const auto uw = static_cast<std::uint32_t>(w), uh = static_cast<std::uint32_t>(h);
    surface_.setupOsr(uw, uh, origin.x, origin.y, snapScale, view_.boardSize.width);
    renderPass(shader, true);
    result = surface_.snapshotInBg(path, uw, uh);
    surface_.endOsr();
  }
  {
    std::lock_guard<std::mutex> cbLock(callbackLock_);
    if (callback_) callback_->onBgSnapshotDone(result, path);
  }
  dirty_ = true;
  QUIRA_LOG(5, "CQuiraWbCanvasImpl::drawOsr filename = " << path << ", this = " << this);
}

void CQuiraWbCanvasImpl::drawOsr(QzGLShader* shader, int whole, const std::string& path) {
  QzRect area{};
  if (whole) area = snapshotArea();
  takeSnapshot(shader, whole != 0, &area, path);
}

void CQuiraWbCanvasImpl::releaseGLResources() {
  Lock lock(lock_);
  if (background_) background_->releaseGL();
  for (ShapeEntry& e : drawList_) e.shape->releaseGL();
  surface_.releaseGL();
}

void CQuiraWbCanvasImpl::enumShapeObj(bool all, const ShapeVisitor& visit, void* ctx) {
  ShapeVisitor fn = visit;
  Lock lock(lock_);
  if (!fn) return;
  if (background_) fn(ctx, background_->getShapeId(), background_);
  for (const ShapeEntry& e : drawList_) {
    if (all || e.owner == userId_) fn(ctx, e.id, e.shape);
  }
}

void CQuiraWbCanvasImpl::getStatistics(std::int32_t& localCount, std::uint32_t& total, std::int32_t& drawn) {
  Lock lock(lock_);
  localCount = localShapeCount_;
  total = static_cast<std::uint32_t>(drawList_.size());
  drawn = drawnCount_;
}

std::vector<shapeId> CQuiraWbCanvasImpl::drawOrder() {
  Lock lock(lock_);
  std::vector<shapeId> out;
  for (const ShapeEntry& e : drawList_) out.push_back(e.id);
  return out;
}

// PDF page canvas.

CQuiraWbCanvasPdfImpl::~CQuiraWbCanvasPdfImpl() {
  QUIRA_LOG(3, "CQuiraWbCanvasPdfImpl::~CQuiraWbCanvasPdfImpl" << ", this = " << this);
  pdf_.reset();
}

int CQuiraWbCanvasPdfImpl::initialize(int mode, const QuiraWbCanvasInitInfo* info, CanvasCb* cb) {
  CQuiraWbCanvasImpl::initialize(mode, info, cb);
  view_.aaFringe = 0;
  if (mode == 1) surface_.setLetterbox(true, 16, 9);
  return 0;
}

int CQuiraWbCanvasPdfImpl::setBgColor(const float color[4]) {
  std::copy(color, color + 4, bgColor_);
  surface_.setClearColor(color[0], color[1], color[2], color[3]);
  return 0;
}

int CQuiraWbCanvasPdfImpl::setWhiteboardAspectSize(const QzSize& size) {
  if (mode_ != 1 || size.width == 0 || size.height == 0) return 0;
  CQuiraWbCanvasImpl::setWhiteboardAspectSize(size);
  surface_.setLetterbox(true, size.width, size.height);
  return 0;
}

int CQuiraWbCanvasPdfImpl::setPageParam(int value, float param) {
  pageValue_ = value;
  pageParam_ = param;
  return 0;
}

int CQuiraWbCanvasPdfImpl::setPdfFile(const std::shared_ptr<QuiraPdfFile>& pdf) {
  pdf_ = pdf;
  return 0;
}

std::int32_t CQuiraWbCanvasPdfImpl::pageFromSnapshotName(const std::string& name) {
  std::string label, digits;
  if (!splitSnapshotName(name, "whiteboard_", &label, &digits) || label == "snapshot") return 0;
  std::int32_t page = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), page);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return page;
}

void CQuiraWbCanvasPdfImpl::drawOsr(QzGLShader* shader, int whole, const std::string& path) {
  if (!whole) {
    takeSnapshot(shader, false, nullptr, path);
    return;
  }
  const std::int32_t page = pageFromSnapshotName(path);
  if (pdf_) {
    // The file's page rectangle comes as (x, y, width, height) in page units.
    const QzRect pr = pdf_->getPageRect(static_cast<std::uint32_t>(page));
    const float s = view_.scale;
    contentRect_ = {(pr.left - view_.seenPos.x) * s, (pr.top - view_.seenPos.y) * s,
                    (pr.left + pr.right - view_.seenPos.x) * s, (pr.top + pr.bottom - view_.seenPos.y) * s};
  }
  const QzRect area = contentRect_;
  takeSnapshot(shader, true, &area, path);
}

}  // namespace quira
