// The dockable side panel over a fake main window: placement when floating and docking, the
// header tabs, the caption and the docked-header drag, the pop-out buttons as push buttons, the
// main window's visibility and the owner-drawn tooltip.
#include <helpers/window.h>
#include <qevframe/tips.h>

#include "qevmembers/float_wnd.h"
#include "qevtestbed/frame_testbed.h"

namespace {

using namespace frametest;
using qev::win32::desktop::MouseButton;

class TestPanel : public qevFloatWnd {
 public:
  TestPanel(IQevMainWindow* main, bool popOut) : qevFloatWnd(main) { SetAlwaysFloat(popOut); }
  using qevFloatWnd::m_bFloat;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qevParticipateListWidget"; }
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/user_list_frame.xml"; }
};

class SizedMain : public FakeMainWindow {
 public:
  RECT GetSizeBox() override { return sizeBox; }
  RECT sizeBox{4, 4, 4, 4};
};

class FloatWndTest : public FrameTest {
 protected:
  // The taskbar button goes through the shell's taskbar list, a COM object.
  void SetUp() override {
    FrameTest::SetUp();
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  }
  TestPanel* Make(bool popOut) {
    auto* p = new TestPanel(&main_, popOut);
    p->Create(main_.hwnd, popOut ? L"popout panel" : L"docked panel", WS_POPUP | WS_CLIPCHILDREN, 0);
    panels_.push_back(p);
    Pump();
    return p;
  }
  void TearDown() override {
    for (auto* p : panels_) DestroyAndDeleteWindow(p);
    panels_.clear();
    ::CoUninitialize();
    FrameTest::TearDown();
  }
  static DuiLib::CControlUI* Find(TestPanel* p, const wchar_t* name) { return p->GetPaintManager().FindControl(name); }
  // Screen point at the centre of a control.
  static POINT Centre(TestPanel* p, const wchar_t* name) {
    RECT r = Find(p, name)->GetPos();
    POINT pt{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ::ClientToScreen(p->GetHWND(), &pt);
    return pt;
  }
  static DWORD Bk(TestPanel* p, const wchar_t* name) { return Find(p, name)->GetBkColor(); }
  static bool Vis(TestPanel* p, const wchar_t* name) { return Visible(p->GetPaintManager(), name); }
  // Docks the panel inside the main window and shows both.
  void ShowDocked(TestPanel* p) {
    p->SetFloat(false, false);
    p->SetDualTitle(true, true);
    ::ShowWindow(p->GetHWND(), SW_SHOW);
    Pump();
  }

  SizedMain main_;
  std::vector<TestPanel*> panels_;
};

TEST_F(FloatWndTest, ConstructionSizesAndInitialPlacementHiddenBesideTheMainWindow) {
  SetDpi(144);  // scale 1.5
  auto* p = Make(false);
  EXPECT_EQ(p->GetFloatWidth(), 750);
  EXPECT_EQ(p->GetFloatHeight(), 696);
  EXPECT_EQ(p->GetDockWidth(), 450);
  EXPECT_FALSE(::IsWindowVisible(p->GetHWND()));
  RECT r = WindowRect(p->GetHWND());
  EXPECT_EQ(r.left, 900);
  EXPECT_EQ(r.top, 100);
  EXPECT_EQ(r.right - r.left, 450);
  EXPECT_EQ(r.bottom - r.top, 600);
  EXPECT_EQ(::GetWindowLongW(p->GetHWND(), GWL_STYLE) & WS_CAPTION, 0);
  EXPECT_EQ(Text(p->GetPaintManager(), L"lbl_title_member"), L"T305");
  EXPECT_EQ(Text(p->GetPaintManager(), L"lbl_title_chat"), L"T306");
  EXPECT_EQ(Text(p->GetPaintManager(), L"lbl_title"), L"T306");
  EXPECT_FALSE(Vis(p, L"btn_popup"));
  EXPECT_FALSE(Vis(p, L"btn_close"));
}

TEST_F(FloatWndTest, SetFloatPlacesThePanel) {
  struct Case {
    const char* name;
    bool popOut, minimised, toFloat, extend;
    RECT expectPanel;  // screen rectangle (docked: main client coordinates)
    SIZE expectMain;
    bool expectFloat;
  };
  // Main window at (100, 100), 800 x 600, size box 4 on every side; scale 1.
  const Case cases[] = {
      {"floating centred over main", false, false, true, false, {250, 168, 750, 632}, {800, 600}, true},
      {"docked over the right of the client area", false, false, false, false, {496, 4, 796, 596}, {800, 600}, false},
      {"docked widening the main window", false, false, false, true, {796, 4, 1096, 596}, {1100, 600}, false},
      {"pop-out instance docked still floats", true, false, false, false, {496, 4, 796, 596}, {800, 600}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::SetWindowPos(main_.hwnd, nullptr, 100, 100, 800, 600, SWP_NOZORDER);
    auto* p = Make(c.popOut);
    p->SetFloat(c.toFloat, c.extend);
    RECT r = WindowRect(p->GetHWND());
    EXPECT_EQ(::GetAncestor(p->GetHWND(), GA_PARENT) == main_.hwnd, !c.toFloat);
    if (!c.toFloat) ::MapWindowPoints(nullptr, main_.hwnd, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, c.expectPanel.left);
    EXPECT_EQ(r.top, c.expectPanel.top);
    EXPECT_EQ(r.right, c.expectPanel.right);
    EXPECT_EQ(r.bottom, c.expectPanel.bottom);
    RECT m = WindowRect(main_.hwnd);
    EXPECT_EQ(m.left, 100);
    EXPECT_EQ(m.right - m.left, c.expectMain.cx);
    EXPECT_EQ(m.bottom - m.top, c.expectMain.cy);
    EXPECT_EQ(p->IsFloat(), c.expectFloat);
    auto* title = static_cast<DuiLib::CLabelUI*>(Find(p, L"lbl_title"));
    EXPECT_EQ(title->GetFont(), c.expectFloat ? 16 : 12);
    EXPECT_EQ(Find(p, L"btn_popup")->GetToolTip(), std::wstring(c.toFloat ? L"TT20030" : L"TT20031"));
    EXPECT_EQ(p->GetPaintManager().GetShadow()->IsDisableShadow(), !c.expectFloat);
    EXPECT_EQ((::GetWindowLongW(p->GetHWND(), GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0, c.expectFloat);
  }
}

TEST_F(FloatWndTest, FloatingWhileMainIsMinimisedCentresOnTheMonitor) {
  auto* p = Make(false);
  ::ShowWindow(main_.hwnd, SW_MINIMIZE);
  p->SetFloat(true, false);
  RECT r = WindowRect(p->GetHWND());
  EXPECT_EQ(r.right - r.left, 500);
  EXPECT_EQ(r.bottom - r.top, 464);
  // The default monitor's work area is 1920 x 1040.
  EXPECT_EQ(r.left, (1920 - 500) / 2);
  EXPECT_EQ(r.top, (1040 - 464) / 2);
}

TEST_F(FloatWndTest, HeaderTabsAndSingleTitle) {
  auto* p = Make(false);
  struct Case {
    bool member;
    DWORD memberBk, chatBk, leftBk, rightBk;
    bool popupLeft, closeLeft, popup, close, emptyLeft, emptyRight;
  };
  const DWORD W = 0xFFFFFFFF, G = 0xFFEAEAEA;
  const Case cases[] = {
      {true, W, G, W, G, true, true, false, false, false, true},
      {false, G, W, G, W, false, false, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member ? "member tab" : "chat tab");
    p->SetDualTitle(true, c.member);
    EXPECT_EQ(p->IsMemberTab(), c.member);
    EXPECT_EQ(Bk(p, L"lbl_title_member"), c.memberBk);
    EXPECT_EQ(Bk(p, L"lbl_title_chat"), c.chatBk);
    EXPECT_EQ(Bk(p, L"layout_left"), c.leftBk);
    EXPECT_EQ(Bk(p, L"layout_right"), c.rightBk);
    EXPECT_EQ(Vis(p, L"btn_popup_left"), c.popupLeft);
    EXPECT_EQ(Vis(p, L"btn_close_left"), c.closeLeft);
    EXPECT_EQ(Vis(p, L"btn_popup"), c.popup);
    EXPECT_EQ(Vis(p, L"btn_close"), c.close);
    EXPECT_EQ(Vis(p, L"lbl_empty_left"), c.emptyLeft);
    EXPECT_EQ(Vis(p, L"lbl_empty_right"), c.emptyRight);
    EXPECT_EQ(Bk(p, c.member ? L"lbl_empty_right" : L"lbl_empty_left"), G);
    EXPECT_FALSE(Vis(p, L"lbl_title"));
  }
  p->SetDualTitle(false, true);
  for (const wchar_t* hidden : {L"layout_left", L"lbl_title_member", L"lbl_title_chat", L"btn_popup_left",
                                L"btn_close_left", L"lbl_empty_left", L"lbl_empty_right"})
    EXPECT_FALSE(Vis(p, hidden)) << Utf8(hidden);
  for (const wchar_t* shown : {L"lbl_title", L"btn_close", L"btn_popup"}) EXPECT_TRUE(Vis(p, shown)) << Utf8(shown);
  p->SetTitle(L"Members (3)");
  EXPECT_EQ(Text(p->GetPaintManager(), L"lbl_title"), L"Members (3)");
  wchar_t caption[64]{};
  ::GetWindowTextW(p->GetHWND(), caption, 64);
  EXPECT_EQ(std::wstring(caption), L"Members (3)");
}

TEST_F(FloatWndTest, ChoosingATabTitleSelectsItAndTellsThePanelAtOnce) {
  auto* p = Make(false);
  ShowDocked(p);
  MsgRecorder rec({132294, 132295});
  qev::win32::desktop::injectClick(MouseButton::Left, Centre(p, L"lbl_title_chat"));
  Pump();
  // Every notification of a title counts (focus, click, and the other title's lost focus), so
  // the panel may be told more than once; the last word is the chosen tab's.
  EXPECT_FALSE(p->IsMemberTab());
  ASSERT_FALSE(rec.got.empty());
  EXPECT_EQ(rec.got.back().id, 132295);
  EXPECT_EQ(rec.Count(132294), 0);
  rec.got.clear();
  qev::win32::desktop::injectClick(MouseButton::Left, Centre(p, L"lbl_title_member"));
  Pump();
  EXPECT_TRUE(p->IsMemberTab());
  ASSERT_FALSE(rec.got.empty());
  EXPECT_EQ(rec.got.back().id, 132294);
}

TEST_F(FloatWndTest, CaptionIsTheHeadersEmptyAreaOnly) {
  auto* p = Make(false);
  ShowDocked(p);
  p->SelectTab(true);
  Pump();
  struct Case {
    const wchar_t* control;
    bool caption;
  };
  // lbl_empty_right is the filler label of the unselected chat tab; the rest are header controls.
  const Case cases[] = {{L"lbl_empty_right", true}, {L"btn_close_left", false}, {L"btn_popup_left", false},
                        {L"lbl_title_member", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.control));
    qev::win32::desktop::injectMouseMove(Centre(p, c.control));
    Pump();
    EXPECT_EQ(p->IsInCaption(), c.caption);
  }
  // Below the caption band: the body is never caption.
  RECT body = Find(p, L"panel_body")->GetPos();
  POINT pt{(body.left + body.right) / 2, (body.top + body.bottom) / 2};
  ::ClientToScreen(p->GetHWND(), &pt);
  qev::win32::desktop::injectMouseMove(pt);
  Pump();
  EXPECT_FALSE(p->IsInCaption());
  // Hit test: only a floating panel answers caption.
  qev::win32::desktop::injectMouseMove(Centre(p, L"lbl_empty_right"));
  Pump();
  POINT at = Centre(p, L"lbl_empty_right");
  EXPECT_EQ(::SendMessageW(p->GetHWND(), WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)), HTCLIENT);
  p->SetFloat(true, false);
  ::ShowWindow(p->GetHWND(), SW_SHOW);
  Pump();
  qev::win32::desktop::injectMouseMove(Centre(p, L"lbl_empty_right"));
  Pump();
  at = Centre(p, L"lbl_empty_right");
  EXPECT_EQ(::SendMessageW(p->GetHWND(), WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)), HTCAPTION);
}

TEST_F(FloatWndTest, DockedHeaderDragMovesTheMainWindowUntilReleaseOrLeave) {
  auto* p = Make(false);
  ShowDocked(p);
  namespace d = qev::win32::desktop;
  POINT start = Centre(p, L"lbl_empty_right");
  d::injectMouseMove(start);
  d::injectMouseButton(MouseButton::Left, true, start);
  Pump();
  ASSERT_TRUE(p->IsDragging());
  RECT before = WindowRect(main_.hwnd);
  // The main window (and the docked panel with it) moves by the cursor's movement.
  ::SendMessageW(p->GetHWND(), WM_MOUSEMOVE, 0, 0);  // no movement yet
  ::SetCursorPos(start.x + 30, start.y + 20);
  ::SendMessageW(p->GetHWND(), WM_MOUSEMOVE, 0, 0);
  RECT after = WindowRect(main_.hwnd);
  EXPECT_EQ(after.left - before.left, 30);
  EXPECT_EQ(after.top - before.top, 20);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  ::SendMessageW(p->GetHWND(), WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(p->IsDragging());
  ::SetCursorPos(start.x + 60, start.y + 40);
  ::SendMessageW(p->GetHWND(), WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(WindowRect(main_.hwnd).left, after.left);
  d::injectMouseButton(MouseButton::Left, false, Centre(p, L"lbl_empty_right"));
  Pump();

  // A press on a header button starts no drag.
  d::injectClick(MouseButton::Left, Centre(p, L"btn_close_left"));
  Pump();
  EXPECT_FALSE(p->IsDragging());
}

TEST_F(FloatWndTest, DoubleClickOnTheDockedHeaderMaximisesTheMainWindow) {
  auto* p = Make(false);
  ShowDocked(p);
  MsgRecorder rec({9216});
  namespace d = qev::win32::desktop;
  d::injectClick(MouseButton::Left, Centre(p, L"lbl_empty_right"));
  d::injectClick(MouseButton::Left, Centre(p, L"lbl_empty_right"));
  Pump();
  EXPECT_EQ(rec.Count(9216), 1);
  // On a button it is no maximise.
  AdvanceMs(5000);
  d::injectClick(MouseButton::Left, Centre(p, L"btn_close_left"));
  d::injectClick(MouseButton::Left, Centre(p, L"btn_close_left"));
  Pump();
  EXPECT_EQ(rec.Count(9216), 1);
}

TEST_F(FloatWndTest, PopOutButtonsActAsPushButtons) {
  struct Case {
    bool popOut;
    intptr_t value;
  };
  for (const Case& c : {Case{false, 1}, Case{true, 0}}) {
    SCOPED_TRACE(c.popOut ? "pop-out instance" : "docked instance");
    auto* p = Make(c.popOut);
    p->SetFloat(c.popOut, false);
    p->SetDualTitle(true, true);
    ::ShowWindow(p->GetHWND(), SW_SHOW);
    Pump();
    MsgRecorder rec({132247});
    qev::win32::desktop::injectClick(MouseButton::Left, Centre(p, L"btn_popup_left"));
    Pump();
    EXPECT_EQ(rec.Count(132247), 0) << "queued, not sent at once";
    AdvanceMs(20, 5);
    ASSERT_EQ(rec.Count(132247), 1);
    EXPECT_EQ(rec.got[0].payload, static_cast<void*>(p));
    EXPECT_EQ(rec.got[0].value, c.value);
    for (const wchar_t* b : {L"btn_popup_left", L"btn_popup"})
      EXPECT_FALSE(static_cast<DuiLib::COptionUI*>(Find(p, b))->IsSelected()) << Utf8(b);
    EXPECT_EQ(p->IsFloat(), c.popOut);
  }
}

TEST_F(FloatWndTest, HiddenMainWindowHidesPopOutButtonsThroughLaterTabSwitches) {
  auto* p = Make(false);
  ShowDocked(p);
  ::ShowWindow(main_.hwnd, SW_HIDE);
  qevUIMsgCenter::GetInstance().SendMsg(132183, nullptr, 0, false, 10);
  AdvanceMs(20, 5);
  EXPECT_FALSE(p->IsMainVisible());
  EXPECT_FALSE(Vis(p, L"btn_popup_left"));
  for (bool member : {false, true, false}) {
    p->SelectTab(member);
    EXPECT_FALSE(Vis(p, L"btn_popup_left"));
    EXPECT_FALSE(Vis(p, L"btn_popup"));
    EXPECT_TRUE(Vis(p, member ? L"btn_close_left" : L"btn_close"));
  }
  p->SetDualTitle(false, true);
  EXPECT_FALSE(Vis(p, L"btn_popup"));
  ::ShowWindow(main_.hwnd, SW_SHOW);
  qevUIMsgCenter::GetInstance().SendMsg(132183, nullptr, 0, false, 10);
  AdvanceMs(20, 5);
  EXPECT_TRUE(Vis(p, L"btn_popup"));
}

TEST_F(FloatWndTest, TooltipIsCreatedOnceShownBelowTheControlAndHiddenOnLeave) {
  auto* p = Make(false);
  ShowDocked(p);
  auto* btn = Find(p, L"btn_close_left");
  btn->SetToolTip(L"close it");
  DuiLib::TNotifyUI show;
  show.sType = L"customizetooltips";
  show.pSender = btn;
  p->GetPaintManager().SendNotify(show);
  Pump();
  qevCustomizeTooltip* tip = p->GetTooltip();
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(::IsWindowVisible(tip->GetHWND()));
  EXPECT_EQ(tip->Current().text, L"close it");
  EXPECT_EQ(tip->Current().textColor, static_cast<int32_t>(0xFF333333));
  RECT r = btn->GetPos();
  OffsetRectByWindow(p->GetHWND(), r);
  RECT t = WindowRect(tip->GetHWND());
  EXPECT_EQ(t.left, r.left - 90);
  EXPECT_EQ(t.top, r.bottom + 141);

  DuiLib::TNotifyUI hide;
  hide.sType = L"customizetooltips";
  p->GetPaintManager().SendNotify(hide);
  Pump();
  EXPECT_FALSE(::IsWindowVisible(tip->GetHWND()));
  p->GetPaintManager().SendNotify(show);
  Pump();
  EXPECT_EQ(p->GetTooltip(), tip);
  EXPECT_TRUE(::IsWindowVisible(tip->GetHWND()));
}

TEST_F(FloatWndTest, WithoutAMainWindowNothingIsPlaced) {
  auto* p = new TestPanel(nullptr, false);
  p->Create(main_.hwnd, L"orphan panel", WS_POPUP, 0);
  panels_.push_back(p);
  Pump();
  p->SetFloat(true, false);
  EXPECT_FALSE(p->IsFloat());
  EXPECT_EQ(Text(p->GetPaintManager(), L"lbl_title"), L"");
}

}  // namespace
