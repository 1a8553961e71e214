#include "quira/QuiraWbFile.h"

#include <algorithm>
#include <sstream>

#include "quira/QuiraLogWriter.h"

namespace quira {

QuiraWbPdfInfo::~QuiraWbPdfInfo() {
  pdfFile.reset();
  fileId.clear();
}

void QuiraWbPdfInfo::onPdfLoaded() {
  if (listener) listener->onPdfLoaded(fileId);
}
void QuiraWbPdfInfo::onPdfPageChanged(std::uint32_t page, float py) {
  if (listener) listener->onPdfPageChanged(fileId, static_cast<int>(page), py);
}
void QuiraWbPdfInfo::onPdfSnapshot(const std::string& path) {
  if (listener) listener->onPdfPageSaved(fileId, path);
}

int QuiraWbFile::insertPage(std::uint32_t index, const std::string& pageId, bool select) {
  if (index > pageIds.size()) index = static_cast<std::uint32_t>(pageIds.size());
  pageIds.insert(pageIds.begin() + index, pageId);
  pageCount = static_cast<std::uint32_t>(pageIds.size());
  if (select) {
    curPageId = pageId;
    curPageNo = index + 1;
  }
  ++ver;
  return 0;
}

int QuiraWbFile::delPage(const std::string& pageId, bool preferNext) {
  auto it = std::find(pageIds.begin(), pageIds.end(), pageId);
  if (it == pageIds.end()) {
    QUIRA_LOG(1, "QuiraWbFile::delPage invalid pid" << ", this = " << this);
    return -2;
  }
  const std::size_t i = static_cast<std::size_t>(it - pageIds.begin());
  pageIds.erase(it);
  const std::size_t n = pageIds.size();
  pageCount = static_cast<std::uint32_t>(n);
  if (i == 0) {
    curPageId = n ? pageIds[0] : std::string();
    curPageNo = 1;
  } else if (i == n) {
    curPageId = pageIds[n - 1];
    curPageNo = static_cast<std::uint32_t>(n);
  } else if (preferNext) {
    curPageId = pageIds[i];
    curPageNo = static_cast<std::uint32_t>(i + 1);
    ++ver;
  } else {
    curPageId = pageIds[i - 1];
    curPageNo = static_cast<std::uint32_t>(i);
  }
  ++ver;
  return 0;
}

int QuiraWbFile::selectPage(const std::string& pageId) {
  auto it = std::find(pageIds.begin(), pageIds.end(), pageId);
  if (it == pageIds.end()) {
    QUIRA_LOG(1, "QuiraWbFile::selectPage invalid pid" << ", this = " << this);
    return -2;
  }
  curPageId = pageId;
  curPageNo = static_cast<std::uint32_t>(it - pageIds.begin() + 1);
  ++ver;
  return 0;
}

std::uint32_t QuiraWbFile::pageNoOf(const std::string& pageId) const {
  if (pageIds.empty()) return 1;
  auto it = std::find(pageIds.begin(), pageIds.end(), pageId);
  return static_cast<std::uint32_t>(it - pageIds.begin() + 1);
}

int QuiraWbFile::setPages(const std::vector<std::string>& ids, const std::string& currentId) {
  pageIds = ids;
  for (std::size_t j = 0; j < ids.size(); ++j) {
    if (ids[j] == currentId) {
      curPageId = currentId;
      curPageNo = static_cast<std::uint32_t>(j + 1);
    }
  }
  pageCount = static_cast<std::uint32_t>(ids.size());
  return 0;
}

std::string QuiraWbFile::joinPageIds() const {
  std::string out;
  for (const auto& id : pageIds) out += id + " ";
  return out;
}

void QuiraWbFile::setDocInfo(std::int32_t k, const std::string& u, const std::string& d) {
  kind = k;
  url = u;
  download = d;
  if (k == 1 || k == 4) h5Id = fileId;
  else if (k == 3) pdfInfo.fileId = fileId;
}

void QuiraWbFile::setHosts(const std::string& h, const std::string& b) {
  host = h;
  backHost = b;
}

void QuiraWbFile::lockZoomVideo() {
  minScale = maxScale = scale;
  kind = 2;
}

void QuiraWbFile::lockZoomExtDoc() {
  minScale = maxScale = scale;
  kind = 5;
}

void QuiraWbFile::initViewInfo(const QzSize& size, bool f, bool scroll) {
  docSize = size;
  offset = {0.f, 0.f};
  scale = 1.f;
  minScale = 0.1f;
  maxScale = 5.f;
  contentHeight = 0.f;
  fit = f;
  pdfScroll = scroll;
  vCenter = true;
  if (pdfInfo.pdfFile && pdfInfo.pdfFile->isOpen()) {
    pdfInfo.pdfFile->setLimitSize(static_cast<int>(size.width), static_cast<int>(size.height));
  }
  QUIRA_LOG(5, "QuiraWbFile::initViewInfo" << ", this = " << this);
}

void QuiraWbFile::updateViewInfo(const QzSize& view, std::int32_t mode, bool zoomEnabled) {
  const float Vw = view.width, Vh = view.height, Dw = docSize.width, Dh = docSize.height;
  if (pdfScroll && kind == 3) {
    const float Pw = pdfInfo.pageSize.width, Ph = pdfInfo.pageSize.height;
    if (Pw == 0.f || Ph == 0.f) return;
    contentHeight = pdfInfo.contentHeight;
    if (Dw == 0.f || Dh == 0.f) {
      scale = Vw / Pw;
      offset = {0.f, 0.f};
      minScale = scale;
      return;
    }
    if (Vh * Dw > Vw * Dh) {
      scale = Vw / Pw;
      offset = {0.f, ((Vw / Dw) * Dh - Vh) / scale * 0.5f};
    } else {
      const float t = (Vh / Dh) * Dw;
      scale = t / Pw;
      offset = {(t - Vw) / scale * 0.5f, 0.f};
    }
    minScale = scale;
    return;
  }
  if (!fit) return;
  if (Dw <= 0.f || Dh <= 0.f || kind == 2) return;
  if (mode == 0) {
    if (Vh * Dw >= Vw * Dh) {
      scale = Vw / Dw;
      offset = {0.f, (webPage && !vCenter) ? 0.f : (Vh / scale - Dh) * -0.5f};
    } else {
      scale = Vh / Dh;
      offset = {(Vw / scale - Dw) * -0.5f, 0.f};
    }
  } else if (mode == 2) {
    if (Vh * Dw >= Vw * Dh) {
      scale = Vh / Dh;
      offset = {(Dw - Vw / scale) * 0.5f, 0.f};
    } else {
      scale = Vw / Dw;
      offset = {0.f, (Dh - Vh / scale) * 0.5f};
    }
  }
  minScale = scale;
  maxScale = (zoomEnabled && kind != 5) ? 5.f : scale;
  QUIRA_LOG(5, "QuiraWbFile::updateViewInfo scale=" << scale << ",offset=" << offset.x << "," << offset.y
                                                     << ", this = " << this);
}

void QuiraWbFile::copyViewTo(QuiraVisionCtx& v) const {
  v.minScale = minScale;
  v.maxScale = maxScale;
  v.homeScale = scale;
  v.homeOffset = offset;
  v.vCenter = vCenter;
  v.clampEnabled = fit;
  v.pdfScroll = pdfScroll;
  v.contentHeight = contentHeight;
}

QuiraPdfFilePtr QuiraWbFile::openPdf(const std::string& prefix) {
  const std::string path = localPath.empty() ? url : localPath;
  if (pdfInfo.pdfFile && pdfInfo.pdfFile->isOpen()) {
    pdfInfo.pdfFile->setFilePath(path);
  } else if (IQuiraWbObjectFactory* f = getQuiraWbObjectFactory()) {
    if (auto file = f->createPdfFile(prefix + "-" + fileId, path, static_cast<int>(docSize.width),
                                     static_cast<int>(docSize.height), &pdfInfo)) {
      pdfInfo.pdfFile = std::move(file);
    }
  }
  return pdfInfo.pdfFile;
}

QuiraWbFileManager::~QuiraWbFileManager() {
  for (auto& [fid, file] : files_) {
    if (file && file->webPage) {
      if (courseware_) courseware_->closeWebPage(id_ + "-" + fid);
      file->webPage.reset();
    }
  }
}

QuiraWbFilePtr QuiraWbFileManager::addDocFile(const std::string& fileId, const std::string& name,
                                              const std::string& fileKey, std::uint64_t creator) {
  if (auto it = files_.find(fileId); it != files_.end()) {
    QUIRA_LOG(2, "QuiraWbFileManager::addDocFile already add doc file " << fileId << ", this = " << this);
    return it->second;
  }
  auto file = std::make_shared<QuiraWbFile>();
  file->fileId = fileId;
  file->name = name;
  file->fileKey = fileKey;
  file->creator = creator;
  file->curPageNo = 1;
  file->pageCount = 1;
  file->pageIds = {std::string()};
  file->ver = 0;
  files_[fileId] = file;
  order_.push_back(fileId);
  QUIRA_LOG(3, "QuiraWbFileManager::addDocFile " << fileId << ", this = " << this);
  return file;
}

int QuiraWbFileManager::clearDocFile(const std::string& fileId) {
  auto it = files_.find(fileId);
  if (it == files_.end()) {
    QUIRA_LOG(2, "QuiraWbFileManager::clearDocFile not find doc file " << fileId << ", this = " << this);
    return -4;
  }
  order_.erase(std::remove(order_.begin(), order_.end(), fileId), order_.end());
  if (it->second->webPage && courseware_) {
    courseware_->closeWebPage(id_ + "-" + fileId);
    it->second->webPage.reset();
  }
  files_.erase(it);
  QUIRA_LOG(3, "QuiraWbFileManager::clearDocFile " << fileId << ", this = " << this);
  return 0;
}

QuiraWbFilePtr QuiraWbFileManager::getDocFileInfo(const std::string& fileId) const {
  if (auto it = files_.find(fileId); it != files_.end()) return it->second;
  QUIRA_LOG(2, "QuiraWbFileManager::getDocFileInfo not find doc file " << fileId << ", this = " << this);
  return nullptr;
}

QuiraWbFilePtr QuiraWbFileManager::getDocFileInfoQuiet(const std::string& fileId) const {
  auto it = files_.find(fileId);
  return it == files_.end() ? nullptr : it->second;
}

std::string QuiraWbFileManager::getDocFileId(std::uint32_t index) const {
  return index < order_.size() ? order_[index] : std::string();
}

void QuiraWbFileManager::forEachDocFile(Visitor visit, void* ctx) const {
  if (!visit) return;
  for (const auto& [fid, file] : files_) {
    if (file) visit(ctx, fid, file);
  }
}

std::vector<std::string> QuiraWbFileManager::parsePageList(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  while (true) {
    std::uint64_t node = 0;
    std::uint32_t counter = 0;
    if (!(in >> node)) break;
    if (!(in >> counter)) break;
    out.push_back(std::to_string(node) + " " + std::to_string(counter));
  }
  return out;
}

}  // namespace quira
