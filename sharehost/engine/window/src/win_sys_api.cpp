#include "jix/win_sys_api.h"

#include <atomic>
#include <string>

#include "jix/host_log.h"

namespace jix {

namespace {

std::atomic<int> g_version{0};

WindowsVersion mapVersion(DWORD platform, DWORD major, DWORD minor, DWORD build) {
  if (platform == VER_PLATFORM_WIN32_WINDOWS) {
    if (major != 4) return WIN_UNKNOWN;
    switch (minor) {
      case 0: return WIN_95;
      case 10: return WIN_98;
      case 90: return WIN_ME;
      default: return WIN_UNKNOWN;
    }
  }
  if (platform != VER_PLATFORM_WIN32_NT) return WIN_UNKNOWN;
  if (major <= 4) return WIN_NT4;
  if (major == 5 && minor <= 2) return static_cast<WindowsVersion>(WIN_2000 + minor);
  if (major == 6 && minor <= 3) return static_cast<WindowsVersion>(WIN_VISTA + minor);
  if (major == 10 && minor == 0) return build < 22000 ? WIN_10 : WIN_11;
  return WIN_UNKNOWN;
}

template <typename F>
void lookUp(HMODULE module, F& entry, const char* name) {
  entry = reinterpret_cast<F>(GetProcAddress(module, name));
  if (entry == nullptr) JIX_LOG(3, std::string("initWinSysApi, GetProcAddress failed on ") + name);
}

}  // namespace

WindowsVersion getWindowsVersion() {
  if (int cached = g_version.load(std::memory_order_relaxed)) return static_cast<WindowsVersion>(cached);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");  // loaded in every process; not loaded again
  if (ntdll == nullptr) return WIN_UNKNOWN;
  auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(GetProcAddress(ntdll, "RtlGetVersion"));
  if (rtlGetVersion == nullptr) return WIN_UNKNOWN;
  RTL_OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (rtlGetVersion(&info) != 0) return WIN_UNKNOWN;
  JIX_LOG(3, "getWindowsVersion, major=" + std::to_string(info.dwMajorVersion) +
                 ", minor=" + std::to_string(info.dwMinorVersion) + ", build=" + std::to_string(info.dwBuildNumber) +
                 ", platform=" + std::to_string(info.dwPlatformId));
  const WindowsVersion v = mapVersion(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
  if (v != WIN_UNKNOWN) g_version.store(v, std::memory_order_relaxed);
  return v;
}

bool isWindowsVersionOrGreater(uint16_t minor) {
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof v;
  v.dwMajorVersion = 6;
  v.dwMinorVersion = minor;
  v.wServicePackMajor = 0;
  ULONGLONG mask = 0;
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&v, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
}

bool isAeroEnabled() {
  if (isWindowsVersionOrGreater(2)) return true;  // composition can't be switched off
  auto query = winSysApi().DwmIsCompositionEnabled;
  if (query == nullptr) return false;
  BOOL on = FALSE;
  return query(&on) == S_OK && on != FALSE;
}

WinSysApi& winSysApi() {
  static WinSysApi api;
  return api;
}

bool initWinSysApi() {
  WinSysApi& a = winSysApi();
  if (a.shcore == nullptr && (a.shcore = LoadLibraryW(L"SHCORE.dll")) != nullptr) {
    lookUp(a.shcore, a.GetProcessDpiAwareness, "GetProcessDpiAwareness");
    lookUp(a.shcore, a.GetDpiForMonitor, "GetDpiForMonitor");
  }
  if (a.user32 == nullptr && (a.user32 = LoadLibraryW(L"USER32.dll")) != nullptr) {
    lookUp(a.user32, a.GetDpiForSystem, "GetDpiForSystem");
    lookUp(a.user32, a.GetDpiForWindow, "GetDpiForWindow");
    lookUp(a.user32, a.GetSystemDpiForProcess, "GetSystemDpiForProcess");
    lookUp(a.user32, a.IsProcessDPIAware, "IsProcessDPIAware");
  }
  if (a.dwmapi == nullptr && (a.dwmapi = LoadLibraryW(L"DWMAPI.dll")) != nullptr) {
    lookUp(a.dwmapi, a.DwmIsCompositionEnabled, "DwmIsCompositionEnabled");
    lookUp(a.dwmapi, a.DwmGetWindowAttribute, "DwmGetWindowAttribute");
  }
  if (a.shell32 == nullptr && (a.shell32 = LoadLibraryW(L"SHELL32.dll")) != nullptr)
    lookUp(a.shell32, a.SHGetPropertyStoreForWindow, "SHGetPropertyStoreForWindow");
  if (a.kernel32 == nullptr && (a.kernel32 = LoadLibraryW(L"KERNEL32.dll")) != nullptr)
    lookUp(a.kernel32, a.GetApplicationUserModelId, "GetApplicationUserModelId");
  return true;
}

void uninitWinSysApi() {
  WinSysApi& a = winSysApi();
  HMODULE modules[] = {a.shcore, a.user32, a.dwmapi, a.shell32, a.kernel32};
  a = WinSysApi{};
  for (HMODULE m : modules)
    if (m != nullptr) FreeLibrary(m);
}

namespace testing {
void resetWindowsVersionCache() { g_version.store(0); }
}  // namespace testing

}  // namespace jix
