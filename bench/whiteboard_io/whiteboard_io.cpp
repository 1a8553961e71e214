// A 1280 x 720 view of a PDF page drawn by the PDF document object beside pdftoppm rendering the
// same page at that size (the program run as a command line would, start-up included). Prints the
// ratio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "PdfTestFiles.h"
#include "qev/testsupport/temp_folder.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraPdfFileWin.h"
#include "windows.h"

namespace {

qev::testsupport::TempFolder* g_dir = nullptr;

std::string pdfPath() { return (*g_dir / "page.pdf").string(); }

// Two letter pages with filled squares; the view shows the first.
void writeBenchPdf() {
  std::vector<pdftest::Page> pages{{612, 792, 100, 592, 100, 100}, {612, 792, 50, 50, 400, 600}};
  pdftest::writePdf(pdfPath(), pages);
}

void BM_PdfViewDraw(benchmark::State& state) {
  std::unique_ptr<quira::QuiraPdfFile> pdf(quira::QuiraCreatePdfFile("bench", pdfPath(), 1280, 720, nullptr));
  pdf->open();
  if (!pdf->isOpen()) {
    state.SkipWithError("the document library could not open the page");
    return;
  }
  pdf->setViewSize(1280, 720);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 1280, 720);
  HGDIOBJ old = SelectObject(dc, bmp);
  for (auto _ : state) {
    pdf->draw(nullptr, dc);
    benchmark::ClobberMemory();
  }
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
}

void BM_Pdftoppm(benchmark::State& state) {
  const std::string cmd = "pdftoppm -r 72 -f 1 -l 1 -singlefile -scale-to-x 1280 -scale-to-y 1656 -x 0 -y 0 -W 1280 "
                          "-H 720 '" + pdfPath() + "' '" + (*g_dir / "peer").string() + "'";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("pdftoppm failed");
      return;
    }
  }
}

BENCHMARK(BM_PdfViewDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pdftoppm)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      times_[r.benchmark_name()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto a = times_.find("BM_PdfViewDraw"), b = times_.find("BM_Pdftoppm");
    if (a == times_.end() || b == times_.end() || a->second <= 0) return;
    std::cout << "PDF view 1280x720 beside pdftoppm: peer / ours = " << b->second / a->second << "\n";
  }

private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  quira::setLevel(0);
  qev::testsupport::TempFolder dir("qev-bench-pdf-");
  g_dir = &dir;
  writeBenchPdf();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
