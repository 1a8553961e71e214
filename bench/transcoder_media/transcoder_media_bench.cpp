// The media road beside the ffmpeg command line on the same input, same machine, same run
// (--seconds=N, 60 by default):
//   AAC: two PCM sources (48 kHz and 44.1 kHz) resampled, mixed and encoded by the audio unit,
//        beside `ffmpeg -i a.wav -i b.wav -filter_complex amix -c:a aac -b:a 64k -f null -`;
//   decode: a 640 x 480 H.264 stream through VideoStreamDecoder, beside `ffmpeg -i s.h264 -f null -`;
//   encode: 1280 x 720 pictures through VideoStreamEncoder (1.8 Mbit/s), beside ffmpeg's libx264
//        with -preset superfast -tune zerolatency -b:v 1.8M on the same raw pictures (piped).
// Prints each pair's wall times and the ratio ffmpeg / ours (above 1: ours is faster). The ffmpeg
// command line picks its own thread counts; ours runs on one thread per stage, as the transcoder.
//
// The composition of the video unit, N = 30 a second of input, beside its former road:
//   canvas: four 640 x 360 pictures pasted into a 1280 x 720 canvas, 15 canvases held as the
//        encoder's queue holds them: a fresh canvas filled with the layout's colour each time,
//        beside canvases of a CanvasPool;
//   pass: the same with each of the four 640 x 480 camera pictures scaled to its tile first (the
//        whole of a composition pass but the encoder);
//   blend: an annotation over a 640 x 480 camera picture: a fresh filled target and mask each time,
//        beside a FrameBlender.
// Prints the best of a few rounds of each and the ratio former / ours (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <libyuv/planar_functions.h>

#include <deque>

#include "transc/audio_transcoding.h"
#include "transc/frame_util.h"
#include "transc/recording_file.h"
#include "transc/video_codec.h"
#include "zqr/scenario.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

uint32_t g_seconds = 60;
std::string g_dir;
std::vector<orvortc::RecordingBlock> g_audioBlocks;
std::vector<orvortc::RecordingBlock> g_videoBlocks;
std::vector<SharedFrame> g_pictures;  // one second of distinct 1280 x 720 pictures, cycled
std::map<std::string, double> g_seconds_taken;

double since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

bool readBlocks(const std::string& path, std::vector<orvortc::RecordingBlock>& out) {
  orvortc::RecordingInputFile in;
  if (!in.open(path, std::ios::binary)) return false;
  in.fileSize = static_cast<uint64_t>(in.measureSize());
  orvortc::RecordingFileHeader header;
  if (!in.readHeader(header)) return false;
  orvortc::RecordingBlock block;
  while (in.readBlock(block)) out.push_back(block);
  return in.bytesConsumed == in.fileSize;
}

bool prepare(std::string& error) {
  const char* tmp = std::getenv("TMPDIR");
  g_dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/transcoder_media_bench_" + std::to_string(getpid());
  fs::create_directories(g_dir);
  const uint32_t ms = g_seconds * 1000;

  zqr::Scenario audio;
  zqr::PcmSource a;
  a.id = 1;
  a.frequency = 440;
  a.endMs = ms;
  zqr::PcmSource b = a;
  b.id = 2;
  b.sampleRate = 44100;
  b.frequency = 1000;
  audio.pcm = {a, b};
  if (!zqr::writeScenario(audio, g_dir + "/audio.zqr", g_dir, &error)) return false;
  if (!readBlocks(g_dir + "/audio.zqr", g_audioBlocks)) return (error = "audio recording"), false;
  fs::rename(g_dir + "/pcm_1.wav", g_dir + "/a.wav");
  fs::rename(g_dir + "/pcm_2.wav", g_dir + "/b.wav");

  zqr::Scenario video;
  zqr::VideoSource s;
  s.width = 640;
  s.height = 480;
  s.pattern = true;
  s.endMs = ms;
  s.endMarker = false;
  video.video = {s};
  if (!zqr::writeScenario(video, g_dir + "/video.zqr", {}, &error)) return false;
  if (!readBlocks(g_dir + "/video.zqr", g_videoBlocks)) return (error = "video recording"), false;
  std::ofstream h264(g_dir + "/s.h264", std::ios::binary);
  for (const auto& block : g_videoBlocks) {
    h264.write(reinterpret_cast<const char*>(block.payload.data()),
               static_cast<std::streamsize>(block.payload.size()));
  }
  if (!h264) return (error = "s.h264"), false;

  for (int i = 0; i < 30; ++i) {
    SharedFrame f = makeSolidFrame(1280, 720, {40, 90, 160});
    for (int y = 0; y < 720; ++y) {
      uint8_t* row = f->data[0] + y * f->linesize[0];
      for (int x = 0; x < 1280; ++x) row[x] = static_cast<uint8_t>((x + 4 * i) ^ (y + 2 * i));
    }
    g_pictures.push_back(f);
  }
  return true;
}

// Runs the command (its standard input fed by `feed` when set); true when it exited with 0.
bool runPeer(const std::string& command, double& seconds, void (*feed)(FILE*) = nullptr) {
  const auto t0 = Clock::now();
  FILE* p = popen((command + (feed ? "" : " < /dev/null")).c_str(), "w");
  if (!p) return false;
  if (feed) feed(p);
  const int status = pclose(p);
  seconds = since(t0);
  return status == 0;
}

void feedPictures(FILE* out) {
  const uint32_t count = g_seconds * 30;
  for (uint32_t i = 0; i < count; ++i) {
    const AVFrame* f = g_pictures[i % g_pictures.size()].get();
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? 640 : 1280, h = plane ? 360 : 720;
      for (int y = 0; y < h; ++y) {
        if (fwrite(f->data[plane] + y * f->linesize[plane], 1, static_cast<size_t>(w), out) != static_cast<size_t>(w)) return;
      }
    }
  }
}

void record(benchmark::State& state, const char* name, double seconds) {
  state.SetIterationTime(seconds);
  g_seconds_taken[name] = seconds;
}

void BM_OursAac(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ktc::AudioTranscoding unit;
    if (!unit.init(orvortc::AudioFormat{})) {
      state.SkipWithError("AAC encoder");
      return;
    }
    size_t bytes = 0;
    unit.setPacketCallback([&](std::vector<SharedPacket>&& packets) {
      for (auto& p : packets) bytes += static_cast<size_t>(p->size);
    });
    unit.setStartTimestamp(0);
    for (const auto& block : g_audioBlocks) unit.handleBlock(block);
    unit.flush(nullptr);
    benchmark::DoNotOptimize(bytes);
    record(state, "aac_ours", since(t0));
  }
}

void BM_FfmpegAac(benchmark::State& state) {
  for (auto _ : state) {
    double s = 0;
    if (!runPeer("ffmpeg -v error -y -i '" + g_dir + "/a.wav' -i '" + g_dir +
                     "/b.wav' -filter_complex amix -c:a aac -b:a 64k -f null -", s)) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    record(state, "aac_ffmpeg", s);
  }
}

void BM_OursDecode(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = Clock::now();
    VideoStreamDecoder decoder;
    size_t pictures = 0;
    decoder.setFrameCallback([&](SharedFrame&&, const ktc::VideoFrameInfo&) { ++pictures; });
    for (const auto& block : g_videoBlocks) decoder.feed(block);
    record(state, "decode_ours", since(t0));
    state.counters["pictures"] = static_cast<double>(pictures);
  }
}

void BM_FfmpegDecode(benchmark::State& state) {
  for (auto _ : state) {
    double s = 0;
    if (!runPeer("ffmpeg -v error -y -i '" + g_dir + "/s.h264' -f null -", s)) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    record(state, "decode_ffmpeg", s);
  }
}

void BM_OursEncode(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = Clock::now();
    VideoStreamEncoder encoder;
    if (!encoder.init(1280, 720, 30, 1800000)) {
      state.SkipWithError("H.264 encoder");
      return;
    }
    size_t bytes = 0;
    encoder.setPacketCallback([&](std::vector<SharedPacket>&& packets, bool) {
      for (auto& p : packets) bytes += static_cast<size_t>(p->size);
    });
    const uint32_t count = g_seconds * 30;
    for (uint32_t i = 0; i < count; ++i) {
      const SharedFrame& f = g_pictures[i % g_pictures.size()];
      f->pts = static_cast<int64_t>(i) * 3000;
      encoder.encode(f);
    }
    encoder.encode(nullptr);
    record(state, "encode_ours", since(t0));
    state.counters["bit_rate"] = bytes * 8.0 / g_seconds;
  }
}

void BM_FfmpegEncode(benchmark::State& state) {
  for (auto _ : state) {
    double s = 0;
    if (!runPeer("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 1280x720 -r 30 -i pipe:0 "
                 "-c:v libx264 -preset superfast -tune zerolatency -b:v 1.8M -f null -",
                 s, &feedPictures)) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    record(state, "encode_ffmpeg", s);
  }
}

// --- composition ---

constexpr int kCanvasWidth = 1280, kCanvasHeight = 720;
const Colour kLayoutColour{0, 0, 0};

// Four camera pictures of 640 x 480 in distinct colours, and the same scaled to 480 x 360 (fit into
// a 640 x 360 gallery cell, centred in it).
std::vector<SharedFrame> g_cameras;
std::vector<CanvasPool::Tile> g_tiles;
SharedFrame g_annotation;  // 640 x 480 with alpha: a stroke over a clear page

void prepareComposition() {
  const Colour colours[] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}};
  FrameScaler scaler;
  for (int i = 0; i < 4; ++i) {
    g_cameras.push_back(makeSolidFrame(640, 480, colours[i]));
    SharedFrame tile = makeSolidFrame(480, 360, colours[i]);
    const uint32_t x = static_cast<uint32_t>((i % 2) * 640 + 80), y = static_cast<uint32_t>((i / 2) * 360);
    g_tiles.push_back({tile, Rect{x, y, 480, 360}});
  }
  g_annotation = makeImageFrame(AV_PIX_FMT_YUVA420P, 640, 480);
  for (int p = 0; p < 4; ++p) {
    const int rows = (p == 1 || p == 2) ? 240 : 480;
    std::memset(g_annotation->data[p], p == 3 ? 0 : 128, static_cast<size_t>(g_annotation->linesize[p]) * rows);
  }
  for (int y = 200; y < 260; ++y) std::memset(g_annotation->data[3] + y * g_annotation->linesize[3] + 50, 255, 500);
}

// The unit's former road: a fresh canvas filled whole, the tiles pasted into it.
SharedFrame freshCanvas(const std::vector<CanvasPool::Tile>& tiles) {
  SharedFrame canvas = makeSolidFrame(kCanvasWidth, kCanvasHeight, kLayoutColour);
  RegionCopier copier;
  for (const auto& tile : tiles) copier.paste(canvas, tile.picture, tile.at);
  return canvas;
}

// The unit's former blend: a fresh target filled first, a fresh inverted mask.
SharedFrame freshBlend(const SharedFrame& base, const SharedFrame& overlay) {
  std::vector<uint8_t> mask(static_cast<size_t>(overlay->linesize[3]) * overlay->height);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>(255 - overlay->data[3][i]);
  SharedFrame result = makeSolidFrame(base->width, base->height, Colour{0, 0, 0});
  libyuv::I420Blend(base->data[0], base->linesize[0], base->data[1], base->linesize[1], base->data[2],
                    base->linesize[2], overlay->data[0], overlay->linesize[0], overlay->data[1],
                    overlay->linesize[1], overlay->data[2], overlay->linesize[2], mask.data(),
                    overlay->linesize[3], result->data[0], result->linesize[0], result->data[1],
                    result->linesize[1], result->data[2], result->linesize[2], base->width, base->height);
  return result;
}

bool samePicture(const SharedFrame& a, const SharedFrame& b) {
  if (!a || !b || a->width != b->width || a->height != b->height) return false;
  for (int p = 0; p < 3; ++p) {
    const int rows = p ? (a->height + 1) / 2 : a->height, bytes = p ? (a->width + 1) / 2 : a->width;
    for (int r = 0; r < rows; ++r) {
      if (std::memcmp(a->data[p] + r * a->linesize[p], b->data[p] + r * b->linesize[p], static_cast<size_t>(bytes))) {
        return false;
      }
    }
  }
  return true;
}

void recordBest(const char* name, double seconds) {
  auto it = g_seconds_taken.find(name);
  if (it == g_seconds_taken.end() || seconds < it->second) g_seconds_taken[name] = seconds;
}

// Composes N canvases, 15 held at a time as the encoder's queue holds them; with `scale` the camera
// pictures are scaled to their tiles first. The last canvas goes to `last`.
template <typename Compose>
double composeRun(bool scale, Compose compose, SharedFrame& last) {
  std::vector<std::unique_ptr<FrameScaler>> scalers;
  for (int i = 0; i < 4; ++i) scalers.push_back(std::make_unique<FrameScaler>());
  std::vector<CanvasPool::Tile> tiles = g_tiles;
  std::deque<SharedFrame> queue;
  const uint32_t count = g_seconds * 30;
  const auto t0 = Clock::now();
  for (uint32_t i = 0; i < count; ++i) {
    if (scale) {
      for (size_t k = 0; k < tiles.size(); ++k) tiles[k].picture = scalers[k]->scale(g_cameras[k], 480, 360, -1);
    }
    queue.push_back(compose(tiles));
    if (queue.size() > 15) queue.pop_front();
  }
  const double seconds = since(t0);
  last = queue.back();
  return seconds;
}

void BM_Compose(benchmark::State& state) {
  const bool scale = state.range(0) != 0;
  const bool reused = state.range(1) != 0;
  const std::string name = std::string(scale ? "pass" : "canvas") + (reused ? "_ours" : "_former");
  for (auto _ : state) {
    SharedFrame last;
    CanvasPool pool;
    const double s = reused ? composeRun(scale, [&](const std::vector<CanvasPool::Tile>& t) {
                                return pool.compose(kCanvasWidth, kCanvasHeight, kLayoutColour, t);
                              }, last)
                            : composeRun(scale, [](const std::vector<CanvasPool::Tile>& t) { return freshCanvas(t); }, last);
    if (!samePicture(last, freshCanvas(g_tiles))) {
      state.SkipWithError("the composed canvas differs from a fresh one");
      return;
    }
    state.SetIterationTime(s);
    recordBest(name.c_str(), s);
  }
}

void BM_Blend(benchmark::State& state) {
  const bool reused = state.range(0) != 0;
  const SharedFrame want = freshBlend(g_cameras[0], g_annotation);
  for (auto _ : state) {
    FrameBlender blender;
    SharedFrame kept;  // the stream's annotated picture, let go before the next blend
    const uint32_t count = g_seconds * 30;
    const auto t0 = Clock::now();
    for (uint32_t i = 0; i < count; ++i) {
      kept.reset();
      if (reused) {
        blender.blend(g_cameras[0], g_annotation, kept);
      } else {
        kept = freshBlend(g_cameras[0], g_annotation);
      }
    }
    const double s = since(t0);
    if (!samePicture(kept, want)) {
      state.SkipWithError("the blend differs from the former one");
      return;
    }
    state.SetIterationTime(s);
    recordBest(reused ? "blend_ours" : "blend_former", s);
  }
}

BENCHMARK(BM_Compose)->ArgNames({"scale", "reused"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})
    ->Iterations(qev::bench::Rounds(5, 1))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blend)->ArgNames({"reused"})->Arg(0)->Arg(1)->Iterations(qev::bench::Rounds(5, 1))->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_OursAac)->Iterations(qev::bench::Rounds(1))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegAac)->Iterations(qev::bench::Rounds(1))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursDecode)->Iterations(qev::bench::Rounds(1))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegDecode)->Iterations(qev::bench::Rounds(1))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursEncode)->Iterations(qev::bench::Rounds(1))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegEncode)->Iterations(qev::bench::Rounds(1))->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
      g_seconds = static_cast<uint32_t>(std::max(1, std::atoi(argv[i] + 10)));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(rest.size());
  qev::bench::Initialize(&n, rest.data());
  std::string error;
  const bool ready = prepare(error);
  prepareComposition();
  if (ready) {
    qev::bench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
  } else {
    std::fprintf(stderr, "transcoder_media_bench: cannot make the input: %s\n", error.c_str());
  }
  fs::remove_all(g_dir);
  if (!ready) return 1;
  qev::bench::Ratio("%u s of input; wall seconds, ratio = ffmpeg / ours (above 1: ours is faster)\n", g_seconds);
  for (const char* stage : {"aac", "decode", "encode"}) {
    const auto ours = g_seconds_taken.find(std::string(stage) + "_ours");
    const auto peer = g_seconds_taken.find(std::string(stage) + "_ffmpeg");
    if (ours == g_seconds_taken.end() || peer == g_seconds_taken.end()) {
      qev::bench::Ratio("%-7s not measured\n", stage);
      continue;
    }
    qev::bench::Ratio("%-7s ours %.3f  ffmpeg %.3f  ratio %.2f\n", stage, ours->second, peer->second,
                peer->second / ours->second);
  }
  qev::bench::Ratio("composition, %u pictures; best wall seconds, ratio = former / ours (above 1: ours is faster)\n",
                    g_seconds * 30);
  for (const char* stage : {"canvas", "pass", "blend"}) {
    const auto ours = g_seconds_taken.find(std::string(stage) + "_ours");
    const auto former = g_seconds_taken.find(std::string(stage) + "_former");
    if (ours == g_seconds_taken.end() || former == g_seconds_taken.end()) {
      qev::bench::Ratio("%-7s not measured\n", stage);
      continue;
    }
    qev::bench::Ratio("%-7s ours %.4f  former %.4f  ratio %.2f\n", stage, ours->second, former->second,
                      former->second / ours->second);
  }
  return 0;
}
