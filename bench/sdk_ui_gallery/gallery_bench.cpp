// Tile rebinds per second against the engine wrapper's own unsubscribe/subscribe for one window
// (the floor of any rebind), and one overlay layout pass of 25 items against 25 bare SetPos calls.
// Page turns of the main video frame in a meeting of 100 members at 25 tiles per page (subscriptions,
// layout pass, overlay fills) against the same unsubscribe and subscribe calls on the engine wrapper
// alone; CPU per active-speaker update with 25 members on the page.
#include <UIlib.h>
#include <helpers/log.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include "qev/bench/meeting.h"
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

constexpr char kRoom[] = "bench-gallery";
constexpr uint64_t kSelf = 1001, kA = 2001, kB = 2002;
constexpr int kItems = 25;

using qev::bench::PumpUntil;

// The main meeting window as the tiles and overlays ask it, with 25 members.
class BenchMain : public qev::bench::MainWindow {
 public:
  BenchMain() : MainWindow(L"BenchMain", {0, 0, 1280, 720}) {
    for (uint64_t id = 2001; id < 2001 + kItems; ++id) AddMember(id);
  }
};

// The meeting with two cameras (A and B) that the tiles rebind between; a frame every 200 ms, since
// frames only show the subscriptions work.
struct Room {
  BenchMain main;
  qev::bench::TwoCameraMeeting meeting{kRoom, kSelf, kA, kB, 200};
};

void BM_TileRebind(benchmark::State& state) {
  Room& room = qev::bench::Shared<Room>();
  if (!room.meeting.ready()) return state.SkipWithError("no room");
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
  Room& room = qev::bench::Shared<Room>();
  if (!room.meeting.ready()) return state.SkipWithError("no room");
  HWND window = ::CreateWindowExW(0, L"BenchMain", L"render", WS_CHILD, 0, 0, 320, 180, room.main.GetMainHwnd(),
                                  nullptr, nullptr, nullptr);
  qev::bench::RebindThroughTheEngine(state, kA, kB, {{window, 1}});
  ::DestroyWindow(window);
  state.SetItemsProcessed(state.iterations());
}

void BM_OverlayPass(benchmark::State& state) {
  Room& room = qev::bench::Shared<Room>();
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
// A quick run has two pages of members, enough for every turn.
constexpr int kPage = 25;
const int kMembers = qev::bench::RoundsInt(100, 2 * kPage);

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
    Room& room = qev::bench::Shared<Room>();
    if (!room.meeting.ready()) return;
    std::vector<MemberInfo> list(1);
    list[0].Id = kSelf;
    list[0].Status = 1;
    for (uint64_t id = 3001; id < 3001 + uint64_t(kMembers) - 1; ++id) {
      room.main.AddMember(id);
      peers_.push_back(std::make_unique<qev::bench::SimPeer>(kRoom, id));
      peers_.back()->StartCamera();
      list.push_back(*room.main.GetMemberListInfo()->FindUser(id));
      ids.push_back(id);
    }
    if (!qev::bench::SimMeeting::WaitForStreams(ids)) return;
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
  std::vector<std::unique_ptr<qev::bench::SimPeer>> peers_;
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
                                        qev::bench::Shared<Room>().main.GetMainHwnd(), nullptr, nullptr, nullptr));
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
 protected:
  void Summary() override {
    PrintRates("BM_TileRebind/real_time", "BM_EngineRebindOneWindow/real_time", "tile rebinds",
               "engine unsubscribe+subscribe on one window", "tile/limit");
    const std::string items = std::to_string(kItems);
    PrintRates("BM_OverlayPass/real_time", "BM_BareSetPos/real_time", "overlay pass of " + items + " items",
               items + " bare SetPos", "pass/bare", 4);
    PrintRates("BM_FramePageTurn/real_time", "BM_EnginePageTurn/real_time",
               "page turns of " + std::to_string(kPage) + " tiles among " + std::to_string(kMembers) + " members",
               "the engine calls alone", "frame/floor");
    if (double calls = Counter("BM_FramePageTurn", "engine_calls_per_turn"); calls > 0)
      qev::bench::Ratio("engine calls per page turn %.1f, keyed minimum %.1f", calls,
                        Counter("BM_FramePageTurn", "keyed_minimum"));
    if (double speaker = Rate("BM_ActiveSpeakerUpdate"); speaker > 0)
      qev::bench::Ratio("active-speaker update with %d tiles: %.1f us of CPU, %.3f%% of one core at 5 updates/s", kPage,
                        1e6 / speaker, 5 * 100.0 / speaker);
  }
};

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  qev::bench::SetUpMeetingUi(kSelf);
  RegisterGalleryBlocks();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int rc = qev::bench::Finish(reporter);
  g_frameRoom.reset();
  OrvoMeetEngine::GetInstance()->uninit();
  return rc;
}
