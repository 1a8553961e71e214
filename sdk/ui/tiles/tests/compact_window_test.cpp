// The compact window in a simulated room: geometry, placement, buttons and their messages, the
// owner-drawn tooltips, dragging by the label and through the overlays, the tile's choice of member
// and profile, the speaker label, and the view-frame notifications through the frame collection.
#include <helpers/window.h>
#include <qevframe/tips.h>
#include <qevgallery/gallery_blocks.h>
#include <qevgallery/participate_video_view.h>
#include <qevgallery/shade_item.h>

#include "qevtiles/min_video_frame.h"
#include "tiles_testbed.h"

using namespace tilestest;

namespace {

std::vector<WPARAM> g_sysCommands;
LRESULT CALLBACK RecordingMainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_SYSCOMMAND) g_sysCommands.push_back(w);
  return ::DefWindowProcW(h, m, w, l);
}

class CompactWindowTest : public GalleryTest {
 protected:
  static constexpr uint64_t kA = 2001, kB = 2002, kC = 2003;

  void SetUp() override {
    GalleryTest::SetUp();
    lang_ = TilesLanguage();
    RegisterGalleryBlocks();
    auto ci = CommonInfo::GetInstance();
    ci->SetUserProfileList({});
    ci->SetVideoViewMode(0);
    ci->SetSelfMicOpen(true);
    ci->SetSelfSpeakerOpen(false);
    ci->SetSelfCameraOpen(true);
    host_ = std::make_shared<FakeHost>(main_.get());
    online_ = std::make_unique<OnlineCountFromList>(main_->members);
    main_->AddMember(kSelf, "Me");
    g_sysCommands.clear();
  }
  void TearDown() override {
    if (frame_) {
      frames_.RemoveViewFrame(frame_);
      DestroyAndDeleteWindow(frame_);
    }
    online_.reset();
    GalleryTest::TearDown();
  }
  // As the main window makes it on the first minimise.
  void Make() {
    frame_ = new qevMinVideoFrame(host_);
    ASSERT_NE(frame_->CreateNative(::GetDesktopWindow(), L"qevMinVideoFrame", WS_POPUP,
                                   WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOPARENTNOTIFY),
              nullptr);
    frames_.AddViewFrame(frame_);
  }
  void ShowMinimised() {
    frame_->SetStyle(0);
    frame_->PlaceTopRight();
    ::ShowWindow(frame_->GetHWND(), SW_SHOWNOACTIVATE);
    Pump();
  }
  DuiLib::CControlUI* Control(const wchar_t* name) { return frame_->GetPaintManager().FindControl(name); }
  RECT Frame() { return WindowRect(frame_->GetHWND()); }
  RECT Work() { return GetMonitorRectOfWindow(frame_->GetHWND(), true); }
  POINT ScreenOf(DuiLib::CControlUI* c, int dx = 4, int dy = 4) {
    POINT p{c->GetPos().left + dx, c->GetPos().top + dy};
    ::ClientToScreen(frame_->GetHWND(), &p);
    return p;
  }
  // The room with A and B publishing cameras (A joined first), C without one.
  void Room() {
    JoinRoom();
    AddPeer(kA, "Alice").startCamera();
    AddPeer(kB, "Bob").startCamera();
    AddPeer(kC, "Carol");
    ASSERT_TRUE(KnowsStream(kA));
    ASSERT_TRUE(KnowsStream(kB));
  }
  bool Shows(uint64_t user, int profile) {
    auto* tile = frame_->GetTile();
    int w = 0, h = 0;
    sim::profileSize(profile, &w, &h);
    return tile->GetUserId() == user && tile->GetProfile() == profile &&
           Painted(tile->GetRenderWnd(), user, engine_->GetVideoStreamId(user), w, h);
  }

  std::shared_ptr<FakeHost> host_;
  std::unique_ptr<OnlineCountFromList> online_;
  qevBaseViewFrameCollection frames_;
  qevMinVideoFrame* frame_ = nullptr;
};

TEST_F(CompactWindowTest, TileGeometryAtScaleOneAndPlacementTopRight) {
  Make();
  EXPECT_EQ(frame_->GetTileWidth(), 240);
  EXPECT_EQ(frame_->GetTileHeight(), 136);  // 238 * 9 / 16 = 133, odd: 134, plus the inset twice
  RECT work = Work(), rc = Frame();
  EXPECT_EQ(rc.right, work.right - 20);
  EXPECT_EQ(rc.top, work.top + 30);
  EXPECT_FALSE(::IsWindowVisible(frame_->GetHWND()));
  EXPECT_EQ(::GetWindowLongW(frame_->GetHWND(), GWL_STYLE) & WS_CAPTION, 0);
  ASSERT_NE(frame_->GetShader(), nullptr);
  EXPECT_EQ(frame_->GetShader()->Items().size(), 1u);
  EXPECT_TRUE(frame_->GetShader()->Items()[0]->IsCompactWindowItem());
  EXPECT_NE(frame_->GetShader()->MemberMenu(), nullptr);

  ShowMinimised();
  RECT tile = WindowRect(frame_->GetTile()->GetHWND());
  rc = Frame();
  EXPECT_EQ(tile.left - rc.left, 1);
  EXPECT_EQ(tile.top - rc.top, 1);
  EXPECT_EQ(tile.right - tile.left, 238);
  EXPECT_EQ(tile.bottom - tile.top, 134);
  EXPECT_EQ(rc.bottom - rc.top, 136 + 48);
  // The overlay lies on the frame and shows and hides with it.
  EXPECT_TRUE(::IsWindowVisible(frame_->GetShader()->GetHWND()));
  EXPECT_EQ(WindowRect(frame_->GetShader()->GetHWND()).top, rc.top);
  ::ShowWindow(frame_->GetHWND(), SW_HIDE);
  EXPECT_FALSE(::IsWindowVisible(frame_->GetShader()->GetHWND()));
}

TEST_F(CompactWindowTest, PlaceInWorkAreaPushesUpDownAndShrinks) {
  Make();
  RECT w = Work();
  struct Case {
    const char* name;
    RECT in;
    RECT out;
  } cases[] = {
      {"inside", {100, w.top + 50, 340, w.top + 234}, {100, w.top + 50, 340, w.top + 234}},
      {"above", {100, w.top - 30, 340, w.top + 154}, {100, w.top, 340, w.top + 184}},
      {"below", {100, w.bottom - 100, 340, w.bottom + 84}, {100, w.bottom - 184, 340, w.bottom}},
      {"taller", {100, w.bottom - 100, 340, w.bottom - 100 + (w.bottom - w.top) + 50}, {100, w.top, 340, w.bottom}},
  };
  for (auto& c : cases) {
    frame_->PlaceInWorkArea(c.in);
    RECT rc = Frame();
    EXPECT_EQ(rc.top, c.out.top) << c.name;
    EXPECT_EQ(rc.bottom, c.out.bottom) << c.name;
    EXPECT_EQ(rc.left, c.out.left) << c.name;
    EXPECT_EQ(WindowRect(frame_->GetShader()->GetHWND()).top, c.out.top) << c.name;
  }
}

TEST_F(CompactWindowTest, ButtonsSendTheirMessagesAndRestoreOnlyAMinimisedMain) {
  Make();
  MsgRecorder rec({132101, 132102, 132103});
  auto& pm = frame_->GetPaintManager();
  auto click = [&](const wchar_t* name) { pm.SendNotify(Control(name), L"click"); };
  click(L"btn_min_video");
  Pump();
  ASSERT_EQ(rec.Count(132103), 1);  // synchronous, inside the click's handling
  EXPECT_EQ(rec.got[0].payload, nullptr);
  EXPECT_EQ(rec.got[0].value, 0);
  click(L"btn_min_audio");
  click(L"btn_min_sound");
  Pump();
  EXPECT_EQ(rec.Count(132101), 0);  // queued ~10 ms
  EXPECT_EQ(rec.Count(132102), 0);
  AdvanceMs(20, 5);
  EXPECT_EQ(rec.Count(132101), 1);
  EXPECT_EQ(rec.Count(132102), 1);

  // Restore: nothing while the main window is not minimised; then SC_RESTORE, or SC_MAXIMIZE when it
  // was maximised before.
  ::SetWindowLongPtrW(main_->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingMainProc));
  click(L"btn_min_restore");
  Pump();
  EXPECT_TRUE(g_sysCommands.empty());
  ::ShowWindow(main_->hwnd, SW_MINIMIZE);
  g_sysCommands.clear();
  click(L"btn_min_restore");
  Pump();
  ASSERT_FALSE(g_sysCommands.empty());
  EXPECT_EQ(g_sysCommands.back() & 0xFFF0, WPARAM(SC_RESTORE));
  ::ShowWindow(main_->hwnd, SW_MINIMIZE);
  host_->maximized = true;
  click(L"btn_min_restore");
  Pump();
  EXPECT_EQ(g_sysCommands.back() & 0xFFF0, WPARAM(SC_MAXIMIZE));
  ::SetWindowLongPtrW(main_->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&::DefWindowProcW));
}

TEST_F(CompactWindowTest, DeviceButtonsShowTheLocalStateFromTheStartAndOnTheirMessages) {
  Make();
  auto image = [&](const wchar_t* name) { return std::wstring(static_cast<DuiLib::CButtonUI*>(Control(name))->GetNormalImage()); };
  auto tip = [&](const wchar_t* name) { return std::wstring(Control(name)->GetToolTip().GetData()); };
  EXPECT_NE(image(L"btn_min_audio").find(L"btn_micro_on"), std::wstring::npos);
  EXPECT_EQ(tip(L"btn_min_audio"), L"T20021");
  EXPECT_NE(image(L"btn_min_sound").find(L"btn_sound_off"), std::wstring::npos);
  EXPECT_EQ(tip(L"btn_min_sound"), L"T20114");
  EXPECT_NE(image(L"btn_min_video").find(L"btn_video_on"), std::wstring::npos);
  EXPECT_EQ(tip(L"btn_min_restore"), L"TT284");
  auto ci = CommonInfo::GetInstance();
  ci->SetSelfMicOpen(false);
  ci->SetSelfCameraOpen(false);
  ci->SetSelfSpeakerOpen(true);
  for (int id : {132104, 132105, 132106}) qevUIMsgCenter::GetInstance().SendMsg(id, nullptr, 0, true, 0);
  EXPECT_NE(image(L"btn_min_audio").find(L"btn_micro_off"), std::wstring::npos);
  EXPECT_EQ(tip(L"btn_min_audio"), L"T20020");
  EXPECT_NE(image(L"btn_min_sound").find(L"btn_sound_on"), std::wstring::npos);
  EXPECT_NE(image(L"btn_min_video").find(L"btn_video_off"), std::wstring::npos);
  EXPECT_EQ(tip(L"btn_min_video"), L"T20022");
}

TEST_F(CompactWindowTest, OwnerDrawnTooltipBelowTheButtonAndHiddenWhenThePointerLeaves) {
  Make();
  ShowMinimised();
  auto* restore = Control(L"btn_min_restore");
  frame_->GetPaintManager().SendNotify(restore, L"customizetooltips");
  Pump();
  ASSERT_NE(frame_->GetTooltip(), nullptr);
  HWND tipWnd = frame_->GetTooltip()->GetHWND();
  EXPECT_TRUE(::IsWindowVisible(tipWnd));
  EXPECT_EQ(frame_->GetTooltip()->Current().text, L"TT284");
  EXPECT_EQ(frame_->GetTooltip()->Current().bkColor1, 0xFF2C2D30u);
  RECT rc = restore->GetPos();
  OffsetRectByWindow(frame_->GetHWND(), rc);
  RECT t = WindowRect(tipWnd);
  EXPECT_EQ(t.left, rc.left - 54);
  EXPECT_EQ(t.top, rc.bottom + 4);
  // Another control replaces the window; no sender hides it.
  frame_->GetPaintManager().SendNotify(Control(L"btn_min_audio"), L"customizetooltips");
  Pump();
  ASSERT_NE(frame_->GetTooltip(), nullptr);
  EXPECT_EQ(WindowRect(frame_->GetTooltip()->GetHWND()).left, WindowRect(frame_->GetHWND()).left +
                                                                   Control(L"btn_min_audio")->GetPos().left - 32);
  frame_->GetPaintManager().SendNotify(nullptr, L"customizetooltips");
  Pump();
  EXPECT_FALSE(::IsWindowVisible(frame_->GetTooltip()->GetHWND()));
}

TEST_F(CompactWindowTest, DragByTheLabelByTheOverlayAndByTheTabbedOverlaysMessages) {
  Make();
  ShowMinimised();
  frame_->SetStyle(1);  // the label shows
  Pump();
  auto* label = Control(L"lbl_min_speaker");
  ASSERT_TRUE(label->IsVisible());
  RECT before = Frame();
  POINT p = ScreenOf(label);
  desktop::injectMouseButton(desktop::MouseButton::Left, true, p);
  Pump();
  EXPECT_TRUE(frame_->IsDragging());
  desktop::injectMouseMove({p.x - 30, p.y + 12});
  Pump();
  desktop::injectMouseButton(desktop::MouseButton::Left, false, {p.x - 30, p.y + 12});
  Pump();
  RECT after = Frame();
  EXPECT_EQ(after.left, before.left - 30);
  EXPECT_EQ(after.top, before.top + 12);
  EXPECT_EQ(WindowRect(frame_->GetShader()->GetHWND()).left, after.left);  // the overlay follows
  EXPECT_FALSE(frame_->IsDragging());

  // A press on the button bar does not drag.
  POINT q = ScreenOf(Control(L"hlaout_min_buttons"), 100, 2);
  desktop::injectMouseButton(desktop::MouseButton::Left, true, q);
  desktop::injectMouseMove({q.x + 15, q.y});
  desktop::injectMouseButton(desktop::MouseButton::Left, false, {q.x + 15, q.y});
  Pump();
  EXPECT_EQ(Frame().left, after.left);

  // The overlays' messages move it, whoever sends them, shown or hidden.
  ::ShowWindow(frame_->GetHWND(), SW_HIDE);
  ::SetCursorPos(500, 500);
  qevUIMsgCenter::GetInstance().SendMsg(132329, nullptr, 0, true, 0);
  ::SetCursorPos(520, 490);
  qevUIMsgCenter::GetInstance().SendMsg(132336, nullptr, 0, true, 0);
  qevUIMsgCenter::GetInstance().SendMsg(132337, nullptr, 0, true, 0);
  ::SetCursorPos(600, 600);
  qevUIMsgCenter::GetInstance().SendMsg(132336, nullptr, 0, true, 0);
  EXPECT_EQ(Frame().left, after.left + 20);
  EXPECT_EQ(Frame().top, after.top - 10);

  // A press on the video reaches the overlay window, which hands the drag to the frame.
  frame_->SetStyle(0);
  ::ShowWindow(frame_->GetHWND(), SW_SHOWNOACTIVATE);
  Pump();
  HWND overlay = frame_->GetShader()->GetHWND();
  RECT o = WindowRect(overlay);
  RECT start = Frame();
  POINT v{o.left + 60, o.top + 60};
  ::SetCursorPos(v.x, v.y);
  ::SendMessageW(overlay, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 60));
  ::SetCursorPos(v.x + 7, v.y + 9);
  ::SendMessageW(overlay, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(67, 69));
  ::SendMessageW(overlay, WM_LBUTTONUP, 0, MAKELPARAM(67, 69));
  Pump();
  EXPECT_EQ(Frame().left, start.left + 7);
  EXPECT_EQ(Frame().top, start.top + 9);
  // The system close command is ignored.
  ::SendMessageW(frame_->GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(::IsWindow(frame_->GetHWND()));
}

TEST_F(CompactWindowTest, TheTileShowsTheBigPictureTheSpeakerYouAloneOrTheFirstRemote) {
  Make();
  // Alone: the local user (whose camera is not published: the tile binds and waits).
  ShowMinimised();
  EXPECT_EQ(frame_->PickShownUser(), kSelf);
  Room();
  auto ci = CommonInfo::GetInstance();
  ci->SetUserProfileList({{kA, 2}, {kB, 3}});
  struct Case {
    const char* name;
    uint64_t big, speaker;
    uint64_t shown;
    int profile;
  } cases[] = {
      {"first remote", 0, 0, kA, 2},
      {"speaker", 0, kB, kB, 3},
      {"big picture over the speaker", kA, kB, kA, 2},
      {"nobody speaks again", 0, 0, kA, 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ci->SetBigPictureUserId(c.big);
    frames_.UpdateActiveSpeakers({c.speaker});
    frame_->SetStyle(0);
    EXPECT_TRUE(Shows(c.shown, c.profile));
    auto* item = frame_->GetShader()->Items()[0];
    EXPECT_TRUE(item->IsVisible());
    EXPECT_EQ(item->GetUserId(), c.shown);
  }
  // A speaker who is the host's fixed speaker-layout user is skipped.
  ci->SetSpeakerViewUserId(kB);
  frames_.UpdateActiveSpeakers({kB});
  EXPECT_EQ(frame_->GetSpeakerUserId(), 0u);
  frames_.UpdateActiveSpeakers({kB, kA});
  EXPECT_EQ(frame_->GetSpeakerUserId(), kA);
  ci->SetSpeakerViewUserId(0);
}

TEST_F(CompactWindowTest, SpeakerLabelTextsLongNamesAndTheLeavingSpeaker) {
  Make();
  Room();
  main_->AddMember(2009, std::string(300, 'z'));
  ShowMinimised();
  auto* label = static_cast<DuiLib::CLabelUI*>(Control(L"lbl_min_speaker"));
  EXPECT_EQ(std::wstring(label->GetText().GetData()), L"T280");
  uint64_t b = kB;
  qevUIMsgCenter::GetInstance().SendMsg(132136, &b, 0, true, 0);
  EXPECT_EQ(std::wstring(label->GetText().GetData()), L"T20116[Bob]");
  EXPECT_EQ(std::wstring(label->GetToolTip().GetData()), L"T20116[Bob]");
  EXPECT_TRUE(Shows(kB, 4));
  frames_.UpdateUserName(kB, "Robert");
  main_->members->FindUser(kB)->Name = "Robert";
  frames_.UpdateUserName(kB, "Robert");
  EXPECT_EQ(std::wstring(label->GetText().GetData()), L"T20116[Robert]");
  EXPECT_EQ(frame_->GetShader()->Items()[0]->GetUserNameText().substr(0, 6), L"Robert");
  // The leaving speaker: label back to 20115, the tile re-picks the first remote.
  frames_.UserLeave(kB);
  main_->members->RemoveUser(kB);
  EXPECT_EQ(std::wstring(label->GetText().GetData()), L"T20115");
  EXPECT_EQ(frame_->GetSpeakerUserId(), 0u);
  EXPECT_TRUE(Shows(kA, 4));
  // A 300-character name is cut at 127 characters of the built text.
  frames_.UpdateActiveSpeakers({2009});
  EXPECT_EQ(label->GetText().GetLength(), 127);
  EXPECT_EQ(std::wstring(label->GetText().GetData()).substr(0, 8), L"T20116[z");
}

TEST_F(CompactWindowTest, HiddenVideoKeepsTheBottomEdgeAndACameraSwitchedOnStaysUnsubscribed) {
  Make();
  Room();
  ShowMinimised();
  ASSERT_TRUE(Shows(kA, 4));
  RECT shown = Frame();
  auto* option = static_cast<DuiLib::COptionUI*>(Control(L"btn_min_showvideo"));
  option->Selected(false);  // the user hides the video: "selectchanged"
  Pump();
  EXPECT_EQ(frame_->GetUserStyle(), 1);
  EXPECT_EQ(frame_->GetStyle(), 1);
  RECT hidden = Frame();
  EXPECT_EQ(hidden.bottom, shown.bottom);
  EXPECT_EQ(hidden.bottom - hidden.top, 40 + 48);
  EXPECT_FALSE(frame_->GetTile()->GetUsed());
  EXPECT_EQ(std::wstring(option->GetToolTip().GetData()), L"T20118");
  // The main window applies style 0 on a restore: the video is back, and a later camera switched
  // on again leaves the tile alone while the user's choice is "hidden".
  frame_->SetStyle(0);
  EXPECT_EQ(Frame().top, shown.top);
  ASSERT_TRUE(Shows(kA, 4));
  frames_.UpdateUserVideoStates(kA, false);
  EXPECT_FALSE(frame_->GetTile()->GetUsed());
  EXPECT_EQ(frame_->GetTile()->GetUserId(), kA);
  int subscribes = sim::countCalls(0, "streamManager.subscribe");
  frames_.UpdateUserVideoStates(kA, true);
  EXPECT_EQ(sim::countCalls(0, "streamManager.subscribe"), subscribes);
  EXPECT_TRUE(frame_->GetShader()->Items()[0]->IsVideoOpen());
  // SetStyle(2) leaves the option as it is but stores 2.
  frame_->SetStyle(2);
  EXPECT_EQ(frame_->GetStyle(), 2);
  EXPECT_TRUE(option->IsSelected());
}

}  // namespace
