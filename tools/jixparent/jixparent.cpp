// The capture road: start the capture host as its parent would, shake hands, answer its heart
// beats, share the screen and check what comes back (the rate, and with the private display it
// starts when none is given, the colours of its fixture windows), pause, resume at a new rate,
// share one window half covered by another (its own pixels, none of the cover's), stop it and
// check how it ended.
//
//   jixparent [--seconds N]     N seconds of sharing (default 3)
//   jixparent [--kind K]        capturer kind K for both shares (default 0, GDI); the host must
//                               capture with it throughout (its log says which kind it starts)
//   jixparent [--mag-mode M]    the magnifier's preferred mode M (kind 3; default 0)
//   jixparent [--mag-on-host 1] the magnifier captures inside the host (one monitor: mode 0)
//   jixparent [--unshare-cover 1]  the screen share leaves the cover window out: its place shows
//                               what lies below it (never its own colour)
#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "ipc/channel.h"
#include "jix/ipc/frames_channel.h"
#include "jix/ipc/log_chunk.h"
#include "jix/ipc/records.h"
#include "qev/jobargs.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/xfixture.h"
#include "win32/x11.h"

extern char** environ;

namespace {

// The results; standard output itself carries the libraries' lines to standard error.
std::FILE* g_out = stdout;

using namespace std::chrono_literals;
using jix::ipc::readField;
using jix::ipc::writeField;

const char* eventName(int type) {
  static const char* const kNames[] = {"OnInitConfirm", "HeartBeat", "IpcHostDied", "HostLog",
                                       "OnError", "CaptureStateChanged", "CaptureDisplayChanged",
                                       "CaptureRectsChanged", "CapturePositionChanged", "(reserved)",
                                       "CaptureEvent", "CompatibilityResult", "CaptureModeChanged",
                                       "D3D11CompatibilityResult"};
  return type >= 0 && type <= 13 ? kNames[type] : "(unknown)";
}

// Capturer kinds, as the host's start record numbers them.
const char* kindName(int kind) {
  static const char* const kNames[] = {"GDI", "desktop duplication", "window capture", "magnifier"};
  return kind >= 0 && kind <= 3 ? kNames[kind] : "unknown";
}

// Pixel layouts of the frame record's type.
const char* frameTypeName(int type) {
  static const char* const kNames[] = {"RGB24", "BGR24", "RGBA", "BGRA", "alpha-first 32-bit", "alpha-first 32-bit",
                                       "planar 4:2:0", "I420", "semi-planar 4:2:0", "semi-planar 4:2:0"};
  return type >= 1 && type <= 10 ? kNames[type - 1] : "unknown type";
}

std::string programFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string p(buf);
  return p.substr(0, p.rfind('/'));
}

class Parent {
 public:
  bool open(const std::string& id) {
    cmd_ = std::make_shared<ipc::CommandChannel>(1);
    evt_ = std::make_shared<ipc::EventChannel>(0);
    log_ = std::make_shared<ipc::LogChannel>(0);
    if (!cmd_->open(id + "_CMD") || !evt_->open(id + "_EVENT") || !log_->open(id + "_LOG") ||
        !frames_.openReading(id + "_FRAME"))
      return false;
    eventReader_.start<jix::ipc::Event, jix::ipc::kEventSlots>(
        evt_, [this](ipc::EventChannel::Packet& p) { onEvent(p.payload); });
    logReader_.start<jix::ipc::Chunk<512>, jix::ipc::kLogSlots>(
        log_, [this](ipc::LogChannel::Packet& p) {
          if (auto line = assembler_.feed(p.payload)) {
            ++logLines_;
            std::fprintf(stderr, "[jixhost] %s\n", line->text.c_str());
            const std::string kindLine = "ScreenCaptureEngine::initCapturer, type=";
            const size_t at = line->text.find(kindLine);
            if (at != std::string::npos) {
              std::lock_guard<std::mutex> l(mutex_);
              kindsStarted_.push_back(std::atoi(line->text.c_str() + at + kindLine.size()));
            }
          }
        });
    frames_.startReading([this](const jix::ipc::FrameBase& f, const uint8_t* pixels) {
      if (f.size == 0 || f.type < 1 || f.type > 10 || f.stride[0] <= 0) return;
      std::lock_guard<std::mutex> l(mutex_);
      if (frames_count_ == 0) firstFrameAt_ = std::chrono::steady_clock::now();
      ++frames_count_;
      frameBytes_ += f.size;
      lastFrame_ = f;
      lastData_.assign(pixels, pixels + f.size);
      captureTimes_.push_back(f.captureTime);
    });
    return true;
  }

  bool send(int type, const std::function<void(jix::ipc::Command&)>& args = {}) {
    return cmd_->wait_for([&](ipc::CommandChannel::Packet& p) {
      std::memset(&p, 0, sizeof(p));
      p.payload.type = type;
      if (args) args(p.payload);
    }, false, 1000);
  }

  bool waitFor(int type, std::chrono::milliseconds t) {
    std::unique_lock<std::mutex> l(mutex_);
    return cv_.wait_for(l, t, [&] { return counts_[type] > seen_[type]; }) && (++seen_[type], true);
  }

  void stopReading() {
    eventReader_.stop();
    logReader_.stop();
    frames_.close();
  }

  void summary(std::chrono::duration<double> shared) {
    std::lock_guard<std::mutex> l(mutex_);
    std::fprintf(g_out, "summary: events:");
    for (auto& [type, n] : counts_) std::fprintf(g_out, " %s=%d", eventName(type), n);
    std::fprintf(g_out, "\nsummary: log lines=%d, frames=%d (%.1f per second, %.1f MB)", logLines_.load(),
                frames_count_, frames_count_ / shared.count(), frameBytes_ / 1e6);
    if (frames_count_ > 0)
      std::fprintf(g_out, ", last frame %s %dx%d, %u bytes", frameTypeName(lastFrame_.type), lastFrame_.width,
                  lastFrame_.height, lastFrame_.size);
    std::fprintf(g_out, "\n");
  }

  int frames() {
    std::lock_guard<std::mutex> l(mutex_);
    return frames_count_;
  }
  // When the first frame arrived (the epoch when none has).
  std::chrono::steady_clock::time_point firstFrameAt() {
    std::lock_guard<std::mutex> l(mutex_);
    return firstFrameAt_;
  }
  // Frames captured after t (the host's capture times are steady-clock ms, as nowMs() here).
  int framesCapturedAfter(int64_t t) {
    std::lock_guard<std::mutex> l(mutex_);
    return static_cast<int>(std::count_if(captureTimes_.begin(), captureTimes_.end(), [t](int64_t c) { return c > t; }));
  }
  std::pair<jix::ipc::FrameBase, std::vector<uint8_t>> lastFrame() {
    std::lock_guard<std::mutex> l(mutex_);
    return {lastFrame_, lastData_};
  }
  // The capturer kinds the host started, in order.
  std::vector<int> kindsStarted() {
    std::lock_guard<std::mutex> l(mutex_);
    return kindsStarted_;
  }
  uint32_t confirmedPid = 0;

 private:
  void onEvent(const jix::ipc::Event& e) {
    if (e.type == jix::ipc::kEvtHeartBeat) send(jix::ipc::kCmdHeartBeat);
    if (e.type == jix::ipc::kEvtOnInitConfirm) confirmedPid = readField<uint32_t>(&e, 20);
    {
      std::lock_guard<std::mutex> l(mutex_);
      ++counts_[e.type];
    }
    cv_.notify_all();
  }

  std::shared_ptr<ipc::CommandChannel> cmd_;
  std::shared_ptr<ipc::EventChannel> evt_;
  std::shared_ptr<ipc::LogChannel> log_;
  jix::ipc::CFramesIpcChannel<0> frames_;
  ipc::ChannelReader eventReader_, logReader_;
  jix::ipc::LogChunkAssembler assembler_;
  std::atomic<int> logLines_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<int, int> counts_, seen_;
  std::vector<int> kindsStarted_;
  int frames_count_ = 0;
  std::chrono::steady_clock::time_point firstFrameAt_{};
  double frameBytes_ = 0;
  jix::ipc::FrameBase lastFrame_{};
  std::vector<uint8_t> lastData_;
  std::vector<int64_t> captureTimes_;
};

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A window of the private display and the colour its pixels have, in stacking order (the last
// on top): the cover hides the right half of the green window.
struct FixtureWindow {
  const char* name;
  const char* cls;
  int x, y, w, h;
  uint32_t rgb;
};
constexpr FixtureWindow kWindows[] = {
    {"red", "QevRed", 100, 100, 300, 200, 0xE02020},
    {"green", "QevGreen", 500, 150, 300, 250, 0x20C040},
    {"blue", "QevBlue", 200, 420, 400, 200, 0x3040E0},
    {"cover", "QevCover", 650, 120, 300, 310, 0xE0C020},
};
constexpr const FixtureWindow& kShared = kWindows[1];
constexpr const FixtureWindow& kCover = kWindows[3];

// The colour the screen shows at (x, y): the topmost window's there.
const FixtureWindow* topmostAt(int x, int y) {
  const FixtureWindow* top = nullptr;
  for (const auto& w : kWindows)
    if (x >= w.x && x < w.x + w.w && y >= w.y && y < w.y + w.h) top = &w;
  return top;
}

// A top-level window of another process, by class: its handle is the one the host sees too.
HWND foreignWindow(const wchar_t* cls) {
  for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
    wchar_t buf[64] = {};
    GetClassNameW(w, buf, 64);
    if (std::wcscmp(buf, cls) == 0) return w;
  }
  return nullptr;
}

// The RGB of an I420 frame's pixel (BT.601, limited range, as the host converts).
uint32_t rgbAt(const jix::ipc::FrameBase& f, const std::vector<uint8_t>& d, int x, int y) {
  auto at = [&](int plane, int px, int py) -> int {
    const std::size_t i = static_cast<std::size_t>(f.offset[plane]) + static_cast<std::size_t>(py) * f.stride[plane] + px;
    return i < d.size() ? d[i] : 0;
  };
  const double Y = 1.164 * (at(0, x, y) - 16), U = at(1, x / 2, y / 2) - 128, V = at(2, x / 2, y / 2) - 128;
  auto clamp = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)); };
  return clamp(Y + 1.596 * V) << 16 | clamp(Y - 0.813 * V - 0.391 * U) << 8 | clamp(Y + 2.018 * U);
}

bool near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 40) return false;
  return true;
}

int fail(const char* what) {
  std::fprintf(g_out, "jixparent: FAILED: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 3;
  int kind = 0;
  int magMode = 0;
  int magOnHost = 0;
  int unshareCover = 0;
  qev::jobargs::CommandLine cl(
      "jixparent",
      "usage: jixparent [--seconds N] [--kind K] [--mag-mode M] [--mag-on-host 0|1] [--unshare-cover 0|1]\n"
      "  Starts the capture host as its parent would and checks a screen share and a window share.\n"
      "  Results go to standard output, the host's log lines to standard error.\n"
      "  --seconds N           seconds of the screen share, 1 to 3600 (default 3)\n"
      "  --kind K              capturer kind of both shares: 0 GDI (default), 1 desktop\n"
      "                        duplication, 2 window capture, 3 magnifier\n"
      "  --mag-mode M          the magnifier's preferred mode, 0 to 2 (kind 3; default 0)\n"
      "  --mag-on-host 0|1     1: the magnifier captures inside the host\n"
      "  --unshare-cover 0|1   1: the screen share leaves the cover window out\n");
  cl.number("--seconds", &seconds, 1, 3600, "seconds of the screen share")
      .number("--kind", &kind, 0, 3, "a capturer kind")
      .number("--mag-mode", &magMode, 0, 2, "the magnifier's preferred mode")
      .number("--mag-on-host", &magOnHost, 0, 1, "whether the magnifier captures inside the host")
      .number("--unshare-cover", &unshareCover, 0, 1, "whether the screen share leaves the cover out");
  if (auto code = cl.parse(argc, argv)) return *code;
  g_out = qev::jobargs::TakeStdoutForResults();

  // Without a display given, a private one with fixture windows of known colours.
  qev::testsupport::Xvfb xvfb;
  qev::testsupport::XFixture fixture;
  const char* given = std::getenv("DISPLAY");
  const bool privateDisplay = given == nullptr || *given == 0;
  if (privateDisplay) {
    if (!xvfb.start(1280, 720)) {
      std::fprintf(g_out, "jixparent: no private display (%s): the host captures its in-memory desktop\n", xvfb.why().c_str());
    } else {
      std::vector<std::string> specs;
      for (const auto& w : kWindows) {
        char spec[160];
        std::snprintf(spec, sizeof spec, "name=%s,class=%s,rect=%d,%d,%d,%d,color=%06X", w.name, w.cls, w.x, w.y,
                      w.w, w.h, w.rgb);
        specs.push_back(spec);
      }
      if (!fixture.start(programFolder() + "/qev_xfixture", xvfb.display(), specs)) return fail(fixture.why().c_str());
      setenv("DISPLAY", xvfb.display().c_str(), 1);
      std::fprintf(g_out, "jixparent: private display %s with %zu fixture windows\n", xvfb.display().c_str(), specs.size());
    }
  }
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != 0 && !qev::win32::x11::useDisplay(display)) return fail("cannot open the display");
  // Our own connection goes before the private server does (the destructors run in reverse).
  struct CloseDisplay {
    ~CloseDisplay() { qev::win32::x11::closeDisplay(); }
  } closeDisplay;
  // The host sees the same monitors in the same order: the primary's id is its display id too.
  const auto displayId = static_cast<int32_t>(reinterpret_cast<intptr_t>(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)));
  const bool checkPixels = privateDisplay && xvfb.running();

  const std::string self = std::to_string(getpid());
  const std::string mid = "1";
  const std::string id = jix::ipc::makeIpcId(true, self, mid);
  Parent parent;
  if (!parent.open(id)) return fail("cannot open the host channels");

  std::vector<std::string> args = {programFolder() + "/jixhost", "PID=" + self, "MID=" + mid,
                                   "DPI=0", "LOG=1"};
  std::vector<char*> argvHost;
  for (auto& a : args) argvHost.push_back(a.data());
  argvHost.push_back(nullptr);
  pid_t host = -1;
  const auto hostStart = std::chrono::steady_clock::now();
  if (posix_spawn(&host, argvHost[0], nullptr, nullptr, argvHost.data(), environ) != 0)
    return fail("cannot start jixhost");
  std::fprintf(stderr, "jixparent: started %s PID=%s MID=%s DPI=0 LOG=1 as process %d\n", args[0].c_str(),
               self.c_str(), mid.c_str(), host);

  auto kill9 = [&] { kill(host, SIGKILL); waitpid(host, nullptr, 0); };
  // How long an answer of the host may take: its start-up and its graphics checks run under the
  // sanitizers on a machine that may be busy with a whole test run, where 10 s was once too short.
  constexpr auto kAnswerTime = 60s;
  parent.send(jix::ipc::kCmdInitClient, [](jix::ipc::Command& c) {
    for (int i = 0; i < 4; ++i) writeField<uint16_t>(&c, 8 + 2 * i, jix::ipc::kProtocolVersion[i]);
    writeField<int32_t>(&c, 16, getpid());
  });
  if (!parent.waitFor(jix::ipc::kEvtOnInitConfirm, kAnswerTime)) { kill9(); return fail("no OnInitConfirm"); }
  // The answer must come from the process we started.
  if (parent.confirmedPid != static_cast<uint32_t>(host)) { kill9(); return fail("OnInitConfirm from another process"); }
  std::fprintf(g_out, "jixparent: host %u confirmed protocol 1.1.0.8\n", parent.confirmedPid);

  parent.send(jix::ipc::kCmdSetTraceLevel, [](auto& c) { writeField<int32_t>(&c, 8, 3); });
  parent.send(jix::ipc::kCmdDetectCompitability);
  parent.send(jix::ipc::kCmdD3D11CompitabilityCheck);
  if (!parent.waitFor(jix::ipc::kEvtCompatibilityResult, kAnswerTime) ||
      !parent.waitFor(jix::ipc::kEvtD3D11CompatibilityResult, kAnswerTime)) {
    kill9();
    return fail("compatibility checks not answered");
  }

  jix::ipc::StartRecord start;
  start.shareType = 1;
  start.capturerType = kind;
  start.magPreferredMode = magMode;
  start.magOnHost = static_cast<uint8_t>(magOnHost != 0);
  start.displayId = displayId;
  start.filterWindows = 1;
  start.fps = 15;
  start.maxWidth = 1280;
  start.maxHeight = 720;
  start.systemDpi = 96;
  if (unshareCover != 0 && checkPixels) {
    qev::win32::x11::sync();
    const HWND cover = foreignWindow(L"QevCover");
    if (cover == nullptr) {
      kill9();
      return fail("the cover window is not in the window list");
    }
    start.lists[1] = {static_cast<int32_t>(reinterpret_cast<uintptr_t>(cover))};
    start.maxExcludeWindows = 16;  // the magnifier leaves these windows out itself
  }
  const auto shareStart = std::chrono::steady_clock::now();
  const int64_t startMs = nowMs();
  parent.send(jix::ipc::kCmdStartShare, [&](auto& c) { jix::ipc::writeStartRecord(start, c); });
  if (!parent.waitFor(jix::ipc::kEvtCaptureStateChanged, kAnswerTime)) { kill9(); return fail("share did not start"); }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // The start-up of a share from nothing: host process, hand-shake, checks and the first picture.
  if (parent.frames() > 0) {
    using std::chrono::duration;
    const auto first = parent.firstFrameAt();
    std::fprintf(g_out, "jixparent: first frame %.1f ms after the host was started, %.1f ms after the share command\n",
                duration<double, std::milli>(first - hostStart).count(),
                duration<double, std::milli>(first - shareStart).count());
  }
  const int64_t sharedMs = nowMs() - startMs;
  // Frames captured in the second half of the share, where the start-up is over.
  const int64_t halfMs = startMs + sharedMs / 2;
  const int framesLate = parent.framesCapturedAfter(halfMs);
  const double rate = framesLate * 1000.0 / static_cast<double>(nowMs() - halfMs);
  std::fprintf(g_out, "jixparent: screen share: %.1f frames per second at 15 asked\n", rate);
  // Frames keep coming and never faster than asked; a machine too busy to keep up (the sanitizer
  // build beside a parallel test run) may deliver fewer.
  std::string failure;
  if (framesLate == 0) failure = "no frames in the second half of the share";
  if (rate > 20.0) failure = "frame rate far above 15";

  if (checkPixels) {
    auto [f, data] = parent.lastFrame();
    const double sx = f.right > f.left ? static_cast<double>(f.width) / (f.right - f.left) : 1.0;
    const double sy = f.bottom > f.top ? static_cast<double>(f.height) / (f.bottom - f.top) : 1.0;
    for (const auto& w : kWindows) {
      int good = 0, samples = 0;
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
          const int px = w.x + w.w * i / 4, py = w.y + w.h * j / 4;
          const int x = static_cast<int>((px - f.left) * sx);
          const int y = static_cast<int>((py - f.top) * sy);
          ++samples;
          const uint32_t got = rgbAt(f, data, x, y);
          if (unshareCover == 0) {
            if (near(got, topmostAt(px, py)->rgb)) ++good;
            continue;
          }
          // Without the cover: the window below it where there is one, never the cover's colour.
          const FixtureWindow* below = nullptr;
          for (const auto& o : kWindows)
            if (&o != &kCover && px >= o.x && px < o.x + o.w && py >= o.y && py < o.y + o.h) below = &o;
          if (below != nullptr ? near(got, below->rgb) : !near(got, kCover.rgb)) ++good;
        }
      std::fprintf(g_out, "jixparent: window %s: %d of %d samples of the colour %s there\n", w.name, good, samples,
                  unshareCover != 0 ? "shared" : "on top");
      if (good != samples) failure = "window pixels wrong";
    }
  }

  // Paused: nothing captured once the pause has had time to arrive (bounded, not a speed).
  parent.send(jix::ipc::kCmdPauseShare);
  const int64_t pausedMs = nowMs();
  std::this_thread::sleep_for(2s);
  const int whilePaused = parent.framesCapturedAfter(pausedMs + 1000);
  std::fprintf(g_out, "jixparent: paused: %d frames captured\n", whilePaused);
  if (whilePaused != 0) failure = "frames while paused";
  // Resumed at a new rate.
  parent.send(jix::ipc::kCmdSetFPS, [](auto& c) { writeField<int32_t>(&c, 8, 5); });
  parent.send(jix::ipc::kCmdResumeShare);
  const int64_t resumedMs = nowMs();
  std::this_thread::sleep_for(3s);
  const int64_t from = resumedMs + 1000;
  const int framesResumed = parent.framesCapturedAfter(from);
  const double newRate = framesResumed * 1000.0 / static_cast<double>(nowMs() - from);
  std::fprintf(g_out, "jixparent: resumed: %.1f frames per second at 5 asked\n", newRate);
  if (framesResumed == 0) failure = "no frames after resume";
  if (newRate > 7.5) failure = "frame rate after resume far above 5";

  parent.send(jix::ipc::kCmdForceKeyFrame);
  parent.send(jix::ipc::kCmdStopShare);

  // One window, half covered by another: the host shows the shared window's own pixels, never the
  // cover's. The handle found here is the host's handle of the same window.
  if (checkPixels) {
    qev::win32::x11::sync();
    const HWND sharedWindow = foreignWindow(L"QevGreen");
    if (sharedWindow == nullptr) {
      failure = "the shared window is not in the window list";
    } else {
      jix::ipc::StartRecord ws = start;
      ws.shareType = 3;
      ws.displayId = 0;
      ws.fps = 15;
      ws.lists[0] = {static_cast<int32_t>(reinterpret_cast<uintptr_t>(sharedWindow))};
      const int64_t windowMs = nowMs();
      parent.send(jix::ipc::kCmdStartShare, [&](auto& c) { jix::ipc::writeStartRecord(ws, c); });
      std::this_thread::sleep_for(2s);
      const int windowFrames = parent.framesCapturedAfter(windowMs);
      auto [f, data] = parent.lastFrame();
      std::fprintf(g_out, "jixparent: window share: %d frames, last frame %dx%d of (%d,%d)-(%d,%d)\n", windowFrames, f.width,
                  f.height, f.left, f.top, f.right, f.bottom);
      const double sx = f.right > f.left ? static_cast<double>(f.width) / (f.right - f.left) : 1.0;
      const double sy = f.bottom > f.top ? static_cast<double>(f.height) / (f.bottom - f.top) : 1.0;
      int own = 0, cover = 0, samples = 0;
      for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 3; ++j) {
          const int px = kShared.x + kShared.w * i / 5, py = kShared.y + kShared.h * j / 4;
          const uint32_t got = rgbAt(f, data, static_cast<int>((px - f.left) * sx), static_cast<int>((py - f.top) * sy));
          ++samples;
          own += near(got, kShared.rgb);
          cover += near(got, kCover.rgb);
          std::fprintf(stderr, "jixparent:   (%d,%d) %06X%s\n", px, py, got,
                       topmostAt(px, py) == &kCover ? " under the cover" : "");
        }
      std::fprintf(g_out, "jixparent: window share: %d of %d samples of its own colour, %d of the cover's\n", own, samples, cover);
      if (windowFrames == 0) failure = "no frames of the shared window";
      else if (f.left != kShared.x || f.top != kShared.y || f.right != kShared.x + kShared.w) failure = "window share of another rectangle";
      else if (own != samples || cover != 0) failure = "the window share shows other pixels than the window's own";
      parent.send(jix::ipc::kCmdStopShare);
    }
  }
  const auto shared = std::chrono::steady_clock::now() - shareStart;
  parent.send(jix::ipc::kCmdFiniClient);
  parent.send(jix::ipc::kCmdTerminate);

  int status = 0;
  bool exited = false;
  for (int i = 0; i < 200 && !exited; ++i) {
    exited = waitpid(host, &status, WNOHANG) == host;
    if (!exited) std::this_thread::sleep_for(50ms);
  }
  if (!exited) { kill9(); return fail("host did not end after Terminate"); }
  parent.stopReading();
  parent.summary(shared);
  const int code = WIFEXITED(status) ? static_cast<int8_t>(WEXITSTATUS(status)) : -1000;
  std::fprintf(g_out, "jixparent: host exit code %d%s\n", code, code == 0 ? " (ended after Terminate)" : "");
  if (code != 0) return fail("host exit code");
  if (parent.frames() == 0) return fail("no frames");
  const std::vector<int> kinds = parent.kindsStarted();
  std::fprintf(g_out, "jixparent: capturer kinds started:");
  for (int k : kinds) std::fprintf(g_out, " %d (%s)", k, kindName(k));
  std::fprintf(g_out, "\n");
  if (kinds.empty() || std::any_of(kinds.begin(), kinds.end(), [kind](int k) { return k != kind; }))
    failure = "the host did not capture with the kind asked for";
  if (!failure.empty()) return fail(failure.c_str());
  std::fprintf(g_out, "jixparent: OK\n");
  return 0;
}
