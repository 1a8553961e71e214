// Statistics reports applied to the network statistics window: one local part and one remote part
// with 100 remote audio and 100 remote video streams, every row rebuilt from its row layout;
// beside parsing the two row layouts as many times with pugixml alone (the floor) in the same run.
#include <UIlib.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <pugixml.hpp>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/window_helpers.h>
#include <win32/user_test.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qevframe/statistics.h"

namespace {

constexpr int kRemote = 100;
// Rows of one report built from each layout: local audio + remote audio; local video + remote
// video and the local share.
constexpr int kAudioRows = 1 + kRemote;
constexpr int kVideoRows = 1 + kRemote + 1;

std::string Layout(const char* name) {
  return DuiLib::ToUtf8(DuiLib::CPaintManagerUI::GetInstancePath()) + "skin/layout/" + name;
}

void BM_StatisticsReport(benchmark::State& state) {
  auto* w = new qevNetWorkStatistics(nullptr, 0, 0);
  if (!w->Create(nullptr, L"networkinfo", WS_POPUP, WS_EX_TOOLWINDOW)) {
    state.SkipWithError("the window was not created");
    delete w;
    return;
  }
  orvortc::LocalStreamStats local{};
  local.sendBitrate = 800000;
  std::vector<orvortc::RemoteAudioStats> audio(kRemote);
  std::vector<orvortc::RemoteVideoStats> video(kRemote);
  for (int i = 0; i < kRemote; ++i) {
    audio[size_t(i)].userId = video[size_t(i)].userId = uint64_t(1000 + i);
    audio[size_t(i)].recvBitrate = 32000 + i;
    video[size_t(i)].recvBitrate = 1200000 + i;
    video[size_t(i)].width = 1280;
    video[size_t(i)].height = 720;
  }
  orvortc::MeetingMediaStats s{};
  s.audioSendBitrate = 48000;
  s.localVideo = &local;
  s.localVideoCount = 1;
  s.remoteAudio = audio.data();
  s.remoteAudioCount = kRemote;
  s.remoteVideo = video.data();
  s.remoteVideoCount = kRemote;
  for (auto _ : state) {
    w->UpdateLocalStats(s);
    w->UpdateRemoteStats(s);
  }
  state.SetItemsProcessed(state.iterations());
  DestroyAndDeleteWindow(w);
  qev::win32::desktop::pumpPending();
}

void BM_ParseRowLayoutsOnly(benchmark::State& state) {
  std::string audio = Layout("meetinggui_network_statistics_audio_item.xml");
  std::string video = Layout("meetinggui_network_statistics_video_item.xml");
  for (auto _ : state) {
    for (int i = 0; i < kAudioRows + kVideoRows; ++i) {
      pugi::xml_document doc;
      if (!doc.load_file((i < kAudioRows ? audio : video).c_str())) {
        state.SkipWithError("row layout not found");
        return;
      }
      benchmark::DoNotOptimize(doc.first_child());
    }
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_StatisticsReport)->UseRealTime();
BENCHMARK(BM_ParseRowLayoutsOnly)->UseRealTime();

class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      if (r.benchmark_name().rfind("BM_StatisticsReport", 0) == 0) report_ = it->second;
      else parse_ = it->second;
    }
  }
  void Finalize() override {
    Reporter::Finalize();
    if (report_ > 0 && parse_ > 0)
      qev::bench::Ratio("statistics reports %.1f/s (%d rows each), row layouts parsed alone %.1f sets/s, report/parse %.3f\n",
                  report_, kAudioRows + kVideoRows, parse_, report_ / parse_);
  }

 private:
  double report_ = 0, parse_ = 0;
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
