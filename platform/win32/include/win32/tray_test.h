// Test API of the notification-area icons and popup menus (win32/tray.h): read the icons, click
// them as the shell would, script the user's menu choices and read the menus that were shown.
// Production code never includes this header.
#pragma once

#include "win32/tray.h"

#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace qev::win32::tray {

struct Icon {
  HWND hwnd = nullptr;
  UINT id = 0;
  UINT flags = 0;            // the NIF_ bits given so far
  UINT callbackMessage = 0;  // 0 without NIF_MESSAGE
  HICON icon = nullptr;
  std::wstring tip;
};
// The icons in the order they were added.
std::vector<Icon> icons();
// The shell's notification for a mouse message (WM_LBUTTONDOWN, WM_RBUTTONUP, ...) over the icon:
// the callback message posted to its window with wParam the icon's id and lParam the mouse
// message. False when there is no such icon or it has no callback message.
bool notify(HWND hwnd, UINT id, UINT mouseMessage);
// A click: the button's down then up notification (WM_LBUTTONDOWN/UP or WM_RBUTTONDOWN/UP).
bool click(HWND hwnd, UINT id, bool right);

// The next TrackPopupMenu chooses this command id (each scripted choice serves one menu, in
// order); 0 scripts a dismissed menu. With nothing scripted a menu is dismissed.
void chooseMenuCommand(UINT id);
struct MenuItem {
  UINT flags = 0;
  UINT_PTR id = 0;
  std::wstring text;
  std::vector<MenuItem> submenu;
};
struct ShownMenu {
  HWND owner = nullptr;
  POINT at{};
  UINT flags = 0;
  std::vector<MenuItem> items;
  UINT chosen = 0;  // 0: dismissed
};
// The menus shown so far, in order.
std::vector<ShownMenu> shownMenus();
// Live menus (created and not destroyed).
std::size_t liveMenus();

// Forgets the icons, the scripted choices and the shown menus (live menus stay).
void reset();

}  // namespace qev::win32::tray

#pragma GCC visibility pop
