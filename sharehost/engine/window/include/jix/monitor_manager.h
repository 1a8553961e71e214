// The monitors as the capture host sees them (display id = the monitor handle as a 32-bit
// integer, -1 for none) and the DPI helpers that every capturer shares.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace jix {

namespace testing {
void resetMonitorManager();
}

// DPI helpers: the newest system function present, falling back to the screen device context.
int32_t getProcessDpiAwareness();  // 0 unaware, 1 system aware, 2 per-monitor; cached once
int32_t getMonitorDpi(HMONITOR monitor);
int32_t getSystemDpi();
int32_t getWindowDpi(HWND window);

struct MonitorInfo {
  int32_t displayId = -1;
  std::string name;      // enumeration position from 1, "." and the friendly name
  std::string device;    // GDI device name
  std::string deviceId;  // device interface path; `device` when none is found
  RECT rect{0, 0, 0, 0};  // logical rectangle in virtual-desktop coordinates
  RECT phys{0, 0, 0, 0};  // the display mode: position and size in physical pixels
  float scale = 1.0f;     // phys width / rect width
};

class MonitorManager {
 public:
  static MonitorManager& instance();
  virtual ~MonitorManager() = default;

  // Re-enumerates when forced, or when 35 ms have passed and the monitor set may have changed.
  void update();
  MonitorInfo getMonitor(int32_t displayId) const;
  MonitorInfo getMonitorByDeviceId(const std::string& deviceId) const;
  MonitorInfo getPrimaryMonitor() const;
  std::vector<MonitorInfo> getMonitors() const;
  int32_t getMonitorCount() const;
  RECT getRect(int32_t displayId) const;
  float getScale(int32_t displayId) const;

  // Set by a user that must see a change at once; cleared by every enumeration of update.
  bool forceUpdate = true;

 protected:
  friend void testing::resetMonitorManager();
  virtual void enumMonitors() = 0;
  void replaceMonitors(std::vector<MonitorInfo> list);

  mutable std::mutex lock_;
  std::vector<MonitorInfo> monitors_;
  uint32_t monitorCount_ = 0;
  int64_t lastUpdateTime_ = 0;  // nowMs of the last enumeration
  int32_t cachedMonitorCount_ = 0;
  int32_t cachedVirtualWidth_ = 0;
  int32_t cachedVirtualHeight_ = 0;
  bool incomplete_ = false;
};

class MonitorManagerWin : public MonitorManager {
 public:
  // How many full enumerations ran (read by tests and the benchmark).
  int enumerations() const { return enumerations_; }

 protected:
  void enumMonitors() override;

 private:
  friend void testing::resetMonitorManager();
  int enumerations_ = 0;
};

// Parts of the enumeration that stand alone.
std::string deviceInterfacePath(const std::wstring& deviceName);
// "DISPLAY\<HW>\<INSTANCE>" of "<prefix>#<hw>#<instance>#<class>", upper-cased; empty without
// all three '#'.
std::string deviceInstanceIdOfPath(const std::string& path);
// The monitor name of a 128-byte EDID base block; empty for any other size or without a name.
std::string edidMonitorName(const std::vector<uint8_t>& edid);
std::string edidMonitorNameOf(HMONITOR monitor);

namespace testing {
// TEST API: forget the cached DPI awareness.
void resetDpiAwarenessCache();
// TEST API: a fresh manager state (empty list, forceUpdate set, no enumerations counted) of the
// process-wide instance.
void resetMonitorManager();
}  // namespace testing

}  // namespace jix
