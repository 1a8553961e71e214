// Test doubles of the controller's neighbours, shared by the controller's tests: a model canvas and
// shape (no GL), their factory, an image store decoding with stb_image, a recording engine callback
// and observer, a manual executor and an echo bus that hands every board message to each joined
// controller, the sender included. Single-threaded unless a member says otherwise.
#pragma once

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quira/IQuiraWbController.h"
#include "quira/QuiraNeighbours.h"
#include "quira/QuiraWbControllerHelper.h"

namespace quira::test {

class FakeShape final : public IQzShapeObj {
public:
  FakeShape(shapeId key, std::string pageId, std::uint64_t owner, std::uint32_t type)
      : key_(key), pageId_(std::move(pageId)), owner_(owner) {
    info_.type = static_cast<std::int32_t>(type);
    info_.userId = owner;
    info_.pageId = pageId_;
    info_.visible = true;
  }
  shapeId getShapeId() const override { return key_; }
  std::string getPageId() const override { return pageId_; }
  std::uint64_t getOwner() const override { return owner_; }
  std::uint32_t getType() const override { return static_cast<std::uint32_t>(info_.type); }
  void setVisible(bool v) override { info_.visible = v; }
  bool isVisible() const override { return info_.visible; }
  void setResizable(bool r) override { resizable_ = r; }
  bool isResizable() const override { return resizable_; }
  void setShapeInfo(const QzShapeInfo& in) override;
  void getShapeInfo(QzShapeInfo& out) override;
  void setStampInfo(const QuiraStampInfo& s) override { stamp = s; }
  void setMediaSource(const std::string& url, const std::string& local) override {
    info_.media.url = url;
    info_.media.localPath = local;
    info_.mask |= kMaskMedia;
  }

  const QzShapeInfo& info() const { return info_; }
  QuiraStampInfo stamp;

private:
  shapeId key_;
  std::string pageId_;
  std::uint64_t owner_;
  QzShapeInfo info_;
  bool resizable_ = true;
};

class FakeCanvas final : public IQuiraWbCanvas {
public:
  FakeCanvas(std::string pageId, std::string fileId, bool isPdf)
      : pdf(isPdf), pageId_(std::move(pageId)), fileId_(std::move(fileId)) {}

  int initialize(int mode, const QuiraWbCanvasInitInfo* info, CanvasCb* cb) override;
  std::string getPageId() const override { return pageId_; }
  std::string getFileId() const override { return fileId_; }
  void setUserId(std::uint64_t id) override { userId = id; }
  void setUserRole(std::uint32_t r) override { role = r; }
  void updateCanvasInfo(const QuiraWbCanvasInitInfo* info) override {
    if (info) { userId = info->userId; role = info->userRole; }
  }
  void setMode(int m, bool) override { mode = m; }
  IQzShapeObjPtr createShapeObj(const shapeId& key, std::uint32_t type, const QzPoint&) override;
  int getShapeObjsInRect(const QzRect&, std::vector<IQzShapeObjPtr>& out) override;
  int getShapeObjAtPoint(const QzPoint&, bool, IQzShapeObjPtr& out) override;
  IQzShapeObjPtr createBgShapeObj(const shapeId& key, std::uint64_t owner, std::uint32_t type) override;
  IQzShapeObjPtr getBgShapeObj() override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return bg_;
  }
  int claimBgShapeObj() override { return 0; }
  IQzShapeObjPtr getShapeObj(const shapeId& key) override;
  int getMediaShapeObjs(std::vector<IQzShapeObjPtr>& out) override;
  int drawShapeObj(const shapeId& key, std::uint64_t owner, const QzShapeInfo& info) override;
  int reorderShapeObj(const shapeId& key, int order) override;
  int clearAllShapeObj(int flags) override;
  int clearShapeObjByOwner(std::uint64_t owner, int flags) override;
  int clearShapeObj(const shapeId& key) override;
  int getShapeObjIds(std::uint64_t owner, int flags, std::vector<shapeId>& out) override;
  int setBgColor(const float c[4]) override {
    std::copy(c, c + 4, bgColor);
    return 0;
  }
  int setWhiteboardSeenArea(const QzPoint& pos, float s) override {
    seenPos = pos;
    scale = s;
    ++seenAreaCalls;
    return 0;
  }
  int setWhiteboardViewSize(const QzSize& size) override {
    viewSize = size;
    return 0;
  }
  int setWhiteboardAspectSize(const QzSize& size) override {
    aspectSize = size;
    return 0;
  }
  int setWhiteboardInitPos(const QzPoint& pos, float s) override {
    initPos = pos;
    initScale = s;
    ++initPosCalls;
    return 0;
  }
  int setHFlip(bool f) override {
    hFlip = f;
    return 0;
  }
  int getWhiteboardSeenArea(QzPoint& pos, float& s) override {
    pos = seenPos;
    s = scale;
    return 0;
  }
  int getWhiteboardViewSize(QzSize& size) override {
    size = viewSize;
    return 0;
  }
  bool isViewSizeChanged(const QzSize& size) override {
    return !(size.width == viewSize.width) || !(size.height == viewSize.height);
  }
  void setRenderLocal(bool on) override { renderLocal = on; }
  void setShowDraws(bool on) override { showDraws = on; }
  void draw(QzGLShaderManager*, bool) override { ++draws; }
  void releaseGLResources() override { ++releases; }
  void enumShapeObj(bool all, const ShapeVisitor& visit, void* ctx) override;
  void getStatistics(std::int32_t& local, std::uint32_t& total, std::int32_t& visible) override;

  std::size_t shapeCount() const { return shapes_.size(); }
  std::shared_ptr<FakeShape> shape(const shapeId& key) const;
  std::shared_ptr<FakeShape> bg() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return bg_;
  }
  const std::vector<shapeId>& drawOrder() const { return order_; }

  bool pdf = false;
  std::uint64_t userId = 0;
  std::uint32_t role = 1;
  int mode = -1;
  float bgColor[4] = {};
  QzPoint seenPos{};
  float scale = 1.f;
  QzSize viewSize{};
  QzSize aspectSize{};
  QzPoint initPos{};
  float initScale = 1.f;
  bool hFlip = false;
  bool renderLocal = true;
  bool showDraws = true;
  int draws = 0;
  int releases = 0;
  int seenAreaCalls = 0;
  int initPosCalls = 0;
  int drawCalls = 0;
  shapeId lastKey{};
  std::uint64_t lastOwner = 0;
  QzShapeInfo lastInfo;

private:
  void resort();

  // Serialises the shape containers, as a real canvas does with its own lock.
  mutable std::recursive_mutex mutex_;
  std::string pageId_;
  std::string fileId_;
  std::map<shapeId, std::shared_ptr<FakeShape>> shapes_;
  std::vector<shapeId> order_;
  std::shared_ptr<FakeShape> bg_;
};

// Makes FakeCanvas objects; installed as the process-wide factory for the lifetime of the object.
class FakeObjectFactory final : public IQuiraWbObjectFactory {
public:
  FakeObjectFactory() { setQuiraWbObjectFactory(this); }
  ~FakeObjectFactory() override { setQuiraWbObjectFactory(nullptr); }
  IQuiraWbCanvasPtr createCanvas(const std::string& pageId, const std::string& fileId, bool pdf,
                                 QuiraStampTable*) override {
    if (failCanvases) return nullptr;
    auto canvas = std::make_shared<FakeCanvas>(pageId, fileId, pdf);
    std::lock_guard<std::mutex> lock(mutex_);
    made.push_back(canvas);
    return canvas;
  }
  QuiraPdfFilePtr createPdfFile(const std::string&, const std::string&, int, int, QuiraPdfFile::Callback*) override {
    return nullptr;
  }
  std::atomic<bool> failCanvases{false};
  std::vector<std::shared_ptr<FakeCanvas>> made;

private:
  std::mutex mutex_;
};

class FakeImage final : public IQuiraImage {
public:
  QuiraImageInfo* getImageInfo() override { return &info; }
  std::string& getFilePath() override { return path; }
  std::uint8_t** lockData(const void*) override { return &data; }
  void unlockData(const void*) override {}
  int saveToCache() override { return 0; }
  QuiraImageInfo info;
  std::string path;
  std::uint8_t* data = nullptr;
  std::vector<std::uint8_t> pixels;
};

// Image store over a temporary cache folder: cached files are named by the SHA-1 of their url.
class FakeImageMgr final : public QuiraImageMgr {
public:
  explicit FakeImageMgr(std::filesystem::path cacheDir) : dir_(std::move(cacheDir)) {
    std::filesystem::create_directories(dir_);
  }
  IQuiraImagePtr addImageFromFile(const std::string& key, const std::string& path) override;
  IQuiraImagePtr addImageFromMem(const std::string& key, const std::uint8_t* bytes, int length) override;
  IQuiraImagePtr findImage(const std::string& key) override;
  IQuiraImagePtr getImageFromCache(const std::string& url) override;
  std::string getH5FromCache(const std::string&) override { return {}; }
  std::string getPdfFromCache(const std::string&) override { return {}; }
  std::string getMediaFromCache(const std::string& url) override;
  void saveFileToCache(const std::string& url, const std::uint8_t* bytes, int length, const std::string& ext) override;
  std::filesystem::path cachePath(const std::string& url, const std::string& ext) const;

private:
  std::filesystem::path dir_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<FakeImage>> images_;
};

// A PNG of w x h pixels, encoded with stb_image_write.
std::vector<std::uint8_t> makePng(int w, int h);

// A fresh folder under the temporary folder, removed by the destructor.
class TempDir {
public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// A web page that records the operations it is asked for, as "name args".
class FakeWebPage final : public IQuiraWebPage {
public:
  void setCallback(Callback* cb) override { callback = cb; }
  void show() override { calls.push_back("show"); }
  void hide() override { calls.push_back("hide"); }
  void close() override { calls.push_back("close"); }
  void resize(int w, int h) override { calls.push_back("resize " + std::to_string(w) + "," + std::to_string(h)); }
  void scale(float, float, float) override { calls.push_back("scale"); }
  void snapshot(const std::string& path, bool, int, int) override { calls.push_back("snapshot " + path); }
  void refresh() override { calls.push_back("refresh"); }
  void setContentSize(int, int) override { calls.push_back("setContentSize"); }
  void setUIResponse(bool on) override { calls.push_back(std::string("setUIResponse ") + (on ? "1" : "0")); }
  void setExternal(bool) override { calls.push_back("setExternal"); }
  void centerSlide(bool, bool) override { calls.push_back("centerSlide"); }
  void jumpTo(int page, int step) override {
    calls.push_back("jumpTo " + std::to_string(page) + "," + std::to_string(step));
  }
  void setMediaState(const std::string& id, bool playing, double pos) override {
    calls.push_back("setMediaState " + id + "," + (playing ? "1" : "0") + "," + std::to_string(pos));
  }
  void pauseAllMedias() override { calls.push_back("pauseAllMedias"); }
  void runTrigger(int) override {}
  void nextStep() override { calls.push_back("nextStep"); }
  void prevStep() override { calls.push_back("prevStep"); }
  void sendCustomMessage(const std::string& m) override { calls.push_back("sendCustomMessage " + m); }
  void urlCallback(const std::string&) override {}
  void snapshotCallback(const std::string&) override {}
  Callback* callback = nullptr;
  std::vector<std::string> calls;
};

class FakeCourseWare final : public IQuiraCourseWare {
public:
  IQuiraWebPagePtr openWebPage(const std::string& id, const std::string& url, void*) override {
    opened.push_back(id + " " + url);
    return std::make_shared<FakeWebPage>();
  }
  void closeWebPage(const std::string& id) override { closed.push_back(id); }
  std::vector<std::string> opened, closed;
};

struct SentMessage {
  std::string text;
  int kind = 0;
  bool flag = false;
};

// Records what the controller sends and the events the tests look at.
class RecordingCallback : public IQuiraWbController::Callback {
public:
  void onSendDataCb(const std::string& text, int kind, bool flag) override;
  void onStarted() override { ++started; }
  void onPageChanged(std::uint32_t cur, std::uint32_t count) override { pageChanges.emplace_back(cur, count); }
  void onPageContentChanged() override { ++contentChanges; }
  void onDocFileAdded(int, const std::string& id) override { docsAdded.push_back(id); }
  void onDocFileRemoved(int, const std::string& id) override { docsRemoved.push_back(id); }
  void onDocSwitched(int, const QuiraWbFilePtr& doc) override { docsSwitched.push_back(doc ? doc->fileId : ""); }
  void onDocThumbUrls(const QuiraWbFilePtr& doc, const std::vector<std::string>& urls) override {
    thumbs.emplace_back(doc ? doc->fileId : "", urls);
  }
  void onCustomMessage(std::uint64_t from, std::uint64_t to, const std::uint8_t* data, std::size_t n) override {
    customs.push_back({from, to, std::string(reinterpret_cast<const char*>(data), n)});
  }
  void onMediaShapeChanged(const IQzShapeObjPtr& shape) override { mediaChanged.push_back(shape); }
  void onWhiteboardViewInfoUpdate(float, float, float, float, float) override { ++viewUpdates; }
  void onSizeConfigLimited(std::uint32_t w, std::uint32_t h) override { sizeLimits.emplace_back(w, h); }
  void onH5Loaded(const std::string& id, int, int) override { h5Loaded.push_back(id); }

  std::vector<SentMessage> sent() const;
  std::vector<SentMessage> sentWith(const std::string& needle) const;
  void clearSent();

  int started = 0;
  int contentChanges = 0;
  int viewUpdates = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pageChanges;
  std::vector<std::string> docsAdded, docsRemoved, docsSwitched, h5Loaded;
  std::vector<std::pair<std::string, std::vector<std::string>>> thumbs;
  struct Custom {
    std::uint64_t from, to;
    std::string data;
  };
  std::vector<Custom> customs;
  std::vector<IQzShapeObjPtr> mediaChanged;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizeLimits;
  // Called for every send, after it was recorded (the echo bus hooks in here).
  std::function<void(const SentMessage&)> onSend;

private:
  mutable std::mutex mutex_;
  std::vector<SentMessage> sent_;
};

class RecordingObserver : public IQuiraWbController::cmdObserver {
public:
  struct PageAction {
    int action, before, after;
    std::string prevId, newId;
  };
  void onPageSwitched(const std::string& id) override { switched.push_back(id); }
  void onPageAction(int a, int b, int af, const std::string& p, const std::string& n) override {
    actions.push_back({a, b, af, p, n});
  }
  void onUserRoleChanged(std::uint32_t r) override { roles.push_back(r); }
  void onCursorRemoved(std::uint64_t id) override { cursorsRemoved.push_back(id); }
  std::vector<std::string> switched;
  std::vector<PageAction> actions;
  std::vector<std::uint32_t> roles;
  std::vector<std::uint64_t> cursorsRemoved;
};

// Queues posted tasks; a test thread runs them. Thread-safe.
class ManualExecutor {
public:
  QuiraWbControllerHelper::Executor executor() {
    return [this](QuiraWbControllerHelper::Task t) {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(t));
    };
  }
  std::size_t runAll();
  std::size_t pending() const;
  void clear();

private:
  mutable std::mutex mutex_;
  std::deque<QuiraWbControllerHelper::Task> tasks_;
};

// Joins controllers: every kind-0 text one of them sends is delivered to all of them, the sender
// included, when the test pumps the bus (never inside the send, as a network would).
class EchoBus {
public:
  void join(IQuiraWbController* controller, RecordingCallback& cb);
  // Delivers until nothing is queued; returns the number of deliveries.
  std::size_t pump(std::size_t limit = 10000);
  std::vector<int> results;

private:
  std::vector<IQuiraWbController*> members_;
  std::deque<std::string> queue_;
};

}  // namespace quira::test
