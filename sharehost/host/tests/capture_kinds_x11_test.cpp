// Every capturer kind the host runs, on a private Xvfb with the fixture windows: a window excluded
// from capture by display affinity is absent from the display's frames.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "jix/capture_options.h"
#include "jix/capturer_factory.h"
#include "jix/host_capturers.h"
#include "jix/screen_capturer.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/xfixture.h"
#include "win32/x11.h"

namespace {

BOOL CALLBACK collect(HWND w, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
  return TRUE;
}

HWND windowOfClass(const wchar_t* cls) {
  std::vector<HWND> all;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&all));
  for (HWND w : all) {
    wchar_t buf[64] = {};
    GetClassNameW(w, buf, 64);
    if (std::wstring(buf) == cls) return w;
  }
  return nullptr;
}

// Pixels of a 32-bit frame that are the cover's pure blue.
int bluePixels(const jix::ScreenFrame& f) {
  int n = 0;
  for (int32_t y = 0; y < f.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(f.pixels() + static_cast<size_t>(y) * f.format().stride[0]);
    for (int32_t x = 0; x < f.width(); ++x) n += (row[x] & 0x00FFFFFFu) == 0x0000FFu ? 1 : 0;
  }
  return n;
}

class CaptureKindsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { jix::registerHostCapturers(); }
  static void TearDownTestSuite() { jix::clearCapturerCreators(); }
  void TearDown() override {
    qev::win32::x11::closeDisplay();
    fixture_.stop();
  }

  // A frame of the display; a capturer that has just started may answer its first tries with a
  // miss (each try waits for the server within its own time-out).
  int capture(jix::ScreenCapturer& c, jix::ScreenFrame& frame) {
    int r = -1;
    for (int i = 0; i < 5 && (r = c.capture(frame)) != 0; ++i) {
    }
    return r;
  }

  qev::testsupport::Xvfb xvfb_;
  qev::testsupport::XFixture fixture_;
};

TEST_F(CaptureKindsTest, AWindowExcludedFromCaptureIsAbsentFromEveryKindsFrames) {
  QEV_START_XVFB(xvfb_, 640, 480);
  ASSERT_TRUE(fixture_.start(std::string(QEV_BIN_DIR) + "/qev_xfixture", xvfb_.display(),
                             {"name=grad,rect=200,100,300,200,gradient=1",
                              "name=cover,class=QevCover,rect=300,250,100,100,color=0000ff"}))
      << fixture_.why();
  ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
  const HWND cover = windowOfClass(L"QevCover");
  ASSERT_NE(cover, nullptr);
  const HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  struct Kind {
    const char* name;
    int32_t kind;
  };
  // The magnifier on the capture thread itself, so that each capture is the screen of that moment.
  jix::GlobalCaptureOptions::instance().magThreadMode.store(2);
  for (const Kind& k : {Kind{"GDI", 0}, Kind{"desktop duplication", 1}, Kind{"window capture", 2},
                        Kind{"magnifier", 3}}) {
    SCOPED_TRACE(k.name);
    // The display share as the engine sets it up: the window model first, then the capturer.
    auto ctx = std::make_shared<jix::ScreenContext>();
    jix::SourceConfig config;
    config.displayId = static_cast<int32_t>(reinterpret_cast<intptr_t>(monitor));
    ASSERT_EQ(ctx->windowManager->updateSourceConfig(config, true), 0);
    auto c = jix::ScreenCapturer::create(k.kind, ctx);
    ASSERT_NE(c, nullptr);
    c->enableCaptureCursor(false);
    ASSERT_EQ(c->updateSourceConfig(config), 0);
    jix::ScreenFrame frame;
    ASSERT_EQ(capture(*c, frame), 0) << c->getFailureReason();
    ASSERT_EQ(frame.format().type, 4);
    EXPECT_GT(bluePixels(frame), 0) << "the cover is shown before it is excluded";

    ASSERT_TRUE(SetWindowDisplayAffinity(cover, WDA_EXCLUDEFROMCAPTURE));
    ASSERT_EQ(capture(*c, frame), 0) << c->getFailureReason();
    EXPECT_EQ(bluePixels(frame), 0);
    // Frames after the first may read only what changed: the excluded window stays absent where
    // it moves, and shows again once it is no longer excluded.
    ASSERT_TRUE(fixture_.command("move cover 100 300"));
    qev::win32::x11::sync();
    ASSERT_EQ(capture(*c, frame), 0) << c->getFailureReason();
    EXPECT_EQ(bluePixels(frame), 0) << "moved while excluded";
    ASSERT_TRUE(SetWindowDisplayAffinity(cover, WDA_NONE));
    ASSERT_EQ(capture(*c, frame), 0) << c->getFailureReason();
    EXPECT_EQ(bluePixels(frame), 100 * 100) << "no longer excluded";
    ASSERT_TRUE(fixture_.command("move cover 300 250"));
    qev::win32::x11::sync();
    c->stop();
  }
  jix::GlobalCaptureOptions::instance().magThreadMode.store(0);
}

}  // namespace
