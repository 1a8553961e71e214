// The frame round a shared region: its brackets for a region's size and the layout's thickness
// at two display scales, a layout without the frame control, the close command refused, and the
// window as the sharer's toolbar creates it per source kind.
#include <qevshare/share_highlight_border.h>

#include "share_ui_testbed.h"

namespace shareuitest {
namespace {

// A layout of its own (no "bk_layout").
class BareShader : public qevShareHighlightShader {
 protected:
  DuiLib::CDuiString GetSkinFile() override {
    return L"<Window size=\"100,100\"><VerticalLayout><ShareHighlightBorder name=\"highlight_border\" "
           L"bkcolor=\"#FF00FF00\" bordersize=\"3\"/></VerticalLayout></Window>";
  }
};

class HighlightBorderTest : public FrameTest {
 protected:
  void TearDown() override {
    DestroyAndDeleteWindow(shader_);
    shader_ = nullptr;
    FrameTest::TearDown();
  }
  HWND Make(int kind, qevShareHighlightShader* s = nullptr) {
    shader_ = s ? s : new qevShareHighlightShader();
    HWND h = shader_->CreateForShare(kind);
    EXPECT_NE(h, nullptr);
    return h;
  }
  // The brackets painted for a frame window of w x h.
  std::vector<RECT> Brackets(int w, int h, bool* backgroundPainted = nullptr, DWORD colour = 0xFF21C55D) {
    ::SetWindowPos(shader_->GetHWND(), nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    shader_->m_pm.UpdateLayout();
    auto* border = Find(shader_->m_pm, L"highlight_border");
    EXPECT_NE(border, nullptr);
    DuiLib::CRecordingCanvas canvas;
    border->DoPaint(canvas, border->GetPos());
    std::vector<RECT> out;
    for (auto& op : canvas.OpsOf(DuiLib::PaintOpKind::FillRect)) {
      EXPECT_EQ(op.color, colour);
      out.push_back(op.rc);
    }
    if (backgroundPainted) *backgroundPainted = canvas.Ops().size() != out.size();
    return out;
  }
  qevShareHighlightShader* shader_ = nullptr;
};

bool Same(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameRect(a[i], b[i])) return false;
  return true;
}

std::string Describe(const std::vector<RECT>& v) {
  std::string s;
  for (auto& r : v)
    s += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ") ";
  return s;
}

TEST_F(HighlightBorderTest, EightBracketsWithArmsCappedAtAQuarterAnd150) {
  // A portrait screen tall enough for the region.
  auto monitors = desktop::defaultMonitors();
  monitors[0].rcMonitor = monitors[0].rcWork = RECT{0, 0, 1600, 2560};
  desktop::setMonitors(monitors);
  Make(0);
  EXPECT_EQ(shader_->GetBorderWidth(), 4);
  struct Case {
    int w, h;
    std::vector<RECT> bars;  // in painting order
  } cases[] = {
      // 400 x 2000: arms 100 across, 150 down.
      {400, 2000, {{0, 0, 100, 4}, {300, 0, 400, 4}, {300, 1996, 400, 2000}, {0, 1996, 100, 2000},
                   {0, 1850, 4, 2000}, {0, 0, 4, 150}, {396, 0, 400, 150}, {396, 1850, 400, 2000}}},
      // 3 pixels wide: no arm across.
      {3, 100, {{0, 0, 0, 4}, {3, 0, 3, 4}, {3, 96, 3, 100}, {0, 96, 0, 100},
                {0, 75, 4, 100}, {0, 0, 4, 25}, {-1, 0, 3, 25}, {-1, 75, 3, 100}}},
      // 7 x 7: quarters truncate to 1.
      {7, 7, {{0, 0, 1, 4}, {6, 0, 7, 4}, {6, 3, 7, 7}, {0, 3, 1, 7},
              {0, 6, 4, 7}, {0, 0, 4, 1}, {3, 0, 7, 1}, {3, 6, 7, 7}}},
  };
  for (auto& c : cases) {
    bool background = true;
    auto got = Brackets(c.w, c.h, &background);
    EXPECT_TRUE(Same(got, c.bars)) << c.w << "x" << c.h << ": " << Describe(got);
    EXPECT_FALSE(background) << c.w << "x" << c.h;
  }
}

TEST_F(HighlightBorderTest, ThicknessFollowsTheDisplayScale) {
  SetDpi(144);
  Make(1);
  EXPECT_EQ(shader_->GetBorderWidth(), 6);
  auto got = Brackets(1200, 800);
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[0].bottom - got[0].top, 6);  // across
  EXPECT_EQ(got[0].right - got[0].left, 150);
  EXPECT_EQ(got[5].right - got[5].left, 6);  // down
  EXPECT_EQ(got[5].bottom - got[5].top, 150);
}

TEST_F(HighlightBorderTest, WithoutTheFrameControlTheWidthIsZero) {
  Make(0, new BareShader());
  EXPECT_EQ(shader_->GetBorderWidth(), 0);
  EXPECT_EQ(Brackets(40, 40, nullptr, 0xFF00FF00).size(), 8u);  // the brackets still paint
}

TEST_F(HighlightBorderTest, CreatedHiddenPerKindAndNeverClosedBySystemCommand) {
  for (int kind : {0, 1, 2}) {
    HWND h = Make(kind);
    EXPECT_FALSE(::IsWindowVisible(h)) << kind;
    wchar_t name[64] = {};
    ::GetWindowTextW(h, name, 63);
    EXPECT_STREQ(name, L"Share Highlight Border");
    const LONG style = ::GetWindowLongW(h, GWL_STYLE), ex = ::GetWindowLongW(h, GWL_EXSTYLE);
    EXPECT_NE(style & WS_POPUP, 0) << kind;
    EXPECT_NE(ex & WS_EX_NOACTIVATE, 0) << kind;
    EXPECT_NE(ex & WS_EX_TOOLWINDOW, 0) << kind;
    // A window share keeps the frame just above the shared window: no topmost style, no parent.
    EXPECT_EQ((ex & WS_EX_TOPMOST) != 0, kind != 2) << kind;
    EXPECT_EQ(::GetWindow(h, GW_OWNER) == ::GetDesktopWindow() || ::GetParent(h) == ::GetDesktopWindow(), kind != 2)
        << kind;

    ::ShowWindow(h, SW_SHOWNOACTIVATE);
    ::SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump();
    EXPECT_TRUE(::IsWindow(h)) << kind;
    // Alt+F4 on the frame is the same command.
    ::SetForegroundWindow(h);
    desktop::injectKey(VK_MENU, true);
    desktop::injectKeyPress(VK_F4);
    desktop::injectKey(VK_MENU, false);
    Pump();
    EXPECT_TRUE(::IsWindow(h)) << kind;
    EXPECT_TRUE(::IsWindowVisible(h)) << kind;
    DestroyAndDeleteWindow(shader_);
    shader_ = nullptr;
  }
}

}  // namespace
}  // namespace shareuitest
