// Adding a 4000 x 3000 photo with orientation 6 through the image manager (decode, turn, fit to
// 2048, page out) beside stb_image decoding plus libyuv's ARGBRotate and ARGBScale of the same
// file; and tasks per second through QuiraMsgThread beside asio's io_context::post. Prints both
// ratios (peer time / our time). Ours does more per photo: it reads the file twice (pixels and
// EXIF), resamples with stb_image_resize and writes the JPEG backing file; its posts cross a
// window message queue.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <asio.hpp>
#include <libyuv/rotate_argb.h>
#include <libyuv/scale_argb.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "qev/testsupport/temp_folder.h"
#include "quira/QuiraImageMgr.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraMsgThread.h"

namespace {

namespace fs = std::filesystem;

// The photo's size: 4000 x 3000; a quick run's is 2400 x 1800, which takes every step of the same
// path (turned, then fitted to 2048 into the same 1536 x 2048) at a third of the pixels to make,
// encode and decode.
int PhotoWidth() { return qev::bench::Quick() ? 2400 : 4000; }
int PhotoHeight() { return qev::bench::Quick() ? 1800 : 3000; }

struct Photo {
  qev::testsupport::TempFolder made{"quira-bench-"};
  fs::path folder = made.path();
  fs::path file = folder / "photo.jpg";
  Photo() {
    const int w = PhotoWidth(), h = PhotoHeight();
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 12));
    std::vector<std::uint8_t> jpeg;
    stbi_write_jpg_to_func(
        [](void* ctx, void* data, int size) {
          auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
          v->insert(v->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &jpeg, w, h, 4, px.data(), 85);
    // APP1 with Orientation 6 after the start marker.
    const std::uint8_t app1[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
                                 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(jpeg.data()), 2);
    out.write(reinterpret_cast<const char*>(app1), sizeof app1);
    out.write(reinterpret_cast<const char*>(jpeg.data() + 2), static_cast<std::streamsize>(jpeg.size() - 2));
  }
};

Photo& photo() {
  static Photo p;
  return p;
}

void BM_ImageMgrAddPhoto(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto mgr = std::make_unique<quira::QuiraImageMgr>();
    const fs::path cache = photo().folder / ("c" + std::to_string(n++));
    fs::create_directories(cache);
    mgr->setLocalTempPath(cache.c_str());
    state.ResumeTiming();
    auto image = mgr->addImageFromFile("photo", photo().file.string());
    benchmark::DoNotOptimize(image.get());
    state.PauseTiming();
    if (!image || image->getImageInfo()->width != 1536) state.SkipWithError("unexpected image");
    image.reset();
    mgr.reset();
    std::error_code ec;
    fs::remove_all(cache, ec);
    state.ResumeTiming();
  }
}

void BM_PeerStbRotateScale(benchmark::State& state) {
  std::vector<std::uint8_t> turned(static_cast<std::size_t>(PhotoWidth()) * static_cast<std::size_t>(PhotoHeight()) * 4);
  std::vector<std::uint8_t> scaled(static_cast<std::size_t>(1536) * 2048 * 4);
  for (auto _ : state) {
    int w = 0, h = 0, c = 0;
    stbi_uc* px = stbi_load(photo().file.string().c_str(), &w, &h, &c, 4);
    libyuv::ARGBRotate(px, w * 4, turned.data(), h * 4, w, h, libyuv::kRotate90);
    libyuv::ARGBScale(turned.data(), h * 4, h, w, scaled.data(), 1536 * 4, 1536, 2048, libyuv::kFilterBilinear);
    stbi_image_free(px);
    benchmark::DoNotOptimize(scaled.data());
  }
}

const int kPosts = qev::bench::RoundsInt(20000, 500);

void BM_MsgThreadPost(benchmark::State& state) {
  quira::QuiraMsgThread t;
  if (!t.init()) state.SkipWithError("no thread");
  for (auto _ : state) {
    std::atomic<int> done{0};
    for (int i = 0; i < kPosts; ++i) t.post([&] { done.fetch_add(1, std::memory_order_relaxed); });
    t.invoke([] {});
    if (done != kPosts) state.SkipWithError("lost tasks");
  }
  state.SetItemsProcessed(state.iterations() * kPosts);
}

void BM_PeerAsioPost(benchmark::State& state) {
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  for (auto _ : state) {
    std::atomic<int> done{0};
    for (int i = 0; i < kPosts; ++i) asio::post(io, [&] { done.fetch_add(1, std::memory_order_release); });
    while (done.load(std::memory_order_acquire) != kPosts) std::this_thread::yield();
  }
  guard.reset();
  io.stop();
  runner.join();
  state.SetItemsProcessed(state.iterations() * kPosts);
}

BENCHMARK(BM_ImageMgrAddPhoto)->Unit(benchmark::kMillisecond)->Iterations(qev::bench::Rounds(3, 1));
BENCHMARK(BM_PeerStbRotateScale)->Unit(benchmark::kMillisecond)->Iterations(qev::bench::Rounds(3, 1));
BENCHMARK(BM_MsgThreadPost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerAsioPost)->Unit(benchmark::kMillisecond);

class RatioReporter : public qev::bench::Reporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    Reporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

void printRatio(const RatioReporter& rep, const std::string& ours, const std::string& peer) {
  auto o = rep.times.find(ours), p = rep.times.find(peer);
  if (o == rep.times.end() || p == rep.times.end() || o->second <= 0) return;
  qev::bench::Ratio("ratio %s / %s = %g", peer.c_str(), ours.c_str(), p->second / o->second);
}

}  // namespace

int main(int argc, char** argv) {
  quira::setLevel(1);  // keep the engine's information lines out of the numbers
  qev::bench::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::string rounds = "/iterations:" + std::to_string(qev::bench::Rounds(3, 1));
  printRatio(reporter, "BM_ImageMgrAddPhoto" + rounds, "BM_PeerStbRotateScale" + rounds);
  printRatio(reporter, "BM_MsgThreadPost", "BM_PeerAsioPost");
  return qev::bench::Finish(reporter);
}
