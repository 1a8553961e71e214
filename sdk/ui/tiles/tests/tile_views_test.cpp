// The main meeting window makes the tile windows through the creators RegisterTileViews installs,
// with its own owners and styles, and answers what they ask of it.
#include <helpers/window.h>
#include <qevgallery/gallery_blocks.h>
#include <qevmain/main_children.h>
#include <qevmain/main_widget.h>

#include "qevtiles/min_video_frame.h"
#include "qevtiles/speaker_man_list.h"
#include "qevtiles/speaker_tips.h"
#include "qevtiles/tab_video_frame.h"
#include "qevtiles/tile_views.h"
#include "tiles_testbed.h"

using namespace tilestest;

namespace {

class TileViewsTest : public FrameTest {
 protected:
  void TearDown() override {
    qev::mainui::ClearChildCreators();
    FrameTest::TearDown();
  }
};

TEST_F(TileViewsTest, TheMainWindowMakesEachTileWindowAsItsChild) {
  RegisterGalleryBlocks();
  RegisterTileViews();
  auto* main = new qevMeetingMainWidget(true, nullptr);
  main->CreateMeetingMainWidget(nullptr);
  ASSERT_NE(main->GetHWND(), nullptr);

  main->CreateSpeakerTips(main->GetHWND());
  auto* tip = dynamic_cast<qevSpeakerTips*>(main->GetSpeakerTips());
  ASSERT_NE(tip, nullptr);
  EXPECT_FALSE(::IsWindowVisible(tip->GetHWND()));
  EXPECT_NE(::GetWindowLongW(tip->GetHWND(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

  auto* hands = dynamic_cast<qevSpeakerManList*>(main->CreateSpeakerManList());
  ASSERT_NE(hands, nullptr);
  EXPECT_TRUE(::IsWindowVisible(hands->GetHWND()));
  ASSERT_NE(hands->GetList(), nullptr);

  const size_t framesBefore = main->GetViewFrames()->Size();
  auto* mini = dynamic_cast<qevMinVideoFrame*>(main->CreateMinVideoFrame());
  ASSERT_NE(mini, nullptr);
  EXPECT_EQ(main->GetViewFrames()->Size(), framesBefore + 1);
  ASSERT_NE(mini->GetShader(), nullptr);

  main->CreatePipLstVideo(main->GetHWND());
  auto* pip = dynamic_cast<qevTabVideoFrame*>(main->GetPipLstVideo());
  ASSERT_NE(pip, nullptr);
  EXPECT_TRUE(pip->IsPipMode());
  main->CreateSharingLstVideo();
  auto* sharing = dynamic_cast<qevTabVideoFrame*>(main->GetSharingLstVideo());
  ASSERT_NE(sharing, nullptr);
  EXPECT_FALSE(sharing->IsPipMode());
  EXPECT_EQ(main->GetViewFrames()->Size(), framesBefore + 3);
  // What the windows ask of the main window, answered by it.
  auto host = MakeTilesHost(main);
  EXPECT_EQ(host->GetMainHwnd(), main->GetHWND());
  EXPECT_EQ(host->GetMemberListInfo(), main->GetMemberListInfo());
  RECT region = host->GetVideoRegionRect(), window = WindowRect(main->GetHWND());
  EXPECT_EQ(region.left, window.left);  // screen coordinates
  EXPECT_EQ(host->IsMaximized(), main->IsMaximized());
  DestroyAndDeleteWindow(main);
  Pump();
}

}  // namespace
