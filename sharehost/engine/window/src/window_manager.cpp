#include "jix/window_manager.h"

#include <algorithm>

#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/monitor_manager.h"
#include "jix/window_utils.h"

namespace jix {

namespace {

template <typename T>
bool contains(const std::vector<T>& list, const T& v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

template <typename T>
bool removeValue(std::vector<T>& list, const T& v) {
  auto it = std::find(list.begin(), list.end(), v);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

template <typename T>
int32_t addTo(std::vector<T>& list, std::vector<T>& partner, const T& v, bool invalid) {
  if (invalid) return -3;
  if (contains(list, v)) return -10;
  list.push_back(v);
  removeValue(partner, v);
  return 0;
}

template <typename T>
int32_t removeFrom(std::vector<T>& list, const T& v) {
  return removeValue(list, v) ? 0 : -9;
}

int64_t area(const RECT& r) {
  return static_cast<int64_t>(r.right - r.left) * static_cast<int64_t>(r.bottom - r.top);
}

RECT intersectRect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return RECT{0, 0, 0, 0};
  return r;
}

}  // namespace

// ---- SourceConfig ---------------------------------------------------------------------------

SourceConfig& SourceConfig::operator=(SourceConfig&& o) noexcept {
  if (this == &o) return *this;
  displayId = o.displayId;
  sharedWindows = std::move(o.sharedWindows);
  unsharedWindows = std::move(o.unsharedWindows);
  sharedApps = std::move(o.sharedApps);
  unsharedApps = std::move(o.unsharedApps);
  o.displayId = -1;
  o.sharedWindows.clear();
  o.unsharedWindows.clear();
  o.sharedApps.clear();
  o.unsharedApps.clear();
  return *this;
}

int32_t SourceConfig::addSharedWindow(HWND w) { return addTo(sharedWindows, unsharedWindows, w, w == nullptr); }
int32_t SourceConfig::removeSharedWindow(HWND w) { return removeFrom(sharedWindows, w); }
int32_t SourceConfig::addUnsharedWindow(HWND w) { return addTo(unsharedWindows, sharedWindows, w, w == nullptr); }
int32_t SourceConfig::removeUnsharedWindow(HWND w) { return removeFrom(unsharedWindows, w); }
int32_t SourceConfig::addSharedApp(int32_t pid) { return addTo(sharedApps, unsharedApps, pid, pid == kNoProcess); }
int32_t SourceConfig::removeSharedApp(int32_t pid) { return removeFrom(sharedApps, pid); }
int32_t SourceConfig::addUnsharedApp(int32_t pid) { return addTo(unsharedApps, sharedApps, pid, pid == kNoProcess); }
int32_t SourceConfig::removeUnsharedApp(int32_t pid) { return removeFrom(unsharedApps, pid); }

void WindowUpdate::clear() {
  for (Region* r : {&maskRegion, &secondaryMaskRegion, &sharedRegion, &cropRegion, &appWindowsRegion}) r->clear();
  sharedWindows.clear();
  excludedWindows.clear();
  windowRecords.clear();
  layeredWindowSeen = false;
  displayChanged = false;
}

// ---- configuration --------------------------------------------------------------------------

template <typename F>
int32_t WindowManager::configure(const char* what, const std::string& value, F op) {
  std::lock_guard lock(lock_);
  const int32_t rc = op();
  if (rc == 0) {
    JIX_LOG(3, std::string("WindowManager::") + what + value);
    configDirty.store(true);
  }
  return rc;
}

int32_t WindowManager::addSharedWindow(HWND w) {
  const int32_t rc = configure("addSharedWindow, wid=", hexId(w), [&] { return sourceConfig_.addSharedWindow(w); });
  if (rc == 0 && shareType.load() == kShareNone) setScreenShareType(kShareWindow);
  return rc;
}
int32_t WindowManager::removeSharedWindow(HWND w) {
  return configure("removeSharedWindow, wid=", hexId(w), [&] { return sourceConfig_.removeSharedWindow(w); });
}
int32_t WindowManager::addUnsharedWindow(HWND w) {
  return configure("addUnsharedWindow, wid=", hexId(w), [&] { return sourceConfig_.addUnsharedWindow(w); });
}
int32_t WindowManager::removeUnsharedWindow(HWND w) {
  return configure("removeUnsharedWindow, wid=", hexId(w), [&] { return sourceConfig_.removeUnsharedWindow(w); });
}
int32_t WindowManager::addSharedApp(int32_t pid) {
  const int32_t rc =
      configure("addSharedApp, pid=", std::to_string(pid), [&] { return sourceConfig_.addSharedApp(pid); });
  if (rc == 0 && (shareType.load() == kShareNone || shareType.load() == kShareWindow)) setScreenShareType(kShareApp);
  return rc;
}
int32_t WindowManager::removeSharedApp(int32_t pid) {
  return configure("removeSharedApp, pid=", std::to_string(pid), [&] { return sourceConfig_.removeSharedApp(pid); });
}
int32_t WindowManager::addUnsharedApp(int32_t pid) {
  return configure("addUnsharedApp, pid=", std::to_string(pid), [&] { return sourceConfig_.addUnsharedApp(pid); });
}
int32_t WindowManager::removeUnsharedApp(int32_t pid) {
  return configure("removeUnsharedApp, pid=", std::to_string(pid),
                   [&] { return sourceConfig_.removeUnsharedApp(pid); });
}

namespace {
int32_t addDeclared(std::vector<HWND>& list, HWND w) {
  if (w == nullptr) return -3;
  if (contains(list, w)) return -10;
  list.push_back(w);
  return 0;
}
int32_t removeDeclared(std::vector<HWND>& list, HWND w) {
  if (w == nullptr) return -3;
  return removeValue(list, w) ? 0 : -9;
}
}  // namespace

#define DECLARED(name, list, op)                                          \
  int32_t WindowManager::name(HWND w) {                                   \
    std::lock_guard lock(lock_);                                          \
    const int32_t rc = op(list, w);                                       \
    if (rc == 0) {                                                        \
      JIX_LOG(3, "WindowManager::" #name ", wid=" + hexId(w));            \
      windowsDirty.store(true);                                           \
    }                                                                     \
    return rc;                                                            \
  }
DECLARED(addTransparentWindow, transparentWindows_, addDeclared)
DECLARED(removeTransparentWindow, transparentWindows_, removeDeclared)
DECLARED(addTranslucentWindow, translucentWindows_, addDeclared)
DECLARED(removeTranslucentWindow, translucentWindows_, removeDeclared)
#undef DECLARED

void WindowManager::setScreenShareType(int32_t type) {
  shareType.store(type);
  JIX_LOG(3, "WindowManager::setScreenShareType, type=" + std::to_string(type));
}

int32_t WindowManager::updateSharedDisplay(int32_t displayId) {
  if (displayId == -1) return -3;
  if (displayId != sourceConfig_.displayId) {
    JIX_LOG(3, "WindowManager::updateSharedDisplay, displayId=" + hexId(static_cast<uintptr_t>(displayId)));
    setScreenShareType(kShareScreen);
  }
  sourceConfig_.displayId = displayId;
  sharedDisplayId.store(displayId);
  displayDirty.store(true);
  configDirty.store(true);
  displayChanged = true;
  return 0;
}

int32_t WindowManager::updateSourceConfig(const SourceConfig& config, bool resetConfig) {
  JIX_LOG(3, std::string("WindowManager::updateSourceConfig, resetConfig=") + (resetConfig ? "1" : "0"));
  std::lock_guard lock(lock_);
  if (resetConfig || shareType.load() == kShareNone) {
    int32_t type = kShareNone;
    if (config.displayId != -1) type = kShareScreen;
    else if (!config.sharedApps.empty()) type = kShareApp;
    else if (!config.sharedWindows.empty()) type = kShareWindow;
    if (type == kShareNone) {
      JIX_LOG(1, "WindowManager::updateSourceConfig, no shared screen source");
      return -3;
    }
    setScreenShareType(type);
  }
  if (shareType.load() == kShareScreen && config.displayId != -1) updateSharedDisplay(config.displayId);
  sourceConfig_.sharedWindows = config.sharedWindows;
  sourceConfig_.unsharedWindows = config.unsharedWindows;
  sourceConfig_.sharedApps = config.sharedApps;
  sourceConfig_.unsharedApps = config.unsharedApps;
  displayDirty.store(true);
  configDirty.store(true);
  return 0;
}

// ---- getters --------------------------------------------------------------------------------

std::vector<HWND> WindowManager::getSharedWindows() const {
  std::lock_guard lock(lock_);
  return sharedWindows_;
}
std::vector<HWND> WindowManager::getExcludedWindows() const {
  std::lock_guard lock(lock_);
  return excludedWindows_;
}
Region WindowManager::getSharedRegion() const {
  std::lock_guard lock(lock_);
  return copyRegion(sharedRegion_);
}
Region WindowManager::getMaskRegion() const {
  std::lock_guard lock(lock_);
  const RECT box = secondaryMaskRegion_.getBox();
  return copyRegion(box.right != box.left && box.bottom != box.top ? secondaryMaskRegion_ : maskRegion_);
}
Region WindowManager::getUncoveredRegion() const {
  std::lock_guard lock(lock_);
  Region r = copyRegion(sourceRegion);
  r.subtract(sharedRegion_);
  r.subtract(maskRegion_);
  return r;
}
std::vector<HWND> WindowManager::getConfigSharedWindows() const {
  std::lock_guard lock(lock_);
  return sourceConfig_.sharedWindows;
}
std::vector<HWND> WindowManager::getConfigUnsharedWindows() const {
  std::lock_guard lock(lock_);
  return sourceConfig_.unsharedWindows;
}
std::vector<int32_t> WindowManager::getConfigSharedApps() const {
  std::lock_guard lock(lock_);
  return sourceConfig_.sharedApps;
}
std::vector<int32_t> WindowManager::getConfigUnsharedApps() const {
  std::lock_guard lock(lock_);
  return sourceConfig_.unsharedApps;
}
std::vector<HWND> WindowManager::getTransparentWindows() const {
  std::lock_guard lock(lock_);
  return transparentWindows_;
}
std::vector<HWND> WindowManager::getTranslucentWindows() const {
  std::lock_guard lock(lock_);
  return translucentWindows_;
}
std::vector<WindowRecord> WindowManager::getWindowRecords() const {
  std::lock_guard lock(lock_);
  return windowRecords_;
}
Region WindowManager::getCropRegion() const {
  std::lock_guard lock(lock_);
  return copyRegion(cropRegion_);
}

bool windowSharedByConfig(const SourceConfig& config, int32_t shareType, HWND w) {
  if (contains(config.unsharedWindows, w)) return false;
  if (contains(config.sharedWindows, w)) return true;
  int32_t pid = kNoProcess;
  getWindowProcessId(w, &pid);
  if (shareType == kShareScreen) {
    if (contains(config.unsharedApps, pid)) return false;
    return pid != getSystemPid();
  }
  return contains(config.sharedApps, pid);
}

bool WindowManager::isWindowShared(HWND w) {
  std::lock_guard lock(lock_);
  return windowSharedByConfig(sourceConfig_, shareType.load(), w);
}

void WindowManager::commitUpdate(WindowUpdate& u) {
  std::lock_guard lock(lock_);
  if (!firstUpdate) sharedRegionChanged = !u.sharedRegion.equals(sharedRegion_);
  sharedRegion_ = std::move(u.sharedRegion);
  maskRegion_ = std::move(u.maskRegion);
  secondaryMaskRegion_ = std::move(u.secondaryMaskRegion);
  cropRegion_ = std::move(u.cropRegion);
  appWindowsRegion_ = std::move(u.appWindowsRegion);
  sharedWindows_.swap(u.sharedWindows);
  excludedWindows_.swap(u.excludedWindows);
  windowRecords_.swap(u.windowRecords);
  if (windowRecords_ != u.windowRecords) windowRecordsChanged = true;
  layeredWindowSeen = u.layeredWindowSeen;
  if (u.displayChanged) displayChanged = true;
}

void WindowManager::updateAppsDisplay(WindowUpdate& u) {
  if (shareType.load() == kShareScreen) return;
  const std::vector<MonitorInfo> monitors = MonitorManager::instance().getMonitors();
  const MonitorInfo* first = nullptr;
  const MonitorInfo* second = nullptr;
  int64_t bestFirst = 0, bestSecond = 0;
  for (const MonitorInfo& m : monitors) {
    Region part(m.rect);
    part.intersect(u.appWindowsRegion);
    const RECT box = part.getBox();
    if (box.right - box.left <= 0 || box.bottom - box.top <= 0) continue;
    if (area(box) > bestFirst) {
      bestFirst = area(box);
      first = &m;
    }
    if (foregroundSharedWindow != nullptr) {
      const int64_t a = area(intersectRect(foregroundSharedRect, m.rect));
      if (a > bestSecond) {
        bestSecond = a;
        second = &m;
      }
    }
  }
  const MonitorInfo* winner = second != nullptr ? second : first;
  if (winner == nullptr) {
    JIX_LOG(1, "WindowManager::updateAppsDisplay, no app display found, shared windows: " +
                   std::to_string(u.sharedWindows.size()));
    return;
  }
  if (winner->displayId != sharedDisplayId.load()) {
    JIX_LOG(3, std::string("WindowManager::updateAppsDisplay ") + (second != nullptr ? "1" : "2") +
                   ", old=" + hexId(static_cast<uintptr_t>(sharedDisplayId.load())) + ", rc=" +
                   rectToString(toRect(sourceRect)) + ", new=" + hexId(static_cast<uintptr_t>(winner->displayId)) +
                   ", rc=" + rectToString(toRect(winner->rect)));
    u.displayChanged = true;
  }
  sharedDisplayId.store(winner->displayId);
  sourceRect = winner->rect;
  sourceRegion.setRect(winner->rect);
}

void WindowManager::reset() {
  windowsDirty.store(true);
  configDirty.store(true);
  firstUpdate = true;
  sharedRegionChanged = false;
  std::lock_guard lock(lock_);
  sourceConfig_ = SourceConfig{};
  transparentWindows_.clear();
  translucentWindows_.clear();
  shareType.store(kShareNone);
  sharedWindows_.clear();
  excludedWindows_.clear();
  windowRecords_.clear();
}

}  // namespace jix
