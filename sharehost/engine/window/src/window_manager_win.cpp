#include "jix/window_manager_win.h"

#include <algorithm>
#include <mutex>

#include "jix/capture_options.h"
#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/monitor_manager.h"
#include "jix/win_hooks.h"
#include "jix/win_sys_api.h"
#include "jix/window_utils.h"

namespace jix {

namespace {

constexpr const wchar_t* kIgnoredClasses[] = {L"OverlayWindowClass_F7A740FA-AB45-4F46-BB58-3DCEDB196F1C",
                                              L"JIX_MagHostWindow", L"SoPY_Status"};
constexpr const wchar_t* kBorderClasses[] = {L"MSO_BORDEREFFECT_WINDOW_CLASS", L"VisualStudioGlowWindow"};
constexpr const wchar_t* kShadowClasses[] = {L"DuiShadowWnd", L"KPromeMainWindowShadowBorder",
                                             L"KLiteMainWindowShadowBorder"};
constexpr const wchar_t* kIconClass = L"Qt5QWindowIcon";

std::mutex g_extraMutex;
std::vector<std::wstring> g_extraIgnored;

template <std::size_t N>
bool matchesAny(const std::wstring& name, const wchar_t* const (&table)[N]) {
  for (const wchar_t* entry : table)
    if (classNameMatches(name, entry)) return true;
  return false;
}

bool isIgnoredClass(const std::wstring& name) {
  if (matchesAny(name, kIgnoredClasses)) return true;
  std::lock_guard lock(g_extraMutex);
  for (const auto& extra : g_extraIgnored)
    if (classNameMatches(name, extra.c_str())) return true;
  return false;
}

bool isLayered(HWND w) { return (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_LAYERED) != 0; }

bool isStartButton(HWND w, const std::wstring& cls) {
  const wchar_t* startClass = isWindowsVersionOrGreater(2) ? L"Start" : L"Button";
  if (!classNameMatches(cls, startClass) || !isLayered(w)) return false;
  HWND owner = GetWindow(w, GW_OWNER);
  return owner != nullptr && isWindowOfClass(owner, L"Shell_TrayWnd");
}

int64_t regionArea(const Region& r) {
  int64_t a = 0;
  for (const RECT& rc : r.getRects()) a += static_cast<int64_t>(rc.right - rc.left) * (rc.bottom - rc.top);
  return a;
}

bool meets(const Region& a, const Region& b) {
  Region c = copyRegion(a);
  c.intersect(b);
  return !c.isEmpty();
}

// The input desktop's name, through functions looked up once per process.
bool otherDesktopActive() {
  struct Desktop {
    HDESK(WINAPI* open)(DWORD, BOOL, ACCESS_MASK) = nullptr;
    BOOL(WINAPI* info)(HANDLE, int, PVOID, DWORD, LPDWORD) = nullptr;
    BOOL(WINAPI* close)(HDESK) = nullptr;
  };
  static const Desktop fns = [] {
    Desktop d;
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
      d.open = reinterpret_cast<decltype(d.open)>(GetProcAddress(user32, "OpenInputDesktop"));
      d.info = reinterpret_cast<decltype(d.info)>(GetProcAddress(user32, "GetUserObjectInformationA"));
      d.close = reinterpret_cast<decltype(d.close)>(GetProcAddress(user32, "CloseDesktop"));
    }
    return d;
  }();
  if (fns.open == nullptr || fns.info == nullptr || fns.close == nullptr) return false;
  HDESK desk = fns.open(0, FALSE, DESKTOP_READOBJECTS);
  if (desk == nullptr) return false;
  char name[256] = {};
  DWORD needed = 0;
  const BOOL ok = fns.info(desk, UOI_NAME, name, sizeof name - 1, &needed);
  fns.close(desk);
  return ok && std::string(name) != "Default";
}

}  // namespace

void setExtraIgnoredWindowClasses(const std::vector<std::wstring>& classes) {
  std::lock_guard lock(g_extraMutex);
  g_extraIgnored = classes;
}

bool HoldTimer::check(bool changed, uint32_t delayMs) {
  if (changed) {
    armed = true;
    return true;
  }
  if (delayMs == 0) {
    armed = false;
    return false;
  }
  if (armed) {
    markMs = nowMs();
    armed = false;
    return true;
  }
  return static_cast<uint64_t>(nowMs() - markMs) < delayMs;
}

void WindowManagerWin::reset() {
  WindowManager::reset();
  startLatched = false;
  startLatchMs = 0;
  topUnsharedWindow = nullptr;
}

void WindowManagerWin::update() {
  const GlobalCaptureOptions& opt = GlobalCaptureOptions::instance();
  WinHookMgr& hooks = WinHookMgr::instance();
  bool configChanged = false, changed = false;
  if (configDirty.load()) {
    std::lock_guard lock(lock_);
    workConfig_ = sourceConfig_;
    configDirty.store(false);
    configChanged = changed = true;
  }
  if (windowsDirty.load()) {
    std::lock_guard lock(lock_);
    workTransparentWindows_ = transparentWindows_;
    workTranslucentWindows_ = translucentWindows_;
    windowsDirty.store(false);
    changed = true;
  }
  if (displayDirty.exchange(false) && workConfig_.displayId != -1) {
    sourceRect = MonitorManager::instance().getRect(workConfig_.displayId);
    sourceRegion.setRect(sourceRect);
    JIX_LOG(3, "WindowManagerWin::update, displayId=" + hexId(static_cast<uintptr_t>(workConfig_.displayId)) +
                   ", displayRect=" + rectToString(toRect(sourceRect)));
  }
  const bool screen = shareType.load() == kShareScreen;
  const int32_t kind = capturerKind.load();
  const bool filter = opt.filterWindows.load(std::memory_order_relaxed);
  const bool paintFg = opt.paintUnsharedForeground.load(std::memory_order_relaxed);
  if (screen && !configChanged && !opt.windowUpdate.load(std::memory_order_relaxed) && kind != kCapturerMagnifier &&
      (!filter || !paintFg))
    return;

  const HWND previousForeground = foregroundWindow;
  foregroundWindow = GetForegroundWindow();
  if (hooks.hooksInstalled()) {
    if (!hooks.windowChanged.load() && !hooks.moving.load() && !changed && lastChangeMs != 0 &&
        foregroundWindow == previousForeground) {
      // Nothing moved for a while: keep the last picture.
      if (nowMs() - lastChangeMs > 500) {
        sharedRegionChanged = false;
        return;
      }
    } else {
      lastChangeMs = nowMs();
    }
  }
  hooks.windowChanged.exchange(false);
  ++computations;

  paintUnshared = !screen && paintFg && kind != kCapturerMagnifier &&
                  !(kind == kCapturerWgc && opt.singleWindowMode.load(std::memory_order_relaxed));

  collected_.clear();
  for (HWND w = FindWindowExW(nullptr, nullptr, nullptr, nullptr); w != nullptr;
       w = FindWindowExW(nullptr, w, nullptr, nullptr))
    if (!isWindowIgnored(w)) collected_.push_back(w);

  pendingUpdate_.clear();
  dragInfo.ringClear = false;
  dragInfo.found = false;
  dragInfo.window = nullptr;
  dragInfo.maskAtWindow.clear();
  dragInfo.windowRegion.clear();
  borderWindows_.entries.clear();
  borderWindows_.frozen = false;
  excludedRecords_.clear();
  excludedListCut = false;
  if (screen) pendingUpdate_.sharedRegion.copyFrom(sourceRegion);
  if (hooks.moving.load() && hooks.movingWindow.load() == foregroundWindow) dragInfo.window = hooks.movingWindow.load();

  for (auto it = collected_.rbegin(); it != collected_.rend(); ++it) classify(*it, screen, filter);

  if (!screen) updateAppsDisplay(pendingUpdate_);
  pendingUpdate_.sharedRegion.intersect(sourceRegion);
  pendingUpdate_.cropRegion.intersect(sourceRegion);
  pendingUpdate_.maskRegion.intersect(sourceRegion);

  if (dragInfo.found) {
    dragInfo.maskAtWindow.intersect(sourceRegion);
    dragInfo.windowRegion.intersect(sourceRegion);
    if (!screen) {
      Region uncovered = copyRegion(sourceRegion);
      uncovered.subtract(pendingUpdate_.sharedRegion);
      uncovered.subtract(pendingUpdate_.maskRegion);
      dragInfo.maskAtWindow.unite(uncovered);
    }
    const RECT box = dragInfo.windowRegion.getBox();
    Region ring(RECT{box.left - 50, box.top - 50, box.right + 50, box.bottom + 50});
    Region inner(RECT{box.left + 50, box.top + 50, box.right - 50, box.bottom - 50});
    ring.subtract(inner);
    ring.intersect(dragInfo.maskAtWindow);
    if (ring.isEmpty()) dragInfo.ringClear = true;
  }

  const bool cropToBox = !(kind == kCapturerMagnifier) && !screen && cropping.load();
  const RECT cropBox = pendingUpdate_.cropRegion.getBox();
  for (auto& [w, r] : excludedRecords_) {
    if (r.isEmpty()) continue;
    if (kind == kCapturerMagnifier) r.intersect(pendingUpdate_.cropRegion);
    else if (cropToBox) r.intersect(cropBox);
    else r.intersect(sourceRegion);
  }

  buildHiddenList(screen);
  commitUpdate(pendingUpdate_);

  if (!screen || (paintFg && kind != kCapturerMagnifier)) {
    HWND top = nullptr;
    {
      std::lock_guard lock(lock_);
      if (!excludedWindows_.empty()) top = excludedWindows_.back();
    }
    if (top == nullptr) {
      topUnsharedWindow = nullptr;
    } else if (top != topUnsharedWindow) {
      topUnsharedWindow = top;
      JIX_LOG(3, "WindowManagerWin::update, top unshared window, hwnd=" + hexId(top) +
                     ", class=" + toUtf8(windowClassName(top)));
    }
  }
  firstUpdate = false;
}

void WindowManagerWin::classify(HWND w, bool screen, bool filter) {
  Region r = getWindowRegion(w);
  if (r.isEmpty()) return;
  if (screen && !meets(r, sourceRegion)) return;
  const bool everything = screen && !filter;
  const bool shared = everything || windowSharedByConfig(workConfig_, shareType.load(), w);
  std::wstring cls = windowClassName(w);
  const bool isForeground = w == foregroundWindow;

  if (!everything) {
    if (std::find(workTransparentWindows_.begin(), workTransparentWindows_.end(), w) != workTransparentWindows_.end())
      return;
    if (!cls.empty()) {
      if (isIgnoredClass(cls)) return;
      if (matchesAny(cls, kBorderClasses)) {
        if (!shared && !borderWindows_.frozen) borderWindows_.entries.emplace_back(w, copyRegion(r));
        return;
      }
    }
    if (isForeground) borderWindows_.frozen = true;
    else if (!borderWindows_.frozen) borderWindows_.entries.clear();
  }

  WindowUpdate& u = pendingUpdate_;
  if (shared) {
    if (cls.empty()) cls = windowClassName(w);
    if (shareType.load() == kShareApp) {
      if (matchesAny(cls, kShadowClasses)) return;
      const LONG style = GetWindowLongW(w, GWL_STYLE);
      if (classNameMatches(cls, kIconClass) && (style & WS_POPUP) && isLayered(w)) return;
    }
    if (isLayered(w) && !u.layeredWindowSeen && !isStartButton(w, cls)) u.layeredWindowSeen = true;
    const RECT box = r.getBox();
    if (w == GetForegroundWindow()) {
      foregroundSharedWindow = w;
      foregroundSharedRect = box;
    }
    if (w == dragInfo.window) {
      dragInfo.maskAtWindow.copyFrom(u.maskRegion);
      dragInfo.windowRegion.copyFrom(r);
      dragInfo.found = true;
    }
    u.sharedWindows.push_back(w);
    // A shared window without a class name adds no region.
    if (cls.empty() ||
        std::find(workTranslucentWindows_.begin(), workTranslucentWindows_.end(), w) != workTranslucentWindows_.end())
      return;
    for (auto& rec : excludedRecords_)
      if (!rec.second.isEmpty()) rec.second.subtract(r);
    u.sharedRegion.unite(r);
    u.cropRegion.unite(r);
    u.maskRegion.subtract(r);
    u.appWindowsRegion.unite(r);
    if (!screen)
      u.windowRecords.push_back(WindowRecord{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w)), box.left, box.top,
                                             box.right, box.bottom});
    return;
  }
  Region covered = copyRegion(r);
  covered.intersect(u.sharedRegion);
  if (paintUnshared && !covered.isEmpty() && (matchesAny(cls, kShadowClasses) || isLayered(w))) return;
  excludedRecords_.emplace_back(w, copyRegion(r));
  u.excludedWindows.push_back(w);
  u.sharedRegion.subtract(covered);
  u.maskRegion.unite(covered);
  if (dragInfo.found) dragInfo.maskAtWindow.unite(covered);
}

void WindowManagerWin::buildHiddenList(bool screen) {
  const GlobalCaptureOptions& opt = GlobalCaptureOptions::instance();
  const int32_t m = opt.maxExcludeWindowCount.load(std::memory_order_relaxed);
  const int32_t b = static_cast<int32_t>(std::min<std::size_t>(borderWindows_.entries.size(), 4));
  const uint32_t room = static_cast<uint32_t>(m - b);
  const int32_t kind = capturerKind.load();
  WindowUpdate& u = pendingUpdate_;
  if ((kind == kCapturerMagnifier || (opt.screenWda.load(std::memory_order_relaxed) && screen)) &&
      u.excludedWindows.size() <= room)
    return;
  u.excludedWindows.clear();
  excludedListCut = false;
  if (kind == kCapturerMagnifier) {
    std::vector<std::pair<HWND, Region>*> visible;
    for (auto& rec : excludedRecords_)
      if (!rec.second.isEmpty()) visible.push_back(&rec);
    if (visible.size() > static_cast<std::size_t>(std::max(m, 0))) {
      excludedListCut = true;
      std::vector<std::pair<int64_t, std::pair<HWND, Region>*>> byArea;
      for (auto* rec : visible) byArea.emplace_back(regionArea(rec->second), rec);
      std::stable_sort(byArea.begin(), byArea.end(), [](auto& a, auto& c) { return a.first > c.first; });
      for (std::size_t i = 0; i < byArea.size(); ++i) {
        if (i < static_cast<std::size_t>(m)) u.excludedWindows.push_back(byArea[i].second->first);
        else u.secondaryMaskRegion.unite(byArea[i].second->second);
      }
    } else {
      for (auto* rec : visible) u.excludedWindows.push_back(rec->first);
    }
  } else {
    for (auto& rec : excludedRecords_)
      if (!rec.second.isEmpty()) u.excludedWindows.push_back(rec.first);
  }
  excludedRecords_.clear();
  if (u.excludedWindows.size() > room) return;
  for (auto& [w, r] : borderWindows_.entries)
    if (meets(r, u.cropRegion)) u.excludedWindows.push_back(w);
}

bool WindowManagerWin::askStartLatch() {
  if (startLatched) return true;
  const int64_t now = nowMs();
  if (startLatchMs == 0) {
    startLatchMs = now;
    return false;
  }
  if (now - startLatchMs >= 1000) startLatched = true;
  return startLatched;
}

bool WindowManagerWin::isBlocked() {
  // Another desktop (a secure desktop, a locked session) has the input: hold. Its name is read;
  // the input desktop is never switched.
  if (otherDesktopActive()) return true;
  const GlobalCaptureOptions& opt = GlobalCaptureOptions::instance();
  WinHookMgr& hooks = WinHookMgr::instance();
  if (shareType.load() == kShareScreen) {
    if (!opt.tempPauseCapturing.load(std::memory_order_relaxed) || !opt.filterWindows.load(std::memory_order_relaxed) ||
        (workConfig_.unsharedWindows.empty() && workConfig_.unsharedApps.empty()))
      return false;
  }
  const bool latched = askStartLatch();
  if (latched && hooks.minimizeMarker.load()) {
    std::lock_guard lock(hooks.markerLock);
    if (hooks.minimizeMarker.load()) {
      if (nowMs() - hooks.minimizeMarkerMs < 1000) return true;
      hooks.minimizeMarker.store(false);
    }
  }
  const uint32_t delay = animationOff.load() ? 0 : 1000;
  if (latched) {
    HWND g = GetForegroundWindow();
    bool changed = g != foregroundWindow;
    if (g != nullptr && isWindowShared(g)) {
      Region r = getWindowRegion(g);
      r.intersect(sourceRegion);
      r.intersect(getMaskRegion());
      changed = changed && !r.isEmpty();
    }
    if (foregroundHold.check(changed, delay)) return true;
  }
  // A live preview of the desktop window manager (the process is asked only when such a window
  // exists: its lookup scans the process list while it fails).
  bool preview = false;
  if (HWND lp = FindWindowExW(nullptr, nullptr, L"LivePreview", nullptr)) {
    const int32_t dwm = getDwmPid();
    DWORD pid = 0;
    GetWindowThreadProcessId(lp, &pid);
    preview = dwm == kNoProcess || static_cast<int32_t>(pid) == dwm;
  }
  if (preview) {
    livePreviewShown = true;
    return true;
  }
  if (livePreviewShown) {
    livePreviewEndMs = nowMs();
    livePreviewShown = false;
    return true;
  }
  if (nowMs() - livePreviewEndMs < 1000) return true;
  if (latched && hooks.windowChanged.load()) return true;
  if (!dragInfo.ringClear && hooks.moving.load()) return true;
  if (latched && regionHold.check(sharedRegionChanged, delay)) return true;
  return false;
}

}  // namespace jix
