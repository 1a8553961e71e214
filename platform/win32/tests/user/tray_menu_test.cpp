// Notification-area icons and popup menus: the icon's state as the shell keeps it, its clicks as
// callback messages, and menus whose choice the test scripts.
#include "recorder.h"

#include <gtest/gtest.h>
#include <win32/tray_test.h>

#include <cwchar>

namespace qev::win32::testing {
namespace {

class TrayTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    tray::reset();
  }
  void TearDown() override {
    tray::reset();
    UserTest::TearDown();
  }
  static NOTIFYICONDATAW Data(HWND hwnd, UINT id, UINT flags, const wchar_t* tip) {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = hwnd;
    d.uID = id;
    d.uFlags = flags;
    d.uCallbackMessage = 2524;
    d.hIcon = reinterpret_cast<HICON>(static_cast<UINT_PTR>(104));
    std::wcsncpy(d.szTip, tip, 127);
    return d;
  }
};

TEST_F(TrayTest, IconsAreAddedChangedAndRemovedByWindowAndId) {
  HWND w = Make();
  NOTIFYICONDATAW d = Data(w, 0, NIF_MESSAGE | NIF_ICON | NIF_TIP, L"Brisko");
  EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &d));  // one icon per window and id
  NOTIFYICONDATAW other = Data(w, 1, NIF_TIP, L"second");
  EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &other));
  auto icons = tray::icons();
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0].hwnd, w);
  EXPECT_EQ(icons[0].callbackMessage, 2524u);
  EXPECT_EQ(icons[0].tip, L"Brisko");
  EXPECT_EQ(icons[0].icon, d.hIcon);
  EXPECT_EQ(icons[1].callbackMessage, 0u);  // no NIF_MESSAGE: no callback

  // A modify changes only the fields it names.
  NOTIFYICONDATAW tip = Data(w, 0, NIF_TIP, L"renamed");
  tip.uCallbackMessage = 1;
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &tip));
  icons = tray::icons();
  EXPECT_EQ(icons[0].tip, L"renamed");
  EXPECT_EQ(icons[0].callbackMessage, 2524u);

  // A tip filling the whole array is cut to 127 characters.
  NOTIFYICONDATAW full = Data(w, 1, NIF_TIP, L"");
  std::wmemset(full.szTip, L'x', 128);
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &full));
  EXPECT_EQ(tray::icons()[1].tip, std::wstring(127, L'x'));

  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &d));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &d));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &d));
  ASSERT_EQ(tray::icons().size(), 1u);
  EXPECT_EQ(tray::icons()[0].id, 1u);

  NOTIFYICONDATAW none = Data(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x7ffff0)), 0, NIF_TIP, L"x");
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &none));  // no such window
  NOTIFYICONDATAW small = Data(w, 5, NIF_TIP, L"x");
  small.cbSize = 8;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &small));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, nullptr));
}

TEST_F(TrayTest, ClicksArriveAsTheIconsCallbackMessage) {
  HWND w = Make();
  NOTIFYICONDATAW d = Data(w, 7, NIF_MESSAGE | NIF_TIP, L"t");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
  Recorder::get().Take();
  EXPECT_TRUE(tray::click(w, 7, true));
  EXPECT_TRUE(tray::notify(w, 7, WM_LBUTTONDBLCLK));
  desktop::pumpPending();
  std::vector<std::pair<WPARAM, LPARAM>> got;
  for (const Seen& s : Recorder::get().Take())
    if (s.msg == 2524) got.push_back({s.wParam, s.lParam});
  EXPECT_EQ(got, (std::vector<std::pair<WPARAM, LPARAM>>{{7, WM_RBUTTONDOWN}, {7, WM_RBUTTONUP}, {7, WM_LBUTTONDBLCLK}}));
  EXPECT_FALSE(tray::notify(w, 8, WM_LBUTTONDOWN));  // no such icon
  NOTIFYICONDATAW quiet = Data(w, 8, NIF_TIP, L"q");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &quiet));
  EXPECT_FALSE(tray::notify(w, 8, WM_LBUTTONDOWN));  // no callback message
}

TEST_F(TrayTest, TrackPopupMenuReturnsTheScriptedChoiceOrNothing) {
  HWND w = Make();
  HMENU sub = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuW(sub, MF_STRING, 30, L"inner"));
  HMENU menu = CreatePopupMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 2525, L"Exit"));
  ASSERT_TRUE(AppendMenuW(menu, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenuW(menu, MF_STRING | MF_GRAYED, 40, L"off"));
  ASSERT_TRUE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"more"));
  EXPECT_EQ(GetMenuItemCount(menu), 4);
  Recorder::get().Take();

  const struct {
    UINT scripted;
    UINT returned;
  } rows[] = {{2525, 2525}, {30, 30}, {40, 0} /* grayed */, {99, 0} /* not in the menu */, {0, 0}};
  for (const auto& row : rows) {
    tray::chooseMenuCommand(row.scripted);
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 20, 0, w, nullptr), static_cast<BOOL>(row.returned))
        << row.scripted;
  }
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 20, 0, w, nullptr), 0);  // nothing scripted
  // The owner hears the menu loop, and no command with TPM_RETURNCMD.
  EXPECT_EQ(Recorder::get().TakeOnly({WM_ENTERMENULOOP, WM_INITMENUPOPUP, WM_EXITMENULOOP}).size(), 18u);
  desktop::pumpPending();
  EXPECT_TRUE(Recorder::get().TakeOnly({WM_COMMAND}).empty());

  // Without TPM_RETURNCMD the choice is posted as WM_COMMAND.
  tray::chooseMenuCommand(2525);
  EXPECT_EQ(TrackPopupMenu(menu, TPM_NONOTIFY, 1, 2, 0, w, nullptr), TRUE);
  desktop::pumpPending();
  std::vector<WPARAM> commands;
  for (const Seen& s : Recorder::get().Take())
    if (s.msg == WM_COMMAND) commands.push_back(s.wParam);
  EXPECT_EQ(commands, std::vector<WPARAM>{2525});

  auto shown = tray::shownMenus();
  ASSERT_EQ(shown.size(), 7u);
  EXPECT_EQ(shown[0].owner, w);
  EXPECT_EQ(shown[0].at.x, 10);
  EXPECT_EQ(shown[0].at.y, 20);
  ASSERT_EQ(shown[0].items.size(), 4u);
  EXPECT_EQ(shown[0].items[0].text, L"Exit");
  EXPECT_EQ(shown[0].items[0].id, 2525u);
  ASSERT_EQ(shown[0].items[3].submenu.size(), 1u);
  EXPECT_EQ(shown[0].items[3].submenu[0].text, L"inner");
  EXPECT_EQ(shown[6].chosen, 2525u);

  // Destroying the menu takes its submenu; dead handles fail.
  const size_t live = tray::liveMenus();
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_EQ(tray::liveMenus(), live - 2);
  EXPECT_FALSE(DestroyMenu(sub));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
  EXPECT_FALSE(AppendMenuW(menu, MF_STRING, 1, L"x"));
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, w, nullptr), 0);
  HMENU lone = CreatePopupMenu();
  EXPECT_EQ(TrackPopupMenu(lone, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr), 0);  // no owner
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  DestroyMenu(lone);
}

}  // namespace
}  // namespace qev::win32::testing
