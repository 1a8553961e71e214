// The meeting road as an application drives it: loads libQevSdk.so, resolves its exports,
// initialises it with a sink of its own on this (its UI) thread, drives the settings page (the
// device list printed, the camera preview opened until frames arrive, then closed), joins a
// simulated meeting as its host, prints the host events as they arrive while two more members
// join the room (each with its own signalling session and media join through the simulated
// libraries), leaves as the application's page asks ("notify_leave_meeting" opens the leave
// dialog, the user confirms), releases the SDK, runs a second init/release cycle, and exits 0 when
// every step held.
#include <dlfcn.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orvortc/orvo_meet.h"
#include "qevsdk/qev_sdk.h"
#include "sessionkit/sessionkit.h"
#include "sessionkit/sk_sim.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kMeeting = "sdk-road-7001";

int g_failures = 0;
void Check(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "  ok  " : "  FAIL", what);
  if (!ok) ++g_failures;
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

// Pumps this thread's messages until `done`; the limit only bounds a hang.
bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  const auto end = Clock::now() + limit;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
}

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
bool LeaveAsAUser(Sdk& sdk, PrintingSink& sink) {
  if (!MeetingWindow()) return false;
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

// Another member: a signalling session and a media join of its own in the same room.
struct Member {
  explicit Member(uint64_t id) : userId(std::to_string(id)) {
    handle = mc_new_controlSignal();
    mc_set_eventCallBack(handle, &table, this);
    mc_connect(handle, kMeeting, userId.c_str(), "wss://signal.localhost/ws", "member-token");
    meeting = createOrvoMeeting();
    meeting->setCallback(&callback);
    orvortc::OrvoMeetingInitConfig cfg{};
    cfg.appId = "qev-road";
    cfg.serverUrl = "https://media.localhost";
    meeting->init(&cfg);
    const std::string name = "Member " + userId;
    orvortc::OrvoMeetingJoinConfig jc{};
    jc.token = "road-token";
    jc.meetingId = kMeeting;
    jc.userId = id;
    jc.joinFlag = 1;
    jc.userName = name.c_str();
    jc.trailingSetting = -1;
    meeting->join(&jc);
  }
  ~Member() {
    mc_close(handle);
    meeting->leave();
    meeting->destroy();
  }
  std::string userId;
  EventCallBackTable table{};
  mc_handle handle = 0;
  orvortc::OrvoMeeting* meeting = nullptr;
  orvortc::OrvoMeeting::Callback callback;
};

std::string JoinDescription() {
  return std::string(R"({"userInfo":{"nid":"1001","nickname":"Ada","ctoken":"road-media","token":"road-signal"},)") +
         R"("meetingServerOptions":{"appid":"qev-road","domain":"127.0.0.1","meetingSDKWSUrl":"wss://signal.localhost/ws"},)" +
         R"("joinMeetingOptions":{"openCamera":false,"muteMic":true,"splitScreenNum":9},)" +
         R"("meetingOptions":{"id":7001,"cid":")" + kMeeting + R"(","meetingName":"SDK road","host":"1001"}})";
}

std::string LibraryPath() {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./x");
  dir.resize(dir.rfind('/') + 1);
  return dir + "libQevSdk.so";
}

}  // namespace

int main() {
  setenv("EGL_PLATFORM", "surfaceless", 0);
  std::printf("sdkroad: the meeting SDK as an application drives it\n");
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
    std::vector<std::unique_ptr<Member>> members;
    for (uint64_t id : {2002u, 3003u}) members.push_back(std::make_unique<Member>(id));
    Check(Pump([&] { return sessionkit::sim::membersOf(kMeeting).size() == 3; }), "three members in the room");
    // Let the SDK handle what the members' arrival brought.
    const auto until = Clock::now() + 500ms;
    Pump([&] { return Clock::now() > until; });
    Check(sdk.release() == -1, "ReleaseSDK refused while in the meeting");
    Check(LeaveAsAUser(sdk, sink), "left through notify_leave_meeting and the leave dialog (OnLeaveMeeting)");
  }
  Check(sdk.release() == 0, "ReleaseSDK");

  PrintingSink second;
  Check(sdk.init(&second, "qev-road", "127.0.0.1") == 0, "second InitSDK");
  Check(sdk.release() == 0, "second ReleaseSDK");
  Check(sink.errors == 0, "no error reported");
  std::printf("sdkroad: %s\n", g_failures ? "FAILED" : "done");
  return g_failures ? 1 : 0;
}
