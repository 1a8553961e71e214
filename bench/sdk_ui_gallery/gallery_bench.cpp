// Tile rebinds per second against the engine wrapper's own unsubscribe/subscribe for one window
// (the floor of any rebind), and one overlay layout pass of 25 items against 25 bare SetPos calls.
// Page turns of the main video frame in a meeting of 100 members at 25 tiles per page (subscriptions,
// layout pass, overlay fills) against the same unsubscribe and subscribe calls on the engine wrapper
// alone; CPU per active-speaker update with 25 members on the page.
#include <UIlib.h>
#include <helpers/log.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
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
#include "qevgallery/video_view_frame.h"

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
  void AddMember(uint64_t id) {
    MemberInfo m;
    m.Id = id;
    m.Name = "Member " + std::to_string(id);
    m.Status = 1;
    m.AudioOpen = 1;
    m.VideoOpen = 1;
    members_->AddOrUpdateUser(m);
  }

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
    s.frameIntervalMs = 200;  // a hundred cameras: frames only show the subscriptions work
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


// The main video frame in gallery mode over 100 members (the local user and 99 cameras), 25 per page.
constexpr int kMembers = 100, kPage = 25;

class BenchHost : public qevGalleryHost {
 public:
  explicit BenchHost(BenchMain* main) : main_(main) {}
  HWND GetMainHwnd() override { return main_->GetMainHwnd(); }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return main_->GetMemberListInfo(); }
  RECT GetVideoRegionRect() override { return main_->GetVideoRegionRect(); }
  void AdjustShareMainWindow() override {}
  void SubscribeUserShare(uint64_t, bool) override {}
  void RefreshPipLstStyle() override {}
  void ResendActiveSpeakers() override {}
  std::string FormatUserIdAndName(uint64_t userId) override { return std::to_string(userId); }

 private:
  BenchMain* main_;
};

class FrameRoom {
 public:
  FrameRoom() {
    Room& room = Room::Get();
    if (!room.ready) return;
    OrvoMeetEngine* engine = OrvoMeetEngine::GetInstance();
    std::vector<MemberInfo> list(1);
    list[0].Id = kSelf;
    list[0].Status = 1;
    for (uint64_t id = 3001; id < 3001 + kMembers - 1; ++id) {
      room.main.AddMember(id);
      peers_.push_back(std::make_unique<Peer>(id));
      peers_.back()->StartCamera();
      list.push_back(*room.main.GetMemberListInfo()->FindUser(id));
      ids.push_back(id);
    }
    if (!PumpUntil([&] {
          for (uint64_t id : ids)
            if (engine->GetVideoStreamId(id) < 0) return false;
          return true;
        }))
      return;
    shade = new qevVideoShadeFrame(&room.main);
    shade->Create(room.main.GetMainHwnd(), L"video shader widget", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW);
    frame = new qevVideoViewFrame(std::make_shared<BenchHost>(&room.main));
    frame->CreateNative(room.main.GetMainHwnd(), L"qevVideoViewFrame", WS_CHILD, WS_EX_NOPARENTNOTIFY);
    frame->SetShadeFrame(shade);
    frame->SetVideoRegion(0, 0, 1280, 784);
    frame->SetSplitNum(kPage);
    frame->ExchangeVideoViewMode(1, true, true, true);
    frame->OnMemeberLists(list);
    ready = frame->PageViews().size() == size_t(kPage) && frame->Users().size() == size_t(kMembers);
  }
  ~FrameRoom() {
    DestroyAndDeleteWindow(frame);
    DestroyAndDeleteWindow(shade);
  }
  bool ready = false;
  qevVideoViewFrame* frame = nullptr;
  qevVideoShadeFrame* shade = nullptr;
  std::vector<uint64_t> ids;

 private:
  std::vector<std::unique_ptr<Peer>> peers_;
};
std::unique_ptr<FrameRoom> g_frameRoom;

FrameRoom& Frames() {
  if (!g_frameRoom) g_frameRoom = std::make_unique<FrameRoom>();
  return *g_frameRoom;
}

void BM_FramePageTurn(benchmark::State& state) {
  FrameRoom& r = Frames();
  if (!r.ready) return state.SkipWithError("no frame");
  auto turn = [] { qevUIMsgCenter::GetInstance().SendMsg(132140, reinterpret_cast<void*>(intptr_t{4}), 0, true, 0); };
  for (auto _ : state) turn();
  if (r.frame->PageViews().size() != size_t(kPage)) state.SkipWithError("page not filled");
  state.SetItemsProcessed(state.iterations());
  // Engine calls per turn (untimed), read from the wrapper's own lines, beside the keyed minimum: one
  // unsubscription and one subscription per tile whose member changed.
  int calls = 0;
  ::qevlog::Severity previous = ::qevlog::none;
  for (auto sev : {::qevlog::verbose, ::qevlog::debug, ::qevlog::info, ::qevlog::warning, ::qevlog::error, ::qevlog::fatal})
    if (previous == ::qevlog::none && ::qevlog::IsEnabled(sev)) previous = sev;
  ::qevlog::SetMaxSeverity(::qevlog::info);
  ::qevlog::SetCapture([&](::qevlog::Severity, const std::string& line) {
    if (line.find("subsribe with profile,userId:") != std::string::npos ||
        line.find("unsubscribeVideoStream userId:") != std::string::npos)
      ++calls;
  });
  int changed = 0;
  for (int i = 0; i < 4; ++i) {
    const auto before = r.frame->PageOrder();
    turn();
    const auto& after = r.frame->PageOrder();
    for (size_t k = 0; k < after.size(); ++k) changed += (k >= before.size() || before[k] != after[k]) ? 1 : 0;
  }
  ::qevlog::SetCapture(nullptr);
  ::qevlog::SetMaxSeverity(previous);
  state.counters["engine_calls_per_turn"] = calls / 4.0;
  state.counters["keyed_minimum"] = 2.0 * changed / 4.0;
}

// The floor: the same 25 unsubscriptions and 25 subscriptions of a page turn on the engine wrapper.
void BM_EnginePageTurn(benchmark::State& state) {
  FrameRoom& r = Frames();
  if (!r.ready) return state.SkipWithError("no frame");
  OrvoMeetEngine* engine = OrvoMeetEngine::GetInstance();
  auto info = CommonInfo::GetInstance();
  std::vector<HWND> windows;
  for (int k = 0; k < kPage; ++k)
    windows.push_back(::CreateWindowExW(0, L"BenchMain", L"render", WS_CHILD, 0, 0, 256, 144,
                                        Room::Get().main.GetMainHwnd(), nullptr, nullptr, nullptr));
  auto user = [&](size_t page, int k) { return r.ids[(page * kPage + size_t(k)) % r.ids.size()]; };
  auto subscribe = [&](size_t page) {
    for (int k = 0; k < kPage; ++k) {
      const uint64_t u = user(page, k);
      VideoSubscribeConfig cfg{info->GetVideoSubscribeProfile(u)};
      engine->subscribeVideoStream(u, engine->GetVideoStreamId(u), windows[size_t(k)], &cfg, false, false);
    }
  };
  auto unsubscribe = [&](size_t page) {
    for (int k = 0; k < kPage; ++k) {
      const uint64_t u = user(page, k);
      engine->unsubscribeVideoStream(u, engine->GetVideoStreamId(u), windows[size_t(k)],
                                     info->GetVideoSubscribeProfile(u), false);
    }
  };
  size_t page = 0;
  subscribe(page);
  for (auto _ : state) {
    unsubscribe(page);
    page = (page + 1) % 4;
    subscribe(page);
  }
  unsubscribe(page);
  for (HWND w : windows) ::DestroyWindow(w);
  state.SetItemsProcessed(state.iterations());
}

// One active-speaker update with 25 members on the gallery page (speaking border, 132136).
void BM_ActiveSpeakerUpdate(benchmark::State& state) {
  FrameRoom& r = Frames();
  if (!r.ready) return state.SkipWithError("no frame");
  size_t i = 0;
  for (auto _ : state) {
    const auto& page = r.frame->PageOrder();
    r.frame->UpdateActiveSpeakers({page[i++ % page.size()]});
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_TileRebind)->UseRealTime();
BENCHMARK(BM_EngineRebindOneWindow)->UseRealTime();
BENCHMARK(BM_OverlayPass)->UseRealTime();
BENCHMARK(BM_BareSetPos)->UseRealTime();
BENCHMARK(BM_FramePageTurn)->UseRealTime();
BENCHMARK(BM_EnginePageTurn)->UseRealTime();
BENCHMARK(BM_ActiveSpeakerUpdate);

class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (auto it = r.counters.find("items_per_second"); it != r.counters.end()) rates_[r.benchmark_name()] = it->second;
      if (auto it = r.counters.find("engine_calls_per_turn"); it != r.counters.end()) calls_ = it->second;
      if (auto it = r.counters.find("keyed_minimum"); it != r.counters.end()) minimum_ = it->second;
    }
  }
  void Finalize() override {
    Reporter::Finalize();
    double tile = rates_["BM_TileRebind/real_time"], limit = rates_["BM_EngineRebindOneWindow/real_time"];
    if (tile > 0 && limit > 0)
      qev::bench::Ratio("tile rebinds %.0f/s, engine unsubscribe+subscribe on one window %.0f/s, tile/limit %.3f\n", tile,
                  limit, tile / limit);
    double pass = rates_["BM_OverlayPass/real_time"], bare = rates_["BM_BareSetPos/real_time"];
    if (pass > 0 && bare > 0)
      qev::bench::Ratio("overlay pass of %d items %.0f/s, %d bare SetPos %.0f/s, pass/bare %.4f\n", kItems, pass, kItems, bare,
                  pass / bare);
    double turn = rates_["BM_FramePageTurn/real_time"], floor = rates_["BM_EnginePageTurn/real_time"];
    if (turn > 0 && floor > 0)
      qev::bench::Ratio("page turns of %d tiles among %d members %.0f/s, the engine calls alone %.0f/s, frame/floor %.3f\n",
                  kPage, kMembers, turn, floor, turn / floor);
    if (calls_ > 0)
      qev::bench::Ratio("engine calls per page turn %.1f, keyed minimum %.1f\n", calls_, minimum_);
    double speaker = rates_["BM_ActiveSpeakerUpdate"];
    if (speaker > 0)
      qev::bench::Ratio("active-speaker update with %d tiles: %.1f us of CPU, %.3f%% of one core at 5 updates/s\n", kPage,
                  1e6 / speaker, 5 * 100.0 / speaker);
  }

 private:
  std::map<std::string, double> rates_;
  double calls_ = 0, minimum_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath());
  CommonInfo::GetInstance()->SetLanguage("zh-CN");
  JoinMediaOptions self;
  self.userId = kSelf;
  CommonInfo::GetInstance()->SetSelfUserInfo(self);
  RegisterGalleryBlocks();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int rc = qev::bench::Finish(reporter);
  g_frameRoom.reset();
  OrvoMeetEngine::GetInstance()->uninit();
  return rc;
}
