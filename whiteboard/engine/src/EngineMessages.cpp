// Joining and leaving, messages in and out, the clears and custom messages, and the controller's
// and renders' events turned into sink calls.
#include <cmath>

#include "quira/CQuiraWbEngineImpl.h"
#include "quira/QuiraImageCodec.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"

namespace quira {

int CQuiraWbEngineImpl::onWhiteboardJoined(std::uint64_t nid, std::uint64_t userId, const char* name) {
  if (m_state.load() != 0) return -6;
  if (shouldPost()) {
    m_loop.post([this, nid, userId, n = std::string(name ? name : "")] { onWhiteboardJoined(nid, userId, n.c_str()); });
    return 0;
  }
  const std::string userName = name ? name : "";
  QUIRA_LOG(3, "CQuiraWbEngineImpl::onWhiteboardJoined name = " << userName << ", userId = " << userId
                                                                  << ", nid = " << nid << ", this = " << this);
  m_userName = userName;
  m_userId = userId;
  m_nid = nid;
  if (!m_controller) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::onWhiteboardJoined wb controller is null" << ", this = " << this);
    return -8;
  }
  m_controller->setNID(nid);
  m_controller->setUserInfo(userId, userName);
  if (!m_started.load() && m_render.load()) {
    m_controller->sendWhiteBoardCtrlInfo(1, "", static_cast<std::uint32_t>(-1));
    m_controller->resendContent("");
    m_started = true;
  }
  if (m_param.ratioMode == 2) m_controller->sendDocResourceInfo(m_controller->getCurDocId());
  if (m_controller->getUserRole() == 0) m_controller->sendGetTokenCmd();
  m_controller->sendUserRole();
  m_state = 2;
  m_sendBytes = 0;
  m_recvBytes = 0;
  m_recvMsgCnt = 0;
  m_maxRecvMsgLen = 0;
  m_cachedMsgCnt = 0;
  return 0;
}

int CQuiraWbEngineImpl::leaveWhiteBoard(int reason) {
  if (m_state.load() != 2) return -6;
  if (shouldPost()) return m_loop.sync([this, reason] { return leaveWhiteBoard(reason); });
  QUIRA_LOG(3, "CQuiraWbEngineImpl::leaveWhiteBoard" << ", this = " << this);
  m_state = 0;
  m_started = false;
  return 0;
}

int CQuiraWbEngineImpl::onWhiteboardSynced() {
  if (shouldPost()) {
    m_loop.post([this] { onWhiteboardSynced(); });
    return 0;
  }
  QUIRA_LOG(3, "CQuiraWbEngineImpl::onWhiteboardSynced" << ", this = " << this);
  return 0;
}

int CQuiraWbEngineImpl::onReceiveWB(bool cached, const char* data, int length) {
  // A null text or a negative length is refused before anything is read.
  if (!data || length <= 0) return -4;
  std::string text(data, static_cast<std::size_t>(length));
  m_recvBytes += static_cast<std::uint64_t>(length);
  ++m_recvMsgCnt;
  std::int32_t seen = m_maxRecvMsgLen.load();
  while (length > seen && !m_maxRecvMsgLen.compare_exchange_weak(seen, length)) {
  }
  if (cached) ++m_cachedMsgCnt;
  if (shouldPost()) {
    m_loop.post([this, t = std::move(text)] { onReceiveWB_i(t); });
  } else {
    onReceiveWB_i(text);
  }
  return 0;
}

void CQuiraWbEngineImpl::onReceiveWB_i(const std::string& text) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_visionSinkMutex);
    if (m_visionSink) m_visionSink->onMessage(text.data(), static_cast<std::uint32_t>(text.size()));
  }
  if (!m_controller) return;
  QUIRA_LOG(5, "CQuiraWbEngineImpl::onReceiveWB str = " << linksForLog(text) << ", this = " << this);
  m_controller->onRecvMsg(text);
}

int CQuiraWbEngineImpl::setVisionSink(IQuiraWbVisionSink* visionSink) {
  if (shouldPost()) {
    m_loop.post([this, visionSink] { setVisionSink(visionSink); });
    return 0;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_visionSinkMutex);
    m_visionSink = visionSink;
  }
  if (visionSink && m_controller) {
    m_controller->recordFullState();  // reaches the new sink through onRecordData
    if (m_param.opaque && m_state.load() == 2) {
      std::string vision;
      m_controller->getVisionMsg(vision);
      std::lock_guard<std::recursive_mutex> lock(m_visionSinkMutex);
      if (m_visionSink) m_visionSink->onVision(vision.data(), static_cast<std::uint32_t>(vision.size()));
    }
  }
  return 0;
}

int CQuiraWbEngineImpl::setUserName(std::uint64_t userId, const char* name) {
  if (userId != m_userId.load()) return 0;
  m_userName = name ? name : "";
  if (m_controller) m_controller->setUserInfo(userId, m_userName);
  return 0;
}

int CQuiraWbEngineImpl::loadWhiteBoard(const char* path) {
  if (!m_controller) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::loadWhiteBoard controller invalid" << ", this = " << this);
    return -5;
  }
  std::string p = path ? path : "";
  if (shouldPost()) {
    m_loop.post([this, p] { loadWhiteBoard(p.c_str()); });
    return 0;
  }
  m_controller->loadWhiteBoard(p);
  return 0;
}

int CQuiraWbEngineImpl::saveWhiteBoard(const char* path) {
  if (!m_controller) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::saveWhiteBoard controller invalid" << ", this = " << this);
    return -5;
  }
  std::string p = path ? path : "";
  if (shouldPost()) {
    m_loop.post([this, p] { saveWhiteBoard(p.c_str()); });
    return 0;
  }
  m_controller->dumpAll(p);
  return 0;
}

int CQuiraWbEngineImpl::clearWhiteBoard(bool curPageOnly, int kinds) {
  if (!m_controller) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::clearWhiteBoard controller invalid" << ", this = " << this);
    return -5;
  }
  if (m_controller->getUserRole() != 0) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::clearWhiteBoard not admin" << ", this = " << this);
    return -121;
  }
  if (m_state.load() != 2) return -6;
  if (shouldPost()) {
    m_loop.post([this, curPageOnly, kinds] { clearWhiteBoard(curPageOnly, kinds); });
    return 0;
  }
  m_controller->clearWhiteBoard(curPageOnly, static_cast<std::uint32_t>(kinds));
  refreshUndoRedo();
  return 0;
}

int CQuiraWbEngineImpl::clearUserShapeObj(std::uint64_t userId, bool curPageOnly, int kinds) {
  if (!m_controller) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::clearUserShapeObj controller invalid" << ", this = " << this);
    return -5;
  }
  const std::uint32_t role = m_controller->getUserRole();
  if (role == 2 || (role == 1 && userId != m_userId.load())) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::clearUserShapeObj not admin user, no privilege to clear" << ", this = " << this);
    return -121;
  }
  if (m_state.load() != 2) return -6;
  if (shouldPost()) {
    m_loop.post([this, userId, curPageOnly, kinds] { clearUserShapeObj(userId, curPageOnly, kinds); });
    return 0;
  }
  m_controller->clearUserShapeObj(userId, curPageOnly, static_cast<std::uint32_t>(kinds));
  refreshUndoRedo();
  return 0;
}

int CQuiraWbEngineImpl::clearFileShapeObj(std::string fileId, int kinds) {
  if (!m_controller) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::clearFileShapeObj controller invalid" << ", this = " << this);
    return -5;
  }
  if (m_controller->getUserRole() != 0) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::clearFileShapeObj not admin" << ", this = " << this);
    return -121;
  }
  if (m_state.load() != 2) return -6;
  if (shouldPost()) {
    m_loop.post([this, f = std::move(fileId), kinds] { clearFileShapeObj(f, kinds); });
    return 0;
  }
  m_controller->clearFileShapeObj(fileId, static_cast<std::uint32_t>(kinds));
  refreshUndoRedo();
  return 0;
}

int CQuiraWbEngineImpl::getWhiteboardFileCount() {
  return m_controller ? static_cast<int>(m_controller->getDocCount()) : 0;
}

std::string CQuiraWbEngineImpl::getWhiteboardFileId(int index) {
  return m_controller ? m_controller->getDocId(index) : std::string();
}

QuiraWbDocInfo CQuiraWbEngineImpl::getWhiteboardFileInfo(std::string fileId) {
  return m_controller ? m_controller->getDocInfo(fileId) : QuiraWbDocInfo{};
}

int CQuiraWbEngineImpl::sendWebPageMessage(std::string fileId, std::string text) {
  if (shouldPost()) {
    m_loop.post([this, f = std::move(fileId), t = std::move(text)] { sendWebPageMessage(f, t); });
    return 0;
  }
  if (m_controller) m_controller->sendPageCustomMessage(fileId, text);
  return 0;
}

int CQuiraWbEngineImpl::sendCustomMessageToUser(std::uint64_t userId, std::vector<std::uint8_t> bytes) {
  if (m_state.load() != 2) return -6;
  if (shouldPost()) {
    m_loop.post([this, userId, b = std::move(bytes)] { sendCustomMessageToUser(userId, b); });
    return 0;
  }
  if (m_controller) m_controller->sendCustom(userId, false, bytes.data(), bytes.size());
  return 0;
}

int CQuiraWbEngineImpl::sendCustomMessage(std::vector<std::uint8_t> bytes) {
  if (m_state.load() != 2) return -6;
  if (shouldPost()) {
    m_loop.post([this, b = std::move(bytes)] { sendCustomMessage(b); });
    return 0;
  }
  if (m_controller) m_controller->sendCustom(0, true, bytes.data(), bytes.size());
  return 0;
}

void CQuiraWbEngineImpl::refreshUndoRedo() {
  if (!m_externalController) return;
  bool canUndo = m_canUndo, canRedo = m_canRedo;
  m_externalController->getUndoRedoState(canUndo, canRedo);
  onUndoRedoChanged(canUndo, canRedo);
}

// ---- controller events ----

void CQuiraWbEngineImpl::onSendDataCb(const std::string& text, int target, bool flag) {
  if (shouldPost()) {
    m_loop.post([this, t = text, target, flag] { onSendData_i(t, target, flag); });
  } else {
    onSendData_i(text, target, flag);
  }
}

void CQuiraWbEngineImpl::onSendData_i(const std::string& text, int target, bool flag) {
  if (IQuiraWbEngineSink* s = sink()) {
    QUIRA_LOG(5, "CQuiraWbEngineImpl::onSendDataCb str = " << linksForLog(text) << ", this = " << this);
    s->onWhiteboardSendData(text, target, flag);
    m_sendBytes += text.size();
  }
  std::lock_guard<std::recursive_mutex> lock(m_visionSinkMutex);
  if (m_visionSink && target == 0 && !flag) {
    m_visionSink->onMessage(text.data(), static_cast<std::uint32_t>(text.size()));
  }
}

void CQuiraWbEngineImpl::onStarted() {
  if (m_started.exchange(true)) return;
  QUIRA_LOG(3, "CQuiraWbEngineImpl::onStarted" << ", this = " << this);
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardStarted();
}

void CQuiraWbEngineImpl::onTokenStateChanged(int value) {
  if (value != 0 && value != 1) return;
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardNotification(value);
}

void CQuiraWbEngineImpl::onCustomMessage(std::uint64_t from, std::uint64_t to, const std::uint8_t* data,
                                         std::size_t length) {
  IQuiraWbEngineSink* s = sink();
  if (!s) return;
  std::vector<std::uint8_t> bytes;
  if (data && length) bytes.assign(data, data + length);
  s->onWhiteboardCustomMessage(from, to, bytes);
}

void CQuiraWbEngineImpl::onPageChanged(std::uint32_t page, std::uint32_t count) {
  const auto p = static_cast<std::int32_t>(page);
  const auto n = static_cast<std::int32_t>(count);
  if (p != m_curPage || n != m_pageCount) {
    if (IQuiraWbEngineSink* s = sink()) {
      s->onWhiteboardPageChanged(p, n);
      s->onWhiteboardContentChanged();
    }
    m_curPage = p;
    m_pageCount = n;
  }
  refreshUndoRedo();
}

void CQuiraWbEngineImpl::onDownloadState(std::uint32_t page, const std::string& url, int state,
                                         const std::string& error) {
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardResourceError(static_cast<int>(page), url, state, error);
}

void CQuiraWbEngineImpl::onWhiteboardViewInfoUpdate(float ox, float oy, float w, float h, float scale) {
  QUIRA_LOG(3, "CQuiraWbEngineImpl::onWhiteboardViewInfoUpdate offset = [" << ox << "," << oy << "], size = [" << w
                                                                            << "," << h << "], scale = " << scale
                                                                            << ", this = " << this);
  if (IQuiraWbEngineSink* s = sink()) {
    if (!(scale == m_lastScale)) s->onWhiteboardScaleChanged(scale);  // NaN on either side differs
  }
  m_lastScale = scale;
  std::lock_guard<std::recursive_mutex> lock(m_visionSinkMutex);
  if (m_visionSink && m_controller && m_param.opaque && m_state.load() == 2) {
    std::string vision;
    m_controller->getVisionMsg(vision);
    m_visionSink->onVision(vision.data(), static_cast<std::uint32_t>(vision.size()));
  }
}

void CQuiraWbEngineImpl::onPageContentChanged() {
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardContentChanged();
}

void CQuiraWbEngineImpl::onSnapshot(int result, const std::string& path) { onSnapshotResult(result, path); }

void CQuiraWbEngineImpl::onSnapshotResult(int result, const std::string& path) {
  m_snapshotBgPath.clear();
  m_snapshotPath.clear();
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardSnapshotResult(result, path, 0);
}

void CQuiraWbEngineImpl::onPdfPageExported(const QuiraWbFilePtr& doc, const std::string& imagePath,
                                           const std::string& layerPath, int page, int count) {
  if (mergeImageFiles(layerPath.c_str(), imagePath.c_str(), imagePath.c_str(), true) == 0) {
    std::remove(layerPath.c_str());
  }
  const std::size_t slash = imagePath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : imagePath.substr(0, slash);
  onSnapshotSaved(doc ? doc->fileId : std::string(), folder, static_cast<std::uint32_t>(page),
                  static_cast<std::uint32_t>(count));
}

void CQuiraWbEngineImpl::onDocFileAdded(int value, const std::string& docId) {
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardFileAdded(value, docId);
}

void CQuiraWbEngineImpl::onDocFileRemoved(int value, const std::string& docId) {
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardFileRemoved(value, docId);
}

void CQuiraWbEngineImpl::onDocSwitched(int value, const QuiraWbFilePtr& doc) {
  const std::string id = doc ? doc->fileId : std::string();
  if (id == m_activeFileId) return;
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardFileSwitched(value, id, 0);
  m_activeFileId = id;
}

void CQuiraWbEngineImpl::onDocSnapshotProgress(const QuiraWbFilePtr& doc, const std::string& folder,
                                               std::uint32_t page, std::uint32_t count) {
  onSnapshotSaved(doc ? doc->fileId : std::string(), folder, page, count);
}

void CQuiraWbEngineImpl::onSnapshotSaved(const std::string& docId, const std::string& path, std::uint32_t page,
                                         std::uint32_t count) {
  IQuiraWbEngineSink* s = sink();
  if (!s) return;
  s->onWhiteboardPageSaved(docId, page, count);
  if (page == count) s->onWhiteboardFileSaved(0, docId, path);
}

void CQuiraWbEngineImpl::onCanvasViewChanged(float a, float b, float c, float d, float e, float f) {
  const float next[6] = {a, b, c, d, e, f};
  std::lock_guard<std::mutex> lock(m_viewInfoMutex);
  for (int i = 0; i < 6; ++i) {
    if (!(next[i] == m_viewInfo[i])) m_viewInfoChanged = true;
    m_viewInfo[i] = next[i];
  }
}

void CQuiraWbEngineImpl::onHostEventA() {
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardReservedA();
}

void CQuiraWbEngineImpl::onHostEventB() {
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardReservedB();
}

void CQuiraWbEngineImpl::onH5PageOpened(const QuiraWbFilePtr& doc, const std::string& url) {
  const std::string id = doc ? doc->fileId : std::string();
  if (shouldPost()) {
    m_loop.post([this, id, url] { onWebPageAdd(id, url); });
  } else {
    onWebPageAdd(id, url);
  }
}

void CQuiraWbEngineImpl::onDocThumbUrls(const QuiraWbFilePtr& doc, const std::vector<std::string>& urls) {
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardFileThumbnails(doc ? doc->fileId : std::string(), urls);
}

void CQuiraWbEngineImpl::onVisionShareStarted(std::uint64_t userId) {
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardVisionShareStarted(userId);
}

void CQuiraWbEngineImpl::onVisionShareStopped(std::uint64_t userId) {
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardVisionShareEnded(userId);
}

void CQuiraWbEngineImpl::onSelfVisionShareStopped() {
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardOwnVisionShareStopped();
}

void CQuiraWbEngineImpl::onH5CustomMessage(const std::string& fileId, const std::string& message) {
  if (shouldPost()) {
    m_loop.post([this, fileId, message] { onWebPageMessage(fileId, message); });
  } else {
    onWebPageMessage(fileId, message);
  }
}

void CQuiraWbEngineImpl::onWebPageMessage(const std::string& fileId, const std::string& message) {
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardWebPageMessage(fileId, message);
}

void CQuiraWbEngineImpl::onLocalHistoryChanged(bool canUndo, bool canRedo) { onUndoRedoChanged(canUndo, canRedo); }

void CQuiraWbEngineImpl::onUndoRedoChanged(bool canUndo, bool canRedo) {
  IQuiraWbEngineSink* s = sink();
  if (canUndo != m_canUndo) {
    m_canUndo = canUndo;
    if (s) s->onWhiteboardUndoChanged(canUndo, canRedo);
  }
  if (canRedo != m_canRedo) {
    m_canRedo = canRedo;
    if (s) s->onWhiteboardRedoChanged(canRedo);
  }
}

void CQuiraWbEngineImpl::onSizeConfigLimited(std::uint32_t width, std::uint32_t height) {
  if (width == m_initVisionSize[0] || height == m_initVisionSize[1]) return;
  m_initVisionSize[0] = width;
  m_initVisionSize[1] = height;
  if (IQuiraWbRender* r = m_render.load()) r->setInitVision(static_cast<int>(width), static_cast<int>(height));
  if (m_externalRender) m_externalRender->setInitVision(static_cast<int>(width), static_cast<int>(height));
}

void CQuiraWbEngineImpl::notifyUIEvent(std::uint32_t code) {
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardDrawCommand(code);
}

void CQuiraWbEngineImpl::onRecordData(std::string&& text) {
  std::lock_guard<std::recursive_mutex> lock(m_visionSinkMutex);
  if (m_visionSink) m_visionSink->onMessage(text.data(), static_cast<std::uint32_t>(text.size()));
}

void CQuiraWbEngineImpl::onH5Loaded(const std::string& pageId, int, int) {
  if (shouldPost()) {
    m_loop.post([this, pageId] { onWebPageLoaded(pageId); });
  } else {
    onWebPageLoaded(pageId);
  }
}

void CQuiraWbEngineImpl::onMediaShapeChanged(const IQzShapeObjPtr& shape) {
  if (IQuiraWbRender* r = m_render.load()) r->updatePlayerStatus(shape);
}

void CQuiraWbEngineImpl::onPdfOpened(const QuiraWbFilePtr& doc, const QuiraPdfFilePtr& pdf) {
  if (IQuiraWbRender* r = m_render.load()) r->openPdfView(doc ? doc->fileId : std::string(), pdf);
}

void CQuiraWbEngineImpl::onPdfClosed(const std::string& docId) {
  if (IQuiraWbRender* r = m_render.load()) r->closePdfView(docId);
}

void CQuiraWbEngineImpl::onPdfLoaded(const QuiraWbFilePtr& doc) {
  if (IQuiraWbRender* r = m_render.load()) r->showPdfView(doc ? doc->fileId : std::string());
}

void CQuiraWbEngineImpl::onPdfHidden(const QuiraWbFilePtr& doc) {
  if (IQuiraWbRender* r = m_render.load()) r->hidePdfView(doc ? doc->fileId : std::string());
}

void CQuiraWbEngineImpl::onPdfSnapshotRequest(const QuiraWbFilePtr& doc, int kind, const std::string& dir) {
  if (IQuiraWbRender* r = m_render.load()) r->snapshotPdfView(doc ? doc->fileId : std::string(), kind, dir);
}

void CQuiraWbEngineImpl::onPdfDocSnapshotProgress(const QuiraWbFilePtr& doc, std::uint32_t done,
                                                  const std::string& folder) {
  if (IQuiraWbRender* r = m_render.load()) {
    r->savePdfBackground(doc ? doc->fileId : std::string(), static_cast<int>(done), folder);
  }
}

// ---- render events ----

void CQuiraWbEngineImpl::onRenderWindowCreated(HWND window) {
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardRenderEventA(window);
}
void CQuiraWbEngineImpl::onRenderWindowDestroyed(HWND window) {
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardRenderEventB(window);
}
void CQuiraWbEngineImpl::onMessageWindowCreated(HWND window) {
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardRenderEventC(window);
}
void CQuiraWbEngineImpl::onMessageWindowDestroyed(HWND window) {
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardRenderEventD(window);
}
void CQuiraWbEngineImpl::onRenderEventE(HWND window) {
  if (IQuiraWbEngineSink* s = sink()) s->onWhiteboardRenderEventE(window);
}

}  // namespace quira
