#include "app/touch_keyboard.h"

#include <windows.h>

#include "app/system_info.h"
#include "helpers/log.h"

namespace {

const wchar_t kTabTipPath[] = L"C:\\Program Files\\Common Files\\Microsoft Shared\\ink\\TabTip.exe";

bool ToggleTabTip(const std::wstring& program) {
  if (FindProcessIdByName(L"TabTip.exe") == 0) {
    ShellExecuteW(nullptr, nullptr, program.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    Sleep(600);
  }
  const HRESULT init = CoInitialize(nullptr);
  ITipInvocation* tip = nullptr;
  bool ok = false;
  if (SUCCEEDED(CoCreateInstance(CLSID_UIHostNoLaunch, nullptr, CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                 IID_ITipInvocation, reinterpret_cast<void**>(&tip)))) {
    ok = SUCCEEDED(tip->Toggle(GetDesktopWindow()));
    tip->Release();
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return ok;
}

bool StartTabTip(const std::wstring& program) {
  HINSTANCE rc = ShellExecuteW(nullptr, L"open", program.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // The shell's errors are the answers up to 32.
  // A library's words go to the application's log, not to its standard output or error.
  if (reinterpret_cast<INT_PTR>(rc) > 32) {
    LOGI << "ShellExecuteW tabTip success";
    return true;
  }
  LOGE << "ShellExecuteW tabTip err:" << static_cast<unsigned>(GetLastError());
  return false;
}

}  // namespace

float GetWindowsVersionNumber() {
  DWORD major = 0, minor = 0, build = 0;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto numbers = ntdll != nullptr
                     ? reinterpret_cast<RtlGetNtVersionNumbersFn>(GetProcAddress(ntdll, "RtlGetNtVersionNumbers"))
                     : nullptr;
  if (numbers != nullptr) numbers(&major, &minor, &build);
  if (major == 10 && minor == 0) return 10.0f;
  if (major == 6 && minor == 3) return 6.3f;
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  // A failed call leaves 0.0.
  GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version));
  return static_cast<float>(version.dwMajorVersion) + static_cast<float>(version.dwMinorVersion) * 0.1f;
}

unsigned long FindProcessIdByName(const std::wstring& name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE || snapshot == nullptr) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  unsigned long found = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (name == entry.szExeFile) {
      found = entry.th32ProcessID;
      break;
    }
  }
  CloseHandle(snapshot);
  return found;
}

bool IsTouchKeyboardVisible() {
  HWND frame = FindWindowW(L"ApplicationFrameWindow", nullptr);
  if (frame == nullptr) return false;
  HWND keyboard = FindWindowExW(frame, nullptr, L"Windows.UI.Core.CoreWindow", L"Microsoft Text Input Application");
  if (keyboard == nullptr) return false;
  DWORD cloaked = 0;
  if (FAILED(DwmGetWindowAttribute(keyboard, DWMWA_CLOAKED, &cloaked, sizeof cloaked))) return false;
  return cloaked == 0;
}

bool IsInputPaneShown() {
  IFrameworkInputPane* pane = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FrameworkInputPane, nullptr, CLSCTX_ALL, IID_IFrameworkInputPane,
                              reinterpret_cast<void**>(&pane))))
    return false;
  RECT rect{};
  const HRESULT hr = pane->Location(&rect);
  pane->Release();
  return SUCCEEDED(hr) && rect.right - rect.left != 0 && rect.bottom - rect.top != 0;
}

bool ToggleTouchKeyboard() {
  return GetWindowsVersionNumber() >= 10.0f ? ToggleTabTip(kTabTipPath) : StartTabTip(kTabTipPath);
}

bool OpenOnScreenKeyboard() {
  if (FindProcessIdByName(L"osk.exe") != 0) return true;
  // Only a 32-bit process on 64-bit Windows has a redirection to switch off.
  const bool wow64 = IsWow64();
  PVOID old = nullptr;
  const bool switched = wow64 && Wow64DisableWow64FsRedirection(&old);
  ShellExecuteW(nullptr, L"open", L"osk.exe", nullptr, nullptr, SW_SHOWNORMAL);
  if (switched) Wow64RevertWow64FsRedirection(old);
  if (wow64 && !switched) {
    LOGE << "Wow64DisableWow64FsRedirection fail err code:" << static_cast<unsigned>(GetLastError());
    return false;
  }
  return true;
}
