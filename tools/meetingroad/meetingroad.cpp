// The meeting road as far as it exists: the SDK's engine wrapper, on a pumped UI thread, joins a
// simulated meeting with two other members, shows each of them in two windows at different
// profiles, starts its own camera with the beauty effect at level 0.5 and reads back what the
// first member receives, receives a topic message, and tears down. Its signalling half: once the
// media join reports state 2, the service hub connects to the simulated meeting-control server;
// the events it delivers on the UI thread are printed while the first member joins the signalling,
// is muted by us (the host), and the meeting is ended for everybody. Prints a summary and exits
// non-zero when a step failed.
//
//   meetingroad [--seconds N] [--exit-without-uninit]
//     N                      seconds of video after the subscriptions (default 2)
//     --exit-without-uninit  return from main while events still flow (no leave, no uninit)
#include <windows.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvortc/rtc_sim.h"
#include "qev/jobargs.h"
#include "qevbeauty/beauty_effect_worker.h"
#include "qevsdk/common_info.h"
#include "qevsdk/orvo_meet_engine.h"
#include "qevsdk/qev_meeting_engine.h"
#include "qevsdk/sdk_hooks.h"
#include "qevsdk/ui_task_dispatcher.h"
#include "sessionkit/sessionkit.h"
#include "sessionkit/sk_sim.h"

namespace {

// The results; standard output itself carries the libraries' lines to standard error.
std::FILE* g_out = stdout;

using namespace std::chrono_literals;
namespace sim = orvortc::sim;

constexpr const char* kMeeting = "road-7001";
constexpr uint64_t kSelf = 1001;
constexpr uint64_t kPeers[2] = {2002, 3003};

// What reached the view on the UI thread.
// The meeting core's states and the reasons and engine codes that come with them, by name.
const char* StateName(int state) {
  switch (state) {
    case orvortc::kMeetingStateIdle: return "idle";
    case orvortc::kMeetingStateJoining: return "joining";
    case orvortc::kMeetingStateJoined: return "joined";
    case orvortc::kMeetingStateLocked: return "locked";
    case orvortc::kMeetingStateUnlocked: return "unlocked";
    case orvortc::kMeetingStateReconnecting: return "reconnecting";
    case orvortc::kMeetingStateReconnected: return "reconnected";
    case orvortc::kMeetingStateFailed: return "failed";
    case orvortc::kMeetingStateLeft: return "left";
  }
  return "unknown";
}

const char* CodeName(int code) {
  switch (code) {
    case orvortc::kReasonNone: return "none";
    case orvortc::kReasonServerUnreachable: return "server unreachable";
    case orvortc::kReasonKicked: return "removed from the meeting";
    case orvortc::kReasonServerClosed: return "the server closed the meeting";
    case orvortc::kReasonJoinTimeout: return "join timed out";
    case orvortc::kReasonTokenRefused: return "token refused";
    case orvortc::kRtcFailed: return "failed";
    case orvortc::kRtcInvalidArgument: return "invalid argument";
    case orvortc::kRtcEmptyArgument: return "empty topic or text";
    case orvortc::kRtcNotAvailable: return "not available";
    case orvortc::kRtcNotInitialized: return "not initialised";
    case orvortc::kRtcNotFound: return "not found";
    case orvortc::kRtcNotJoined: return "not joined";
    case orvortc::kRtcCameraStartFailed: return "the camera could not start";
  }
  return "an engine code";
}

class RoadView : public RtcViewController {
 public:
  void onMeetingStateChanged(int state, int reason) override {
    std::fprintf(g_out, "  state %d (%s), reason %d (%s)\n", state, StateName(state), reason, CodeName(reason));
    states.push_back(state);
  }
  void onUserVideoStreamStart(uint64_t userId, int streamId, int) override { streams[userId] = streamId; }
  void onTopicMessage(const std::string& topic, uint64_t userId, const std::string& body) override {
    std::fprintf(g_out, "  topic %s from %llu: %s\n", topic.c_str(), static_cast<unsigned long long>(userId), body.c_str());
    ++topicMessages;
  }
  void onAudioLevels(const orvortc::AudioLevelEntry*, int) override { ++levelEvents; }
  void onEngineError(int code) override {
    std::fprintf(g_out, "  engine error %d (%s)\n", code, CodeName(code));
    ++errors;
  }
  std::vector<int> states;
  std::map<uint64_t, int> streams;
  int topicMessages = 0;
  int levelEvents = 0;
  int errors = 0;
};

// What the service hub delivered on the UI thread: printed, and the ones the road waits for kept.
class RoadEvents : public Halvora::IQevMeetingEngineEvent {
 public:
  template <typename... A>
  void Print(const char* name, const A&... args) {
    std::string line = std::string("  event ") + name + "(";
    int k = 0;
    ((line += (k++ ? ", " : "") + Text(args)), ...);
    std::fprintf(g_out, "%s)\n", line.c_str());
    if (std::this_thread::get_id() != ui) ++offUiThread;
    ++count;
  }
  static std::string Text(const std::string& v) { return "\"" + (v.size() > 60 ? v.substr(0, 57) + "..." : v) + "\""; }
  static std::string Text(bool v) { return v ? "true" : "false"; }
  template <typename T>
  static std::string Text(const T& v) { return std::to_string(v); }
  static std::string Text(const Halvora::QevMemberMap& m) { return std::to_string(m.size()) + " members"; }

  void OnHostChanged(int64_t a) override { Print("OnHostChanged", a); }
  void OnMemberMapChanged(Halvora::QevMemberMap m) override { Print("OnMemberMapChanged", m); }
  void OnUserHandup(int64_t a, bool b, bool c) override { Print("OnUserHandup", a, b, c); }
  void OnMemberSignal() override { Print("OnMemberSignal"); }
  void onRequestMuteAudioByHost() override { Print("onRequestMuteAudioByHost"); }
  void onRequestUnmuteAudioByHost() override { Print("onRequestUnmuteAudioByHost"); }
  void OnRequestMuteVideoByHost() override { Print("OnRequestMuteVideoByHost"); }
  void OnRequestUnMuteVideoByHost() override { Print("OnRequestUnMuteVideoByHost"); }
  void OnMeetingTitleChanged(std::string a) override { Print("OnMeetingTitleChanged", a); }
  void OnMeetingConfigUpdate(std::string a) override {
    Print("OnMeetingConfigUpdate", a);
    configured = true;
  }
  void OnChatPermissionChanged(int a) override { Print("OnChatPermissionChanged", a); }
  void OnSharePermissionChanged(int a) override { Print("OnSharePermissionChanged", a); }
  void OnInvitePermissionChanged(int a) override { Print("OnInvitePermissionChanged", a); }
  void OnVideoQualityChanged(int a) override { Print("OnVideoQualityChanged", a); }
  void OnContentShareChanged(std::string a, int b, int c, const std::string& d, const std::string& e) override {
    Print("OnContentShareChanged", a, b, c, d, e);
  }
  void OnWhiteboardShareChanged(std::string a, int b) override { Print("OnWhiteboardShareChanged", a, b); }
  void OnDocumentShareChanged(std::string a, std::string b, int c, int d) override {
    Print("OnDocumentShareChanged", a, b, c, d);
  }
  void OnSpeakerLayoutChanged(std::string a, bool b, bool c) override { Print("OnSpeakerLayoutChanged", a, b, c); }
  void OnFocusLayoutChanged(std::string a, bool b) override { Print("OnFocusLayoutChanged", a, b); }
  void OnConnectedStateChanged(int a, std::string b) override {
    Print("OnConnectedStateChanged", a, b);
    connectionStates.push_back(a);
  }
  void OnStartShareAnnotation(bool a, int64_t b, int64_t c, const std::string& d) override {
    Print("OnStartShareAnnotation", a, b, c, d);
  }
  void OnAnnotationConfigUpdate(bool a, bool b) override { Print("OnAnnotationConfigUpdate", a, b); }
  void OnAddMemberToContactsResult(bool a, int64_t b, std::string c) override {
    Print("OnAddMemberToContactsResult", a, b, c);
  }
  void OnBroadcastMessage(std::string a, std::string b) override { Print("OnBroadcastMessage", a, b); }
  void OnVoteStart(const std::string& a) override { Print("OnVoteStart", a); }
  void OnVoteAmountChanged(const std::string& a, int64_t b) override { Print("OnVoteAmountChanged", a, b); }
  void OnVoteDelete(const std::string& a) override { Print("OnVoteDelete", a); }
  void OnVoteEnd(const std::string& a) override { Print("OnVoteEnd", a); }
  void OnMemberListReceived(const std::string& a) override {
    Print("OnMemberListReceived", a);
    memberList = true;
  }
  void OnDocumentListReady(const std::string& a) override { Print("OnDocumentListReady", a); }
  void OnDocumentAdded(const std::string& a) override { Print("OnDocumentAdded", a); }
  void OnDocumentDeleted(const std::string& a) override { Print("OnDocumentDeleted", a); }
  void OnCloudRecordEvent(const std::string& a) override { Print("OnCloudRecordEvent", a); }
  void OnDeleteDocumentCommandResult(const std::string& a) override { Print("OnDeleteDocumentCommandResult", a); }
  void OnMemberChanged(const std::string& a, const std::string& b, const std::string& c, const std::string& d) override {
    Print("OnMemberChanged", a, b, c, d);
    memberChanges.push_back(a + " " + c);
  }
  void OnMemberMediaStateChanged(const std::string& a, const std::string& b, const std::string& c,
                                 const std::string& d) override {
    Print("OnMemberMediaStateChanged", a, b, c, d);
  }
  void OnMemberNameChanged(const std::string& a, const std::string& b, int c) override {
    Print("OnMemberNameChanged", a, b, c);
  }
  void OnVotePublish(const std::string& a) override { Print("OnVotePublish", a); }
  void OnVoteCancel(const std::string& a) override { Print("OnVoteCancel", a); }
  void OnVoteCancelPublish(const std::string& a) override { Print("OnVoteCancelPublish", a); }
  void OnStartShareWhiteboardFailed(int64_t a, const std::string& b) override {
    Print("OnStartShareWhiteboardFailed", a, b);
  }
  void OnStartShareContentFailed(int64_t a, const std::string& b) override { Print("OnStartShareContentFailed", a, b); }
  void OnRecordStatusChanged(const std::string& a, int b) override { Print("OnRecordStatusChanged", a, b); }
  void OnMeetingExtendResult(int a, int64_t b, const std::string& c) override { Print("OnMeetingExtendResult", a, b, c); }
  void OnMeetingTimeExtend(int64_t a, int64_t b, int c, const std::string& d) override {
    Print("OnMeetingTimeExtend", a, b, c, d);
  }
  void OnSetRecordResult(int a, const std::string& b, int64_t c, const std::string& d) override {
    Print("OnSetRecordResult", a, b, c, d);
  }
  void OnBannerStatusChanged(bool a, const std::string& b) override { Print("OnBannerStatusChanged", a, b); }
  void OnUnifiedLayoutChanged(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                              const std::string& e, const std::string& f, const std::string& g) override {
    Print("OnUnifiedLayoutChanged", a, b, c, d, e, f, g);
  }
  void OnCancelUnifiedLayout(const std::string& a) override { Print("OnCancelUnifiedLayout", a); }
  void OnCloseSpeaker() override { Print("OnCloseSpeaker"); }
  void OnRequestOpenSpeaker() override { Print("OnRequestOpenSpeaker"); }
  void OnRequestFailed(int64_t a, const std::string& b) override { Print("OnRequestFailed", a, b); }
  void OnMeetingDetailResult(const std::string& a) override { Print("OnMeetingDetailResult", a); }
  void OnCountDownNotify(const std::string& a, const std::string& b, int c, const std::string& d, int64_t e, int64_t f,
                         const std::string& g, const std::string& h) override {
    Print("OnCountDownNotify", a, b, c, d, e, f, g, h);
  }
  void OnCleanCountDown(int a, int64_t b, int64_t c, const std::string& d, const std::string& e) override {
    Print("OnCleanCountDown", a, b, c, d, e);
  }
  void OnMeetingControlSendFailed(const std::string& a, int64_t b, const std::string& c) override {
    Print("OnMeetingControlSendFailed", a, b, c);
  }
  void OnWaitingMemberChanged(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                              const std::string& e) override {
    Print("OnWaitingMemberChanged", a, b, c, d, e);
  }
  void OnWaitingRoomChanged(const std::string& a, const std::string& b) override { Print("OnWaitingRoomChanged", a, b); }
  void OnWaitingRoomOpened(const std::string& a) override { Print("OnWaitingRoomOpened", a); }
  void OnWaitingRoomClosed(const std::string& a, const std::string& b) override { Print("OnWaitingRoomClosed", a, b); }
  void OnWaitingRoomSearchResult(const std::string& a) override { Print("OnWaitingRoomSearchResult", a); }
  void OnMeetingModeChanged(bool a) override { Print("OnMeetingModeChanged", a); }
  void OnMeetingServiceNotify(const std::string& a, const std::string& b, const std::string& c) override {
    Print("OnMeetingServiceNotify", a, b, c);
  }
  void OnCheckSensitiveWordsResult(int64_t a, const std::string& b) override { Print("OnCheckSensitiveWordsResult", a, b); }
  void OnWaitingRoomJoinMeetingFailed(const std::string& a) override { Print("OnWaitingRoomJoinMeetingFailed", a); }

  std::thread::id ui = std::this_thread::get_id();
  int count = 0;
  int offUiThread = 0;
  bool configured = false;
  bool memberList = false;
  std::vector<int> connectionStates;
  std::vector<std::string> memberChanges;
};

// The first member's signalling: a session of its own through the library's C API.
struct SignalMember {
  explicit SignalMember(uint64_t id) : userId(std::to_string(id)) {
    table.OnConnectSuccess = [](void* u) { static_cast<SignalMember*>(u)->connected = true; };
    table.OnDisConnect = [](int64_t code, const char*, void* u) { static_cast<SignalMember*>(u)->disconnect = code; };
    table.OnMuteMicrophone = [](void* u) { ++static_cast<SignalMember*>(u)->mutedByHost; };
    handle = mc_new_controlSignal();
    mc_set_eventCallBack(handle, &table, this);
    mc_connect(handle, kMeeting, userId.c_str(), "wss://signal.localhost/ws", "member-token");
  }
  ~SignalMember() { mc_close(handle); }
  std::string userId;
  EventCallBackTable table{};
  mc_handle handle = 0;
  std::atomic<bool> connected{false};
  std::atomic<int64_t> disconnect{0};
  std::atomic<int> mutedByHost{0};
};

// Another member: a meeting object of its own in the same simulated room.
struct Member {
  explicit Member(uint64_t id) : userId(id) {
    meeting = createOrvoMeeting();
    meeting->setCallback(&callback);
    orvortc::OrvoMeetingInitConfig cfg{};
    cfg.appId = "qev-road";
    cfg.serverUrl = "https://media.localhost";
    meeting->init(&cfg);
    const std::string name = "Member " + std::to_string(id);
    orvortc::OrvoMeetingJoinConfig jc{};
    jc.token = "road-token";
    jc.meetingId = kMeeting;
    jc.userId = id;
    jc.joinFlag = 1;
    jc.userName = name.c_str();
    jc.trailingSetting = -1;
    joined = meeting->join(&jc) == 0;
  }
  ~Member() {
    meeting->leave();
    meeting->destroy();
  }
  bool startCamera() {
    int id = -1;
    if (meeting->getVideo()->createVideoStream("sim-cam-1", &id) != 0) return false;
    orvortc::VideoProfile p{orvortc::HD1080P, {0, 0, 0}};
    return meeting->getVideo()->startVideo(id, nullptr, &p) == 0;
  }
  uint64_t userId;
  bool joined = false;
  orvortc::OrvoMeeting* meeting = nullptr;
  orvortc::OrvoMeeting::Callback callback;
};

// What a member receives of a stream: the mean luma of each frame (the tag row left out) and its
// capture time.
class LumaSink : public orvortc::RtcRenderSink {
 public:
  int onRenderSetup(int32_t, int32_t) override { return 0; }
  int onRenderData(const uint8_t* data, int length, const orvortc::VideoFrameDesc* desc) override {
    sim::FrameTag tag;
    if (!sim::readFrameTag(data, length, desc, &tag) || desc->height < 2) return 0;
    const uint8_t* y = data + desc->offsets[0];
    double sum = 0;
    for (int r = 1; r < desc->height; ++r)
      for (int c = 0; c < desc->width; ++c) sum += y[static_cast<size_t>(r) * desc->strides[0] + c];
    std::lock_guard lock(mu_);
    if (tag.captureNs > sinceNs_) {
      luma_ = sum / (double(desc->width) * (desc->height - 1));
      ++frames_;
    }
    return 0;
  }
  // Counts only frames captured from now on.
  void restart() {
    std::lock_guard lock(mu_);
    sinceNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                   .count();
    frames_ = 0;
  }
  int frames() {
    std::lock_guard lock(mu_);
    return frames_;
  }
  double luma() {
    std::lock_guard lock(mu_);
    return luma_;
  }

 private:
  std::mutex mu_;
  int64_t sinceNs_ = std::numeric_limits<int64_t>::max();
  int frames_ = 0;
  double luma_ = 0;
};

// The module folder the beauty effect reads its resources from, unless one is set: a temporary one
// with the model folder the effect library insists on. Removed by the destructor.
struct ModuleFolder {
  ModuleFolder() {
    if (const char* d = std::getenv("QEV_MODULE_DIR"); d && *d) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qev-road-XXXXXX";
    if (!mkdtemp(tmpl.data())) return;
    dir = tmpl;
    mkdir((dir + "/resource").c_str(), 0755);
    mkdir((dir + "/resource/model").c_str(), 0755);
    setenv("QEV_MODULE_DIR", dir.c_str(), 1);
  }
  ~ModuleFolder() {
    if (dir.empty()) return;
    rmdir((dir + "/resource/model").c_str());
    rmdir((dir + "/resource").c_str());
    rmdir(dir.c_str());
  }
  std::string dir;
};

// Pumps the UI thread's messages until `done` holds or the time is up.
bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
}

struct Tile {
  uint64_t userId;
  int profile;
  HWND window;
};

int failures = 0;
void Check(bool ok, const char* what) {
  std::fprintf(g_out, "%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 2;
  bool exitWithoutUninit = false;
  qev::jobargs::CommandLine cl("meetingroad",
                               "usage: meetingroad [--seconds N] [--exit-without-uninit]\n"
                               "  The SDK's engine wrapper and service hub in a simulated meeting of three\n"
                               "  members. Results go to standard output, log lines to standard error.\n"
                               "  --seconds N              seconds of video after the subscriptions, 1 to\n"
                               "                           3600 (default 2)\n"
                               "  --exit-without-uninit    return from main while events still flow\n");
  cl.number("--seconds", &seconds, 1, 3600, "seconds of video").flag("--exit-without-uninit", &exitWithoutUninit);
  if (auto code = cl.parse(argc, argv)) return *code;
  g_out = qev::jobargs::TakeStdoutForResults();
  if (exitWithoutUninit) {
    // Runs after the wrapper's destructor (registered before the wrapper exists): engine threads
    // that were still running would now call into the destroyed wrapper.
    std::atexit([] { std::this_thread::sleep_for(300ms); });
  }
  // No display is needed: Mesa's surfaceless platform, unless the caller chose one. Set before any
  // thread starts, as Mesa reads it once.
  setenv("EGL_PLATFORM", "surfaceless", 0);
  ModuleFolder moduleFolder;
  auto settings = sim::settings();
  settings.speakerIntervalMs = 50;
  settings.statsIntervalMs = 200;
  sim::configure(settings);

  std::fprintf(g_out, "meeting road: %s, self %llu, members %llu and %llu\n", kMeeting,
              static_cast<unsigned long long>(kSelf), static_cast<unsigned long long>(kPeers[0]),
              static_cast<unsigned long long>(kPeers[1]));
  UiTaskDispatcher::Instance().Init();  // this thread is the UI thread
  // The one caller of SetHooks: the wrapper's members and the beauty worker's, before anything
  // asks CommonInfo for the worker.
  qev::sdk::Hooks hooks;
  OrvoMeetEngine::FillHooks(hooks);
  InstallBeautyWorkerHooks(hooks);
  Halvora::qevMeetingEngine::FillHooks(hooks);
  qev::sdk::SetHooks(hooks);

  // The meeting-control library is loaded before the SDK and goes after it: its state is built
  // before the hub, whose teardown at exit still closes a session.
  sessionkit::sim::settings();
  // The SDK's start: the hub with its event handler, the signalling session prepared.
  static RoadEvents events;  // registered until the process ends
  Halvora::qevMeetingEngine* hub = Halvora::qevMeetingEngine::GetInstance();
  hub->SetEventHandler(&events);
  hub->Init(false, false);
  mc_handle signalSession = 0;
  for (const auto& c : sessionkit::sim::calls())
    if (c.fn == "mc_setLocalCameraMicrophoneStatus") signalSession = c.handle;

  RoadView view;
  OrvoMeetEngine* engine = OrvoMeetEngine::GetInstance();
  Check(engine->init(&view, "qev-road", "https://media.localhost") == 0, "init");
  Check(engine->joinMeeting(MeetingJoinParam{kMeeting, "road-token", kSelf, "Road Self"}), "join accepted");
  Check(Pump([&] { return engine->IsJoined(); }, 20s), "joined (state 2)");

  // State 2: the signalling connection, as the SDK's API object makes it.
  std::fprintf(g_out, "signalling: connect\n");
  const std::string selfId = std::to_string(kSelf);
  Check(hub->Connect2WSS(kMeeting, selfId.c_str(), "wss://signal.localhost/ws", "road-token") == 0, "signalling connect");
  Check(Pump([&] { return !events.connectionStates.empty() && events.memberList && events.configured; }, 20s) &&
            events.connectionStates.front() == 0,
        "signalling connected; member list and configuration received");
  Check(hub->GetMemberController()->GetHostID() == kSelf, "we are the host");

  LumaSink selfSeen;  // outlives the members' subscriptions
  std::vector<std::unique_ptr<Member>> members;
  for (uint64_t id : kPeers) {
    members.push_back(std::make_unique<Member>(id));
    Check(members.back()->joined && members.back()->startCamera(), "member joined with its camera");
  }
  Check(Pump([&] { return view.streams.size() == 2; }, 20s), "both members' video started");
  std::fprintf(g_out, "signalling: member %llu joins\n", static_cast<unsigned long long>(kPeers[0]));
  auto signalMember = std::make_unique<SignalMember>(kPeers[0]);
  const std::string addPeer = "add " + std::to_string(kPeers[0]);
  Check(Pump([&] {
          for (const auto& c : events.memberChanges)
            if (c == addPeer) return true;
          return false;
        }, 20s),
        "the member's arrival reached the UI thread");
  Check(hub->GetMemberController()->GetOnlineCount() == 2, "two members online");
  sim::setSpeaking(kMeeting, kPeers[0], 60);
  sim::setSpeaking(kMeeting, kPeers[1], 25);

  // Two windows per member, each asking for its own profile.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QevRoadTile";
  RegisterClassExW(&wc);
  std::vector<Tile> tiles;
  const int profiles[4] = {orvortc::Low, orvortc::High, orvortc::Medium, orvortc::HD1080P};
  for (int i = 0; i < 4; ++i) {
    HWND w = CreateWindowExW(0, L"QevRoadTile", L"tile", WS_POPUP, 0, 0, 320, 180, nullptr, nullptr,
                             wc.hInstance, nullptr);
    Check(w != nullptr, "window created");
    tiles.push_back(Tile{kPeers[i / 2], profiles[i], w});
  }
  for (auto& t : tiles) {
    VideoSubscribeConfig cfg{t.profile};
    const int r = engine->subscribeVideoStream(t.userId, view.streams[t.userId], t.window, &cfg, false, false);
    if (r != 0) std::fprintf(g_out, "  subscribe %llu profile %d: %d\n", static_cast<unsigned long long>(t.userId), t.profile, r);
    Check(r == 0, "window subscribed");
  }

  // The first member publishes on the meeting's topic.
  members[0]->meeting->getMessage()->publish(kMeeting, "hello from 2002", 100);
  Check(Pump([&] { return view.topicMessages >= 1; }, 20s), "topic message received");

  // Our own camera with the beauty effect at 0.5; the first member receives it.
  const int selfStream = engine->createVideoStream("sim-cam-1");
  Check(selfStream > 0, "camera stream created");
  LocalVideoProfile selfProfile{orvortc::Low};
  Check(engine->StartSelfVideoStreamWithEffect(selfStream, nullptr, &selfProfile, false) == 0,
        "camera started with effects");
  BeautyEffectWorker* worker = CommonInfo::GetInstance()->GetBeautyWorker();
  Check(worker && worker->isActive(), "beauty worker started");
  Check(members[0]->meeting->getVideo()->subscribe(kSelf, selfStream, &selfSeen, orvortc::Low) == 0,
        "member 2002 receives our camera");
  const int plain = sim::memberLuma(kSelf, selfStream);
  if (worker && worker->stats().graphicsReady) {
    double seen[2] = {0, 0};
    const float levels[2] = {0.f, 0.5f};
    for (int i = 0; i < 2; ++i) {
      worker->setBeautyLevel(levels[i]);
      selfSeen.restart();  // frames captured from here on went through the effect at this level
      Check(Pump([&] { return selfSeen.frames() >= 3; }, 20s), "member 2002 received our frames");
      seen[i] = selfSeen.luma();
    }
    std::fprintf(g_out, "our camera as member %llu sees it: mean luma %.1f plain (beauty off), %.1f at beauty 0.5 (%+.1f)\n",
                static_cast<unsigned long long>(kPeers[0]), seen[0], seen[1], seen[1] - seen[0]);
    Check(seen[0] == plain, "beauty off: the member sees the plain picture");
    Check(seen[1] > plain, "beauty 0.5: the member sees a brighter picture");
  } else {
    std::fprintf(g_out, "beauty: no EGL context on this machine; our camera's frames pass untouched (luma %d)\n", plain);
  }

  Pump([] { return false; }, std::chrono::seconds(seconds));
  std::fprintf(g_out, "windows:\n");
  for (auto& t : tiles) {
    sim::WindowSurface s;
    const bool painted = sim::windowSurface(reinterpret_cast<intptr_t>(t.window), &s);
    int w = 0, h = 0;
    sim::profileSize(engine->subscribedProfiles().count(t.userId) ? engine->subscribedProfiles().at(t.userId) : 0,
                     &w, &h);
    std::fprintf(g_out, "  window %lld user %llu asked %d: %llu frames, %dx%d, from %llu\n",
                static_cast<long long>(reinterpret_cast<intptr_t>(t.window)), static_cast<unsigned long long>(t.userId),
                t.profile, static_cast<unsigned long long>(s.frames), s.width, s.height,
                static_cast<unsigned long long>(s.lastTag.userId));
    Check(painted && s.frames > 0 && s.lastTag.userId == t.userId, "window shows its member");
    Check(s.width == w && s.height == h, "window has the size of the member's subscribed profile");
  }
  std::map<uint64_t, uint64_t> framesOf;
  for (auto& t : tiles) {
    sim::WindowSurface s;
    if (sim::windowSurface(reinterpret_cast<intptr_t>(t.window), &s)) framesOf[t.userId] += s.frames;
  }
  std::fprintf(g_out, "summary: frames painted for %llu: %llu, for %llu: %llu; topic messages: %d; audio level events: %d; "
              "engine errors: %d\n",
              static_cast<unsigned long long>(kPeers[0]), static_cast<unsigned long long>(framesOf[kPeers[0]]),
              static_cast<unsigned long long>(kPeers[1]), static_cast<unsigned long long>(framesOf[kPeers[1]]),
              view.topicMessages, view.levelEvents, view.errors);
  Check(view.levelEvents > 0, "audio levels delivered");

  if (exitWithoutUninit) {
    // The signalling session stays open too: the hub's teardown at exit closes it.
    members.clear();  // the camera with effects keeps running into the exit
    sim::setSpeaking(kMeeting, kSelf, 40);  // level events keep coming while the process ends
    auto fast = sim::settings();
    fast.speakerIntervalMs = 10;
    sim::configure(fast);
    std::fprintf(g_out, "exit without leave or uninit: %s\n", failures ? "FAILED" : "ok");
    return failures ? 1 : 0;  // the wrapper's destructor ends the meeting at exit
  }

  Check(members[0]->meeting->getVideo()->unsubscribe(kSelf, selfStream) == 0, "member 2002 unsubscribed our camera");
  Check(engine->stopVideoStream(selfStream) == 0, "camera stopped");
  for (auto& t : tiles)
    Check(engine->unsubscribeVideoStream(t.userId, view.streams[t.userId], t.window, t.profile, false) == 0,
          "window unsubscribed");
  Check(engine->streamRenders().empty() && engine->profileWindows().empty(), "no subscription left");
  std::fprintf(g_out, "signalling: mute member %llu, then end the meeting\n", static_cast<unsigned long long>(kPeers[0]));
  hub->GetAudioController()->MuteAudioStream(kPeers[0]);
  Check(Pump([&] { return signalMember->mutedByHost == 1; }, 20s), "the member was muted by the host");
  hub->CloseMeeting();
  Check(Pump([&] { return signalMember->disconnect == 2002; }, 20s), "the member was told the meeting closed (2002)");
  Check(Pump([&] { return !view.states.empty() && view.states.back() == orvortc::kMeetingStateLeft; }, 20s),
        "the media side left with the meeting (state 8)");
  Check(Pump([&] { return !sessionkit::sim::session(signalSession).exists; }, 20s), "our signalling session closed");
  Pump([] { return false; }, 200ms);  // anything still on its way arrives now
  Check(events.connectionStates.size() == 1, "no further connection event after our own close");
  Check(events.offUiThread == 0, "every event arrived on the UI thread");
  std::fprintf(g_out, "signalling: %d events delivered\n", events.count);
  signalMember.reset();
  engine->uninit();
  Check(engine->GetMeeting() == nullptr, "uninit");
  members.clear();
  for (auto& t : tiles) DestroyWindow(t.window);
  std::fprintf(g_out, "meeting road: %s (%d failed)\n", failures ? "FAILED" : "ok", failures);
  return failures ? 1 : 0;
}
