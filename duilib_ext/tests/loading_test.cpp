// The spinner: tables, attribute parsing, timer ticks on the manual clock, spoke painting.
#include "test_window.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace DuiLib;
using duiext::TestWindow;

namespace {

class LoadingTest : public ::testing::Test {
 protected:
  void Open(const wchar_t* loadingAttrs) {
    std::wstring xml = L"<Window size=\"60,60\"><VerticalLayout name=\"root\"><Loading name=\"l\" width=\"40\" height=\"40\" ";
    xml += loadingAttrs;
    xml += L"/></VerticalLayout></Window>";
    wnd = std::make_unique<TestWindow>(xml);
    hwnd = wnd->Create(nullptr, L"loading", WS_POPUP | WS_VISIBLE, 0, 0, 60, 60);
    ASSERT_NE(hwnd, nullptr);
    wnd->m_pm.UpdateLayout();
    l = static_cast<CLoadingUI*>(wnd->Find(L"l"));
    ASSERT_NE(l, nullptr);
  }
  void TearDown() override {
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
  }
  std::vector<PaintOp> Lines() {
    CRecordingCanvas canvas;
    wnd->m_pm.Paint(canvas);
    return canvas.OpsOf(PaintOpKind::Line);
  }
  qev::win32::clock::ManualScope manual;
  std::unique_ptr<TestWindow> wnd;
  HWND hwnd = nullptr;
  CLoadingUI* l = nullptr;
};

TEST_F(LoadingTest, DefaultRingHasTenSpokesWithRisingTransparency) {
  Open(L"");
  EXPECT_EQ(l->GetSpoke(), 10);
  EXPECT_EQ(l->GetThickness(), 3);
  ASSERT_EQ(l->GetAngleTable().size(), 10u);
  ASSERT_EQ(l->GetColorTable().size(), 10u);
  EXPECT_EQ(l->GetColorTable()[0], 0xFF000000u);
  for (int i = 1; i < 10; ++i) {
    EXPECT_DOUBLE_EQ(l->GetAngleTable()[size_t(i)], (i + 1) * 36.0);
    EXPECT_EQ(l->GetColorTable()[size_t(i)] >> 24, DWORD(25 * i)) << i;
  }
  EXPECT_TRUE(wnd->m_pm.HasTimer(l, CLoadingUI::kTimerId));

  auto lines = Lines();
  ASSERT_EQ(lines.size(), 10u);
  // Spoke j sits at angle[(head + j) mod n] with 3.14 for pi, in the layer's coordinates.
  for (int j = 0; j < 10; ++j) {
    double theta = (j + 1) * 36.0 * 3.14 / 180;
    EXPECT_NEAR(lines[size_t(j)].p1.X, 20 + 18 * std::cos(theta), 1e-4) << j;
    EXPECT_NEAR(lines[size_t(j)].p1.Y, 20 + 18 * std::sin(theta), 1e-4) << j;
    EXPECT_NEAR(lines[size_t(j)].p2.X, 20 + 10 * std::cos(theta), 1e-4) << j;
    EXPECT_EQ(lines[size_t(j)].color, l->GetColorTable()[size_t(j)]);
    EXPECT_FLOAT_EQ(lines[size_t(j)].width, 3.f);
    EXPECT_TRUE(lines[size_t(j)].roundCaps);
    EXPECT_EQ(lines[size_t(j)].layer, 1);
  }
}

TEST_F(LoadingTest, HeadAdvancesOnePositionPerTick) {
  Open(L"time=\"100\"");
  for (int tick = 1; tick <= 12; ++tick) {
    qev::win32::clock::advanceMs(100);
    duiext::Pump();
    EXPECT_EQ(l->GetHead(), tick % 10) << tick;
  }
  // The full colour now sits at position 2.
  auto lines = Lines();
  double theta = 3 * 36.0 * 3.14 / 180;
  EXPECT_NEAR(lines[0].p1.X, 20 + 18 * std::cos(theta), 1e-4);
  EXPECT_EQ(lines[0].color, 0xFF000000u);
}

TEST_F(LoadingTest, ZeroPeriodDrawsOnceAndNeverTurns) {
  Open(L"time=\"0\"");
  EXPECT_FALSE(wnd->m_pm.HasTimer(l, CLoadingUI::kTimerId));
  EXPECT_FALSE(l->IsStopped());
  qev::win32::clock::advanceMs(1000);
  duiext::Pump();
  EXPECT_EQ(l->GetHead(), 0);
  EXPECT_EQ(Lines().size(), 10u);
}

TEST_F(LoadingTest, SpokeCountBelowOneDrawsNothingAndTicksSafely) {
  Open(L"spoke=\"0\"");
  EXPECT_TRUE(Lines().empty());
  qev::win32::clock::advanceMs(300);
  duiext::Pump();
  EXPECT_EQ(l->GetHead(), 0);
}

TEST_F(LoadingTest, RaisingTheSpokeCountAfterInitRebuildsTheTables) {
  Open(L"");
  l->SetAttribute(L"spoke", L"12");
  EXPECT_EQ(l->GetAngleTable().size(), 12u);
  EXPECT_EQ(l->GetColorTable().size(), 12u);
  EXPECT_EQ(Lines().size(), 12u);
  l->SetAttribute(L"color", L"#FF00FF00");
  EXPECT_EQ(l->GetColorTable()[0], 0xFF00FF00u);
  EXPECT_EQ(l->GetColorTable()[1], 0x1500FF00u);  // 255 / 12 = 21
}

TEST(LoadingAttributeTest, ParsesNumbersAndColoursAsTheKitDoes) {
  struct Case {
    const wchar_t* name;
    const wchar_t* value;
    int (CLoadingUI::*get)() const;
    int expected;
  };
  for (Case c : {Case{L"spoke", L"012", &CLoadingUI::GetSpoke, 10}, Case{L"spoke", L"0x0C", &CLoadingUI::GetSpoke, 12},
                 Case{L"SPOKE", L"7", &CLoadingUI::GetSpoke, 7}, Case{L"spoke", L"abc", &CLoadingUI::GetSpoke, 0},
                 Case{L"thickness", L"0x5", &CLoadingUI::GetThickness, 5},
                 Case{L"outradius", L"30px", &CLoadingUI::GetOutRadius, 30},
                 Case{L"innerradius", L"010", &CLoadingUI::GetInnerRadius, 8},
                 Case{L"time", L"012", &CLoadingUI::GetTime, 12}, Case{L"style", L"3", &CLoadingUI::GetStyle, 3}}) {
    CLoadingUI l;
    l.SetAttribute(c.name, c.value);
    EXPECT_EQ((l.*c.get)(), c.expected) << std::wstring(c.name).size() << " " << std::wstring(c.value).size();
  }
  CLoadingUI l;
  l.SetAttribute(L"color", L" #FF0000FF");
  EXPECT_EQ(l.GetColor(), 0xFF0000FFu);
}

TEST(LoadingStartTest, WithoutAManagerStartOnlyMarksRunning) {
  qev::win32::clock::ManualScope manual;
  TestWindow w(L"<Window size=\"60,60\"><VerticalLayout name=\"root\"/></Window>");
  HWND h = w.Create(nullptr, L"loading", WS_POPUP, 0, 0, 60, 60);
  ASSERT_NE(h, nullptr);
  auto* l = new CLoadingUI();
  l->Start();
  EXPECT_FALSE(l->IsStopped());
  static_cast<CContainerUI*>(w.Find(L"root"))->Add(l);  // Init starts again: already running
  EXPECT_FALSE(w.m_pm.HasTimer(l, CLoadingUI::kTimerId));
  l->Stop();
  l->Start();
  EXPECT_TRUE(w.m_pm.HasTimer(l, CLoadingUI::kTimerId));
  l->Start();  // a second start changes nothing
  EXPECT_TRUE(w.m_pm.HasTimer(l, CLoadingUI::kTimerId));
  ::DestroyWindow(h);
}

}  // namespace
