// The tabbed video frames in a simulated room: views from the work area, tile geometry, heights per
// mode, placement of the picture-in-picture and sharing instances and their dock, the list tab of a
// restored main window, paging with each member's frames in its cell, joins, leaves and the host.
#include <helpers/window.h>
#include <qevgallery/gallery_blocks.h>
#include <qevgallery/participate_video_view.h>
#include <qevgallery/shade_item.h>
#include <qevframe/tips.h>
#include <qevgallery/strip_buttons.h>

#include "qevtiles/tab_video_frame.h"
#include "tiles_testbed.h"

using namespace tilestest;

namespace {

class TabFrameTest : public GalleryTest {
 protected:
  static constexpr uint64_t kFirst = 3001;

  void SetUp() override {
    GalleryTest::SetUp();
    lang_ = TilesLanguage();
    RegisterGalleryBlocks();
    auto ci = CommonInfo::GetInstance();
    ci->SetUserProfileList({});
    ci->SetVideoViewMode(2);
    ci->SetUiStyle(3);
    host_ = std::make_shared<FakeHost>(main_.get());
    online_ = std::make_unique<OnlineCountFromList>(main_->members);
  }
  void TearDown() override {
    for (auto* f : frames_) {
      collection_.RemoveViewFrame(f);
      DestroyAndDeleteWindow(f);
    }
    online_.reset();
    GalleryTest::TearDown();
  }
  // As the main window makes its two instances.
  qevTabVideoFrame* MakePip() {
    auto* f = new qevTabVideoFrame(host_);
    f->SetPipMode(true);
    EXPECT_NE(f->CreateNative(main_->hwnd, L"qevMinVideoFrame", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_NOPARENTNOTIFY), nullptr);
    Keep(f);
    return f;
  }
  qevTabVideoFrame* MakeSharing() {
    auto* f = new qevTabVideoFrame(host_);
    EXPECT_NE(f->CreateNative(::GetDesktopWindow(), L"qevMinVideoFrame", WS_POPUP,
                              WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOPARENTNOTIFY),
              nullptr);
    Keep(f);
    return f;
  }
  void Keep(qevTabVideoFrame* f) {
    frames_.push_back(f);
    collection_.AddViewFrame(f);
  }
  void Release(qevTabVideoFrame* f) {
    collection_.RemoveViewFrame(f);
    frames_.erase(std::find(frames_.begin(), frames_.end(), f));
    DestroyAndDeleteWindow(f);
  }
  static void WorkHeight(int h) {
    auto m = desktop::defaultMonitors();
    m[0].rcWork.bottom = m[0].rcWork.top + h;
    desktop::setMonitors(m);
    Pump();
  }
  // n members after the local user, each publishing a camera.
  void Room(int n) {
    JoinRoom();
    main_->AddMember(kSelf, "Me");
    for (int i = 0; i < n; ++i) AddPeer(kFirst + uint64_t(i), "P" + std::to_string(i)).startCamera();
    for (int i = 0; i < n; ++i) ASSERT_TRUE(KnowsStream(kFirst + uint64_t(i)));
  }
  // The users the list-mode tiles show, in tile order.
  std::vector<uint64_t> Tiles(qevTabVideoFrame* f) {
    std::vector<uint64_t> out;
    for (int i = 0; i <= f->GetLastIndex() - f->GetFirstIndex(); ++i) out.push_back(f->Views()[size_t(i)]->GetUserId());
    return out;
  }
  // Each member's frames in its cell: the view's window lies at its cell and the engine paints the
  // member into its render window.
  void ExpectCells(qevTabVideoFrame* f) {
    RECT fr = WindowRect(f->GetHWND());
    for (int i = 0; i <= f->GetLastIndex() - f->GetFirstIndex(); ++i) {
      auto* v = f->Views()[size_t(i)];
      RECT r = WindowRect(v->GetHWND());
      EXPECT_EQ(r.top - fr.top, f->BarHeight() + 1 + i * f->GetTileHeight()) << i;
      EXPECT_EQ(r.right - r.left, f->GetTileWidth() - 2) << i;
      uint64_t u = v->GetUserId();
      if (u != kSelf) { EXPECT_TRUE(Painted(v->GetRenderWnd(), u, engine_->GetVideoStreamId(u))) << i; }
      auto* item = f->GetShader()->Items()[size_t(i)];
      EXPECT_TRUE(item->IsVisible()) << i;
      EXPECT_EQ(item->GetUserId(), u) << i;
    }
  }
  void Show(qevTabVideoFrame* f, int mode) {
    f->ShowTabFrame(false);
    f->SetStyle(mode, true);
    Pump();
  }

  std::shared_ptr<FakeHost> host_;
  std::unique_ptr<OnlineCountFromList> online_;
  qevBaseViewFrameCollection collection_;
  std::vector<qevTabVideoFrame*> frames_;
};

TEST_F(TabFrameTest, ViewsFromTheWorkAreaAtLeastOneAtMostFive) {
  struct Case {
    int work;
    int views;
  } cases[] = {{60 + 138, 1}, {60 + 138 * 2 - 1, 1}, {60 + 138 * 3, 3}, {1040, 5}, {60 + 100, 1}};
  for (auto& c : cases) {
    WorkHeight(c.work);
    auto* f = MakeSharing();
    EXPECT_EQ(f->GetMaxLstVideoCnt(), c.views) << c.work;
    EXPECT_EQ(f->Views().size(), size_t(c.views)) << c.work;
    Release(f);
  }
}

TEST_F(TabFrameTest, TileGeometryAndHeightsPerMode) {
  Room(2);
  auto* f = MakeSharing();
  EXPECT_EQ(f->GetTileWidth(), 242);
  EXPECT_EQ(f->GetTileHeight(), 138);  // video 240 x 136
  EXPECT_EQ(f->BarHeight(), 60);
  ASSERT_EQ(f->GetShader()->Items().size(), 5u);
  EXPECT_TRUE(f->GetShader()->Items()[0]->IsTabFrameItem());
  EXPECT_FALSE(f->GetShader()->Items()[1]->IsTabFrameItem());
  EXPECT_NE(f->GetShader()->MemberMenu(), nullptr);
  const int B = f->BarHeight();
  struct Case {
    int mode, height;
  } cases[] = {{0, B}, {1, B + 138}, {2, B + 3 * 138}, {1, B + 138}};
  for (auto& c : cases) {
    Show(f, c.mode);
    RECT rc = WindowRect(f->GetHWND());
    EXPECT_EQ(rc.bottom - rc.top, c.height) << c.mode;
    EXPECT_EQ(CommonInfo::GetInstance()->GetUiStyle(), c.mode);
    EXPECT_EQ(WindowRect(f->GetShader()->GetHWND()).bottom, rc.bottom);
  }
  RECT v = WindowRect(f->Views()[0]->GetHWND());
  EXPECT_EQ(v.right - v.left, 240);
  EXPECT_EQ(v.bottom - v.top, 136);
  // Min unsubscribes every view.
  Show(f, 0);
  for (auto* view : f->Views()) EXPECT_FALSE(view->GetUsed());
  // Alt+F4 does nothing.
  ::SendMessageW(f->GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(::IsWindow(f->GetHWND()));
}

TEST_F(TabFrameTest, PipOverTheVideoRegionSharingOnTheDesktopAndTheirDocks) {
  Room(1);
  auto* pip = MakePip();
  auto* sharing = MakeSharing();
  Show(pip, 1);
  Show(sharing, 1);
  RECT p = WindowRect(pip->GetHWND());
  EXPECT_EQ(p.right, host_->region.right - 10);
  EXPECT_EQ(p.top, host_->region.top + 10);
  RECT work = GetMonitorRectOfWindow(main_->hwnd, true), s = WindowRect(sharing->GetHWND());
  EXPECT_EQ(s.right, work.right - 20);
  EXPECT_EQ(s.top, work.top + 30);
  // UpdatePosition cuts the pip height at the bottom of the video region.
  host_->region.bottom = host_->region.top + 100;
  pip->UpdatePosition();
  EXPECT_EQ(WindowRect(pip->GetHWND()).bottom, host_->region.bottom);

  // Collapsing: the dock square stands in; SetStyle is ignored; its button restores the last mode.
  pip->SetDockMode(true);
  sharing->SetDockMode(true);
  Pump();
  EXPECT_FALSE(::IsWindowVisible(pip->GetHWND()));
  EXPECT_TRUE(pip->IsTabFrameShown());
  RECT pd = WindowRect(pip->GetDock()->GetHWND()), sd = WindowRect(sharing->GetDock()->GetHWND());
  EXPECT_EQ(pd.right - pd.left, 40);
  EXPECT_EQ(pd.right, host_->region.right - 10);
  EXPECT_EQ(pd.top, host_->region.top + 10);
  EXPECT_EQ(sd.right, work.right);
  EXPECT_EQ(sd.top, work.top + int((work.bottom - work.top) * 0.2));
  CommonInfo::GetInstance()->SetUiStyle(7);
  sharing->SetStyle(2, true);
  EXPECT_EQ(CommonInfo::GetInstance()->GetUiStyle(), 7);
  auto* button = sharing->GetDock()->GetPaintManager().FindControl(L"btn_sharing_collapse");
  sharing->GetDock()->GetPaintManager().SendNotify(button, L"click");
  Pump();
  EXPECT_FALSE(sharing->IsDockMode());
  EXPECT_TRUE(::IsWindowVisible(sharing->GetHWND()));
  EXPECT_FALSE(::IsWindowVisible(sharing->GetDock()->GetHWND()));
  EXPECT_EQ(CommonInfo::GetInstance()->GetUiStyle(), 1);
  // ShowTabFrame(true) hides frame and dock.
  pip->ShowTabFrame(true);
  EXPECT_FALSE(pip->IsTabFrameShown());
  // In pip mode with no other share, mid shows the local user.
  EXPECT_EQ(pip->GetMidVideoUserId(), kSelf);
}

TEST_F(TabFrameTest, RestoringTheMainWindowFromMaximisedDisablesTheListTabAndFallsBackToMid) {
  Room(2);
  host_->maximized = true;
  auto* pip = MakePip();
  auto* list = static_cast<DuiLib::COptionUI*>(pip->GetPaintManager().FindControl(L"btn_tab_lst"));
  EXPECT_TRUE(list->IsEnabled());
  EXPECT_EQ(std::wstring(list->GetToolTip().GetData()), L"T20159");
  Show(pip, 2);
  host_->maximized = false;
  qevUIMsgCenter::GetInstance().SendMsg(132279, main_->hwnd, 0, true, 0);
  EXPECT_FALSE(list->IsEnabled());
  EXPECT_TRUE(list->IsVisible());
  EXPECT_EQ(std::wstring(list->GetToolTip().GetData()), L"T20160");
  EXPECT_EQ(pip->GetStyle(), 1);
  EXPECT_EQ(CommonInfo::GetInstance()->GetUiStyle(), 1);
  RECT rc = WindowRect(pip->GetHWND());
  EXPECT_EQ(rc.bottom - rc.top, pip->BarHeight() + 138);
  // The sharing instance ignores 132279.
  auto* sharing = MakeSharing();
  auto* slist = static_cast<DuiLib::COptionUI*>(sharing->GetPaintManager().FindControl(L"btn_tab_lst"));
  EXPECT_TRUE(slist->IsEnabled());
}

TEST_F(TabFrameTest, SevenUsersPageFiveAndTwoWithEachMembersFramesInItsCell) {
  Room(6);  // the local user and six others: seven online
  auto* f = MakeSharing();
  Show(f, 2);
  ASSERT_EQ(f->UserIds().size(), 7u);
  EXPECT_EQ(f->GetFirstIndex(), 0);
  EXPECT_EQ(f->GetLastIndex(), 4);
  EXPECT_EQ(Tiles(f), std::vector<uint64_t>(f->UserIds().begin(), f->UserIds().begin() + 5));
  ExpectCells(f);
  EXPECT_FALSE(::IsWindowVisible(f->GetTopPageButton()->GetHWND()));
  EXPECT_TRUE(::IsWindowVisible(f->GetBottomPageButton()->GetHWND()));

  qevUIMsgCenter::GetInstance().SendMsg(132140, reinterpret_cast<void*>(intptr_t(6)), 0, true, 0);
  EXPECT_EQ(f->GetFirstIndex(), 5);
  EXPECT_EQ(f->GetLastIndex(), 6);
  EXPECT_EQ(Tiles(f), std::vector<uint64_t>(f->UserIds().begin() + 5, f->UserIds().end()));
  EXPECT_EQ(WindowRect(f->GetHWND()).bottom - WindowRect(f->GetHWND()).top, f->BarHeight() + 2 * 138);
  ExpectCells(f);
  for (size_t i = 2; i < f->Views().size(); ++i) EXPECT_FALSE(f->Views()[i]->GetUsed()) << i;
  EXPECT_TRUE(::IsWindowVisible(f->GetTopPageButton()->GetHWND()));
  EXPECT_FALSE(::IsWindowVisible(f->GetBottomPageButton()->GetHWND()));
  // The page buttons sit under the bars and at the bottom of the frame.
  RECT fr = WindowRect(f->GetHWND()), top = WindowRect(f->GetTopPageButton()->GetHWND());
  EXPECT_EQ(top.top, fr.top + f->BarHeight() + 1);
  EXPECT_EQ(WindowRect(f->GetBottomPageButton()->GetHWND()).bottom, fr.bottom - 1);

  qevUIMsgCenter::GetInstance().SendMsg(132140, reinterpret_cast<void*>(intptr_t(5)), 0, true, 0);
  EXPECT_EQ(f->GetFirstIndex(), 0);
  EXPECT_EQ(f->GetLastIndex(), 4);
  // Kinds of the gallery's arrows do nothing here.
  qevUIMsgCenter::GetInstance().SendMsg(132140, reinterpret_cast<void*>(intptr_t(2)), 0, true, 0);
  EXPECT_EQ(f->GetFirstIndex(), 0);
  // SetStyle(2, false) keeps the page; true returns to the first.
  qevUIMsgCenter::GetInstance().SendMsg(132140, reinterpret_cast<void*>(intptr_t(6)), 0, true, 0);
  f->SetStyle(2, false);
  EXPECT_EQ(f->GetFirstIndex(), 5);
  f->SetStyle(2, true);
  EXPECT_EQ(f->GetFirstIndex(), 0);
}

TEST_F(TabFrameTest, JoinsLeavesAndTheHostOnTheList) {
  Room(5);  // six online: a full page of five and one more
  auto* f = MakeSharing();
  Show(f, 2);
  const auto firstPage = Tiles(f);
  // A join on a full page only brings the page-down button (already shown) and keeps the tiles.
  MemberInfo joined;
  joined.Id = 4001;
  joined.Status = 1;
  main_->AddMember(4001, "Late");
  collection_.OnUserJoined(joined);
  EXPECT_EQ(Tiles(f), firstPage);
  EXPECT_EQ(f->UserIds().back(), 4001u);
  EXPECT_TRUE(::IsWindowVisible(f->GetBottomPageButton()->GetHWND()));

  // The same member reported again (a reconnect) keeps one place, and leaving removes it.
  collection_.OnUserJoined(joined);
  EXPECT_EQ(std::count(f->UserIds().begin(), f->UserIds().end(), 4001u), 1);
  collection_.UserLeave(4001);
  EXPECT_EQ(std::count(f->UserIds().begin(), f->UserIds().end(), 4001u), 0);

  // The only user of the last page leaving moves back to the full first page.
  f->PageDown();
  EXPECT_EQ(f->GetFirstIndex(), 5);
  EXPECT_EQ(f->GetLastIndex(), 5);
  const uint64_t last = f->UserIds()[5];
  collection_.UserLeave(last);
  EXPECT_EQ(f->GetFirstIndex(), 0);
  EXPECT_EQ(f->GetLastIndex(), 4);
  ExpectCells(f);

  // A new host further down moves to position 1 and the page is filled again with its mark.
  const uint64_t newHost = f->UserIds()[4];
  const uint64_t atOne = f->UserIds()[1];
  CommonInfo::GetInstance()->SetHostId(newHost);
  collection_.onUpdateMeetingHostFlag(0, newHost);
  EXPECT_EQ(f->UserIds()[1], newHost);
  EXPECT_EQ(f->UserIds()[4], atOne);
  EXPECT_EQ(f->Views()[1]->GetUserId(), newHost);
  ExpectCells(f);

  // An empty list: no tile, no page button; the first join makes a one-tile page.
  auto* g = MakeSharing();
  main_->members = std::make_shared<qevMemberListInfo>();
  Show(g, 2);
  EXPECT_EQ(g->GetLastIndex(), -1);
  EXPECT_EQ(WindowRect(g->GetHWND()).bottom - WindowRect(g->GetHWND()).top, g->BarHeight());
  EXPECT_FALSE(::IsWindowVisible(g->GetBottomPageButton()->GetHWND()));
  g->OnUserJoined(joined);
  EXPECT_EQ(g->GetLastIndex(), 0);
  EXPECT_EQ(Tiles(g), std::vector<uint64_t>{4001});
}

TEST_F(TabFrameTest, SpeakerLabelAndTheMidTileFollowTheSpeaker) {
  Room(3);
  auto* f = MakeSharing();
  Show(f, 1);
  auto* label = f->GetPaintManager().FindControl(L"lbl_tab_speaker");
  EXPECT_EQ(std::wstring(label->GetText().GetData()), L"T373");
  EXPECT_EQ(f->Views()[0]->GetUserId(), kFirst);  // nobody speaks: the first remote
  uint64_t b = kFirst + 1;
  qevUIMsgCenter::GetInstance().SendMsg(132136, &b, 0, true, 0);
  EXPECT_EQ(std::wstring(label->GetText().GetData()), L"T20116[P1]");
  EXPECT_TRUE(Painted(f->Views()[0]->GetRenderWnd(), b, engine_->GetVideoStreamId(b)));
  EXPECT_EQ(f->Views()[0]->GetProfile(), 1);
  EXPECT_TRUE(f->GetShader()->Items()[0]->IsSpeaking());
  // A list whose only id is the host's fixed speaker clears the speaker.
  CommonInfo::GetInstance()->SetSpeakerViewUserId(b);
  collection_.UpdateActiveSpeakers({b});
  EXPECT_EQ(std::wstring(label->GetText().GetData()), L"T20115");
  CommonInfo::GetInstance()->SetSpeakerViewUserId(0);
  // A 300-character name is cut to 127 characters of the built text.
  main_->AddMember(4002, std::string(300, 'q'));
  collection_.UpdateActiveSpeakers({4002});
  EXPECT_EQ(label->GetText().GetLength(), 127);
}

TEST_F(TabFrameTest, OwnerDrawnTooltipsBelowEachTabAndTheDocksButton) {
  auto* f = MakeSharing();
  Show(f, 1);
  auto& pm = f->GetPaintManager();
  struct Case {
    const wchar_t* sender;
    int dx, dy;
    const wchar_t* text;
  } cases[] = {{L"btn_tab_min", -43, 22, L"TT370"},
               {L"btn_tab_mid", -57, 23, L"TT371"},
               {L"btn_tab_lst", -46, 24, L""},
               {L"btn_tab_expand", -51, 32, L"TT372"}};
  for (auto& c : cases) {
    auto* sender = pm.FindControl(c.sender);
    pm.SendNotify(sender, L"customizetooltips");
    Pump();
    ASSERT_NE(f->GetTooltip(), nullptr) << c.sender;
    EXPECT_EQ(f->GetTooltip()->Current().text, c.text) << c.sender;
    RECT rc = sender->GetPos();
    OffsetRectByWindow(f->GetHWND(), rc);
    RECT t = WindowRect(f->GetTooltip()->GetHWND());
    EXPECT_EQ(t.left, rc.left + c.dx) << c.sender;
    EXPECT_EQ(t.top, rc.bottom + c.dy) << c.sender;
  }
  pm.SendNotify(nullptr, L"customizetooltips");
  Pump();
  EXPECT_FALSE(::IsWindowVisible(f->GetTooltip()->GetHWND()));

  // The dock shows its tooltip again on every notification, below its button.
  f->SetDockMode(true);
  auto& dpm = f->GetDock()->GetPaintManager();
  auto* button = dpm.FindControl(L"btn_sharing_collapse");
  button->SetToolTip(L"restore");
  dpm.UpdateLayout();
  dpm.SendNotify(button, L"customizetooltips");
  Pump();
  ASSERT_NE(f->GetDock()->GetTooltip(), nullptr);
  RECT rc = button->GetPos();
  OffsetRectByWindow(f->GetDock()->GetHWND(), rc);
  EXPECT_EQ(WindowRect(f->GetDock()->GetTooltip()->GetHWND()).left, rc.left - 50);
  EXPECT_EQ(WindowRect(f->GetDock()->GetTooltip()->GetHWND()).top, rc.bottom + 13);
  EXPECT_EQ(f->GetDock()->GetTooltip()->Current().text, L"restore");
}

}  // namespace
