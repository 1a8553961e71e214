// The user's hand in the C host: confirms the leave dialog as a user clicks it. Only this side of
// the test is C++; the SDK is driven from C.
#include <windows.h>

extern "C" int qevtest_leave_dialog_visible(void) {
  HWND dialog = FindWindowW(nullptr, L"end_meeting");
  return dialog && IsWindowVisible(dialog);
}

// Clicks up the bottom row's right-aligned confirm button until the dialog goes.
extern "C" void qevtest_confirm_leave(void) {
  HWND dialog = FindWindowW(nullptr, L"end_meeting");
  if (!dialog) return;
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  RECT client{};
  GetClientRect(dialog, &client);
  for (int y = client.bottom - 12 - 16; y > 100 && IsWindowVisible(dialog); y -= 8) {
    const LPARAM at = MAKELPARAM(client.right - 16 - 40, y);
    SendMessageW(dialog, WM_MOUSEMOVE, 0, at);
    SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(dialog, WM_LBUTTONUP, 0, at);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}
