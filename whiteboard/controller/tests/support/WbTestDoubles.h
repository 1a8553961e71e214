// Test doubles of the controller's neighbours, shared by the controller's tests: a model canvas and
// shape (no GL), their factory, the engine's image manager over a test folder, a recording engine callback
// and observer, a manual executor and an echo bus that hands every board message to each joined
// controller, the sender included. Single-threaded unless a member says otherwise.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quira/IQuiraWbController.h"
#include "quira/QuiraImageMgr.h"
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

  QzRect getRect() const override { return rect; }
  void setRect(const QzRect& r, bool) override {
    rect = r;
    ++rectCalls;
  }
  void getPictureSize(std::int32_t& w, std::int32_t& h) const override {
    w = pictureW;
    h = pictureH;
  }
  void setPoints(const std::vector<float>& p) override {
    info_.points = p;
    ++pointCalls;
  }
  void setState(std::int32_t s, const std::string& t) override {
    state = s;
    stateTime = t;
  }
  void setImageDesc(const std::string& name, std::int32_t w, std::int32_t h) override {
    imageName = name;
    pictureW = w;
    pictureH = h;
  }
  void releaseGLResources() override { ++releases; }

  const QzShapeInfo& info() const { return info_; }
  QuiraStampInfo stamp;
  QzRect rect = IQzShapeObj::getRect();
  int rectCalls = 0;
  int pointCalls = 0;
  std::int32_t pictureW = 0, pictureH = 0;
  std::int32_t state = 0;
  std::string stateTime, imageName;
  int releases = 0;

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
  void draw(QzGLShader*, bool) override { ++draws; }
  // Writes a small PNG to `path` and reports it, as the real canvas does after an off-screen draw.
  void drawOsr(QzGLShader*, int mode, const std::string& path) override;
  int setPdfFile(const std::shared_ptr<QuiraPdfFile>& f) override {
    pdfFile = f;
    return 0;
  }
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
  std::vector<std::pair<int, std::string>> osrDraws;
  std::shared_ptr<QuiraPdfFile> pdfFile;
  CanvasCb* cb = nullptr;

private:
  void resort();
  bool drawnBefore(const shapeId& a, const shapeId& b) const;

  // Serialises the shape containers, as a real canvas does with its own lock.
  mutable std::recursive_mutex mutex_;
  std::string pageId_;
  std::string fileId_;
  std::map<shapeId, std::shared_ptr<FakeShape>> shapes_;
  std::vector<shapeId> order_;
  std::shared_ptr<FakeShape> bg_;
};

// A PDF document of `pages` pages of 600 x 800 stacked vertically. It reports loading, page changes
// and written page images from a thread of its own (each fire waits for that thread).
class FakePdfFile final : public QuiraPdfFile {
public:
  FakePdfFile(std::string key, std::string path, Callback* cb) : key(std::move(key)), path(std::move(path)), cb_(cb) {}
  void open() override { opened = true; }
  void close() override { opened = false; ++closes; }
  void setFilePath(const std::string& p) override { path = p; }
  void notifyPosition() override {}
  void gotoPage(std::uint32_t p) override { setPage(p, 0.f); }
  void setPage(std::uint32_t p, float y) override {
    if (p == 0 || p > pages) return;
    page = p;
    offsetY = y;
  }
  void setScaleAndPosition(float, const QzPoint&) override {}
  void getPosition(QzPoint& pos) override { pos = {0.f, static_cast<float>(page - 1) * 800.f + offsetY}; }
  QzRect getPageRect(std::uint32_t p) override { return {0.f, (p - 1) * 800.f, 600.f, p * 800.f}; }
  void setViewSize(float, float) override {}
  void setLimitSize(int, int) override {}
  bool needsRedraw() override { return false; }
  void draw(void*, void*) override {}
  void update() override {}
  bool snapshotPage(const std::string&, std::uint32_t) override { return false; }
  void notifySnapshot(const std::string& p) override { fireSaved(p); }
  bool isOpen() override { return opened; }
  std::uint32_t getPageCount() override { return pages; }
  QzSize getFirstPageSize() override { return {600.f, 800.f}; }
  float getTotalHeight() override { return 800.f * static_cast<float>(pages); }

  void fireLoaded() { run([this] { cb_->onPdfLoaded(); }); }
  void firePageChanged(std::uint32_t p, float y) { run([this, p, y] { cb_->onPdfPageChanged(p, y); }); }
  void fireSaved(const std::string& p) { run([this, p] { cb_->onPdfSnapshot(p); }); }

  std::string key, path;
  std::uint32_t pages = 3;
  std::uint32_t page = 1;
  float offsetY = 0.f;
  bool opened = true;
  int closes = 0;

private:
  static void run(std::function<void()> fn) { std::thread(std::move(fn)).join(); }
  Callback* cb_;
};

class FakePdfView final : public IQuiraPdfView {
public:
  bool isVisible() override { return visible; }
  void move(float s, float x, float y) override { moves.push_back({s, x, y}); }
  void setOffset(float x, float y) override { offsets.push_back({x, y}); }
  bool visible = true;
  struct Move {
    float scale, x, y;
  };
  std::vector<Move> moves;
  std::vector<QzPoint> offsets;
};

// Makes the fake canvases, shapes, PDF files and PDF views; installed as the process-wide factory
// for the lifetime of the object. It keeps no canvas alive: the board owns them.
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
  QuiraPdfFilePtr createPdfFile(const std::string& key, const std::string& path, int, int,
                                QuiraPdfFile::Callback* cb) override {
    auto pdf = std::make_shared<FakePdfFile>(key, path, cb);
    pdf->pages = pdfPages;
    std::lock_guard<std::mutex> lock(mutex_);
    pdfs.push_back(pdf);
    return pdf;
  }
  IQzShapeObjPtr createShape(const shapeId& key, const std::string& pageId, std::uint64_t owner,
                             std::uint32_t type) override {
    auto shape = std::make_shared<FakeShape>(key, pageId, owner, type);
    std::lock_guard<std::mutex> lock(mutex_);
    shapes.push_back(shape);
    return shape;
  }
  IQuiraPdfViewPtr createPdfView(const std::string&, const QuiraPdfFilePtr&) override {
    auto view = std::make_shared<FakePdfView>();
    std::lock_guard<std::mutex> lock(mutex_);
    views.push_back(view);
    return view;
  }
  std::atomic<bool> failCanvases{false};
  std::uint32_t pdfPages = 3;
  std::vector<std::weak_ptr<FakeCanvas>> made;
  std::vector<std::shared_ptr<FakePdfFile>> pdfs;
  std::vector<std::shared_ptr<FakeShape>> shapes;
  std::vector<std::shared_ptr<FakePdfView>> views;

private:
  std::mutex mutex_;
};

// The least of the file downloader: a priority heap (highest first, then first come) served one
// item at a time by its own thread. What a url gives is scripted per attempt: bytes, an error
// text, or a stall that ends in "Timeout" after the item's time-out; unscripted urls fail "404".
class FakeDownloadQueue final : public IQuiraDownloadQueue {
public:
  struct Outcome {
    enum Kind { kBytes, kError, kStall } kind = kError;
    std::vector<std::uint8_t> bytes;
    std::string error = "404";
  };
  struct Served {
    std::string url;
    int timeoutMs = 0;
    int priority = 0;
  };
  FakeDownloadQueue();
  ~FakeDownloadQueue() override;
  bool push(DownloadFileItem&& item, int timeoutMs, int priority) override;
  void script(const std::string& url, std::vector<Outcome> outcomes);
  static Outcome bytes(std::vector<std::uint8_t> b) { return {Outcome::kBytes, std::move(b), {}}; }
  static Outcome error(std::string e) { return {Outcome::kError, {}, std::move(e)}; }
  static Outcome stall() { return {Outcome::kStall, {}, {}}; }
  // While paused, items queue up unserved (so a test can look at the serving order).
  void pause(bool on);
  std::vector<Served> served() const;
  std::size_t pushed() const;
  // Items finished (completion called) so far.
  std::size_t finished() const;

private:
  struct Entry {
    DownloadFileItem item;
    int timeoutMs, priority;
    std::uint64_t order;
  };
  void run();
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Entry> heap_;
  std::map<std::string, std::deque<Outcome>> script_;
  std::vector<Served> served_;
  std::uint64_t seq_ = 0;
  std::size_t finished_ = 0;
  bool paused_ = false;
  bool stop_ = false;
  std::thread worker_;
};

// Polls `done` until it holds or `limit` passes (the limit only bounds a hang).
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// The engine's image manager over a cache folder of the test's own.
class TestImageMgr final : public QuiraImageMgr {
public:
  explicit TestImageMgr(const std::filesystem::path& cacheDir) {
    std::filesystem::create_directories(cacheDir);
    setLocalTempPath(cacheDir.string().c_str());
  }
  // Where the manager keeps the resource of `url`: the file with `ext`, or with "" the folder
  // of an unpacked H5 package.
  std::filesystem::path cachePath(const std::string& url, const std::string& ext) const {
    return getLocalTempPath() + resourceCacheName(url, kDefaultResourceDomainMarker) + ext;
  }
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

  // Page events, each from a thread of the page's own (the call waits for it).
  void fireInited(int pages, int w, int h, bool centring = true, bool external = false) {
    run([=, this] { callback->onH5Inited(id, pages, w, h, centring, external); });
  }
  void fireProgress(int page, int step, bool valid = true) {
    run([=, this] { callback->onH5Progress(id, page, step, valid, 0); });
  }
  void fireMedia(const std::string& media, bool playing, double pos) {
    run([=, this] { callback->onH5MediaState(id, media, playing, pos); });
  }

  std::string id;  // what follows the last '-' of the page key
  Callback* callback = nullptr;
  std::vector<std::string> calls;

private:
  void run(std::function<void()> fn) {
    if (callback) std::thread(std::move(fn)).join();
  }
};

class FakeCourseWare final : public IQuiraCourseWare {
public:
  IQuiraWebPagePtr openWebPage(const std::string& key, const std::string& url, void*) override {
    opened.push_back(key + " " + url);
    auto page = std::make_shared<FakeWebPage>();
    const auto dash = key.rfind('-');
    page->id = dash == std::string::npos ? key : key.substr(dash + 1);
    pages[page->id] = page;
    return page;
  }
  void closeWebPage(const std::string& id) override { closed.push_back(id); }
  std::vector<std::string> opened, closed;
  std::map<std::string, std::shared_ptr<FakeWebPage>> pages;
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
  void onDownloadState(std::uint32_t page, const std::string& url, int state, const std::string& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    downloads.push_back({page, url, state, error});
  }
  void onTokenStateChanged(int state) override { tokenStates.push_back(state); }
  void onVisionShareStarted(std::uint64_t id) override { visionStarted.push_back(id); }
  void onVisionShareStopped(std::uint64_t id) override { visionStopped.push_back(id); }
  void onSelfVisionShareStopped() override { ++selfVisionStopped; }
  void onDocSnapshotProgress(const QuiraWbFilePtr&, const std::string&, std::uint32_t done,
                             std::uint32_t count) override {
    progress.emplace_back(done, count);
  }
  // Answers as the engine does: has the PDF view write the page image and report it.
  void onPdfDocSnapshotProgress(const QuiraWbFilePtr& doc, std::uint32_t done, const std::string& folder) override;
  void onPdfSnapshotRequest(const QuiraWbFilePtr& doc, int kind, const std::string& dir) override;
  void onRecordData(std::string&& text) override { records.push_back(std::move(text)); }
  void onSnapshot(int result, const std::string& path) override { snapshots.emplace_back(result, path); }
  void onSnapshotEx(int result, int kind, bool web, const std::string& path) override {
    snapshotsEx.push_back({result, kind, web, path});
  }
  void onPdfOpened(const QuiraWbFilePtr& doc, const QuiraPdfFilePtr&) override { pdfOpened.push_back(doc->fileId); }
  void onPdfClosed(const std::string& id) override { pdfClosed.push_back(id); }
  void onPdfLoaded(const QuiraWbFilePtr& doc) override { pdfLoaded.push_back(doc->fileId); }
  void onPdfPageExported(const QuiraWbFilePtr&, const std::string& target, const std::string& produced, int page,
                         int count) override {
    pdfExports.push_back({target, produced, page, count});
  }
  void onH5PageOpened(const QuiraWbFilePtr& doc, const std::string& url) override {
    h5Opened.push_back(doc->fileId + " " + url);
  }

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
  struct Download {
    std::uint32_t page;
    std::string url;
    int state;
    std::string error;
  };
  std::vector<Download> downloadStates() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return downloads;
  }
  std::vector<int> tokenStates;
  std::vector<std::uint64_t> visionStarted, visionStopped;
  int selfVisionStopped = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> progress;
  std::vector<std::string> records;
  std::vector<std::pair<int, std::string>> snapshots;
  struct SnapshotEx {
    int result, kind;
    bool web;
    std::string path;
  };
  std::vector<SnapshotEx> snapshotsEx;
  std::vector<std::string> pdfOpened, pdfClosed, pdfLoaded, h5Opened;
  struct PdfExport {
    std::string target, produced;
    int page, count;
  };
  std::vector<PdfExport> pdfExports;
  std::vector<std::uint32_t> pdfProgress;
  // Called for every send, after it was recorded (the echo bus hooks in here).
  std::function<void(const SentMessage&)> onSend;

private:
  mutable std::mutex mutex_;
  std::vector<SentMessage> sent_;
  std::vector<Download> downloads;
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
  void onCursorAdded(const RemoteCursor& c) override { cursorsAdded.push_back(c); }
  void onCursorUpdated(const RemoteCursor& c) override { cursorsUpdated.push_back(c); }
  void onPagesCleared(const std::vector<std::string>& ids) override { cleared.push_back(ids); }
  void onShapeChanged(const IQzShapeObjPtr& s, const QzShapeInfo& info) override {
    shapesChanged.push_back(s);
    infosChanged.push_back(info);
  }
  std::vector<RemoteCursor> cursorsAdded, cursorsUpdated;
  std::vector<std::vector<std::string>> cleared;
  std::vector<IQzShapeObjPtr> shapesChanged;
  std::vector<QzShapeInfo> infosChanged;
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
