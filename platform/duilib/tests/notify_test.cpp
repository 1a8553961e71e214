// Notifications: the custom tooltip points, the queued notify window and queued notifications
// whose sender went away, driven by window messages through the Win32 stand-in.
#include "test_window.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using duitest::SenderName;
using duitest::TestWindow;
namespace desktop = qev::win32::desktop;

namespace {

// Sees notifications synchronously, as the paint manager raises them.
class FilteredSyncLog : public INotifyUI {
 public:
  void Notify(TNotifyUI& msg) override {
    if (only.empty() || msg.sType == only.c_str()) log.push_back(std::wstring(msg.sType.GetData()) + L":" + SenderName(msg));
  }
  std::wstring only;
  std::vector<std::wstring> log;
};

constexpr const wchar_t* kTipsLayout = LR"(<Window size="300,100">
  <HorizontalLayout name="root">
    <Button name="a" width="100" tooltip="tip a" customizetips="true"/>
    <Button name="b" width="100" tooltip="tip b" customizetips="true"/>
    <Button name="c" width="50" tooltip="tip c"/>
    <Button name="e" width="50" customizetips="true"/>
  </HorizontalLayout>
</Window>)";

class TooltipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::reset();
    wnd = std::make_unique<TestWindow>(kTipsLayout);
    hwnd = wnd->Create(nullptr, L"tips", WS_POPUP | WS_VISIBLE, 0, 0, 0, 300, 100);
    ASSERT_NE(hwnd, nullptr);
    duitest::Pump();
    wnd->m_pm.UpdateLayout();
    sync.only = L"customizetooltips";
    wnd->m_pm.AddNotifier(&sync);
  }
  void TearDown() override {
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
  }
  void Move(int x, int y) { ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); }
  void Hover(int x, int y) { ::SendMessageW(hwnd, WM_MOUSEHOVER, 0, MAKELPARAM(x, y)); }
  void Leave() { ::SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0); }

  std::unique_ptr<TestWindow> wnd;
  HWND hwnd = nullptr;
  FilteredSyncLog sync;
};

enum Step { kMoveA, kMoveB, kMoveC, kMoveE, kHoverA, kHoverB, kHoverC, kHoverE, kLeave, kClose };

struct TipCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::wstring> expected;
};

class TooltipTableTest : public TooltipTest, public ::testing::WithParamInterface<TipCase> {};

TEST_P(TooltipTableTest, RaisesOpenAndCloseAtTheKitsPoints) {
  for (Step s : GetParam().steps) {
    switch (s) {
      case kMoveA: Move(50, 8); break;
      case kMoveB: Move(150, 8); break;
      case kMoveC: Move(225, 8); break;
      case kMoveE: Move(275, 8); break;
      case kHoverA: Hover(50, 8); break;
      case kHoverB: Hover(150, 8); break;
      case kHoverC: Hover(225, 8); break;
      case kHoverE: Hover(275, 8); break;
      case kLeave: Leave(); break;
      case kClose: ::SendMessageW(hwnd, WM_CLOSE, 0, 0); break;
    }
  }
  EXPECT_EQ(sync.log, GetParam().expected);
}

const std::wstring kOpenA = L"customizetooltips:a", kOpenB = L"customizetooltips:b", kCloseTip = L"customizetooltips:<null>";

INSTANTIATE_TEST_SUITE_P(
    Points, TooltipTableTest,
    ::testing::Values(
        TipCase{"HoverMarked", {kMoveA, kHoverA}, {kOpenA}},
        TipCase{"MarkedToMarked", {kMoveA, kHoverA, kMoveB, kHoverB}, {kOpenA, kCloseTip, kOpenB}},
        TipCase{"EmptyTipRaisesNothing", {kMoveE, kHoverE}, {}},
        TipCase{"UnmarkedThenLeaveClosesOnce", {kMoveC, kHoverC, kLeave}, {kCloseTip}},
        TipCase{"LeaveWindowWhileShown", {kMoveA, kHoverA, kLeave, kLeave}, {kOpenA, kCloseTip}},
        TipCase{"CloseWindowWhileShownClosesExactlyOnce", {kMoveA, kHoverA, kClose}, {kOpenA, kCloseTip}},
        TipCase{"CloseWithNothingShown", {kMoveA, kClose}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TooltipTest, UnmarkedHoverUsesTheSystemTooltip) {
  Move(225, 8);
  Hover(225, 8);
  EXPECT_TRUE(wnd->m_pm.IsToolTipShown());
  EXPECT_EQ(wnd->m_pm.GetToolTipText(), L"tip c");
  EXPECT_TRUE(sync.log.empty());
}

TEST_F(TooltipTest, RemovingTheShownMarkedControlClosesBeforeItIsGone) {
  Move(50, 8);
  Hover(50, 8);
  auto* root = static_cast<CContainerUI*>(wnd->Find(L"root"));
  CControlUI* a = wnd->Find(L"a");
  bool aliveAtClose = false;
  struct Probe : INotifyUI {
    CControlUI* a;
    bool* alive;
    void Notify(TNotifyUI& m) override {
      if (m.sType == L"customizetooltips" && !m.pSender) *alive = CControlUI::IsAlive(a, a->GetSerial());
    }
  } probe;
  probe.a = a;
  probe.alive = &aliveAtClose;
  wnd->m_pm.AddNotifier(&probe);
  root->Remove(a);
  wnd->m_pm.RemoveNotifier(&probe);
  EXPECT_EQ(sync.log, (std::vector<std::wstring>{kOpenA, kCloseTip}));
  EXPECT_TRUE(aliveAtClose);
  // Removing an unmarked control raises nothing.
  root->Remove(wnd->Find(L"c"));
  EXPECT_EQ(sync.log.size(), 2u);
}

TEST_F(TooltipTest, MarkedOnlyByTheExactValueTrue) {
  auto* b = wnd->Find(L"b");
  b->SetAttribute(L"customizetips", L"True");
  EXPECT_FALSE(b->IsCustomizeTips());
  b->SetAttribute(L"customizetips", L"true");
  EXPECT_TRUE(b->IsCustomizeTips());
}

TEST_F(TooltipTest, InjectedMouseHoversOnTheProjectClock) {
  qev::win32::clock::ManualScope manual;
  desktop::injectMouseMove(POINT{50, 8});
  duitest::Pump();
  qev::win32::clock::advanceMs(1000);
  duitest::Pump();
  desktop::injectMouseMove(POINT{150, 8});
  duitest::Pump();
  EXPECT_EQ(sync.log, (std::vector<std::wstring>{kOpenA, kCloseTip}));
}

// ---- the notify window's queue ----

constexpr const wchar_t* kOptionsLayout = LR"(<Window size="200,100">
  <HorizontalLayout name="root">
    <Option name="o1" width="100" group="g" selected="true"/>
    <Option name="o2" width="100" group="g"/>
  </HorizontalLayout>
</Window>)";

TEST(NotifyWndTest, NotificationsOfOneClickArriveInOrderOnePerWakeUpAfterTheClick) {
  desktop::reset();
  TestWindow w(kOptionsLayout);
  HWND h = w.Create(nullptr, L"opts", WS_POPUP | WS_VISIBLE, 0, 0, 0, 200, 100);
  ASSERT_NE(h, nullptr);
  duitest::Pump();
  w.m_pm.UpdateLayout();
  w.handled.clear();

  ::SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 8));
  ::SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(150, 8));
  EXPECT_TRUE(w.handled.empty());  // nothing is handled inside the click
  EXPECT_EQ(w.GetQueuedNotifyCount(), 3u);

  // o1, deselected by its group, raises nothing.
  const std::vector<std::wstring> expected = {L"setfocus:o2", L"click:o2", L"selectchanged:o2"};
  MSG msg{};
  size_t wakeUps = 0;
  while (::PeekMessageW(&msg, h, CNotifyWnd::kWakeUp, CNotifyWnd::kWakeUp, PM_REMOVE)) {
    if (msg.wParam != CNotifyWnd::kWakeUp) continue;
    ++wakeUps;
    ::DispatchMessageW(&msg);
    EXPECT_EQ(w.handled.size(), wakeUps);
  }
  EXPECT_EQ(wakeUps, 3u);
  EXPECT_EQ(w.handled, expected);
  EXPECT_EQ(::SendMessageW(h, CNotifyWnd::kWakeUp, CNotifyWnd::kWakeUp, CNotifyWnd::kWakeUp), 0);  // empty queue
  ::DestroyWindow(h);
}

class PlainNotifyWnd : public CNotifyWnd {
 public:
  std::vector<std::wstring> handled;
  std::wstring refuse;
  void HandleNotify(TNotifyUI& msg) override { handled.push_back(msg.sType.GetData()); }
  bool FilterNotify(CDuiString type) override { return type != refuse.c_str(); }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"PlainNotifyWnd"; }
};

TEST(NotifyWndTest, FilteredTypesAreNeverPostedAndOtherParametersPassThrough) {
  PlainNotifyWnd w;
  HWND h = w.Create(nullptr, L"plain", WS_POPUP, 0, 0, 0, 10, 10);
  ASSERT_NE(h, nullptr);
  w.refuse = L"click";
  TNotifyUI click;
  click.sType = L"click";
  w.Notify(click);
  MSG msg{};
  EXPECT_FALSE(::PeekMessageW(&msg, h, CNotifyWnd::kWakeUp, CNotifyWnd::kWakeUp, PM_NOREMOVE));
  EXPECT_EQ(w.GetQueuedNotifyCount(), 0u);

  TNotifyUI other;
  other.sType = L"return";
  w.Notify(other);
  EXPECT_EQ(w.GetQueuedNotifyCount(), 1u);
  ::SendMessageW(h, CNotifyWnd::kWakeUp, 0, 0);  // the paint manager's form: not a wake-up
  EXPECT_EQ(w.GetQueuedNotifyCount(), 1u);
  EXPECT_TRUE(w.handled.empty());
  duitest::Pump();
  EXPECT_EQ(w.handled, (std::vector<std::wstring>{L"return"}));
  ::DestroyWindow(h);
}

TEST(NotifyWndTest, QueuedNotificationsNeverReachAControlThatWasReaped) {
  desktop::reset();
  TestWindow w(kOptionsLayout);
  HWND h = w.Create(nullptr, L"opts", WS_POPUP | WS_VISIBLE, 0, 0, 0, 200, 100);
  ASSERT_NE(h, nullptr);
  duitest::Pump();
  w.handled.clear();
  auto* root = static_cast<CContainerUI*>(w.Find(L"root"));
  CControlUI* o2 = w.Find(L"o2");
  // One copy in the window's queue and one in the manager's own queue.
  w.m_pm.SendNotify(o2, L"custom", 0, 0, /*bAsync=*/false);
  w.m_pm.SendNotify(o2, L"later", 0, 0, /*bAsync=*/true);
  EXPECT_EQ(w.GetQueuedNotifyCount(), 1u);
  root->Remove(o2);  // reaped now, deleted on the next deferred-work message
  duitest::Pump();
  EXPECT_TRUE(w.handled.empty());
  ::DestroyWindow(h);
}

// ---- timers ----

class TimerProbe : public CControlUI {
 public:
  std::vector<UINT_PTR> ticks;
  void DoEvent(TEventUI& e) override {
    if (e.Type == UIEVENT_TIMER) ticks.push_back(e.wParam);
    else CControlUI::DoEvent(e);
  }
};

TEST(ControlTimerTest, ControlTimersArriveAsTimerEventsOnTheManualClock) {
  qev::win32::clock::ManualScope manual;
  TestWindow w(L"<Window size=\"50,50\"><VerticalLayout name=\"root\"/></Window>");
  HWND h = w.Create(nullptr, L"timers", WS_POPUP, 0, 0, 0, 50, 50);
  ASSERT_NE(h, nullptr);
  auto* probe = new TimerProbe();
  static_cast<CContainerUI*>(w.Find(L"root"))->Add(probe);
  ASSERT_TRUE(w.m_pm.SetTimer(probe, 7, 100));
  EXPECT_FALSE(w.m_pm.SetTimer(probe, 7, 100));  // already running
  for (int i = 0; i < 3; ++i) {
    qev::win32::clock::advanceMs(100);
    duitest::Pump();
  }
  EXPECT_EQ(probe->ticks, (std::vector<UINT_PTR>{7, 7, 7}));
  EXPECT_TRUE(w.m_pm.KillTimer(probe, 7));
  qev::win32::clock::advanceMs(500);
  duitest::Pump();
  EXPECT_EQ(probe->ticks.size(), 3u);
  ::DestroyWindow(h);
}

TEST(WindowTest, EscapeClosesWithCodeOne) {
  desktop::reset();
  TestWindow w(L"<Window size=\"50,50\"><VerticalLayout/></Window>");
  HWND h = w.Create(nullptr, L"esc", WS_POPUP | WS_VISIBLE, 0, 0, 0, 50, 50);
  ASSERT_NE(h, nullptr);
  ::SendMessageW(h, WM_KEYDOWN, VK_ESCAPE, 0);
  MSG msg{};
  ASSERT_TRUE(::PeekMessageW(&msg, h, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  duitest::Pump();
  EXPECT_FALSE(::IsWindow(h));
}

TEST(WindowTest, ShowModalAnswersTheCloseCode) {
  desktop::reset();
  TestWindow w(L"<Window size=\"50,50\"><VerticalLayout/></Window>");
  HWND h = w.Create(nullptr, L"modal", WS_POPUP, 0, 0, 0, 50, 50);
  ASSERT_NE(h, nullptr);
  w.Close(7);
  EXPECT_EQ(w.ShowModal(), 7u);
  EXPECT_FALSE(::IsWindow(h));
}

TEST(WindowTest, HitTestCaptionSizeBoxAndCorners) {
  desktop::reset();
  TestWindow w(LR"(<Window size="200,200" caption="0,0,0,40" sizebox="4,4,4,4">
    <VerticalLayout><HorizontalLayout height="40"><Label name="cap" width="100"/><Button name="btn"/></HorizontalLayout></VerticalLayout></Window>)");
  HWND h = w.Create(nullptr, L"hit", WS_POPUP | WS_VISIBLE, 0, 0, 0, 200, 200);
  ASSERT_NE(h, nullptr);
  w.m_pm.UpdateLayout();
  struct HitCase {
    int x, y;
    LRESULT expected;
  };
  for (HitCase c : {HitCase{1, 100, HTLEFT}, HitCase{198, 100, HTRIGHT}, HitCase{100, 1, HTTOP},
                    HitCase{10, 1, HTTOPLEFT}, HitCase{1, 20, HTTOPLEFT}, HitCase{190, 198, HTBOTTOMRIGHT},
                    HitCase{50, 20, HTCAPTION}, HitCase{150, 8, HTCLIENT}, HitCase{100, 100, HTCLIENT}}) {
    EXPECT_EQ(::SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), c.expected) << c.x << "," << c.y;
  }
  ::DestroyWindow(h);
}

}  // namespace
