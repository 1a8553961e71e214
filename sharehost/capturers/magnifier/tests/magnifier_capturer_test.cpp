// The magnifier capture worker over the magnifier runtime stand-in, on the in-memory desktop with
// the manual clock (and on a private X display where the exclusion meets real windows).
#include "jix/magnifier_capturer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "d3d/d3d_test.h"
#include "gdi_fixture.h"
#include "jix/capture_module.h"
#include "jix/capture_result.h"
#include "jix/dest_composition.h"
#include "jix/present_hooks.h"
#include "jix/pwnd_capturer.h"
#include "jix/velt_test.h"
#include "jix/velt_window_capturer.h"
#include "kept_options.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/spawn.h"
#include "qev/testsupport/xfixture.h"
#include "win32/gdi_test.h"
#include "win32/surface.h"
#include "win32/x11.h"
#include "x_painter.h"
// Last: it brings the X headers.
#include "suite_xvfb.h"

namespace jix::testing {
namespace {

// The luma of an I420 frame at (x, y), row 0 on top.
int lumaAt(const ScreenFrame& f, int x, int y) {
  return f.pixels()[static_cast<std::size_t>(y) * f.format().stride[0] + static_cast<std::size_t>(x)];
}

::testing::AssertionResult nearLuma(int got, uint32_t rgb) {
  if (got - lumaOf(rgb) <= 3 && lumaOf(rgb) - got <= 3) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "luma " << got << " is not that of 0x" << std::hex << rgb;
}

struct Recorder : MagnifierCapturer::Observer {
  std::vector<std::tuple<int, uintptr_t, HWND>> targets;
  std::vector<RECT> moves;
  void onCaptureTarget(int mode, uintptr_t target, HWND host) override { targets.emplace_back(mode, target, host); }
  void onHostRectChanged(LONG l, LONG t, LONG r, LONG b) override { moves.push_back(RECT{l, t, r, b}); }
};

class MagCapturerTest : public GdiDesktopTest {
 protected:
  void SetUp() override {
    GdiDesktopTest::SetUp();
    auto& o = GlobalCaptureOptions::instance();
    o.magPreferredMode = 0;
    o.magCaptureOnHost = false;
    o.isCaptureHost = true;
    o.magProcessImage = false;
    o.magModeSwitch = false;
    o.magForceWgc = false;
    o.maxCaptureRetryCount = 3;
    hdxEnabled = false;
    hdxTargetWindow = nullptr;
    hdxFrameCopied = false;
    hdxSharedHandle = nullptr;
    qev::magnification::setFailures({});
    qev::magnification::setReportedFormat(qev::magnification::Format::Bgra32);
    qev::magnification::skipCallbacks(0);
    installWindowCapture();
  }
  void TearDown() override {
    qev::magnification::setBetweenDamageAndReadForTesting(nullptr);
    qev::magnification::skipCallbacks(0);
    qev::magnification::setReportedFormat(qev::magnification::Format::Bgra32);
    hdxEnabled = false;
    profile_.reset();
    GdiDesktopTest::TearDown();
  }
  // Windows 7 gives mode 0, 8.1 mode 1 (two monitors keep it outside the capture host).
  void useRelease(DWORD major, DWORD minor) {
    qev::win32::os::Profile p;
    p.major = major;
    p.minor = minor;
    p.build = major == 10 ? 19045 : minor == 1 ? 7601 : 9600;
    profile_.emplace(p);
    resetWindowsVersionCache();
  }
  void twoMonitors() {
    setMonitors({monitor({0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", true),
                 monitor({1920, 0, 3840, 1080}, L"\\\\.\\DISPLAY2", false)});
  }
  // Memory bytes all set to `fill`, so pixels a capture leaves alone show.
  static void poison(ScreenFrame& f, int w, int h) {
    f.allocate(4, w, h);
    std::memset(f.pixels(), 0xAB, static_cast<std::size_t>(f.format().stride[0]) * h);
  }

  KeptMagOptions kept_;  // before the set-up, back after the tear-down
  std::optional<qev::win32::os::ProfileScope> profile_;
  Recorder observer_;
  ScreenFrame frame_;
};

// The screen's colours come back, whatever the runtime reports and whether it inverts them.
TEST_F(MagCapturerTest, CallbackPathPixelsPerFormat) {
  using F = qev::magnification::Format;
  useRelease(6, 1);
  window({0, 0, 300, 200}, kRed);
  window({300, 0, 640, 200}, kBlue);
  struct Case {
    F format;
    bool effect;
  } cases[] = {{F::Bgra32, false}, {F::Pbgra32, false}, {F::Bgr32, false}, {F::Rgba32, false},
               {F::Bgr24, false},  {F::Rgb24, false},   {F::Bgra32, true},  {F::Rgb24, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.format) * 10 + k.effect);
    qev::magnification::setReportedFormat(k.format);
    GlobalCaptureOptions::instance().magProcessImage = k.effect;
    MagnifierCapturer c(&observer_, false);
    ASSERT_EQ(c.capture(frame_, RECT{200, 100, 500, 300}, 0, nullptr), KM_OK);
    EXPECT_EQ(c.lib->mode, MAG_MODE_CALLBACK);
    EXPECT_EQ(c.lib->colorEffectOn, k.effect);
    ASSERT_EQ(frame_.width(), 300);
    ASSERT_EQ(frame_.height(), 200);
    EXPECT_EQ(frame_.format().type, 4);
    EXPECT_EQ(frame_.rect, (Rect{200, 100, 500, 300}));
    for (auto [x, y, want] : {std::tuple{0, 0, kRed}, {99, 99, kRed}, {100, 0, kBlue}, {299, 99, kBlue},
                              {0, 100, kDesktop}, {299, 199, kDesktop}})
      EXPECT_EQ(bgraAt(frame_, x, y), want) << x << "," << y;
  }
}

// The runtime's format changes while one worker runs, across a stop too (a colour-depth change, a
// remote session of 24 bits): every capture reads the layout its own callback reports.
TEST_F(MagCapturerTest, CallbackPathFollowsAFormatThatChanges) {
  using F = qev::magnification::Format;
  useRelease(6, 1);
  window({0, 0, 300, 200}, kRed);
  window({300, 0, 640, 200}, kBlue);
  const F formats[] = {F::Bgra32, F::Bgr24, F::Rgb24, F::Bgra32, F::Rgba32, F::Bgr24, F::Bgr32};
  MagnifierCapturer c(&observer_, false);
  int n = 0;
  for (F format : formats) {
    SCOPED_TRACE("capture " + std::to_string(n) + ", format " + std::to_string(static_cast<int>(format)));
    qev::magnification::setReportedFormat(format);
    if (n++ == 3) c.stop();
    ASSERT_EQ(c.capture(frame_, RECT{200, 100, 500, 300}, 0, nullptr), KM_OK);
    ASSERT_EQ(frame_.width(), 300);
    ASSERT_EQ(frame_.height(), 200);
    for (auto [x, y, want] : {std::tuple{0, 0, kRed}, {99, 99, kRed}, {100, 0, kBlue}, {299, 99, kBlue},
                              {0, 100, kDesktop}, {299, 199, kDesktop}})
      EXPECT_EQ(bgraAt(frame_, x, y), want) << x << "," << y;
  }
}

// The callback reads only what its header describes: rows of the header's width at its stride
// inside its size. A 24-bit source that ends where readable memory ends is read to its last byte and
// no further, after a 32-bit one; headers whose stride or size do not hold the picture deliver
// nothing.
TEST_F(MagCapturerTest, CallbackReadsNoFurtherThanItsHeaderAndRefusesLayoutsThatDoNotHold) {
  useRelease(6, 1);
  MagnifierCapturer c(&observer_, false);
  ASSERT_EQ(c.capture(frame_, RECT{0, 0, 64, 64}, 0, nullptr), KM_OK);  // the worker and its control
  HWND control = c.lib->magWindow;
  ASSERT_NE(control, nullptr);

  constexpr int kW = 50, kH = 20;
  const long page = ::sysconf(_SC_PAGESIZE);
  // Two pages, the second one unreadable; sources end at the first one's end.
  void* map = ::mmap(nullptr, static_cast<std::size_t>(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* pages = static_cast<uint8_t*>(map);
  ASSERT_EQ(::mprotect(pages + page, static_cast<std::size_t>(page), PROT_NONE), 0);
  auto source = [&](int bpp, int stride, int rows, uint8_t b, uint8_t g, uint8_t r) {
    const std::size_t size = static_cast<std::size_t>(stride) * rows;
    uint8_t* at = pages + page - size;
    std::memset(at, 0x11, size);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < std::min(kW, stride / bpp); ++x) {
        uint8_t* p = at + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * bpp;
        p[0] = b, p[1] = g, p[2] = r;
        if (bpp == 4) p[3] = 0xFF;
      }
    return at;
  };
  struct Case {
    const char* what;
    GUID format;
    int bpp;
    UINT width, height, stride, offset;
    SIZE_T extraSize;  // added to stride x height (negative: short)
    bool delivered;
  };
  const Case cases[] = {
      {"32-bit", GUID_WICPixelFormat32bppBGRA, 4, kW, kH, kW * 4, 0, 0, true},
      {"24-bit after it", GUID_WICPixelFormat24bppBGR, 3, kW, kH, kW * 3, 0, 0, true},
      {"24-bit, padded rows", GUID_WICPixelFormat24bppBGR, 3, kW, kH, kW * 3 + 2, 0, 0, true},
      {"stride short of the width", GUID_WICPixelFormat24bppBGR, 3, kW, kH, kW * 3 - 1, 0, 0, false},
      {"size short of the rows", GUID_WICPixelFormat32bppBGRA, 4, kW, kH, kW * 4, 0, static_cast<SIZE_T>(-1), false},
      {"offset past the size", GUID_WICPixelFormat32bppBGRA, 4, kW, kH, kW * 4, 4, 0, false},
      {"a width no int holds", GUID_WICPixelFormat32bppBGRA, 4, 0x80000000u, kH, kW * 4, 0, 0, false},
  };
  std::vector<uint8_t> dest(static_cast<std::size_t>(kW) * 4 * kH);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const uint8_t* src = source(k.bpp, static_cast<int>(k.stride), static_cast<int>(k.height), 0x30, 0x60, 0x90);
    MAGIMAGEHEADER head{};
    head.width = k.width;
    head.height = k.height;
    head.format = k.format;
    head.stride = k.stride;
    head.offset = k.offset;
    head.cbSize = static_cast<SIZE_T>(k.stride) * k.height + k.extraSize;
    std::fill(dest.begin(), dest.end(), 0xAB);
    c.tileDest = dest.data();
    c.tileWidth = kW;
    c.tileHeight = kH;
    c.tileStride = kW * 4;
    c.delivered = false;
    EXPECT_TRUE(MagnifierCapturer::processImageData(control, const_cast<uint8_t*>(src), head, nullptr,
                                                    MAGIMAGEHEADER{}, RECT{}, RECT{}, nullptr));
    EXPECT_EQ(c.delivered, k.delivered);
    if (!k.delivered) {
      EXPECT_EQ(dest[0], 0xAB);
      continue;
    }
    for (int y : {0, kH - 1})
      for (int x : {0, kW - 1}) {
        const uint8_t* p = &dest[static_cast<std::size_t>(y) * kW * 4 + static_cast<std::size_t>(x) * 4];
        EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0x30, 0x60, 0x90, 0xFF}))
            << x << "," << y;
      }
  }
  c.tileDest = nullptr;
  ::munmap(map, static_cast<std::size_t>(page) * 2);
}

// A host stops and starts its worker with every share: each stop gives the magnifier's classes
// back, so starts beyond the count of class atoms a process holds (0x4000) still succeed.
TEST_F(MagCapturerTest, StartsBeyondTheClassAtomsOfAProcess) {
  useRelease(6, 1);
  MagnifierCapturer c(&observer_, false);
  for (int i = 0; i <= 0x4000; ++i) {
    ASSERT_TRUE(c.initCapturer(RECT{0, 0, 64, 64})) << "start " << i;
    c.uninit();
  }
  EXPECT_EQ(log_.count("MagnifierLib::registerHostWindowClass, failed"), 0);
}

// A start that fails once the runtime is up (the transform, or mode 0's image-scaling callback)
// leaves nothing behind: no window, no class, no runtime reference; the next capture starts again
// and works once the step does.
TEST_F(MagCapturerTest, AFailedStartLeavesNothingBehind) {
  twoMonitors();  // mode 1 stays mode 1
  window({0, 0, 640, 480}, kRed);
  struct Case {
    bool transformFails;
    DWORD minor;  // of release 6: 1 gives mode 0, 3 mode 1
    int32_t mode;
    int afterwards;
  } cases[] = {{true, 1, MAG_MODE_CALLBACK, KM_OK},
               {false, 1, MAG_MODE_CALLBACK, KM_OK},
               {true, 3, MAG_MODE_HOST_WINDOW, KM_FRAME_DELIVERED_ELSEWHERE}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.mode) + (k.transformFails ? " transform" : " callback"));
    useRelease(6, k.minor);
    const RECT r{0, 0, 64, 64};
    MagnifierCapturer c(&observer_, false);
    const PFN_MagSetWindowTransform transform = c.lib->MagSetWindowTransform;
    const PFN_MagSetImageScalingCallback scaling = c.lib->MagSetImageScalingCallback;
    if (k.transformFails) c.lib->MagSetWindowTransform = [](HWND, PMAGTRANSFORM) -> BOOL { return FALSE; };
    else c.lib->MagSetImageScalingCallback = [](HWND, MagImageScalingCallback) -> BOOL { return FALSE; };
    ASSERT_EQ(c.capture(frame_, r, 0, nullptr), KM_ERR_NOT_INITIALIZED);
    EXPECT_EQ(c.lib->mode, k.mode);
    EXPECT_FALSE(c.lib->isReady());
    EXPECT_EQ(c.lib->hostWindow, nullptr);
    EXPECT_EQ(FindWindowW(kMagHostWindowClass, nullptr), nullptr) << "a magnifier window is left";
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    EXPECT_FALSE(GetClassInfoExW(c.lib->instance, kMagHostWindowClass, &wc)) << "the class is still registered";
    EXPECT_EQ(qev::magnification::initializeCount(), 0) << "the runtime is still held";
    EXPECT_EQ(c.capture(frame_, r, 0, nullptr), KM_ERR_NOT_INITIALIZED) << "a second try fails the same way";

    c.lib->MagSetWindowTransform = transform;
    c.lib->MagSetImageScalingCallback = scaling;
    EXPECT_EQ(c.capture(frame_, r, 0, nullptr), k.afterwards);
    EXPECT_TRUE(c.lib->isReady());
    if (k.mode == MAG_MODE_CALLBACK) {
      EXPECT_EQ(bgraAt(frame_, 10, 10), kRed);
    }
  }
}

TEST_F(MagCapturerTest, UnknownFormatIsAMiss) {
  useRelease(6, 1);
  qev::magnification::setReportedFormat(qev::magnification::Format::Unknown);
  MagnifierCapturer c(&observer_, false);
  EXPECT_EQ(c.capture(frame_, RECT{0, 0, 64, 64}, 0, nullptr), KM_ERR_INVALID_PARAM);
  EXPECT_EQ(c.missCount, 1u);
  EXPECT_EQ(c.pixelType, 0);
  EXPECT_EQ(log_.count("+++++ processImageData, unknown format: badf00d, 1234, 5678, 01, 02, 03, 04, 05, 06, 07, 08"),
            1);
}

// -1 while fewer than three misses or once a tile was delivered, else -2; the first miss turns
// tiles on.
TEST_F(MagCapturerTest, MissesAndTheirResults) {
  useRelease(6, 1);
  {
    MagnifierCapturer c(&observer_, false);
    qev::magnification::skipCallbacks(3);
    EXPECT_EQ(c.capture(frame_, RECT{0, 0, 64, 64}, 0, nullptr), KM_ERR_INVALID_PARAM);
    EXPECT_TRUE(c.partitioned == false);
    EXPECT_EQ(c.capture(frame_, RECT{0, 0, 64, 64}, 0, nullptr), KM_ERR_INVALID_PARAM);
    EXPECT_TRUE(c.partitioned);
    EXPECT_EQ(c.capture(frame_, RECT{0, 0, 64, 64}, 0, nullptr), KM_ERR_NOT_INITIALIZED);
    EXPECT_EQ(log_.count("MagnifierCapturer::captureRect, partitioned"), 1);
  }
  MagnifierCapturer c(&observer_, false);
  ASSERT_EQ(c.capture(frame_, RECT{0, 0, 64, 64}, 0, nullptr), KM_OK);
  qev::magnification::skipCallbacks(5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c.capture(frame_, RECT{0, 0, 64, 64}, 0, nullptr), KM_ERR_INVALID_PARAM);
  EXPECT_EQ(c.missCount, 5u);
}

// Once partitioned, tiles of at most the screen's size cover the whole rectangle.
TEST_F(MagCapturerTest, TilesCoverTheRectangle) {
  useRelease(6, 1);
  struct Case {
    RECT screen;
    RECT rect;
    int tiles;
  } cases[] = {
      {{0, 0, 640, 360}, {0, 0, 1280, 360}, 2},
      {{0, 0, 480, 270}, {0, 0, 751, 250}, 2},  // odd width: the last column too
      {{0, 0, 250, 150}, {0, 0, 501, 301}, 9},  // three rows and columns, last ones short
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rect.right);
    setMonitors({monitor(k.screen, L"\\\\.\\DISPLAY1", true)});
    destroyWindows();
    const int w = k.rect.right, h = k.rect.bottom;
    window({0, 0, w / 2, h}, kRed);
    window({w / 2, 0, w, h / 2}, kGreen);
    window({w / 2, h / 2, w, h}, kBlue);
    MagnifierCapturer c(&observer_, false);
    qev::magnification::skipCallbacks(1);
    ASSERT_EQ(c.capture(frame_, k.rect, 0, nullptr), KM_ERR_INVALID_PARAM);
    poison(frame_, w, h);
    ASSERT_EQ(c.capture(frame_, k.rect, 0, nullptr), KM_OK);
    EXPECT_EQ(c.multiTile, k.tiles > 1);
    ASSERT_EQ(frame_.width(), w);
    ASSERT_EQ(frame_.height(), h);
    int wrong = 0;
    for (int y = 0; y < h; y += 7)
      for (int x = 0; x < w; ++x) {
        const uint32_t want = x < w / 2 ? kRed : y < h / 2 ? kGreen : kBlue;
        wrong += bgraAt(frame_, x, y) != want;
      }
    for (int x = 0; x < w; ++x) wrong += bgraAt(frame_, x, h - 1) != (x < w / 2 ? kRed : kBlue);
    EXPECT_EQ(wrong, 0);
  }
}

// Mode 1 outside the capture host: the host window is captured here, through print-window.
TEST_F(MagCapturerTest, LocalHostWindowCapture) {
  useRelease(6, 3);
  twoMonitors();
  GlobalCaptureOptions::instance().isCaptureHost = false;
  window({0, 0, 400, 300}, kRed);
  HWND cover = window({100, 0, 200, 300}, kGreen);
  MagnifierCapturer c(&observer_, false);
  const HWND excluded[] = {cover};
  ASSERT_EQ(c.capture(frame_, RECT{0, 0, 640, 480}, 1, excluded), KM_OK);
  ASSERT_EQ(c.lib->mode, MAG_MODE_HOST_WINDOW);
  ASSERT_NE(c.lib->windowCapturer, nullptr);
  ASSERT_EQ(frame_.width(), 640);
  ASSERT_EQ(frame_.format().type, 8);  // print-window capture gives I420
  EXPECT_EQ(frame_.rect, (Rect{0, 0, 640, 480}));
  for (auto [x, y, want] : {std::tuple{50, 10, kRed}, {150, 10, kRed}, {398, 298, kRed}, {402, 0, kDesktop},
                            {639, 479, kDesktop}})
    EXPECT_TRUE(nearLuma(lumaAt(frame_, x, y), want)) << x << "," << y;
  EXPECT_TRUE(observer_.targets.empty());
}

// Mode 2 outside the capture host: the host window through the window-capture library.
TEST_F(MagCapturerTest, LocalWindowCaptureLibrary) {
  useRelease(10, 0);
  twoMonitors();
  auto& o = GlobalCaptureOptions::instance();
  o.isCaptureHost = false;
  o.magForceWgc = true;
  o.magProcessImage = true;  // inverted by the magnifier, back again by the library
  ASSERT_TRUE(setVeltSwitch("supported", 1)) << "the window-capture library beside the tests";
  window({0, 0, 160, 240}, kRed);
  window({160, 0, 320, 240}, kBlue);
  MagnifierCapturer c(&observer_, false);
  ASSERT_EQ(c.capture(frame_, RECT{0, 0, 320, 240}, 0, nullptr), KM_OK);
  ASSERT_EQ(c.lib->mode, MAG_MODE_WGC);
  ASSERT_EQ(frame_.format().type, 4);
  ASSERT_EQ(frame_.width(), 320);
  for (auto [x, y, want] : {std::tuple{10, 10, kRed}, {150, 230, kRed}, {170, 10, kBlue}, {310, 230, kBlue}})
    EXPECT_EQ(bgraAt(frame_, x, y), want) << x << "," << y;
  c.stop();
  setVeltSwitch("reset", 0);
}

// Mode 1 in the capture host: the observer is told the window once; the frame goes elsewhere.
TEST_F(MagCapturerTest, DelegatedHostWindow) {
  useRelease(6, 3);
  twoMonitors();
  GlobalCaptureOptions::instance().magProcessImage = true;
  MagnifierCapturer c(&observer_, false);
  const RECT r{0, 0, 640, 480};
  EXPECT_EQ(c.capture(frame_, r, 0, nullptr), KM_FRAME_DELIVERED_ELSEWHERE);
  ASSERT_EQ(c.lib->mode, MAG_MODE_HOST_WINDOW);
  HWND host = c.lib->hostWindow;
  ASSERT_EQ(observer_.targets.size(), 2u);
  EXPECT_EQ(observer_.targets[0], std::make_tuple(998, uintptr_t{1}, HWND{}));
  EXPECT_EQ(observer_.targets[1], std::make_tuple(1, reinterpret_cast<uintptr_t>(host), host));
  EXPECT_EQ(observer_.moves.size(), 1u);
  EXPECT_EQ(c.capture(frame_, r, 0, nullptr), KM_FRAME_DELIVERED_ELSEWHERE);
  EXPECT_EQ(observer_.targets.size(), 2u);
  EXPECT_EQ(observer_.moves.size(), 1u);
  EXPECT_EQ(c.capture(frame_, RECT{10, 0, 650, 480}, 0, nullptr), KM_FRAME_DELIVERED_ELSEWHERE);
  EXPECT_EQ(observer_.targets.size(), 2u);
  ASSERT_EQ(observer_.moves.size(), 2u);
  EXPECT_EQ(observer_.moves[1].left, 10);
}

class MagPresentHookTest : public MagCapturerTest {
 protected:
  void SetUp() override {
    MagCapturerTest::SetUp();
    useRelease(6, 1);
    twoMonitors();
    hdxEnabled = true;
    GlobalCaptureOptions::instance().magPreferredMode = 2;
  }
  int capture(MagnifierCapturer& c) { return c.capture(frame_, RECT{0, 0, 320, 240}, 0, nullptr); }
};

TEST_F(MagPresentHookTest, NoTextureFallsBackOrAsksForAnotherMode) {
  for (bool modeSwitch : {false, true}) {
    SCOPED_TRACE(modeSwitch);
    GlobalCaptureOptions::instance().magModeSwitch = modeSwitch;
    observer_.targets.clear();
    MagnifierCapturer c(&observer_, false);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(capture(c), KM_ERR_NO_FRAME) << i;
      clk::advanceMs(300);  // the eighth comes 2100 ms after the first
    }
    ASSERT_EQ(c.lib->mode, MAG_MODE_PRESENT_HOOK);
    EXPECT_EQ(hdxTargetWindow.load(), c.lib->magWindow);
    if (!modeSwitch) {
      EXPECT_EQ(capture(c), KM_ERR_NOT_INITIALIZED);
      EXPECT_EQ(log_.count("MagnifierCapturer::captureRect, fallback1: 9"), 1);
      continue;
    }
    EXPECT_EQ(capture(c), KM_ERR_NO_FRAME);
    EXPECT_EQ(observer_.targets, (std::vector<std::tuple<int, uintptr_t, HWND>>{{999, 0, nullptr}}));
    clk::advanceMs(999);
    EXPECT_EQ(capture(c), KM_ERR_NO_FRAME);
    EXPECT_EQ(observer_.targets.size(), 1u) << "at most once a second";
    clk::advanceMs(2);
    EXPECT_EQ(capture(c), KM_ERR_NO_FRAME);
    EXPECT_EQ(observer_.targets.size(), 2u);
    EXPECT_EQ(log_.count("MagnifierCapturer::captureRect, switch capture mode, failcnt="), 2);
  }
}

TEST_F(MagPresentHookTest, EightCapturesWithinOneSecondWaitToo) {
  MagnifierCapturer c(&observer_, false);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(capture(c), KM_ERR_NO_FRAME) << i;  // all within 1000 ms
  clk::advanceMs(1001);
  EXPECT_EQ(capture(c), KM_ERR_NOT_INITIALIZED);
}

TEST_F(MagPresentHookTest, TextureWithoutPresentsRestartsThenFallsBack) {
  const auto texture = reinterpret_cast<HANDLE>(0x4242);
  MagnifierCapturer c(&observer_, false);
  int restarts = 0;
  std::vector<int> results;
  for (int round = 0; round < 4; ++round) {
    hdxSharedHandle = texture;  // the hooks publish it again after each restart
    for (int i = 0; i < 8; ++i) {
      results.push_back(capture(c));
      if (i == 4) clk::advanceMs(2999);
    }
    ASSERT_EQ(results, std::vector<int>(8, KM_FRAME_DELIVERED_ELSEWHERE)) << round;
    results.clear();
    EXPECT_EQ(capture(c), KM_FRAME_DELIVERED_ELSEWHERE) << "3000 ms after the fifth miss not passed";
    clk::advanceMs(2);
    const int r = capture(c);
    if (round < 3) {
      EXPECT_EQ(r, KM_ERR_NO_FRAME);
      ++restarts;
      EXPECT_FALSE(c.lib->initialized) << "stopped";
      EXPECT_EQ(hdxSharedHandle.load(), nullptr);
    } else {
      EXPECT_EQ(r, KM_ERR_NOT_INITIALIZED);
    }
  }
  EXPECT_EQ(restarts, 3);
  EXPECT_EQ(log_.count("MagnifierCapturer::captureRect, too many failures: 10"), 4);
  EXPECT_EQ(log_.count("MagnifierCapturer::captureRect, restart: "), 3);
  EXPECT_EQ(log_.count("MagnifierCapturer::captureRect, fallback2: 4"), 1);
  ASSERT_FALSE(observer_.targets.empty());
  EXPECT_EQ(std::get<0>(observer_.targets[0]), 3);
  EXPECT_EQ(std::get<1>(observer_.targets[0]), uintptr_t{0x4242});
  EXPECT_NE(std::get<2>(observer_.targets[0]), nullptr);
}

// With the present hooks in the process: the control's presents reach the shared texture.
class MagHdxTest : public MagPresentHookTest {
 protected:
  void SetUp() override {
    MagPresentHookTest::SetUp();
    ASSERT_TRUE(qev::d3d::eglAvailable())
        << "no EGL context can be made (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
    setHookFrameRate(30);
    stopRequested.store(false);  // what the host does while a share runs
    static const bool hooked = initPresentHooks() && installPresentHooks();  // once per process
    ASSERT_TRUE(hooked);
    window({0, 0, 160, 240}, kRed);
    window({160, 0, 320, 240}, kBlue);
  }
  void TearDown() override {
    stopRequested.store(true);
    hdxTargetWindow = nullptr;
    setHdxCoverRects({});
    MagPresentHookTest::TearDown();
  }
  // Two frame intervals pass on the project clock, so each present is due a copy.
  int capture(MagnifierCapturer& c) {
    clk::advanceMs(100);
    return MagPresentHookTest::capture(c);
  }
};

TEST_F(MagHdxTest, LocalCaptureReadsTheSharedTexture) {
  GlobalCaptureOptions::instance().isCaptureHost = false;
  MagnifierCapturer c(&observer_, false);
  ASSERT_EQ(capture(c), KM_OK);
  ASSERT_EQ(c.lib->mode, MAG_MODE_PRESENT_HOOK);
  EXPECT_NE(hdxSharedHandle.load(), nullptr);
  ASSERT_TRUE(c.lib->windowCapturer && c.lib->windowCapturer->shtex);
  EXPECT_EQ(c.lib->windowCapturer->shtex->hostWindow(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c.lib->hostWindow)))
      << "the texture holds the host window's picture, drawn at its DPI";
  ASSERT_EQ(frame_.width(), 320);
  ASSERT_EQ(frame_.height(), 240);
  const bool i420 = frame_.format().type == 8;
  for (auto [x, y, want] : {std::tuple{10, 10, kRed}, {150, 230, kRed}, {170, 10, kBlue}, {310, 230, kBlue}}) {
    if (i420) EXPECT_TRUE(nearLuma(lumaAt(frame_, x, y), want)) << x << "," << y;
    else EXPECT_TRUE(nearColor(bgraAt(frame_, x, y, frame_.format().type != 4), want)) << x << "," << y;
  }
  EXPECT_TRUE(observer_.targets.empty());
}

// The captured rectangle changes size (a window resized, a display's resolution changed): the
// control's picture moves to a texture of a new handle, and the local capture follows it rather
// than going on reading the old one, which nobody writes.
TEST_F(MagHdxTest, LocalCaptureFollowsTheTextureOfAResizedRectangle) {
  GlobalCaptureOptions::instance().isCaptureHost = false;
  MagnifierCapturer c(&observer_, false);
  struct Sample {
    int x, y;
    uint32_t rgb;
  };
  struct Step {
    RECT rect;
    bool green;     // a green window over the place before the step
    bool resized;   // the control's texture is another one than the step before's
    std::vector<Sample> samples;
  };
  const Step steps[] = {
      {{0, 0, 320, 240}, false, true, {{10, 10, kRed}, {150, 230, kRed}, {170, 10, kBlue}, {310, 230, kBlue}}},
      {{0, 0, 200, 150}, true, true, {{10, 10, kGreen}, {190, 140, kGreen}}},
      {{0, 0, 320, 240}, false, true, {{10, 10, kGreen}, {310, 230, kGreen}}},
      {{0, 0, 480, 360}, false, true, {{10, 10, kGreen}, {470, 350, kGreen}}},
      {{0, 0, 480, 360}, false, false, {{10, 10, kGreen}, {470, 350, kGreen}}},
  };
  HANDLE previous = nullptr;
  for (const Step& s : steps) {
    const int w = s.rect.right - s.rect.left, h = s.rect.bottom - s.rect.top;
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    if (s.green) window({0, 0, 640, 480}, kGreen);
    for (int i = 0; i < 2; ++i) {
      clk::advanceMs(100);
      ASSERT_EQ(c.capture(frame_, s.rect, 0, nullptr), KM_OK);
      ASSERT_EQ(frame_.width(), w);
      ASSERT_EQ(frame_.height(), h);
      const bool i420 = frame_.format().type == 8;
      for (const Sample& p : s.samples) {
        if (i420) EXPECT_TRUE(nearLuma(lumaAt(frame_, p.x, p.y), p.rgb)) << p.x << "," << p.y;
        else EXPECT_TRUE(nearColor(bgraAt(frame_, p.x, p.y, frame_.format().type != 4), p.rgb)) << p.x << "," << p.y;
      }
    }
    EXPECT_EQ(hdxSharedHandle.load() != previous, s.resized);
    previous = hdxSharedHandle.load();
  }
  EXPECT_TRUE(observer_.targets.empty());
}

TEST_F(MagHdxTest, DelegatedPresentsKeepItGoingAndStopClears) {
  MagnifierCapturer c(&observer_, false);
  EXPECT_EQ(capture(c), KM_FRAME_DELIVERED_ELSEWHERE);
  const HANDLE texture = hdxSharedHandle.load();
  ASSERT_NE(texture, nullptr);
  ASSERT_EQ(observer_.targets.size(), 1u);
  EXPECT_EQ(observer_.targets[0], std::make_tuple(3, reinterpret_cast<uintptr_t>(texture), c.lib->hostWindow));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(capture(c), KM_FRAME_DELIVERED_ELSEWHERE);
  EXPECT_EQ(c.failCount, 0) << "every capture presented a copy";
  EXPECT_EQ(c.restartCount, 0);
  setHdxCoverRects({RECT{0, 0, 10, 10}});
  ASSERT_TRUE(hdxCaptureActive());
  c.stop();
  EXPECT_TRUE(hdxCoverRects()->empty());
  EXPECT_EQ(hdxSharedHandle.load(), nullptr);
  // The hook's copy of the control's device goes with the worker, not at a present that never comes.
  EXPECT_FALSE(hdxCaptureActive());
  EXPECT_EQ(hdxTargetWindow.load(), nullptr);
  EXPECT_FALSE(c.observerStarted);
  EXPECT_EQ(log_.count("MagnifierCapturer::stop, callbacked=0, partitioned=0"), 1);
}

// The destination window shows the host scaled to the largest size through the composition.
TEST_F(MagCapturerTest, DestinationShowsTheHostScaled) {
  useRelease(6, 3);
  // A quarter of the usual sizes: the halving is what is checked.
  setMonitors({monitor({0, 0, 960, 540}, L"\\\\.\\DISPLAY1", true),
               monitor({960, 0, 1440, 270}, L"\\\\.\\DISPLAY2", false)});
  GlobalCaptureOptions::instance().isCaptureHost = false;
  window({0, 0, 480, 270}, kRed);
  window({480, 0, 960, 540}, kBlue);
  MagnifierCapturer c(&observer_, false);
  c.shareType = 1;
  c.setMaxSize(480, 270);
  ASSERT_EQ(c.capture(frame_, RECT{0, 0, 960, 540}, 0, nullptr), KM_OK);
  ASSERT_NE(c.lib->destWindow, nullptr);
  ASSERT_NE(c.lib->destComposition, nullptr);
  RECT dr{};
  GetWindowRect(c.lib->destWindow, &dr);
  EXPECT_EQ(dr.right - dr.left, 480);
  EXPECT_EQ(dr.bottom - dr.top, 270);
  EXPECT_EQ(log_.count("MagnifierLib::updateDestWindow, hostSize=960x540, destSize=480x270"), 1);
  // The window capturer took the destination: the frame is the host at half size.
  ASSERT_EQ(frame_.width(), 480);
  ASSERT_EQ(frame_.height(), 270);
  ASSERT_EQ(frame_.format().type, 8);
  for (auto [x, y, want] : {std::tuple{10, 10, kRed}, {236, 131, kRed}, {244, 10, kBlue}, {477, 267, kBlue},
                            {10, 267, kDesktop}})
    EXPECT_TRUE(nearLuma(lumaAt(frame_, x, y), want)) << x << "," << y;
}

TEST_F(MagCapturerTest, CompositionWithoutItsLibrary) {
  qev::win32::os::setModuleHidden("dcomp", true);
  HWND dest = window({0, 0, 100, 100}, kRed);
  auto* d = new DestComposition;
  EXPECT_FALSE(d->init(dest));
  EXPECT_EQ(log_.count("SharedLib::loadLib, cannot load module, name=dcomp"), 1);
  DestComposition::destroy(d);
  DestComposition::destroy(nullptr);
  qev::win32::os::setModuleHidden("dcomp", false);
}

TEST_F(MagCapturerTest, EachUpdateCommits) {
  HWND source = window({0, 0, 40, 40}, kRed);
  HWND dest = window({100, 0, 140, 40}, kBlue);
  auto* d = new DestComposition;
  ASSERT_TRUE(d->init(dest));
  const std::vector<uint32_t> green(40 * 40, kGreen), red(40 * 40, kRed);
  for (const auto* px : {&green, &red}) {
    qev::win32::surface::set(source, 40, 40, px->data(), 40);
    ASSERT_TRUE(d->updateWindowSource(source));
    qev::win32::surface::Picture shown;
    ASSERT_TRUE(qev::win32::surface::get(dest, shown));
    EXPECT_EQ(shown.px[20 * 40 + 20], px->front());
  }
  DestComposition::destroy(d);
}

// On a real display: the excluded window's place shows the windows below it.
class XMagCapturerTest : public MagCapturerTest {
 protected:
  static void TearDownTestSuite() { SuiteXvfb::instance().stop(); }
  void SetUp() override {
    MagCapturerTest::SetUp();
    JIX_SUITE_XVFB(1280, 720);
    ASSERT_TRUE(fixture_.start(std::string(QEV_BIN_DIR) + "/qev_xfixture", xvfb_.display(),
                               {"name=bottom,rect=0,0,600,400,color=ff0000",
                                "name=middle,rect=200,100,600,400,color=00ff00,title=middle",
                                "name=top,rect=700,0,300,400,color=0000ff,title=top"}))
        << fixture_.why();
    ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
    setMonitors({monitor({0, 0, 1280, 720}, L"\\\\.\\DISPLAY1", true)});
  }
  void TearDown() override {
    qev::win32::x11::closeDisplay();
    fixture_.stop();
    MagCapturerTest::TearDown();
  }
  static HWND findTitled(const char* name) {
    struct S {
      std::string want;
      HWND found = nullptr;
    } s{name};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<S*>(p);
          char text[64] = {};
          GetWindowTextA(w, text, sizeof text);
          if (s->want == text) s->found = w;
          return s->found == nullptr;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
  }

  // What a new magnifier control renders of `area` with `filtered` left out (rows top-down): its
  // picture is composed afresh.
  static std::vector<uint32_t> composedAfresh(const RECT& area, HWND filtered) {
    static std::vector<uint32_t>* sink = nullptr;
    std::vector<uint32_t> out;
    sink = &out;
    if (!MagInitialize()) return out;
    HWND control = CreateWindowExW(0, WC_MAGNIFIER, L"", WS_POPUP, 0, 0, area.right - area.left,
                                   area.bottom - area.top, nullptr, nullptr, nullptr, nullptr);
    MagSetWindowFilterList(control, MW_FILTERMODE_EXCLUDE, 1, &filtered);
    MagSetImageScalingCallback(control, [](HWND, void* src, MAGIMAGEHEADER head, void*, MAGIMAGEHEADER, RECT, RECT,
                                           HRGN) -> BOOL {
      for (UINT y = 0; y < head.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(src) + y * head.stride);
        sink->insert(sink->end(), row, row + head.width);
      }
      return TRUE;
    });
    MagSetWindowSource(control, area);
    DestroyWindow(control);
    MagUninitialize();
    return out;
  }

  qev::testsupport::Xvfb& xvfb_ = SuiteXvfb::instance().server();
  qev::testsupport::XFixture fixture_;
};

TEST_F(XMagCapturerTest, ExcludedWindowShowsWhatIsBelow) {
  useRelease(6, 1);
  qev::win32::x11::sync();
  HWND middle = findTitled("middle"), top = findTitled("top");
  ASSERT_NE(middle, nullptr);
  ASSERT_NE(top, nullptr);
  using F = qev::magnification::Format;
  // `hidden`: "top", over the right of "middle", is excluded from capture (display affinity): the
  // root's black shows under it, and where "middle" is left out, what lies under both.
  struct Case {
    F format;
    bool excluded;
    bool hidden;
  };
  for (auto [format, excluded, hidden] : {Case{F::Bgra32, false, false}, {F::Bgra32, true, false},
                                          {F::Bgr32, false, false}, {F::Bgr32, true, false}, {F::Bgra32, true, true},
                                          {F::Bgr32, false, true}}) {
    SCOPED_TRACE(static_cast<int>(format) * 100 + excluded * 10 + hidden);
    qev::magnification::setReportedFormat(format);
    ASSERT_TRUE(SetWindowDisplayAffinity(top, hidden ? WDA_EXCLUDEFROMCAPTURE : WDA_NONE));
    MagnifierCapturer c(&observer_, false);
    const HWND list[] = {middle};
    ASSERT_EQ(c.capture(frame_, RECT{0, 0, 1000, 400}, excluded ? 1 : 0, excluded ? list : nullptr), KM_OK);
    const uint32_t underTop = !hidden ? kBlue : excluded ? kDesktop : kGreen;
    for (auto [x, y, want] : {std::tuple{100, 50, kRed}, {300, 200, excluded ? kRed : kGreen},
                              {599, 399, excluded ? kRed : kGreen}, {650, 200, excluded ? kDesktop : kGreen},
                              {750, 200, underTop}, {900, 200, hidden ? 0u : kBlue}})
      EXPECT_EQ(bgraAt(frame_, x, y), want) << x << "," << y;
    // The frame is opaque, whichever way the screen was read and with or without alpha in the
    // callback's source.
    int transparent = 0;
    for (int y = 0; y < frame_.height(); ++y)
      for (int x = 0; x < frame_.width(); ++x)
        transparent += frame_.pixels()[static_cast<std::size_t>(y) * frame_.format().stride[0] + x * 4 + 3] != 0xFF;
    EXPECT_EQ(transparent, 0);
  }
}

// Between renderings the runtime reads again only the rows the screen's damage names and those
// it drew over (the filtered windows' places, the pointer): every frame must still be the screen,
// but where the pointer is drawn and where a filtered window is left out.
TEST_F(XMagCapturerTest, EveryFrameIsTheScreenAfterEachChange) {
  useRelease(6, 1);
  Painter painter(xvfb_.display());
  ASSERT_TRUE(painter.ok());
  const Window pad = painter.window(100, 520, 300, 150, 0x102030);
  const Window mover = painter.window(600, 540, 120, 80, 0xCC3311);
  qev::win32::x11::sync();
  HWND middle = findTitled("middle");
  ASSERT_NE(middle, nullptr);
  const HWND list[] = {middle};
  qev::magnification::setReportedFormat(qev::magnification::Format::Bgr32);  // the runtime's own
  MagnifierCapturer c(&observer_, true);  // the pointer drawn into the frames
  const Rect area{40, 20, 1240, 700};
  const auto check = [&](bool filtered) {
    ASSERT_EQ(c.capture(frame_, RECT{area.left, area.top, area.right, area.bottom}, filtered ? 1 : 0,
                        filtered ? list : nullptr),
              KM_OK);
    const auto& shape = qev::win32::gdi::cursorImage();
    POINT at{};
    ASSERT_TRUE(GetCursorPos(&at));
    std::vector<Rect> skip{{at.x - shape.hotspot.x, at.y - shape.hotspot.y, at.x - shape.hotspot.x + shape.width,
                            at.y - shape.hotspot.y + shape.height}};
    RECT r{};
    if (filtered && GetWindowRect(middle, &r)) skip.push_back(Rect{r.left, r.top, r.right, r.bottom});
    EXPECT_TRUE(painter.shows(frame_, area, skip));
  };
  const std::vector<std::tuple<const char*, std::function<void()>, bool>> steps = {
      {"the first frame", [] {}, false},
      {"nothing changed", [] {}, false},
      {"a few characters typed", [&] { painter.fill(pad, 10, 10, 24, 16, 0xF0E0D0); }, false},
      {"two changes far apart", [&] {
         painter.fill(pad, 280, 130, 20, 20, 0x00FF80);
         painter.fill(pad, 0, 0, 8, 8, 0x8000FF);
       }, false},
      {"a window moved", [&] { painter.move(mover, 608, 548); }, false},
      {"a window moved across the area's edge", [&] { painter.move(mover, 1200, 650); }, false},
      {"a change outside the area only", [&] { painter.move(mover, 1245, 705); }, false},
      {"the pointer moved over the area", [&] {
         painter.pointTo(300, 560);
         painter.pointTo(700, 580);
       }, false},
      {"another process's window moved", [&] { ASSERT_TRUE(fixture_.command("move top 900 250")); }, false},
      {"a window left out of the frames", [] {}, true},
      {"it moved while left out", [&] {
         ASSERT_TRUE(fixture_.command("move middle 220 120"));
         qev::win32::x11::sync();  // where the filter finds it
       }, true},
      {"it is shown again", [] {}, false},
  };
  for (const auto& [name, change, filtered] : steps) {
    SCOPED_TRACE(name);
    change();
    check(filtered);
  }
  // A change drawn after the damage was taken but before the rows were read is reported late,
  // and read then.
  qev::magnification::setBetweenDamageAndReadForTesting([&] { painter.fill(pad, 200, 100, 30, 30, 0xFF00FF); });
  ASSERT_EQ(c.capture(frame_, RECT{area.left, area.top, area.right, area.bottom}, 0, nullptr), KM_OK);
  qev::magnification::setBetweenDamageAndReadForTesting(nullptr);
  SCOPED_TRACE("a change the damage reports late");
  check(false);
}

// A filtered window's place is kept composed from one frame to the next: after each change that
// may show there, the frame is what a capture composing it afresh gives, the screen itself
// outside the place, and what lies under it at that moment inside.
TEST_F(XMagCapturerTest, TheFilteredPlaceFollowsWhatLiesUnderIt) {
  useRelease(6, 1);
  // Under "middle" (raised over them): p, and q over part of p.
  qev::testsupport::XFixture under;
  ASSERT_TRUE(under.start(std::string(QEV_BIN_DIR) + "/qev_xfixture", xvfb_.display(),
                          {"name=p,rect=250,150,200,150,color=ffff00,title=p",
                           "name=q,rect=350,200,200,150,color=00ffff,title=q"}))
      << under.why();
  ASSERT_TRUE(fixture_.command("raise middle"));
  Painter painter(xvfb_.display());
  ASSERT_TRUE(painter.ok());
  // Beside it in its rows, and over every row of the area: neither under it.
  const Window beside = painter.window(850, 150, 100, 100, 0x202020);
  const Window stripe = painter.window(960, 0, 40, 600, 0x303030);
  qev::win32::x11::sync();
  const HWND middle = findTitled("middle"), p = findTitled("p");
  ASSERT_NE(middle, nullptr);
  ASSERT_NE(p, nullptr);
  const auto pWindow = static_cast<Window>(reinterpret_cast<uintptr_t>(p) >> 1);  // handle: 2 x id + 1
  const HWND list[] = {middle};
  qev::magnification::setReportedFormat(qev::magnification::Format::Bgr32);
  const RECT area{0, 0, 1000, 600};
  constexpr uint32_t kYellow = 0xFFFF00, kCyan = 0x00FFFF, kMagenta = 0xFF00FF, kGrey = 0x808080;
  struct Case {
    const char* name;
    std::function<void()> change;
    std::vector<std::tuple<int, int, uint32_t>> shows;  // points of the frame and their colours
  };
  const std::vector<Case> cases = {
      {"the first frame", [] {}, {{260, 160, kYellow}, {400, 250, kCyan}, {650, 200, kDesktop}, {750, 200, kBlue}}},
      {"nothing changed", [] {}, {{260, 160, kYellow}, {400, 250, kCyan}, {650, 200, kDesktop}}},
      {"a window under it draws while covered", [&] { painter.fill(pWindow, 10, 10, 30, 30, kMagenta); },
       {{270, 170, kMagenta}, {300, 210, kYellow}, {400, 250, kCyan}}},
      {"a window under it is raised over it", [&] { ASSERT_TRUE(under.command("raise p")); },
       {{270, 170, kMagenta}, {400, 250, kYellow}, {500, 320, kCyan}}},
      {"it is covered again", [&] { ASSERT_TRUE(fixture_.command("raise middle")); },
       {{270, 170, kMagenta}, {400, 250, kYellow}, {500, 320, kCyan}}},
      {"it draws again while covered", [&] { painter.fill(pWindow, 10, 10, 30, 30, kGrey); },
       {{270, 170, kGrey}, {300, 210, kYellow}, {400, 250, kYellow}}},
      {"a window under it moved", [&] { ASSERT_TRUE(under.command("move q 560 300")); },
       {{520, 320, kRed}, {700, 420, kCyan}, {750, 350, kCyan}, {400, 250, kYellow}}},
      {"a window under it closed", [&] { ASSERT_TRUE(under.command("close q")); },
       {{700, 420, kDesktop}, {750, 350, kBlue}, {400, 250, kYellow}}},
      {"the screen changes beside it in its rows", [&] { painter.fill(beside, 0, 0, 100, 100, kMagenta); },
       {{900, 200, kMagenta}, {270, 170, kGrey}, {400, 250, kYellow}}},
      {"every row of the area changes", [&] { painter.fill(stripe, 0, 0, 40, 600, kCyan); },
       {{980, 300, kCyan}, {270, 170, kGrey}, {400, 250, kYellow}}},
      {"every row changes again", [&] { painter.fill(stripe, 0, 0, 40, 600, kGrey); },
       {{980, 300, kGrey}, {270, 170, kGrey}, {400, 250, kYellow}}},
      {"the filtered window moved", [&] { ASSERT_TRUE(fixture_.command("move middle 150 80")); },
       {{160, 90, kRed}, {270, 170, kGrey}, {740, 470, kDesktop}}},
      {"the filtered window hidden", [&] { ASSERT_TRUE(fixture_.command("unmap middle")); },
       {{270, 170, kGrey}, {400, 250, kYellow}}},
      {"it is shown again", [&] { ASSERT_TRUE(fixture_.command("map middle")); },
       {{270, 170, kGrey}, {400, 250, kYellow}, {160, 90, kRed}}},
      {"a window under it grows over the whole place", [&] {
         ASSERT_TRUE(under.command("move p 100 50"));
         ASSERT_TRUE(under.command("resize p 800 500"));
       },
       {{160, 90, kYellow}, {700, 450, kYellow}, {745, 475, kYellow}}},
  };
  MagnifierCapturer c(&observer_, false);
  for (const Case& step : cases) {
    SCOPED_TRACE(step.name);
    step.change();
    qev::win32::x11::sync();
    ASSERT_EQ(c.capture(frame_, area, 1, list), KM_OK);
    RECT hole{};
    std::vector<Rect> skip;
    if (IsWindowVisible(middle) && GetWindowRect(middle, &hole)) skip.push_back(Rect{hole.left, hole.top, hole.right, hole.bottom});
    EXPECT_TRUE(painter.shows(frame_, Rect{area.left, area.top, area.right, area.bottom}, skip));
    for (auto [x, y, want] : step.shows) EXPECT_EQ(bgraAt(frame_, x, y), want) << x << "," << y;
    const std::vector<uint32_t> afresh = composedAfresh(area, middle);
    ASSERT_EQ(afresh.size(), static_cast<std::size_t>(frame_.width()) * frame_.height());
    int differ = 0;
    for (int y = 0; y < frame_.height(); ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(
          frame_.pixels() + static_cast<std::size_t>(frame_.height() - 1 - y) * frame_.format().stride[0]);
      for (int x = 0; x < frame_.width(); ++x)
        differ += ((row[x] ^ afresh[static_cast<std::size_t>(y) * frame_.width() + x]) & 0xFFFFFFu) != 0;
    }
    EXPECT_EQ(differ, 0) << "pixels unlike a rendering composed afresh";
  }
}

}  // namespace
}  // namespace jix::testing

namespace jix::testing {
namespace {

// The helper program with its input and output.
struct Helper {
  explicit Helper(const std::string& program) {
    qev::testsupport::PipedChild child;
    if (!qev::testsupport::spawnPiped({program}, child)) return;
    pid = child.pid;
    toChild = child.toChild;
    fromChild = fdopen(child.fromChild, "r");
  }
  ~Helper() { quit(); }
  std::string line() {
    char buf[256] = {};
    return fromChild != nullptr && std::fgets(buf, sizeof buf, fromChild) != nullptr ? buf : "";
  }
  void quit() {
    if (pid <= 0) return;
    if (write(toChild, "quit\n", 5) != 5) kill(pid, SIGKILL);
    close(toChild);
    int status = 0;
    waitpid(pid, &status, 0);
    if (fromChild != nullptr) fclose(fromChild);
    fromChild = nullptr;
    pid = -1;
  }
  pid_t pid = -1;
  int toChild = -1;
  FILE* fromChild = nullptr;
};

// The shared-memory picture of a window that process pid published.
std::string segmentOf(pid_t pid, HWND w) {
  const char* ns = std::getenv("QEV_WIN32_NAMESPACE");
  char name[32];
  std::snprintf(name, sizeof name, "%d.%x", static_cast<int>(pid), static_cast<unsigned>(reinterpret_cast<uintptr_t>(w)));
  return "/dev/shm/" + (ns != nullptr && *ns ? std::string(ns) : "qev-w32-" + std::to_string(getuid())) + ".win." + name;
}

// Another process's magnifier host window, captured here by its handle.
TEST_F(MagCapturerTest, HostWindowOfAnotherProcess) {
  Helper helper(std::string(QEV_BIN_DIR) + "/jix_mag_host_helper");
  const std::string first = helper.line();
  unsigned long value = 0;
  ASSERT_EQ(std::sscanf(first.c_str(), "host %lx", &value), 1) << first;
  const auto host = reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
  HWND mine = window({0, 0, 10, 10}, kGreen);
  EXPECT_NE(mine, host) << "handles are unique among the user's processes";
  ASSERT_TRUE(IsWindow(host));
  RECT r{};
  ASSERT_TRUE(GetWindowRect(host, &r));
  EXPECT_EQ(r.right - r.left, 320);
  EXPECT_EQ(r.bottom - r.top, 240);

  PwndCapturer pwnd;
  pwnd.setCaptureWindow(host);
  ASSERT_TRUE(pwnd.prepare());
  ASSERT_EQ(pwnd.captureScreen(frame_), 0);
  ASSERT_EQ(frame_.format().type, 8);
  EXPECT_TRUE(nearLuma(lumaAt(frame_, 10, 10), kRed));
  EXPECT_TRUE(nearLuma(lumaAt(frame_, 300, 230), kBlue));

  ::WindowCapturer velt;
  ASSERT_TRUE(velt.init(static_cast<uint32_t>(value), 2)) << "the window-capture library takes it";
  ASSERT_EQ(velt.capture(frame_), 0);
  ASSERT_EQ(frame_.format().type, 4);
  EXPECT_EQ(bgraAt(frame_, 10, 10), kRed);
  EXPECT_EQ(bgraAt(frame_, 300, 230), kBlue);

  // A segment others could read is not trusted.
  const pid_t owner = helper.pid;
  ASSERT_EQ(chmod(segmentOf(owner, host).c_str(), 0640), 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateCompatibleBitmap(dc, 320, 240);
  HGDIOBJ old = SelectObject(dc, bm);
  EXPECT_FALSE(PrintWindow(host, dc, PW_RENDERFULLCONTENT));
  SelectObject(dc, old);
  DeleteObject(bm);
  DeleteDC(dc);

  helper.quit();
  EXPECT_FALSE(IsWindow(host)) << "withdrawn when its process ended";
  EXPECT_NE(access(segmentOf(owner, host).c_str(), F_OK), 0) << "its segment removed";
}

// A process that was killed could not withdraw its window: the next window another process
// publishes frees the entry and removes the picture.
TEST_F(MagCapturerTest, AKilledProcesssPictureGoesAtTheNextPublication) {
  Helper helper(std::string(QEV_BIN_DIR) + "/jix_mag_host_helper");
  unsigned long value = 0;
  const std::string first = helper.line();
  ASSERT_EQ(std::sscanf(first.c_str(), "host %lx", &value), 1) << first;
  const auto host = reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
  const pid_t owner = helper.pid;
  ASSERT_EQ(kill(helper.pid, SIGKILL), 0);
  waitpid(helper.pid, nullptr, 0);
  helper.pid = -1;  // nothing to tell it any more
  close(helper.toChild);
  fclose(helper.fromChild);
  helper.fromChild = nullptr;
  EXPECT_FALSE(IsWindow(host));
  EXPECT_EQ(access(segmentOf(owner, host).c_str(), F_OK), 0) << "left behind by the killed process";
  HWND mine = window({0, 0, 20, 20}, kGreen);
  const std::vector<uint32_t> px(20 * 20, kGreen);
  ASSERT_TRUE(qev::win32::surface::set(mine, 20, 20, px.data(), 20));
  EXPECT_NE(access(segmentOf(owner, host).c_str(), F_OK), 0);
}

}  // namespace
}  // namespace jix::testing
