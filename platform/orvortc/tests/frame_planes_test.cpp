// The capture side takes a frame's planes only where every row lies inside the bytes it was given.
#include <gtest/gtest.h>

#include <vector>

#include "orvortc_capture/frame_planes.h"

namespace {

// I420 with packed planes; chroma planes of odd sides round up.
jix::FrameFormat i420Layout(int w, int h) {
  jix::FrameFormat f;
  f.type = 8, f.width = w, f.height = h;
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  f.stride[0] = w, f.stride[1] = f.stride[2] = cw;
  f.offset[1] = w * h, f.offset[2] = w * h + cw * ch;
  return f;
}

jix::FrameFormat bgraLayout(int w, int h) {
  jix::FrameFormat f;
  f.type = 4, f.width = w, f.height = h, f.stride[0] = w * 4;
  return f;
}

TEST(FramePlanesTest, I420PlanesAreTakenOnlyInsideTheBytes) {
  struct Case {
    const char* name;
    jix::FrameFormat format;
    int64_t length;  // bytes the buffer holds
    bool taken;
  };
  auto withOffset = [](jix::FrameFormat f, int p, int32_t v) { return f.offset[p] = v, f; };
  auto withStride = [](jix::FrameFormat f, int p, int32_t v) { return f.stride[p] = v, f; };
  const jix::FrameFormat even = i420Layout(64, 48), odd = i420Layout(63, 47);
  const int64_t evenSize = 64 * 48 * 3 / 2;
  const std::vector<Case> cases = {
      {"whole frame", even, evenSize, true},
      {"one byte short", even, evenSize - 1, false},
      {"odd sides round the chroma up", odd, int64_t{63} * 47 + 2 * (32 * 24), true},
      {"odd sides, chroma rows rounded down", odd, int64_t{63} * 47 + 2 * (32 * 23), false},
      {"V plane past the end", withOffset(even, 2, static_cast<int32_t>(evenSize)), evenSize, false},
      {"negative offset", withOffset(even, 1, -1), evenSize, false},
      {"stride below the width", withStride(even, 0, 63), evenSize, false},
      {"no rows", i420Layout(64, 0), evenSize, false},
      {"too wide", i420Layout(8200, 2), int64_t{8200} * 2 * 2, false},
      {"not I420", bgraLayout(64, 48), evenSize * 4, false},
  };
  std::vector<uint8_t> bytes(static_cast<size_t>(evenSize) * 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvortc::capture::Frame out;
    EXPECT_EQ(orvortc::capture::i420Planes(c.format, bytes.data(), c.length, out), c.taken);
    if (!c.taken) continue;
    EXPECT_EQ(out.width, c.format.width);
    EXPECT_EQ(out.plane[2], bytes.data() + c.format.offset[2]);
    EXPECT_EQ(out.stride[1], c.format.stride[1]);
  }
  orvortc::capture::Frame none;
  EXPECT_FALSE(orvortc::capture::i420Planes(even, nullptr, evenSize, none));
}

TEST(FramePlanesTest, BgraRowsMustFitTheirStride) {
  jix::FrameFormat f = bgraLayout(10, 5);
  std::vector<uint8_t> bytes(200);
  EXPECT_TRUE(orvortc::capture::bgraFits(f, bytes.data(), 200));
  EXPECT_FALSE(orvortc::capture::bgraFits(f, bytes.data(), 199));
  f.stride[0] = 39;  // rows of 40 bytes cannot be 39 apart
  EXPECT_FALSE(orvortc::capture::bgraFits(f, bytes.data(), 200));
  f.stride[0] = 40;
  f.offset[0] = 4;
  EXPECT_FALSE(orvortc::capture::bgraFits(f, bytes.data(), 200));
  EXPECT_TRUE(orvortc::capture::bgraFits(f, bytes.data(), 204));
}

}  // namespace
