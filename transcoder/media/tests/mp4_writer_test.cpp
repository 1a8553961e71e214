#include "transc/mp4_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "voz/trace.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace fs = std::filesystem;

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

struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;

CodecPtr openAac() {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  CodecPtr c(avcodec_alloc_context3(codec));
  c->sample_rate = 48000;
  c->channel_layout = AV_CH_LAYOUT_STEREO;
  c->channels = 2;
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->bit_rate = 64000;
  c->time_base = {1, 48000};
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  EXPECT_EQ(avcodec_open2(c.get(), codec, nullptr), 0);
  return c;
}

CodecPtr openH264() {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  CodecPtr c(avcodec_alloc_context3(codec));
  c->width = 64;
  c->height = 48;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = {1, 25};
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(c->priv_data, "preset", "superfast", 0);
  av_opt_set(c->priv_data, "tune", "zerolatency", 0);
  EXPECT_EQ(avcodec_open2(c.get(), codec, nullptr), 0);
  return c;
}

// All packets the encoder gives for `frames` frames (flushed).
std::vector<SharedPacket> encode(AVCodecContext* c, const std::vector<SharedFrame>& frames) {
  std::vector<SharedPacket> out;
  auto drain = [&] {
    for (;;) {
      SharedPacket p = makePacket();
      if (avcodec_receive_packet(c, p.get()) < 0) break;
      out.push_back(p);
    }
  };
  for (auto& f : frames) {
    EXPECT_EQ(avcodec_send_frame(c, f.get()), 0);
    drain();
  }
  avcodec_send_frame(c, nullptr);
  drain();
  return out;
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

// Decodes every packet of the file with libavcodec; the number of decoded frames per stream.
std::vector<int> decodeAll(const std::string& path) {
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return {};
  avformat_find_stream_info(in, nullptr);
  std::vector<AVCodecContext*> decoders;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVCodec* codec = avcodec_find_decoder(in->streams[i]->codecpar->codec_id);
    AVCodecContext* d = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(d, in->streams[i]->codecpar);
    EXPECT_EQ(avcodec_open2(d, codec, nullptr), 0);
    decoders.push_back(d);
  }
  std::vector<int> counts(in->nb_streams, 0);
  SharedPacket p = makePacket();
  SharedFrame f = makeEmptyFrame();
  auto drain = [&](int s) {
    while (avcodec_receive_frame(decoders[s], f.get()) == 0) ++counts[s];
  };
  while (av_read_frame(in, p.get()) == 0) {
    EXPECT_EQ(avcodec_send_packet(decoders[p->stream_index], p.get()), 0);
    drain(p->stream_index);
    av_packet_unref(p.get());
  }
  for (unsigned s = 0; s < decoders.size(); ++s) {
    avcodec_send_packet(decoders[s], nullptr);
    drain(static_cast<int>(s));
    avcodec_free_context(&decoders[s]);
  }
  avformat_close_input(&in);
  return counts;
}

class Mp4WriterTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::TempDir() + "/mp4w_" + std::to_string(getpid()) + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    g_log.clear();
    voz::setTraceFunction(&capture);
  }
  void TearDown() override {
    voz::setTraceFunction(nullptr);
    fs::remove_all(dir_);
  }

  // Three audio packets (pts 0, 1024, 2048) and one key video packet (pts 0 in 1/90000).
  void makePackets() {
    std::vector<SharedFrame> audioFrames;
    for (int i = 0; i < 3; ++i) {
      SharedFrame f = makeAudioFrame(48000, AV_CH_LAYOUT_STEREO, AV_SAMPLE_FMT_FLTP, 1024);
      for (int ch = 0; ch < 2; ++ch) {
        auto* s = reinterpret_cast<float*>(f->data[ch]);
        for (int k = 0; k < 1024; ++k) s[k] = 0.1f * ((k % 50) < 25 ? 1 : -1);
      }
      f->pts = i * 1024;
      audioFrames.push_back(f);
    }
    audio_ = encode(aac_.get(), audioFrames);
    ASSERT_GE(audio_.size(), 3u);
    audio_.resize(3);
    for (int i = 0; i < 3; ++i) {
      audio_[i]->pts = audio_[i]->dts = i * 1024;
      audio_[i]->duration = 1024;
    }
    SharedFrame picture = makeSolidFrame(64, 48, {255, 0, 0});
    picture->pts = 0;
    video_ = encode(h264_.get(), {picture});
    ASSERT_EQ(video_.size(), 1u);
    video_[0]->pts = video_[0]->dts = 0;
    video_[0]->duration = 3600;
  }

  std::string dir_;
  CodecPtr aac_ = openAac();
  CodecPtr h264_ = openH264();
  std::vector<SharedPacket> audio_;
  std::vector<SharedPacket> video_;
};

TEST_F(Mp4WriterTest, TwoStreamsAudioFirstPacketsInterleaved) {
  makePackets();
  std::string path = dir_ + "/out.mp4";
  Mp4Writer w;
  ASSERT_TRUE(w.open(path, aac_.get(), h264_.get()));
  EXPECT_EQ(w.audioStreamIndex(), 0);
  EXPECT_EQ(w.videoStreamIndex(), 1);
  EXPECT_TRUE(w.writeAudioPackets({audio_[0]}));
  EXPECT_TRUE(w.writeVideoPackets({video_[0]}));
  EXPECT_TRUE(w.writeAudioPackets({audio_[1], audio_[2]}));
  EXPECT_TRUE(w.close());
  EXPECT_FALSE(w.failed());
  EXPECT_TRUE(w.close());  // no context any more: nothing happens

  auto j = nlohmann::json::parse(
      run("ffprobe -v error -show_streams -show_packets -of json '" + path + "'"));
  ASSERT_EQ(j["streams"].size(), 2u);
  EXPECT_EQ(j["streams"][0]["codec_type"], "audio");
  EXPECT_EQ(j["streams"][0]["id"], "0x1");
  EXPECT_EQ(j["streams"][0]["time_base"], "1/48000");
  EXPECT_EQ(j["streams"][1]["codec_type"], "video");
  EXPECT_EQ(j["streams"][1]["time_base"], "1/90000");
  std::vector<std::pair<int, long>> order;
  for (auto& p : j["packets"]) order.emplace_back(p["stream_index"].get<int>(), p["pts"].get<long>());
  std::vector<std::pair<int, long>> expected{{0, 0}, {1, 0}, {0, 1024}, {0, 2048}};
  EXPECT_EQ(order, expected);

  std::vector<int> counts = decodeAll(path);
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0], 3);
  EXPECT_EQ(counts[1], 1);
}

TEST_F(Mp4WriterTest, OpenFailures) {
  {
    Mp4Writer w;
    EXPECT_FALSE(w.open(dir_ + "/out.unknownext", aac_.get(), h264_.get()));
    EXPECT_TRUE(logged("[transc] Failed to define output format"));
    EXPECT_TRUE(w.close());
  }
  {
    Mp4Writer w;
    EXPECT_FALSE(w.open(dir_ + "/missing/out.mp4", aac_.get(), h264_.get()));
    EXPECT_TRUE(logged("[transc] Failed to open file, err=-"));
    w.reset();
    EXPECT_EQ(w.audioStreamIndex(), -1);
    EXPECT_TRUE(w.close());
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

// A full disk: the file may grow only a little (the header fits); the packets and the trailer do not.
TEST_F(Mp4WriterTest, FullDiskIsReportedNotSwallowed) {
  makePackets();
  std::string path = dir_ + "/full.mp4";
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Mp4Writer w;
  bool opened = w.open(path, aac_.get(), h264_.get());
  bool closed = false;
  if (opened) {
    w.writeAudioPackets({audio_[0]});
    w.writeVideoPackets({video_[0]});
    w.writeAudioPackets({audio_[1], audio_[2]});
    closed = w.close();
  }
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(w.failed());
  EXPECT_TRUE(logged("[transc] Failed to write trailer, err=-") ||
              logged("[transc] Failed to close file, err=-") ||
              logged("[transc] Failed to write audio packet") ||
              logged("[transc] Failed to write video packet"));
}

}  // namespace
