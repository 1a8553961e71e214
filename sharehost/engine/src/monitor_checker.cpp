#include "jix/monitor_checker.h"

#include "jix/host_log.h"
#include "jix/monitor_manager.h"

namespace jix {

namespace {
bool hasSize(const RECT& r) { return r.right != r.left && r.bottom != r.top; }
bool sameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
}  // namespace

bool MonitorChecker::hasRemembered() const { return hasSize(rect) && previousDisplayId == displayId; }

int32_t MonitorChecker::doCheck(bool force) {
  if (displayId == -1) return kUnchanged;
  const int32_t count = GetSystemMetrics(SM_CMONITORS);
  const int32_t width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int32_t height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  const bool sameLayout = count == monitorCount && width == virtualWidth && height == virtualHeight;
  if (sameLayout && !force && hasRemembered()) return kUnchanged;
  // A display that was never found stays gone until the layout changes: no lookup, no new log line.
  if (sameLayout && !force && reportedRemoved == displayId) return kRemoved;
  if (!sameLayout) {
    reportedRemoved = -1;
    monitorCount = count;
    virtualWidth = width;
    virtualHeight = height;
  }
  MonitorManager& mm = MonitorManager::instance();
  if (force) mm.forceUpdate = true;
  mm.update();

  int32_t result = kUnchanged;
  MonitorInfo found;
  if (hasRemembered()) {
    found = mm.getMonitorByDeviceId(deviceId);
    if (found.displayId == -1) {
      found = mm.getMonitor(previousDisplayId);
      if (found.displayId != -1)
        JIX_LOG(2, "[MonitorChecker::doCheck]>> device ID changed, displayId=" + std::to_string(displayId) +
                       ", old=" + deviceId + ", new=" + found.deviceId);
    }
    if (found.displayId != -1 && found.displayId != previousDisplayId) {
      result = kDisplayIdChanged;
      displayId = found.displayId;
      JIX_LOG(3, "[MonitorChecker::doCheck]>> display ID changed, old=" + std::to_string(previousDisplayId) +
                     ", new=" + std::to_string(displayId));
    }
  } else {
    rect = RECT{0, 0, 0, 0};
    deviceId.clear();
    found = mm.getMonitor(displayId);
  }
  if (found.displayId == -1) {
    if (reportedRemoved == displayId) return kRemoved;
    if (!hasSize(rect)) reportedRemoved = displayId;
    JIX_LOG(1, "[MonitorChecker::doCheck]>> Monitor Removed, displayId=" + std::to_string(displayId) +
                   ", deviceId=" + deviceId + ", count=" + std::to_string(mm.getMonitorCount()));
    return kRemoved;
  }
  if (hasSize(rect) && !sameRect(rect, found.rect)) {
    if (result == kUnchanged) result = kResolutionChanged;
    JIX_LOG(2, "[MonitorChecker::doCheck]>> monitor resolution changed");
  }
  reportedRemoved = -1;
  previousDisplayId = found.displayId;
  rect = found.rect;
  deviceId = found.deviceId;
  return result;
}

void deleteSharedDisplay(MonitorChecker* checker) { delete checker; }

}  // namespace jix
