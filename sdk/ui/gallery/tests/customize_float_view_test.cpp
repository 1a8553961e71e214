// The floating window of a customised layout: kept inside its bounds, placards by rectangle mode,
// a member's camera or a share in its own views, an overlay that names the member except over a
// share, and no movement by dragging.
#include <qevsdk/window_helpers.h>

#include "qevgallery/customize_float_view.h"
#include "qevgallery/gallery_blocks.h"
#include "qevgallery/shade_item.h"
#include "qevgallery/share_view.h"
#include "qevtestbed/gallery_testbed.h"

using namespace gallerytest;

namespace {

bool Shown(HWND h) { return (::GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0; }

class FloatViewTest : public GalleryTest {
 protected:
  void SetUp() override {
    GalleryTest::SetUp();
    RegisterGalleryBlocks();
    view_ = new qevCustomizeFloatView(main_->videoView);
    ASSERT_NE(view_->Create(main_->videoView, L"qevCustomizeFloatView", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_NOPARENTNOTIFY),
              nullptr);
    ::ShowWindow(view_->GetHWND(), SW_HIDE);
  }
  void TearDown() override {
    DestroyAndDeleteWindow(view_);
    GalleryTest::TearDown();
  }
  static qevCustomizeViewItem Item(int mode, uint64_t user) {
    qevCustomizeViewItem item;
    item.SetLayoutId(9);
    item.SetMode(mode);
    item.SetUserId(user);
    return item;
  }
  bool Visible(const wchar_t* name) {
    auto* c = view_->GetPaintManager().FindControl(name);
    return c && c->IsVisible();
  }
  qevCustomizeFloatView* view_ = nullptr;
};

TEST_F(FloatViewTest, PlacardsFollowTheModeAndTheWindowStaysInsideItsBounds) {
  struct Case {
    int mode;
    bool empty, share, audio;
  } cases[] = {{Auto, true, false, false}, {Content, false, true, false}, {Voice, false, false, true},
               {Fixed, false, false, false}, {Poll, false, false, false}};
  for (const auto& c : cases) {
    view_->SetItem(Item(c.mode, 0));
    EXPECT_EQ(Visible(L"label_empty"), c.empty) << c.mode;
    EXPECT_EQ(Visible(L"label_share"), c.share) << c.mode;
    EXPECT_EQ(Visible(L"label_audio"), c.audio) << c.mode;
  }
  EXPECT_EQ(view_->GetPaintManager().FindControl(L"label_share")->GetText(), CommonInfo::GetInstance()->GetLangText(1));
  // Partly outside the bounds window's client area (800 x 500 at 100, 100): moved inside, same size.
  main_->AddMember(2001, "Alice").VideoOpen = 1;
  view_->SetItem(Item(Fixed, 2001));
  view_->MoveToRect(700, 450, 1020, 630);
  RECT rc = WindowRect(view_->GetHWND());
  EXPECT_EQ(rc.left, 100 + 800 - 320);
  EXPECT_EQ(rc.top, 100 + 500 - 180);
  EXPECT_EQ(rc.right - rc.left, 320);
  EXPECT_EQ(rc.bottom - rc.top, 180);
  RECT shader = WindowRect(view_->GetShader()->GetHWND());
  EXPECT_EQ(shader.left, rc.left + 2);
  EXPECT_EQ(shader.right - shader.left, 316);
  EXPECT_EQ(view_->GetShader()->ShadeItem()->GetUserId(), 2001u);
  RECT video = view_->GetVideoView()->GetViewRect();
  EXPECT_EQ(video.left, 2);
  EXPECT_EQ(video.right - video.left, 316);
  EXPECT_EQ(video.bottom - video.top, 176);
  // Shown with the window; hidden with it.
  ::ShowWindow(view_->GetHWND(), SW_SHOWNOACTIVATE);
  EXPECT_TRUE(::IsWindowVisible(view_->GetShader()->GetHWND()));
  ::ShowWindow(view_->GetHWND(), SW_HIDE);
  EXPECT_FALSE(::IsWindowVisible(view_->GetShader()->GetHWND()));
  // Neither the video nor the overlay drags the window.
  ::MoveWindow(view_->GetHWND(), 300, 300, 320, 180, FALSE);
  ::SetCursorPos(400, 350);
  view_->BeginDrag();
  ::SetCursorPos(480, 420);
  view_->DragMove();
  EXPECT_EQ(WindowRect(view_->GetHWND()).left, 300);
  EXPECT_EQ(view_->GetVideoView()->GetDragTarget(), view_);
  EXPECT_EQ(view_->GetShader()->GetDragTarget(), view_);
  // The mouse over it or its overlay is the mouse over the video area.
  MsgRecorder moves({132100});
  ::SendMessageW(view_->GetHWND(), WM_MOUSEMOVE, 0, 0);
  ::SendMessageW(view_->GetShader()->GetHWND(), WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(moves.Count(132100), 2);
}

TEST_F(FloatViewTest, CameraAndShareInTheirOwnViews) {
  JoinRoom();
  auto& alice = AddPeer(2001, "Alice");
  AddPeer(2002, "Bob");  // camera off
  auto& carol = AddPeer(2003, "Carol");
  main_->members->FindUser(2001)->VideoOpen = 1;
  alice.startCamera();
  ASSERT_TRUE(KnowsStream(2001));
  view_->SetItem(Item(Fixed, 2001));
  view_->MoveToRect(0, 0, 320, 180);
  view_->SubscribeVideo(2001, 1);
  ASSERT_TRUE(Painted(view_->GetVideoView()->GetRenderWnd(), 2001, engine_->GetVideoStreamId(2001)));
  // A member whose camera is off: unsubscribed, yet the rectangle names the member.
  view_->SubscribeVideo(2002, 1);
  EXPECT_FALSE(view_->GetVideoView()->GetUsed());
  EXPECT_EQ(view_->GetItem().GetUserId(), 2002u);
  // Unknown members change nothing.
  view_->SubscribeVideo(9999, 1);
  EXPECT_EQ(view_->GetItem().GetUserId(), 2002u);

  // A content rectangle: the overlay places no item, the share hides it.
  ASSERT_TRUE(carol.StartShare());
  HWND render = view_->GetShareView()->GetRenderWnd();
  ASSERT_TRUE(Until([&] { return engine_->subscribeScreen(2003, render) == 0; }));
  engine_->unsubscribeScreen(2003);
  view_->SetItem(Item(Content, 2003));
  view_->GetShader()->HideShadeItem();
  view_->MoveToRect(0, 0, 320, 180);
  EXPECT_FALSE(view_->GetShader()->ShadeItem()->IsVisible());
  view_->SubscribeShare(2003);
  EXPECT_EQ(view_->GetShareUserId(), 2003u);
  EXPECT_TRUE(Shown(view_->GetShareView()->GetHWND()));
  EXPECT_TRUE(log_.Has("qevCustomizeFloatView::SubscribeShare id = 2003 name = Carol"));
  ASSERT_TRUE(Painted(render, 2003, sim::kShareStream));
  EXPECT_FALSE(view_->GetShader()->ShadeItem()->IsVisible());
  view_->UnsubscribeShare(2003);
  EXPECT_EQ(view_->GetShareUserId(), 0u);
  EXPECT_FALSE(Shown(view_->GetShareView()->GetHWND()));
}

}  // namespace
