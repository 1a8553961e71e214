// Received "draw" messages through the controller beside nlohmann-json parsing the same texts, and
// the draw writer beside a compact dump of equal JSON objects. Prints peer time / our time.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "WbTestDoubles.h"
#include "quira/CQuiraWbControllerImpl.h"
#include "quira/QuiraLogWriter.h"

namespace {

using quira::CQuiraWbControllerImpl;
using nlohmann::json;

std::size_t g_messages = 100000;
constexpr int kPages = 20;
constexpr int kShapes = 1000;

std::string pageId(int i) { return "9 " + std::to_string(70000 + i); }

std::vector<std::string> makeMessages(std::size_t n) {
  static const char* kShapesNames[] = {"pen", "line", "rect", "text", "arrow", "polyline"};
  std::vector<std::string> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int seq = static_cast<int>(i % kShapes);
    const char* shape = kShapesNames[seq % 6];
    json body{{"shape", shape}, {"data", {1.5, 2.5, 3.5, 4.5, 5.5, float(i % 97)}}, {"visible", true}};
    if (std::strcmp(shape, "text") == 0) {
      body["text"] = "hello";
      body["font"] = json{{"format", "bold"}, {"color", 255}, {"size", 20}, {"data", ""}};
    } else {
      body["style"] = json{{"filltype", "none"}, {"fillcolor", 0}, {"linecolor", 4278190335u}, {"linewidth", 3}};
    }
    json msg{{"cmd", "draw"},       {"version", 2},         {"userId", "5"},         {"name", "bench"},
             {"nodeId", "9"},       {"objSeq", seq},        {"pageId", pageId(seq % kPages)},
             {"ntpTime", "2024-01-02T03:04:05.005Z"},       {"timestamp", 1},        {"object", body}};
    out.push_back(msg.dump());
  }
  return out;
}

const std::vector<std::string>& messages() {
  static const std::vector<std::string> m = makeMessages(g_messages);
  return m;
}

struct Board {
  Board() {
    quira::setLevel(1);
    ctl.reset(static_cast<CQuiraWbControllerImpl*>(
        quira::createQuiraWbController(quira::QuiraWbControllerParam{}, nullptr, nullptr, &cb)));
    json pages = json::array();
    for (int i = 0; i < kPages; ++i) pages.push_back(pageId(i));
    json doc{{"cmd", "resource"}, {"resourceType", "doc"}, {"resourceId", "default"},
             {"resource", {{"pagelist", pages}, {"curpage", pageId(0)}, {"ver", 1}}}};
    ctl->onRecvMsg(doc.dump());
  }
  ~Board() { delete static_cast<quira::IQuiraWbController*>(ctl.release()); }
  quira::test::FakeObjectFactory factory;
  quira::test::RecordingCallback cb;
  std::unique_ptr<CQuiraWbControllerImpl> ctl;
};

void BM_ControllerOnRecvMsgDraw(benchmark::State& state) {
  Board board;
  const auto& msgs = messages();
  for (auto _ : state) {
    for (const auto& m : msgs) benchmark::DoNotOptimize(board.ctl->onRecvMsg(m));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * msgs.size()));
}

void BM_PeerJsonParse(benchmark::State& state) {
  const auto& msgs = messages();
  for (auto _ : state) {
    for (const auto& m : msgs) benchmark::DoNotOptimize(json::parse(m));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * msgs.size()));
}

quira::QzShapeInfo penRecord() {
  quira::QzShapeInfo r;
  r.type = 2;
  r.userId = 5;
  r.pageId = pageId(0);
  r.points = {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f};
  r.lineColor = {1.f, 0.f, 0.f, 1.f};
  r.lineWidth = 3;
  r.fillType = 1;
  r.visible = true;
  r.mask = quira::kMaskPoints | quira::kMaskStyle | quira::kMaskVisible;
  return r;
}

void BM_ControllerToDrawJson(benchmark::State& state) {
  Board board;
  const auto rec = penRecord();
  for (auto _ : state) benchmark::DoNotOptimize(board.ctl->toDrawJson({9, 1}, rec));
}

void BM_PeerCompactDump(benchmark::State& state) {
  for (auto _ : state) {
    json body{{"shape", "pen"},
              {"data", {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f}},
              {"visible", true},
              {"style", {{"filltype", "none"}, {"fillcolor", 0}, {"linecolor", 4278190335u}, {"linewidth", 3}}}};
    json msg{{"cmd", "draw"},       {"version", 2},         {"userId", "5"},         {"name", ""},
             {"nodeId", "9"},       {"objSeq", 1},          {"pageId", pageId(0)},
             {"ntpTime", "2024-01-02T03:04:05.005Z"},       {"timestamp", 1},        {"object", std::move(body)}};
    benchmark::DoNotOptimize(msg.dump());
  }
}

BENCHMARK(BM_ControllerOnRecvMsgDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControllerToDrawJson);
BENCHMARK(BM_PeerCompactDump);

// Keeps each run's time per iteration so the ratios can be printed at the end.
class RatioReporter : public qev::bench::Reporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    Reporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

void printRatio(const RatioReporter& rep, const char* ours, const char* peer) {
  auto o = rep.times.find(ours), p = rep.times.find(peer);
  if (o == rep.times.end() || p == rep.times.end() || o->second <= 0) return;
  qev::bench::Ratio("ratio %s / %s = %g (aim >= 0.5)", peer, ours, p->second / o->second);
}

}  // namespace

int main(int argc, char** argv) {
  // --wb_messages=N sets the number of received messages (default 100000).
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
  printRatio(reporter, "BM_ControllerOnRecvMsgDraw", "BM_PeerJsonParse");
  printRatio(reporter, "BM_ControllerToDrawJson", "BM_PeerCompactDump");
  return qev::bench::Finish(reporter);
}
