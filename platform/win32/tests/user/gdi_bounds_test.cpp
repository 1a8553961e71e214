// The GDI calls with rectangles and sizes past what lands: the blits clip to the target's bitmap,
// clip region and origins before they read or allocate, keep the target's pixels where the source
// rectangle passes a memory source's edge, and sizes no allocation can hold answer NULL.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "win32/gdi_draw.h"
#include "win32/gdi_test.h"
#include "win32/user_test.h"

#include "dib_canvas.h"

namespace gdi_bounds {
namespace {

constexpr uint32_t kKept = 0x00111111;  // the target's pixels before the call

using Canvas = win32test::DibCanvas;

// The source: 4 x 4, pixel (x, y) = 0x100 + 4y + x, as a memory DC and as DIB bits.
uint32_t SourcePixel(int x, int y) { return 0x100u + static_cast<uint32_t>(4 * y + x); }

struct Source {
  Source() : canvas(4, 4, 0) {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) canvas.bits[y * 4 + x] = SourcePixel(x, y);
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  }
  Canvas canvas;
  BITMAPINFO info{};
};

// The process's peak resident size, bytes.
long PeakBytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss * 1024L;
}

struct Expect {
  int x, y;
  uint32_t value;
};

struct BlitCase {
  const char* name;
  std::function<bool(HDC target, Source& src)> call;  // the call's answer, as success
  std::vector<Expect> pixels;                          // of the 16 x 16 target
};

class BlitBoundsTest : public ::testing::TestWithParam<BlitCase> {};

TEST_P(BlitBoundsTest, OnlyWhatLandsIsReadAndWritten) {
  // A 16 x 16 target never needs more than a few megabytes, whatever rectangle was asked for: the
  // call once in a process of its own, whose peak starts at what it holds when made.
  EXPECT_EXIT(
      {
        Source src;
        Canvas target(16, 16, kKept);
        const long before = PeakBytes();
        GetParam().call(target.dc, src);
        _exit(PeakBytes() - before < (64L << 20) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  Source src;
  Canvas target(16, 16, kKept);
  EXPECT_TRUE(GetParam().call(target.dc, src));
  for (const Expect& e : GetParam().pixels) EXPECT_EQ(target.at(e.x, e.y), e.value) << e.x << "," << e.y;
}

bool StretchDibs(HDC t, Source& s, int x, int y, int w, int h, int xs, int ys, int ws, int hs) {
  return StretchDIBits(t, x, y, w, h, xs, ys, ws, hs, s.canvas.bits, &s.info, DIB_RGB_COLORS, SRCCOPY) != 0;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlitBoundsTest,
    ::testing::Values(
        BlitCase{"BitBltOfAHugeRectangle",
                 [](HDC t, Source& s) { return BitBlt(t, 0, 0, 16000, 16000, s.canvas.dc, 0, 0, SRCCOPY) != 0; },
                 {{0, 0, SourcePixel(0, 0)}, {3, 3, SourcePixel(3, 3)}, {4, 0, kKept}, {15, 15, kKept}}},
        BlitCase{"BitBltPastTheSourcesEdge",
                 [](HDC t, Source& s) { return BitBlt(t, 0, 0, 16, 16, s.canvas.dc, 2, 2, SRCCOPY) != 0; },
                 {{0, 0, SourcePixel(2, 2)}, {1, 1, SourcePixel(3, 3)}, {2, 0, kKept}, {0, 2, kKept}}},
        BlitCase{"BitBltFromLeftOfTheSource",
                 [](HDC t, Source& s) { return BitBlt(t, 0, 0, 4, 4, s.canvas.dc, -2, 0, SRCCOPY) != 0; },
                 {{0, 0, kKept}, {1, 3, kKept}, {2, 0, SourcePixel(0, 0)}, {3, 3, SourcePixel(1, 3)}}},
        BlitCase{"BitBltAtTheTargetsOrigin",
                 [](HDC t, Source& s) {
                   SetViewportOrgEx(t, 5, 6, nullptr);
                   return BitBlt(t, 0, 0, 4, 4, s.canvas.dc, 0, 0, SRCCOPY) != 0;
                 },
                 {{5, 6, SourcePixel(0, 0)}, {8, 9, SourcePixel(3, 3)}, {0, 0, kKept}, {4, 6, kKept}}},
        BlitCase{"BitBltInsideTheClipRegion",
                 [](HDC t, Source& s) {
                   HRGN clip = CreateRectRgn(1, 1, 3, 3);
                   SelectClipRgn(t, clip);
                   DeleteObject(clip);
                   return BitBlt(t, 0, 0, 4, 4, s.canvas.dc, 0, 0, SRCCOPY) != 0;
                 },
                 {{1, 1, SourcePixel(1, 1)}, {2, 2, SourcePixel(2, 2)}, {0, 0, kKept}, {3, 3, kKept}}},
        BlitCase{"StretchBltOfAHugeRectangle",
                 [](HDC t, Source& s) {
                   return StretchBlt(t, 0, 0, 16000, 16000, s.canvas.dc, 0, 0, 4, 4, SRCCOPY) != 0;
                 },
                 {{0, 0, SourcePixel(0, 0)}, {15, 15, SourcePixel(0, 0)}}},
        BlitCase{"StretchBltOfAHugeRectangleHalftone",
                 [](HDC t, Source& s) {
                   SetStretchBltMode(t, HALFTONE);
                   return StretchBlt(t, -16000, -16000, 16016, 16016, s.canvas.dc, 0, 0, 4, 4, SRCCOPY) != 0;
                 },
                 {{15, 15, SourcePixel(3, 3)}}},
        BlitCase{"StretchBltInsideTheClipRegionAtTheOrigin",
                 [](HDC t, Source& s) {
                   HRGN clip = CreateRectRgn(0, 0, 8, 8);
                   SelectClipRgn(t, clip);
                   DeleteObject(clip);
                   SetViewportOrgEx(t, 4, 4, nullptr);
                   return StretchBlt(t, 0, 0, 8, 8, s.canvas.dc, 0, 0, 4, 4, SRCCOPY) != 0;
                 },
                 {{4, 4, SourcePixel(0, 0)}, {7, 7, SourcePixel(1, 1)}, {8, 8, kKept}, {3, 3, kKept}}},
        BlitCase{"StretchDIBitsOfAHugeRectangle",
                 [](HDC t, Source& s) { return StretchDibs(t, s, 0, 0, 16000, 16000, 0, 0, 4, 4); },
                 {{0, 0, SourcePixel(0, 0)}, {15, 15, SourcePixel(0, 0)}}},
        BlitCase{"StretchDIBitsInsideTheClipRegionAtTheOrigin",
                 [](HDC t, Source& s) {
                   HRGN clip = CreateRectRgn(0, 0, 8, 8);
                   SelectClipRgn(t, clip);
                   DeleteObject(clip);
                   SetViewportOrgEx(t, 4, 4, nullptr);
                   return StretchDibs(t, s, 0, 0, 8, 8, 0, 0, 4, 4);
                 },
                 {{4, 4, SourcePixel(0, 0)}, {7, 7, SourcePixel(1, 1)}, {8, 8, kKept}, {3, 3, kKept}}},
        BlitCase{"StretchDIBitsPastTheSourcesWidthOverflowingInt",
                 [](HDC t, Source& s) { return !StretchDibs(t, s, 0, 0, 16, 16, INT_MAX - 10, 0, 50, 4); },
                 {{0, 0, kKept}, {15, 15, kKept}}},
        BlitCase{"StretchDIBitsPastTheSourcesHeightOverflowingInt",
                 [](HDC t, Source& s) { return !StretchDibs(t, s, 0, 0, 16, 16, 0, INT_MAX - 10, 4, 50); },
                 {{0, 0, kKept}}},
        BlitCase{"DrawIconExOfAHugeSize",
                 [](HDC t, Source&) {
                   CURSORINFO ci{};
                   ci.cbSize = sizeof ci;
                   GetCursorInfo(&ci);
                   return DrawIconEx(t, -5, -5, ci.hCursor, INT_MAX, INT_MAX, 0, nullptr, DI_NORMAL) != 0;
                 },
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
  const char* name;
  std::function<HBITMAP(void** bits)> make;
};

class BitmapSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(BitmapSizeTest, ASizeNoAllocationHoldsAnswersNull) {
  void* bits = reinterpret_cast<void*>(1);
  SetLastError(0);
  EXPECT_EQ(GetParam().make(&bits), nullptr);
  EXPECT_EQ(bits, nullptr);
  EXPECT_NE(GetLastError(), 0u);
}

HBITMAP DibOf(LONG w, LONG h, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BitmapSizeTest,
    ::testing::Values(SizeCase{"DibSection60000Square", [](void** b) { return DibOf(60000, 60000, b); }},
                      SizeCase{"DibSection200000Square", [](void** b) { return DibOf(200000, -200000, b); }},
                      SizeCase{"DibSectionOfTheLowestHeight", [](void** b) { return DibOf(16, INT_MIN, b); }},
                      SizeCase{"DibSectionOfTheWidestWidth", [](void** b) { return DibOf(INT_MAX, -16, b); }},
                      SizeCase{"CompatibleBitmap60000Square",
                               [](void** b) {
                                 *b = nullptr;
                                 return CreateCompatibleBitmap(nullptr, 60000, 60000);
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gdi_bounds
