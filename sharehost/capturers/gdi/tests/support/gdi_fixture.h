// The in-memory desktop for the GDI capturer tests: one or more monitors, windows of known
// colours or gradients, the manual clock and the log.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jix/capture_options.h"
#include "jix/host_helpers.h"
#include "jix/monitor_manager.h"
#include "jix/screen_frame.h"
#include "jix/win_sys_api.h"
#include "log_capture.h"
#include "win32/clock.h"
#include "win32/gdi_test.h"
#include "win32/system_test.h"
#include "win32/user_test.h"
#include "win32/wic_test.h"

namespace jix::testing {

namespace desktop = qev::win32::desktop;
namespace gdi = qev::win32::gdi;
namespace clk = qev::win32::clock;

constexpr uint32_t kDesktop = 0x004080;  // the stand-in's desktop colour, 0xRRGGBB
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;

inline COLORREF colorRef(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

inline desktop::Monitor monitor(RECT r, const wchar_t* device, bool primary, RECT physical = {}) {
  desktop::Monitor m;
  m.rcMonitor = m.rcWork = r;
  m.primary = primary;
  m.device = device;
  m.physical = physical;
  return m;
}

// 0xRRGGBB at (x, y) of a four-byte frame, y counted from the top whatever the row order.
inline uint32_t bgraAt(const ScreenFrame& f, int x, int y, bool topDown = false) {
  const int row = topDown ? y : f.height() - 1 - y;
  const uint8_t* p = f.pixels() + static_cast<std::size_t>(row) * f.format().stride[0] + static_cast<std::size_t>(x) * 4;
  return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

// Colours equal within the rounding of scaling filters (3 per channel).
inline ::testing::AssertionResult nearColor(uint32_t got, uint32_t want) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
    if (a - b > 3 || b - a > 3)
      return ::testing::AssertionFailure() << std::hex << "0x" << got << " is not near 0x" << want;
  }
  return ::testing::AssertionSuccess();
}

// The BT.601 studio-range luma libyuv writes for 0xRRGGBB.
inline int lumaOf(uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return (66 * r + 129 * g + 25 * b + 0x1080) >> 8;
}

class GdiDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAll();
    setMonitors({monitor({0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", true)});
  }
  void TearDown() override {
    destroyWindows();
    resetAll();
  }
  void resetAll() {
    desktop::reset();
    gdi::reset();
    qev::win32::com::failCreateInstance(S_OK);
    qev::win32::os::reset();
    jix::testing::resetMonitorManager();
    SetProcessDpiAwareness(PROCESS_DPI_UNAWARE);
    jix::testing::resetDpiAwarenessCache();
    jix::testing::resetWindowsVersionCache();
    jix::uninitWinSysApi();
    jix::initWinSysApi();
    auto& o = GlobalCaptureOptions::instance();
    o.singleWindowMode = false;
    o.pwndDownScaling = true;
  }
  void setMonitors(std::vector<desktop::Monitor> set) {
    desktop::setMonitors(std::move(set));
    clk::advanceMs(100);
    auto& mm = MonitorManager::instance();
    mm.forceUpdate = true;
    mm.update();
    ids_.clear();
    for (const auto& m : mm.getMonitors()) ids_.push_back(m.displayId);
  }
  // A visible top-level window of one colour (or a painter), on top of the z-order.
  HWND window(RECT r, uint32_t rgb, DWORD exStyle = 0) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QevGdiTestWindow";
    RegisterClassW(&wc);
    HWND h = CreateWindowExW(exStyle, L"QevGdiTestWindow", L"", WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    gdi::setWindowColor(h, colorRef(rgb));
    windows_.push_back(h);
    return h;
  }
  void destroyWindows() {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) DestroyWindow(*it);
    windows_.clear();
    desktop::pumpPending();
  }

  clk::ManualScope clock_;
  LogCapture log_;
  std::vector<int32_t> ids_;
  std::vector<HWND> windows_;
};

}  // namespace jix::testing
