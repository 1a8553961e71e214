// The SDK's API object beside its peers and limits, each ratio printed:
// - Join: JoinMeeting to OnJoinedMeeting through libQevSdk.so in the simulated room, beside the
//   sum of its two halves measured alone: the media join through the engine wrapper to state 2,
//   and the signalling connect through the service hub to state 0. Every join runs in a process
//   of its own (a fresh SDK, as an application starting a meeting has); medians of the rounds.
// - Preview: 1280x720 frames through onRenderData, mirrored and repacked from padded rows,
//   beside libyuv's I420Mirror of the same frames (the limit); and repacked without the mirror
//   beside libyuv's I420Copy.
// - Setting commands: RunSettingCommond through libQevSdk.so ("get.playoutVolume" for "default"
//   answered with event 9; "deviceList" type 0 answered with event 5, three devices of each
//   kind), beside jsoncpp alone doing the same parsing and writing the same text in the same
//   process (the floor).
//
//   bench_sdk_api [rounds] [frames] [commands]   (defaults 5, 600 and 2000)
#include <dlfcn.h>
#include <libyuv.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "qevapi/qev_api_impl.h"
#include "coreaudio/endpoints.h"
#include "orvortc/rtc_sim.h"
#include "qevsdk/orvo_meet_engine.h"
#include "qevsdk/qev_meeting_engine.h"
#include "qevsdk/qev_sdk.h"
#include "qevsdk/sdk_hooks.h"
#include "qevsdk/ui_task_dispatcher.h"
#include "qev/bench/bench.h"
#include "sessionkit/sk_sim.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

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
    std::this_thread::sleep_for(1ms);
  }
}

class QuietSink : public qevSdkEventCallBack {
 public:
  void OnJoinedMeeting() override { joined = true; }
  void OnMeetingEvent(int, void*) override {}
  void OnLeaveMeeting() override {}
  void OnError(int, const char*) override {}
  void OnVideoStart(int, int, int length, void* data) override {
    bytes += length;
    last = static_cast<const uint8_t*>(data);
  }
  void OnToolbarRequest() override {}
  void OnMeetingControlRequest() override {}
  bool joined = false;
  int64_t bytes = 0;
  const uint8_t* last = nullptr;
};

// The API object with the two halves' end points watched.
class Probe : public qevApiImpl {
 public:
  explicit Probe(qevSdkEventCallBack* sink) : qevApiImpl(sink, "", "") {}
  void onMeetingStateChanged(int state, int) override {
    if (state == 2) mediaJoined = true;
  }
  void OnConnectedStateChanged(int state, std::string) override {
    if (state == 0) connected = true;
  }
  bool mediaJoined = false, connected = false;
};

// ---- children: one join each; prints the milliseconds and ends without a teardown ----

int ChildSdk(const std::string& meeting) {
  void* lib = dlopen(QEV_SDK_LIB, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return 2;
  auto init = reinterpret_cast<QevInitSDKFn>(dlsym(lib, "InitSDK"));
  auto join = reinterpret_cast<QevJoinMeetingFn>(dlsym(lib, "JoinMeeting"));
  QuietSink sink;
  if (!init || !join || init(&sink, "bench", "127.0.0.1") != 0) return 2;
  const std::string text =
      std::string(R"({"userInfo":{"nid":"1001","nickname":"Bench","ctoken":"c","token":"t"},)") +
      R"("meetingServerOptions":{"appid":"bench","domain":"127.0.0.1","meetingSDKWSUrl":"wss://signal.localhost/ws"},)" +
      R"("joinMeetingOptions":{"openCamera":false,"muteMic":true},)" +
      R"("meetingOptions":{"id":1,"cid":")" + meeting + R"(","meetingName":"Bench","host":"1001"}})";
  const auto t0 = Clock::now();
  join(text.c_str());
  if (!Pump([&] { return sink.joined; })) return 3;
  std::printf("%.3f\n", MsSince(t0));
  std::fflush(stdout);
  _exit(0);
}

int ChildHalf(bool media, const std::string& meeting) {
  UiTaskDispatcher::Instance().Init();
  qev::sdk::Hooks hooks;
  OrvoMeetEngine::FillHooks(hooks);
  Halvora::qevMeetingEngine::FillHooks(hooks);
  qev::sdk::SetHooks(hooks);
  sessionkit::sim::settings();
  QuietSink sink;
  auto* probe = new Probe(&sink);  // never deleted: the child ends with _exit
  Clock::time_point t0;
  if (media) {
    OrvoMeetEngine* engine = OrvoMeetEngine::GetInstance();
    engine->init(probe, "bench", "127.0.0.1");
    t0 = Clock::now();
    engine->joinMeeting(MeetingJoinParam{meeting, "t", 1001, "Bench"});
    if (!Pump([&] { return probe->mediaJoined; })) return 3;
  } else {
    auto* hub = Halvora::qevMeetingEngine::GetInstance();
    hub->SetEventHandler(probe);
    hub->Init(false, true);
    t0 = Clock::now();
    hub->Connect2WSS(meeting.c_str(), "1001", "wss://signal.localhost/ws", "t");
    if (!Pump([&] { return probe->connected; })) return 3;
  }
  std::printf("%.3f\n", MsSince(t0));
  std::fflush(stdout);
  _exit(0);
}

// ---- setting commands: a child of its own (a fresh SDK with its own device lists) ----

// Counts the answers; keeps the last device-list text.
class SettingSink : public QuietSink {
 public:
  void OnMeetingEvent(int code, void* data) override {
    if (code == 9 && data) {
      ++volumes;
      level = static_cast<const DeviceVolumeReport*>(data)->level;
    } else if (code == 5 && data) {
      ++lists;
      list = static_cast<const char*>(data);
    }
  }
  int volumes = 0, lists = 0;
  int32_t level = -1;
  std::string list;
};

double PerSecond(int n, const std::function<void()>& one) {
  one();  // warm
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) one();
  return n / std::chrono::duration<double>(Clock::now() - t0).count();
}

int ChildSettings(int commands) {
  // Three devices of each kind, the same ids in the engine and among the endpoints.
  coreaudio::testing::Reset();
  for (int type : {1, 2})
    for (const auto& d : orvortc::sim::audioDevices(type)) orvortc::sim::plugAudioDevice(type, d, false);
  for (const auto& d : orvortc::sim::cameras()) orvortc::sim::plugCamera(d, false);
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    const std::wstring w = std::to_wstring(i);
    coreaudio::testing::AddEndpoint(coreaudio::DataFlow::Render, {L"bench-spk-" + w, L"Speaker " + w, 0.1f * i});
    coreaudio::testing::AddEndpoint(coreaudio::DataFlow::Capture, {L"bench-mic-" + w, L"Microphone " + w, 0.2f * i});
    orvortc::sim::plugAudioDevice(2, {"Speaker " + n, "bench-spk-" + n}, true);
    orvortc::sim::plugAudioDevice(1, {"Microphone " + n, "bench-mic-" + n}, true);
    orvortc::sim::plugCamera({"Camera " + n, "bench-cam-" + n}, true);
  }
  coreaudio::testing::Flush();
  void* lib = dlopen(QEV_SDK_LIB, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return 2;
  auto init = reinterpret_cast<QevInitSDKFn>(dlsym(lib, "InitSDK"));
  auto setting = reinterpret_cast<QevRunSettingCommondFn>(dlsym(lib, "RunSettingCommond"));
  SettingSink sink;
  if (!init || !setting || init(&sink, "bench", "127.0.0.1") != 0) return 2;
  char volumeParam[] = R"({"deviceId":"default"})";
  char listParam[] = "0";
  const double sdkVolume = PerSecond(commands, [&] { setting("get.playoutVolume", volumeParam); });
  const double sdkList = PerSecond(commands, [&] { setting("deviceList", listParam); });
  // Every command answered; the default speaker at 10 %; each list three devices and "default".
  Json::Value list;
  if (sink.volumes != commands + 1 || sink.lists != commands + 1 || sink.level != 10 ||
      !Json::Reader().parse(sink.list, list)) {
    std::printf("setting answers missing: %d volumes (level %d), %d lists\n", sink.volumes, sink.level, sink.lists);
    return 4;
  }
  for (const char* kind : {"audiodevices", "playoutdevices", "videodevices"})
    if (list[kind].size() != 4) {
      std::printf("%s: %u entries, want 4\n", kind, list[kind].size());
      return 4;
    }

  // The floor: the same parameter parsed and the same record filled; the same text written.
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  DeviceVolumeReport record{};
  const double floorVolume = PerSecond(commands, [&] {
    Json::Value v;
    std::string errs;
    reader->parse(volumeParam, volumeParam + std::strlen(volumeParam), &v, &errs);
    const std::string id = v["deviceId"].asString();
    std::memset(&record, 0, sizeof(record));
    std::strncpy(record.deviceId, id.c_str(), sizeof(record.deviceId) - 1);
    record.level = static_cast<int32_t>(0.1f * 100);
  });
  size_t written = 0;
  const double floorList = PerSecond(commands, [&] { written += list.toStyledString().size(); });
  if (record.deviceId[0] == 0 || written == 0) return 4;
  std::printf("%.1f %.1f %.1f %.1f\n", sdkVolume, floorVolume, sdkList, floorList);
  std::fflush(stdout);
  _exit(0);
}

// Runs this program as a child in `mode`; what it printed, or empty when it failed.
std::string RunChildText(const char* mode, const std::string& arg) {
  int fds[2];
  if (pipe(fds) != 0) return std::string();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  char self[] = "/proc/self/exe";
  std::string m = mode;
  char* argv[] = {self, const_cast<char*>("--child"), m.data(), const_cast<char*>(arg.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while (rc == 0 && (n = read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fputs(out.c_str(), stdout);
    return std::string();
  }
  return out;
}

// Runs this program as a child joining in `mode`; its milliseconds, or -1.
double RunChild(const char* mode, int round) {
  const std::string out = RunChildText(mode, std::string("bench-") + mode + "-" + std::to_string(round));
  return out.empty() ? -1 : std::atof(out.c_str());
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// ---- preview frames ----

struct PaddedFrame {
  static constexpr int kW = 1280, kH = 720, kPad = 64;
  std::vector<uint8_t> data;
  orvortc::VideoFrameDesc desc{};
  PaddedFrame() {
    const int strides[3] = {kW + kPad, kW / 2 + kPad, kW / 2 + kPad};
    const int heights[3] = {kH, kH / 2, kH / 2};
    int offset = 0;
    desc.type = orvortc::kVideoFrameTypeI420;
    desc.width = kW;
    desc.height = kH;
    desc.planeCount = 3;
    for (int p = 0; p < 3; ++p) {
      desc.strides[p] = strides[p];
      desc.offsets[p] = offset;
      offset += strides[p] * heights[p];
    }
    data.resize(static_cast<size_t>(offset));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + i / 1277);
  }
  const uint8_t* plane(int p) const { return data.data() + desc.offsets[p]; }
};

double Fps(int frames, const std::function<void()>& one) {
  one();  // warm: the cache and the pages
  const auto t0 = Clock::now();
  for (int i = 0; i < frames; ++i) one();
  return frames / std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  setenv("EGL_PLATFORM", "surfaceless", 0);
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
    const std::string mode = argv[2];
    if (mode == "sdk") return ChildSdk(argv[3]);
    if (mode == "settings") return ChildSettings(std::max(1, std::atoi(argv[3])));
    return ChildHalf(mode == "media", argv[3]);
  }
  const int rounds = qev::bench::RoundsInt(argc > 1 ? std::max(1, std::atoi(argv[1])) : 5);
  const int frames = qev::bench::RoundsInt(argc > 2 ? std::max(1, std::atoi(argv[2])) : 600);
  const int commands = qev::bench::RoundsInt(argc > 3 ? std::max(1, std::atoi(argv[3])) : 2000);

  std::vector<double> full, media, signal;
  for (int r = 0; r < rounds; ++r) {
    full.push_back(RunChild("sdk", r));
    media.push_back(RunChild("media", r));
    signal.push_back(RunChild("signal", r));
  }
  for (const auto* v : {&full, &media, &signal})
    if (std::find(v->begin(), v->end(), -1.0) != v->end()) {
      std::printf("a join did not complete\n");
      return 1;
    }
  const double f = Median(full), m = Median(media), s = Median(signal);
  qev::bench::Ratio("join (median of %d, ms): JoinMeeting->OnJoinedMeeting %.1f; media join %.1f + signalling %.1f = %.1f;"
              " ratio %.2f\n",
              rounds, f, m, s, m + s, f / (m + s));

  QuietSink sink;
  qevApiImpl api(&sink, "", "");
  PaddedFrame frame;
  const int w = PaddedFrame::kW, h = PaddedFrame::kH;
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3 / 2);
  uint8_t* dy = out.data();
  uint8_t* du = dy + w * h;
  uint8_t* dv = du + w * h / 4;
  const int length = static_cast<int>(frame.data.size());
  api.SetPreviewState(true, "cam", true);
  const double mirrored = Fps(frames, [&] { api.onRenderData(frame.data.data(), length, &frame.desc); });
  const double yuvMirror = Fps(frames, [&] {
    libyuv::I420Mirror(frame.plane(0), frame.desc.strides[0], frame.plane(1), frame.desc.strides[1], frame.plane(2),
                       frame.desc.strides[2], dy, w, du, w / 2, dv, w / 2, w, h);
  });
  api.SetPreviewState(true, "cam", false);
  const double repacked = Fps(frames, [&] { api.onRenderData(frame.data.data(), length, &frame.desc); });
  const double yuvCopy = Fps(frames, [&] {
    libyuv::I420Copy(frame.plane(0), frame.desc.strides[0], frame.plane(1), frame.desc.strides[1], frame.plane(2),
                     frame.desc.strides[2], dy, w, du, w / 2, dv, w / 2, w, h);
  });
  if (sink.bytes == 0 || !sink.last) {
    qev::bench::Ratio("no preview frame reached the host\n");
    return 1;
  }
  qev::bench::Ratio("preview 1280x720 (frames/s): mirrored %.0f vs libyuv I420Mirror %.0f, ratio %.2f;"
              " repacked %.0f vs libyuv I420Copy %.0f, ratio %.2f\n",
              mirrored, yuvMirror, mirrored / yuvMirror, repacked, yuvCopy, repacked / yuvCopy);

  double sdkVolume = 0, floorVolume = 0, sdkList = 0, floorList = 0;
  const std::string settings = RunChildText("settings", std::to_string(commands));
  if (std::sscanf(settings.c_str(), "%lf %lf %lf %lf", &sdkVolume, &floorVolume, &sdkList, &floorList) != 4) {
    qev::bench::Ratio("the setting commands did not complete\n");
    return 1;
  }
  qev::bench::Ratio("setting commands (per s): get.playoutVolume %.0f vs jsoncpp parse %.0f, ratio %.3f;"
              " deviceList %.0f vs jsoncpp styled write %.0f, ratio %.3f\n",
              sdkVolume, floorVolume, sdkVolume / floorVolume, sdkList, floorList, sdkList / floorList);
  return 0;
}
