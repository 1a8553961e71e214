// View navigation, queries, canvas pass-through, saved whiteboards and document aspect ratios.
#include <cmath>
#include <cstring>
#include <fstream>

#include "quira/CQuiraWbControllerImpl.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"
#include "quira/QzBase64.h"

namespace quira {

namespace {
// A saved record above this is not a whiteboard message (and the length may be corrupt).
constexpr std::uint32_t kMaxSavedRecord = 64u * 1024u * 1024u;
}  // namespace

void CQuiraWbControllerImpl::updateView() {
  // drawCtx_ belongs to the drawing side; its view follows vision_ when the canvases draw.
  lastViewScale_ = vision_.scale;
  lastViewPos_ = vision_.offset;
  IQuiraWbCanvasPtr canvas = currentCanvas();
  if (canvas) canvas->setWhiteboardSeenArea(vision_.offset, vision_.scale);
  if (visionState_ == 1 && curFile_ && curFile_->kind != 3) sendVisionResourceInfo(false);
  if (hasVisiblePdfView(curFile_)) {
    const float s = vision_.scale;
    if (s != 0.f) {
      curFile_->pdfView->move(s, vision_.offset.x - vision_.homeScale * vision_.homeOffset.x / s,
                              vision_.offset.y - vision_.homeScale * vision_.homeOffset.y / s);
    }
  }
  if (curFile_ && curFile_->webPage) {
    const QuiraVisionRect r = vision_.getVisionRect();
    curFile_->webPage->scale(vision_.scale, r.minx, r.miny);
  }
  notifyViewInfo();
}

void CQuiraWbControllerImpl::notifyViewInfo() {
  requestRedraw();
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) {
    callback_->onWhiteboardViewInfoUpdate(vision_.offset.x, vision_.offset.y, vision_.viewSize.width,
                                          vision_.viewSize.height, vision_.scale);
  }
}

int CQuiraWbControllerImpl::setViewPosAndScale(float x, float y, float scale) {
  if (visionState_ == 2) return 1;
  vision_.scale = scale;
  vision_.offset = {x, y};
  {
    std::lock_guard<std::mutex> lock(pageVisionMutex_);
    pageVisions_.erase(curPageId_);
  }
  updateView();
  return 0;
}

int CQuiraWbControllerImpl::setWhiteboardViewZoomRatio(float scale) {
  if (visionState_ == 2) return 1;
  vision_.setScale(scale);
  {
    std::lock_guard<std::mutex> lock(pageVisionMutex_);
    pageVisions_.erase(curPageId_);
  }
  updateView();
  if (hasVisiblePdfView(curFile_)) curFile_->pdfView->setOffset(0.f, 0.f);
  return 0;
}

int CQuiraWbControllerImpl::updateWhiteboardViewWithOffset(int dx, int dy) {
  if (visionState_ == 2 || !scaleMoveGesture_) return 1;
  vision_.panBy(dx, dy);
  {
    std::lock_guard<std::mutex> lock(pageVisionMutex_);
    pageVisions_.erase(curPageId_);
  }
  updateView();
  if (hasVisiblePdfView(curFile_)) curFile_->pdfView->setOffset(0.f, 0.f);
  return 0;
}

int CQuiraWbControllerImpl::focusOnWhiteboardViewPoint(float x, float y, float scale) {
  if (visionState_ == 2 || ratioMode_ == 3 || !scaleMoveGesture_) return 1;
  // Zoom to `scale` about the point.
  const float factor = vision_.scale != 0.f ? scale / vision_.scale : 1.f;
  vision_.zoomBy(factor, {x, y});
  {
    std::lock_guard<std::mutex> lock(pageVisionMutex_);
    pageVisions_.erase(curPageId_);
  }
  updateView();
  if (hasVisiblePdfView(curFile_)) curFile_->pdfView->setOffset(0.f, 0.f);
  return 0;
}

int CQuiraWbControllerImpl::updateWhiteboardViewWithScale(float factor, float x, float y) {
  if (visionState_ == 2 || !scaleMoveGesture_) return 1;
  vision_.zoomBy(factor, {x, y});
  {
    std::lock_guard<std::mutex> lock(pageVisionMutex_);
    pageVisions_[curPageId_] = vision_.getVisionRect();
    pageVisionOwners_[curPageId_] = userId_;
  }
  updateView();
  return 0;
}

void CQuiraWbControllerImpl::getWhiteboardViewInfo(QzPoint& offset, QzSize& size, float& scale) {
  if (IQuiraWbCanvasPtr canvas = currentCanvas()) {
    QzPoint pos;
    float s = vision_.scale;
    if (canvas->getWhiteboardSeenArea(pos, s) == 0) {
      vision_.offset = pos;
      vision_.scale = s;
    }
  }
  offset = vision_.offset;
  size = vision_.viewSize;
  scale = vision_.scale;
}

int CQuiraWbControllerImpl::setWhiteboardViewSize(float width, float height) {
  QUIRA_LOG(3, "CQuiraWbControllerImpl::setWhiteboardViewSize size " << width << "," << height << ", this = " << this);
  // A view of one pixel or less (or not a number) gives no usable scale.
  if (!(width > 1.f) || !(height > 1.f) || !std::isfinite(width) || !std::isfinite(height)) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::setWhiteboardViewSize invalid size " << width << "," << height
                     << ", this = " << this);
    return -4;
  }
  const QzSize previous = vision_.viewSize;
  vision_.viewSize = {width, height};
  std::vector<QuiraWbFilePtr> docs;
  files_.forEachDocFile([&docs](void*, const std::string&, const QuiraWbFilePtr& d) { docs.push_back(d); }, nullptr);
  for (const auto& doc : docs) {
    applyDocAspectRatio(doc);
    if (doc->webPage) doc->webPage->resize(static_cast<int>(width), static_cast<int>(height));
  }
  const bool following = visionState_ == 2;
  float s = 0.f;
  QzPoint o;
  if (following && !(curFile_ && curFile_->kind == 3)) {
    if (vision_.fromVision(followedRect_, s, o)) {
      followedScale_ = s;
      followedOffset_ = o;
      vision_.applyView(s, o);
    }
  } else if (vision_.scaledView) {
    const bool pdfView = hasVisiblePdfView(curFile_);
    if (pdfView) alignViewToPdf(curFile_);
    if ((curFile_ && curFile_->webPage) || pdfView || vision_.atHome) vision_.resetToHome(true);
    else vision_.keepCenter(previous);
  } else {
    vision_.clampScale();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    if (curCanvas_) {
      if (!vision_.scaledView) {
        IQzShapeObjPtr bg = curCanvas_->getBgShapeObj();
        std::int32_t iw = 0, ih = 0;
        if (bg) bg->getPictureSize(iw, ih);
        if (bg && !following && vision_.computeImageFit(static_cast<float>(iw), static_cast<float>(ih), mode_ == 1, s, o)) {
          vision_.setView(s, o);
          vision_.setHome(s, o);
          curCanvas_->setWhiteboardInitPos(o, s);
        }
      }
      curCanvas_->setWhiteboardViewSize(vision_.viewSize);
    }
  }
  if (!following) {
    auto def = files_.getDocFileInfoQuiet("default");
    if (def && vision_.fromVision(initVision_, s, o)) {
      std::lock_guard<std::recursive_mutex> lock(stateMutex_);
      for (const auto& pid : def->pageIds) {
        if (IQuiraWbCanvasPtr canvas = findCanvas(pid)) canvas->setWhiteboardSeenArea(o, s);
      }
    }
    if (IQuiraWbCanvasPtr canvas = currentCanvas()) applyPageVision(canvas->getPageId());
  }
  if (vision_.fromVision(visionRect_, s, o)) vision_.setView(s, o);
  updateView();
  return 0;
}

int CQuiraWbControllerImpl::setInitVision(std::uint32_t width, std::uint32_t height, bool mode) {
  mode_ = mode ? 1 : 0;
  if (IQuiraWbCanvasPtr canvas = currentCanvas()) {
    canvas->setMode(static_cast<int>(mode_), curFile_ && (curFile_->kind == 1 || curFile_->kind == 4));
  }
  if (mode_ == 1) {
    updateAspectRatio(static_cast<float>(width), static_cast<float>(height));
  } else {
    initVision_.width = static_cast<float>(width);
    initVision_.height = static_cast<float>(height);
  }
  reinitDocsForInitView({static_cast<float>(width), static_cast<float>(height)}, mode_ == 1);
  if (mode_ == 1) {
    vision_.resetToHome(false);
  } else {
    float s = 0.f;
    QzPoint o;
    if (vision_.fromVision(initVision_, s, o)) vision_.applyView(s, o);
  }
  updateView();
  return 0;
}

int CQuiraWbControllerImpl::getMode() { return vision_.scaledView ? 1 : static_cast<int>(mode_); }

std::string CQuiraWbControllerImpl::getPageId(std::string& out, std::uint32_t ctrlType, std::uint32_t& pageNum,
                                              bool select) {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  out.clear();
  if (!curFile_) return out;
  if (ctrlType == 6) pageNum = curFile_->curPageNo + 1;
  else if (ctrlType == 7) pageNum = curFile_->curPageNo - 1;
  else if (ctrlType == 4 && curFile_->pageCount == 1) return out;
  if (pageNum == 0 || pageNum > curFile_->pageCount) return out;
  if (curFile_->kind == 3) {
    out = "pdf-page";
    return out;
  }
  QUIRA_LOG(3, "CQuiraWbControllerImpl::getPageId ctrl type = " << ctrlType << ", pageNum = " << pageNum
                   << ", this = " << this);
  out = curFile_->pageIds[pageNum - 1];
  if (ctrlType == 3) {
    out = makeObjectId(nid_, objectSeq_++);
    IQuiraWbCanvasPtr canvas = createCanvas(out, curFileId_, false);
    if (canvas) {
      applyInitViewToCanvas(canvas);
      if (select) {
        retireCurrentCanvas();
        curCanvas_ = canvas;
      }
    }
  }
  return out;
}

void CQuiraWbControllerImpl::applyInitViewToCanvas(const IQuiraWbCanvasPtr& canvas) {
  if (curFileId_ != "default" || !(initVision_.width > 0.f) || !(initVision_.height > 0.f)) return;
  float s = 0.f;
  QzPoint o;
  if (vision_.fromVision(initVision_, s, o)) canvas->setWhiteboardSeenArea(o, s);
}

std::string CQuiraWbControllerImpl::getCurPageId() { return curFile_ ? curFile_->curPageId : std::string(); }
int CQuiraWbControllerImpl::getCurrentPageNum() { return curFile_ ? static_cast<int>(curFile_->curPageNo) : 0; }
int CQuiraWbControllerImpl::getTotalPageNum() { return curFile_ ? static_cast<int>(curFile_->pageCount) : 0; }
std::int64_t CQuiraWbControllerImpl::getDocCount() { return static_cast<std::int64_t>(files_.count()); }
std::string CQuiraWbControllerImpl::getDocId(int index) {
  return index < 0 ? std::string() : files_.getDocFileId(static_cast<std::uint32_t>(index));
}
std::string CQuiraWbControllerImpl::getCurDocId() { return curFileId_; }
int CQuiraWbControllerImpl::getCurDocType() { return curFile_ ? curFile_->kind : 0; }

QuiraWbDocInfo CQuiraWbControllerImpl::getDocInfo(const std::string& docId) {
  QuiraWbDocInfo info;
  if (auto doc = files_.getDocFileInfo(docId)) {
    info.id = doc->fileId;
    info.name = doc->name;
    info.fileKey = doc->fileKey;
    info.creator = doc->creator;
    info.curPage = static_cast<std::int32_t>(doc->curPageNo);
    info.pageCount = static_cast<std::int32_t>(doc->pageCount);
    info.type = doc->kind;
  }
  return info;
}

bool CQuiraWbControllerImpl::getDocUrl(const std::string& docId, std::string& out) {
  auto doc = files_.getDocFileInfo(docId);
  if (!doc) return true;
  out = doc->localPath.empty() ? doc->url : doc->localPath;
  // Whether the page reported its load, not whether it was opened: the engine reloads a page
  // that was opened and never loaded.
  return doc->pageLoaded;
}

QzColor CQuiraWbControllerImpl::getBgColor() { return {bgColor_[0], bgColor_[1], bgColor_[2], bgColor_[3]}; }

std::uint32_t CQuiraWbControllerImpl::getWbStats(QuiraWbStats& stats) {
  stats = QuiraWbStats{};
  if (IQuiraWbCanvasPtr canvas = currentCanvas()) {
    std::int32_t local = 0, visible = 0;
    std::uint32_t total = 0;
    canvas->getStatistics(local, total, visible);
    stats.curLocalCnt = static_cast<std::uint32_t>(local);
    stats.curTotalCnt = total;
    stats.curVisibleCnt = static_cast<std::uint32_t>(visible);
  }
  if (curFile_) {
    for (const auto& pid : curFile_->pageIds) {
      if (IQuiraWbCanvasPtr canvas = findCanvas(pid)) {
        std::int32_t local = 0, visible = 0;
        std::uint32_t total = 0;
        canvas->getStatistics(local, total, visible);
        stats.localCnt += static_cast<std::uint32_t>(local);
        stats.totalCnt += total;
        stats.visibleCnt += static_cast<std::uint32_t>(visible);
      }
    }
  }
  stats.objMsgSendCnt = objMsgSendCnt_;
  stats.objMsgRecvCnt = objMsgRecvCnt_;
  return objMsgRecvCnt_;
}

IQzShapeObjPtr CQuiraWbControllerImpl::createShapeObj(std::uint32_t type, std::int64_t value) {
  const shapeId key{nid_.load(), shapeSeq_++};
  IQuiraWbCanvasPtr canvas = currentCanvas();
  if (!canvas) return nullptr;
  // The creation value carries the start point packed as two floats.
  QzPoint start;
  const auto bits = static_cast<std::uint64_t>(value);
  const std::uint32_t xb = static_cast<std::uint32_t>(bits & 0xFFFFFFFFu), yb = static_cast<std::uint32_t>(bits >> 32);
  std::memcpy(&start.x, &xb, sizeof xb);
  std::memcpy(&start.y, &yb, sizeof yb);
  IQzShapeObjPtr shape = canvas->createShapeObj(key, type, start);
  if (type == 18 && shape) {
    {
      std::lock_guard<std::mutex> lock(stampsMutex_);
      if (auto it = stamps_.find(stamp_.url); it != stamps_.end()) shape->setResizable(it->second.resizable);
    }
    shape->setStampInfo(stamp_);
  }
  return shape;
}

std::int64_t CQuiraWbControllerImpl::getShapeObjsAtPoint(const QzRect& area, std::vector<IQzShapeObjPtr>& out) {
  IQuiraWbCanvasPtr canvas = currentCanvas();
  return canvas ? canvas->getShapeObjsInRect(area, out) : 0;
}

std::int64_t CQuiraWbControllerImpl::getShapeObjAt(std::int64_t value, bool boundsOnly, IQzShapeObjPtr& out) {
  IQuiraWbCanvasPtr canvas = currentCanvas();
  if (!canvas) return 0;
  QzPoint p;
  const auto bits = static_cast<std::uint64_t>(value);
  const std::uint32_t xb = static_cast<std::uint32_t>(bits & 0xFFFFFFFFu), yb = static_cast<std::uint32_t>(bits >> 32);
  std::memcpy(&p.x, &xb, sizeof xb);
  std::memcpy(&p.y, &yb, sizeof yb);
  return canvas->getShapeObjAtPoint(p, boundsOnly, out);
}

int CQuiraWbControllerImpl::getPageBgShapeObj(IQzShapeObjPtr& out, std::uint32_t pageNum) {
  out.reset();
  if (!curFile_ || pageNum == 0 || pageNum > curFile_->pageCount) return -4;
  IQuiraWbCanvasPtr canvas = findCanvas(curFile_->pageIds[pageNum - 1]);
  if (!canvas) return 0;
  out = canvas->getBgShapeObj();
  if (!out) {
    const auto key = parseObjectId(canvas->getPageId());
    out = canvas->createBgShapeObj(key, userId_, 6);
  }
  return 0;
}

std::int64_t CQuiraWbControllerImpl::getFileShapeObjs(std::vector<IQzShapeObjPtr>& out) {
  IQuiraWbCanvasPtr canvas = currentCanvas();
  return canvas ? canvas->getMediaShapeObjs(out) : 0;
}

void CQuiraWbControllerImpl::getExtraShapes(std::vector<IQzShapeObjPtr>& out) {
  std::lock_guard<std::recursive_mutex> lock(shapesMutex_);
  for (auto& [key, shape] : shapes_) out.push_back(shape);
}

int CQuiraWbControllerImpl::drawShapeObj(const shapeId& key, const QzShapeInfo& info) {
  IQuiraWbCanvasPtr canvas = findCanvas(info.pageId);
  if (!canvas) return -5;
  if (info.type == 6 && info.order == 0) fitPageToImage(canvas, static_cast<float>(info.image.width),
                                                        static_cast<float>(info.image.height));
  return canvas->drawShapeObj(key, userId_, info);
}

void CQuiraWbControllerImpl::nextStep() {
  if (curFile_ && curFile_->webPage) curFile_->webPage->nextStep();
}

int CQuiraWbControllerImpl::jumpTo(std::uint32_t number, const std::string& target) {
  std::string trimmed = target;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    const int kind = curFile_ ? curFile_->kind : 0;
    // Only H5 (1, 4) and PDF (3) documents have places to jump to.
    if (kind != 1 && kind != 3 && kind != 4) return 0;
    pendingJump_ = {true, number, trimmed};
  }
  QUIRA_LOG(3, "CQuiraWbControllerImpl::jumpTo " << number << "," << trimmed << ", this = " << this);
  requestRedraw();
  return 0;
}

CQuiraWbControllerImpl::PendingJump CQuiraWbControllerImpl::pendingJump() {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  return pendingJump_;
}

int CQuiraWbControllerImpl::setWebPageSize(const std::string& docId, std::uint32_t width, std::uint32_t height) {
  auto doc = files_.getDocFileInfo(docId);
  if (doc && doc->webPage) doc->webPage->resize(static_cast<int>(width), static_cast<int>(height));
  return 0;
}

int CQuiraWbControllerImpl::setStamp(const std::string& url) {
  if (!imageMgr_) return -5;
  IQuiraImagePtr image = imageMgr_->findImage(url);
  if (!image) return -4;
  stamp_.url = url;
  stamp_.width = image->getImageInfo()->width;
  stamp_.height = image->getImageInfo()->height;
  QuiraStampEntry entry;
  bool send = false;
  {
    std::lock_guard<std::mutex> lock(stampsMutex_);
    if (auto it = stamps_.find(url); it != stamps_.end() && !it->second.shared) {
      entry = it->second;
      send = true;
    }
  }
  if (send) sendStampResourceInfo(url, image, entry.resizable, entry);
  return 0;
}

void CQuiraWbControllerImpl::loadWhiteBoard(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  std::streamoff pos = 0;
  while (true) {
    unsigned char len[4];
    if (!in.read(reinterpret_cast<char*>(len), 4)) break;
    pos += 4;
    const std::uint32_t n = (std::uint32_t(len[0]) << 24) | (std::uint32_t(len[1]) << 16) |
                            (std::uint32_t(len[2]) << 8) | std::uint32_t(len[3]);
    // A length beyond the rest of the file (or beyond any message) is a cut or corrupt record:
    // stop before allocating it.
    if (n > kMaxSavedRecord || static_cast<std::streamoff>(n) > size - pos) break;
    std::string text(n, '\0');
    if (n && !in.read(text.data(), n)) break;
    pos += n;
    std::vector<std::uint8_t> bytes;
    Base64Decode(text, text.size(), bytes);
    onRecvMsg(std::string(bytes.begin(), bytes.end()));
  }
}

int CQuiraWbControllerImpl::snapshot(int kind, const std::string& path) {
  if (curFile_ && (curFile_->kind == 1 || curFile_->kind == 3 || curFile_->kind == 4)) {
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? path : path.substr(0, slash + 1);
    if (curFile_->webPage) {
      curFile_->webPage->snapshot(dir, true, 0, 0);
      webSnapshotPending_ = true;
      kind = 0;
    } else if (curFile_->kind == 3) {
      {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        if (callback_) callback_->onPdfSnapshotRequest(curFile_, kind, dir);
      }
      pdfSnapshotPending_ = true;
    }
  }
  snapshotPending_ = true;
  snapshotKind_ = kind;
  snapshotPath_ = path;
  requestRedraw();
  return 0;
}

// Document aspect ratios.

void CQuiraWbControllerImpl::updateAspectRatio(float w, float h) {
  QUIRA_LOG(3, "CQuiraWbControllerImpl::updateAspectRatio w = " << w << ", h = " << h << ", this = " << this);
  // NaN and infinities are as unusable as sizes of 0.01 or less.
  if (!(w > 0.01f) || !(h > 0.01f) || !std::isfinite(w) || !std::isfinite(h)) return;
  if (ratioMode_ >= 2 && w == aspectWidth_ && h == aspectHeight_) return;
  QzSize size{w, h};
  if (ratioMode_ <= 1) size = (w > h) ? QzSize{1280.f, h / w * 1280.f} : QzSize{w / h * 1280.f, 1280.f};
  aspectWidth_ = size.width;
  aspectHeight_ = size.height;
  vision_.docSize = size;
  if (IQuiraWbCanvasPtr canvas = currentCanvas()) canvas->setWhiteboardAspectSize(size);
  if (auto def = files_.getDocFileInfo("default")) {
    def->initViewInfo(vision_.docSize, true, false);
    applyDocAspectRatio(def);
    if (curFile_ == def) {
      vision_.resetToHome(false);
      if (ratioMode_ == 1 || ratioMode_ == 2) {
        ++def->ver;
        sendDocResourceInfo(curFileId_);
      }
    }
  }
}

void CQuiraWbControllerImpl::applyDocAspectRatio(const QuiraWbFilePtr& doc) {
  if (!doc) return;
  doc->updateViewInfo(vision_.viewSize, static_cast<std::int32_t>(scaleMode_), enableZoom_);
  if (doc->fit) {
    for (const auto& pid : doc->pageIds) {
      if (IQuiraWbCanvasPtr canvas = findCanvas(pid)) canvas->setWhiteboardInitPos(doc->offset, doc->scale);
    }
  }
  if (doc == curFile_) doc->copyViewTo(vision_);
}

void CQuiraWbControllerImpl::updateH5DocAspectRatio(const QuiraWbFilePtr& doc, int w, int h, bool centre) {
  QUIRA_LOG(3, "CQuiraWbControllerImpl::updateH5DocAspectRatio w = " << w << ", h = " << h << ", this = " << this);
  if (w <= 0 || h <= 0 || !doc) return;
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  const QzSize size = (fw > fh) ? QzSize{1280.f, fh / fw * 1280.f} : QzSize{fw / fh * 1280.f, 1280.f};
  doc->initViewInfo(size, true, false);
  doc->vCenter = centre;
  applyDocAspectRatio(doc);
  QUIRA_LOG(3, "CQuiraWbControllerImpl::updateH5DocAspectRatio doc=" << doc->fileId << ", " << doc->pageIds.size()
                   << ", this = " << this);
  if (doc == curFile_) {
    vision_.docSize = size;
    if (visionState_ == 2) vision_.setViewClamped(followedScale_, followedOffset_);
    else vision_.resetToHome(false);
  }
  for (const auto& pid : doc->pageIds) {
    if (IQuiraWbCanvasPtr canvas = findCanvas(pid)) {
      canvas->setMode(1, true);
      canvas->setWhiteboardAspectSize(doc->docSize);
      canvas->setWhiteboardSeenArea(doc->offset, doc->scale);
    }
  }
  updateView();
}

void CQuiraWbControllerImpl::updateExtDocAspectRatio(const QuiraWbFilePtr& doc, float w, float h) {
  QUIRA_LOG(3, "CQuiraWbControllerImpl::updateExtDocAspectRatio w = " << w << ", h = " << h << ", this = " << this);
  if (!(w > 0.01f) || !(h > 0.01f) || !std::isfinite(w) || !std::isfinite(h) || !doc) return;
  const QzSize size{w, h};
  doc->initViewInfo(size, true, false);
  applyDocAspectRatio(doc);
  doc->lockZoomExtDoc();
  QUIRA_LOG(3, "CQuiraWbControllerImpl::updateExtDocAspectRatio doc=" << doc->fileId << ", " << doc->pageIds.size()
                   << ", this = " << this);
  if (doc == curFile_) {
    vision_.docSize = size;
    doc->copyViewTo(vision_);
    if (visionState_ == 2) vision_.setViewClamped(followedScale_, followedOffset_);
    else vision_.resetToHome(false);
  }
  for (const auto& pid : doc->pageIds) {
    if (IQuiraWbCanvasPtr canvas = findCanvas(pid)) {
      canvas->setMode(1, true);
      canvas->setWhiteboardAspectSize(doc->docSize);
      canvas->setWhiteboardSeenArea(doc->offset, doc->scale);
    }
  }
  updateView();
}

void CQuiraWbControllerImpl::reinitDocsForInitView(const QzSize& size, bool limited) {
  std::vector<QuiraWbFilePtr> docs;
  files_.forEachDocFile([&docs](void*, const std::string&, const QuiraWbFilePtr& d) { docs.push_back(d); }, nullptr);
  for (const auto& doc : docs) {
    if (doc->kind == 0) {
      doc->initViewInfo(size, limited, false);
    } else if (doc->kind == 3) {
      doc->initViewInfo(size, true, true);
      for (const auto& pid : doc->pageIds) {
        if (IQuiraWbCanvasPtr canvas = findCanvas(pid)) canvas->setWhiteboardAspectSize(doc->docSize);
      }
    }
    applyDocAspectRatio(doc);
  }
}

// Fitting a page to a picture of w x h.
void CQuiraWbControllerImpl::fitPageToImage(const IQuiraWbCanvasPtr& canvas, float w, float h) {
  if (!canvas) return;
  float s = 0.f;
  QzPoint o;
  if (!vision_.computeImageFit(w, h, mode_ == 1, s, o)) return;
  if (canvas == currentCanvas()) {
    if (visionState_ != 2) {
      vision_.setView(s, o);
      if (!vision_.clampEnabled) vision_.setHome(s, o);
    }
    updateView();
  } else {
    canvas->setWhiteboardSeenArea(o, s);
  }
  if (!vision_.clampEnabled) canvas->setWhiteboardInitPos(o, s);
  // A background that was never placed gets the rectangle of its own picture.
  if (IQzShapeObjPtr bg = canvas->getBgShapeObj()) {
    const QzRect r = bg->getRect();
    if (std::isnan(r.left) && std::isnan(r.top) && std::isnan(r.right) && std::isnan(r.bottom)) {
      std::int32_t pw = 0, ph = 0;
      bg->getPictureSize(pw, ph);
      bg->setRect(shapeRectFor(pw, ph, 0), true);
    }
  }
}

void CQuiraWbControllerImpl::convertLength(std::uint32_t& value, bool toView) {
  const float s = lastViewScale_;
  if (toView && vision_.scaledView) value = static_cast<std::uint32_t>(static_cast<float>(value) * s + 0.5f);
  else if (!toView && !vision_.scaledView) value = static_cast<std::uint32_t>(static_cast<float>(value) / s + 0.5f);
}

std::uint32_t CQuiraWbControllerImpl::viewLengthToWb(std::uint32_t& value) {
  value = static_cast<std::uint32_t>(static_cast<float>(value) / lastViewScale_ + 0.5f);
  return value;
}

}  // namespace quira
