// The engine's message road (onReceiveWB with option 20 off) beside the controller's onRecvMsg on the
// same texts, and a pull of a changed 1280 x 720 frame beside memcpy of that many bytes. Prints
// peer time / our time.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "EngineDoubles.h"
#include "WbTestDoubles.h"
#include "quira/IQuiraWbEngine.h"
#include "quira/QuiraLogWriter.h"

namespace {

using nlohmann::json;

std::size_t g_messages = 20000;

std::vector<std::string> makeMessages(std::size_t n) {
  static const char* kShapes[] = {"pen", "line", "rect", "arrow", "polyline"};
  std::vector<std::string> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int seq = static_cast<int>(i % 1000);
    json body{{"shape", kShapes[seq % 5]},
              {"data", {1.5, 2.5, 3.5, 4.5, 5.5, float(i % 97)}},
              {"visible", true},
              {"style", {{"filltype", "none"}, {"fillcolor", 0}, {"linecolor", 4278190335u}, {"linewidth", 3}}}};
    json msg{{"cmd", "draw"},  {"version", 2},   {"userId", "5"},      {"name", "bench"},
             {"nodeId", "9"},  {"objSeq", seq},  {"pageId", "0 65536"}, {"ntpTime", "2024-01-02T03:04:05.005Z"},
             {"timestamp", 1}, {"object", body}};
    out.push_back(msg.dump());
  }
  return out;
}

const std::vector<std::string>& messages() {
  static const std::vector<std::string> m = makeMessages(g_messages);
  return m;
}

void BM_EngineOnReceiveWB(benchmark::State& state) {
  quira::setLevel(1);
  quira::test::FakeObjectFactory objects;
  quira::test::TempDir tmp;
  quira::test::TestImageMgr images{tmp.path() / "cache"};
  quira::QuiraWbEngineParam param;
  quira::IQuiraWbEngine* engine = quira::createQuiraWbEngine(&param, &images, nullptr, nullptr);
  const std::uint8_t off = 0;
  engine->setOption(quira::kOptionWorkerThread, &off, 1);
  const auto& msgs = messages();
  for (auto _ : state) {
    for (const auto& m : msgs) {
      benchmark::DoNotOptimize(engine->onReceiveWB(false, m.data(), static_cast<int>(m.size())));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * msgs.size()));
  quira::destroyQuiraWbEngine(&engine);
}

void BM_ControllerOnRecvMsg(benchmark::State& state) {
  quira::setLevel(1);
  quira::test::FakeObjectFactory objects;
  quira::test::TempDir tmp;
  quira::test::TestImageMgr images{tmp.path() / "cache"};
  quira::test::RecordingCallback cb;
  std::unique_ptr<quira::IQuiraWbController> ctl(
      quira::createQuiraWbController(quira::QuiraWbControllerParam{}, &images, nullptr, &cb));
  const auto& msgs = messages();
  for (auto _ : state) {
    for (const auto& m : msgs) benchmark::DoNotOptimize(ctl->onRecvMsg(m));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * msgs.size()));
}

void BM_EnginePullChangedFrame(benchmark::State& state) {
  quira::setLevel(1);
  quira::setQuiraWbObjectFactory(nullptr);  // the engine's own canvases
  quira::test::TempDir tmp;
  quira::test::TestImageMgr images{tmp.path() / "cache"};
  quira::test::TranscoderLikeHost host(&images);
  std::vector<std::uint8_t> frame;
  if (!host.ok() || host.pull(1280, 720, frame) != 0) {
    state.SkipWithError("no offscreen render (no surfaceless GL context)");
    return;
  }
  for (const auto& m : makeMessages(200)) host.feed(m);
  auto controller = host.impl()->controller();
  quira::QuiraWbDecoderFrameDesc desc{4, 1280, 720, 1280 * 4};
  for (auto _ : state) {
    controller->requestRedraw();  // the page changed
    std::uint32_t length = static_cast<std::uint32_t>(frame.size());
    benchmark::DoNotOptimize(host.engine()->pullRenderData(&desc, frame.data(), &length));
  }
  host.destroy();
}

void BM_PeerMemcpyFrame(benchmark::State& state) {
  std::vector<std::uint8_t> src(1280 * 720 * 4, 7), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_EngineOnReceiveWB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControllerOnRecvMsg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnginePullChangedFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerMemcpyFrame)->Unit(benchmark::kMicrosecond);

class RatioReporter : public qev::bench::Reporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    Reporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

void printRatio(const RatioReporter& rep, const char* ours, const char* peer, const char* aim) {
  auto o = rep.times.find(ours), p = rep.times.find(peer);
  if (o == rep.times.end() || p == rep.times.end() || o->second <= 0) return;
  qev::bench::Ratio("ratio %s / %s = %g%s", peer, ours, p->second / o->second, aim);
}

}  // namespace

int main(int argc, char** argv) {
  // --wb_messages=N sets the number of received messages (default 20000).
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--wb_messages=", 14) == 0) g_messages = std::strtoull(argv[i] + 14, nullptr, 10);
    else args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  qev::bench::Initialize(&n, args.data());
  g_messages = std::size_t(qev::bench::Rounds(int64_t(g_messages), 200));
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatio(reporter, "BM_EngineOnReceiveWB", "BM_ControllerOnRecvMsg", " (aim >= 0.9)");
  printRatio(reporter, "BM_EnginePullChangedFrame", "BM_PeerMemcpyFrame", "");
  return qev::bench::Finish(reporter);
}
