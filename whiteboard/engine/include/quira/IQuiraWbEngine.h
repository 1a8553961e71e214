// The whiteboard engine: the one object through which a host drives a whiteboard. It owns the
// controller, the local drawing controller, the renders and a worker thread; the host talks to it
// through IQuiraWbEngine and hears from it through IQuiraWbEngineSink.
//
// Results: 0 success (also for every call posted to the worker thread); -2 refused in the present
// state; -3 a render could not be made; -4 a bad argument, size or option; -5 a needed object is
// missing; -6 wrong join state; -7 not supported for this kind of document; -8 no controller at
// join; -121 not allowed for the user's role. Later outcomes reach the sink.
//
// Threading: with option 20 on (the default) calls made off the worker thread are posted to it and
// answer 0 at once; with it off they run on the caller's thread. The sink is called from the
// caller's thread, the worker thread and the threads of the renders and downloads; never after
// destroyQuiraWbEngine has returned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quira/IQuiraWbController.h"
#include "quira/IQuiraWbExternalController.h"
#include "quira/IQuiraWbRender.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QzGeometry.h"

namespace quira {

class QuiraImageMgr;
class IQuiraCourseWare;

// What the host fills before createQuiraWbEngine; copied whole.
struct QuiraWbEngineParam {
  const char* wbId = nullptr;  // UTF-8
  std::uint32_t mode = 0;      // 0 whiteboard, 1 annotation
  std::uint8_t opaque = 0;
  std::uint8_t renderLocal = 0;
  float aspectWidth = 16.f;
  float aspectHeight = 9.f;
  std::int32_t ratioMode = 0;
  std::int32_t scaleMode = 0;
  std::uint8_t enableZoom = 0;
};

// Option ids of setOption and getOption.
enum QuiraWbEngineOption : std::uint32_t {
  kOptionCurrentPageNum = 1,
  kOptionTotalPageNum = 2,
  kOptionUserRole = 3,
  kOptionDownloadTimeout = 4,
  kOptionBgRenderMode = 5,
  kOptionUIResponse = 6,
  kOptionAspectRatio = 7,
  kOptionWbScalingMode = 8,
  kOptionWbHFlip = 9,
  kOptionRenderLocal = 10,
  kOptionEnableZoom = 11,
  kOptionWindowPos = 12,
  kOptionWbRatioMode = 13,
  kOptionShowDraws = 14,
  kOptionWbWindowShared = 15,
  kOptionScaleMoveGesture = 16,
  kOptionCursorPosSync = 17,
  kOptionShowRemoteCursor = 18,
  kOptionUIEventForward = 19,
  kOptionWorkerThread = 20,
};

// A copy of the message stream and of the vision texts, for a host that records the board.
class IQuiraWbVisionSink {
public:
  virtual void onMessage(const char* text, std::uint32_t length) = 0;
  virtual void onVision(const char* text, std::uint32_t length) = 0;
  virtual ~IQuiraWbVisionSink() = default;
};

// Two 32-bit floats packed in 64 bits, the first in the low half (the view-info event).
std::uint64_t packQuiraFloatPair(float first, float second);
void unpackQuiraFloatPair(std::uint64_t packed, float& first, float& second);

// The host's sink; every event has an empty default.
class IQuiraWbEngineSink {
public:
  virtual ~IQuiraWbEngineSink() = default;
  virtual void onWhiteboardStarted() {}
  virtual void onWhiteboardReserved() {}
  virtual void onWhiteboardSendData(const std::string& /*text*/, int /*target*/, bool /*flag*/) {}
  virtual void onWhiteboardCustomMessage(std::uint64_t /*from*/, std::uint64_t /*to*/,
                                         const std::vector<std::uint8_t>& /*bytes*/) {}
  virtual void onWhiteboardPageChanged(int /*page*/, int /*count*/) {}
  virtual void onWhiteboardResourceError(int /*code*/, const std::string& /*url*/, int /*kind*/,
                                         const std::string& /*message*/) {}
  virtual void onWhiteboardScaleChanged(float /*scale*/) {}
  virtual void onWhiteboardNotification(int /*value*/) {}
  virtual void onWhiteboardContentChanged() {}
  virtual void onWhiteboardSnapshotResult(int /*result*/, const std::string& /*path*/, int /*reserved*/) {}
  virtual void onWhiteboardImagesSet(int /*result*/, const std::string& /*previousId*/) {}
  virtual void onWhiteboardH5Set(int /*result*/, const std::string& /*previousId*/) {}
  virtual void onWhiteboardFileAdded(int /*value*/, const std::string& /*fileId*/) {}
  virtual void onWhiteboardFileRemoved(int /*value*/, const std::string& /*fileId*/) {}
  virtual void onWhiteboardFileSwitched(int /*value*/, const std::string& /*fileId*/, int /*reserved*/) {}
  virtual void onWhiteboardFileThumbnails(const std::string& /*fileId*/, const std::vector<std::string>& /*urls*/) {}
  virtual void onWhiteboardFileSaved(int /*result*/, const std::string& /*fileId*/, const std::string& /*path*/) {}
  virtual void onWhiteboardPageSaved(const std::string& /*fileId*/, std::uint32_t /*page*/, std::uint32_t /*count*/) {}
  virtual void onWhiteboardViewInfoChanged(std::uint64_t /*offset*/, std::uint64_t /*size*/, std::uint64_t /*extent*/) {}
  virtual void onWhiteboardReservedA() {}
  virtual void onWhiteboardReservedB() {}
  virtual void onWhiteboardVisionShareStarted(std::uint64_t /*userId*/) {}
  virtual void onWhiteboardVisionShareEnded(std::uint64_t /*userId*/) {}
  virtual void onWhiteboardOwnVisionShareStopped() {}
  virtual void onWhiteboardRenderEventA(HWND) {}
  virtual void onWhiteboardRenderEventB(HWND) {}
  virtual void onWhiteboardRenderEventC(HWND) {}
  virtual void onWhiteboardRenderEventD(HWND) {}
  virtual void onWhiteboardRenderEventE(HWND) {}
  virtual void onWhiteboardWebPageReload(const std::string& /*url*/) {}
  virtual void onWhiteboardWebPageMessage(const std::string& /*fileId*/, const std::string& /*message*/) {}
  virtual void onWhiteboardWebPageState(const std::string& /*pageId*/, const std::string& /*url*/, int /*state*/) {}
  virtual void onWhiteboardUndoChanged(bool /*canUndo*/, bool /*canRedo*/) {}
  virtual void onWhiteboardRedoChanged(bool /*canRedo*/) {}
  virtual void onWhiteboardDomainSwitched(const std::string& /*url*/, const std::string& /*host*/,
                                          const std::string& /*backHost*/, bool /*success*/) {}
  virtual void onWhiteboardDrawCommand(std::uint32_t /*value*/) {}
};

class IQuiraWbEngine {
public:
  virtual int onWhiteboardJoined(std::uint64_t nid, std::uint64_t userId, const char* name) = 0;
  virtual int leaveWhiteBoard(int reason) = 0;
  virtual int onWhiteboardSynced() = 0;
  virtual int onReceiveWB(bool cached, const char* data, int length) = 0;
  virtual int setVisionSink(IQuiraWbVisionSink* sink) = 0;
  virtual int setUserName(std::uint64_t userId, const char* name) = 0;
  virtual int loadWhiteBoard(const char* path) = 0;
  virtual int saveWhiteBoard(const char* path) = 0;
  virtual int clearWhiteBoard(bool curPageOnly, int kinds) = 0;
  virtual int clearUserShapeObj(std::uint64_t userId, bool curPageOnly, int kinds) = 0;
  virtual int clearFileShapeObj(std::string fileId, int kinds) = 0;
  virtual int addWhiteBoardView(HWND window) = 0;
  virtual int removeWhiteBoardView(HWND window) = 0;
  virtual int createExternalRender() = 0;
  virtual int releaseExternalRender() = 0;
  virtual int setWhiteboardViewSize(QzSize size) = 0;
  virtual int setWhiteboardViewZoomRatio(float ratio) = 0;
  virtual int updateWhiteboardViewWithOffset(float dx, float dy) = 0;
  virtual int updateWhiteboardViewWithScale(float factor, QzPoint point) = 0;
  virtual int focusOnWhiteboardViewPoint(QzPoint point) = 0;
  virtual int resetWhiteboardToInitPos() = 0;
  virtual int getWhiteboardViewInfo(QzPoint* offset, QzSize* size, float* scale) = 0;
  virtual int setInitVision(std::uint32_t width, std::uint32_t height, bool limited) = 0;
  virtual int startVisionShare() = 0;
  virtual int stopVisionShare() = 0;
  virtual int startVisionFollow() = 0;
  virtual int stopVisionFollow() = 0;
  virtual int syncVision() = 0;
  virtual int forwardToRender() = 0;
  virtual int addFilterWindow(HWND window) = 0;
  virtual int removeToolboxView(HWND window) = 0;
  virtual int setWhiteboardFile(std::vector<std::string> urls) = 0;
  virtual int addWhiteboardFile(std::string fileId, std::string name, QuiraWbFileInfo info) = 0;
  virtual int removeWhiteboardFile(std::string fileId) = 0;
  virtual int updateWhiteboardFile(std::string fileId, QuiraWbFileInfo info) = 0;
  virtual int switchWhiteboardFile(std::string fileId) = 0;
  virtual int saveWhiteboardFile(std::string fileId, std::string path) = 0;
  virtual int getWhiteboardFileCount() = 0;
  virtual std::string getWhiteboardFileId(int index) = 0;
  virtual std::string getActiveFileId() = 0;
  virtual QuiraWbDocInfo getWhiteboardFileInfo(std::string fileId) = 0;
  virtual int sendWebPageMessage(std::string fileId, std::string text) = 0;
  virtual int sendCustomMessageToUser(std::uint64_t userId, std::vector<std::uint8_t> bytes) = 0;
  virtual int sendCustomMessage(std::vector<std::uint8_t> bytes) = 0;
  virtual int setOption(std::uint32_t id, const void* value, std::uint32_t size) = 0;
  virtual int getOption(std::uint32_t id, std::uint32_t* value, std::uint32_t size) = 0;
  virtual int getWbExternalController(IQuiraWbExternalController** out) = 0;
  // 0 frame copied, 1 nothing new (or no offscreen render), -2 copy failed, -4 bad descriptor,
  // buffer, length pointer or too short a length (the needed length is written back).
  virtual int pullRenderData(const QuiraWbDecoderFrameDesc* desc, std::uint8_t* buffer, std::uint32_t* length) = 0;
  virtual int setVisionMsg(std::string text) = 0;
  virtual ~IQuiraWbEngine() = default;
};

// Null when the engine cannot be made or initialised. imageMgr and courseWare are the host's shared
// services and must outlive the engine; sink may be null.
IQuiraWbEngine* createQuiraWbEngine(const QuiraWbEngineParam* param, QuiraImageMgr* imageMgr,
                                    IQuiraCourseWare* courseWare, IQuiraWbEngineSink* sink);
// Deletes *engine when not null and clears it; always 0.
int destroyQuiraWbEngine(IQuiraWbEngine** engine);

// Whether addresses name an H5 page or a PDF file (fewer than three addresses, the first holding
// ".html" or ".pdf", case-sensitive).
bool isH5File(const std::vector<std::string>& urls);
bool isPdfFile(const std::vector<std::string>& urls);

}  // namespace quira
