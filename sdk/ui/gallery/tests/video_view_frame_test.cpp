// The main video frame over the real engine wrapper in a simulated room, created as the main window
// does (child of a fake main window, overlay as a pop-up) and fed through the view-frame
// collection: the order of members, gallery pages and their tiles, what each tile and the big view
// show at which profile, modes, selection, host layouts, shares and the unified layout.
#include <duilib/UICompose.h>
#include <qevsdk/config_files.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/window_helpers.h>

#include <fstream>

#include "qevgallery/customize_view.h"
#include "qevgallery/gallery_blocks.h"
#include "qevgallery/participate_video_view.h"
#include "qevgallery/second_screen.h"
#include "qevgallery/share_view.h"
#include "qevgallery/strip_buttons.h"
#include "qevgallery/video_geometry.h"
#include "qevgallery/video_shade_frame.h"
#include "qevgallery/video_view_frame.h"
#include "qevtestbed/gallery_pictures.h"
#include "qevtestbed/gallery_testbed.h"
#include "qevtestbed/monitors.h"

using namespace gallerytest;

namespace {

bool Shown(HWND h) { return h && (::GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0; }

class TestHost : public qevGalleryHost {
 public:
  explicit TestHost(FakeMainWindow* main) : main_(main) {}
  HWND GetMainHwnd() override { return main_->hwnd; }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return main_->members; }
  RECT GetVideoRegionRect() override { return main_->videoRegion; }
  void AdjustShareMainWindow() override { calls.push_back("adjust"); }
  void SubscribeUserShare(uint64_t userId, bool whiteboard) override {
    calls.push_back("share " + std::to_string(userId) + (whiteboard ? " wb" : ""));
  }
  void RefreshPipLstStyle() override { calls.push_back("pip"); }
  void ResendActiveSpeakers() override { calls.push_back("resend"); }
  std::string FormatUserIdAndName(uint64_t userId) override { return std::to_string(userId); }
  std::vector<std::string> calls;

 private:
  FakeMainWindow* main_;
};

// Records what the frame tells the layout menu and the tile windows; answers 132181 as the layout
// menu does (the main window switches the frame to mode 2 before the message returns).
class Listener : public qevUICallBack {
 public:
  Listener() {
    for (int id : {132129, 132130, 132136, 132181}) RegisterMsg(id);
  }
  ~Listener() override { UnregisterAllMsg(); }
  void OnMsg(int id, void* payload, intptr_t value) override {
    if (id == 132136) speakers.push_back(payload ? *static_cast<uint64_t*>(payload) : ~0ull);
    if (id == 132130) modes.push_back(int(reinterpret_cast<intptr_t>(payload)));
    if (id == 132129) ++hostLayouts;
    if (id == 132181 && frame && value == 2) frame->ExchangeVideoViewMode(2, true, true, true);
  }
  qevVideoViewFrame* frame = nullptr;
  std::vector<uint64_t> speakers;
  std::vector<int> modes;
  int hostLayouts = 0;
};

class VideoViewFrameTest : public GalleryTest {
 protected:
  void SetUp() override {
    GalleryTest::SetUp();
    lang_ = std::make_unique<LanguageFixture>(std::vector<std::pair<int, std::wstring>>{
        {30082, L"<sel "}, {30083, L">"}, {30084, L"<unsel "}, {30085, L">"}, {30086, L"speaker off"},
        {30087, L"speaker on"}, {30120, L"<left "}, {30121, L">"}});
    RegisterGalleryBlocks();
    ::MoveWindow(main_->hwnd, 0, 0, 1700, 1000, FALSE);
    qevNotifyMessageManager::GetInstance()->CreateWindows(main_->hwnd, nullptr, 3);
    host_ = std::make_shared<TestHost>(main_.get());
    shade_ = new qevVideoShadeFrame(main_.get());
    ASSERT_NE(shade_->Create(main_->hwnd, L"video shader widget", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW), nullptr);
    frame_ = new qevVideoViewFrame(host_);
    ASSERT_NE(frame_->CreateNative(main_->hwnd, L"qevVideoViewFrame", WS_CHILD, WS_EX_NOPARENTNOTIFY), nullptr);
    frames_.AddViewFrame(frame_);
    frame_->SetShadeFrame(shade_);
    frame_->SetVideoRegion(0, 0, 1600, 964);  // below the two 32-pixel bars: 1600 x 900
    listener_.frame = frame_;
  }
  void TearDown() override {
    frames_.RemoveViewFrame(frame_);
    DestroyAndDeleteWindow(frame_);
    DestroyAndDeleteWindow(shade_);
    qevNotifyMessageManager::GetInstance()->DestroyWindows();
    auto info = CommonInfo::GetInstance();
    info->SetDualDisplay(false);
    info->SetViewFlag(false);
    info->SetViewModeFlag(false);
    qev::win32::desktop::setMonitors(qev::win32::desktop::defaultMonitors());
    GalleryTest::TearDown();
  }
  // A member in the main window's list, in the room with a camera, announced to the frames.
  void Join(uint64_t id, bool camera = true) {
    if (id == kSelf) {
      main_->AddMember(id, "Me");
    } else {
      auto& p = AddPeer(id, "M" + std::to_string(id));
      main_->members->FindUser(id)->JoinTime = int64_t(id);
      if (camera) {
        main_->members->FindUser(id)->VideoOpen = 1;
        p.startCamera();
        EXPECT_TRUE(KnowsStream(id));
      }
    }
    frames_.OnUserJoined(*main_->members->FindUser(id));
  }
  qevParticipateVideoView* TileOf(uint64_t u) {
    auto it = frame_->PageViews().find(u);
    return it == frame_->PageViews().end() ? nullptr : it->second;
  }
  // The tile shows the member's camera frames, subscribed at the profile; at the profile's size unless
  // another window asks for the member at a higher one (the engine sends one stream per member).
  bool Frames(qevParticipateVideoView* v, uint64_t u, int profile, bool atSize = true) {
    int w = 0, h = 0;
    if (atSize) sim::profileSize(profile, &w, &h);
    return v && v->GetUserId() == u && v->GetProfile() == profile &&
           Painted(v->GetRenderWnd(), u, engine_->GetVideoStreamId(u), w, h);
  }
  void Send(int id, intptr_t payload) {
    qevUIMsgCenter::GetInstance().SendMsg(id, reinterpret_cast<void*>(payload), 0, true, 0);
  }
  std::vector<uint64_t> Range(size_t from, size_t to) const {
    return std::vector<uint64_t>(frame_->Users().begin() + from, frame_->Users().begin() + to);
  }
  std::vector<std::wstring> Toasts() {
    std::vector<std::wstring> out;
    for (auto& t : qevNotifyMessageManager::GetInstance()->GetShownToasts()) out.push_back(t.text);
    return out;
  }

  std::shared_ptr<TestHost> host_;
  qevVideoShadeFrame* shade_ = nullptr;
  qevVideoViewFrame* frame_ = nullptr;
  qevBaseViewFrameCollection frames_;
  Listener listener_;
};

// Host first, the local user second, the rest in arrival order; a host change with the local user
// as the old host puts the local user back at index 1.
TEST_F(VideoViewFrameTest, OrderPutsHostThenSelfThenArrivals) {
  struct Case {
    const char* name;
    uint64_t host;
    std::vector<uint64_t> joins;
    uint64_t newHost;  // 0: no host change
    std::vector<uint64_t> expected;
  };
  const uint64_t A = 2001, B = 2002, H = 2003;
  const Case cases[] = {
      {"A S B H", H, {A, kSelf, B, H}, 0, {H, kSelf, A, B}},
      {"self first, host later", H, {kSelf, A, H}, 0, {H, kSelf, A}},
      {"host passes from self", kSelf, {kSelf, A, B, H}, H, {H, kSelf, B, A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommonInfo::GetInstance()->SetHostId(c.host);
    for (uint64_t u : c.joins) {
      main_->AddMember(u, "M");
      frames_.OnUserJoined(*main_->members->FindUser(u));
    }
    frames_.OnUserJoined(*main_->members->FindUser(c.joins[0]));  // a duplicate is refused
    if (c.newHost) {
      CommonInfo::GetInstance()->SetHostId(c.newHost);
      frames_.onUpdateMeetingHostFlag(c.host, c.newHost);
    }
    EXPECT_EQ(frame_->Users(), c.expected);
    frame_->ClearGallery();
    EXPECT_TRUE(frame_->Users().empty());
  }
}

// SplitNum 9 with 19 members: pages of 9, 9 and 1 that wrap around; each page's members in the page's
// tiles at the grid's rectangles with their own frames; the tiles move between pages without new
// windows; the last member leaving page 2 shows page 1; turning with nobody stays on page 0.
TEST_F(VideoViewFrameTest, GalleryPagesReuseTilesAndShowThePageMembers) {
  JoinRoom();
  frame_->SetSplitNum(9);
  frame_->ExchangeVideoViewMode(1, true, true, true);
  EXPECT_EQ(frame_->GetCurrentVideoModel(), 1);
  Join(kSelf);
  for (uint64_t u = 3001; u <= 3018; ++u) Join(u);
  ASSERT_EQ(frame_->Users().size(), 19u);
  EXPECT_EQ(frame_->CreatedTiles(), 2u + 9u);  // two main views, one page of tiles

  auto checkPage = [&](int page, size_t from, size_t to, bool frames) {
    SCOPED_TRACE("page " + std::to_string(page));
    EXPECT_EQ(frame_->CurrentPage(), page);
    ASSERT_EQ(frame_->PageOrder(), Range(from, to));
    EXPECT_EQ(frame_->PageViews().size(), to - from);
    EXPECT_EQ(CommonInfo::GetInstance()->GetGalleryPageNum(), int(to - from));
    std::vector<RECT> rects;
    LayoutGridRects(RECT{0, 0, 1600, 900}, uint32_t(to - from), rects, 2);
    for (size_t k = 0; k < to - from; ++k) {
      const uint64_t u = frame_->PageOrder()[k];
      auto* tile = TileOf(u);
      ASSERT_NE(tile, nullptr);
      const RECT rc = tile->GetViewRect();
      EXPECT_TRUE(rc.left == rects[k].left && rc.top == rects[k].top && rc.right == rects[k].right &&
                  rc.bottom == rects[k].bottom)
          << "tile " << k << " at " << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom;
      if (frames && u != kSelf) {
        EXPECT_TRUE(Frames(tile, u, CommonInfo::GetInstance()->GetVideoSubscribeProfile(u)));
      }
    }
    EXPECT_LE(frame_->SpareViews().size(), size_t(frame_->SplitNum() + 1));
  };
  checkPage(0, 0, 9, true);
  Send(132140, 4);
  checkPage(1, 9, 18, true);
  Send(132140, 4);
  checkPage(2, 18, 19, true);
  Send(132140, 4);
  checkPage(0, 0, 9, false);
  Send(132140, 3);
  checkPage(2, 18, 19, false);
  EXPECT_EQ(frame_->CreatedTiles(), 11u);

  frames_.UserLeave(frame_->Users()[18]);
  checkPage(1, 9, 18, true);
  EXPECT_EQ(frame_->CreatedTiles(), 11u);

  // The same users on the "next" page: every tile stays with its member.
  frame_->ClearGallery();
  for (uint64_t u : {kSelf, uint64_t(3001), uint64_t(3002)}) frames_.OnUserJoined(*main_->members->FindUser(u));
  frame_->ExchangeVideoViewMode(1, true, true, false);  // the page left from before the clear: back to 0
  ASSERT_EQ(frame_->PageViews().size(), 3u);
  std::map<uint64_t, qevParticipateVideoView*> before = frame_->PageViews();
  const size_t created = frame_->CreatedTiles();
  Send(132140, 4);
  EXPECT_EQ(frame_->PageViews(), before);
  EXPECT_EQ(frame_->CreatedTiles(), created);

  // Nobody left: the page stays 0 for a turn and for the last member leaving.
  frame_->ClearGallery();
  Send(132140, 3);
  EXPECT_EQ(frame_->CurrentPage(), 0);
  Send(132140, 4);
  EXPECT_EQ(frame_->CurrentPage(), 0);
  frames_.OnUserJoined(*main_->members->FindUser(3001));
  frames_.UserLeave(3001);
  EXPECT_EQ(frame_->CurrentPage(), 0);
  frames_.OnUserJoined(*main_->members->FindUser(3002));
  EXPECT_EQ(frame_->PageOrder(), std::vector<uint64_t>{3002});
}

// A thousand joins, leaves and page turns in gallery and speaker mode: the tiles of the page are
// exactly its members, and no more than SplitNum + 1 idle windows are kept.
TEST_F(VideoViewFrameTest, SpareTilesStayBoundedOverManyEvents) {
  frame_->SetSplitNum(4);
  frame_->ExchangeVideoViewMode(1, true, true, true);
  for (uint64_t u = 3001; u <= 3030; ++u) main_->AddMember(u, "M");
  uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % 1000; };
  for (int step = 0; step < 1000; ++step) {
    const uint64_t u = 3001 + next() % 30;
    switch (next() % 5) {
      case 0:
      case 1: frames_.OnUserJoined(*main_->members->FindUser(u)); break;
      case 2: frames_.UserLeave(u); break;
      case 3: Send(132140, frame_->GetCurrentVideoModel() == 1 ? 4 : 2); break;
      default:
        if (step % 50 == 0) frame_->ExchangeVideoViewMode(frame_->GetCurrentVideoModel() == 1 ? 0 : 1, true, true, false);
        else Send(132140, frame_->GetCurrentVideoModel() == 1 ? 3 : 1);
    }
    ASSERT_LE(frame_->SpareViews().size(), 5u) << step;
    const int count = int(frame_->Users().size());
    const int size = frame_->GetCurrentVideoModel() == 1 ? 4 : 6;
    ASSERT_GE(frame_->CurrentPage(), 0) << step;
    if (count > 0) {
      ASSERT_LT(frame_->CurrentPage(), (count + size - 1) / size) << step;
    }
    for (uint64_t p : frame_->PageOrder()) ASSERT_EQ(TileOf(p)->GetUserId(), p) << step;
  }
}

// Speaker mode with 7 members: a strip of 6 at 180p with arrows, the big view at 1080p following
// the active speaker (A, B, nobody) and at 180p while a share is current; 6 members: no arrows.
TEST_F(VideoViewFrameTest, SpeakerModeStripBigViewAndActiveSpeaker) {
  JoinRoom();
  frame_->ExchangeVideoViewMode(0, true, true, true);
  Join(kSelf);
  const uint64_t A = 3001, B = 3002;
  for (uint64_t u = 3001; u <= 3006; ++u) Join(u);
  ASSERT_EQ(frame_->Users().size(), 7u);
  EXPECT_EQ(frame_->PageOrder(), Range(0, 6));
  for (uint64_t u : frame_->PageOrder())
    if (u != kSelf) {
      EXPECT_TRUE(Frames(TileOf(u), u, 1, u != frame_->BigView()->GetUserId())) << u;
    }
  EXPECT_TRUE(Shown(frame_->Arrow(1)->GetHWND()));
  EXPECT_TRUE(Shown(frame_->Arrow(2)->GetHWND()));
  // The strip's tiles lie in the strip rectangle, the big view below it.
  const RECT strip = frame_->StripRect();
  EXPECT_EQ(strip.left, 26);
  EXPECT_EQ(strip.right, 1574);
  EXPECT_EQ(strip.bottom, 146);
  EXPECT_EQ(frame_->MainRect().top, 150);
  EXPECT_GE(frame_->BigView()->GetViewRect().top, 150);

  frames_.UpdateActiveSpeakers({A});
  EXPECT_TRUE(Frames(frame_->BigView(), A, 4));
  frames_.UpdateActiveSpeakers({B});
  EXPECT_TRUE(Frames(frame_->BigView(), B, 4));
  ASSERT_FALSE(listener_.speakers.empty());
  EXPECT_EQ(listener_.speakers.back(), B);
  frames_.UpdateActiveSpeakers({});
  EXPECT_EQ(frame_->BigView()->GetUserId(), B);  // the last speaker stays
  EXPECT_EQ(listener_.speakers.back(), 0u);

  // Another member's share is current: the big view drops to 180p.
  CommonInfo::GetInstance()->SetShareUserId(3006);
  CommonInfo::GetInstance()->SetShareState(0);
  frames_.UpdateActiveSpeakers({B});
  EXPECT_EQ(frame_->BigView()->GetProfile(), 1);
  CommonInfo::GetInstance()->SetShareUserId(0);
  CommonInfo::GetInstance()->SetShareState(4);

  frames_.UserLeave(3006);
  EXPECT_FALSE(Shown(frame_->Arrow(1)->GetHWND()));
  EXPECT_TRUE(Shown(frame_->FoldButton(7)->GetHWND()));
  Send(132259, 7);  // folded: the unfold button, tiles hidden
  EXPECT_TRUE(Shown(frame_->FoldButton(8)->GetHWND()));
  EXPECT_FALSE(Shown(TileOf(A)->GetHWND()));
  Send(132260, 8);
  EXPECT_TRUE(Shown(TileOf(A)->GetHWND()));
}

// Selecting in gallery mode ends in mode 2 with that member big; a mode change from elsewhere drops
// it (with the tip), the same mode from the UI changes nothing; a host layout refuses selection;
// pause and resume.
TEST_F(VideoViewFrameTest, SelectionModesHostLayoutAndPause) {
  JoinRoom();
  frame_->ExchangeVideoViewMode(1, true, true, true);
  Join(kSelf);
  const uint64_t A = 3001, B = 3002, C = 3003;
  for (uint64_t u : {A, B, C}) Join(u);

  frame_->SelectBigPicture(B);
  EXPECT_EQ(frame_->GetCurrentVideoModel(), 2);
  EXPECT_EQ(frame_->BigPicture(), B);
  EXPECT_TRUE(Frames(frame_->BigView(), B, 4));

  log_.Clear();
  frame_->ExchangeVideoViewMode(2, true, true, true);
  EXPECT_TRUE(log_.Has("ExchangeVideoViewMode from UI ignore same mode:2"));
  EXPECT_EQ(frame_->BigPicture(), B);
  frame_->ExchangeVideoViewMode(1, true, true, false);
  EXPECT_EQ(frame_->BigPicture(), 0u);
  EXPECT_EQ(frame_->CurrentPage(), 0);
  EXPECT_EQ(CommonInfo::GetInstance()->GetBigPictureUserId(), 0u);

  // The host's focus in gallery mode: speaker mode, the focus member big, no selection.
  frames_.UpdateMainVideoUser(C);
  EXPECT_EQ(frame_->GetCurrentVideoModel(), 0);
  EXPECT_TRUE(frame_->IsHostLayout());
  EXPECT_TRUE(Frames(frame_->BigView(), C, 4));
  frame_->SelectBigPicture(A);
  EXPECT_EQ(frame_->BigPicture(), 0u);
  frames_.UpdateMainVideoUser(0);
  EXPECT_EQ(frame_->GetCurrentVideoModel(), 0);  // a cancelled focus stays in speaker mode
  EXPECT_FALSE(frame_->IsHostLayout());
  ASSERT_FALSE(listener_.modes.empty());
  EXPECT_EQ(listener_.modes.back(), 0);

  frame_->PauseSubscribe(0);
  EXPECT_TRUE(frame_->PageViews().empty());
  EXPECT_FALSE(frame_->BigView()->GetUsed());
  frame_->ResumeSubscribe(false);
  EXPECT_TRUE(Frames(TileOf(B), B, 1, false));
  EXPECT_TRUE(frame_->BigView()->GetUsed());
}

// Tiles per gallery page: uiconfig.ini [ui] SplitNum over the meeting record's count, held to 2..25.
TEST_F(VideoViewFrameTest, SplitNumIsHeldBetweenTwoAndTwentyFive) {
  struct Case {
    const char* file;  // null: none
    int record;
    int expected;
  };
  const Case cases[] = {{"[ui]\nSplitNum=30\n", 9, 25}, {"[ui]\nSplitNum=1\n", 9, 2}, {nullptr, 40, 25},
                        {nullptr, 4, 4}, {"[ui]\nSplitNum=16\n", 4, 16}};
  const auto dir = std::filesystem::path(::testing::TempDir()) / ("vvf_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto ini = dir / "uiconfig.ini";
  auto info = CommonInfo::GetInstance();
  const JoinMeetingInfo saved = info->GetMeetingInfo();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    std::filesystem::remove(ini);
    if (c.file) std::ofstream(ini) << c.file;
    UiConfig::GetInstance().SetPath(ini.string());
    UiConfig::GetInstance().Load();
    info->ModifyMeetingInfo([&](JoinMeetingInfo& m) { m.splitScreenNum = c.record; });
    qevVideoViewFrame frame(nullptr);
    EXPECT_EQ(frame.SplitNum(), c.expected);
  }
  info->SetMeetingInfo(saved);
  UiConfig::GetInstance().SetPath("");
  std::filesystem::remove_all(dir);
}

// Gallery arrows: shown by a move on both axes, not by a move along one; hidden 5 to 6 s after the
// last move.
TEST_F(VideoViewFrameTest, GalleryArrowsFollowTheMouse) {
  ::SetCursorPos(0, 0);
  frame_->SetSplitNum(2);
  frame_->ExchangeVideoViewMode(1, true, true, true);
  for (uint64_t u : {kSelf, uint64_t(3001), uint64_t(3002)}) {
    main_->AddMember(u, "M");
    frames_.OnUserJoined(*main_->members->FindUser(u));
  }
  HWND left = frame_->Arrow(3)->GetHWND();
  ::SetCursorPos(0, 0);
  ::SendMessageW(frame_->GetHWND(), WM_MOUSEMOVE, 0, 0);
  EXPECT_FALSE(Shown(left));
  ::SetCursorPos(100, 100);
  ::SendMessageW(frame_->GetHWND(), WM_MOUSEMOVE, 0, 0);
  EXPECT_TRUE(Shown(left));
  EXPECT_TRUE(Shown(frame_->Arrow(4)->GetHWND()));
  AdvanceMs(4000);
  EXPECT_TRUE(Shown(left));
  AdvanceMs(2000);
  EXPECT_FALSE(Shown(left));
  ::SetCursorPos(150, 100);  // x only
  ::SendMessageW(frame_->GetHWND(), WM_MOUSEMOVE, 0, 0);
  EXPECT_FALSE(Shown(left));
  ::SetCursorPos(200, 200);
  ::SendMessageW(frame_->GetHWND(), WM_MOUSEMOVE, 0, 0);
  EXPECT_TRUE(Shown(left));
}

// The local camera starts once per capture profile; without a stream id it does not start.
TEST_F(VideoViewFrameTest, LocalCameraStartsOncePerProfile) {
  JoinRoom();
  int starts = 0;
  qevlog::SetCapture([&](qevlog::Severity, const std::string& line) {
    if (line.find("m_operationType:1") != std::string::npos && line.find("profileType:") != std::string::npos) ++starts;
  });
  auto info = CommonInfo::GetInstance();
  info->SetLocalVideoStreamId(0);
  EXPECT_FALSE(frame_->StartSelfVideoStream(kSelf));
  info->SetLocalVideoStreamId(engine_->createVideoStream("sim-cam-1"));
  ASSERT_GT(info->GetLocalVideoStreamId(), 0);
  EXPECT_TRUE(frame_->StartSelfVideoStream(kSelf));
  EXPECT_TRUE(frame_->StartSelfVideoStream(kSelf));
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(info->IsSelfCameraOpen());
  frame_->StopSelfVideoStream(kSelf, info->GetLocalVideoStreamId());
  EXPECT_FALSE(info->IsSelfCameraOpen());
  EXPECT_TRUE(frame_->StartSelfVideoStream(kSelf));
  EXPECT_EQ(starts, 2);
  qevlog::SetCapture(nullptr);
  frame_->StopSelfVideoStream(kSelf, info->GetLocalVideoStreamId());
  info->SetLocalVideoStreamId(-1);
}

// A share in gallery mode turns it into speaker mode (the layout menu told 0) with the share in the
// main area and the big view given up; its end gives the main area back to the cameras.
TEST_F(VideoViewFrameTest, ShareInGalleryTurnsToSpeakerModeAndBack) {
  JoinRoom();
  frame_->ExchangeVideoViewMode(1, true, true, true);
  Join(kSelf);
  const uint64_t A = 3001, B = 3002;
  Join(A);
  Join(B);
  ASSERT_TRUE(peers_.back()->StartShare());
  auto info = CommonInfo::GetInstance();
  info->SetShareUserId(B);
  info->SetShareState(0);
  frames_.SubscribeUserShare(B, 1, false);
  EXPECT_EQ(frame_->GetCurrentVideoModel(), 0);
  ASSERT_FALSE(listener_.modes.empty());
  EXPECT_EQ(listener_.modes.back(), 0);
  EXPECT_TRUE(frame_->IsScreenShareShown());
  EXPECT_TRUE(Shown(frame_->ShareView()->GetHWND()));
  EXPECT_TRUE(Painted(frame_->ShareView()->GetRenderWnd(), B, sim::kShareStream));
  EXPECT_FALSE(frame_->BigView()->GetUsed());
  EXPECT_EQ(shade_->ShareItem() != nullptr, true);
  EXPECT_TRUE(Frames(TileOf(A), A, 1));  // the strip keeps its cameras

  info->SetShareState(4);
  info->SetShareUserId(0);
  frames_.SubscribeUserShare(B, 0, false);
  EXPECT_FALSE(frame_->IsScreenShareShown());
  EXPECT_FALSE(Shown(frame_->ShareView()->GetHWND()));
  EXPECT_TRUE(Frames(frame_->BigView(), A, 4, false));
  EXPECT_EQ(frame_->GetCurrentVideoModel(), 0);
}

// The host's speaker layout for the local user: the toasts, two main views side by side; ignored
// under a unified layout.
TEST_F(VideoViewFrameTest, SpeakerLayoutForSelfAndUnderAUnifiedLayout) {
  JoinRoom();
  frame_->ExchangeVideoViewMode(0, true, true, true);
  const uint64_t A = 3001, B = 3002;
  Join(kSelf);
  Join(A);
  Join(B);
  frames_.UpdateSpeakerViewUser(kSelf);
  auto toasts = Toasts();
  EXPECT_NE(std::find(toasts.begin(), toasts.end(), L"speaker on"), toasts.end());
  EXPECT_TRUE(frame_->IsSpeakerLayout());
  EXPECT_TRUE(frame_->IsHostLayout());
  EXPECT_EQ(frame_->MainView(1)->GetUserId(), kSelf);
  EXPECT_TRUE(Frames(frame_->BigView(), A, 4, false));
  std::vector<RECT> two;
  LayoutGridRects(frame_->MainRect(), 2, two, 2);
  ASSERT_EQ(two.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const RECT rc = frame_->MainView(i)->GetViewRect();
    EXPECT_EQ(rc.left, two[i].left) << i;
    EXPECT_EQ(rc.right, two[i].right) << i;
  }
  frames_.UpdateSpeakerViewUser(0);
  toasts = Toasts();
  EXPECT_NE(std::find(toasts.begin(), toasts.end(), L"speaker off"), toasts.end());
  EXPECT_FALSE(frame_->IsSpeakerLayout());
  EXPECT_FALSE(frame_->IsHostLayout());
  EXPECT_EQ(frame_->MainView(1)->GetUserId(), 0u);

  CommonInfo::GetInstance()->SetViewFlag(true);
  frames_.UpdateSpeakerViewUser(B);
  EXPECT_FALSE(frame_->IsSpeakerLayout());
  EXPECT_FALSE(frame_->IsHostLayout());
}

// A unified layout that does not parse changes nothing (mode and every tile's frames kept); one that
// parses enters mode 3 and its cancel returns to speaker mode.
TEST_F(VideoViewFrameTest, UnifiedLayoutRefusedKeepsTheVideoAcceptedEntersModeThree) {
  JoinRoom();
  frame_->ExchangeVideoViewMode(1, true, true, true);
  const uint64_t A = 3001, B = 3002;
  Join(kSelf);
  Join(A);
  Join(B);
  auto* tileA = TileOf(A);
  ASSERT_TRUE(Frames(tileA, A, CommonInfo::GetInstance()->GetVideoSubscribeProfile(A)));
  for (const char* items : {"not json", R"([{"id":"1","layout":{"left":"1/-3","top":"0","width":"1","height":"1"}}])"}) {
    SCOPED_TRACE(items);
    frame_->OnUnifiedLayoutChanged("key", "", items, "", "[]", "{}", "Common");
    EXPECT_EQ(frame_->GetCurrentVideoModel(), 1);
    EXPECT_TRUE(frame_->UnifiedLayoutKey().empty());
    EXPECT_EQ(TileOf(A), tileA);
    EXPECT_TRUE(tileA->GetUsed());
    const int frames = [&] {
      sim::WindowSurface s;
      return sim::windowSurface(intptr_t(tileA->GetRenderWnd()), &s) ? int(s.frames) : 0;
    }();
    EXPECT_TRUE(Until([&] {
      sim::WindowSurface s;
      return sim::windowSurface(intptr_t(tileA->GetRenderWnd()), &s) && int(s.frames) > frames;
    }));  // still receiving
  }
  const std::string items = R"([
    {"id":"1","profile":"180p","layout":{"left":"0","top":"0","width":"1/2","height":"1"}},
    {"id":"2","profile":"180p","layout":{"left":"1/2","top":"0","width":"1/2","height":"1"}}])";
  frame_->OnUnifiedLayoutChanged("key", "", items, "", "[]", "{}", "Common");
  EXPECT_EQ(frame_->GetCurrentVideoModel(), 3);
  EXPECT_EQ(frame_->UnifiedLayoutKey(), "key");
  EXPECT_EQ(frame_->ModeBeforeHostLayout(), 0);
  EXPECT_TRUE(frame_->CustomizeView()->IsStarted());
  EXPECT_TRUE(frame_->PageViews().empty());
  EXPECT_FALSE(tileA->GetUsed());
  frame_->OnCancelUnifiedLayout();
  EXPECT_EQ(frame_->GetCurrentVideoModel(), 0);
  EXPECT_FALSE(frame_->CustomizeView()->IsStarted());
  EXPECT_TRUE(frame_->UnifiedLayoutKey().empty());
  EXPECT_TRUE(Frames(TileOf(A), A, 1, false));
}

// Dual display on two monitors: a received share opens the second screen (kind 1) while the frame
// keeps its cameras; its end puts the local camera there (kind 2); a monitor unplugged brings the
// share back into the main window.
TEST_F(VideoViewFrameTest, DualDisplaySharesOnTheSecondScreen) {
  qevtestbed::PlugSecondMonitor();
  auto info = CommonInfo::GetInstance();
  info->SetDualDisplay(true);
  JoinRoom();
  frame_->ExchangeVideoViewMode(0, true, true, true);
  const uint64_t A = 3001, B = 3002;
  Join(kSelf);
  Join(A);
  Join(B);
  ASSERT_TRUE(peers_.back()->StartShare());
  info->SetShareUserId(B);
  info->SetShareState(0);
  frames_.SubscribeUserShare(B, 1, false);
  ASSERT_NE(frame_->SecondScreen(), nullptr);
  EXPECT_EQ(frame_->SecondScreen()->GetContentKind(), 1);
  EXPECT_EQ(frame_->SecondScreen()->GetUserId(), B);
  EXPECT_FALSE(Shown(frame_->ShareView()->GetHWND()));
  EXPECT_TRUE(frame_->BigView()->GetUsed());

  info->SetShareState(4);
  info->SetShareUserId(0);
  frames_.SubscribeUserShare(B, 0, false);
  ASSERT_NE(frame_->SecondScreen(), nullptr);
  EXPECT_EQ(frame_->SecondScreen()->GetContentKind(), 2);
  EXPECT_EQ(frame_->SecondScreen()->GetUserId(), kSelf);

  info->SetShareUserId(B);
  info->SetShareState(0);
  frames_.SubscribeUserShare(B, 1, false);
  qev::win32::desktop::setMonitors(qev::win32::desktop::defaultMonitors());
  Send(132306, 0);
  EXPECT_EQ(frame_->SecondScreen(), nullptr);
  EXPECT_NE(std::find(host_->calls.begin(), host_->calls.end(), "share 3002"), host_->calls.end());
}

// Pictures for a person to look at, kept beside the test binary: gallery pages of 1, 2, 4, 9, 14 and
// 25 members and speaker mode with a strip of six, composited from the engine's surfaces; each
// member's colour fills the rectangle the geometry predicts and appears nowhere else there.
TEST_F(VideoViewFrameTest, PicturesShowEachMemberInItsPredictedRectangle) {
  // Each picture needs one frame in each view after a change, not a stream: 25 cameras at the
  // quiet room's 50 frames a second would spend most of the run making frames nobody waits for.
  auto slow = orvortc::sim::settings();
  slow.frameIntervalMs = 100;
  orvortc::sim::configure(slow);
  JoinRoom();
  frame_->SetSplitNum(25);
  for (uint64_t u = 3001; u <= 3025; ++u) {
    auto& p = AddPeer(u, "M" + std::to_string(u));
    main_->members->FindUser(u)->VideoOpen = 1;
    p.startCamera();
    ASSERT_TRUE(KnowsStream(u));
  }
  RECT screen{};
  ::GetWindowRect(frame_->GetHWND(), &screen);
  ::SetWindowPos(shade_->GetHWND(), HWND_TOP, screen.left, screen.top, 1600, 900, SWP_NOACTIVATE);
  auto compose = [&](const std::string& name, const Placement& expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WaitForFrames(*frame_, expected));
    EXPECT_EQ(ComposeMemberPicture(*frame_, expected, std::string(QEV_PICTURE_DIR) + "/" + name + ".png"), "");
  };
  auto show = [&](int mode, size_t n) {
    frame_->ClearGallery();
    for (uint64_t u = 3001; u < 3001 + n; ++u) frames_.OnUserJoined(*main_->members->FindUser(u));
    frame_->ExchangeVideoViewMode(mode, true, true, false);
  };
  for (size_t n : {1, 2, 4, 9, 14, 25}) {
    show(1, n);
    ASSERT_EQ(frame_->PageOrder().size(), n);
    compose("gallery_" + std::to_string(n), GalleryPlacement(*frame_));
  }
  // Speaker mode: seven members, a strip page of six; the big view shows a member of the second page.
  show(0, 7);
  frames_.UpdateActiveSpeakers({3007});
  ASSERT_EQ(frame_->PageOrder().size(), 6u);
  compose("speaker_strip_6", SpeakerPlacement(*frame_, 3007));
}

// The whiteboard view the frame asks its creator for: where it was made and moved.
class Whiteboard : public qevWhiteBoardClientApi {
 public:
  explicit Whiteboard(std::vector<RECT>* moves) : moves_(moves) {}
  ~Whiteboard() override {
    if (hwnd && ::IsWindow(hwnd)) ::DestroyWindow(hwnd);
  }
  HWND CreateNative(HWND parent, const wchar_t*, DWORD style, const RECT& rc) override {
    hwnd = ::CreateWindowExW(0, L"FakeMainWindow", L"wb", style, rc.left, rc.top, rc.right - rc.left,
                             rc.bottom - rc.top, parent, nullptr, nullptr, nullptr);
    return hwnd;
  }
  HWND GetHWND() const override { return hwnd; }
  void MoveToRect(const RECT& rc) override { moves_->push_back(rc); }
  void CloseWhiteboard() override { ::ShowWindow(hwnd, SW_HIDE); }
  void StopAnnotationTools() override {}
  void RepositionZoomTool() override {}
  void UpdateToolWindowPos() override { events.push_back("tools follow"); }
  void SetToolOwner(HWND owner) override { toolOwner = owner; }
  void UpdateSharerAudio(uint64_t userId, bool open) override { events.push_back("audio " + std::to_string(userId) + (open ? " on" : " off")); }
  void UpdateSharerName(uint64_t userId, const std::string& name) override { events.push_back("name " + std::to_string(userId) + " " + name); }
  HWND hwnd = nullptr;
  HWND toolOwner = nullptr;
  std::vector<std::string> events;

 private:
  std::vector<RECT>* moves_;
};

// A whiteboard share: with the local user alone it fills the whole area at 16:9, with more members
// the main area below the strip; without a whiteboard creator nothing is shown.
TEST_F(VideoViewFrameTest, WhiteboardShareFillsTheAreaOrTheMainArea) {
  std::vector<RECT> moves;
  auto info = CommonInfo::GetInstance();
  frame_->ExchangeVideoViewMode(0, true, true, true);
  main_->AddMember(kSelf, "Me");
  frames_.OnUserJoined(*main_->members->FindUser(kSelf));
  info->SetWhiteboardShare(true);
  info->SetShareUserId(3001);
  info->SetShareState(0);
  frames_.SubscribeUserShare(3001, 1, true);  // no creator
  EXPECT_FALSE(frame_->IsWhiteboardShown());
  EXPECT_EQ(frame_->Whiteboard(), nullptr);

  SetWhiteBoardClientCreator([&](int) { return new Whiteboard(&moves); });
  frames_.SubscribeUserShare(3001, 1, true);
  ASSERT_TRUE(frame_->IsWhiteboardShown());
  ASSERT_FALSE(moves.empty());
  RECT whole{0, 0, 1600, 900};
  FitRectToAspect(whole, 16, 9);
  EXPECT_EQ(moves.back().top, whole.top);
  EXPECT_EQ(moves.back().bottom, whole.bottom);
  EXPECT_TRUE(Shown(frame_->Whiteboard()->GetHWND()));
  EXPECT_EQ(frame_->BigView()->GetUsed(), false);
  // The overlay over the view owns the engine's render window; member events reach the view.
  auto* board = static_cast<Whiteboard*>(frame_->Whiteboard());
  EXPECT_EQ(board->toolOwner, shade_->GetHWND());
  frames_.UpdateUserAudioStates(3001, false);
  frames_.UpdateUserName(3001, "Renamed");
  EXPECT_EQ(board->events, (std::vector<std::string>{"audio 3001 off", "name 3001 Renamed"}));
  // The board's tool window follows the main window.
  board->events.clear();
  frame_->OnMainWindowMoved();
  EXPECT_EQ(board->events, (std::vector<std::string>{"tools follow"}));

  for (uint64_t u : {uint64_t(3001), uint64_t(3002)}) {
    main_->AddMember(u, "M");
    frames_.OnUserJoined(*main_->members->FindUser(u));
  }
  RECT main = frame_->MainRect();
  FitRectToAspect(main, 16, 9);
  EXPECT_EQ(moves.back().top, main.top);
  EXPECT_EQ(moves.back().left, main.left);

  info->SetShareState(4);
  info->SetShareUserId(0);
  info->SetWhiteboardShare(false);
  frames_.SubscribeUserShare(3001, 0, true);
  EXPECT_FALSE(frame_->IsWhiteboardShown());
  EXPECT_FALSE(Shown(frame_->Whiteboard()->GetHWND()));
  SetWhiteBoardClientCreator(nullptr);
}

}  // namespace

namespace {

// The members of the next meeting start on the first page, whichever page the last one ended on.
TEST_F(VideoViewFrameTest, AClearedGalleryShowsItsNextMembersOnTheFirstPage) {
  JoinRoom();
  frame_->SetSplitNum(9);
  frame_->ExchangeVideoViewMode(1, true, true, true);
  Join(kSelf);
  for (uint64_t u = 3001; u <= 3018; ++u) Join(u);
  Send(132140, 4);
  Send(132140, 4);
  ASSERT_EQ(frame_->CurrentPage(), 2);
  frame_->ClearGallery();
  for (uint64_t u : {kSelf, uint64_t(3001), uint64_t(3002)}) frames_.OnUserJoined(*main_->members->FindUser(u));
  EXPECT_EQ(frame_->CurrentPage(), 0);
  EXPECT_EQ(frame_->PageOrder(), (std::vector<uint64_t>{kSelf, 3001, 3002}));
  EXPECT_EQ(frame_->PageViews().size(), 3u);
}

}  // namespace
