// Classes, creation, window data, relations, geometry, z-order, show states and placement.
#include "recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

namespace qev::win32::testing {
namespace {

using WindowsTest = UserTest;

LRESULT CALLBACK OtherProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

TEST_F(WindowsTest, FirstRegistrationOfAClassNameWins) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Recorder::Proc;
  wc.lpszClassName = L"QevFirstWins";
  ATOM a = RegisterClassExW(&wc);
  ASSERT_NE(a, 0);
  wc.lpfnWndProc = &OtherProc;
  EXPECT_EQ(RegisterClassExW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  WNDCLASSA wca{};
  wca.lpfnWndProc = &OtherProc;
  wca.lpszClassName = "qevfirstwins";  // names are case-blind
  EXPECT_EQ(RegisterClassA(&wca), 0);
  HWND h = CreateWindowExW(0, L"QevFirstWins", L"t", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC)), &Recorder::Proc);
  EXPECT_FALSE(UnregisterClassW(L"QevFirstWins", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  DestroyWindow(h);
  EXPECT_TRUE(UnregisterClassW(L"QevFirstWins", nullptr));
  EXPECT_EQ(CreateWindowExW(0, L"QevFirstWins", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(WindowsTest, CreationSendsItsMessagesInOrderWithTheParameter) {
  int param = 42;
  LPVOID seenParam = nullptr;
  Recorder::get().SetHandler([&](HWND, UINT m, WPARAM, LPARAM l, LRESULT*) {
    if (m == WM_CREATE) seenParam = reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams;
    return false;
  });
  HWND h = CreateWindowExW(0, Recorder::ClassName(), L"Title", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 20, 300, 200,
                           nullptr, nullptr, nullptr, &param);
  ASSERT_NE(h, nullptr);
  made_.push_back(h);
  EXPECT_EQ(seenParam, &param);
  auto msgs = Recorder::get().TakeOnly({WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE,
                                         WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS});
  std::vector<UINT> head(msgs.begin(), msgs.begin() + 7);
  EXPECT_EQ(head, (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE,
                                     WM_SHOWWINDOW}));
  EXPECT_NE(std::find(msgs.begin(), msgs.end(), WM_ACTIVATE), msgs.end());
  EXPECT_EQ(GetForegroundWindow(), h);
  EXPECT_EQ(GetFocus(), h);
  wchar_t text[16];
  EXPECT_EQ(GetWindowTextW(h, text, 16), 5);
  EXPECT_STREQ(text, L"Title");
  // Overlapped windows get a caption and a sizing frame: the client area is smaller.
  RECT wr, cr;
  GetWindowRect(h, &wr);
  GetClientRect(h, &cr);
  EXPECT_EQ(wr.right - wr.left, 300);
  EXPECT_EQ(cr.right, 300 - 16);
  EXPECT_EQ(cr.bottom, 200 - 16 - 23);
  RECT adjusted = cr;
  AdjustWindowRectEx(&adjusted, WS_OVERLAPPEDWINDOW, FALSE, 0);
  EXPECT_EQ(adjusted.right - adjusted.left, 300);
  EXPECT_EQ(adjusted.bottom - adjusted.top, 200);
}

TEST_F(WindowsTest, CreateFailsWhenCreateAnswersMinusOne) {
  Recorder::get().SetHandler([](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m != WM_CREATE) return false;
    *r = -1;
    return true;
  });
  EXPECT_EQ(MakeWindow(), nullptr);
  auto msgs = Recorder::get().TakeOnly({WM_CREATE, WM_DESTROY, WM_NCDESTROY});
  EXPECT_EQ(msgs, (std::vector<UINT>{WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(WindowsTest, WindowLongsStylesAndExtraBytes) {
  HWND h = Make();
  EXPECT_EQ(SetWindowLongPtrW(h, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 1234);
  SetWindowLongPtrW(h, 8, 0x1122334455667788LL);
  EXPECT_EQ(GetWindowLongPtrW(h, 8), 0x1122334455667788LL);
  EXPECT_EQ(GetWindowLongPtrW(h, 64), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  Recorder::get().Take();
  LONG old = GetWindowLongW(h, GWL_STYLE);
  SetWindowLongW(h, GWL_STYLE, old | WS_THICKFRAME);
  EXPECT_EQ(Recorder::get().TakeOnly({WM_STYLECHANGING, WM_STYLECHANGED}),
            (std::vector<UINT>{WM_STYLECHANGING, WM_STYLECHANGED}));
  EXPECT_TRUE(GetWindowLongW(h, GWL_STYLE) & WS_THICKFRAME);
  // The frame applies once SWP_FRAMECHANGED recomputes the client area.
  SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  RECT cr;
  GetClientRect(h, &cr);
  EXPECT_EQ(cr.right, 400 - 16);
  HWND owner = Make();
  SetWindowLongPtrW(h, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
  EXPECT_EQ(GetWindow(h, GW_OWNER), owner);
  // Subclassing: the previous procedure comes back and can be chained.
  auto prev = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OtherProc)));
  EXPECT_EQ(prev, &Recorder::Proc);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC)), &OtherProc);
}

TEST_F(WindowsTest, HandlesFitIn32BitsAndAreNotReused) {
  HWND a = Make();
  auto va = reinterpret_cast<std::uintptr_t>(a);
  EXPECT_LT(va, 0x80000000u);
  DestroyWindow(a);
  made_.clear();
  EXPECT_FALSE(IsWindow(a));
  HWND b = Make();
  EXPECT_NE(b, a);
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(va)))));
}

TEST_F(WindowsTest, RelationsFindAndEnumerate) {
  HWND top = CreateWindowExW(0, Recorder::ClassName(), L"Shell_TrayWnd", WS_POPUP, 0, 1040, 1920, 40, nullptr,
                             nullptr, nullptr, nullptr);
  made_.push_back(top);
  HWND c1 = Make(WS_CHILD, top, {0, 0, 10, 10});
  HWND c2 = Make(WS_CHILD, top, {10, 0, 20, 10});
  HWND gc = Make(WS_CHILD, c1, {0, 0, 5, 5});
  EXPECT_EQ(GetParent(c1), top);
  EXPECT_EQ(GetAncestor(gc, GA_ROOT), top);
  EXPECT_EQ(GetAncestor(top, GA_PARENT), GetDesktopWindow());
  EXPECT_TRUE(IsChild(top, gc));
  EXPECT_EQ(GetWindow(top, GW_CHILD), c1);  // children are created at the bottom
  EXPECT_EQ(GetWindow(c1, GW_HWNDNEXT), c2);
  EXPECT_EQ(FindWindowW(nullptr, L"Shell_TrayWnd"), top);
  EXPECT_EQ(FindWindowA(nullptr, "Shell_TrayWnd"), top);
  std::vector<HWND> kids;
  EnumChildWindows(top, [](HWND h, LPARAM l) {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&kids));
  EXPECT_EQ(kids, (std::vector<HWND>{c1, gc, c2}));
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(gc, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, GetCurrentProcessId());
}

TEST_F(WindowsTest, ChildGeometryFollowsTheParentsClientArea) {
  HWND top = Make(WS_POPUP | WS_BORDER, nullptr, {100, 50, 400, 350});  // 1-pixel border
  HWND child = Make(WS_CHILD, top, {10, 20, 60, 70});
  RECT r;
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 111);
  EXPECT_EQ(r.top, 71);
  POINT p{5, 5};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 116);
  EXPECT_EQ(p.y, 76);
  ScreenToClient(top, &p);
  EXPECT_EQ(p.x, 15);
  EXPECT_EQ(p.y, 25);
  MoveWindow(top, 0, 0, 300, 300, TRUE);
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 11);
  EXPECT_EQ(r.top, 21);
}

struct PosCase {
  const char* name;
  UINT flags;
  bool expectMove;  // WM_MOVE sent
  bool expectSize;  // WM_SIZE sent
};

class SetWindowPosTest : public WindowsTest, public ::testing::WithParamInterface<PosCase> {};

TEST_P(SetWindowPosTest, SendsTheMessagesTheChangeCalls) {
  HWND h = Make(WS_POPUP | WS_VISIBLE);
  desktop::pumpPending();
  Recorder::get().Take();
  SetWindowPos(h, nullptr, 150, 160, 420, 330, GetParam().flags | SWP_NOZORDER);
  auto msgs = Recorder::get().TakeOnly({WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE});
  EXPECT_EQ(msgs.front(), static_cast<UINT>(WM_WINDOWPOSCHANGING));
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), WM_MOVE), GetParam().expectMove ? 1 : 0);
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), WM_SIZE), GetParam().expectSize ? 1 : 0);
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, GetParam().expectMove ? 150 : 100);
  EXPECT_EQ(r.right - r.left, GetParam().expectSize ? 420 : 400);
}

INSTANTIATE_TEST_SUITE_P(Table, SetWindowPosTest,
                         ::testing::Values(PosCase{"MoveAndSize", 0, true, true},
                                           PosCase{"NoMove", SWP_NOMOVE, false, true},
                                           PosCase{"NoSize", SWP_NOSIZE, true, false},
                                           PosCase{"Neither", SWP_NOMOVE | SWP_NOSIZE, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<HWND> TopLevelOrder(std::initializer_list<HWND> of) {
  std::vector<HWND> out;
  for (HWND h = GetTopWindow(nullptr); h != nullptr; h = GetWindow(h, GW_HWNDNEXT))
    if (std::find(of.begin(), of.end(), h) != of.end()) out.push_back(h);
  return out;
}

TEST_F(WindowsTest, ZOrderInsertsAndTheTopmostBand) {
  HWND a = Make(), b = Make(), c = Make();
  EXPECT_EQ(TopLevelOrder({a, b, c}), (std::vector<HWND>{c, b, a}));  // newest on top
  SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(TopLevelOrder({a, b, c}), (std::vector<HWND>{a, c, b}));
  SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_TRUE(GetWindowLongW(b, GWL_EXSTYLE) & WS_EX_TOPMOST);
  SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(TopLevelOrder({a, b, c}), (std::vector<HWND>{b, c, a}));  // HWND_TOP stays below topmost
  SetWindowPos(a, c, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(TopLevelOrder({a, b, c}), (std::vector<HWND>{b, c, a}));
  SetWindowPos(c, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(TopLevelOrder({a, b, c}), (std::vector<HWND>{b, a, c}));
  SetWindowPos(b, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_FALSE(GetWindowLongW(b, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(TopLevelOrder({a, b, c}), (std::vector<HWND>{b, a, c}));
}

// An owner O with two owned windows (A, and B owned by A) and an unrelated window X, ordered
// B A O X at the start (owned windows over their owner, X at the bottom), each over its own part
// of the screen; every way of moving the owner keeps A and B above it, and the hit tests follow.
struct OwnerCase {
  const char* name;
  void (*move)(HWND o, HWND a, HWND b, HWND x);
  const char* order;  // top to bottom
};

class OwnerOrderTest : public WindowsTest, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(OwnerOrderTest, OwnedWindowsStayAboveTheirOwner) {
  constexpr UINT kKeep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  HWND o = Make(WS_POPUP, nullptr, {0, 0, 400, 300});
  HWND a = Make(WS_POPUP, o, {10, 10, 110, 60});
  HWND b = Make(WS_POPUP, a, {200, 10, 300, 60});
  HWND x = Make(WS_POPUP, nullptr, {500, 0, 600, 100});
  for (HWND h : {o, a, b, x}) ShowWindow(h, SW_SHOWNOACTIVATE);
  SetWindowPos(x, HWND_BOTTOM, 0, 0, 0, 0, kKeep);
  ASSERT_EQ(TopLevelOrder({o, a, b, x}), (std::vector<HWND>{b, a, o, x}));
  GetParam().move(o, a, b, x);
  desktop::pumpPending();
  std::map<char, HWND> named{{'O', o}, {'A', a}, {'B', b}, {'X', x}};
  std::vector<HWND> want;
  for (const char* c = GetParam().order; *c != 0; ++c) want.push_back(named[*c]);
  EXPECT_EQ(TopLevelOrder({o, a, b, x}), want);
  if (IsWindowVisible(a) && !IsIconic(o)) {
    EXPECT_EQ(WindowFromPoint(POINT{50, 30}), a);
    EXPECT_EQ(WindowFromPoint(POINT{250, 30}), b);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OwnerOrderTest,
    ::testing::Values(
        OwnerCase{"Activated", [](HWND o, HWND, HWND, HWND) { SetForegroundWindow(o); }, "BAOX"},
        OwnerCase{"Clicked",
                  [](HWND, HWND, HWND, HWND) { desktop::injectClick(desktop::MouseButton::Left, POINT{300, 200}); },
                  "BAOX"},
        OwnerCase{"OtherWindowActivatedThenOwnerAgain",
                  [](HWND o, HWND, HWND, HWND x) {
                    SetForegroundWindow(x);
                    SetForegroundWindow(o);
                  },
                  "BAOX"},
        OwnerCase{"Top",
                  [](HWND o, HWND, HWND, HWND) {
                    SetWindowPos(o, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                  },
                  "BAOX"},
        OwnerCase{"Bottom",
                  [](HWND o, HWND, HWND, HWND) {
                    SetWindowPos(o, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                  },
                  "XBAO"},
        OwnerCase{"InsertedAfterAnotherWindow",
                  [](HWND o, HWND, HWND, HWND x) {
                    SetWindowPos(o, x, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                  },
                  "XBAO"},
        OwnerCase{"OwnedInsertedAfterItsOwner",
                  [](HWND o, HWND a, HWND, HWND) {
                    SetWindowPos(a, o, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                  },
                  "BAOX"},
        OwnerCase{"OwnedSentToTheBottom",
                  [](HWND, HWND a, HWND, HWND) {
                    SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                  },
                  "BAOX"},
        OwnerCase{"Topmost",
                  [](HWND o, HWND, HWND, HWND) {
                    SetWindowPos(o, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                  },
                  "BAOX"},
        OwnerCase{"MinimisedAndRestored",
                  [](HWND o, HWND, HWND, HWND) {
                    ShowWindow(o, SW_MINIMIZE);
                    ShowWindow(o, SW_RESTORE);
                  },
                  "BAOX"}),
    [](const auto& info) { return std::string(info.param.name); });

// A window made by a topmost owner goes over it, in the topmost band, as on Windows.
TEST_F(WindowsTest, AWindowMadeByATopmostOwnerGoesOverIt) {
  HWND owner = Make(WS_POPUP, nullptr, {0, 0, 200, 200}, WS_EX_TOPMOST);
  HWND other = Make();
  HWND owned = Make(WS_POPUP, owner, {10, 10, 50, 50});
  EXPECT_EQ(TopLevelOrder({owner, other, owned}), (std::vector<HWND>{owned, owner, other}));
  EXPECT_TRUE(GetWindowLongW(owned, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

// SetWindowRgn gives the region to the window, as on Windows: the caller's DeleteObject leaves
// it (the kit deletes it right after), the window deletes it when it takes another or is destroyed.
TEST_F(WindowsTest, TheWindowOwnsTheRegionItIsGiven) {
  HWND h = Make(WS_POPUP, nullptr, {0, 0, 100, 100});
  HRGN first = CreateRectRgn(0, 0, 10, 10);
  ASSERT_EQ(SetWindowRgn(h, first, TRUE), 1);
  EXPECT_FALSE(DeleteObject(first));  // the window's now
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  ASSERT_EQ(GetWindowRgn(h, copy), SIMPLEREGION);
  RECT box{};
  GetRgnBox(copy, &box);
  EXPECT_EQ(box.right, 10);
  HRGN second = CreateRectRgn(0, 0, 20, 20);
  ASSERT_EQ(SetWindowRgn(h, second, TRUE), 1);
  EXPECT_EQ(GetRgnBox(first, &box), 0);  // the old one was deleted
  ASSERT_EQ(GetWindowRgn(h, copy), SIMPLEREGION);
  GetRgnBox(copy, &box);
  EXPECT_EQ(box.right, 20);
  DestroyWindow(h);
  EXPECT_EQ(GetRgnBox(second, &box), 0);  // went with the window
  DeleteObject(copy);
}

// Timers are of the calling thread's windows: another thread's window is refused.
TEST_F(WindowsTest, SetTimerRefusesAnotherThreadsWindow) {
  HWND h = Make();
  UINT_PTR id = 1;
  DWORD error = 0;
  std::thread([&] {
    SetLastError(0);
    id = SetTimer(h, 7, 100, nullptr);
    error = GetLastError();
  }).join();
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(SetTimer(h, 7, 100, nullptr), 7u);
  KillTimer(h, 7);
}

struct ShowCase {
  const char* name;
  int cmd;
  WPARAM sizeType;
  bool iconic, zoomed;
};

class ShowWindowTest : public WindowsTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowWindowTest, StateAndSizeMessage) {
  HWND h = Make(WS_OVERLAPPEDWINDOW, nullptr, {100, 100, 700, 500});
  Recorder::get().Take();
  ShowWindow(h, GetParam().cmd);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(IsIconic(h) != 0, GetParam().iconic);
  EXPECT_EQ(IsZoomed(h) != 0, GetParam().zoomed);
  std::vector<WPARAM> sizes;
  for (auto& s : Recorder::get().Take())
    if (s.msg == WM_SIZE) sizes.push_back(s.wParam);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back(), GetParam().sizeType);
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  GetWindowPlacement(h, &wp);
  EXPECT_EQ(wp.rcNormalPosition.left, 100);
  EXPECT_EQ(wp.rcNormalPosition.right, 700);
  if (GetParam().zoomed) {
    // Maximized: the work area of the monitor, frame outside it.
    RECT cr;
    GetClientRect(h, &cr);
    POINT o{0, 0};
    ClientToScreen(h, &o);
    EXPECT_EQ(o.x, 0);
    EXPECT_EQ(cr.right, 1920);
  }
  ShowWindow(h, SW_RESTORE);
  EXPECT_FALSE(IsIconic(h));
  EXPECT_FALSE(IsZoomed(h));
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.right, 700);
}

INSTANTIATE_TEST_SUITE_P(Table, ShowWindowTest,
                         ::testing::Values(ShowCase{"Minimize", SW_MINIMIZE, SIZE_MINIMIZED, true, false},
                                           ShowCase{"Maximize", SW_SHOWMAXIMIZED, SIZE_MAXIMIZED, false, true},
                                           ShowCase{"MaximizeCmd", SW_MAXIMIZE, SIZE_MAXIMIZED, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The window's tracking sizes bound a resize of a window with a sizing border or of an overlapped
// window; a popup without a sizing border (a border drawn round a whole monitor) takes its size.
TEST_F(WindowsTest, MinMaxInfoFromTheWindowLimitsResizingOfSizableWindows) {
  Recorder::get().SetHandler([](HWND, UINT m, WPARAM, LPARAM l, LRESULT*) {
    if (m != WM_GETMINMAXINFO) return false;
    auto* mmi = reinterpret_cast<MINMAXINFO*>(l);
    mmi->ptMinTrackSize = POINT{300, 200};
    mmi->ptMaxTrackSize = POINT{1000, 800};
    return true;
  });
  const struct {
    DWORD style;
    bool bounded;
  } kCases[] = {{WS_POPUP | WS_THICKFRAME, true}, {WS_OVERLAPPEDWINDOW, true}, {WS_POPUP, false}};
  for (const auto& c : kCases) {
    HWND h = Make(c.style);
    for (SIZE ask : {SIZE{100, 100}, SIZE{1930, 1090}}) {
      SetWindowPos(h, nullptr, 0, 0, ask.cx, ask.cy, SWP_NOMOVE | SWP_NOZORDER);
      RECT r;
      GetWindowRect(h, &r);
      const SIZE want = c.bounded ? SIZE{std::clamp<LONG>(ask.cx, 300, 1000), std::clamp<LONG>(ask.cy, 200, 800)} : ask;
      EXPECT_EQ(r.right - r.left, want.cx) << std::hex << c.style << std::dec << " " << ask.cx;
      EXPECT_EQ(r.bottom - r.top, want.cy) << std::hex << c.style << std::dec << " " << ask.cy;
    }
  }
}

TEST_F(WindowsTest, HideOnlyWhenVisibleAndVisibilityFollowsParents) {
  HWND top = Make(WS_POPUP);
  HWND child = Make(WS_CHILD | WS_VISIBLE, top, {0, 0, 10, 10});
  EXPECT_FALSE(IsWindowVisible(child));
  EXPECT_FALSE(ShowWindow(top, SW_SHOWNA));
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_NE(GetActiveWindow(), top);  // SW_SHOWNA does not activate
  Recorder::get().Take();
  EXPECT_TRUE(ShowWindow(top, SW_HIDE));
  EXPECT_EQ(Recorder::get().TakeOnly({WM_SHOWWINDOW}), (std::vector<UINT>{WM_SHOWWINDOW}));
  EXPECT_FALSE(ShowWindow(top, SW_HIDE));
  EXPECT_TRUE(Recorder::get().TakeOnly({WM_SHOWWINDOW}).empty());
}

// DefWindowProc keeps the icons WM_SETICON gives, one of each kind per window.
TEST_F(WindowsTest, SetIconKeepsTheSmallAndBigIconsForGetIcon) {
  HWND h = Make();
  HWND other = Make();
  ASSERT_NE(h, nullptr);
  constexpr LPARAM kBig = 0x100, kSmall = 0x200, kSmallNext = 0x300;  // icon handles as sent
  auto get = [](HWND w, WPARAM kind) { return SendMessageW(w, WM_GETICON, kind, 0); };
  for (WPARAM kind : {ICON_SMALL, ICON_BIG, ICON_SMALL2}) EXPECT_EQ(get(h, kind), 0) << kind;
  EXPECT_EQ(SendMessageW(h, WM_SETICON, ICON_BIG, kBig), 0);  // no previous icon
  EXPECT_EQ(get(h, ICON_BIG), kBig);
  EXPECT_EQ(get(h, ICON_SMALL), 0);
  EXPECT_EQ(get(h, ICON_SMALL2), kBig) << "no small icon: the one made from the big icon";
  EXPECT_EQ(SendMessageW(h, WM_SETICON, ICON_SMALL, kSmall), 0);
  EXPECT_EQ(SendMessageW(h, WM_SETICON, ICON_SMALL, kSmallNext), kSmall);  // the previous one
  EXPECT_EQ(get(h, ICON_SMALL), kSmallNext);
  EXPECT_EQ(get(h, ICON_SMALL2), kSmallNext);
  EXPECT_EQ(get(h, ICON_BIG), kBig);
  EXPECT_EQ(get(other, ICON_BIG), 0) << "icons are per window";
  EXPECT_EQ(SendMessageW(h, WM_SETICON, ICON_BIG, 0), kBig);  // cleared
  EXPECT_EQ(get(h, ICON_BIG), 0);
}

TEST_F(WindowsTest, TextOfAnsiWindowsIsUtf8) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &DefWindowProcA;
  wc.lpszClassName = "QevAnsiClass";
  RegisterClassA(&wc);
  HWND h = CreateWindowExA(0, "QevAnsiClass", "abc", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  made_.push_back(h);
  EXPECT_FALSE(IsWindowUnicode(h));
  EXPECT_TRUE(SetWindowTextW(h, L"\u4f1a\u8bae"));  // two CJK characters: 6 bytes of UTF-8
  EXPECT_EQ(GetWindowTextLengthA(h), 6);
  char a[8];
  EXPECT_EQ(GetWindowTextA(h, a, 8), 6);
  EXPECT_STREQ(a, "\xe4\xbc\x9a\xe8\xae\xae");
  EXPECT_EQ(GetWindowTextA(h, a, 6), 3);  // five bytes of room: the second character stays out whole
  EXPECT_STREQ(a, "\xe4\xbc\x9a");
  wchar_t w[8];
  EXPECT_EQ(GetWindowTextW(h, w, 8), 2);
  EXPECT_STREQ(w, L"\u4f1a\u8bae");
  wchar_t small[2];
  EXPECT_EQ(GetWindowTextW(h, small, 2), 1);  // cut, terminated
  EXPECT_EQ(small[1], L'\0');
}

TEST_F(WindowsTest, PaintIsGeneratedUntilValidated) {
  HWND h = Make(WS_POPUP | WS_VISIBLE);
  desktop::pumpPending();
  Recorder::get().Take();
  RECT part{10, 10, 20, 20};
  InvalidateRect(h, &part, TRUE);
  RECT upd;
  EXPECT_TRUE(GetUpdateRect(h, &upd, FALSE));
  EXPECT_EQ(upd.left, 10);
  UpdateWindow(h);  // sends WM_PAINT now; DefWindowProc validates (erasing first)
  EXPECT_EQ(Recorder::get().TakeOnly({WM_PAINT, WM_ERASEBKGND}), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
  EXPECT_FALSE(GetUpdateRect(h, &upd, FALSE));
  EXPECT_EQ(desktop::pumpPending(), 0u);
}

}  // namespace
}  // namespace qev::win32::testing

namespace qev::win32::testing {
namespace {

// A window maximised while it handles WM_CREATE gets its creation WM_SIZE as SIZE_MAXIMIZED; a
// minimised window's far-away point still finds its nearest monitor.
std::vector<WPARAM> g_sizes;
LRESULT CALLBACK MaximiseOnCreate(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CREATE) ShowWindow(h, SW_SHOWMAXIMIZED);
  if (m == WM_SIZE) g_sizes.push_back(w);
  return DefWindowProcW(h, m, w, l);
}

TEST_F(WindowsTest, CreationSizeMessageCarriesTheShowStateAndFarPointsFindAMonitor) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &MaximiseOnCreate;
  wc.lpszClassName = L"QevMaximiseOnCreate";
  RegisterClassExW(&wc);
  g_sizes.clear();
  HWND h = CreateWindowExW(0, L"QevMaximiseOnCreate", L"t", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_FALSE(g_sizes.empty());
  EXPECT_EQ(g_sizes.back(), WPARAM(SIZE_MAXIMIZED));
  DestroyWindow(h);
  desktop::Monitor a, b;
  b.rcMonitor = {1920, 0, 4480, 1440};
  b.rcWork = b.rcMonitor;
  desktop::setMonitors({a, b});
  EXPECT_NE(MonitorFromPoint(POINT{-32000, -32000}, MONITOR_DEFAULTTONEAREST), nullptr);
  EXPECT_NE(MonitorFromPoint(POINT{40000, 30000}, MONITOR_DEFAULTTONEAREST), nullptr);
  desktop::setMonitors(desktop::defaultMonitors());
}

}  // namespace
}  // namespace qev::win32::testing
