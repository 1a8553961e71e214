// The overlay's paint: time from the controller's redraw request to SwapBuffers of a 1920 x 1080
// overlay with 200 shapes (the request posts to the overlay thread, which paints at once), beside
// the engine's own off-screen path pulling the same page as RGBA; and label view redraws (box, text,
// cursor image, layered surface) beside a plain FreeType render of the same label text into a
// bitmap of the label's size. Prints both ratios.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "DrawingObjectFactory.h"
#include "WbTestDoubles.h"
#include <ft2build.h>
#include FT_FREETYPE_H

#include "quira/CQuiraLabelViewWin.h"
#include "quira/CQuiraTransGLRenderWin.h"
#include "quira/CQuiraWbGLExtRenderWin.h"
#include "quira/IQuiraWbController.h"
#include "quira/QuiraLogWriter.h"

namespace {

using namespace quira;

constexpr int kW = 1920, kH = 1080, kShapes = 200;

QzShapeInfo record(int k) {
  QzShapeInfo r;
  const float x = std::fmod(k * 97.f, kW - 160.f), y = std::fmod(k * 53.f, kH - 120.f);
  r.type = k % 3 == 0 ? 5 : 4;
  r.points = {x, y, x + 150.f, y + 100.f};
  r.lineWidth = 4;
  r.lineColor = {0.8f, 0.1f, 0.1f, 1};
  r.fillColor = {0.1f, 0.3f, 0.9f, 1};
  r.fillType = k % 2 ? 3 : 1;
  r.order = 2;
  r.orderTime = "2026-01-01T00:00:00." + std::to_string(100 + k % 900) + "Z";
  r.visible = true;
  r.mask = kMaskPoints | kMaskStyle | kMaskOrder | kMaskVisible;
  return r;
}

std::shared_ptr<IQuiraWbController> makePage(QuiraImageMgr* images) {
  QuiraWbControllerParam param;
  std::shared_ptr<IQuiraWbController> ctl(createQuiraWbController(param, images, nullptr, nullptr));
  ctl->setWhiteboardViewSize(static_cast<float>(kW), static_cast<float>(kH));
  for (int k = 0; k < kShapes; ++k) {
    QzShapeInfo r = record(k);
    r.pageId = ctl->getCurPageId();
    ctl->drawShapeObj({1, static_cast<std::uint32_t>(k + 1)}, r);
  }
  return ctl;
}

LRESULT CALLBACK targetProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// What was posted to the overlay's windows has been handled (painted) when this returns.
void drain(CQuiraTransGLRenderWin& o) {
  bool wake = false;
  o.overlayThread()->invoke([&] {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.hwnd == nullptr) {
        wake = true;
        continue;
      }
      DispatchMessageW(&m);
    }
  });
  if (wake) o.overlayThread()->wakeUp();
}

double g_overlayNs = 0, g_pullNs = 0, g_labelNs = 0, g_freetypeNs = 0;  // seconds an iteration

const char* const kLabelText = "Participant 7";

void BM_OverlayPaint(benchmark::State& state) {
  test::DrawingObjectFactory objects;
  test::TempDir tmp;
  test::TestImageMgr images{tmp.path() / "cache"};
  auto ctl = makePage(&images);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = targetProc;
  wc.lpszClassName = L"QevPaintBenchTarget";
  RegisterClassExW(&wc);
  HWND target = CreateWindowExW(0, L"QevPaintBenchTarget", L"", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, nullptr, nullptr,
                                nullptr, nullptr);
  {
    CQuiraTransGLRenderWin overlay;
    overlay.setController(ctl);
    overlay.initialize(target, nullptr);
    drain(overlay);
    if (overlay.renderWindow() == nullptr) {
      state.SkipWithError("no overlay window (no GL here?)");
    } else {
      for (auto _ : state) {
        ctl->requestRedraw();
        drain(overlay);
      }
    }
  }
  DestroyWindow(target);
}

void BM_OffscreenPull(benchmark::State& state) {
  test::DrawingObjectFactory objects;
  test::TempDir tmp;
  test::TestImageMgr images{tmp.path() / "cache"};
  auto ctl = makePage(&images);
  std::unique_ptr<CQuiraWbGLExtRenderWin> render(static_cast<CQuiraWbGLExtRenderWin*>(createQuiraWbExternalRender(nullptr)));
  render->setController(ctl);
  render->setWhiteboardViewSize(kW, kH);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(kW) * kH * 4);
  for (auto _ : state) {
    ctl->requestRedraw();
    std::size_t len = frame.size();
    if (render->onPullRenderData({4, kW, kH, kW * 4}, frame.data(), &len) != 0) {
      state.SkipWithError("pull failed (no GL here?)");
      break;
    }
  }
}

// One redraw of a label view: a colour change makes updateLabel draw the box, the text and the
// cursor image and hand the surface to the layered window.
void BM_LabelRedraw(benchmark::State& state) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = targetProc;
  wc.lpszClassName = L"QevLabelBenchParent";
  RegisterClassExW(&wc);
  HWND parent = CreateWindowExW(0, L"QevLabelBenchParent", L"", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, nullptr,
                                nullptr, nullptr, nullptr);
  {
    QuiraCursorLabel label;
    label.userId = 7;
    label.name = kLabelText;
    label.type = 1;
    label.x = 400.f;
    label.y = 300.f;
    label.color = {0.1f, 0.5f, 0.9f, 1.f};
    CQuiraLabelViewWin view(parent, label);
    if (view.window() == nullptr) state.SkipWithError("no label window");
    int k = 0;
    for (auto _ : state) {
      label.color.r = (k++ % 2) != 0 ? 0.1f : 0.2f;
      view.updateLabel(label);
    }
  }
  DestroyWindow(parent);
}

// The same text rendered with FreeType alone (DejaVu Sans 16 px) into a label-sized RGBA bitmap.
void BM_FreetypeLabelText(benchmark::State& state) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) != 0 ||
      FT_New_Face(lib, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, 16) != 0) {
    state.SkipWithError("no FreeType face");
    if (lib != nullptr) FT_Done_FreeType(lib);
    return;
  }
  const int w = 140, h = 48;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
  for (auto _ : state) {
    std::fill(pixels.begin(), pixels.end(), 0xFF1A80E6u);
    int pen = 5;
    const int baseline = 5 + static_cast<int>(face->size->metrics.ascender >> 6);
    for (const char* c = kLabelText; *c != 0; ++c) {
      if (FT_Load_Char(face, static_cast<FT_ULong>(*c), FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot g = face->glyph;
      for (unsigned y = 0; y < g->bitmap.rows; ++y) {
        for (unsigned x = 0; x < g->bitmap.width; ++x) {
          const int px = pen + g->bitmap_left + static_cast<int>(x), py = baseline - g->bitmap_top + static_cast<int>(y);
          if (px < 0 || py < 0 || px >= w || py >= h) continue;
          if (g->bitmap.buffer[y * g->bitmap.pitch + x] >= 128) pixels[static_cast<std::size_t>(py) * w + px] = ~0u;
        }
      }
      pen += static_cast<int>(g->advance.x >> 6);
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

class Ratio : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      // Seconds an iteration (the runs report in their own time units).
      const double ns = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      if (r.benchmark_name().find("BM_OverlayPaint") == 0) g_overlayNs = ns;
      if (r.benchmark_name().find("BM_OffscreenPull") == 0) g_pullNs = ns;
      if (r.benchmark_name().find("BM_LabelRedraw") == 0) g_labelNs = ns;
      if (r.benchmark_name().find("BM_FreetypeLabelText") == 0) g_freetypeNs = ns;
    }
    Reporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(BM_OverlayPaint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OffscreenPull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LabelRedraw)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FreetypeLabelText)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
  quira::setLevel(1);
  qev::bench::Initialize(&argc, argv);
  Ratio reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (g_overlayNs > 0 && g_pullNs > 0)
    qev::bench::Ratio("overlay paint (request to SwapBuffers, 1920x1080, %d shapes) / off-screen pull of the same page: %.2f\n",
                kShapes, g_overlayNs / g_pullNs);
  if (g_labelNs > 0 && g_freetypeNs > 0)
    qev::bench::Ratio("label view redraws per second: %.0f; plain FreeType renders of the same label per second: %.0f; "
                "redraw time / FreeType time: %.2f\n",
                1.0 / g_labelNs, 1.0 / g_freetypeNs, g_labelNs / g_freetypeNs);
  return qev::bench::Finish(reporter);
}
