// The capture side: on a private X display with fixture windows of known colours, the engine lists
// the desktop's monitors, windows and processes, and its shares are captured by real capture hosts
// whose frames reach another member of the room with the captured pixels.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvortc/rtc_engine.h"
#include "orvortc/rtc_sim.h"
#include "qev/testsupport/eventually.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/xfixture.h"
#include "voz/trace.h"
#include "win32/x11.h"
#include <windows.h>

using namespace std::chrono_literals;
namespace sim = orvortc::sim;

namespace {

using qev::testsupport::eventually;

std::string programFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  const std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

struct Fixture {
  const char* id;
  const char* title;
  int x, y, w, h;
  uint32_t rgb;
};
constexpr Fixture kRed{"red", "Red fixture", 60, 60, 320, 200, 0xE02020};
constexpr Fixture kGreen{"green", "Green fixture", 500, 120, 300, 240, 0x20C040};
constexpr Fixture kBlue{"blue", "Blue fixture", 200, 420, 400, 200, 0x3040E0};

// Events of one engine, kept as text in arrival order.
struct Events : orvortc::IRtcEngineEventHandler {
  std::mutex mu;
  std::vector<std::string> seen;
  void add(std::string s) {
    std::lock_guard lock(mu);
    seen.push_back(std::move(s));
  }
  bool has(const std::string& s) {
    std::lock_guard lock(mu);
    return std::find(seen.begin(), seen.end(), s) != seen.end();
  }
  void clear() {
    std::lock_guard lock(mu);
    seen.clear();
  }
  void onConnectionStateChanged(int state) override { add("connection " + std::to_string(state)); }
  void onSharingStartResult(int r) override { add("start " + std::to_string(r)); }
  void onSharingCaptureStateChanged(int state, int reason) override {
    add("capture " + std::to_string(state) + "," + std::to_string(reason));
  }
  void onCaptureRegionChanged(int x, int y, int w, int h) override {
    add("region " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h));
  }
  void onUserSharingState(const orvortc::UserSharingState* e, int n) override {
    for (int i = 0; i < n; ++i) add("sharing " + std::to_string(e[i].userId) + "=" + std::to_string(e[i].state));
  }
};

// The RGB of an I420 pixel (BT.601, limited range, as the host converts).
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

std::vector<std::pair<intptr_t, std::string>> listOf(orvortc::IScreenSource* s,
                                                     void (orvortc::IScreenSource::*enumerate)(orvortc::ScreenSourceEnumCallback, void*)) {
  std::vector<std::pair<intptr_t, std::string>> out;
  (s->*enumerate)(
      [](void* ctx, intptr_t id, const char* name) {
        static_cast<std::vector<std::pair<intptr_t, std::string>>*>(ctx)->emplace_back(id, name);
        return true;
      },
      &out);
  return out;
}

bool listed(const std::vector<std::pair<intptr_t, std::string>>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.second == name; });
}

HWND windowTitled(const std::string& title) {
  for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
    wchar_t buf[128] = {};
    GetWindowTextW(w, buf, 128);
    if (qev::text::toUtf8(buf) == title) return w;
  }
  return nullptr;
}

std::string commandLine(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::replace(s.begin(), s.end(), '\0', ' ');
  return s;
}

// The log lines of the capture hosts, which their parent writes again behind "[jixhost]".
struct HostLog {
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  static void write(int, const char* text) {
    std::lock_guard lock(mu());
    lines().emplace_back(text);
  }
  static bool has(const std::vector<std::string>& parts) {
    std::lock_guard lock(mu());
    for (const auto& line : lines())
      if (std::all_of(parts.begin(), parts.end(), [&](const auto& p) { return line.find(p) != std::string::npos; }))
        return true;
    return false;
  }
  static void clear() {
    std::lock_guard lock(mu());
    lines().clear();
  }
};

constexpr uint64_t kSharer = 501, kViewer = 502;
constexpr intptr_t kViewWindow = 0x5151;  // the viewer's render window target

class CaptureSideTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new qev::testsupport::Xvfb;
    fixture_ = new qev::testsupport::XFixture;
    if (!xvfb_->start(1280, 720)) return;
    std::vector<std::string> specs;
    for (const Fixture& f : {kRed, kGreen, kBlue}) {
      char spec[200];
      std::snprintf(spec, sizeof spec, "name=%s,title=%s,rect=%d,%d,%d,%d,color=%06X", f.id, f.title, f.x, f.y,
                    f.w, f.h, f.rgb);
      specs.push_back(spec);
    }
    if (!fixture_->start(programFolder() + "/qev_xfixture", xvfb_->display(), specs)) {
      why_ = fixture_->why();
      return;
    }
    // The capture hosts find the display through the environment, as this process does.
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    if (!qev::win32::x11::useDisplay(xvfb_->display())) why_ = "cannot open the display";
  }
  static void TearDownTestSuite() {
    qev::win32::x11::closeDisplay();
    delete fixture_;
    delete xvfb_;
    unsetenv("DISPLAY");
  }
  void SetUp() override {
    ASSERT_TRUE(xvfb_->running()) << "no Xvfb display: " << xvfb_->why();
    ASSERT_TRUE(why_.empty()) << why_;
    qev::win32::x11::sync();
    voz::setTraceFunction(&HostLog::write);
    voz::setTraceLevel(3);
    HostLog::clear();
    sim::reset();
    auto s = sim::settings();
    s.joinDelayMs = 1;
    s.shareCapture = sim::ShareCapture::Hosts;
    sim::configure(s);
  }
  void TearDown() override {
    for (auto* e : engines_) e->release();
    engines_.clear();
    sim::reset();
    voz::setTraceFunction(nullptr);
  }
  orvortc::RtcEngine* start(Events& h, uint64_t user, bool join) {
    auto* e = orvortc::RtcEngine::create();
    engines_.push_back(e);
    orvortc::RtcEngineConfig cfg;
    cfg.appId = "app";
    cfg.handler = &h;
    EXPECT_EQ(e->initialize(cfg), 0);
    if (join) {
      EXPECT_EQ(e->joinChannel("token", "capture-room", user, 0, orvortc::RtcJoinConfig{}), 0);
      EXPECT_TRUE(eventually([&] { return h.has("connection 2"); }));
    }
    return e;
  }
  // Frames painted into the viewer's window after `after` (by sequence), each checked by `check`.
  static bool frameAfter(uint32_t after, std::vector<uint8_t>& data, orvortc::VideoFrameDesc& desc,
                         sim::FrameTag& tag) {
    return eventually([&] {
      return sim::windowFrame(kViewWindow, &data, &desc) &&
             sim::readFrameTag(data.data(), static_cast<int>(data.size()), &desc, &tag) && tag.sequence > after;
    });
  }
  // Every sample of the frame's grid at the fixture's place has its colour; the frame shows the
  // screen area (left, top) onwards at its own scale.
  static int samplesOf(const Fixture& f, const std::vector<uint8_t>& data, const orvortc::VideoFrameDesc& d,
                       int left, int top, double scale) {
    int good = 0;
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) {
        const int px = f.x + f.w * i / 4 - left, py = f.y + f.h * j / 4 - top;
        good += near(rgbAt(data, d, static_cast<int>(px * scale), static_cast<int>(py * scale)), f.rgb);
      }
    return good;
  }

  static qev::testsupport::Xvfb* xvfb_;
  static qev::testsupport::XFixture* fixture_;
  static std::string why_;
  // The handlers outlive the engines, which TearDown releases.
  Events sh_, vh_;
  std::vector<orvortc::RtcEngine*> engines_;
};

qev::testsupport::Xvfb* CaptureSideTest::xvfb_ = nullptr;
qev::testsupport::XFixture* CaptureSideTest::fixture_ = nullptr;
std::string CaptureSideTest::why_;

}  // namespace

TEST_F(CaptureSideTest, ListsTheDesktopsMonitorsWindowsAndProcessesThroughItsFilters) {
  auto* e = start(sh_, kSharer, false);
  auto* src = e->getScreenSource();
  using S = orvortc::IScreenSource;

  const auto displays = listOf(src, &S::enumDisplays);
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].first, reinterpret_cast<intptr_t>(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)));
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
  EXPECT_EQ(displays[0].second, qev::text::toUtf8(info.szDevice));
  EXPECT_FALSE(displays[0].second.empty());

  // An own window with a title beside the fixture program's foreign ones.
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"CaptureSideOwn";
  RegisterClassW(&wc);
  HWND own = CreateWindowExW(0, L"CaptureSideOwn", L"Own window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 900, 500, 200,
                             150, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  HWND untitled = CreateWindowExW(0, L"CaptureSideOwn", L"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                  nullptr, nullptr);
  const HWND red = windowTitled(kRed.title);
  ASSERT_NE(red, nullptr);

  struct Case {
    const char* name;
    bool filterSelf, filterWindows, single;
    std::vector<std::string> present, absent;
    size_t fixtureWindows;  // windows of the fixture program listed
  };
  const std::vector<Case> cases = {
      {"no filters", false, false, true, {"Own window", kRed.title, kGreen.title, kBlue.title}, {""}, 3},
      {"own application left out", true, false, true, {kRed.title}, {"Own window"}, 3},
      {"registered window left out", false, true, true, {"Own window", kGreen.title}, {kRed.title}, 2},
      {"one window per application", false, false, false, {"Own window"}, {}, 1},
  };
  ASSERT_EQ(src->addWindow(reinterpret_cast<intptr_t>(red)), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    src->setFilterSelfApp(c.filterSelf);
    src->setFilterWindows(c.filterWindows);
    src->setControllerFlag(c.single);
    const auto windows = listOf(src, &S::enumWindows);
    for (const auto& t : c.present) EXPECT_TRUE(listed(windows, t)) << t;
    for (const auto& t : c.absent) EXPECT_FALSE(listed(windows, t)) << t;
    size_t fixture = 0;
    for (const auto& [id, title] : windows) {
      DWORD pid = 0;
      GetWindowThreadProcessId(reinterpret_cast<HWND>(id), &pid);
      fixture += static_cast<pid_t>(pid) == fixture_->pid();
    }
    EXPECT_EQ(fixture, c.fixtureWindows);
    // The applications: the processes owning those windows, by their program's name.
    const auto apps = listOf(src, &S::enumApplications);
    auto app = [&](pid_t pid) {
      return std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return a.first == pid; });
    };
    ASSERT_NE(app(fixture_->pid()), apps.end());
    EXPECT_EQ(app(fixture_->pid())->second, "qev_xfixture");
    EXPECT_EQ(app(getpid()) != apps.end(), !c.filterSelf);
  }
  // Sources the capture side takes: the chooser's kinds.
  EXPECT_EQ(src->setSource(reinterpret_cast<intptr_t>(red), sim::kCaptureSourceWindow), 0);
  EXPECT_EQ(src->setSource(displays[0].first, sim::kCaptureSourceScreen), 0);
  EXPECT_EQ(src->setSource(fixture_->pid(), sim::kCaptureSourceApplication), 0);
  EXPECT_EQ(src->setSource(0x7777770, sim::kCaptureSourceWindow), orvortc::kRtcInvalidArgument);
  EXPECT_EQ(src->setSource(displays[0].first + 1000, sim::kCaptureSourceScreen), orvortc::kRtcInvalidArgument);
  DestroyWindow(untitled);
  DestroyWindow(own);
}

// A window alone is captured in this process by the GDI kind's window capturer; a screen takes
// the kind the engine asks for, the magnifier, whose capturer in this process is the delegating
// one: the frames come from a capture host through it.
TEST_F(CaptureSideTest, WindowAndScreenSharesReachAnotherMemberWithTheirPixels) {
  Events& sh = sh_;
  Events& vh = vh_;
  auto* sharer = start(sh, kSharer, true);
  auto* viewer = start(vh, kViewer, true);
  const int sharerId = sim::lastEngineId() - 1;
  ASSERT_EQ(viewer->subscribeShare(kSharer, reinterpret_cast<void*>(kViewWindow)), 0);
  const HWND green = windowTitled(kGreen.title);
  ASSERT_NE(green, nullptr);

  // A window: its own pixels, at its own size. A registered window is left out of every picture.
  const HWND blue = windowTitled(kBlue.title);
  ASSERT_EQ(sharer->getScreenSource()->addWindow(reinterpret_cast<intptr_t>(blue)), 0);
  sharer->getScreenSource()->setControllerFlag(true);
  ASSERT_EQ(sharer->getScreenSource()->setSource(reinterpret_cast<intptr_t>(green), sim::kCaptureSourceWindow), 0);
  const orvortc::ScreenShareConfig cfg{1, 2};
  ASSERT_EQ(sharer->startShare(nullptr, &cfg), 0);
  EXPECT_TRUE(eventually([&] { return sh.has("start 0") && vh.has("sharing " + std::to_string(kSharer) + "=0"); }));

  // The capture is the process's: another member of this process cannot share meanwhile.
  EXPECT_EQ(viewer->startShare(nullptr, &cfg), orvortc::kRtcFailed);

  std::vector<uint8_t> data;
  orvortc::VideoFrameDesc d{};
  sim::FrameTag tag;
  ASSERT_TRUE(frameAfter(0, data, d, tag));
  EXPECT_EQ(tag.userId, kSharer);
  EXPECT_EQ(tag.streamId, sim::kShareStream);
  EXPECT_EQ(d.width, kGreen.w);
  EXPECT_EQ(d.height, kGreen.h);
  EXPECT_EQ(samplesOf(kGreen, data, d, kGreen.x, kGreen.y, 1.0), 9);
  const sim::ShareCapturer byWindow = sim::shareCapturer(sharerId);
  EXPECT_EQ(byWindow.capturer, "WindowCapturerGdi");
  EXPECT_EQ(byWindow.kind, 0);
  EXPECT_FALSE(byWindow.throughHosts);
  EXPECT_EQ(sim::shareHostProcess(sharerId), 0);
  // The captured area reaches the sharer as its region.
  EXPECT_TRUE(eventually([&] {
    return sh.has("region " + std::to_string(kGreen.x) + "," + std::to_string(kGreen.y) + "," +
                  std::to_string(kGreen.w) + "," + std::to_string(kGreen.h));
  }));
  // Fluency: the capture runs at twice the rate.
  ASSERT_EQ(sharer->setShareMode(true), 0);
  EXPECT_TRUE(eventually([] { return HostLog::has({"ScreenCaptureEngine::setCaptureFps, fps=30"}); }));
  ASSERT_EQ(sharer->setShareMode(false), 0);

  // The running share, paused, switches to the screen: the magnifier kind through a capture host,
  // started for this process, which is told the pause; resumed, its frames come. The registered
  // window is left out of the screen.
  ASSERT_EQ(sharer->pauseShare(), 0);
  const intptr_t screen = reinterpret_cast<intptr_t>(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  ASSERT_EQ(sharer->getScreenSource()->setSource(screen, sim::kCaptureSourceScreen), 0);
  EXPECT_TRUE(eventually([] { return HostLog::has({"[jixhost]", "ScreenCaptureEngineIpc::PauseShare"}); }));
  ASSERT_EQ(sharer->resumeShare(), 0);
  ASSERT_TRUE(eventually([&] {
    return frameAfter(tag.sequence, data, d, tag) && d.width == 1280 && d.height == 720;
  }));
  const int host = sim::shareHostProcess(sharerId);
  ASSERT_GT(host, 0);
  const std::string cmd = commandLine(host);
  EXPECT_NE(cmd.find("/jixhost"), std::string::npos) << cmd;
  EXPECT_NE(cmd.find("PID=" + std::to_string(getpid())), std::string::npos) << cmd;
  const sim::ShareCapturer byScreen = sim::shareCapturer(sharerId);
  EXPECT_EQ(byScreen.capturer, "ScreenCapturerIpc");
  EXPECT_EQ(byScreen.kind, 3);
  EXPECT_TRUE(byScreen.throughHosts);
  EXPECT_EQ(byScreen.hostProcessId, host);
  for (const Fixture& f : {kRed, kGreen}) EXPECT_EQ(samplesOf(f, data, d, 0, 0, 1.0), 9) << f.id;
  EXPECT_EQ(samplesOf(kBlue, data, d, 0, 0, 1.0), 0);
  // The start record as the host read it: the screen, the registered window unshared, the kind.
  EXPECT_TRUE(HostLog::has({"[jixhost]", "ScreenCaptureEngineIpc::startShare, sw=0, uw=1, sp=0, up=0"}));
  EXPECT_TRUE(HostLog::has({"[jixhost]", "ScreenCaptureEngine::start, ShareType=1, CapturerType=3"}));

  // A window no longer registered reaches the host in a new source record, and the picture.
  ASSERT_EQ(sharer->getScreenSource()->removeWindow(reinterpret_cast<intptr_t>(blue)), 0);
  EXPECT_TRUE(eventually([&] {
    return HostLog::has({"[jixhost]", "updateSourceConfig, reset=1, displayId=" + std::to_string(screen),
                         "sw=0, uw=0, sp=0, up=0"});
  }));
  ASSERT_TRUE(eventually([&] {
    return frameAfter(tag.sequence, data, d, tag) && samplesOf(kBlue, data, d, 0, 0, 1.0) == 9;
  }));

  ASSERT_EQ(sharer->stopShare(), 0);
  EXPECT_TRUE(eventually([&] { return vh.has("sharing " + std::to_string(kSharer) + "=4"); }));
  EXPECT_EQ(sim::shareHostProcess(sharerId), 0);
  EXPECT_EQ(sim::shareCapturer(sharerId).kind, -1);
  // The host ended with the share.
  EXPECT_TRUE(eventually([&] { return kill(host, 0) != 0; }));
}

TEST_F(CaptureSideTest, AHostThatDiesEndsTheShareAndTheNextStartStartsNewHosts) {
  Events& sh = sh_;
  Events& vh = vh_;
  auto* sharer = start(sh, kSharer, true);
  auto* viewer = start(vh, kViewer, true);
  const int sharerId = sim::lastEngineId() - 1;
  ASSERT_EQ(viewer->subscribeShare(kSharer, reinterpret_cast<void*>(kViewWindow)), 0);
  const intptr_t screen = reinterpret_cast<intptr_t>(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  ASSERT_EQ(sharer->getScreenSource()->setSource(screen, sim::kCaptureSourceScreen), 0);
  const orvortc::ScreenShareConfig cfg{1, 2};
  ASSERT_EQ(sharer->startShare(nullptr, &cfg), 0);
  std::vector<uint8_t> data;
  orvortc::VideoFrameDesc d{};
  sim::FrameTag tag;
  ASSERT_TRUE(frameAfter(0, data, d, tag));

  const int host = sim::shareHostProcess(sharerId);
  ASSERT_GT(host, 0);
  ASSERT_EQ(kill(host, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return sh.has("capture 0," + std::to_string(sim::kRtcCaptureHostDied)); }));
  EXPECT_TRUE(sh.has("region 0,0,0,0"));
  EXPECT_EQ(sim::shareCapturer(sharerId).kind, -1);
  EXPECT_TRUE(eventually([&] { return vh.has("sharing " + std::to_string(kSharer) + "=4"); }));
  std::vector<sim::MemberInfo> members = sim::members("capture-room");
  for (const auto& m : members) {
    if (m.userId == kSharer) {
      EXPECT_EQ(m.shareState, -1);
    }
  }

  // The next start: new hosts, frames again.
  sh.clear();
  vh.clear();
  ASSERT_EQ(sharer->startShare(nullptr, &cfg), 0);
  const int next = sim::shareHostProcess(sharerId);
  EXPECT_GT(next, 0);
  EXPECT_NE(next, host);
  ASSERT_TRUE(frameAfter(tag.sequence, data, d, tag));
  EXPECT_EQ(samplesOf(kRed, data, d, 0, 0, 1.0), 9);
  ASSERT_EQ(sharer->stopShare(), 0);
}
