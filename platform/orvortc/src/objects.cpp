// Engine objects handed out by the simulated engine.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <utility>

#include "sim_engine.h"
#include <windows.h>

namespace orvortc::simimpl {
namespace {

std::string idText(const char* id) {
  if (!id) return {};
  return std::string(id, strnlen(id, kDeviceIdSize - 1));
}

void copyId(char buf[kDeviceIdSize], const std::string& s) {
  if (!buf) return;
  const size_t n = std::min(s.size(), static_cast<size_t>(kDeviceIdSize - 1));
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
}

bool contains(const std::vector<sim::Device>& list, const std::string& id) {
  return std::any_of(list.begin(), list.end(), [&](const sim::Device& d) { return d.id == id; });
}

void enumerateDevices(const std::vector<sim::Device>& list, DeviceEnumCallback cb, void* ctx) {
  if (!cb) return;
  for (const auto& d : list)
    if (!cb(ctx, d.name.c_str(), d.id.c_str())) break;
}

}  // namespace

// Audio devices.

void SimAudioDevices::enumRecordingDevices(DeviceEnumCallback cb, void* ctx) {
  std::vector<sim::Device> list;
  {
    std::lock_guard lock(world().mu);
    list = world().mics;
  }
  enumerateDevices(list, cb, ctx);
}

void SimAudioDevices::enumPlayoutDevices(DeviceEnumCallback cb, void* ctx) {
  std::vector<sim::Device> list;
  {
    std::lock_guard lock(world().mu);
    list = world().speakers;
  }
  enumerateDevices(list, cb, ctx);
}

int SimAudioDevices::setRecordingDevice(const char id[kDeviceIdSize]) {
  const std::string dev = idText(id);
  if (int r; e_.programmed("audio.setRecordingDevice", &r)) return r;
  recordCall(e_.id, "audio.setRecordingDevice", dev);
  std::lock_guard lock(world().mu);
  if (!contains(world().mics, dev)) return kRtcInvalidArgument;
  mic = dev;
  return kRtcOk;
}

int SimAudioDevices::selectDefaultRecordingDevice() {
  if (int r; e_.programmed("audio.selectDefaultRecordingDevice", &r)) return r;
  recordCall(e_.id, "audio.selectDefaultRecordingDevice");
  std::lock_guard lock(world().mu);
  if (world().defaultMic.empty()) return kRtcNotFound;
  mic = world().defaultMic;
  return kRtcOk;
}

void SimAudioDevices::getRecordingDevice(char buf[kDeviceIdSize]) {
  std::lock_guard lock(world().mu);
  copyId(buf, mic);
}

int SimAudioDevices::setPlayoutDevice(const char id[kDeviceIdSize]) {
  const std::string dev = idText(id);
  if (int r; e_.programmed("audio.setPlayoutDevice", &r)) return r;
  recordCall(e_.id, "audio.setPlayoutDevice", dev);
  std::lock_guard lock(world().mu);
  if (!contains(world().speakers, dev)) return kRtcInvalidArgument;
  speaker = dev;
  return kRtcOk;
}

int SimAudioDevices::selectDefaultPlayoutDevice() {
  if (int r; e_.programmed("audio.selectDefaultPlayoutDevice", &r)) return r;
  recordCall(e_.id, "audio.selectDefaultPlayoutDevice");
  std::lock_guard lock(world().mu);
  if (world().defaultSpeaker.empty()) return kRtcNotFound;
  speaker = world().defaultSpeaker;
  return kRtcOk;
}

void SimAudioDevices::getPlayoutDevice(char buf[kDeviceIdSize]) {
  std::lock_guard lock(world().mu);
  copyId(buf, speaker);
}

void SimAudioDevices::setPlayoutVolume(int v) {
  recordCall(e_.id, "audio.setPlayoutVolume", std::to_string(v));
  std::lock_guard lock(world().mu);
  volume = std::clamp(v, 0, 255);
}

int SimAudioDevices::getPlayoutVolume(int* v) {
  if (int r; e_.programmed("audio.getPlayoutVolume", &r)) return r;
  recordCall(e_.id, "audio.getPlayoutVolume");
  if (!v) return kRtcInvalidArgument;
  std::lock_guard lock(world().mu);
  *v = volume;
  return kRtcOk;
}

int SimAudioDevices::muteRecordingDevice(bool mute) {
  if (int r; e_.programmed("audio.muteRecordingDevice", &r)) return r;
  recordCall(e_.id, "audio.muteRecordingDevice", std::to_string(mute));
  std::lock_guard lock(world().mu);
  micMuted = mute;
  return kRtcOk;
}

int SimAudioDevices::startPlayoutTest(const char id[kDeviceIdSize], const char soundFile[kSoundFileSize]) {
  const std::string dev = idText(id);
  if (int r; e_.programmed("audio.startPlayoutTest", &r)) return r;
  recordCall(e_.id, "audio.startPlayoutTest", dev);
  std::lock_guard lock(world().mu);
  if (!contains(world().speakers, dev) || !soundFile || !*soundFile) return kRtcInvalidArgument;
  playoutTest = true;
  return kRtcOk;
}

int SimAudioDevices::stopPlayoutTest() {
  if (int r; e_.programmed("audio.stopPlayoutTest", &r)) return r;
  recordCall(e_.id, "audio.stopPlayoutTest");
  std::lock_guard lock(world().mu);
  return std::exchange(playoutTest, false) ? kRtcOk : kRtcNotFound;
}

int SimAudioDevices::startRecordingTest(const char id[kDeviceIdSize]) {
  const std::string dev = idText(id);
  if (int r; e_.programmed("audio.startRecordingTest", &r)) return r;
  recordCall(e_.id, "audio.startRecordingTest", dev);
  std::lock_guard lock(world().mu);
  if (!contains(world().mics, dev)) return kRtcInvalidArgument;
  recordingTest = true;
  return kRtcOk;
}

int SimAudioDevices::stopRecordingTest() {
  if (int r; e_.programmed("audio.stopRecordingTest", &r)) return r;
  recordCall(e_.id, "audio.stopRecordingTest");
  std::lock_guard lock(world().mu);
  return std::exchange(recordingTest, false) ? kRtcOk : kRtcNotFound;
}

// Levels of the simulated sound: a steady tone while a test runs, silence otherwise.
int SimAudioDevices::getPlayoutLevel(int* level) {
  std::lock_guard lock(world().mu);
  const int v = playoutTest && !speakerMuted ? 12000 : 0;
  if (level) *level = v;
  return v;
}

int SimAudioDevices::getRecordingLevel(int* level) {
  std::lock_guard lock(world().mu);
  const int v = (recordingTest || (e_.audioOn && !e_.audioMuted)) && !micMuted ? 9000 : 0;
  if (level) *level = v;
  return v;
}

int SimAudioDevices::mutePlayoutDevice(bool mute) {
  if (int r; e_.programmed("audio.mutePlayoutDevice", &r)) return r;
  recordCall(e_.id, "audio.mutePlayoutDevice", std::to_string(mute));
  std::lock_guard lock(world().mu);
  speakerMuted = mute;
  return kRtcOk;
}

// Video devices.

void SimVideoDevices::enumCaptureDevices(DeviceEnumCallback cb, void* ctx) {
  std::vector<sim::Device> list;
  {
    std::lock_guard lock(world().mu);
    list = world().cameras;
  }
  enumerateDevices(list, cb, ctx);
}

void SimVideoDevices::getCurrentCaptureDevice(char buf[kDeviceIdSize]) {
  std::lock_guard lock(world().mu);
  std::string dev = e_.localStreams[0].device;
  if (dev.empty() && !world().cameras.empty()) dev = world().cameras.front().id;
  copyId(buf, dev);
}

int SimVideoDevices::startPreview(const char id[kDeviceIdSize], RtcRenderSink* sink, int profileType) {
  const std::string dev = idText(id);
  if (int r; e_.programmed("video.startPreview", &r)) return r;
  recordCall(e_.id, "video.startPreview", dev + ", profile=" + std::to_string(profileType));
  if (!sink) return kRtcInvalidArgument;
  RtcRenderSink* old = nullptr;
  {
    std::lock_guard lock(world().mu);
    if (!e_.knownCamera(dev)) return kRtcInvalidArgument;
    if (world().occupiedCameras.count(dev)) return kRtcCameraStartFailed;
    Preview& p = e_.previews[dev];
    if (p.sink != sink) old = p.sink;
    p.sink = sink;
    p.profile = profileType;
  }
  if (old) e_.render.purge(old);
  return kRtcOk;
}

void SimVideoDevices::stopPreview(const char id[kDeviceIdSize]) {
  const std::string dev = idText(id);
  recordCall(e_.id, "video.stopPreview", dev);
  RtcRenderSink* sink = nullptr;
  {
    std::lock_guard lock(world().mu);
    auto it = e_.previews.find(dev);
    if (it == e_.previews.end()) return;
    sink = it->second.sink;
    e_.previews.erase(it);
  }
  e_.render.purge(sink);
}

// Render binding.

int SimRenderBinding::bind(uint64_t userId, int streamId, void* window, const VideoRenderOption* opt) {
  if (int r; e_.programmed("render.bind", &r)) return r;
  recordCall(e_.id, "render.bind",
             "userId=" + std::to_string(userId) + ", stream=" + std::to_string(streamId) +
                 (opt ? ", mode=" + std::to_string(opt->renderMode) + ", mirror=" + std::to_string(opt->mirror) : ""));
  if (!window) return kRtcInvalidArgument;
  std::lock_guard lock(world().mu);
  bindings[{userId, streamId > 0 ? streamId : 0, window}] = opt ? *opt : VideoRenderOption{0, false};
  return kRtcOk;
}

int SimRenderBinding::unbind(uint64_t userId, int streamId, void* window) {
  if (int r; e_.programmed("render.unbind", &r)) return r;
  recordCall(e_.id, "render.unbind", "userId=" + std::to_string(userId) + ", stream=" + std::to_string(streamId));
  std::lock_guard lock(world().mu);
  return bindings.erase({userId, streamId > 0 ? streamId : 0, window}) ? kRtcOk : kRtcNotFound;
}

void SimRenderBinding::paint(const RenderJob& job) {
  if (job.tag.streamId < 0) return;  // shares are not bound
  std::lock_guard lock(world().mu);
  for (auto it = bindings.lower_bound({job.tag.userId, job.tag.streamId, nullptr});
       it != bindings.end() && std::get<0>(it->first) == job.tag.userId && std::get<1>(it->first) == job.tag.streamId;
       ++it) {
    auto& s = world().surfaces[reinterpret_cast<intptr_t>(std::get<2>(it->first))];
    s.lastTag = job.tag;
    s.width = job.desc.width;
    s.height = job.desc.height;
    ++s.frames;
  }
}

// Screen sources.

void SimScreenSource::setFilterSelfApp(bool f) {
  recordCall(e_.id, "screen.setFilterSelfApp", std::to_string(f));
  std::lock_guard lock(world().mu);
  filterSelf = f;
}

void SimScreenSource::setFilterWindows(bool f) {
  recordCall(e_.id, "screen.setFilterWindows", std::to_string(f));
  std::lock_guard lock(world().mu);
  filterWindows = f;
}

void SimScreenSource::setControllerFlag(bool f) {
  recordCall(e_.id, "screen.setControllerFlag", std::to_string(f));
  std::lock_guard lock(world().mu);
  controllerFlag = f;
}

int SimScreenSource::setSource(intptr_t id, int type) {
  if (int r; e_.programmed("screen.setSource", &r)) return r;
  recordCall(e_.id, "screen.setSource", "id=" + std::to_string(id) + ", type=" + std::to_string(type));
  if (capturing()) return setCapturedSource(id, type);
  std::lock_guard lock(world().mu);
  const auto& s = world().sources;
  const std::vector<std::pair<intptr_t, std::string>>* list =
      type == kScreenSourceDisplay ? &s.displays
      : type == kScreenSourceApplication ? &s.applications
      : type == kScreenSourceWindow ? &s.windows
                                    : nullptr;
  if (!list || std::none_of(list->begin(), list->end(), [&](const auto& e) { return e.first == id; }))
    return kRtcInvalidArgument;
  sourceId = id;
  sourceType = type;
  return kRtcOk;
}

void SimScreenSource::enumerate(const std::vector<std::pair<intptr_t, std::string>> sim::ScreenSources::*list,
                                ScreenSourceEnumCallback cb, void* ctx) {
  std::vector<std::pair<intptr_t, std::string>> items;
  if (capturing()) {
    items = desktopSources(list == &sim::ScreenSources::displays       ? List::Displays
                           : list == &sim::ScreenSources::applications ? List::Applications
                                                                       : List::Windows);
  } else {
    std::lock_guard lock(world().mu);
    items = world().sources.*list;
  }
  if (!cb) return;
  for (const auto& [id, name] : items)
    if (!cb(ctx, id, name.c_str())) break;
}

void SimScreenSource::enumDisplays(ScreenSourceEnumCallback cb, void* ctx) { enumerate(&sim::ScreenSources::displays, cb, ctx); }
void SimScreenSource::enumApplications(ScreenSourceEnumCallback cb, void* ctx) { enumerate(&sim::ScreenSources::applications, cb, ctx); }
void SimScreenSource::enumWindows(ScreenSourceEnumCallback cb, void* ctx) { enumerate(&sim::ScreenSources::windows, cb, ctx); }

int SimScreenSource::addWindow(intptr_t window) {
  if (int r; e_.programmed("screen.addWindow", &r)) return r;
  recordCall(e_.id, "screen.addWindow", std::to_string(window));
  if (!window) return kRtcInvalidArgument;
  {
    std::lock_guard lock(world().mu);
    registered.insert(window);
  }
  refreshCapturedSource();
  return kRtcOk;
}

int SimScreenSource::removeWindow(intptr_t window) {
  if (int r; e_.programmed("screen.removeWindow", &r)) return r;
  recordCall(e_.id, "screen.removeWindow", std::to_string(window));
  {
    std::lock_guard lock(world().mu);
    if (!registered.erase(window)) return kRtcNotFound;
  }
  refreshCapturedSource();
  return kRtcOk;
}

// Stream manager.

int SimStreams::createCaptureStream(const char* deviceId, int* streamId) {
  int r;
  if (e_.programmed("streamManager.createCaptureStream", &r)) return r;
  recordCall(e_.id, "streamManager.createCaptureStream", safeText(deviceId));
  if (!deviceId || !streamId) return kRtcInvalidArgument;
  std::lock_guard lock(world().mu);
  if (!e_.initialized) return kRtcNotInitialized;
  if (!e_.knownCamera(deviceId)) return kRtcInvalidArgument;
  const int id = e_.nextStreamId++;
  e_.localStreams[id].device = deviceId;
  *streamId = id;
  return kRtcOk;
}

int SimStreams::setCaptureDevice(int streamId, const char* deviceId) {
  if (streamId <= 0) return kRtcInvalidArgument;
  return e_.setDevice(streamId, deviceId, "streamManager.setCaptureDevice");
}

int SimStreams::getCaptureDevice(int streamId, char buf[kDeviceIdSize]) {
  if (streamId <= 0) return kRtcInvalidArgument;
  return e_.getDevice(streamId, buf);
}

int SimStreams::startStream(int streamId, void* view, const VideoProfile* profile) {
  if (streamId <= 0) return kRtcInvalidArgument;
  return e_.startStream(streamId, view, profile, "streamManager.startStream");
}

int SimStreams::stopStream(int streamId) {
  if (streamId <= 0) return kRtcInvalidArgument;
  return e_.stopStream(streamId, "streamManager.stopStream");
}

int SimStreams::subscribe(uint64_t userId, int streamId, void* target, int profileType) {
  if (streamId <= 0) return kRtcInvalidArgument;
  return e_.subscribeTo(userId, streamId, target, profileType, "streamManager.subscribe");
}

int SimStreams::unsubscribe(uint64_t userId, int streamId) {
  if (streamId <= 0) return kRtcInvalidArgument;
  return e_.unsubscribeFrom(userId, streamId, "streamManager.unsubscribe");
}

// Whiteboard engine.

int SimWhiteboardEngine::selectOwner(const char* ownerUserId) {
  const std::string text = safeText(ownerUserId);
  if (int r; e_.programmed("whiteboardEngine.selectOwner", &r)) return r;
  recordCall(e_.id, "whiteboardEngine.selectOwner", text);
  if (text.empty() || text.size() > 20 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return kRtcInvalidArgument;
  std::lock_guard lock(world().mu);
  e_.whiteboard.owner = text;
  return kRtcOk;
}

RtcWhiteboard* SimWhiteboardEngine::getWhiteboard() { return &e_.whiteboard; }

// Whiteboard.

void SimWhiteboard::emit(std::function<void(Callback&)> ev) {
  e_.loop.post([this, ev = std::move(ev)] {
    std::lock_guard lock(cbMu_);
    if (cb_) ev(*cb_);
  });
}

int SimWhiteboard::setCallback(Callback* cb) {
  recordCall(e_.id, "whiteboard.setCallback", cb ? "set" : "none");
  std::lock_guard lock(cbMu_);
  cb_ = cb;
  return kRtcOk;
}

int SimWhiteboard::simple(const char* op, std::string args) {
  const std::string name = std::string("whiteboard.") + op;
  if (int r; e_.programmed(name, &r)) return r;
  recordCall(e_.id, name, std::move(args));
  return kRtcOk;
}

int SimWhiteboard::setRoleType(int newRole) {
  if (int r = simple("setRoleType", std::to_string(newRole)); r != kRtcOk) return r;
  if (newRole < kWhiteboardRoleOwner || newRole > kWhiteboardRoleViewer) return kRtcInvalidArgument;
  {
    std::lock_guard lock(world().mu);
    if (role == newRole) return kRtcOk;
    role = newRole;
  }
  emit([newRole](Callback& cb) { cb.onRoleTypeChanged(newRole); });
  return kRtcOk;
}

// The render window is a real child of the given window, made on the calling thread (its owner
// thread, as the engine's own window would be) and reported later on the event thread.
int SimWhiteboard::open(intptr_t parentWindow) {
  if (int r = simple("open", std::to_string(parentWindow)); r != kRtcOk) return r;
  {
    std::lock_guard lock(world().mu);
    if (window) return kRtcOk;
  }
  HWND parent = reinterpret_cast<HWND>(parentWindow);
  if (!parent || !::IsWindow(parent)) return kRtcInvalidArgument;
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.lpszClassName = kRenderWindowClass;
    return ::RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  RECT rc{};
  ::GetClientRect(parent, &rc);
  HWND created = ::CreateWindowExW(0, kRenderWindowClass, L"whiteboard render", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                   0, 0, rc.right - rc.left, rc.bottom - rc.top, parent, nullptr, nullptr, nullptr);
  if (!created) return kRtcFailed;
  const intptr_t w = reinterpret_cast<intptr_t>(created);
  {
    std::lock_guard lock(world().mu);
    window = w;
  }
  const auto id = static_cast<int32_t>(w);
  emit([id](Callback& cb) { cb.onRenderWindowCreated(id); });
  return kRtcOk;
}

int SimWhiteboard::close() {
  if (int r = simple("close", {}); r != kRtcOk) return r;
  intptr_t w;
  {
    std::lock_guard lock(world().mu);
    w = std::exchange(window, 0);
  }
  if (w && ::IsWindow(reinterpret_cast<HWND>(w))) ::DestroyWindow(reinterpret_cast<HWND>(w));
  if (const auto id = static_cast<int32_t>(w)) emit([id](Callback& cb) { cb.onRenderWindowDestroyed(id); });
  return kRtcOk;
}

int32_t SimWhiteboard::getToolType() {
  std::lock_guard lock(world().mu);
  return tool;
}

int32_t SimWhiteboard::getCurrentPageNumber() {
  std::lock_guard lock(world().mu);
  return page;
}

int32_t SimWhiteboard::getTotalPageCount() {
  std::lock_guard lock(world().mu);
  Room* r = e_.roomLocked();
  return r ? r->pages : 1;
}

float SimWhiteboard::getZoomScale() {
  std::lock_guard lock(world().mu);
  return zoom;
}

int SimWhiteboard::setZoomScale(float scale) {
  if (int r = simple("setZoomScale", std::to_string(scale)); r != kRtcOk) return r;
  if (!std::isfinite(scale)) return kRtcInvalidArgument;
  float z;
  std::lock_guard lock(world().mu);
  z = std::clamp(scale, kMinZoom, kMaxZoom);
  // The owner's view is the board's: every member's whiteboard follows its zoom.
  Room* r = role == kWhiteboardRoleOwner ? e_.roomLocked() : nullptr;
  if (r) {
    for (auto& [memberId, m] : r->members) {
      SimWhiteboard& board = m.engine->whiteboard;
      if (board.zoom == z) continue;
      board.zoom = z;
      board.emit([z](Callback& cb) { cb.onZoomScaleChanged(z); });
    }
    if (zoom != z) {  // not in the room's member list (yet)
      zoom = z;
      emit([z](Callback& cb) { cb.onZoomScaleChanged(z); });
    }
    return kRtcOk;
  }
  if (z == zoom) return kRtcOk;
  zoom = z;
  emit([z](Callback& cb) { cb.onZoomScaleChanged(z); });
  return kRtcOk;
}

int SimWhiteboard::setBackgroundImage(const char* p) { return simple("setBackgroundImage", safeText(p)); }
int SimWhiteboard::setBackgroundImageScaling(int mode) { return simple("setBackgroundImageScaling", std::to_string(mode)); }

int SimWhiteboard::setToolType(int t) {
  if (int r = simple("setToolType", std::to_string(t)); r != kRtcOk) return r;
  std::lock_guard lock(world().mu);
  tool = t;
  return kRtcOk;
}

int SimWhiteboard::setLineWidth(int32_t w) { return simple("setLineWidth", std::to_string(w)); }
int SimWhiteboard::setFillType(int t) { return simple("setFillType", std::to_string(t)); }

int SimWhiteboard::setFillColor(WhiteboardColor c) {
  return simple("setFillColor", std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a));
}

int SimWhiteboard::setStrokeColor(WhiteboardColor c) {
  return simple("setStrokeColor", std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a));
}

int SimWhiteboard::setFontStyle(int32_t s) { return simple("setFontStyle", std::to_string(s)); }
int SimWhiteboard::setFontSize(int32_t s) { return simple("setFontSize", std::to_string(s)); }

int SimWhiteboard::addStamp(WhiteboardStamp s) {
  return simple("addStamp", safeText(s.stampId) + ", " + safeText(s.imagePath) + ", " + std::to_string(s.flag));
}

int SimWhiteboard::setStamp(const char* s) { return simple("setStamp", safeText(s)); }
int SimWhiteboard::undo() { return simple("undo", {}); }
int SimWhiteboard::redo() { return simple("redo", {}); }

int SimWhiteboard::nextPage() {
  if (int r = simple("nextPage", {}); r != kRtcOk) return r;
  int cur, total;
  {
    std::lock_guard lock(world().mu);
    Room* r = e_.roomLocked();
    total = r ? r->pages : 1;
    if (page >= total) return kRtcOk;
    cur = ++page;
  }
  emit([cur, total](Callback& cb) { cb.onPageNumberChanged(cur, total); });
  return kRtcOk;
}

int SimWhiteboard::prevPage() {
  if (int r = simple("prevPage", {}); r != kRtcOk) return r;
  int cur, total;
  {
    std::lock_guard lock(world().mu);
    Room* r = e_.roomLocked();
    total = r ? r->pages : 1;
    if (page <= 1) return kRtcOk;
    cur = --page;
  }
  emit([cur, total](Callback& cb) { cb.onPageNumberChanged(cur, total); });
  return kRtcOk;
}

// Pages belong to the room's board: every member's whiteboard hears of a change.
int SimWhiteboard::addPage(int count) {
  if (int r = simple("addPage", std::to_string(count)); r != kRtcOk) return r;
  if (count <= 0) return kRtcInvalidArgument;
  std::lock_guard lock(world().mu);
  Room* r = e_.roomLocked();
  if (!r) return kRtcNotJoined;
  if (count > std::numeric_limits<int>::max() - r->pages) return kRtcInvalidArgument;  // no count holds them
  r->pages += count;
  const int total = r->pages;
  // The board turns to the added page for every member.
  for (auto& [memberId, m] : r->members) {
    m.engine->whiteboard.page = total;
    m.engine->whiteboard.emit([total](Callback& cb) { cb.onPageNumberChanged(total, total); });
  }
  return kRtcOk;
}

int SimWhiteboard::removePage(int pageNumber, int flag) {
  if (int r = simple("removePage", std::to_string(pageNumber) + "," + std::to_string(flag)); r != kRtcOk) return r;
  std::lock_guard lock(world().mu);
  Room* r = e_.roomLocked();
  if (!r) return kRtcNotJoined;
  if (r->pages <= 1 || pageNumber < 1 || pageNumber > r->pages) return kRtcInvalidArgument;
  const int total = --r->pages;
  for (auto& [memberId, m] : r->members) {
    int& cur = m.engine->whiteboard.page;
    cur = std::min(cur, total);
    const int shown = cur;
    m.engine->whiteboard.emit([shown, total](Callback& cb) { cb.onPageNumberChanged(shown, total); });
  }
  return kRtcOk;
}

int SimWhiteboard::addImageFile(const char* p) { return simple("addImageFile", safeText(p)); }
int SimWhiteboard::addAudioFile(const char* p) { return simple("addAudioFile", safeText(p)); }
int SimWhiteboard::addVideoFile(const char* p) { return simple("addVideoFile", safeText(p)); }

int SimWhiteboard::clearContents(bool currentPage, int kind) {
  return simple("clearContents", std::to_string(currentPage) + "," + std::to_string(kind));
}

int SimWhiteboard::clearUserContents(uint64_t userId, bool currentPage, int kind) {
  return simple("clearUserContents", std::to_string(userId) + "," + std::to_string(currentPage) + "," + std::to_string(kind));
}

// Writes a small grey picture of the board (PGM) into the folder, later, on the event thread.
int SimWhiteboard::snapshot(int mode, const char* folder) {
  if (int r = simple("snapshot", std::to_string(mode) + ", " + safeText(folder)); r != kRtcOk) return r;
  if (!folder || !*folder) return kRtcInvalidArgument;
  int n;
  {
    std::lock_guard lock(world().mu);
    n = ++snapshots;
  }
  const std::filesystem::path path =
      std::filesystem::path(folder) / ("whiteboard_" + std::to_string(e_.id) + "_" + std::to_string(n) + ".pgm");
  emit([path](Callback& cb) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n16 9\n255\n" << std::string(16 * 9, '\xF0');
    out.close();
    if (out)
      cb.onSnapshotComplete(0, path.c_str());
    else
      cb.onSnapshotComplete(kRtcFailed, "");
  });
  return kRtcOk;
}

int SimWhiteboard::setCanvasSize(WhiteboardCanvasSize s) {
  return simple("setCanvasSize", std::to_string(s.width) + "x" + std::to_string(s.height) + "," + std::to_string(s.flag));
}

// The value's bytes are logged in hex (at most 64).
int SimWhiteboard::setOption(int optionId, const void* value, int size) {
  std::string bytes;
  if (value && size > 0) {
    static const char* hex = "0123456789abcdef";
    const auto* p = static_cast<const uint8_t*>(value);
    for (int i = 0; i < std::min(size, 64); ++i) bytes += {hex[p[i] >> 4], hex[p[i] & 15]};
  }
  if (int r = simple("setOption", "id=" + std::to_string(optionId) + ", size=" + std::to_string(size) + ", value=" + bytes);
      r != kRtcOk)
    return r;
  return value && size > 0 ? kRtcOk : kRtcInvalidArgument;
}

}  // namespace orvortc::simimpl
