// The sharer's toolbar follows the captured region with the highlight border and pauses, resumes
// or stops the share as the shared source hides, comes back or goes, on the manual clock over the
// in-memory desktop's program windows.
#include <qevshare/share_highlight_border.h>
#include <qevshare/share_ui_toolbar.h>
#include <win32/user_test.h>

#include <qevsdk/orvo_meet_engine.h>

#include "share_toolbar_testbed.h"

namespace sharetest {
namespace {

// The stop requests and stops the toolbar sends, with their payload and value.
class StopRecorder : public qevUICallBack {
 public:
  StopRecorder() {
    RegisterMsg(132127);
    RegisterMsg(132108);
  }
  ~StopRecorder() override { UnregisterAllMsg(); }
  // The toolbar handles 132127 first and sends 132108 from inside it.
  void OnMsg(int id, void* payload, intptr_t value) override {
    got.push_back(std::to_string(id) + " " + std::to_string(reinterpret_cast<intptr_t>(payload)) + "," +
                  std::to_string(value));
  }
  std::vector<std::string> got;
};

class ShareToolbarRegionTest : public ShareToolbarTest {
 public:
  void SetUp() override {
    ShareToolbarTest::SetUp();
    lang_.reset();
    lang_ = std::make_unique<LanguageFixture>(std::vector<std::pair<int, std::wstring>>{});
  }
  void TearDown() override {
    End();
    auto ci = CommonInfo::GetInstance();
    ci->SetShareSourceHandle(0);
    ci->SetShareSourceKind(0);
    ShareToolbarTest::TearDown();
  }
  // The local share of `handle` of `kind` running on the engine, and the toolbar the main toolbar
  // makes for it.
  qevShareUIToolbar* Share(int kind, intptr_t handle) {
    // The engine shares, so that a stop succeeds (a share still running from before stays).
    OrvoMeetEngine::GetInstance()->stopScreen();
    orvortc::sim::setNextResult("screen.setSource", 0);
    EXPECT_EQ(OrvoMeetEngine::GetInstance()->startScreen(kind, handle, false, true), 0);
    Start(kind, handle);
    SettleEngineEvents();
    CommonInfo::GetInstance()->SetShareState(2);
    return sbar_;
  }
  // The engine raises a share's start (with its first capture region) on its own thread, and they
  // reach this thread through the UI queue: all of them are handled before the test's own regions.
  static void SettleEngineEvents() {
    auto raised = std::make_shared<std::atomic<bool>>(false);
    orvortc::sim::post(orvortc::sim::lastEngineId(), [raised](orvortc::IRtcEngineEventHandler&) { *raised = true; });
    ASSERT_TRUE(Until([&] { return raised->load(); })) << "the engine's event thread did not run";
    Drain();
  }
  void Region(RECT r) {
    Send(132141, &r);
    Pump();
  }
  void Empty() { Region(RECT{0, 0, 0, 0}); }
  HWND Border() { return sbar_->GetHighlightBorder()->GetHWND(); }
  int Thickness() { return sbar_->GetHighlightBorder()->GetBorderWidth(); }
  RECT BorderRect() {
    RECT r{};
    ::GetWindowRect(Border(), &r);
    return r;
  }
  bool Paused() {
    auto* p = static_cast<DuiLib::COptionUI*>(sbar_->GetPaintManager().FindControl(L"btn_pause_share"));
    return p && p->IsSelected();
  }
  static std::string Str(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }
  static RECT Grown(RECT r, int t) { return RECT{r.left - t, r.top - t, r.right + t, r.bottom + t}; }
};

TEST_F(ShareToolbarRegionTest, WindowShareBorderFollowsTheWindow) {
  const RECT at{200, 150, 900, 650};
  HWND w = Program(L"Doc", ProgramPid(6101), "editor.exe", at);
  Share(2, reinterpret_cast<intptr_t>(w));
  const int t = Thickness();
  EXPECT_GT(t, 0);
  // The engine's first report of the captured region, forwarded by the main window, placed it.
  EXPECT_TRUE(::IsWindowVisible(Border()));
  EXPECT_EQ(Str(BorderRect()), Str(Grown(at, t)));

  Region(at);
  EXPECT_TRUE(::IsWindowVisible(Border()));
  EXPECT_EQ(Str(BorderRect()), Str(Grown(at, t)));
  // Just behind the shared window in the z-order.
  EXPECT_EQ(::GetWindow(w, GW_HWNDNEXT), Border());

  // A region of another size is replaced by the window's own rectangle; one of the same size
  // elsewhere is taken as it comes.
  Region(RECT{200, 150, 880, 600});
  EXPECT_EQ(Str(BorderRect()), Str(Grown(at, t)));
  Region(RECT{210, 160, 910, 660});
  EXPECT_EQ(Str(BorderRect()), Str(Grown(RECT{210, 160, 910, 660}, t)));

  // Maximised: no border.
  ::ShowWindow(w, SW_MAXIMIZE);
  Pump();
  RECT full{};
  ::GetWindowRect(w, &full);
  Region(full);
  EXPECT_FALSE(::IsWindowVisible(Border()));
  ::ShowWindow(w, SW_RESTORE);
  Pump();
  Region(at);
  EXPECT_TRUE(::IsWindowVisible(Border()));
  EXPECT_FALSE(Paused());
}

TEST_F(ShareToolbarRegionTest, ScreenShareBorderStaysOnTheMonitorAndOnTop) {
  Share(0, Monitor(10, 10));
  const int t = Thickness();
  Region(RECT{-40, 100, 600, 500});
  EXPECT_EQ(Str(BorderRect()), Str(RECT{0, 100 - t, 600 + t, 500 + t}));
  Region(RECT{100, 100, 500, 400});
  EXPECT_EQ(Str(BorderRect()), Str(Grown(RECT{100, 100, 500, 400}, t)));
  EXPECT_TRUE(::GetWindowLongPtrW(Border(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(::IsWindowVisible(Border()));
}

TEST_F(ShareToolbarRegionTest, MinimisedWindowPausesUntilItIsBack) {
  const RECT at{200, 150, 900, 650};
  HWND w = Program(L"Doc", ProgramPid(6102), "editor.exe", at);
  Share(2, reinterpret_cast<intptr_t>(w));
  Region(at);
  ::ShowWindow(w, SW_MINIMIZE);
  Pump();
  Empty();
  EXPECT_TRUE(Paused());
  EXPECT_EQ(CommonInfo::GetInstance()->GetShareState(), 1);
  EXPECT_FALSE(::IsWindowVisible(Border()));
  EXPECT_NE(std::wstring(sbar_->GetPaintManager().FindControl(L"lbl_share_state")->GetText()).find(L"T359"),
            std::wstring::npos);
  AdvanceMs(3000, 500);
  EXPECT_TRUE(Paused());  // still minimised

  ::ShowWindow(w, SW_RESTORE);
  Pump();
  AdvanceMs(1000, 500);
  EXPECT_FALSE(Paused());
  EXPECT_EQ(CommonInfo::GetInstance()->GetShareState(), 2);
  Region(at);
  EXPECT_TRUE(::IsWindowVisible(Border()));
}

TEST_F(ShareToolbarRegionTest, HiddenWindowResumesOnceVisible) {
  const RECT at{200, 150, 900, 650};
  HWND w = Program(L"Doc", ProgramPid(6103), "editor.exe", at);
  Share(2, reinterpret_cast<intptr_t>(w));
  ::ShowWindow(w, SW_HIDE);
  Empty();
  AdvanceMs(2000, 500);
  EXPECT_TRUE(Paused());
  ::ShowWindow(w, SW_SHOWNA);
  AdvanceMs(1000, 500);
  EXPECT_FALSE(Paused());
}

TEST_F(ShareToolbarRegionTest, WindowGoneStopsTheShare) {
  const RECT at{200, 150, 900, 650};
  struct Case {
    const char* name;
    bool goneBeforeRegion;
  } cases[] = {{"gone while paused", false}, {"gone at the empty region", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND w = Program(L"Doc", ProgramPid(6104), "editor.exe", at);
    Share(2, reinterpret_cast<intptr_t>(w));
    StopRecorder rec;
    if (!c.goneBeforeRegion) {
      ::ShowWindow(w, SW_MINIMIZE);
      Empty();
      EXPECT_TRUE(Paused());
    }
    sysinfo_test::RemoveProgramWindow(w);
    programs_.erase(std::find(programs_.begin(), programs_.end(), w));
    if (c.goneBeforeRegion) Empty();
    AdvanceMs(1100, 10);
    EXPECT_EQ(rec.got, (std::vector<std::string>{"132108 1,1", "132127 1,1"}));
    EXPECT_EQ(CommonInfo::GetInstance()->GetShareState(), 4);
    // The main toolbar deleted the toolbar inside 132108.
    EXPECT_FALSE(Alive());
    End();
  }
}

TEST_F(ShareToolbarRegionTest, PresentationWindowPausesAfterADelay) {
  const RECT at{100, 100, 900, 700};
  HWND w = Program(L"Slides", ProgramPid(6105), "wpp.exe", at);
  Share(2, reinterpret_cast<intptr_t>(w));
  EXPECT_TRUE(sbar_->IsPresentationWindowShared());
  Region(at);

  Empty();
  AdvanceMs(200, 10);
  EXPECT_FALSE(Paused());
  Region(at);  // back within the delay: no pause
  AdvanceMs(1000, 10);
  EXPECT_FALSE(Paused());

  Empty();
  AdvanceMs(290, 10);
  EXPECT_FALSE(Paused());
  AdvanceMs(20, 10);
  EXPECT_TRUE(Paused());
  EXPECT_FALSE(::IsWindowVisible(Border()));
}

TEST_F(ShareToolbarRegionTest, PresentationProgramsByName) {
  struct Case {
    const char* exe;
    int kind;
    bool presentation;
  } cases[] = {{"WPS.EXE", 2, true}, {"wpp.exe", 2, true}, {"notwpp.exe.bak", 2, false}, {"editor.exe", 2, false},
               // Only a window share's source is a window.
               {"wpp.exe", 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.exe) + " kind " + std::to_string(c.kind));
    HWND w = Program(L"P", ProgramPid(6106), c.exe);
    Share(c.kind, reinterpret_cast<intptr_t>(w));
    EXPECT_EQ(sbar_->IsPresentationWindowShared(), c.presentation);
    End();
  }
}

TEST_F(ShareToolbarRegionTest, ApplicationShareResumesWhenItsWindowIsBack) {
  const DWORD pid = ProgramPid(6107);
  HWND w = Program(L"App", pid, "app.exe", RECT{100, 100, 700, 500});
  orvortc::sim::ScreenSources s;
  s.applications = {{intptr_t(pid), "app.exe"}};
  orvortc::sim::setScreenSources(s);
  Share(1, pid);
  StopRecorder rec;
  ::ShowWindow(w, SW_MINIMIZE);
  Empty();
  EXPECT_TRUE(Paused());
  AdvanceMs(3000, 500);
  EXPECT_TRUE(Paused());
  ::ShowWindow(w, SW_RESTORE);
  AdvanceMs(1000, 500);
  EXPECT_FALSE(Paused());
  EXPECT_TRUE(rec.got.empty());

  // No longer among the applications that can be shared: the share stops.
  orvortc::sim::setScreenSources({});
  Empty();
  AdvanceMs(20, 10);
  EXPECT_EQ(rec.got, (std::vector<std::string>{"132108 1,1", "132127 1,1"}));
  EXPECT_FALSE(Alive());
}

TEST_F(ShareToolbarRegionTest, ScreenShareWaitsForTheUser) {
  Share(0, Monitor(10, 10));
  Empty();
  EXPECT_TRUE(Paused());
  AdvanceMs(5000, 500);
  EXPECT_TRUE(Paused());
  Region(RECT{0, 0, 1920, 1080});  // the border comes back, the share stays paused
  EXPECT_TRUE(::IsWindowVisible(Border()));
  EXPECT_TRUE(Paused());
}

TEST_F(ShareToolbarRegionTest, NothingWithoutPayload) {
  const RECT at{200, 150, 900, 650};
  HWND w = Program(L"Doc", ProgramPid(6108), "editor.exe", at);
  Share(2, reinterpret_cast<intptr_t>(w));
  const bool shown = ::IsWindowVisible(Border());
  const std::string placed = Str(BorderRect());
  Send(132141, nullptr);
  Pump();
  EXPECT_EQ(::IsWindowVisible(Border()), shown);
  EXPECT_EQ(Str(BorderRect()), placed);
  EXPECT_FALSE(Paused());
}

}  // namespace
}  // namespace sharetest
