// The X11 display backend: screen reads from the root of a private Xvfb, with and without XShm,
// and the privacy of the shared segments.
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qev/testsupport/display.h"
#include "qev/testsupport/eventually.h"
#include "qev/testsupport/xfixture.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_test.h"
#include "win32/user_test.h"
#include "win32/x11.h"
#include "xloss/server_loss.h"

// Last: the X headers define names (None, Status) that the headers above use otherwise.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace {

using qev::testsupport::XFixture;
using qev::testsupport::Xvfb;

// A memory DC with a top-down DIB section of w x h selected.
struct Canvas {
  Canvas(int w, int h, bool bottomUp = false) : width(w), height(h), bottomUp(bottomUp) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, bottomUp ? h : -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  uint32_t at(int x, int y) const { return bits[(bottomUp ? height - 1 - y : y) * width + x] & 0xFFFFFF; }
  int width;
  int height;
  bool bottomUp;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  uint32_t* bits = nullptr;
};

uint32_t gradient(int x, int y) { return (static_cast<uint32_t>(y & 0xFF) << 16) | (static_cast<uint32_t>(x & 0xFF) << 8) | 0x40u; }

// (key, perms) of the System V segments this process created.
std::vector<std::pair<long, std::string>> ownSegments() {
  std::vector<std::pair<long, std::string>> out;
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream f(line);
    long key = 0, shmid = 0, size = 0, cpid = 0;
    std::string perms;
    f >> key >> shmid >> perms >> size >> cpid;
    if (cpid == getpid()) out.emplace_back(key, perms);
  }
  return out;
}

class X11ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qev::win32::desktop::reset();
    qev::win32::gdi::reset();
    QEV_START_XVFB(xvfb_, 640, 480);
    ASSERT_TRUE(fixture_.start(std::string(QEV_BIN_DIR) + "/qev_xfixture", xvfb_.display(),
                               {"name=red,rect=10,10,100,50,color=ff0000", "name=grad,rect=200,100,300,200,gradient=1",
                                "name=cover,class=QevCover,rect=300,250,100,100,color=0000ff"}))
        << fixture_.why();
  }
  void TearDown() override {
    qev::win32::x11::closeDisplay();
    qev::win32::x11::disableShmForTesting(false);
    fixture_.stop();
  }
  void expectScreen(const Canvas& c) {
    EXPECT_EQ(c.bits[30 * 640 + 50], 0x00FF0000u);  // the fourth byte is 0, as GDI leaves it
    EXPECT_EQ(c.bits[150 * 640 + 250], gradient(50, 50));
    EXPECT_EQ(c.at(50, 30), 0xFF0000u);
    EXPECT_EQ(c.at(9, 9), 0u);  // Xvfb's root is black outside the windows
    for (int x : {0, 37, 299})
      for (int y : {0, 150, 199}) EXPECT_EQ(c.at(200 + x, 100 + y), gradient(x, y)) << x << "," << y;
  }
  Xvfb xvfb_;
  XFixture fixture_;
};

TEST_F(X11ScreenTest, ScreenDcReadsTheRootThroughPrivateSegmentsRemovedAtOnce) {
  ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
  EXPECT_EQ(qev::win32::x11::displayName(), xvfb_.display());
  EXPECT_TRUE(qev::win32::x11::usingShm());
  Canvas c(640, 480);
  HDC screen = GetDC(nullptr);
  ASSERT_TRUE(BitBlt(c.dc, 0, 0, 640, 480, screen, 0, 0, SRCCOPY));
  expectScreen(c);
  EXPECT_TRUE(qev::win32::x11::usingShm());
  // The live segment: no key, owner-only, already marked for removal (SHM_DEST).
  const auto segments = ownSegments();
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].first, 0);
  EXPECT_EQ(segments[0].second, "1600");

  // Beyond the root reads black; a move shows at the next read.
  ASSERT_TRUE(BitBlt(c.dc, 0, 0, 100, 100, screen, 600, 440, SRCCOPY));
  EXPECT_EQ(c.at(99, 99), 0u);
  ASSERT_TRUE(fixture_.command("move red 500 400"));
  ASSERT_TRUE(BitBlt(c.dc, 0, 0, 100, 100, screen, 500, 400, SRCCOPY));
  EXPECT_EQ(c.at(5, 5), 0xFF0000u);
  ReleaseDC(nullptr, screen);

  qev::win32::x11::closeDisplay();
  EXPECT_TRUE(ownSegments().empty());
  EXPECT_EQ(qev::win32::x11::displayName(), "");
}

TEST_F(X11ScreenTest, WithoutShmTheSameScreenComesThroughXGetImage) {
  qev::win32::x11::disableShmForTesting(true);
  ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
  EXPECT_FALSE(qev::win32::x11::usingShm());
  Canvas c(640, 480);
  HDC screen = GetDC(nullptr);
  ASSERT_TRUE(BitBlt(c.dc, 0, 0, 640, 480, screen, 0, 0, SRCCOPY));
  ReleaseDC(nullptr, screen);
  expectScreen(c);
  EXPECT_TRUE(ownSegments().empty());
}

BOOL CALLBACK collectWindow(HWND w, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
  return TRUE;
}

HWND windowOfClass(const wchar_t* cls) {
  std::vector<HWND> all;
  EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&all));
  for (HWND w : all) {
    wchar_t buf[64] = {};
    GetClassNameW(w, buf, 64);
    if (std::wstring(buf) == cls) return w;
  }
  return nullptr;
}

TEST_F(X11ScreenTest, AWindowExcludedFromCaptureIsLeftOutOfEveryScreenRead) {
  ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
  const HWND cover = windowOfClass(L"QevCover");
  ASSERT_NE(cover, nullptr);
  HDC screen = GetDC(nullptr);
  struct Read {
    const char* name;
    bool bottomUp;
    bool stretch;  // through the composed screen rather than straight into the target's rows
  };
  for (const Read& k : {Read{"blit, top-down rows", false, false}, Read{"blit, bottom-up rows", true, false},
                        Read{"stretch", false, true}}) {
    SCOPED_TRACE(k.name);
    // The area (250, 200)-(450, 400): the gradient's lower part, the cover over its corner, the root.
    const auto read = [&](Canvas& c) {
      return k.stretch ? StretchBlt(c.dc, 0, 0, 200, 200, screen, 250, 200, 200, 200, SRCCOPY)
                       : BitBlt(c.dc, 0, 0, 200, 200, screen, 250, 200, SRCCOPY);
    };
    Canvas shown(200, 200, k.bottomUp);
    ASSERT_TRUE(read(shown));
    EXPECT_EQ(shown.at(100, 80), 0x0000FFu);  // (350, 280): the cover

    ASSERT_TRUE(SetWindowDisplayAffinity(cover, WDA_EXCLUDEFROMCAPTURE));
    Canvas left(200, 200, k.bottomUp);
    ASSERT_TRUE(read(left));
    ASSERT_TRUE(SetWindowDisplayAffinity(cover, WDA_NONE));
    EXPECT_EQ(left.at(100, 80), gradient(150, 180));  // the gradient under it
    EXPECT_EQ(left.at(100, 120), 0u);                 // (350, 320): the root below the gradient
    EXPECT_EQ(left.at(10, 10), gradient(60, 110));    // the rest as it is
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) ASSERT_NE(left.at(x, y), 0x0000FFu) << x << "," << y;
  }
  ReleaseDC(nullptr, screen);
}

TEST(X11DisplayTest, UnknownDisplayLeavesTheInMemoryScreen) {
  EXPECT_FALSE(qev::win32::x11::useDisplay(":987654"));
  EXPECT_EQ(qev::win32::x11::displayName(), "");
  EXPECT_FALSE(qev::win32::x11::usingShm());
}

}  // namespace

namespace {

std::vector<std::pair<DWORD, HWND>>* g_events = nullptr;
void CALLBACK onEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG, LONG, DWORD, DWORD) {
  if (g_events != nullptr) g_events->emplace_back(event, hwnd);
}

BOOL CALLBACK collect(HWND w, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
  return TRUE;
}

std::wstring classOf(HWND w) {
  wchar_t buf[64] = {};
  GetClassNameW(w, buf, 64);
  return buf;
}
std::wstring titleOf(HWND w) {
  wchar_t buf[64] = {};
  GetWindowTextW(w, buf, 64);
  return buf;
}

class ForeignWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qev::win32::desktop::reset();
    qev::win32::gdi::reset();
    QEV_START_XVFB(xvfb_, 640, 480);
    ASSERT_TRUE(fixture_.start(std::string(QEV_BIN_DIR) + "/qev_xfixture", xvfb_.display(),
                               {"name=a,class=QevAlpha,title=Alpha,rect=10,20,100,50,color=ff0000",
                                "name=b,class=QevBeta,title=Beta,rect=60,40,300,200,gradient=1",
                                "name=c,class=QevGamma,rect=400,300,50,50,color=00ff00,unmapped=1",
                                "name=d,class=QevDelta,rect=500,0,100,100,color=ffffff,shape=0:0:100:20/0:20:20:80"}))
        << fixture_.why();
    ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
  }
  void TearDown() override {
    qev::win32::x11::closeDisplay();
    fixture_.stop();
  }
  HWND byClass(const std::wstring& cls) {
    std::vector<HWND> all;
    EnumWindows(collect, reinterpret_cast<LPARAM>(&all));
    for (HWND w : all)
      if (classOf(w) == cls) return w;
    return nullptr;
  }
  // Runs the hooks' callbacks queued for this thread.
  static void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  Xvfb xvfb_;
  XFixture fixture_;
};

TEST_F(ForeignWindowsTest, TopLevelWindowsJoinTheListBelowOurOwn) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"QevOwnWindow";
  RegisterClassW(&wc);
  HWND own = CreateWindowExW(0, L"QevOwnWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             nullptr);
  std::vector<HWND> all;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&all));
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all[0], own);
  HWND a = byClass(L"QevAlpha"), b = byClass(L"QevBeta"), c = byClass(L"QevGamma");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_LT(reinterpret_cast<std::uintptr_t>(a), 0x100000000u);  // 32-bit handles
  EXPECT_EQ(titleOf(a), L"Alpha");
  DWORD pid = 0;
  GetWindowThreadProcessId(a, &pid);
  EXPECT_EQ(pid, static_cast<DWORD>(fixture_.pid()));
  RECT r{};
  ASSERT_TRUE(GetWindowRect(a, &r));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 110);
  EXPECT_EQ(r.bottom, 70);
  EXPECT_TRUE(IsWindowVisible(a));
  EXPECT_FALSE(IsWindowVisible(c));
  // Stacking: b was created after a, so it lies above it.
  const auto pos = [&](HWND w) { return std::find(all.begin(), all.end(), w) - all.begin(); };
  EXPECT_LT(pos(b), pos(a));
  DestroyWindow(own);

  // The bounding shape is the window region (window coordinates); an unshaped window has none.
  HWND d = byClass(L"QevDelta");
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(GetWindowRgn(d, rgn), ERROR);
  EXPECT_TRUE(PtInRegion(rgn, 99, 0));
  EXPECT_TRUE(PtInRegion(rgn, 19, 99));
  EXPECT_FALSE(PtInRegion(rgn, 20, 20));
  RECT box{};
  GetRgnBox(rgn, &box);
  EXPECT_EQ(box.right, 100);
  EXPECT_EQ(box.bottom, 100);
  EXPECT_EQ(GetWindowRgn(a, rgn), ERROR);
  DeleteObject(rgn);

  qev::win32::x11::closeDisplay();
  EXPECT_FALSE(IsWindow(a));
}

// Another process on the display names a window by its handle (a parent to its host): the handle
// comes from the X window id, not from the order in which this process met the window.
TEST_F(ForeignWindowsTest, HandlesComeFromTheXWindowIdAlikeInEveryProcess) {
  Display* d = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_NE(d, nullptr);
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  std::map<std::string, Window> byName;
  ASSERT_TRUE(XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n));
  for (unsigned i = 0; i < n; ++i) {
    XClassHint hint{};
    if (!XGetClassHint(d, kids[i], &hint)) continue;
    byName[hint.res_class] = kids[i];
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  XFree(kids);
  XCloseDisplay(d);
  ASSERT_EQ(byName.count("QevAlpha"), 1u);
  ASSERT_EQ(byName.count("QevGamma"), 1u);
  const HWND alpha = byClass(L"QevAlpha"), gamma = byClass(L"QevGamma");
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(alpha), 2 * byName["QevAlpha"] + 1);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(gamma), 2 * byName["QevGamma"] + 1);
  // A fresh look at the display (as another process makes) finds the same handles.
  qev::win32::x11::closeDisplay();
  ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
  EXPECT_EQ(byClass(L"QevAlpha"), alpha);
  EXPECT_EQ(byClass(L"QevGamma"), gamma);
  // Our own windows keep even handles, so the two never meet.
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"QevOwnWindow2";
  RegisterClassW(&wc);
  HWND own = CreateWindowExW(0, L"QevOwnWindow2", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(own) % 2, 0u);
  DestroyWindow(own);
}

TEST_F(ForeignWindowsTest, ServerChangesRaiseTheWindowEventsAndOurCallsActOnX) {
  std::vector<std::pair<DWORD, HWND>> events;
  g_events = &events;
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_OBJECT_LOCATIONCHANGE, nullptr, onEvent, 0, 0,
                                       WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  HWND a = byClass(L"QevAlpha"), b = byClass(L"QevBeta"), c = byClass(L"QevGamma");
  const auto saw = [&](DWORD event, HWND w) {
    qev::win32::x11::sync();
    pump();
    return std::find(events.begin(), events.end(), std::make_pair(event, w)) != events.end();
  };
  ASSERT_TRUE(fixture_.command("map c"));
  EXPECT_TRUE(saw(EVENT_OBJECT_SHOW, c));
  EXPECT_TRUE(IsWindowVisible(c));
  ASSERT_TRUE(fixture_.command("move a 300 300"));
  EXPECT_TRUE(saw(EVENT_OBJECT_LOCATIONCHANGE, a));
  RECT r{};
  GetWindowRect(a, &r);
  EXPECT_EQ(r.left, 300);
  ASSERT_TRUE(fixture_.command("raise a"));
  EXPECT_TRUE(saw(EVENT_OBJECT_REORDER, a));
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), byClass(L"QevDelta"));  // a on top of the foreign windows, then d, c, b
  EXPECT_EQ(GetWindow(byClass(L"QevDelta"), GW_HWNDNEXT), c);
  ASSERT_TRUE(fixture_.command("unmap b"));
  EXPECT_TRUE(saw(EVENT_OBJECT_HIDE, b));
  EXPECT_FALSE(IsWindowVisible(b));
  ASSERT_TRUE(fixture_.command("close c"));
  EXPECT_TRUE(saw(EVENT_OBJECT_DESTROY, c));
  EXPECT_FALSE(IsWindow(c));

  // Our calls move, restack and show the X windows.
  ASSERT_TRUE(SetWindowPos(a, HWND_TOP, 20, 30, 40, 50, 0));
  GetWindowRect(a, &r);
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.right, 60);
  Canvas canvas(10, 10);
  HDC screen = GetDC(nullptr);
  ASSERT_TRUE(BitBlt(canvas.dc, 0, 0, 10, 10, screen, 25, 35, SRCCOPY));
  EXPECT_EQ(canvas.at(0, 0), 0xFF0000u);
  ReleaseDC(nullptr, screen);
  ShowWindow(b, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(b));
  ShowWindow(b, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(b));

  // The foreground follows the X input focus among foreign windows, both ways.
  HWND d = byClass(L"QevDelta");
  ASSERT_TRUE(fixture_.command("focus d"));
  EXPECT_TRUE(saw(EVENT_SYSTEM_FOREGROUND, d));
  EXPECT_EQ(GetForegroundWindow(), d);
  ASSERT_TRUE(SetForegroundWindow(a));
  EXPECT_TRUE(saw(EVENT_SYSTEM_FOREGROUND, a));
  EXPECT_EQ(GetForegroundWindow(), a);
  EXPECT_EQ(GetTopWindow(nullptr), a);
  UnhookWinEvent(hook);
  g_events = nullptr;
}

// What a window manager records of a window (iconified, maximised) reaches IsIconic and IsZoomed.
// Another program's window has no queue in this process: calls that would queue for it fail.
TEST_F(ForeignWindowsTest, TrackingTheMouseOverAnotherProgramsWindowFails) {
  HWND a = byClass(L"QevAlpha");
  ASSERT_NE(a, nullptr);
  SetCursorPos(500, 400);  // outside it: a leave would be queued at once
  TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, a, HOVER_DEFAULT};
  SetLastError(0);
  EXPECT_FALSE(TrackMouseEvent(&t));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  t.dwFlags = TME_HOVER;
  EXPECT_FALSE(TrackMouseEvent(&t));
}

TEST_F(ForeignWindowsTest, TheWindowManagersStateIsIconicAndIsZoomed) {
  HWND a = byClass(L"QevAlpha"), b = byClass(L"QevBeta");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const auto look = [] {
    qev::win32::x11::sync();
    pump();
  };
  EXPECT_FALSE(IsIconic(a));
  EXPECT_FALSE(IsZoomed(b));
  ASSERT_TRUE(fixture_.command("iconify a"));
  look();
  EXPECT_TRUE(IsIconic(a));
  EXPECT_FALSE(IsWindowVisible(a));
  ASSERT_TRUE(fixture_.command("restore a"));
  look();
  EXPECT_FALSE(IsIconic(a));
  EXPECT_TRUE(IsWindowVisible(a));

  ASSERT_TRUE(fixture_.command("maximize b"));
  look();
  EXPECT_TRUE(IsZoomed(b));
  RECT r{};
  GetWindowRect(b, &r);
  EXPECT_EQ(r.right - r.left, 640);
  EXPECT_EQ(r.bottom - r.top, 480);
  ASSERT_TRUE(fixture_.command("restore b"));
  look();
  EXPECT_FALSE(IsZoomed(b));
  GetWindowRect(b, &r);
  EXPECT_EQ(r.left, 60);
  EXPECT_EQ(r.right - r.left, 300);
}

TEST_F(ForeignWindowsTest, PrintWindowRendersACoveredWindowWhole) {
  HWND a = byClass(L"QevAlpha"), b = byClass(L"QevBeta");
  Canvas c(300, 200);
  ASSERT_TRUE(PrintWindow(a, c.dc, PW_RENDERFULLCONTENT));  // b covers a's lower right part
  EXPECT_EQ(c.at(99, 49), 0xFF0000u);
  ASSERT_TRUE(PrintWindow(b, c.dc, PW_RENDERFULLCONTENT));
  EXPECT_EQ(c.at(299, 199), gradient(299, 199));
  // The window DC shows the screen: the cover included.
  HDC wdc = GetWindowDC(a);
  ASSERT_TRUE(BitBlt(c.dc, 0, 0, 100, 50, wdc, 0, 0, SRCCOPY));
  EXPECT_EQ(c.at(0, 0), 0xFF0000u);
  EXPECT_EQ(c.at(99, 49), gradient(49, 29));
  ReleaseDC(a, wdc);
}

// Painting stays inside the target's clip region: a print of part of a large window reads only
// that part, and the rest of the target keeps what it held.
TEST_F(ForeignWindowsTest, PrintWindowPaintsOnlyInsideTheTargetsClipRegion) {
  HWND b = byClass(L"QevBeta");
  for (const bool bottomUp : {false, true}) {
    SCOPED_TRACE(bottomUp ? "bottom-up target" : "top-down target");
    Canvas c(300, 200, bottomUp);
    std::fill(c.bits, c.bits + 300 * 200, 0x123456u);
    HRGN clip = CreateRectRgn(20, 10, 60, 30);
    ASSERT_NE(SelectClipRgn(c.dc, clip), ERROR);
    DeleteObject(clip);
    ASSERT_TRUE(PrintWindow(b, c.dc, PW_RENDERFULLCONTENT));
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{20, 10}, {59, 29}, {40, 20}})
      EXPECT_EQ(c.at(x, y), gradient(x, y)) << x << "," << y;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{19, 10}, {60, 29}, {40, 9}, {40, 30}, {0, 0}, {299, 199}})
      EXPECT_EQ(c.at(x, y), 0x123456u) << x << "," << y;
    SelectClipRgn(c.dc, nullptr);
    ASSERT_TRUE(PrintWindow(b, c.dc, PW_RENDERFULLCONTENT));
    EXPECT_EQ(c.at(299, 199), gradient(299, 199)) << "without a clip region the whole window";
  }
}

// Prints of one window one after another, as a capture makes them, while the window changes in
// between: each print shows the window as it is at that moment.
TEST_F(ForeignWindowsTest, PrintWindowFollowsTheWindowFromOnePrintToTheNext) {
  HWND b = byClass(L"QevBeta");
  ASSERT_NE(b, nullptr);
  using Points = std::vector<std::pair<int, int>>;
  struct Step {
    const char* command;  // sent to the fixture before the print ("" for none)
    bool printed;
    Points window;  // target pixels that show the window
    Points kept;    // target pixels that keep what they held
  };
  const Step steps[] = {
      {"", true, {{0, 0}, {299, 199}}, {}},
      {"", true, {{0, 0}, {299, 199}}, {}},
      {"resize b 150 100", true, {{0, 0}, {149, 99}}, {{150, 0}, {0, 100}, {299, 199}}},
      {"resize b 300 200", true, {{0, 0}, {299, 199}}, {}},
      {"unmap b", false, {}, {}},
      {"map b", true, {{0, 0}, {299, 199}}, {}},
      {"close b", false, {}, {}},
  };
  Canvas c(300, 200, true);
  for (const Step& step : steps) {
    SCOPED_TRACE(*step.command ? step.command : "again");
    if (*step.command) {
      ASSERT_TRUE(fixture_.command(step.command));
    }
    std::fill(c.bits, c.bits + 300 * 200, 0x123456u);
    EXPECT_EQ(PrintWindow(b, c.dc, PW_RENDERFULLCONTENT) != FALSE, step.printed);
    for (const auto& [x, y] : step.window) EXPECT_EQ(c.at(x, y), gradient(x, y)) << x << "," << y;
    for (const auto& [x, y] : step.kept) EXPECT_EQ(c.at(x, y), 0x123456u) << x << "," << y;
  }
}

// A print of a large window is read in several parts: every pixel lands in its place, for the
// whole window and for a part of it, in top-down and bottom-up targets.
TEST_F(ForeignWindowsTest, APrintOfALargeWindowIsRightInEveryPixel) {
  HWND b = byClass(L"QevBeta");
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(fixture_.command("resize b 640 480"));  // its 300x200 gradient tiles the window
  struct Case {
    const char* name;
    bool bottomUp;
    RECT clip;  // empty: no clip region
  } const cases[] = {
      {"whole, top-down", false, {}},
      {"whole, bottom-up", true, {}},
      {"a part, top-down", false, {13, 7, 631, 473}},
      {"a part, bottom-up", true, {13, 7, 631, 473}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c(640, 480, k.bottomUp);
    std::fill(c.bits, c.bits + 640 * 480, 0x123456u);
    const bool clipped = !IsRectEmpty(&k.clip);
    if (clipped) {
      HRGN clip = CreateRectRgnIndirect(&k.clip);
      ASSERT_NE(SelectClipRgn(c.dc, clip), ERROR);
      DeleteObject(clip);
    }
    ASSERT_TRUE(PrintWindow(b, c.dc, PW_RENDERFULLCONTENT));
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const POINT p{x, y};
        const uint32_t want = !clipped || PtInRect(&k.clip, p) ? gradient(x % 300, y % 200) : 0x123456u;
        if (c.at(x, y) != want && wrong++ == 0) ADD_FAILURE() << "first wrong pixel " << x << "," << y;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(ForeignWindowsTest, MonitorsFollowTheServersRandrMonitorsAndComeBackAfterwards) {
  auto rects = [] {
    std::vector<std::pair<RECT, bool>> out;
    for (const auto& m : qev::win32::desktop::monitors()) out.emplace_back(m.rcMonitor, m.primary);
    return out;
  };
  auto has = [&](RECT r) {
    for (const auto& [m, primary] : rects())
      if (m.left == r.left && m.top == r.top && m.right == r.right && m.bottom == r.bottom) return true;
    return false;
  };
  EXPECT_EQ(rects().size(), 1u);
  EXPECT_TRUE(has(RECT{0, 0, 640, 480}));

  // A test defines one more monitor, as `xrandr --setmonitor` does.
  Display* d = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_NE(d, nullptr);
  XRRMonitorInfo extra{};
  extra.name = XInternAtom(d, "QEV-RIGHT", False);
  extra.x = 320;
  extra.width = 320;
  extra.height = 480;
  extra.mwidth = 100;
  extra.mheight = 150;
  XRRSetMonitor(d, DefaultRootWindow(d), &extra);
  XSync(d, False);
  qev::win32::x11::sync();
  EXPECT_EQ(rects().size(), 2u);
  EXPECT_TRUE(has(RECT{320, 0, 640, 480}));
  HMONITOR right = MonitorFromPoint(POINT{400, 10}, MONITOR_DEFAULTTONULL);
  ASSERT_NE(right, nullptr);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(right, &info));
  EXPECT_EQ(info.rcMonitor.left, 320);
  XRRDeleteMonitor(d, DefaultRootWindow(d), extra.name);
  XSync(d, False);
  XCloseDisplay(d);
  qev::win32::x11::sync();
  EXPECT_EQ(rects().size(), 1u);

  qev::win32::x11::closeDisplay();
  EXPECT_EQ(qev::win32::desktop::monitors().size(), 1u);
  EXPECT_TRUE(has(RECT{0, 0, 1920, 1080}));  // the default set again
}

// How the server goes away: stopped while the mirror waits for its next event (the mirror's thread
// meets the loss), or killed while a round trip of ours waits for its answer (our thread meets it,
// the mirror's thread closes the connections afterwards); the last also with the server's end of
// the screen's connection released after the mirror's, just as the mirror's thread is to write
// there (the close's last requests): the write meets an end that is gone.
enum class Loss { WhileIdle, UnderOurCall, UnderOurCallTheScreenEndLast };

void loseTheServer(Xvfb& xvfb, Loss loss, qev::xloss::testing::LateEnds& late) {
  if (loss == Loss::WhileIdle) {
    xvfb.stop();
    return;
  }
  ASSERT_TRUE(qev::xloss::testing::killUnderACall(xvfb, [] { qev::win32::x11::sync(); },
                                                  loss == Loss::UnderOurCallTheScreenEndLast ? &late : nullptr))
      << "the call never waited for the server";
  if (loss == Loss::UnderOurCallTheScreenEndLast) {
    ASSERT_EQ(late.size(), 1u) << "the screen's end at the server";
  }
}

// The server goes away while the process still runs (a display stopped before its clients): the
// mirror of its windows ends, they leave the window list, and the process goes on as without a
// display. In a child process of its own, as Xlib's own way with a lost server is to end the
// process: the child reaches its end only if the process went on.
void goOnWithoutTheServer(Loss loss) {
  qev::win32::desktop::reset();
  qev::win32::gdi::reset();
  const auto monitorsBefore = qev::win32::desktop::monitors().size();
  Xvfb xvfb;
  ASSERT_TRUE(xvfb.start(320, 240)) << xvfb.why();
  // A window of another client, which the server keeps after that client has left.
  Display* d = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(d, nullptr);
  const Window x = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 50, 40, 0, 0, 0);
  XMapWindow(d, x);
  XSetCloseDownMode(d, RetainPermanent);
  XCloseDisplay(d);
  ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb.display()));
  const HWND foreign = reinterpret_cast<HWND>(2 * static_cast<std::uintptr_t>(x) + 1);
  ASSERT_TRUE(IsWindow(foreign));

  qev::xloss::testing::LateEnds late;  // released once the mirror and the screen reads ended
  loseTheServer(xvfb, loss, late);
  EXPECT_TRUE(qev::testsupport::eventually(
      [&] { return !IsWindow(foreign) && qev::win32::x11::displayName().empty(); }));
  EXPECT_FALSE(qev::win32::x11::usingShm());
  EXPECT_EQ(qev::win32::desktop::monitors().size(), monitorsBefore);

  // Our own windows, their messages and the screen go on in memory.
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"QevAfterTheServer";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND own = CreateWindowExW(0, L"QevAfterTheServer", L"", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(PostMessageW(own, WM_APP, 7, 0));
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, own, WM_APP, WM_APP, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
  Canvas c(20, 20);
  HDC screen = GetDC(nullptr);
  EXPECT_TRUE(BitBlt(c.dc, 0, 0, 20, 20, screen, 0, 0, SRCCOPY));
  ReleaseDC(nullptr, screen);
  EXPECT_TRUE(DestroyWindow(own));
  EXPECT_TRUE(UnregisterClassW(L"QevAfterTheServer", nullptr));
  qev::win32::x11::closeDisplay();
}

TEST(X11DisplayLossDeathTest, TheProcessGoesOnAfterTheServerWentAway) {
  ASSERT_EQ(access(qev::testsupport::xvfbPath().c_str(), X_OK), 0)
      << "Xvfb is not installed (Debian package xvfb, tools/packages.txt)";
  const std::map<Loss, const char*> losses = {
      {Loss::WhileIdle, "stopped while the mirror waits"},
      {Loss::UnderOurCall, "killed under a call of ours"},
      {Loss::UnderOurCallTheScreenEndLast, "killed under a call of ours, the screen's end released last"}};
  for (const auto& [loss, how] : losses) {
    SCOPED_TRACE(how);
    qev::xloss::testing::expectTheProcessGoesOn([loss] { goOnWithoutTheServer(loss); });
  }
}

// The process ends just as the mirror's thread is to end the mirror of a server that went away
// (a program that lost its display often ends then). Xlib's own end at the exit, after every exit
// handler, frees the lock that its extension calls take: a call of that thread afterwards crashes
// the process. The mirror is held before its end until the exit; there, after the handlers the
// display brought (registered later, so run earlier), Xlib is ended as the exit ends it and the
// mirror let go.
void endTheProcessAsTheMirrorEnds() {
  std::atexit([] {
    XFreeThreads();  // what Xlib's library destructor does
    qev::win32::x11::holdMirrorEndingForTesting(false);  // returns once a mirror still held has ended
  });
  qev::win32::desktop::reset();
  Xvfb xvfb;
  ASSERT_TRUE(xvfb.start(320, 240)) << xvfb.why();
  ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb.display()));
  qev::win32::x11::holdMirrorEndingForTesting(true);
  xvfb.stop();
  ASSERT_TRUE(qev::testsupport::eventually([] { return qev::win32::x11::mirrorEndingHeldForTesting(); }))
      << "the mirror never met the loss of its server";
}

TEST(X11DisplayLossDeathTest, TheProcessEndsWhileTheMirrorOfALostServerEnds) {
  if (access(qev::testsupport::xvfbPath().c_str(), X_OK) != 0) GTEST_SKIP() << "no Xvfb";
  qev::xloss::testing::expectTheProcessGoesOn(endTheProcessAsTheMirrorEnds);
}

}  // namespace
