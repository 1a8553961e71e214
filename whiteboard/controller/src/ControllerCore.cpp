// Object, lifecycle, identity, options and the events of the further bases.
#include <atomic>

#include "quira/CQuiraWbControllerImpl.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"

namespace quira {

namespace {
std::atomic<IQuiraWbObjectFactory*> g_objectFactory{nullptr};
}  // namespace

void setQuiraWbObjectFactory(IQuiraWbObjectFactory* factory) { g_objectFactory.store(factory); }
IQuiraWbObjectFactory* getQuiraWbObjectFactory() { return g_objectFactory.load(); }

IQuiraWbController* createQuiraWbController(QuiraWbControllerParam param, QuiraImageMgr* imageMgr,
                                            IQuiraCourseWare* courseware, IQuiraWbController::Callback* cb) {
  auto* impl = new (std::nothrow) CQuiraWbControllerImpl();
  if (!impl) {
    QUIRA_LOG(1, "createQuiraWbController fail");
    return nullptr;
  }
  if (impl->initialize(param, imageMgr, courseware, cb) != 0) {
    QUIRA_LOG(1, "createQuiraWbController initialize engine failed");
    delete impl;
    return nullptr;
  }
  return impl;
}

CQuiraWbControllerImpl::CQuiraWbControllerImpl() {
  if (IQuiraWbObjectFactory* objects = getQuiraWbObjectFactory()) fontFactory_ = objects->createFontFactory();
}

CQuiraWbControllerImpl::~CQuiraWbControllerImpl() {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  {
    std::lock_guard<std::mutex> names(userNamesMutex_);
    userNames_.clear();
  }
  canvases_.clear();
  retiredCanvases_.clear();
  curFile_.reset();
  curCanvas_.reset();
  imageMgr_ = nullptr;
  fontFactory_.reset();
  QUIRA_LOG(3, "CQuiraWbControllerImpl::~CQuiraWbControllerImpl" << ", this = " << this);
}

int CQuiraWbControllerImpl::initialize(const QuiraWbControllerParam& param, QuiraImageMgr* imageMgr,
                                       IQuiraCourseWare* courseware, Callback* cb) {
  const std::string path = param.path ? param.path : "";
  QUIRA_LOG(3, "CQuiraWbControllerImpl::initialize mode=" << param.mode << ",ratioMode=" << param.ratioMode
                   << ",scaleMode=" << param.scaleMode << ",enableZoom=" << param.enableZoom << "," << path
                   << ", this = " << this);
  mode_ = param.mode;
  enableZoom_ = param.enableZoom;
  workPath_ = path;
  files_.setId(workPath_);
  files_.setCourseware(courseware);
  ratioMode_ = param.ratioMode;
  modeIsZero_ = (mode_ == 0);
  if (mode_ == 1) {
    scaleMode_ = param.scaleMode;
    updateAspectRatio(param.aspectWidth, param.aspectHeight);
  } else {
    scaleMode_ = 0;
    aspectWidth_ = aspectHeight_ = 0.f;
  }
  QUIRA_LOG(3, "CQuiraWbControllerImpl::initialize mode=" << mode_ << ",enableZoom=" << enableZoom_ << "," << path
                   << ",ratioMode=" << ratioMode_ << ",scaleMode=" << scaleMode_ << ",w=" << aspectWidth_
                   << ",h=" << aspectHeight_ << ", this = " << this);
  imageMgr_ = imageMgr;
  courseware_ = courseware;
  {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    callback_ = cb;
  }
  ntpTime_ = formatIsoTime(true);
  startTime_ = steadyNowNs();
  curFileId_ = "default";
  curFile_ = files_.addDocFile("default", "default", "", 0);
  if (!curFile_) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::initialize create default whiteboard failed" << ", this = " << this);
    return -2;
  }
  const std::string pageId = makeObjectId(nid_, objectSeq_++);
  {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    curCanvas_ = createCanvas(pageId, "default", false);
  }
  // Later steps read the first canvas's page id: without it the board cannot exist.
  if (!curCanvas_) return -2;
  if (curFile_->curPageNo < 1) return -2;
  curFile_->pageIds[0] = pageId;
  curFile_->curPageId = pageId;
  curFile_->initViewInfo(vision_.docSize, mode_ == 1, false);
  applyDocAspectRatio(curFile_);
  vision_.resetToHome(false);
  sendDocResourceInfo(curFileId_);
  curPageId_ = curCanvas_->getPageId();
  curPageList_ = curFile_->joinPageIds();
  return 0;
}

IQuiraWbCanvasPtr CQuiraWbControllerImpl::createCanvas(const std::string& pageId, const std::string& docId,
                                                       bool pdf) {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  IQuiraWbObjectFactory* factory = getQuiraWbObjectFactory();
  IQuiraWbCanvasPtr canvas = factory ? factory->createCanvas(pageId, docId, pdf, &stamps_) : nullptr;
  if (!canvas) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::createCanvas create new page failed" << ", this = " << this);
    return nullptr;
  }
  QuiraWbCanvasInitInfo info;
  info.userId = userId_;
  info.userRole = userRole_;
  for (int i = 0; i < 4; ++i) info.bgColor[i] = bgColor_[i];
  info.sink = this;
  info.fontFactory = fontFactory_.get();
  info.imageMgr = imageMgr_;
  info.showDraws = showDraws_;
  info.showAll = modeIsZero_;
  canvas->initialize(static_cast<int>(mode_), &info, this);
  canvas->setWhiteboardViewSize(vision_.viewSize);
  if (mode_ == 1) {
    canvas->setWhiteboardSeenArea(vision_.homeOffset, vision_.homeScale);
    canvas->setWhiteboardInitPos(vision_.homeOffset, vision_.homeScale);
    canvas->setWhiteboardAspectSize(vision_.docSize);
  }
  canvas->setHFlip(vision_.hFlip);
  canvases_[pageId] = canvas;
  return canvas;
}

IQuiraWbCanvasPtr CQuiraWbControllerImpl::findCanvas(const std::string& pageId) {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  auto it = canvases_.find(pageId);
  return it == canvases_.end() ? nullptr : it->second;
}

bool CQuiraWbControllerImpl::holdsShapeObj(const IQzShapeObjPtr& shape) {
  if (!shape) return false;
  IQuiraWbCanvasPtr canvas = findCanvas(shape->getPageId());
  return canvas && (canvas->getShapeObj(shape->getShapeId()) == shape || canvas->getBgShapeObj() == shape);
}

IQuiraWbCanvasPtr CQuiraWbControllerImpl::currentCanvas() {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  return curCanvas_;
}

std::size_t CQuiraWbControllerImpl::canvasCount() {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  return canvases_.size();
}

std::string CQuiraWbControllerImpl::userName(std::uint64_t userId) { return nameOf(userId); }

std::string CQuiraWbControllerImpl::nameOf(std::uint64_t userId) {
  std::lock_guard<std::mutex> lock(userNamesMutex_);
  auto it = userNames_.find(userId);
  return it == userNames_.end() ? std::string() : it->second;
}

void CQuiraWbControllerImpl::retireCurrentCanvas() {
  if (curCanvas_) retiredCanvases_.push_back(curCanvas_);
}

int CQuiraWbControllerImpl::setCallback(Callback* cb) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  callback_ = cb;
  return 0;
}

int CQuiraWbControllerImpl::setNID(std::uint64_t nid) {
  {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    nid_ = nid;
  }
  QUIRA_LOG(3, "CQuiraWbControllerImpl::setNID nid = " << nid << ", this = " << this);
  return 0;
}

void CQuiraWbControllerImpl::setUserInfo(std::uint64_t userId, const std::string& userName) {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  userId_ = userId;
  userName_ = userName;
  {
    std::lock_guard<std::mutex> names(userNamesMutex_);
    userNames_[userId] = userName;
  }
  for (auto& [id, canvas] : canvases_) canvas->setUserId(userId);
  QUIRA_LOG(3, "CQuiraWbControllerImpl::setUserInfo userId = " << userId << ", userName = " << userName
                   << ", this = " << this);
}

void CQuiraWbControllerImpl::setUserRole(std::uint32_t role) {
  const std::uint32_t old = userRole_;
  userRole_ = role;
  if ((old == 2) != (role == 2)) sendUserRole();
  if (userRole_ == 0) sendGetTokenCmd();
  propagateRole(role);
  QUIRA_LOG(3, "CQuiraWbControllerImpl::setUserRole " << role << ", this = " << this);
}

std::uint32_t CQuiraWbControllerImpl::getUserRole() { return userRole_; }
bool CQuiraWbControllerImpl::isSynchronizer() { return userId_ == synchronizerId_; }

void CQuiraWbControllerImpl::setRenderContainer(void* window) {
  webContainer_ = window;
  if (!window) {
    files_.forEachDocFile([this](void*, const std::string&, const QuiraWbFilePtr& doc) { closeH5Page(doc); },
                          nullptr);
    return;
  }
  if (!curFile_) return;
  if (curFile_->kind == 1 || curFile_->kind == 4) {
    QUIRA_LOG(3, "CQuiraWbControllerImpl::setRenderContainer openWebPage " << curFileId_ << ",webContainer_="
                     << window << ", this = " << this);
    openH5Page(curFile_);
  } else if (curFile_->kind == 3) {
    QUIRA_LOG(3, "CQuiraWbControllerImpl::setRenderContainer openPdfPage" << ", this = " << this);
    openPdfPage(curFile_);
  }
}

void CQuiraWbControllerImpl::setRenderCallback(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(renderCbMutex_);
  renderCallback_ = std::move(fn);
}

int CQuiraWbControllerImpl::setCmdObserver(cmdObserver* observer) {
  std::lock_guard<std::mutex> lock(cmdObserverMutex_);
  cmdObserver_ = observer;
  return 0;
}

int CQuiraWbControllerImpl::setHelper(QuiraWbControllerHelper* helper) {
  std::lock_guard<std::mutex> lock(helperMutex_);
  helper_ = helper;
  return 0;
}

int CQuiraWbControllerImpl::setAspectRatio(float width, float height) {
  if (ratioMode_ == 3) return 1;
  // Outside mode 1 the ratio is 0:0, which every ratio "equals": refuse first.
  if (mode_ != 1) return -7;
  if ((ratioMode_ == 0 || ratioMode_ == 1) && width * aspectHeight_ == height * aspectWidth_) return 1;
  updateAspectRatio(width, height);
  updateView();
  return 0;
}

int CQuiraWbControllerImpl::setRatioMode(std::uint32_t mode) {
  if (mode_ == 1) ratioMode_ = mode;
  return 0;
}

int CQuiraWbControllerImpl::setScalingMode(std::uint32_t mode) {
  if (mode_ != 1) return -7;
  scaleMode_ = mode;
  vision_.refit = true;
  updateAspectRatio(vision_.docSize.width, vision_.docSize.height);
  updateView();
  return 0;
}

int CQuiraWbControllerImpl::enableZoom(bool on) {
  if (mode_ == 1) {
    enableZoom_ = on;
    if (curFile_) applyDocAspectRatio(curFile_);
  }
  return 0;
}

int CQuiraWbControllerImpl::setHFlip(bool flip) {
  vision_.hFlip = flip;
  {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    for (auto& [id, canvas] : canvases_) canvas->setHFlip(flip);
  }
  notifyViewInfo();
  return 0;
}

int CQuiraWbControllerImpl::enableScaleMoveGesture(bool on) {
  scaleMoveGesture_ = on;
  return 0;
}

int CQuiraWbControllerImpl::setRenderLocal(bool on) {
  renderLocal_ = on;
  {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    for (auto& [id, canvas] : canvases_) canvas->setRenderLocal(on);
  }
  std::lock_guard<std::mutex> lock(cmdObserverMutex_);
  if (cmdObserver_) cmdObserver_->onRenderLocalChanged(on ? 1 : 0);
  return 0;
}

int CQuiraWbControllerImpl::setShowDraws(bool on) {
  showDraws_ = on;
  {
    std::lock_guard<std::mutex> lock(cmdObserverMutex_);
    if (cmdObserver_) cmdObserver_->onShowDrawsChanged();
  }
  requestRedraw();
  return 0;
}

void CQuiraWbControllerImpl::setWindowShared(bool shared) {
  if (shared == windowShared_) return;
  windowShared_ = shared;
  sendSetting();
}

void CQuiraWbControllerImpl::setShowRemoteCursor(bool show) {
  showRemoteCursor_ = show;
  if (show) return;
  std::map<std::uint64_t, RemoteCursor> dropped;
  {
    std::lock_guard<std::mutex> lock(remoteCursorsMutex_);
    dropped.swap(remoteCursors_);
  }
  for (auto& [userId, cursor] : dropped) {
    std::lock_guard<std::mutex> lock(cmdObserverMutex_);
    if (cmdObserver_) cmdObserver_->onCursorRemoved(userId);
  }
}

void CQuiraWbControllerImpl::setUIResponse(bool on) {
  uiResponse_ = on;
  files_.forEachDocFile(
      [on](void*, const std::string&, const QuiraWbFilePtr& doc) {
        if (doc->webPage) doc->webPage->setUIResponse(on);
      },
      nullptr);
}

void CQuiraWbControllerImpl::requestRedraw() {
  std::lock_guard<std::mutex> lock(renderCbMutex_);
  if (renderCallback_) renderCallback_();
}

int CQuiraWbControllerImpl::onLocalHistoryChanged(bool canUndo, bool canRedo) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) callback_->onLocalHistoryChanged(canUndo, canRedo);
  return 0;
}

void CQuiraWbControllerImpl::notifyPageChanged(std::uint32_t cur, std::uint32_t count) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) callback_->onPageChanged(cur, count);
}

void CQuiraWbControllerImpl::notifyDownloadState(std::uint32_t page, const std::string& url, int state,
                                                 const std::string& error) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) callback_->onDownloadState(page, url, state, error);
}

// IQuiraWbCanvas::CanvasCb
void CQuiraWbControllerImpl::onBgSnapshotDone(int result, const std::string& path) {
  if (!exportFile_) onSnapshotDone(result, path);
}

void CQuiraWbControllerImpl::onCanvasViewChanged(float a, float b, float c, float d, float e, float f) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) callback_->onCanvasViewChanged(a, b, c, d, e, f);
}

void CQuiraWbControllerImpl::onSeenAreaChanged(const QzPoint& pos, float scale) {
  vision_.scale = scale;
  vision_.offset = pos;
  lastViewScale_ = scale;
  lastViewPos_ = pos;
}

// IQuiraWebPage::Callback: the handlers that work run on the engine's thread through the helper.
// Posted tasks hold the controller's plain address: the engine empties the executor before it
// releases the controller, so no task runs after it is gone.
// The document list belongs to the engine's thread: the event's thread only names the document,
// and the task looks it up when it runs (a document removed meanwhile gets nothing).
bool CQuiraWbControllerImpl::postForDoc(const std::string& docId, std::function<void(const QuiraWbFilePtr&)> task) {
  std::lock_guard<std::mutex> lock(helperMutex_);
  if (!helper_) return false;
  helper_->post([this, docId, t = std::move(task)] {
    if (QuiraWbFilePtr doc = files_.getDocFileInfo(docId)) t(doc);
  });
  return true;
}

void CQuiraWbControllerImpl::onH5Inited(const std::string& fileId, int totalPages, int width, int height,
                                        bool initialized, bool isExternalH5) {
  {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (callback_) callback_->onH5Loaded(fileId, width, height);
  }
  postForDoc(fileId, [this, totalPages, width, height, initialized, isExternalH5](const QuiraWbFilePtr& doc) {
    onH5Inited_i(doc, totalPages, width, height, initialized, isExternalH5);
  });
}
void CQuiraWbControllerImpl::onH5Progress(const std::string& fileId, int page, int step, bool stepValid,
                                          int actionType) {
  postForDoc(fileId, [this, page, step, stepValid, actionType](const QuiraWbFilePtr& doc) {
    onH5Progress_i(doc, page, step, stepValid, actionType);
  });
}
void CQuiraWbControllerImpl::onH5MediaState(const std::string& fileId, const std::string& selector, bool isPlaying,
                                            double position) {
  postForDoc(fileId, [this, selector, isPlaying, position](const QuiraWbFilePtr& doc) {
    onH5MediaState_i(doc, selector, isPlaying, position);
  });
}
void CQuiraWbControllerImpl::onH5Trigger(const std::string& fileId, int) {
  postForDoc(fileId, [](const QuiraWbFilePtr&) {});
}
void CQuiraWbControllerImpl::onH5Snapshot(const std::string& fileId, const std::string& path) {
  (void)fileId;
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) callback_->onSnapshotEx(0, 1, true, path);
}
void CQuiraWbControllerImpl::onH5CustomMessage(const std::string& fileId, const std::string& message) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) callback_->onH5CustomMessage(fileId, message);
}
void CQuiraWbControllerImpl::onH5PageRects(const std::string& fileId, const std::vector<QzRect>& rects,
                                           std::int64_t v, int a, int b) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) callback_->onWebPageRegions(fileId, rects, v, a, b);
}
void CQuiraWbControllerImpl::onH5AudioStreamStarted(const std::string& fileId) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) callback_->onAudioStreamStarted(fileId);
}
void CQuiraWbControllerImpl::onH5AudioStreamData(const std::string& fileId, std::int64_t a, std::int32_t b,
                                                 std::int64_t c) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) callback_->onWebPageEvent(fileId, a, b, c);
}
void CQuiraWbControllerImpl::onH5AudioStreamStopped(const std::string& fileId) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) callback_->onAudioStreamStopped(fileId);
}

// QuiraWbPdfInfoCallback: handled on the engine's thread.
void CQuiraWbControllerImpl::onPdfLoaded(const std::string& docId) {
  postForDoc(docId, [this](const QuiraWbFilePtr& doc) { onPdfLoaded_i(doc); });
}
void CQuiraWbControllerImpl::onPdfPageChanged(const std::string& docId, int page, float y) {
  postForDoc(docId, [this, page, y](const QuiraWbFilePtr& doc) { onPdfPageChanged_i(doc, page, y); });
}
void CQuiraWbControllerImpl::onPdfPageSaved(const std::string& docId, const std::string& path) {
  postForDoc(docId, [this, path](const QuiraWbFilePtr& doc) { onPdfPageSaved_i(doc, path); });
}

}  // namespace quira
