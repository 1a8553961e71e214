// GDI on the display: the in-memory screen read through screen, display and window DCs, the
// window's own content through PrintWindow, GetDIBits and the window DC's surface bitmap.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <vector>

#include "win32/clock.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_test.h"
#include "win32/user_test.h"

#include "dib_canvas.h"

namespace {

namespace gdi = qev::win32::gdi;
namespace desktop = qev::win32::desktop;

using Canvas = win32test::DibCanvas;

class DisplayGdiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::reset();
    gdi::reset();
    desktop::Monitor a, b;
    a.rcMonitor = a.rcWork = RECT{0, 0, 1920, 1080};
    a.primary = true;
    b.rcMonitor = b.rcWork = RECT{1920, 0, 3200, 720};
    desktop::setMonitors({a, b});
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QevDisplayGdiTest";
    RegisterClassW(&wc);
  }
  void TearDown() override {
    for (HWND w : windows_) DestroyWindow(w);
    desktop::reset();
    gdi::reset();
  }
  HWND window(RECT r, COLORREF c, DWORD exStyle = 0) {
    HWND w = CreateWindowExW(exStyle, L"QevDisplayGdiTest", L"", WS_POPUP | WS_VISIBLE, r.left, r.top,
                             r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    gdi::setWindowColor(w, c);
    windows_.push_back(w);
    return w;
  }
  std::vector<HWND> windows_;
};

constexpr uint32_t kDesktop = 0x004080;

TEST_F(DisplayGdiTest, BlitsReadTheScreenThroughEachKindOfDc) {
  HWND under = window({100, 100, 300, 300}, RGB(255, 0, 0));
  window({200, 100, 400, 300}, RGB(0, 0, 255));                      // covers the right half of `under`
  window({2000, 50, 2100, 150}, RGB(0, 255, 0));                     // on the second monitor
  window({0, 0, 50, 50}, RGB(255, 255, 0), WS_EX_LAYERED);
  HRGN shape = CreateRectRgn(0, 0, 10, 10);
  HWND shaped = window({500, 500, 600, 600}, RGB(255, 255, 255));
  SetWindowRgn(shaped, shape, FALSE);

  Canvas c(200, 200);
  HDC screen = GetDC(nullptr);
  ASSERT_TRUE(BitBlt(c.dc, 0, 0, 200, 200, screen, 0, 0, SRCCOPY));
  EXPECT_EQ(c.at(10, 10), kDesktop);  // layered: left out without CAPTUREBLT
  EXPECT_EQ(c.at(150, 150), 0xFF0000u);
  ASSERT_TRUE(BitBlt(c.dc, 0, 0, 200, 200, screen, 0, 0, SRCCOPY | CAPTUREBLT));
  EXPECT_EQ(c.at(10, 10), 0xFFFF00u);
  ASSERT_TRUE(BitBlt(c.dc, 0, 0, 200, 200, screen, 495, 495, SRCCOPY));
  EXPECT_EQ(c.at(6, 6), 0xFFFFFFu);    // inside the window region
  EXPECT_EQ(c.at(20, 20), kDesktop);   // outside it
  ReleaseDC(nullptr, screen);

  // A window DC: the screen in the window's rectangle, the cover included.
  HDC wdc = GetWindowDC(under);
  ASSERT_TRUE(BitBlt(c.dc, 0, 0, 200, 200, wdc, 0, 0, SRCCOPY));
  EXPECT_EQ(c.at(50, 50), 0xFF0000u);
  EXPECT_EQ(c.at(150, 50), 0x0000FFu);
  EXPECT_EQ(GetCurrentObject(wdc, OBJ_BITMAP), nullptr);  // no surface of its own
  ReleaseDC(under, wdc);

  // A display DC counts from its monitor's corner.
  HDC second = CreateDCW(L"\\\\.\\DISPLAY2", L"\\\\.\\DISPLAY2", nullptr, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(BitBlt(c.dc, 0, 0, 200, 200, second, 0, 0, SRCCOPY));
  EXPECT_EQ(c.at(100, 100), 0x00FF00u);
  EXPECT_EQ(c.at(10, 10), kDesktop);
  EXPECT_TRUE(DeleteDC(second));
  EXPECT_FALSE(DeleteDC(second));
  EXPECT_EQ(CreateDCW(L"\\\\.\\DISPLAY9", nullptr, nullptr, nullptr), nullptr);
  EXPECT_FALSE(BitBlt(c.dc, 0, 0, 10, 10, screen, 0, 0, SRCCOPY));  // released
}

// A window DC spans the whole window, frame and caption included; a client DC (GetDC, BeginPaint)
// counts from the client area's corner and is clipped to it.
TEST_F(DisplayGdiTest, WindowDcsSpanTheWholeWindowAndClientDcsTheClientArea) {
  HWND w = CreateWindowExW(0, L"QevDisplayGdiTest", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300,
                           nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  windows_.push_back(w);
  const auto paint = [](int x, int y) { return static_cast<uint32_t>(x << 12 | y); };
  gdi::setWindowPainter(w, paint);
  POINT client{0, 0};
  ASSERT_TRUE(ClientToScreen(w, &client));
  const int dx = client.x - 100, dy = client.y - 100;
  ASSERT_GT(dx, 0);
  ASSERT_GT(dy, dx) << "a caption above the client area";
  RECT clientRect{};
  ASSERT_TRUE(GetClientRect(w, &clientRect));
  PAINTSTRUCT ps{};
  const struct {
    const char* name;
    std::function<HDC()> get;
    bool whole;
  } kinds[] = {
      {"GetWindowDC", [&] { return GetWindowDC(w); }, true},
      {"GetDCEx(DCX_WINDOW)", [&] { return GetDCEx(w, nullptr, DCX_WINDOW | DCX_CACHE); }, true},
      {"GetDC", [&] { return GetDC(w); }, false},
      {"GetDCEx", [&] { return GetDCEx(w, nullptr, DCX_CACHE); }, false},
      {"BeginPaint", [&] { return BeginPaint(w, &ps); }, false},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    HDC dc = k.get();
    ASSERT_NE(dc, nullptr);
    Canvas c(1, 1);
    ASSERT_TRUE(BitBlt(c.dc, 0, 0, 1, 1, dc, 5, 7, SRCCOPY));
    EXPECT_EQ(c.at(0, 0), k.whole ? paint(5, 7) : paint(5 + dx, 7 + dy));
    RECT box{};
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    const RECT want = k.whole ? RECT{0, 0, 400, 300} : clientRect;
    EXPECT_TRUE(EqualRect(&box, &want)) << box.left << "," << box.top << "," << box.right << "," << box.bottom;
    EXPECT_EQ(WindowFromDC(dc), w);
    if (ps.hdc == dc) EndPaint(w, &ps);
    else ReleaseDC(w, dc);
  }
}

TEST_F(DisplayGdiTest, StretchBltFiltersByTheDestinationMode) {
  HWND w = window({0, 0, 4, 2}, RGB(0, 0, 0));
  gdi::setWindowPainter(w, [](int x, int) { return x % 2 == 0 ? 0x000000u : 0x0000FFu; });
  Canvas c(2, 1);
  HDC screen = GetDC(nullptr);
  ASSERT_TRUE(StretchBlt(c.dc, 0, 0, 2, 1, screen, 0, 0, 4, 2, SRCCOPY));
  const uint32_t nearest = c.at(0, 0) & 0xFF;
  EXPECT_TRUE(nearest == 0 || nearest == 0xFF) << nearest;  // one pixel, not a mix
  SetStretchBltMode(c.dc, HALFTONE);
  ASSERT_TRUE(StretchBlt(c.dc, 0, 0, 2, 1, screen, 0, 0, 4, 2, SRCCOPY));
  EXPECT_NEAR(static_cast<int>(c.at(0, 0) & 0xFF), 0x80, 2);  // the average
  ReleaseDC(nullptr, screen);
}

TEST_F(DisplayGdiTest, PrintWindowRendersTheWindowsOwnContentAtItsSurfaceSize) {
  HWND w = window({100, 100, 300, 200}, RGB(255, 0, 0));
  window({0, 0, 1000, 1000}, RGB(0, 0, 255));  // covers it whole
  Canvas c(300, 150);
  ASSERT_TRUE(PrintWindow(w, c.dc, PW_RENDERFULLCONTENT));
  EXPECT_EQ(c.at(199, 99), 0xFF0000u);
  EXPECT_EQ(c.at(200, 100), 0u);  // outside the window: untouched

  gdi::setWindowSurfaceSize(w, 300, 150);
  ASSERT_TRUE(PrintWindow(w, c.dc, 0));
  EXPECT_EQ(c.at(299, 149), 0xFF0000u);
  HDC wdc = GetWindowDC(w);
  HGDIOBJ surface = GetCurrentObject(wdc, OBJ_BITMAP);
  BITMAP bm{};
  ASSERT_NE(GetObjectW(surface, sizeof bm, &bm), 0);
  EXPECT_EQ(bm.bmWidth, 300);
  EXPECT_EQ(bm.bmHeight, 150);
  EXPECT_FALSE(DeleteObject(surface));  // the system's
  EXPECT_EQ(gdi::refusedDeletes(), 1);
  ReleaseDC(w, wdc);

  gdi::failPrintWindow({PW_RENDERFULLCONTENT});
  EXPECT_FALSE(PrintWindow(w, c.dc, PW_RENDERFULLCONTENT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(PrintWindow(w, c.dc, 0));
  {
    qev::win32::clock::ManualScope manual;
    gdi::setPrintWindowDelayMs(1500);
    const auto before = qev::win32::clock::nowMs();
    EXPECT_TRUE(PrintWindow(w, c.dc, 0));
    EXPECT_EQ(qev::win32::clock::nowMs() - before, 1500u);
    gdi::setPrintWindowDelayMs(0);
  }
  EXPECT_EQ(gdi::printWindowCalls(),
            (std::vector<UINT>{PW_RENDERFULLCONTENT, 0, PW_RENDERFULLCONTENT, 0, 0}));
  DestroyWindow(w);
  EXPECT_FALSE(PrintWindow(w, c.dc, 0));
}

TEST_F(DisplayGdiTest, GetDIBitsDescribesAndCopiesRowsInTheAskedOrder) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  HBITMAP probe = CreateCompatibleBitmap(nullptr, 3, 2);
  ASSERT_EQ(GetDIBits(nullptr, probe, 0, 1, nullptr, &info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(info.bmiHeader.biWidth, 3);
  EXPECT_EQ(info.bmiHeader.biHeight, 2);
  EXPECT_EQ(info.bmiHeader.biBitCount, 32);
  EXPECT_EQ(info.bmiHeader.biSizeImage, 24u);
  DeleteObject(probe);

  Canvas c(2, 2);  // top-down
  c.bits[0] = 1;
  c.bits[1] = 2;
  c.bits[2] = 3;
  c.bits[3] = 4;
  BITMAPINFO want{};
  want.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};  // bottom-up
  uint32_t out[4] = {};
  SelectObject(c.dc, c.old);
  ASSERT_EQ(GetDIBits(c.dc, c.bitmap, 0, 2, out, &want, DIB_RGB_COLORS), 2);
  c.old = SelectObject(c.dc, c.bitmap);
  EXPECT_EQ(out[0], 3u);  // the lowest row first
  EXPECT_EQ(out[3], 2u);
}

}  // namespace
