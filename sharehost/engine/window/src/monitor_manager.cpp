#include "jix/monitor_manager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>

#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/region.h"
#include "jix/win_sys_api.h"

namespace jix {

namespace {

std::atomic<int32_t> g_awareness{-1};

int32_t screenDcDpi() {
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi;
}

template <std::size_t N>
std::wstring cut(const WCHAR (&text)[N]) {
  std::size_t n = 0;
  while (n < N && text[n] != 0) ++n;
  return std::wstring(text, n);
}

std::string cutAtTerminator(std::string s) {
  const std::size_t z = s.find('\0');
  if (z != std::string::npos) s.resize(z);
  return s;
}

std::string friendlyNameFromDisplayConfig(const std::string& deviceId) {
  UINT32 paths = 0, modes = 0;
  if (GetDisplayConfigBufferSizes(QDC_ALL_PATHS, &paths, &modes) != ERROR_SUCCESS || paths == 0 || modes == 0)
    return {};
  std::vector<DISPLAYCONFIG_PATH_INFO> pathArray(paths);
  std::vector<DISPLAYCONFIG_MODE_INFO> modeArray(modes);
  QueryDisplayConfig(QDC_ALL_PATHS, &paths, pathArray.data(), &modes, modeArray.data(), nullptr);
  for (UINT32 i = 0; i < modes && i < modeArray.size(); ++i) {
    const auto& mode = modeArray[i];
    if (mode.infoType != DISPLAYCONFIG_MODE_INFO_TYPE_TARGET) continue;
    DISPLAYCONFIG_TARGET_DEVICE_NAME name{};
    name.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
    name.header.size = sizeof name;
    name.header.adapterId = mode.adapterId;
    name.header.id = mode.id;
    if (DisplayConfigGetDeviceInfo(&name.header) != ERROR_SUCCESS) continue;
    if (toUtf8(cut(name.monitorDevicePath)) == deviceId) return toUtf8(cut(name.monitorFriendlyDeviceName));
  }
  return {};
}

std::string deviceDescription(const std::string& device) {
  const std::wstring wide = utf8ToWstring(device);
  DISPLAY_DEVICEW dd{};
  dd.cb = sizeof dd;
  if (!EnumDisplayDevicesW(wide.c_str(), 0, &dd, EDD_GET_DEVICE_INTERFACE_NAME)) return {};
  return toUtf8(cut(dd.DeviceString));
}

}  // namespace

// ---- DPI helpers ----------------------------------------------------------------------------

int32_t getProcessDpiAwareness() {
  int32_t cached = g_awareness.load(std::memory_order_relaxed);
  if (cached != -1) return cached;
  int32_t v = 0;
  const WinSysApi& api = winSysApi();
  PROCESS_DPI_AWARENESS a = PROCESS_DPI_UNAWARE;
  if (getWindowsVersion() >= WIN_8_1 && api.GetProcessDpiAwareness != nullptr &&
      api.GetProcessDpiAwareness(GetCurrentProcess(), &a) == S_OK) {
    v = static_cast<int32_t>(a);
  } else {
    v = (api.IsProcessDPIAware != nullptr && api.IsProcessDPIAware()) ? 1 : 0;
  }
  g_awareness.store(v, std::memory_order_relaxed);
  return v;
}

int32_t getMonitorDpi(HMONITOR monitor) {
  UINT x = 0, y = 0;
  if (auto f = winSysApi().GetDpiForMonitor; f != nullptr && f(monitor, MDT_EFFECTIVE_DPI, &x, &y) == S_OK)
    return static_cast<int32_t>(x);
  return screenDcDpi();
}

int32_t getSystemDpi() {
  if (auto f = winSysApi().GetDpiForSystem; f != nullptr)
    if (UINT dpi = f(); dpi != 0) return static_cast<int32_t>(dpi);
  return screenDcDpi();
}

int32_t getWindowDpi(HWND window) {
  if (auto f = winSysApi().GetDpiForWindow; f != nullptr)
    if (UINT dpi = f(window); dpi != 0) return static_cast<int32_t>(dpi);
  if (HMONITOR m = MonitorFromWindow(window, MONITOR_DEFAULTTONULL)) return getMonitorDpi(m);
  return getSystemDpi();
}

// ---- names ----------------------------------------------------------------------------------

std::string deviceInterfacePath(const std::wstring& deviceName) {
  DISPLAY_DEVICEW first{};
  bool haveFirst = false;
  for (DWORD i = 0;; ++i) {
    DISPLAY_DEVICEW dd{};
    dd.cb = sizeof dd;
    if (!EnumDisplayDevicesW(deviceName.c_str(), i, &dd, EDD_GET_DEVICE_INTERFACE_NAME)) break;
    if ((dd.StateFlags & 1) && (dd.StateFlags & 2)) return toUtf8(cut(dd.DeviceID));
    if (i == 0) {
      first = dd;
      haveFirst = true;
    }
  }
  return haveFirst ? toUtf8(cut(first.DeviceID)) : std::string();
}

std::string deviceInstanceIdOfPath(const std::string& path) {
  const std::size_t a = path.find('#');
  const std::size_t b = a == std::string::npos ? a : path.find('#', a + 1);
  const std::size_t c = b == std::string::npos ? b : path.find('#', b + 1);
  if (c == std::string::npos) return {};
  std::string id = "DISPLAY\\" + path.substr(a + 1, b - a - 1) + "\\" + path.substr(b + 1, c - b - 1);
  for (char& ch : id) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return id;
}

std::string edidMonitorName(const std::vector<uint8_t>& edid) {
  if (edid.size() != 128) return {};
  for (int d = 0; d < 4; ++d) {
    const uint8_t* desc = edid.data() + 54 + d * 18;
    if (desc[0] != 0 || desc[1] != 0 || desc[2] != 0 || desc[3] != 0xFC) continue;
    int end = 17;  // walk back over trailing blanks and line feeds
    while (end >= 5 && (desc[end] == ' ' || desc[end] == '\n')) --end;
    if (end - 5 + 1 >= 2) return std::string(reinterpret_cast<const char*>(desc + 5), static_cast<std::size_t>(end - 4));
  }
  return {};
}

std::string edidMonitorNameOf(HMONITOR monitor) {
  MONITORINFOEXW mi{};
  mi.cbSize = sizeof mi;
  if (!GetMonitorInfoW(monitor, &mi)) return {};
  mi.szDevice[CCHDEVICENAME - 1] = 0;
  const std::string wanted = deviceInstanceIdOfPath(deviceInterfacePath(mi.szDevice));
  HDEVINFO set = SetupDiGetClassDevsExW(&GUID_DEVCLASS_MONITOR, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE,
                                        nullptr, nullptr, nullptr);
  if (set == INVALID_HANDLE_VALUE) return {};
  std::vector<uint8_t> edid;
  if (GetLastError() != ERROR_NO_MORE_ITEMS) {
    for (DWORD i = 0;; ++i) {
      SP_DEVINFO_DATA data{};
      data.cbSize = sizeof data;
      if (SetupDiEnumDeviceInfo(set, i, &data)) {
        WCHAR id[520];
        if (SetupDiGetDeviceInstanceIdW(set, &data, id, 520, nullptr) && toUtf8(cut(id)) == wanted) {
          HKEY key = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
          if (key != reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) {
            std::vector<uint8_t> buf(1024);
            DWORD size = static_cast<DWORD>(buf.size());
            const LONG rc = RegQueryValueExW(key, L"EDID", nullptr, nullptr, buf.data(), &size);
            RegCloseKey(key);
            if (rc == ERROR_SUCCESS) {
              buf.resize(size);
              edid = std::move(buf);
              break;
            }
          }
        }
      }
      if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return edidMonitorName(edid);
}

// ---- manager --------------------------------------------------------------------------------

MonitorManager& MonitorManager::instance() {
  static MonitorManagerWin manager;
  return manager;
}

void MonitorManager::update() {
  const int64_t now = nowMs();
  if (!forceUpdate && now - lastUpdateTime_ <= 35) return;
  lastUpdateTime_ = now;
  enumMonitors();
  forceUpdate = false;
}

void MonitorManager::replaceMonitors(std::vector<MonitorInfo> list) {
  std::lock_guard lock(lock_);
  monitors_ = std::move(list);
  monitorCount_ = static_cast<uint32_t>(monitors_.size());
}

MonitorInfo MonitorManager::getMonitor(int32_t displayId) const {
  std::lock_guard lock(lock_);
  for (const auto& m : monitors_)
    if (m.displayId == displayId) return m;
  return {};
}

MonitorInfo MonitorManager::getMonitorByDeviceId(const std::string& deviceId) const {
  std::lock_guard lock(lock_);
  for (const auto& m : monitors_)
    if (m.deviceId == deviceId) return m;
  return {};
}

MonitorInfo MonitorManager::getPrimaryMonitor() const {
  std::lock_guard lock(lock_);
  return monitors_.empty() ? MonitorInfo{} : monitors_.front();
}

std::vector<MonitorInfo> MonitorManager::getMonitors() const {
  std::lock_guard lock(lock_);
  return monitors_;
}

int32_t MonitorManager::getMonitorCount() const {
  std::lock_guard lock(lock_);
  return static_cast<int32_t>(monitors_.size());
}

RECT MonitorManager::getRect(int32_t displayId) const {
  std::lock_guard lock(lock_);
  for (const auto& m : monitors_)
    if (m.displayId == displayId) return m.rect;
  return RECT{0, 0, 0, 0};
}

float MonitorManager::getScale(int32_t displayId) const {
  std::lock_guard lock(lock_);
  for (const auto& m : monitors_)
    if (m.displayId == displayId) return m.scale;
  return 1.0f;
}

void MonitorManagerWin::enumMonitors() {
  const int32_t count = GetSystemMetrics(SM_CMONITORS);
  const int32_t vw = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int32_t vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (count != cachedMonitorCount_ || vw != cachedVirtualWidth_ || vh != cachedVirtualHeight_) {
    cachedMonitorCount_ = count;
    cachedVirtualWidth_ = vw;
    cachedVirtualHeight_ = vh;
  } else if (!forceUpdate && !incomplete_ && monitorCount_ == static_cast<uint32_t>(count)) {
    return;
  }
  incomplete_ = false;
  ++enumerations_;
  std::vector<HMONITOR> handles;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR h, HDC, RECT*, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&handles));

  std::vector<MonitorInfo> list;
  int index = 0;
  for (HMONITOR h : handles) {
    ++index;
    MONITORINFOEXW mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(h, &mi);
    mi.szDevice[CCHDEVICENAME - 1] = 0;
    MonitorInfo rec;
    rec.rect = mi.rcMonitor;
    rec.displayId = static_cast<int32_t>(reinterpret_cast<uintptr_t>(h));
    rec.device = toUtf8(cut(mi.szDevice));
    rec.deviceId = deviceInterfacePath(mi.szDevice);
    if (rec.deviceId.empty()) rec.deviceId = rec.device;
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    EnumDisplaySettingsW(mi.szDevice, ENUM_CURRENT_SETTINGS, &mode);  // a failed read leaves zeros
    rec.phys = RECT{mode.dmPosition.x, mode.dmPosition.y, mode.dmPosition.x + static_cast<LONG>(mode.dmPelsWidth),
                    mode.dmPosition.y + static_cast<LONG>(mode.dmPelsHeight)};
    const LONG logicalWidth = rec.rect.right - rec.rect.left;
    const LONG physWidth = rec.phys.right - rec.phys.left;
    // A mode that could not be read keeps scale 1.0: users divide by the scale.
    rec.scale = logicalWidth > 0 && physWidth > 0 ? static_cast<float>(physWidth) / static_cast<float>(logicalWidth)
                                                  : 1.0f;
    std::string friendly = friendlyNameFromDisplayConfig(rec.deviceId);
    if (friendly.empty()) friendly = edidMonitorNameOf(h);
    if (friendly.empty()) friendly = deviceDescription(rec.device);
    rec.name = std::to_string(index) + "." + cutAtTerminator(friendly);
    if (hostLogEnabled(3)) {
      std::ostringstream scale;
      scale << rec.scale;
      hostLog(3, "MonitorManagerWin::enumMonitors, displayId=" + hexId(static_cast<uintptr_t>(rec.displayId)) +
                     ", device=" + rec.device + ", name=" + rec.name + ", scale=" + scale.str() +
                     ", rect=" + rectToString(toRect(rec.rect)) + ", phys=" + rectToString(toRect(rec.phys)));
      hostLog(3, "MonitorManagerWin::enumMonitors, displayId=" + hexId(static_cast<uintptr_t>(rec.displayId)) +
                     ", deviceId=" + rec.deviceId);
    }
    if (isRectEmpty(rec.phys)) incomplete_ = true;
    if ((mi.dwFlags & MONITORINFOF_PRIMARY) && !list.empty()) std::swap(rec, list.front());
    list.push_back(std::move(rec));
  }
  replaceMonitors(std::move(list));
}

namespace testing {
void resetDpiAwarenessCache() { g_awareness.store(-1); }
void resetMonitorManager() {
  MonitorManager& m = MonitorManager::instance();
  m.replaceMonitors({});
  m.forceUpdate = true;
  m.incomplete_ = false;
  m.cachedMonitorCount_ = m.cachedVirtualWidth_ = m.cachedVirtualHeight_ = 0;
  m.lastUpdateTime_ = 0;
  if (auto* win = dynamic_cast<MonitorManagerWin*>(&m)) win->enumerations_ = 0;
}
}  // namespace testing

}  // namespace jix
