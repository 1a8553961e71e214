// Documents and pages, page activation and document switching.
#include <algorithm>

#include "quira/CQuiraWbControllerImpl.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"

namespace quira {

namespace {
constexpr const char* kExternalHtmlMarker = "orvo-external-html";
}

void CQuiraWbControllerImpl::setThumbs(const QuiraWbFilePtr& doc, const std::vector<std::string>& thumbs) {
  if (thumbs.empty()) return;
  doc->thumbUrls = thumbs;
  sendThumbResourceInfo(doc->fileId, thumbs);
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) callback_->onDocThumbUrls(doc, thumbs);
}

int CQuiraWbControllerImpl::addBgImageFiles(const std::string& docId, const std::vector<std::string>& urls,
                                            const std::vector<std::string>& thumbs, const std::string& name,
                                            const QuiraWbFileInfo& info) {
  auto doc = files_.addDocFile(docId, name, info.fileKey, userId_);
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const std::string pid = makeObjectId(nid_, objectSeq_++);
    if (!createCanvas(pid, docId, false)) {
      QUIRA_LOG(1, "CQuiraWbControllerImpl::addBgImageFiles create canvas failed" << ", this = " << this);
      return -3;
    }
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    if (i < doc->pageIds.size()) doc->pageIds[i] = pid;
    else doc->pageIds.push_back(pid);
    doc->pageCount = static_cast<std::uint32_t>(doc->pageIds.size());
  }
  doc->curPageId = doc->pageIds.empty() ? std::string() : doc->pageIds[0];
  doc->initViewInfo(vision_.docSize, mode_ == 1, false);
  applyDocAspectRatio(doc);
  sendDocResourceInfo(docId);
  setThumbs(doc, thumbs);
  setBgFiles(doc, urls, info.host, info.backHost);
  return 0;
}

int CQuiraWbControllerImpl::addPdfFile(const std::string& docId, const std::string& url, const std::string& download,
                                       const std::vector<std::string>& thumbs, const std::string& name,
                                       const QuiraWbFileInfo& info) {
  QUIRA_LOG(3, "CQuiraWbControllerImpl::addPdfFile fileId=" << docId << ",url=" << urlForLog(url) << ",download=" << urlForLog(download)
                   << ", this = " << this);
  if (url.empty()) return -4;
  auto doc = files_.addDocFile(docId, name, info.fileKey, userId_);
  doc->setDocInfo(3, url, download);
  doc->setHosts(info.host, info.backHost);
  const std::string pid = makeObjectId(nid_, objectSeq_++);
  IQuiraWbCanvasPtr canvas = createCanvas(pid, docId, true);
  if (!canvas) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::addPdfFile create canvas failed" << ", this = " << this);
    return -3;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    doc->pageIds[0] = pid;
    doc->curPageId = pid;
  }
  const QzSize size = (aspectWidth_ != 0.f || aspectHeight_ != 0.f) ? QzSize{aspectWidth_, aspectHeight_} : QzSize{};
  doc->initViewInfo(size, true, true);
  applyDocAspectRatio(doc);
  canvas->setWhiteboardAspectSize(size);
  sendDocResourceInfo(docId);
  setThumbs(doc, thumbs);
  openBgFile(doc, download, url);
  return 0;
}

int CQuiraWbControllerImpl::addH5File(const std::string& docId, const std::string& url, const std::string& download,
                                      const std::vector<std::string>& thumbs, const std::string& name,
                                      const QuiraWbFileInfo& info) {
  QUIRA_LOG(3, "CQuiraWbControllerImpl::addH5File fileId=" << docId << ",url=" << urlForLog(url) << ",download=" << urlForLog(download)
                   << ", this = " << this);
  if (url.empty()) return -4;
  const bool external = info.fileKey == kExternalHtmlMarker;
  auto doc = files_.addDocFile(docId, name, external ? docId : info.fileKey, userId_);
  doc->setDocInfo(external ? 4 : 1, url, download);
  doc->setHosts(info.host, info.backHost);
  const std::string pid = makeObjectId(nid_, objectSeq_++);
  if (!createCanvas(pid, docId, false)) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::addH5File create canvas failed" << ", this = " << this);
    return -3;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    doc->pageIds[0] = pid;
    doc->curPageId = pid;
  }
  doc->initViewInfo(vision_.docSize, mode_ == 1, false);
  applyDocAspectRatio(doc);
  sendDocResourceInfo(docId);
  sendH5DocResourceInfo(docId, static_cast<int>(doc->h5Page), static_cast<int>(doc->h5Step));
  setThumbs(doc, thumbs);
  openBgFile(doc, download, url);
  return 0;
}

int CQuiraWbControllerImpl::addVideoFile(const std::string& docId, const std::string& url, const std::string& url2,
                                         const std::string& name) {
  auto doc = files_.addDocFile(docId, name, "", userId_);
  const std::string pid = makeObjectId(nid_, objectSeq_++);
  IQuiraWbCanvasPtr canvas = createCanvas(pid, docId, false);
  if (!canvas) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::addVideoFile create canvas failed" << ", this = " << this);
    return -3;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    doc->pageIds[0] = pid;
    doc->curPageId = pid;
  }
  doc->initViewInfo(vision_.viewSize, mode_ == 1, false);
  doc->lockZoomVideo();
  applyDocAspectRatio(doc);
  sendDocResourceInfo(docId);
  IQzShapeObjPtr bg = canvas->createBgShapeObj(parseObjectId(pid), userId_, 16);
  if (bg) {
    std::string local = imageMgr_ ? imageMgr_->getMediaFromCache(url) : std::string();
    if (local.empty()) local = url2.empty() ? url : url2;
    bg->setMediaSource(url, local);
    QzShapeInfo info;
    info.mask = kMaskAllButRegion;
    bg->getShapeInfo(info);
    std::lock_guard<std::mutex> lock(cmdObserverMutex_);
    if (cmdObserver_) cmdObserver_->onMediaShapeSet(bg, info);
  }
  return 0;
}

int CQuiraWbControllerImpl::addExternalFile(const std::string& docId, std::uint32_t pageCount, int width, int height,
                                            const std::string& name) {
  auto doc = files_.addDocFile(docId, name, "", userId_);
  for (std::uint32_t i = 0; i < pageCount; ++i) {
    const std::string pid = makeObjectId(nid_, objectSeq_++);
    if (!createCanvas(pid, docId, false)) {
      QUIRA_LOG(1, "CQuiraWbControllerImpl::addExternalFile create canvas failed" << ", this = " << this);
      return -3;
    }
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    if (i < doc->pageIds.size()) doc->pageIds[i] = pid;
    else doc->pageIds.push_back(pid);
    doc->pageCount = static_cast<std::uint32_t>(doc->pageIds.size());
  }
  doc->curPageId = doc->pageIds.empty() ? std::string() : doc->pageIds[0];
  updateExtDocAspectRatio(doc, static_cast<float>(width), static_cast<float>(height));
  sendDocResourceInfo(docId);
  return 0;
}

int CQuiraWbControllerImpl::addPage(const QuiraWbFilePtr& doc, int pageNum, const std::string& pageId,
                                    std::string& prevId, std::string& newId, bool autoSwitch) {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  auto n = static_cast<std::uint32_t>(pageNum);
  if (n > doc->pageCount) {
    QUIRA_LOG(2, "CQuiraWbControllerImpl::addPage addPage invalid pageNum=" << pageNum << ",totalPage="
                     << doc->pageCount << ", this = " << this);
    n = doc->pageCount;
  }
  const bool inList = std::find(doc->pageIds.begin(), doc->pageIds.end(), pageId) != doc->pageIds.end();
  if (IQuiraWbCanvasPtr known = findCanvas(pageId)) {
    resendContent(pageId);
  } else {
    IQuiraWbCanvasPtr canvas = createCanvas(pageId, doc->fileId, false);
    if (!canvas) return -2;
    if (curFileId_ == "default" && doc == curFile_) applyInitViewToCanvas(canvas);
  }
  prevId = doc->curPageId;
  // A page already in the document's list is not inserted a second time: the list would hold the
  // id twice and every peer would disagree on the page count.
  if (!inList) {
    doc->insertPage(n, pageId, autoSwitch);
  } else if (autoSwitch) {
    doc->selectPage(pageId);
  }
  if (autoSwitch && doc == curFile_) {
    retireCurrentCanvas();
    curCanvas_ = findCanvas(doc->curPageId);
    activateCurrentPage(newId, false);
  } else {
    newId = prevId;
  }
  return 0;
}

int CQuiraWbControllerImpl::delPage(const QuiraWbFilePtr& doc, const std::string& pageId, std::string& prevId,
                                    std::string& newId, bool autoSwitch) {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  if (doc->pageCount <= 1) return -2;
  if (!findCanvas(pageId)) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::delPage invalid pid " << pageId << ", this = " << this);
    return -4;
  }
  // The page must be this document's before its canvas goes: a page of another document keeps it.
  if (std::find(doc->pageIds.begin(), doc->pageIds.end(), pageId) == doc->pageIds.end()) {
    QUIRA_LOG(1, "QuiraWbFile::delPage invalid pid" << ", this = " << doc.get());
    QUIRA_LOG(1, "CQuiraWbControllerImpl::delPage page not found " << pageId << ", this = " << this);
    return -4;
  }
  canvases_.erase(pageId);
  prevId = doc->curPageId;
  doc->delPage(pageId, autoSwitch);
  if (doc == curFile_) {
    retireCurrentCanvas();
    curCanvas_ = findCanvas(doc->curPageId);
    activateCurrentPage(newId, false);
  } else {
    newId = doc->curPageId;
  }
  return 0;
}

int CQuiraWbControllerImpl::selectPage(const QuiraWbFilePtr& doc, const std::string& pageId, std::string& prevId,
                                       std::string& newId) {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  IQuiraWbCanvasPtr canvas = findCanvas(pageId);
  if (!canvas) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::selectPage invalid pid " << pageId << ", this = " << this);
    return -4;
  }
  prevId = doc->curPageId;
  if (doc->selectPage(pageId) != 0) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::selectPage page not found " << pageId << ", this = " << this);
    return -4;
  }
  if (doc == curFile_) {
    retireCurrentCanvas();
    curCanvas_ = canvas;
    activateCurrentPage(newId, false);
  } else {
    newId = doc->curPageId;
  }
  return 0;
}

int CQuiraWbControllerImpl::syncPage(const std::vector<std::string>& pageIds) {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  auto doc = files_.getDocFileInfo("default");
  if (!doc) return -5;
  doc->setPages(pageIds, curPageId_);
  for (const auto& pid : doc->pageIds) {
    if (canvases_.count(pid)) continue;
    if (!createCanvas(pid, "default", false)) {
      QUIRA_LOG(1, "CQuiraWbControllerImpl::syncPage create canvas failed" << ", this = " << this);
      return -3;
    }
  }
  if (IQuiraWbCanvasPtr canvas = findCanvas(doc->curPageId); canvas && curFileId_ == "default") {
    if (canvas != curCanvas_) {
      retireCurrentCanvas();
      curCanvas_ = canvas;
    }
  }
  notifyPageChanged(doc->curPageNo, doc->pageCount);
  return 0;
}

void CQuiraWbControllerImpl::activateCurrentPage(std::string& pageId, bool force) {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  if (!curCanvas_) return;
  const bool hasPageOrKey = curFile_ && (curFile_->webPage || !curFile_->fileKey.empty());
  if (!hasPageOrKey || force) {
    if (!curCanvas_->isViewSizeChanged(vision_.viewSize)) {
      QzPoint pos;
      float s = vision_.scale;
      if (curCanvas_->getWhiteboardSeenArea(pos, s) == 0) vision_.setView(s, pos);
    } else if (IQzShapeObjPtr bg = curCanvas_->getBgShapeObj()) {
      QzShapeInfo info;
      info.mask = kMaskImage;
      bg->getShapeInfo(info);
      if (!info.image.url.empty() && !vision_.scaledView) {
        curCanvas_->setWhiteboardInitPos(vision_.homeOffset, vision_.homeScale);
      }
    } else if (curFile_ && curFile_->webPage) {
      vision_.resetToHome(false);
    } else {
      QzPoint pos;
      float s = vision_.scale;
      if (curCanvas_->getWhiteboardSeenArea(pos, s) == 0) vision_.setView(s, pos);
    }
    std::lock_guard<std::mutex> pv(pageVisionMutex_);
    if (auto it = pageVisions_.find(curCanvas_->getPageId()); it != pageVisions_.end()) {
      float s = 0.f;
      QzPoint o;
      if (vision_.fromVision(it->second, s, o)) vision_.applyView(s, o);
    }
  }
  curCanvas_->setWhiteboardViewSize(vision_.viewSize);
  updateView();
  QuiraWbCanvasInitInfo info;
  info.userId = userId_;
  info.userRole = userRole_;
  for (int i = 0; i < 4; ++i) info.bgColor[i] = bgColor_[i];
  info.sink = this;
  info.fontFactory = fontFactory_.get();
  info.imageMgr = imageMgr_;
  info.showDraws = showDraws_;
  info.showAll = modeIsZero_;
  curCanvas_->updateCanvasInfo(&info);
  pageId = curCanvas_->getPageId();
  curPageId_ = pageId;
  std::lock_guard<std::mutex> obs(cmdObserverMutex_);
  if (cmdObserver_) cmdObserver_->onPageSwitched(pageId);
}

void CQuiraWbControllerImpl::onSwitchDoc(const QuiraWbFilePtr& doc) {
  if (!doc) return;  // the list is empty after the last removal: nothing to show
  QuiraWbFilePtr cur = curFile_;
  if (doc != cur) {
    if (cur && cur->webPage) {
      QUIRA_LOG(3, "CQuiraWbControllerImpl::onSwitchDoc hideWebPage " << cur->fileId << ", this = " << this);
      cur->webPage->hide();
    }
    if (cur && cur->pdfInfo.pdfFile && cur->pdfInfo.pdfFile->isOpen()) {
      QUIRA_LOG(3, "CQuiraWbControllerImpl::onSwitchDoc hidePdf " << cur->fileId << ", this = " << this);
      std::lock_guard<std::mutex> lock(callbackMutex_);
      if (callback_) callback_->onPdfHidden(cur);
    }
    curFile_ = doc;
    if (doc->webPage) {
      QUIRA_LOG(3, "CQuiraWbControllerImpl::onSwitchDoc showWebPage " << doc->fileId << ", this = " << this);
      doc->webPage->show();
    } else if (doc->kind == 1 || doc->kind == 4) {
      openH5Page(doc);
    }
    if (doc->pdfInfo.pdfFile && doc->pdfInfo.pdfFile->isOpen()) {
      QUIRA_LOG(3, "CQuiraWbControllerImpl::onSwitchDoc showPdf " << doc->fileId << ", this = " << this);
      std::lock_guard<std::mutex> lock(callbackMutex_);
      if (callback_) callback_->onPdfLoaded(doc);
    } else if (doc->kind == 3) {
      openPdfPage(doc);
    }
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (callback_) callback_->onDocSwitched(0, doc);
  }
  vision_.docSize = doc->docSize;
  doc->copyViewTo(vision_);
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  if (IQuiraWbCanvasPtr canvas = findCanvas(doc->curPageId)) {
    curCanvas_ = canvas;
    std::string pid;
    activateCurrentPage(pid, true);
    requestRedraw();
    notifyPageChanged(doc->curPageNo, doc->pageCount);
  } else {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::onSwitchDoc failed. not find page " << doc->curPageId << ", this = " << this);
  }
}

int CQuiraWbControllerImpl::saveDocPages(const std::string& docId, const std::string& folder) {
  if (exportFile_) return -2;
  auto doc = files_.getDocFileInfo(docId);
  if (!doc) return -5;
  if (doc->kind == 1 || doc->kind == 4) return -7;
  if (doc->pageIds.empty()) return -2;
  exportFile_ = doc;
  exportPageId_ = doc->pageIds[0];
  exportIndex_ = 0;
  exportPath_ = folder;
  exportResults_.assign(doc->pageCount, std::string());
  snapshotPending_ = true;
  requestRedraw();
  return 0;
}

int CQuiraWbControllerImpl::addStamp(const std::string& key, const std::string& source, bool resizable) {
  if (!imageMgr_) return -5;
  if (isLocalPath(source)) imageMgr_->addImageFromFile(key, source);
  else downloadStampByKey(key, source, 1);
  std::lock_guard<std::mutex> lock(stampsMutex_);
  stamps_[key] = QuiraStampEntry{source, false, resizable};
  return 0;
}

int CQuiraWbControllerImpl::selectPdfPage(std::uint32_t pageNum) {
  if (!curFile_ || curFile_->kind != 3) return -7;
  if (!curFile_->pdfInfo.pdfFile || !curFile_->pdfInfo.pdfFile->isOpen()) return -6;
  curFile_->pdfInfo.pdfFile->gotoPage(pageNum);
  updateView();
  return 0;
}

}  // namespace quira
