// The media road beside the ffmpeg command line on the same input, same machine, same run
// (--seconds=N, 60 by default):
//   AAC: two PCM sources (48 kHz and 44.1 kHz) resampled, mixed and encoded by the audio unit,
//        beside `ffmpeg -i a.wav -i b.wav -filter_complex amix -c:a aac -b:a 64k -f null -`;
//   decode: a 640 x 480 H.264 stream through VideoStreamDecoder, beside `ffmpeg -i s.h264 -f null -`;
//   encode: 1280 x 720 pictures through VideoStreamEncoder (1.8 Mbit/s), beside ffmpeg's libx264
//        with -preset superfast -tune zerolatency -b:v 1.8M on the same raw pictures (piped).
// Prints each pair's wall times and the ratio ffmpeg / ours (above 1: ours is faster). The ffmpeg
// command line picks its own thread counts; ours runs on one thread per stage, as the transcoder.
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

#include "transc/audio_transcoding.h"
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
  return 0;
}
