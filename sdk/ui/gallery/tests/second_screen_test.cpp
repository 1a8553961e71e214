// The second-screen window: where it opens and restores on the secondary monitor, the caption and
// name bar at the scale, a received share's frames, the local camera, the viewer toolbar and
// whiteboard seams, the caption buttons and the second-screen flag.
#include <qevmain/main_children.h>
#include <qevsdk/window_helpers.h>

#include "qevgallery/gallery_blocks.h"
#include "qevgallery/participate_video_view.h"
#include "qevgallery/second_screen.h"
#include "qevgallery/shade_item.h"
#include "qevgallery/share_view.h"
#include "qevtestbed/gallery_testbed.h"

using namespace gallerytest;
namespace desktop = qev::win32::desktop;

namespace {

struct Calls {
  std::vector<std::string> log;
  bool Has(const std::string& s) const { return std::find(log.begin(), log.end(), s) != log.end(); }
};

class ViewerBar : public qev::mainui::qevShareViewerToolBarApi {
 public:
  explicit ViewerBar(Calls* c) : calls(c) {}
  ~ViewerBar() override {
    if (hwnd && ::IsWindow(hwnd)) ::DestroyWindow(hwnd);
  }
  HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD) override {
    calls->log.push_back("create " + std::string(name, name + std::wcslen(name)));
    hwnd = ::CreateWindowExW(0, L"FakeMainWindow", name, style, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
    return hwnd;
  }
  HWND GetHWND() const override { return hwnd; }
  void AdjustPosition() override { calls->log.push_back("place"); }
  void SetBigVideoMode(bool) override {}
  void ResetAnnotationButton() override { calls->log.push_back("annotation reset"); }
  void UpdateAnnotationButton() override { calls->log.push_back("annotation update"); }
  Calls* calls;
  HWND hwnd = nullptr;
};

class Whiteboard : public qevWhiteBoardClientApi {
 public:
  explicit Whiteboard(Calls* c) : calls(c) {}
  ~Whiteboard() override {
    if (hwnd && ::IsWindow(hwnd)) ::DestroyWindow(hwnd);
  }
  HWND CreateNative(HWND parent, const wchar_t*, DWORD style, const RECT& rc) override {
    hwnd = ::CreateWindowExW(0, L"FakeMainWindow", L"wb", style, rc.left, rc.top, rc.right - rc.left,
                             rc.bottom - rc.top, parent, nullptr, nullptr, nullptr);
    return hwnd;
  }
  HWND GetHWND() const override { return hwnd; }
  void MoveToRect(const RECT& rc) override { calls->log.push_back("move top " + std::to_string(rc.top)); }
  void CloseWhiteboard() override { calls->log.push_back("close"); }
  void StopAnnotationTools() override { calls->log.push_back("hide tools"); }
  void RepositionZoomTool() override { calls->log.push_back("scale tool"); }
  Calls* calls;
  HWND hwnd = nullptr;
};

class SecondScreenTest : public GalleryTest {
 protected:
  void SetUp() override {
    GalleryTest::SetUp();
    RegisterGalleryBlocks();
    qev::mainui::SetChildCreator(qev::mainui::ChildKind::kShareViewerToolBar,
                                 [this](const qev::mainui::ChildContext&) { return new ViewerBar(&calls_); });
    SetWhiteBoardClientCreator([this](int) { return new Whiteboard(&calls_); });
  }
  void TearDown() override {
    DestroyAndDeleteWindow(wnd_);
    qev::mainui::SetChildCreator(qev::mainui::ChildKind::kShareViewerToolBar, nullptr);
    SetWhiteBoardClientCreator(nullptr);
    desktop::setMonitors(desktop::defaultMonitors());
    auto info = CommonInfo::GetInstance();
    info->SetShareUserId(0);
    info->SetSecondScreenFlag(false);
    GalleryTest::TearDown();
  }
  void Monitors(RECT secondary, UINT dpi = 96) {
    auto m = desktop::defaultMonitors();
    m[0].dpi = dpi;
    desktop::Monitor s = m[0];
    s.rcMonitor = secondary;
    s.rcWork = secondary;
    s.primary = false;
    s.device.clear();
    m.push_back(s);
    desktop::setMonitors(m);
    qev::frame::ResetDpiScale();
  }
  void Open(int kind, uint64_t user) {
    RECT rc{};
    ASSERT_TRUE(GetSecondaryMonitorRect(rc));
    wnd_ = new qevSecondScreenWnd();
    wnd_->SetContent(kind, user);
    ASSERT_NE(wnd_->Create(nullptr, L"Meeting", WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME,
                           WS_EX_WINDOWEDGE, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top),
              nullptr);
    Pump();
  }
  Calls calls_;
  qevSecondScreenWnd* wnd_ = nullptr;
};

TEST_F(SecondScreenTest, ShareOnTheSecondMonitorWithCaptionAndNameBarAtTheScale) {
  Monitors({1920, 0, 4480, 1440}, 144);
  JoinRoom();
  auto& carol = AddPeer(2003, "Carol");
  ASSERT_TRUE(carol.StartShare());
  CommonInfo::GetInstance()->SetShareUserId(2003);
  Open(1, 2003);
  EXPECT_TRUE(::IsZoomed(wnd_->GetHWND()));
  EXPECT_TRUE(CommonInfo::GetInstance()->GetSecondScreenFlag());
  RECT wr = WindowRect(wnd_->GetHWND());
  EXPECT_EQ(wr.left, 1920);
  EXPECT_EQ(wr.right - wr.left, 2560);
  // The caption is 48 pixels at 150 %; the overlay lies below it with a 144-pixel name bar.
  RECT shader = WindowRect(wnd_->GetShader()->GetHWND());
  EXPECT_EQ(shader.top, wr.top + 48);
  EXPECT_EQ(shader.bottom - shader.top, (wr.bottom - wr.top) - 48);
  auto* item = wnd_->GetShader()->Item(0);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->IsVisible());
  EXPECT_EQ(item->GetUserId(), 2003u);
  RECT pos = item->GetPos();
  EXPECT_EQ(pos.bottom - pos.top, 144);
  EXPECT_EQ(pos.bottom, shader.bottom - shader.top);
  // The share's frames in the share view, the viewer toolbar over it.
  ASSERT_NE(wnd_->GetShareView(), nullptr);
  EXPECT_TRUE(Painted(wnd_->GetShareView()->GetRenderWnd(), 2003, sim::kShareStream));
  EXPECT_TRUE(calls_.Has("create ViewToolBar"));
  EXPECT_TRUE(calls_.Has("annotation update"));
  EXPECT_TRUE(calls_.Has("place"));

  // Restored: 1600 x 900 centred in the 2560 x 1440 monitor; minimised clears the flag.
  ::ShowWindow(wnd_->GetHWND(), SW_RESTORE);
  wr = WindowRect(wnd_->GetHWND());
  EXPECT_EQ(wr.left, 2400);
  EXPECT_EQ(wr.top, 270);
  EXPECT_EQ(wr.right - wr.left, 1600);
  EXPECT_EQ(wr.bottom - wr.top, 900);
  EXPECT_TRUE(CommonInfo::GetInstance()->GetSecondScreenFlag());
  ::ShowWindow(wnd_->GetHWND(), SW_MINIMIZE);
  EXPECT_FALSE(CommonInfo::GetInstance()->GetSecondScreenFlag());
  ::ShowWindow(wnd_->GetHWND(), SW_RESTORE);
  EXPECT_TRUE(CommonInfo::GetInstance()->GetSecondScreenFlag());
  // Close: the flag first, then the share is given up and the window goes.
  auto* close = wnd_->GetPaintManager().FindControl(L"btn_close");
  ASSERT_NE(close, nullptr);
  wnd_->GetPaintManager().SendNotify(close, L"click");
  Pump();
  EXPECT_FALSE(CommonInfo::GetInstance()->GetSecondScreenFlag());
  EXPECT_FALSE(wnd_->IsWindowAlive());
}

TEST_F(SecondScreenTest, RestoredOnASmallMonitorFillsIt) {
  Monitors({1920, 0, 3520, 900});
  Open(1, 2003);
  ::ShowWindow(wnd_->GetHWND(), SW_RESTORE);
  RECT wr = WindowRect(wnd_->GetHWND());
  EXPECT_EQ(wr.left, 1920);
  EXPECT_EQ(wr.top, 0);
  EXPECT_EQ(wr.right - wr.left, 1600);
  EXPECT_EQ(wr.bottom - wr.top, 900);
}

TEST_F(SecondScreenTest, WhiteboardAndLocalCameraContents) {
  Monitors({1920, 0, 3840, 1080});
  Open(0, 2003);
  ASSERT_NE(wnd_->GetWhiteboard(), nullptr);
  EXPECT_TRUE(calls_.Has("move top 32"));  // below the caption
  wnd_->SetViewScale(2);                    // no share view: nothing
  DestroyAndDeleteWindow(wnd_);
  wnd_ = nullptr;
  EXPECT_TRUE(calls_.Has("close"));
  EXPECT_TRUE(calls_.Has("annotation reset"));
  calls_.log.clear();
  // Without a whiteboard view the window still opens.
  SetWhiteBoardClientCreator(nullptr);
  Open(0, 2003);
  EXPECT_EQ(wnd_->GetWhiteboard(), nullptr);
  EXPECT_TRUE(log_.Has("no whiteboard view"));
  DestroyAndDeleteWindow(wnd_);
  wnd_ = nullptr;

  // Kind 2: the local camera in a tile; the overlay item covers the whole video; camera off
  // unsubscribes.
  JoinRoom();
  main_->AddMember(kSelf, "Me");
  calls_.log.clear();
  auto info = CommonInfo::GetInstance();
  Open(2, kSelf);
  ASSERT_NE(wnd_->GetVideoView(), nullptr);
  EXPECT_FALSE(calls_.Has("create ViewToolBar"));
  auto* item = wnd_->GetShader()->Item(0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetUserId(), info->GetSelfUserId());
  RECT shader = WindowRect(wnd_->GetShader()->GetHWND());
  EXPECT_EQ(item->GetPos().bottom - item->GetPos().top, shader.bottom - shader.top);
  wnd_->UpdateUserVideoStates(kSelf, false);
  EXPECT_FALSE(wnd_->GetVideoView()->GetUsed());
}

}  // namespace
