// The local drawing controller under a scripted 10 s drawing run on the manual clock (strokes,
// moves, restyles of 200 shapes, undo and redo, cursor, laser and page turns at every ms): the
// messages each shape, the cursor, the laser and the page turns cost per second beside the
// throttle limits; then wall time per editing operation beside the controller's sendDrawObjInfo
// alone. Prints the ratios; exits 1 when a limit is exceeded.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "WbTestDoubles.h"
#include "quira/CQuiraWbControllerImpl.h"
#include "quira/CQuiraWbExternalControllerImpl.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraWbCanvas.h"
#include "quira/QzShapeFactory.h"
#include "voz/event_loop.h"
#include "win32/clock.h"

namespace {

using namespace quira;
namespace clk = qev::win32::clock;

class RealObjects final : public IQuiraWbObjectFactory {
public:
  RealObjects() { setQuiraWbObjectFactory(this); }
  ~RealObjects() override { setQuiraWbObjectFactory(nullptr); }
  IQuiraWbCanvasPtr createCanvas(const std::string& pageId, const std::string& fileId, bool,
                                 QuiraStampTable* stamps) override {
    return std::make_shared<CQuiraWbCanvasImpl>(pageId, fileId, &shapes, stamps);
  }
  QuiraPdfFilePtr createPdfFile(const std::string&, const std::string&, int, int, QuiraPdfFile::Callback*) override {
    return nullptr;
  }
  CQzShapeFactory shapes;
};

// Counts what leaves per kind and per (shape, second).
struct Counter : test::RecordingCallback {
  void onSendDataCb(const std::string& text, int, bool) override {
    const auto msg = nlohmann::json::parse(text, nullptr, false);
    if (msg.is_discarded()) return;
    const std::string cmd = msg.value("cmd", "");
    const std::uint64_t second = (clk::nowMs() - start) / 1000;
    if (cmd == "draw") ++draws[{msg.value("objSeq", 0), second}];
    else if (cmd == "resource" && text.find("-cursor") != std::string::npos) ++cursor[second];
    else if (cmd == "resource" && text.find("laserPointer") != std::string::npos) ++laser[second];
    ++total;
  }
  std::uint64_t start = 0;
  std::map<std::pair<int, std::uint64_t>, int> draws;
  std::map<std::uint64_t, int> cursor, laser;
  std::size_t total = 0;
};

struct Rig {
  Rig() {
    setLevel(1);
    ctl.reset(static_cast<CQuiraWbControllerImpl*>(createQuiraWbController({}, nullptr, nullptr, &cb)));
    ctl->setNID(1);
    ctl->setUserInfo(11, "bench");
    ctl->setWhiteboardViewSize(1280.f, 720.f);
    shared = std::shared_ptr<IQuiraWbController>(ctl.get(), [](IQuiraWbController*) {});
    ext.initialize(&loop, shared);
    ext.detachWorkLoop();  // every call runs on the caller: the benchmark is single-threaded
  }
  ~Rig() {
    extPtr.reset();  // before the controller it observes
    ctl->setCallback(nullptr);
    delete static_cast<IQuiraWbController*>(ctl.release());
  }
  RealObjects objects;
  Counter cb;
  std::unique_ptr<CQuiraWbControllerImpl> ctl;
  std::shared_ptr<IQuiraWbController> shared;
  voz::EventLoop loop;
  std::unique_ptr<CQuiraWbExternalControllerImpl> extPtr = std::make_unique<CQuiraWbExternalControllerImpl>();
  CQuiraWbExternalControllerImpl& ext = *extPtr;
};

int g_failed = 0;

void check(const char* what, double seen, double limit) {
  std::printf("%-28s max %6.2f, limit %5.1f, ratio %.2f\n", what, seen, limit, seen / limit);
  if (seen > limit) g_failed = 1;
}

void scriptedRun() {
  clk::ManualScope manual;
  Rig rig;
  rig.ext.setCursorPosSync(true);
  std::vector<IQzShapeObjPtr> shapes;
  for (int i = 0; i < 200; ++i) {
    const float x = static_cast<float>(i % 20) * 60.f, y = static_cast<float>(i / 20) * 60.f;
    shapes.push_back(rig.ext.beginShape(4, {x, y}));
    rig.ext.endShape({x + 40.f, y + 40.f});
  }
  std::string second;
  std::uint32_t secondNum = 1;
  rig.ctl->getPageId(second, 3, secondNum, false);  // a second page to turn to
  rig.cb.start = clk::nowMs();
  rig.cb.draws.clear();
  int turns = 0, turnWindows = 0;
  for (int ms = 0; ms < 10000; ++ms) {
    clk::advanceMs(1);
    const float t = static_cast<float>(ms);
    const int phase = (ms / 1000) % 4;
    if (phase == 0) {  // a stroke a second
      if (ms % 1000 == 0) rig.ext.beginShape(2, {10, 700});
      else if (ms % 1000 == 999) rig.ext.endShape({t / 10.f, 700});
      else rig.ext.continueShape({(static_cast<float>(ms % 1000)) + 10.f, 700}, false);
    } else if (phase == 1) {  // move twenty shapes in one action
      if (ms % 1000 == 0) rig.ext.beginAction(3);
      const auto& s = shapes[static_cast<std::size_t>(ms % 20)];
      const float d = static_cast<float>(ms % 100);
      rig.ext.updateShapeGeometry({d, d, d + 40.f, d + 40.f}, s, nullptr);
      if (ms % 1000 == 999) rig.ext.endAction(4);
    } else if (phase == 2) {  // restyle all 200 now and then
      if (ms % 250 == 0) {
        rig.ext.getShapesInRect({0, 0, 1280, 720});
        rig.ext.beginAction(3);
        rig.ext.setLineWidth(static_cast<std::uint32_t>(1 + ms % 7));
        rig.ext.endAction(4);
      }
    } else if (ms % 100 == 0) {
      rig.ext.undo();
      if (ms % 200 == 0) rig.ext.redo();
    }
    rig.ext.sendCursorPosition({t, t});
    rig.ext.moveLaserPointer({t, t}, false);
    const int r = (ms % 2) ? rig.ext.nextPage() : rig.ext.prevPage();
    if (r != 1) ++turns;
    if (ms % 300 == 0) ++turnWindows;
  }
  int maxDraw = 0, maxCursor = 0, maxLaser = 0;
  int maxReplay = 0;
  // Undo and redo replay whole commands (every shape of a restyle) and are not rate-limited.
  for (const auto& [k, n] : rig.cb.draws) {
    if (k.second % 4 == 3) maxReplay = std::max(maxReplay, n);
    else maxDraw = std::max(maxDraw, n);
  }
  for (const auto& [k, n] : rig.cb.cursor) maxCursor = std::max(maxCursor, n);
  for (const auto& [k, n] : rig.cb.laser) maxLaser = std::max(maxLaser, n);
  std::printf("scripted 10 s run: %zu messages, %u modifications\n", rig.cb.total, rig.ext.getModifyCount());
  // A shape's draws also include the one final message of an action or a stroke.
  check("draw per shape per second", maxDraw, 10.0 + 1.0);
  std::printf("%-28s max %6d per shape per second (undo and redo, one message per replayed shape)\n", "replays",
              maxReplay);
  check("cursor per second", maxCursor, 20.0);
  check("laser per second", maxLaser, 20.0);
  check("page turns per 300 ms", static_cast<double>(turns) / turnWindows, 1.0);
}

// Wall time: one geometry update of a listed shape (read, apply, record, maybe send) beside the
// controller's sendDrawObjInfo of the same record.
void BM_UpdateShapeGeometry(benchmark::State& state) {
  Rig rig;
  IQzShapeObjPtr s = rig.ext.beginShape(4, {10, 10});
  rig.ext.endShape({60, 60});
  rig.ext.beginAction(3);
  float d = 0;
  for (auto _ : state) {
    d = d > 500.f ? 0.f : d + 1.f;
    benchmark::DoNotOptimize(rig.ext.updateShapeGeometry({d, d, d + 50.f, d + 50.f}, s, nullptr));
  }
  rig.ext.endAction(4);
}
BENCHMARK(BM_UpdateShapeGeometry);

void BM_SendDrawObjInfoAlone(benchmark::State& state) {
  Rig rig;
  IQzShapeObjPtr s = rig.ext.beginShape(4, {10, 10});
  rig.ext.endShape({60, 60});
  QzShapeInfo info;
  info.mask = kMaskRegion;
  s->getShapeInfo(info);
  for (auto _ : state) benchmark::DoNotOptimize(rig.ctl->sendDrawObjInfo(s->getShapeId(), info));
}
BENCHMARK(BM_SendDrawObjInfoAlone);

void BM_StrokeMove(benchmark::State& state) {
  Rig rig;
  rig.ext.beginShape(2, {10, 10});
  float x = 10;
  for (auto _ : state) {
    x = x > 1000.f ? 10.f : x + 0.5f;
    benchmark::DoNotOptimize(rig.ext.continueShape({x, 10}, false));
  }
}
BENCHMARK(BM_StrokeMove);

struct Ratio : qev::bench::Reporter {
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const auto& r : runs) ns[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  std::map<std::string, double> ns;
};

}  // namespace

int main(int argc, char** argv) {
  scriptedRun();
  qev::bench::Initialize(&argc, argv);
  Ratio reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double peer = reporter.ns["BM_SendDrawObjInfoAlone"];
  for (const char* ours : {"BM_UpdateShapeGeometry", "BM_StrokeMove"})
    if (peer > 0 && reporter.ns.count(ours))
      qev::bench::Ratio("%s / sendDrawObjInfo alone: %.2f\n", ours, reporter.ns[ours] / peer);
  const int rc = qev::bench::Finish(reporter);
  return g_failed ? g_failed : rc;
}
