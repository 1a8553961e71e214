// Window helpers of the browser-process windows.
//
// Threading: on the thread that owns the window.
#pragma once

#include "win32/user.h"

namespace client {

// Fatal (the runtime's check) when the window cannot take it.
void SetUserDataPtr(HWND hWnd, void* ptr);

template <typename T>
T GetUserDataPtr(HWND hWnd) {
  return reinterpret_cast<T>(GetWindowLongPtr(hWnd, GWLP_USERDATA));
}

// Installs wndProc and returns the procedure it replaced (fatal when the window has none).
WNDPROC SetWndProcPtr(HWND hWnd, WNDPROC wndProc);

// The screen's DPI / 96, computed once.
float GetDeviceScaleFactor();

// value x scale, rounded down.
int LogicalToDevice(int value, float device_scale_factor);

}  // namespace client
