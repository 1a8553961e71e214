// The gallery overlay: layout passes with item reuse, per-user updates of mapped users only,
// placement, the close rule, the hover timer.
#include <qevsdk/window_helpers.h>

#include "qevgallery/gallery_blocks.h"
#include "qevgallery/shade_item.h"
#include "qevgallery/video_shade_frame.h"
#include "qevtestbed/frame_testbed.h"

using namespace frametest;

namespace {

class MainWithDialog : public FakeMainWindow {
 public:
  void ShowEndMeetingWidget(bool show) override { dialogs += show ? 1 : 0; }
  int dialogs = 0;
};

class GalleryOverlayTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    RegisterGalleryBlocks();
    for (uint64_t id = 1; id <= 9; ++id) main_.AddMember(2000 + id, "M" + std::to_string(id));
    shade_ = new qevVideoShadeFrame(nullptr);
    ASSERT_NE(shade_->Create(main_.hwnd, L"video shader widget", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW), nullptr);
  }
  void TearDown() override {
    DestroyAndDeleteWindow(shade_);
    FrameTest::TearDown();
  }
  // One gallery pass of n tiles in a 3 x 3 grid of 200 x 150.
  void Pass(int n) {
    shade_->ClearUserItems();
    shade_->SetViewMode(1);
    for (int i = 0; i < n; ++i) {
      RECT rc{(i % 3) * 200, (i / 3) * 150, (i % 3) * 200 + 200, (i / 3) * 150 + 150};
      shade_->ShowGalleryItem(size_t(i), 2001 + uint64_t(i), rc);
    }
    shade_->UpdateSpeakingBorder(0, false);
    shade_->ResetUnusedItems();
  }
  MainWithDialog main_;
  qevVideoShadeFrame* shade_ = nullptr;
};

TEST_F(GalleryOverlayTest, APassOfFourAfterNineResetsFiveToNineAndKeepsThem) {
  Pass(9);
  ASSERT_EQ(shade_->GalleryItems().size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_TRUE(shade_->GalleryItems()[i]->IsVisible());
    EXPECT_EQ(shade_->GalleryItems()[i]->GetUserId(), 2001 + i);
  }
  auto* fifth = shade_->GalleryItems()[4];
  Pass(4);
  ASSERT_EQ(shade_->GalleryItems().size(), 9u);
  EXPECT_EQ(shade_->GalleryItems()[4], fifth);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(shade_->GalleryItems()[i]->IsVisible(), i < 4) << i;
    EXPECT_EQ(shade_->GalleryItems()[i]->GetUserId(), i < 4 ? 2001 + i : 0u) << i;
  }
  EXPECT_FALSE(shade_->MainItem()->IsVisible());  // unused this pass
  // An empty pass hides every item.
  shade_->ClearUserItems();
  shade_->ResetUnusedItems();
  for (auto* item : shade_->GalleryItems()) EXPECT_FALSE(item->IsVisible());
}

TEST_F(GalleryOverlayTest, UpdatesReachOnlyMappedUsers) {
  Pass(2);
  auto* a = shade_->GalleryItems()[0];
  shade_->UpdateUserAudioState(2001, false);
  shade_->UpdateUserAudioState(2005, false);  // no item: nothing
  auto* mic = static_cast<CShadeAudioLevelButton*>(shade_->GetPaintManager().FindSubControlByName(a, L"btn_audioStatus"));
  EXPECT_FALSE(mic->IsAudioOpen());
  auto* micB = static_cast<CShadeAudioLevelButton*>(
      shade_->GetPaintManager().FindSubControlByName(shade_->GalleryItems()[1], L"btn_audioStatus"));
  EXPECT_TRUE(micB->IsAudioOpen());
  shade_->UpdateUserName(2002, "Renamed");
  EXPECT_EQ(shade_->GalleryItems()[1]->GetUserNameText(), L"Renamed");
  // Levels and network records: only users with items; the member list keeps others' quality.
  qevAudioLevelRecord levels[] = {{2002, 9000, 0}, {2007, 9000, 0}};
  qevUIMsgCenter::GetInstance().SendMsg(132263, levels, 2, true, 0);
  EXPECT_EQ(micB->GetLevel(), 3);
  main_.members->SetUserNetworkQuality(2007, 4);
  qevNetworkQualityRecord q[] = {{2001, 0, 0}, {2007, 1, 0}};
  qevUIMsgCenter::GetInstance().SendMsg(132264, q, 2, true, 0);
  EXPECT_EQ(main_.members->FindUser(2001)->NetworkQuality, 0);
  EXPECT_EQ(main_.members->FindUser(2007)->NetworkQuality, 4);
  EXPECT_TRUE(shade_->GetPaintManager().FindSubControlByName(a, L"ctrl_net")->IsVisible());
  // The sharer's video state stays on over the share item.
  shade_->ShowShareItem(2001, {0, 0, 400, 300});
  shade_->UpdateUserVideoState(2001, false);
  EXPECT_TRUE(shade_->ShareItem()->IsVideoOpen());
  EXPECT_FALSE(a->IsVideoOpen());
  shade_->ShowShareItem(0, {});
  EXPECT_FALSE(shade_->ShareItem()->IsVisible());
  EXPECT_EQ(shade_->UserItems().at(2001).count(shade_->ShareItem()), 0u);
}

TEST_F(GalleryOverlayTest, SpeakingBorderFollowsTheModeAndCancelButtonsTheRoles) {
  SetSelf(2001);
  auto ci = CommonInfo::GetInstance();
  ci->SetHostId(2001);
  ci->SetMainVideoUserId(2003);
  ci->SetBigPictureUserId(2003);
  Pass(3);
  shade_->ShowMainItem(2003, {0, 0, 600, 450});
  shade_->UpdateSpeakingBorder(2003, false);
  EXPECT_TRUE(shade_->GalleryItems()[2]->IsSpeaking());
  EXPECT_TRUE(shade_->MainItem()->IsSpeaking());
  EXPECT_TRUE(shade_->GetPaintManager().FindSubControlByName(shade_->MainItem(), L"btn_cancel_focus")->IsVisible());
  EXPECT_TRUE(shade_->GetPaintManager().FindSubControlByName(shade_->MainItem(), L"btn_cancel_select")->IsVisible());
  shade_->UpdateSpeakingBorder(2002, false);
  EXPECT_FALSE(shade_->GalleryItems()[2]->IsSpeaking());
  EXPECT_TRUE(shade_->GalleryItems()[1]->IsSpeaking());
  // The cancel-select button sends 132118 with the item's member.
  MsgRecorder rec({132118});
  uint64_t got = 0;
  struct Reader : qevUICallBack {
    uint64_t* out;
    void OnMsg(int, void* p, intptr_t) override { *out = *static_cast<uint64_t*>(p); }
  } reader;
  reader.out = &got;
  reader.RegisterMsg(132118);
  auto* cancel = shade_->GetPaintManager().FindSubControlByName(shade_->MainItem(), L"btn_cancel_select");
  shade_->GetPaintManager().SendNotify(cancel, L"click");
  Pump();
  EXPECT_EQ(got, 2003u);
  EXPECT_FALSE(cancel->IsVisible());
  ci->SetMainVideoUserId(0);
  ci->SetBigPictureUserId(0);
}

TEST_F(GalleryOverlayTest, PlacementAtOneAndAHalf) {
  SetDpi(144);
  shade_->AdjustPosition(0, 0, 1000, 700);
  RECT rc = WindowRect(shade_->GetHWND());
  POINT origin{0, 0};
  ::ClientToScreen(main_.hwnd, &origin);
  EXPECT_EQ(rc.right - rc.left, 1000);
  EXPECT_EQ(rc.bottom - rc.top, 604);
  EXPECT_EQ(rc.top, origin.y + 96);
  EXPECT_EQ(rc.left, origin.x);
}

TEST_F(GalleryOverlayTest, OnlyCloseOneOneClosesAnyOtherAsksForTheDialog) {
  ::SendMessageW(shade_->GetHWND(), WM_CLOSE, 0, 0);
  EXPECT_EQ(main_.dialogs, 1);
  EXPECT_TRUE(::IsWindow(shade_->GetHWND()));
  ::SendMessageW(shade_->GetHWND(), WM_CLOSE, 1, 1);
  Pump();
  EXPECT_EQ(main_.dialogs, 1);
  EXPECT_FALSE(::IsWindow(shade_->GetHWND()));
}

TEST_F(GalleryOverlayTest, HoverShowsTheMoreButtonAndTheTimerHidesItWhenTheCursorLeaves) {
  Pass(2);
  shade_->GetPaintManager().UpdateLayout();  // what the next paint does
  auto* item = shade_->GalleryItems()[0];
  auto* more = shade_->GetPaintManager().FindSubControlByName(item, L"btn_more_menu");
  POINT inside{50, 50};
  ::ClientToScreen(shade_->GetHWND(), &inside);
  ::SetCursorPos(inside.x, inside.y);
  uint64_t user = 2001;
  qevUIMsgCenter::GetInstance().SendMsg(132100, &user, reinterpret_cast<intptr_t>(shade_->GetHWND()), true, 0);
  EXPECT_TRUE(more->IsVisible());
  AdvanceMs(200, 100);
  EXPECT_TRUE(more->IsVisible());  // the cursor is still over it
  POINT outside{700, 500};
  ::ClientToScreen(shade_->GetHWND(), &outside);
  ::SetCursorPos(outside.x, outside.y);
  AdvanceMs(100, 100);
  EXPECT_FALSE(more->IsVisible());
}

}  // namespace
