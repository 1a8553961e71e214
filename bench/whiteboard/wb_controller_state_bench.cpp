// The state dump and its load beside the plain work of the same texts (base64, file output and
// input, nlohmann-json parsing), and received cursor and laser messages beside parsing them.
// Prints peer time / our time.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "WbTestDoubles.h"
#include "quira/CQuiraWbControllerImpl.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QzBase64.h"

namespace {

using quira::CQuiraWbControllerImpl;
using nlohmann::json;

std::size_t g_shapes = 10000;
constexpr int kPages = 20;

std::string pageId(int i) { return "9 " + std::to_string(70000 + i); }

struct Deleter {
  void operator()(CQuiraWbControllerImpl* c) const { delete static_cast<quira::IQuiraWbController*>(c); }
};
using Ctl = std::unique_ptr<CQuiraWbControllerImpl, Deleter>;

Ctl makeBoard(quira::test::RecordingCallback& cb, quira::QuiraImageMgr* images) {
  Ctl ctl(static_cast<CQuiraWbControllerImpl*>(
      quira::createQuiraWbController(quira::QuiraWbControllerParam{}, images, nullptr, &cb)));
  ctl->setShowRemoteCursor(true);
  return ctl;
}

std::string boardDoc() {
  json pages = json::array();
  for (int i = 0; i < kPages; ++i) pages.push_back(pageId(i));
  return json{{"cmd", "resource"}, {"userId", "5"}, {"resourceType", "doc"}, {"resourceId", "d"},
              {"resource", {{"pagelist", pages}, {"curpage", pageId(0)}, {"ver", 1}}}}
      .dump();
}

std::vector<std::string> drawMessages(std::size_t n) {
  static const char* kNames[] = {"pen", "line", "rect", "ellipse", "arrow", "polyline"};
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    json body{{"shape", kNames[i % 6]},
              {"data", {1.5, 2.5, 3.5, 4.5, 5.5, double(i % 97)}},
              {"visible", true},
              {"style", {{"filltype", "none"}, {"fillcolor", 0}, {"linecolor", 4278190335u}, {"linewidth", 3}}}};
    out.push_back(json{{"cmd", "draw"}, {"version", 2}, {"userId", "5"}, {"nodeId", "9"},
                       {"objSeq", static_cast<std::uint32_t>(i + 1)}, {"pageId", pageId(static_cast<int>(i % kPages))},
                       {"ntpTime", "2024-01-02T03:04:05.005Z"}, {"timestamp", 1}, {"object", body}}
                      .dump());
  }
  return out;
}

struct Fixture {
  Fixture() {
    quira::setLevel(1);
    board = makeBoard(cb, &images);
    board->onRecvMsg(boardDoc());
    for (const auto& m : drawMessages(g_shapes)) board->onRecvMsg(m);
    path = (tmp.path() / "board.dump").string();
    peerPath = (tmp.path() / "peer.dump").string();
    board->dumpAll(path);
    // The texts of the dump, for the peer.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t pos = 0; pos + 4 <= bytes.size();) {
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
      const std::size_t n = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
      std::vector<std::uint8_t> text;
      quira::Base64Decode(bytes.substr(pos + 4, n), n, text);
      texts.emplace_back(text.begin(), text.end());
      pos += 4 + n;
    }
  }
  quira::test::FakeObjectFactory factory;
  quira::test::TempDir tmp;
  quira::test::TestImageMgr images{tmp.path() / "cache"};
  quira::test::RecordingCallback cb;
  Ctl board;
  std::string path, peerPath;
  std::vector<std::string> texts;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ControllerDumpAndLoad(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    f.board->dumpAll(f.path);
    quira::test::RecordingCallback cb;
    Ctl fresh = makeBoard(cb, &f.images);
    fresh->loadWhiteBoard(f.path);
    benchmark::DoNotOptimize(fresh->canvasCount());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.texts.size()));
}

void BM_PeerBase64FileJson(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    {
      std::ofstream out(f.peerPath, std::ios::binary | std::ios::trunc);
      for (const auto& t : f.texts) {
        std::string b64;
        quira::Base64Encode(reinterpret_cast<const std::uint8_t*>(t.data()), t.size(), b64);
        const auto n = static_cast<std::uint32_t>(b64.size());
        const char len[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        out.write(len, 4);
        out.write(b64.data(), static_cast<std::streamsize>(b64.size()));
      }
    }
    std::ifstream in(f.peerPath, std::ios::binary);
    unsigned char len[4];
    while (in.read(reinterpret_cast<char*>(len), 4)) {
      const std::size_t n = (std::size_t(len[0]) << 24) | (std::size_t(len[1]) << 16) | (std::size_t(len[2]) << 8) | len[3];
      std::string b64(n, '\0');
      in.read(b64.data(), static_cast<std::streamsize>(n));
      std::vector<std::uint8_t> text;
      quira::Base64Decode(b64, b64.size(), text);
      benchmark::DoNotOptimize(json::parse(text.begin(), text.end()));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.texts.size()));
}

// 10000 cursor and laser moves of eight users; a quick run takes 200 of them (both kinds, every user).
std::vector<std::string> pointerMessages() {
  std::vector<std::string> out;
  const int count = qev::bench::RoundsInt(10000, 200);
  for (int i = 0; i < count; ++i) {
    const std::string user = std::to_string(100 + i % 8);
    const float x = static_cast<float>(i % 640), y = static_cast<float>(i % 480);
    if (i % 2) {
      out.push_back(json{{"cmd", "resource"}, {"userId", user}, {"name", "u"}, {"nodeId", user},
                         {"resourceType", "cursor"}, {"resourceId", user + "-cursor"},
                         {"resource", {{"x", x}, {"y", y}, {"color", 4278190335u}, {"type", "draw"}}}}
                        .dump());
    } else {
      out.push_back(json{{"cmd", "resource"}, {"userId", user}, {"name", "u"}, {"nodeId", user},
                         {"resourceType", "laserPointer"}, {"resourceId", user + "-laserPointer"},
                         {"resource", {{"x", x}, {"y", y}}}}
                        .dump());
    }
  }
  return out;
}

void BM_ControllerCursorLaser(benchmark::State& state) {
  Fixture& f = fixture();
  static const std::vector<std::string> msgs = pointerMessages();
  for (auto _ : state) {
    for (const auto& m : msgs) benchmark::DoNotOptimize(f.board->onRecvMsg(m));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * msgs.size()));
}

void BM_PeerCursorLaserParse(benchmark::State& state) {
  static const std::vector<std::string> msgs = pointerMessages();
  for (auto _ : state) {
    for (const auto& m : msgs) benchmark::DoNotOptimize(json::parse(m));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * msgs.size()));
}

BENCHMARK(BM_ControllerDumpAndLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerBase64FileJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControllerCursorLaser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerCursorLaserParse)->Unit(benchmark::kMillisecond);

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
  // --wb_shapes=N sets the number of shapes on the dumped board (default 10000).
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--wb_shapes=", 12) == 0) g_shapes = std::strtoull(argv[i] + 12, nullptr, 10);
    else args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  qev::bench::Initialize(&n, args.data());
  g_shapes = std::size_t(qev::bench::Rounds(int64_t(g_shapes), 100));
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatio(reporter, "BM_ControllerDumpAndLoad", "BM_PeerBase64FileJson");
  printRatio(reporter, "BM_ControllerCursorLaser", "BM_PeerCursorLaserParse");
  return qev::bench::Finish(reporter);
}
