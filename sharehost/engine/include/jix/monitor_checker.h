// Watches the one display a screen share shows: each check compares the desktop's monitor layout
// with what it saw last. One owner, one thread, no lock.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

namespace jix {

struct MonitorChecker {
  enum Result : int32_t { kUnchanged = 0, kResolutionChanged = 1, kDisplayIdChanged = 2, kRemoved = 3 };

  // 0 nothing to report (also for display id -1), 1 the monitor's rectangle changed, 2 its display
  // id changed (displayId holds the new one), 3 the monitor is gone. Without force, an unchanged
  // layout (monitor count and virtual-screen size) costs three metric reads, and a display id that
  // was never found is logged as removed once until the layout changes.
  int32_t doCheck(bool force);
  // A rectangle with a size, found under the display id being watched.
  [[nodiscard]] bool hasRemembered() const;

  int32_t displayId = -1;  // written by the owner
  int32_t previousDisplayId = -1;
  RECT rect{0, 0, 0, 0};
  std::string deviceId;
  int32_t monitorCount = 0;
  int32_t virtualWidth = 0;
  int32_t virtualHeight = 0;
  int32_t reportedRemoved = -1;  // a display id never found, already logged as removed
};

void deleteSharedDisplay(MonitorChecker* checker);

}  // namespace jix
