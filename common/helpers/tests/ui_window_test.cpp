// The drag-area test under the cursor and the taskbar button, on windows of the kit.
#include "helpers/ui.h"

#include <gtest/gtest.h>
#include <win32/user_test.h>

#include <memory>
#include <string>
#include <vector>

using namespace DuiLib;
namespace desktop = qev::win32::desktop;
namespace taskbar = qev::win32::taskbar;

namespace {

constexpr const wchar_t* kLayout = LR"(<Window size="400,100">
  <HorizontalLayout name="root">
    <Button name="Button" width="40"/>
    <CheckBox name="CheckBox" width="40"/>
    <Edit name="Edit" width="40"/>
    <RichEdit name="RichEdit" width="40"/>
    <Slider name="Slider" width="40" min="0" max="10" thumbsize="10,10"/>
    <Label name="Label" width="40"/>
    <Option name="Option" width="40"/>
    <Control name="Control" width="40"/>
  </HorizontalLayout>
</Window>)";

class Window : public WindowImplBase {
 public:
  std::vector<LPARAM> smallIcons;

 protected:
  CDuiString GetSkinFolder() override { return L""; }
  CDuiString GetSkinFile() override { return kLayout; }
  LPCTSTR GetWindowClassName() const override { return L"UiHelpersTestWnd"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_SETICON && wParam == ICON_SMALL) smallIcons.push_back(lParam);
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
  }
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::reset();
    taskbar::reset();
    ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
    wnd = std::make_unique<Window>();
    hwnd = wnd->Create(nullptr, L"helpers", WS_POPUP | WS_VISIBLE, 0, 0, 400, 100);
    ASSERT_NE(hwnd, nullptr);
    for (int i = 0; i < 100 && desktop::pumpPending() > 0; ++i) {
    }
    wnd->m_pm.UpdateLayout();
  }
  void TearDown() override {
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    taskbar::reset();
    ::CoUninitialize();
  }
  // Puts the cursor over the middle of the named control.
  void CursorOver(const wchar_t* name) {
    CControlUI* c = wnd->m_pm.FindControl(name);
    ASSERT_NE(c, nullptr) << name;
    RECT rc = c->GetPos();
    POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ::ClientToScreen(hwnd, &pt);
    desktop::injectMouseMove(pt);
  }

  std::unique_ptr<Window> wnd;
  HWND hwnd = nullptr;
};

TEST_F(WindowTest, DragAreaIsWhereNoInputControlIsUnderTheCursor) {
  const struct {
    const wchar_t* control;
    bool dragArea;
  } cases[] = {
      {L"Button", false}, {L"CheckBox", false}, {L"Edit", false},    {L"RichEdit", false},
      {L"Slider", false}, {L"Label", true},     {L"Option", true},   {L"Control", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.control, c.control + wcslen(c.control)));
    CursorOver(c.control);
    EXPECT_EQ(IsCursorOverControl(hwnd, &wnd->m_pm), c.dragArea);
  }
}

TEST_F(WindowTest, DragAreaOutsideAnyControlAndWithoutWindowOrManager) {
  CursorOver(L"Button");
  POINT outside{1000, 900};  // past the window: no control there
  desktop::injectMouseMove(outside);
  EXPECT_TRUE(IsCursorOverControl(hwnd, &wnd->m_pm));

  CursorOver(L"Label");
  EXPECT_FALSE(IsCursorOverControl(nullptr, &wnd->m_pm));
  EXPECT_FALSE(IsCursorOverControl(hwnd, nullptr));
  EXPECT_TRUE(IsPassiveControl(nullptr));
}

TEST_F(WindowTest, TaskbarButtonOnAndOff) {
  ASSERT_TRUE(SetTaskbarButtonVisible(hwnd, true));
  EXPECT_TRUE(taskbar::hasButton(hwnd));
  EXPECT_TRUE(::GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  HICON appIcon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(108));
  ASSERT_EQ(wnd->smallIcons.size(), 1u);
  EXPECT_EQ(wnd->smallIcons[0], reinterpret_cast<LPARAM>(appIcon));

  ASSERT_TRUE(SetTaskbarButtonVisible(hwnd, false));
  EXPECT_FALSE(taskbar::hasButton(hwnd));
  EXPECT_FALSE(::GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  EXPECT_EQ(wnd->smallIcons.size(), 1u);  // switching off leaves the icon
  EXPECT_EQ(taskbar::buttonCount(), 0u);
}

TEST_F(WindowTest, TaskbarFailsOnlyWhenTheListCannotBeCreated) {
  taskbar::failCreate(true);
  EXPECT_FALSE(SetTaskbarButtonVisible(hwnd, true));
  EXPECT_FALSE(taskbar::hasButton(hwnd));
  EXPECT_FALSE(::GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  EXPECT_TRUE(wnd->smallIcons.empty());

  taskbar::failCreate(false);
  EXPECT_TRUE(SetTaskbarButtonVisible(hwnd, true));
  EXPECT_TRUE(taskbar::hasButton(hwnd));
}

}  // namespace
