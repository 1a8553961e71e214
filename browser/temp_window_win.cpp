#include "browser/temp_window_win.h"

#include "cef/cef_base.h"
#include "win32/process.h"

namespace client {

namespace {
const wchar_t kWndClass[] = L"Client_TempWindow";
TempWindowWin* g_temp_window = nullptr;
}  // namespace

TempWindowWin::TempWindowWin() {
  g_temp_window = this;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.lpszClassName = kWndClass;
  RegisterClassExW(&wc);  // a repeated registration fails and changes nothing
  hwnd_ = CreateWindowExW(0, kWndClass, nullptr, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 1, 1, nullptr,
                          nullptr, instance, nullptr);
  CHECK(hwnd_);
}

TempWindowWin::~TempWindowWin() {
  g_temp_window = nullptr;
  DestroyWindow(hwnd_);
}

HWND TempWindowWin::GetWindowHandle() { return g_temp_window->hwnd_; }

}  // namespace client
