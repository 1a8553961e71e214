// The render pass with its snapshot steps, the state dump and the full-state record.
#include <fstream>

#include "quira/CQuiraWbControllerImpl.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QzBase64.h"

namespace quira {

namespace {
// Document ids come from messages: a separator or ".." must not take a file out of its folder.
std::string fileNamePart(const std::string& id) {
  std::string out = id;
  for (char& c : out) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  for (std::size_t pos = out.find(".."); pos != std::string::npos; pos = out.find("..", pos)) {
    out.replace(pos, 2, "__");
  }
  return out;
}
}  // namespace

void CQuiraWbControllerImpl::drawFrame(QzGLShader* shader) {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  for (auto& c : retiredCanvases_) c->releaseGLResources();
  retiredCanvases_.clear();
  if (snapshotPending_) {
    takeSnapshotStep(shader);
    requestRedraw();
  } else if (curCanvas_) {
    curCanvas_->draw(shader, showDraws_);
  }
}

void CQuiraWbControllerImpl::takeSnapshotStep(QzGLShader* shader) {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  if (!exportFile_) {
    if (curCanvas_) {
      snapshotPending_ = false;
      curCanvas_->drawOsr(shader, snapshotKind_, snapshotPath_);
    }
    return;
  }
  QuiraWbFilePtr doc = exportFile_;
  if (IQuiraWbCanvasPtr canvas = findCanvas(exportPageId_)) {
    const std::string name = exportPath_ + "/whiteboard_" + fileNamePart(doc->fileId) + "_" +
                             std::to_string(exportIndex_ + 1) + ".png";
    canvas->drawOsr(shader, 1, name);
    if (exportIndex_ < exportResults_.size()) exportResults_[exportIndex_] = name;
  }
  ++exportIndex_;
  {
    std::lock_guard<std::mutex> cb(callbackMutex_);
    if (callback_) {
      if (doc->kind == 3) callback_->onPdfDocSnapshotProgress(doc, exportIndex_, exportPath_);
      else callback_->onDocSnapshotProgress(doc, exportPath_, exportIndex_, doc->pageCount);
    }
  }
  if (exportIndex_ >= doc->pageCount) {
    snapshotPending_ = false;
    exportFile_.reset();
  } else if (doc->kind != 3 && exportIndex_ < doc->pageIds.size()) {
    exportPageId_ = doc->pageIds[exportIndex_];
  }
}

void CQuiraWbControllerImpl::onSnapshotDone(int result, const std::string& path) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (!callback_) return;
  if (webSnapshotPending_) {
    callback_->onSnapshotEx(result, 0, true, path);
    webSnapshotPending_ = false;
  } else if (pdfSnapshotPending_) {
    callback_->onSnapshotEx(result, 0, false, path);
    pdfSnapshotPending_ = false;
  } else {
    callback_->onSnapshot(result, path);
  }
}

std::vector<std::string> CQuiraWbControllerImpl::stateMessages(bool record) {
  std::vector<std::string> out;
  auto add = [&out](std::string text) { out.push_back(std::move(text)); };
  if (!record) add(toWbJson());
  if (initVision_.width > 0.f && initVision_.height > 0.f) {
    add(toSizeConfigJson(static_cast<std::uint32_t>(initVision_.width), static_cast<std::uint32_t>(initVision_.height),
                         false));
  }
  if (mode_ == 1) {
    add(toSizeConfigJson(static_cast<std::uint32_t>(aspectWidth_), static_cast<std::uint32_t>(aspectHeight_), true));
  }
  std::vector<std::string> pageViews;
  {
    std::map<std::string, QuiraVisionRect> views;
    std::map<std::string, std::uint64_t> owners;
    {
      std::lock_guard<std::mutex> lock(pageVisionMutex_);
      views = pageVisions_;
      owners = pageVisionOwners_;
    }
    for (const auto& [pid, rect] : views) {
      if (IQuiraWbCanvasPtr canvas = findCanvas(pid)) {
        const auto owner = owners.find(pid);
        pageViews.push_back(toVisionJson("pageVision-" + canvas->getFileId() + "-" + pid, rect,
                                         owner == owners.end() ? userId_ : owner->second));
      }
    }
  }
  std::vector<QuiraWbFilePtr> docs;
  files_.forEachDocFile([&docs](void*, const std::string&, const QuiraWbFilePtr& d) { docs.push_back(d); }, nullptr);
  for (const auto& doc : docs) {
    add(toDocJson(*doc));
    if (!record && !doc->thumbUrls.empty()) add(toThumbJson(doc->fileId, doc->thumbUrls));
    if (doc->kind == 1 || doc->kind == 4) {
      add(toH5DocJson(*doc, static_cast<int>(doc->h5Page), static_cast<int>(doc->h5Step)));
    }
  }
  add(toActiveJson("activeDoc"));
  // After the documents: a page view names a page of its document, which a load must know first.
  out.insert(out.end(), pageViews.begin(), pageViews.end());
  if (visionState_ != 0) add(toVisionJson("vision", vision_.getVisionRect()));
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  for (auto& [pid, canvas] : canvases_) {
    canvas->enumShapeObj(
        true,
        [this, &out](void*, const shapeId& key, const IQzShapeObjPtr& shape) {
          QzShapeInfo info;
          info.mask = 65519;
          shape->getShapeInfo(info);
          out.push_back(toDrawJson(key, info));
        },
        nullptr);
  }
  return out;
}

int CQuiraWbControllerImpl::dumpAll(const std::string& path) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    QUIRA_LOG(3, "CQuiraWbControllerImpl::dumpAll open file failed " << path);
    return -4;
  }
  for (const std::string& text : stateMessages(false)) {
    std::string b64;
    Base64Encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), b64);
    const auto n = static_cast<std::uint32_t>(b64.size());
    const char len[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                         static_cast<char>(n)};
    file.write(len, 4);
    file.write(b64.data(), static_cast<std::streamsize>(b64.size()));
  }
  file.close();
  return 0;
}

int CQuiraWbControllerImpl::recordFullState() {
  for (std::string& text : stateMessages(true)) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (callback_) callback_->onRecordData(std::move(text));
  }
  return 0;
}

}  // namespace quira
