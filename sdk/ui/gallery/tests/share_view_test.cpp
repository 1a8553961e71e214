// The received-share view: render window sizes by scale with the pan clamps, container choice by
// height, the pause placard, render-window titles, and the sharer's frames in the current render
// window only (real engine wrapper, simulated room).
#include <qevsdk/window_helpers.h>

#include "qevgallery/share_view.h"
#include "qevtestbed/gallery_testbed.h"

using namespace gallerytest;

namespace {

class ShareViewTest : public GalleryTest {
 protected:
  void SetUp() override {
    GalleryTest::SetUp();
    lang_.reset();
    lang_ = std::make_unique<LanguageFixture>(std::vector<std::pair<int, std::wstring>>{
        {360, L"T360[%s]"}, {361, L"T361[%s]"}, {362, L"T362[%s]"}});
    view_ = new qevMeetingShareViewWidget(nullptr, true);
    ASSERT_NE(view_->Create(main_->videoView, L"share view", WS_CHILD | WS_VISIBLE, WS_EX_NOPARENTNOTIFY), nullptr);
  }
  void TearDown() override {
    DestroyAndDeleteWindow(view_);
    GalleryTest::TearDown();
  }
  RECT Render() {
    RECT rc = WindowRect(view_->GetRenderWnd());
    POINT tl{rc.left, rc.top};
    ::ScreenToClient(view_->GetHWND(), &tl);
    return {tl.x, tl.y, tl.x + rc.right - rc.left, tl.y + rc.bottom - rc.top};
  }
  // Drags the render window by (dx, dy) with the left button.
  void Drag(int dx, int dy) {
    HWND r = view_->GetRenderWnd();
    ::SetCursorPos(400, 400);
    ::SendMessageW(r, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    ::SetCursorPos(400 + dx, 400 + dy);
    ::SendMessageW(r, WM_MOUSEMOVE, MK_LBUTTON, 0);
    ::SendMessageW(r, WM_LBUTTONUP, 0, 0);
  }
  qevMeetingShareViewWidget* view_ = nullptr;
};

TEST_F(ShareViewTest, ScalesCentreTheRenderWindowAndPanningKeepsTheViewCovered) {
  struct Case {
    const char* name;
    int scale;
    RECT placed;
    int dx, dy;
    RECT panned;
  } cases[] = {
      {"TwoIsLargerThanTheView", 2, {-320, -180, 1600, 900}, 500, 0, {0, -180, 1920, 900}},
      {"TwoPannedUpStopsAtTheBottom", 2, {-320, -180, 1600, 900}, 0, -500, {-320, -360, 1600, 720}},
      {"OneStaysInside", 1, {160, 90, 1120, 630}, -300, 0, {0, 90, 960, 630}},
      {"ZeroFillsAndPansBackFlush", 0, {0, 0, 1280, 720}, 40, 30, {0, 0, 1280, 720}},
      {"OutsideTheTableIsZero", 9, {0, 0, 1280, 720}, -10, 0, {0, 0, 1280, 720}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    view_->SetViewScale(c.scale);
    view_->MoveToRect(0, 0, 1280, 720);
    RECT rc = Render();
    EXPECT_EQ(rc.left, c.placed.left);
    EXPECT_EQ(rc.top, c.placed.top);
    EXPECT_EQ(rc.right, c.placed.right);
    EXPECT_EQ(rc.bottom, c.placed.bottom);
    Drag(c.dx, c.dy);
    rc = Render();
    EXPECT_EQ(rc.left, c.panned.left);
    EXPECT_EQ(rc.top, c.panned.top);
    EXPECT_EQ(rc.right, c.panned.right);
    EXPECT_EQ(rc.bottom, c.panned.bottom);
  }
  // The scale waits for the next placement; no panning when it is not allowed.
  view_->SetViewScale(1);
  view_->MoveToRect(0, 0, 1280, 720);
  view_->SetViewScale(2);
  EXPECT_EQ(Render().right - Render().left, 960);
  view_->MoveToRect(0, 0, 1280, 720);
  EXPECT_EQ(Render().right - Render().left, 1920);
  view_->SetAllowPan(false);
  Drag(100, 0);
  EXPECT_EQ(Render().left, -320);
}

TEST_F(ShareViewTest, ContainerByHeightPlacardAndTitles) {
  auto& pm = view_->GetPaintManager();
  struct Case {
    int height;
    const wchar_t* shown;
  } cases[] = {{720, L"v_middle_container"}, {200, L"v_middle_container_mid"}, {100, L"v_middle_container_min"}};
  pm.FindControl(L"render_pause_view")->SetVisible(true);  // the containers sit in the placard
  for (auto& c : cases) {
    view_->MoveToRect(0, 0, 640, c.height);
    for (auto* n : {L"v_middle_container", L"v_middle_container_mid", L"v_middle_container_min"})
      EXPECT_EQ(Visible(pm, n), std::wstring(n) == c.shown) << c.height << " " << n;
  }
  pm.FindControl(L"render_pause_view")->SetVisible(false);
  EXPECT_TRUE(view_->HasClientArea());
  EXPECT_EQ(Text(pm, L"lbl_show_tip"), L"T359");
  // Another member's paused share names the sharer; our own shows 359.
  main_->AddMember(2003, "Carol");
  auto ci = CommonInfo::GetInstance();
  ci->SetShareUserId(2003);
  ci->SetShareState(1);
  view_->PauseShare();
  EXPECT_EQ(Text(pm, L"lbl_show_tip"), L"T360[Carol]");
  EXPECT_EQ(Text(pm, L"lbl_show_tip_mid"), L"T361[Carol]");
  EXPECT_EQ(Text(pm, L"lbl_show_tip_min"), L"T362[Carol]");
  EXPECT_TRUE(Visible(pm, L"render_pause_view"));
  EXPECT_FALSE(::IsWindowVisible(view_->GetRenderWnd()));
  view_->ResumeShare();
  EXPECT_TRUE(Visible(pm, L"render_normal_view"));
  EXPECT_FALSE(Visible(pm, L"render_pause_view"));
  ci->SetShareUserId(kSelf);
  view_->PauseShare();
  EXPECT_EQ(Text(pm, L"lbl_show_tip"), L"T359");
  // A sharer the list does not know leaves the views as they are.
  view_->ResumeShare();
  ci->SetShareUserId(9999);
  view_->PauseShare();
  EXPECT_TRUE(Visible(pm, L"render_normal_view"));
  ci->SetShareUserId(0);
  ci->SetShareState(4);
  // Every reconstruction gets the next title of the process.
  wchar_t title[64] = {};
  ::GetWindowTextW(view_->GetRenderWnd(), title, 64);
  std::wstring first = title;
  ASSERT_EQ(first.rfind(L"reconstruct_share_render_wnd_", 0), 0u);
  int n = std::stoi(first.substr(29));
  HWND old = view_->GetRenderWnd();
  view_->ReconstructRenderWnd();
  ::GetWindowTextW(view_->GetRenderWnd(), title, 64);
  EXPECT_EQ(std::wstring(title), L"reconstruct_share_render_wnd_" + std::to_wstring(n + 1));
  EXPECT_FALSE(::IsWindow(old));
}

TEST_F(ShareViewTest, TheSharersFramesReachTheCurrentRenderWindowOnly) {
  JoinRoom();
  auto& carol = AddPeer(2003, "Carol");
  ASSERT_TRUE(carol.StartShare());
  view_->MoveToRect(0, 0, 640, 360);
  ASSERT_TRUE(Until([&] { return engine_->subscribeScreen(2003, view_->GetRenderWnd()) == 0; }));
  HWND first = view_->GetRenderWnd();
  ASSERT_TRUE(Painted(first, 2003, sim::kShareStream));
  engine_->unsubscribeScreen(2003);
  view_->ReconstructRenderWnd();
  HWND second = view_->GetRenderWnd();
  ASSERT_EQ(engine_->subscribeScreen(2003, second), 0);
  ASSERT_TRUE(Painted(second, 2003, sim::kShareStream));
  sim::WindowSurface before{}, after{};
  sim::windowSurface(intptr_t(first), &before);
  ASSERT_TRUE(Until([&] { return sim::windowSurface(intptr_t(second), &after) && after.frames >= 4; }));
  sim::windowSurface(intptr_t(first), &after);
  EXPECT_EQ(after.frames, before.frames);  // the old window gets nothing more
}

}  // namespace
