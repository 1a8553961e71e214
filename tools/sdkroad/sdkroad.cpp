// The meeting road as an application drives it: loads libQevSdk.so, resolves its exports,
// initialises it with a sink of its own on this (its UI) thread, drives the settings page (the
// device list printed, the camera preview opened until frames arrive, then closed), joins a
// simulated meeting as its host, prints the host events as they arrive while two more members
// join the room (each with its own signalling session and media join through the simulated
// libraries), shares a fixture window on a private X display as a user does (the toolbar's share
// button, the window's tile in the chooser, start; the simulated engine captures it as a capture
// parent does, a window alone by the capture library's window capturer, prints the capturer that
// served it, and a member receives its pixels; skipped, and said so, where no X server can start),
// stops the share with the sharer's toolbar's stop button (the toolbar goes, no capture host is
// left, the member's frames end), leaves as the application's page asks ("notify_leave_meeting" opens the leave dialog, the
// user confirms) and checks that leaving stopped the share, releases the SDK, runs a second
// init/release cycle, and exits 0 when every step held.
#include <dlfcn.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orvortc/orvo_meet.h"
#include "orvortc/rtc_sim.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/xfixture.h"
#include "qevsdk/qev_sdk.h"
#include "sessionkit/sessionkit.h"
#include "sessionkit/sk_sim.h"
#include "share_road.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kMeeting = "sdk-road-7001";

int g_failures = 0;
bool Check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "  ok  " : "  FAIL", what.c_str());
  if (!ok) ++g_failures;
  return ok;
}

class PrintingSink : public qevSdkEventCallBack {
 public:
  void OnJoinedMeeting() override {
    std::printf("  host: OnJoinedMeeting\n");
    joined = true;
  }
  void OnMeetingEvent(int code, void* data) override {
    // Only these codes carry texts.
    const bool text = code == 0 || code == 5 || code == 11 || code == 12 || (code >= 21 && code <= 24) || code >= 26;
    std::printf("  host: OnMeetingEvent %d%s%s\n", code, text && data ? " " : "",
                text && data ? static_cast<const char*>(data) : "");
    ++events;
  }
  void OnLeaveMeeting() override {
    std::printf("  host: OnLeaveMeeting\n");
    left = true;
  }
  void OnError(int code, const char* text) override {
    std::printf("  host: OnError %d %s\n", code, text ? text : "");
    ++errors;
  }
  // The engine's frame thread: counted only.
  void OnVideoStart(int, int, int, void*) override { ++frames; }
  void OnToolbarRequest() override { std::printf("  host: OnToolbarRequest\n"); }
  void OnMeetingControlRequest() override { std::printf("  host: OnMeetingControlRequest\n"); }
  bool joined = false, left = false;
  int events = 0, errors = 0;
  std::atomic<int> frames{0};
};

struct Sdk {
  void* lib = nullptr;
  QevInitSDKFn init = nullptr;
  QevReleaseSDKFn release = nullptr;
  QevJoinMeetingFn join = nullptr;
  QevSetLanguageFn language = nullptr;
  QevInvokeNativeCmdFn invoke = nullptr;
  QevRunSettingCommondFn setting = nullptr;
  bool Load(const std::string& path) {
    lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      std::printf("  dlopen: %s\n", dlerror());
      return false;
    }
    init = reinterpret_cast<QevInitSDKFn>(dlsym(lib, "InitSDK"));
    release = reinterpret_cast<QevReleaseSDKFn>(dlsym(lib, "ReleaseSDK"));
    join = reinterpret_cast<QevJoinMeetingFn>(dlsym(lib, "JoinMeeting"));
    language = reinterpret_cast<QevSetLanguageFn>(dlsym(lib, "SetLanguage"));
    invoke = reinterpret_cast<QevInvokeNativeCmdFn>(dlsym(lib, "InvokeNativeCmd"));
    setting = reinterpret_cast<QevRunSettingCommondFn>(dlsym(lib, "RunSettingCommond"));
    return init && release && join && language && invoke && setting;
  }
};

using shareroad::Pump;

// The largest visible window of the kit: the meeting window.
HWND MeetingWindow() {
  struct Best {
    HWND hwnd = nullptr;
    long area = 0;
  } best;
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* b = reinterpret_cast<Best*>(lp);
        wchar_t cls[64] = {};
        GetClassNameW(h, cls, 64);
        RECT r{};
        GetWindowRect(h, &r);
        const long area = static_cast<long>(r.right - r.left) * (r.bottom - r.top);
        if (IsWindowVisible(h) && std::wstring(cls) == L"HalvoraUI" && area > b->area) *b = Best{h, area};
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&best));
  return best.hwnd;
}

// The page asks to leave ("notify_leave_meeting" opens the leave dialog); the user confirms.
bool LeaveAsAUser(Sdk& sdk, PrintingSink& sink, bool sharing) {
  // While the local share runs the meeting window is hidden.
  if (!sharing && !MeetingWindow()) return false;
  if (sdk.invoke("notify_leave_meeting", nullptr, false) != 0) return false;
  HWND dialog = nullptr;
  if (!Pump([&] { return (dialog = FindWindowW(nullptr, L"end_meeting")) && IsWindowVisible(dialog); })) return false;
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  RECT client{};
  GetClientRect(dialog, &client);
  // The confirm button sits right-aligned in the bottom row; the row's height depends on the parts
  // the dialog shows, so walk up the right column until the dialog goes.
  for (int y = client.bottom - 28; y > 100 && IsWindowVisible(dialog); y -= 8) {
    const LPARAM at = MAKELPARAM(client.right - 56, y);
    SendMessageW(dialog, WM_MOUSEMOVE, 0, at);
    SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(dialog, WM_LBUTTONUP, 0, at);
    Pump([] { return true; });
  }
  return Pump([&] { return sink.left; });
}

std::string JoinDescription() {
  return std::string(R"({"userInfo":{"nid":"1001","nickname":"Ada","ctoken":"road-media","token":"road-signal"},)") +
         R"("meetingServerOptions":{"appid":"qev-road","domain":"127.0.0.1","meetingSDKWSUrl":"wss://signal.localhost/ws"},)" +
         R"("joinMeetingOptions":{"openCamera":false,"muteMic":true,"splitScreenNum":9},)" +
         R"("meetingOptions":{"id":7001,"cid":")" + kMeeting + R"(","meetingName":"SDK road","host":"1001"}})";
}

// The window the road shares, in a program of its own on the private display.
constexpr const char* kFixtureSpec = "name=road,title=Road fixture,rect=520,180,420,300,color=2050E0";
constexpr const wchar_t* kFixtureTitle = L"Road fixture";
constexpr uint32_t kFixtureRgb = 0x2050E0;
constexpr int kFixtureW = 420, kFixtureH = 300;

std::string ProgramFolder() {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./x");
  return dir.substr(0, dir.rfind('/'));
}

int ShareStateOf(uint64_t user) {
  for (const auto& m : orvortc::sim::members(kMeeting))
    if (m.userId == user) return m.shareState;
  return -1;
}

// The fixture window shared as a user shares it; the other member sees its pixels.
void ShareTheFixtureWindow(shareroad::Viewer& viewer) {
  using namespace shareroad;
  HWND window = nullptr;
  if (!Check(Pump([&] { return (window = WindowTitled(kFixtureTitle)) != nullptr; }), "the fixture window is on the display"))
    return;
  std::string how;
  HWND chooser = OpenChooser(&how);
  if (!Check(chooser != nullptr, "the chooser opened (" + how + ")")) return;
  const auto tiles = Tiles(chooser, L"share_applist");
  const Tile* tile = TileLabelled(tiles, kFixtureTitle);
  std::printf("  the chooser lists %zu window(s) and %zu screen/whiteboard tile(s)\n", tiles.size(),
              Tiles(chooser, L"share_desklist").size());
  if (!Check(tile != nullptr && tile->userData == std::to_wstring(reinterpret_cast<intptr_t>(window)),
             "the chooser lists \"Road fixture\" with its window"))
    return;
  Check(Pump([&] { return CountNear(TilePictureSamples(chooser, *tile), kFixtureRgb) == 9; }),
        "its thumbnail shows the window's colour after a refresh (9 of 9 samples)");
  Check(Click(chooser, tile->element), "its tile picked (a click)");
  Check(Click(chooser, Control(chooser, L"btn_start_share")), "start pressed (a click)");
  int engine = 0;
  const bool started = Pump([&] {
    for (int id = 1; id <= orvortc::sim::lastEngineId() && !engine; ++id)
      if (orvortc::sim::shareCapturer(id).kind >= 0) engine = id;
    return engine != 0 && !KitWindowWith(L"share_applist");
  });
  Check(sessionkit::sim::countCalls("mc_startShareContent") >= 1, "the share was requested from the meeting service");
  if (!Check(started, "granted: the engine started the share, the chooser closed")) return;
  Check(Pump([&] {
          return CountNear(viewer.sink.Samples({0, 0, kFixtureW, kFixtureH}, kFixtureW, kFixtureH), kFixtureRgb) == 9;
        }),
        "member " + viewer.userId + " receives the window's pixels (9 of 9 samples of its colour)");
  // What served the share, once its frames came: a window alone is the window capturer's, in this
  // process (screens of the magnifier kind go through the capture hosts).
  const orvortc::sim::ShareCapturer served = orvortc::sim::shareCapturer(engine);
  std::printf("  capturer kind %d (%s), %s, %s\n", served.kind, served.kindName.c_str(), served.capturer.c_str(),
              served.throughHosts ? ("frames through capture host " + std::to_string(served.hostProcessId)).c_str()
                                  : "captured in this process");
  Check(served.capturer == "WindowCapturerGdi" && !served.throughHosts,
        "the window share is served by the window capturer (WindowCapturerGdi)");
  const auto size = viewer.sink.Size();
  std::printf("  member %s: %d frames, last %dx%d\n", viewer.userId.c_str(), viewer.sink.Count(), size.first,
              size.second);
  Check(ShareStateOf(1001) == 0, "the room sees the share");
}

// The share stopped as a user stops it: the sharer's toolbar's stop button. The toolbar goes, no
// capture host is left, the room no longer sees the share and the member's frames end.
void StopWithTheToolbar(shareroad::Viewer& viewer) {
  using namespace shareroad;
  HWND toolbar = nullptr;
  if (!Check(Pump([&] { return (toolbar = SharerToolbar()) != nullptr; }), "the sharer's toolbar is shown")) return;
  RECT r{};
  GetWindowRect(toolbar, &r);
  std::printf("  sharer's toolbar at (%ld,%ld)-(%ld,%ld)\n", long{r.left}, long{r.top}, long{r.right}, long{r.bottom});
  std::string how;
  const bool pressed = PressStopOnTheToolbar(toolbar, &how);
  if (!Check(pressed, "stop pressed on the sharer's toolbar (" + how + ")")) return;
  Check(Pump([&] { return !IsWindow(toolbar); }), "the sharer's toolbar is gone");
  Check(Pump([] { return CaptureHosts().empty(); }), "no capture host is left");
  Check(Pump([] { return ShareStateOf(1001) == -1; }), "the room no longer sees the share");
  // Frames sent before the stop may still be on their way: counted after they arrived.
  PumpFor(300ms);
  const int frames = viewer.sink.Count();
  PumpFor(600ms);
  Check(viewer.sink.Count() == frames,
        "member " + viewer.userId + " receives no more frames (" + std::to_string(frames) + " in all)");
}

std::string LibraryPath() {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./x");
  dir.resize(dir.rfind('/') + 1);
  return dir + "libQevSdk.so";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    return std::fputs("usage: sdkroad\n"
                      "  A host program drives libQevSdk.so: settings, a simulated meeting with a\n"
                      "  share, release.\n",
                      stdout) < 0;
  setenv("EGL_PLATFORM", "surfaceless", 0);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("sdkroad: the meeting SDK as an application drives it\n");
  // A private display with a window to share; the share step is skipped without one.
  qev::testsupport::Xvfb xvfb;
  qev::testsupport::XFixture fixture;
  bool display = false;
  if (!xvfb.start(1600, 900)) {
    std::printf("  no X server could start (%s): the share step will be skipped\n", xvfb.why().c_str());
  } else if (!fixture.start(ProgramFolder() + "/qev_xfixture", xvfb.display(), {kFixtureSpec})) {
    Check(false, "the fixture window's program started: " + fixture.why());
  } else if (setenv("DISPLAY", xvfb.display().c_str(), 1) == 0 &&  // the capture hosts open DISPLAY
             Check(qev::win32::x11::useDisplay(xvfb.display()), "private display " + xvfb.display() + " in use")) {
    display = true;
    auto settings = orvortc::sim::settings();
    settings.shareCapture = orvortc::sim::ShareCapture::Hosts;
    orvortc::sim::configure(settings);
  }
  Sdk sdk;
  Check(sdk.Load(LibraryPath()), "libQevSdk.so loaded, exports resolved");
  if (g_failures) return 1;
  sessionkit::sim::setHost(kMeeting, 1001);

  PrintingSink sink;
  Check(sdk.init(&sink, "qev-road", "127.0.0.1") == 0, "InitSDK");
  sdk.language("en-US");

  std::printf("  settings page\n");
  char listType[] = "0";
  const int before = sink.events;
  Check(sdk.setting("deviceList", listType) == 0 && sink.events == before + 1, "device list (event 5)");
  char preview[] = R"({"isMirroring":true,"deviceID":"default"})";
  Check(sdk.setting("open.camera", preview) == 0, "camera preview opened");
  Check(Pump([&] { return sink.frames >= 5; }), "preview frames reach the host");
  char none[] = "";
  Check(sdk.setting("close.camera", none) == 0, "camera preview closed");
  std::printf("  %d preview frames\n", sink.frames.load());

  const auto joinStart = Clock::now();
  Check(sdk.join(JoinDescription().c_str()) == 0, "JoinMeeting");
  Check(Pump([&] { return sink.joined; }), "joined the meeting");
  std::printf("  join took %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - joinStart).count()));

  {
    std::printf("  two members join\n");
    std::vector<std::unique_ptr<shareroad::Viewer>> members;
    for (uint64_t id : {2002u, 3003u}) members.push_back(std::make_unique<shareroad::Viewer>(kMeeting, id, 1001));
    Check(Pump([&] { return sessionkit::sim::membersOf(kMeeting).size() == 3; }), "three members in the room");
    Check(Pump([&] { return orvortc::sim::members(kMeeting).size() == 3; }), "three members in the media room");
    Check(members[0]->Subscribe(), "member 2002 watches the host's share");
    // Let the SDK handle what the members' arrival brought.
    const auto until = Clock::now() + 500ms;
    Pump([&] { return Clock::now() > until; });
    Check(sdk.release() == -1, "ReleaseSDK refused while in the meeting");
    if (display) {
      std::printf("  share a window\n");
      ShareTheFixtureWindow(*members[0]);
      if (ShareStateOf(1001) == 0) {
        std::printf("  stop the share\n");
        StopWithTheToolbar(*members[0]);
      }
    } else {
      std::printf("  share a window: skipped (no X server)\n");
    }
    const bool sharing = ShareStateOf(1001) == 0;
    Check(LeaveAsAUser(sdk, sink, sharing), "left through notify_leave_meeting and the leave dialog (OnLeaveMeeting)");
    if (display) {
      Check(Pump([] { return shareroad::CaptureHosts().empty(); }), "no share is left: no capture host");
      Check(ShareStateOf(1001) != 0, "no share is left: the room sees none");
    }
  }
  Check(sdk.release() == 0, "ReleaseSDK");

  PrintingSink second;
  Check(sdk.init(&second, "qev-road", "127.0.0.1") == 0, "second InitSDK");
  Check(sdk.release() == 0, "second ReleaseSDK");
  Check(sink.errors == 0, "no error reported");
  if (display) {
    qev::win32::x11::closeDisplay();
    fixture.stop();
    xvfb.stop();
  }
  std::printf("sdkroad: %s\n", g_failures ? "FAILED" : "done");
  return g_failures ? 1 : 0;
}
