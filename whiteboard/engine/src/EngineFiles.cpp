// Whiteboard files: set, add, update, remove, switch and save; the first-load watch of web pages;
// the pairing of snapshot halves; the download domain switch.
#include <cstdio>

#include "quira/CQuiraWbEngineImpl.h"
#include "quira/QuiraImageCodec.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"

namespace quira {

namespace {

bool firstHolds(const std::vector<std::string>& urls, const char* needle, std::size_t longerThan) {
  if (urls.empty() || urls.size() >= 3) return false;
  const std::string& first = urls.front();
  return first.size() > longerThan && first.find(needle) != std::string::npos;
}

std::string secondOr(const std::vector<std::string>& urls, const std::string& fallback) {
  return urls.size() > 1 ? urls[1] : fallback;
}

}  // namespace

bool isH5File(const std::vector<std::string>& urls) { return firstHolds(urls, ".html", 4); }
bool isPdfFile(const std::vector<std::string>& urls) { return firstHolds(urls, ".pdf", 3); }

int CQuiraWbEngineImpl::checkFileOp(const char* name, bool roleCheck) {
  if (!m_controller) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::" << name << " controller invalid" << ", this = " << this);
    return -5;
  }
  if (roleCheck && m_controller->getUserRole() == 2) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::" << name << " view only" << ", this = " << this);
    return -121;
  }
  return 0;
}

int CQuiraWbEngineImpl::setWhiteboardFile(std::vector<std::string> urls) {
  if (!m_controller || urls.empty()) return -5;
  if (m_controller->getUserRole() == 2) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::setWhiteboardFile view only" << ", this = " << this);
    return -121;
  }
  if (shouldPost()) {
    m_loop.post([this, u = std::move(urls)] { setWhiteboardFile(u); });
    return 0;
  }
  if (!isH5File(urls) && isPdfFile(urls)) return -7;
  const std::string previous = m_controller->getCurDocId();
  if (isH5File(urls)) {
    const int ret = m_controller->setH5File(urls[0], secondOr(urls, ""));
    if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardH5Set(ret, previous);
    return ret;
  }
  const int ret = m_controller->setBgImageFiles(urls);
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardImagesSet(ret, previous);
  return ret;
}

int CQuiraWbEngineImpl::addWhiteboardFile(std::string fileId, std::string name, QuiraWbFileInfo info) {
  if (const int ret = checkFileOp("addWhiteboardFile", true)) return ret;
  // Only external content has no address; reading the first address of an empty list is refused.
  if (info.type != 5 && info.urls.empty()) return -4;
  if (shouldPost()) {
    m_loop.post([this, f = std::move(fileId), n = std::move(name), i = std::move(info)] { addWhiteboardFile(f, n, i); });
    return 0;
  }
  int ret;
  const std::vector<std::string>& urls = info.urls;
  if (info.type == 4) {
    QuiraWbFileInfo key = info;
    key.fileKey = "orvo-external-html";
    ret = m_controller->addH5File(fileId, urls[0], "", info.thumbUrls, name, key);
  } else if (info.type == 3) {
    ret = m_controller->addPdfFile(fileId, urls[0], secondOr(urls, urls[0]), info.thumbUrls, name, info);
  } else if (info.type == 2) {
    ret = m_controller->addVideoFile(fileId, urls[0], secondOr(urls, ""), name);
  } else if (info.type == 5) {
    ret = m_controller->addExternalFile(fileId, info.pageCount, static_cast<int>(info.width),
                                        static_cast<int>(info.height), name);
  } else if (isH5File(urls)) {
    ret = m_controller->addH5File(fileId, urls[0], secondOr(urls, ""), info.thumbUrls, name, info);
  } else if (isPdfFile(urls)) {
    ret = m_controller->addPdfFile(fileId, urls[0], secondOr(urls, urls[0]), info.thumbUrls, name, info);
  } else {
    ret = m_controller->addBgImageFiles(fileId, urls, info.thumbUrls, name, info);
  }
  if (ret == 0) {
    if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardFileAdded(0, fileId);
  }
  return ret;
}

int CQuiraWbEngineImpl::removeWhiteboardFile(std::string fileId) {
  if (const int ret = checkFileOp("removeWhiteboardFile", true)) return ret;
  if (fileId == "default") {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::removeWhiteboardFile cannot remove default whiteboard" << ", this = " << this);
    return -2;
  }
  if (shouldPost()) {
    m_loop.post([this, f = std::move(fileId)] { removeWhiteboardFile(f); });
    return 0;
  }
  const int ret = m_controller->removeWhiteboardFile(fileId);
  if (ret == 0) {
    if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardFileRemoved(0, fileId);
  }
  return ret;
}

int CQuiraWbEngineImpl::updateWhiteboardFile(std::string fileId, QuiraWbFileInfo info) {
  if (const int ret = checkFileOp("updateWhiteboardFile", true)) return ret;
  if (info.type != 5 && info.urls.empty()) return -4;
  if (shouldPost()) {
    m_loop.post([this, f = std::move(fileId), i = std::move(info)] { updateWhiteboardFile(f, i); });
    return 0;
  }
  if (!isH5File(info.urls)) return -2;
  return m_controller->updateH5File(fileId, info.urls[0], secondOr(info.urls, ""), info.thumbUrls);
}

int CQuiraWbEngineImpl::switchWhiteboardFile(std::string fileId) {
  if (const int ret = checkFileOp("switchWhiteboardFile", true)) return ret;
  if (shouldPost()) {
    m_loop.post([this, f = std::move(fileId)] { switchWhiteboardFile(f); });
    return 0;
  }
  const int ret = m_controller->activateDoc(fileId);
  if (ret != 0) {
    if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardFileSwitched(ret, fileId, 0);
  }
  return ret;
}

int CQuiraWbEngineImpl::saveWhiteboardFile(std::string fileId, std::string path) {
  if (const int ret = checkFileOp("saveWhiteboardFile", false)) return ret;
  if (shouldPost()) {
    m_loop.post([this, f = std::move(fileId), p = std::move(path)] { saveWhiteboardFile(f, p); });
    return 0;
  }
  const int ret = m_controller->saveDocPages(fileId, path);
  if (ret != 0) {
    if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardFileSaved(ret, fileId, path);
  }
  return ret;
}

std::string CQuiraWbEngineImpl::getActiveFileId() {
  return m_controller ? m_controller->getCurDocId() : std::string();
}

// ---- web pages ----

void CQuiraWbEngineImpl::onWebPageAdd(const std::string& docId, const std::string& url) {
  // One watch at a time: while a page's check is pending, a further page is not watched.
  m_webPageTimer->start(std::chrono::milliseconds(30000), false, [this, docId] { onWebPageTimer(docId); });
  {
    std::lock_guard<std::mutex> lock(m_webPagesMutex);
    m_webPages[docId] = WebPage{url, 0};
  }
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardWebPageState(docId, url, 0);
}

void CQuiraWbEngineImpl::onWebPageTimer(const std::string& docId) {
  if (!m_controller) return;
  std::string url;
  const bool loaded = m_controller->getDocUrl(docId, url);
  IQuiraWbEngineSink* s = sink();
  if (loaded || !m_renderContainer.load() || !s) return;
  s->onWhiteboardWebPageReload(url);
  QUIRA_LOG(3, "CQuiraWbEngineImpl::onWebPageAdd first load timeout and reload" << ", this = " << this);
  m_controller->refreshH5Page(docId);
}

void CQuiraWbEngineImpl::onWebPageLoaded(const std::string& docId) {
  std::string url;
  int state = 1;
  {
    std::lock_guard<std::mutex> lock(m_webPagesMutex);
    auto it = m_webPages.find(docId);
    if (it == m_webPages.end()) {
      m_webPages[docId] = WebPage{"", 1};
    } else {
      it->second.state = it->second.state == 0 ? 1 : 3;
      state = it->second.state;
      url = it->second.url;
    }
  }
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardWebPageState(docId, url, state);
}

// ---- snapshot halves ----

void CQuiraWbEngineImpl::onSnapshotEx(int, int kind, bool keepWhole, const std::string& path) {
  // Kind 1 is the page's background picture (web or PDF page), 0 the drawing over it.
  const bool background = kind != 0;
  if (shouldPost()) {
    m_loop.post([this, path, background, keepWhole] { onSnapshot_i(path, background, keepWhole); });
  } else {
    onSnapshot_i(path, background, keepWhole);
  }
}

void CQuiraWbEngineImpl::onSnapshot_i(const std::string& path, bool background, bool keepWhole) {
  (background ? m_snapshotBgPath : m_snapshotPath) = path;
  if (!m_snapshotBgPath.empty() && !m_snapshotPath.empty()) {
    m_snapshotTimer->cancel();
    const int ret = mergeImageFiles(m_snapshotBgPath.c_str(), m_snapshotPath.c_str(), m_snapshotPath.c_str(), keepWhole);
    if (ret == 0) std::remove(m_snapshotBgPath.c_str());
    const std::string drawing = m_snapshotPath;
    onSnapshotResult(ret, drawing);
    return;
  }
  m_snapshotTimer->start(std::chrono::milliseconds(5000), false, [this] {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::onSnapshot_i timeout " << m_snapshotBgPath << ", " << m_snapshotPath
                                                             << ", this = " << this);
    onSnapshotResult(-2, "");
  });
}

void CQuiraWbEngineImpl::domainSwitchFunc(const std::string& url, const std::string& host, const std::string& backHost,
                                          bool success) {
  QUIRA_LOG(3, "CQuiraWbEngineImpl domainSwitchFunc url=" << urlForLog(url) << ",host=" << host << ",backHost=" << backHost
                                                          << ",success=" << success << ", this = " << this);
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardDomainSwitched(url, host, backHost, success);
}

}  // namespace quira
