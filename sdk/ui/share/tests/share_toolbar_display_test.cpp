// The sharer's toolbar on a real X display: a window of the fixture X client shared through the
// capture hosts (jixhost), whose capture-region events reach the toolbar as the main window
// forwards them (132141). The border follows the window; the window unmapped pauses the share and
// mapped again resumes it; the window closed stops the share with both flags set.
#include <qev/testsupport/display.h>
#include <qev/testsupport/xfixture.h>
#include <qevshare/share_highlight_border.h>
#include <qevshare/share_ui_toolbar.h>
#include <win32/x11.h>

#include <chrono>
#include <thread>

#include "share_double_testbed.h"

namespace sharedouble {
namespace {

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

class ShareDisplayTest : public ShareTest {
 public:
  void SetUp() override {
    ShareTest::SetUp();
    QEV_START_XVFB_OR_SKIP(xvfb_, 1024, 768);
    setenv("DISPLAY", xvfb_.display().c_str(), 1);
    ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
    auto s = orvortc::sim::settings();
    s.shareCapture = orvortc::sim::ShareCapture::Hosts;
    orvortc::sim::configure(s);
    // The main window's part: the engine's capture region becomes 132141.
    ON_CALL(view_, onScreenCaptureRegionChanged(testing::_)).WillByDefault([](ScreenCaptureRegion r) {
      RECT rc{r.x, r.y, r.x + r.width, r.y + r.height};
      qevUIMsgCenter::GetInstance().SendMsg(132141, &rc, 0, true, 0);
    });
    EnterMeeting();
    JoinUserInfo me = CommonInfo::GetInstance()->GetJoinUserInfo();
    me.nid = std::to_string(kSelf);
    CommonInfo::GetInstance()->SetJoinUserInfo(me);
    ::ShowWindow(main_->hwnd, SW_HIDE);
  }
  void TearDown() override {
    DestroyAndDeleteWindow(share_);
    share_ = nullptr;
    if (xvfb_.running()) OrvoMeetEngine::GetInstance()->stopScreen();
    fixture_.stop();
    auto ci = CommonInfo::GetInstance();
    ci->SetShareSourceHandle(0);
    ci->SetShareSourceKind(0);
    ShareTest::TearDown();
    qev::win32::x11::closeDisplay();
    unsetenv("DISPLAY");
    xvfb_.stop();
  }
  // Pumps the UI thread and the manual clock until `done`, in real time up to a generous bound.
  bool Until(const std::function<bool()>& done, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!qev::win32::x11::displayName().empty()) qev::win32::x11::sync();
      AdvanceMs(100, 100);
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  static HWND WindowTitled(const wchar_t* title) {
    std::pair<const wchar_t*, HWND> ctx{title, nullptr};
    ::EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          auto* c = reinterpret_cast<std::pair<const wchar_t*, HWND>*>(p);
          wchar_t t[256] = {};
          ::GetWindowTextW(w, t, 256);
          if (std::wstring(t) == c->first) c->second = w;
          return c->second == nullptr;
        },
        reinterpret_cast<LPARAM>(&ctx));
    return ctx.second;
  }
  bool Paused() {
    auto* p = static_cast<DuiLib::COptionUI*>(share_->GetPaintManager().FindControl(L"btn_pause_share"));
    return p && p->IsSelected();
  }
  bool BorderAround(const RECT& r) {
    HWND b = share_->GetHighlightBorder()->GetHWND();
    const int t = share_->GetHighlightBorder()->GetBorderWidth();
    RECT got{};
    ::GetWindowRect(b, &got);
    return ::IsWindowVisible(b) && got.left == r.left - t && got.top == r.top - t && got.right == r.right + t &&
           got.bottom == r.bottom + t;
  }
  // Shares the fixture's window "doc" through the capture hosts, with the sharer's toolbar.
  HWND ShareFixtureWindow() {
    const std::string exe = std::string(QEV_BIN_DIR) + "/qev_xfixture";
    if (!fixture_.start(exe, xvfb_.display(), {"name=doc,rect=120,140,400,300,title=Shared Doc,color=336699"})) {
      ADD_FAILURE() << fixture_.why();
      return nullptr;
    }
    HWND w = nullptr;
    EXPECT_TRUE(Until([&] { return (w = WindowTitled(L"Shared Doc")) != nullptr; }));
    if (!w) return nullptr;
    auto ci = CommonInfo::GetInstance();
    ci->SetShareSourceHandle(reinterpret_cast<intptr_t>(w));
    ci->SetShareSourceKind(2);
    ci->SetShareUserId(kSelf);
    ci->SetShareState(2);
    ShareSourceInfo src;
    src.kind = 2;
    src.handle = reinterpret_cast<intptr_t>(w);
    ci->SetShareWindowInfo(src);
    share_ = CreateShareUIToolbar(owner_.get(), &src, 2);
    EXPECT_NE(share_, nullptr);
    EXPECT_EQ(OrvoMeetEngine::GetInstance()->startScreen(2, reinterpret_cast<intptr_t>(w), false, true), 0);
    return w;
  }

  qev::testsupport::Xvfb xvfb_;
  qev::testsupport::XFixture fixture_;
  qevShareUIToolbar* share_ = nullptr;
};

TEST_F(ShareDisplayTest, UnmappedWindowPausesAndResumesThenClosingItStops) {
  HWND w = ShareFixtureWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_NE(share_, nullptr);
  RECT at{};
  ::GetWindowRect(w, &at);
  ASSERT_TRUE(Until([&] { return BorderAround(at); })) << "the border never came round the window";
  EXPECT_FALSE(Paused());

  ASSERT_TRUE(fixture_.command("unmap doc"));
  ASSERT_TRUE(Until([&] { return Paused(); }));
  EXPECT_FALSE(::IsWindowVisible(share_->GetHighlightBorder()->GetHWND()));
  EXPECT_EQ(CommonInfo::GetInstance()->GetShareState(), 1);

  ASSERT_TRUE(fixture_.command("map doc"));
  ASSERT_TRUE(Until([&] { return !Paused(); }));
  EXPECT_EQ(CommonInfo::GetInstance()->GetShareState(), 2);
  ASSERT_TRUE(Until([&] { return BorderAround(at); }));

  StopSeen seen;
  ASSERT_TRUE(fixture_.command("unmap doc"));
  ASSERT_TRUE(Until([&] { return Paused(); }));
  fixture_.stop();  // the program ends while its window is away
  ASSERT_TRUE(Until([&] { return !seen.got.empty(); }));
  ASSERT_TRUE(Until([&] { return seen.got.size() >= 2; }));
  EXPECT_EQ(seen.got, (std::vector<std::string>{"132108 1,1", "132127 1,1"}));
  EXPECT_EQ(CommonInfo::GetInstance()->GetShareState(), 4);
}

TEST_F(ShareDisplayTest, StopButtonEndsTheShare) {
  HWND w = ShareFixtureWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_NE(share_, nullptr);
  RECT at{};
  ::GetWindowRect(w, &at);
  ASSERT_TRUE(Until([&] { return BorderAround(at); }));
  auto selfShare = [] {
    for (const auto& m : orvortc::sim::members(kRoom))
      if (m.userId == kSelf) return m.shareState;
    return -2;
  };
  ASSERT_TRUE(Until([&] { return selfShare() >= 0; }));

  StopSeen seen;
  // The waits ran the manual clock on: the toolbar may have collapsed; bring its buttons back.
  Send(132251);
  Pump();
  auto* stop = share_->GetPaintManager().FindControl(L"btn_stop");
  ASSERT_NE(stop, nullptr);
  ASSERT_TRUE(stop->IsVisible());
  share_->GetPaintManager().UpdateLayout();
  desktop::injectClick(desktop::MouseButton::Left, Centre(share_->GetHWND(), stop));
  ASSERT_TRUE(Until([&] { return seen.got.size() >= 2; }));
  EXPECT_EQ(seen.got, (std::vector<std::string>{"132108 0,0", "132127 0,0"}));
  EXPECT_EQ(CommonInfo::GetInstance()->GetShareState(), 4);
  EXPECT_FALSE(::IsWindowVisible(share_->GetHighlightBorder()->GetHWND()));
  // The room hears the share end.
  EXPECT_TRUE(Until([&] { return selfShare() == -1; }));
}

}  // namespace
}  // namespace sharedouble
