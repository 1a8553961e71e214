// The hook manager on windows of the Win32 stand-in: overlays follow their targets' moves.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "quira/QuiraHookMgr.h"
#include "win32/gdi_draw.h"

namespace quira {
namespace {

RECT rectOf(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}
bool same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

LRESULT CALLBACK plainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

HWND makeWindow(DWORD style, int x, int y, int w, int h, HWND parent = nullptr) {
  static ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = plainProc;
    wc.lpszClassName = L"QevHookTestWindow";
    return RegisterClassExW(&wc);
  }();
  (void)atom;
  return CreateWindowExW(0, L"QevHookTestWindow", L"", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
}

// The client area of the target in screen coordinates.
RECT clientOnScreen(HWND target) {
  RECT c{};
  GetClientRect(target, &c);
  MapWindowPoints(target, nullptr, reinterpret_cast<POINT*>(&c), 2);
  return c;
}

// A message window whose first move moves the target again, as a later event of the target would
// while the manager waits for the overlay's thread.
HWND g_moveOnce = nullptr;
LRESULT CALLBACK movingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_MOVE && g_moveOnce != nullptr) {
    HWND target = g_moveOnce;
    g_moveOnce = nullptr;
    SetWindowPos(target, nullptr, 700, 500, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return DefWindowProcW(w, m, wp, lp);
}

// A render window whose move, before it takes effect, moves the target again and runs the target's
// event inside the move, as the manager's thread does with events that come while it waits for the
// overlay's thread.
class HookMgrTest;
HookMgrTest* g_reenterOnce = nullptr;
LRESULT CALLBACK reenteringProc(HWND w, UINT m, WPARAM wp, LPARAM lp);

class HookMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target = makeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 400, 300);
    render = makeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    message = makeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  }
  void TearDown() override {
    mgr.removeWindow(target, render);
    for (HWND w : {render, message, target}) DestroyWindow(w);
  }
  void locationChanged(HWND w, LONG object = OBJID_WINDOW) {
    mgr.onLocationChange(nullptr, EVENT_OBJECT_LOCATIONCHANGE, w, object, CHILDID_SELF, 0, 0);
  }

 public:
  void moveTargetAndNotify(int x, int y) {
    SetWindowPos(target, nullptr, x, y, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    locationChanged(target);
  }

 protected:
  QuiraHookMgr mgr;
  HWND target = nullptr, render = nullptr, message = nullptr;
};

TEST_F(HookMgrTest, AMoveOfTheWatchedWindowMovesTheOverlayOntoItsTarget) {
  mgr.addWindow(target, {render, message, target});
  locationChanged(target);  // the first event always moves
  EXPECT_TRUE(same(rectOf(render), clientOnScreen(target)));
  EXPECT_TRUE(same(rectOf(message), clientOnScreen(target)));

  // Unchanged rectangle: nothing moves.
  MoveWindow(render, 5, 5, 20, 20, FALSE);
  locationChanged(target);
  EXPECT_TRUE(same(rectOf(render), RECT{5, 5, 25, 25}));

  SetWindowPos(target, nullptr, 300, 200, 500, 350, SWP_NOZORDER | SWP_NOACTIVATE);
  locationChanged(target);
  EXPECT_TRUE(same(rectOf(render), RECT{300, 200, 800, 550}));

  // Filtered events: a part of the window, a hidden window, an unwatched window.
  MoveWindow(render, 5, 5, 20, 20, FALSE);
  SetWindowPos(target, nullptr, 310, 200, 500, 350, SWP_NOZORDER | SWP_NOACTIVATE);
  locationChanged(target, 1);
  locationChanged(message);
  ShowWindow(target, SW_HIDE);
  locationChanged(target);
  EXPECT_TRUE(same(rectOf(render), RECT{5, 5, 25, 25}));
  ShowWindow(target, SW_SHOWNA);
  locationChanged(target);
  EXPECT_TRUE(same(rectOf(render), RECT{310, 200, 810, 550}));
}

TEST_F(HookMgrTest, TwoOverlaysOnOneTargetFollowItAndRemovingOneKeepsTheOther) {
  HWND render2 = makeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  HWND message2 = makeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  mgr.addWindow(target, {render, message, target});
  mgr.addWindow(target, {render2, message2, target});
  mgr.addWindow(target, {render2, message2, target});  // the same overlay again: replaced
  EXPECT_EQ(mgr.recordsOf(target).size(), 2u);
  locationChanged(target);
  EXPECT_TRUE(same(rectOf(render2), clientOnScreen(target)));
  EXPECT_TRUE(mgr.removeWindow(target, render));
  EXPECT_FALSE(mgr.removeWindow(target, render));
  SetWindowPos(target, nullptr, 50, 60, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
  locationChanged(target);
  EXPECT_TRUE(same(rectOf(render2), RECT{50, 60, 250, 160}));
  EXPECT_TRUE(same(rectOf(message2), RECT{50, 60, 250, 160}));
  EXPECT_FALSE(same(rectOf(render), RECT{50, 60, 250, 160}));
  EXPECT_TRUE(mgr.removeWindow(target, render2));
  EXPECT_FALSE(mgr.removeWindow(message, render));  // never watched
  DestroyWindow(render2);
  DestroyWindow(message2);
}

TEST_F(HookMgrTest, AMoveOfTheTargetDuringTheOverlaysMoveIsNotUndone) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = movingProc;
  wc.lpszClassName = L"QevHookMovingWindow";
  RegisterClassExW(&wc);
  HWND moving = CreateWindowExW(0, L"QevHookMovingWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  mgr.addWindow(target, {render, moving, target});
  g_moveOnce = target;
  locationChanged(target);  // the message window's move moves the target to (700, 500)
  EXPECT_TRUE(same(rectOf(render), RECT{700, 500, 1100, 800})) << "the render window follows the newer place";
  mgr.removeWindow(target, render);
  DestroyWindow(moving);
}

LRESULT CALLBACK reenteringProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_WINDOWPOSCHANGING && g_reenterOnce != nullptr) {
    HookMgrTest* test = g_reenterOnce;
    g_reenterOnce = nullptr;
    test->moveTargetAndNotify(700, 500);
  }
  return DefWindowProcW(w, m, wp, lp);
}

// The event of the target's second move runs inside the render window's move to the first place:
// that move ends last, and the render window still goes where the target is.
TEST_F(HookMgrTest, ATargetEventInsideAnOverlaysMoveIsNotUndoneByIt) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = reenteringProc;
  wc.lpszClassName = L"QevHookReenteringWindow";
  RegisterClassExW(&wc);
  HWND reentering = CreateWindowExW(0, L"QevHookReenteringWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                    nullptr, nullptr, nullptr);
  mgr.addWindow(target, {reentering, message, target});
  g_reenterOnce = this;
  SetWindowPos(target, nullptr, 300, 200, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
  locationChanged(target);
  EXPECT_EQ(g_reenterOnce, nullptr) << "the target moved during the render window's move";
  EXPECT_TRUE(same(rectOf(reentering), RECT{700, 500, 1100, 800})) << "the render window is where the target is";
  EXPECT_TRUE(same(rectOf(message), RECT{700, 500, 1100, 800}));
  mgr.removeWindow(target, reentering);
  DestroyWindow(reentering);
}

TEST_F(HookMgrTest, AChildTargetFollowsItsTopLevelWindow) {
  HWND top = makeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 600, 400);
  HWND child = makeWindow(WS_CHILD | WS_VISIBLE, 20, 30, 200, 100, top);
  mgr.addWindow(top, {render, message, child});
  mgr.addWindow(child, {render, message, child});
  SetWindowPos(top, nullptr, 200, 150, 600, 400, SWP_NOZORDER | SWP_NOACTIVATE);
  locationChanged(top);
  EXPECT_TRUE(same(rectOf(render), RECT{220, 180, 420, 280}));
  SetWindowPos(child, nullptr, 20, 30, 300, 120, SWP_NOZORDER | SWP_NOACTIVATE);
  locationChanged(child);
  EXPECT_TRUE(same(rectOf(render), RECT{220, 180, 520, 300}));
  mgr.removeWindow(top, render);
  mgr.removeWindow(child, render);
  DestroyWindow(top);
}

// The installed hook on its own thread, with the overlay's windows on another message thread.
TEST(HookMgrRoad, TheInstalledHookFollowsMovesMadeAnywhereInTheProcess) {
  QuiraHookMgr& mgr = QuiraHookMgr::instance();
  QuiraMsgThread overlay;
  ASSERT_TRUE(overlay.init());
  HWND target = nullptr, render = nullptr, message = nullptr;
  overlay.invoke([&] {
    target = makeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 400, 300);
    message = makeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    render = makeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  });
  ASSERT_TRUE(mgr.installHooks());
  EXPECT_TRUE(mgr.hooked());
  EXPECT_TRUE(mgr.installHooks()) << "a second install keeps the one hook";
  mgr.addWindow(target, {render, message, target});
  SetWindowPos(target, nullptr, 240, 180, 320, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  // The event reaches the manager's thread; a time-out only bounds a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!same(rectOf(render), RECT{240, 180, 560, 380}) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_TRUE(same(rectOf(render), RECT{240, 180, 560, 380}));
  EXPECT_TRUE(same(rectOf(message), RECT{240, 180, 560, 380}));
  mgr.removeWindow(target, render);
  EXPECT_TRUE(mgr.uninstallHooks());
  EXPECT_FALSE(mgr.hooked());
  EXPECT_TRUE(mgr.uninstallHooks()) << "without a hook it still stops the thread";
  overlay.invoke([&] {
    for (HWND w : {render, message, target}) DestroyWindow(w);
  });
  overlay.stop();
}

}  // namespace
}  // namespace quira
