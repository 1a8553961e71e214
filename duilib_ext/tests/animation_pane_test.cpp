// The folding pane on the manual clock.
#include "test_window.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using duiext::TestWindow;

namespace {

class PaneTest : public ::testing::Test {
 protected:
  void Open(const wchar_t* attrs) {
    std::wstring xml = L"<Window size=\"100,200\"><VerticalLayout name=\"root\"><AnimationPane name=\"p\" animation=\"vertical\" height=\"96\" ";
    xml += attrs;
    xml += L"/><Control name=\"rest\"/></VerticalLayout></Window>";
    wnd = std::make_unique<TestWindow>(xml);
    hwnd = wnd->Create(nullptr, L"pane", WS_POPUP | WS_VISIBLE, 0, 0, 100, 200);
    ASSERT_NE(hwnd, nullptr);
    wnd->m_pm.UpdateLayout();
    p = static_cast<CAnimationPaneUI*>(wnd->Find(L"p"));
    ASSERT_NE(p, nullptr);
  }
  void TearDown() override {
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
  }
  int Height() {
    wnd->m_pm.UpdateLayout();
    return p->GetHeight();
  }
  // One frame: the Win32 stand-in runs timers of less than 10 ms every 10 ms, as Windows does.
  void Tick() {
    qev::win32::clock::advanceMs(10);
    duiext::Pump();
  }
  qev::win32::clock::ManualScope manual;
  std::unique_ptr<TestWindow> wnd;
  HWND hwnd = nullptr;
  CAnimationPaneUI* p = nullptr;
};

TEST_F(PaneTest, AnimatedHideTakesTwentyFiveTicksDownToOnePixel) {
  Open(L"");
  ASSERT_EQ(Height(), 96);
  p->SetPaneVisible(false, true);
  EXPECT_FALSE(p->IsPaneVisible());
  std::vector<int> heights;
  for (int i = 0; i < 25; ++i) {
    Tick();
    heights.push_back(Height());
  }
  std::vector<int> expected;
  for (int k = 0; k < 23; ++k) expected.push_back(96 - 4 * (k + 1));  // a 24th per tick
  expected.push_back(1);
  expected.push_back(1);
  EXPECT_EQ(heights, expected);
  EXPECT_FALSE(p->IsAnimationRunning(CAnimationPaneUI::kAnimationId));
  EXPECT_FALSE(wnd->m_pm.HasTimer(p, CAnimationPaneUI::kAnimationId));
  EXPECT_EQ(wnd->Find(L"rest")->GetPos().top, 1);
  // And back.
  p->SetPaneVisible(true, true);
  for (int i = 0; i < 25; ++i) Tick();
  EXPECT_EQ(Height(), 96);
}

TEST_F(PaneTest, ShowBeforeAnyHideStaysEmptyThenTakesItsSize) {
  Open(L"panevisible=\"false\"");
  EXPECT_EQ(Height(), 1);  // hidden from the layout: 1 px along its axis
  p->SetPaneVisible(true, true);
  for (int i = 0; i < 24; ++i) {
    Tick();
    EXPECT_EQ(p->EstimateSize(SIZE{100, 200}).cy, 0) << i;  // nothing saved to unfold to
  }
  Tick();
  EXPECT_EQ(Height(), 96);
}

TEST_F(PaneTest, SameVisibilityDoesNothing) {
  Open(L"");
  p->SetPaneVisible(true, true);
  EXPECT_FALSE(p->IsAnimationRunning(CAnimationPaneUI::kAnimationId));
  EXPECT_FALSE(wnd->m_pm.HasTimer(p, CAnimationPaneUI::kAnimationId));
}

TEST_F(PaneTest, WithoutAWorkingAnimationTheSizeFollowsTheFlagAtOnce) {
  Open(L"framecount=\"0\"");
  p->SetPaneVisible(false, true);
  EXPECT_FALSE(p->IsAnimationRunning(CAnimationPaneUI::kAnimationId));
  EXPECT_FALSE(p->IsPaneVisible());
  EXPECT_EQ(Height(), 1);
}

TEST_F(PaneTest, FrameCountAboveTheSizeKeepsTheFullSizeWhileHiding) {
  Open(L"framecount=\"200\" framedelay=\"10\"");
  p->SetPaneVisible(false, true);
  Tick();
  EXPECT_EQ(Height(), 96);
}

TEST(PaneAttributeTest, ParsesDirectionAndFrames) {
  CAnimationPaneUI p;
  p.SetAttribute(L"Animation", L"HORIZONTAL");
  EXPECT_EQ(p.GetDirection(), CAnimationPaneUI::kHorizontal);
  p.SetAttribute(L"animation", L"sideways");
  EXPECT_EQ(p.GetDirection(), CAnimationPaneUI::kNone);
  p.SetAttribute(L"FrameCount", L"12");
  p.SetAttribute(L"framedelay", L"7");
  EXPECT_EQ(p.GetFrameCount(), 12);
  EXPECT_EQ(p.GetFrameDelay(), 7);
  p.SetAttribute(L"panevisible", L"TRUE");
  EXPECT_TRUE(p.IsPaneVisible());
}

}  // namespace
