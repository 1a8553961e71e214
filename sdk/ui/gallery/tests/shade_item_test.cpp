// The overlay item on its control tree (built from its layout inside a host window): audio levels,
// open/closed microphone, network icon, bottom-bar fitting, presence and lock, Reset, cancel
// buttons, mouse messages and painting.
#include <qevframe/base_wnd.h>
#include <qevframe/kit_controls.h>
#include <qevtiles/name_labels.h>

#include "qevgallery/gallery_blocks.h"
#include "qevgallery/shade_item.h"
#include "qevtestbed/frame_testbed.h"
#include <textraster/testing.h>

using namespace frametest;
using qev::textraster::testing::TextWidth;

namespace {

class HostWnd : public qevShadeTransWnd {
 public:
  DuiLib::CPaintManagerUI& Pm() { return m_pm; }

 protected:
  DuiLib::CDuiString GetSkinFile() override {
    return LR"(<Window size="640,400"><HorizontalLayout name="root"/></Window>)";
  }
  DuiLib::CControlUI* CreateControl(LPCTSTR cls) override {
    std::wstring c = cls;
    if (c == L"FocusButton") return new CFocusButton;
    if (auto* g = CreateGalleryControl(c)) return g;
    return qevShadeTransWnd::CreateControl(cls);
  }
};

class ShadeItemTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    ASSERT_NE(host_.Create(nullptr, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 0, 640, 400), nullptr);
    DuiLib::CDialogBuilder builder;
    auto* root = static_cast<DuiLib::CContainerUI*>(host_.Pm().FindControl(L"root"));
    auto* built = builder.Create(L"./skin/layout/video_shade_item_frame.xml", nullptr, &host_, &host_.Pm(), root);
    ASSERT_NE(built, nullptr);
    item_ = static_cast<qevVideoShadeItem*>(built->GetInterface(L"VideoShadeItem"));
    ASSERT_NE(item_, nullptr);
    item_->SetUserInfo(&host_.Pm());
    item_->SetFloat(true);
    item_->SetFixedXY({0, 0});
    item_->SetFixedWidth(400);
    item_->SetFixedHeight(240);
    Layout();
  }
  void TearDown() override {
    ::DestroyWindow(host_.GetHWND());
    FrameTest::TearDown();
  }
  void Layout() { host_.Pm().UpdateLayout(); }
  DuiLib::CControlUI* C(const wchar_t* name) { return host_.Pm().FindSubControlByName(item_, name); }
  // The image drawn by the microphone button.
  std::wstring MicImage() {
    DuiLib::CRecordingCanvas canvas;
    C(L"btn_audioStatus")->PaintBkImage(canvas);
    auto ops = canvas.OpsOf(DuiLib::PaintOpKind::Image);
    return ops.empty() ? L"" : std::wstring(ops.back().text);
  }
  static std::wstring Base(const std::wstring& path) {
    auto s = path.rfind(L'/');
    return s == std::wstring::npos ? path : path.substr(s + 1);
  }

  HostWnd host_;
  qevVideoShadeItem* item_ = nullptr;
};

TEST_F(ShadeItemTest, ControlsAreFoundTextedAndTagged) {
  EXPECT_EQ(Text(host_.Pm(), L"label_speakerman"), L"T430");
  EXPECT_EQ(Text(host_.Pm(), L"label_host"), L"T431");
  EXPECT_EQ(Text(host_.Pm(), L"label_offline"), L"T432");
  EXPECT_EQ(Text(host_.Pm(), L"btn_cancel_focus"), L"T433");
  EXPECT_EQ(Text(host_.Pm(), L"btn_cancel_select"), L"T434");
  for (auto* n : {L"btn_more_menu", L"btn_cancel_focus", L"btn_cancel_select"})
    EXPECT_EQ(C(n)->GetTag(), reinterpret_cast<UINT_PTR>(item_)) << n;
  EXPECT_EQ(ShadeItemOf(item_), static_cast<qevShadeItemApi*>(item_));
  item_->SetGalleryMainItem(true);
  EXPECT_TRUE(item_->IsGalleryMainItem());
  item_->SetTabFrameItem(true);
  EXPECT_TRUE(item_->IsTabFrameItem());
  EXPECT_FALSE(item_->IsGalleryMainItem());
  item_->SetCompactWindowItem(true);
  EXPECT_TRUE(item_->IsCompactWindowItem());
}

TEST_F(ShadeItemTest, AudioLevelsSelectImagesAndOpeningOrClosingShowsTheStateImage) {
  item_->SetAudioOpen(true);
  EXPECT_EQ(Base(MicImage()), L"view_audio_open_normal.png");
  struct Case {
    int level;
    int image;
  } cases[] = {{0, 1}, {2999, 1}, {3000, 2}, {14999, 5}, {15000, 6}, {32767, 6}, {-5, 1}, {-4000, 1}};
  for (auto& c : cases) {
    item_->SetAudioLevel(c.level);
    EXPECT_EQ(Base(MicImage()), L"view_audio_open_normal_" + std::to_wstring(c.image) + L".png") << c.level;
  }
  item_->SetAudioLevel(9000);
  item_->SetAudioOpen(true);  // unchanged: the level stays
  EXPECT_EQ(Base(MicImage()), L"view_audio_open_normal_4.png");
  item_->SetSpeakingBorder(true);
  item_->SetAudioOpen(false);
  EXPECT_EQ(Base(MicImage()), L"view_audio_close_normal.png");
  EXPECT_FALSE(item_->IsSpeaking());  // closing the microphone ends the highlight
  item_->SetAudioOpen(true);
  EXPECT_EQ(Base(MicImage()), L"view_audio_open_normal.png");
  item_->SetAudioLevel(6000);
  EXPECT_EQ(Base(MicImage()), L"view_audio_open_normal_3.png");
}

TEST_F(ShadeItemTest, NetworkIconByQualityAndTerminal) {
  struct Case {
    const char* model;
    int quality;
    bool visible;
    const wchar_t* image;
    bool logged;
  } cases[] = {{"2.0", 1, true, L"shade_net_1.png", false}, {"2.0", 4, false, nullptr, false},
               {"2.0", 2, true, L"shade_net_2.png", false}, {"2.0", -1, false, nullptr, false},
               {"dh4.0", 0, false, nullptr, true},          {"2.0", 0, true, L"shade_net_0.png", false},
               {"2.0", 3, false, nullptr, false}};
  item_->SetUserId(2001);
  for (auto& c : cases) {
    log_.Clear();
    item_->SetTerminalModel(c.model);
    item_->SetNetworkQuality(c.quality);
    EXPECT_EQ(C(L"ctrl_net")->IsVisible(), c.visible) << c.model << " " << c.quality;
    if (c.image) { EXPECT_NE(std::wstring(C(L"ctrl_net")->GetBkImage()).find(c.image), std::wstring::npos); }
    EXPECT_EQ(log_.Has("ignore dh40 device network unavailable, m_nUserId:2001"), c.logged) << c.quality;
  }
}

TEST_F(ShadeItemTest, NameTakesWhatTheVisibleMarksLeave) {
  auto* bottom = C(L"container_buttons_bottom_ui");
  auto* name = static_cast<DuiLib::CLabelUI*>(C(L"label_name"));
  item_->SetAudioOpen(true);
  item_->SetHostMarkVisible(true);
  item_->SetShareMark(2);
  item_->SetNetworkQuality(1);
  Layout();
  item_->SetUserName("A rather long member name that does not fit at all in the bar");
  int bar = bottom->GetPos().right - bottom->GetPos().left;
  auto w = [&](const wchar_t* n) { return C(n)->GetPos().right - C(n)->GetPos().left; };
  int marks = w(L"label_host") + w(L"ctrl_share") + w(L"btn_audioStatus") + w(L"ctrl_net");
  EXPECT_EQ(name->GetMaxWidth(), bar - marks);
  EXPECT_EQ(name->GetFixedWidth(), bar - marks);  // the text needs more
  const int host = w(L"label_host");
  item_->SetHostMarkVisible(false);
  EXPECT_EQ(name->GetMaxWidth(), bar - marks + host);  // the host mark's width comes back at once
  item_->SetUserName("Bo");
  EXPECT_EQ(name->GetFixedWidth(), TextWidth("Microsoft YaHei", 12, L"Bo") + 8);  // its text and padding only
}

TEST_F(ShadeItemTest, PresenceLockAndReset) {
  item_->SetFixedBackground(0);
  struct Case {
    bool online, video;
    DWORD bk;
    bool name, novideo, offline;
  } cases[] = {{true, true, 0x00000000, true, false, false},
               {true, false, 0xFF2A2D33, false, true, false},
               {false, true, 0xFF2A2D33, true, false, true},
               {false, false, 0xFF2A2D33, true, false, true}};
  for (auto& c : cases) {
    item_->SetOnline(c.online);
    item_->SetVideoOpen(c.video);
    EXPECT_EQ(item_->GetBkColor(), c.bk);
    EXPECT_EQ(C(L"label_name")->IsVisible(), c.name);
    EXPECT_EQ(C(L"label_novideo_name")->IsVisible(), c.novideo);
    EXPECT_EQ(C(L"label_offline")->IsVisible(), c.offline);
  }
  // A fixed background leaves the colour to SetOnline.
  item_->SetFixedBackground(1);
  item_->SetVideoOpen(true);
  item_->SetOnline(true);
  EXPECT_EQ(item_->GetBkColor(), 0x00000000u);
  item_->SetVideoOpen(false);
  EXPECT_EQ(item_->GetBkColor(), 0x00000000u);
  EXPECT_TRUE(C(L"label_novideo_name")->IsVisible());

  item_->SetOnline(true);
  item_->SetVideoOpen(true);
  item_->SetUserName("Alice");
  item_->SetTextLocked(true);
  item_->SetUserName("Bob");
  item_->SetOnline(false);
  EXPECT_EQ(Text(host_.Pm(), L"label_name"), L"Alice");
  EXPECT_FALSE(C(L"label_offline")->IsVisible());
  item_->SetFixedName("Fixed");  // ignores the lock
  EXPECT_EQ(Text(host_.Pm(), L"label_name"), L"Fixed");
  item_->SetUserId(7);
  item_->SetHostMarkVisible(true);
  item_->Reset();
  EXPECT_FALSE(item_->IsVisible());
  EXPECT_EQ(item_->GetUserId(), 0u);
  EXPECT_EQ(item_->GetTerminalModel(), "2.0");
  EXPECT_FALSE(C(L"label_host")->IsVisible());
  EXPECT_EQ(Text(host_.Pm(), L"label_name"), L"Fixed");  // still locked
  item_->SetTextLocked(false);
  item_->Reset();
  EXPECT_EQ(Text(host_.Pm(), L"label_name"), L"");
}

TEST_F(ShadeItemTest, CancelButtonsGrowAndShrinkTheTopBar) {
  auto* top = C(L"top_buttons_layout");
  item_->SetCancelSelectVisible(true);
  EXPECT_EQ(top->GetFixedHeight(), 30);
  EXPECT_TRUE(C(L"space_ctrl")->IsVisible());
  item_->SetCancelFocusVisible(true);
  item_->SetCancelSelectVisible(false);
  EXPECT_EQ(top->GetFixedHeight(), 30);  // the focus button still shows
  item_->SetCancelFocusVisible(false);
  EXPECT_EQ(top->GetFixedHeight(), 0);
  EXPECT_FALSE(C(L"space_ctrl")->IsVisible());
  // The more button follows the hover only while enabled.
  item_->ShowMoreMenuButton(true);
  EXPECT_TRUE(C(L"btn_more_menu")->IsVisible());
  item_->ShowMoreMenuButton(false);
  item_->SetMoreMenuEnabled(false);
  item_->ShowMoreMenuButton(true);
  EXPECT_FALSE(C(L"btn_more_menu")->IsVisible());
}

TEST_F(ShadeItemTest, MouseMovesReportAndDoubleClicksCarryTheClickedMember) {
  struct Reader : qevUICallBack {
    std::vector<uint64_t> selected;
    std::vector<intptr_t> moves;
    void OnMsg(int id, void* payload, intptr_t value) override {
      if (id == 132118) selected.push_back(*static_cast<uint64_t*>(payload));
      if (id == 132100) moves.push_back(value);
    }
  } reader;
  reader.RegisterMsg(132118);
  reader.RegisterMsg(132100);
  item_->SetUserId(2001);
  DuiLib::TEventUI e;
  e.pSender = item_;
  e.Type = DuiLib::UIEVENT_MOUSEMOVE;
  item_->DoEvent(e);
  e.Type = DuiLib::UIEVENT_MOUSEENTER;
  item_->DoEvent(e);
  ASSERT_EQ(reader.moves.size(), 2u);
  EXPECT_EQ(reader.moves[0], reinterpret_cast<intptr_t>(host_.GetHWND()));
  e.Type = DuiLib::UIEVENT_DBLCLICK;
  item_->DoEvent(e);
  AdvanceMs(20, 5);
  EXPECT_TRUE(reader.selected.empty());  // not enabled
  item_->SetDoubleClickEnabled(true);
  item_->DoEvent(e);
  item_->SetUserId(2002);  // a layout pass reuses the item before delivery
  AdvanceMs(10, 5);
  ASSERT_EQ(reader.selected.size(), 1u);
  EXPECT_EQ(reader.selected[0], 2001u);
}

TEST_F(ShadeItemTest, PaintsTheFrameAndTheSpeakingBorderOnTop) {
  DuiLib::CRecordingCanvas canvas;
  RECT all = item_->GetPos();
  item_->SetOnline(false);
  item_->PaintBkColor(canvas);
  auto fills = canvas.OpsOf(DuiLib::PaintOpKind::FillRect);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].rc.left, all.left + 1);  // shrunk by the frame
  EXPECT_EQ(fills[0].color, 0xFF2A2D33u);
  auto frames = canvas.OpsOf(DuiLib::PaintOpKind::DrawRect);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].color, 0xFF3C4048u);
  canvas.Clear();
  item_->DoPaint(canvas, all);
  size_t bordersOff = canvas.OpsOf(DuiLib::PaintOpKind::DrawRect).size();
  item_->SetSpeakingBorder(true);
  canvas.Clear();
  item_->DoPaint(canvas, all);
  auto ops = canvas.Ops();
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.back().kind, DuiLib::PaintOpKind::DrawRect);  // last: over the children
  EXPECT_EQ(ops.back().color, 0xFF2FC26Bu);
  EXPECT_GT(canvas.OpsOf(DuiLib::PaintOpKind::DrawRect).size(), bordersOff);
}

TEST_F(ShadeItemTest, RegistrationMakesTheOverlayControlsByClassNameAndKeepsEarlierCreators) {
  qev::frame::FrameHooks hooks;
  hooks.createControl = [](const std::wstring& c) -> DuiLib::CControlUI* {
    return c == L"MemberListSearchEdit" ? new DuiLib::CEditUI : nullptr;
  };
  qev::frame::SetFrameHooks(hooks);
  RegisterGalleryBlocks();
  for (auto* name : {L"VideoShadeItem", L"ShadeAudioButton", L"UserShareStateImg", L"MemberListSearchEdit"}) {
    std::unique_ptr<DuiLib::CControlUI> c(qev::frame::CreateHookedControl(name));
    ASSERT_NE(c, nullptr) << name;
    if (std::wstring(name) != L"MemberListSearchEdit") { EXPECT_STREQ(c->GetClass(), name); }
  }
  EXPECT_EQ(qev::frame::CreateHookedControl(L"Other"), nullptr);
}

}  // namespace
