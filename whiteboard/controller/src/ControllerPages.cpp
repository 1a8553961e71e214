// H5 and PDF document pages: opening the files behind them, and the events of web pages and PDF
// files, handled on the engine's thread.
#include "quira/CQuiraWbControllerImpl.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"
#include "win32/clock.h"

namespace quira {

namespace {
constexpr std::int64_t kJumpEchoNs = 500LL * 1000000;   // progress this soon after a jump is its echo
constexpr std::int64_t kMediaFlipNs = 100LL * 1000000;  // media reports this close are bounces
constexpr auto kMediaRestoreWait = std::chrono::milliseconds(500);
}  // namespace

void CQuiraWbControllerImpl::openBgFile(const QuiraWbFilePtr& doc, const std::string& download,
                                        const std::string& url) {
  if (!doc) return;
  const bool h5 = doc->kind == 1 || doc->kind == 4;
  if (imageMgr_) {
    if (h5) doc->localPath = imageMgr_->getH5FromCache(url);
    else if (doc->kind == 3) doc->localPath = imageMgr_->getPdfFromCache(url);
  }
  if (!download.empty() && doc->localPath.empty()) {
    if (doc->bgState == 0) downloadBgFile(doc, download, url, h5 ? ".zip" : (doc->kind == 3 ? ".pdf" : ""), 1);
    return;
  }
  QUIRA_LOG(3, "CQuiraWbControllerImpl::openBgFile " << doc->fileId << ", this = " << this);
  if (h5) openH5Page(doc);
  else if (doc->kind == 3) openPdfPage(doc);
}

void CQuiraWbControllerImpl::onBgFileDownloaded_i(const QuiraWbFilePtr& doc) {
  if (!doc) return;
  QUIRA_LOG(3, "CQuiraWbControllerImpl::onBgFileDownloaded_i " << doc->fileId << ", this = " << this);
  if (doc->kind == 1 || doc->kind == 4) {
    doc->localPath = imageMgr_ ? imageMgr_->getH5FromCache(doc->url) : std::string();
    openH5Page(doc);
  } else if (doc->kind == 3) {
    doc->localPath = imageMgr_ ? imageMgr_->getPdfFromCache(doc->url) : std::string();
    openPdfPage(doc);
  }
}

void CQuiraWbControllerImpl::openH5Page(const QuiraWbFilePtr& doc) {
  if (!doc || !webContainer_ || doc != curFile_) return;
  std::string address = doc->localPath.empty() ? doc->url : "file://" + doc->localPath;
  if (doc->kind == 4) address += address.find('?') == std::string::npos ? "?native=true" : "&native=true";
  if (!courseware_ || doc->webPage) return;
  doc->pageLoaded = false;
  doc->webPage = courseware_->openWebPage(workPath_ + "-" + doc->fileId, address, webContainer_);
  if (doc->webPage) {
    doc->webPage->setCallback(this);
    doc->webPage->setUIResponse(uiResponse_);
  }
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) callback_->onH5PageOpened(doc, doc->url);
}

void CQuiraWbControllerImpl::closeH5Page(const QuiraWbFilePtr& doc) {
  if (!doc || !doc->webPage || !courseware_) return;
  doc->pageLoaded = false;
  doc->webPage->setCallback(nullptr);
  courseware_->closeWebPage(workPath_ + "-" + doc->fileId);
  doc->webPage.reset();
}

void CQuiraWbControllerImpl::openPdfPage(const QuiraWbFilePtr& doc) {
  if (!doc) return;
  if (doc->localPath.empty()) return;
  doc->pdfInfo.listener = this;
  doc->pdfInfo.fileId = doc->fileId;
  QuiraPdfFilePtr pdf = doc->openPdf(workPath_);
  if (pdf) {
    if (!doc->pdfView) {
      if (IQuiraWbObjectFactory* factory = getQuiraWbObjectFactory()) doc->pdfView = factory->createPdfView(doc->fileId, pdf);
    }
    if (IQuiraWbCanvasPtr canvas = findCanvas(doc->curPageId)) canvas->setPdfFile(pdf);
  }
  if (doc == curFile_) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (callback_) {
      QUIRA_LOG(3, "CQuiraWbControllerImpl::openPdfPage " << doc->localPath << ", this = " << this);
      callback_->onPdfOpened(doc, pdf);
    }
  }
}

void CQuiraWbControllerImpl::closePdfPage(const QuiraWbFilePtr& doc) {
  if (!doc) return;
  {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (callback_) {
      QUIRA_LOG(3, "CQuiraWbControllerImpl::closePdfPage " << doc->fileId << ", this = " << this);
      callback_->onPdfClosed(doc->fileId);
    }
  }
  if (doc->pdfInfo.pdfFile) doc->pdfInfo.pdfFile->close();
}

void CQuiraWbControllerImpl::onH5Inited_i(const QuiraWbFilePtr& doc, int pages, int width, int height,
                                          bool centring, bool external) {
  if (!doc) return;
  QUIRA_LOG(3, "CQuiraWbControllerImpl::onH5Inited_i fileId=" << doc->fileId << ",pages=" << pages << ",w="
                   << width << ",h=" << height << ", this = " << this);
  doc->pageLoaded = true;
  for (int i = static_cast<int>(doc->pageCount); i < pages; ++i) {
    const std::string pageId = makeObjectId(nid_, objectSeq_++);
    if (!createCanvas(pageId, doc->fileId, false)) {
      QUIRA_LOG(1, "CQuiraWbControllerImpl::onH5Inited create canvas failed" << ", this = " << this);
      return;
    }
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    doc->insertPage(doc->pageCount, pageId, false);
  }
  updateH5DocAspectRatio(doc, width, height, centring);
  sendDocResourceInfo(doc->fileId);
  if (doc->webPage) {
    doc->webPage->setContentSize(width, height);
    if (external) doc->webPage->setExternal(external);
    doc->h5ShownAt = static_cast<std::uint64_t>(steadyNowNs());
    doc->webPage->jumpTo(static_cast<int>(doc->h5Page), static_cast<int>(doc->h5Step));
    if (!doc->medias.empty()) {
      // The page needs a moment after the jump before it takes media states.
      namespace clk = qev::win32::clock;
      clk::sleepUntil(clk::now() + kMediaRestoreWait);
      for (const auto& [mediaId, state] : doc->medias) {
        if (doc->webPage) doc->webPage->setMediaState(mediaId, state.play, state.position);
      }
    }
    if (doc == curFile_ && doc->webPage) {
      doc->webPage->show();
      notifyPageChanged(doc->curPageNo, doc->pageCount);
    }
  } else if (doc == curFile_) {
    notifyPageChanged(doc->curPageNo, doc->pageCount);
  }
}

void CQuiraWbControllerImpl::onH5Progress_i(const QuiraWbFilePtr& doc, int page, int step, bool valid, int type) {
  if (!doc || !valid) return;
  if (page < 1 || static_cast<std::uint32_t>(page) > doc->pageCount) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::onH5Progress_i invalid page=" << page << ", totalpage=" << doc->pageCount
                     << ", this = " << this);
    return;
  }
  const std::int64_t since = steadyNowNs() - static_cast<std::int64_t>(doc->h5ShownAt);
  QUIRA_LOG(3, "CQuiraWbControllerImpl::onH5Progress_i fileId=" << doc->fileId << ",page=" << page << ",step="
                   << step << ",valid=" << 1 << ",type=" << type << ", this = " << this);
  QUIRA_LOG(3, "CQuiraWbControllerImpl::onH5Progress_i ts:" << since / 1000000);
  if (since < kJumpEchoNs) return;
  if (static_cast<std::uint32_t>(page) == doc->h5Page && static_cast<std::uint32_t>(step) == doc->h5Step) return;
  const std::string pageId = doc->pageIds.at(static_cast<std::size_t>(page - 1));
  sendH5DocResourceInfo(doc->fileId, page, step);
  if (pageId != doc->curPageId && static_cast<std::uint32_t>(page) != doc->h5Page) {
    sendWhiteBoardCtrlInfo(5, pageId, static_cast<std::uint32_t>(step));
  }
  doc->h5Page = static_cast<std::uint32_t>(page);
  doc->h5Step = static_cast<std::uint32_t>(step);
}

void CQuiraWbControllerImpl::onH5MediaState_i(const QuiraWbFilePtr& doc, const std::string& mediaId, bool playing,
                                              double position) {
  if (!doc) return;
  QUIRA_LOG(3, "CQuiraWbControllerImpl::onH5MediaState_i fileId=" << doc->fileId << ",mid=" << mediaId << ",play="
                   << (playing ? 1 : 0) << ",pos=" << position << ", this = " << this);
  const auto now = static_cast<std::uint64_t>(steadyNowNs());
  auto it = doc->medias.find(mediaId);
  if (it == doc->medias.end()) {
    doc->medias[mediaId] = QuiraWbMediaState{playing, position, now};
  } else {
    QuiraWbMediaState& st = it->second;
    if (static_cast<std::int64_t>(now - st.updatedAt) < kMediaFlipNs) {
      if (st.play != playing && doc->webPage) doc->webPage->setMediaState(mediaId, st.play, st.position);
      return;
    }
    st.updatedAt = now;
    if (st.play == playing && st.position == position) return;
    st.play = playing;
    st.position = position;
  }
  if (isSynchronizer()) sendH5DocResourceInfo(doc->fileId, static_cast<int>(doc->h5Page), static_cast<int>(doc->h5Step));
}

bool CQuiraWbControllerImpl::hasVisiblePdfView(const QuiraWbFilePtr& doc) {
  return doc && doc->pdfView && doc->pdfView->isVisible();
}

void CQuiraWbControllerImpl::alignViewToPdf(const QuiraWbFilePtr& doc) {
  if (!doc || !doc->pdfInfo.pdfFile) return;
  QzPoint pos;
  doc->pdfInfo.pdfFile->getPosition(pos);
  if (vision_.scale != 0.f) pos.y += vision_.homeOffset.y * vision_.homeScale / vision_.scale;
  vision_.setOffset(pos);
}

void CQuiraWbControllerImpl::onPdfLoaded_i(const QuiraWbFilePtr& doc) {
  QUIRA_LOG(3, "CQuiraWbControllerImpl::onPdfLoaded_i fileId=" << (doc ? doc->fileId : std::string())
                   << ", this = " << this);
  if (!doc || !doc->pdfInfo.pdfFile) return;
  QuiraPdfFile& pdf = *doc->pdfInfo.pdfFile;
  pdf.setPage(doc->curPageNo, doc->pdfInfo.y);
  doc->pageCount = pdf.getPageCount();
  doc->pdfInfo.pageSize = pdf.getFirstPageSize();
  doc->pdfInfo.contentHeight = pdf.getTotalHeight();
  applyDocAspectRatio(doc);
  if (doc == curFile_) {
    notifyPageChanged(doc->curPageNo, doc->pageCount);
    alignViewToPdf(doc);
    vision_.resetToHome(true);
    updateView();
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (callback_) callback_->onPdfLoaded(doc);
  }
}

void CQuiraWbControllerImpl::onPdfPageChanged_i(const QuiraWbFilePtr& doc, int page, float y) {
  if (!doc) return;
  if (y == doc->pdfInfo.y && static_cast<std::uint32_t>(page) == doc->curPageNo) return;
  doc->pdfInfo.y = y;
  doc->curPageNo = static_cast<std::uint32_t>(page);
  ++doc->ver;
  notifyPageChanged(doc->curPageNo, doc->pageCount);
  if (isSynchronizer()) sendDocResourceInfo(doc->fileId);
}

void CQuiraWbControllerImpl::onPdfPageSaved_i(const QuiraWbFilePtr& doc, const std::string& path) {
  std::string label, digits;
  if (!splitSnapshotName(path, "whiteboard_bg_", &label, &digits)) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (callback_) callback_->onSnapshotEx(0, 1, false, path);
    return;
  }
  int page = 0;
  if (label != "snapshot") {
    try {
      page = std::stoi(digits);
    } catch (const std::exception&) {
      page = 0;  // more digits than a page number holds: no page of this export
    }
  }
  // Page 0 and pages beyond the export have no file name of their own.
  std::string target;
  if (page >= 1 && static_cast<std::size_t>(page) <= exportResults_.size()) target = exportResults_[page - 1];
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) callback_->onPdfPageExported(doc, target, path, page, doc ? static_cast<int>(doc->pageCount) : 0);
}

int CQuiraWbControllerImpl::prevStep() {
  if (curFile_ && curFile_->webPage) curFile_->webPage->prevStep();
  return 0;
}

int CQuiraWbControllerImpl::refreshH5Page(const std::string& docId) {
  if (docId != curFileId_) return 1;
  auto doc = files_.getDocFileInfo(docId);
  if (doc && doc->webPage) doc->webPage->refresh();
  return 0;
}

int CQuiraWbControllerImpl::notifyUIEvent(std::uint32_t code) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) callback_->notifyUIEvent(code);
  return 0;
}

}  // namespace quira
