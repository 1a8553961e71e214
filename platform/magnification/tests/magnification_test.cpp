#include "magnification/magnification.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "qev/testsupport/eventually.h"
#include "win32/gdi_test.h"
#include "win32/surface.h"
#include "win32/system_test.h"
#include "win32/wic.h"
#include "win32/x11.h"
#include "xloss/server_loss.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Bound as the capturer binds it: from the system folder, by the DLL's name.
struct Runtime {
  HMODULE module = nullptr;
  PFN_MagInitialize init = nullptr;
  PFN_MagUninitialize uninit = nullptr;
  PFN_MagSetWindowFilterList setFilter = nullptr;
  PFN_MagGetWindowTransform getTransform = nullptr;

  Runtime() {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    module = LoadLibraryW((std::wstring(dir, n) + L"/Magnification.dll").c_str());
    if (module == nullptr) return;
    init = reinterpret_cast<PFN_MagInitialize>(GetProcAddress(module, "MagInitialize"));
    uninit = reinterpret_cast<PFN_MagUninitialize>(GetProcAddress(module, "MagUninitialize"));
    setFilter = reinterpret_cast<PFN_MagSetWindowFilterList>(GetProcAddress(module, "MagSetWindowFilterList"));
    getTransform = reinterpret_cast<PFN_MagGetWindowTransform>(GetProcAddress(module, "MagGetWindowTransform"));
  }
  ~Runtime() {
    if (module != nullptr) FreeLibrary(module);
  }
};

class Magnification : public ::testing::Test {
 protected:
  void TearDown() override {
    qev::win32::gdi::failBitBlt(false);
    qev::magnification::setFailures({});
    qev::magnification::setReportedFormat(qev::magnification::Format::Bgr32);
    while (qev::magnification::initializeCount() > 0) MagUninitialize();
  }
  static HWND control() {
    return CreateWindowExW(0, WC_MAGNIFIERW, L"m", WS_POPUP | MS_SHOWMAGNIFIEDCURSOR, 0, 0, 10, 10,
                           nullptr, nullptr, nullptr, nullptr);
  }
};

TEST_F(Magnification, LoadsFromTheSystemFolderAndTheClassLivesWhileInitialised) {
  Runtime rt;
  ASSERT_NE(rt.module, nullptr);
  ASSERT_NE(rt.init, nullptr);
  ASSERT_NE(rt.getTransform, nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  EXPECT_FALSE(GetClassInfoExW(nullptr, WC_MAGNIFIERW, &wc));
  ASSERT_TRUE(rt.init());
  EXPECT_TRUE(GetClassInfoExW(nullptr, WC_MAGNIFIERW, &wc));
  HWND m = control();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetWindowLongW(m, GWL_STYLE) & MS_SHOWMAGNIFIEDCURSOR, MS_SHOWMAGNIFIEDCURSOR);
  MAGTRANSFORM t{};
  ASSERT_TRUE(rt.getTransform(m, &t));
  EXPECT_EQ(t.v[0][0], 1.0f) << "a new control starts unscaled";
  DestroyWindow(m);
  EXPECT_TRUE(rt.uninit());
  EXPECT_FALSE(GetClassInfoExW(nullptr, WC_MAGNIFIERW, &wc));
  EXPECT_EQ(control(), nullptr) << "no class once the runtime is down";
}

TEST_F(Magnification, SettingsReadBackPerControlAndDieWithIt) {
  ASSERT_TRUE(MagInitialize());
  HWND a = control();
  HWND b = control();
  ASSERT_NE(a, nullptr);
  MAGTRANSFORM t{};
  t.v[0][0] = t.v[1][1] = 0.5f;
  t.v[2][2] = 1.0f;
  ASSERT_TRUE(MagSetWindowTransform(a, &t));
  MAGCOLOREFFECT e{};
  e.transform[0][0] = -1.0f;
  e.transform[4][0] = 1.0f;
  ASSERT_TRUE(MagSetColorEffect(a, &e));
  ASSERT_TRUE(MagSetWindowSource(a, RECT{10, 20, 110, 220}));
  HWND list[2] = {b, reinterpret_cast<HWND>(0x1234)};
  ASSERT_TRUE(MagSetWindowFilterList(a, MW_FILTERMODE_EXCLUDE, 2, list));

  MAGTRANSFORM tb{};
  ASSERT_TRUE(MagGetWindowTransform(b, &tb));
  EXPECT_EQ(tb.v[0][0], 1.0f) << "another control is untouched";
  MAGTRANSFORM ta{};
  ASSERT_TRUE(MagGetWindowTransform(a, &ta));
  EXPECT_EQ(ta.v[1][1], 0.5f);
  MAGCOLOREFFECT ea{};
  ASSERT_TRUE(MagGetColorEffect(a, &ea));
  EXPECT_EQ(ea.transform[4][0], 1.0f);
  RECT r{};
  ASSERT_TRUE(MagGetWindowSource(a, &r));
  EXPECT_EQ(r.right, 110);
  EXPECT_EQ(r.bottom, 220);
  DWORD mode = 99;
  HWND got[1] = {};
  EXPECT_EQ(MagGetWindowFilterList(a, &mode, 1, got), 2) << "the full count, one copied";
  EXPECT_EQ(mode, DWORD{MW_FILTERMODE_EXCLUDE});
  EXPECT_EQ(got[0], b);

  DestroyWindow(a);
  EXPECT_FALSE(MagGetWindowSource(a, &r));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_WINDOW_HANDLE});
  EXPECT_FALSE(MagSetWindowTransform(GetDesktopWindow(), &t)) << "not a magnifier control";
  DestroyWindow(b);
}

TEST_F(Magnification, Switches) {
  qev::magnification::setFailures({.initialize = true});
  EXPECT_FALSE(MagInitialize());
  EXPECT_EQ(qev::magnification::initializeCount(), 0);

  qev::magnification::setFailures({.createControl = true});
  ASSERT_TRUE(MagInitialize());
  EXPECT_EQ(control(), nullptr);
  qev::magnification::setFailures({});
  HWND m = control();
  EXPECT_NE(m, nullptr);
  DestroyWindow(m);

  qev::win32::os::setExportHidden("Magnification", "MagSetWindowFilterList", true);
  Runtime hidden;
  qev::win32::os::setExportHidden("Magnification", "MagSetWindowFilterList", false);
  EXPECT_EQ(hidden.setFilter, nullptr);
  EXPECT_NE(hidden.init, nullptr);
}

TEST_F(Magnification, FilterListRefusesBadArguments) {
  ASSERT_TRUE(MagInitialize());
  HWND m = control();
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(MagSetWindowFilterList(m, MW_FILTERMODE_EXCLUDE, 2, nullptr));
  EXPECT_FALSE(MagSetWindowFilterList(m, 7, 0, nullptr));
  EXPECT_TRUE(MagSetWindowFilterList(m, MW_FILTERMODE_EXCLUDE, 0, nullptr));
  EXPECT_EQ(MagGetWindowFilterList(m, nullptr, 0, nullptr), 0);
  DestroyWindow(m);
}

// What the image-scaling callback saw of the last rendering.
struct Seen {
  int calls = 0;
  UINT width = 0;
  UINT height = 0;
  uint32_t topLeft = 0;
  GUID format{};
  std::vector<uint32_t> px;  // the picture, rows `width` apart
};
Seen g_seen;

BOOL CALLBACK record(HWND, void* src, MAGIMAGEHEADER header, void*, MAGIMAGEHEADER, RECT, RECT, HRGN) {
  ++g_seen.calls;
  g_seen.width = header.width;
  g_seen.height = header.height;
  g_seen.format = header.format;
  std::memcpy(&g_seen.topLeft, src, 4);
  g_seen.px.resize(static_cast<std::size_t>(header.width) * header.height);
  for (UINT y = 0; y < header.height; ++y)
    std::memcpy(g_seen.px.data() + static_cast<std::size_t>(y) * header.width,
                static_cast<const uint8_t*>(src) + static_cast<std::size_t>(y) * header.stride, header.width * 4);
  return TRUE;
}

LRESULT CALLBACK plainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// A class of plain windows, for a case to unregister at its end.
void registerPlainClass(const wchar_t* name) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = plainProc;
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

// A control renders into buffers it keeps: each rendering still reads the screen as it is then, at
// the size asked then; a hidden control with a callback leaves its surface alone, a shown one draws.
TEST_F(Magnification, EachRenderingReadsTheScreenAnewAndOnlyAShownCallbackControlDraws) {
  ASSERT_TRUE(MagInitialize());
  registerPlainClass(L"QevMagPainter");
  HWND painter = CreateWindowExW(0, L"QevMagPainter", L"p", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr,
                                 nullptr, nullptr);
  ASSERT_NE(painter, nullptr);
  const auto paint = [&](uint32_t colour) {  // 0x00RRGGBB
    qev::win32::gdi::setWindowColor(painter, RGB(colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF));
  };
  HWND m = CreateWindowExW(0, WC_MAGNIFIERW, L"m", WS_POPUP, 100, 100, 30, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(MagSetImageScalingCallback(m, record));
  g_seen = {};
  struct Step {
    uint32_t colour;
    RECT source;
    bool alpha;  // the source reported with alpha: opaque
  };
  // The default source is the screen's pixels without alpha (32bppBGR).
  for (const Step& step : {Step{0x112233, RECT{0, 0, 30, 20}, false}, Step{0x445566, RECT{0, 0, 30, 20}, false},
                           Step{0x778899, RECT{0, 0, 16, 8}, false}, Step{0x102030, RECT{0, 0, 16, 8}, true},
                           Step{0x405060, RECT{0, 0, 30, 20}, true}}) {
    SCOPED_TRACE(step.colour);
    qev::magnification::setReportedFormat(step.alpha ? qev::magnification::Format::Bgra32
                                                     : qev::magnification::Format::Bgr32);
    paint(step.colour);
    const int before = g_seen.calls;
    ASSERT_TRUE(MagSetWindowSource(m, step.source));
    EXPECT_EQ(g_seen.calls, before + 1);
    EXPECT_EQ(g_seen.width, static_cast<UINT>(step.source.right));
    EXPECT_EQ(g_seen.height, static_cast<UINT>(step.source.bottom));
    EXPECT_TRUE(g_seen.format == (step.alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat32bppBGR));
    if (step.alpha) EXPECT_EQ(g_seen.topLeft, 0xFF000000u | step.colour) << "opaque, of this rendering";
    else EXPECT_EQ(g_seen.topLeft & 0xFFFFFFu, step.colour) << "of this rendering";
  }
  qev::win32::surface::Picture shown;
  EXPECT_FALSE(qev::win32::surface::get(m, shown)) << "a hidden control with a callback draws nothing";
  ShowWindow(m, SW_SHOW);
  ASSERT_TRUE(MagSetWindowSource(m, RECT{0, 0, 30, 20}));
  ASSERT_TRUE(qev::win32::surface::get(m, shown));
  ASSERT_EQ(shown.width, 30);
  EXPECT_EQ(shown.px[0] & 0xFFFFFFu, 0x405060u);
  DestroyWindow(m);
  DestroyWindow(painter);
  UnregisterClassW(L"QevMagPainter", nullptr);
}

// A window under a filtered one that paints less than its rectangle (a drawing surface smaller
// than its frame): the filtered place shows what lies under the unpainted part, nothing of what
// another window of the same size painted there at an earlier rendering.
TEST_F(Magnification, AFilteredPlaceShowsNothingOfAnEarlierWindowsPrint) {
  ASSERT_TRUE(MagInitialize());
  registerPlainClass(L"QevMagLayer");
  const auto window = [](COLORREF colour) {
    HWND w = CreateWindowExW(0, L"QevMagLayer", L"w", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr, nullptr,
                             nullptr);
    qev::win32::gdi::setWindowColor(w, colour);
    return w;
  };
  HWND first = window(RGB(0xFF, 0, 0));
  HWND filtered = window(RGB(0, 0xFF, 0));
  HWND m = CreateWindowExW(0, WC_MAGNIFIERW, L"m", WS_POPUP, 100, 100, 40, 40, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(MagSetImageScalingCallback(m, record));
  ASSERT_TRUE(MagSetWindowFilterList(m, MW_FILTERMODE_EXCLUDE, 1, &filtered));
  const auto at = [](int x, int y) { return g_seen.px.at(static_cast<std::size_t>(y) * g_seen.width + x) & 0xFFFFFFu; };
  ASSERT_TRUE(MagSetWindowSource(m, RECT{0, 0, 40, 40}));
  EXPECT_EQ(at(30, 5), 0xFF0000u) << "the window under the filtered one";

  ShowWindow(first, SW_HIDE);
  HWND second = window(RGB(0, 0, 0xFF));
  qev::win32::gdi::setWindowSurfaceSize(second, 20, 40);
  SetWindowPos(filtered, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ASSERT_TRUE(MagSetWindowSource(m, RECT{0, 0, 40, 40}));
  EXPECT_EQ(at(5, 5), 0x0000FFu) << "the part the second window paints";
  EXPECT_EQ(at(30, 5), qev::win32::surface::desktopPixel() & 0xFFFFFFu) << "under the part it leaves unpainted";
  DestroyWindow(m);
  for (HWND w : {first, filtered, second}) DestroyWindow(w);
  UnregisterClassW(L"QevMagLayer", nullptr);
}

// A screen read that fails (BitBlt of the in-memory screen) fails the rendering with its error: the
// callback is handed no picture, least of all the earlier one still in the control's buffer, and the
// next rendering reads the screen again.
TEST_F(Magnification, AFailedScreenReadFailsTheRenderingAndHandsOnNoEarlierPicture) {
  ASSERT_TRUE(MagInitialize());
  registerPlainClass(L"QevMagBlit");
  HWND painter = CreateWindowExW(0, L"QevMagBlit", L"p", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr,
                                 nullptr, nullptr);
  ASSERT_NE(painter, nullptr);
  HWND m = CreateWindowExW(0, WC_MAGNIFIERW, L"m", WS_POPUP, 100, 100, 30, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(MagSetImageScalingCallback(m, record));
  g_seen = {};
  const RECT source{0, 0, 30, 20};
  qev::win32::gdi::setWindowColor(painter, RGB(0x11, 0x22, 0x33));
  ASSERT_TRUE(MagSetWindowSource(m, source));
  ASSERT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.topLeft & 0xFFFFFFu, 0x112233u);

  qev::win32::gdi::setWindowColor(painter, RGB(0x44, 0x55, 0x66));
  qev::win32::gdi::failBitBlt(true);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(MagSetWindowSource(m, source));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  qev::win32::gdi::failBitBlt(false);
  EXPECT_EQ(g_seen.calls, 1) << "the earlier picture was handed on as this rendering's";

  ASSERT_TRUE(MagSetWindowSource(m, source));
  EXPECT_EQ(g_seen.calls, 2);
  EXPECT_EQ(g_seen.topLeft & 0xFFFFFFu, 0x445566u);
  DestroyWindow(m);
  DestroyWindow(painter);
  UnregisterClassW(L"QevMagBlit", nullptr);
}

// How the runtime's own connection to the display meets the loss of its server: at the rendering
// after the program left the display (the picture kept for it is let go), or under a rendering on
// another thread, with the next rendering on this one.
enum class Loss { AfterTheDisplayWasLeft, UnderARenderingElsewhere };

void outliveTheServer(Loss loss) {
  qev::testsupport::Xvfb xvfb;
  QEV_START_XVFB(xvfb);
  ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb.display()));
  ASSERT_TRUE(MagInitialize());
  HWND m = CreateWindowExW(0, WC_MAGNIFIERW, L"m", WS_POPUP, 0, 0, 30, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(MagSetImageScalingCallback(m, record));
  const RECT source{0, 0, 30, 20};
  ASSERT_TRUE(MagSetWindowSource(m, source));  // the picture kept on the display

  if (loss == Loss::AfterTheDisplayWasLeft) {
    qev::win32::x11::closeDisplay();
    xvfb.stop();
  } else {
    BOOL rendered = TRUE;
    DWORD error = 0;
    ASSERT_TRUE(qev::xloss::testing::killUnderACall(xvfb, [&] {
      rendered = MagSetWindowSource(m, source);
      error = GetLastError();
    })) << "the rendering never waited for the server";
    EXPECT_FALSE(rendered) << "the screen could not be read";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    // The Win32 stand-in leaves the lost display by itself.
    ASSERT_TRUE(qev::testsupport::eventually([] { return qev::win32::x11::displayName().empty(); }));
  }
  g_seen = {};
  EXPECT_TRUE(MagSetWindowSource(m, source)) << "the in-memory screen, as without a display";
  EXPECT_EQ(g_seen.calls, 1);
  DestroyWindow(m);
  MagUninitialize();
}

// The process goes on (Xlib's own way with a lost server is to end it), in a child of its own that
// reaches its end only if it did.
TEST(MagnificationDeathTest, TheProcessOutlivesTheServerOfTheRuntimesConnection) {
  ASSERT_EQ(access(qev::testsupport::xvfbPath().c_str(), X_OK), 0)
      << "Xvfb is not installed (Debian package xvfb, tools/packages.txt)";
  for (const Loss loss : {Loss::AfterTheDisplayWasLeft, Loss::UnderARenderingElsewhere}) {
    SCOPED_TRACE(loss == Loss::AfterTheDisplayWasLeft ? "after the display was left" : "under a rendering elsewhere");
    qev::xloss::testing::expectTheProcessGoesOn([loss] { outliveTheServer(loss); });
  }
}

}  // namespace
