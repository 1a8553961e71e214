// The desktop-duplication capturer on a private Xvfb: its state machine on the manual clock, the
// pictures it makes, the pointer it draws and the capturer interface around it.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dxgi_fixture.h"

// After the fixture (the X headers last).
#include "x_painter.h"

namespace jix::testing {
namespace {

using DxgiCapturerTest = DxgiDisplayTest;

constexpr HRESULT kUnsupported = DXGI_ERROR_UNSUPPORTED;

TEST_F(DxgiCapturerTest, FirstCaptureFindsThePrimaryDisplayAndDeliversAFrame) {
  DxgiCapturer c;
  ASSERT_EQ(c.capture(frame_, nullptr), 0) << c.failureReason;
  EXPECT_EQ(c.displayId, idOf(monitorAt(0, 0)));
  EXPECT_TRUE(c.failureReason.empty());
  ASSERT_EQ(frame_.width(), 1920);
  ASSERT_EQ(frame_.height(), 1080);
  EXPECT_EQ(frame_.rect, (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(frame_.captureTimeMs, nowMs());
  EXPECT_TRUE(nearColor(bgraAt(frame_, 250, 250), kRed));
  EXPECT_TRUE(nearColor(bgraAt(frame_, 1350, 700), kGreen));
  EXPECT_TRUE(nearColor(bgraAt(frame_, 1100, 150), kBlue));
  EXPECT_TRUE(nearColor(bgraAt(frame_, 700, 900), 0));
  EXPECT_EQ(log_.count("DxgiCapturer::initDirectX, success"), 1);
  EXPECT_EQ(log_.count("DxgiCapturer::capture, display changed"), 1);  // the first capture sees a change
}

TEST_F(DxgiCapturerTest, AStaticScreenIsRepeatedOncePerSecondAndAChangeComesAtOnce) {
  DxgiCapturer c;
  ASSERT_EQ(c.capture(frame_, nullptr), 0);
  EXPECT_EQ(c.capture(frame_, nullptr), KM_ERR_PAUSED);
  clk::advanceMs(999);
  EXPECT_EQ(c.capture(frame_, nullptr), KM_ERR_PAUSED);
  clk::advanceMs(1);
  frame_.release();
  ASSERT_EQ(c.capture(frame_, nullptr), 0);  // the last picture again
  EXPECT_EQ(frame_.captureTimeMs, nowMs());
  EXPECT_EQ(frame_.rect, (Rect{0, 0, 1920, 1080}));
  ASSERT_EQ(frame_.width(), 1920);
  EXPECT_TRUE(nearColor(bgraAt(frame_, 250, 250), kRed));
  EXPECT_EQ(c.capture(frame_, nullptr), KM_ERR_PAUSED);

  ASSERT_TRUE(fixture_.command("move red 800 700"));
  ASSERT_EQ(c.capture(frame_, nullptr), 0);
  EXPECT_TRUE(nearColor(bgraAt(frame_, 900, 800), kRed));
  EXPECT_TRUE(nearColor(bgraAt(frame_, 250, 250), 0));
}

// The pointer of `m` becomes an opaque 8 x 8 magenta square, hot spot at its corner.
void setMagentaPointer(HMONITOR m) {
  qev::d3d::PointerShape square;
  square.width = square.height = 8;
  square.pitch = 32;
  for (int i = 0; i < 64; ++i) square.bytes.insert(square.bytes.end(), {0xFF, 0x00, 0xFF, 0xFF});
  qev::d3d::setPointerShape(m, &square);
}

// Frames copied straight from the desktop image keep no texture showing it, so the duplication
// reads every new picture into the same memory (a texture still showing the last picture would
// send the next one to other memory, cold in the caches); a quiet second later the last picture
// still comes again, the pointer drawn where it was.
TEST_F(DxgiCapturerTest, StraightFramesLeaveTheDesktopImageToTheNextPicture) {
  constexpr uint32_t kMagenta = 0xFF00FF;
  const HMONITOR m = monitorAt(0, 0);
  setMagentaPointer(m);
  for (const bool pointer : {false, true}) {
    SCOPED_TRACE(pointer ? "the pointer drawn" : "no pointer");
    GlobalCaptureOptions::instance().captureCursor = pointer;
    movePointer(260, 660);
    Painter painter(xvfb_.display());
    ASSERT_TRUE(painter.ok());
    const Window pad = painter.window(200, 600, 300, 200, 0x102030);
    DxgiCapturer c;
    c.setCaptureDisplay(idOf(m));
    ASSERT_EQ(c.capture(frame_, nullptr), 0);
    const int images = qev::d3d::desktopImageCount();
    uint32_t colour = 0;
    for (int i = 1; i <= 4; ++i) {
      colour = 0x203040u + static_cast<uint32_t>(i) * 0x100000u;
      painter.fill(pad, 0, 0, 300, 200, colour);
      ASSERT_EQ(c.capture(frame_, nullptr), 0);
      EXPECT_TRUE(nearColor(bgraAt(frame_, 450, 750), colour));
    }
    EXPECT_EQ(qev::d3d::desktopImageCount(), images);
    EXPECT_EQ(bgraAt(frame_, 262, 662), pointer ? kMagenta : colour);
    EXPECT_EQ(c.cursorInFrame, pointer);
    EXPECT_EQ(c.capture(frame_, nullptr), KM_ERR_PAUSED);
    clk::advanceMs(1000);
    frame_.release();
    const int maps = qev::d3d::desktopMapCount();
    ASSERT_EQ(c.capture(frame_, nullptr), 0);  // the last picture again
    EXPECT_EQ(qev::d3d::desktopMapCount(), maps);
    EXPECT_TRUE(nearColor(bgraAt(frame_, 450, 750), colour));
    EXPECT_TRUE(nearColor(bgraAt(frame_, 700, 900), 0));
    EXPECT_EQ(bgraAt(frame_, 262, 662), pointer ? kMagenta : colour);
    EXPECT_EQ(c.capture(frame_, nullptr), KM_ERR_PAUSED);
  }
}

// The new duplication a repeat makes may give no first frame at once: it is kept and asked again
// at the next steps, not replaced by another at each of them.
TEST_F(DxgiCapturerTest, ARepeatKeepsItsNewDuplicationUntilItGivesItsFirstFrame) {
  const HMONITOR m = monitorAt(0, 0);
  DxgiCapturer c;
  ASSERT_EQ(c.capture(frame_, nullptr), 0);  // copied straight: no processed picture kept
  qev::d3d::setAcquireFailure(m, DXGI_ERROR_WAIT_TIMEOUT);
  clk::advanceMs(1000);
  const int images = qev::d3d::desktopImageCount();
  EXPECT_EQ(c.capture(frame_, nullptr), KM_ERR_PAUSED);
  EXPECT_EQ(qev::d3d::desktopImageCount(), images + 1);  // the repeat's duplication
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.capture(frame_, nullptr), KM_ERR_PAUSED);
  EXPECT_EQ(qev::d3d::desktopImageCount(), images + 1);
  EXPECT_FALSE(c.needsReinit);
  qev::d3d::setAcquireFailure(m, S_OK);
  frame_.release();
  ASSERT_EQ(c.capture(frame_, nullptr), 0);
  EXPECT_EQ(frame_.rect, (Rect{0, 0, 1920, 1080}));
  EXPECT_TRUE(nearColor(bgraAt(frame_, 250, 250), kRed));
  EXPECT_TRUE(nearColor(bgraAt(frame_, 1350, 700), kGreen));
}

// A processed picture kept for repeats shows one rectangle at one largest size: a repeat after
// either changed shows what is asked now.
TEST_F(DxgiCapturerTest, ARepeatAfterTheRectangleOrTheLargestSizeChangedShowsWhatIsAskedNow) {
  qev::d3d::setImageInVideoMemory(monitorAt(0, 0), true);  // every frame from the processed picture
  struct Probe {
    int x, y;  // in the frame
    uint32_t color;
  };
  struct Case {
    const char* name;
    std::optional<Rect> before, after;
    Size max;
    Rect frameRect;
    Size frameSize;
    std::vector<Probe> probes;
  };
  const Rect part{1100, 500, 1600, 900};
  const std::vector<Case> cases = {
      {"a smaller largest size", std::nullopt, std::nullopt, Size{960, 540}, Rect{0, 0, 1920, 1080}, Size{960, 540},
       {{125, 125, kRed}, {675, 350, kGreen}}},
      {"a rectangle after the whole display", std::nullopt, part, Size{1920, 1080}, part, Size{500, 400},
       {{250, 200, kGreen}, {10, 10, 0}}},
      {"the whole display after a rectangle", part, std::nullopt, Size{1920, 1080}, Rect{0, 0, 1920, 1080},
       Size{1920, 1080}, {{250, 250, kRed}, {1350, 700, kGreen}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    DxgiCapturer c;
    ASSERT_EQ(c.capture(frame_, k.before ? &*k.before : nullptr), 0);
    c.maxCaptureSize = k.max;
    clk::advanceMs(1000);
    frame_.release();
    ASSERT_EQ(c.capture(frame_, k.after ? &*k.after : nullptr), 0);  // nothing new on the screen: a repeat
    EXPECT_EQ(frame_.rect, k.frameRect);
    ASSERT_EQ(frame_.width(), k.frameSize.width);
    ASSERT_EQ(frame_.height(), k.frameSize.height);
    for (const Probe& p : k.probes) EXPECT_TRUE(nearColor(bgraAt(frame_, p.x, p.y), p.color)) << p.x << "," << p.y;
  }
}

TEST_F(DxgiCapturerTest, NoFirstFrameForThreeSecondsAfterTheFirstTimeOutFails) {
  qev::d3d::setAcquireFailure(monitorAt(0, 0), DXGI_ERROR_WAIT_TIMEOUT);
  DxgiCapturer c;
  EXPECT_EQ(c.capture(frame_, nullptr), KM_ERR_PAUSED);
  EXPECT_EQ(log_.count("DxgiCapturer::captureScreen, timeout at first capture"), 1);
  clk::advanceMs(3000);
  EXPECT_EQ(c.capture(frame_, nullptr), KM_ERR_PAUSED);
  clk::advanceMs(1);
  EXPECT_EQ(c.capture(frame_, nullptr), KM_ERR_NOT_INITIALIZED);
  EXPECT_EQ(c.failureReason, "dxgi: too many timeout at first capture");
  EXPECT_EQ(log_.count("DxgiCapturer::captureScreen, too many timeout at first capture"), 1);
}

TEST_F(DxgiCapturerTest, LostAccessIsAFailedStepAndTheNextCaptureStartsAfresh) {
  DxgiCapturer c;
  ASSERT_EQ(c.capture(frame_, nullptr), 0);
  qev::d3d::setAcquireFailure(monitorAt(0, 0), DXGI_ERROR_ACCESS_LOST);
  EXPECT_EQ(c.capture(frame_, nullptr), KM_ERR_INVALID_PARAM);
  EXPECT_TRUE(c.needsReinit);
  EXPECT_EQ(log_.count("DxgiCapturer::captureScreen, failed to acquire next frame, hr=-2005270490"), 1);
  qev::d3d::setAcquireFailure(monitorAt(0, 0), S_OK);
  ASSERT_EQ(c.capture(frame_, nullptr), 0);
  EXPECT_FALSE(c.needsReinit);
  EXPECT_EQ(log_.count("DxgiCapturer::uninitDirectX, begin"), 1);
  EXPECT_EQ(log_.count("DxgiCapturer::initDirectX, success"), 2);
  EXPECT_TRUE(nearColor(bgraAt(frame_, 250, 250), kRed));
}

TEST_F(DxgiCapturerTest, ANewMonitorSetAndANewDisplayReinitialise) {
  DxgiCapturer c;
  ASSERT_EQ(c.capture(frame_, nullptr), 0);
  const int32_t first = c.displayId;
  splitScreen();
  ASSERT_EQ(idOf(monitorAt(0, 0)), first);  // the stand-in keeps the handle of the first monitor
  ASSERT_EQ(c.capture(frame_, nullptr), 0) << c.failureReason;
  EXPECT_EQ(log_.count("DxgiCapturer::capture, display changed"), 2);
  EXPECT_EQ(log_.count("DxgiCapturer::uninitDirectX, begin"), 1);
  EXPECT_EQ(frame_.rect, (Rect{0, 0, 960, 1080}));
  EXPECT_EQ(frame_.width(), 960);

  const int32_t right = idOf(monitorAt(1000, 10));
  c.setCaptureDisplay(right);
  EXPECT_EQ(log_.count("DxgiCapturer::setCaptureDisplay, displayId="), 1);
  ASSERT_EQ(c.capture(frame_, nullptr), 0) << c.failureReason;
  EXPECT_EQ(frame_.rect, (Rect{960, 0, 1920, 1080}));
  ASSERT_EQ(frame_.width(), 960);
  EXPECT_TRUE(nearColor(bgraAt(frame_, 1350 - 960, 700), kGreen));
  EXPECT_TRUE(nearColor(bgraAt(frame_, 1100 - 960, 150), kBlue));
  c.setCaptureDisplay(right);  // the same id: nothing to do
  EXPECT_FALSE(c.needsReinit);

  // A display no output shows: no duplication, retried at each capture.
  c.setCaptureDisplay(0x7777);
  EXPECT_EQ(c.capture(frame_, nullptr), KM_ERR_NOT_INITIALIZED);
  EXPECT_EQ(c.failureReason, "dxgi: no DuplicationOutput: 0");
  EXPECT_EQ(c.capture(frame_, nullptr), KM_ERR_NOT_INITIALIZED);
  EXPECT_EQ(log_.count("DxgiCapturer::initDirectX, Failed to create DuplicationOutput, displayId="), 2);
}

TEST_F(DxgiCapturerTest, FailedSearchesNameTheirCodeAndUnsupportedSwitchesDuplicationOff) {
  qev::d3d::setDuplicateFailure(monitorAt(0, 0), E_ACCESSDENIED);
  {
    DxgiCapturer c;
    EXPECT_EQ(c.capture(frame_, nullptr), KM_ERR_NOT_INITIALIZED);
    EXPECT_EQ(c.failureReason, "dxgi: no DuplicationOutput: " + std::to_string(E_ACCESSDENIED));
    EXPECT_TRUE(GlobalCaptureOptions::instance().dxgiDuplicationSupported.load());
    EXPECT_EQ(log_.count("DuplicateOutput failed with " + std::to_string(E_ACCESSDENIED) + ", DeviceName: "), 1);
    EXPECT_EQ(c.capture(frame_, nullptr), KM_ERR_NOT_INITIALIZED);  // needsReinit stays
  }
  qev::d3d::setDuplicateFailure(monitorAt(0, 0), kUnsupported);
  DxgiCapturer c;
  EXPECT_EQ(c.capture(frame_, nullptr), KM_ERR_NOT_INITIALIZED);
  EXPECT_EQ(c.failureReason, "dxgi: no DuplicationOutput: -2005270524");
  EXPECT_FALSE(GlobalCaptureOptions::instance().dxgiDuplicationSupported.load());
  // Each start with both libraries present says supported again before it searches.
  qev::d3d::setDuplicateFailure(monitorAt(0, 0), S_OK);
  ASSERT_EQ(c.capture(frame_, nullptr), 0);
  EXPECT_TRUE(GlobalCaptureOptions::instance().dxgiDuplicationSupported.load());
}

TEST_F(DxgiCapturerTest, WithoutTheLibrariesOrDirect2DTheCapturerSaysSoOrDrawsWithShaders) {
  qev::win32::os::setModuleHidden("D3D11", true);
  {
    DxgiCapturer c;
    EXPECT_EQ(c.capture(frame_, nullptr), KM_ERR_NOT_INITIALIZED);
    EXPECT_EQ(c.failureReason, "dxgi: need D3D11 and DXGI");
    EXPECT_EQ(log_.count("DxgiCapturer::InitDirectX, need D3D11 and DXGI"), 1);
  }
  qev::win32::os::setModuleHidden("D3D11", false);
  qev::win32::os::setModuleHidden("D2D1", true);
  DxgiCapturer c;
  const int drawsBefore = qev::d3d::d2dDrawCount();
  ASSERT_EQ(c.capture(frame_, nullptr), 0);
  EXPECT_FALSE(c.useD2D);
  EXPECT_EQ(log_.count("DxgiCapturer::initDirectX, Failed to D2D1CreateFactory, hr="), 1);
  ASSERT_TRUE(fixture_.command("move red 800 700"));
  qev::win32::os::setModuleHidden("D2D1", false);
  qev::d3d::setAcquireFailure(monitorAt(0, 0), DXGI_ERROR_ACCESS_LOST);  // a re-initialisation...
  EXPECT_EQ(c.capture(frame_, nullptr), KM_ERR_INVALID_PARAM);
  qev::d3d::setAcquireFailure(monitorAt(0, 0), S_OK);
  ASSERT_EQ(c.capture(frame_, nullptr), 0);
  EXPECT_FALSE(c.useD2D);  // ...keeps the shader pass for the capturer's life
  EXPECT_EQ(qev::d3d::d2dDrawCount(), drawsBefore);
  EXPECT_TRUE(nearColor(bgraAt(frame_, 900, 800), kRed));
}

// With both GPU passes failing the frame is copied from the acquired image itself, which is
// upright where the processed target is upside down, and not scaled: the frame's rows still run
// bottom-up, and a rectangle is the same part of the screen, in the image's own pixels when the
// largest size would scale it.
TEST_F(DxgiCapturerTest, WhenNoPassCanDrawTheAcquiredImageGivesTheSameBottomUpFrame) {
  struct Probe {
    int x, y;
    uint32_t color;
  };
  struct Case {
    Rect area;
    Size max;
    std::vector<Probe> probes;  // screen points
  };
  const std::vector<Probe> wholeProbes = {{250, 250, kRed}, {1350, 700, kGreen}, {1100, 150, kBlue}, {700, 900, 0}};
  const std::vector<Probe> partProbes = {{160, 130, kRed}, {1300, 650, kGreen}, {1100, 150, kBlue}, {700, 700, 0}};
  const std::vector<Case> cases = {
      {Rect{0, 0, 1920, 1080}, Size{1920, 1080}, wholeProbes},
      {Rect{150, 120, 1450, 720}, Size{1920, 1080}, partProbes},
      {Rect{0, 0, 1920, 1080}, Size{960, 540}, wholeProbes},
      {Rect{150, 120, 1450, 720}, Size{960, 540}, partProbes},
  };
  for (const Case& k : cases) {
    const bool whole = k.area.width() == 1920;
    SCOPED_TRACE(::testing::Message() << (whole ? "whole display" : "a rectangle") << ", largest size "
                                      << k.max.width << "x" << k.max.height);
    DxgiCapturer c;
    c.maxCaptureSize = k.max;
    ASSERT_EQ(c.capture(frame_, whole ? nullptr : &k.area), 0);
    ASSERT_TRUE(fixture_.command("move red 104 100"));  // a new frame to acquire
    ASSERT_TRUE(fixture_.command("move red 100 100"));
    qev::d3d::failRenderTargetViews(true);
    const int draws = qev::d3d::drawCount();
    const int r = c.capture(frame_, whole ? nullptr : &k.area);
    qev::d3d::failRenderTargetViews(false);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(qev::d3d::drawCount(), draws);  // no shader pass reached the target
    ASSERT_EQ(frame_.width(), k.area.width());
    ASSERT_EQ(frame_.height(), k.area.height());
    EXPECT_EQ(frame_.rect, k.area);
    for (const Probe& p : k.probes)
      EXPECT_TRUE(nearColor(bgraAt(frame_, p.x - k.area.left, p.y - k.area.top), p.color)) << p.x << "," << p.y;
  }
}

TEST_F(DxgiCapturerTest, RotatedOutputsComeOutUprightBothWays) {
  for (DXGI_MODE_ROTATION r :
       {DXGI_MODE_ROTATION_ROTATE90, DXGI_MODE_ROTATION_ROTATE180, DXGI_MODE_ROTATION_ROTATE270}) {
    SCOPED_TRACE(r);
    qev::d3d::setOutputRotation(monitorAt(0, 0), r);
    for (bool d2d : {true, false}) {
      SCOPED_TRACE(d2d);
      DxgiCapturer c;
      c.useD2D = d2d;
      ASSERT_EQ(c.capture(frame_, nullptr), 0) << c.failureReason;
      ASSERT_EQ(frame_.width(), 1920);
      ASSERT_EQ(frame_.height(), 1080);
      EXPECT_TRUE(nearColor(bgraAt(frame_, 250, 250), kRed));
      EXPECT_TRUE(nearColor(bgraAt(frame_, 1350, 700), kGreen));
      EXPECT_TRUE(nearColor(bgraAt(frame_, 1100, 150), kBlue));
      EXPECT_TRUE(nearColor(bgraAt(frame_, 700, 900), 0));
    }
  }
}

TEST_F(DxgiCapturerTest, SizesFollowRotationTheLargestSizeAndTheRectangle) {
  DxgiCapturer c;
  ASSERT_EQ(c.capture(frame_, nullptr), 0);
  D3D11_TEXTURE2D_DESC d{1920, 1080, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                         D3D11_BIND_SHADER_RESOURCE, 0, 0};
  ID3D11Device* device = nullptr;
  c.acquiredTexture->GetDevice(&device);
  ID3D11Texture2D* panel = nullptr;
  ASSERT_EQ(device->CreateTexture2D(&d, nullptr, &panel), S_OK);
  device->Release();
  const auto targetSize = [&] {
    D3D11_TEXTURE2D_DESC t{};
    c.targetTexture->GetDesc(&t);
    return Size{static_cast<int32_t>(t.Width), static_cast<int32_t>(t.Height)};
  };
  c.outputDesc.Rotation = DXGI_MODE_ROTATION_ROTATE90;
  ASSERT_TRUE(c.updateTargetTexture(panel, nullptr));
  EXPECT_EQ(c.sourceSize, (Size{1080, 1920}));
  EXPECT_EQ(c.fittedSize, (Size{1080, 1920}));  // the largest size turned as well
  EXPECT_EQ(targetSize(), (Size{1080, 1920}));
  EXPECT_EQ(c.captureRect, (Rect{0, 0, 1080, 1920}));
  EXPECT_EQ(log_.count("DxgiCapturer::updateTargetTexture, source size changed, old=1920x1080, new=1080x1920"), 1);

  c.outputDesc.Rotation = DXGI_MODE_ROTATION_IDENTITY;
  c.maxCaptureSize = Size{1280, 720};
  const Rect area{400, 200, 1360, 740};  // 960 x 540 of the display at (0, 0)
  ASSERT_TRUE(c.updateTargetTexture(panel, &area));
  EXPECT_EQ(c.fittedSize, (Size{960, 540}));
  EXPECT_EQ(targetSize(), (Size{1920, 1080}));
  EXPECT_EQ(c.captureRect, (Rect{400, 200, 1360, 740}));
  EXPECT_EQ(c.screenRect, area);
  const Rect big{0, 0, 1600, 900};
  ASSERT_TRUE(c.updateTargetTexture(panel, &big));
  EXPECT_EQ(c.fittedSize, (Size{1280, 720}));
  EXPECT_EQ(targetSize(), (Size{1536, 864}));  // the whole display at 0.8
  EXPECT_EQ(c.captureRect, (Rect{0, 0, 1280, 720}));
  panel->Release();

  struct Fit {
    Size in, max, want;
  };
  for (const Fit& f : {Fit{{2560, 1600}, {1920, 1080}, {1728, 1080}}, Fit{{2560, 1440}, {1920, 1080}, {1920, 1080}},
                       Fit{{1366, 768}, {1920, 1080}, {1366, 768}}})
    EXPECT_EQ(fitSize(f.in.width, f.in.height, f.max.width, f.max.height), f.want);
}

TEST_F(DxgiCapturerTest, ARectangleOnTheSecondMonitorIsCapturedFromItsOwnOutput) {
  splitScreen();
  const int32_t right = idOf(monitorAt(1000, 10));
  DxgiCapturer c;
  c.setCaptureDisplay(right);
  const Rect area{1100, 500, 1600, 900};
  ASSERT_EQ(c.capture(frame_, &area), 0) << c.failureReason;
  EXPECT_EQ(c.displayRect, (Rect{960, 0, 1920, 1080}));
  EXPECT_EQ(c.captureRect, (Rect{140, 500, 640, 900}));
  EXPECT_EQ(frame_.rect, area);
  ASSERT_EQ(frame_.width(), 500);
  ASSERT_EQ(frame_.height(), 400);
  EXPECT_TRUE(nearColor(bgraAt(frame_, 1350 - 1100, 700 - 500), kGreen));
  EXPECT_TRUE(nearColor(bgraAt(frame_, 10, 10), 0));
}

TEST_F(DxgiCapturerTest, TheProbeSaysWhetherDuplicationExists) {
  EXPECT_TRUE(isDxgiSupported());
  qev::d3d::setDuplicateFailure(monitorAt(0, 0), E_ACCESSDENIED);
  EXPECT_TRUE(isDxgiSupported());  // another failure still means it exists
  qev::d3d::setDuplicateFailure(monitorAt(0, 0), S_OK);
  qev::win32::x11::closeDisplay();
  EXPECT_FALSE(isDxgiSupported());
  EXPECT_EQ(log_.count("isDxgiSupported, Failed to get duplicate output, hr=-2005270524"), 1);
  EXPECT_EQ(log_.count("isDxgiSupported: 0"), 1);
  EXPECT_EQ(log_.count("isDxgiSupported: 1"), 2);
}

TEST_F(DxgiCapturerTest, WithoutADisplayTheSearchEndsUnsupported) {
  qev::win32::x11::closeDisplay();
  refreshMonitors();
  DxgiCapturer c;
  EXPECT_EQ(c.capture(frame_, nullptr), KM_ERR_NOT_INITIALIZED);
  EXPECT_EQ(c.failureReason, "dxgi: no DuplicationOutput: -2005270524");
  EXPECT_FALSE(GlobalCaptureOptions::instance().dxgiDuplicationSupported.load());
  EXPECT_EQ(c.displayId, -1);
}

// ---- the pointer ----

// A translucent pointer blends with what lies under it wherever it moves, in frames that show the
// duplication's picture; of every size, its part goes through one GL texture that the device keeps
// rather than one made for every frame.
TEST_F(DxgiCapturerTest, ATranslucentPointerBlendsWhereverItMovesThroughOneKeptTexture) {
  GlobalCaptureOptions::instance().captureCursor = true;
  const HMONITOR m = monitorAt(0, 0);
  // Blue at half alpha (colour shapes are straight alpha, bytes B G R A), hot spot at the corner.
  const auto glass = [](UINT side) {
    qev::d3d::PointerShape s;
    s.width = s.height = side;
    s.pitch = side * 4;
    for (UINT i = 0; i < side * side; ++i) s.bytes.insert(s.bytes.end(), {0xFF, 0x00, 0x00, 0x80});
    return s;
  };
  const uint32_t onRed = 0x7F0080, onGreen = 0x007F80;
  struct Step {
    UINT side;
    int x, y;
    uint32_t under;
  } steps[] = {{16, 200, 200, onRed}, {16, 1300, 700, onGreen}, {100, 250, 150, onRed},
               {16, 1250, 650, onGreen}, {100, 1210, 610, onGreen}, {16, 220, 220, onRed}};
  DxgiCapturer c;
  const int before = qev::d3d::partTextureCount();
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << s.side << " at " << s.x << "," << s.y);
    const auto shape = glass(s.side);
    qev::d3d::setPointerShape(m, &shape);
    movePointer(s.x, s.y);
    ASSERT_EQ(c.capture(frame_, nullptr), 0);
    const int last = static_cast<int>(s.side) - 1;
    EXPECT_TRUE(nearColor(bgraAt(frame_, s.x, s.y), s.under));
    EXPECT_TRUE(nearColor(bgraAt(frame_, s.x + last, s.y + last), s.under));
    EXPECT_TRUE(nearColor(bgraAt(frame_, s.x + last + 1, s.y + last + 1), s.under == onRed ? kRed : kGreen))
        << "beside the pointer";
  }
  const int made = qev::d3d::partTextureCount() - before;
  EXPECT_GE(made, 1) << "the parts went through GL";
  EXPECT_LE(made, 2) << "a texture for the small parts, one for the large";
  qev::d3d::setPointerShape(m, nullptr);
}

TEST_F(DxgiCapturerTest, ThePointerIsDrawnWhereItIsAndOnlyWhenAsked) {
  auto& o = GlobalCaptureOptions::instance();
  const HMONITOR m = monitorAt(0, 0);
  qev::d3d::PointerShape black;  // AND 0, XOR 0: an 8 x 8 black square, hot spot at its corner
  black.type = DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME;
  black.width = 8;
  black.height = 16;
  black.pitch = 1;
  black.bytes.assign(16, 0);
  qev::d3d::setPointerShape(m, &black);
  movePointer(1350, 700);
  for (bool cursor : {false, true}) {
    SCOPED_TRACE(cursor);
    o.captureCursor = cursor;
    DxgiCapturer c;
    ASSERT_EQ(c.capture(frame_, nullptr), 0);
    EXPECT_EQ(c.cursorInFrame, cursor);
    EXPECT_TRUE(nearColor(bgraAt(frame_, 1349, 699), kGreen));
    EXPECT_TRUE(nearColor(bgraAt(frame_, 1358, 708), kGreen));
    EXPECT_TRUE(nearColor(bgraAt(frame_, 1350, 700), cursor ? 0 : kGreen));
    EXPECT_TRUE(nearColor(bgraAt(frame_, 1357, 707), cursor ? 0 : kGreen));
  }
  // XFixes' own pointer, a colour shape: it shows somewhere in its box over the green window.
  qev::d3d::setPointerShape(m, nullptr);
  o.captureCursor = true;
  DxgiCapturer c;
  ASSERT_EQ(c.capture(frame_, nullptr), 0);
  EXPECT_TRUE(c.cursorInFrame);
  const DxgiCapturer::PointerInfo& p = *c.pointerInfo;
  EXPECT_EQ(p.shapeType, DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR);
  ASSERT_GT(p.shapeWidth, 0);
  int changed = 0;
  for (int y = p.y; y < p.y + p.shapeHeight; ++y)
    for (int x = p.x; x < p.x + p.shapeWidth; ++x) changed += bgraAt(frame_, x, y) != kGreen ? 1 : 0;
  EXPECT_GT(changed, 0);
}

TEST_F(DxgiCapturerTest, AnInvertingPointerOnARotatedPanelInvertsTheDesktopUnderIt) {
  GlobalCaptureOptions::instance().captureCursor = true;
  const HMONITOR m = monitorAt(0, 0);
  qev::d3d::PointerShape invert;  // AND 1, XOR 1: the desktop inverted
  invert.type = DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME;
  invert.width = 16;
  invert.height = 32;
  invert.pitch = 2;
  invert.bytes.assign(64, 0xFF);
  qev::d3d::setPointerShape(m, &invert);
  movePointer(1192, 192);  // half on the blue window (to x 1200), half on the black root
  for (DXGI_MODE_ROTATION r : {DXGI_MODE_ROTATION_IDENTITY, DXGI_MODE_ROTATION_ROTATE90,
                               DXGI_MODE_ROTATION_ROTATE180, DXGI_MODE_ROTATION_ROTATE270}) {
    SCOPED_TRACE(r);
    qev::d3d::setOutputRotation(m, r);
    DxgiCapturer c;
    ASSERT_EQ(c.capture(frame_, nullptr), 0);
    EXPECT_TRUE(c.cursorInFrame);
    EXPECT_TRUE(nearColor(bgraAt(frame_, 1193, 193), kYellow));      // blue inverted
    EXPECT_TRUE(nearColor(bgraAt(frame_, 1199, 199), kYellow));
    EXPECT_TRUE(nearColor(bgraAt(frame_, 1201, 193), 0xFFFFFF));     // black inverted
    EXPECT_TRUE(nearColor(bgraAt(frame_, 1207, 207), 0xFFFFFF));
    EXPECT_TRUE(nearColor(bgraAt(frame_, 1191, 191), kBlue));        // outside the pointer
    EXPECT_TRUE(nearColor(bgraAt(frame_, 1195, 208), 0));
    EXPECT_TRUE(nearColor(bgraAt(frame_, 1208, 193), 0));
  }
}

TEST_F(DxgiCapturerTest, PositionAndShapeAreKeptUntilTheyChangeAndAColourShapeUploadsOnce) {
  GlobalCaptureOptions::instance().captureCursor = true;
  movePointer(1350, 700);
  DxgiCapturer c;
  ASSERT_EQ(c.capture(frame_, nullptr), 0);
  const DxgiCapturer::PointerInfo& p = *c.pointerInfo;
  ASSERT_TRUE(p.positionUpdated);
  const int x = p.x, y = p.y;
  ID3D11ShaderResourceView* view = c.pointerView;
  ASSERT_NE(view, nullptr);
  view->AddRef();

  ASSERT_TRUE(fixture_.command("move red 120 110"));  // a new image, the pointer unchanged
  ASSERT_EQ(c.capture(frame_, nullptr), 0);
  EXPECT_EQ(c.frameInfo.LastMouseUpdateTime.QuadPart, 0);
  EXPECT_FALSE(p.positionUpdated);
  EXPECT_FALSE(p.shapeUpdated);
  EXPECT_EQ(p.x, x);
  EXPECT_EQ(p.y, y);
  EXPECT_EQ(c.pointerView, view);  // no new upload
  EXPECT_TRUE(c.cursorInFrame);

  movePointer(1360, 710);
  ASSERT_EQ(c.capture(frame_, nullptr), 0);
  EXPECT_TRUE(p.positionUpdated);
  EXPECT_EQ(p.x, x + 10);
  EXPECT_EQ(c.pointerView, view);  // moved, same shape

  qev::d3d::PointerShape square;
  square.width = 4;
  square.height = 4;
  square.pitch = 16;
  square.bytes.assign(64, 0xFF);
  qev::d3d::setPointerShape(monitorAt(0, 0), &square);
  ASSERT_EQ(c.capture(frame_, nullptr), 0);
  EXPECT_TRUE(p.shapeUpdated);
  EXPECT_NE(c.pointerView, view);
  EXPECT_EQ(p.shapeWidth, 4);
  view->Release();

  qev::d3d::setPointerHidden(monitorAt(0, 0), true);
  ASSERT_EQ(c.capture(frame_, nullptr), 0);
  EXPECT_FALSE(p.visible);
  EXPECT_TRUE(c.cursorInFrame);  // nothing to draw is a drawn pointer
  EXPECT_TRUE(nearColor(bgraAt(frame_, 1362, 712), kGreen));
}

// ---- the capturer interface ----

TEST_F(DxgiCapturerTest, ScreenSharingFillsTheCaptureInformation) {
  shareDisplay(ids_[0]);
  ScreenCapturerDxgi c(ctx_);
  EXPECT_TRUE(c.canCropWindows());
  EXPECT_EQ(c.getFailureReason(), "");
  CaptureInfo info;
  ASSERT_EQ(c.doCapture(frame_, &info), 0);
  EXPECT_EQ(log_.count("ScreenCapturerDxgi::initCapturer, this="), 1);
  EXPECT_TRUE(nearColor(bgraAt(frame_, 250, 250), kRed));
  EXPECT_FALSE(info.cursorInFrame);
  EXPECT_TRUE(info.paintMask);
  EXPECT_FALSE(info.topDown);
  EXPECT_EQ(info.displayId, ids_[0]);
  EXPECT_EQ(info.rect, (Rect{0, 0, 1920, 1080}));
  EXPECT_TRUE(info.uncoveredRegion.isEmpty());

  ctx_->maxWidth = 960;
  ctx_->maxHeight = 540;
  ASSERT_TRUE(fixture_.command("move red 120 110"));
  ASSERT_EQ(c.doCapture(frame_, &info), 0);
  EXPECT_EQ(c.capturer->maxCaptureSize, (Size{960, 540}));
  EXPECT_EQ(frame_.width(), 960);
  EXPECT_EQ(frame_.height(), 540);

  c.stop();
  EXPECT_EQ(c.capturer, nullptr);
  EXPECT_EQ(log_.count("ScreenCapturerDxgi::stop, this="), 1);
  EXPECT_EQ(c.getFailureReason(), "");
  ASSERT_EQ(c.doCapture(frame_, &info), 0);  // the next start makes a new one
}

TEST_F(DxgiCapturerTest, BlockedEmptyAndCroppedStepsOfWindowSharing) {
  shareDisplay(ids_[0]);
  ScreenCapturerDxgi c(ctx_);
  wm_->blockedCalls = {wm_->calls + 1};
  EXPECT_EQ(c.doCapture(frame_, nullptr), KM_ERR_BLOCKED);
  wm_->blockedCalls = {wm_->calls + 2};  // blocked once the picture is taken
  EXPECT_EQ(c.doCapture(frame_, nullptr), KM_ERR_BLOCKED);
  wm_->blockedCalls.clear();

  HWND w = reinterpret_cast<HWND>(0x1234);
  wm_->shareType = kShareWindow;
  wm_->cropping = true;
  const auto publish = [&](std::vector<HWND> shared, RECT crop) {
    WindowUpdate u;
    u.sharedWindows = std::move(shared);
    u.cropRegion.setRect(crop);
    wm_->commitUpdate(u);
  };
  const char* line = "ScreenCapturerDxgi::doCapture, capture rect is empty";
  publish({w}, RECT{0, 0, 0, 0});  // a minimised shared window
  EXPECT_EQ(c.doCapture(frame_, nullptr), KM_ERR_EMPTY_WINDOW_RECT);
  EXPECT_EQ(c.doCapture(frame_, nullptr), KM_ERR_EMPTY_WINDOW_RECT);
  publish({}, RECT{0, 0, 0, 0});
  EXPECT_EQ(c.doCapture(frame_, nullptr), KM_ERR_EMPTY_CAPTURE_RECT);
  EXPECT_EQ(log_.count(line), 1);
  publish({w}, RECT{1100, 500, 1600, 900});
  ASSERT_TRUE(fixture_.command("move red 120 110"));  // else nothing new came since the last frame
  CaptureInfo info;
  ASSERT_EQ(c.doCapture(frame_, &info), 0);
  EXPECT_EQ(frame_.rect, (Rect{1100, 500, 1600, 900}));
  EXPECT_TRUE(nearColor(bgraAt(frame_, 250, 200), kGreen));
  publish({w}, RECT{0, 0, 0, 0});
  EXPECT_EQ(c.doCapture(frame_, nullptr), KM_ERR_EMPTY_WINDOW_RECT);
  EXPECT_EQ(log_.count(line), 2);
}

TEST_F(DxgiCapturerTest, TheOptionalBlankFrameCheckRefusesABlackPicture) {
  auto& o = GlobalCaptureOptions::instance();
  o.dxgiBlankFrameCheck = true;
  shareDisplay(ids_[0]);
  ctx_->sourceRect = Rect{600, 850, 900, 1050};  // only the black root
  ScreenCapturerDxgi c(ctx_);
  ASSERT_NE(c.frameChecker, nullptr);
  EXPECT_EQ(c.doCapture(frame_, nullptr), -1);
  ctx_->sourceRect = Rect{0, 0, 1920, 1080};
  ASSERT_TRUE(fixture_.command("move red 120 110"));
  EXPECT_EQ(c.doCapture(frame_, nullptr), 0);
  o.dxgiBlankFrameCheck = false;
  ScreenCapturerDxgi unchecked(ctx_);
  EXPECT_EQ(unchecked.frameChecker, nullptr);
}

BOOL CALLBACK collectWindow(HWND w, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
  return TRUE;
}

// The foreign window of a fixture window, by its WM_CLASS class.
HWND foreign(const wchar_t* cls) {
  std::vector<HWND> all;
  EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&all));
  for (HWND w : all) {
    wchar_t buf[64] = {};
    GetClassNameW(w, buf, 64);
    if (std::wstring(buf) == cls) return w;
  }
  return nullptr;
}

TEST_F(DxgiCapturerTest, ExcludedWindowsAreHiddenByAffinityOrLeftForTheMask) {
  ASSERT_TRUE(fixture_.command("move blue 1250 650"));  // over the green window
  qev::win32::x11::sync();
  const HWND blue = foreign(L"QevBlue");
  ASSERT_NE(blue, nullptr);
  SourceConfig config;
  config.displayId = ids_[0];
  config.unsharedWindows = {blue};
  ASSERT_EQ(wm_->updateSourceConfig(config, true), 0);
  auto& o = GlobalCaptureOptions::instance();
  for (bool wda : {true, false}) {
    SCOPED_TRACE(wda);
    o.screenWda = wda;
    wm_->update();
    ASSERT_EQ(wm_->getExcludedWindows(), std::vector<HWND>{blue});
    ScreenCapturerDxgi c(ctx_);
    CaptureInfo info;
    ASSERT_EQ(c.doCapture(frame_, &info), 0);
    DWORD affinity = 0;
    ASSERT_TRUE(GetWindowDisplayAffinity(blue, &affinity));
    EXPECT_EQ(affinity, wda ? DWORD(WDA_EXCLUDEFROMCAPTURE) : DWORD(WDA_NONE));
    EXPECT_EQ(info.paintMask, !wda);
    // Hidden, the green under it shows; else it is there for the mask to cover.
    EXPECT_TRUE(nearColor(bgraAt(frame_, 1300, 700), wda ? kGreen : kBlue));
    EXPECT_TRUE(nearColor(bgraAt(frame_, 1220, 620), kGreen));
    const RECT box = info.maskRegion.getBox();
    EXPECT_TRUE(box.left <= 1250 && box.top <= 650 && box.right >= 1450 && box.bottom >= 750);
    c.stop();
    ASSERT_TRUE(GetWindowDisplayAffinity(blue, &affinity));
    EXPECT_EQ(affinity, DWORD(WDA_NONE));  // given back
  }
}

// ---- frames kept between steps ----

// Every frame must be the screen, for the whole display and for a part, on both roads: a desktop
// image in system memory is copied whole from the duplication; one in video memory goes through the
// staging texture, which keeps its pixels between frames and reads again only what changed (the
// duplication's dirty rectangles, where the pointer was and is).
TEST_F(DxgiCapturerTest, EveryFrameIsTheScreenAfterEachChange) {
  constexpr uint32_t kMagenta = 0xFF00FF;
  const HMONITOR m = monitorAt(0, 0);
  setMagentaPointer(m);
  GlobalCaptureOptions::instance().captureCursor = true;
  POINT at{960, 540};
  const auto pointTo = [&](int x, int y) {
    movePointer(x, y);
    at = POINT{x, y};
  };
  struct Road {
    Rect area;
    bool imageInSystemMemory;
  };
  for (const Road& road : {Road{Rect{0, 0, 1920, 1080}, true}, Road{Rect{100, 40, 1700, 1000}, true},
                           Road{Rect{0, 0, 1920, 1080}, false}, Road{Rect{100, 40, 1700, 1000}, false}}) {
    const Rect& area = road.area;
    SCOPED_TRACE(::testing::Message() << "area " << area.left << "," << area.top << ", image in "
                                      << (road.imageInSystemMemory ? "system" : "video") << " memory");
    qev::d3d::setImageInVideoMemory(m, !road.imageInSystemMemory);
    Painter painter(xvfb_.display());
    ASSERT_TRUE(painter.ok());
    const Window pad = painter.window(200, 600, 300, 200, 0x102030);
    const Window mover = painter.window(600, 500, 120, 80, 0xCC3311);
    const bool whole = area.left == 0;
    Rect unread;
    Window cover = 0;
    DxgiCapturer c;
    c.setCaptureDisplay(idOf(m));
    struct Step {
      const char* name;
      std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"the first frame", [] {}},
        {"nothing changed", [] {}},
        {"a few characters typed", [&] { painter.fill(pad, 10, 10, 24, 16, 0xF0E0D0); }},
        {"two changes far apart", [&] {
           painter.fill(pad, 280, 180, 20, 20, 0x00FF80);
           painter.fill(pad, 0, 0, 8, 8, 0x8000FF);
         }},
        {"a window moved", [&] { painter.move(mover, 608, 508); }},
        {"a window moved across the edge", [&] { painter.move(mover, whole ? 1850 : 1650, whole ? 1040 : 960); }},
        {"the pointer moved, nothing else", [&] { pointTo(300, 650); }},
        {"the pointer moved again", [&] { pointTo(1695, 995); }},
        {"another process's window moved and raised", [&] {
           ASSERT_TRUE(fixture_.command("move green 400 300"));
           ASSERT_TRUE(fixture_.command("raise green"));
         }},
        {"a window unmapped", [&] { ASSERT_TRUE(fixture_.command("unmap blue")); }},
        {"a change drawn after the damage was taken (not yet in this frame)", [&] {
           painter.fill(pad, 100, 100, 10, 10, 0x0000FF);
           qev::d3d::setBetweenDamageAndRead(m, [&] { painter.fill(pad, 200, 20, 30, 30, 0x00FFFF); });
           unread = Rect{400, 620, 430, 650};
         }},
        {"that change, reported at the next frame", [&] { painter.fill(pad, 150, 150, 4, 4, 0xFFFF00); }},
        {"a window over most of the screen, the pointer moved onto it", [&] {
           cover = painter.window(50, 20, 1800, 1000, 0x445566);
           pointTo(900, 500);
         }},
        {"a small change on it after that", [&] { painter.fill(cover, 300, 300, 40, 20, 0x00FF00); }},
        {"most of it repainted, the pointer over the area's edge", [&] {
           painter.fill(cover, 0, 0, 1700, 900, 0x665544);
           pointTo(whole ? 1915 : 1696, 700);
         }},
        {"the pointer moved back", [&] { pointTo(900, 500); }},
    };
    for (const auto& [name, change] : steps) {
      SCOPED_TRACE(name);
      unread = Rect{};
      change();
      const int maps = qev::d3d::desktopMapCount();
      int r = c.capture(frame_, whole ? nullptr : &area);
      // Nothing new (as the second step, or a change an earlier road already made): the last
      // picture again a second later, from the processed texture whatever the road.
      const bool repeated = r == KM_ERR_PAUSED;
      if (repeated) {
        clk::advanceMs(1000);
        r = c.capture(frame_, whole ? nullptr : &area);
      }
      ASSERT_EQ(r, 0);
      EXPECT_TRUE(painter.showsDrawn(frame_, area, Rect{at.x, at.y, at.x + 8, at.y + 8}, kMagenta, {unread}));
      EXPECT_EQ(qev::d3d::desktopMapCount() > maps, road.imageInSystemMemory && !repeated);
    }
    ASSERT_TRUE(fixture_.command("map blue"));
    pointTo(960, 540);
  }
}

}  // namespace
}  // namespace jix::testing
