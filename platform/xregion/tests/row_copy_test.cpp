#include "xregion/row_copy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct CopyCase {
  const char* name;
  int rows;
  std::size_t rowBytes;
  std::size_t srcPad;  // bytes after each source row that are not copied
  std::size_t dstPad;  // bytes after each destination row that stay as they were
  std::size_t dstOffset;  // the destination's first byte off a cache line
  bool upwards;  // written from the last row up, as into a bottom-up frame
  uint32_t orMask;
};

// What the copy has to give, row by row.
std::vector<uint8_t> expected(const std::vector<uint8_t>& src, const CopyCase& c, std::vector<uint8_t> dst) {
  const std::size_t srcStride = c.rowBytes + c.srcPad, dstStride = c.rowBytes + c.dstPad;
  for (int r = 0; r < c.rows; ++r) {
    uint8_t* to = dst.data() + c.dstOffset + (c.upwards ? c.rows - 1 - r : r) * dstStride;
    std::memcpy(to, src.data() + r * srcStride, c.rowBytes);
    for (std::size_t i = 0; i + 4 <= c.rowBytes; i += 4) {
      uint32_t p;
      std::memcpy(&p, to + i, 4);
      p |= c.orMask;
      std::memcpy(to + i, &p, 4);
    }
  }
  return dst;
}

std::vector<uint8_t> pattern(std::size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i + 4 <= n; i += 4) {
    x = x * 1664525u + 1013904223u;
    std::memcpy(&v[i], &x, 4);
  }
  return v;
}

void copyCase(const CopyCase& c, uint32_t seed) {
  const std::size_t srcStride = c.rowBytes + c.srcPad, dstStride = c.rowBytes + c.dstPad;
  const auto src = pattern(srcStride * c.rows, seed);
  auto dst = pattern(c.dstOffset + dstStride * c.rows, seed + 77);
  const auto want = expected(src, c, dst);
  auto* first = dst.data() + c.dstOffset + (c.upwards ? (c.rows - 1) * dstStride : 0);
  const auto step = static_cast<std::ptrdiff_t>(dstStride);
  qev::xregion::copyRows(first, c.upwards ? -step : step, src.data(), static_cast<std::ptrdiff_t>(srcStride), c.rowBytes, c.rows,
                c.orMask);
  ASSERT_EQ(dst.size(), want.size());
  if (std::memcmp(dst.data(), want.data(), dst.size()) == 0) return;
  std::size_t firstDiff = 0;
  while (dst[firstDiff] == want[firstDiff]) ++firstDiff;
  ADD_FAILURE() << "first wrong byte: row " << (firstDiff - c.dstOffset) / dstStride << ", byte "
                                   << (firstDiff - c.dstOffset) % dstStride;
}

const CopyCase kCases[] = {
    {"a few short rows", 3, 20, 0, 0, 0, false, 0},
    {"short rows upwards, alpha set", 5, 36, 4, 8, 4, true, 0xFF000000u},
    {"a 1080p frame upwards, alpha set", 1080, 1920 * 4, 0, 0, 0, true, 0xFF000000u},
    {"a 1080p picture with padded rows into a frame off a line", 1080, 1920 * 4, 256, 0, 4, true, 0xFF000000u},
    {"large rows not a whole number of lines, downwards", 700, 1000 * 4 + 12, 20, 36, 12, false, 0},
    {"a large copy of one row less than a chunk's multiple", 1023, 4096, 0, 64, 0, false, 0x80000000u},
};

TEST(RowCopyTest, EveryRowLandsWhereItBelongsAndNothingElseIsWritten) {
  uint32_t seed = 1;
  for (const CopyCase& c : kCases) {
    SCOPED_TRACE(c.name);
    copyCase(c, seed++);
  }
}

// Large copies from several threads at once, as several capturers make them: each gets its own
// rows, whichever workers share them.
TEST(RowCopyTest, CopiesFromSeveralThreadsAtOnceStayApart) {
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (uint32_t round = 0; round < 4; ++round) {
        const CopyCase& c = kCases[2 + (t + round) % 4];
        copyCase(c, t * 100 + round);
      }
    });
  for (auto& th : threads) th.join();
}

// Row work split into chunks: every row is handed out once, in chunks of the asked size, whatever
// the chunk size, and whoever runs them.
TEST(RowCopyTest, RowWorkRunsEachRowOnceInChunksOfTheAskedSize) {
  struct ChunkCase {
    int rows, chunkRows;
  } const cases[] = {{1, 1}, {7, 100}, {720, 720}, {720, 16}, {1081, 64}, {1000, 1}, {5, 0}};
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows in chunks of " << c.chunkRows);
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(c.rows));
    std::atomic<int> wrongChunks{0};
    const int chunk = c.chunkRows < 1 ? 1 : c.chunkRows;
    qev::xregion::forRowChunks(c.rows, c.chunkRows, [&](int first, int last) {
      if (first % chunk != 0 || last <= first || last - first > chunk || (last != c.rows && last - first != chunk))
        ++wrongChunks;
      for (int r = first; r < last; ++r) ++seen[static_cast<std::size_t>(r)];
    });
    EXPECT_EQ(wrongChunks.load(), 0);
    for (int r = 0; r < c.rows; ++r) ASSERT_EQ(seen[static_cast<std::size_t>(r)].load(), 1) << "row " << r;
  }
}

}  // namespace
