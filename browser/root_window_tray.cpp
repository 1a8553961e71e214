// The notification-area icon of the window outside meetings: a left click brings the right
// window forward, the right click's menu leaves the meeting or ends the application.
#include "browser/root_window_win.h"
#include "helpers/log.h"
#include "qevsdk/qev_sdk.h"
#include "win32/locale.h"
#include "win32/process.h"

#include <cwchar>
#include <iterator>

namespace client {

namespace {

constexpr UINT kExitCommand = 2525;
constexpr int kTrayIconResource = 104;
constexpr LANGID kChinesePrc = 2052;

bool ChineseUi() { return GetUserDefaultUILanguage() == kChinesePrc; }

int IsInMeeting() { return InvokeNativeCmd("get_is_in_meeting", nullptr, true); }

}  // namespace

void RootWindowWin::AddTrayIcon() {
  LOGI << "Add tray Icon";
  tray_icon_ = NOTIFYICONDATAW{};
  tray_icon_.cbSize = sizeof tray_icon_;
  tray_icon_.hWnd = hwnd_;
  tray_icon_.uID = 0;
  tray_icon_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  tray_icon_.uCallbackMessage = kTrayIconMessage;
  tray_icon_.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kTrayIconResource));
  const wchar_t* tip = ChineseUi() ? L"布里斯科会议" : L"Brisko Meeting";
  std::wcsncpy(tray_icon_.szTip, tip, std::size(tray_icon_.szTip) - 1);
  Shell_NotifyIconW(NIM_ADD, &tray_icon_);
}

LRESULT RootWindowWin::OnTrayIcon(UINT, WPARAM, LPARAM lparam) {
  switch (static_cast<UINT>(lparam)) {
    case WM_LBUTTONDOWN:
      LOGI << "Mouse left button, try ShowHidedInOrOutMeetingWindowToTop()";
      ShowHidedInOrOutMeetingWindowToTop();
      break;
    case WM_RBUTTONDOWN: {
      POINT at{};
      GetCursorPos(&at);
      HMENU menu = CreatePopupMenu();
      AppendMenuW(menu, MF_STRING, kExitCommand, ChineseUi() ? L"关闭应用" : L"Exit");
      SetForegroundWindow(hwnd_);
      const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD, at.x, at.y, 0, hwnd_, nullptr));
      DestroyMenu(menu);
      // Lets the menu close when the user clicks elsewhere.
      PostMessageW(hwnd_, WM_NULL, 0, 0);
      if (chosen != kExitCommand) break;
      if (IsInMeeting() == 0) {
        LOGI << "it is in meeting, try InvokeNativeCmd(\"notify_show_meeting_widget\" and \"notify_leave_meeting\", nullptr)";
        InvokeNativeCmd("notify_show_meeting_widget", nullptr, true);
        InvokeNativeCmd("notify_leave_meeting", nullptr, true);
      } else {
        LOGI << "it's out side of meeting, try delete tray icon and exit";
        Shell_NotifyIconW(NIM_DELETE, &tray_icon_);
        H5ActionAppExit(JsCallRecord());
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

void RootWindowWin::ShowHidedInOrOutMeetingWindowToTop() {
  if (IsInMeeting() == 0) {
    LOGI << "now is in meeting, show meeting widget";
    InvokeNativeCmd("notify_show_meeting_widget", nullptr, true);
    return;
  }
  LOGI << "now is not in meeting, show meeting widget";
  if (!hwnd_) return;
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  visible_ = true;
  // Above the other windows without staying on top.
  SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(hwnd_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

}  // namespace client
