// The simulated cameras' frame buffers: a buffer whose last holder lets go is handed out again
// for a frame of its size, and a recycled buffer carries the new frame's pixels only.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "src/sim_internal.h"

namespace orvortc::simimpl {
namespace {

// Every byte of each plane holds the plane's value.
void expectPlanes(const std::vector<uint8_t>& f, const VideoFrameDesc& d, const uint8_t want[3]) {
  const size_t ends[3] = {static_cast<size_t>(d.offsets[1]), static_cast<size_t>(d.offsets[2]), f.size()};
  size_t begin = 0;
  for (int p = 0; p < 3; ++p) {
    for (size_t i = begin; i < ends[p]; ++i)
      ASSERT_EQ(f[i], want[p]) << "plane " << p << " byte " << i - begin;
    begin = ends[p];
  }
}

TEST(FramePoolTest, ABufferLetGoServesTheNextFrameOfItsSizeWithOnlyThatFramesPixels) {
  FramePool pool;
  VideoFrameDesc d{};
  const uint8_t* reused;
  {
    FramePool::Frame first = makeFrame(pool, 64, 36, 7, 1, &d);
    reused = first->data();
    std::memset(first->data(), 0xAB, first->size());  // a processor drew over it
    FramePool::Frame other = makeFrame(pool, 32, 18, 7, 1, &d);
    EXPECT_NE(other->data(), reused);
  }
  FramePool::Frame held = makeFrame(pool, 32, 18, 7, 1, &d);  // the small one comes back
  FramePool::Frame again = makeFrame(pool, 64, 36, 9, 2, &d);
  EXPECT_EQ(again->data(), reused);
  const uint8_t u = static_cast<uint8_t>(9 * 7 + 2);
  const uint8_t want[3] = {sim::memberLuma(9, 2), u, static_cast<uint8_t>(255 - u)};
  expectPlanes(*again, d, want);

  // A frame still held is never handed out twice.
  FramePool::Frame second = makeFrame(pool, 64, 36, 9, 2, &d);
  EXPECT_NE(second->data(), again->data());
}

TEST(FramePoolTest, AScaledFrameTakesEveryPixelFromItsSource) {
  FramePool pool;
  VideoFrameDesc src{}, d{};
  FramePool::Frame big = makeFrame(pool, 64, 36, 3, 0, &src);
  { FramePool::Frame stale = pool.take(32 * 18 * 3 / 2); std::memset(stale->data(), 0xCD, stale->size()); }
  FramePool::Frame small = scaleFrame(pool, big->data(), src, 32, 18, &d);
  const uint8_t u = static_cast<uint8_t>(3 * 7);
  const uint8_t want[3] = {sim::memberLuma(3, 0), u, static_cast<uint8_t>(255 - u)};
  expectPlanes(*small, d, want);

  // Nearest-neighbour sampling, rows repeated when upscaling: each pixel comes from its own place.
  for (const auto& [w, h] : {std::pair{20, 12}, std::pair{130, 75}}) {
    SCOPED_TRACE(w);
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 64; ++x) (*big)[static_cast<size_t>(y * 64 + x)] = static_cast<uint8_t>(x * 7 + y * 13);
    FramePool::Frame out = scaleFrame(pool, big->data(), src, w, h, &d);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ((*out)[static_cast<size_t>(y * d.strides[0] + x)], static_cast<uint8_t>((x * 64 / w) * 7 + (y * 36 / h) * 13))
            << x << "," << y;
  }
}

TEST(FramePoolTest, AFrameMayOutliveItsPool) {
  FramePool::Frame kept;
  {
    FramePool pool;
    VideoFrameDesc d{};
    kept = makeFrame(pool, 16, 16, 1, 0, &d);
  }
  EXPECT_EQ(kept->size(), 16u * 16u * 3u / 2u);
  kept.reset();  // freed, not shelved (the leak check at exit sees the difference)
}

}  // namespace
}  // namespace orvortc::simimpl
