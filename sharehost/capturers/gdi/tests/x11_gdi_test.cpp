// The GDI screen capture on a real X display: a private Xvfb with the fixture windows.
#include "gdi_fixture.h"
#include "jix/gdi_capturer.h"
#include "jix/pwnd_capturer.h"
#include "jix/screen_capturer_gdi.h"
#include "jix/window_manager_win.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/xfixture.h"
#include "x_painter.h"
#include "win32/x11.h"
#include "xloss/server_loss.h"

#include <unistd.h>

#include <functional>

// Last: the X headers define names (None, Status) that the headers above use otherwise.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "suite_xvfb.h"

namespace jix::testing {
namespace {

uint32_t gradient(int x, int y) { return (static_cast<uint32_t>(y & 0xFF) << 16) | (static_cast<uint32_t>(x & 0xFF) << 8) | 0x40u; }

class X11GdiCapturerTest : public GdiDesktopTest {
 protected:
  static void TearDownTestSuite() { SuiteXvfb::instance().stop(); }
  void SetUp() override {
    GdiDesktopTest::SetUp();
    JIX_SUITE_XVFB(1920, 1080);
    ASSERT_TRUE(fixture_.start(std::string(QEV_BIN_DIR) + "/qev_xfixture", xvfb_.display(),
                               {"name=left,rect=0,0,960,1080,color=ff0000", "name=grad,rect=1000,100,300,200,gradient=1",
                                "name=cover,rect=1150,100,300,200,color=0000ff"}))
        << fixture_.why();
    ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
  }
  void TearDown() override {
    qev::win32::x11::closeDisplay();
    fixture_.stop();
    GdiDesktopTest::TearDown();
  }
  void displayOne(GdiCapturer& c) { c.setCaptureDisplay(ids_[0], "\\\\.\\DISPLAY1", Rect{0, 0, 1920, 1080}); }

  qev::testsupport::Xvfb& xvfb_ = SuiteXvfb::instance().server();
  qev::testsupport::XFixture fixture_;
  ScreenFrame frame_;
};

TEST_F(X11GdiCapturerTest, DisplayCaptureGivesTheScreensPixelsBottomUp) {
  GdiCapturer c;
  displayOne(c);
  ASSERT_EQ(c.captureScreen(frame_, Rect{900, 50, 1500, 350}), 0);
  ASSERT_EQ(frame_.width(), 600);
  ASSERT_EQ(frame_.height(), 300);
  EXPECT_EQ(frame_.rect, (Rect{900, 50, 1500, 350}));
  EXPECT_EQ(bgraAt(frame_, 59, 0), kRed);    // screen (959, 50)
  EXPECT_EQ(bgraAt(frame_, 60, 0), 0u);      // the black root
  for (int x : {0, 100, 149})
    for (int y : {0, 101, 199}) EXPECT_EQ(bgraAt(frame_, 100 + x, 50 + y), gradient(x, y)) << x << "," << y;
  EXPECT_EQ(bgraAt(frame_, 250, 100), kBlue);  // the cover over the gradient's right half
  // Memory row 0 holds the lowest screen row: (959, 349) is red.
  const uint8_t* lowest = frame_.pixels() + 59 * 4;
  EXPECT_EQ(lowest[2], 0xFF);
  EXPECT_TRUE(qev::win32::x11::usingShm());

  ASSERT_TRUE(fixture_.command("raise grad"));
  ASSERT_EQ(c.captureScreen(frame_, Rect{900, 50, 1500, 350}), 0);
  EXPECT_EQ(bgraAt(frame_, 250, 100), gradient(150, 50));
}

TEST_F(X11GdiCapturerTest, FitsTheScreenIntoTheLargestCaptureSize) {
  struct Case {
    const char* name;
    Size maxSize;
    bool captureLayered;
    Size want;
  };
  const std::vector<Case> cases = {
      {"StretchBlt", {1280, 720}, false, {1280, 720}},
      {"captureLayered: WIC", {1280, 720}, true, {1280, 720}},
      {"(0, 720) is no limit", {0, 720}, false, {1920, 1080}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    GdiCapturer c;
    displayOne(c);
    c.maxSize = k.maxSize;
    c.captureLayered = k.captureLayered;
    ASSERT_EQ(c.captureScreen(frame_, Rect{0, 0, 1920, 1080}), 0);
    ASSERT_EQ(frame_.width(), k.want.width);
    ASSERT_EQ(frame_.height(), k.want.height);
    const double s = k.want.width / 1920.0;
    EXPECT_TRUE(nearColor(bgraAt(frame_, static_cast<int>(400 * s), static_cast<int>(500 * s)), kRed));
    EXPECT_TRUE(nearColor(bgraAt(frame_, static_cast<int>(1400 * s), static_cast<int>(250 * s)), kBlue));
    EXPECT_TRUE(nearColor(bgraAt(frame_, static_cast<int>(1700 * s), static_cast<int>(800 * s)), 0));
  }
}

// A client of the test's own on the display: draws on the root's windows and reads the root back.
// Between frames the capture reads again only what the screen's damage names: every frame must
// still be the screen after each kind of change, inside the area, across its edge and outside it.
TEST_F(X11GdiCapturerTest, EveryFrameOfADisplayIsTheScreenAfterEachChange) {
  Painter painter(xvfb_.display());
  ASSERT_TRUE(painter.ok());
  const Window pad = painter.window(200, 600, 300, 200, 0x102030);
  const Window mover = painter.window(600, 500, 120, 80, 0xCC3311);
  GdiCapturer c;
  displayOne(c);
  const Rect area{100, 40, 1700, 1000};
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"the first frame", [] {}},
      {"nothing changed", [] {}},
      {"a few characters typed", [&] { painter.fill(pad, 10, 10, 24, 16, 0xF0E0D0); }},
      {"two changes far apart", [&] {
         painter.fill(pad, 280, 180, 20, 20, 0x00FF80);
         painter.fill(pad, 0, 0, 8, 8, 0x8000FF);
       }},
      {"a window moved", [&] { painter.move(mover, 608, 508); }},
      {"a window moved across the area's edge", [&] { painter.move(mover, 1650, 960); }},
      {"a change outside the area only", [&] { painter.move(mover, 1800, 1010); }},
      {"the pointer moved over the area", [&] {
         painter.pointTo(300, 650);
         painter.pointTo(700, 520);
       }},
      {"another process's window moved and raised", [&] {
         ASSERT_TRUE(fixture_.command("move grad 400 300"));
         ASSERT_TRUE(fixture_.command("raise grad"));
       }},
      {"a window unmapped", [&] { ASSERT_TRUE(fixture_.command("unmap cover")); }},
  };
  for (const auto& [name, change] : steps) {
    SCOPED_TRACE(name);
    change();
    ASSERT_EQ(c.captureScreen(frame_, area), 0);
    EXPECT_TRUE(painter.shows(frame_, area));
  }
  // A new area is read whole, not patched from the old one.
  const Rect moved{0, 0, 1600, 960};
  ASSERT_EQ(c.captureScreen(frame_, moved), 0);
  EXPECT_TRUE(painter.shows(frame_, moved));
}

// A change drawn after the damage was taken but before the rows were read: the damage reports it
// late, at the next update, which must read it then.
TEST_F(X11GdiCapturerTest, AChangeTheDamageReportsLateIsReadAtTheNextUpdate) {
  Painter painter(xvfb_.display());
  ASSERT_TRUE(painter.ok());
  const Window pad = painter.window(200, 600, 300, 200, 0x102030);
  const RECT area{100, 500, 900, 900};
  const Rect same{area.left, area.top, area.right, area.bottom};
  KeptScreen kept;
  const auto keptRow = [&](int y) { return kept.row(y); };
  ASSERT_TRUE(kept.update(xvfb_.display(), area));
  painter.fill(pad, 0, 0, 20, 20, 0x00FF00);  // reported in time
  kept.betweenDamageAndReadForTesting = [&] { painter.fill(pad, 200, 150, 30, 30, 0xFF00FF); };
  ASSERT_TRUE(kept.update(xvfb_.display(), area));
  kept.betweenDamageAndReadForTesting = nullptr;
  ASSERT_TRUE(kept.update(xvfb_.display(), area));
  EXPECT_TRUE(painter.showsRows(same, keptRow));
  ASSERT_TRUE(kept.update(xvfb_.display(), area));
  EXPECT_TRUE(kept.lastRead().empty()) << "nothing changed: nothing read";

  // Rows handed on as they arrive (unchanged ones first, read ones band by band): each row of the
  // area once, each as the screen shows it.
  const int h = area.bottom - area.top;
  std::vector<int> given(static_cast<std::size_t>(h));
  std::vector<std::vector<uint8_t>> copy(static_cast<std::size_t>(h));
  const auto take = [&](int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
      ++given[static_cast<std::size_t>(y)];
      copy[static_cast<std::size_t>(y)].assign(kept.row(y), kept.row(y) + kept.rowBytes());
    }
  };
  painter.fill(pad, 100, 20, 150, 170, 0x3366FF);  // a band in the middle of the area
  ASSERT_TRUE(kept.update(xvfb_.display(), area, take));
  EXPECT_EQ(given, std::vector<int>(static_cast<std::size_t>(h), 1));
  EXPECT_TRUE(painter.showsRows(same, [&](int y) { return copy[static_cast<std::size_t>(y)].data(); }));
}

// How the kept screen's connection meets the loss of its server: at the next update, or under an
// update on another thread.
enum class Loss { AtTheNextUpdate, UnderAnUpdateElsewhere };

void outliveTheServer(Loss loss) {
  qev::testsupport::Xvfb xvfb;
  QEV_START_XVFB(xvfb, 640, 480);
  const RECT area{0, 0, 640, 480};
  const std::string display = xvfb.display();
  KeptScreen kept;
  ASSERT_TRUE(kept.update(display, area));
  bool updated = true;
  if (loss == Loss::AtTheNextUpdate) {
    xvfb.stop();
    updated = kept.update(display, area);
  } else {
    ASSERT_TRUE(qev::xloss::testing::killUnderACall(xvfb, [&] { updated = kept.update(display, area); }))
        << "the update never waited for the server";
  }
  EXPECT_FALSE(updated) << "the screen went away";

  // A server in its place is kept again, from this thread.
  ASSERT_TRUE(xvfb.start(640, 480)) << xvfb.why();
  Painter painter(xvfb.display());
  ASSERT_TRUE(painter.ok());
  painter.window(100, 100, 200, 150, 0x33CC99);
  ASSERT_TRUE(kept.update(xvfb.display(), area));
  EXPECT_TRUE(painter.showsRows(Rect{0, 0, 640, 480}, [&](int y) { return kept.row(y); }));
}

// The update fails and the process goes on (Xlib's own way with a lost server is to end it), in a
// child of its own that reaches its end only if it did.
TEST(KeptScreenDeathTest, ALostServerFailsTheUpdateNotTheProcess) {
  ASSERT_EQ(access(qev::testsupport::xvfbPath().c_str(), X_OK), 0)
      << "Xvfb is not installed (Debian package xvfb, tools/packages.txt)";
  for (const Loss loss : {Loss::AtTheNextUpdate, Loss::UnderAnUpdateElsewhere}) {
    SCOPED_TRACE(loss == Loss::AtTheNextUpdate ? "at the next update" : "under an update elsewhere");
    qev::xloss::testing::expectTheProcessGoesOn([loss] { outliveTheServer(loss); });
  }
}

BOOL CALLBACK collect(HWND w, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
  return TRUE;
}

// The foreign window of a fixture window, by its WM_CLASS class.
HWND foreign(const wchar_t* cls) {
  std::vector<HWND> all;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&all));
  for (HWND w : all) {
    wchar_t buf[64] = {};
    GetClassNameW(w, buf, 64);
    if (std::wstring(buf) == cls) return w;
  }
  return nullptr;
}

// Real windows of another process: a shared window half covered by another.
class X11WindowCaptureTest : public GdiDesktopTest {
 protected:
  static void TearDownTestSuite() { SuiteXvfb::instance().stop(); }
  void SetUp() override {
    GdiDesktopTest::SetUp();
    JIX_SUITE_XVFB(1920, 1080);
    ASSERT_TRUE(fixture_.start(std::string(QEV_BIN_DIR) + "/qev_xfixture", xvfb_.display(),
                               {"name=shared,class=QevShared,rect=100,100,400,300,color=00ff00",
                                "name=cover,class=QevCover,rect=300,100,400,300,color=0000ff",
                                "name=grad,class=QevGradient,rect=0,500,1001,701,gradient=1,unmapped=1"}))
        << fixture_.why();
    ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
    shared_ = foreign(L"QevShared");
    cover_ = foreign(L"QevCover");
    ASSERT_NE(shared_, nullptr);
    ASSERT_NE(cover_, nullptr);
  }
  void TearDown() override {
    qev::win32::x11::closeDisplay();
    fixture_.stop();
    GdiDesktopTest::TearDown();
  }
  uint8_t yAt(int x, int y) const { return frame_.pixels()[static_cast<std::size_t>(y) * frame_.format().stride[0] + x]; }

  qev::testsupport::Xvfb& xvfb_ = SuiteXvfb::instance().server();
  qev::testsupport::XFixture fixture_;
  HWND shared_ = nullptr;
  HWND cover_ = nullptr;
  ScreenFrame frame_;
};

TEST_F(X11WindowCaptureTest, WindowCapturerPrintsTheWindowAndItsFallbackShowsTheCover) {
  GdiWindowCapturer c;
  c.setCaptureWindow(shared_);
  ASSERT_EQ(c.captureScreen(frame_), 0);
  ASSERT_EQ(frame_.width(), 400);
  ASSERT_EQ(frame_.height(), 300);
  EXPECT_EQ(frame_.rect, (Rect{100, 100, 500, 400}));
  EXPECT_EQ(bgraAt(frame_, 10, 10), kGreen);
  EXPECT_EQ(bgraAt(frame_, 390, 290), kGreen);  // under the cover

  gdi::failPrintWindow({0, PW_RENDERFULLCONTENT});
  ASSERT_EQ(c.captureScreen(frame_), 0);
  EXPECT_EQ(bgraAt(frame_, 10, 10), kGreen);
  EXPECT_EQ(bgraAt(frame_, 390, 290), kBlue);
  gdi::failPrintWindow({});

  ASSERT_TRUE(fixture_.command("close shared"));
  qev::win32::x11::sync();
  EXPECT_EQ(c.captureScreen(frame_), -1);
  EXPECT_EQ(log_.count("GdiWindowCapturer::captureScreen, target window has been closed"), 1);
}

TEST_F(X11WindowCaptureTest, PrintWindowCapturerConvertsAnOddGradientToEvenI420) {
  ASSERT_TRUE(fixture_.command("map grad"));
  qev::win32::x11::sync();
  HWND grad = foreign(L"QevGradient");
  ASSERT_NE(grad, nullptr);
  PwndCapturer c;
  c.setCaptureWindow(grad);
  ASSERT_TRUE(c.prepare());
  ASSERT_EQ(c.captureScreen(frame_), 0);
  ASSERT_EQ(frame_.format().type, kFrameI420);
  ASSERT_EQ(frame_.width(), 1000);
  ASSERT_EQ(frame_.height(), 700);
  // The frame's first row is the image's second; the image's last column is left out.
  for (int x : {0, 255, 999}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(yAt(x, 0), lumaOf(gradient(x, 1)));
    EXPECT_EQ(yAt(x, 699), lumaOf(gradient(x, 700)));
  }
}

TEST_F(X11WindowCaptureTest, UnsharedWindowOverASharedOneIsMaskedAndPainted) {
  auto wm = std::make_shared<WindowManagerWin>();
  auto ctx = std::make_shared<ScreenContext>(wm);
  SourceConfig config;
  config.displayId = ids_[0];
  config.unsharedWindows = {cover_};
  ASSERT_EQ(wm->updateSourceConfig(config, true), 0);
  wm->update();
  ScreenCapturerGdi c(ctx);
  CaptureInfo info;
  ASSERT_EQ(c.doCapture(frame_, &info), 0);
  EXPECT_TRUE(info.paintMask);
  RECT box{};
  GetRgnBox(info.maskRegion.handle(), &box);
  EXPECT_EQ(box.left, 300);
  EXPECT_EQ(box.top, 100);
  EXPECT_EQ(box.right, 700);
  EXPECT_EQ(box.bottom, 400);
  ASSERT_EQ(c.capture(frame_), 0);
  EXPECT_EQ(bgraAt(frame_, 200, 200), kGreen);
  EXPECT_EQ(bgraAt(frame_, 300, 107), 0x6FDE6Fu);  // the mask's hatch over the cover
  EXPECT_EQ(bgraAt(frame_, 301, 107), 0xFFFFFFu);
  EXPECT_EQ(bgraAt(frame_, 800, 200), 0u);
}

}  // namespace
}  // namespace jix::testing
