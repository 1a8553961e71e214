// The main meeting window's hot paths: the initial member list (one page with every member, then
// "list ready") through the model, the frame collection with four frames and the two member panels,
// beside adding the same records to the member model alone; and one placement pass (onSize) with
// every child present beside as many bare SetWindowPos calls as it places children; and UI messages
// through the message centre into the window beside calling its OnMsg directly.
#include <UIlib.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/ui_msg_center.h>
#include <qevsdk/window_helpers.h>
#include <win32/user_test.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qevmain/main_widget.h"

using namespace qev::mainui;

namespace {

HWND MakeWindow(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"BenchChild";
  ::RegisterClassExW(&wc);
  return ::CreateWindowExW(exStyle, L"BenchChild", name, style, 0, 0, 100, 40, parent, nullptr, nullptr, nullptr);
}

// Children that do what a real one must at least do: keep their rows, place their window.
template <typename Api>
class Child : public Api {
 public:
  HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) override {
    return hwnd_ = MakeWindow(parent, name, style, exStyle);
  }
  HWND GetHWND() const override { return hwnd_; }

 protected:
  void Place(const RECT& rc) {
    ::SetWindowPos(hwnd_, nullptr, rc.left, rc.top, rc.right - rc.left, 40, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  HWND hwnd_ = nullptr;
};

class Menu : public Child<qevMenuUIToolbarApi> {
  void SetPosition(const RECT& rc) override { Place(rc); }
  void UpdateMeetingTitle(const std::string&) override {}
  void UpdateLayoutButtonEnabled(int) override {}
  void RefreshMeetingInfo() override {}
  void OnShareHidden() override {}
  void OnWatchShareStarted() override {}
  void SetNetworkLevel(int) override {}
  void SetConnectionLook(bool) override {}
  void UpdateLocalStats(const orvortc::MeetingMediaStats&) override {}
  void UpdateRemoteStats(const orvortc::MeetingMediaStats&) override {}
  void UpdateSystemStats(const orvortc::MeetingMediaStats&) override {}
  void ShowBanner(const std::wstring&) override {}
  void StopBanner() override {}
};
class Shader : public Child<qevVideoShadeFrameApi> {
  void AdjustPosition(const RECT& rc) override { Place(rc); }
};
class Video : public Child<qevVideoViewFrameApi> {
  void SetShadeFrame(qevVideoShadeFrameApi*) override {}
  HWND GetVideoHWND() override { return hwnd_; }
  RECT GetVideoViewRect() override { return {}; }
  void SetVideoRegion(const RECT& rc) override { Place(rc); }
  void OnPrepareExitMeeting() override {}
  void ClearGallery() override {}
  int GetCurrentVideoModel() override { return 1; }
  void SelectBigPicture(uint64_t) override {}
  bool StartSelfVideoStream(uint64_t) override { return false; }
  void StopSelfVideoStream(uint64_t, int) override {}
  void ExchangeVideoViewMode(int, bool, bool, bool) override {}
  void PauseSubscribe(int) override {}
  void ResumeSubscribe(bool) override {}
  void ApplyShareViewOption(int, const RECT&) override {}
  void SetTilesPerPage(int) override {}
  void ApplyUnifiedLayout(const std::vector<std::string>&) override {}
  void SetDoubleScreen(bool) override {}
  void Relayout(bool) override {}
  void OnCancelUnifiedLayout(int) override {}
};
class Toolbar : public Child<qevMeetingUIToolbarApi> {
  void UpdateMicLevel(int) override {}
  HWND GetShareToolbarHwnd() override { return nullptr; }
  void UpdatePosition(const RECT& rc) override { Place(rc); }
  void SetToolbarVisbile(bool) override {}
  void StopSelfShare() override {}
  void StopShare() override {}
  void SetUnreadChatCount(int) override {}
  void SetMemberButtonState(bool) override {}
  void SetShareBarMode(bool) override {}
  void SetInvitePermission(int) override {}
  void UpdateHandButton(uint64_t, bool) override {}
  void UpdateParticipantCount(int) override {}
  void OnHostChanged(uint64_t) override {}
  void DoSetSoundState(int, int) override {}
  void SetMicMuted(bool) override {}
  void UpdateButtonState(int, bool) override {}
  void OnAudioStateChanged(bool, int) override {}
  void OnVideoStateChanged(bool, int) override {}
  void InitMoreMenu() override {}
  void SyncFrom(qevMeetingUIToolbarApi*) override {}
};
class Tips : public Child<qevSpeakerTipsApi> {
  void UpdatePosition() override { Place({0, 0, 200, 40}); }
  uint64_t GetSpeakerUserId() override { return 0; }
  void SetSpeaker(uint64_t) override {}
};
class Panel : public Child<qevParticipateListApi> {
  bool IsOpen() override { return false; }
  void RefreshMeetingId() override {}
  void ShowMemberPage() override {}
  void ShowChatPage() override {}
  void UpdatePosition() override { Place({0, 0, 300, 40}); }
  void OnUserJoined(const MemberInfo& m) override { rows_[m.Id] = m.Name; }
  void OnUserStatusChanged(const MemberInfo& m) override { rows_[m.Id] = m.Name; }
  void OnUserRemoved(uint64_t id) override { rows_.erase(id); }
  std::string GetUserName(uint64_t id) override {
    auto it = rows_.find(id);
    return it == rows_.end() ? std::string() : it->second;
  }
  void FlushIncomingChat() override {}
  void UpdateUserAudioStates(uint64_t, bool) override {}
  void UpdateUserVideoStates(uint64_t, bool) override {}
  void AddWaitingMember(bool, uint64_t, const std::string&, int64_t, int) override {}
  void RemoveWaitingMember(uint64_t) override {}
  void ShowWaitingRoomTab(bool, bool) override {}
  void OnShowSearchWaitingroomList(const std::string&) override {}
  int GetOpenPage() override { return -1; }
  void SwitchPage(int) override {}
  void SetFloat(bool, bool) override {}
  bool ShowsBothPages() override { return false; }
  void SetPrivateChatTarget(const std::string&, uint64_t) override {}
  int GetChatPermission() override { return 0; }
  void SetChatPermission(int) override {}
  void UpdateHandState(uint64_t, bool) override {}
  void SetSpeakerViewMark(uint64_t, bool) override {}
  void SetFocusMark(uint64_t, bool) override {}
  void OnCheckSensitiveWordsResult(const std::string&, int, const std::string&) override {}
  void AddChatMessage(int64_t, int64_t, const std::string&) override {}
  void QueueChatMessage(int64_t, int64_t, const std::string&) override {}
  void ShowRaisedHands() override {}

 public:
  void Clear() { rows_.clear(); }

 private:
  std::map<uint64_t, std::string> rows_;
};
class Document : public Child<qevDocumentWndApi> {};
class Votes : public Child<qevVoteListApi> {
  void UpdatePosition() override { Place({0, 0, 200, 40}); }
  void AddEntry(const std::string&) override {}
};
class ViewerBar : public Child<qevShareViewerToolBarApi> {
  void AdjustPosition() override { Place({0, 0, 400, 40}); }
  void SetBigVideoMode(bool) override {}
  void ResetAnnotationButton() override {}
  void UpdateAnnotationButton() override {}
};
class SpeakerList : public Child<qevSpeakerManListApi> {
  void UpdatePosition() override { Place({0, 0, 200, 40}); }
  void SetRaisedHand(uint64_t, bool) override {}
};
class Pip : public Child<qevTabVideoFrameApi> {
  void SetPipMode(bool) override {}
  void SetStyle(int, bool) override {}
  int GetStyle() override { return 1; }
  void UpdatePosition() override { Place({0, 0, 200, 40}); }
  bool IsTabFrameShown() override { return true; }
  void ShowTabFrame(bool) override {}
};

// A frame of the collection that keeps the members it is told about.
class Frame : public qevBaseViewFrame {
 public:
  DuiLib::CDuiString GetSkinFile() override { return L"<Window/>"; }
  void OnMemeberLists(const std::vector<MemberInfo>& list) override {
    for (auto& m : list) ids_.push_back(m.Id);
  }
  void OnUserJoined(const MemberInfo& m) override { ids_.push_back(m.Id); }
  void Clear() { ids_.clear(); }

 private:
  std::vector<uint64_t> ids_;
};

std::vector<Panel*> g_panels;

template <typename T>
void Register(ChildKind k) {
  SetChildCreator(k, [](const ChildContext&) -> qevMainChild* {
    auto* c = new T;
    if constexpr (std::is_same_v<T, Panel>) g_panels.push_back(c);
    return c;
  });
}

void RegisterAll() {
  Register<Menu>(ChildKind::kMenuBar);
  Register<Video>(ChildKind::kVideoViewFrame);
  Register<Shader>(ChildKind::kVideoShadeFrame);
  Register<Toolbar>(ChildKind::kMeetingToolbar);
  Register<Tips>(ChildKind::kSpeakerTips);
  Register<Panel>(ChildKind::kParticipateList);
  Register<Panel>(ChildKind::kSecondParticipateList);
  Register<Document>(ChildKind::kDocumentWnd);
  Register<Votes>(ChildKind::kLaunchVoteList);
  Register<Votes>(ChildKind::kPublishVoteList);
  Register<ViewerBar>(ChildKind::kShareViewerToolBar);
  Register<SpeakerList>(ChildKind::kSpeakerManList);
  Register<Pip>(ChildKind::kTabVideoFrame);
}

std::vector<MemberInfo> Records(int n) {
  std::vector<MemberInfo> v;
  v.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    MemberInfo m;
    m.Id = uint64_t(100000 + i);
    m.Name = "Member " + std::to_string(i);
    m.JoinTime = uint64_t(1000 + i);
    m.Status = i % 10 == 9 ? 0 : 1;
    m.AudioOpen = uint8_t(i % 2);
    m.SortKey = m.Status == 1 ? int64_t(m.JoinTime) : -2;
    v.push_back(m);
  }
  return v;
}

struct Window {
  Window() {
    g_panels.clear();
    RegisterAll();
    main = new qevMeetingMainWidget(true, nullptr);
    main->CreateMeetingMainWidget(nullptr);
    for (auto& f : frames) main->AddViewFrame(&f);
  }
  ~Window() {
    for (auto& f : frames) main->RemoveViewFrame(&f);
    DestroyAndDeleteWindow(main);
    ClearChildCreators();
    qev::win32::desktop::pumpPending();
  }
  void Reset() {
    main->GetMemberListInfo()->Clear();
    for (auto& f : frames) f.Clear();
    for (auto* p : g_panels) p->Clear();
  }
  qevMeetingMainWidget* main;
  Frame frames[4];
};

void BM_InitialMemberList(benchmark::State& state) {
  auto records = Records(int(state.range(0)));
  Window w;
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    w.main->OnMemeberLists(records);
    w.main->OnMemeberListsReady();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ModelOnly(benchmark::State& state) {
  auto records = Records(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_unique<qevMemberListInfo>();
    state.ResumeTiming();
    for (auto& r : records) model->AddOrUpdateUser(r);
    benchmark::DoNotOptimize(model->GetUserCount());
    state.PauseTiming();
    model.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Children placed by one pass with every child present: title bar, menu bar, video, overlay,
// toolbar, viewer toolbar (twice), speaker list, two vote lists, member panel, picture-in-picture.
constexpr int kPlaced = 12;

void BM_PlacementPass(benchmark::State& state) {
  Window w;
  w.main->CreateShareViewerToolBar();
  w.main->CreateSpeakerManList();
  w.main->CreateLaunchVoteList();
  w.main->CreatePublishVoteList();
  w.main->CreatePipLstVideo(w.main->GetVideoViewHwnd());
  w.main->SetInMeeting(true);
  int i = 0;
  for (auto _ : state) {
    // Alternate the rectangle: a repeated one places nothing.
    int d = (i++ & 1) * 10;
    w.main->onSize(RECT{0, 0, 1280 + d, 800 + d});
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BareSetWindowPos(benchmark::State& state) {
  std::vector<HWND> windows;
  for (int i = 0; i < kPlaced; ++i) windows.push_back(MakeWindow(nullptr, L"bare", WS_POPUP, 0));
  int n = 0;
  for (auto _ : state) {
    int d = (n++ & 1) * 10;
    for (HWND h : windows) ::SetWindowPos(h, nullptr, 0, 0, 1280 + d, 40, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  state.SetItemsProcessed(state.iterations());
  for (HWND h : windows) ::DestroyWindow(h);
}

// UI messages into the window: per round 100 queued chat notices (132174, delivered by the message
// centre's tick) and 100 synchronous member lookups (132213) in a meeting of 1,000 members; beside
// calling the window's OnMsg with the same messages directly (the limit).
constexpr int kMessagesPerRound = 200;

void BM_UiMessagesThroughCentre(benchmark::State& state) {
  Window w;
  w.main->OnMemeberLists(Records(1000));
  auto& centre = qevUIMsgCenter::GetInstance();
  std::vector<uint64_t> times(kMessagesPerRound / 2);
  uint64_t t = 1, id = 0;
  for (auto _ : state) {
    for (auto& x : times) x = t++;
    for (int i = 0; i < kMessagesPerRound / 2; ++i) {
      centre.SendMsg(132174, nullptr, reinterpret_cast<intptr_t>(&times[size_t(i)]), false, 0);
      MemberInfo* found = nullptr;
      uint64_t who = (id++ % 1000) + 1;
      centre.SendMsg(132213, &found, reinterpret_cast<intptr_t>(&who), true, 0);
      benchmark::DoNotOptimize(found);
    }
    centre.OnTimer();
  }
  state.SetItemsProcessed(state.iterations() * kMessagesPerRound);
}

void BM_UiMessagesDirect(benchmark::State& state) {
  Window w;
  w.main->OnMemeberLists(Records(1000));
  std::vector<uint64_t> times(kMessagesPerRound / 2);
  uint64_t t = 1, id = 0;
  for (auto _ : state) {
    for (auto& x : times) x = t++;
    for (int i = 0; i < kMessagesPerRound / 2; ++i) {
      MemberInfo* found = nullptr;
      uint64_t who = (id++ % 1000) + 1;
      w.main->OnMsg(132213, &found, reinterpret_cast<intptr_t>(&who));
      benchmark::DoNotOptimize(found);
    }
    for (auto& x : times) w.main->OnMsg(132174, nullptr, reinterpret_cast<intptr_t>(&x));
  }
  state.SetItemsProcessed(state.iterations() * kMessagesPerRound);
}

BENCHMARK(BM_UiMessagesThroughCentre)->UseRealTime();
BENCHMARK(BM_UiMessagesDirect)->UseRealTime();
BENCHMARK(BM_InitialMemberList)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelOnly)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlacementPass)->UseRealTime();
BENCHMARK(BM_BareSetWindowPos)->UseRealTime();

class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      rates_[r.benchmark_name()] = it->second;
    }
  }
  void Finalize() override {
    Reporter::Finalize();
    for (const char* n : {"1000", "10000"}) {
      double list = rates_[std::string("BM_InitialMemberList/") + n + "/real_time"];
      double floor = rates_[std::string("BM_ModelOnly/") + n + "/real_time"];
      if (list > 0 && floor > 0)
        qev::bench::Ratio("initial list of %s: %.0f members/s through the window, %.0f/s into the model alone, "
                    "window/model %.3f\n",
                    n, list, floor, list / floor);
    }
    double centre = rates_["BM_UiMessagesThroughCentre/real_time"], direct = rates_["BM_UiMessagesDirect/real_time"];
    if (centre > 0 && direct > 0)
      qev::bench::Ratio("UI messages (queued chat notices, synchronous member lookups, 1,000 members): %.0f/s through "
                  "the message centre, %.0f/s calling OnMsg directly, centre/direct %.3f\n",
                  centre, direct, centre / direct);
    double pass = rates_["BM_PlacementPass/real_time"], bare = rates_["BM_BareSetWindowPos/real_time"];
    if (pass > 0 && bare > 0)
      qev::bench::Ratio("placement pass %.0f/s, %d bare SetWindowPos %.0f/s, pass/bare %.3f\n", pass, kPlaced, bare,
                  pass / bare);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath());
  CommonInfo::GetInstance()->SetLanguage("zh-CN");
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return qev::bench::Finish(reporter);
}
