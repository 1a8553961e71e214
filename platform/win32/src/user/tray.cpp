// Notification-area icons and popup menus of the headless shell (win32/tray.h).
#include "win32/tray_test.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>

namespace {

struct Menu {
  std::vector<qev::win32::tray::MenuItem> items;
  std::vector<HMENU> submenus;  // owned: destroyed with this menu
};

struct State {
  std::mutex mu;
  std::vector<qev::win32::tray::Icon> icons;
  std::map<UINT_PTR, Menu> menus;
  UINT_PTR nextMenu = 0x4d00;
  std::deque<UINT> choices;
  std::vector<qev::win32::tray::ShownMenu> shown;
};

State& state() {
  static auto* s = new State;  // outlives static destructors
  return *s;
}

UINT_PTR Key(HMENU menu) { return reinterpret_cast<UINT_PTR>(menu); }

std::vector<qev::win32::tray::Icon>::iterator FindIcon(State& s, HWND hwnd, UINT id) {
  return std::find_if(s.icons.begin(), s.icons.end(),
                      [&](const qev::win32::tray::Icon& i) { return i.hwnd == hwnd && i.id == id; });
}

void Apply(qev::win32::tray::Icon& icon, const NOTIFYICONDATAW& data) {
  icon.flags |= data.uFlags & (NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_STATE | NIF_INFO | NIF_GUID | NIF_SHOWTIP);
  if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
  if (data.uFlags & NIF_ICON) icon.icon = data.hIcon;
  if (data.uFlags & NIF_TIP) {
    const WCHAR* end = std::find(std::begin(data.szTip), std::end(data.szTip), L'\0');
    // The shell cuts a tip that fills the array to 127 characters.
    if (end == std::end(data.szTip)) --end;
    icon.tip.assign(std::begin(data.szTip), end);
  }
}

// The items with the submenus resolved (lock held).
std::vector<qev::win32::tray::MenuItem> Resolve(State& s, const Menu& menu, int depth = 0) {
  std::vector<qev::win32::tray::MenuItem> out = menu.items;
  if (depth > 8) return out;
  for (auto& item : out) {
    if (!(item.flags & MF_POPUP)) continue;
    auto it = s.menus.find(item.id);
    if (it != s.menus.end()) item.submenu = Resolve(s, it->second, depth + 1);
  }
  return out;
}

bool Choosable(const std::vector<qev::win32::tray::MenuItem>& items, UINT id) {
  for (const auto& item : items) {
    if (item.flags & MF_POPUP) {
      if (Choosable(item.submenu, id)) return true;
      continue;
    }
    if (item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)) continue;
    if (item.id == id) return true;
  }
  return false;
}

void Destroy(State& s, UINT_PTR key, int depth = 0) {
  auto it = s.menus.find(key);
  if (it == s.menus.end()) return;
  std::vector<HMENU> subs = std::move(it->second.submenus);
  s.menus.erase(it);
  if (depth > 8) return;
  for (HMENU sub : subs) Destroy(s, Key(sub), depth + 1);
}

}  // namespace

BOOL Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData) {
  if (!lpData || lpData->cbSize < offsetof(NOTIFYICONDATAW, szTip) + sizeof lpData->szTip) return FALSE;
  State& s = state();
  std::lock_guard lock(s.mu);
  auto it = FindIcon(s, lpData->hWnd, lpData->uID);
  switch (dwMessage) {
    case NIM_ADD: {
      if (it != s.icons.end() || !IsWindow(lpData->hWnd)) return FALSE;
      qev::win32::tray::Icon icon;
      icon.hwnd = lpData->hWnd;
      icon.id = lpData->uID;
      Apply(icon, *lpData);
      s.icons.push_back(std::move(icon));
      return TRUE;
    }
    case NIM_MODIFY:
      if (it == s.icons.end()) return FALSE;
      Apply(*it, *lpData);
      return TRUE;
    case NIM_DELETE:
      if (it == s.icons.end()) return FALSE;
      s.icons.erase(it);
      return TRUE;
    case NIM_SETFOCUS:
    case NIM_SETVERSION:
      return it != s.icons.end();
    default:
      return FALSE;
  }
}

HMENU CreatePopupMenu() {
  State& s = state();
  std::lock_guard lock(s.mu);
  const UINT_PTR key = s.nextMenu++;
  s.menus[key];
  return reinterpret_cast<HMENU>(key);
}

BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  State& s = state();
  std::lock_guard lock(s.mu);
  auto it = s.menus.find(Key(hMenu));
  if (it == s.menus.end()) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  qev::win32::tray::MenuItem item;
  item.flags = uFlags;
  item.id = uIDNewItem;
  if (!(uFlags & MF_SEPARATOR) && lpNewItem) item.text = lpNewItem;
  if (uFlags & MF_POPUP) {
    if (!s.menus.count(uIDNewItem)) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return FALSE;
    }
    it->second.submenus.push_back(reinterpret_cast<HMENU>(uIDNewItem));
  }
  it->second.items.push_back(std::move(item));
  return TRUE;
}

int GetMenuItemCount(HMENU hMenu) {
  State& s = state();
  std::lock_guard lock(s.mu);
  auto it = s.menus.find(Key(hMenu));
  if (it == s.menus.end()) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return -1;
  }
  return static_cast<int>(it->second.items.size());
}

BOOL DestroyMenu(HMENU hMenu) {
  State& s = state();
  std::lock_guard lock(s.mu);
  if (!s.menus.count(Key(hMenu))) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  Destroy(s, Key(hMenu));
  return TRUE;
}

BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, const RECT*) {
  State& s = state();
  qev::win32::tray::ShownMenu shown;
  {
    std::lock_guard lock(s.mu);
    auto it = s.menus.find(Key(hMenu));
    if (it == s.menus.end()) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return FALSE;
    }
    shown.items = Resolve(s, it->second);
  }
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  shown.owner = hWnd;
  shown.at = POINT{x, y};
  shown.flags = uFlags;
  SendMessageW(hWnd, WM_ENTERMENULOOP, TRUE, 0);
  if (!(uFlags & TPM_NONOTIFY)) SendMessageW(hWnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(hMenu), 0);
  UINT choice = 0;
  {
    std::lock_guard lock(s.mu);
    if (!s.choices.empty()) {
      choice = s.choices.front();
      s.choices.pop_front();
    }
    if (choice && !Choosable(shown.items, choice)) choice = 0;
    shown.chosen = choice;
    s.shown.push_back(shown);
  }
  SendMessageW(hWnd, WM_EXITMENULOOP, TRUE, 0);
  if (uFlags & TPM_RETURNCMD) return static_cast<BOOL>(choice);
  if (choice) PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(choice, 0), 0);
  return choice != 0;
}

namespace qev::win32::tray {

std::vector<Icon> icons() {
  std::lock_guard lock(state().mu);
  return state().icons;
}

bool notify(HWND hwnd, UINT id, UINT mouseMessage) {
  UINT callback = 0;
  {
    State& s = state();
    std::lock_guard lock(s.mu);
    auto it = FindIcon(s, hwnd, id);
    if (it == s.icons.end()) return false;
    callback = it->callbackMessage;
  }
  if (!callback) return false;
  return PostMessageW(hwnd, callback, id, static_cast<LPARAM>(mouseMessage)) != FALSE;
}

bool click(HWND hwnd, UINT id, bool right) {
  return notify(hwnd, id, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN) &&
         notify(hwnd, id, right ? WM_RBUTTONUP : WM_LBUTTONUP);
}

void chooseMenuCommand(UINT id) {
  std::lock_guard lock(state().mu);
  state().choices.push_back(id);
}

std::vector<ShownMenu> shownMenus() {
  std::lock_guard lock(state().mu);
  return state().shown;
}

std::size_t liveMenus() {
  std::lock_guard lock(state().mu);
  return state().menus.size();
}

void reset() {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.icons.clear();
  s.choices.clear();
  s.shown.clear();
}

}  // namespace qev::win32::tray
