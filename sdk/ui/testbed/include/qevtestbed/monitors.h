// Monitors of the headless desktop as a test sets them.
#pragma once

#include <win32/user_test.h>

namespace qevtestbed {

// From now on the desktop reports its default monitors and a second one of 1920 x 1080 to the
// right of the first (the first's settings otherwise, not primary, no device name), its work
// area the whole monitor.
inline void PlugSecondMonitor() {
  namespace desktop = qev::win32::desktop;
  auto monitors = desktop::defaultMonitors();
  desktop::Monitor second = monitors[0];
  second.rcMonitor = second.rcWork = RECT{1920, 0, 3840, 1080};
  second.primary = false;
  second.device.clear();
  monitors.push_back(second);
  desktop::setMonitors(monitors);
}

}  // namespace qevtestbed
