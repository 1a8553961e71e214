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
// init/release cycle, and exits 0 when every step held. At the meeting's main steps (in the
// meeting, the member panel open, the window shared, the leave dialog) it writes a picture of the
// whole screen as the windows paint it into the folder given (else a new one), and prints each path.
#include <dlfcn.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orvortc/orvo_meet.h"
#include "orvortc/rtc_sim.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/xfixture.h"
#include "qev/jobargs.h"
#include "qevsdk/qev_sdk.h"
#include "sessionkit/sessionkit.h"
#include "sessionkit/sk_sim.h"
#include "meeting_pictures.h"
#include "share_road.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The meeting's number as the server gives it (digits, which the title bar groups).
constexpr const char* kMeeting = "7001002003";

// The results, one line per step; every check, note and event also goes to the log (standard
// error), and a failed check to the results as well.
std::FILE* g_results = stdout;
int g_failures = 0;
int g_checks = 0;

struct Step {
  std::string name;
  int checks = 0;
  int failed = 0;
  std::vector<std::string> notes;
  std::vector<std::string> pictures;  // lines after the step's own
};
Step g_step;

// A step's line of results: ok when each of its checks held; then the pictures it wrote.
void EndStep() {
  if (g_step.name.empty()) return;
  std::string line = std::string(g_step.failed ? "  FAIL " : "  ok   ") + g_step.name;
  for (size_t i = 0; i < g_step.notes.size(); ++i) line += (i ? "; " : ": ") + g_step.notes[i];
  if (g_step.checks > 0)
    line += " (" + std::to_string(g_step.checks - g_step.failed) + " of " + std::to_string(g_step.checks) + " checks held)";
  std::fprintf(g_results, "%s\n", line.c_str());
  for (const auto& p : g_step.pictures) std::fprintf(g_results, "       picture %s\n", p.c_str());
  g_step = Step{};
}

void BeginStep(const std::string& name) {
  EndStep();
  g_step.name = name;
  std::fprintf(stderr, "sdkroad: %s\n", name.c_str());
}

// A fact the step's line of results carries.
void Note(const std::string& text) {
  std::fprintf(stderr, "sdkroad:   %s\n", text.c_str());
  g_step.notes.push_back(text);
}

bool Check(bool ok, const std::string& what) {
  std::fprintf(stderr, "sdkroad: %s %s\n", ok ? "  ok  " : "  FAIL", what.c_str());
  ++g_checks;
  ++g_step.checks;
  if (!ok) {
    ++g_failures;
    ++g_step.failed;
    std::fprintf(g_results, "  FAIL %s\n", what.c_str());
  }
  return ok;
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The names of OnMeetingEvent's codes (QevSdkEvent).
const char* EventName(int code) {
  static const char* const kNames[] = {
      "kQevEventInit",          "kQevEventHostPage",          "kQevEventVotePage",
      "kQevEventSettingPage",   "kQevEventFeedbackPage",      "kQevEventDeviceList",
      "kQevEventMicrophoneChanged", "kQevEventSpeakerChanged", "kQevEventCameraChanged",
      "kQevEventPlayoutVolume", "kQevEventRecordVolume",      "kQevEventKickedOff",
      "kQevEventMeetingControlPage", "kQevEventCameraState",  "kQevEventWindowSize",
      "kQevEventWindowRect",    "kQevEventWindowShown",       "kQevEventWaitingRoom",
      "kQevEventJoined",        "kQevEventWindowNotice",      "kQevEventLeftForDispatch",
      "kQevEventDocOpenResult", "kQevEventDocDownloadProgress", "kQevEventLeftForRejoin",
      "kQevEventLeftForDetail", "kQevEventLeftNoWindow",      "kQevEventProjectionEnded",
      "kQevEventMetrics"};
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == kQevEventMetrics + 1);
  return code >= 0 && code <= kQevEventMetrics ? kNames[code] : "unknown";
}

class PrintingSink : public qevSdkEventCallBack {
 public:
  void OnJoinedMeeting() override {
    Heard("OnJoinedMeeting");
    joined = true;
  }
  void OnMeetingEvent(int code, void* data) override {
    // Only these codes carry texts; a JSON text goes to the log, the result says how long it is.
    const bool text = code == 0 || code == 5 || code == 11 || code == 12 || (code >= 21 && code <= 24) || code >= 26;
    const char* chars = text && data ? static_cast<const char*>(data) : nullptr;
    const bool json = chars && (code == kQevEventDeviceList || code == kQevEventDocOpenResult ||
                                code == kQevEventDocDownloadProgress || code == kQevEventMetrics);
    if (json) {
      std::fprintf(stderr, "sdkroad: host: OnMeetingEvent %d (%s): %s\n", code, EventName(code), chars);
      Heard(Printf("%d %s (%zu bytes of JSON)", code, EventName(code), std::strlen(chars)));
    } else {
      Heard(Printf("%d %s%s%s", code, EventName(code), chars ? " " : "", chars ? chars : ""));
    }
    ++events;
  }
  void OnLeaveMeeting() override {
    Heard("OnLeaveMeeting");
    left = true;
  }
  void OnError(int code, const char* text) override {
    Heard(Printf("OnError %d %s", code, text ? text : ""));
    ++errors;
  }
  // The engine's frame thread: counted only.
  void OnVideoStart(int, int, int, void*) override { ++frames; }
  void OnToolbarRequest() override { Heard("OnToolbarRequest"); }
  void OnMeetingControlRequest() override { Heard("OnMeetingControlRequest"); }
  // An event: to the log now, and to the results' list of what the host heard.
  void Heard(const std::string& what) {
    std::fprintf(stderr, "sdkroad: host: %s\n", what.c_str());
    heard.push_back(what);
  }
  std::vector<std::string> heard;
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
      Note(std::string("dlopen: ") + dlerror());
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

namespace fs = std::filesystem;

// Where the pictures of the screen go.
fs::path g_pictures;

using meetingpictures::MeetingWindow;

// The window the road shares, in a program of its own on the private display.
constexpr const char* kFixtureSpec = "name=road,title=Road fixture,rect=520,180,420,300,color=2050E0";
constexpr const wchar_t* kFixtureTitle = L"Road fixture";
constexpr uint32_t kFixtureRgb = 0x2050E0;
constexpr int kFixtureW = 420, kFixtureH = 300;

// A picture of the whole screen as its windows paint it (the fixture window, another program's,
// in its colour), written into the pictures' folder; the step lists its path.
void Picture(const std::string& file, const std::string& what) {
  const fs::path path = g_pictures / file;
  const int painted = meetingpictures::WriteScreenPicture(path.string(), [](HWND h, SIZE size, DuiLib::ICanvasUI& canvas) {
    wchar_t title[128] = {};
    GetWindowTextW(h, title, 128);
    if (std::wstring(title) != kFixtureTitle) return false;
    canvas.FillRect(RECT{0, 0, size.cx, size.cy}, 0xFF000000u | kFixtureRgb);
    return true;
  });
  if (Check(painted > 0, "picture of the screen " + file + " (" + std::to_string(painted) + " windows painted)"))
    g_step.pictures.push_back(path.string() + " (" + what + ")");
}

// The meeting as it looks to its host, then with the member panel open (the toolbar's members
// button; the same button closes it again).
void PicturesOfTheMeeting() {
  // The children of the meeting window are placed when it changes size.
  Check(meetingpictures::Maximise(), "the meeting window maximised");
  Note(std::to_string(meetingpictures::AcknowledgeNotes()) + " note(s) of the join acknowledged");
  Check(meetingpictures::ShowToolbar() != nullptr, "the toolbar shows under the cursor");
  Picture("1-meeting.png", "the meeting window with the members' tiles, its title bar and toolbar");
  if (!Check(meetingpictures::ToggleMemberPanel(true), "the member panel opened by the toolbar's members button")) return;
  meetingpictures::AcknowledgeNotes();
  Picture("2-members.png", "the member panel open beside the tiles");
  Check(meetingpictures::ToggleMemberPanel(false), "the member panel closed by the same button");
}

// The page asks to leave ("notify_leave_meeting" opens the leave dialog); the user confirms.
bool LeaveAsAUser(Sdk& sdk, PrintingSink& sink, bool sharing) {
  // While the local share runs the meeting window is hidden.
  if (!sharing && !MeetingWindow()) return false;
  meetingpictures::AcknowledgeNotes();
  if (sdk.invoke("notify_leave_meeting", nullptr, false) != 0) return false;
  HWND dialog = nullptr;
  if (!Pump([&] { return (dialog = FindWindowW(nullptr, L"end_meeting")) && IsWindowVisible(dialog); })) return false;
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Picture("4-leave.png", "the leave dialog over the meeting");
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

// A meeting of an hour that began as the road joins, as the server describes it (times in
// milliseconds): the end is far, so no end-of-meeting notice shows.
std::string JoinDescription() {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string begin = std::to_string(now), end = std::to_string(now + 3600 * 1000);
  return std::string(R"({"userInfo":{"nid":"1001","nickname":"Ada","ctoken":"road-media","token":"road-signal"},)") +
         R"("meetingServerOptions":{"appid":"qev-road","domain":"127.0.0.1","meetingSDKWSUrl":"wss://signal.localhost/ws"},)" +
         R"("joinMeetingOptions":{"openCamera":false,"muteMic":true,"splitScreenNum":9},)" +
         R"("meetingOptions":{"id":7001,"cid":")" + kMeeting + R"(","meetingName":"SDK road","host":"1001",)" +
         R"("meetBeginTime":")" + begin + R"(","meetEndTime":")" + end + R"(","serverTimeStamp":")" + begin + R"("}})";
}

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
  Note(Printf("the chooser lists %zu window(s) and %zu screen/whiteboard tile(s)", tiles.size(),
              Tiles(chooser, L"share_desklist").size()));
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
  Note(Printf("capturer kind %d (%s), %s, %s", served.kind, served.kindName.c_str(), served.capturer.c_str(),
              served.throughHosts ? ("frames through capture host " + std::to_string(served.hostProcessId)).c_str()
                                  : "captured in this process"));
  Check(served.capturer == "WindowCapturerGdi" && !served.throughHosts,
        "the window share is served by the window capturer (WindowCapturerGdi)");
  if (Check(Pump([] { return shareroad::SharerToolbar() != nullptr; }), "the sharer's toolbar shows")) {
    meetingpictures::AcknowledgeNotes();
    Picture("3-share.png", "the shared window in its border, the sharer's toolbar at the top");
  }
  const auto size = viewer.sink.Size();
  Note(Printf("member %s sees the window's colour: %d frame(s) of %dx%d", viewer.userId.c_str(), viewer.sink.Count(),
              size.first, size.second));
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
  std::fprintf(stderr, "sdkroad:   sharer's toolbar at (%ld,%ld)-(%ld,%ld)\n", long{r.left}, long{r.top}, long{r.right},
               long{r.bottom});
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
  if (Check(viewer.sink.Count() == frames,
            "member " + viewer.userId + " receives no more frames (" + std::to_string(frames) + " in all)"))
    Note("the toolbar and the capture host went; member " + viewer.userId + "'s frames ended");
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
  std::string folder;
  qev::jobargs::CommandLine cl("sdkroad",
                               "usage: sdkroad [FOLDER]\n"
                               "  A host program drives libQevSdk.so: settings, a simulated meeting with a\n"
                               "  share, release. Results go to standard output, log lines to standard error.\n"
                               "  Pictures of the screen at the meeting's main steps go to FOLDER (made if\n"
                               "  missing), else to a new folder the output names.\n");
  cl.operand("FOLDER", &folder, qev::jobargs::PathKind::kFolder);
  if (auto code = cl.parse(argc, argv)) return *code;
  g_results = qev::jobargs::TakeStdoutForResults();
  std::error_code ec;
  if (folder.empty()) {
    std::string made = (fs::temp_directory_path(ec) / "sdkroad_pictures_XXXXXX").string();
    if (!mkdtemp(made.data())) {
      std::fprintf(g_results, "sdkroad: FAIL no folder for the pictures: %s\n", std::strerror(errno));
      return 1;
    }
    folder = made;
  }
  g_pictures = fs::absolute(folder);
  if (!fs::create_directories(g_pictures, ec) && ec) {
    std::fprintf(g_results, "sdkroad: FAIL no folder %s for the pictures: %s\n", g_pictures.c_str(), ec.message().c_str());
    return 1;
  }
  setenv("EGL_PLATFORM", "surfaceless", 0);
  std::fprintf(g_results, "sdkroad: the meeting SDK as an application drives it\n");
  BeginStep("start");
  // A private display with a window to share; the share step is skipped without one.
  qev::testsupport::Xvfb xvfb;
  qev::testsupport::XFixture fixture;
  bool display = false;
  if (!xvfb.start(1600, 900)) {
    Note("no X server could start (" + xvfb.why() + "): the share step will be skipped");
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
  if (g_failures) {
    EndStep();
    return 1;
  }
  sessionkit::sim::setHost(kMeeting, 1001);

  PrintingSink sink;
  Check(sdk.init(&sink, "qev-road", "127.0.0.1") == 0, "InitSDK");
  sdk.language("en-US");
  if (display) Note("libQevSdk.so loaded and initialised; private display " + xvfb.display());

  BeginStep("settings page");
  char listType[] = "0";
  const int before = sink.events;
  Check(sdk.setting("deviceList", listType) == 0 && sink.events == before + 1, "device list (event 5)");
  char preview[] = R"({"isMirroring":true,"deviceID":"default"})";
  Check(sdk.setting("open.camera", preview) == 0, "camera preview opened");
  Check(Pump([&] { return sink.frames >= 5; }), "preview frames reach the host");
  char none[] = "";
  Check(sdk.setting("close.camera", none) == 0, "camera preview closed");
  Note("the device list; " + std::to_string(sink.frames.load()) + " camera preview frames");

  BeginStep("join");
  const auto joinStart = Clock::now();
  Check(sdk.join(JoinDescription().c_str()) == 0, "JoinMeeting");
  Check(Pump([&] { return sink.joined; }), "joined the meeting");
  Note(Printf("joined as the host in %lld ms",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - joinStart).count())));

  {
    BeginStep("two members join");
    std::vector<std::unique_ptr<shareroad::Viewer>> members;
    for (uint64_t id : {2002u, 3003u}) members.push_back(std::make_unique<shareroad::Viewer>(kMeeting, id, 1001));
    Check(Pump([&] { return sessionkit::sim::membersOf(kMeeting).size() == 3; }), "three members in the room");
    Check(Pump([&] { return orvortc::sim::members(kMeeting).size() == 3; }), "three members in the media room");
    Check(members[0]->Subscribe(), "member 2002 watches the host's share");
    // Let the SDK handle what the members' arrival brought.
    const auto until = Clock::now() + 500ms;
    Pump([&] { return Clock::now() > until; });
    Check(sdk.release() == -1, "ReleaseSDK refused while in the meeting");
    BeginStep("the meeting and its member panel, pictured");
    PicturesOfTheMeeting();
    if (display) {
      BeginStep("share a window through the toolbar and the chooser");
      ShareTheFixtureWindow(*members[0]);
      if (ShareStateOf(1001) == 0) {
        BeginStep("stop the share with the sharer's toolbar");
        StopWithTheToolbar(*members[0]);
      }
    } else {
      BeginStep("share a window");
      Note("skipped (no X server)");
    }
    BeginStep("leave through notify_leave_meeting and the leave dialog");
    const bool sharing = ShareStateOf(1001) == 0;
    Check(LeaveAsAUser(sdk, sink, sharing), "left through notify_leave_meeting and the leave dialog (OnLeaveMeeting)");
    if (display) {
      Check(Pump([] { return shareroad::CaptureHosts().empty(); }), "no share is left: no capture host");
      Check(ShareStateOf(1001) != 0, "no share is left: the room sees none");
    }
  }
  BeginStep("release, then a second life of the SDK");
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
  EndStep();
  std::string heard;
  for (const auto& h : sink.heard) heard += (heard.empty() ? "" : ", ") + h;
  std::fprintf(g_results, "  the host heard: %s\n", heard.c_str());
  std::fprintf(g_results, "sdkroad: pictures of the screen in %s\n", g_pictures.c_str());
  std::fprintf(g_results, "sdkroad: %s (%d of %d checks held)\n", g_failures ? "FAILED" : "done", g_checks - g_failures,
               g_checks);
  return g_failures ? 1 : 0;
}
