// The main meeting window makes the video frame and its overlay through the creators
// RegisterGalleryViews installs: the frame as its child with the strip and page buttons owned by
// the overlay, registered for the member notifications, and answered by the window.
#include <helpers/window.h>
#include <qevmain/main_children.h>
#include <qevmain/main_widget.h>

#include "qevgallery/customize_view.h"
#include "qevgallery/gallery_blocks.h"
#include "qevgallery/strip_buttons.h"
#include "qevgallery/video_shade_frame.h"
#include "qevgallery/video_view_frame.h"
#include "qevtestbed/frame_testbed.h"

using namespace frametest;

namespace {

class GalleryViewsTest : public FrameTest {
 protected:
  void TearDown() override {
    qev::mainui::ClearChildCreators();
    FrameTest::TearDown();
  }
};

TEST_F(GalleryViewsTest, TheMainWindowMakesTheFrameAndItsOverlay) {
  RegisterGalleryBlocks();
  RegisterGalleryViews();
  auto* main = new qevMeetingMainWidget(true, nullptr);
  main->CreateMeetingMainWidget(nullptr);
  ASSERT_NE(main->GetHWND(), nullptr);
  auto* frame = dynamic_cast<qevVideoViewFrame*>(main->GetVideoViewFrame());
  auto* shade = dynamic_cast<qevVideoShadeFrame*>(main->GetVideoShader());
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(shade, nullptr);
  EXPECT_EQ(::GetParent(frame->GetHWND()), main->GetHWND());
  EXPECT_NE(::GetWindowLongW(frame->GetHWND(), GWL_STYLE) & WS_CHILD, 0);
  EXPECT_EQ(frame->GetCurrentVideoModel(), 2);
  for (int kind : {1, 2, 3, 4}) {
    ASSERT_NE(frame->Arrow(kind), nullptr) << kind;
    EXPECT_EQ(::GetWindow(frame->Arrow(kind)->GetHWND(), GW_OWNER), shade->GetHWND()) << kind;
  }
  ASSERT_NE(frame->CustomizeView(), nullptr);
  EXPECT_EQ(::GetParent(frame->CustomizeView()->GetHWND()), frame->GetHWND());
  EXPECT_EQ(main->GetVideoViewHwnd(), frame->GetVideoHWND());
  // Notifications reach the frame through the window's collection.
  MemberInfo m;
  m.Id = 4242;
  m.Name = "N";
  m.Status = 1;
  main->GetViewFrames()->OnUserJoined(m);
  EXPECT_EQ(frame->Users(), std::vector<uint64_t>{4242});
  // What the frame asks of the window, answered by it.
  auto host = MakeGalleryHost(main);
  EXPECT_EQ(host->GetMainHwnd(), main->GetHWND());
  const RECT region = host->GetVideoRegionRect(), own = main->GetVideoRegionRect(true);
  EXPECT_EQ(region.top, own.top);
  EXPECT_EQ(region.bottom, own.bottom);
  DestroyAndDeleteWindow(main);
  Pump();
}

}  // namespace
