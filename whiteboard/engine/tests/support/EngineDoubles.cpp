#include "EngineDoubles.h"

#include <cstring>
#include <sstream>

namespace quira::test {

namespace {

template <class... A>
std::string join(const A&... a) {
  std::ostringstream os;
  bool first = true;
  ((os << (first ? "" : ",") << a, first = false), ...);
  return os.str();
}

std::string joinList(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : "|") + s;
  return out;
}

EngineFactoryScope* g_scope = nullptr;

IQuiraWbController* makeController(QuiraWbControllerParam p, QuiraImageMgr* images, IQuiraCourseWare* cw,
                                   IQuiraWbController::Callback* cb) {
  if (g_scope) {
    g_scope->controllerThread = std::this_thread::get_id();
    if (g_scope->failController) return nullptr;
  }
  return createQuiraWbController(p, images, cw, cb);
}

IQuiraWbRender* makeRender(HWND window, bool opaque, IQuiraWbRender::Callback*) {
  if (!g_scope || g_scope->failRender) return nullptr;
  auto* r = new RecordingRender();
  r->add("created", join(window, opaque));
  g_scope->renders.push_back(r);
  EngineFactoryScope* scope = g_scope;
  r->onDestroy = [scope] { ++scope->destroyedRenders; };
  return r;
}

int destroyRender(IQuiraWbRender** render) {
  if (render && *render) {
    delete *render;
    *render = nullptr;
  }
  return 0;
}

IQuiraWbExternalRender* makeExternalRender(IQuiraWbRender::Callback*) {
  if (!g_scope || g_scope->failExternalRender) return nullptr;
  auto* r = new RecordingRender();
  g_scope->externalRenders.push_back(r);
  return r;
}

IQuiraWbExternalController* makeExternalController() {
  if (!g_scope || g_scope->noExternalController) return nullptr;
  auto* c = new RecordingExternalController();
  g_scope->externalController = c;
  return c;
}

}  // namespace

void CallLog::add(std::string name, std::string args) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({std::move(name), std::move(args), std::this_thread::get_id()});
  }
  changed_.notify_all();
}

std::vector<Call> CallLog::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<Call> CallLog::named(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Call> out;
  for (const auto& c : calls_) {
    if (c.name == name) out.push_back(c);
  }
  return out;
}

int CallLog::count(const std::string& name) const { return static_cast<int>(named(name).size()); }

bool CallLog::waitFor(const std::string& name, int n, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    int k = 0;
    for (const auto& c : calls_) k += c.name == name;
    return k >= n;
  });
}

void CallLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

void RecordingSink::onWhiteboardStarted() { add("onWhiteboardStarted"); }
void RecordingSink::onWhiteboardSendData(const std::string& text, int target, bool flag) {
  add("onWhiteboardSendData", join(text, target, flag));
}
void RecordingSink::onWhiteboardCustomMessage(std::uint64_t from, std::uint64_t to,
                                              const std::vector<std::uint8_t>& bytes) {
  add("onWhiteboardCustomMessage", join(from, to, std::string(bytes.begin(), bytes.end())));
}
void RecordingSink::onWhiteboardPageChanged(int page, int count) { add("onWhiteboardPageChanged", join(page, count)); }
void RecordingSink::onWhiteboardResourceError(int code, const std::string& url, int kind, const std::string& message) {
  add("onWhiteboardResourceError", join(code, url, kind, message));
}
void RecordingSink::onWhiteboardScaleChanged(float scale) { add("onWhiteboardScaleChanged", join(scale)); }
void RecordingSink::onWhiteboardNotification(int value) { add("onWhiteboardNotification", join(value)); }
void RecordingSink::onWhiteboardContentChanged() { add("onWhiteboardContentChanged"); }
void RecordingSink::onWhiteboardSnapshotResult(int result, const std::string& path, int reserved) {
  add("onWhiteboardSnapshotResult", join(result, path, reserved));
}
void RecordingSink::onWhiteboardImagesSet(int result, const std::string& previousId) {
  add("onWhiteboardImagesSet", join(result, previousId));
}
void RecordingSink::onWhiteboardH5Set(int result, const std::string& previousId) {
  add("onWhiteboardH5Set", join(result, previousId));
}
void RecordingSink::onWhiteboardFileAdded(int value, const std::string& fileId) {
  add("onWhiteboardFileAdded", join(value, fileId));
}
void RecordingSink::onWhiteboardFileRemoved(int value, const std::string& fileId) {
  add("onWhiteboardFileRemoved", join(value, fileId));
}
void RecordingSink::onWhiteboardFileSwitched(int value, const std::string& fileId, int reserved) {
  add("onWhiteboardFileSwitched", join(value, fileId, reserved));
}
void RecordingSink::onWhiteboardFileThumbnails(const std::string& fileId, const std::vector<std::string>& urls) {
  add("onWhiteboardFileThumbnails", join(fileId, joinList(urls)));
}
void RecordingSink::onWhiteboardFileSaved(int result, const std::string& fileId, const std::string& path) {
  add("onWhiteboardFileSaved", join(result, fileId, path));
}
void RecordingSink::onWhiteboardPageSaved(const std::string& fileId, std::uint32_t page, std::uint32_t count) {
  add("onWhiteboardPageSaved", join(fileId, page, count));
}
void RecordingSink::onWhiteboardViewInfoChanged(std::uint64_t offset, std::uint64_t size, std::uint64_t extent) {
  float v[6];
  unpackQuiraFloatPair(offset, v[0], v[1]);
  unpackQuiraFloatPair(size, v[2], v[3]);
  unpackQuiraFloatPair(extent, v[4], v[5]);
  add("onWhiteboardViewInfoChanged", join(v[0], v[1], v[2], v[3], v[4], v[5]));
}
void RecordingSink::onWhiteboardReservedA() { add("onWhiteboardReservedA"); }
void RecordingSink::onWhiteboardReservedB() { add("onWhiteboardReservedB"); }
void RecordingSink::onWhiteboardVisionShareStarted(std::uint64_t userId) {
  add("onWhiteboardVisionShareStarted", join(userId));
}
void RecordingSink::onWhiteboardVisionShareEnded(std::uint64_t userId) {
  add("onWhiteboardVisionShareEnded", join(userId));
}
void RecordingSink::onWhiteboardOwnVisionShareStopped() { add("onWhiteboardOwnVisionShareStopped"); }
void RecordingSink::onWhiteboardRenderEventA(HWND w) { add("onWhiteboardRenderEventA", join(w)); }
void RecordingSink::onWhiteboardRenderEventB(HWND w) { add("onWhiteboardRenderEventB", join(w)); }
void RecordingSink::onWhiteboardRenderEventC(HWND w) { add("onWhiteboardRenderEventC", join(w)); }
void RecordingSink::onWhiteboardRenderEventD(HWND w) { add("onWhiteboardRenderEventD", join(w)); }
void RecordingSink::onWhiteboardRenderEventE(HWND w) { add("onWhiteboardRenderEventE", join(w)); }
void RecordingSink::onWhiteboardWebPageReload(const std::string& url) { add("onWhiteboardWebPageReload", url); }
void RecordingSink::onWhiteboardWebPageMessage(const std::string& fileId, const std::string& message) {
  add("onWhiteboardWebPageMessage", join(fileId, message));
}
void RecordingSink::onWhiteboardWebPageState(const std::string& pageId, const std::string& url, int state) {
  add("onWhiteboardWebPageState", join(pageId, url, state));
}
void RecordingSink::onWhiteboardUndoChanged(bool canUndo, bool canRedo) {
  add("onWhiteboardUndoChanged", join(canUndo, canRedo));
}
void RecordingSink::onWhiteboardRedoChanged(bool canRedo) { add("onWhiteboardRedoChanged", join(canRedo)); }
void RecordingSink::onWhiteboardDomainSwitched(const std::string& url, const std::string& host,
                                               const std::string& backHost, bool success) {
  add("onWhiteboardDomainSwitched", join(url, host, backHost, success));
}
void RecordingSink::onWhiteboardDrawCommand(std::uint32_t value) { add("onWhiteboardDrawCommand", join(value)); }

int RecordingExternalController::initialize(voz::EventLoop* loop, const std::shared_ptr<IQuiraWbController>& c) {
  add("initialize", join(loop != nullptr, c != nullptr));
  return initResult;
}

RecordingRender::~RecordingRender() {
  if (onDestroy) onDestroy();
}
int RecordingRender::setController(const std::shared_ptr<IQuiraWbController>& controller) {
  add("setController", join(controller != nullptr));
  return 0;
}
int RecordingRender::setExternalController(const std::shared_ptr<IQuiraWbExternalController>& controller) {
  add("setExternalController", join(controller != nullptr));
  return 0;
}
void RecordingRender::setWhiteboardViewSize(int width, int height) { add("setWhiteboardViewSize", join(width, height)); }
void RecordingRender::setInitVision(int width, int height) { add("setInitVision", join(width, height)); }
void RecordingRender::setWindowPos(const float rect[4]) {
  add("setWindowPos", join(rect[0], rect[1], rect[2], rect[3]));
}
int RecordingRender::addFilterWindow(HWND hwnd) {
  add("addFilterWindow", join(hwnd));
  return hwnd ? 0 : -4;
}
int RecordingRender::removeFilterWindow(HWND hwnd) {
  add("removeFilterWindow", join(hwnd));
  return 0;
}
void RecordingRender::snapshotPdfView(const std::string& key, int page, const std::string& path) {
  add("snapshotPdfView", join(key, page, path));
}
void RecordingRender::savePdfBackground(const std::string& key, int page, const std::string& path) {
  add("savePdfBackground", join(key, page, path));
}

int RecordingRender::onPullRenderData(const QuiraWbDecoderFrameDesc& desc, std::uint8_t* buffer, std::size_t* length) {
  add("onPullRenderData", join(desc.format, desc.width, desc.height, desc.stride, *length));
  if (!dirty) return 1;
  if (desc.format != 4 || !buffer || desc.width <= 0 || desc.height <= 0) return -4;
  const std::size_t row = static_cast<std::size_t>(desc.width) * 4;
  const std::size_t stride = desc.stride > 0 ? static_cast<std::size_t>(desc.stride) : row;
  if (stride < row) return -4;
  const std::size_t need = stride * static_cast<std::size_t>(desc.height - 1) + row;
  if (*length < need) {
    *length = need;
    return -4;
  }
  *length = need;
  dirty = false;
  for (int y = 0; y < desc.height; ++y) std::memset(buffer + stride * y, fill, row);
  return 0;
}

EngineFactoryScope::EngineFactoryScope() : saved_(quiraWbEngineFactories()) {
  g_scope = this;
  QuiraWbEngineFactories& f = quiraWbEngineFactories();
  f.createController = &makeController;
  f.createRender = &makeRender;
  f.destroyRender = &destroyRender;
  f.createExternalRender = &makeExternalRender;
  f.createExternalController = &makeExternalController;
}

EngineFactoryScope::~EngineFactoryScope() {
  quiraWbEngineFactories() = saved_;
  g_scope = nullptr;
}

EngineFactoryScope* EngineFactoryScope::current() { return g_scope; }

TranscoderLikeHost::TranscoderLikeHost(QuiraImageMgr* images, std::uint32_t mode, IQuiraWbEngineSink* sink) {
  QuiraWbEngineParam param;
  param.wbId = "wb-transcode";
  param.mode = mode;
  param.aspectWidth = 16.f;
  param.aspectHeight = 9.f;
  engine_ = createQuiraWbEngine(&param, images, nullptr, sink);
  if (!engine_) return;
  const std::uint8_t off = 0;
  engine_->setOption(kOptionWorkerThread, &off, 1);
  createRenderResult_ = engine_->createExternalRender();
}

TranscoderLikeHost::~TranscoderLikeHost() { destroy(); }

int TranscoderLikeHost::pull(int w, int h, std::vector<std::uint8_t>& frame) {
  frame.assign(static_cast<std::size_t>(w) * h * 4, 0);
  QuiraWbDecoderFrameDesc desc{4, w, h, w * 4};
  std::uint32_t length = static_cast<std::uint32_t>(frame.size());
  return engine_->pullRenderData(&desc, frame.data(), &length);
}

void TranscoderLikeHost::destroy() {
  if (!engine_) return;
  engine_->releaseExternalRender();
  destroyQuiraWbEngine(&engine_);
}

}  // namespace quira::test
