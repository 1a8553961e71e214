// The circular progress bar: arcs, gradient, range repair and the indicator.
#include "test_window.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using duiext::TestWindow;

namespace {

class CircleTest : public ::testing::Test {
 protected:
  void Open(const wchar_t* attrs) {
    CPaintManagerUI::SetResourcePath(duiext::Skin().c_str());
    std::wstring xml = L"<Window size=\"100,80\"><HorizontalLayout><CircleProgress name=\"p\" height=\"80\" ";
    xml += attrs;
    xml += L"/></HorizontalLayout></Window>";
    wnd = std::make_unique<TestWindow>(xml);
    hwnd = wnd->Create(nullptr, L"circle", WS_POPUP | WS_VISIBLE, 0, 0, 100, 80);
    ASSERT_NE(hwnd, nullptr);
    wnd->m_pm.UpdateLayout();
    p = static_cast<CCircleProgressUI*>(wnd->Find(L"p"));
    ASSERT_NE(p, nullptr);
  }
  void TearDown() override {
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    CPaintManagerUI::SetResourcePath(L"");
  }
  CRecordingCanvas Paint() {
    CRecordingCanvas canvas;
    wnd->m_pm.Paint(canvas);
    return canvas;
  }
  std::unique_ptr<TestWindow> wnd;
  HWND hwnd = nullptr;
  CCircleProgressUI* p = nullptr;
};

struct ArcCase {
  const wchar_t* attrs;
  float sweep;
};

class CircleArcTest : public CircleTest, public ::testing::WithParamInterface<ArcCase> {};

TEST_P(CircleArcTest, TrackThenProgressArcFromTheTopAndTheIndicatorRotation) {
  Open(GetParam().attrs);
  CRecordingCanvas canvas = Paint();
  auto arcs = canvas.OpsOf(PaintOpKind::Arc);
  ASSERT_EQ(arcs.size(), 2u);
  // Square 80 centred at (50,40), shrunk by half the circle width plus one.
  for (const auto& a : arcs) {
    EXPECT_FLOAT_EQ(a.rcf.X, 16.f);
    EXPECT_FLOAT_EQ(a.rcf.Y, 6.f);
    EXPECT_FLOAT_EQ(a.rcf.Width, 68.f);
    EXPECT_FLOAT_EQ(a.width, 10.f);
    EXPECT_FLOAT_EQ(a.start, 270.f);
  }
  EXPECT_FLOAT_EQ(arcs[0].sweep, 360.f);
  EXPECT_EQ(arcs[0].color, 0xFF111111u);
  EXPECT_FLOAT_EQ(arcs[1].sweep, GetParam().sweep);
  EXPECT_EQ(arcs[1].color, 0xFF222222u);
  auto rot = canvas.OpsOf(PaintOpKind::Rotate);
  ASSERT_EQ(rot.size(), 1u);
  EXPECT_FLOAT_EQ(rot[0].start, GetParam().sweep);
  EXPECT_FLOAT_EQ(rot[0].p1.X, 50.f);
  EXPECT_FLOAT_EQ(rot[0].p1.Y, 40.f);
}

INSTANTIATE_TEST_SUITE_P(
    Values, CircleArcTest,
    ::testing::Values(
        ArcCase{L"circular=\"true\" bgcolor=\"#FF111111\" fgcolor=\"FF222222\" value=\"0\"", 0.f},
        ArcCase{L"circular=\"true\" bgcolor=\"#FF111111\" fgcolor=\"#FF222222\" value=\"50\"", 180.f},
        ArcCase{L"circular=\"true\" bgcolor=\"#FF111111\" fgcolor=\"#FF222222\" value=\"100\"", 360.f},
        ArcCase{L"circular=\"true\" clockwise=\"false\" bgcolor=\"#FF111111\" fgcolor=\"#FF222222\" value=\"50\"", -180.f},
        ArcCase{L"circular=\"true\" bgcolor=\"#FF111111\" fgcolor=\"#FF222222\" value=\"150\"", 360.f},
        // 360 * 10^9 does not fit 32 bits: the angle must still be half a turn.
        ArcCase{L"circular=\"true\" bgcolor=\"#FF111111\" fgcolor=\"#FF222222\" max=\"2000000000\" value=\"1000000000\"",
                180.f}));

TEST_F(CircleTest, NotCircularPaintsAsTheKitsProgressBar) {
  Open(L"value=\"50\" foreimage=\"indicator.png\"");
  CRecordingCanvas canvas = Paint();
  EXPECT_TRUE(canvas.OpsOf(PaintOpKind::Arc).empty());
  auto images = canvas.OpsOf(PaintOpKind::Image);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].rc.right - images[0].rc.left, 50);  // half the width
}

TEST_F(CircleTest, EmptyRangeIsRepairedAtPaint) {
  Open(L"circular=\"true\" min=\"50\" max=\"50\" value=\"50\"");
  Paint();
  EXPECT_EQ(p->GetMaxValue(), 51);
  EXPECT_EQ(p->GetValue(), 50);
}

TEST_F(CircleTest, EffectDrawsTheArcWithAVerticalGradientPen) {
  Open(L"circular=\"true\" enablecircleeffect=\"true\" gradientcolor1=\"#FF0000FF\" gradientcolor2=\"#FFFF0000\" value=\"25\"");
  auto arcs = Paint().OpsOf(PaintOpKind::Arc);
  ASSERT_EQ(arcs.size(), 2u);
  const BrushUI& g = arcs[1].brush;
  EXPECT_TRUE(g.gradient);
  EXPECT_EQ(g.color1, 0xFF0000FFu);
  EXPECT_EQ(g.color2, 0xFFFF0000u);
  EXPECT_EQ(g.blendFactors, (std::vector<float>{0.f, 0.9f, 0.f}));
  EXPECT_EQ(g.blendPositions, (std::vector<float>{0.f, 0.5f, 1.f}));
  EXPECT_FLOAT_EQ(g.gradientRect.X, 10.f);
  EXPECT_FLOAT_EQ(g.gradientRect.Width, 80.f);
  EXPECT_FLOAT_EQ(arcs[1].sweep, 90.f);
}

struct IndicatorCase {
  const wchar_t* attrs;
  int rotation;
};

class CircleIndicatorTest : public CircleTest, public ::testing::WithParamInterface<IndicatorCase> {};

TEST_P(CircleIndicatorTest, TurnedByNinetyOrTwoSeventyWhicheverAttributeComesFirst) {
  Open(GetParam().attrs);
  ASSERT_TRUE(p->HasIndicator());
  EXPECT_EQ(p->GetIndicatorRotation(), GetParam().rotation);
  EXPECT_EQ(p->GetIndicatorSize().cx, 2);  // the 6 x 2 file stands on its side
  EXPECT_EQ(p->GetIndicatorSize().cy, 6);
  // The file's red left column becomes the top row (90) or the bottom row (270).
  const auto& px = p->GetIndicatorPixels();
  size_t redRow = GetParam().rotation == 90 ? 0 : 5;
  EXPECT_EQ(px[redRow * 2], 0xFFFF0000u);
  EXPECT_EQ(px[redRow * 2 + 1], 0xFFFF0000u);
  EXPECT_EQ(px[(5 - redRow) * 2], 0xFF0000FFu);
}

INSTANTIATE_TEST_SUITE_P(Orders, CircleIndicatorTest,
                         ::testing::Values(IndicatorCase{L"indicator=\"indicator.png\"", 90},
                                           IndicatorCase{L"clockwise=\"false\" indicator=\"indicator.png\"", 270},
                                           IndicatorCase{L"indicator=\"indicator.png\" clockwise=\"false\"", 270}));

TEST_F(CircleTest, IndicatorRidesOnTheRingAndOwnsItsPixels) {
  Open(L"circular=\"true\" indicator=\"indicator.png\" value=\"25\"");
  p->SetIndicator(L"indicator.png");  // the same path again changes nothing
  EXPECT_EQ(p->GetIndicatorRotation(), 90);
  // The manager may drop its image; the control keeps its copy.
  wnd->m_pm.RemoveImage(L"indicator.png");
  CRecordingCanvas canvas = Paint();
  auto arcs = canvas.OpsOf(PaintOpKind::Arc);
  ASSERT_EQ(arcs.size(), 2u);
  EXPECT_FLOAT_EQ(arcs[0].rcf.X, 12.f);  // shrunk by half the indicator's width plus one
  auto images = canvas.OpsOf(PaintOpKind::Image);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].rc.left, 49);
  EXPECT_EQ(images[0].rc.right - images[0].rc.left, 2);
  EXPECT_EQ(images[0].rc.bottom - images[0].rc.top, 6);
  EXPECT_EQ(p->GetIndicatorPixels().size(), 12u);
}

TEST_F(CircleTest, UnloadableIndicatorDrawsNone) {
  Open(L"circular=\"true\" indicator=\"missing.png\" value=\"25\"");
  EXPECT_FALSE(p->HasIndicator());
  EXPECT_TRUE(Paint().OpsOf(PaintOpKind::Image).empty());
}

}  // namespace
