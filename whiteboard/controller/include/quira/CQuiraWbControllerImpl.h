// The whiteboard controller: one per engine. It keeps the documents, pages and shapes of one
// whiteboard in step with the whiteboard messages and turns local actions into messages.
//
// Threading: called from the engine's threads, the render side and posted tasks. The locks, taken
// in this order: stateMutex_ (recursive), cmdObserverMutex_, callbackMutex_, renderCbMutex_ last;
// shapesMutex_ may be taken under stateMutex_; pageVisionMutex_ and helperMutex_ alone. Events reach
// the Callback and the observer only while their mutex is held. Destroy it through any of its bases.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "quira/IQuiraWbController.h"
#include "quira/QuiraImageMgr.h"
#include "quira/QuiraVisionCtx.h"
#include "quira/QuiraWbControllerHelper.h"
#include "quira/QuiraWbFile.h"

namespace quira {

class CQuiraWbControllerImpl final : public IQuiraWbController,
                                     public IQzShapeObjSink,
                                     public IQuiraWbCanvas::CanvasCb,
                                     public IQuiraWebPage::Callback,
                                     public QuiraWbPdfInfoCallback {
public:
  // Remote cursors, and laser shapes of other users, kept at once. Each cursor shown is a label
  // window of its own and each laser shape a laser window in the overlay, and their user is
  // whatever the resource id names: a new user's cursor or laser point past this is dropped unstored until one
  // is cleared. The local user's own laser is always made.
  static constexpr std::size_t kMaxRemotePointers = 256;

  using json = nlohmann::json;
  using Callback = IQuiraWbController::Callback;

  CQuiraWbControllerImpl();
  ~CQuiraWbControllerImpl() override;

  // The last jump asked of an H5 or PDF document (number, target without trailing '/').
  struct PendingJump {
    bool set = false;
    std::uint32_t number = 0;
    std::string target;
  };
  PendingJump pendingJump();

  // Called only by createQuiraWbController: 0, or -2 when the default whiteboard cannot be made.
  // The resource cache the controller was given (may be null).
  QuiraImageMgr* imageManager() const { return imageMgr_; }
  int initialize(const QuiraWbControllerParam& param, QuiraImageMgr* imageMgr, IQuiraCourseWare* courseware,
                 Callback* cb);

  // IQuiraWbController, in slot order.
  int setCallback(Callback* cb) override;
  int getMode() override;
  int setNID(std::uint64_t nid) override;
  void setUserInfo(std::uint64_t userId, const std::string& userName) override;
  void setUserRole(std::uint32_t role) override;
  std::uint32_t getUserRole() override;
  bool isSynchronizer() override;
  void setBgRenderMode(int mode) override;
  IQzShapeObjPtr createShapeObj(std::uint32_t type, std::int64_t value) override;
  std::int64_t getShapeObjsAtPoint(const QzRect& area, std::vector<IQzShapeObjPtr>& out) override;
  std::int64_t getShapeObjAt(std::int64_t value, bool boundsOnly, IQzShapeObjPtr& out) override;
  int getPageBgShapeObj(IQzShapeObjPtr& out, std::uint32_t pageNum) override;
  std::int64_t getFileShapeObjs(std::vector<IQzShapeObjPtr>& out) override;
  void getExtraShapes(std::vector<IQzShapeObjPtr>& out) override;
  int drawShapeObj(const shapeId& key, const QzShapeInfo& info) override;
  int drawShapeObjWithUrl(const IQzShapeObjPtr& shape, const QuiraWbMediaRef& ref, int pageNum) override;
  int clearShapeObj(const shapeId& key, std::int64_t a, std::int64_t b) override;
  IQzShapeObjPtr getLaserShapeObj(std::uint64_t userId) override;
  void removeLaserPointer(std::uint64_t userId) override;
  int reorderShapeObj(const shapeId& key, int order) override;
  int clearWhiteBoard(bool curPageOnly, std::uint32_t kinds) override;
  int clearUserShapeObj(std::uint64_t userId, bool curPageOnly, std::uint32_t kinds) override;
  int clearFileShapeObj(const std::string& docId, std::uint32_t kinds) override;
  std::string getPageId(std::string& out, std::uint32_t ctrlType, std::uint32_t& pageNum, bool select) override;
  std::string getCurPageId() override;
  int getCurrentPageNum() override;
  int getTotalPageNum() override;
  std::int64_t getDocCount() override;
  std::string getDocId(int index) override;
  std::string getCurDocId() override;
  int getCurDocType() override;
  QuiraWbDocInfo getDocInfo(const std::string& docId) override;
  void nextStep() override;
  int prevStep() override;
  int selectPdfPage(std::uint32_t pageNum) override;
  int jumpTo(std::uint32_t number, const std::string& target) override;
  int setBgImageFiles(const std::vector<std::string>& urls) override;
  int addBgImageFiles(const std::string& docId, const std::vector<std::string>& urls,
                      const std::vector<std::string>& thumbs, const std::string& name,
                      const QuiraWbFileInfo& info) override;
  int setH5File(const std::string& url, const std::string& download) override;
  int addH5File(const std::string& docId, const std::string& url, const std::string& download,
                const std::vector<std::string>& thumbs, const std::string& name, const QuiraWbFileInfo& info) override;
  int updateH5File(const std::string& docId, const std::string& url, const std::string& download,
                   const std::vector<std::string>& thumbs) override;
  int addPdfFile(const std::string& docId, const std::string& url, const std::string& download,
                 const std::vector<std::string>& thumbs, const std::string& name, const QuiraWbFileInfo& info) override;
  int addVideoFile(const std::string& docId, const std::string& url, const std::string& url2,
                   const std::string& name) override;
  int addExternalFile(const std::string& docId, std::uint32_t pageCount, int width, int height,
                      const std::string& name) override;
  int removeWhiteboardFile(const std::string& docId) override;
  int activateDoc(const std::string& docId) override;
  int saveDocPages(const std::string& docId, const std::string& folder) override;
  void setRenderContainer(void* window) override;
  int setWebPageSize(const std::string& docId, std::uint32_t width, std::uint32_t height) override;
  int refreshH5Page(const std::string& docId) override;
  int sendPageCustomMessage(const std::string& docId, const std::string& text) override;
  bool getDocUrl(const std::string& docId, std::string& out) override;
  void setBgColor(float r, float g, float b, float a) override;
  QzColor getBgColor() override;
  void convertLength(std::uint32_t& value, bool toView) override;
  std::uint32_t viewLengthToWb(std::uint32_t& value) override;
  int addStamp(const std::string& key, const std::string& source, bool resizable) override;
  int setStamp(const std::string& url) override;
  int setAspectRatio(float width, float height) override;
  int setRatioMode(std::uint32_t mode) override;
  int setScalingMode(std::uint32_t mode) override;
  int enableZoom(bool on) override;
  int setViewPosAndScale(float x, float y, float scale) override;
  int setWhiteboardViewZoomRatio(float scale) override;
  int setWhiteboardViewSize(float width, float height) override;
  int updateWhiteboardViewWithOffset(int dx, int dy) override;
  int updateWhiteboardViewWithScale(float factor, float x, float y) override;
  int focusOnWhiteboardViewPoint(float x, float y, float scale) override;
  int setHFlip(bool flip) override;
  int resetWhiteboardToInitPos() override;
  void getWhiteboardViewInfo(QzPoint& offset, QzSize& size, float& scale) override;
  int setInitVision(std::uint32_t width, std::uint32_t height, bool mode) override;
  int startVisionShare() override;
  int stopVisionShare() override;
  int startVisionFollow() override;
  int stopVisionFollow() override;
  int setVisionMsg(const std::string& json) override;
  int getVisionMsg(std::string& json) override;
  int enableScaleMoveGesture(bool on) override;
  void setRenderCallback(std::function<void()> fn) override;
  int setCmdObserver(cmdObserver* observer) override;
  int setHelper(QuiraWbControllerHelper* helper) override;
  int setRenderLocal(bool on) override;
  int setShowDraws(bool on) override;
  void drawFrame(QzGLShader* shader) override;
  void takeSnapshotStep(QzGLShader* shader) override;
  int releaseRenderResources() override;
  void setWindowShared(bool shared) override;
  void setShowRemoteCursor(bool show) override;
  void setUIResponse(bool on) override;
  int sendSetting() override;
  int sendWhiteBoardCtrlInfo(std::uint32_t action, const std::string& pageId, std::uint32_t pageNum) override;
  int sendDrawObjInfo(const shapeId& key, const QzShapeInfo& info) override;
  int sendDocResourceInfo(const std::string& docId) override;
  int sendActiveResourceInfo() override;
  int sendH5DocResourceInfo(const std::string& docId, int pageNum, int step) override;
  int sendThumbResourceInfo(const std::string& docId, const std::vector<std::string>& urls) override;
  int sendVisionResourceInfo(bool page) override;
  void sendLaserResourceInfo(float x, float y) override;
  int sendSizeConfigResourceInfo(std::uint32_t width, std::uint32_t height, bool limited) override;
  int sendStampResourceInfo(const std::string& stampId, const IQuiraImagePtr& image, bool resizable,
                            const QuiraStampEntry& entry) override;
  int sendCursorResourceInfo(int type, float x, float y, const QzColor& color) override;
  int sendClearObjInfo(int clearType, std::uint64_t userId, const std::map<std::string, std::uint32_t>& pages,
                       const std::vector<shapeId>& ids) override;
  int clearCursorResource() override;
  int sendClearResource(int clearType, const std::string& type, const std::string& id) override;
  int sendGetTokenCmd() override;
  int sendUserRole() override;
  int sendCustom(std::uint64_t target, bool broadcast, const std::uint8_t* bytes, std::size_t length) override;
  void resendContent(const std::string& pageId) override;
  int onRecvMsg(const std::string& text) override;
  std::uint32_t getWbStats(QuiraWbStats& stats) override;
  int dumpAll(const std::string& path) override;
  void loadWhiteBoard(const std::string& path) override;
  int snapshot(int kind, const std::string& path) override;
  int recordFullState() override;
  void onSnapshotDone(int result, const std::string& path) override;
  void requestRedraw() override;
  int onLocalHistoryChanged(bool canUndo, bool canRedo) override;
  int notifyUIEvent(std::uint32_t code) override;
  bool holdsShapeObj(const IQzShapeObjPtr& shape) override;

  // IQuiraWbCanvas::CanvasCb
  void onBgSnapshotDone(int result, const std::string& path) override;
  void onCanvasViewChanged(float a, float b, float c, float d, float e, float f) override;
  void onSeenAreaChanged(const QzPoint& pos, float scale) override;

  // IQuiraWebPage::Callback
  void onH5Inited(const std::string& fileId, int totalPages, int width, int height, bool initialized,
                  bool isExternalH5) override;
  void onH5Progress(const std::string& fileId, int page, int step, bool stepValid, int actionType) override;
  void onH5MediaState(const std::string& fileId, const std::string& selector, bool isPlaying,
                      double position) override;
  void onH5Trigger(const std::string& fileId, int trigger) override;
  void onH5Snapshot(const std::string& fileId, const std::string& path) override;
  void onH5CustomMessage(const std::string& fileId, const std::string& message) override;
  void onH5PageRects(const std::string& fileId, const std::vector<QzRect>& rects, std::int64_t v, int a,
                     int b) override;
  void onH5AudioStreamStarted(const std::string& fileId) override;
  void onH5AudioStreamData(const std::string& fileId, std::int64_t a, std::int32_t b, std::int64_t c) override;
  void onH5AudioStreamStopped(const std::string& fileId) override;

  // QuiraWbPdfInfoCallback
  void onPdfLoaded(const std::string& docId) override;
  void onPdfPageChanged(const std::string& docId, int page, float y) override;
  void onPdfPageSaved(const std::string& docId, const std::string& path) override;

  // Writers: the whole message text, or empty when it could not be built.
  std::string toDrawJson(const shapeId& key, const QzShapeInfo& info);
  std::string toDocJson(const QuiraWbFile& doc);
  std::string toActiveJson(const std::string& resourceId);
  std::string toH5DocJson(const QuiraWbFile& doc, int pageNum, int step);
  std::string toThumbJson(const std::string& docId, const std::vector<std::string>& urls);
  std::string toSizeConfigJson(std::uint32_t width, std::uint32_t height, bool limited);
  std::string toStampJson(const std::string& stampId, const IQuiraImagePtr& image, bool resizable,
                          const std::string& url);
  std::string toWbJson();

  // Internal steps other parts of the controller use (public for the tests' sake).
  IQuiraWbCanvasPtr createCanvas(const std::string& pageId, const std::string& docId, bool pdf);
  IQuiraWbCanvasPtr findCanvas(const std::string& pageId);
  void updateView();
  void notifyViewInfo();
  void updateAspectRatio(float w, float h);
  void applyDocAspectRatio(const QuiraWbFilePtr& doc);
  void updateH5DocAspectRatio(const QuiraWbFilePtr& doc, int w, int h, bool centre);
  void updateExtDocAspectRatio(const QuiraWbFilePtr& doc, float w, float h);
  int addPage(const QuiraWbFilePtr& doc, int pageNum, const std::string& pageId, std::string& prevId,
              std::string& newId, bool autoSwitch);
  int delPage(const QuiraWbFilePtr& doc, const std::string& pageId, std::string& prevId, std::string& newId,
              bool autoSwitch);
  int selectPage(const QuiraWbFilePtr& doc, const std::string& pageId, std::string& prevId, std::string& newId);
  int syncPage(const std::vector<std::string>& pageIds);
  void activateCurrentPage(std::string& pageId, bool force);
  void onSwitchDoc(const QuiraWbFilePtr& doc);
  int onHandlePageMsg(std::uint32_t word, const std::string& docId, const std::string& pageId, int pageNum,
                      std::uint64_t senderNode);
  void fitPageToImage(const IQuiraWbCanvasPtr& canvas, float w, float h);
  // The view-share events and the "vision" / "pageVision" bodies.
  int onHandleVisionResource(std::uint64_t sender, const QuiraVisionRect& rect);
  // `owner`: the user whose view it is; the dump writes the view in that user's name.
  int onHandlePageVisionResource(const std::string& pageId, const QuiraVisionRect& rect, std::uint64_t owner);
  void applyPageVision(const std::string& pageId);
  std::string toVisionJson(const std::string& resourceId, const QuiraVisionRect& rect);
  std::string toVisionJson(const std::string& resourceId, const QuiraVisionRect& rect, std::uint64_t owner);
  std::string toLaserJson(const QzPoint& point);
  int onHandleNotificationMsg(std::uint32_t event, std::uint64_t nodeId, int code);
  // The messages that rebuild the board: the dump's records, or (record) the full-state prologue.
  std::vector<std::string> stateMessages(bool record);
  std::uint32_t canvasPageNum(const IQuiraWbCanvasPtr& canvas);
  bool hasVisiblePdfView(const QuiraWbFilePtr& doc);
  void alignViewToPdf(const QuiraWbFilePtr& doc);
  // Where an object of a picture of w x h is drawn, by its draw order.
  QzRect shapeRectFor(std::int32_t w, std::int32_t h, std::int32_t order);

  // Read-only views for tests and the engine's statistics.
  QuiraWbFilePtr currentFile() const { return curFile_; }
  QuiraWbFileManager& files() { return files_; }
  const QuiraVisionCtx& vision() const { return vision_; }
  IQuiraWbCanvasPtr currentCanvas();
  std::uint32_t pageMsgCount() const { return pageMsgCount_; }
  std::size_t canvasCount();
  std::string userName(std::uint64_t userId);

private:
  int parseDrawMsg(const json& msg, std::uint64_t senderUserId, std::uint64_t senderNodeId);
  int onHandleDrawObjMsg(const std::string& pageId, const shapeId& key, std::uint64_t creator,
                         const QzShapeInfo& info);
  int parseResourceMsg(const std::string& type, const std::string& id, const json& body, std::uint64_t sender);
  int onHandleDocResource(const std::string& docId, const std::string& name, const std::string& fileKey,
                          std::uint64_t creator);
  int onHandleDocResource(const std::string& docId, const std::vector<std::string>& pageIds,
                          const std::string& curPage, std::uint32_t ver);
  int onHandlePdfDocResource(const std::string& docId, const std::string& curPage, const std::string& url,
                             const std::string& download, std::uint32_t pageNum, float y, std::uint32_t ver);
  int onHandleH5Resource(const std::string& docId, std::uint64_t creator, bool external, const std::string& url,
                         const std::string& download, const std::string& host, const std::string& backHost,
                         int page, int step);
  int onHandleH5ResourceMedia(const std::string& docId, const std::string& mediaId, bool play, double position);
  int onRecvSetting(const json& msg);
  int onRecvPageCtrl(const json& msg, std::uint64_t senderNode);
  int onRecvClear(const json& msg);
  int onRecvNotification(const json& msg, std::uint64_t nodeId);
  int clearObjects(std::uint64_t owner, bool curPageOnly, std::uint32_t kinds);
  void onVisionShareCleared();
  void dropLaserShape(std::uint64_t userId);
  void onRecvCursor(const std::string& id, const json& body);
  void onRecvLaser(const std::string& id, const json& body);
  void propagateRole(std::uint32_t role);
  int sendToEngine(const std::string& text, int kind, bool flag);
  void setThumbs(const QuiraWbFilePtr& doc, const std::vector<std::string>& thumbs);
  void setBgFiles(const QuiraWbFilePtr& doc, const std::vector<std::string>& urls, const std::string& host,
                  const std::string& backHost);
  void openBgFile(const QuiraWbFilePtr& doc, const std::string& download, const std::string& url);
  void openH5Page(const QuiraWbFilePtr& doc);
  void closeH5Page(const QuiraWbFilePtr& doc);
  void openPdfPage(const QuiraWbFilePtr& doc);
  void closePdfPage(const QuiraWbFilePtr& doc);
  void removeDocCanvases(const QuiraWbFilePtr& doc);
  void downloadImage(const IQuiraWbCanvasPtr& canvas, const QzShapeInfo& info, const shapeId& key,
                     std::uint64_t creator, int attempt);
  void downloadStamp(const IQuiraWbCanvasPtr& canvas, const QzShapeInfo& info, const shapeId& key,
                     std::uint64_t creator, int attempt);
  void downloadStampByKey(const std::string& key, const std::string& url, int attempt);
  void downloadImage(const IQzShapeObjPtr& shape, const QzShapeInfo& info, std::uint32_t pageNum, int attempt);
  void downloadBgFile(const QuiraWbFilePtr& doc, const std::string& url, const std::string& key,
                      const std::string& ext, int attempt);
  void onBgFileDownloaded_i(const QuiraWbFilePtr& doc);
  // Places an image object whose picture the image manager holds (the image step's last part).
  void placeImageShape(const IQzShapeObjPtr& shape, QzShapeInfo info, const IQuiraImagePtr& picture);
  // Handlers of web page and PDF events, run on the engine's thread by posted tasks.
  void onH5Inited_i(const QuiraWbFilePtr& doc, int pages, int width, int height, bool centring, bool external);
  void onH5Progress_i(const QuiraWbFilePtr& doc, int page, int step, bool valid, int type);
  void onH5MediaState_i(const QuiraWbFilePtr& doc, const std::string& mediaId, bool playing, double position);
  void onPdfLoaded_i(const QuiraWbFilePtr& doc);
  void onPdfPageChanged_i(const QuiraWbFilePtr& doc, int page, float y);
  void onPdfPageSaved_i(const QuiraWbFilePtr& doc, const std::string& path);
  // Posts `task` with the document named by an event; false when there is no helper or document.
  bool postForDoc(const std::string& docId, std::function<void(const QuiraWbFilePtr&)> task);
  void reinitDocsForInitView(const QzSize& size, bool limited);
  void applyInitViewToCanvas(const IQuiraWbCanvasPtr& canvas);
  void notifyPageChanged(std::uint32_t cur, std::uint32_t count);
  void notifyDownloadState(std::uint32_t page, const std::string& url, int state, const std::string& error);
  std::string nameOf(std::uint64_t userId);
  std::uint32_t nowStamp() const;
  void retireCurrentCanvas();

  std::string workPath_;
  std::atomic<std::uint64_t> nid_{0};
  std::uint64_t userId_ = 0;
  std::string userName_;
  std::atomic<std::uint32_t> userRole_{1};
  std::atomic<std::uint32_t> shapeSeq_{0};
  std::atomic<std::uint32_t> objectSeq_{65536};
  std::atomic<std::uint32_t> eventSeq_{131072};
  std::string ntpTime_;
  std::int64_t startTime_ = 0;
  std::mutex callbackMutex_;
  Callback* callback_ = nullptr;
  std::mutex renderCbMutex_;
  std::function<void()> renderCallback_;
  std::mutex cmdObserverMutex_;
  cmdObserver* cmdObserver_ = nullptr;
  std::mutex helperMutex_;
  QuiraWbControllerHelper* helper_ = nullptr;
  bool showDraws_ = true;
  bool modeIsZero_ = false;
  std::uint64_t synchronizerId_ = 0;
  std::mutex userNamesMutex_;
  std::map<std::uint64_t, std::string> userNames_{{0, std::string()}};
  std::map<std::string, IQuiraWbCanvasPtr> canvases_;
  std::list<IQuiraWbCanvasPtr> retiredCanvases_;
  IQuiraWbCanvasPtr curCanvas_;
  float bgColor_[4] = {1.f, 1.f, 1.f, 0.f};
  // Borrowed by every canvas's view and the text shapes on it; outlives the canvases (destructor).
  std::shared_ptr<QzFtFontFactory> fontFactory_;
  QuiraImageMgr* imageMgr_ = nullptr;
  QuiraStampInfo stamp_;
  std::mutex stampsMutex_;
  QuiraStampTable stamps_;
  std::recursive_mutex stateMutex_;
  IQuiraCourseWare* courseware_ = nullptr;
  QuiraVisionCtx vision_;
  std::uint32_t mode_ = 0;
  float aspectWidth_ = 0.f;
  float aspectHeight_ = 0.f;
  std::uint32_t ratioMode_ = 0;
  std::uint32_t scaleMode_ = 0;
  bool enableZoom_ = false;
  std::string curPageId_;
  std::string curPageList_;
  std::uint32_t pageMsgCount_ = 0;
  bool renderLocal_ = true;
  bool windowShared_ = false;
  int visionState_ = 0;
  std::uint64_t visionSharer_ = 0;
  std::uint64_t lastNotifiedSharer_ = 0;
  QuiraVisionRect followedRect_;
  float followedScale_ = 0.f;
  QzPoint followedOffset_;
  std::mutex pageVisionMutex_;
  std::map<std::string, QuiraVisionRect> pageVisions_;
  std::map<std::string, std::uint64_t> pageVisionOwners_;  // page id -> user who set its view
  QuiraVisionRect initVision_;
  QuiraVisionRect visionRect_;
  bool scaleMoveGesture_ = true;
  bool uiResponse_ = true;
  QuiraWbFileManager files_;
  QuiraWbFilePtr curFile_;
  PendingJump pendingJump_;  // under stateMutex_
  std::string curFileId_;
  std::string exportPath_;
  void* webContainer_ = nullptr;
  bool webSnapshotPending_ = false;
  bool pdfSnapshotPending_ = false;
  bool snapshotPending_ = false;
  int snapshotKind_ = 0;
  std::string snapshotPath_;
  std::string exportPageId_;
  QuiraWbFilePtr exportFile_;
  std::uint32_t exportIndex_ = 0;
  std::vector<std::string> exportResults_;
  std::atomic<std::uint32_t> objMsgSendCnt_{0};
  std::atomic<std::uint32_t> objMsgRecvCnt_{0};
  std::recursive_mutex shapesMutex_;
  std::map<shapeId, IQzShapeObjPtr> shapes_;  // the laser shapes, by user; see kMaxRemotePointers
  // Received on the engine's thread, dropped by the option call on the caller's thread; at most
  // kMaxRemotePointers.
  std::mutex remoteCursorsMutex_;
  std::map<std::uint64_t, RemoteCursor> remoteCursors_;
  std::atomic<bool> showRemoteCursor_{false};
  float lastViewScale_ = 1.f;
  QzPoint lastViewPos_;
};

}  // namespace quira
