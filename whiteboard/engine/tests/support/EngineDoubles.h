// Recording doubles around the whiteboard engine: the host's sinks, recording stand-ins for the
// local drawing controller and the window render (so that the engine's own steps can be seen) and an
// offscreen render that keeps the pull contract, a factory-table scope that installs them, and a host
// that drives an engine as the transcoder does. The real controller and renders are tested with the
// engine in their own folders (overlay/controller, drawing/render).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quira/CQuiraWbEngineImpl.h"
#include "quira/IQuiraWbEngine.h"
#include "quira/QuiraWbEngineFactories.h"

namespace quira::test {

// One recorded call: "name" and its arguments as text, and the thread it came on.
struct Call {
  std::string name;
  std::string args;
  std::thread::id thread;
};

// Records calls; waits are bounded only to end a hang.
class CallLog {
public:
  void add(std::string name, std::string args = {});
  std::vector<Call> calls() const;
  std::vector<Call> named(const std::string& name) const;
  int count(const std::string& name) const;
  // Waits until `name` was recorded at least n times; false after the limit.
  bool waitFor(const std::string& name, int n = 1, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  void clear();

private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Call> calls_;
};

class RecordingSink : public IQuiraWbEngineSink, public CallLog {
public:
  void onWhiteboardStarted() override;
  void onWhiteboardSendData(const std::string& text, int target, bool flag) override;
  void onWhiteboardCustomMessage(std::uint64_t from, std::uint64_t to, const std::vector<std::uint8_t>& bytes) override;
  void onWhiteboardPageChanged(int page, int count) override;
  void onWhiteboardResourceError(int code, const std::string& url, int kind, const std::string& message) override;
  void onWhiteboardScaleChanged(float scale) override;
  void onWhiteboardNotification(int value) override;
  void onWhiteboardContentChanged() override;
  void onWhiteboardSnapshotResult(int result, const std::string& path, int reserved) override;
  void onWhiteboardImagesSet(int result, const std::string& previousId) override;
  void onWhiteboardH5Set(int result, const std::string& previousId) override;
  void onWhiteboardFileAdded(int value, const std::string& fileId) override;
  void onWhiteboardFileRemoved(int value, const std::string& fileId) override;
  void onWhiteboardFileSwitched(int value, const std::string& fileId, int reserved) override;
  void onWhiteboardFileThumbnails(const std::string& fileId, const std::vector<std::string>& urls) override;
  void onWhiteboardFileSaved(int result, const std::string& fileId, const std::string& path) override;
  void onWhiteboardPageSaved(const std::string& fileId, std::uint32_t page, std::uint32_t count) override;
  void onWhiteboardViewInfoChanged(std::uint64_t offset, std::uint64_t size, std::uint64_t extent) override;
  void onWhiteboardReservedA() override;
  void onWhiteboardReservedB() override;
  void onWhiteboardVisionShareStarted(std::uint64_t userId) override;
  void onWhiteboardVisionShareEnded(std::uint64_t userId) override;
  void onWhiteboardOwnVisionShareStopped() override;
  void onWhiteboardRenderEventA(HWND w) override;
  void onWhiteboardRenderEventB(HWND w) override;
  void onWhiteboardRenderEventC(HWND w) override;
  void onWhiteboardRenderEventD(HWND w) override;
  void onWhiteboardRenderEventE(HWND w) override;
  void onWhiteboardWebPageReload(const std::string& url) override;
  void onWhiteboardWebPageMessage(const std::string& fileId, const std::string& message) override;
  void onWhiteboardWebPageState(const std::string& pageId, const std::string& url, int state) override;
  void onWhiteboardUndoChanged(bool canUndo, bool canRedo) override;
  void onWhiteboardRedoChanged(bool canRedo) override;
  void onWhiteboardDomainSwitched(const std::string& url, const std::string& host, const std::string& backHost,
                                  bool success) override;
  void onWhiteboardDrawCommand(std::uint32_t value) override;
};

class RecordingVisionSink : public IQuiraWbVisionSink, public CallLog {
public:
  void onMessage(const char* text, std::uint32_t length) override { add("onMessage", std::string(text, length)); }
  void onVision(const char* text, std::uint32_t length) override { add("onVision", std::string(text, length)); }
};

// A local drawing controller that records what the engine asks of it.
class RecordingExternalController : public IQuiraWbExternalController, public CallLog {
public:
  int initialize(voz::EventLoop* loop, const std::shared_ptr<IQuiraWbController>& controller) override;
  void release() override { add("release"); }
  void onTick() override { add("onTick"); }
  void setCursorPosSync(bool on) override { add("setCursorPosSync", std::to_string(on)); }
  std::uint32_t getModifyCount() override { return modifyCount; }
  void getUndoRedoState(bool& canUndo, bool& canRedo) override {
    canUndo = this->canUndo;
    canRedo = this->canRedo;
  }
  std::atomic<int> initResult{0};
  std::atomic<std::uint32_t> modifyCount{0};
  std::atomic<bool> canUndo{false}, canRedo{false};
};

// A render double: as the window render it records; as the offscreen render it keeps the pull
// contract (1 when nothing new, -4 for a bad format, null buffer or short length with the needed
// length written back, else a frame of `fill` bytes copied at the given stride).
class RecordingRender : public IQuiraWbExternalRender, public CallLog {
public:
  ~RecordingRender() override;
  int setController(const std::shared_ptr<IQuiraWbController>& controller) override;
  int setExternalController(const std::shared_ptr<IQuiraWbExternalController>& controller) override;
  void setWhiteboardId(const std::string& id) override { add("setWhiteboardId", id); }
  void setWhiteboardViewSize(int width, int height) override;
  void setInitVision(int width, int height) override;
  void setUIResponse(bool on) override { add("setUIResponse", std::to_string(on)); }
  void setOpaque(bool on) override { add("setOpaque", std::to_string(on)); }
  void setWindowPos(const float rect[4]) override;
  void setCursorPosSync(bool on) override { add("setCursorPosSync", std::to_string(on)); }
  void setUIEventForward(bool on) override { add("setUIEventForward", std::to_string(on)); }
  int redraw() override {
    add("redraw");
    return redrawResult;
  }
  int addFilterWindow(HWND hwnd) override;
  int removeFilterWindow(HWND hwnd) override;
  void onPlayerStatusUpdated(const std::string&, std::int64_t, std::int64_t, int) override {}
  void updatePlayerStatus(const std::shared_ptr<void>&) override { add("updatePlayerStatus"); }
  void openPdfView(const std::string& key, const std::shared_ptr<void>&) override { add("openPdfView", key); }
  void closePdfView(const std::string& key) override { add("closePdfView", key); }
  void showPdfView(const std::string& key) override { add("showPdfView", key); }
  void hidePdfView(const std::string& key) override { add("hidePdfView", key); }
  void snapshotPdfView(const std::string& key, int page, const std::string& path) override;
  void savePdfBackground(const std::string& key, int page, const std::string& path) override;
  int onPullRenderData(const QuiraWbDecoderFrameDesc& desc, std::uint8_t* buffer, std::size_t* length) override;

  int redrawResult = 0;
  std::atomic<bool> dirty{true};
  std::uint8_t fill = 0x5a;
  std::function<void()> onDestroy;
};

// Installs the doubles in the engine's factory table for one test and restores it afterwards. The
// made objects are reachable through the scope (the engine owns them).
class EngineFactoryScope {
public:
  EngineFactoryScope();
  ~EngineFactoryScope();
  static EngineFactoryScope* current();

  bool failController = false;
  bool failRender = false;
  bool failExternalRender = false;
  bool noExternalController = false;
  std::atomic<int> destroyedRenders{0};
  std::vector<RecordingRender*> renders;          // window renders made, in order
  std::vector<RecordingRender*> externalRenders;  // offscreen renders made, in order
  RecordingExternalController* externalController = nullptr;
  std::thread::id controllerThread;  // the thread that made the last controller

private:
  QuiraWbEngineFactories saved_;
};

// Drives an engine the way the transcoder's whiteboard decoder does: option 20 off, the offscreen
// render, one onReceiveWB or setVisionMsg per recorded block, pulls, release, destroy.
class TranscoderLikeHost {
public:
  TranscoderLikeHost(QuiraImageMgr* images, std::uint32_t mode = 0, IQuiraWbEngineSink* sink = nullptr);
  ~TranscoderLikeHost();
  IQuiraWbEngine* engine() const { return engine_; }
  CQuiraWbEngineImpl* impl() const { return static_cast<CQuiraWbEngineImpl*>(engine_); }
  bool ok() const { return engine_ && createRenderResult_ == 0; }
  int feed(const std::string& message) { return engine_->onReceiveWB(false, message.data(), static_cast<int>(message.size())); }
  int vision(const std::string& text) { return engine_->setVisionMsg(text); }
  // Pulls w x h RGBA at stride w * 4 into `frame`; the engine's result.
  int pull(int w, int h, std::vector<std::uint8_t>& frame);
  void destroy();

private:
  IQuiraWbEngine* engine_ = nullptr;
  int createRenderResult_ = -1;
};

// Waits on the engine's worker until every task and timer check queued so far has run (twice: a
// queue drain posted earlier may run before a timer check that a clock advance posted).
inline void flushWorker(IQuiraWbEngine* engine) {
  auto& loop = static_cast<CQuiraWbEngineImpl*>(engine)->loop();
  loop.sync([] {});
  loop.sync([] {});
}

}  // namespace quira::test
