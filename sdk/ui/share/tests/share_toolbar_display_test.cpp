// The sharer's toolbar on a real X display, through the real main window: a window of another
// program shared from the chooser, captured by the capture library, its capture region forwarded by
// the main window (132141). The border follows the window and goes while it is maximised;
// iconified, the share pauses (the room's member receives nothing) and resumes once the window is
// back; a presentation's window pauses only after its region stayed empty for 300 ms and its
// application share resumes when the window is back; the window's program ending or the stop
// button ends the share. A whiteboard share carries the annotation group, pauses for nothing, and
// its annotation button switches the board's tool bar.
#include <qevwhiteboard/tools_wnd.h>
#include <qevwhiteboard/whiteboard_wnd.h>

#include <filesystem>

#include "share_display_testbed.h"

namespace sharetest {
namespace {

constexpr DWORD kPausedBox = 0xFFFA8F00;
constexpr DWORD kSharingBox = 0xFF0AC300;

class StopSeen : public qevUICallBack {
 public:
  StopSeen() {
    RegisterMsg(132127);
    RegisterMsg(132108);
  }
  ~StopSeen() override { UnregisterAllMsg(); }
  void OnMsg(int id, void* payload, intptr_t value) override {
    got.push_back(std::to_string(id) + " " + std::to_string(reinterpret_cast<intptr_t>(payload)) + "," +
                  std::to_string(value));
  }
  std::vector<std::string> got;
};

using ShareDisplayTest = ShareDisplayBed;

// Manual-clock milliseconds (in steps of 100) until `done`; -1 when not within `limit`.
int MsUntil(const std::function<bool()>& done, int limit) {
  for (int ms = 0; ms <= limit; ms += 100) {
    if (done()) return ms;
    AdvanceMs(100, 100);
  }
  return -1;
}

TEST_F(ShareDisplayTest, IconifiedWindowPausesUntilRestoredMaximisedHasNoBorderAndItsProgramEndingStops) {
  HWND w = StartFixture(doc_, "name=doc,rect=120,140,400,300,title=Shared Doc,color=336699", L"Shared Doc");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(ShareThroughTheChooser(L"Shared Doc"));
  EXPECT_EQ(Toolbar()->GetShareSource().kind, 2);
  RECT bar{};
  ::GetWindowRect(Toolbar()->GetHWND(), &bar);
  EXPECT_EQ(bar.top, 0) << "the toolbar at the top of its monitor";
  ASSERT_TRUE(Wait([&] { return BorderAround(w); }, 0)) << "the border never came round the window";
  EXPECT_FALSE(Paused());
  EXPECT_EQ(StateBoxColour(), kSharingBox);

  // Iconified: paused at once, the state row says so on its orange box, the room's member
  // receives nothing.
  ASSERT_TRUE(doc_.command("iconify doc"));
  ASSERT_TRUE(Wait([&] { return Paused(); }, 0));
  AdvanceMs(1000, 1000);  // the state row's tick
  EXPECT_NE(StateText().find(L"T359"), std::wstring::npos) << Utf8(StateText());
  EXPECT_EQ(StateBoxColour(), kPausedBox);
  EXPECT_FALSE(::IsWindowVisible(Border()));
  EXPECT_EQ(CommonInfo::GetInstance()->GetShareState(), 1);
  EXPECT_TRUE(Wait([] { return RoomShareState() == 1; }, 0));
  EXPECT_TRUE(NoFramesFor(600)) << "frames while paused";

  // Restored: resumed at the next look (once a second) after the window is back.
  const int frames = bobSees_.Count();
  ASSERT_TRUE(doc_.command("restore doc"));
  ASSERT_TRUE(Wait([&] { return ::IsWindowVisible(w) != FALSE; }, 0));
  const int ms = MsUntil([&] { return !Paused(); }, 3000);
  EXPECT_GE(ms, 0) << "never resumed";
  EXPECT_LE(ms, 1000);
  EXPECT_EQ(CommonInfo::GetInstance()->GetShareState(), 2);
  EXPECT_EQ(StateBoxColour(), kSharingBox);
  EXPECT_TRUE(Wait([&] { return bobSees_.Count() > frames; }, 0)) << "no frame after the resume";
  EXPECT_TRUE(Wait([&] { return BorderAround(w); }, 0));

  // Maximised: no border, the share runs on; restored: the border is back round the window.
  ASSERT_TRUE(doc_.command("maximize doc"));
  ASSERT_TRUE(Wait([&] { return ::IsZoomed(w) && !::IsWindowVisible(Border()); }, 0)) << "the border stayed";
  EXPECT_FALSE(Paused());
  ASSERT_TRUE(doc_.command("restore doc"));
  EXPECT_TRUE(Wait([&] { return !::IsZoomed(w) && BorderAround(w); }, 0)) << "the border did not come back";

  // The program ends while its window is iconified: the share stops with both flags, and the
  // main toolbar deletes the sharer's toolbar.
  StopSeen seen;
  ASSERT_TRUE(doc_.command("iconify doc"));
  ASSERT_TRUE(Wait([&] { return Paused(); }, 0));
  doc_.stop();
  ASSERT_TRUE(Wait([&] { return seen.got.size() >= 2; }));
  EXPECT_EQ(seen.got, (std::vector<std::string>{"132108 1,1", "132127 1,1"}));
  EXPECT_EQ(CommonInfo::GetInstance()->GetShareState(), 4);
  EXPECT_EQ(Toolbar(), nullptr);
  EXPECT_TRUE(Wait([] { return RoomShareState() == -1; }, 0));
}

TEST_F(ShareDisplayTest, StopButtonEndsTheShare) {
  HWND w = StartFixture(doc_, "name=doc,rect=120,140,400,300,title=Shared Doc,color=336699", L"Shared Doc");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(ShareThroughTheChooser(L"Shared Doc"));
  ASSERT_TRUE(Wait([&] { return BorderAround(w); }, 0));
  HWND toolbar = Toolbar()->GetHWND();
  HWND border = Border();

  StopSeen seen;
  PressOnToolbar(L"btn_stop");
  ASSERT_TRUE(Wait([&] { return seen.got.size() >= 2; }));
  EXPECT_EQ(seen.got, (std::vector<std::string>{"132108 0,0", "132127 0,0"}));
  EXPECT_EQ(CommonInfo::GetInstance()->GetShareState(), 4);
  // The main toolbar deleted the sharer's toolbar, its window and the border with it.
  EXPECT_EQ(Toolbar(), nullptr);
  EXPECT_TRUE(Wait([&] { return !::IsWindow(toolbar) && !::IsWindowVisible(border); }));
  // The room hears the share end, and its frames end.
  EXPECT_TRUE(Wait([] { return RoomShareState() == -1; }, 0));
  EXPECT_TRUE(NoFramesFor(600)) << "frames after the stop";
}

TEST_F(ShareDisplayTest, PresentationWindowPausesAfterItsRegionStaysEmptyAndResumesWhenBack) {
  // A presentation program: the fixture client under the presentation's program name.
  const std::filesystem::path wpp = dir_ / "WPP.EXE";
  std::filesystem::copy_file(std::filesystem::path(QEV_BIN_DIR) / "qev_xfixture", wpp);
  std::filesystem::permissions(wpp, std::filesystem::perms::owner_all);
  HWND w = StartFixture(wpp_, "name=show,rect=100,100,500,350,title=Slide Show,color=6030A0", L"Slide Show",
                        wpp.string());
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(ShareThroughTheChooser(L"Slide Show"));
  // Shared as its process; the window stays the one recorded.
  EXPECT_EQ(Toolbar()->GetShareSource().kind, 1);
  EXPECT_EQ(Toolbar()->GetShareSource().handle, intptr_t(wpp_.pid()));
  EXPECT_TRUE(Toolbar()->IsPresentationWindowShared());

  // The region empties and comes back within 300 ms: no pause.
  {
    RegionSeen regions;
    ASSERT_TRUE(wpp_.command("unmap show"));
    ASSERT_TRUE(Wait([&] { return regions.EmptySeen(); }, 0)) << "no empty capture region";
    AdvanceMs(200, 50);
    EXPECT_FALSE(Paused());
    regions.got.clear();
    ASSERT_TRUE(wpp_.command("map show"));
    ASSERT_TRUE(Wait([&] { return regions.LastNonEmpty(); }, 0)) << "no capture region after the map";
    AdvanceMs(1000, 50);
    EXPECT_FALSE(Paused());
  }
  // The region stays empty: paused 300 ms after it emptied.
  {
    RegionSeen regions;
    ASSERT_TRUE(wpp_.command("unmap show"));
    ASSERT_TRUE(Wait([&] { return regions.EmptySeen(); }, 0)) << "no empty capture region";
    AdvanceMs(290, 10);
    EXPECT_FALSE(Paused());
    AdvanceMs(20, 10);
    EXPECT_TRUE(Paused());
    EXPECT_TRUE(Wait([] { return RoomShareState() == 1; }, 0));
  }
  // The application share resumes once its window is back.
  const int frames = bobSees_.Count();
  ASSERT_TRUE(wpp_.command("map show"));
  ASSERT_TRUE(Wait([&] { return ::IsWindowVisible(w) != FALSE; }, 0));
  const int ms = MsUntil([&] { return !Paused(); }, 3000);
  EXPECT_GE(ms, 0) << "never resumed";
  EXPECT_LE(ms, 1000);
  EXPECT_TRUE(Wait([&] { return bobSees_.Count() > frames; }, 0)) << "no frame after the resume";
}

TEST_F(ShareDisplayTest, AWhiteboardShareShowsTheAnnotationGroupPausesNothingAndSwitchesTheBoardsTools) {
  ASSERT_NE(OpenChooser(), nullptr);
  auto desks = Tiles(L"share_desklist");
  ASSERT_GE(desks.size(), 2u);  // the display, then the whiteboard
  Click(desks.back());
  sessionkit::sim::setNextResult("mc_startShareWhiteboard", 0);
  Click(L"btn_start_share");
  ASSERT_TRUE(sessionkit::sim::inject(session_, 17, {std::to_string(kSelf), std::string("Ada"), 1, 1}));
  ASSERT_TRUE(Wait([&] { return Toolbar() != nullptr; }, 0)) << "no sharer's toolbar";
  EXPECT_EQ(Toolbar()->GetShareSource().kind, 3);
  qevWhiteBoardWnd* board = qevWhiteBoardWnd::Current();
  ASSERT_NE(board, nullptr);
  ASSERT_NE(board->GetClient(), nullptr);
  ASSERT_NE(board->GetClient()->GetToolsWnd(), nullptr);

  Send(132251);
  Pump();
  auto& pm = Toolbar()->GetPaintManager();
  for (const wchar_t* name : {L"annotaion_layout", L"btn_annotation", L"btn_annotation_more"})
    EXPECT_TRUE(pm.FindControl(name) && pm.FindControl(name)->IsVisible()) << Utf8(name);
  auto* pause = pm.FindControl(L"btn_pause_share");
  ASSERT_NE(pause, nullptr);
  EXPECT_FALSE(pause->IsEnabled());
  // An empty capture region (as the main window forwards it) pauses nothing.
  const int state = CommonInfo::GetInstance()->GetShareState();
  RECT empty{0, 0, 0, 0};
  qevUIMsgCenter::GetInstance().SendMsg(132141, &empty, 0, true, 0);
  AdvanceMs(2000, 100);
  EXPECT_FALSE(Paused());
  EXPECT_EQ(CommonInfo::GetInstance()->GetShareState(), state);
  EXPECT_NE(state, 1);

  // The annotation button switches the board's tool bar, and back.
  HWND tools = board->GetClient()->GetToolsWnd()->GetHWND();
  const bool shown = ::IsWindowVisible(tools) != FALSE;
  PressOnToolbar(L"btn_annotation");
  EXPECT_TRUE(Wait([&] { return (::IsWindowVisible(tools) != FALSE) != shown; })) << "the tool bar stayed";
  PressOnToolbar(L"btn_annotation");
  EXPECT_TRUE(Wait([&] { return (::IsWindowVisible(tools) != FALSE) == shown; })) << "the tool bar did not switch back";
}

}  // namespace
}  // namespace sharetest
