// Test bed of the sharer's toolbar on a real X display: the share test bed's real main window,
// engine wrapper and service layer, joined to the simulated room, on a private Xvfb whose windows
// the Win32 stand-in mirrors; the engine captures through the capture library (a window alone by
// the window capturer in this process, a screen or an application through the capture hosts), so
// the capture region the toolbar follows comes from the real capture of a fixture window (another
// program, qev_xfixture). The share is started as a user starts it (chooser tile, start button),
// the main toolbar makes the sharer's toolbar, and Bob receives the share's frames.
#pragma once

#include <orvortc/rtc_types.h>
#include <qev/testsupport/display.h>
#include <qev/testsupport/xfixture.h>
#include <qevshare/share_highlight_border.h>
#include <qevshare/share_ui_toolbar.h>
#include <qevtoolbar/meeting_toolbar.h>
#include <win32/x11.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "share_testbed.h"

namespace sharetest {

// Counts the frames a member receives.
struct FrameCounter : orvortc::RtcRenderSink {
  int onRenderSetup(int32_t, int32_t) override { return 0; }
  int onRenderData(const uint8_t*, int, const orvortc::VideoFrameDesc*) override {
    std::lock_guard lock(mu);
    ++frames;
    return 0;
  }
  int Count() {
    std::lock_guard lock(mu);
    return frames;
  }
  std::mutex mu;
  int frames = 0;
};

// Records the payload rectangles of 132141 (the capture region as the main window forwards it).
class RegionSeen : public qevUICallBack {
 public:
  RegionSeen() { RegisterMsg(132141); }
  ~RegionSeen() override { UnregisterAllMsg(); }
  void OnMsg(int, void* payload, intptr_t) override {
    if (payload) got.push_back(*static_cast<RECT*>(payload));
  }
  bool EmptySeen() const {
    for (const RECT& r : got)
      if (r.left == r.right || r.top == r.bottom) return true;
    return false;
  }
  bool LastNonEmpty() const {
    return !got.empty() && got.back().right > got.back().left && got.back().bottom > got.back().top;
  }
  std::vector<RECT> got;
};

class ShareDisplayBed : public ShareTest {
 public:
  // One X server for the suite: a case's connection closes at its end and takes every window the
  // case made with it, and its fixture programs end with the case.
  static void TearDownTestSuite() { xvfb_.stop(); }
  void SetUp() override {
    ShareTest::SetUp();
    if (HasFatalFailure()) return;
    if (!xvfb_.running()) QEV_START_XVFB(xvfb_, 1024, 768);
    setenv("DISPLAY", xvfb_.display().c_str(), 1);  // the capture hosts open it
    ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
    auto s = orvortc::sim::settings();
    s.shareCapture = orvortc::sim::ShareCapture::Hosts;
    orvortc::sim::configure(s);
    JoinWithShareToolbar();  // the main toolbar makes the sharer's toolbar on 132107, as in the SDK
    if (HasFatalFailure()) return;
    bob_->peer.meeting->getSharing()->subscribe(kSelf, &bobSees_);
  }
  void TearDown() override {
    if (bob_ && bob_->peer.meeting && bob_->peer.meeting->getSharing())
      bob_->peer.meeting->getSharing()->unsubscribe(kSelf);
    ShareTest::TearDown();  // leaves the meeting, which stops a share still running
    doc_.stop();
    wpp_.stop();
    qev::win32::x11::closeDisplay();
    unsetenv("DISPLAY");
  }

  // Pumps the UI thread until `done`; with `clockStep` the manual clock moves on that much between
  // looks (the toolbar's timers). Real time bounds a hang only.
  [[nodiscard]] bool Wait(const std::function<bool()>& done, int clockStep = 100, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      qev::win32::x11::sync();
      if (clockStep > 0) AdvanceMs(uint64_t(clockStep), uint64_t(clockStep));
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Pumps the UI thread for `span` of real time, the manual clock standing still.
  void PumpFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      qev::win32::x11::sync();
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  static HWND WindowTitled(const wchar_t* title) { return ::FindWindowW(nullptr, title); }
  // Starts a fixture program (`program` empty: qev_xfixture itself) with one window and waits
  // until the stand-in mirrors it.
  HWND StartFixture(qev::testsupport::XFixture& f, const std::string& spec, const wchar_t* title,
                    const std::string& program = "") {
    const std::string exe = program.empty() ? std::string(QEV_BIN_DIR) + "/qev_xfixture" : program;
    if (!f.start(exe, xvfb_.display(), {spec})) {
      ADD_FAILURE() << f.why();
      return nullptr;
    }
    HWND w = nullptr;
    EXPECT_TRUE(Wait([&] { return (w = WindowTitled(title)) != nullptr && ::IsWindowVisible(w); }, 0));
    return w;
  }
  // The sharer's toolbar the main toolbar holds now.
  qevShareUIToolbar* Toolbar() {
    auto* bar = main_ ? dynamic_cast<qevMeetingUIToolbar*>(main_->GetMeetingToolbar()) : nullptr;
    return bar ? dynamic_cast<qevShareUIToolbar*>(bar->GetShareToolbar()) : nullptr;
  }
  // Shares the window titled so as a user does: its tile in a fresh chooser, then start; true
  // once the sharer's toolbar is up and Bob receives frames.
  bool ShareThroughTheChooser(const wchar_t* title) {
    if (!OpenChooser()) {
      ADD_FAILURE() << "no chooser";
      return false;
    }
    DuiLib::CListContainerElementUI* tile = nullptr;
    EXPECT_TRUE(Wait(
        [&] {
          for (auto* t : Tiles(L"share_applist"))
            if (Label(t) == title) tile = t;
          return tile != nullptr;
        },
        0))
        << "no tile of " << Utf8(title);
    if (!tile) return false;
    Click(tile);
    Click(L"btn_start_share");
    const int before = bobSees_.Count();
    if (!Wait([&] { return Toolbar() != nullptr; }, 0)) {
      ADD_FAILURE() << "no sharer's toolbar";
      return false;
    }
    share_ = Toolbar();
    const bool frames = Wait([&] { return bobSees_.Count() > before; }, 0);
    EXPECT_TRUE(frames) << "Bob receives no frame";
    return frames;
  }
  bool Paused() {
    auto* p = static_cast<DuiLib::COptionUI*>(Toolbar()->GetPaintManager().FindControl(L"btn_pause_share"));
    return p && p->IsSelected();
  }
  std::wstring StateText() {
    auto* l = Toolbar()->GetPaintManager().FindControl(L"lbl_share_state");
    return l ? std::wstring(l->GetText().GetData()) : L"<none>";
  }
  DWORD StateBoxColour() {
    auto* b = Toolbar()->GetPaintManager().FindControl(L"hlayout_minstate_2");
    return b ? b->GetBkColor() : 0;
  }
  HWND Border() { return Toolbar()->GetHighlightBorder()->GetHWND(); }
  bool BorderAround(HWND w) {
    RECT r{}, got{};
    ::GetWindowRect(w, &r);
    const int t = Toolbar()->GetHighlightBorder()->GetBorderWidth();
    ::GetWindowRect(Border(), &got);
    return ::IsWindowVisible(Border()) && got.left == r.left - t && got.top == r.top - t && got.right == r.right + t &&
           got.bottom == r.bottom + t;
  }
  // The local user's share as the room sees it (-1 none, 0 started, 1 paused, 2 running; -2 not a
  // member).
  static int RoomShareState() {
    for (const auto& m : orvortc::sim::members(kRoom))
      if (m.userId == kSelf) return m.shareState;
    return -2;
  }
  // True when Bob receives no frame during `ms` of real time, once the frames already on their
  // way (sent before the pause reached the engine) arrived.
  bool NoFramesFor(int ms) {
    PumpFor(std::chrono::milliseconds(1000));
    const int before = bobSees_.Count();
    PumpFor(std::chrono::milliseconds(ms));
    return bobSees_.Count() == before;
  }
  // A click on the toolbar's control of that name (its buttons brought back first: the clock the
  // waits move on may have collapsed it).
  void PressOnToolbar(const wchar_t* name) {
    Send(132251);
    Pump();
    auto* c = Toolbar()->GetPaintManager().FindControl(name);
    ASSERT_NE(c, nullptr) << Utf8(name);
    ASSERT_TRUE(c->IsVisible()) << Utf8(name);
    Toolbar()->GetPaintManager().UpdateLayout();
    desktop::injectClick(desktop::MouseButton::Left, qevtestbed::ScreenCentre(c, Toolbar()->GetHWND()));
    Pump();
  }
  static void Send(int id) { qevUIMsgCenter::GetInstance().SendMsg(id, nullptr, 0, true, 0); }

  static inline qev::testsupport::Xvfb xvfb_;
  qev::testsupport::XFixture doc_, wpp_;  // the programs whose windows are shared
  FrameCounter bobSees_;
  qevShareUIToolbar* share_ = nullptr;
};

}  // namespace sharetest
