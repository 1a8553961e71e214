// A 1280 x 720 view of a PDF page drawn by the PDF document object beside pdftoppm rendering the
// same page at that size (the program run as a command line would, start-up included), and a 64 MB
// download over loopback through the file downloader beside libcurl fetching the same file. Prints
// both ratios.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <curl/curl.h>

#include <condition_variable>
#include <mutex>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "LoopbackHttpServer.h"
#include "PdfTestFiles.h"
#include "quira/FileDownloader.h"
#include "rtthreadmanager.h"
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

// A quick run downloads 4 MiB.
const std::size_t kDownloadBytes = std::size_t(qev::bench::Rounds(64, 4)) << 20;
quira::test::LoopbackHttpServer* g_server = nullptr;

void BM_FileDownloader64MB(benchmark::State& state) {
  const std::string url = g_server->url("/big.bin");
  for (auto _ : state) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::size_t got = 0;
    std::string failure;
    quira::DownloadFileItem item;
    item.url = url;
    item.onSuccess = [&](const std::vector<std::uint8_t>& bytes) {
      std::lock_guard<std::mutex> l(m);
      got = bytes.size();
      done = true;
      cv.notify_one();
    };
    item.onFailure = [&](const std::string& text) {
      std::lock_guard<std::mutex> l(m);
      failure = text;
      done = true;
      cv.notify_one();
    };
    quira::FileDownloader::instance().push(std::move(item), 120000, 0);
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return done; });
    if (got != kDownloadBytes) {
      state.SkipWithError(("download failed: " + failure).c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadBytes));
}

std::size_t appendBody(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

void BM_Curl64MB(benchmark::State& state) {
  const std::string url = g_server->url("/big.bin");
  for (auto _ : state) {
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK || body.size() != kDownloadBytes) {
      state.SkipWithError("curl failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadBytes));
}

BENCHMARK(BM_PdfViewDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileDownloader64MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Curl64MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pdftoppm)->Unit(benchmark::kMillisecond);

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
    ratio("BM_PdfViewDraw", "BM_Pdftoppm", "PDF view 1280x720 beside pdftoppm");
    ratio("BM_FileDownloader64MB/real_time", "BM_Curl64MB/real_time", "64 MB loopback download beside libcurl");
  }
  void ratio(const std::string& ours, const std::string& peer, const char* what) {
    auto a = times_.find(ours), b = times_.find(peer);
    if (a == times_.end() || b == times_.end() || a->second <= 0) return;
    qev::bench::Ratio("%s: peer / ours = %g", what, b->second / a->second);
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
  // The framework comes up on the main thread, before the downloader is first used.
  CRtThreadManager::Instance();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  quira::test::LoopbackHttpServer server;
  server.answer("/big.bin", 200, std::string(kDownloadBytes, 'w'));
  g_server = &server;
  qev::bench::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int rc = qev::bench::Finish(reporter);
  curl_global_cleanup();
  return rc;
}
