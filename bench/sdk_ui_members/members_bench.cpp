// Joins and status changes per second through the member panel (row built, filled and placed in
// order, maps kept) against the same keys kept sorted in a std::vector with std::lower_bound; and
// received chat messages per second through the chat page (parsed, the sender's record asked and
// read, the item built, filled and fitted) with 1000 items in the list, against parsing the same
// texts with jsoncpp alone.
#include <UIlib.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <helpers/window.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/ui_msg_center.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>
#include <qevsdk/qev_member_controller.h>

#include "qevmembers/member_services.h"
#include "qevmembers/participate_list.h"

namespace {

constexpr uint64_t kSelf = 1001;
// Members in the list (a quick run: a twentieth).
const int64_t kSmall = qev::bench::Rounds(1000, 50), kLarge = qev::bench::Rounds(3000, 150);

class BenchMain : public IQevMainWindow {
 public:
  BenchMain() : members_(std::make_shared<qevMemberListInfo>()) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"BenchMembersMain";
    ::RegisterClassExW(&wc);
    hwnd_ = ::CreateWindowExW(0, L"BenchMembersMain", L"main", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 800, nullptr,
                              nullptr, nullptr, nullptr);
  }
  ~BenchMain() { ::DestroyWindow(hwnd_); }
  HWND GetMainHwnd() override { return hwnd_; }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return members_; }
  HWND GetVideoViewHwnd() override { return hwnd_; }
  HWND GetShareToolbarHwnd() override { return nullptr; }
  RECT GetVideoRegionRect() override { return {0, 0, 1280, 800}; }
  qevNetWorkStatistics* GetNetWorkStatisticsWnd(bool) override { return nullptr; }

 private:
  HWND hwnd_ = nullptr;
  std::shared_ptr<qevMemberListInfo> members_;
};

class BenchHost : public qevMembersHost {
 public:
  explicit BenchHost(BenchMain* main) : main_(main) {}
  IQevMainWindow* GetMainWindow() override { return main_; }
  void onDoShowParticipateList() override {}
  void onDoShowChatWnd() override {}
  void UpdateMinTrackWidth(bool, int) override {}
  uint64_t GetSelfUserId() override { return kSelf; }
  void SelectVideo(uint64_t) override {}

 private:
  BenchMain* main_;
};

// The same members for both sides: join stamps with ties, then a new stamp (or absence) each.
struct Script {
  explicit Script(int n) {
    std::mt19937 rng(59);
    std::uniform_int_distribution<uint64_t> stamp(1, uint64_t(n) / 2 + 1);
    for (int i = 0; i < n; ++i) {
      MemberInfo m;
      m.Id = 5000 + uint64_t(i);
      m.Name = "Member " + std::to_string(m.Id);
      m.Status = 1;
      m.JoinTime = stamp(rng);
      m.AudioOpen = 1;
      joins.push_back(m);
      MemberInfo c = m;
      c.Status = i % 5 ? 1 : 0;
      c.JoinTime = stamp(rng);
      changes.push_back(c);
    }
  }
  std::vector<MemberInfo> joins, changes;
};

void BM_PanelJoinsAndStatusChanges(benchmark::State& state) {
  const Script script(int(state.range(0)));
  BenchMain main;
  auto* panel = new qevParticipateListWidget(std::make_shared<BenchHost>(&main), false, false);
  panel->CreateNative(main.GetMainHwnd(), L"members", WS_POPUP, WS_EX_TOOLWINDOW);
  for (auto _ : state) {
    for (const MemberInfo& m : script.joins) panel->OnUserJoined(m);
    for (const MemberInfo& m : script.changes) panel->OnUserStatusChanged(m);
    state.PauseTiming();
    if (panel->MemberItems().size() != script.joins.size()) state.SkipWithError("rows lost");
    for (const MemberInfo& m : script.joins) panel->OnUserRemoved(m.Id);
    state.ResumeTiming();
  }
  DestroyAndDeleteWindow(panel);
  state.SetItemsProcessed(state.iterations() * 2 * state.range(0));
}

// The limit: (key, id) pairs kept sorted, a change erasing the old pair and inserting the new one
// after its equals, as the panel places rows.
void BM_SortedVectorLowerBound(benchmark::State& state) {
  const Script script(int(state.range(0)));
  auto keyOf = [](const MemberInfo& m) {
    return m.Status == 1 ? m.JoinTime : qevParticipateListWidget::kAbsentKey;
  };
  for (auto _ : state) {
    std::vector<std::pair<uint64_t, uint64_t>> rows;
    std::map<uint64_t, uint64_t> keys;
    auto place = [&](uint64_t key, uint64_t id) {
      auto at = std::lower_bound(rows.begin(), rows.end(), std::make_pair(key + 1, uint64_t(0)));
      rows.insert(at, {key, id});
      keys[id] = key;
    };
    for (const MemberInfo& m : script.joins) place(keyOf(m), m.Id);
    for (const MemberInfo& m : script.changes) {
      const uint64_t old = keys[m.Id];
      auto it = std::lower_bound(rows.begin(), rows.end(), std::make_pair(old, uint64_t(0)));
      while (it != rows.end() && it->second != m.Id) ++it;
      if (it != rows.end()) rows.erase(it);
      place(keyOf(m), m.Id);
    }
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * 2 * state.range(0));
}

// The sender's record as the service layer answers it.
class BenchRecords : public Halvora::IQevMemberController {
 public:
  std::string GetMember(uint64_t u) override {
    return R"({"Id":")" + std::to_string(u) + R"(","Name":"Member )" + std::to_string(u) +
           R"(","Status":"online","Role":"member","JoinTime":1700000000000})";
  }
  std::string GetWaitingRoomInfo() override { return {}; }
  std::string GetWaitingMembers() override { return {}; }
  void SetCallBack(CallBack*) override {}
  int SetHost(uint64_t) override { return 0; }
  int SetSpeakerLayOut(Halvora::UserIdMap) override { return 0; }
  int RemoveMember(uint64_t, bool) override { return 0; }
  int ReName(uint64_t, const std::wstring&) override { return 0; }
  int AddToContacts(uint64_t) override { return 0; }
  int HandUp(bool) override { return 0; }
  void CleanHandUp(uint64_t, bool) override {}
  void RejectALLHandUp() override {}
  void ReservedRequest() override {}
  void Reset() override {}
  int StopShareMedia(int, int, int) override { return 0; }
  uint64_t GetHostID() override { return 0; }
  int GetOnlineCount() override { return 0; }
  int GetWaitingMemberCount() override { return 0; }
  void RemoveWaitingMember(std::string, int) override {}
  void CleanWaitingRoom(int, int) override {}
  void AllowWaitingMemberJoinMeeting(std::string, int) override {}
  void RemoveMeetingMemberToWaitingRoom(std::string) override {}
  void SearchWaitingRoomMember(const std::string&) override {}
};

// Chat texts of a busy meeting: public and private, short and long, from 50 members.
std::vector<std::pair<uint64_t, std::string>> ChatTexts() {
  std::vector<std::pair<uint64_t, std::string>> out;
  std::mt19937 rng(60);
  for (int i = 0; i < 256; ++i) {
    std::string words;
    for (int w = int(rng() % 30); w >= 0; --w) words += "word" + std::to_string(rng() % 100) + " ";
    const uint64_t sender = 5000 + rng() % 50;
    const char* receiver = i % 7 == 0 ? "1001" : "0";
    out.push_back({sender, R"({"message":")" + words + R"(","receiveUserId":")" + receiver +
                               R"(","sendUserId":")" + std::to_string(sender) + R"(","timestamp":)" +
                               std::to_string(1700000000000ull + uint64_t(i) * 1000) + "}"});
  }
  return out;
}

void BM_ChatReceive(benchmark::State& state) {
  const auto texts = ChatTexts();
  BenchRecords records;
  qev::members::ServiceHooks hooks;
  hooks.memberController = [&records] { return static_cast<Halvora::IQevMemberController*>(&records); };
  qev::members::SetServiceHooks(hooks);
  qevParticipateListWidget::SetChatClock(1700000000000ull + 3600000);
  BenchMain main;
  auto* panel = new qevParticipateListWidget(std::make_shared<BenchHost>(&main), true, false);
  panel->CreateNative(main.GetMainHwnd(), L"chat", WS_POPUP, WS_EX_TOOLWINDOW);
  for (int64_t i = 0; i < kSmall; ++i) panel->AddChatMessage(int64_t(texts[size_t(i) % texts.size()].first), 0,
                                                       texts[size_t(i) % texts.size()].second);
  size_t next = 0;
  for (auto _ : state) {
    const auto& [sender, json] = texts[next++ % texts.size()];
    panel->AddChatMessage(int64_t(sender), 0, json);
  }
  DestroyAndDeleteWindow(panel);
  qev::members::SetServiceHooks({});
  state.SetItemsProcessed(state.iterations());
}

// The floor: the same texts parsed with jsoncpp and their fields read.
void BM_ChatJsonParseOnly(benchmark::State& state) {
  const auto texts = ChatTexts();
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  size_t next = 0;
  for (auto _ : state) {
    const std::string& json = texts[next++ % texts.size()].second;
    Json::Value root;
    std::string errors;
    reader->parse(json.data(), json.data() + json.size(), &root, &errors);
    benchmark::DoNotOptimize(root["message"].asString());
    benchmark::DoNotOptimize(root["receiveUserId"].asString());
    benchmark::DoNotOptimize(root["timestamp"].asUInt64());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ChatReceive)->UseRealTime();
BENCHMARK(BM_ChatJsonParseOnly)->UseRealTime();
BENCHMARK(BM_PanelJoinsAndStatusChanges)->Arg(kSmall)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_SortedVectorLowerBound)->Arg(kSmall)->Arg(kLarge)->UseRealTime();

class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (auto it = r.counters.find("items_per_second"); it != r.counters.end()) rates_[r.benchmark_name()] = it->second;
  }
  void Finalize() override {
    Reporter::Finalize();
    for (int64_t members : {kSmall, kLarge}) {
      const std::string n = std::to_string(members);
      const double panel = rates_["BM_PanelJoinsAndStatusChanges/" + n + "/real_time"];
      const double limit = rates_["BM_SortedVectorLowerBound/" + n + "/real_time"];
      if (panel > 0 && limit > 0)
        qev::bench::Ratio("%s members: joins and status changes through the panel %.0f/s, sorted vector %.0f/s, "
                    "panel/vector %.4f\n",
                    n.c_str(), panel, limit, panel / limit);
    }
    const double chat = rates_["BM_ChatReceive/real_time"], parse = rates_["BM_ChatJsonParseOnly/real_time"];
    if (chat > 0 && parse > 0)
      qev::bench::Ratio("chat messages received with %lld items in the list: %.0f/s, jsoncpp parse alone %.0f/s, "
                  "receive/parse %.4f\n",
                  static_cast<long long>(kSmall), chat, parse, chat / parse);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath());
  CommonInfo::GetInstance()->SetLanguage("zh-CN");
  JoinMediaOptions self;
  self.userId = kSelf;
  CommonInfo::GetInstance()->SetSelfUserInfo(self);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return qev::bench::Finish(reporter);
}
