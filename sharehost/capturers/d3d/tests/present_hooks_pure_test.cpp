// The present hooks' pure parts: the format map, the patch-table matcher, the class-offset scan,
// the host's frame interval and the copy pacing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "jix/present_hooks.h"

namespace jix {
namespace {

TEST(PresentHookTables, FormatMap) {
  const struct {
    D3DFORMAT in;
    uint32_t out;
  } cases[] = {{D3DFMT_A8R8G8B8, 87}, {D3DFMT_X8R8G8B8, 88}, {D3DFMT_A2B10G10R10, 24}, {D3DFMT_R5G6B5, 0},
               {D3DFMT_UNKNOWN, 0}};
  for (const auto& c : cases) EXPECT_EQ(dxgiFormatFor(c.in), c.out) << c.in;
}

// A library image of zeros, with bytes placed at offsets; reads past its end fault.
struct Image {
  std::vector<uint8_t> bytes;
  CodeReader reader() const {
    return [this](uint32_t offset, uint8_t out[12]) {
      if (static_cast<std::size_t>(offset) + 12 > bytes.size()) return false;
      std::memcpy(out, bytes.data() + offset, 12);
      return true;
    };
  }
};

TEST(PresentHookTables, PatchRowMatchesEachSignatureAtItsOffsetOnly) {
  for (int row = 0; row < 16; ++row) {
    SCOPED_TRACE(row);
    const auto& r = kD3d9PatchTable[row];
    Image image{std::vector<uint8_t>(0x170000, 0)};
    std::memcpy(image.bytes.data() + r.offset, r.signature, 12);
    EXPECT_EQ(findD3d9PatchRow(image.reader()), row);
    // One byte off: no row.
    image.bytes[r.offset + 11] ^= 0x01;
    EXPECT_EQ(findD3d9PatchRow(image.reader()), -1);
    // The signature one byte further on is not at the row's offset.
    image.bytes[r.offset + 11] ^= 0x01;
    std::memmove(image.bytes.data() + r.offset + 1, image.bytes.data() + r.offset, 12);
    image.bytes[r.offset] = 0;
    EXPECT_EQ(findD3d9PatchRow(image.reader()), -1);
  }
  // The last row's signature cut by the end of the image: the read faults, which is no match.
  const auto& last = kD3d9PatchTable[15];
  Image cut{std::vector<uint8_t>(last.offset + 11, 0)};
  std::memcpy(cut.bytes.data() + last.offset, last.signature, 11);
  EXPECT_EQ(findD3d9PatchRow(cut.reader()), -1);
  EXPECT_EQ(kD3d9PatchTable[5].patchSize, 2);
  EXPECT_EQ(kD3d9PatchTable[0].patch[0], 0xeb);
}

// Code with pattern p at pos and the two offsets in it.
std::vector<uint8_t> codeWith(int p, std::size_t pos, uint32_t classOffset, uint32_t exOffset,
                              std::size_t size = 240) {
  std::vector<uint8_t> code(size, 0xcc);
  std::memcpy(code.data() + pos, kClassOffsetPatterns[p].value, 20);
  // Bytes the masks leave free take other values than the pattern's zeros.
  for (int i = 0; i < 20; ++i)
    if (kClassOffsetPatterns[p].mask[i] == 0) code[pos + i] = 0x5a;
  code[pos + 1] |= 0x09;  // mod bits kept, register bits free
  std::memcpy(code.data() + pos + 2, &classOffset, 4);
  std::memcpy(code.data() + pos + 8, &exOffset, 4);
  return code;
}

TEST(PresentHookTables, ClassOffsetScanFindsEachPatternAndStopsAtTheFirstMatch) {
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    const auto code = codeWith(p, 37, 0x1234, 0x88);
    int calls = 0;
    const auto scan = scanClassOffsets(code.data(), code.size(), [&](uint32_t a, uint32_t b) {
      ++calls;
      return a == 0x1234 && b == 0x88;
    });
    EXPECT_TRUE(scan.matched);
    EXPECT_EQ(scan.pattern, p);
    EXPECT_EQ(scan.position, 37u);
    EXPECT_TRUE(scan.valid);
    EXPECT_EQ(scan.classOffset, 0x1234u);
    EXPECT_EQ(scan.exOffset, 0x88u);
    EXPECT_EQ(calls, 1);
  }
  // A match that does not validate ends the scan: the valid one further on is never reached.
  auto code = codeWith(0, 3, 0x10, 0x20);
  const auto later = codeWith(1, 60, 0x30, 0x40);
  std::memcpy(code.data() + 60, later.data() + 60, 20);
  auto scan = scanClassOffsets(code.data(), code.size(), [](uint32_t a, uint32_t) { return a == 0x30; });
  EXPECT_TRUE(scan.matched);
  EXPECT_EQ(scan.position, 3u);
  EXPECT_FALSE(scan.valid);
  EXPECT_EQ(scan.classOffset, 0u);
  // Offsets above 0xFFFF are refused without asking the validator.
  bool asked = false;
  code = codeWith(2, 10, 0x10000, 0x20);
  scan = scanClassOffsets(code.data(), code.size(), [&](uint32_t, uint32_t) { return asked = true; });
  EXPECT_TRUE(scan.matched);
  EXPECT_FALSE(scan.valid);
  EXPECT_FALSE(asked);
  // Only the first 200 positions are tried, and a pattern cut by unreadable code ends the scan.
  code = codeWith(3, 200, 0x10, 0x20);
  EXPECT_FALSE(scanClassOffsets(code.data(), code.size(), [](uint32_t, uint32_t) { return true; }).matched);
  code = codeWith(3, 100, 0x10, 0x20);
  EXPECT_FALSE(scanClassOffsets(code.data(), 119, [](uint32_t, uint32_t) { return true; }).matched);
  EXPECT_TRUE(scanClassOffsets(code.data(), 120, [](uint32_t, uint32_t) { return true; }).valid);
}

TEST(PresentHookTables, FrameIntervalFromTheHostsRate) {
  const struct {
    int32_t fps;
    int64_t interval;
  } cases[] = {{30, 33}, {0, 15}, {-5, 15}, {60, 16}, {1, 1000}};
  for (const auto& c : cases) {
    setHookFrameRate(c.fps);
    EXPECT_EQ(hookFrameIntervalMs(), c.interval) << c.fps;
  }
}

TEST(PresentHookTables, PacingKeepsTheIntervalAndRestartsAfterAGap) {
  uint64_t last = 0;
  std::vector<uint64_t> copies;
  for (uint64_t now = 10000; now < 10400; now += 10)
    if (paceHookCopy(now, 33, last)) copies.push_back(now);
  ASSERT_GE(copies.size(), 10u);
  // On schedule: 33 ms on average, never two copies closer than the interval.
  for (std::size_t i = 1; i < copies.size(); ++i) EXPECT_GE(copies[i] - copies[i - 1], 30u);
  EXPECT_NEAR(double(copies.back() - copies.front()) / double(copies.size() - 1), 33.0, 4.0);
  // A pause of more than two intervals: the next present copies and the schedule starts there.
  const uint64_t resume = copies.back() + 100;
  EXPECT_TRUE(paceHookCopy(resume, 33, last));
  EXPECT_EQ(last, resume);
  EXPECT_FALSE(paceHookCopy(resume + 30, 33, last));
  EXPECT_TRUE(paceHookCopy(resume + 40, 33, last));
  EXPECT_EQ(last, resume + 33);
  // No interval: every present copies.
  EXPECT_TRUE(paceHookCopy(resume + 41, 0, last));
}

}  // namespace
}  // namespace jix
