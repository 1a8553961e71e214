// A recording of mixed blocks (camera and screen access units, PCM audio, whiteboard and events;
// 500 MB by default, --mb=N for another size) read block by block through RecordingInputFile,
// beside plain read() of the same file into one buffer: the limit of the reader. Prints the
// ratio (aim >= 0.8). Both read from the page cache after the file was written.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "transc/recording_file.h"
#include "zqr/recording_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

uint64_t g_megabytes = 500;
std::string g_path;
uint64_t g_size = 0;
double g_readerBytesPerSec = 0;
double g_plainBytesPerSec = 0;

void makeRecording() {
  const char* tmp = std::getenv("TMPDIR");
  g_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/transcoder_reader_bench_" + std::to_string(getpid()) + ".zqr";
  std::ofstream out(g_path, std::ios::binary | std::ios::trunc);
  zqr::RecordingWriter w(out);
  orvortc::RecordingFileHeader h;
  h.canvasWidth = 1280;
  h.canvasHeight = 720;
  w.header(h);
  std::mt19937 rng(7);
  zqr::Bytes noise(256 * 1024);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  auto slice = [&](std::size_t n) { return zqr::Bytes(noise.begin(), noise.begin() + static_cast<long>(n)); };
  const zqr::Bytes pcm = zqr::pcmAudioBody(1, 2, 2, 48000, slice(3840));
  const zqr::Bytes key = zqr::videoBody(1001, 0, 0, 0, slice(120000));
  const zqr::Bytes delta = zqr::videoBody(1001, 0, 0, 0, slice(9000));
  const zqr::Bytes screen = zqr::videoBody(1002, 0, 0, 0, slice(40000));
  const zqr::Bytes board = zqr::whiteboardBody("whiteboard-1", 0, 1, slice(600));
  const zqr::Bytes event = {4, 0, 0, 0, 0, 0, 0, 3, 0xE9};
  const uint64_t target = g_megabytes * 1024 * 1024;
  for (uint32_t ms = 0; w.bytesWritten() < target; ms += 20) {
    w.block(orvortc::kBlockAudio, ms, pcm);
    w.block(orvortc::kBlockAudio, ms, pcm);
    if (ms % 60 == 0) w.block(orvortc::kBlockVideo, ms, ms % 3000 == 0 ? key : delta);
    if (ms % 200 == 0) w.block(orvortc::kBlockScreen, ms, screen);
    if (ms % 1000 == 0) w.block(orvortc::kBlockWhiteboard, ms, board);
    if (ms % 5000 == 0) w.block(orvortc::kBlockEvent, ms, event);
  }
  out.close();
  g_size = std::filesystem::file_size(g_path);
}

void BM_RecordingInputFile(benchmark::State& state) {
  uint64_t bytes = 0;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    orvortc::RecordingInputFile in;
    if (!in.open(g_path, std::ios::binary)) {
      state.SkipWithError("open failed");
      return;
    }
    in.fileSize = static_cast<uint64_t>(in.measureSize());
    orvortc::RecordingFileHeader h;
    in.readHeader(h);
    orvortc::RecordingBlock block;
    uint64_t payload = 0;
    while (in.readBlock(block)) payload += block.payload.size();
    benchmark::DoNotOptimize(payload);
    if (in.bytesConsumed != g_size) state.SkipWithError("short read");
    bytes += in.bytesConsumed;
  }
  g_readerBytesPerSec = double(bytes) / std::chrono::duration<double>(Clock::now() - t0).count();
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_RecordingInputFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainRead(benchmark::State& state) {
  std::vector<char> buffer(g_size);
  std::memset(buffer.data(), 0, buffer.size());  // the pages exist before timing
  uint64_t bytes = 0;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    const int fd = open(g_path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t got = 0;
    while (got < g_size) {
      const ssize_t n = read(fd, buffer.data() + got, g_size - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    close(fd);
    benchmark::DoNotOptimize(buffer.data());
    bytes += got;
  }
  g_plainBytesPerSec = double(bytes) / std::chrono::duration<double>(Clock::now() - t0).count();
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--mb=", 5) == 0) {
      g_megabytes = std::strtoull(argv[i] + 5, nullptr, 10);
    } else {
      rest.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(rest.size());
  qev::bench::Initialize(&n, rest.data());
  makeRecording();
  qev::bench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int rc = qev::bench::Finish(reporter);
  std::filesystem::remove(g_path);
  if (g_readerBytesPerSec > 0 && g_plainBytesPerSec > 0) {
    qev::bench::Ratio("recording %.0f MB: reader %.0f MB/s; read(): %.0f MB/s; ratio %.2f (aim >= 0.8)\n",
                double(g_size) / 1e6, g_readerBytesPerSec / 1e6, g_plainBytesPerSec / 1e6,
                g_readerBytesPerSec / g_plainBytesPerSec);
  }
  return rc;
}
