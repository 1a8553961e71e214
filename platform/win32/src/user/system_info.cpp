// The OS profile and what follows from it: the release, desktop composition, the system modules
// with the functions their release offers; the input desktop; DPI of the process; application
// user model ids; DWM attributes and display affinity of windows.
#include "state.h"
#include "composition.h"

#include "win32/iphlpapi.h"
#include "win32/system_test.h"
#include "win32/text.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace qev::win32::user {

namespace {

struct SystemState {
  std::mutex mu;
  os::Profile profile;
  std::string desktopName = "Default";
  std::map<DWORD, std::wstring> processAumids;
  std::set<std::uintptr_t> desktops;  // open input-desktop handles
  std::uintptr_t nextDesktop = 0x60010;
  bool refuseAllAffinity = false;
  int affinitySets = 0;
};

SystemState& sys() {
  static auto* s = new SystemState;  // outlives static destructors
  return *s;
}

os::Profile currentProfile() {
  std::lock_guard lock(sys().mu);
  return sys().profile;
}

bool atLeast(const os::Profile& p, DWORD major, DWORD minor) {
  return p.platformId == VER_PLATFORM_WIN32_NT && (p.major > major || (p.major == major && p.minor >= minor));
}

NTSTATUS WINAPI rtlGetVersion(PRTL_OSVERSIONINFOW info) {
  if (info == nullptr || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                          info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW)))
    return static_cast<NTSTATUS>(0xC000000D);  // STATUS_INVALID_PARAMETER
  const os::Profile p = currentProfile();
  if (p.rtlGetVersionFails) return static_cast<NTSTATUS>(0xC0000001);  // STATUS_UNSUCCESSFUL
  info->dwMajorVersion = p.major;
  info->dwMinorVersion = p.minor;
  info->dwBuildNumber = p.build;
  info->dwPlatformId = p.platformId;
  info->szCSDVersion[0] = 0;
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<POSVERSIONINFOEXW>(info);
    ex->wServicePackMajor = p.servicePackMajor;
    ex->wServicePackMinor = 0;
  }
  return 0;
}

void WINAPI rtlGetNtVersionNumbers(DWORD* major, DWORD* minor, DWORD* build) {
  const os::Profile p = currentProfile();
  if (major != nullptr) *major = p.major;
  if (minor != nullptr) *minor = p.minor;
  if (build != nullptr) *build = p.build | 0xF0000000u;
}

BOOL WINAPI isWow64Process(HANDLE process, BOOL* wow64) {
  if (wow64 == nullptr || process != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *wow64 = currentProfile().wow64 ? TRUE : FALSE;
  return TRUE;
}

template <typename F>
void* fn(F f) {
  return reinterpret_cast<void*>(f);
}

void* ntdllExport(const char* name) {
  if (std::strcmp(name, "RtlGetNtVersionNumbers") == 0) return fn(&rtlGetNtVersionNumbers);
  return std::strcmp(name, "RtlGetVersion") == 0 ? fn(&rtlGetVersion) : nullptr;
}

bool shcorePresent() { return atLeast(currentProfile(), 6, 3); }
void* shcoreExport(const char* name) {
  if (std::strcmp(name, "GetProcessDpiAwareness") == 0) return fn(&GetProcessDpiAwareness);
  if (std::strcmp(name, "GetDpiForMonitor") == 0) return fn(&GetDpiForMonitor);
  if (std::strcmp(name, "SetProcessDpiAwareness") == 0) return fn(&SetProcessDpiAwareness);
  return nullptr;
}

void* user32Export(const char* name) {
  const os::Profile p = currentProfile();
  const bool win10dpi = atLeast(p, 10, 0) && (p.major > 10 || p.build >= 14393);
  if (win10dpi) {
    if (std::strcmp(name, "GetDpiForSystem") == 0) return fn(&GetDpiForSystem);
    if (std::strcmp(name, "GetDpiForWindow") == 0) return fn(&GetDpiForWindow);
    if (std::strcmp(name, "GetSystemDpiForProcess") == 0) return fn(&GetSystemDpiForProcess);
  }
  if (std::strcmp(name, "IsProcessDPIAware") == 0) return fn(&IsProcessDPIAware);
  if (std::strcmp(name, "SetProcessDPIAware") == 0) return fn(&SetProcessDPIAware);
  if (std::strcmp(name, "OpenInputDesktop") == 0) return fn(&OpenInputDesktop);
  if (std::strcmp(name, "CloseDesktop") == 0) return fn(&CloseDesktop);
  if (std::strcmp(name, "GetUserObjectInformationA") == 0) return fn(&GetUserObjectInformationA);
  if (std::strcmp(name, "GetUserObjectInformationW") == 0) return fn(&GetUserObjectInformationW);
  if (std::strcmp(name, "SetWindowDisplayAffinity") == 0) return fn(&SetWindowDisplayAffinity);
  if (std::strcmp(name, "GetWindowDisplayAffinity") == 0) return fn(&GetWindowDisplayAffinity);
  return nullptr;
}

bool dwmapiPresent() { return atLeast(currentProfile(), 6, 0); }
void* dwmapiExport(const char* name) {
  if (std::strcmp(name, "DwmIsCompositionEnabled") == 0) return fn(&DwmIsCompositionEnabled);
  if (std::strcmp(name, "DwmGetWindowAttribute") == 0) return fn(&DwmGetWindowAttribute);
  if (std::strcmp(name, "DwmEnableComposition") == 0) return fn(&qev::win32::os::detail::dwmEnableComposition);
  return nullptr;
}

void* shell32Export(const char* name) {
  if (atLeast(currentProfile(), 6, 1) && std::strcmp(name, "SHGetPropertyStoreForWindow") == 0)
    return fn(&SHGetPropertyStoreForWindow);
  return nullptr;
}

void* kernel32Export(const char* name) {
  if (atLeast(currentProfile(), 6, 2) && std::strcmp(name, "GetApplicationUserModelId") == 0)
    return fn(&GetApplicationUserModelId);
  if (std::strcmp(name, "GlobalMemoryStatusEx") == 0) return fn(&GlobalMemoryStatusEx);
  if (atLeast(currentProfile(), 5, 1) && std::strcmp(name, "IsWow64Process") == 0) return fn(&isWow64Process);
  return nullptr;
}

void postToTopLevelLocked(UINT msg) {
  Manager& m = mgr();
  Window* desk = find(m.desktop);
  if (desk == nullptr) return;
  for (HWND h : desk->children) {
    Window* w = find(h);
    if (w == nullptr || w->thread == nullptr) continue;
    QueuedMsg q;
    q.msg = MSG{w->hwnd, msg, 0, 0, static_cast<DWORD>(nowMs()), m.cursor};
    w->thread->posted.push_back(q);
    wake(*w->thread);
  }
}

}  // namespace

// Called once when the built-in module table is made (see system.cpp).
void registerSystemModules(void (*add)(void* ctx, std::string_view name, ModuleResolver resolve,
                                       ModulePresence present),
                           void* ctx) {
  add(ctx, "ntdll.dll", ntdllExport, nullptr);
  add(ctx, "SHCORE.dll", shcoreExport, shcorePresent);
  add(ctx, "USER32.dll", user32Export, nullptr);
  add(ctx, "DWMAPI.dll", dwmapiExport, dwmapiPresent);
  add(ctx, "SHELL32.dll", shell32Export, nullptr);
  add(ctx, "KERNEL32.dll", kernel32Export, nullptr);
}

}  // namespace qev::win32::user

using namespace qev::win32::user;
namespace os = qev::win32::os;

bool qev::win32::desktopDuplicationAvailable() { return currentProfile().duplication; }

// ---- version --------------------------------------------------------------------------------

ULONGLONG VerSetConditionMask(ULONGLONG mask, DWORD typeMask, BYTE condition) {
  // Three bits per type, at the position of the type's bit.
  for (int bit = 0; bit < 8; ++bit)
    if (typeMask & (1u << bit)) mask |= static_cast<ULONGLONG>(condition & 7) << (bit * 3);
  return mask;
}

namespace {
bool compare(ULONGLONG have, ULONGLONG want, int cond) {
  switch (cond) {
    case VER_EQUAL: return have == want;
    case VER_GREATER: return have > want;
    case VER_GREATER_EQUAL: return have >= want;
    case VER_LESS: return have < want;
    case VER_LESS_EQUAL: return have <= want;
    default: return false;
  }
}
int conditionOf(DWORDLONG mask, DWORD type) {
  for (int bit = 0; bit < 8; ++bit)
    if (type == (1u << bit)) return static_cast<int>((mask >> (bit * 3)) & 7);
  return 0;
}
}  // namespace

BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG condMask) {
  if (info == nullptr || typeMask == 0 || condMask == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const os::Profile p = currentProfile();
  bool ok = true;
  // Major, minor and service pack form one version when asked together.
  const DWORD versionBits = typeMask & (VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR);
  if (versionBits != 0) {
    int cond = 0;
    for (DWORD t : {static_cast<DWORD>(VER_MAJORVERSION), static_cast<DWORD>(VER_MINORVERSION),
                    static_cast<DWORD>(VER_SERVICEPACKMAJOR)})
      if ((versionBits & t) && cond == 0) cond = conditionOf(condMask, t);
    auto pack = [&](DWORD major, DWORD minor, DWORD sp) {
      ULONGLONG v = 0;
      if (versionBits & VER_MAJORVERSION) v |= static_cast<ULONGLONG>(major) << 40;
      if (versionBits & VER_MINORVERSION) v |= static_cast<ULONGLONG>(minor) << 20;
      if (versionBits & VER_SERVICEPACKMAJOR) v |= sp;
      return v;
    };
    ok = compare(pack(p.major, p.minor, p.servicePackMajor),
                 pack(info->dwMajorVersion, info->dwMinorVersion, info->wServicePackMajor), cond);
  }
  if (ok && (typeMask & VER_BUILDNUMBER))
    ok = compare(p.build, info->dwBuildNumber, conditionOf(condMask, VER_BUILDNUMBER));
  if (ok && (typeMask & VER_PLATFORMID))
    ok = compare(p.platformId, info->dwPlatformId, conditionOf(condMask, VER_PLATFORMID));
  if (!ok) SetLastError(ERROR_OLD_WIN_VERSION);
  return ok ? TRUE : FALSE;
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const os::Profile p = currentProfile();
  info->dwMajorVersion = p.major;
  info->dwMinorVersion = p.minor;
  info->dwBuildNumber = p.build;
  info->dwPlatformId = p.platformId;
  info->szCSDVersion[0] = 0;
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<POSVERSIONINFOEXW>(info);
    ex->wServicePackMajor = p.servicePackMajor;
    ex->wServicePackMinor = 0;
  }
  return TRUE;
}

BOOL Wow64DisableWow64FsRedirection(PVOID* old) {
  if (!currentProfile().wow64) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  if (old != nullptr) *old = nullptr;
  return TRUE;
}

BOOL Wow64RevertWow64FsRedirection(PVOID) {
  if (!currentProfile().wow64) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  return TRUE;
}

// ---- DWM ------------------------------------------------------------------------------------

HRESULT DwmIsCompositionEnabled(BOOL* enabled) {
  if (enabled == nullptr) return E_INVALIDARG;
  *enabled = currentProfile().composition ? TRUE : FALSE;
  return S_OK;
}

HRESULT DwmGetWindowAttribute(HWND hwnd, DWORD attr, PVOID out, DWORD size) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hwnd);
  if (w == nullptr) return static_cast<HRESULT>(0x80070578);  // HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE)
  if (out == nullptr) return E_INVALIDARG;
  switch (attr) {
    case DWMWA_CLOAKED:
      if (size != sizeof(DWORD)) return E_INVALIDARG;
      *static_cast<DWORD*>(out) = w->cloaked;
      return S_OK;
    case DWMWA_EXTENDED_FRAME_BOUNDS:
      if (size != sizeof(RECT)) return E_INVALIDARG;
      *static_cast<RECT*>(out) = w->hasFrameBounds ? w->frameBounds : windowRectOnScreen(*w);
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

// ---- display affinity -----------------------------------------------------------------------

BOOL SetWindowDisplayAffinity(HWND hwnd, DWORD affinity) {
  bool refuseAll;
  {
    std::lock_guard lock(sys().mu);
    ++sys().affinitySets;
    refuseAll = sys().refuseAllAffinity;
  }
  std::lock_guard lock(mgr().mu);
  Window* w = find(hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (affinity != WDA_NONE && affinity != WDA_MONITOR && affinity != WDA_EXCLUDEFROMCAPTURE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (refuseAll || w->refuseAffinity) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  w->affinity = affinity;
  return TRUE;
}

BOOL GetWindowDisplayAffinity(HWND hwnd, DWORD* affinity) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hwnd);
  if (w == nullptr || affinity == nullptr) {
    SetLastError(w == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *affinity = w->affinity;
  return TRUE;
}

// ---- DPI of the process ---------------------------------------------------------------------

BOOL IsProcessDPIAware() {
  PROCESS_DPI_AWARENESS v = PROCESS_DPI_UNAWARE;
  GetProcessDpiAwareness(nullptr, &v);
  return v != PROCESS_DPI_UNAWARE ? TRUE : FALSE;
}

UINT GetSystemDpiForProcess(HANDLE process) {
  if (process == nullptr || process == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return GetDpiForSystem();
}

// ---- input desktop --------------------------------------------------------------------------

HDESK OpenInputDesktop(DWORD, BOOL, ACCESS_MASK) {
  std::lock_guard lock(sys().mu);
  std::uintptr_t h = sys().nextDesktop;
  sys().nextDesktop += 4;
  sys().desktops.insert(h);
  return reinterpret_cast<HDESK>(h);
}

namespace {
template <typename Char>
BOOL userObjectName(HANDLE obj, int index, PVOID out, DWORD length, LPDWORD needed) {
  std::string name;
  {
    std::lock_guard lock(sys().mu);
    if (!sys().desktops.count(reinterpret_cast<std::uintptr_t>(obj))) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    name = sys().desktopName;
  }
  if (index != UOI_NAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::basic_string<Char> text;
  if constexpr (sizeof(Char) == 1) text = name;
  else text = qev::text::toWide(name);
  const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(Char));
  if (needed != nullptr) *needed = bytes;
  if (out == nullptr || length < bytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(out, text.c_str(), bytes);
  return TRUE;
}
}  // namespace

BOOL GetUserObjectInformationA(HANDLE obj, int index, PVOID out, DWORD length, LPDWORD needed) {
  return userObjectName<char>(obj, index, out, length, needed);
}
BOOL GetUserObjectInformationW(HANDLE obj, int index, PVOID out, DWORD length, LPDWORD needed) {
  return userObjectName<wchar_t>(obj, index, out, length, needed);
}

BOOL CloseDesktop(HDESK desk) {
  std::lock_guard lock(sys().mu);
  if (sys().desktops.erase(reinterpret_cast<std::uintptr_t>(desk)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// ---- application user model ids -------------------------------------------------------------

LONG GetApplicationUserModelId(HANDLE process, UINT32* length, PWSTR out) {
  if (length == nullptr) return ERROR_INVALID_PARAMETER;
  const DWORD pid = GetProcessId(process);
  if (pid == 0) return ERROR_INVALID_HANDLE;
  std::wstring id;
  {
    std::lock_guard lock(sys().mu);
    auto it = sys().processAumids.find(pid);
    if (it == sys().processAumids.end()) return APPMODEL_ERROR_NO_APPLICATION;
    id = it->second;
  }
  const UINT32 need = static_cast<UINT32>(id.size() + 1);
  if (out == nullptr || *length < need) {
    *length = need;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  std::wmemcpy(out, id.c_str(), need);
  *length = need;
  return ERROR_SUCCESS;
}

const PROPERTYKEY PKEY_AppUserModel_ID = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};
const IID IID_IPropertyStore = {0x886d8eeb, 0x8cf2, 0x4446, {0x8d, 0x02, 0xcd, 0xba, 0x1d, 0xbd, 0xcf, 0x99}};

HRESULT PropVariantClear(PROPVARIANT* pv) {
  if (pv == nullptr) return E_INVALIDARG;
  if (pv->vt == VT_LPWSTR) std::free(pv->pwszVal);
  pv->vt = VT_EMPTY;
  pv->uhVal = 0;
  return S_OK;
}

namespace {
class WindowPropertyStore final : public IPropertyStore {
 public:
  explicit WindowPropertyStore(std::wstring aumid) : aumid_(std::move(aumid)) {}
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetCount(DWORD* n) override {
    if (n == nullptr) return E_INVALIDARG;
    *n = aumid_.empty() ? 0 : 1;
    return S_OK;
  }
  HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) override {
    if (pv == nullptr) return E_INVALIDARG;
    pv->vt = VT_EMPTY;
    pv->uhVal = 0;
    if (!(key.fmtid == PKEY_AppUserModel_ID.fmtid && key.pid == PKEY_AppUserModel_ID.pid) || aumid_.empty())
      return S_OK;
    auto* text = static_cast<wchar_t*>(std::malloc((aumid_.size() + 1) * sizeof(wchar_t)));
    if (text == nullptr) return E_OUTOFMEMORY;
    std::wmemcpy(text, aumid_.c_str(), aumid_.size() + 1);
    pv->vt = VT_LPWSTR;
    pv->pwszVal = text;
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
  std::wstring aumid_;
};
}  // namespace

HRESULT SHGetPropertyStoreForWindow(HWND hwnd, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (!(riid == IID_IPropertyStore)) return static_cast<HRESULT>(0x80004002);  // E_NOINTERFACE
  std::wstring id;
  {
    std::lock_guard lock(mgr().mu);
    Window* w = find(hwnd);
    if (w == nullptr) return E_INVALIDARG;
    id = w->aumid;
  }
  *ppv = static_cast<IPropertyStore*>(new WindowPropertyStore(std::move(id)));
  return S_OK;
}

// ---- test API -------------------------------------------------------------------------------

namespace qev::win32::os {

Profile profile() { return currentProfile(); }

void setProfile(const Profile& p) {
  bool compositionChanged;
  {
    std::lock_guard lock(sys().mu);
    compositionChanged = sys().profile.composition != p.composition;
    sys().profile = p;
  }
  if (compositionChanged) {
    std::lock_guard lock(mgr().mu);
    postToTopLevelLocked(WM_DWMCOMPOSITIONCHANGED);
  }
}

void setInputDesktopName(const std::string& name) {
  std::lock_guard lock(sys().mu);
  sys().desktopName = name;
}

void setProcessAumid(DWORD pid, const std::wstring& id) {
  std::lock_guard lock(sys().mu);
  if (id.empty()) sys().processAumids.erase(pid);
  else sys().processAumids[pid] = id;
}

namespace {
template <typename F>
void withWindow(HWND hwnd, F f) {
  std::lock_guard lock(mgr().mu);
  if (Window* w = find(hwnd)) f(*w);
}
}  // namespace

void setWindowAumid(HWND hwnd, const std::wstring& id) {
  withWindow(hwnd, [&](Window& w) { w.aumid = id; });
}
void setWindowProcess(HWND hwnd, DWORD pid, DWORD tid) {
  withWindow(hwnd, [&](Window& w) {
    w.fakePid = pid;
    w.fakeTid = tid;
  });
}
void setWindowCloaked(HWND hwnd, DWORD cloaked) {
  withWindow(hwnd, [&](Window& w) { w.cloaked = cloaked; });
}
void setWindowFrameBounds(HWND hwnd, const RECT& bounds) {
  withWindow(hwnd, [&](Window& w) {
    w.hasFrameBounds = true;
    w.frameBounds = bounds;
  });
}
void setDisplayAffinityRefused(HWND hwnd, bool refuse) {
  if (hwnd == nullptr) {
    std::lock_guard lock(sys().mu);
    sys().refuseAllAffinity = refuse;
    return;
  }
  withWindow(hwnd, [&](Window& w) { w.refuseAffinity = refuse; });
}
int displayAffinitySetCount() {
  std::lock_guard lock(sys().mu);
  return sys().affinitySets;
}

void raiseWinEvent(DWORD event, HWND hwnd, LONG idObject, LONG idChild) {
  std::lock_guard lock(mgr().mu);
  raiseWinEventLocked(event, hwnd, idObject, idChild);
}

void setDisplayFailuresLocked(const DisplayFailures& f);  // display_devices.cpp
void setDisplayFailures(const DisplayFailures& f) { setDisplayFailuresLocked(f); }

void reset() {
  setProfile(Profile{});
  {
    std::lock_guard lock(sys().mu);
    sys().desktopName = "Default";
    sys().processAumids.clear();
    sys().refuseAllAffinity = false;
    sys().affinitySets = 0;
  }
  setDisplayFailures(DisplayFailures{});
  limitProcessListToOwnChildren(false);
  clearGpuEngineCounters();
  setPdhFailure(PdhStep::NoFailure);
}

}  // namespace qev::win32::os
