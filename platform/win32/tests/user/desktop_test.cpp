// Monitors and DPI, input injection, focus and activation, capture, mouse tracking, clipboard and
// the recorders.
#include "recorder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qev::win32::testing {
namespace {

using desktop::Monitor;
using desktop::MouseButton;

class DesktopTest : public UserTest {
 protected:
  void TearDown() override {
    UserTest::TearDown();
    desktop::reset();
  }
  // Geometry first: most of these tests place windows on particular monitors.
  HWND Make(DWORD style, RECT r, HWND parent = nullptr, UINT classStyle = 0, DWORD ex = 0) {
    return UserTest::Make(style, parent, r, ex, classStyle);
  }
  clock::ManualScope clock_;
};

Monitor Mon(RECT r, RECT work, UINT dpi, bool primary) {
  Monitor m;
  m.rcMonitor = r;
  m.rcWork = work;
  m.dpi = dpi;
  m.primary = primary;
  return m;
}

// Two monitors: a 1920x1080 primary at 96 DPI and a 2560x1440 one to its right at 144 DPI.
void TwoMonitors() {
  desktop::setMonitors({Mon({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true),
                        Mon({1920, 0, 4480, 1440}, {1920, 0, 4480, 1400}, 144, false)});
}

TEST_F(DesktopTest, DefaultIsOne1920x1080MonitorAt96Dpi) {
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.bottom, 1040);
  EXPECT_EQ(GetDpiForSystem(), 96u);
}

struct PointCase {
  const char* name;
  POINT pt;
  DWORD flags;
  int monitor;  // index into the two-monitor set, -1: null
};

class MonitorFromPointTest : public DesktopTest, public ::testing::WithParamInterface<PointCase> {};

TEST_P(MonitorFromPointTest, PicksTheMonitor) {
  TwoMonitors();
  HMONITOR want[2] = {MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONULL), MonitorFromPoint({2000, 0}, MONITOR_DEFAULTTONULL)};
  ASSERT_NE(want[0], want[1]);
  HMONITOR got = MonitorFromPoint(GetParam().pt, GetParam().flags);
  EXPECT_EQ(got, GetParam().monitor < 0 ? nullptr : want[GetParam().monitor]);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MonitorFromPointTest,
    ::testing::Values(PointCase{"OnPrimary", {100, 100}, MONITOR_DEFAULTTONULL, 0},
                      PointCase{"OnSecond", {4000, 1300}, MONITOR_DEFAULTTONULL, 1},
                      PointCase{"RightEdgeIsExclusive", {1920, 10}, MONITOR_DEFAULTTONULL, 1},
                      PointCase{"BelowPrimaryNull", {100, 1200}, MONITOR_DEFAULTTONULL, -1},
                      PointCase{"BelowPrimaryNearest", {100, 1200}, MONITOR_DEFAULTTONEAREST, 0},
                      PointCase{"FarRightNearest", {9000, 100}, MONITOR_DEFAULTTONEAREST, 1},
                      PointCase{"FarRightPrimary", {9000, 100}, MONITOR_DEFAULTTOPRIMARY, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopTest, MonitorInfoDpiAndWindowPlacementAcrossMonitors) {
  TwoMonitors();
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 4480);
  HWND h = Make(WS_POPUP, {2000, 100, 2400, 400});
  HMONITOR m = MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST);
  MONITORINFOEXW mi{};
  mi.cbSize = sizeof mi;
  ASSERT_TRUE(GetMonitorInfoW(m, &mi));
  EXPECT_EQ(mi.rcMonitor.left, 1920);
  EXPECT_EQ(mi.rcWork.bottom, 1400);
  EXPECT_EQ(mi.dwFlags, 0u);
  EXPECT_STREQ(mi.szDevice, L"\\\\.\\DISPLAY2");
  UINT x = 0, y = 0;
  EXPECT_EQ(GetDpiForMonitor(m, MDT_EFFECTIVE_DPI, &x, &y), S_OK);
  EXPECT_EQ(x, 144u);
  EXPECT_EQ(GetDpiForWindow(h), 144u);
  // Mostly on the primary: the largest overlap wins.
  RECT r{1800, 0, 2000, 100};
  EXPECT_EQ(MonitorFromRect(&r, MONITOR_DEFAULTTONULL), MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONULL));
  std::vector<RECT> seen;
  EnumDisplayMonitors(nullptr, nullptr, [](HMONITOR, HDC, RECT* rc, LPARAM l) {
    reinterpret_cast<std::vector<RECT>*>(l)->push_back(*rc);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&seen));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].left, 0);  // primary first
  EXPECT_EQ(seen[1].left, 1920);
  EXPECT_EQ(GetDpiForMonitor(nullptr, MDT_EFFECTIVE_DPI, &x, &y), E_INVALIDARG);
}

TEST_F(DesktopTest, ChangingTheSetPostsTheMessagesWindowsWould) {
  HWND onSecond = Make(WS_POPUP, {2000, 100, 2400, 400});
  HWND onPrimary = Make(WS_POPUP, {100, 100, 500, 400});
  TwoMonitors();  // a second monitor appears
  desktop::pumpPending();
  Recorder::get().Take();
  // The second monitor goes to 192 DPI: only the window on it hears WM_DPICHANGED.
  desktop::setMonitors({Mon({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true),
                        Mon({1920, 0, 4480, 1440}, {1920, 0, 4480, 1400}, 192, false)});
  desktop::pumpPending();
  std::vector<Seen> dpi;
  for (auto& s : Recorder::get().Take())
    if (s.msg == WM_DPICHANGED || s.msg == WM_DISPLAYCHANGE) dpi.push_back(s);
  ASSERT_EQ(dpi.size(), 1u);
  EXPECT_EQ(dpi[0].hwnd, onSecond);
  EXPECT_EQ(LOWORD(dpi[0].wParam), 192);
  auto* suggested = reinterpret_cast<RECT*>(dpi[0].lParam);
  EXPECT_EQ(suggested->right - suggested->left, 400 * 192 / 144);
  EXPECT_NE(onPrimary, nullptr);
}

TEST_F(DesktopTest, DisplayAndDeviceChangeReachEveryTopLevelWindow) {
  HWND a = Make(WS_POPUP, {0, 0, 100, 100});
  HWND b = Make(WS_POPUP, {200, 0, 300, 100});
  desktop::pumpPending();
  Recorder::get().Take();
  TwoMonitors();
  desktop::pumpPending();
  auto seen = Recorder::get().Take();
  for (HWND h : {a, b}) {
    auto count = [&](UINT msg) {
      return std::count_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.hwnd == h && s.msg == msg; });
    };
    EXPECT_EQ(count(WM_DISPLAYCHANGE), 1);
    EXPECT_EQ(count(WM_DEVICECHANGE), 1);
    EXPECT_EQ(count(WM_DPICHANGED), 0);
  }
}

// Mouse input reaches the window under the point, with client coordinates.
TEST_F(DesktopTest, InjectedClickReachesTheWindowUnderThePoint) {
  HWND back = Make(WS_POPUP | WS_VISIBLE, {0, 0, 800, 600});
  HWND front = Make(WS_POPUP | WS_VISIBLE, {100, 100, 300, 300});
  HWND child = Make(WS_CHILD | WS_VISIBLE, {20, 30, 120, 130}, front);
  desktop::pumpPending();
  Recorder::get().Take();
  desktop::injectClick(MouseButton::Left, {150, 170});  // inside the child at (30, 40)
  desktop::injectClick(MouseButton::Left, {500, 500});  // only the back window
  desktop::pumpPending();
  std::vector<std::tuple<HWND, UINT, int, int>> got;
  for (auto& s : Recorder::get().Take())
    if (s.msg == WM_LBUTTONDOWN || s.msg == WM_LBUTTONUP)
      got.emplace_back(s.hwnd, s.msg, GET_X_LPARAM(s.lParam), GET_Y_LPARAM(s.lParam));
  std::vector<std::tuple<HWND, UINT, int, int>> want = {{child, WM_LBUTTONDOWN, 30, 40},
                                                        {child, WM_LBUTTONUP, 30, 40},
                                                        {back, WM_LBUTTONDOWN, 500, 500},
                                                        {back, WM_LBUTTONUP, 500, 500}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(GetActiveWindow(), back);  // clicking activates the top-level window
  POINT p;
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 500);
}

TEST_F(DesktopTest, DoubleClickNeedsTheClassStyleAndTheTime) {
  HWND plain = Make(WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
  HWND dbl = Make(WS_POPUP | WS_VISIBLE, {200, 0, 300, 100}, nullptr, CS_DBLCLKS);
  desktop::pumpPending();
  Recorder::get().Take();
  desktop::injectClick(MouseButton::Left, {10, 10});
  desktop::injectClick(MouseButton::Left, {10, 10});
  desktop::injectClick(MouseButton::Left, {210, 10});
  desktop::injectClick(MouseButton::Left, {210, 10});
  clock::advanceMs(600);
  desktop::injectClick(MouseButton::Left, {210, 10});
  desktop::pumpPending();
  std::vector<std::pair<HWND, UINT>> downs;
  for (auto& s : Recorder::get().Take())
    if (s.msg == WM_LBUTTONDOWN || s.msg == WM_LBUTTONDBLCLK) downs.push_back({s.hwnd, s.msg});
  std::vector<std::pair<HWND, UINT>> want = {{plain, WM_LBUTTONDOWN}, {plain, WM_LBUTTONDOWN}, {dbl, WM_LBUTTONDOWN},
                                             {dbl, WM_LBUTTONDBLCLK}, {dbl, WM_LBUTTONDOWN}};
  EXPECT_EQ(downs, want);
}

TEST_F(DesktopTest, CaptionHitTestGivesNonClientMessages) {
  HWND h = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, {100, 100, 500, 400});
  desktop::pumpPending();
  Recorder::get().Take();
  desktop::injectMouseButton(MouseButton::Left, true, {300, 115});  // in the caption
  desktop::injectMouseButton(MouseButton::Left, false, {300, 115});
  desktop::pumpPending();
  bool sawNc = false;
  for (auto& s : Recorder::get().Take())
    if (s.msg == WM_NCLBUTTONDOWN) {
      sawNc = true;
      EXPECT_EQ(s.hwnd, h);
      EXPECT_EQ(s.wParam, static_cast<WPARAM>(HTCAPTION));
      EXPECT_EQ(GET_X_LPARAM(s.lParam), 300);  // screen coordinates
    }
  EXPECT_TRUE(sawNc);
}

TEST_F(DesktopTest, CaptureRoutesMouseInputOutsideTheWindow) {
  HWND a = Make(WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
  HWND b = Make(WS_POPUP | WS_VISIBLE, {200, 0, 300, 100});
  desktop::pumpPending();
  SetCapture(a);
  Recorder::get().Take();
  desktop::injectMouseMove({250, 50});
  desktop::pumpPending();
  auto seen = Recorder::get().Take();
  auto move = std::find_if(seen.begin(), seen.end(), [](auto& s) { return s.msg == WM_MOUSEMOVE; });
  ASSERT_NE(move, seen.end());
  EXPECT_EQ(move->hwnd, a);
  EXPECT_EQ(GET_X_LPARAM(move->lParam), 250);
  ReleaseCapture();
  EXPECT_EQ(Recorder::get().TakeOnly({WM_CAPTURECHANGED}), (std::vector<UINT>{WM_CAPTURECHANGED}));
  desktop::injectMouseMove({260, 50});
  desktop::pumpPending();
  seen = Recorder::get().Take();
  move = std::find_if(seen.begin(), seen.end(), [](auto& s) { return s.msg == WM_MOUSEMOVE; });
  ASSERT_NE(move, seen.end());
  EXPECT_EQ(move->hwnd, b);
}

TEST_F(DesktopTest, TrackMouseEventHoverAndLeave) {
  HWND a = Make(WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
  Make(WS_POPUP | WS_VISIBLE, {200, 0, 300, 100});
  desktop::injectMouseMove({50, 50});
  desktop::pumpPending();
  TRACKMOUSEEVENT t{sizeof t, TME_HOVER | TME_LEAVE, a, HOVER_DEFAULT};
  ASSERT_TRUE(TrackMouseEvent(&t));
  Recorder::get().Take();
  clock::advanceMs(399);
  desktop::pumpPending();
  EXPECT_TRUE(Recorder::get().TakeOnly({WM_MOUSEHOVER}).empty());
  clock::advanceMs(1);
  desktop::pumpPending();
  auto seen = Recorder::get().Take();
  auto hover = std::find_if(seen.begin(), seen.end(), [](auto& s) { return s.msg == WM_MOUSEHOVER; });
  ASSERT_NE(hover, seen.end());
  EXPECT_EQ(GET_X_LPARAM(hover->lParam), 50);
  clock::advanceMs(1000);
  desktop::pumpPending();
  EXPECT_TRUE(Recorder::get().TakeOnly({WM_MOUSEHOVER}).empty());  // once per TrackMouseEvent
  desktop::injectMouseMove({250, 50});
  desktop::pumpPending();
  seen = Recorder::get().Take();
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [&](auto& s) { return s.msg == WM_MOUSELEAVE && s.hwnd == a; }), 1);
}

TEST_F(DesktopTest, KeysGoToTheFocusWindowAndTranslateIntoCharacters) {
  HWND top = Make(WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
  HWND edit = Make(WS_CHILD | WS_VISIBLE, {0, 0, 50, 20}, top);
  desktop::pumpPending();
  Recorder::get().Take();
  EXPECT_EQ(SetFocus(edit), top);
  EXPECT_EQ(Recorder::get().TakeOnly({WM_KILLFOCUS, WM_SETFOCUS}), (std::vector<UINT>{WM_KILLFOCUS, WM_SETFOCUS}));
  desktop::injectKey(VK_SHIFT, true);
  desktop::injectKeyPress('A');
  desktop::injectKey(VK_SHIFT, false);
  desktop::injectKeyPress('B');
  desktop::injectText(L"\u4f60");
  desktop::pumpPending();
  std::vector<wchar_t> chars;
  for (auto& s : Recorder::get().Take()) {
    if (s.msg == WM_CHAR) {
      EXPECT_EQ(s.hwnd, edit);
      chars.push_back(static_cast<wchar_t>(s.wParam));
    }
  }
  EXPECT_EQ(chars, (std::vector<wchar_t>{L'A', L'b', L'\u4f60'}));
  EXPECT_FALSE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
  desktop::injectKey(VK_CONTROL, true);
  EXPECT_TRUE(GetAsyncKeyState(VK_CONTROL) & 0x8000);
  EXPECT_FALSE(GetKeyState(VK_CONTROL) & 0x8000);  // not until the thread retrieves the key
  desktop::pumpPending();
  EXPECT_TRUE(GetKeyState(VK_CONTROL) & 0x8000);
  desktop::injectKey(VK_CONTROL, false);
  desktop::pumpPending();
}

TEST_F(DesktopTest, WheelGoesToTheWindowUnderTheCursorInScreenCoordinates) {
  HWND a = Make(WS_POPUP | WS_VISIBLE, {100, 100, 200, 200});
  desktop::pumpPending();
  Recorder::get().Take();
  desktop::injectMouseWheel({150, 160}, -WHEEL_DELTA);
  desktop::pumpPending();
  auto seen = Recorder::get().Take();
  auto w = std::find_if(seen.begin(), seen.end(), [](auto& s) { return s.msg == WM_MOUSEWHEEL; });
  ASSERT_NE(w, seen.end());
  EXPECT_EQ(w->hwnd, a);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(w->wParam), -WHEEL_DELTA);
  EXPECT_EQ(GET_X_LPARAM(w->lParam), 150);
}

TEST_F(DesktopTest, ActivationMessagesBetweenTwoWindows) {
  HWND a = Make(WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
  HWND b = Make(WS_POPUP | WS_VISIBLE, {200, 0, 300, 100});
  EXPECT_EQ(GetForegroundWindow(), b);
  Recorder::get().Take();
  ASSERT_TRUE(SetForegroundWindow(a));
  std::vector<std::pair<HWND, UINT>> seq;
  for (auto& s : Recorder::get().Take())
    if (s.msg == WM_ACTIVATE || s.msg == WM_KILLFOCUS || s.msg == WM_SETFOCUS) seq.push_back({s.hwnd, s.msg});
  std::vector<std::pair<HWND, UINT>> want = {{b, WM_ACTIVATE}, {b, WM_KILLFOCUS}, {a, WM_ACTIVATE}, {a, WM_SETFOCUS}};
  EXPECT_EQ(seq, want);
  EXPECT_EQ(GetTopWindow(nullptr), a);
}

TEST_F(DesktopTest, ClipboardTextAndRecorders) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  const wchar_t text[] = L"meeting \u4f1a\u8bae";
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
  std::memcpy(GlobalLock(mem), text, sizeof text);
  GlobalUnlock(mem);
  EXPECT_NE(SetClipboardData(CF_UNICODETEXT, mem), nullptr);
  CloseClipboard();
  EXPECT_EQ(desktop::clipboardText(), text);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(OpenClipboard(nullptr));
  auto* back = static_cast<const wchar_t*>(GlobalLock(GetClipboardData(CF_UNICODETEXT)));
  EXPECT_STREQ(back, text);
  CloseClipboard();
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);  // closed
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  MessageBeep(MB_ICONWARNING);
  OutputDebugStringA("ERROR\n");
  desktop::setMessageBoxAnswer(IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, L"load failed", L"Duilib", MB_OK), IDNO);
  EXPECT_EQ(desktop::beeps(), (std::vector<UINT>{MB_ICONWARNING}));
  EXPECT_EQ(desktop::debugOutput(), (std::vector<std::string>{"ERROR\n"}));
  ASSERT_EQ(desktop::messageBoxes().size(), 1u);
  EXPECT_EQ(desktop::messageBoxes()[0].caption, L"Duilib");
  SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
  EXPECT_EQ(desktop::executionState(), ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
}

TEST_F(DesktopTest, DebugOutputKeepsTheNewestLines) {
  desktop::reset();
  const std::size_t written = desktop::kDebugOutputKept + 5;
  for (std::size_t i = 0; i < written; ++i) {
    const std::string line = "line " + std::to_string(i) + "\n";
    if (i % 2 == 0) {
      OutputDebugStringA(line.c_str());
    } else {
      OutputDebugStringW(std::wstring(line.begin(), line.end()).c_str());
    }
  }
  const std::vector<std::string> kept = desktop::debugOutput();
  ASSERT_EQ(kept.size(), desktop::kDebugOutputKept);
  EXPECT_EQ(kept.front(), "line 5\n");
  EXPECT_EQ(kept.back(), "line " + std::to_string(written - 1) + "\n");
  desktop::reset();
  EXPECT_TRUE(desktop::debugOutput().empty());
}

}  // namespace
}  // namespace qev::win32::testing
