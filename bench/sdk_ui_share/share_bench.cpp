// The share chooser inside a meeting of the simulated signalling server and engine, on a private
// Xvfb with 20 fixture windows of another process:
// - BM_GrantToFirstFrame: from the grant of a screen share (132208, which the main window sends at
//   once when the server's answer to the chooser's request arrives) to the first frame of that
//   screen painted at another member of the room, through the chooser, the engine wrapper, the
//   simulated engine and the capture host jixhost it starts; beside jixparent (the capture host's
//   parent alone) starting the same host and a screen share directly, in the same run: from its
//   host start to its first frame (the limit). Ratio road_over_jixparent, aim 1.5 or less.
// - BM_ThumbnailRefresh: one refresh pass of the chooser's thumbnails over the 20 windows beside
//   20 bare PrintWindow calls of the same windows into ready bitmaps (the floor). Ratio
//   refresh_over_printwindow, aim 2 or less.
// Without Xvfb both are skipped with the reason.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orvortc/rtc_engine.h"
#include "orvortc/rtc_sim.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/temp_folder.h"
#include "qev/testsupport/xfixture.h"
#include "qevapi/qev_api_impl.h"
#include "qevmain/main_widget.h"
#include "qevsdk/common_info.h"
#include "qevsdk/config_files.h"
#include "qevsdk/orvo_meet_engine.h"
#include "qevsdk/qev_meeting_engine.h"
#include "qevsdk/qev_sdk_event.h"
#include "qevsdk/ui_msg_center.h"
#include "qevshare/share_select_widget.h"
#include "sessionkit/sk_sim.h"
#include "win32/user_test.h"
#include "win32/x11.h"

namespace {

namespace fs = std::filesystem;
namespace sim = orvortc::sim;
using Clock = std::chrono::steady_clock;

constexpr const char* kRoom = "share-bench";
constexpr uint64_t kSelf = 1001, kViewer = 2002;
constexpr intptr_t kViewWindow = 0x5153;  // the other member's render target
// Fixture windows: 20; a quick run refreshes the thumbnails of four (one pass, the same path).
const int kWindows = qev::bench::RoundsInt(20, 4);
constexpr double kAimRoad = 1.5, kAimRefresh = 2.0;

std::string ProgramFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  const std::string p(buf, size_t(n));
  return p.substr(0, p.rfind('/'));
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Pumps this (the SDK's UI) thread until `done`; the limit bounds a hang only.
bool Pump(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    qev::win32::desktop::pumpPending();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

class Sink : public qevSdkEventCallBack {
 public:
  void OnJoinedMeeting() override { joined = true; }
  void OnMeetingEvent(int, void*) override {}
  void OnLeaveMeeting() override { left = true; }
  void OnError(int code, const char* text) override { std::printf("sdk error %d %s\n", code, text ? text : ""); }
  void OnVideoStart(int, int, int, void*) override {}
  void OnToolbarRequest() override {}
  void OnMeetingControlRequest() override {}
  bool joined = false, left = false;
};

// When the grant reached the chooser's window: the first receiver registered for it.
class GrantClock : public qevUICallBack {
 public:
  GrantClock() { RegisterMsg(132208); }
  void OnMsg(int, void*, intptr_t) override {
    if (!seen) at = Clock::now();
    seen = true;
  }
  bool seen = false;
  Clock::time_point at;
};

// The private display, its fixture windows, the SDK joined to the meeting and the other member.
class Meeting {
 public:
  bool Start() {
    if (!xvfb_.start(1280, 720)) {
      why = "no Xvfb display: " + xvfb_.why();
      return false;
    }
    std::vector<std::string> specs;
    for (int i = 0; i < kWindows; ++i) {
      char spec[200];
      const int x = 10 + 250 * (i % 5), y = 10 + 170 * (i / 5);
      std::snprintf(spec, sizeof spec, "name=w%d,title=Fixture %d,rect=%d,%d,240,160,color=%02X%02X%02X", i, i, x, y,
                    40 + 10 * i, 200 - 8 * i, 90 + 5 * i);
      specs.push_back(spec);
    }
    if (!fixture_.start(ProgramFolder() + "/qev_xfixture", xvfb_.display(), specs)) {
      why = "fixture client: " + fixture_.why();
      return false;
    }
    setenv("DISPLAY", xvfb_.display().c_str(), 1);  // the capture hosts find it here
    if (!qev::win32::x11::useDisplay(xvfb_.display())) {
      why = "the display does not open";
      return false;
    }
    onDisplay_ = true;
    // The SDK's module folder: its log, and the built skin beside it.
    fs::create_directory_symlink(fs::path(ProgramFolder()) / "skin", dir_.path() / "skin");
    setenv("QEV_MODULE_DIR", (dir_.path().string() + "/").c_str(), 1);
    DuiLib::CPaintManagerUI::SetResourcePath(fs::path(ProgramFolder()).wstring().c_str());
    AntiFraudConfig::GetInstance().SetPath((dir_.path() / "config_anti_fraud.ini").string());
    AppConfig::GetInstance().SetPath((dir_.path() / "config.ini").string());
    AntiFraudConfig::GetInstance().Write("LastShareInfoLeakWarning", "1");
    sim::reset();
    auto s = sim::settings();
    s.joinDelayMs = 1;
    s.statsIntervalMs = 3600 * 1000;
    s.speakerIntervalMs = 3600 * 1000;
    s.shareCapture = sim::ShareCapture::Hosts;
    sim::configure(s);
    sessionkit::sim::reset();
    sessionkit::sim::setHost(kRoom, kSelf);

    api_ = std::make_unique<qevApiImpl>(&sink_, "app", "127.0.0.1");
    api_->InitSDK();
    api_->JoinMeeting(std::string(R"({"userInfo":{"nid":"1001","nickname":"Ada","ctoken":"c","token":"t"},)") +
                      R"("meetingServerOptions":{"appid":"app","domain":"127.0.0.1","meetingSDKWSUrl":"wss://signal.localhost/ws"},)" +
                      R"("joinMeetingOptions":{"openCamera":false,"muteMic":true},)" +
                      R"("meetingOptions":{"id":7001,"cid":")" + kRoom + R"(","meetingName":"Bench","language":"zh-CN"}})");
    if (!Pump([&] { return sink_.joined; })) {
      why = "the meeting was not joined";
      return false;
    }
    viewer_ = orvortc::RtcEngine::create();
    orvortc::RtcEngineConfig cfg;
    cfg.appId = "app";
    cfg.handler = &viewerEvents_;
    if (viewer_->initialize(cfg) != 0 || viewer_->joinChannel("token", kRoom, kViewer, 0, orvortc::RtcJoinConfig{}) != 0 ||
        !Pump([] { return sim::members(kRoom).size() >= 2; }) ||
        viewer_->subscribeShare(kSelf, reinterpret_cast<void*>(kViewWindow)) != 0) {
      why = "the other member did not join";
      return false;
    }
    return true;
  }
  ~Meeting() {
    if (api_) {
      if (auto* main = api_->MainWidget()) {
        main->ExitMeeting(1);
        Pump([&] { return sink_.left; });
      }
      api_->ClearSDK();
      api_.reset();
    }
    if (viewer_) viewer_->release();
    Halvora::qevMeetingEngine::GetInstance()->SetEventHandler(nullptr);
    Halvora::qevMeetingEngine::GetInstance()->CloseConnect();
    sessionkit::sim::reset();
    sim::reset();
    if (onDisplay_) qev::win32::x11::closeDisplay();
    fixture_.stop();
    xvfb_.stop();
  }

  // The chooser the main window opens on 132109, as the toolbar's share button asks for it.
  qevShareSelectWidget* OpenChooser() {
    CloseChooser();
    qevUIMsgCenter::GetInstance().SendMsg(132109, nullptr, 0, true, 0);
    Pump([] { return true; });
    auto* main = api_->MainWidget();
    return main ? dynamic_cast<qevShareSelectWidget*>(main->GetShareSelectWidget()) : nullptr;
  }
  void CloseChooser() {
    auto* main = api_->MainWidget();
    auto* c = main ? dynamic_cast<qevShareSelectWidget*>(main->GetShareSelectWidget()) : nullptr;
    if (c && ::IsWindow(c->GetHWND())) ::SendMessageW(c->GetHWND(), WM_CLOSE, 1, 0);
  }
  // The fixture windows, as the Win32 stand-in sees them.
  std::vector<HWND> Windows() {
    std::vector<HWND> out;
    for (HWND w = ::GetTopWindow(nullptr); w; w = ::GetWindow(w, GW_HWNDNEXT)) {
      wchar_t t[64] = {};
      ::GetWindowTextW(w, t, 64);
      if (std::wstring(t).rfind(L"Fixture ", 0) == 0) out.push_back(w);
    }
    return out;
  }

  std::string why;

 private:
  qev::testsupport::Xvfb xvfb_;
  qev::testsupport::XFixture fixture_;
  qev::testsupport::TempFolder dir_{"qev-share-bench-"};
  bool onDisplay_ = false;
  Sink sink_;
  std::unique_ptr<qevApiImpl> api_;
  orvortc::IRtcEngineEventHandler viewerEvents_;
  orvortc::RtcEngine* viewer_ = nullptr;
};

std::unique_ptr<Meeting> g_meeting;

Meeting* TheMeeting(benchmark::State& state) {
  if (!g_meeting) {
    g_meeting = std::make_unique<Meeting>();
    if (!g_meeting->Start()) std::printf("share bench: %s\n", g_meeting->why.c_str());
  }
  if (!g_meeting->why.empty()) {
    state.SkipWithError(g_meeting->why.c_str());
    return nullptr;
  }
  return g_meeting.get();
}

// jixparent's time from its host start to its first frame; negative when it printed none.
double JixparentFirstFrameMs() {
  const std::string cmd = ProgramFolder() + "/jixparent --seconds 1 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  double ms = -1;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    double v = 0;
    if (std::sscanf(line, "jixparent: first frame %lf ms after the host was started", &v) == 1) ms = v;
  }
  ::pclose(p);
  return ms;
}

void BM_ThumbnailRefresh(benchmark::State& state) {
  Meeting* m = TheMeeting(state);
  if (!m) return;
  // The engine reports the fixture windows (its synthetic side lists what it is given).
  auto settings = sim::settings();
  settings.shareCapture = sim::ShareCapture::Synthetic;
  sim::configure(settings);
  sim::ScreenSources sources;
  for (HWND w : m->Windows()) sources.windows.push_back({reinterpret_cast<intptr_t>(w), "fixture"});
  sim::setScreenSources(sources);
  auto* chooser = m->OpenChooser();
  settings.shareCapture = sim::ShareCapture::Hosts;
  sim::configure(settings);
  if (!chooser) {
    state.SkipWithError("no chooser");
    return;
  }
  if (chooser->ThumbnailHosts().size() != size_t(kWindows)) {
    state.SkipWithError(("the chooser lists " + std::to_string(chooser->ThumbnailHosts().size()) + " windows").c_str());
    return;
  }
  // The floor's bitmaps, made once: PrintWindow alone is timed.
  struct Target {
    HWND window;
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
  };
  std::vector<Target> targets;
  for (HWND w : m->Windows()) {
    RECT r{};
    ::GetWindowRect(w, &r);
    HDC screen = ::GetDC(nullptr);
    Target t{w, ::CreateCompatibleDC(screen), ::CreateCompatibleBitmap(screen, r.right - r.left, r.bottom - r.top), nullptr};
    ::ReleaseDC(nullptr, screen);
    t.old = ::SelectObject(t.dc, t.bitmap);
    targets.push_back(t);
  }
  double refresh = 0, floor = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ::SendMessageW(chooser->GetHWND(), WM_TIMER, qevShareSelectWidget::kRefreshTimer, 0);
    const auto t1 = Clock::now();
    for (const auto& t : targets) ::PrintWindow(t.window, t.dc, PW_RENDERFULLCONTENT);
    const auto t2 = Clock::now();
    refresh += Ms(t1 - t0);
    floor += Ms(t2 - t1);
  }
  for (auto& t : targets) {
    ::SelectObject(t.dc, t.old);
    ::DeleteObject(t.bitmap);
    ::DeleteDC(t.dc);
  }
  m->CloseChooser();
  const double n = double(state.iterations());
  state.counters["refresh_ms"] = refresh / n;
  state.counters["printwindow_ms"] = floor / n;
  state.counters["refresh_over_printwindow"] = refresh / floor;
  std::printf("thumbnail refresh over %d windows %.2f ms, %zu bare PrintWindow %.2f ms: refresh/printwindow %.2f "
              "(aim %.1f or less)\n",
              kWindows, refresh / n, targets.size(), floor / n, refresh / floor, kAimRefresh);
}
BENCHMARK(BM_ThumbnailRefresh)->Unit(benchmark::kMillisecond);

void BM_GrantToFirstFrame(benchmark::State& state) {
  Meeting* m = TheMeeting(state);
  if (!m) return;
  double road = 0;
  for (auto _ : state) {
    auto* chooser = m->OpenChooser();
    if (!chooser || chooser->CurrentSource().kind != 0) {
      state.SkipWithError("no chooser with the screen chosen");
      return;
    }
    GrantClock grant;
    chooser->DoStartShareClicked(false);  // the start button's work: the request
    sim::WindowSurface surface;
    const bool framed = Pump([&] {
      return grant.seen && sim::windowSurface(kViewWindow, &surface) && surface.frames > 0 &&
             surface.lastTag.userId == kSelf && surface.lastTag.streamId == sim::kShareStream;
    });
    const auto t1 = Clock::now();
    if (!framed) {
      state.SkipWithError(grant.seen ? "no frame at the other member" : "no grant");
      return;
    }
    road += Ms(t1 - grant.at);
    OrvoMeetEngine::GetInstance()->stopScreen();
    CommonInfo::GetInstance()->SetShareUserId(0);
    CommonInfo::GetInstance()->SetShareState(4);
    Pump([] { return true; });
  }
  const double n = double(state.iterations());
  const double limit = JixparentFirstFrameMs();
  state.counters["road_ms"] = road / n;
  if (limit <= 0) {
    std::printf("grant to first frame %.1f ms; jixparent printed no first frame\n", road / n);
    return;
  }
  state.counters["jixparent_ms"] = limit;
  state.counters["road_over_jixparent"] = road / n / limit;
  std::printf("grant to first frame at the other member %.1f ms, jixparent host start to first frame %.1f ms: "
              "road/jixparent %.2f (aim %.1f or less)\n",
              road / n, limit, road / n / limit, kAimRoad);
}
// Each start from nothing: new capture hosts, as jixparent starts its own.
BENCHMARK(BM_GrantToFirstFrame)->Iterations(qev::bench::Rounds(1))->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  qev::bench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  g_meeting.reset();
  return qev::bench::Finish(reporter);
}
