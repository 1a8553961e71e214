#include "helpers/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "win32/user_test.h"

namespace {

namespace desk = qev::win32::desktop;

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class WindowHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desk::reset();
    desk::Monitor left, right;
    left.rcMonitor = {0, 0, 1920, 1080};
    left.rcWork = {0, 0, 1920, 1040};
    left.primary = true;
    right.rcMonitor = {1920, 0, 3200, 1024};
    right.rcWork = {1920, 0, 3200, 984};
    desk::setMonitors({left, right});
  }
  void TearDown() override {
    for (HWND h : windows)
      if (IsWindow(h)) DestroyWindow(h);
    desk::reset();
  }
  HWND MakeWindow(int x, int y, int w, int h) {
    static bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = L"SdkfTestWindow";
      return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    HWND hwnd = CreateWindowExW(0, L"SdkfTestWindow", L"t", WS_POPUP | WS_VISIBLE, x, y, w, h,
                                nullptr, nullptr, nullptr, nullptr);
    windows.push_back(hwnd);
    return hwnd;
  }
  std::vector<HWND> windows;
};

TEST_F(WindowHelpersTest, MonitorQueries) {
  EXPECT_TRUE(IsMultiMonitor());
  EXPECT_EQ(GetMonitorList().size(), 2u);
  EXPECT_TRUE(Same(GetMonitorWorkAreaAtPoint(1919, 0), {0, 0, 1920, 1040}));
  EXPECT_TRUE(Same(GetMonitorWorkAreaAtPoint(1920, 0), {1920, 0, 3200, 984}));
  EXPECT_TRUE(Same(GetMonitorWorkAreaAtPoint(3200, 10), {0, 0, 0, 0}));  // right edge exclusive
  EXPECT_TRUE(Same(GetMonitorWorkAreaAtPoint(-1, 10), {0, 0, 0, 0}));
  RECT rc{1, 2, 3, 4};
  GetPrimaryMonitorRect(rc);
  EXPECT_TRUE(Same(rc, {0, 0, 1920, 1080}));
  ASSERT_TRUE(GetSecondaryMonitorRect(rc));
  EXPECT_TRUE(Same(rc, {1920, 0, 3200, 1024}));

  HWND w = MakeWindow(2000, 100, 400, 300);
  EXPECT_TRUE(Same(GetMonitorRectOfWindow(w, true), {1920, 0, 3200, 984}));
  CenterWindowOnMonitor(w, 0);
  RECT wr{};
  GetWindowRect(w, &wr);
  EXPECT_TRUE(Same(wr, {1920 + 440, 0, 1920 + 840, 300}));
  CenterWindowOnMonitorDefault(w);
  GetWindowRect(w, &wr);
  EXPECT_TRUE(Same(wr, {2360, 342, 2760, 642}));
}

TEST_F(WindowHelpersTest, ClampRectToBoundsTable) {
  struct Case {
    RECT in, out;
  };
  const Case cases[] = {
      {{10, 10, 110, 60}, {10, 10, 110, 60}},      // inside: unchanged
      {{-50, 10, 50, 60}, {0, 10, 100, 60}},       // left edge
      {{950, 10, 1050, 60}, {900, 10, 1000, 60}},  // right edge
      {{10, -5, 110, 45}, {10, 0, 110, 50}},       // top
      {{10, 480, 110, 530}, {10, 450, 110, 500}},  // bottom
      {{-10, 0, 1190, 50}, {-200, 0, 1000, 50}},   // wider than the bounds: right alignment wins
  };
  for (const Case& c : cases) {
    RECT rc = c.in;
    ClampRectToBounds(0, 0, 1000, 500, rc);
    EXPECT_TRUE(Same(rc, c.out)) << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom;
  }
}

TEST_F(WindowHelpersTest, TooltipPositionFlipsAtWorkAreaEdges) {
  const int cx = GetSystemMetrics(SM_CXCURSOR) * 2 / 3, cy = GetSystemMetrics(SM_CYCURSOR) * 2 / 3;
  struct Case {
    POINT cursor;
    RECT expected;
  };
  const Case cases[] = {
      {{100, 100}, {100 + cx, 100 + cy, 100 + cx + 200, 100 + cy + 50}},
      {{1900, 100}, {1720, 100 + cy, 1920, 100 + cy + 50}},   // right edge of the left monitor
      {{100, 1030}, {100 + cx, 980, 100 + cx + 200, 1030}},  // bottom: above the cursor
  };
  for (const Case& c : cases) {
    desk::injectMouseMove(c.cursor);
    RECT rc = CalcTooltipPosAtCursor(200, 50);
    EXPECT_TRUE(Same(rc, c.expected)) << c.cursor.x << "," << c.cursor.y << " -> " << rc.left
                                      << "," << rc.top;
  }
}

TEST_F(WindowHelpersTest, CenteringAndCoordinates) {
  HWND ref = MakeWindow(100, 100, 800, 600);
  HWND w = MakeWindow(0, 0, 200, 100);
  CenterWindowOnWindow(w, ref);
  RECT wr{};
  GetWindowRect(w, &wr);
  EXPECT_TRUE(Same(wr, {400, 350, 600, 450}));
  CenterWindowOnWindowWithSize(w, ref, 400, 200);
  GetWindowRect(w, &wr);
  EXPECT_TRUE(Same(wr, {300, 300, 700, 500}));
  CenterWindowOnWindow(w, nullptr);  // nothing
  GetWindowRect(w, &wr);
  EXPECT_TRUE(Same(wr, {300, 300, 700, 500}));
  RECT rc{10, 20, 30, 40};
  OffsetRectByWindow(ref, rc);
  EXPECT_TRUE(Same(rc, {110, 120, 130, 140}));
}

TEST_F(WindowHelpersTest, ShouldCloseOnKillFocusBranches) {
  HWND popup = MakeWindow(100, 100, 300, 200);
  HWND mine = MakeWindow(600, 100, 300, 200);
  EXPECT_FALSE(ShouldCloseOnKillFocus(popup, popup));
  EXPECT_TRUE(ShouldCloseOnKillFocus(mine, popup));  // the calling thread's own window

  // A (hidden) window of another thread of this process, alive until the end of the test.
  std::atomic<HWND> other{nullptr};
  std::atomic<bool> done{false};
  std::thread t([&] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"SdkfOtherThread";
    RegisterClassExW(&wc);
    HWND h = CreateWindowExW(0, L"SdkfOtherThread", L"o", WS_POPUP, 1000, 100, 200, 200, nullptr,
                             nullptr, nullptr, nullptr);
    other = h;
    while (!done) {
      desk::pumpPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    DestroyWindow(h);
  });
  while (!other) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_NE(other, nullptr);
  // Button down over the pop-up: keep it; elsewhere: close.
  desk::injectMouseButton(desk::MouseButton::Left, true, {150, 150});
  EXPECT_FALSE(ShouldCloseOnKillFocus(other, popup));
  desk::injectMouseMove({1500, 900});
  EXPECT_TRUE(ShouldCloseOnKillFocus(other, popup));
  desk::injectMouseButton(desk::MouseButton::Left, false, {1500, 900});
  // No button down: the pop-up takes the focus back and stays.
  EXPECT_FALSE(ShouldCloseOnKillFocus(other, popup));
  EXPECT_FALSE(desk::debugOutput().empty());
  done = true;
  t.join();
}

TEST_F(WindowHelpersTest, MostVisibleCandidateAndPopupSides) {
  struct Case {
    const char* what;
    std::vector<RECT> candidates;
    RECT expected;
  };
  const Case cases[] = {
      {"first fully inside wins", {{10, 10, 100, 100}, {20, 20, 50, 50}}, {10, 10, 100, 100}},
      {"more corners wins", {{1800, 1000, 2000, 1100}, {1800, 900, 1900, 1050}}, {1800, 900, 1900, 1050}},
      {"tie keeps the earlier", {{-50, 10, 50, 100}, {-50, 20, 50, 110}}, {-50, 10, 50, 100}},
      {"across two monitors counts both", {{1800, 10, 2000, 100}}, {1800, 10, 2000, 100}},
      {"nowhere", {{5000, 5000, 5100, 5100}}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_TRUE(Same(ChooseMostVisibleRect(c.candidates), c.expected)) << c.what;
  // Near the bottom the pop-up goes above its anchor; elsewhere below it.
  HWND low = MakeWindow(100, 980, 200, 40);
  HWND high = MakeWindow(100, 100, 200, 40);
  RECT rc{};
  ASSERT_TRUE(PlacePopupBesideWindow(low, 5, 300, 200, rc));
  EXPECT_TRUE(Same(rc, {105, 780, 405, 980}));
  ASSERT_TRUE(PlacePopupBesideWindow(high, 5, 300, 200, rc));
  EXPECT_TRUE(Same(rc, {105, 140, 405, 340}));
  EXPECT_FALSE(PlacePopupBesideWindow(nullptr, 0, 1, 1, rc));
  HWND popup = MakeWindow(0, 0, 300, 200);
  ASSERT_TRUE(PositionPopupBesideWindow(low, popup, 5));
  RECT pr{};
  GetWindowRect(popup, &pr);
  EXPECT_TRUE(Same(pr, {105, 780, 405, 980}));
  EXPECT_FALSE(IsWindowVisible(popup));
  EXPECT_TRUE(GetWindowLongW(popup, GWL_EXSTYLE) & WS_EX_TOPMOST);
  SetWindowTopmost(popup, false);
  EXPECT_FALSE(GetWindowLongW(popup, GWL_EXSTYLE) & WS_EX_TOPMOST);
  SetWindowTopmost(popup, true);
  EXPECT_TRUE(GetWindowLongW(popup, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(GetMonitorCount(), 2);
}

TEST_F(WindowHelpersTest, ForegroundCursorAndResize) {
  HWND w = MakeWindow(100, 100, 400, 300);
  desk::injectMouseMove({150, 150});
  EXPECT_TRUE(IsCursorInWindow(w));
  desk::injectMouseMove({500, 150});  // right edge excluded
  EXPECT_FALSE(IsCursorInWindow(w));
  EXPECT_FALSE(IsCursorInWindow(nullptr));
  ResizeWindowKeepingCentre(w, 200, 100);
  RECT r{};
  GetWindowRect(w, &r);
  EXPECT_TRUE(Same(r, {200, 200, 400, 300}));
  // A child window and a hidden window are never brought forward.
  HWND other = MakeWindow(700, 100, 100, 100);
  HWND hidden = CreateWindowExW(0, L"SdkfTestWindow", L"h", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  windows.push_back(hidden);
  HWND child = CreateWindowExW(0, L"SdkfTestWindow", L"c", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, other, nullptr, nullptr, nullptr);
  ForceForegroundWindow(other, false);
  ASSERT_EQ(GetForegroundWindow(), other);
  ForceForegroundWindow(hidden, false);
  ForceForegroundWindow(child, true);
  EXPECT_EQ(GetForegroundWindow(), other);
  ForceForegroundWindow(w, false);
  EXPECT_EQ(GetForegroundWindow(), w);
  RECT c{150, 150, 160, 170};
  ScreenRectToClient(w, c);
  EXPECT_EQ(c.right - c.left, 10);
  EXPECT_EQ(c.bottom - c.top, 20);
}

TEST_F(WindowHelpersTest, CenterOnMonitorModes) {
  HWND w = MakeWindow(2000, 100, 200, 100);  // on the right monitor
  const std::pair<int, RECT> cases[] = {
      {1, {2460, 442, 2660, 542}}, {0, {2460, 0, 2660, 100}}, {2, {0, 0, 200, 100}}};
  for (auto& [mode, expected] : cases) {
    CenterWindowOnMonitor(w, mode);
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_TRUE(Same(r, expected)) << mode << ": " << r.left << "," << r.top;
    SetWindowPos(w, nullptr, 2000, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
}

TEST_F(WindowHelpersTest, InputMethodBitsOfTheFocusWindow) {
  HWND w = MakeWindow(100, 100, 200, 100);
  SetFocus(w);
  ASSERT_EQ(GetFocus(), w);
  HIMC imc = ImmGetContext(w);
  ASSERT_NE(imc, nullptr);
  ImmSetConversionStatus(imc, IME_CMODE_NATIVE, 0x8);
  struct Step {
    void (*call)();
    DWORD conversion, sentence;
  };
  const Step steps[] = {
      {ShowImeSoftKeyboard, 0x81, 0x8},
      {HideImeSoftKeyboard, 0x01, 0x8},
      {SetImeNativeSymbolMode, 0x401, 0},
      {ShowImeSoftKeyboard, 0x481, 0},
      {ResetImeConversionMode, 0, 0},
  };
  for (const Step& s : steps) {
    s.call();
    DWORD c = 99, m = 99;
    ASSERT_TRUE(ImmGetConversionStatus(imc, &c, &m));
    EXPECT_EQ(c, s.conversion);
    EXPECT_EQ(m, s.sentence);
  }
  // Another window's context is its own.
  HWND other = MakeWindow(400, 100, 50, 50);
  DWORD c = 99;
  ImmGetConversionStatus(ImmGetContext(other), &c, nullptr);
  EXPECT_EQ(c, 0u);
  EXPECT_EQ(ImmGetContext(nullptr), nullptr);
  ImmReleaseContext(w, imc);
}

}  // namespace
