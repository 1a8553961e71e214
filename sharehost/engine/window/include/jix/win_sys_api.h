// The Windows release and the system functions that later releases added, looked up at run time
// so that the capture host still loads where they are missing. Callers test an entry before they
// call it.
#pragma once

#include <windows.h>

#include <cstdint>

namespace jix {

enum WindowsVersion : int {
  WIN_UNKNOWN = 0,
  WIN_NT4 = 1,
  WIN_95 = 2,
  WIN_98 = 3,
  WIN_ME = 4,
  WIN_2000 = 5,
  WIN_XP = 6,
  WIN_SERVER_2003 = 7,
  WIN_VISTA = 8,
  WIN_7 = 9,
  WIN_8 = 10,
  WIN_8_1 = 11,
  WIN_10 = 12,
  WIN_11 = 13,
};

// The running release, cached once recognised; 0 (not cached) when it can't be read or is unknown.
WindowsVersion getWindowsVersion();
// Windows NT 6.minor (any service pack) or later.
bool isWindowsVersionOrGreater(uint16_t minor);
// Desktop composition is on (always on Windows 8 and later).
bool isAeroEnabled();

// The late-bound entries, null until initWinSysApi found them.
struct WinSysApi {
  HMODULE shcore = nullptr;
  HMODULE user32 = nullptr;
  HMODULE dwmapi = nullptr;
  HMODULE shell32 = nullptr;
  HMODULE kernel32 = nullptr;

  HRESULT(WINAPI* GetProcessDpiAwareness)(HANDLE, PROCESS_DPI_AWARENESS*) = nullptr;
  HRESULT(WINAPI* GetDpiForMonitor)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*) = nullptr;
  UINT(WINAPI* GetDpiForSystem)() = nullptr;
  UINT(WINAPI* GetDpiForWindow)(HWND) = nullptr;
  UINT(WINAPI* GetSystemDpiForProcess)(HANDLE) = nullptr;
  BOOL(WINAPI* IsProcessDPIAware)() = nullptr;
  HRESULT(WINAPI* DwmIsCompositionEnabled)(BOOL*) = nullptr;
  HRESULT(WINAPI* DwmGetWindowAttribute)(HWND, DWORD, PVOID, DWORD) = nullptr;
  HRESULT(WINAPI* SHGetPropertyStoreForWindow)(HWND, REFIID, void**) = nullptr;
  LONG(WINAPI* GetApplicationUserModelId)(HANDLE, UINT32*, PWSTR) = nullptr;
};

// The process-wide table (read without a lock once filled).
WinSysApi& winSysApi();
// Loads the libraries not yet held and looks their entries up; always true.
bool initWinSysApi();
// Nulls every entry and releases the libraries.
void uninitWinSysApi();

namespace testing {
// TEST API: forget the cached release so that a test can switch the OS profile.
void resetWindowsVersionCache();
}  // namespace testing

}  // namespace jix
