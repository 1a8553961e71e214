// Win32 stand-in: the notification area's icons (Shell_NotifyIconW) and popup menus
// (CreatePopupMenu, AppendMenuW, TrackPopupMenu, DestroyMenu).
//
// Headless: an icon is a record of the process (readable through win32/tray_test.h); the test API
// plays the shell's part and posts the icon's callback message to its window (wParam the icon's
// uID, lParam the mouse message) as a click on it would. A popup menu is shown by recording it;
// the user's choice is scripted by the test (none: the menu is dismissed).
//
// Threading: any thread; TrackPopupMenu sends its menu-loop messages to the owner window.
#pragma once

#include "win32/sysinfo.h"
#include "win32/user.h"

#pragma GCC visibility push(default)

#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIM_SETFOCUS 0x00000003
#define NIM_SETVERSION 0x00000004

#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_STATE 0x00000008
#define NIF_INFO 0x00000010
#define NIF_GUID 0x00000020
#define NIF_SHOWTIP 0x00000080

typedef struct _NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
} NOTIFYICONDATAW, *PNOTIFYICONDATAW;

// NIM_ADD: a new icon of (hWnd, uID) from the fields that uFlags names; FALSE when the window does
// not exist or already has an icon of that id. NIM_MODIFY: the named fields of an existing icon.
// NIM_DELETE: removes it. FALSE also for a null record, a cbSize too small for the fields up to
// szTip, or an icon that does not exist.
// NIM_SETFOCUS and NIM_SETVERSION: TRUE for an existing icon.
BOOL Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData);

#define MF_STRING 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_CHECKED 0x00000008L
#define MF_POPUP 0x00000010L
#define MF_SEPARATOR 0x00000800L

#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_VCENTERALIGN 0x0010L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L

// An empty popup menu; null only when the process runs out of handles.
HMENU CreatePopupMenu();
// Appends an item: a string (MF_STRING with uIDNewItem its command id and lpNewItem its text), a
// separator (MF_SEPARATOR) or a submenu (MF_POPUP, uIDNewItem the submenu's handle). FALSE with
// ERROR_INVALID_MENU_HANDLE for a handle that is not a live menu.
BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
int GetMenuItemCount(HMENU hMenu);  // -1 for a handle that is not a live menu
// Destroys the menu and its submenus; FALSE with ERROR_INVALID_MENU_HANDLE when not a live menu.
BOOL DestroyMenu(HMENU hMenu);
// Shows the menu at the screen point for the owner window (which must exist): sends it
// WM_ENTERMENULOOP (TRUE), WM_INITMENUPOPUP unless TPM_NONOTIFY, then WM_EXITMENULOOP (TRUE).
// The choice is the test's (tray_test.h): a command id of an enabled string item of the menu or
// of its submenus, else none. With TPM_RETURNCMD the chosen id is returned (0: none chosen) and
// nothing is sent; without it, WM_COMMAND (the id) is posted to the owner and the result is
// whether an item was chosen. 0 with ERROR_INVALID_MENU_HANDLE / ERROR_INVALID_WINDOW_HANDLE.
BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd, const RECT* prcRect);

#pragma GCC visibility pop
