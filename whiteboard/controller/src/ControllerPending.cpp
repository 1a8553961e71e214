// Operations whose full behaviour belongs to the clears, downloads, H5 and PDF pages, view sharing,
// pointers, roles and snapshots. What the board needs of them today is here: the clear reception,
// the writers above, the first download of a picture, closing web pages and the render pass.
// The rest answer as "nothing done" and say so at level 2.
#include "WbJson.h"
#include "quira/CQuiraWbControllerImpl.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"

namespace quira {

using wbjson::json;

namespace {
constexpr int kDownloadTimeoutMs = 10000;
}

#define QUIRA_NOT_YET(name) QUIRA_LOG(2, "CQuiraWbControllerImpl::" name " not available in this build, this = " << this)

int CQuiraWbControllerImpl::onRecvClear(const json& msg) {
  if (!msg.contains("objType") || !msg.at("objType").is_string()) return 0;
  const std::string& objType = msg.at("objType").get_ref<const std::string&>();
  if (objType == "object") {
    const int clearType = wbjson::i32(msg.at("clearType"));
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    QUIRA_LOG(3, "CQuiraWbControllerImpl::OnRecvMsg(obj) clearType = " << clearType << ", this = " << this);
    if (clearType == 1) {
      const std::uint64_t user = wbjson::decimalOf(msg.at("id"));
      for (auto& [pid, canvas] : canvases_) canvas->clearShapeObjByOwner(user, 255);
    } else if (clearType == 0) {
      const json& ids = msg.at("id");
      const json& pages = msg.at("pagelist");
      if (!ids.is_array() || !pages.is_array()) throw std::invalid_argument("clear lists must be arrays");
      std::size_t cursor = 0;
      for (const auto& entry : pages) {
        const std::string& pid = wbjson::str(entry.at("pageId"));
        const std::uint64_t count = wbjson::u64(entry.at("objCount"));
        IQuiraWbCanvasPtr canvas = findCanvas(pid);
        for (std::uint64_t k = 0; k < count && cursor < ids.size(); ++k, ++cursor) {
          // A page without a canvas here still consumes its ids, so the next page gets its own.
          if (!canvas) continue;
          const json& id = ids.at(cursor);
          canvas->clearShapeObj(shapeId{wbjson::decimalOf(id.at("nodeId")), wbjson::u32(id.at("objSeq"))});
        }
      }
    } else {
      for (auto& [pid, canvas] : canvases_) canvas->clearAllShapeObj(255);
    }
  } else if (objType == "resource") {
    const int clearType = wbjson::i32(msg.at("clearType"));
    QUIRA_LOG(3, "CQuiraWbControllerImpl::OnRecvMsg(resource) clearType = " << clearType << ", this = " << this);
    if (clearType != 0) return 0;
    const json& ids = msg.at("id");
    if (!ids.is_array()) throw std::invalid_argument("id must be an array");
    const std::string& type = wbjson::str(msg.at("resourceType"));
    if (type == "doc") {
      for (const auto& v : ids) {
        const std::string& id = wbjson::str(v);
        auto doc = files_.getDocFileInfo(id);
        if (!doc) continue;
        closeH5Page(doc);
        closePdfPage(doc);
        removeDocCanvases(doc);
        if (files_.clearDocFile(id) == 0) {
          std::lock_guard<std::mutex> lock(callbackMutex_);
          if (callback_) callback_->onDocFileRemoved(0, id);
        }
      }
    } else if (type == "h5" || type == "external-h5") {
      for (const auto& v : ids) {
        const std::string& id = wbjson::str(v);
        const auto dash = id.find('-');
        auto doc = files_.getDocFileInfo(dash == std::string::npos ? id : id.substr(0, dash));
        if (!doc) {
          QUIRA_LOG(1, "CQuiraWbController::onRecvMsg clear h5 file failed " << id << ", this = " << this);
          return -2;
        }
        closeH5Page(doc);
      }
    }
  }
  requestRedraw();
  return 0;
}

void CQuiraWbControllerImpl::closeH5Page(const QuiraWbFilePtr& doc) {
  if (!doc || !doc->webPage) return;
  doc->webPage->setCallback(nullptr);
  if (courseware_) courseware_->closeWebPage(workPath_ + "-" + doc->fileId);
  doc->webPage.reset();
}

void CQuiraWbControllerImpl::closePdfPage(const QuiraWbFilePtr& doc) {
  if (!doc || !doc->pdfInfo.pdfFile) return;
  doc->pdfInfo.pdfFile->close();
  {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (callback_) callback_->onPdfClosed(doc->fileId);
  }
  doc->pdfInfo.pdfFile.reset();
}

void CQuiraWbControllerImpl::onH5Inited_i(const QuiraWbFilePtr&, int, int, int, bool, bool) {
  QUIRA_NOT_YET("onH5Inited_i");
}
void CQuiraWbControllerImpl::onH5Progress_i(const QuiraWbFilePtr&, int, int, bool, int) {
  QUIRA_NOT_YET("onH5Progress_i");
}
void CQuiraWbControllerImpl::onH5MediaState_i(const QuiraWbFilePtr&, const std::string&, bool, double) {
  QUIRA_NOT_YET("onH5MediaState_i");
}
void CQuiraWbControllerImpl::onPdfLoaded_i(const QuiraWbFilePtr&) { QUIRA_NOT_YET("onPdfLoaded_i"); }
void CQuiraWbControllerImpl::onPdfPageChanged_i(const QuiraWbFilePtr&, int, float) {
  QUIRA_NOT_YET("onPdfPageChanged_i");
}
void CQuiraWbControllerImpl::onPdfPageSaved_i(const QuiraWbFilePtr&, const std::string&) {
  QUIRA_NOT_YET("onPdfPageSaved_i");
}

void CQuiraWbControllerImpl::openH5Page(const QuiraWbFilePtr&) { QUIRA_NOT_YET("openH5Page"); }
void CQuiraWbControllerImpl::openPdfPage(const QuiraWbFilePtr&) { QUIRA_NOT_YET("openPdfPage"); }
void CQuiraWbControllerImpl::openBgFile(const QuiraWbFilePtr&, const std::string&, const std::string&) {
  QUIRA_NOT_YET("openBgFile");
}

// The first attempt of a picture download; the result is drawn on the engine's thread.
void CQuiraWbControllerImpl::downloadImage(const IQuiraWbCanvasPtr& canvas, const QzShapeInfo& info,
                                           const shapeId& key, std::uint64_t creator, int attempt) {
  (void)attempt;
  std::lock_guard<std::mutex> lock(helperMutex_);
  if (!helper_) return;
  std::weak_ptr<IQuiraWbCanvas> weakCanvas = canvas;
  const std::string url = info.image.url;
  helper_->download(
      url, info.image.host, info.image.backHost, kDownloadTimeoutMs, 2000,
      [this, weakCanvas, info, key, creator, url](const std::vector<std::uint8_t>& bytes) {
        IQuiraWbCanvasPtr target = weakCanvas.lock();
        if (!target || !imageMgr_) return;
        IQuiraImagePtr picture = imageMgr_->addImageFromMem(url, bytes.data(), static_cast<int>(bytes.size()));
        if (!picture) return;
        target->drawShapeObj(key, creator, info);
        if (info.order == 0) {
          fitPageToImage(target, static_cast<float>(picture->getImageInfo()->width),
                         static_cast<float>(picture->getImageInfo()->height));
        }
        if (target == currentCanvas()) requestRedraw();
      },
      [](const std::string&) {});
}

void CQuiraWbControllerImpl::downloadStamp(const IQuiraWbCanvasPtr&, const QzShapeInfo&, const shapeId&,
                                           std::uint64_t, int) {
  QUIRA_NOT_YET("downloadStamp");
}
void CQuiraWbControllerImpl::downloadStampByKey(const std::string&, const std::string&, int) {
  QUIRA_NOT_YET("downloadStamp");
}

void CQuiraWbControllerImpl::setBgFiles(const QuiraWbFilePtr& doc, const std::vector<std::string>& urls,
                                        const std::string& host, const std::string& backHost) {
  // Page i gets picture i; pages beyond the list keep their backgrounds.
  const std::size_t n = std::min<std::size_t>(doc->pageCount, urls.size());
  for (std::size_t i = 0; i < n && i < doc->pageIds.size(); ++i) {
    IQuiraWbCanvasPtr canvas = findCanvas(doc->pageIds[i]);
    if (!canvas) continue;
    IQzShapeObjPtr bg = canvas->getBgShapeObj();
    if (!bg) bg = canvas->createBgShapeObj(parseObjectId(canvas->getPageId()), userId_, 6);
    if (bg) drawShapeObjWithUrl(bg, QuiraWbMediaRef{"", urls[i], host, backHost}, static_cast<int>(i + 1));
  }
}

int CQuiraWbControllerImpl::drawShapeObjWithUrl(const IQzShapeObjPtr& shape, const QuiraWbMediaRef&, int) {
  if (!imageMgr_) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::drawShapeObjWithUrl image manager is null" << ", this = " << this);
    return -5;
  }
  const std::uint32_t type = shape ? shape->getType() : 0;
  if (type != 6 && type != 16 && type != 17) return -7;
  QUIRA_NOT_YET("drawShapeObjWithUrl");
  return -2;
}

int CQuiraWbControllerImpl::clearShapeObj(const shapeId& key, std::int64_t, std::int64_t) {
  if (IQuiraWbCanvasPtr canvas = currentCanvas()) canvas->clearShapeObj(key);
  return 0;
}

IQzShapeObjPtr CQuiraWbControllerImpl::getLaserShapeObj(std::uint64_t) {
  QUIRA_NOT_YET("getLaserShapeObj");
  return nullptr;
}
void CQuiraWbControllerImpl::removeLaserPointer(std::uint64_t) { QUIRA_NOT_YET("removeLaserPointer"); }
int CQuiraWbControllerImpl::clearWhiteBoard(bool, std::uint32_t) {
  QUIRA_NOT_YET("clearWhiteBoard");
  return -2;
}
int CQuiraWbControllerImpl::clearUserShapeObj(std::uint64_t, bool, std::uint32_t) {
  QUIRA_NOT_YET("clearUserShapeObj");
  return -2;
}
int CQuiraWbControllerImpl::clearFileShapeObj(const std::string&, std::uint32_t) {
  QUIRA_NOT_YET("clearFileShapeObj");
  return -2;
}
int CQuiraWbControllerImpl::prevStep() {
  if (curFile_ && curFile_->webPage) curFile_->webPage->prevStep();
  return 0;
}
int CQuiraWbControllerImpl::refreshH5Page(const std::string&) {
  QUIRA_NOT_YET("refreshH5Page");
  return 1;
}
int CQuiraWbControllerImpl::startVisionShare() {
  QUIRA_NOT_YET("startVisionShare");
  return -2;
}
int CQuiraWbControllerImpl::stopVisionShare() {
  QUIRA_NOT_YET("stopVisionShare");
  return -2;
}
int CQuiraWbControllerImpl::startVisionFollow() {
  QUIRA_NOT_YET("startVisionFollow");
  return -2;
}
int CQuiraWbControllerImpl::stopVisionFollow() {
  QUIRA_NOT_YET("stopVisionFollow");
  return -2;
}
int CQuiraWbControllerImpl::setVisionMsg(const std::string&) {
  QUIRA_NOT_YET("setVisionMsg");
  return -1;
}
int CQuiraWbControllerImpl::getVisionMsg(std::string& out) {
  out.clear();
  QUIRA_NOT_YET("getVisionMsg");
  return -2;
}
int CQuiraWbControllerImpl::sendVisionResourceInfo(bool) {
  if (userRole_ == 2) return 1;
  QUIRA_NOT_YET("sendVisionResourceInfo");
  return -2;
}
void CQuiraWbControllerImpl::sendLaserResourceInfo(float, float) { QUIRA_NOT_YET("sendLaserResourceInfo"); }
int CQuiraWbControllerImpl::sendCursorResourceInfo(int, float, float, const QzColor&) {
  QUIRA_NOT_YET("sendCursorResourceInfo");
  return -1;
}
int CQuiraWbControllerImpl::clearCursorResource() {
  return sendClearResource(0, "cursor", std::to_string(userId_) + "-cursor");
}

void CQuiraWbControllerImpl::drawFrame(QzGLShaderManager* shader) {
  std::list<IQuiraWbCanvasPtr> retired;
  IQuiraWbCanvasPtr canvas;
  {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    retired.swap(retiredCanvases_);
    canvas = curCanvas_;
  }
  for (auto& c : retired) c->releaseGLResources();
  if (canvas) canvas->draw(shader, showDraws_);
}
void CQuiraWbControllerImpl::takeSnapshotStep(QzGLShaderManager*) { QUIRA_NOT_YET("takeSnapshotStep"); }
int CQuiraWbControllerImpl::releaseRenderResources() {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  for (auto& [pid, canvas] : canvases_) canvas->releaseGLResources();
  for (auto& canvas : retiredCanvases_) canvas->releaseGLResources();
  retiredCanvases_.clear();
  return 0;
}
int CQuiraWbControllerImpl::dumpAll(const std::string&) {
  QUIRA_NOT_YET("dumpAll");
  return -4;
}
int CQuiraWbControllerImpl::recordFullState() {
  QUIRA_NOT_YET("recordFullState");
  return -2;
}
void CQuiraWbControllerImpl::onSnapshotDone(int result, const std::string& path) {
  snapshotPending_ = false;
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) callback_->onSnapshot(result, path);
}
int CQuiraWbControllerImpl::notifyUIEvent(std::uint32_t code) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) callback_->notifyUIEvent(code);
  return 0;
}

}  // namespace quira
