#include "transc/frame_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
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

  // A picture larger than its rectangle may not run past the canvas either.
  SharedFrame wide = makeSolidFrame(32, 8, {255, 255, 255});
  SharedFrame guarded = makeSolidFrame(64, 48, {0, 0, 0});
  EXPECT_EQ(copier.paste(guarded, wide, {48, 0, 16, 8}), -1);
  EXPECT_EQ(copier.paste(guarded, makeSolidFrame(16, 16, {255, 255, 255}), {0, 40, 16, 8}), -1);
  EXPECT_EQ(std::vector<uint8_t>(guarded->data[0], guarded->data[0] + guarded->linesize[0] * 48),
            std::vector<uint8_t>(static_cast<size_t>(guarded->linesize[0]) * 48, 0));
  EXPECT_EQ(copier.paste(guarded, wide, {32, 0, 16, 8}), 0);  // ends at the canvas's edge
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

// Every sample of the 4:2:0 pictures' visible area.
bool sameCanvas(const AVFrame* a, const AVFrame* b, std::string& where) {
  for (int p = 0; p < 3; ++p) {
    const int rows = p == 0 ? a->height : (a->height + 1) / 2;
    const int bytes = p == 0 ? a->width : (a->width + 1) / 2;
    for (int r = 0; r < rows; ++r) {
      for (int x = 0; x < bytes; ++x) {
        if (a->data[p][r * a->linesize[p] + x] != b->data[p][r * b->linesize[p] + x]) {
          where = "plane " + std::to_string(p) + " at " + std::to_string(x) + "," + std::to_string(r);
          return false;
        }
      }
    }
  }
  return true;
}

struct TileRow {
  Colour colour;
  Rect at;  // the picture is at.width x at.height
};

std::vector<CanvasPool::Tile> makeTiles(const std::vector<TileRow>& rows) {
  std::vector<CanvasPool::Tile> tiles;
  for (const TileRow& row : rows) {
    tiles.push_back({makeSolidFrame(static_cast<int>(row.at.width), static_cast<int>(row.at.height), row.colour), row.at});
  }
  return tiles;
}

// What a fresh canvas with the tiles pasted in order shows.
SharedFrame freshCanvas(int w, int h, Colour colour, const std::vector<CanvasPool::Tile>& tiles) {
  SharedFrame canvas = makeSolidFrame(w, h, colour);
  RegionCopier copier;
  for (const auto& tile : tiles) copier.paste(canvas, tile.picture, tile.at);
  return canvas;
}

// A canvas that comes back shows what a fresh one would, whatever the last composition painted:
// tiles that go, move, shrink, grow over the old ones, lie at odd places (a chroma sample of its
// own), or do not fit.
TEST(FrameUtil, ReusedCanvasShowsWhatAFreshOneWould) {
  const Colour background{10, 20, 30};
  const Colour red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};
  const std::vector<std::vector<TileRow>> passes = {
      {{red, {0, 0, 32, 32}}, {green, {32, 16, 16, 16}}},
      {{red, {0, 0, 32, 32}}},                  // the green tile goes
      {{red, {9, 7, 15, 13}}},                  // moves and shrinks, odd place and size
      {{blue, {8, 6, 17, 15}}},                 // lies over the last one whole
      {{white, {2, 0, 1, 1}}},                  // a chroma sample of its own
      {{blue, {1, 0, 2, 2}}},                   // over it in luma, not in chroma
      {},                                       // nothing
      {{green, {60, 40, 8, 8}}, {red, {0, 40, 64, 8}}},  // the first does not fit
      {{green, {0, 0, 64, 48}}, {red, {10, 10, 4, 4}}},  // a whole cover, a tile over it
      {{red, {10, 10, 4, 4}}},
  };
  CanvasPool pool;
  int token = 0;
  for (size_t i = 0; i < passes.size(); ++i) {
    const auto tiles = makeTiles(passes[i]);
    SharedFrame canvas = pool.compose(64, 48, background, tiles);
    ASSERT_TRUE(canvas) << "pass " << i;
    if (i > 0) {
      EXPECT_EQ(canvas->opaque, &token) << "pass " << i << ": the last canvas came back";
    }
    canvas->opaque = &token;
    std::string where;
    EXPECT_TRUE(sameCanvas(canvas.get(), freshCanvas(64, 48, background, tiles).get(), where))
        << "pass " << i << ", " << where;
  }
}

// A canvas still held is never composed again; one let go on another thread comes back; another
// size or colour gets a canvas of its own; a canvas may outlive its pool.
TEST(FrameUtil, CanvasesComeBackOnlyOnceLetGo) {
  const Colour background{0, 0, 0};
  const auto first = makeTiles({{{255, 0, 0}, {0, 0, 32, 32}}});
  const auto second = makeTiles({{{0, 0, 255}, {16, 16, 32, 32}}});
  int token = 0;
  std::string where;
  CanvasPool pool;
  SharedFrame held = pool.compose(64, 48, background, first);
  ASSERT_TRUE(held);
  held->opaque = &token;
  SharedFrame beside = pool.compose(64, 48, background, second);
  ASSERT_TRUE(beside);
  EXPECT_NE(beside->opaque, &token);
  EXPECT_TRUE(sameCanvas(held.get(), freshCanvas(64, 48, background, first).get(), where)) << where;
  EXPECT_TRUE(sameCanvas(beside.get(), freshCanvas(64, 48, background, second).get(), where)) << where;

  beside.reset();
  std::thread([&held] { held.reset(); }).join();
  std::vector<SharedFrame> again;
  for (int i = 0; i < 2; ++i) again.push_back(pool.compose(64, 48, background, second));
  ASSERT_TRUE(again[0] && again[1]);
  EXPECT_TRUE(again[0]->opaque == &token || again[1]->opaque == &token);
  for (const SharedFrame& c : again) {
    EXPECT_TRUE(sameCanvas(c.get(), freshCanvas(64, 48, background, second).get(), where)) << where;
    c->opaque = &token;
  }
  again.clear();

  const Colour grey{128, 128, 128};
  SharedFrame other = pool.compose(64, 48, grey, first);
  ASSERT_TRUE(other);
  EXPECT_NE(other->opaque, &token);
  EXPECT_TRUE(sameCanvas(other.get(), freshCanvas(64, 48, grey, first).get(), where)) << where;
  SharedFrame smaller = pool.compose(32, 24, grey, first);
  ASSERT_TRUE(smaller);
  EXPECT_EQ(smaller->width, 32);
  EXPECT_TRUE(sameCanvas(smaller.get(), freshCanvas(32, 24, grey, first).get(), where)) << where;

  SharedFrame outlives;
  {
    CanvasPool gone;
    outlives = gone.compose(64, 48, background, first);
  }
  ASSERT_TRUE(outlives);
  EXPECT_TRUE(sameCanvas(outlives.get(), freshCanvas(64, 48, background, first).get(), where)) << where;
  outlives.reset();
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

  // Alpha between: each luma sample is (base x (255 - a) + overlay x a + 255) / 256, for every a.
  SharedFrame grey = makeSolidFrame(64, 32, {50, 50, 50});
  SharedFrame ramp = alphaPicture(64, 32, {200, 200, 200}, 0);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) ramp->data[3][y * ramp->linesize[3] + x] = static_cast<uint8_t>((y * 64 + x) % 256);
  }
  ASSERT_EQ(overlayFrame(grey, ramp, out), 0);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      const int a = ramp->data[3][y * ramp->linesize[3] + x];
      const int want = (grey->data[0][y * grey->linesize[0] + x] * (255 - a) + ramp->data[0][y * ramp->linesize[0] + x] * a + 255) >> 8;
      ASSERT_EQ(out->data[0][y * out->linesize[0] + x], want) << x << "," << y;
    }
  }

  SharedFrame kept = out;
  EXPECT_EQ(overlayFrame(base, alphaPicture(32, 32, {0, 0, 255}, 255), out), -1);
  EXPECT_EQ(overlayFrame(base, makeSolidFrame(64, 32, {0, 0, 255}), out), -1);  // no alpha
  EXPECT_EQ(out, kept);
}

// The blender writes into its last target once nobody holds it (the caller's `out` holding it to be
// replaced counts as nobody), and into a new one while a result is kept elsewhere or the size changes.
TEST(FrameUtil, BlenderUsesItsTargetAgainOnlyWhenNobodyHoldsIt) {
  const SharedFrame base = makeSolidFrame(64, 32, {255, 0, 0});
  const SharedFrame opaque = alphaPicture(64, 32, {0, 0, 255}, 255);
  const SharedFrame clear = alphaPicture(64, 32, {0, 0, 255}, 0);
  FrameBlender blender;
  int token = 0;
  SharedFrame out;
  ASSERT_EQ(blender.blend(base, opaque, out), 0);
  EXPECT_TRUE(samePicture(out.get(), opaque.get()));
  out->opaque = &token;
  ASSERT_EQ(blender.blend(base, clear, out), 0);  // out held only the result it replaces
  EXPECT_EQ(out->opaque, &token);
  EXPECT_TRUE(samePicture(out.get(), base.get()));

  SharedFrame kept = out;
  SharedFrame next;
  ASSERT_EQ(blender.blend(base, opaque, next), 0);
  EXPECT_NE(next->opaque, &token);
  EXPECT_TRUE(samePicture(kept.get(), base.get())) << "a kept result is never written again";
  EXPECT_TRUE(samePicture(next.get(), opaque.get()));

  kept.reset();
  out.reset();
  next->opaque = &token;
  next.reset();
  SharedFrame again;
  ASSERT_EQ(blender.blend(base, clear, again), 0);
  EXPECT_EQ(again->opaque, &token);
  EXPECT_TRUE(samePicture(again.get(), base.get()));

  again.reset();
  SharedFrame small;
  ASSERT_EQ(blender.blend(makeSolidFrame(32, 16, {0, 255, 0}), alphaPicture(32, 16, {0, 0, 255}, 255), small), 0);
  EXPECT_EQ(small->width, 32);
  EXPECT_NE(small->opaque, &token);
}

}  // namespace
