// Window bases: DPI scale, centring by mode, default keys, queued notifications, class
// registration, the light base and a layout that cannot be loaded.
#include "qevtestbed/frame_testbed.h"

#include <UIlib.h>
#include <gtest/gtest.h>

using namespace frametest;
using DuiLib::TNotifyUI;

namespace {

constexpr const wchar_t* kLayout = LR"(<Window size="300,200">
  <HorizontalLayout name="root">
    <Button name="a" width="100"/>
    <Button name="b" width="100"/>
  </HorizontalLayout>
</Window>)";

class ProbeWnd : public qevBaseWndImpl {
 public:
  explicit ProbeWnd(std::wstring xml = kLayout, std::wstring cls = L"", UINT style = kClassStyle)
      : xml_(std::move(xml)), cls_(std::move(cls)), style_(style) {}
  std::vector<std::wstring> handled;
  std::vector<WPARAM> closes;
  bool insideClick = false;
  bool notifiedInsideClick = false;

 protected:
  DuiLib::CDuiString GetSkinFile() override { return xml_.c_str(); }
  LPCTSTR GetWindowClassName() const override { return cls_.empty() ? qevBaseWndImpl::GetWindowClassName() : cls_.c_str(); }
  UINT GetClassStyle() const override { return style_; }
  void HandleNotify(TNotifyUI& msg) override {
    if (insideClick) notifiedInsideClick = true;
    handled.push_back(std::wstring(msg.sType.GetData()) + L":" + msg.pSender->GetName().GetData());
  }
  LRESULT HandleMessage(UINT m, WPARAM w, LPARAM l) override {
    if (m == WM_CLOSE) closes.push_back(w);
    return qevBaseWndImpl::HandleMessage(m, w, l);
  }

 private:
  std::wstring xml_, cls_;
  UINT style_;
};

class BaseWndTest : public FrameTest {
 protected:
  void TearDown() override {
    for (auto* w : windows_) DestroyAndDelete(w);
    FrameTest::TearDown();
  }
  template <typename W>
  static void DestroyAndDelete(W* w) {
    if (w->GetHWND() && ::IsWindow(w->GetHWND())) ::DestroyWindow(w->GetHWND());
    delete w;
  }
  ProbeWnd* Make(std::wstring xml = kLayout, std::wstring cls = L"", UINT style = qevBaseWndImpl::kClassStyle) {
    auto* w = new ProbeWnd(std::move(xml), std::move(cls), style);
    windows_.push_back(w);
    return w;
  }
  std::vector<ProbeWnd*> windows_;
};

TEST(DpiScaleTest, DpiMapsToTheNearestScaleRoundingDownOnMidPoints) {
  const struct {
    UINT dpi;
    double scale;
  } cases[] = {{96, 1}, {108, 1}, {109, 1.25}, {120, 1.25}, {132, 1.25}, {133, 1.5}, {144, 1.5},
               {168, 1.75}, {192, 2}, {240, 2}, {241, 3}, {480, 3}};
  for (auto& c : cases) EXPECT_DOUBLE_EQ(qev::frame::DpiToScale(c.dpi), c.scale) << c.dpi;
}

TEST_F(BaseWndTest, ScaleIsReadOnceFromTheMonitorNearestTheDesktop) {
  SetDpi(120);
  EXPECT_DOUBLE_EQ(GetDpiScale(), 1.25);
  EXPECT_EQ(qev::frame::Scaled(32), 40);
  SetDpi(144);
  EXPECT_DOUBLE_EQ(GetDpiScale(), 1.5);  // kept for the life of the process (here: until the test bed resets it)
  auto m = desktop::defaultMonitors();
  m[0].dpi = 192;
  desktop::setMonitors(m);
  EXPECT_DOUBLE_EQ(GetDpiScale(), 1.5);
  EXPECT_EQ(qev::frame::Scaled(120), 180);
}

// Two monitors side by side: primary 1920x1080 (work area 1920x1040), secondary 1280x1024 at x 1920.
std::vector<desktop::Monitor> TwoMonitors() {
  auto m = desktop::defaultMonitors();
  desktop::Monitor second;
  second.rcMonitor = {1920, 0, 3200, 1024};
  second.rcWork = {1920, 0, 3200, 984};
  m.push_back(second);
  return m;
}

TEST_F(BaseWndTest, CentresByModeOnTheMonitorUnderTheCursorTheReferenceOrTheSecondary) {
  desktop::setMonitors(TwoMonitors());
  auto* refWnd = Make();
  HWND ref = refWnd->Create(nullptr, L"ref", WS_POPUP, 0, 100, 100, 400, 300);
  ::MoveWindow(ref, 100, 100, 400, 300, FALSE);
  struct Case {
    const char* name;
    int mode;
    POINT cursor;
    RECT expected;
  } cases[] = {
      {"mode 0, cursor on primary", 0, {10, 10}, {(1920 - 200) / 2, (1040 - 100) / 2, (1920 - 200) / 2 + 200, (1040 - 100) / 2 + 100}},
      {"mode 0, cursor on secondary", 0, {2000, 10}, {1920 + (1280 - 200) / 2, (984 - 100) / 2, 1920 + (1280 - 200) / 2 + 200, (984 - 100) / 2 + 100}},
      {"mode 1, reference window", 1, {2000, 10}, {100 + 100, 100 + 100, 300 + 100, 200 + 100}},
      {"mode 2, secondary monitor", 2, {10, 10}, {1920 + 540, 462, 1920 + 740, 562}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::SetCursorPos(c.cursor.x, c.cursor.y);
    auto* w = Make();
    w->SetCenterMode(c.mode, ref);
    w->CenterWindowSize(200, 100);
    ASSERT_NE(w->Create(nullptr, L"probe", WS_POPUP, 0), nullptr);
    RECT rc = WindowRect(w->GetHWND());
    EXPECT_EQ(rc.left, c.expected.left);
    EXPECT_EQ(rc.top, c.expected.top);
    EXPECT_EQ(rc.right, c.expected.right);
    EXPECT_EQ(rc.bottom, c.expected.bottom);
  }
}

TEST_F(BaseWndTest, MinusOneKeepsTheLayoutSizeAndAnExistingWindowIsCentredAtOnce) {
  ::SetCursorPos(10, 10);
  auto* w = Make();
  w->CenterWindowSize(-1, -1);
  ASSERT_NE(w->Create(nullptr, L"probe", WS_POPUP, 0), nullptr);
  RECT rc = WindowRect(w->GetHWND());
  EXPECT_EQ(rc.right - rc.left, 300);
  EXPECT_EQ(rc.bottom - rc.top, 200);
  EXPECT_EQ(rc.left, (1920 - 300) / 2);
  EXPECT_EQ(rc.top, (1040 - 200) / 2);
  w->CenterWindowSize(100, 50);
  rc = WindowRect(w->GetHWND());
  EXPECT_EQ(rc.left, (1920 - 100) / 2);
  EXPECT_EQ(rc.bottom - rc.top, 50);
}

TEST_F(BaseWndTest, EscapePostsCloseWithCodeOne) {
  auto* w = Make();
  ASSERT_NE(w->Create(nullptr, L"probe", WS_POPUP | WS_VISIBLE, 0), nullptr);
  ::SetFocus(w->GetHWND());
  ::SendMessageW(w->GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_TRUE(w->closes.empty());  // posted, not sent
  Pump();
  ASSERT_EQ(w->closes.size(), 1u);
  EXPECT_EQ(w->closes[0], 1u);
  EXPECT_FALSE(::IsWindow(w->GetHWND()));
}

TEST_F(BaseWndTest, TwoQuickClicksReachHandleNotifyInTwoPostedMessagesInOrder) {
  auto* w = Make();
  ASSERT_NE(w->Create(nullptr, L"probe", WS_POPUP | WS_VISIBLE, 0, 0, 0, 300, 200), nullptr);
  Pump();
  w->m_pm.UpdateLayout();
  auto* a = w->m_pm.FindControl(L"a");
  auto* b = w->m_pm.FindControl(L"b");
  w->handled.clear();
  w->insideClick = true;
  w->m_pm.SendNotify(a, L"click");
  w->m_pm.SendNotify(b, L"click");
  w->insideClick = false;
  EXPECT_FALSE(w->notifiedInsideClick);
  EXPECT_EQ(w->GetQueuedNotifyCount(), 2u);
  MSG msg{};
  ASSERT_TRUE(::PeekMessageW(&msg, w->GetHWND(), DuiLib::CNotifyWnd::kWakeUp, DuiLib::CNotifyWnd::kWakeUp, PM_REMOVE));
  ::DispatchMessageW(&msg);
  EXPECT_EQ(w->handled, (std::vector<std::wstring>{L"click:a"}));
  ASSERT_TRUE(::PeekMessageW(&msg, w->GetHWND(), DuiLib::CNotifyWnd::kWakeUp, DuiLib::CNotifyWnd::kWakeUp, PM_REMOVE));
  ::DispatchMessageW(&msg);
  EXPECT_EQ(w->handled, (std::vector<std::wstring>{L"click:a", L"click:b"}));
}

TEST_F(BaseWndTest, HalvoraUIIsRegisteredOnceWithTheFirstClassStyleOwnNamesRegisterTheirOwn) {
  // Another test may have registered "HalvoraUI" already; its style is the first window's.
  WNDCLASSEXW before{};
  before.cbSize = sizeof(before);
  bool existed = ::GetClassInfoExW(DuiLib::CPaintManagerUI::GetInstance(), L"HalvoraUI", &before);
  auto* first = Make();
  ASSERT_NE(first->Create(nullptr, L"first", WS_POPUP, 0), nullptr);
  UINT firstStyle = UINT(::GetClassLongPtrW(first->GetHWND(), GCL_STYLE));
  EXPECT_EQ(firstStyle, existed ? before.style : qevBaseWndImpl::kClassStyle);
  auto* second = Make(kLayout, L"", CS_HREDRAW);
  ASSERT_NE(second->Create(nullptr, L"second", WS_POPUP, 0), nullptr);
  EXPECT_EQ(UINT(::GetClassLongPtrW(second->GetHWND(), GCL_STYLE)), firstStyle);
  auto* own = Make(kLayout, L"qevOwnClassProbe", CS_HREDRAW);
  ASSERT_NE(own->Create(nullptr, L"own", WS_POPUP, 0), nullptr);
  EXPECT_EQ(UINT(::GetClassLongPtrW(own->GetHWND(), GCL_STYLE)), UINT(CS_HREDRAW));
  wchar_t name[64] = {};
  ::GetClassNameW(own->GetHWND(), name, 64);
  EXPECT_STREQ(name, L"qevOwnClassProbe");
}

TEST_F(BaseWndTest, AMissingLayoutGivesNoWindowABoxNamingTheClassAndTheProcessGoesOn) {
  auto* w = Make(L"./skin/layout/no_such_layout.xml", L"qevMissingLayoutProbe");
  EXPECT_EQ(w->Create(nullptr, L"missing", WS_POPUP, 0), nullptr);
  auto boxes = desktop::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"Duilib");
  EXPECT_NE(boxes[0].text.find(L"qevMissingLayoutProbe"), std::wstring::npos);
  EXPECT_TRUE(log_.Has("qevMissingLayoutProbe", qevlog::error));
  // A broken layout as well.
  auto* broken = Make(L"<Window><HorizontalLayout></Window>", L"qevBrokenLayoutProbe");
  EXPECT_EQ(broken->Create(nullptr, L"broken", WS_POPUP, 0), nullptr);
  EXPECT_EQ(desktop::messageBoxes().size(), 2u);
}

class LightWnd : public qevBaseWnd {
 public:
  std::vector<std::wstring> handled;
  void HandleNotify(TNotifyUI& msg) override { handled.push_back(msg.sType.GetData()); }
};

TEST_F(BaseWndTest, LightBaseHasItsOwnPaintManagerAndQueuesNotifications) {
  LightWnd a, b;
  EXPECT_NE(&a.GetPaintManager(), &b.GetPaintManager());
  ASSERT_NE(a.Create(nullptr, L"light", WS_POPUP, 0, 0, 0, 100, 100), nullptr);
  wchar_t name[64] = {};
  ::GetClassNameW(a.GetHWND(), name, 64);
  EXPECT_STREQ(name, L"HalvoraUI");
  a.GetPaintManager().Init(a.GetHWND());
  auto* root = new DuiLib::CButtonUI;
  root->SetName(L"x");
  a.GetPaintManager().AttachDialog(root);
  a.GetPaintManager().AddNotifier(&a);
  a.GetPaintManager().SendNotify(root, L"click");
  a.GetPaintManager().SendNotify(root, L"selectchanged");
  EXPECT_TRUE(a.handled.empty());
  EXPECT_EQ(a.GetQueuedNotifyCount(), 2u);
  Pump();
  EXPECT_EQ(a.handled, (std::vector<std::wstring>{L"click", L"selectchanged"}));
  ::DestroyWindow(a.GetHWND());
}

}  // namespace
