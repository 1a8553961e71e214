// Tile rebinds per second against the engine wrapper's own unsubscribe/subscribe for one window
// (the floor of any rebind), and one overlay layout pass of 25 items against 25 bare SetPos calls.
#include <UIlib.h>
#include <benchmark/benchmark.h>
#include <orvortc/orvo_meet.h>
#include <orvortc/rtc_sim.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/ui_msg_center.h>
#include <qevsdk/ui_task_dispatcher.h>
#include <qevsdk/window_helpers.h>
#include <win32/user_test.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qevgallery/gallery_blocks.h"
#include "qevgallery/participate_video_view.h"
#include "qevgallery/video_shade_frame.h"

namespace {

namespace sim = orvortc::sim;
constexpr char kRoom[] = "bench-gallery";
constexpr uint64_t kSelf = 1001, kA = 2001, kB = 2002;
constexpr int kItems = 25;

bool PumpUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    qev::win32::desktop::pumpPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The main meeting window as the tiles and overlays ask it.
class BenchMain : public IQevMainWindow, public qevUICallBack {
 public:
  BenchMain() : members_(std::make_shared<qevMemberListInfo>()) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"BenchMain";
    ::RegisterClassExW(&wc);
    hwnd_ = ::CreateWindowExW(0, L"BenchMain", L"main", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 800, nullptr, nullptr,
                              nullptr, nullptr);
    for (uint64_t id = 2001; id < 2001 + kItems; ++id) {
      MemberInfo m;
      m.Id = id;
      m.Name = "Member " + std::to_string(id);
      m.Status = 1;
      m.AudioOpen = 1;
      m.VideoOpen = 1;
      members_->AddOrUpdateUser(m);
    }
    RegisterMsg(132097);
    RegisterMsg(132213);
  }
  ~BenchMain() override {
    UnregisterAllMsg();
    ::DestroyWindow(hwnd_);
  }
  void OnMsg(int id, void* payload, intptr_t value) override {
    if (id == 132097 && payload) *static_cast<IQevMainWindow**>(payload) = this;
    if (id == 132213 && payload && value)
      *static_cast<MemberInfo**>(payload) = members_->FindUser(*reinterpret_cast<uint64_t*>(value));
  }
  HWND GetMainHwnd() override { return hwnd_; }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return members_; }
  HWND GetVideoViewHwnd() override { return hwnd_; }
  HWND GetShareToolbarHwnd() override { return nullptr; }
  RECT GetVideoRegionRect() override { return {0, 0, 1280, 720}; }
  qevNetWorkStatistics* GetNetWorkStatisticsWnd(bool) override { return nullptr; }

 private:
  HWND hwnd_ = nullptr;
  std::shared_ptr<qevMemberListInfo> members_;
};

// A member of the room with a camera, through a meeting object of its own.
struct Peer {
  Peer(uint64_t userId) {
    meeting = createOrvoMeeting();
    meeting->setCallback(&callback);
    orvortc::OrvoMeetingInitConfig cfg{};
    cfg.appId = "app";
    cfg.serverUrl = "srv";
    meeting->init(&cfg);
    orvortc::OrvoMeetingJoinConfig jc{};
    jc.token = "t";
    jc.meetingId = kRoom;
    jc.userId = userId;
    jc.joinFlag = 1;
    jc.userName = "peer";
    jc.trailingSetting = -1;
    meeting->join(&jc);
  }
  ~Peer() {
    meeting->leave();
    meeting->destroy();
  }
  void StartCamera() {
    int id = -1;
    meeting->getVideo()->createVideoStream("sim-cam-1", &id);
    orvortc::VideoProfile p{orvortc::HD1080P, {0, 0, 0}};
    meeting->getVideo()->startVideo(id, nullptr, &p);
  }
  orvortc::OrvoMeeting* meeting = nullptr;
  orvortc::OrvoMeeting::Callback callback;
};

class Room {
 public:
  static Room& Get() {
    static Room room;
    return room;
  }
  bool ready = false;
  BenchMain main;

 private:
  Room() {
    auto s = sim::settings();
    s.joinDelayMs = 1;
    s.statsIntervalMs = 3600 * 1000;
    s.speakerIntervalMs = 3600 * 1000;
    sim::configure(s);
    UiTaskDispatcher::Instance().Init();
    engine_ = OrvoMeetEngine::GetInstance();
    if (engine_->init(&view_, "app", "https://media.example") != 0) return;
    if (!engine_->joinMeeting(MeetingJoinParam{kRoom, "token", kSelf, "Me"})) return;
    if (!PumpUntil([&] { return engine_->IsJoined(); })) return;
    a_ = std::make_unique<Peer>(kA);
    b_ = std::make_unique<Peer>(kB);
    a_->StartCamera();
    b_->StartCamera();
    ready = PumpUntil([&] { return engine_->GetVideoStreamId(kA) >= 0 && engine_->GetVideoStreamId(kB) >= 0; });
  }
  RtcViewController view_;
  OrvoMeetEngine* engine_ = nullptr;
  std::unique_ptr<Peer> a_, b_;
};

void BM_TileRebind(benchmark::State& state) {
  Room& room = Room::Get();
  if (!room.ready) return state.SkipWithError("no room");
  auto* view = new qevParticipateVideoView(0);
  view->SetRenderMode(0);
  view->Create(room.main.GetMainHwnd(), L"tile", WS_CHILD, WS_EX_NOPARENTNOTIFY);
  view->SetViewPos(0, 0, 320, 180);
  bool b = false;
  for (auto _ : state) {
    view->SubscribeVideo(b ? kB : kA, 1, false);
    b = !b;
  }
  if (!view->GetUsed()) state.SkipWithError("subscription refused");
  view->UnsubscribeVideo("bench");
  DestroyAndDeleteWindow(view);
  state.SetItemsProcessed(state.iterations());
}

void BM_EngineRebindOneWindow(benchmark::State& state) {
  Room& room = Room::Get();
  if (!room.ready) return state.SkipWithError("no room");
  OrvoMeetEngine* engine = OrvoMeetEngine::GetInstance();
  HWND window = ::CreateWindowExW(0, L"BenchMain", L"render", WS_CHILD, 0, 0, 320, 180, room.main.GetMainHwnd(),
                                  nullptr, nullptr, nullptr);
  const int sa = engine->GetVideoStreamId(kA), sb = engine->GetVideoStreamId(kB);
  bool b = false;
  VideoSubscribeConfig cfg{1};
  engine->subscribeVideoStream(kA, sa, window, &cfg, false, false);
  for (auto _ : state) {
    engine->unsubscribeVideoStream(b ? kB : kA, b ? sb : sa, window, 1, false);
    b = !b;
    engine->subscribeVideoStream(b ? kB : kA, b ? sb : sa, window, &cfg, false, false);
  }
  engine->unsubscribeVideoStream(b ? kB : kA, b ? sb : sa, window, 1, false);
  ::DestroyWindow(window);
  state.SetItemsProcessed(state.iterations());
}

void BM_OverlayPass(benchmark::State& state) {
  Room& room = Room::Get();
  auto* shade = new qevVideoShadeFrame(&room.main);
  shade->Create(room.main.GetMainHwnd(), L"video shader widget", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW);
  auto pass = [&] {
    shade->ClearUserItems();
    shade->SetViewMode(1);
    for (int i = 0; i < kItems; ++i) {
      RECT rc{(i % 5) * 256, (i / 5) * 144, (i % 5) * 256 + 256, (i / 5) * 144 + 144};
      shade->ShowGalleryItem(size_t(i), 2001 + uint64_t(i), rc);
    }
    shade->UpdateSpeakingBorder(2001, false);
    shade->ResetUnusedItems();
  };
  pass();  // the items are made once; a pass reuses them
  for (auto _ : state) pass();
  if (shade->GalleryItems().size() != size_t(kItems)) state.SkipWithError("items missing");
  DestroyAndDeleteWindow(shade);
  state.SetItemsProcessed(state.iterations());
}

void BM_BareSetPos(benchmark::State& state) {
  std::vector<std::unique_ptr<DuiLib::CControlUI>> controls;
  for (int i = 0; i < kItems; ++i) controls.push_back(std::make_unique<DuiLib::CControlUI>());
  int shift = 0;
  for (auto _ : state) {
    shift ^= 1;
    for (int i = 0; i < kItems; ++i)
      controls[size_t(i)]->SetPos({(i % 5) * 256 + shift, (i / 5) * 144, (i % 5) * 256 + 256, (i / 5) * 144 + 144});
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_TileRebind)->UseRealTime();
BENCHMARK(BM_EngineRebindOneWindow)->UseRealTime();
BENCHMARK(BM_OverlayPass)->UseRealTime();
BENCHMARK(BM_BareSetPos)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (auto it = r.counters.find("items_per_second"); it != r.counters.end()) rates_[r.benchmark_name()] = it->second;
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    double tile = rates_["BM_TileRebind/real_time"], limit = rates_["BM_EngineRebindOneWindow/real_time"];
    if (tile > 0 && limit > 0)
      std::printf("tile rebinds %.0f/s, engine unsubscribe+subscribe on one window %.0f/s, tile/limit %.3f\n", tile,
                  limit, tile / limit);
    double pass = rates_["BM_OverlayPass/real_time"], bare = rates_["BM_BareSetPos/real_time"];
    if (pass > 0 && bare > 0)
      std::printf("overlay pass of %d items %.0f/s, %d bare SetPos %.0f/s, pass/bare %.4f\n", kItems, pass, kItems, bare,
                  pass / bare);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath());
  CommonInfo::GetInstance()->SetLanguage("zh-CN");
  JoinMediaOptions self;
  self.userId = kSelf;
  CommonInfo::GetInstance()->SetSelfUserInfo(self);
  RegisterGalleryBlocks();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  OrvoMeetEngine::GetInstance()->uninit();
  return 0;
}
