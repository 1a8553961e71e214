#include "transc/frame_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

namespace {

// Every byte of `rows` rows of a plane, line padding included, equals value.
bool planeFilled(const AVFrame* f, int plane, int rows, uint8_t value) {
  for (int i = 0; i < f->linesize[plane] * rows; ++i) {
    if (f->data[plane][i] != value) return false;
  }
  return true;
}

struct ColourRow {
  Colour colour;
  uint8_t y, u, v;
};

TEST(FrameUtil, SolidFrameColourTableFillsEveryRow) {
  const ColourRow rows[] = {
      {{0, 0, 0}, 0, 128, 128}, {{255, 255, 255}, 255, 128, 128}, {{255, 0, 0}, 76, 84, 255}};
  for (const auto& row : rows) {
    for (int height : {720, 721}) {
      SharedFrame f = makeSolidFrame(1280, height, row.colour);
      ASSERT_TRUE(f);
      EXPECT_EQ(f->format, AV_PIX_FMT_YUV420P);
      EXPECT_EQ(f->linesize[0] % 32, 0);
      EXPECT_TRUE(planeFilled(f.get(), 0, height, row.y));
      // 721 rows -> 361 chroma rows, the last one filled too.
      EXPECT_TRUE(planeFilled(f.get(), 1, (height + 1) / 2, row.u)) << height;
      EXPECT_TRUE(planeFilled(f.get(), 2, (height + 1) / 2, row.v)) << height;
    }
  }
}

// A freed picture's buffer serves the next picture of its size, never one still alive, nor one of
// another size.
TEST(FrameUtil, ImageBuffersServeAgainOnlyOnceFreed) {
  SharedFrame first = makeImageFrame(AV_PIX_FMT_YUV420P, 640, 360);
  ASSERT_TRUE(first);
  const uint8_t* buffer = first->data[0];
  first.reset();
  SharedFrame again = makeImageFrame(AV_PIX_FMT_YUV420P, 640, 360);
  SharedFrame beside = makeImageFrame(AV_PIX_FMT_YUV420P, 640, 360);
  SharedFrame smaller = makeImageFrame(AV_PIX_FMT_YUV420P, 320, 180);
  ASSERT_TRUE(again && beside && smaller);
  EXPECT_EQ(again->data[0], buffer);
  EXPECT_NE(beside->data[0], buffer);
  EXPECT_NE(smaller->data[0], buffer);
}

TEST(FrameUtil, AudioFramesAndPackets) {
  SharedFrame a = makeAudioFrame(48000, AV_CH_LAYOUT_STEREO, AV_SAMPLE_FMT_FLTP, 1024);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->nb_samples, 1024);
  EXPECT_EQ(a->sample_rate, 48000);
  ASSERT_TRUE(a->data[0] && a->data[1]);
  std::memset(a->data[1], 0, 1024 * sizeof(float));  // writable to its end (ASan)
  EXPECT_FALSE(makeAudioFrame(48000, AV_CH_LAYOUT_STEREO, AV_SAMPLE_FMT_FLTP, -1));

  SharedFrame e = makeEmptyFrame();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->data[0], nullptr);
  SharedPacket p = makeSizedPacket(100);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->size, 100);
  std::memset(p->data, 1, 100);
  SharedPacket q = makePacket();
  ASSERT_TRUE(q);
  EXPECT_EQ(q->size, 0);
}

TEST(FrameUtil, PasteBounds) {
  RegionCopier copier;
  SharedFrame canvas = makeSolidFrame(64, 48, {0, 0, 0});
  SharedFrame picture = makeSolidFrame(16, 8, {255, 255, 255});
  ASSERT_EQ(copier.paste(canvas, picture, {10, 20, 16, 8}), 0);
  const AVFrame* c = canvas.get();
  EXPECT_EQ(c->data[0][20 * c->linesize[0] + 10], 255);
  EXPECT_EQ(c->data[0][27 * c->linesize[0] + 25], 255);
  EXPECT_EQ(c->data[0][28 * c->linesize[0] + 25], 0);
  EXPECT_EQ(c->data[0][20 * c->linesize[0] + 26], 0);
  EXPECT_EQ(c->data[0][20 * c->linesize[0] + 9], 0);

  // One pixel wider than the space right of x, and one row too low: nothing copied.
  SharedFrame clean = makeSolidFrame(64, 48, {0, 0, 0});
  std::vector<uint8_t> before(clean->data[0], clean->data[0] + clean->linesize[0] * 48);
  EXPECT_EQ(copier.paste(clean, picture, {64 - 16 + 1, 0, 16, 8}), -1);
  EXPECT_EQ(copier.paste(clean, picture, {0, 48 - 8 + 1, 16, 8}), -1);
  EXPECT_EQ(copier.paste(clean, picture, {0, 0, 65, 8}), -1);
  EXPECT_EQ(std::vector<uint8_t>(clean->data[0], clean->data[0] + clean->linesize[0] * 48), before);
  EXPECT_EQ(copier.paste(clean, picture, {48, 40, 16, 8}), 0);  // exactly at the corner
}

SharedFrame alphaPicture(int w, int h, Colour colour, uint8_t alpha) {
  SharedFrame solid = makeSolidFrame(w, h, colour);
  SharedFrame f = makeImageFrame(AV_PIX_FMT_YUVA420P, w, h);
  for (int p = 0; p < 3; ++p) {
    int rows = p == 0 ? h : (h + 1) / 2;
    int bytes = p == 0 ? w : (w + 1) / 2;
    for (int r = 0; r < rows; ++r) {
      std::memcpy(f->data[p] + r * f->linesize[p], solid->data[p] + r * solid->linesize[p], bytes);
    }
  }
  std::memset(f->data[3], alpha, static_cast<size_t>(f->linesize[3]) * h);
  return f;
}

bool samePicture(const AVFrame* a, const AVFrame* b) {
  for (int p = 0; p < 3; ++p) {
    int rows = p == 0 ? a->height : (a->height + 1) / 2;
    int bytes = p == 0 ? a->width : (a->width + 1) / 2;
    for (int r = 0; r < rows; ++r) {
      if (std::memcmp(a->data[p] + r * a->linesize[p], b->data[p] + r * b->linesize[p], bytes)) {
        return false;
      }
    }
  }
  return true;
}

TEST(FrameUtil, OverlayByAlpha) {
  SharedFrame base = makeSolidFrame(64, 32, {255, 0, 0});
  SharedFrame out;
  ASSERT_EQ(overlayFrame(base, alphaPicture(64, 32, {0, 0, 255}, 0), out), 0);
  ASSERT_TRUE(out);
  EXPECT_TRUE(samePicture(out.get(), base.get()));

  SharedFrame top = alphaPicture(64, 32, {0, 0, 255}, 255);
  ASSERT_EQ(overlayFrame(base, top, out), 0);
  EXPECT_TRUE(samePicture(out.get(), top.get()));

  SharedFrame kept = out;
  EXPECT_EQ(overlayFrame(base, alphaPicture(32, 32, {0, 0, 255}, 255), out), -1);
  EXPECT_EQ(overlayFrame(base, makeSolidFrame(64, 32, {0, 0, 255}), out), -1);  // no alpha
  EXPECT_EQ(out, kept);
}

}  // namespace
