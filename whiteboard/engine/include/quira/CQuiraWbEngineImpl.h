// The engine object behind createQuiraWbEngine.
//
// Threading: public calls come from the host's thread; the worker thread runs the tick, the
// helper's executor tasks, the timers and (option 20 on) the posted calls; controller callbacks come
// from whichever thread raised them, render callbacks from the renders' threads. Flags, state and
// counters shared with the worker are atomic. Locks: m_renderMutex (held across render creation),
// m_viewInfoMutex, m_visionSinkMutex and m_webPagesMutex are taken alone; the vision sink is called
// under its mutex (recursive, so that a sink may remove itself with setVisionSink(nullptr) inside
// its call and be freed once that call returns), so it must not otherwise call back into the
// engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quira/IQuiraWbEngine.h"
#include "quira/QuiraWbControllerHelper.h"
#include "quira/QuiraWbEngineFactories.h"
#include "voz/event_loop.h"

namespace quira {

class CQuiraWbEngineImpl final : public IQuiraWbEngine,
                                 public IQuiraWbController::Callback,
                                 public IQuiraWbRender::Callback {
public:
  CQuiraWbEngineImpl();
  ~CQuiraWbEngineImpl() override;

  // Once, by createQuiraWbEngine: 0, or -5 when the controller cannot be made.
  int initialize(const QuiraWbEngineParam* param, QuiraImageMgr* imageMgr, IQuiraCourseWare* courseWare,
                 IQuiraWbEngineSink* sink);

  // IQuiraWbEngine, in slot order.
  int onWhiteboardJoined(std::uint64_t nid, std::uint64_t userId, const char* name) override;
  int leaveWhiteBoard(int reason) override;
  int onWhiteboardSynced() override;
  int onReceiveWB(bool cached, const char* data, int length) override;
  int setVisionSink(IQuiraWbVisionSink* sink) override;
  int setUserName(std::uint64_t userId, const char* name) override;
  int loadWhiteBoard(const char* path) override;
  int saveWhiteBoard(const char* path) override;
  int clearWhiteBoard(bool curPageOnly, int kinds) override;
  int clearUserShapeObj(std::uint64_t userId, bool curPageOnly, int kinds) override;
  int clearFileShapeObj(std::string fileId, int kinds) override;
  int addWhiteBoardView(HWND window) override;
  int removeWhiteBoardView(HWND window) override;
  int createExternalRender() override;
  int releaseExternalRender() override;
  int setWhiteboardViewSize(QzSize size) override;
  int setWhiteboardViewZoomRatio(float ratio) override;
  int updateWhiteboardViewWithOffset(float dx, float dy) override;
  int updateWhiteboardViewWithScale(float factor, QzPoint point) override;
  int focusOnWhiteboardViewPoint(QzPoint point) override;
  int resetWhiteboardToInitPos() override;
  int getWhiteboardViewInfo(QzPoint* offset, QzSize* size, float* scale) override;
  int setInitVision(std::uint32_t width, std::uint32_t height, bool limited) override;
  int startVisionShare() override;
  int stopVisionShare() override;
  int startVisionFollow() override;
  int stopVisionFollow() override;
  int syncVision() override;
  int forwardToRender() override;
  int addFilterWindow(HWND window) override;
  int removeToolboxView(HWND window) override;
  int setWhiteboardFile(std::vector<std::string> urls) override;
  int addWhiteboardFile(std::string fileId, std::string name, QuiraWbFileInfo info) override;
  int removeWhiteboardFile(std::string fileId) override;
  int updateWhiteboardFile(std::string fileId, QuiraWbFileInfo info) override;
  int switchWhiteboardFile(std::string fileId) override;
  int saveWhiteboardFile(std::string fileId, std::string path) override;
  int getWhiteboardFileCount() override;
  std::string getWhiteboardFileId(int index) override;
  std::string getActiveFileId() override;
  QuiraWbDocInfo getWhiteboardFileInfo(std::string fileId) override;
  int sendWebPageMessage(std::string fileId, std::string text) override;
  int sendCustomMessageToUser(std::uint64_t userId, std::vector<std::uint8_t> bytes) override;
  int sendCustomMessage(std::vector<std::uint8_t> bytes) override;
  int setOption(std::uint32_t id, const void* value, std::uint32_t size) override;
  int getOption(std::uint32_t id, std::uint32_t* value, std::uint32_t size) override;
  int getWbExternalController(IQuiraWbExternalController** out) override;
  int pullRenderData(const QuiraWbDecoderFrameDesc* desc, std::uint8_t* buffer, std::uint32_t* length) override;
  int setVisionMsg(std::string text) override;

  // IQuiraWbController::Callback (slots 29-32 keep their empty defaults).
  void onSendDataCb(const std::string& text, int target, bool flag) override;
  void onStarted() override;
  void onTokenStateChanged(int value) override;
  void onCustomMessage(std::uint64_t from, std::uint64_t to, const std::uint8_t* data, std::size_t length) override;
  void onPageChanged(std::uint32_t page, std::uint32_t count) override;
  void onDownloadState(std::uint32_t page, const std::string& url, int state, const std::string& error) override;
  void onWhiteboardViewInfoUpdate(float ox, float oy, float w, float h, float scale) override;
  void onPageContentChanged() override;
  void onSnapshot(int result, const std::string& path) override;
  void onSnapshotEx(int result, int kind, bool keepWhole, const std::string& path) override;
  void onPdfPageExported(const QuiraWbFilePtr& doc, const std::string& imagePath, const std::string& layerPath,
                         int page, int count) override;
  void onDocFileAdded(int value, const std::string& docId) override;
  void onDocFileRemoved(int value, const std::string& docId) override;
  void onDocSwitched(int value, const QuiraWbFilePtr& doc) override;
  void onDocSnapshotProgress(const QuiraWbFilePtr& doc, const std::string& folder, std::uint32_t page,
                             std::uint32_t count) override;
  void onCanvasViewChanged(float a, float b, float c, float d, float e, float f) override;
  void onHostEventA() override;
  void onHostEventB() override;
  void onH5PageOpened(const QuiraWbFilePtr& doc, const std::string& url) override;
  void onDocThumbUrls(const QuiraWbFilePtr& doc, const std::vector<std::string>& urls) override;
  void onVisionShareStarted(std::uint64_t userId) override;
  void onVisionShareStopped(std::uint64_t userId) override;
  void onSelfVisionShareStopped() override;
  void onH5CustomMessage(const std::string& fileId, const std::string& message) override;
  void onLocalHistoryChanged(bool canUndo, bool canRedo) override;
  void onSizeConfigLimited(std::uint32_t width, std::uint32_t height) override;
  void notifyUIEvent(std::uint32_t code) override;
  void onRecordData(std::string&& text) override;
  void onH5Loaded(const std::string& pageId, int width, int height) override;
  void onMediaShapeChanged(const IQzShapeObjPtr& shape) override;
  void onPdfOpened(const QuiraWbFilePtr& doc, const QuiraPdfFilePtr& pdf) override;
  void onPdfClosed(const std::string& docId) override;
  void onPdfLoaded(const QuiraWbFilePtr& doc) override;
  void onPdfHidden(const QuiraWbFilePtr& doc) override;
  void onPdfSnapshotRequest(const QuiraWbFilePtr& doc, int kind, const std::string& dir) override;
  void onPdfDocSnapshotProgress(const QuiraWbFilePtr& doc, std::uint32_t done, const std::string& folder) override;

  // IQuiraWbRender::Callback: each forwards to the sink's event of the same letter.
  void onRenderWindowCreated(HWND window) override;
  void onRenderWindowDestroyed(HWND window) override;
  void onMessageWindowCreated(HWND window) override;
  void onMessageWindowDestroyed(HWND window) override;
  void onRenderEventE(HWND window) override;

  // The download domain switch the helper reports.
  void domainSwitchFunc(const std::string& url, const std::string& host, const std::string& backHost, bool success);

  // The engine's own statistics counters, as the statistics line prints them.
  struct Counters {
    std::uint64_t sendBytes, recvBytes;
    std::int32_t recvMsgCnt, maxRecvMsgLen, cachedMsgCnt;
  };
  Counters counters() const {
    return {m_sendBytes.load(), m_recvBytes.load(), m_recvMsgCnt.load(), m_maxRecvMsgLen.load(), m_cachedMsgCnt.load()};
  }

  // For the tests: the worker's loop (sync on it to wait for the worker), the controller.
  voz::EventLoop& loop() { return m_loop; }
  std::shared_ptr<IQuiraWbController> controller() const { return m_controller; }
  QuiraWbControllerHelper* helper() const { return m_controllerHelper.get(); }

private:
  void startWorkerThread();
  void stopWorkerThread();
  void workerBody();
  void release();
  void postTask(std::function<void()> task);
  // The posting rule: the worker runs and is in use, and the caller is not on it.
  bool shouldPost() const;
  void onTick();
  void logStats();
  void refreshUndoRedo();
  void onSendData_i(const std::string& text, int target, bool flag);
  void onReceiveWB_i(const std::string& text);
  void onSnapshotResult(int result, const std::string& path);
  void onSnapshot_i(const std::string& path, bool background, bool keepWhole);
  void onSnapshotSaved(const std::string& docId, const std::string& path, std::uint32_t page, std::uint32_t count);
  void onWebPageAdd(const std::string& docId, const std::string& url);
  void onWebPageLoaded(const std::string& docId);
  void onWebPageTimer(const std::string& docId);
  void onWebPageMessage(const std::string& fileId, const std::string& message);
  void onUndoRedoChanged(bool canUndo, bool canRedo);
  int createWhiteboardRender();
  void releaseWhiteBoardRender(HWND window);
  void destroyRender(IQuiraWbRender* render);
  int checkFileOp(const char* name, bool roleCheck);
  IQuiraWbEngineSink* sink() const { return m_sink.load(std::memory_order_acquire); }

  std::atomic<IQuiraWbEngineSink*> m_sink{nullptr};
  IQuiraCourseWare* m_courseWare = nullptr;
  QuiraWbEngineParam m_param;
  std::string m_wbId;
  std::atomic<bool> m_started{false};
  std::thread m_workerThread;
  voz::EventLoop m_loop;
  std::unique_ptr<voz::Timer> m_tickTimer;
  std::unique_ptr<voz::Timer> m_webPageTimer;
  std::atomic<bool> m_workerStarted{false};
  std::atomic<bool> m_loopRunning{false};  // the worker's loop runs until stopWorkerThread
  std::atomic<bool> m_useWorkerThread{true};
  std::atomic<bool> m_decodesStopped{false};  // set by the destructor: the worker's decodes give up
  QuiraWbEngineFactories m_factories;
  std::uint32_t m_tickIntervalMs = 1000;
  std::uint32_t m_tickCount = 0;  // worker thread only
  std::atomic<int> m_state{0};
  std::atomic<std::uint64_t> m_nid{0};
  std::atomic<std::uint64_t> m_userId{0};
  std::string m_userName;
  std::mutex m_renderMutex;
  std::atomic<HWND> m_renderContainer{nullptr};
  std::atomic<IQuiraWbRender*> m_render{nullptr};
  std::shared_ptr<IQuiraWbExternalController> m_externalController;
  std::shared_ptr<IQuiraWbController> m_controller;
  std::unique_ptr<QuiraWbControllerHelper> m_controllerHelper;
  std::unique_ptr<IQuiraWbExternalRender> m_externalRender;
  std::recursive_mutex m_visionSinkMutex;
  IQuiraWbVisionSink* m_visionSink = nullptr;
  std::string m_activeFileId;
  std::int32_t m_curPage = 0;
  std::int32_t m_pageCount = 0;
  std::atomic<std::uint64_t> m_sendBytes{0};
  std::atomic<std::uint64_t> m_recvBytes{0};
  std::atomic<std::int32_t> m_recvMsgCnt{0};
  std::atomic<std::int32_t> m_maxRecvMsgLen{0};
  std::atomic<std::int32_t> m_cachedMsgCnt{0};
  std::int32_t m_actionCnt = 0;
  QuiraWbStats m_wbStats;
  std::mutex m_viewInfoMutex;
  float m_viewInfo[6] = {0, 0, 0, 0, 0, 0};
  bool m_viewInfoChanged = false;
  float m_lastScale = 1.f;
  bool m_uiResponse = true;
  bool m_cursorPosSync = false;
  bool m_uiEventForward = false;
  bool m_canUndo = false;
  bool m_canRedo = false;
  std::uint32_t m_initVisionSize[2] = {0, 0};
  std::string m_snapshotBgPath;
  std::string m_snapshotPath;
  std::unique_ptr<voz::Timer> m_snapshotTimer;
  struct WebPage {
    std::string url;
    int state = 0;
  };
  std::mutex m_webPagesMutex;
  std::map<std::string, WebPage> m_webPages;
};

}  // namespace quira
