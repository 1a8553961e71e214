#include "transc/media_transcoding.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "WbTestDoubles.h"
#include "quira/QuiraImageMgr.h"
#include "transc/orvo_transcoding.h"
#include "transc/recording_event.h"
#include "transc/recording_file.h"
#include "voz/trace.h"
#include "zqr/scenario.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::mutex g_lock;
std::vector<std::string> g_log;
void capture(int, const char* text) {
  std::lock_guard<std::mutex> l(g_lock);
  g_log.emplace_back(text);
}
bool logged(const std::string& part) {
  std::lock_guard<std::mutex> l(g_lock);
  for (auto& line : g_log) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

json probe(const std::string& path) {
  return json::parse(run("ffprobe -v error -show_streams -show_packets -of json '" + path + "'"));
}

// Every stream of the file decoded with libavcodec: the audio's left channel and the video
// pictures' luma at their centre.
struct Decoded {
  int sampleRate = 0;
  std::vector<float> left;
  std::vector<int> centreLuma;
  int audioPackets = 0;
  int videoPackets = 0;
};

Decoded decodeFile(const std::string& path) {
  Decoded out;
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(in, nullptr);
  std::vector<AVCodecContext*> decoders;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVCodec* codec = avcodec_find_decoder(in->streams[i]->codecpar->codec_id);
    AVCodecContext* d = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(d, in->streams[i]->codecpar);
    EXPECT_EQ(avcodec_open2(d, codec, nullptr), 0);
    decoders.push_back(d);
  }
  AVFrame* f = av_frame_alloc();
  AVPacket* p = av_packet_alloc();
  auto drain = [&](unsigned s) {
    while (avcodec_receive_frame(decoders[s], f) == 0) {
      if (decoders[s]->codec_type == AVMEDIA_TYPE_AUDIO) {
        out.sampleRate = f->sample_rate;
        const auto* l = reinterpret_cast<const float*>(f->data[0]);
        out.left.insert(out.left.end(), l, l + f->nb_samples);
      } else {
        out.centreLuma.push_back(f->data[0][(f->height / 2) * f->linesize[0] + f->width / 2]);
      }
    }
  };
  while (av_read_frame(in, p) == 0) {
    const unsigned s = static_cast<unsigned>(p->stream_index);
    (decoders[s]->codec_type == AVMEDIA_TYPE_AUDIO ? out.audioPackets : out.videoPackets)++;
    EXPECT_EQ(avcodec_send_packet(decoders[s], p), 0);
    drain(s);
    av_packet_unref(p);
  }
  for (unsigned s = 0; s < decoders.size(); ++s) {
    avcodec_send_packet(decoders[s], nullptr);
    drain(s);
    avcodec_free_context(&decoders[s]);
  }
  av_packet_free(&p);
  av_frame_free(&f);
  avformat_close_input(&in);
  return out;
}

// Relative power of one frequency (Goertzel) over samples [from, to).
double goertzel(const std::vector<float>& x, size_t from, size_t to, double frequency, int rate) {
  const double w = 2 * M_PI * frequency / rate;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < to && i < x.size(); ++i) {
    const double s0 = x[i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double n = static_cast<double>(to - from);
  return (s1 * s1 + s2 * s2 - c * s1 * s2) / (n * n);
}

double rms(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to && i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

zqr::Bytes event(const orvortc::RecordingEvent& e) { return zqr::eventBody(e); }

zqr::Bytes audioFormatEvent(uint8_t channels, uint32_t rate) {
  orvortc::AudioFormatUpdateEvent e;
  e.format = {0, channels, 2, rate, 8};
  return event(e);
}

zqr::Bytes pauseEvent(bool paused) {
  orvortc::PauseResumeEvent e;
  e.paused = paused;
  return event(e);
}

class MediaDispatchTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::TempDir() + "/dispatch_" + std::to_string(getpid()) + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    {
      std::lock_guard<std::mutex> l(g_lock);
      g_log.clear();
    }
    voz::setTraceFunction(&capture);
  }
  void TearDown() override {
    voz::setTraceFunction(nullptr);
    fs::remove_all(dir_);
  }

  std::string write(const std::string& name, const zqr::Scenario& sc) {
    const std::string path = dir_ + "/" + name;
    std::string error;
    EXPECT_TRUE(zqr::writeScenario(sc, path, {}, &error)) << error;
    return path;
  }

  static zqr::Scenario tone(uint32_t endMs = 1000) {
    zqr::Scenario sc;
    sc.header.canvasWidth = 320;
    sc.header.canvasHeight = 240;
    zqr::PcmSource a;
    a.id = 1;
    a.endMs = endMs;
    sc.pcm.push_back(a);
    return sc;
  }

  struct Run {
    std::vector<bool> results;  // pushBlock, block by block
    int finishRuns = 0;
    std::string finishThread;
    bool opened = false;
    bool complete = false;
  };

  // Every block of the recording through one dispatch, then finish; waits for the finish task.
  // insideFinish runs first inside the finish task.
  Run dispatch(MediaTranscoding& media, const std::string& recording, const std::string& output,
               bool ownIntakeThread = false, const std::function<void()>& beforeFinish = {},
               const std::function<void()>& insideFinish = {}) {
    Run r;
    orvortc::RecordingInputFile in;
    EXPECT_TRUE(in.open(recording, std::ios::binary));
    in.fileSize = static_cast<uint64_t>(in.measureSize());
    orvortc::RecordingFileHeader header;
    EXPECT_TRUE(in.readHeader(header));
    OutputParameters parameters;
    parameters.canvasWidth = header.canvasWidth;
    parameters.canvasHeight = header.canvasHeight;
    parameters.audioFormat = header.audioFormat;
    parameters.outputPath = output;
    EXPECT_TRUE(media.init(parameters, ownIntakeThread));
    orvortc::RecordingBlock block;
    while (in.readBlock(block)) r.results.push_back(media.pushBlock(block));
    if (beforeFinish) beforeFinish();
    std::promise<void> done;
    std::mutex lock;
    media.finish([&] {
      if (insideFinish) insideFinish();
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      std::lock_guard<std::mutex> l(lock);
      r.finishThread = name;
      r.opened = media.outputOpened();
      r.complete = media.outputComplete();
      if (++r.finishRuns == 1) done.set_value();
    });
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    media.stop();
    std::lock_guard<std::mutex> l(lock);
    return r;
  }

  std::string dir_;
};

// The first media block opens the output; an audio-format event counts only before it, and only
// a format the audio road can write; blocks of unknown types are ignored.
TEST_F(MediaDispatchTest, OpeningAndAudioFormatEvents) {
  struct Row {
    const char* name;
    uint32_t eventAt;  // ms; the tone's first block is at 100
    zqr::Bytes eventPayload;
    int sampleRate;
    int channels;
    bool refusedLine;
  };
  const Row rows[] = {
      {"stereo_44100_before", 0, audioFormatEvent(2, 44100), 44100, 2, false},
      {"stereo_44100_after", 500, audioFormatEvent(2, 44100), 48000, 2, false},
      {"mono_refused", 0, audioFormatEvent(1, 44100), 48000, 2, true},
      {"unknown_type_9", 0, {}, 48000, 2, false},
  };
  MediaTranscoding media;  // one dispatch for every job, as the job keeps it
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      std::lock_guard<std::mutex> l(g_lock);
      g_log.clear();
    }
    zqr::Scenario sc = tone(1100);
    sc.pcm[0].startMs = 100;
    zqr::VideoSource camera;
    camera.startMs = 100;
    camera.endMs = 1100;
    sc.video.push_back(camera);
    std::string path = write(std::string(row.name) + ".zqr", sc);
    if (row.eventPayload.empty()) {
      // A type-9 block ahead of everything: the reader passes it on, the dispatch ignores it.
      zqr::Bytes bytes;
      zqr::appendHeader(bytes, sc.header);
      zqr::appendBlock(bytes, 9, 0, {1, 2, 3});
      std::ifstream old(path, std::ios::binary);
      old.seekg(36);
      bytes.insert(bytes.end(), std::istreambuf_iterator<char>(old), {});
      ASSERT_TRUE(zqr::writeFile(path, bytes));
    } else {
      sc.events.push_back({row.eventAt, row.eventPayload});
      path = write(std::string(row.name) + ".zqr", sc);
    }
    const std::string out = dir_ + "/" + row.name + ".mp4";
    Run r = dispatch(media, path, out);
    for (bool ok : r.results) EXPECT_TRUE(ok);
    EXPECT_EQ(r.finishRuns, 1);
    EXPECT_EQ(r.finishThread, "transc-writer");
    EXPECT_TRUE(r.opened);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(logged("[transc] MediaTranscoding::handleEventBlock, unsupported audio format"),
              row.refusedLine);
    json j = probe(out);
    ASSERT_EQ(j["streams"].size(), 2u);
    EXPECT_EQ(j["streams"][0]["codec_type"], "audio");
    EXPECT_EQ(std::stoi(j["streams"][0]["sample_rate"].get<std::string>()), row.sampleRate);
    EXPECT_EQ(j["streams"][0]["channels"], row.channels);
    EXPECT_EQ(j["streams"][1]["codec_type"], "video");
    EXPECT_EQ(j["streams"][1]["width"], 320);
    Decoded d = decodeFile(out);
    EXPECT_EQ(d.sampleRate, row.sampleRate);
    EXPECT_NEAR(static_cast<double>(d.left.size()) / row.sampleRate, 1.0, 0.05);
    EXPECT_EQ(static_cast<int>(d.centreLuma.size()), d.videoPackets);
  }
}

// The finish task may stop the dispatch it runs on (the job's end report stops the job): the task
// stays whole until it returns, and the output written before it is complete.
TEST_F(MediaDispatchTest, FinishTaskThatStopsTheDispatch) {
  zqr::Scenario eventsOnly;
  eventsOnly.events.push_back({0, pauseEvent(true)});
  zqr::Scenario withCamera = tone(600);
  zqr::VideoSource camera;
  camera.endMs = 600;
  withCamera.video.push_back(camera);
  struct Row {
    const char* name;
    zqr::Scenario scenario;
    bool opened;
  } rows[] = {{"no_output", eventsOnly, false}, {"with_output", withCamera, true}};
  MediaTranscoding media;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = dir_ + "/" + row.name + ".mp4";
    Run r = dispatch(media, write(std::string(row.name) + ".zqr", row.scenario), out, false, {},
                     [&media] { media.stop(); });
    EXPECT_EQ(r.finishRuns, 1);
    EXPECT_EQ(r.opened, row.opened);
    EXPECT_EQ(r.complete, row.opened);
    EXPECT_EQ(fs::exists(out), row.opened);
  }
}

// No output: events only, or an output that cannot be opened (its first media block fails once,
// later ones go to the units without a second try). The finish task runs once on the caller.
TEST_F(MediaDispatchTest, NoOutputRunsTheFinishTaskOnTheCaller) {
  zqr::Scenario eventsOnly;
  eventsOnly.events.push_back({0, pauseEvent(true)});
  eventsOnly.events.push_back({500, pauseEvent(false)});
  const std::string eventsPath = write("events.zqr", eventsOnly);
  zqr::Scenario withCamera = tone(2000);
  zqr::VideoSource camera;
  camera.endMs = 2000;
  withCamera.video.push_back(camera);
  const std::string tonePath = write("tone.zqr", withCamera);
  char self[32] = {};
  pthread_getname_np(pthread_self(), self, sizeof self);

  MediaTranscoding media;
  Run events = dispatch(media, eventsPath, dir_ + "/events.mp4");
  EXPECT_EQ(events.results, std::vector<bool>(2, true));
  EXPECT_EQ(events.finishRuns, 1);
  EXPECT_EQ(events.finishThread, self);
  EXPECT_FALSE(events.opened);
  EXPECT_FALSE(fs::exists(dir_ + "/events.mp4"));

  Run missing = dispatch(media, tonePath, dir_ + "/missing/tone.mp4");
  ASSERT_GE(missing.results.size(), 3u);
  EXPECT_FALSE(missing.results[0]);
  for (size_t i = 1; i < missing.results.size(); ++i) EXPECT_TRUE(missing.results[i]) << i;
  EXPECT_EQ(missing.finishRuns, 1);
  EXPECT_EQ(missing.finishThread, self);
  EXPECT_FALSE(missing.opened);
  EXPECT_FALSE(missing.complete);
  EXPECT_TRUE(logged("[transc] Failed to open file, err=-"));

  // The same dispatch opens the next job's output normally: nothing of the failed job is left.
  Run next = dispatch(media, tonePath, dir_ + "/tone.mp4");
  EXPECT_TRUE(next.complete);
  json j = probe(dir_ + "/tone.mp4");
  ASSERT_EQ(j["streams"].size(), 2u);
  std::vector<long> videoPts;
  for (auto& p : j["packets"]) {
    if (p["stream_index"] == 1) videoPts.push_back(p["pts"].get<long>());
  }
  // One picture per camera block but the last (which nothing replaces), from 0 in block-time steps.
  ASSERT_GE(videoPts.size(), 28u);
  EXPECT_EQ(videoPts.front(), 0);
  for (size_t i = 1; i < videoPts.size(); ++i) EXPECT_NEAR(videoPts[i] - videoPts[i - 1], 6000, 100) << i;
  EXPECT_NEAR(static_cast<double>(decodeFile(dir_ + "/tone.mp4").left.size()) / 48000, 2.0, 0.05);
}

// With its own intake thread the dispatch queues copies (the job thread waits at 30) and handles
// them there; finish is carried over to that thread and the output is the same. An output that
// cannot be opened is not reported by pushBlock there: the end says so.
TEST_F(MediaDispatchTest, OwnIntakeThread) {
  zqr::Scenario sc = tone(3000);
  zqr::VideoSource camera;
  camera.endMs = 3000;
  sc.video.push_back(camera);
  const std::string path = write("tone.zqr", sc);
  MediaTranscoding media;
  Run r = dispatch(media, path, dir_ + "/tone.mp4", true);
  EXPECT_GT(r.results.size(), 100u);
  EXPECT_EQ(r.finishRuns, 1);
  EXPECT_EQ(r.finishThread, "transc-writer");
  EXPECT_TRUE(r.complete);
  json j = probe(dir_ + "/tone.mp4");
  ASSERT_EQ(j["streams"].size(), 2u);
  EXPECT_NEAR(std::stod(j["streams"][0]["duration"].get<std::string>()), 3.0, 0.05);
  Decoded d = decodeFile(dir_ + "/tone.mp4");
  EXPECT_NEAR(static_cast<double>(d.left.size()) / 48000, 3.0, 0.05);
  EXPECT_EQ(static_cast<int>(d.centreLuma.size()), d.videoPackets);

  Run missing = dispatch(media, path, dir_ + "/missing/tone.mp4", true);
  for (bool ok : missing.results) EXPECT_TRUE(ok);
  EXPECT_EQ(missing.finishRuns, 1);
  EXPECT_EQ(missing.finishThread, "transc-media");
  EXPECT_FALSE(missing.opened);
  EXPECT_FALSE(missing.complete);
  EXPECT_FALSE(fs::exists(dir_ + "/missing"));
}

TEST(ImageCacheFolderTest, CutAtTheLastSeparator) {
  const std::pair<const char*, const char*> rows[] = {
      {"/rec/talk.mp4", "/rec/cache/"},
      {"rec/talk.mp4", "rec/cache/"},
      {"/talk.mp4", "/cache/"},
      {"talk.mp4", "./cache/"},  // a bare name is a file in the working folder
      {"C:\\rec\\talk.mp4", "C:\\rec/cache/"},
      {"/a\\b/c\\talk.mp4", "/a\\b/c/cache/"},
      {"/a/b\\c/talk.mp4", "/a/b\\c/cache/"},
  };
  for (const auto& [path, folder] : rows) EXPECT_EQ(imageCacheFolder(path), folder) << path;
}

// A board that shows a picture from a web address: the picture is fetched while the job runs and
// kept in the cache folder beside the output, which the dispatch makes for the job's first board
// once the output is open. Every job of the process has its own folder.
TEST_F(MediaDispatchTest, FetchedPictureLandsInTheCacheBesideTheOutput) {
  const std::vector<uint8_t> png = quira::test::makePng(64, 32);
  quira::test::LoopbackHttpServer server;
  server.answer("/board/picture.png", 200, std::string(png.begin(), png.end()), "Content-Type: image/png\r\n");
  const std::string url = server.url("/board/picture.png");
  const std::string doc =
      R"({"cmd":"resource","resource":{"creator":"5","curpage":"7 100","name":"board","pagelist":["7 100"],"ver":0},"resourceId":"d1","resourceType":"doc","userId":"5"})";
  const std::string active =
      R"({"cmd":"resource","resource":{"list":["d1"]},"resourceId":"activeDoc","resourceType":"active","userId":"5"})";
  const std::string picture =
      R"({"cmd":"draw","name":"ann","nodeId":"7","ntpTime":"2026-12-13T20:35:42.079Z","objSeq":1,"object":{"data":[300.0,400.0,556.0,528.0],"image":{"height":32,"url":")" +
      url +
      R"(","width":64},"order":"normal","orderTime":"2026-01-01T00:00:00.000Z","shape":"image","visible":true},"pageId":"7 100","timestamp":1,"userId":"5","version":2})";
  zqr::Scenario sc = tone(1000);
  sc.whiteboard.push_back({100, "board-1", 0, 1, doc});
  sc.whiteboard.push_back({110, "board-1", 0, 1, active});
  sc.whiteboard.push_back({120, "board-1", 0, 1, picture});
  const std::string path = write("board.zqr", sc);
  const fs::path cached =
      fs::path(dir_) / "cache" / (quira::resourceCacheName(url, quira::kDefaultResourceDomainMarker) + ".png");

  MediaTranscoding media;
  bool landed = false;
  Run r = dispatch(media, path, dir_ + "/board.mp4", false, [&] {
    // The board's engine lives until the job finishes: the fetch ends before that.
    landed = quira::test::waitUntil([&] { return fs::exists(cached); }, std::chrono::seconds(60));
  });
  EXPECT_TRUE(landed) << cached;
  EXPECT_EQ(server.count("/board/picture.png"), 1);
  EXPECT_TRUE(r.complete);

  // A job whose output cannot be opened makes no folder for it.
  Run failed = dispatch(media, path, dir_ + "/missing/board.mp4");
  EXPECT_FALSE(failed.opened);
  EXPECT_FALSE(fs::exists(dir_ + "/missing"));

  // A later job of the process shows the same picture after the first job's folder went (the same
  // address, as when the kernel hands a server's port out again): the picture is fetched again
  // and lands beside the later output.
  fs::remove_all(dir_ + "/cache");
  fs::create_directories(dir_ + "/later");
  const fs::path again = fs::path(dir_) / "later" / "cache" / cached.filename();
  landed = false;
  Run later = dispatch(media, path, dir_ + "/later/board.mp4", false, [&] {
    landed = quira::test::waitUntil([&] { return fs::exists(again); }, std::chrono::seconds(60));
  });
  EXPECT_TRUE(landed) << again;
  EXPECT_EQ(server.count("/board/picture.png"), 2);
  EXPECT_TRUE(later.complete);
}

// End to end through the program's job.
class TranscodeJobTest : public MediaDispatchTest {
 protected:
  struct Reports {
    std::mutex lock;
    std::condition_variable changed;
    int32_t end = 0;
    static void onReport(int32_t type, uint32_t, void* user) {
      auto* self = static_cast<Reports*>(user);
      if (type == kReportProgress) return;
      std::lock_guard<std::mutex> l(self->lock);
      self->end = type;
      self->changed.notify_all();
    }
    int32_t waitEnd() {
      std::unique_lock<std::mutex> l(lock);
      changed.wait_for(l, std::chrono::seconds(120), [&] { return end != 0; });
      return end;
    }
  };

  int32_t transcode(const std::string& path, bool deleteInput) {
    Reports reports;
    EXPECT_EQ(transcodingStart(path.c_str(), &Reports::onReport, &reports, deleteInput ? 1 : 0), 0);
    const int32_t end = reports.waitEnd();
    transcodingStop();
    return end;
  }
};

// Two PCM sources of 440 Hz and 1000 Hz and a camera stream: one AAC stream at index 0 whose
// samples match the sum of the sources, and the video stream at index 1. A whole MP4 lets the
// recording go.
TEST_F(TranscodeJobTest, TwoTonesBecomeOneAacStream) {
  zqr::Scenario sc = tone(3000);
  sc.pcm[0].frequency = 440;
  zqr::PcmSource b;
  b.id = 2;
  b.frequency = 1000;
  b.endMs = 3000;
  sc.pcm.push_back(b);
  zqr::VideoSource camera;
  camera.endMs = 3000;
  sc.video.push_back(camera);
  const std::string path = write("meeting.zqr", sc);
  ASSERT_EQ(transcode(path, true), kReportFinished);
  EXPECT_FALSE(fs::exists(path));
  const std::string out = dir_ + "/meeting.mp4";

  json j = probe(out);
  ASSERT_EQ(j["streams"].size(), 2u);
  const json& a = j["streams"][0];
  EXPECT_EQ(a["codec_name"], "aac");
  EXPECT_EQ(a["id"], "0x1");
  EXPECT_EQ(a["time_base"], "1/48000");
  EXPECT_EQ(a["channels"], 2);
  EXPECT_NEAR(std::stod(a["duration"].get<std::string>()), 3.0, 0.05);
  const json& v = j["streams"][1];
  EXPECT_EQ(v["codec_name"], "h264");
  EXPECT_EQ(v["time_base"], "1/90000");
  EXPECT_EQ(v["width"], 320);
  std::vector<long> videoPts;
  for (auto& p : j["packets"]) {
    if (p["stream_index"] == 1) videoPts.push_back(p["pts"].get<long>());
  }
  ASSERT_GE(videoPts.size(), 43u);  // the camera at 15 pictures a second
  EXPECT_EQ(videoPts.front(), 0);

  Decoded d = decodeFile(out);
  ASSERT_EQ(d.sampleRate, 48000);
  EXPECT_EQ(static_cast<int>(d.centreLuma.size()), d.videoPackets);
  for (int luma : d.centreLuma) EXPECT_NEAR(luma, 81, 6);  // the red camera fills the canvas

  // The mixed reference: both sources as float, summed.
  const uint32_t frames = 3 * 48000;
  const zqr::Bytes s1 = zqr::sineS16(440, 48000, 2, 0, frames);
  const zqr::Bytes s2 = zqr::sineS16(1000, 48000, 2, 0, frames);
  std::vector<float> ref(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    int16_t x1, x2;
    std::memcpy(&x1, &s1[i * 4], 2);
    std::memcpy(&x2, &s2[i * 4], 2);
    ref[i] = (x1 + x2) / 32768.0f;
  }
  // Align by the encoder delay: the lag with the best correlation within one period of the mix
  // (1/40 s). The container's edit list takes the encoder's priming samples off already.
  size_t lag = 0;
  double best = -1;
  for (size_t l = 0; l < 1200; ++l) {
    double c = 0;
    for (size_t i = 24000; i < 48000; ++i) c += static_cast<double>(d.left[i + l]) * ref[i];
    if (c > best) {
      best = c;
      lag = l;
    }
  }
  double signal = 0, noise = 0;
  for (size_t i = 4096; i + 4096 < frames && i + lag < d.left.size(); ++i) {
    signal += static_cast<double>(ref[i]) * ref[i];
    const double e = d.left[i + lag] - ref[i];
    noise += e * e;
  }
  const double snr = 10 * std::log10(signal / noise);
  RecordProperty("snr_db", std::to_string(snr));
  RecordProperty("lag", std::to_string(lag));
  EXPECT_EQ(lag, 0u);
  EXPECT_GE(snr, 20.0);
  const double p440 = goertzel(d.left, 48000, 96000, 440, 48000);
  const double p1000 = goertzel(d.left, 48000, 96000, 1000, 48000);
  const double p700 = goertzel(d.left, 48000, 96000, 700, 48000);
  EXPECT_GT(p440, 100 * p700);
  EXPECT_GT(p1000, 100 * p700);
}

// A pause of 5 s: the source ends at the pause and starts again at the resume. The pause is not
// output time, for the audio as for the video: the tone goes on from 2 s without a gap.
TEST_F(TranscodeJobTest, PauseIsTakenOffTheAudio) {
  zqr::Scenario sc = tone(2000);
  zqr::PcmSource after = sc.pcm[0];
  after.startMs = 7000;
  after.endMs = 10000;
  sc.pcm.push_back(after);
  zqr::VideoSource camera;
  camera.endMs = 2000;
  sc.video.push_back(camera);
  sc.events.push_back({2000, pauseEvent(true)});
  sc.events.push_back({7000, pauseEvent(false)});
  const std::string path = write("paused.zqr", sc);
  ASSERT_EQ(transcode(path, false), kReportFinished);
  json j = probe(dir_ + "/paused.mp4");
  ASSERT_EQ(j["streams"].size(), 2u);
  EXPECT_NEAR(std::stod(j["streams"][0]["duration"].get<std::string>()), 5.0, 0.05);
  Decoded d = decodeFile(dir_ + "/paused.mp4");
  ASSERT_EQ(d.sampleRate, 48000);
  EXPECT_NEAR(static_cast<double>(d.left.size()) / 48000, 5.0, 0.05);
  auto at = [](double s) { return static_cast<size_t>(s * 48000); };
  EXPECT_GT(rms(d.left, at(0.1), at(1.9)), 0.1);
  EXPECT_GT(rms(d.left, at(2.1), at(4.9)), 0.1);
  EXPECT_GT(goertzel(d.left, at(2.1), at(4.9), 440, 48000),
            100 * goertzel(d.left, at(2.1), at(4.9), 700, 48000));
}

// A stop during a job: one end report (finished or stopped), none after the stop returned, the
// recording kept, and the next job on the same dispatch writes a whole file.
TEST_F(TranscodeJobTest, StopDuringAJobThenAnotherJob) {
  zqr::Scenario sc = tone(30000);
  zqr::VideoSource camera;
  camera.endMs = 30000;
  sc.video.push_back(camera);
  const std::string path = write("long.zqr", sc);
  struct Counting {
    std::mutex lock;
    std::condition_variable changed;
    int progress = 0;
    int ends = 0;
    bool stopReturned = false;
    bool afterStop = false;
    static void onReport(int32_t type, uint32_t, void* user) {
      auto* self = static_cast<Counting*>(user);
      std::lock_guard<std::mutex> l(self->lock);
      if (self->stopReturned) self->afterStop = true;
      (type == kReportProgress ? self->progress : self->ends)++;
      self->changed.notify_all();
    }
  } reports;
  ASSERT_EQ(transcodingStart(path.c_str(), &Counting::onReport, &reports, 1), 0);
  {
    std::unique_lock<std::mutex> l(reports.lock);
    reports.changed.wait_for(l, std::chrono::seconds(60), [&] { return reports.progress > 0; });
  }
  transcodingStop();
  {
    std::lock_guard<std::mutex> l(reports.lock);
    reports.stopReturned = true;
    EXPECT_EQ(reports.ends, 1);
  }
  transcodingStop();
  EXPECT_FALSE(reports.afterStop);
  EXPECT_EQ(OrvoTranscoding::instance().state(), kStateIdle);

  zqr::Scenario nextScenario = tone(1000);
  nextScenario.video.push_back(zqr::VideoSource{});
  const std::string next = write("next.zqr", nextScenario);
  ASSERT_EQ(transcode(next, false), kReportFinished);
  EXPECT_EQ(probe(dir_ + "/next.mp4")["streams"].size(), 2u);
  EXPECT_NEAR(static_cast<double>(decodeFile(dir_ + "/next.mp4").left.size()) / 48000, 1.0, 0.05);
}

// Whatever the recording is named, its job leaves its bytes as they were: a name that is the
// output's own (x.mp4, or a second name of the same file, as a file system that ignores case gives
// x.MP4 and x.mp4) is refused, and every other name transcodes beside it.
TEST_F(TranscodeJobTest, TheRecordingSurvivesItsOwnOutputName) {
  zqr::Scenario sc = tone(1000);
  sc.video.push_back(zqr::VideoSource{});
  const std::string source = write("source.zqr", sc);
  std::ifstream sourceIn(source, std::ios::binary);
  const std::string original((std::istreambuf_iterator<char>(sourceIn)), std::istreambuf_iterator<char>());
  struct Row {
    const char* name;
    const char* alias;  // a second name of the same file, made before the job ("" for none)
    bool refused;
    const char* output;
  } rows[] = {
      {"a/x.mp4", "", true, ""},
      {"b/x.MP4", "", false, "b/x.mp4"},
      {"c/x.MP4", "c/x.mp4", true, ""},
      {"d/x.zqr", "", false, "d/x.mp4"},
      {"e/x.zqr", "e/x.mp4", true, ""},
      {"f/x", "", false, "f/x.mp4"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path input = fs::path(dir_) / r.name;
    fs::create_directories(input.parent_path());
    fs::copy_file(source, input);
    if (*r.alias) fs::create_symlink(input.filename(), fs::path(dir_) / r.alias);
    Reports reports;
    const int started = transcodingStart(input.c_str(), &Reports::onReport, &reports, 0);
    EXPECT_EQ(started, r.refused ? -1 : 0);
    if (started == 0) {
      EXPECT_EQ(reports.waitEnd(), kReportFinished);
    }
    transcodingStop();
    std::ifstream in(input, std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(now.size(), original.size());
    EXPECT_TRUE(now == original);
    if (r.refused) {
      EXPECT_NE(OrvoTranscoding::instance().refusal().find("is the recording itself"), std::string::npos)
          << OrvoTranscoding::instance().refusal();
    } else {
      EXPECT_EQ(probe(dir_ + "/" + r.output)["streams"].size(), 2u);
    }
  }
}

// Events only: finished with no MP4; a full disk: failed. The recording stays in both.
TEST_F(TranscodeJobTest, NoFileOrAFullDiskFailsAndKeepsTheInput) {
  zqr::Scenario eventsOnly;
  eventsOnly.events.push_back({0, pauseEvent(true)});
  const std::string events = write("events.zqr", eventsOnly);
  EXPECT_EQ(transcode(events, true), kReportFinished);  // nothing to write: no MP4
  EXPECT_TRUE(fs::exists(events));
  EXPECT_FALSE(fs::exists(dir_ + "/events.mp4"));

  // The MP4 lands on a device that is always full: the header cannot be written.
  const std::string full = write("full.zqr", tone(3000));
  fs::create_symlink("/dev/full", dir_ + "/full.mp4");
  EXPECT_EQ(transcode(full, true), kReportFailed);
  EXPECT_TRUE(fs::exists(full));
  EXPECT_TRUE(logged("[transc] Failed to write header, err=-28"));

  // The disk fills after the header: the packets or the trailer cannot be written, which must not
  // end as done.
  {
    std::lock_guard<std::mutex> l(g_lock);
    g_log.clear();
  }
  const std::string late = write("late.zqr", tone(3000));
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int32_t end = transcode(late, true);
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(end, kReportFailed);
  EXPECT_TRUE(fs::exists(late));
  EXPECT_FALSE(logged("[transc] Failed to write header"));
  EXPECT_TRUE(logged("[transc] Failed to write audio packet") ||
              logged("[transc] Failed to write video packet") ||
              logged("[transc] Failed to write trailer, err=-") ||
              logged("[transc] Failed to close file, err=-"));
  EXPECT_TRUE(logged("[transc] OrvoTranscoding finish, deleteFile=0, state=3"));
}

}  // namespace
