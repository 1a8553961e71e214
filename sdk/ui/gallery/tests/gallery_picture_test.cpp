// A page of nine tiles under their overlay, composited into one picture: every tile shows its own
// member's frames (the engine's surface of its render window) and no one else's. The picture is
// kept beside the test binary for a person to look at.
#include <duilib/UICompose.h>
#include <qevsdk/window_helpers.h>

#include "qevgallery/gallery_blocks.h"
#include "qevgallery/participate_video_view.h"
#include "qevgallery/video_shade_frame.h"
#include "qevtestbed/gallery_testbed.h"

using namespace gallerytest;

namespace {

// A colour of its own for each member (members 2001..2009 here).
DWORD MemberColour(uint64_t userId) {
  static const DWORD palette[] = {0xFFE6194B, 0xFF3CB44B, 0xFFFFE119, 0xFF4363D8, 0xFFF58231,
                                  0xFF911EB4, 0xFF46F0F0, 0xFFF032E6, 0xFFBCF60C};
  return palette[userId % 9];
}

// Engine render windows as the engine painted them: the member's colour and "user/stream WxH".
bool PaintRenderWindow(HWND h, SIZE size, DuiLib::ICanvasUI& canvas) {
  wchar_t cls[64] = {};
  ::GetClassNameW(h, cls, 64);
  if (std::wstring(cls) != L"video_render_wnd") return false;
  sim::WindowSurface s;
  if (!sim::windowSurface(reinterpret_cast<intptr_t>(h), &s) || s.frames == 0) return false;
  canvas.FillRect({0, 0, size.cx, size.cy}, MemberColour(s.lastTag.userId));
  std::wstring text = std::to_wstring(s.lastTag.userId) + L"/" + std::to_wstring(s.lastTag.streamId) + L" " +
                      std::to_wstring(s.width) + L"x" + std::to_wstring(s.height);
  canvas.DrawText({8, 8, size.cx - 8, 28}, text.c_str(), 0xFFFFFFFF, -1, DT_SINGLELINE);
  return true;
}

struct DestroyView {
  void operator()(qevParticipateVideoView* v) const { DestroyAndDeleteWindow(v); }
};

class GalleryPictureTest : public GalleryTest {};

TEST_F(GalleryPictureTest, NineTilesUnderTheirOverlayEachShowTheirMembersFrames) {
  RegisterGalleryBlocks();
  JoinRoom();
  std::vector<uint64_t> ids;
  for (uint64_t id = 2001; id <= 2009; ++id) {
    AddPeer(id, "M" + std::to_string(id - 2000)).startCamera();
    main_->members->FindUser(id)->VideoOpen = 1;  // as the camera event records it
    ids.push_back(id);
  }
  for (uint64_t id : ids) ASSERT_TRUE(KnowsStream(id)) << id;

  // Tiles in a 3 x 3 grid of the video view (800 x 500), 2 pixels apart.
  std::vector<std::unique_ptr<qevParticipateVideoView, DestroyView>> tiles;
  std::vector<RECT> cells;
  for (int i = 0; i < 9; ++i) {
    RECT rc{(i % 3) * 266, (i / 3) * 166, (i % 3) * 266 + 264, (i / 3) * 166 + 164};
    cells.push_back(rc);
    tiles.emplace_back(new qevParticipateVideoView(i));
    auto& t = tiles.back();
    t->SetRenderMode(0);
    ASSERT_NE(t->Create(main_->videoView, L"tile", WS_CHILD, WS_EX_NOPARENTNOTIFY), nullptr);
    t->SetViewPos(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    t->SubscribeVideo(ids[size_t(i)], 1, false);
    ASSERT_TRUE(t->GetUsed()) << i;
  }
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(Painted(tiles[size_t(i)]->GetRenderWnd(), ids[size_t(i)], engine_->GetVideoStreamId(ids[size_t(i)]))) << i;

  // The overlay over the video view, one gallery item per tile.
  struct DestroyShade {
    void operator()(qevVideoShadeFrame* s) const { DestroyAndDeleteWindow(s); }
  };
  std::unique_ptr<qevVideoShadeFrame, DestroyShade> shade(new qevVideoShadeFrame(nullptr));
  ASSERT_NE(shade->Create(main_->hwnd, L"video shader widget", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW), nullptr);
  RECT view{};
  ::GetWindowRect(main_->videoView, &view);
  ::SetWindowPos(shade->GetHWND(), HWND_TOP, view.left, view.top, view.right - view.left, view.bottom - view.top,
                 SWP_NOACTIVATE);
  shade->ClearUserItems();
  shade->SetViewMode(1);
  for (int i = 0; i < 9; ++i) shade->ShowGalleryItem(size_t(i), ids[size_t(i)], cells[size_t(i)]);
  shade->UpdateSpeakingBorder(ids[4], false);
  shade->ResetUnusedItems();
  Pump();

  DuiLib::CScreenCompositorUI compositor(PaintRenderWindow);
  compositor.Compose(view);
  EXPECT_TRUE(compositor.WritePng(std::string(QEV_PICTURE_DIR) + "/gallery_nine_tiles.png"));
  const auto& painted = compositor.Painted();
  ASSERT_FALSE(painted.empty());
  EXPECT_EQ(painted.back(), shade->GetHWND());  // the overlay on top
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    RECT cell = cells[size_t(i)];
    cell = {cell.left + view.left, cell.top + view.top, cell.right + view.left, cell.bottom + view.top};
    const int area = (cell.right - cell.left) * (cell.bottom - cell.top);
    // Most of the tile is its member's picture (the overlay's name bar and marks cover the rest).
    EXPECT_GT(compositor.CountColor(cell, MemberColour(ids[size_t(i)])), area / 2);
    for (int j = 0; j < 9; ++j)
      if (j != i) {
        EXPECT_EQ(compositor.CountColor(cell, MemberColour(ids[size_t(j)])), 0) << j;
      }
  }
}

}  // namespace
