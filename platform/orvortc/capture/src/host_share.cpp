#include "orvortc_capture/host_share.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "frame_planes.h"
#include "jix/ipc/records.h"
#include "jix/ipc/screen_share_client.h"
#include "voz/trace.h"

namespace orvortc::capture {
namespace {

using jix::ipc::readField;

// Commands and frames go to the DPI-aware host of the pair (slot 0, the large frame slots).
constexpr bool kHq = true;
constexpr int32_t kShareTypeScreen = 1, kShareTypeApplication = 2, kShareTypeWindow = 3;

void shareLog(int level, const std::string& text) {
  if (voz::traceEnabled(level)) voz::trace(level, "[rtc capture] " + text);
}

int32_t handle32(intptr_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uintptr_t>(v))); }

std::vector<int32_t> handles32(const std::vector<intptr_t>& list) {
  std::vector<int32_t> out;
  out.reserve(list.size());
  for (intptr_t v : list) out.push_back(handle32(v));
  return out;
}

int32_t shareType(const Source& s, const Options& o) {
  if (s.kind == kSourceScreen) return kShareTypeScreen;
  if (s.kind == kSourceWindow && o.singleWindow) return kShareTypeWindow;
  return kShareTypeApplication;
}

// A window source outside single-window mode shares the application that owns it.
int32_t processOf(const Source& s) {
  if (s.kind == kSourceApplication) return static_cast<int32_t>(s.id);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(reinterpret_cast<HWND>(s.id), &pid);
  return static_cast<int32_t>(pid);
}

struct State {
  mutable std::mutex mu;  // the handlers and the share's source
  Handlers handlers;
  Source source;
  Options options;
  std::atomic<bool> sharing{false};
  std::atomic<bool> ended{false};  // the host in use died: its death was told once
};

State& S() {
  static State* s = new State();  // used until exit by the hosts' threads
  return *s;
}

Handlers handlersNow() {
  std::lock_guard lock(S().mu);
  return S().handlers;
}

void region(int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) x = y = w = h = 0;
  if (auto hs = handlersNow(); hs.region) hs.region(x, y, w, h);
}

void onEvent(jix::ipc::Event& e, bool hq) {
  switch (e.type) {
    case jix::ipc::kEvtIpcHostDied:
      shareLog(1, "HostShare::onEvent, host died, hq=" + std::to_string(hq ? 1 : 0));
      if (hq != kHq || !S().sharing.load() || S().ended.exchange(true)) return;
      if (auto hs = handlersNow(); hs.died) hs.died();
      return;
    case jix::ipc::kEvtCaptureStateChanged:
      if (auto hs = handlersNow(); hs.state) hs.state(readField<int32_t>(&e, 8), readField<int32_t>(&e, 12));
      return;
    case jix::ipc::kEvtCaptureDisplayChanged:
      region(readField<int32_t>(&e, 16), readField<int32_t>(&e, 20), readField<int32_t>(&e, 24),
             readField<int32_t>(&e, 28));
      return;
    case jix::ipc::kEvtCapturePositionChanged:
      region(readField<int32_t>(&e, 8), readField<int32_t>(&e, 12), readField<int32_t>(&e, 16),
             readField<int32_t>(&e, 20));
      return;
    case jix::ipc::kEvtCaptureRectsChanged: {
      // The bounds of the captured windows; none: nothing captured.
      const auto rects = jix::ipc::readRectsEvent(e);
      if (rects.empty()) return region(0, 0, 0, 0);
      int l = rects[0].left, t = rects[0].top, r = rects[0].right, b = rects[0].bottom;
      for (const auto& rc : rects) {
        l = std::min(l, rc.left), t = std::min(t, rc.top);
        r = std::max(r, rc.right), b = std::max(b, rc.bottom);
      }
      return region(l, t, r - l, b - t);
    }
    default:
      return;
  }
}

void onFrame(jix::ipc::FrameBase& f) {
  Frame frame;
  if (!framePlanes(f, frame)) return;
  std::lock_guard lock(S().mu);
  if (S().handlers.frame) S().handlers.frame(frame);
}

void fillSource(const Source& s, const Options& o, jix::ipc::SourceRecord& r) {
  r.reset = 1;
  r.displayId = s.kind == kSourceScreen ? int64_t{handle32(s.id)} : int64_t{-1};
  const int32_t type = shareType(s, o);
  if (type == kShareTypeWindow) r.lists[0] = {handle32(s.id)};
  r.lists[1] = handles32(o.unsharedWindows);
  if (type == kShareTypeApplication) r.lists[2] = {processOf(s)};
  r.lists[3] = o.unsharedProcesses;
}

}  // namespace

HostShare& HostShare::instance() {
  static HostShare share;
  return share;
}

bool HostShare::start(const Source& source, const Options& options, Handlers handlers) {
  stop();
  ScreenShareClient& client = ScreenShareClient::instance();
  if (!client.start(true)) {
    shareLog(1, "HostShare::start, the capture hosts did not start");
    return false;
  }
  {
    std::lock_guard lock(S().mu);
    S().handlers = std::move(handlers);
    S().source = source;
    S().options = options;
  }
  S().ended.store(false);
  S().sharing.store(true);
  client.setEventHandler(onEvent);
  client.setFrameHandler(onFrame);

  jix::ipc::StartRecord r;
  r.shareType = shareType(source, options);
  r.capturerType = 0;
  r.filterWindows = options.filterWindows ? 1 : 0;
  r.fps = options.fps;
  r.maxWidth = options.maxWidth;
  r.maxHeight = options.maxHeight;
  r.systemDpi = 96;
  if (source.kind == kSourceScreen) r.displayId = handle32(source.id);
  if (r.shareType == kShareTypeWindow) r.lists[0] = {handle32(source.id)};
  r.lists[1] = handles32(options.unsharedWindows);
  if (r.shareType == kShareTypeApplication) r.lists[2] = {processOf(source)};
  r.lists[3] = options.unsharedProcesses;
  jix::ipc::Command cmd{};
  jix::ipc::writeStartRecord(r, cmd);
  if (!client.sendStartShare(kHq, "", cmd)) {
    shareLog(1, "HostShare::start, the start record was not taken");
    stop();
    return false;
  }
  shareLog(3, "HostShare::start, kind=" + std::to_string(source.kind) + ", type=" + std::to_string(r.shareType) +
                  ", host=" + std::to_string(hostProcessId()));
  return true;
}

bool HostShare::update(const Source& source, const Options& options) {
  if (!S().sharing.load()) return false;
  {
    std::lock_guard lock(S().mu);
    S().source = source;
    S().options = options;
  }
  jix::ipc::SourceRecord r;
  fillSource(source, options, r);
  jix::ipc::Command cmd{};
  jix::ipc::writeSourceRecord(r, cmd);
  return ScreenShareClient::instance().sendUpdateSourceConfig(kHq, "", cmd);
}

bool HostShare::pause() { return S().sharing.load() && ScreenShareClient::instance().sendPauseShare(kHq, ""); }
bool HostShare::resume() { return S().sharing.load() && ScreenShareClient::instance().sendResumeShare(kHq, ""); }

bool HostShare::setRate(int fps, int maxWidth, int maxHeight) {
  if (!S().sharing.load()) return false;
  ScreenShareClient& client = ScreenShareClient::instance();
  return client.sendSetFps(kHq, "", fps) && client.sendSetMaxCaptureSize(kHq, "", maxWidth, maxHeight);
}

void HostShare::stop() {
  ScreenShareClient& client = ScreenShareClient::instance();
  if (S().sharing.exchange(false) && !S().ended.load()) (void)client.sendStopShare(kHq, "");
  // Removing the handlers waits for calls in progress; ending the hosts joins their readers.
  client.setFrameHandler(nullptr);
  client.setEventHandler(nullptr);
  client.stop();
  std::lock_guard lock(S().mu);
  S().handlers = {};
}

bool HostShare::sharing() const { return S().sharing.load() && !S().ended.load(); }

int HostShare::hostProcessId() const {
  const IpcHostAgent& a = ScreenShareClient::instance().agent(kHq);
  return a.idle() ? 0 : static_cast<int>(a.hostProcessId());
}

std::vector<int> HostShare::hostProcessIds() const {
  std::vector<int> out;
  for (bool hq : {true, false}) {
    const IpcHostAgent& a = ScreenShareClient::instance().agent(hq);
    out.push_back(a.idle() ? 0 : static_cast<int>(a.hostProcessId()));
  }
  return out;
}

}  // namespace orvortc::capture
