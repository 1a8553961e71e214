// 500 waiting members per second loaded into the member panel's waiting list through
// AddWaitingMember, against parsing the member controller's JSON answer once into a map and
// looking the 500 names up there (the floor: the same names without a parse per row).
#include <UIlib.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <helpers/window.h>
#include <json/json.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/qev_member_controller.h>
#include <qevsdk/ui_msg_center.h>
#include <win32/user_test.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "qevmembers/member_services.h"
#include "qevmembers/participate_list.h"

namespace {

const int kWaiting = qev::bench::RoundsInt(500, 50);
constexpr uint64_t kSelf = 1001;

std::string WaitingJson() {
  Json::Value all(Json::arrayValue);
  for (int i = 0; i < kWaiting; ++i) {
    Json::Value m;
    m["Id"] = std::to_string(50000 + i);
    m["Name"] = "Waiting member " + std::to_string(i);
    m["JoinTime"] = Json::Int64(1700000000000LL + i);
    all.append(m);
  }
  return Json::FastWriter().write(all);
}

// Answers the waiting-room queries; every request is a no-op.
class BenchMemberController : public Halvora::IQevMemberController {
 public:
  std::string json = WaitingJson();
  void SetCallBack(CallBack*) override {}
  int SetHost(uint64_t) override { return 0; }
  int SetSpeakerLayOut(Halvora::UserIdMap) override { return 0; }
  int RemoveMember(uint64_t, bool) override { return 0; }
  int ReName(uint64_t, const std::wstring&) override { return 0; }
  std::string GetMember(uint64_t) override { return {}; }
  int AddToContacts(uint64_t) override { return 0; }
  int HandUp(bool) override { return 0; }
  void CleanHandUp(uint64_t, bool) override {}
  void RejectALLHandUp() override {}
  void ReservedRequest() override {}
  void Reset() override {}
  int StopShareMedia(int, int, int) override { return 0; }
  uint64_t GetHostID() override { return kSelf; }
  int GetOnlineCount() override { return 1; }
  std::string GetWaitingRoomInfo() override { return R"({"state":1})"; }
  std::string GetWaitingMembers() override { return json; }
  int GetWaitingMemberCount() override { return kWaiting; }
  void RemoveWaitingMember(std::string, int) override {}
  void CleanWaitingRoom(int, int) override {}
  void AllowWaitingMemberJoinMeeting(std::string, int) override {}
  void RemoveMeetingMemberToWaitingRoom(std::string) override {}
  void SearchWaitingRoomMember(const std::string&) override {}
};

class BenchHost : public qevMembersHost, public IQevMainWindow, public qevUICallBack {
 public:
  BenchHost() : members_(std::make_shared<qevMemberListInfo>()) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"BenchMembersMain";
    ::RegisterClassExW(&wc);
    hwnd_ = ::CreateWindowExW(0, L"BenchMembersMain", L"main", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 800, nullptr,
                              nullptr, nullptr, nullptr);
    RegisterMsg(132097);
  }
  ~BenchHost() override {
    UnregisterAllMsg();
    ::DestroyWindow(hwnd_);
  }
  void OnMsg(int id, void* payload, intptr_t) override {
    if (id == 132097 && payload) *static_cast<IQevMainWindow**>(payload) = this;
  }
  HWND GetMainHwnd() override { return hwnd_; }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return members_; }
  HWND GetVideoViewHwnd() override { return hwnd_; }
  HWND GetShareToolbarHwnd() override { return nullptr; }
  RECT GetVideoRegionRect() override { return {0, 0, 1280, 746}; }
  qevNetWorkStatistics* GetNetWorkStatisticsWnd(bool) override { return nullptr; }
  IQevMainWindow* GetMainWindow() override { return this; }
  void onDoShowParticipateList() override {}
  void onDoShowChatWnd() override {}
  void UpdateMinTrackWidth(bool, int) override {}
  uint64_t GetSelfUserId() override { return kSelf; }
  void SelectVideo(uint64_t) override {}

 private:
  HWND hwnd_ = nullptr;
  std::shared_ptr<qevMemberListInfo> members_;
};

BenchMemberController& Controller() {
  static BenchMemberController c;
  return c;
}

void Pump() {
  for (int i = 0; i < 100 && qev::win32::desktop::pumpPending() > 0; ++i) {
  }
}

void BM_AddWaitingMembers(benchmark::State& state) {
  auto host = std::make_shared<BenchHost>();
  auto* panel = new qevParticipateListWidget(host, false, false);
  panel->CreateNative(host->GetMainHwnd(), L"qevParticipateListWidget", WS_POPUP | WS_CLIPCHILDREN, 0);
  Pump();
  if (!panel->IsWaitingRoomAllowed()) return state.SkipWithError("no waiting room");
  for (auto _ : state) {
    for (int i = 0; i < kWaiting; ++i)
      panel->AddWaitingMember(false, uint64_t(50000 + i), "", 1700000000000LL + i, 1);
    if (panel->WaitingItems().size() != size_t(kWaiting)) return state.SkipWithError("rows missing");
    panel->ClearWaitingList();
    Pump();  // the queued waiting-added messages
  }
  DestroyAndDeleteWindow(panel);
  Pump();
  state.SetItemsProcessed(state.iterations() * kWaiting);
}

void BM_ParseOnceIntoAMap(benchmark::State& state) {
  const std::string json = Controller().GetWaitingMembers();
  size_t found = 0;
  for (auto _ : state) {
    Json::Value root;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errors;
    r->parse(json.data(), json.data() + json.size(), &root, &errors);
    std::map<std::string, std::string> names;
    for (const Json::Value& m : root) names[m["Id"].asString()] = m["Name"].asString();
    for (int i = 0; i < kWaiting; ++i) found += names.count(std::to_string(50000 + i));
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kWaiting);
}

BENCHMARK(BM_AddWaitingMembers)->UseRealTime();
BENCHMARK(BM_ParseOnceIntoAMap)->UseRealTime();

class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (auto it = r.counters.find("items_per_second"); it != r.counters.end()) rates_[r.benchmark_name()] = it->second;
  }
  void Finalize() override {
    Reporter::Finalize();
    const double rows = rates_["BM_AddWaitingMembers/real_time"], floor = rates_["BM_ParseOnceIntoAMap/real_time"];
    if (rows > 0 && floor > 0)
      qev::bench::Ratio("waiting members through AddWaitingMember %.0f/s, names from one parse into a map %.0f/s, "
                  "rows/floor %.4f\n",
                  rows, floor, rows / floor);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath());
  auto ci = CommonInfo::GetInstance();
  ci->SetLanguage("zh-CN");
  JoinMediaOptions self;
  self.userId = kSelf;
  ci->SetSelfUserInfo(self);
  ci->SetHostId(kSelf);
  ci->SetWaitingRoomEnabled(true);
  qev::members::ServiceHooks hooks;
  hooks.memberController = [] { return static_cast<Halvora::IQevMemberController*>(&Controller()); };
  qev::members::SetServiceHooks(hooks);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int rc = qev::bench::Finish(reporter);
  qev::members::SetServiceHooks({});
  return rc;
}
