// Whiteboard drawing: pulls of a busy page (pen strokes of 500 points and filled shapes) through
// the external render beside cairo drawing the same scene into an image surface; the idle pull
// beside a 1 us limit; records applied to a page beside std::multimap inserts. Prints the ratios.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quira/QzShapeFactory.h"
#include "DrawingObjectFactory.h"
#include "WbTestDoubles.h"
#include "quira/CQuiraWbGLExtRenderWin.h"
#include "quira/IQuiraWbController.h"
#include "quira/QuiraLogWriter.h"

namespace {

using namespace quira;

int g_strokes = 200;
constexpr int kPoints = 500;
constexpr int kShapes = 50;

QzShapeInfo record(std::int32_t type, std::vector<float> pts, std::int32_t fill, int seq) {
  QzShapeInfo r;
  r.type = type;
  r.points = std::move(pts);
  r.lineWidth = 4;
  r.lineColor = {0.8f, 0.1f, 0.1f, 1};
  r.fillColor = {0.1f, 0.3f, 0.9f, 1};
  r.fillType = fill;
  r.order = 2;
  r.orderTime = "2026-01-01T00:00:00." + std::to_string(100 + seq % 900) + "Z";
  r.visible = true;
  r.mask = kMaskPoints | kMaskStyle | kMaskOrder | kMaskVisible;
  return r;
}

std::vector<QzShapeInfo> scene(float w, float h) {
  std::vector<QzShapeInfo> out;
  for (int s = 0; s < g_strokes; ++s) {
    std::vector<float> pts;
    for (int i = 0; i < kPoints; ++i) {
      pts.push_back(std::fmod(s * 37.f + i * 2.5f, w));
      pts.push_back(std::fmod(s * 11.f + 40.f * std::sin(i * 0.05f + s), h) + 50.f);
    }
    out.push_back(record(2, std::move(pts), 1, s));
  }
  for (int k = 0; k < kShapes; ++k) {
    const float x = std::fmod(k * 97.f, w - 120), y = std::fmod(k * 53.f, h - 120);
    out.push_back(record(k % 2 ? 4 : 5, {x, y, x + 100, y + 80}, 3, g_strokes + k));
  }
  return out;
}

struct Rig {
  test::DrawingObjectFactory objects;
  test::TempDir tmp;
  test::TestImageMgr images{tmp.path() / "cache"};
  std::shared_ptr<IQuiraWbController> ctl;
  std::unique_ptr<CQuiraWbGLExtRenderWin> render;
  Rig(int w, int h) {
    QuiraWbControllerParam param;
    ctl.reset(createQuiraWbController(param, &images, nullptr, nullptr));
    render.reset(static_cast<CQuiraWbGLExtRenderWin*>(createQuiraWbExternalRender(nullptr)));
    render->setController(ctl);
    render->setWhiteboardViewSize(w, h);
    std::uint32_t seq = 1;
    for (auto r : scene(static_cast<float>(w), static_cast<float>(h))) {
      r.pageId = ctl->getCurPageId();
      ctl->drawShapeObj({1, seq++}, r);
    }
  }
};

void BM_Pull(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Rig rig(w, h);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h * 4);
  for (auto _ : state) {
    rig.ctl->requestRedraw();
    std::size_t len = frame.size();
    if (rig.render->onPullRenderData({4, w, h, w * 4}, frame.data(), &len) != 0) {
      state.SkipWithError("pull failed (no GL here?)");
      break;
    }
  }
}

void BM_Cairo(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const auto recs = scene(static_cast<float>(w), static_cast<float>(h));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    cairo_set_source_rgba(cr, 1, 1, 1, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_line_width(cr, 4);
    for (const auto& r : recs) {
      if (r.type == 2) {
        cairo_move_to(cr, r.points[0], r.points[1]);
        for (std::size_t i = 2; i < r.points.size(); i += 2) cairo_line_to(cr, r.points[i], r.points[i + 1]);
        cairo_set_source_rgba(cr, 0.8, 0.1, 0.1, 1);
        cairo_stroke(cr);
      } else {
        const double x = r.points[0], y = r.points[1], rw = r.points[2] - x, rh = r.points[3] - y;
        if (r.type == 4) {
          cairo_rectangle(cr, x, y, rw, rh);
        } else {
          cairo_save(cr);
          cairo_translate(cr, x + rw / 2, y + rh / 2);
          cairo_scale(cr, rw / 2, rh / 2);
          cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
          cairo_restore(cr);
        }
        cairo_set_source_rgba(cr, 0.1, 0.3, 0.9, 1);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0.8, 0.1, 0.1, 1);
        cairo_stroke(cr);
      }
    }
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void BM_IdlePull(benchmark::State& state) {
  Rig rig(1280, 720);
  std::vector<std::uint8_t> frame(1280u * 720 * 4);
  std::size_t len = frame.size();
  rig.render->onPullRenderData({4, 1280, 720, 5120}, frame.data(), &len);
  for (auto _ : state) {
    len = frame.size();
    benchmark::DoNotOptimize(rig.render->onPullRenderData({4, 1280, 720, 5120}, frame.data(), &len));
  }
}

void BM_Apply(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<QzShapeInfo> recs;
  for (int i = 0; i < n; ++i) recs.push_back(record(3 + i % 3, {float(i % 500), 10, float(i % 500) + 30, 60}, 1, i));
  for (auto _ : state) {
    state.PauseTiming();
    CQzShapeFactory factory;
    auto canvas = std::make_unique<CQuiraWbCanvasImpl>("p", "d", &factory, nullptr);
    state.ResumeTiming();
    for (int i = 0; i < n; ++i) canvas->drawShapeObj({1, static_cast<std::uint32_t>(i)}, 1, recs[i]);
    state.PauseTiming();
    canvas.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Multimap(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<std::string> times;
  for (int i = 0; i < n; ++i) times.push_back(record(3, {}, 1, i).orderTime);
  for (auto _ : state) {
    std::multimap<std::string, int> m;
    for (int i = 0; i < n; ++i) m.emplace(times[i], i);
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_Pull)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cairo)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdlePull)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Apply)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Multimap)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Collects per-run times to print the ratios at the end.
class RatioReporter : public qev::bench::Reporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      times_[r.benchmark_name()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
  }
  void Finalize() override {
    Reporter::Finalize();
    auto ratio = [&](const char* ours, const char* peer, const char* what) {
      auto a = times_.find(ours), b = times_.find(peer);
      if (a == times_.end() || b == times_.end() || a->second <= 0) return;
      qev::bench::Ratio("%s: peer / ours = %g", what, b->second / a->second);
    };
    ratio("BM_Pull/1280/720/real_time", "BM_Cairo/1280/720", "pull 1280x720 beside cairo");
    ratio("BM_Pull/1920/1080/real_time", "BM_Cairo/1920/1080", "pull 1920x1080 beside cairo");
    auto idle = times_.find("BM_IdlePull");
    if (idle != times_.end()) qev::bench::Ratio("idle pull beside 1 us: limit / ours = %g", 1e-6 / idle->second);
    ratio("BM_Apply/1000", "BM_Multimap/1000", "records applied, 1000 shapes, beside multimap inserts");
    ratio("BM_Apply/10000", "BM_Multimap/10000", "records applied, 10000 shapes, beside multimap inserts");
  }

private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--wb_strokes=", 13) == 0) g_strokes = std::atoi(argv[i] + 13);
  }
  quira::setLevel(0);
  qev::bench::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return qev::bench::Finish(reporter);
}
