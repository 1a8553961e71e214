// GDI drawing, cursors from bitmaps, RichEdit and layered surfaces of the Win32 stand-in.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "win32/gdi_draw_test.h"
#include "win32/layered_test.h"
#include "win32/richedit_test.h"

namespace {

// A 32 x 16 memory bitmap, top-down, filled with one colour.
class DrawCanvas {
 public:
  explicit DrawCanvas(uint32_t fill) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 32;
    bi.bmiHeader.biHeight = -16;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    bm = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bm);
    for (int i = 0; i < 32 * 16; ++i) bits[i] = fill;
  }
  ~DrawCanvas() {
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
  uint32_t at(int x, int y) const { return bits[y * 32 + x] & 0xFFFFFF; }
  HDC dc;
  HBITMAP bm;
  HGDIOBJ old;
  uint32_t* bits = nullptr;
};

TEST(GdiDraw, MixesCombinePenAndDestination) {
  struct Case {
    int rop2;
    uint32_t want;  // pen 0x00FF00 (green) over 0x0000FF
  };
  const Case cases[] = {{R2_COPYPEN, 0x00FF00},    {R2_XORPEN, 0x00FFFF},  {R2_MASKNOTPEN, 0x0000FF},
                        {R2_NOT, 0xFFFF00},        {R2_MERGEPEN, 0x00FFFF}, {R2_NOP, 0x0000FF},
                        {R2_BLACK, 0x000000},      {R2_WHITE, 0xFFFFFF}};
  for (const Case& c : cases) {
    DrawCanvas cv(0x0000FF);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    HGDIOBJ oldPen = SelectObject(cv.dc, pen);
    HGDIOBJ oldBrush = SelectObject(cv.dc, GetStockObject(NULL_BRUSH));
    SetROP2(cv.dc, c.rop2);
    Rectangle(cv.dc, 2, 2, 10, 8);
    EXPECT_EQ(cv.at(2, 5), c.want) << c.rop2;
    EXPECT_EQ(cv.at(5, 5), 0x0000FFu) << "inside untouched with the null brush, rop " << c.rop2;
    SelectObject(cv.dc, oldPen);
    SelectObject(cv.dc, oldBrush);
    EXPECT_TRUE(DeleteObject(pen));
  }
}

TEST(GdiDraw, RectangleGeometryAndSavedStates) {
  DrawCanvas cv(0);
  // Null pen: the fill stops one pixel short on the right and bottom.
  SelectObject(cv.dc, GetStockObject(NULL_PEN));
  SelectObject(cv.dc, GetStockObject(WHITE_BRUSH));
  Rectangle(cv.dc, 0, 0, 4, 4);
  EXPECT_EQ(cv.at(2, 2), 0xFFFFFFu);
  EXPECT_EQ(cv.at(3, 2), 0u);
  // A saved state comes back with its pen, brush, mix and clip; the selections are released.
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  const int level = SaveDC(cv.dc);
  EXPECT_EQ(level, 1);
  SelectObject(cv.dc, red);
  SetROP2(cv.dc, R2_XORPEN);
  HRGN clip = CreateRectRgn(10, 0, 20, 16);
  SelectClipRgn(cv.dc, clip);
  DeleteObject(clip);
  RECT box{};
  EXPECT_EQ(GetClipBox(cv.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 10);
  PatBlt(cv.dc, 0, 0, 32, 16, PATCOPY);
  EXPECT_EQ(cv.at(2, 2), 0xFFFFFFu) << "outside the clip";
  EXPECT_EQ(cv.at(15, 5), 0xFF0000u);
  EXPECT_TRUE(RestoreDC(cv.dc, -1));
  EXPECT_EQ(GetROP2(cv.dc), R2_COPYPEN);
  EXPECT_EQ(GetClipBox(cv.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 32) << "no clip any more";
  EXPECT_TRUE(DeleteObject(red)) << "no longer selected anywhere";
  EXPECT_FALSE(RestoreDC(cv.dc, -1)) << "nothing saved";
}

TEST(GdiDraw, CursorsKeepTheirBitmapsAndHotspot) {
  const int before = qev::win32::gdi::liveIcons();
  WORD maskRows[8] = {0x00FF, 0, 0, 0, 0, 0, 0, 0};  // first byte of each row: 8 pixels  // 8 x 8 AND mask over an 8 x 8 XOR mask
  HBITMAP mono = CreateBitmap(8, 16, 1, 1, nullptr);
  HBITMAP mask = CreateBitmap(8, 8, 1, 1, maskRows);
  ICONINFO info{FALSE, 3, 4, mono, nullptr};
  HICON c = CreateIconIndirect(&info);
  ASSERT_NE(c, nullptr);
  qev::win32::gdi::IconImage img;
  ASSERT_TRUE(qev::win32::gdi::iconImage(c, img));
  EXPECT_EQ(img.width, 8);
  EXPECT_EQ(img.height, 8) << "a monochrome cursor's mask has twice the height";
  EXPECT_EQ(img.hotspot.x, 3);
  EXPECT_TRUE(img.colour.empty());
  ICONINFO odd{FALSE, 0, 0, CreateBitmap(8, 7, 1, 1, nullptr), nullptr};
  EXPECT_EQ(CreateIconIndirect(&odd), nullptr);
  DeleteObject(odd.hbmMask);
  ICONINFO withColour{FALSE, 1, 1, mask, CreateCompatibleBitmap(nullptr, 8, 8)};
  HICON d = CreateIconIndirect(&withColour);
  ASSERT_TRUE(qev::win32::gdi::iconImage(d, img));
  EXPECT_EQ(img.maskAt(0, 0), 0xFFFFFFu);
  EXPECT_EQ(img.maskAt(0, 1), 0u);
  DeleteObject(withColour.hbmColor);
  EXPECT_EQ(qev::win32::gdi::liveIcons(), before + 2);
  EXPECT_TRUE(DestroyCursor(c));
  EXPECT_TRUE(DestroyCursor(d));
  EXPECT_FALSE(DestroyCursor(c));
  EXPECT_FALSE(DestroyCursor(LoadCursor(nullptr, IDC_ARROW))) << "system cursors are shared";
  EXPECT_EQ(qev::win32::gdi::liveIcons(), before);
  DeleteObject(mono);
  DeleteObject(mask);
}

struct Notes {
  std::vector<RECT> resizes;
  int changes = 0;
};
Notes g_notes;
LRESULT CALLBACK parentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == EN_REQUESTRESIZE)
    g_notes.resizes.push_back(reinterpret_cast<REQRESIZE*>(lp)->rc);
  if (m == WM_COMMAND && HIWORD(wp) == EN_CHANGE) ++g_notes.changes;
  return DefWindowProcW(w, m, wp, lp);
}

TEST(RichEdit, LoadingTheModuleRegistersTheClassAndTheModelNotifiesItsParent) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = parentProc;
  wc.lpszClassName = L"QevRichEditParent";
  RegisterClassExW(&wc);
  HWND parent = CreateWindowExW(0, L"QevRichEditParent", L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                                nullptr);
  HMODULE lib = LoadLibraryW(L"Msftedit.dll");
  ASSERT_NE(lib, nullptr);
  HWND edit = CreateWindowExW(0, MSFTEDIT_CLASS, L"", WS_CHILD | ES_MULTILINE, 0, 0, 100, 30, parent,
                              reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(77)), nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  SendMessageW(edit, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE | ENM_CHANGE);
  SendMessageW(edit, EM_EXLIMITTEXT, 0, 8);
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof cf;
  cf.dwMask = CFM_SIZE | CFM_BOLD;
  cf.yHeight = 300;  // 20 pixels: lines of 24, characters of 10
  cf.dwEffects = CFE_BOLD;
  EXPECT_EQ(SendMessageW(edit, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf)), 1);
  g_notes = {};
  qev::win32::richedit::typeText(edit, L"abc\nde");
  EXPECT_EQ(g_notes.changes, 6);
  ASSERT_EQ(g_notes.resizes.size(), 6u);
  EXPECT_EQ(g_notes.resizes.back().right, 3 * 10 + 8);
  EXPECT_EQ(g_notes.resizes.back().bottom, 2 * 24 + 8);
  EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 2);
  qev::win32::richedit::typeText(edit, L"xyz");
  EXPECT_EQ(GetWindowTextLengthW(edit), 8) << "the limit holds";
  qev::win32::richedit::State st;
  ASSERT_TRUE(qev::win32::richedit::state(edit, st));
  EXPECT_EQ(st.format.dwEffects & CFE_BOLD, static_cast<DWORD>(CFE_BOLD));
  EXPECT_FALSE(qev::win32::richedit::state(parent, st));
  DestroyWindow(parent);
  FreeLibrary(lib);
}

TEST(Layered, AttributesAndTheLastSurfaceReadBack) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"QevLayeredWindow";
  RegisterClassExW(&wc);
  HWND plain = CreateWindowExW(0, L"QevLayeredWindow", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND w = CreateWindowExW(WS_EX_LAYERED, L"QevLayeredWindow", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
  EXPECT_FALSE(GetLayeredWindowAttributes(w, nullptr, nullptr, nullptr)) << "never set";
  ASSERT_TRUE(SetLayeredWindowAttributes(w, RGB(1, 2, 3), 7, LWA_COLORKEY | LWA_ALPHA));
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(w, &key, &alpha, &flags));
  EXPECT_EQ(key, RGB(1, 2, 3));
  EXPECT_EQ(alpha, 7);
  DrawCanvas cv(0x80102030);
  POINT at{40, 50}, src{1, 2};
  SIZE size{20, 10};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, &at, &size, cv.dc, &src, 0, &blend, ULW_ALPHA));
  qev::win32::layered::Surface s;
  ASSERT_TRUE(qev::win32::layered::surface(w, s));
  EXPECT_EQ(s.width, 20);
  EXPECT_EQ(s.at(19, 9), 0x80102030u) << "per-pixel alpha kept";
  EXPECT_EQ(s.flags, static_cast<DWORD>(ULW_ALPHA));
  RECT r{};
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.right, 60);
  SIZE tooBig{40, 10};
  EXPECT_FALSE(UpdateLayeredWindow(w, nullptr, &at, &tooBig, cv.dc, &src, 0, &blend, ULW_ALPHA));
  EXPECT_FALSE(UpdateLayeredWindow(plain, nullptr, &at, &size, cv.dc, &src, 0, &blend, ULW_ALPHA));
  DestroyWindow(w);
  DestroyWindow(plain);
}

// Each surface holds a copy of its pixels: one kept after its window is gone is memory that
// grows with every short-lived layered window (labels, tooltips) a process makes.
TEST(Layered, ASurfaceGoesWithItsWindow) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"QevLayeredGone";
  RegisterClassExW(&wc);
  DrawCanvas cv(0x80102030);
  POINT src{0, 0};
  SIZE size{32, 16};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  const std::size_t before = qev::win32::layered::surfacesKept();
  struct Case {
    const char* how;
    bool child;  // a layered child, gone with its parent
  } cases[] = {{"destroyed", false}, {"with its parent", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    for (int i = 0; i < 50; ++i) {
      HWND parent = c.child ? CreateWindowExW(0, L"QevLayeredGone", L"", WS_POPUP, 0, 0, 40, 40, nullptr, nullptr,
                                              nullptr, nullptr)
                            : nullptr;
      HWND w = CreateWindowExW(WS_EX_LAYERED, L"QevLayeredGone", L"", c.child ? WS_CHILD : WS_POPUP, 0, 0, 32, 16,
                               parent, nullptr, nullptr, nullptr);
      ASSERT_NE(w, nullptr);
      ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, nullptr, &size, cv.dc, &src, 0, &blend, ULW_ALPHA));
      ASSERT_EQ(qev::win32::layered::surfacesKept(), before + 1);
      DestroyWindow(c.child ? parent : w);
      EXPECT_FALSE(IsWindow(w));
    }
    EXPECT_EQ(qev::win32::layered::surfacesKept(), before);
  }
  EXPECT_FALSE(UpdateLayeredWindow(reinterpret_cast<HWND>(0x7ffe), nullptr, nullptr, &size, cv.dc, &src, 0, &blend,
                                   ULW_ALPHA));
  EXPECT_EQ(qev::win32::layered::surfacesKept(), before) << "no slot for a window that is not there";
  // Destroyed while its update copies the pixels: the update fails and keeps nothing.
  HWND w = CreateWindowExW(WS_EX_LAYERED, L"QevLayeredGone", L"", WS_POPUP, 0, 0, 32, 16, nullptr, nullptr, nullptr,
                           nullptr);
  qev::win32::layered::setUpdateHold([](HWND h) { DestroyWindow(h); });
  EXPECT_FALSE(UpdateLayeredWindow(w, nullptr, nullptr, &size, cv.dc, &src, 0, &blend, ULW_ALPHA));
  qev::win32::layered::setUpdateHold(nullptr);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(qev::win32::layered::surfacesKept(), before) << "no slot for a window destroyed during its update";
}

}  // namespace
