#include "transc/aac_encoder.h"
#include "transc/audio_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "voz/trace.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace {

std::mutex g_lock;
std::vector<std::string> g_log;
void capture(int, const char* text) {
  std::lock_guard<std::mutex> l(g_lock);
  g_log.emplace_back(text);
}
int countLines(const std::string& part) {
  std::lock_guard<std::mutex> l(g_lock);
  int n = 0;
  for (auto& line : g_log) n += line.find(part) != std::string::npos;
  return n;
}

class AudioTest : public testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    voz::setTraceFunction(&capture);
  }
  void TearDown() override { voz::setTraceFunction(nullptr); }
};

SharedFrame tone(int samples, int64_t pts, double hz = 440) {
  SharedFrame f = makeAudioFrame(48000, AV_CH_LAYOUT_STEREO, AV_SAMPLE_FMT_FLTP, samples);
  for (int ch = 0; ch < 2; ++ch) {
    auto* s = reinterpret_cast<float*>(f->data[ch]);
    for (int k = 0; k < samples; ++k) s[k] = 0.3f * std::sin(2 * M_PI * hz * (pts + k) / 48000);
  }
  f->pts = pts;
  return f;
}

// The left channel of the packets decoded with the library's AAC decoder, the encoder's delay
// taken off the front, so that sample k is input sample k.
std::vector<float> decodeLeft(const std::vector<SharedPacket>& packets, const AVCodecContext* encoder) {
  std::vector<float> left;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  AVCodecContext* d = avcodec_alloc_context3(codec);
  d->sample_rate = encoder->sample_rate;
  d->channels = encoder->channels;
  d->channel_layout = encoder->channel_layout;
  d->extradata = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(encoder->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(d->extradata, encoder->extradata, static_cast<size_t>(encoder->extradata_size));
  d->extradata_size = encoder->extradata_size;
  EXPECT_EQ(avcodec_open2(d, codec, nullptr), 0);
  AVFrame* f = av_frame_alloc();
  for (const SharedPacket& p : packets) {
    EXPECT_EQ(avcodec_send_packet(d, p.get()), 0);
    while (avcodec_receive_frame(d, f) == 0) {
      const auto* l = reinterpret_cast<const float*>(f->data[0]);
      left.insert(left.end(), l, l + f->nb_samples);
    }
  }
  av_frame_free(&f);
  avcodec_free_context(&d);
  const auto delay = static_cast<size_t>(encoder->initial_padding);
  left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(std::min(delay, left.size())));
  return left;
}

double rms(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to && i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

struct Collected {
  std::vector<SharedPacket> packets;
  PacketCallback callback() {
    return [this](std::vector<SharedPacket>&& p) {
      for (auto& x : p) packets.push_back(x);
    };
  }
};

TEST_F(AudioTest, EncoderInitFormats) {
  ktc::FFAacEncoder e;
  EXPECT_FALSE(e.init(48000, 2, AV_SAMPLE_FMT_S16));
  EXPECT_EQ(e.getCodecContext(), nullptr);
  ASSERT_TRUE(e.init(48000, 2, AV_SAMPLE_FMT_FLTP));
  AVCodecContext* c = e.getCodecContext();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->frame_size, 1024);
  EXPECT_EQ(c->bit_rate, 65536);
  EXPECT_EQ(c->profile, FF_PROFILE_AAC_LOW);
  EXPECT_EQ(e.encode(makeAudioFrame(48000, AV_CH_LAYOUT_STEREO, AV_SAMPLE_FMT_S16, 960)), -1);
}

// 960-sample frames are re-blocked into 1024-sample encoder frames on a 1024 grid; the tail held
// at the end is padded and sent instead of dropped.
TEST_F(AudioTest, ReblocksAndDrainsTheTail) {
  AudioEncoderHolder holder;
  Collected out;
  holder.setPacketCallback(out.callback());
  ktc::AudioEncoder* e = holder.encoder();
  ASSERT_TRUE(e->init(48000, 2, AV_SAMPLE_FMT_FLTP));
  EXPECT_EQ(e->encode(tone(960, 0)), 0);
  size_t afterFirst = out.packets.size();
  for (int i = 1; i < 10; ++i) EXPECT_EQ(e->encode(tone(960, i * 960)), 0);
  EXPECT_EQ(e->encode(nullptr), 0);
  EXPECT_EQ(afterFirst, 0u);
  // 9600 samples = 9 full frames and 384 held: 10 frames, plus the encoder's priming packet.
  ASSERT_EQ(out.packets.size(), 11u);
  int64_t first = out.packets[0]->pts;
  for (size_t i = 0; i < out.packets.size(); ++i) {
    EXPECT_EQ(out.packets[i]->pts, first + static_cast<int64_t>(i) * 1024) << i;
  }
  // Frame times 0, 1024, ...: the packets' times are those less the encoder delay.
  EXPECT_EQ(first + e->getCodecContext()->initial_padding, 0);
  // The held 384 samples are sound in the output (a 0.3 sine: RMS 0.21), then the padding's silence.
  const std::vector<float> left = decodeLeft(out.packets, e->getCodecContext());
  ASSERT_GE(left.size(), 10240u);
  EXPECT_GT(rms(left, 9216, 9600), 0.15);
  EXPECT_LT(rms(left, 9800, 10240), 0.05);
}

// Input up to 48000, then a frame at 96000: encode time moves to 96256 and silence covers it.
TEST_F(AudioTest, GapIsCoveredWithSilenceOnTheFrameGrid) {
  ktc::FFAacEncoder e;
  Collected out;
  e.setPacketCallback(out.callback());
  ASSERT_TRUE(e.init(48000, 2, AV_SAMPLE_FMT_FLTP));
  for (int i = 0; i < 50; ++i) e.encode(tone(960, i * 960));
  // 46 full frames sent (47104), 896 samples held; those are sent padded (48128), then
  // (96256 - 48128) / 1024 = 47 silent frames.
  e.encode(tone(960, 96000));
  EXPECT_EQ(countLines("[transc] FFAacEncoder::encode, reset input pts from 48000 to 96000, this="), 1);
  EXPECT_EQ(countLines("[transc] FFAacEncoder::encode, update encode pts from 48128 to 96256, this="), 1);
  EXPECT_EQ(countLines("[transc] FFAacEncoder::fillSilentFrames, frame number: 47, this="), 1);
  e.encode(nullptr);
  // Frames: 47 + 47 silent + the frame at 96256 (960 samples, padded at the end) = 95, plus priming.
  ASSERT_EQ(out.packets.size(), 96u);
  // Packet times are frame times less the encoder delay; the last packet is the delay's tail.
  EXPECT_EQ(out.packets[out.packets.size() - 2]->pts + e.getCodecContext()->initial_padding, 96256);
  EXPECT_EQ(out.packets[47]->pts + e.getCodecContext()->initial_padding, 48128);

  // Less than one frame late: no gap handling, the samples follow on.
  g_log.clear();
  ASSERT_TRUE(e.init(48000, 2, AV_SAMPLE_FMT_FLTP));
  e.encode(tone(960, 0));
  e.encode(tone(960, 960 + 500));
  EXPECT_EQ(countLines("reset input pts"), 0);
}

orvortc::RecordingBlock pcmBlock(uint32_t rate, uint8_t channels, size_t samples, uint64_t start) {
  orvortc::RecordingBlock b;
  b.channels = channels;
  b.bytesPerSample = 2;
  b.sampleRate = rate;
  b.payload.resize(samples * channels * 2);
  auto* s = reinterpret_cast<int16_t*>(b.payload.data());
  for (size_t k = 0; k < samples; ++k) {
    for (int c = 0; c < channels; ++c) {
      s[k * channels + c] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * (start + k) / rate));
    }
  }
  return b;
}

TEST_F(AudioTest, ResamplerCountsAndFlush) {
  struct Row {
    uint32_t rate;
    int outPerBlock;
  } rows[] = {{48000, 960}, {16000, 2880}};
  for (const Row& row : rows) {
    AudioResampler r;
    r.setOutput(48000, 2, AV_SAMPLE_FMT_FLTP);
    int delivered = 0;
    const int blocks = 10;
    const size_t inPerBlock = 960;  // 3840 bytes of 2-channel 16-bit samples
    for (int i = 0; i < blocks; ++i) {
      orvortc::RecordingBlock b = pcmBlock(row.rate, 2, inPerBlock, i * inPerBlock);
      ASSERT_EQ(b.payload.size(), 3840u);
      SharedFrame f = r.resample(b);
      ASSERT_TRUE(f);
      EXPECT_LE(f->nb_samples, row.outPerBlock);
      if (i > 0) {
        EXPECT_EQ(f->nb_samples, row.outPerBlock) << row.rate << " block " << i;
      }
      delivered += f->nb_samples;
    }
    SharedFrame tail = r.flush();
    if (tail) delivered += tail->nb_samples;
    // Nothing lost: every input sample comes out at the output rate (within the filter's rounding).
    EXPECT_NEAR(delivered, blocks * row.outPerBlock, 2) << row.rate;
  }
}

// An hour of 10 ms blocks at rates whose 10 ms is no whole number of output samples (478.9 at
// 11,025 Hz): what comes out never falls more than one block behind what went in, and with the
// flush at the end it is the hour within one block.
TEST_F(AudioTest, ResamplerCarriesTheFractionOfEveryBlock) {
  for (uint32_t rate : {11025u, 22050u}) {
    AudioResampler r;
    r.setOutput(48000, 2, AV_SAMPLE_FMT_FLTP);
    int64_t delivered = 0, mostBehind = 0;
    uint64_t in = 0;
    for (uint64_t i = 1; i <= 360000; ++i) {
      const uint64_t upTo = i * rate / 100;  // 110, 110, 110, 111, ... at 11,025 Hz
      orvortc::RecordingBlock b;
      b.channels = 2;
      b.bytesPerSample = 2;
      b.sampleRate = rate;
      b.payload.assign(static_cast<size_t>(upTo - in) * 4, 0);
      in = upTo;
      SharedFrame f = r.resample(b);
      ASSERT_TRUE(f);
      delivered += f->nb_samples;
      mostBehind = std::max<int64_t>(mostBehind, static_cast<int64_t>(in * 48000 / rate) - delivered);
    }
    RecordProperty("most_behind_samples_" + std::to_string(rate), std::to_string(mostBehind));
    EXPECT_LE(mostBehind, 480) << rate;
    if (SharedFrame tail = r.flush()) delivered += tail->nb_samples;
    EXPECT_NEAR(static_cast<double>(delivered), 3600.0 * 48000, 480) << rate;
  }
}

// A block's sub-header is the recording's claim: PCM blocks are 16-bit, and a rate far below any
// source's would make a few kilobytes into gigabytes of output (48,000 samples for each one of a
// block claiming 1 Hz). Such blocks are dropped; the rates of real sources pass.
TEST_F(AudioTest, ResamplerDropsBlocksItCannotReadAsTheyClaim) {
  struct Row {
    const char* name;
    uint32_t rate;
    uint8_t bytesPerSample;
    bool taken;
  } rows[] = {
      {"8 kHz", 8000, 2, true},        {"192 kHz", 192000, 2, true}, {"1 Hz", 1, 2, false},
      {"100 Hz", 100, 2, false},       {"4 GHz", 4000000000u, 2, false}, {"8-bit samples", 48000, 1, false},
      {"32-bit samples", 48000, 4, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    AudioResampler resampler;
    resampler.setOutput(48000, 2, AV_SAMPLE_FMT_FLTP);
    orvortc::RecordingBlock b = pcmBlock(r.rate, 2, 1000, 0);
    b.bytesPerSample = r.bytesPerSample;
    SharedFrame f = resampler.resample(b);
    EXPECT_EQ(static_cast<bool>(f), r.taken);
    if (f) {
      EXPECT_LE(f->nb_samples, 1000 * 48000 / static_cast<int64_t>(r.rate) + 64);
    }
  }
}

TEST_F(AudioTest, ResamplerRebuildsOnceOnARateSwitch) {
  AudioResampler r;
  r.setOutput(48000, 2, AV_SAMPLE_FMT_FLTP);
  EXPECT_TRUE(r.resample(pcmBlock(48000, 2, 960, 0)));
  EXPECT_TRUE(r.resample(pcmBlock(48000, 2, 960, 960)));
  EXPECT_TRUE(r.resample(pcmBlock(44100, 2, 882, 0)));
  EXPECT_TRUE(r.resample(pcmBlock(44100, 2, 882, 882)));
  EXPECT_EQ(countLines("[transc] Resample audio info changed, sampleRate: 48000, channels: 2, this="), 1);
  EXPECT_EQ(countLines("[transc] Resample audio info changed, sampleRate: 44100, channels: 2, this="), 1);
  orvortc::RecordingBlock bad = pcmBlock(44100, 2, 882, 0);
  bad.bytesPerSample = 0;
  EXPECT_FALSE(r.resample(bad));
}

}  // namespace
