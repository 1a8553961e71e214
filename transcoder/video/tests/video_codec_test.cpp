#include "transc/video_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "transc/transcoder_log.h"
#include "voz/trace.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace {

// A black picture with a white 32x32 block in the top-left corner.
SharedFrame cornerPicture(int w, int h) {
  SharedFrame f = makeSolidFrame(w, h, {0, 0, 0});
  for (int y = 0; y < 32; ++y) std::memset(f->data[0] + y * f->linesize[0], 255, 32);
  return f;
}

struct Encoded {
  std::vector<uint8_t> extradata;
  std::vector<std::vector<uint8_t>> packets;
  std::vector<bool> keys;
};

// Encodes pictures with the encoder under test; the first packet carries the parameter sets in
// front, as a recording's first block does.
Encoded encodeAll(VideoStreamEncoder& encoder, const std::vector<SharedFrame>& pictures) {
  Encoded out;
  encoder.setPacketCallback([&](std::vector<SharedPacket>&& packets, bool key) {
    for (size_t i = 0; i < packets.size(); ++i) {
      out.packets.emplace_back(packets[i]->data, packets[i]->data + packets[i]->size);
      out.keys.push_back(i == 0 ? key : (packets[i]->flags & AV_PKT_FLAG_KEY) != 0);
    }
  });
  AVCodecContext* c = encoder.getCodecContext();
  out.extradata.assign(c->extradata, c->extradata + c->extradata_size);
  int64_t pts = 0;
  for (const SharedFrame& p : pictures) {
    p->pts = pts;
    pts += 3600;
    EXPECT_FALSE(encoder.encode(p));
  }
  EXPECT_FALSE(encoder.encode(nullptr));
  if (!out.packets.empty()) {
    out.packets[0].insert(out.packets[0].begin(), out.extradata.begin(), out.extradata.end());
  }
  return out;
}

std::vector<std::pair<SharedFrame, ktc::VideoFrameInfo>> decodeAll(const Encoded& e, uint8_t rotation,
                                                                   uint8_t mirror) {
  std::vector<std::pair<SharedFrame, ktc::VideoFrameInfo>> got;
  VideoStreamDecoder decoder;
  decoder.setFrameCallback([&](SharedFrame&& f, const ktc::VideoFrameInfo& info) {
    got.emplace_back(f, info);
  });
  uint32_t ts = 1000;
  for (const auto& bytes : e.packets) {
    orvortc::RecordingBlock b;
    b.type = 1;
    b.timestamp = ts;
    ts += 40;
    b.rotation = rotation;
    b.mirror = mirror;
    b.payload = bytes;
    EXPECT_FALSE(decoder.feed(b));
  }
  return got;
}

uint8_t lumaAt(const SharedFrame& f, int x, int y) { return f->data[0][y * f->linesize[0] + x]; }

TEST(VideoCodecTest, RotationAndMirrorPutTheCornerWhereTheyTurnIt) {
  VideoStreamEncoder encoder;
  ASSERT_TRUE(encoder.init(640, 480, 25, 1800000));
  Encoded e = encodeAll(encoder, {cornerPicture(640, 480), cornerPicture(640, 480)});
  ASSERT_FALSE(e.packets.empty());
  struct Row {
    uint8_t rotation, mirror;
    int width, height;
    int cornerX, cornerY;  // where the white block lands (its centre)
  } rows[] = {
      {0, 0, 640, 480, 16, 16},
      {1, 0, 480, 640, 480 - 16, 16},        // 90 degrees clockwise: top-right
      {2, 0, 640, 480, 640 - 16, 480 - 16},  // 180: bottom-right
      {4, 0, 640, 480, 16, 16},              // 360: unturned
      {0, 7, 640, 480, 640 - 16, 16},        // any non-zero mirror byte mirrors
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "rotation " << int(r.rotation) << " mirror " << int(r.mirror));
    auto got = decodeAll(e, r.rotation, r.mirror);
    ASSERT_EQ(got.size(), 2u);
    const SharedFrame& f = got[0].first;
    EXPECT_EQ(f->width, r.width);
    EXPECT_EQ(f->height, r.height);
    EXPECT_GT(lumaAt(f, r.cornerX, r.cornerY), 200);
    EXPECT_LT(lumaAt(f, r.width / 2, r.height / 2), 50);
    EXPECT_EQ(got[0].second.timestamp, 1000u);
    EXPECT_EQ(got[1].second.timestamp, 1040u);
    EXPECT_EQ(got[0].second.rotation, (r.rotation * 90));
  }
}

// A 4:2:2 stream: the picture is converted to 4:2:0 before it is turned (no overrun).
TEST(VideoCodecTest, NonI420PictureIsConvertedBeforeRotation) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = 64;
  c->height = 48;
  c->pix_fmt = AV_PIX_FMT_YUV422P;
  c->time_base = {1, 25};
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(c->priv_data, "tune", "zerolatency", 0);
  ASSERT_EQ(avcodec_open2(c, codec, nullptr), 0);
  SharedFrame src = makeImageFrame(AV_PIX_FMT_YUV422P, 64, 48);
  for (int p = 0; p < 3; ++p) std::memset(src->data[p], p == 0 ? 200 : 128, src->linesize[p] * 48);
  src->pts = 0;
  Encoded e;
  ASSERT_EQ(avcodec_send_frame(c, src.get()), 0);
  avcodec_send_frame(c, nullptr);
  SharedPacket p = makePacket();
  while (avcodec_receive_packet(c, p.get()) == 0) {
    e.packets.emplace_back(p->data, p->data + p->size);
    av_packet_unref(p.get());
  }
  ASSERT_EQ(e.packets.size(), 1u);
  e.packets[0].insert(e.packets[0].begin(), c->extradata, c->extradata + c->extradata_size);
  avcodec_free_context(&c);
  for (uint8_t rotation : {1, 0}) {
    auto got = decodeAll(e, rotation, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(got[0].first->width, rotation ? 48 : 64);
    EXPECT_NEAR(lumaAt(got[0].first, 10, 10), 200, 3);
  }
}

double psnr(const SharedFrame& a, const SharedFrame& b) {
  double sum = 0;
  for (int y = 0; y < a->height; ++y) {
    for (int x = 0; x < a->width; ++x) {
      double d = lumaAt(a, x, y) - lumaAt(b, x, y);
      sum += d * d;
    }
  }
  double mse = sum / (a->width * a->height);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(VideoCodecTest, SolidFramesRoundTrip) {
  VideoStreamEncoder encoder;
  ASSERT_TRUE(encoder.init(320, 240, 30, 1800000));
  AVCodecContext* c = encoder.getCodecContext();
  EXPECT_EQ(c->gop_size, 450);
  EXPECT_TRUE(encoder.init(320, 240, 30, 500000));  // same size and rate: kept as it is
  EXPECT_EQ(encoder.getCodecContext(), c);
  EXPECT_EQ(c->bit_rate, 1800000);
  std::vector<SharedFrame> pictures;
  for (int i = 0; i < 30; ++i) pictures.push_back(makeSolidFrame(320, 240, {255, 0, 0}));
  Encoded e = encodeAll(encoder, pictures);
  ASSERT_EQ(e.packets.size(), 30u);
  EXPECT_TRUE(e.keys[0]);
  auto got = decodeAll(e, 0, 0);
  ASSERT_EQ(got.size(), 30u);
  for (auto& [f, info] : got) EXPECT_GE(psnr(f, pictures[0]), 40.0);
}

// An encoder that did not open keeps nothing: the same values again fail again, and no codec
// context is left to encode with. Odd sides open, one pixel larger.
TEST(VideoCodecTest, InitAnswersWhetherTheEncoderOpened) {
  const struct {
    int width, height;
    bool opens;
    int encodedWidth, encodedHeight;
  } rows[] = {{641, 361, true, 642, 362}, {1, 1, true, 2, 2}, {320, 240, true, 320, 240},
              {17000, 17000, false, 0, 0}, {0, 0, false, 0, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
    VideoStreamEncoder encoder;
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(encoder.init(r.width, r.height, 30, 900000), r.opens) << attempt;
      AVCodecContext* c = encoder.getCodecContext();
      if (!r.opens) {
        EXPECT_EQ(c, nullptr);
        EXPECT_TRUE(encoder.encode(makeSolidFrame(16, 16, {0, 0, 255})));  // an error
        continue;
      }
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(c->width, r.encodedWidth);
      EXPECT_EQ(c->height, r.encodedHeight);
    }
  }
}

std::mutex g_lock;
std::vector<std::pair<int, std::string>> g_lines;
void capture(int level, const char* text) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_lines.emplace_back(level, text);
}

// libx264's own lines (its set-up on opening, its figures on closing) reach the transcoder's log
// at their level, and no longer the codec library's default writer.
TEST(VideoCodecTest, EncoderLinesGoToTheTranscoderLog) {
  g_lines.clear();
  voz::setTraceFunction(&capture);
  transc::installLogBridges();
  {
    VideoStreamEncoder encoder;
    ASSERT_TRUE(encoder.init(320, 240, 30, 900000));
    std::vector<SharedFrame> pictures;
    for (int i = 0; i < 5; ++i) pictures.push_back(cornerPicture(320, 240));
    encodeAll(encoder, pictures);
  }
  av_log_set_callback(av_log_default_callback);
  quira::setSink(nullptr);
  voz::setTraceFunction(nullptr);
  std::lock_guard<std::mutex> lock(g_lock);
  int fromEncoder = 0;
  for (const auto& [level, text] : g_lines) {
    if (text.rfind("[transc] [ffmpeg] [libx264 @ 0x", 0) != 0) continue;
    ++fromEncoder;
    EXPECT_EQ(level, transc::kLogInfo) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
  EXPECT_GE(fromEncoder, 2);
}

TEST(VideoCodecTest, ScalerReturnsSourceReusesOutputAndSkipsZeroSides) {
  FrameScaler scaler;
  SharedFrame src = makeSolidFrame(64, 48, {255, 255, 255});
  EXPECT_EQ(scaler.scale(src, 0, 0, -1), src);
  EXPECT_EQ(scaler.scale(src, 64, 48, AV_PIX_FMT_YUV420P), src);
  SharedFrame a = scaler.scale(src, 32, 24, -1);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->width, 32);
  EXPECT_NEAR(lumaAt(a, 5, 5), 255, 1);
  SharedFrame b = scaler.scale(makeSolidFrame(64, 48, {0, 0, 0}), 32, 24, -1);
  EXPECT_EQ(a, b);
  EXPECT_NEAR(lumaAt(b, 5, 5), 0, 1);
  EXPECT_FALSE(scaler.scale(src, 0, 24, -1));
  EXPECT_FALSE(scaler.scale(src, 32, 0, -1));
  SharedFrame rgba = scaler.scale(src, 0, 0, AV_PIX_FMT_RGBA);
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->format, AV_PIX_FMT_RGBA);
}

}  // namespace

namespace {

// The encoder's rate control must hold the asked bit rate on pictures stamped in 90 kHz units,
// whatever their rate against the nominal 30 a second: a moving pattern, a few seconds each.
TEST(VideoCodecTest, BitRateHoldsOnNinetyKilohertzTimes) {
  const int64_t target = 400000;
  const int seconds = 4;
  for (int fps : {10, 15, 30}) {
    SCOPED_TRACE(fps);
    VideoStreamEncoder encoder;
    ASSERT_TRUE(encoder.init(320, 240, 30, target));
    size_t bytes = 0;
    int64_t lastPts = -1;
    encoder.setPacketCallback([&](std::vector<SharedPacket>&& packets, bool) {
      for (auto& p : packets) {
        bytes += static_cast<size_t>(p->size);
        lastPts = std::max(lastPts, p->pts);
      }
    });
    for (int i = 0; i < seconds * fps; ++i) {
      SharedFrame f = makeSolidFrame(320, 240, {40, 90, 160});
      // A moving pattern with fresh low noise in every picture: no picture is free, so the rate
      // control decides the size.
      for (int y = 0; y < 240; ++y) {
        uint8_t* row = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < 320; ++x) {
          uint32_t h = static_cast<uint32_t>(x * 73856093u ^ y * 19349663u ^ i * 83492791u);
          row[x] = static_cast<uint8_t>(((x + 4 * i) ^ y) / 2 + (((h ^ (h >> 13)) * 2654435761u) >> 28));
        }
      }
      f->pts = static_cast<int64_t>(i) * 90000 / fps;
      encoder.encode(f);
    }
    encoder.encode(nullptr);
    EXPECT_EQ(lastPts, static_cast<int64_t>(seconds * fps - 1) * 90000 / fps);
    const double rate = bytes * 8.0 / seconds;
    RecordProperty("measured_bit_rate_" + std::to_string(fps), std::to_string(static_cast<long>(rate)));
    EXPECT_NEAR(rate, target, 0.1 * target);
  }
}

}  // namespace
