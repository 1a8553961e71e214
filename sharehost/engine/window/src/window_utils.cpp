#include "jix/window_utils.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <limits>
#include <memory>

#include "jix/host_log.h"
#include "jix/monitor_manager.h"
#include "jix/win_sys_api.h"

namespace jix {

namespace {

std::atomic<int32_t> g_appFrameHostPid{kNoProcess};
std::atomic<int32_t> g_dwmPid{kNoProcess};
std::atomic<int32_t> g_systemPid{kNoProcess};

// A lookup that is kept once it succeeded; a failure is asked again next time.
int32_t cachedLookup(std::atomic<int32_t>& cache, const wchar_t* name) {
  int32_t pid = cache.load(std::memory_order_relaxed);
  if (pid != kNoProcess) return pid;
  pid = findProcessIdByName(name);
  if (pid != kNoProcess) cache.store(pid, std::memory_order_relaxed);
  return pid;
}

RECT frameBoundsOr(HWND window, const RECT& fallback, bool& haveBounds) {
  haveBounds = false;
  auto dwm = winSysApi().DwmGetWindowAttribute;
  if (!isWindowsVersionOrGreater(0) || !isAeroEnabled() || dwm == nullptr) return fallback;
  RECT f{};
  if (dwm(window, DWMWA_EXTENDED_FRAME_BOUNDS, &f, sizeof f) != S_OK) return fallback;
  haveBounds = true;
  return f;
}

LONG width(const RECT& r) { return r.right - r.left; }
LONG height(const RECT& r) { return r.bottom - r.top; }

// Frame bounds F of a DPI-unaware process's window, brought to the logical coordinates of its
// window rectangle W.
RECT convertFrameBounds(HWND window, const RECT& w, const RECT& f) {
  if (width(w) >= width(f)) return f;
  const HMONITOR mon = MonitorFromWindow(window, MONITOR_DEFAULTTONULL);
  const MonitorManager& mm = MonitorManager::instance();
  const MonitorInfo info = mm.getMonitor(static_cast<int32_t>(reinterpret_cast<uintptr_t>(mon)));
  if (mon != nullptr && info.displayId != -1) {
    const float s = info.scale;
    const float ox = static_cast<float>(info.rect.left), oy = static_cast<float>(info.rect.top);
    auto conv = [s](LONG v, float o) { return static_cast<LONG>(o + std::trunc((static_cast<float>(v) - o) / s)); };
    return RECT{conv(f.left, ox), conv(f.top, oy), conv(f.right, ox), conv(f.bottom, oy)};
  }
  const HMONITOR nearest = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  const float s = mm.getScale(static_cast<int32_t>(reinterpret_cast<uintptr_t>(nearest)));
  const LONG scaledW = static_cast<LONG>(static_cast<float>(width(f)) / s);
  const LONG scaledH = static_cast<LONG>(static_cast<float>(height(f)) / s);
  const LONG c = scaledW < width(w) ? static_cast<LONG>((width(w) - scaledW) * 0.5 + 0.5) : 7;
  const LONG b = scaledH < height(w) ? height(w) - scaledH : 7;
  if (2 * c < width(w) && b < height(w)) return RECT{w.left + c, w.top, w.right - c, w.bottom - b};
  return w;
}

}  // namespace

bool classNameMatches(const std::wstring& className, const wchar_t* wanted) {
  return !className.empty() && className == wanted;
}

std::wstring windowClassName(HWND window) {
  wchar_t buf[1024];
  const int n = GetClassNameW(window, buf, 1024);
  return n > 0 ? std::wstring(buf, static_cast<std::size_t>(n)) : std::wstring();
}

bool isShellOverlayClass(const wchar_t* className, int length) {
  if (className == nullptr || length <= 0) return false;
  const std::wstring name(className, static_cast<std::size_t>(length));
  for (const wchar_t* c : {L"EdgeUiInputWndClass", L"Shell_LightDismissOverlay", L"Shell_InputSwitchDismissOverlay"})
    if (classNameMatches(name, c)) return true;
  return false;
}

bool isWindowOfClass(HWND window, const wchar_t* wanted) { return classNameMatches(windowClassName(window), wanted); }

bool isCoreWindow(HWND window) {
  return isWindowsVersionOrGreater(2) && isWindowOfClass(window, L"Windows.UI.Core.CoreWindow");
}

bool isApplicationFrameWindow(HWND window) {
  return isWindowsVersionOrGreater(2) && isWindowOfClass(window, L"ApplicationFrameWindow");
}

bool isUwpFrameWindow(HWND window) {
  // The class first: the process lookup scans the process list while it fails.
  if (!isWindowsVersionOrGreater(2) || !isWindowOfClass(window, L"ApplicationFrameWindow")) return false;
  const int32_t host = getAppFrameHostPid();
  if (host == kNoProcess) return false;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return static_cast<int32_t>(pid) == host;
}

DWORD getWindowProcessId(HWND window, int32_t* processId) {
  if (processId == nullptr) return 0;
  *processId = kNoProcess;
  if (window == nullptr) return 0;
  if (getWindowsVersion() >= WIN_10 && isUwpFrameWindow(window)) {
    if (HWND core = FindWindowExW(window, nullptr, L"Windows.UI.Core.CoreWindow", nullptr)) window = core;
  }
  DWORD pid = 0;
  const DWORD tid = GetWindowThreadProcessId(window, &pid);
  if (tid != 0) *processId = static_cast<int32_t>(pid);
  return tid;
}

bool isWindowIgnored(HWND window) {
  if (!IsWindowVisible(window)) return true;
  if (isWindowsVersionOrGreater(2)) {
    if (auto dwm = winSysApi().DwmGetWindowAttribute) {
      DWORD cloaked = 0;
      if (dwm(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked) == S_OK && cloaked != 0) return true;
    }
  }
  RECT r{};
  GetWindowRect(window, &r);
  if (r.left <= -32000 || width(r) == 0 || height(r) == 0) return true;
  const std::wstring cls = windowClassName(window);
  if (cls.empty()) return false;
  return isShellOverlayClass(cls.c_str(), static_cast<int>(cls.size()));
}

int32_t findProcessIdByName(const std::wstring& exeName) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return kNoProcess;
  auto lower = [](std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
  };
  const std::wstring wanted = lower(exeName);
  int32_t found = kNoProcess;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    if (lower(e.szExeFile) == wanted) {
      found = static_cast<int32_t>(e.th32ProcessID);
      break;
    }
  }
  CloseHandle(snap);
  return found;
}

int32_t getAppFrameHostPid() {
  if (getWindowsVersion() < WIN_10) return kNoProcess;
  return cachedLookup(g_appFrameHostPid, L"ApplicationFrameHost.exe");
}
int32_t getDwmPid() { return cachedLookup(g_dwmPid, L"dwm.exe"); }
int32_t getSystemPid() { return cachedLookup(g_systemPid, L"System"); }

bool getProcessAumid(int32_t pid, std::wstring& out) {
  auto get = winSysApi().GetApplicationUserModelId;
  if (get == nullptr) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  bool ok = false;
  UINT32 length = 0;
  if (get(process, &length, nullptr) == ERROR_INSUFFICIENT_BUFFER) {
    wchar_t stackBuf[1024];
    std::unique_ptr<wchar_t[]> heap;
    wchar_t* buf = stackBuf;
    UINT32 size = 1024;
    if (length >= 1025) {
      heap = std::make_unique<wchar_t[]>(length);
      buf = heap.get();
      size = length;
    }
    if (length <= size && get(process, &size, buf) == ERROR_SUCCESS) {
      out.assign(buf, wcsnlen(buf, size));
      ok = true;
    }
  }
  CloseHandle(process);
  return ok;
}

bool getWindowAumid(HWND window, std::wstring& out) {
  auto get = winSysApi().SHGetPropertyStoreForWindow;
  if (get == nullptr) return false;
  IPropertyStore* store = nullptr;
  if (get(window, IID_IPropertyStore, reinterpret_cast<void**>(&store)) != S_OK || store == nullptr) return false;
  PROPVARIANT v{};
  bool ok = false;
  if (store->GetValue(PKEY_AppUserModel_ID, &v) == S_OK && v.vt == VT_LPWSTR && v.pwszVal != nullptr) {
    out = v.pwszVal;
    ok = true;
  }
  PropVariantClear(&v);
  store->Release();
  return ok;
}

HWND findUwpFrameOfWindow(HWND window) {
  if (!isWindowsVersionOrGreater(2) || !IsWindow(window)) return nullptr;
  DWORD realPid = 0;
  GetWindowThreadProcessId(window, &realPid);
  std::wstring wanted;
  if (!getProcessAumid(static_cast<int32_t>(realPid), wanted)) return nullptr;
  for (HWND w = FindWindowExW(nullptr, nullptr, nullptr, nullptr); w != nullptr;
       w = FindWindowExW(nullptr, w, nullptr, nullptr)) {
    std::wstring id;
    if (isUwpFrameWindow(w) && getWindowAumid(w, id) && id == wanted) return w;
  }
  return nullptr;
}

HWND getUwpFrameWindow(HWND window) {
  if (!isWindowsVersionOrGreater(2) || !IsWindow(window) || !isCoreWindow(window)) return nullptr;
  HWND parent = GetParent(window);
  if (parent != nullptr && isUwpFrameWindow(parent)) return parent;
  return findUwpFrameOfWindow(window);
}

bool bringWindowToTop(HWND window) {
  if (!IsWindow(window)) return false;
  bool restore = false;
  if (isCoreWindow(window)) {
    HWND parent = GetParent(window);
    if (parent != nullptr && isUwpFrameWindow(parent)) {
      window = parent;
    } else if (HWND frame = findUwpFrameOfWindow(window)) {
      window = frame;
      restore = true;
    }
  }
  if (!IsWindow(window)) return false;
  if (IsIconic(window) || restore) ShowWindow(window, SW_RESTORE);
  BringWindowToTop(window);
  SetForegroundWindow(window);
  return true;
}

bool bringAppToTop(int32_t pid) {
  struct Search {
    int32_t pid;
    HWND result = nullptr;
    ULONGLONG bestTime = std::numeric_limits<ULONGLONG>::max();
  } s{pid};
  EnumWindows(
      [](HWND w, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        RECT r{};
        GetWindowRect(w, &r);
        if (!IsWindowVisible(w) || width(r) == 0 || height(r) == 0) return TRUE;
        if (isApplicationFrameWindow(w) && isUwpFrameWindow(w)) {
          HWND core = FindWindowExW(w, nullptr, L"Windows.UI.Core.CoreWindow", nullptr);
          DWORD corePid = 0;
          if (core != nullptr && GetWindowThreadProcessId(core, &corePid) != 0 &&
              static_cast<int32_t>(corePid) == s.pid) {
            s.result = w;
            return FALSE;
          }
          return TRUE;
        }
        DWORD wpid = 0;
        const DWORD tid = GetWindowThreadProcessId(w, &wpid);
        if (static_cast<int32_t>(wpid) != s.pid) return TRUE;
        if (HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, tid)) {
          FILETIME created{}, exited{}, kernel{}, user{};
          const BOOL ok = GetThreadTimes(thread, &created, &exited, &kernel, &user);
          CloseHandle(thread);
          if (ok) {
            const ULONGLONG t = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
            if (t == 0 || t >= s.bestTime) return TRUE;
            s.bestTime = t;
          }
        }
        s.result = w;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.result != nullptr && bringWindowToTop(s.result);
}

RECT getWindowFrameRect(HWND window) {
  RECT w{};
  GetWindowRect(window, &w);
  bool have = false;
  return frameBoundsOr(window, w, have);
}

RECT getWindowBounds(HWND window) {
  RECT w{};
  GetWindowRect(window, &w);
  bool have = false;
  const RECT f = frameBoundsOr(window, w, have);
  if (!have) return w;
  if (getProcessDpiAwareness() > 0) return f;
  return convertFrameBounds(window, w, f);
}

Region getWindowRegion(HWND window) {
  const RECT b = getWindowBounds(window);
  Region r(b);
  Region shape;
  if (GetWindowRgn(window, shape.handle()) != ERROR) {
    r.offset(-b.left, -b.top);
    r.intersect(shape);
    r.offset(b.left, b.top);
  }
  return r;
}

WdaAffinityWindows::~WdaAffinityWindows() { clear(); }

bool WdaAffinityWindows::update(const std::vector<HWND>& windows) {
  if (windows == lastWindows_) return true;
  lastWindows_ = windows;
  std::vector<HWND> sorted = windows;
  std::sort(sorted.begin(), sorted.end());
  std::vector<HWND> toAdd, toDrop;
  std::set_difference(sorted.begin(), sorted.end(), currentWindows_.begin(), currentWindows_.end(),
                      std::back_inserter(toAdd));
  std::set_difference(currentWindows_.begin(), currentWindows_.end(), sorted.begin(), sorted.end(),
                      std::back_inserter(toDrop));
  JIX_LOG(3, "WDA::update, nc=" + std::to_string(sorted.size()) + ", oc=" + std::to_string(currentWindows_.size()) +
                 ", dr=" + std::to_string(toDrop.size()) + ", da=" + std::to_string(toAdd.size()));
  currentWindows_ = std::move(sorted);
  for (HWND w : toDrop) {
    if (affinityWindows_.erase(w) != 0) SetWindowDisplayAffinity(w, WDA_NONE);
  }
  bool result = true;
  for (HWND w : toAdd) {
    DWORD current = WDA_NONE;
    if (GetWindowDisplayAffinity(w, &current) && current == WDA_EXCLUDEFROMCAPTURE) SetWindowDisplayAffinity(w, WDA_NONE);
    if (SetWindowDisplayAffinity(w, WDA_EXCLUDEFROMCAPTURE)) {
      affinityWindows_.insert(w);
    } else {
      const DWORD err = GetLastError();
      JIX_LOG(1, "WdaAffinityWindows::update, failed to set da, wid=" + hexId(w) + ", err=" + std::to_string(err));
      result = false;
    }
  }
  return result;
}

void WdaAffinityWindows::clear() {
  lastWindows_.clear();
  currentWindows_.clear();
  for (HWND w : affinityWindows_) SetWindowDisplayAffinity(w, WDA_NONE);
  affinityWindows_.clear();
}

namespace testing {
void resetProcessIdCache() {
  g_appFrameHostPid.store(kNoProcess);
  g_dwmPid.store(kNoProcess);
  g_systemPid.store(kNoProcess);
}
}  // namespace testing

}  // namespace jix
