#include "orvortc_capture/host_share.h"

#include <libyuv/convert.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "jix/capture_host_parent.h"
#include "jix/capture_options.h"
#include "jix/capturer_factory.h"
#include "jix/driver_profile.h"
#include "jix/host_helpers.h"
#include "jix/ipc/screen_share_client.h"
#include "jix/screen_capture_engine.h"
#include "jix/screen_capturer_dxgi.h"
#include "jix/screen_capturer_gdi.h"
#include "jix/screen_capturer_ipc.h"
#include "jix/velt_window_capturer.h"
#include "jix/window_manager.h"
#include "orvortc_capture/frame_planes.h"
#include "voz/trace.h"

namespace orvortc::capture {
namespace {

// The delegating capturer sends to the DPI-aware host of the pair (slot 0) while the content type
// is 0, which the engine never changes here.
constexpr bool kHq = true;

void shareLog(int level, const std::string& text) {
  if (voz::traceEnabled(level)) voz::trace(level, "[rtc capture] " + text);
}

HWND window(intptr_t v) { return reinterpret_cast<HWND>(v); }

int32_t handle32(intptr_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uintptr_t>(v))); }

int32_t shareType(const Source& s, const Options& o) {
  if (s.kind == kSourceScreen) return jix::kShareScreen;
  if (s.kind == kSourceWindow && o.singleWindow) return jix::kShareWindow;
  return jix::kShareApp;
}

// A window source outside single-window mode shares the application that owns it.
int32_t processOf(const Source& s) {
  if (s.kind == kSourceApplication) return static_cast<int32_t>(s.id);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window(s.id), &pid);
  return static_cast<int32_t>(pid);
}

template <typename T>
void setOpt(jix::ScreenCaptureEngine& e, int option, T value) {
  (void)e.setOption(option, &value, static_cast<int>(sizeof value));
}

// The engine's source: what is shared and what is kept out (a configuration batch or a fresh
// engine before its start).
void addSource(jix::ScreenCaptureEngine& e, const Source& s, const Options& o) {
  switch (shareType(s, o)) {
    case jix::kShareScreen:
      e.setSharedDisplay(handle32(s.id));
      break;
    case jix::kShareWindow:
      e.addSharedWindow(window(s.id));
      break;
    default:
      e.addSharedApp(processOf(s));
      break;
  }
  for (intptr_t w : o.unsharedWindows) e.addUnsharedWindow(window(w));
  for (int32_t p : o.unsharedProcesses) e.addUnsharedApp(p);
}

const char* kindName(int kind) {
  switch (kind) {
    case jix::kCapturerGdi: return "GDI";
    case jix::kCapturerDxgi: return "desktop duplication";
    case jix::kCapturerWgc: return "window capture";
    case jix::kCapturerMagnifier: return "magnifier";
    default: return "unknown";
  }
}

struct State;
State& S();

// The engine's client: frames from its capturer thread, the rest from the capture library's
// callback loop.
class Client final : public jix::ScreenCaptureEngine::Callback {
 public:
  void onCaptureStateChanged(int32_t state, int32_t reason) override;
  void onCaptureEvent(int32_t type, int32_t param, intptr_t data) override;
  void onCaptureDisplayChanged(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  void onCaptureWindowsChanged(const void* records, int32_t count) override;
  void onCapturePositionChanged(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  void onCaptureFrame(const jix::FrameData& frame, int64_t captureTimeMs, jix::Rect rect) override;
};

struct State {
  std::mutex mu;  // the handlers and the kind
  Handlers handlers;
  Client client;
  std::unique_ptr<jix::ScreenCaptureEngine> engine;  // start, update and stop's thread only
  std::atomic<bool> sharing{false};
  std::atomic<bool> ended{false};  // the host in use died: its death was told once
  bool paused = false;             // start, update and stop's thread only
  int askedKind = -1;                   // the kind the running engine was asked for
  int kind = -1;                        // the kind of the capturer the factory made last
  const char* capturer = "";            // the class the capture library's factory made last
  uint64_t hostFramesAtStart = 0;
  std::atomic<bool> throughHosts{false};
  std::vector<uint8_t> i420;  // frames that did not come as I420, converted (capturer thread)
};

State& S() {
  static State* s = new State();  // used until exit by the engine's threads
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

void Client::onCaptureStateChanged(int32_t state, int32_t reason) {
  if (auto hs = handlersNow(); hs.state) hs.state(state, reason);
}

void Client::onCaptureEvent(int32_t type, int32_t, intptr_t) {
  // The delegating capturer reports its host's death at every capture after it.
  if (type != jix::HOST_CRASH_EVENT) return;
  shareLog(1, "HostShare, the capture host died");
  if (!S().sharing.load() || S().ended.exchange(true)) return;
  if (auto hs = handlersNow(); hs.died) hs.died();
}

void Client::onCaptureDisplayChanged(int32_t, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  region(left, top, right - left, bottom - top);
}

void Client::onCapturePositionChanged(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  region(left, top, right - left, bottom - top);
}

// The bounds of the captured windows; none: nothing captured.
void Client::onCaptureWindowsChanged(const void* records, int32_t count) {
  if (records == nullptr || count <= 0) return region(0, 0, 0, 0);
  const auto* r = static_cast<const jix::WindowRecord*>(records);
  int l = r[0].left, t = r[0].top, rt = r[0].right, b = r[0].bottom;
  for (int32_t i = 1; i < count; ++i) {
    l = std::min(l, r[i].left), t = std::min(t, r[i].top);
    rt = std::max(rt, r[i].right), b = std::max(b, r[i].bottom);
  }
  region(l, t, rt - l, b - t);
}

// I420 as the hosts send it, or 32-bit rows bottom-up from a capturer of this process.
void Client::onCaptureFrame(const jix::FrameData& data, int64_t captureTimeMs, jix::Rect rect) {
  const jix::FrameFormat& f = data.format;
  const uint8_t* base = data.buffer.readPos;
  const auto length = static_cast<int64_t>(data.buffer.length());
  Frame frame;
  if (f.type == 8) {
    if (!i420Planes(f, base, length, frame)) return;
  } else if (bgraFits(f, base, length)) {
    const int cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
    std::vector<uint8_t>& out = S().i420;
    out.resize(static_cast<std::size_t>(f.width) * f.height + 2 * static_cast<std::size_t>(cw) * ch);
    uint8_t* y = out.data();
    uint8_t* u = y + static_cast<std::size_t>(f.width) * f.height;
    uint8_t* v = u + static_cast<std::size_t>(cw) * ch;
    libyuv::ARGBToI420(base + f.offset[0], f.stride[0], y, f.width, u, cw, v, cw, f.width, -f.height);
    frame.width = f.width;
    frame.height = f.height;
    frame.plane[0] = y, frame.plane[1] = u, frame.plane[2] = v;
    frame.stride[0] = f.width, frame.stride[1] = frame.stride[2] = cw;
  } else {
    return;
  }
  frame.left = rect.left, frame.top = rect.top, frame.right = rect.right, frame.bottom = rect.bottom;
  frame.captureMs = captureTimeMs;
  if (!S().throughHosts.load() && ScreenShareClient::instance().framesHandedOver() > S().hostFramesAtStart)
    S().throughHosts.store(true);
  std::lock_guard lock(S().mu);
  if (S().handlers.frame) S().handlers.frame(frame);
}

// The factory's choice, recorded as it makes the capturer: its class and kind.
template <typename C>
void recordedCreator(jix::CapturerClass cls, const char* name, int kind) {
  jix::registerCapturerCreator(cls, [name, kind](std::shared_ptr<jix::ScreenContext> ctx) {
    auto made = std::shared_ptr<jix::ScreenCapturer>(std::make_shared<C>(std::move(ctx)));
    std::lock_guard lock(S().mu);
    S().capturer = name;
    S().kind = kind;
    return made;
  });
}

// The parent's side of the capture library, once per process: the engine's hooks to the pair of
// hosts, the delegating capturer (the magnifier kind) and the window capture it runs in the hosts'
// window modes; the GDI and desktop-duplication kinds capture in this process.
void installParent() {
  static std::once_flag once;
  std::call_once(once, [] {
    // This engine stands for one that captures in real time, as the hosts do in their own
    // processes; a test that steps this process's clock by hand steps its UI, not the capture.
    jix::followRealClock();
    jix::installCaptureHostParent();
    jix::installWindowCapture();
    recordedCreator<jix::ScreenCapturerIpc>(jix::CapturerClass::Ipc, "ScreenCapturerIpc", jix::kCapturerMagnifier);
    recordedCreator<jix::ScreenCapturerGdi>(jix::CapturerClass::GdiScreen, "ScreenCapturerGdi", jix::kCapturerGdi);
    recordedCreator<jix::WindowCapturerGdi>(jix::CapturerClass::GdiWindow, "WindowCapturerGdi", jix::kCapturerGdi);
    recordedCreator<jix::ScreenCapturerDxgi>(jix::CapturerClass::Dxgi, "ScreenCapturerDxgi", jix::kCapturerDxgi);
    jix::setDxgiSupportQuery(&::isDxgiSupported);
  });
}

// A window alone is the GDI kind's, whose window capturer captures it in this process; screens
// and applications take the kind asked for.
int kindFor(const Source& s, const Options& o) {
  return shareType(s, o) == jix::kShareWindow ? jix::kCapturerGdi : o.capturerKind;
}

// One capture engine per share (and per kind: another kind starts a new one).
bool startEngine(const Source& source, const Options& options) {
  installParent();
  if (!jix::initCaptureLibrary()) {
    shareLog(1, "HostShare::start, the capture library did not start");
    jix::uninitCaptureLibrary();
    return false;
  }
  const int kind = kindFor(source, options);
  const int32_t type = shareType(source, options);
  // The engine would start the pair at its first capture; started here, a failure is the start's.
  if (kind == jix::kCapturerMagnifier && !ScreenShareClient::instance().start(true)) {
    shareLog(1, "HostShare::start, the capture hosts did not start");
    jix::uninitCaptureLibrary();
    return false;
  }
  {
    std::lock_guard lock(S().mu);
    S().kind = kind;
    S().capturer = "";
  }
  S().askedKind = kind;
  S().throughHosts.store(false);
  S().hostFramesAtStart = ScreenShareClient::instance().framesHandedOver();

  auto engine = std::make_unique<jix::ScreenCaptureEngine>();
  jix::ScreenCaptureEngine& e = *engine;
  // Kind 3 captures through the pair of hosts; a host that dies ends the share (no other kind
  // takes over in this process).
  setOpt<uint8_t>(e, jix::options::ENABLE_IPC_CAPTURER, 1);
  setOpt<uint8_t>(e, jix::options::ENABLE_CAPTURER_FALLBACK, 0);
  // Unshared windows are left out of a screen; the engine keeps the kind asked for a screen only
  // with that filter on (without it a screen is the desktop duplication's).
  setOpt<uint8_t>(e, jix::options::ENABLE_FILTER_WINDOWS, options.filterWindows || type == jix::kShareScreen ? 1 : 0);
  // The magnifier captures in the host and sends its frames (on one monitor it renders through
  // the scaling callback), rather than announcing a window for this process to capture.
  setOpt<uint8_t>(e, jix::options::ENABLE_MAG_CAPTURE_ON_HOST, 1);
  // A window share of the GDI kind takes the window capturer, here and in a host (the start
  // record carries the option); the GDI capturers capture the window itself only in
  // single-window mode.
  setOpt<uint8_t>(e, jix::options::USE_NEW_GDI_WINDOW_CAP, 1);
  setOpt<uint8_t>(e, jix::options::ENABLE_SINGLE_WINDOW_MODE, type == jix::kShareWindow ? 1 : 0);
  e.setCaptureFps(options.fps);
  e.setMaxCaptureSize(options.maxWidth, options.maxHeight);
  e.setScreenCapturerType(kind);
  addSource(e, source, options);
  const int started = e.start(&S().client);
  if (started != 0) {
    shareLog(1, "HostShare::start, the capture engine did not start, result=" + std::to_string(started));
    engine.reset();
    ScreenShareClient::instance().stop();
    jix::uninitCaptureLibrary();
    return false;
  }
  // A share paused before its source changed kind stays paused on the new engine.
  if (S().paused) e.pause();
  S().engine = std::move(engine);
  shareLog(3, "HostShare::start, kind=" + std::to_string(source.kind) + ", type=" + std::to_string(type) +
                  ", capturer=" + std::to_string(kind) + ", host=" + std::to_string(HostShare::instance().hostProcessId()));
  return true;
}

void stopEngine() {
  // The engine's stop joins its capturer thread, waits for a client call in progress and ends
  // the pair of hosts.
  auto engine = std::move(S().engine);
  if (!engine) return;
  engine->stop();
  engine.reset();
  ScreenShareClient::instance().stop();
  jix::uninitCaptureLibrary();
}

}  // namespace

HostShare& HostShare::instance() {
  static HostShare share;
  return share;
}

bool HostShare::start(const Source& source, const Options& options, Handlers handlers) {
  stop();
  {
    std::lock_guard lock(S().mu);
    S().handlers = std::move(handlers);
  }
  S().ended.store(false);
  S().paused = false;
  S().sharing.store(true);
  if (startEngine(source, options)) return true;
  stop();
  return false;
}

bool HostShare::update(const Source& source, const Options& options) {
  if (!S().sharing.load() || S().ended.load()) return false;
  // Another kind: a new engine with the new source.
  if (!S().engine || kindFor(source, options) != S().askedKind) {
    stopEngine();
    return startEngine(source, options);
  }
  jix::ScreenCaptureEngine& e = *S().engine;
  e.beginConfiguration(true);
  addSource(e, source, options);
  return e.commitConfiguration() == 0;
}

bool HostShare::pause() {
  if (!S().sharing.load() || !S().engine || S().engine->pause() != 0) return false;
  S().paused = true;
  return true;
}

bool HostShare::resume() {
  if (!S().sharing.load() || !S().engine || S().engine->resume() != 0) return false;
  S().paused = false;
  return true;
}

bool HostShare::setRate(int fps, int maxWidth, int maxHeight) {
  if (!S().sharing.load() || !S().engine) return false;
  return S().engine->setCaptureFps(fps) == 0 && S().engine->setMaxCaptureSize(maxWidth, maxHeight) == 0;
}

void HostShare::stop() {
  S().sharing.store(false);
  stopEngine();
  std::lock_guard lock(S().mu);
  S().handlers = {};
}

bool HostShare::sharing() const { return S().sharing.load() && !S().ended.load(); }

Served HostShare::served() const {
  Served s;
  {
    std::lock_guard lock(S().mu);
    s.kind = S().kind;
    s.capturer = S().capturer;
  }
  s.kindName = kindName(s.kind);
  s.throughHosts = S().throughHosts.load();
  s.hostProcessId = hostProcessId();
  return s;
}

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
