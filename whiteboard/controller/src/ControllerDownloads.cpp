// Image, stamp and background-file downloads, and placing objects from a web address.
// Completions run on the engine's thread through the helper; the records hold canvases, objects and
// documents weakly, so a removed page or document ends its download without effect.
#include <algorithm>

#include "quira/CQuiraWbControllerImpl.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"

namespace quira {

namespace {
constexpr int kMaxAttempt = 4;
}

std::uint32_t CQuiraWbControllerImpl::canvasPageNum(const IQuiraWbCanvasPtr& canvas) {
  if (!canvas) return 0;
  auto doc = files_.getDocFileInfoQuiet(canvas->getFileId());
  return doc ? doc->pageNoOf(canvas->getPageId()) : 0;
}

void CQuiraWbControllerImpl::downloadImage(const IQuiraWbCanvasPtr& canvas, const QzShapeInfo& info,
                                           const shapeId& key, std::uint64_t creator, int attempt) {
  const std::uint32_t pageNo = canvasPageNum(canvas);
  int priority = 1;
  if (canvas == currentCanvas()) {
    priority = 2000;
  } else if (curFile_ && canvas->getFileId() == curFileId_) {
    const int d = static_cast<int>(pageNo) - static_cast<int>(curFile_->curPageNo);
    priority = d > 0 ? 1000 - d : 1000 + 2 * d;
  }
  const std::string url = info.image.url;
  {
    std::lock_guard<std::mutex> lock(helperMutex_);
    if (!helper_) return;
    std::weak_ptr<IQuiraWbCanvas> weakCanvas = canvas;
    helper_->download(
        url, info.image.host, info.image.backHost, attempt * getQuiraDownloadTimeout(), priority,
        [this, weakCanvas, info, key, creator, url, pageNo](const std::vector<std::uint8_t>& bytes) {
          if (!imageMgr_) return;
          IQuiraImagePtr picture = imageMgr_->addImageFromMem(url, bytes.data(), static_cast<int>(bytes.size()));
          if (!picture) {
            notifyDownloadState(pageNo, url, 2, "invalid image data");
            return;
          }
          if (IQuiraWbCanvasPtr target = weakCanvas.lock()) {
            target->drawShapeObj(key, creator, info);
            if (info.order == 0) {
              fitPageToImage(target, static_cast<float>(picture->getImageInfo()->width),
                             static_cast<float>(picture->getImageInfo()->height));
            }
            if (target == currentCanvas()) {
              requestRedraw();
              std::lock_guard<std::mutex> cbLock(callbackMutex_);
              if (callback_) callback_->onPageContentChanged();
            }
          }
          notifyDownloadState(pageNo, url, 1, "");
        },
        [this, weakCanvas, info, key, creator, url, pageNo, attempt](const std::string& error) {
          QUIRA_LOG(1, "CQuiraWbControllerImpl::downloadImage(canvas) download url " << urlForLog(url) << " fail. count = "
                           << attempt << ", err = " << error << ", this = " << this);
          if (attempt >= kMaxAttempt) {
            notifyDownloadState(pageNo, url, 2, error);
          } else if (IQuiraWbCanvasPtr target = weakCanvas.lock()) {
            downloadImage(target, info, key, creator, attempt + 1);
          }
        });
  }
  notifyDownloadState(pageNo, url, 0, "");
}

void CQuiraWbControllerImpl::downloadImage(const IQzShapeObjPtr& shape, const QzShapeInfo& info,
                                           std::uint32_t pageNum, int attempt) {
  const std::string url = info.image.url;
  {
    std::lock_guard<std::mutex> lock(helperMutex_);
    if (!helper_) return;
    std::weak_ptr<IQzShapeObj> weakShape = shape;
    helper_->download(
        url, info.image.host, info.image.backHost, attempt * getQuiraDownloadTimeout(),
        2000 - static_cast<int>(pageNum),
        [this, weakShape, info, url, pageNum](const std::vector<std::uint8_t>& bytes) {
          if (!imageMgr_) return;
          IQuiraImagePtr picture = imageMgr_->addImageFromMem(url, bytes.data(), static_cast<int>(bytes.size()));
          if (!picture) {
            notifyDownloadState(pageNum, url, 2, "invalid image data");
            return;
          }
          if (IQzShapeObjPtr target = weakShape.lock()) placeImageShape(target, info, picture);
          notifyDownloadState(pageNum, url, 1, "");
        },
        [this, weakShape, info, url, pageNum, attempt](const std::string& error) {
          QUIRA_LOG(1, "CQuiraWbControllerImpl::downloadImage(shape) download url " << urlForLog(url) << " fail. err = "
                           << error << ", this = " << this);
          if (attempt >= kMaxAttempt) {
            notifyDownloadState(pageNum, url, 2, error);
          } else if (IQzShapeObjPtr target = weakShape.lock()) {
            downloadImage(target, info, pageNum, attempt + 1);
          }
        });
  }
  notifyDownloadState(pageNum, url, 0, "");
}

void CQuiraWbControllerImpl::downloadStampByKey(const std::string& key, const std::string& url, int attempt) {
  std::lock_guard<std::mutex> lock(helperMutex_);
  if (!helper_) return;
  helper_->download(
      url, "", "", attempt * getQuiraDownloadTimeout(), 3000,
      [this, key](const std::vector<std::uint8_t>& bytes) {
        QUIRA_LOG(3, "CQuiraWbControllerImpl::downloadStamp success. stampId=" << key << ", this = " << this);
        if (!imageMgr_) return;
        imageMgr_->addImageFromMem(key, bytes.data(), static_cast<int>(bytes.size()));
        requestRedraw();
      },
      [this, key, url, attempt](const std::string& error) {
        QUIRA_LOG(1, "CQuiraWbControllerImpl::downloadStamp stampId " << key << ", download url " << urlForLog(url)
                         << " fail. count = " << attempt << ", err = " << error << ", this = " << this);
        if (attempt < kMaxAttempt) downloadStampByKey(key, url, attempt + 1);
      });
}

void CQuiraWbControllerImpl::downloadStamp(const IQuiraWbCanvasPtr& canvas, const QzShapeInfo& info,
                                           const shapeId& key, std::uint64_t creator, int attempt) {
  std::string url;
  {
    std::lock_guard<std::mutex> lock(stampsMutex_);
    if (auto it = stamps_.find(info.image.url); it != stamps_.end()) url = it->second.url;
  }
  std::lock_guard<std::mutex> lock(helperMutex_);
  if (!helper_) return;
  std::weak_ptr<IQuiraWbCanvas> weakCanvas = canvas;
  helper_->download(
      url, info.image.host, info.image.backHost, attempt * getQuiraDownloadTimeout(), 3000,
      [this, weakCanvas, info, key, creator](const std::vector<std::uint8_t>& bytes) {
        if (!imageMgr_) return;
        if (!imageMgr_->findImage(info.image.url)) {
          imageMgr_->addImageFromMem(info.image.url, bytes.data(), static_cast<int>(bytes.size()));
        }
        if (IQuiraWbCanvasPtr target = weakCanvas.lock()) {
          target->drawShapeObj(key, creator, info);
          if (target == currentCanvas()) {
            requestRedraw();
            std::lock_guard<std::mutex> cbLock(callbackMutex_);
            if (callback_) callback_->onPageContentChanged();
          }
        }
      },
      [this, weakCanvas, info, key, creator, url, attempt](const std::string& error) {
        QUIRA_LOG(1, "CQuiraWbControllerImpl::downloadStamp(canvas) download url " << urlForLog(url) << " fail. count = "
                         << attempt << ", err = " << error << ", this = " << this);
        if (attempt >= kMaxAttempt) return;
        if (IQuiraWbCanvasPtr target = weakCanvas.lock()) downloadStamp(target, info, key, creator, attempt + 1);
      });
}

void CQuiraWbControllerImpl::downloadBgFile(const QuiraWbFilePtr& doc, const std::string& url,
                                            const std::string& key, const std::string& ext, int attempt) {
  std::lock_guard<std::mutex> lock(helperMutex_);
  if (!helper_ || !doc) return;
  doc->bgState = 1;
  std::weak_ptr<QuiraWbFile> weakDoc = doc;
  helper_->download(
      url, doc->host, doc->backHost, 3 * getQuiraDownloadTimeout(), doc == curFile_ ? 1000 : 10,
      [this, weakDoc, key, ext](const std::vector<std::uint8_t>& bytes) {
        QuiraWbFilePtr target = weakDoc.lock();
        if (!imageMgr_) {
          if (target) target->bgState = 3;
          return;
        }
        if (!target) return;
        target->bgState = 2;
        imageMgr_->saveFileToCache(key, bytes.data(), static_cast<int>(bytes.size()), ext);
        onBgFileDownloaded_i(target);
      },
      [this, weakDoc, url, key, ext, attempt](const std::string& error) {
        QUIRA_LOG(2, "CQuiraWbControllerImpl::downloadBgFile failed err=" << error << ", this = " << this);
        QuiraWbFilePtr target = weakDoc.lock();
        if (!target) return;
        if (attempt < kMaxAttempt) {
          downloadBgFile(target, url, key, ext, attempt + 1);
          return;
        }
        target->bgState = 3;
        QUIRA_LOG(3, "CQuiraWbControllerImpl::downloadBgFile fail. openWebPage " << target->fileId
                         << ", this = " << this);
        if (target->kind == 1 || target->kind == 4) openH5Page(target);
        else if (target->kind == 3) openPdfPage(target);
      });
}

QzRect CQuiraWbControllerImpl::shapeRectFor(std::int32_t w, std::int32_t h, std::int32_t order) {
  const auto iw = static_cast<std::uint32_t>(std::max(0, w)), ih = static_cast<std::uint32_t>(std::max(0, h));
  // A background lies on the board at its home view; other pictures are placed in the view.
  if (order == 0) return vision_.computeImageRect(iw, ih, false, vision_.homeOffset, vision_.homeScale, mode_ == 1);
  return vision_.computeImageRect(iw, ih, true, vision_.offset, vision_.scale, false);
}

void CQuiraWbControllerImpl::placeImageShape(const IQzShapeObjPtr& shape, QzShapeInfo info,
                                             const IQuiraImagePtr& picture) {
  const QuiraImageInfo* desc = picture->getImageInfo();
  if (info.order == 0) {
    if (IQuiraWbCanvasPtr canvas = findCanvas(shape->getPageId())) {
      fitPageToImage(canvas, static_cast<float>(desc->width), static_cast<float>(desc->height));
    }
  }
  shape->setRect(shapeRectFor(desc->width, desc->height, info.order), true);
  std::lock_guard<std::mutex> lock(cmdObserverMutex_);
  if (cmdObserver_) cmdObserver_->onShapeChanged(shape, info);
}

int CQuiraWbControllerImpl::drawShapeObjWithUrl(const IQzShapeObjPtr& shape, const QuiraWbMediaRef& ref,
                                                int pageNum) {
  if (!imageMgr_) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::drawShapeObjWithUrl image manager is null" << ", this = " << this);
    return -5;
  }
  const std::uint32_t type = shape ? shape->getType() : 0;
  if (type == 6) {
    QzShapeInfo info;
    info.mask = kMaskAllButRegion;
    shape->getShapeInfo(info);
    info.image.url = ref.url;
    info.image.host = ref.host;
    info.image.backHost = ref.backHost;
    IQuiraImagePtr picture = imageMgr_->findImage(ref.url);
    if (!picture) {
      if (!ref.localPath.empty()) {
        picture = imageMgr_->addImageFromFile(ref.url, ref.localPath);
        if (!picture) {
          notifyDownloadState(static_cast<std::uint32_t>(pageNum), ref.localPath, 2, "file not found");
          return -2;
        }
      } else {
        picture = imageMgr_->getImageFromCache(ref.url);
        if (!picture) {
          downloadImage(shape, info, static_cast<std::uint32_t>(pageNum), 1);
          return 0;
        }
      }
    }
    placeImageShape(shape, info, picture);
    return 0;
  }
  if (type == 16 || type == 17) {
    QzShapeInfo info;
    info.mask = kMaskAllButRegion;
    shape->getShapeInfo(info);
    std::string local = imageMgr_->getMediaFromCache(ref.url);
    if (local.empty()) local = ref.localPath.empty() ? ref.url : ref.localPath;
    shape->setMediaSource(ref.url, local);
    if (info.order == 0) {
      shape->setRect({0.f, 0.f, vision_.viewSize.width, vision_.viewSize.height}, false);
    } else {
      std::int32_t w = 0, h = 0;
      shape->getPictureSize(w, h);
      shape->setRect(shapeRectFor(w, h, info.order), true);
    }
    std::lock_guard<std::mutex> lock(cmdObserverMutex_);
    if (cmdObserver_) cmdObserver_->onMediaShapeSet(shape, info);
    return 0;
  }
  return -7;
}

void CQuiraWbControllerImpl::setBgFiles(const QuiraWbFilePtr& doc, const std::vector<std::string>& urls,
                                        const std::string& host, const std::string& backHost) {
  // Page i gets picture i; pages beyond a short list keep their backgrounds.
  const std::size_t n = std::min<std::size_t>(doc->pageCount, urls.size());
  for (std::size_t i = 0; i < n && i < doc->pageIds.size(); ++i) {
    IQuiraWbCanvasPtr canvas = findCanvas(doc->pageIds[i]);
    if (!canvas) continue;
    IQzShapeObjPtr bg = canvas->getBgShapeObj();
    if (!bg) bg = canvas->createBgShapeObj(parseObjectId(canvas->getPageId()), userId_, 6);
    if (bg) drawShapeObjWithUrl(bg, QuiraWbMediaRef{"", urls[i], host, backHost}, static_cast<int>(i + 1));
  }
}

}  // namespace quira
