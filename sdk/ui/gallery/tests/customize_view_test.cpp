// The customised view over the real engine wrapper in a simulated room: which member each
// rectangle shows (auto in join order, fixed, voice, poll, content) as members join, leave, speak
// and share, with the frames each tile window gets; start and stop; the tile pool.
#include <duilib/UICompose.h>
#include <qevsdk/window_helpers.h>

#include "qevgallery/customize_float_view.h"
#include "qevgallery/customize_view.h"
#include "qevgallery/gallery_blocks.h"
#include "qevgallery/participate_video_view.h"
#include "qevgallery/share_view.h"
#include "qevgallery/video_geometry.h"
#include "qevgallery/video_shade_frame.h"
#include "qevtestbed/gallery_testbed.h"
#include "qevtestbed/monitors.h"

using namespace gallerytest;

namespace {

constexpr uint64_t kA = 2001, kB = 2002, kC = 2003, kD = 2004, kE = 2005;

bool Shown(HWND h) { return (::GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0; }

// One rectangle of a third of the width each, 180p.
std::string Rects(std::initializer_list<int> ids, int floatingId = -1) {
  std::string s = "[";
  for (int id : ids) {
    if (s.size() > 1) s += ",";
    s += "{\"id\":\"" + std::to_string(id) + "\",\"profile\":\"180p\",\"layout\":{\"left\":\"" +
         std::to_string((id % 3)) + "/3\",\"top\":\"0\",\"width\":\"1/3\",\"height\":\"1/2\"" +
         (id == floatingId ? ",\"zIndex\":1" : "") + "}}";
  }
  return s + "]";
}

class CustomizeViewTest : public GalleryTest {
 protected:
  void SetUp() override {
    GalleryTest::SetUp();
    RegisterGalleryBlocks();
    shade_ = new qevVideoShadeFrame(nullptr);
    ASSERT_NE(shade_->Create(main_->hwnd, L"video shader widget", WS_POPUP, WS_EX_TOOLWINDOW), nullptr);
    view_ = new qevCustomizeView(main_->videoView);
    ASSERT_NE(view_->Create(main_->videoView, L"qevCustomizeView", WS_CHILD | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW), nullptr);
    ::MoveWindow(view_->GetHWND(), 0, 0, 800, 500, FALSE);
    view_->SetShadeFrame(shade_);
  }
  void TearDown() override {
    DestroyAndDeleteWindow(view_);
    DestroyAndDeleteWindow(shade_);
    CommonInfo::GetInstance()->SetShareUserId(0);
    CommonInfo::GetInstance()->SetShareState(4);
    CommonInfo::GetInstance()->SetHostId(0);
    GalleryTest::TearDown();
  }
  RoomPeer& Member(uint64_t id, const char* name, uint64_t joinTime, bool camera = true) {
    auto& p = AddPeer(id, name);
    main_->members->FindUser(id)->JoinTime = joinTime;
    if (camera) {
      main_->members->FindUser(id)->VideoOpen = 1;
      p.startCamera();
      EXPECT_TRUE(KnowsStream(id));
    }
    return p;
  }
  bool Configure(const std::string& items, const std::string& modes = "[]", const std::string& policy = "{}") {
    CustomizeViewConfig c;
    c.itemsJson = items;
    c.modesJson = modes;
    c.policyJson = policy;
    c.layoutKind = "Common";
    view_->SetConfig(c);
    return view_->ParseCustomizeViewConfig(nullptr);
  }
  qevParticipateVideoView* Tile(int id) {
    auto it = view_->Tiles().find(id);
    return it == view_->Tiles().end() ? nullptr : it->second;
  }
  uint64_t Shows(int id) {
    auto* item = view_->FindItemByLayoutId(id);
    return item ? item->GetUserId() : 0;
  }
  // The tile of the rectangle shows the member's camera frames.
  bool Frames(int id, uint64_t user) {
    auto* t = Tile(id);
    return t && t->GetUserId() == user && Painted(t->GetRenderWnd(), user, engine_->GetVideoStreamId(user));
  }
  qevVideoShadeFrame* shade_ = nullptr;
  qevCustomizeView* view_ = nullptr;
};

// Auto rectangles 1, 2, 3 with A..D present (join times 10..40): A, B, C shown, D waits; B leaves,
// D takes rectangle 2; E joins and waits.
TEST_F(CustomizeViewTest, AutoRectanglesTakeMembersInJoinOrder) {
  JoinRoom();
  Member(kD, "Dan", 40);
  Member(kB, "Bob", 20);
  Member(kA, "Alice", 10);
  Member(kC, "Carol", 30);
  ASSERT_TRUE(Configure(Rects({1, 2, 3})));
  view_->StartMode();
  EXPECT_TRUE(Shown(view_->GetHWND()));
  EXPECT_EQ(Shows(1), kA);
  EXPECT_EQ(Shows(2), kB);
  EXPECT_EQ(Shows(3), kC);
  ASSERT_EQ(view_->WaitingUsers().size(), 1u);
  EXPECT_EQ(view_->WaitingUsers().begin()->userId, kD);
  EXPECT_TRUE(Frames(1, kA));
  EXPECT_TRUE(Frames(2, kB));
  EXPECT_TRUE(Frames(3, kC));
  // The overlay names the rectangles' members, one item each.
  int named = 0;
  for (auto& [user, items] : shade_->UserItems()) named += int(items.size());
  EXPECT_EQ(named, 3);

  view_->UserLeave(kB);
  EXPECT_EQ(Shows(2), kD);
  EXPECT_TRUE(Frames(2, kD));
  EXPECT_TRUE(view_->WaitingUsers().empty());
  Member(kE, "Eve", 50);
  view_->OnUserJoined(kE, 50);
  EXPECT_EQ(Shows(1), kA);
  EXPECT_EQ(Shows(2), kD);
  EXPECT_EQ(Shows(3), kC);
  ASSERT_EQ(view_->WaitingUsers().size(), 1u);
  // With nobody waiting, a leaving member empties the rectangle and its "no user" label shows.
  view_->UserLeave(kE);
  view_->UserLeave(kC);
  EXPECT_EQ(Shows(3), 0u);
  ASSERT_EQ(view_->NoUserLabels().size(), 3u);
  EXPECT_TRUE(view_->NoUserLabels()[2]->IsVisible());
  EXPECT_FALSE(view_->NoUserLabels()[0]->IsVisible());
}

TEST_F(CustomizeViewTest, FixedVoiceAndPinnedMembers) {
  JoinRoom();
  Member(kA, "Alice", 10);
  Member(kB, "Bob", 20);
  Member(kC, "Carol", 30);
  ASSERT_TRUE(Configure(Rects({1, 2, 3}), R"([{"layoutId":1,"mode":"fixed","nid":"2003"},{"layoutId":2,"mode":"voice"}])"));
  view_->StartMode();
  EXPECT_EQ(Shows(1), kC);
  EXPECT_TRUE(Frames(1, kC));
  EXPECT_EQ(Shows(2), 0u);  // nobody speaks yet
  EXPECT_EQ(Shows(3), kA);  // the first unpinned member
  view_->UpdateActiveSpeakers({kB, kA});
  EXPECT_EQ(Shows(2), kB);
  EXPECT_TRUE(Frames(2, kB));
  view_->UpdateActiveSpeakers({});  // keeps the last speaker
  EXPECT_EQ(Shows(2), kB);
  view_->UpdateActiveSpeakers({kB});
  view_->UpdateUserAudioStates(kB, false);  // the speaker mutes: the rectangle empties
  EXPECT_EQ(Shows(2), 0u);
  // The pinned member leaves: the rectangle keeps the member and takes it again on return.
  view_->UserLeave(kC);
  EXPECT_EQ(Shows(1), kC);
  EXPECT_FALSE(Tile(1)->GetUsed());
  view_->OnUserJoined(kC, 60);
  EXPECT_TRUE(Frames(1, kC));
  // Camera off keeps the name on the tile; on again subscribes.
  view_->UpdateUserVideoStates(kC, false);
  EXPECT_FALSE(Tile(1)->GetUsed());
  EXPECT_EQ(Tile(1)->GetUserId(), kC);
  view_->UpdateUserVideoStates(kC, true);
  EXPECT_TRUE(Frames(1, kC));
}

// Three poll rectangles over three members: every step shows three different members, and the
// members move on by one per step.
TEST_F(CustomizeViewTest, PollStepsGiveEachRectangleADifferentMember) {
  JoinRoom();
  Member(kA, "Alice", 10);
  Member(kB, "Bob", 20);
  Member(kC, "Carol", 30);
  ASSERT_TRUE(Configure(Rects({1, 2, 3}), "[]",
                        R"({"interval":0,"policy":[{"layoutIds":["1","2","3"],"nids":["2001","2002","2003"]}]})"));
  view_->StartMode();
  std::vector<std::vector<uint64_t>> steps;
  steps.push_back({Shows(1), Shows(2), Shows(3)});
  for (int i = 0; i < 3; ++i) {
    ::SendMessageW(view_->GetHWND(), WM_TIMER, qevCustomizeView::kPollTimerId, 0);
    steps.push_back({Shows(1), Shows(2), Shows(3)});
  }
  EXPECT_EQ(steps[0], (std::vector<uint64_t>{kA, kB, kC}));
  EXPECT_EQ(steps[1], (std::vector<uint64_t>{kB, kC, kA}));
  EXPECT_EQ(steps[2], (std::vector<uint64_t>{kC, kA, kB}));
  EXPECT_EQ(steps[3], steps[0]);
  EXPECT_TRUE(Frames(1, kA));
  EXPECT_TRUE(Frames(3, kC));
  EXPECT_EQ(view_->GetPollIntervalMs(), 1000);  // 0 from the server: held at one second
}

TEST_F(CustomizeViewTest, ContentRectangleShowsOnlyOthersScreenShares) {
  JoinRoom();
  Member(kA, "Alice", 10);
  auto& carol = Member(kC, "Carol", 30, false);
  ASSERT_TRUE(Configure(Rects({1, 2}), R"([{"layoutId":2,"mode":"content"}])"));
  view_->StartMode();
  ASSERT_NE(view_->GetShareView(), nullptr);
  EXPECT_TRUE(CommonInfo::GetInstance()->IsCustomizeViewFlag());
  auto info = CommonInfo::GetInstance();
  info->SetShareState(0);  // a share runs
  // The local user's share and a whiteboard are not subscribed.
  info->SetShareUserId(kSelf);
  view_->SubscribeUserShare(kSelf, false);
  EXPECT_EQ(view_->GetShareUserId(), 0u);
  info->SetShareUserId(kC);
  view_->SubscribeUserShare(kC, true);
  EXPECT_EQ(view_->GetShareUserId(), 0u);
  // A refused subscription records nothing, so the next notice tries again.
  ASSERT_TRUE(carol.StartShare());
  sim::setNextResult("subscribeShare", -7);
  view_->SubscribeUserShare(kC, false);
  EXPECT_EQ(view_->GetShareUserId(), 0u);
  EXPECT_EQ(Shows(2), 0u);
  view_->SubscribeUserShare(kC, false);
  ASSERT_EQ(view_->GetShareUserId(), kC);
  EXPECT_EQ(Shows(2), kC);
  EXPECT_TRUE(Shown(view_->GetShareView()->GetHWND()));
  EXPECT_TRUE(Painted(view_->GetShareView()->GetRenderWnd(), kC, sim::kShareStream));
  EXPECT_TRUE(log_.Has("_SubscribeShare]line:504 id = 2003 name = Carol"));
  view_->UserLeave(kC);
  EXPECT_EQ(view_->GetShareUserId(), 0u);
  EXPECT_FALSE(Shown(view_->GetShareView()->GetHWND()));
  EXPECT_EQ(Shows(2), 0u);
}

TEST_F(CustomizeViewTest, SecondScreenLabelNamesTheSharerInWideText) {
  qevtestbed::PlugSecondMonitor();
  main_->AddMember(kC, "Zoë 李");
  auto info = CommonInfo::GetInstance();
  info->SetDualDisplay(true);
  info->SetShareUserId(kC);
  info->SetShareState(0);
  ASSERT_TRUE(Configure(Rects({1, 2}), R"([{"layoutId":2,"mode":"content"}])"));
  view_->StartMode();
  view_->SubscribeUserShare(kC, false);
  EXPECT_EQ(view_->GetShareUserId(), 0u);
  EXPECT_EQ(std::wstring(view_->GetPaintManager().FindControl(L"label_share")->GetText()),
            L"\u5206\u5c4f\u7a97\u53e3\u6b63\u5728\u89c2\u770bZo\u00eb \u674e\u7684\u5171\u4eab");
  info->SetDualDisplay(false);
  qev::win32::desktop::setMonitors(qev::win32::desktop::defaultMonitors());
}

TEST_F(CustomizeViewTest, StartOnceStopAlwaysAndTheTilePool) {
  main_->AddMember(kA, "Alice");
  ASSERT_TRUE(Configure(Rects({1, 2, 3, 4, 5}), R"([{"layoutId":3,"mode":"content"}])"));
  view_->StartMode();
  view_->StartMode();
  EXPECT_EQ(view_->TilePool().size(), 5u);
  EXPECT_EQ(view_->Tiles().size(), 4u);
  ASSERT_NE(view_->GetShareView(), nullptr);
  view_->StopMode();
  EXPECT_FALSE(view_->IsStarted());
  EXPECT_FALSE(Shown(view_->GetHWND()));
  EXPECT_TRUE(view_->Items().empty());
  EXPECT_FALSE(CommonInfo::GetInstance()->IsCustomizeViewFlag());
  // A later, smaller layout makes no tile; the layout kind sets the common-mode flag.
  CustomizeViewConfig c;
  c.itemsJson = Rects({1, 2, 3});
  c.modesJson = "[]";
  c.policyJson = "{}";
  c.layoutKind = "Speaker";
  view_->SetConfig(c);
  ASSERT_TRUE(view_->ParseCustomizeViewConfig(nullptr));
  view_->StartMode();
  EXPECT_EQ(view_->TilePool().size(), 5u);
  EXPECT_TRUE(CommonInfo::GetInstance()->IsCustomizeCommonMode());
  view_->StopMode();
  view_->StopMode();  // without a start: still clears the flags
  EXPECT_FALSE(CommonInfo::GetInstance()->IsCustomizeCommonMode());
}

// The host's layout may name any number of rectangles: tile windows stop at what a gallery page
// shows, and the rectangles past them stay empty.
TEST_F(CustomizeViewTest, TileWindowsStopAtAGalleryPage) {
  JoinRoom();
  Member(kA, "Alice", 10);
  Member(kB, "Bob", 20);
  std::vector<int> ids;
  for (int id = 1; id <= 400; ++id) ids.push_back(id);
  std::string items = "[";
  for (int id : ids)
    items += std::string(id > 1 ? "," : "") + "{\"id\":\"" + std::to_string(id) +
             "\",\"profile\":\"180p\",\"layout\":{\"left\":\"0\",\"top\":\"0\",\"width\":\"1/20\",\"height\":\"1/20\"}}";
  items += "]";
  // Rectangle 1 is the content one: the tiles go to 2..26.
  ASSERT_TRUE(Configure(items, R"([{"layoutId":1,"mode":"content"},{"layoutId":27,"mode":"fixed","nid":"2001"}])"));
  view_->StartMode();
  EXPECT_EQ(view_->TilePool().size(), qev::gallery::kMaxGalleryTiles);
  EXPECT_EQ(view_->Tiles().size(), qev::gallery::kMaxGalleryTiles);
  EXPECT_LE(view_->NoUserLabels().size(), qev::gallery::kMaxGalleryTiles);
  EXPECT_NE(Tile(26), nullptr);
  EXPECT_EQ(Tile(27), nullptr);
  EXPECT_EQ(Shows(2), kB) << "Alice is fixed to a rectangle past the last tile, Bob takes the first";
  EXPECT_TRUE(Frames(2, kB));
  for (int id = 28; id <= 400; ++id) ASSERT_EQ(Shows(id), 0u) << id;
  view_->StopMode();
}

TEST(ViewFrameBkLayoutTest, RectColourFillsEachRectangleUnlessTransparent) {
  struct Case {
    const wchar_t* value;
    DWORD colour;
    size_t fills;
  } cases[] = {{L"#FF24272E", 0xFF24272E, 2}, {L"FF24272E", 0xFF24272E, 2}, {L"#24272E", 0x0024272E, 0}};
  for (const auto& c : cases) {
    CViewFrameBkLayout bk;
    bk.SetAttribute(L"rectcolor", c.value);
    EXPECT_EQ(bk.GetRectColor(), c.colour) << c.value;
    bk.AddRects({{0, 0, 10, 10}, {20, 0, 30, 10}});
    DuiLib::CRecordingCanvas canvas;
    bk.PaintBkColor(canvas);
    auto fills = canvas.OpsOf(DuiLib::PaintOpKind::FillRect);
    EXPECT_EQ(fills.size(), c.fills) << c.value;
    for (auto& f : fills) EXPECT_EQ(f.color, c.colour);
  }
}

// A customised layout composited with its overlay: each member's picture lies in the rectangle the
// layout's fractions give (area fitted to the grid, placed with a one-pixel gap). Kept beside the
// test binary for a person to look at.
TEST_F(CustomizeViewTest, PictureShowsEachMemberInItsPredictedRectangle) {
  JoinRoom();
  Member(kA, "Alice", 10);
  Member(kB, "Bob", 20);
  Member(kC, "Carol", 30);
  // A big left half, two quarters on the right.
  const std::string items = R"([
    {"id":"1","profile":"180p","layout":{"left":"0","top":"0","width":"1/2","height":"1"}},
    {"id":"2","profile":"180p","layout":{"left":"1/2","top":"0","width":"1/2","height":"1/2"}},
    {"id":"3","profile":"180p","layout":{"left":"1/2","top":"1/2","width":"1/2","height":"1/2"}}])";
  ASSERT_TRUE(Configure(items, R"([{"layoutId":1,"mode":"fixed","nid":"2002"}])"));
  view_->StartMode();
  ::ShowWindow(shade_->GetHWND(), SW_SHOWNOACTIVATE);
  RECT view{};
  ::GetWindowRect(view_->GetHWND(), &view);
  ::SetWindowPos(shade_->GetHWND(), HWND_TOP, view.left, view.top, view.right - view.left, view.bottom - view.top,
                 SWP_NOACTIVATE);
  const std::map<uint64_t, DWORD> colours{{kA, 0xFFE6194B}, {kB, 0xFF3CB44B}, {kC, 0xFF4363D8}};
  const std::map<int, uint64_t> expected{{1, kB}, {2, kA}, {3, kC}};
  for (auto& [id, user] : expected) ASSERT_TRUE(Frames(id, user)) << id;
  DuiLib::CScreenCompositorUI compositor([&](HWND h, SIZE size, DuiLib::ICanvasUI& canvas) {
    wchar_t cls[64] = {};
    ::GetClassNameW(h, cls, 64);
    sim::WindowSurface s;
    if (std::wstring(cls) != L"video_render_wnd" || !sim::windowSurface(intptr_t(h), &s) || s.frames == 0) return false;
    canvas.FillRect({0, 0, size.cx, size.cy}, colours.at(s.lastTag.userId));
    return true;
  });
  compositor.Compose(view);
  EXPECT_TRUE(compositor.WritePng(std::string(QEV_PICTURE_DIR) + "/customised_layout.png"));
  // 800 x 500 fitted to 2 columns x 2 rows of 16:9: 800 x 450, 25 pixels down.
  const std::map<int, RECT> predicted{{1, {0, 25, 399, 474}}, {2, {400, 25, 799, 249}}, {3, {400, 250, 799, 474}}};
  for (auto& [id, rc] : predicted) {
    SCOPED_TRACE(id);
    EXPECT_EQ(view_->FindItemByLayoutId(id)->GetRect().top, rc.top);
    const RECT screen{view.left + rc.left, view.top + rc.top, view.left + rc.right, view.top + rc.bottom};
    const int area = (rc.right - rc.left) * (rc.bottom - rc.top);
    EXPECT_GT(compositor.CountColor(screen, colours.at(expected.at(id))), area / 2);
    for (auto& [user, colour] : colours)
      if (user != expected.at(id)) {
        EXPECT_EQ(compositor.CountColor(screen, colour), 0) << user;
      }
  }
}

// The floating rectangle: an Auto one with id 0 wins over rectangle 1 for a joining member.
TEST_F(CustomizeViewTest, FloatingAutoRectangleWithTheLowerIdIsFilledFirst) {
  JoinRoom();
  ASSERT_TRUE(Configure(Rects({0, 1}, 0)));
  view_->StartMode();
  ASSERT_NE(view_->FloatItem(), nullptr);
  Member(kA, "Alice", 10);
  view_->OnUserJoined(kA, 10);
  EXPECT_EQ(view_->FloatItem()->GetUserId(), kA);
  EXPECT_EQ(Shows(1), 0u);
  EXPECT_TRUE(Painted(view_->GetFloatView()->GetVideoView()->GetRenderWnd(), kA, engine_->GetVideoStreamId(kA)));
  EXPECT_NE(view_->GetFloatVideoHWND(), nullptr);
}

}  // namespace
