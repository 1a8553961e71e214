// The whiteboard controller's interface, its events to the engine (Callback) and its notices to the
// local drawing controller (cmdObserver). Operations are declared in their fixed slot order.
//
// Threading: the controller may be called from more than one thread (the engine's work thread, the
// render side, posted tasks); events reach Callback holding the controller's callback lock, on the
// thread of the operation that raised them. Never call setCallback from inside an event.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quira/QuiraNeighbours.h"
#include "quira/QuiraWbFile.h"

namespace quira {

class QuiraWbControllerHelper;

struct QuiraWbControllerParam {
  const char* path = nullptr;  // borrowed
  std::uint32_t mode = 0;
  float aspectWidth = 16.f;
  float aspectHeight = 9.f;
  std::uint32_t ratioMode = 0;
  std::uint32_t scaleMode = 0;
  bool enableZoom = false;
};

struct QuiraWbDocInfo {
  std::string id;
  std::string name;
  std::string fileKey;
  std::uint64_t creator = 0;
  std::int32_t curPage = 0;
  std::int32_t pageCount = 0;
  std::int32_t type = 0;
};

struct QuiraWbStats {
  std::uint32_t localCnt = 0;
  std::uint32_t totalCnt = 0;
  std::uint32_t visibleCnt = 0;
  std::uint32_t curLocalCnt = 0;
  std::uint32_t curTotalCnt = 0;
  std::uint32_t curVisibleCnt = 0;
  std::uint32_t objMsgSendCnt = 0;
  std::uint32_t objMsgRecvCnt = 0;
};

// File information the host gives with a document. The controller reads the key record (the first
// three); the engine's file operations read the rest.
struct QuiraWbFileInfo {
  std::string fileKey;
  std::string host;
  std::string backHost;
  std::uint32_t type = 0;  // 2 video, 3 PDF, 4 H5 page, 5 external content; else the addresses decide
  std::uint32_t pageCount = 0;
  std::vector<std::string> urls{};  // the address to show, then the optional download address
  std::vector<std::string> thumbUrls{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A picture or media file by address.
struct QuiraWbMediaRef {
  std::string localPath;
  std::string url;
  std::string host;
  std::string backHost;
};

struct RemoteCursor {
  std::uint64_t userId = 0;
  std::string name;
  std::int32_t type = 0;
  float x = 0.f;
  float y = 0.f;
  QzColor color;
};

class IQuiraWbController {
public:
  // Events to the engine; every one has an empty default.
  class Callback {
  public:
    virtual void onSendDataCb(const std::string& /*text*/, int /*kind*/, bool /*flag*/) {}
    virtual void onStarted() {}
    virtual void onTokenStateChanged(int /*state*/) {}
    virtual void onCustomMessage(std::uint64_t /*from*/, std::uint64_t /*to*/, const std::uint8_t* /*data*/,
                                 std::size_t /*length*/) {}
    virtual void onPageChanged(std::uint32_t /*cur*/, std::uint32_t /*count*/) {}
    virtual void onDownloadState(std::uint32_t /*page*/, const std::string& /*url*/, int /*state*/,
                                 const std::string& /*error*/) {}
    virtual void onWhiteboardViewInfoUpdate(float /*ox*/, float /*oy*/, float /*w*/, float /*h*/, float /*scale*/) {}
    virtual void onPageContentChanged() {}
    virtual void onSnapshot(int /*result*/, const std::string& /*path*/) {}
    virtual void onSnapshotEx(int /*result*/, int /*kind*/, bool /*flag*/, const std::string& /*path*/) {}
    virtual void onPdfPageExported(const QuiraWbFilePtr& /*doc*/, const std::string& /*target*/,
                                   const std::string& /*produced*/, int /*page*/, int /*count*/) {}
    virtual void onDocFileAdded(int /*result*/, const std::string& /*docId*/) {}
    virtual void onDocFileRemoved(int /*result*/, const std::string& /*docId*/) {}
    virtual void onDocSwitched(int /*result*/, const QuiraWbFilePtr& /*doc*/) {}
    virtual void onDocSnapshotProgress(const QuiraWbFilePtr& /*doc*/, const std::string& /*folder*/,
                                       std::uint32_t /*done*/, std::uint32_t /*count*/) {}
    virtual void onCanvasViewChanged(float, float, float, float, float, float) {}
    virtual void onHostEventA() {}
    virtual void onHostEventB() {}
    virtual void onH5PageOpened(const QuiraWbFilePtr& /*doc*/, const std::string& /*url*/) {}
    virtual void onDocThumbUrls(const QuiraWbFilePtr& /*doc*/, const std::vector<std::string>& /*urls*/) {}
    virtual void onVisionShareStarted(std::uint64_t /*userId*/) {}
    virtual void onVisionShareStopped(std::uint64_t /*userId*/) {}
    virtual void onSelfVisionShareStopped() {}
    virtual void onH5CustomMessage(const std::string& /*pageId*/, const std::string& /*message*/) {}
    virtual void onLocalHistoryChanged(bool /*canUndo*/, bool /*canRedo*/) {}
    virtual void onSizeConfigLimited(std::uint32_t /*width*/, std::uint32_t /*height*/) {}
    virtual void notifyUIEvent(std::uint32_t /*code*/) {}
    virtual void onRecordData(std::string&& /*text*/) {}
    virtual void onH5Loaded(const std::string& /*pageId*/, int /*width*/, int /*height*/) {}
    virtual void onWebPageRegions(const std::string& /*pageId*/, const std::vector<QzRect>& /*rects*/, std::int64_t,
                                  int, int) {}
    virtual void onAudioStreamStarted(const std::string& /*pageId*/) {}
    virtual void onWebPageEvent(const std::string& /*pageId*/, std::int64_t, std::int32_t, std::int64_t) {}
    virtual void onAudioStreamStopped(const std::string& /*pageId*/) {}
    virtual void onMediaShapeChanged(const IQzShapeObjPtr& /*shape*/) {}
    virtual void onPdfOpened(const QuiraWbFilePtr& /*doc*/, const QuiraPdfFilePtr& /*pdf*/) {}
    virtual void onPdfClosed(const std::string& /*docId*/) {}
    virtual void onPdfLoaded(const QuiraWbFilePtr& /*doc*/) {}
    virtual void onPdfHidden(const QuiraWbFilePtr& /*doc*/) {}
    virtual void onPdfSnapshotRequest(const QuiraWbFilePtr& /*doc*/, int /*kind*/, const std::string& /*dir*/) {}
    virtual void onPdfDocSnapshotProgress(const QuiraWbFilePtr& /*doc*/, std::uint32_t /*done*/,
                                          const std::string& /*folder*/) {}
    virtual ~Callback() = default;
  };

  // Notices to the local drawing controller; every one has an empty default.
  class cmdObserver {
  public:
    virtual void onPageSwitched(const std::string& /*pageId*/) {}
    virtual void onPageAction(int /*action*/, int /*before*/, int /*after*/, const std::string& /*prevId*/,
                              const std::string& /*newId*/) {}
    virtual void onShapeChanged(const IQzShapeObjPtr& /*shape*/, const QzShapeInfo& /*info*/) {}
    virtual void onMediaShapeSet(const IQzShapeObjPtr& /*shape*/, const QzShapeInfo& /*info*/) {}
    virtual void onShapeNotice(const IQzShapeObjPtr& /*shape*/, const QzShapeInfo& /*info*/) {}
    virtual void onNotice() {}
    virtual void onPagesCleared(const std::vector<std::string>& /*pageIds*/) {}
    virtual void onShowDrawsChanged() {}
    virtual void onUserRoleChanged(std::uint32_t /*role*/) {}
    virtual void onRenderLocalChanged(int /*flag*/) {}
    virtual void onCursorAdded(const RemoteCursor& /*cursor*/) {}
    virtual void onCursorUpdated(const RemoteCursor& /*cursor*/) {}
    virtual void onCursorRemoved(std::uint64_t /*userId*/) {}
    virtual ~cmdObserver() = default;
  };

  virtual ~IQuiraWbController() = default;
  virtual int setCallback(Callback* cb) = 0;
  virtual int getMode() = 0;
  virtual int setNID(std::uint64_t nid) = 0;
  virtual void setUserInfo(std::uint64_t userId, const std::string& userName) = 0;
  virtual void setUserRole(std::uint32_t role) = 0;
  virtual std::uint32_t getUserRole() = 0;
  virtual bool isSynchronizer() = 0;
  virtual void setBgRenderMode(int mode) = 0;
  virtual IQzShapeObjPtr createShapeObj(std::uint32_t type, std::int64_t value) = 0;
  virtual std::int64_t getShapeObjsAtPoint(const QzRect& area, std::vector<IQzShapeObjPtr>& out) = 0;
  virtual std::int64_t getShapeObjAt(std::int64_t value, bool boundsOnly, IQzShapeObjPtr& out) = 0;
  virtual int getPageBgShapeObj(IQzShapeObjPtr& out, std::uint32_t pageNum) = 0;
  virtual std::int64_t getFileShapeObjs(std::vector<IQzShapeObjPtr>& out) = 0;
  virtual void getExtraShapes(std::vector<IQzShapeObjPtr>& out) = 0;
  virtual int drawShapeObj(const shapeId& key, const QzShapeInfo& info) = 0;
  virtual int drawShapeObjWithUrl(const IQzShapeObjPtr& shape, const QuiraWbMediaRef& ref, int pageNum) = 0;
  virtual int clearShapeObj(const shapeId& key, std::int64_t a, std::int64_t b) = 0;
  virtual IQzShapeObjPtr getLaserShapeObj(std::uint64_t userId) = 0;
  virtual void removeLaserPointer(std::uint64_t userId) = 0;
  virtual int reorderShapeObj(const shapeId& key, int order) = 0;
  virtual int clearWhiteBoard(bool curPageOnly, std::uint32_t kinds) = 0;
  virtual int clearUserShapeObj(std::uint64_t userId, bool curPageOnly, std::uint32_t kinds) = 0;
  virtual int clearFileShapeObj(const std::string& docId, std::uint32_t kinds) = 0;
  virtual std::string getPageId(std::string& out, std::uint32_t ctrlType, std::uint32_t& pageNum, bool select) = 0;
  virtual std::string getCurPageId() = 0;
  virtual int getCurrentPageNum() = 0;
  virtual int getTotalPageNum() = 0;
  virtual std::int64_t getDocCount() = 0;
  virtual std::string getDocId(int index) = 0;
  virtual std::string getCurDocId() = 0;
  virtual int getCurDocType() = 0;
  virtual QuiraWbDocInfo getDocInfo(const std::string& docId) = 0;
  virtual void nextStep() = 0;
  virtual int prevStep() = 0;
  virtual int selectPdfPage(std::uint32_t pageNum) = 0;
  // A jump target for the current H5 or PDF document, kept as the pending jump; always 0.
  virtual int jumpTo(std::uint32_t number, const std::string& target) = 0;
  virtual int setBgImageFiles(const std::vector<std::string>& urls) = 0;
  virtual int addBgImageFiles(const std::string& docId, const std::vector<std::string>& urls,
                              const std::vector<std::string>& thumbs, const std::string& name,
                              const QuiraWbFileInfo& info) = 0;
  virtual int setH5File(const std::string& url, const std::string& download) = 0;
  virtual int addH5File(const std::string& docId, const std::string& url, const std::string& download,
                        const std::vector<std::string>& thumbs, const std::string& name,
                        const QuiraWbFileInfo& info) = 0;
  virtual int updateH5File(const std::string& docId, const std::string& url, const std::string& download,
                           const std::vector<std::string>& thumbs) = 0;
  virtual int addPdfFile(const std::string& docId, const std::string& url, const std::string& download,
                         const std::vector<std::string>& thumbs, const std::string& name,
                         const QuiraWbFileInfo& info) = 0;
  virtual int addVideoFile(const std::string& docId, const std::string& url, const std::string& url2,
                           const std::string& name) = 0;
  virtual int addExternalFile(const std::string& docId, std::uint32_t pageCount, int width, int height,
                              const std::string& name) = 0;
  virtual int removeWhiteboardFile(const std::string& docId) = 0;
  virtual int activateDoc(const std::string& docId) = 0;
  virtual int saveDocPages(const std::string& docId, const std::string& folder) = 0;
  virtual void setRenderContainer(void* window) = 0;
  virtual int setWebPageSize(const std::string& docId, std::uint32_t width, std::uint32_t height) = 0;
  virtual int refreshH5Page(const std::string& docId) = 0;
  virtual int sendPageCustomMessage(const std::string& docId, const std::string& text) = 0;
  virtual bool getDocUrl(const std::string& docId, std::string& out) = 0;
  virtual void setBgColor(float r, float g, float b, float a) = 0;
  virtual QzColor getBgColor() = 0;
  virtual void convertLength(std::uint32_t& value, bool toView) = 0;
  virtual std::uint32_t viewLengthToWb(std::uint32_t& value) = 0;
  virtual int addStamp(const std::string& key, const std::string& source, bool resizable) = 0;
  virtual int setStamp(const std::string& url) = 0;
  virtual int setAspectRatio(float width, float height) = 0;
  virtual int setRatioMode(std::uint32_t mode) = 0;
  virtual int setScalingMode(std::uint32_t mode) = 0;
  virtual int enableZoom(bool on) = 0;
  virtual int setViewPosAndScale(float x, float y, float scale) = 0;
  virtual int setWhiteboardViewZoomRatio(float scale) = 0;
  virtual int setWhiteboardViewSize(float width, float height) = 0;
  virtual int updateWhiteboardViewWithOffset(int dx, int dy) = 0;
  virtual int updateWhiteboardViewWithScale(float factor, float x, float y) = 0;
  virtual int focusOnWhiteboardViewPoint(float x, float y, float scale) = 0;
  virtual int setHFlip(bool flip) = 0;
  virtual int resetWhiteboardToInitPos() = 0;
  virtual void getWhiteboardViewInfo(QzPoint& offset, QzSize& size, float& scale) = 0;
  virtual int setInitVision(std::uint32_t width, std::uint32_t height, bool mode) = 0;
  virtual int startVisionShare() = 0;
  virtual int stopVisionShare() = 0;
  virtual int startVisionFollow() = 0;
  virtual int stopVisionFollow() = 0;
  virtual int setVisionMsg(const std::string& json) = 0;
  virtual int getVisionMsg(std::string& json) = 0;
  virtual int enableScaleMoveGesture(bool on) = 0;
  virtual void setRenderCallback(std::function<void()> fn) = 0;
  virtual int setCmdObserver(cmdObserver* observer) = 0;
  virtual int setHelper(QuiraWbControllerHelper* helper) = 0;
  virtual int setRenderLocal(bool on) = 0;
  virtual int setShowDraws(bool on) = 0;
  virtual void drawFrame(QzGLShader* shader) = 0;
  virtual void takeSnapshotStep(QzGLShader* shader) = 0;
  virtual int releaseRenderResources() = 0;
  virtual void setWindowShared(bool shared) = 0;
  virtual void setShowRemoteCursor(bool show) = 0;
  virtual void setUIResponse(bool on) = 0;
  virtual int sendSetting() = 0;
  virtual int sendWhiteBoardCtrlInfo(std::uint32_t action, const std::string& pageId, std::uint32_t pageNum) = 0;
  virtual int sendDrawObjInfo(const shapeId& key, const QzShapeInfo& info) = 0;
  virtual int sendDocResourceInfo(const std::string& docId) = 0;
  virtual int sendActiveResourceInfo() = 0;
  virtual int sendH5DocResourceInfo(const std::string& docId, int pageNum, int step) = 0;
  virtual int sendThumbResourceInfo(const std::string& docId, const std::vector<std::string>& urls) = 0;
  virtual int sendVisionResourceInfo(bool page) = 0;
  virtual void sendLaserResourceInfo(float x, float y) = 0;
  virtual int sendSizeConfigResourceInfo(std::uint32_t width, std::uint32_t height, bool limited) = 0;
  virtual int sendStampResourceInfo(const std::string& stampId, const IQuiraImagePtr& image, bool resizable,
                                    const QuiraStampEntry& entry) = 0;
  virtual int sendCursorResourceInfo(int type, float x, float y, const QzColor& color) = 0;
  virtual int sendClearObjInfo(int clearType, std::uint64_t userId, const std::map<std::string, std::uint32_t>& pages,
                               const std::vector<shapeId>& ids) = 0;
  virtual int clearCursorResource() = 0;
  virtual int sendClearResource(int clearType, const std::string& type, const std::string& id) = 0;
  virtual int sendGetTokenCmd() = 0;
  virtual int sendUserRole() = 0;
  virtual int sendCustom(std::uint64_t target, bool broadcast, const std::uint8_t* bytes, std::size_t length) = 0;
  virtual void resendContent(const std::string& pageId) = 0;
  virtual int onRecvMsg(const std::string& text) = 0;
  virtual std::uint32_t getWbStats(QuiraWbStats& stats) = 0;
  virtual int dumpAll(const std::string& path) = 0;
  virtual void loadWhiteBoard(const std::string& path) = 0;
  virtual int snapshot(int kind, const std::string& path) = 0;
  virtual int recordFullState() = 0;
  virtual void onSnapshotDone(int result, const std::string& path) = 0;
  virtual void requestRedraw() = 0;
  virtual int onLocalHistoryChanged(bool canUndo, bool canRedo) = 0;
  virtual int notifyUIEvent(std::uint32_t code) = 0;
  // True while the shape is on its page's canvas (or is the page's background): a shape that a
  // clear removed is no longer there, though whoever was editing it still holds it.
  virtual bool holdsShapeObj(const IQzShapeObjPtr& shape) = 0;
};

// Makes and initialises a controller; null when it cannot be made. `imageMgr`, `courseware` and `cb`
// are borrowed and must outlive it (or be cleared first).
IQuiraWbController* createQuiraWbController(QuiraWbControllerParam param, QuiraImageMgr* imageMgr,
                                            IQuiraCourseWare* courseware, IQuiraWbController::Callback* cb);

}  // namespace quira
