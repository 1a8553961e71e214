// The display devices behind the monitor set: display settings, display and monitor devices,
// the display configuration, the monitor device set with its EDID values. Everything answers
// from the monitor records of win32/user_test.h, consistent with GetSystemMetrics.
#include "state.h"

#include "win32/system_test.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace qev::win32::user {

namespace {

struct DeviceState {
  std::mutex mu;
  os::DisplayFailures failures;
  std::map<std::uintptr_t, std::vector<desktop::Monitor>> sets;  // device-set handle -> devices
  std::map<std::uintptr_t, std::vector<unsigned char>> keys;     // registry key -> EDID value
  std::uintptr_t next = 0x70010;
};

DeviceState& dev() {
  static auto* d = new DeviceState;
  return *d;
}

os::DisplayFailures failures() {
  std::lock_guard lock(dev().mu);
  return dev().failures;
}

// The number at the end of a device name ("\\.\DISPLAY2" -> 2), else 0.
unsigned deviceNumber(const std::wstring& device) {
  std::size_t i = device.size();
  while (i > 0 && std::iswdigit(device[i - 1])) --i;
  return i < device.size() ? static_cast<unsigned>(std::wcstoul(device.c_str() + i, nullptr, 10)) : 0;
}

std::wstring interfacePathOf(const desktop::Monitor& m) {
  if (!m.interfacePath.empty()) return m.interfacePath;
  const std::wstring n = std::to_wstring(deviceNumber(m.device));
  return L"\\\\?\\DISPLAY#QEV000" + n + L"#" + n + L"&0&UID" + n + L"#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
}

// "DISPLAY\<hardware id>\<instance>" of an interface path "<prefix>#<hw>#<instance>#<class>".
std::wstring instanceIdOf(const desktop::Monitor& m) {
  const std::wstring path = interfacePathOf(m);
  std::size_t a = path.find(L'#');
  std::size_t b = a == std::wstring::npos ? a : path.find(L'#', a + 1);
  std::size_t c = b == std::wstring::npos ? b : path.find(L'#', b + 1);
  std::wstring id = c == std::wstring::npos
                        ? L"DISPLAY\\UNKNOWN\\" + std::to_wstring(deviceNumber(m.device))
                        : L"DISPLAY\\" + path.substr(a + 1, b - a - 1) + L"\\" + path.substr(b + 1, c - b - 1);
  for (auto& ch : id) ch = static_cast<wchar_t>(std::towupper(ch));
  return id;
}

RECT physicalOf(const desktop::Monitor& m) {
  const RECT& p = m.physical;
  return (p.left == 0 && p.top == 0 && p.right == 0 && p.bottom == 0) ? m.rcMonitor : p;
}

std::vector<desktop::Monitor> snapshot() {
  std::lock_guard lock(mgr().mu);
  ensureMonitorsLocked();
  std::vector<desktop::Monitor> out;
  for (auto& r : mgr().monitors) out.push_back(r.m);
  return out;
}

template <std::size_t N>
void copyText(WCHAR (&dst)[N], const std::wstring& src) {
  std::size_t n = std::min(src.size(), N - 1);
  std::wmemcpy(dst, src.data(), n);
  dst[n] = 0;
}

constexpr UINT32 kTargetIdBase = 0x1100;

}  // namespace

}  // namespace qev::win32::user

using namespace qev::win32::user;
namespace desktop = qev::win32::desktop;

const GUID GUID_DEVCLASS_MONITOR = {0x4d36e96e, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

namespace qev::win32::os {
void setDisplayFailuresLocked(const DisplayFailures& f) {
  std::lock_guard lock(dev().mu);
  dev().failures = f;
}
}  // namespace qev::win32::os

BOOL EnumDisplaySettingsW(LPCWSTR device, DWORD mode, DEVMODEW* dm) {
  if (device == nullptr || dm == nullptr || mode != ENUM_CURRENT_SETTINGS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (const auto& m : snapshot()) {
    if (m.device != device) continue;
    if (!m.modeReadable) return FALSE;
    const RECT p = physicalOf(m);
    copyText(dm->dmDeviceName, m.device);
    dm->dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
    dm->dmPosition = POINTL{p.left, p.top};
    dm->dmPelsWidth = static_cast<DWORD>(p.right - p.left);
    dm->dmPelsHeight = static_cast<DWORD>(p.bottom - p.top);
    dm->dmBitsPerPel = 32;
    dm->dmDisplayFrequency = 60;
    return TRUE;
  }
  return FALSE;
}

BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, PDISPLAY_DEVICEW dd, DWORD flags) {
  if (dd == nullptr || failures().deviceInterface) return FALSE;
  const auto mons = snapshot();
  if (device == nullptr) {  // the display devices (adapter outputs)
    if (index >= mons.size()) return FALSE;
    const auto& m = mons[index];
    copyText(dd->DeviceName, m.device);
    copyText(dd->DeviceString, L"Qev Display Adapter");
    dd->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (m.primary ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
    copyText(dd->DeviceID, L"PCI\\VEN_QEV&DEV_0001");
    dd->DeviceKey[0] = 0;
    return TRUE;
  }
  for (const auto& m : mons) {
    if (m.device != device) continue;
    if (index != 0) return FALSE;  // one monitor per display device
    copyText(dd->DeviceName, m.device + L"\\Monitor0");
    copyText(dd->DeviceString, m.deviceString.empty() ? std::wstring(L"Generic PnP Monitor") : m.deviceString);
    dd->StateFlags = m.stateFlags;
    copyText(dd->DeviceID, (flags & EDD_GET_DEVICE_INTERFACE_NAME) ? interfacePathOf(m)
                                                                   : L"MONITOR\\" + instanceIdOf(m).substr(8));
    dd->DeviceKey[0] = 0;
    return TRUE;
  }
  return FALSE;
}

LONG GetDisplayConfigBufferSizes(UINT32 flags, UINT32* paths, UINT32* modes) {
  if (paths == nullptr || modes == nullptr || (flags & (QDC_ALL_PATHS | QDC_ONLY_ACTIVE_PATHS)) == 0)
    return ERROR_INVALID_PARAMETER;
  if (failures().displayConfig) return ERROR_NOT_SUPPORTED;
  const auto n = static_cast<UINT32>(snapshot().size());
  *paths = n;
  *modes = 2 * n;
  return ERROR_SUCCESS;
}

LONG QueryDisplayConfig(UINT32 flags, UINT32* numPaths, DISPLAYCONFIG_PATH_INFO* pathArray, UINT32* numModes,
                        DISPLAYCONFIG_MODE_INFO* modeArray, void*) {
  if (numPaths == nullptr || numModes == nullptr || pathArray == nullptr || modeArray == nullptr ||
      (flags & (QDC_ALL_PATHS | QDC_ONLY_ACTIVE_PATHS)) == 0)
    return ERROR_INVALID_PARAMETER;
  if (failures().displayConfig) return ERROR_NOT_SUPPORTED;
  const auto mons = snapshot();
  const auto n = static_cast<UINT32>(mons.size());
  if (*numPaths < n || *numModes < 2 * n) return ERROR_INSUFFICIENT_BUFFER;
  const LUID adapter{1, 0};
  for (UINT32 i = 0; i < n; ++i) {
    DISPLAYCONFIG_PATH_INFO& path = pathArray[i];
    std::memset(&path, 0, sizeof path);
    path.sourceInfo = {adapter, i, 2 * i, 1};
    path.targetInfo.adapterId = adapter;
    path.targetInfo.id = kTargetIdBase + i;
    path.targetInfo.modeInfoIdx = 2 * i + 1;
    path.targetInfo.targetAvailable = TRUE;
    DISPLAYCONFIG_MODE_INFO& src = modeArray[2 * i];
    std::memset(&src, 0, sizeof src);
    src.infoType = DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE;
    src.id = i;
    src.adapterId = adapter;
    const RECT p = physicalOf(mons[i]);
    src.sourceMode.width = static_cast<UINT32>(p.right - p.left);
    src.sourceMode.height = static_cast<UINT32>(p.bottom - p.top);
    src.sourceMode.position = POINTL{p.left, p.top};
    DISPLAYCONFIG_MODE_INFO& tgt = modeArray[2 * i + 1];
    std::memset(&tgt, 0, sizeof tgt);
    tgt.infoType = DISPLAYCONFIG_MODE_INFO_TYPE_TARGET;
    tgt.id = kTargetIdBase + i;
    tgt.adapterId = adapter;
  }
  *numPaths = n;
  *numModes = 2 * n;
  return ERROR_SUCCESS;
}

LONG DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* header) {
  if (header == nullptr) return ERROR_INVALID_PARAMETER;
  if (header->type != DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME ||
      header->size < sizeof(DISPLAYCONFIG_TARGET_DEVICE_NAME))
    return ERROR_NOT_SUPPORTED;
  const auto mons = snapshot();
  const UINT32 i = header->id - kTargetIdBase;
  if (header->id < kTargetIdBase || i >= mons.size()) return ERROR_INVALID_PARAMETER;
  auto* name = reinterpret_cast<DISPLAYCONFIG_TARGET_DEVICE_NAME*>(header);
  name->flags = 0;
  name->outputTechnology = 0;
  name->edidManufactureId = 0;
  name->edidProductCodeId = 0;
  name->connectorInstance = i;
  copyText(name->monitorFriendlyDeviceName, mons[i].friendlyName);
  copyText(name->monitorDevicePath, interfacePathOf(mons[i]));
  return ERROR_SUCCESS;
}

HDEVINFO SetupDiGetClassDevsExW(const GUID* cls, LPCWSTR, HWND, DWORD, HDEVINFO, LPCWSTR machine, PVOID) {
  if (failures().setupDi || machine != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<desktop::Monitor> devices;
  if (cls != nullptr && *cls == GUID_DEVCLASS_MONITOR) devices = snapshot();
  std::lock_guard lock(dev().mu);
  std::uintptr_t h = dev().next;
  dev().next += 4;
  dev().sets[h] = std::move(devices);
  SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<HDEVINFO>(h);
}

namespace {
const desktop::Monitor* deviceOf(HDEVINFO set, PSP_DEVINFO_DATA data) {
  auto it = dev().sets.find(reinterpret_cast<std::uintptr_t>(set));
  if (it == dev().sets.end() || data == nullptr || data->DevInst >= it->second.size()) return nullptr;
  return &it->second[data->DevInst];
}
}  // namespace

BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) {
  std::lock_guard lock(dev().mu);
  auto it = dev().sets.find(reinterpret_cast<std::uintptr_t>(set));
  if (it == dev().sets.end() || data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (index >= it->second.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  data->ClassGuid = GUID_DEVCLASS_MONITOR;
  data->DevInst = index;
  return TRUE;
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO set, PSP_DEVINFO_DATA data, PWSTR out, DWORD size, PDWORD required) {
  std::lock_guard lock(dev().mu);
  const desktop::Monitor* m = deviceOf(set, data);
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::wstring id = instanceIdOf(*m);
  if (required != nullptr) *required = static_cast<DWORD>(id.size() + 1);
  if (out == nullptr || size < id.size() + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::wmemcpy(out, id.c_str(), id.size() + 1);
  return TRUE;
}

HKEY SetupDiOpenDevRegKey(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD scope, DWORD, DWORD keyType, REGSAM) {
  std::lock_guard lock(dev().mu);
  const desktop::Monitor* m = deviceOf(set, data);
  if (m == nullptr || scope != DICS_FLAG_GLOBAL || keyType != DIREG_DEV) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
  }
  std::uintptr_t h = dev().next;
  dev().next += 4;
  dev().keys[h] = m->edid;
  return reinterpret_cast<HKEY>(h);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  std::lock_guard lock(dev().mu);
  if (dev().sets.erase(reinterpret_cast<std::uintptr_t>(set)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}


namespace {

LONG queryDeviceKey(HKEY key, LPCWSTR name, LPDWORD type, LPBYTE data, LPDWORD size) {
  std::lock_guard lock(dev().mu);
  auto it = dev().keys.find(reinterpret_cast<std::uintptr_t>(key));
  if (it == dev().keys.end()) return -1;
  if (name == nullptr || std::wcscmp(name, L"EDID") != 0 || it->second.empty() || dev().failures.edidValue)
    return ERROR_FILE_NOT_FOUND;
  const auto& edid = it->second;
  if (type != nullptr) *type = REG_BINARY;
  if (size == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  const DWORD have = *size;
  *size = static_cast<DWORD>(edid.size());
  if (data == nullptr) return ERROR_SUCCESS;
  if (have < edid.size()) return ERROR_MORE_DATA;
  std::memcpy(data, edid.data(), edid.size());
  return ERROR_SUCCESS;
}

}  // namespace

namespace qev::win32::detail {

// The registry's calls on a device key; false when key is not one.
bool deviceKeyQuery(HKEY key, LPCWSTR name, LPDWORD type, LPBYTE data, LPDWORD size, LONG* result) {
  *result = queryDeviceKey(key, name, type, data, size);
  return *result != -1;
}

bool deviceKeyClose(HKEY key) {
  std::lock_guard lock(dev().mu);
  return dev().keys.erase(reinterpret_cast<std::uintptr_t>(key)) != 0;
}

}  // namespace qev::win32::detail
