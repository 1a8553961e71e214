// Dragging through the helper (picture-in-picture tile and floating shader): press, move with and
// without the button, release and focus loss, a held target that follows at once on the way back;
// the floating shader's item operations.
#include <qevsdk/window_helpers.h>

#include "qevgallery/drag_helper.h"
#include "qevgallery/gallery_blocks.h"
#include "qevgallery/shade_item.h"
#include "qevtestbed/frame_testbed.h"

using namespace frametest;

namespace {

// Moves a plain window, held at x >= 0 when `clamp` is set.
class WindowTarget : public qevDragVirtualTargetWnd {
 public:
  explicit WindowTarget(HWND w) : w_(w) {}
  HWND GetDragWindow() override { return w_; }
  void AdjustDragRect(RECT& rc) override {
    if (clamp && rc.left < 0) {
      rc.right -= rc.left;
      rc.left = 0;
    }
  }
  bool clamp = false;

 private:
  HWND w_;
};

class DragTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    RegisterGalleryBlocks();
    floating_ = ::CreateWindowExW(0, L"FakeMainWindow", L"floating", WS_POPUP | WS_VISIBLE, 100, 100, 320, 180,
                                  nullptr, nullptr, nullptr, nullptr);
    target_ = std::make_unique<WindowTarget>(floating_);
  }
  void TearDown() override {
    ::DestroyWindow(floating_);
    FrameTest::TearDown();
  }
  RECT Floating() { return WindowRect(floating_); }
  FakeMainWindow main_;
  HWND floating_ = nullptr;
  std::unique_ptr<WindowTarget> target_;
};

TEST_F(DragTest, PipViewDragTable) {
  main_.AddMember(2001, "Alice");
  auto* pip = new qevPipVideoView(target_.get(), 0);
  pip->SetRenderMode(0);
  ASSERT_NE(pip->Create(floating_, L"float share", WS_CHILD, WS_EX_NOPARENTNOTIFY), nullptr);
  pip->SetDoubleClickEnabled(false);
  pip->SetUserId(2001);
  HWND h = pip->GetHWND();
  MsgRecorder rec({132100, 132118});
  struct Step {
    const char* name;
    UINT msg;
    WPARAM wp;
    POINT cursor;  // set before the message
    POINT at;      // the floating window's top-left afterwards
  };
  const Step steps[] = {
      {"Press", WM_LBUTTONDOWN, MK_LBUTTON, {200, 200}, {100, 100}},
      {"MoveWithButton", WM_MOUSEMOVE, MK_LBUTTON, {230, 220}, {130, 120}},
      {"MoveWithoutButton", WM_MOUSEMOVE, 0, {260, 260}, {130, 120}},
      {"ButtonAgainMovesByTheTravelSinceTheLastStep", WM_MOUSEMOVE, MK_LBUTTON, {270, 260}, {170, 160}},
      {"Release", WM_LBUTTONUP, 0, {270, 260}, {170, 160}},
      {"MoveAfterRelease", WM_MOUSEMOVE, MK_LBUTTON, {300, 300}, {170, 160}},
      {"PressAgain", WM_LBUTTONDOWN, MK_LBUTTON, {300, 300}, {170, 160}},
      {"FocusLost", WM_KILLFOCUS, 0, {300, 300}, {170, 160}},
      {"MoveAfterFocusLoss", WM_MOUSEMOVE, MK_LBUTTON, {320, 320}, {170, 160}},
  };
  for (auto& s : steps) {
    SCOPED_TRACE(s.name);
    ::SetCursorPos(s.cursor.x, s.cursor.y);
    ::SendMessageW(h, s.msg, s.wp, 0);
    EXPECT_EQ(Floating().left, s.at.x);
    EXPECT_EQ(Floating().top, s.at.y);
  }
  EXPECT_EQ(rec.Count(132100), 5);  // every move still reports
  EXPECT_EQ(Floating().right - Floating().left, 320);
  // Held at the edge, then back: the window follows at once.
  target_->clamp = true;
  ::SetCursorPos(100, 100);
  ::SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  ::SetCursorPos(-100, 100);
  ::SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, 0);
  EXPECT_EQ(Floating().left, 0);
  ::SetCursorPos(-95, 100);
  ::SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, 0);
  EXPECT_EQ(Floating().left, 5);
  ::SendMessageW(h, WM_LBUTTONUP, 0, 0);
  // A double click never selects.
  ::SendMessageW(h, WM_LBUTTONDBLCLK, 0, 0);
  AdvanceMs(20, 5);
  EXPECT_EQ(rec.Count(132118), 0);
  DestroyAndDeleteWindow(pip);
}

TEST_F(DragTest, FloatShaderStartsDragsOffButtonsAndKeepsItsItem) {
  main_.AddMember(2001, "Alice");
  auto* shader = new qevFloatVideoShader(target_.get(), nullptr);
  ASSERT_NE(shader->Create(floating_, L"float shader", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 100, 100, 320, 180),
            nullptr);
  ASSERT_NE(shader->ShadeItem(), nullptr);
  EXPECT_FALSE(shader->ShadeItem()->IsVisible());
  shader->UpdateUserAudioState(2001, false);  // hidden: nothing
  shader->ShowUser(2001, 0, 0, 320, 180);
  EXPECT_TRUE(shader->ShadeItem()->IsVisible());
  EXPECT_EQ(shader->ShadeItem()->GetUserNameText(), L"Alice");
  EXPECT_EQ(shader->GetUserNetworkQuality(9999), 4);
  shader->ShadeItem()->ShowMoreMenuButton(true);
  shader->GetPaintManager().UpdateLayout();
  RECT more = shader->GetPaintManager().FindSubControlByName(shader->ShadeItem(), L"btn_more_menu")->GetPos();
  POINT onButton{(more.left + more.right) / 2, (more.top + more.bottom) / 2};
  ::ClientToScreen(shader->GetHWND(), &onButton);
  ::SetCursorPos(onButton.x, onButton.y);
  EXPECT_FALSE(shader->CanStartDrag());
  POINT empty{160, 60};
  ::ClientToScreen(shader->GetHWND(), &empty);
  ::SetCursorPos(empty.x, empty.y);
  EXPECT_TRUE(shader->CanStartDrag());
  ::SendMessageW(shader->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
  ::SetCursorPos(empty.x + 10, empty.y + 10);
  ::SendMessageW(shader->GetHWND(), WM_MOUSEMOVE, MK_LBUTTON, 0);
  EXPECT_EQ(Floating().left, 110);
  ::SendMessageW(shader->GetHWND(), WM_LBUTTONUP, 0, 0);
  // Alt+F4 does nothing.
  ::SendMessageW(shader->GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0);
  Pump();
  EXPECT_TRUE(::IsWindow(shader->GetHWND()));
  shader->SetShowBorder(true);
  CommonInfo::GetInstance()->SetHostId(2001);
  shader->UpdateHostMark(0);
  EXPECT_TRUE(shader->GetPaintManager().FindSubControlByName(shader->ShadeItem(), L"label_host")->IsVisible());
  shader->UpdateUserName(2001, "Alicia");
  EXPECT_EQ(shader->ShadeItem()->GetUserNameText(), L"Alicia");
  shader->HideShadeItem();
  EXPECT_FALSE(shader->ShadeItem()->IsVisible());
  DestroyAndDeleteWindow(shader);
}

// The shader hands each message to its paint manager once: Space on its focused menu button is one
// click, as a mouse click is.
TEST_F(DragTest, FloatShaderTakesAKeyOnAButtonAsOneClick) {
  struct Counting : qevFloatVideoShader {
    using qevFloatVideoShader::qevFloatVideoShader;
    void HandleNotify(DuiLib::TNotifyUI& msg) override {
      if (msg.sType == L"click") ++clicks;
    }
    int clicks = 0;
  };
  main_.AddMember(2001, "Alice");
  auto* shader = new Counting(target_.get(), nullptr);
  ASSERT_NE(shader->Create(floating_, L"float shader", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 100, 100, 320, 180),
            nullptr);
  shader->ShowUser(2001, 0, 0, 320, 180);
  shader->ShadeItem()->ShowMoreMenuButton(true);
  shader->GetPaintManager().UpdateLayout();
  auto* more = shader->GetPaintManager().FindSubControlByName(shader->ShadeItem(), L"btn_more_menu");
  ASSERT_NE(more, nullptr);
  more->SetFocus();
  ::SendMessageW(shader->GetHWND(), WM_KEYDOWN, VK_SPACE, 1);
  ::SendMessageW(shader->GetHWND(), WM_KEYUP, VK_SPACE, 1);
  Pump();
  EXPECT_EQ(shader->clicks, 1);
  DestroyAndDeleteWindow(shader);
}

}  // namespace
