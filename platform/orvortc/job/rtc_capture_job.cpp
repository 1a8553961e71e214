// The simulated engine capturing through the capture hosts: two members join a simulated room,
// one shares a fixture window (on a private Xvfb when no display is given) and then the screen,
// the other receives the frames; prints the capturer that served each share (the screen's frames
// come through the capture hosts to the delegating capturer), the host's process and command line,
// the time to the first frame at the other member, the rate and the sampled colours.
//
//   rtccapture [--seconds N] [--kind K]    N seconds of each share (default 2); K the capturer
//                                          kind of the screen share (default 3, the magnifier)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvortc/rtc_engine.h"
#include "orvortc/rtc_sim.h"
#include "qev/jobargs.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/xfixture.h"
#include "win32/x11.h"
#include <windows.h>

namespace sim = orvortc::sim;
using Clock = std::chrono::steady_clock;

namespace {

// The results; standard output itself carries the libraries' lines to standard error.
std::FILE* g_out = stdout;

struct Window {
  const char* id;
  const char* title;
  int x, y, w, h;
  uint32_t rgb;
};
constexpr Window kWindows[] = {{"red", "Red fixture", 80, 80, 360, 240, 0xE02020},
                               {"green", "Green fixture", 560, 160, 320, 260, 0x20C040}};
constexpr const Window& kShared = kWindows[1];

struct Handler : orvortc::IRtcEngineEventHandler {
  std::atomic<bool> joined{false};
  std::mutex mu;
  std::vector<std::string> events;
  void onConnectionStateChanged(int s) override { joined = joined || s == orvortc::kRtcConnected; }
  void onCaptureRegionChanged(int x, int y, int w, int h) override {
    char line[128];
    std::snprintf(line, sizeof line, "capture region %dx%d at (%d,%d)", w, h, x, y);
    add(line);
  }
  void onSharingCaptureStateChanged(int s, int r) override {
    static const char* const kStates[] = {"stopped", "capturing", "paused"};
    char line[160];
    std::snprintf(line, sizeof line, "capture state %d (%s), reason %d (%s)", s, s >= 0 && s <= 2 ? kStates[s] : "unknown",
                  r, r == 0 ? "none" : r == sim::kRtcCaptureHostDied ? "kRtcCaptureHostDied" : "unknown");
    add(line);
  }
  void add(const std::string& line) {
    std::lock_guard lock(mu);
    events.push_back(line);
  }
};

// The viewer's frames arrive in a sink: count, last frame, time of the first.
struct Sink : orvortc::RtcRenderSink {
  std::mutex mu;
  int frames = 0;
  Clock::time_point first;
  std::vector<uint8_t> last;
  orvortc::VideoFrameDesc desc{};
  int onRenderSetup(int32_t, int32_t) override { return 0; }
  int onRenderData(const uint8_t* data, int length, const orvortc::VideoFrameDesc* d) override {
    std::lock_guard lock(mu);
    if (frames++ == 0) first = Clock::now();
    last.assign(data, data + length);
    desc = *d;
    return 0;
  }
};

bool waitFor(const std::function<bool()>& cond, int seconds = 30) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

uint32_t rgbAt(const std::vector<uint8_t>& d, const orvortc::VideoFrameDesc& f, int x, int y) {
  auto at = [&](int p, int px, int py) -> int {
    const size_t i = static_cast<size_t>(f.offsets[p]) + static_cast<size_t>(py) * f.strides[p] + px;
    return i < d.size() ? d[i] : 0;
  };
  const double Y = 1.164 * (at(0, x, y) - 16), U = at(1, x / 2, y / 2) - 128, V = at(2, x / 2, y / 2) - 128;
  auto c = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)); };
  return c(Y + 1.596 * V) << 16 | c(Y - 0.813 * V - 0.391 * U) << 8 | c(Y + 2.018 * U);
}

bool near(uint32_t a, uint32_t b) {
  for (int s : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > 40) return false;
  return true;
}

// Samples of a window's place in the frame, which shows the screen from (left, top).
int goodSamples(const Window& w, Sink& sink, int left, int top) {
  std::lock_guard lock(sink.mu);
  int good = 0;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      good += near(rgbAt(sink.last, sink.desc, w.x + w.w * i / 4 - left, w.y + w.h * j / 4 - top), w.rgb);
  return good;
}

std::string programFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)).substr(0, std::string(buf, static_cast<size_t>(n)).rfind('/')) : ".";
}

HWND windowTitled(const char* title) {
  for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
    wchar_t buf[128] = {};
    GetWindowTextW(w, buf, 128);
    if (qev::text::toUtf8(buf) == title) return w;
  }
  return nullptr;
}

int fail(const char* what) {
  std::fprintf(g_out, "rtccapture: FAILED: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 2;
  int screenKind = 3;
  qev::jobargs::CommandLine cl("rtccapture",
                               "usage: rtccapture [--seconds N] [--kind K]\n"
                               "  One member of a simulated room shares a fixture window (the window\n"
                               "  capturer), then the screen; the other receives the frames.\n"
                               "  --seconds N   seconds of each share, 1 to 3600 (default 2)\n"
                               "  --kind K      capturer kind of the screen share: 0 GDI, 1 desktop\n"
                               "                duplication, 2 window capture, 3 magnifier through the\n"
                               "                capture hosts (default)\n"
                               "  Results go to standard output, log lines to standard error.\n");
  cl.number("--seconds", &seconds, 1, 3600, "seconds of each share").number("--kind", &screenKind, 0, 3, "a capturer kind");
  if (auto code = cl.parse(argc, argv)) return *code;
  g_out = qev::jobargs::TakeStdoutForResults();

  qev::testsupport::Xvfb xvfb;
  qev::testsupport::XFixture fixture;
  const char* given = std::getenv("DISPLAY");
  const bool own = given == nullptr || *given == 0;
  if (own) {
    if (!xvfb.start(1280, 720)) {
      std::fprintf(g_out, "rtccapture: no X server could start (%s): nothing to capture, the job is skipped\n", xvfb.why().c_str());
      return 0;
    }
    std::vector<std::string> specs;
    for (const auto& w : kWindows) {
      char spec[200];
      std::snprintf(spec, sizeof spec, "name=%s,title=%s,rect=%d,%d,%d,%d,color=%06X", w.id, w.title, w.x, w.y, w.w,
                    w.h, w.rgb);
      specs.push_back(spec);
    }
    if (!fixture.start(programFolder() + "/qev_xfixture", xvfb.display(), specs)) return fail(fixture.why().c_str());
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    std::fprintf(g_out, "rtccapture: private display %s with %zu fixture windows\n", xvfb.display().c_str(), specs.size());
  }
  if (!qev::win32::x11::useDisplay(std::getenv("DISPLAY"))) return fail("cannot open the display");
  struct CloseDisplay {
    ~CloseDisplay() { qev::win32::x11::closeDisplay(); }
  } closeDisplay;
  qev::win32::x11::sync();

  auto settings = sim::settings();
  settings.shareCapture = sim::ShareCapture::Hosts;
  settings.shareCapturerKind = screenKind;
  sim::configure(settings);
  Handler sharerEvents, viewerEvents;
  Sink sink;
  orvortc::RtcEngine* engines[2] = {orvortc::RtcEngine::create(), orvortc::RtcEngine::create()};
  const int sharerId = sim::lastEngineId() - 1;
  Handler* handlers[2] = {&sharerEvents, &viewerEvents};
  for (int i = 0; i < 2; ++i) {
    orvortc::RtcEngineConfig cfg;
    cfg.appId = "rtccapture";
    cfg.handler = handlers[i];
    orvortc::RtcJoinConfig join;
    join.userName = i == 0 ? "sharer" : "viewer";
    if (engines[i]->initialize(cfg) != 0 || engines[i]->joinChannel("token", "rtccapture", 7001 + i, 0, join) != 0)
      return fail("join");
  }
  if (!waitFor([&] { return sharerEvents.joined && viewerEvents.joined; })) return fail("join not accepted");
  engines[1]->subscribeShare(7001, &sink);

  std::string failure;
  auto share = [&](const char* what, intptr_t id, int kind, int left, int top) {
    // As the chooser starts them: a window alone (single-window mode), a screen without it.
    engines[0]->getScreenSource()->setControllerFlag(kind == sim::kCaptureSourceWindow);
    if (engines[0]->getScreenSource()->setSource(id, kind) != 0) return failure = std::string("source of the ") + what, void();
    const int before = [&] { std::lock_guard lock(sink.mu); return sink.frames; }();
    const orvortc::ScreenShareConfig cfg{1, 2};
    const auto started = Clock::now();
    if (engines[0]->startShare(nullptr, &cfg) != 0) return failure = std::string("start of the ") + what, void();
    const int host = sim::shareHostProcess(sharerId);
    if (host != 0) {
      std::ifstream in("/proc/" + std::to_string(host) + "/cmdline", std::ios::binary);
      std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
      std::fprintf(g_out, "rtccapture: %s share: capture host %d: %s\n", what, host, cmdline.c_str());
    }
    if (!waitFor([&] { std::lock_guard lock(sink.mu); return sink.frames > before; }))
      return failure = std::string("no frames of the ") + what, void();
    // What served the share, once its frames have come.
    const sim::ShareCapturer served = sim::shareCapturer(sharerId);
    std::fprintf(g_out, "rtccapture: %s share: capturer kind %d (%s), %s, %s\n", what, served.kind, served.kindName.c_str(),
                served.capturer.c_str(),
                served.throughHosts ? ("frames through capture host " + std::to_string(served.hostProcessId)).c_str()
                                    : "captured in this process");
    // The window capturer takes a window alone; the magnifier kind captures through the hosts.
    const bool window = kind == sim::kCaptureSourceWindow;
    const bool expected = window ? served.capturer == "WindowCapturerGdi" && !served.throughHosts
                                 : served.kind == screenKind &&
                                       (screenKind != 3 || (served.capturer == "ScreenCapturerIpc" && served.throughHosts));
    if (!expected) return failure = std::string("the capturer of the ") + what, void();
    Clock::time_point first;
    {
      std::lock_guard lock(sink.mu);
      first = before == 0 ? sink.first : Clock::now();
    }
    std::fprintf(g_out, "rtccapture: %s share: first frame at the other member %.0f ms after the start\n", what,
                std::chrono::duration<double, std::milli>(first - started).count());
    const int counted = [&] { std::lock_guard lock(sink.mu); return sink.frames; }();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const int frames = [&] { std::lock_guard lock(sink.mu); return sink.frames; }() - counted;
    std::fprintf(g_out, "rtccapture: %s share: %.1f frames per second, last frame %dx%d\n", what,
                frames / static_cast<double>(seconds), sink.desc.width, sink.desc.height);
    for (const auto& w : kWindows) {
      if (left != 0 && &w != &kShared) continue;
      const int good = goodSamples(w, sink, left, top);
      std::fprintf(g_out, "rtccapture: %s share: %s window: %d of 9 samples of its colour\n", what, w.id, good);
      if (own && good != 9) failure = std::string("pixels of the ") + what;
    }
    engines[0]->stopShare();
  };
  const HWND shared = windowTitled(kShared.title);
  if (own && shared == nullptr) failure = "the fixture window is not in the window list";
  if (shared != nullptr) share("window", reinterpret_cast<intptr_t>(shared), sim::kCaptureSourceWindow, kShared.x, kShared.y);
  if (failure.empty())
    share("screen", reinterpret_cast<intptr_t>(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)),
          sim::kCaptureSourceScreen, 0, 0);
  {
    std::lock_guard lock(sharerEvents.mu);
    for (const auto& e : sharerEvents.events) std::fprintf(g_out, "rtccapture: sharer event: %s\n", e.c_str());
  }
  engines[1]->unsubscribeShare(7001);
  for (auto* e : engines) e->release();
  if (!failure.empty()) return fail(failure.c_str());
  std::fprintf(g_out, "rtccapture: OK\n");
  return 0;
}
