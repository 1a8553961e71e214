#include "jix/screen_capturer.h"

#include <algorithm>
#include <utility>

#include "jix/capture_options.h"
#include "jix/frame_debug.h"
#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/monitor_manager.h"
#include "jix/region.h"
#include "jix/window_manager_win.h"
#include "jix/window_utils.h"

namespace jix {

namespace {

bool sameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}


// Moves the region into frame pixel coordinates and paints it.
void paintInto(ScreenFrame& frame, Region& region, int32_t colour, bool topDown) {
  const int32_t w = frame.rect.right - frame.rect.left;
  const float factor = w < 1 ? 1.0f : static_cast<float>(frame.width()) / static_cast<float>(w);
  region.scale(POINT{frame.rect.left, frame.rect.top}, factor);
  paintRegionOnFrame(frame.format(), frame.pixels(), region.handle(), colour, topDown);
}

}  // namespace

ScreenContext::ScreenContext() : windowManager(std::make_shared<WindowManagerWin>()) {}
ScreenContext::ScreenContext(std::shared_ptr<WindowManager> manager) : windowManager(std::move(manager)) {}

Rect intersectRect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left || r.bottom < r.top) return Rect{};
  return r;
}

Rect ScreenContext::getCaptureRect() const {
  const WindowManager& wm = *windowManager;
  const bool sourceSet = sourceRect.width() != 0 && sourceRect.height() != 0;
  if (wm.shareType.load() != kShareScreen && wm.cropping.load()) {
    if (sourceSet) return sourceRect;
    return toRect(wm.getCropRegion().getBox());
  }
  const Rect display = toRect(wm.sourceRect);
  return sourceSet ? intersectRect(sourceRect, display) : display;
}

ScreenCapturer::ScreenCapturer(std::shared_ptr<ScreenContext> ctx) : context(std::move(ctx)) {}
ScreenCapturer::~ScreenCapturer() = default;

void ScreenCapturer::setCallback(Callback* cb) { callback = cb; }

int ScreenCapturer::updateSourceConfig(const SourceConfig& config) {
  if (!context || context->windowManager->shareType.load() == kShareScreen) return 0;
  if (!config.sharedApps.empty()) bringAppToTop(config.sharedApps.front());
  else if (!config.sharedWindows.empty()) bringWindowToTop(config.sharedWindows.front());
  return 0;
}

ScreenCapturerWin::ScreenCapturerWin(std::shared_ptr<ScreenContext> ctx) : ScreenCapturer(std::move(ctx)) {}

ScreenCapturerWin::~ScreenCapturerWin() {
  if (savedAnimation) {
    SystemParametersInfoW(SPI_SETANIMATION, savedAnimation->cbSize, savedAnimation.get(), 0);
    savedAnimation.reset();
  }
  if (context) context->windowManager->animationOff = false;
  sharedDisplay.reset();
}

int ScreenCapturerWin::capture(ScreenFrame& frame) {
  WindowManager& wm = *context->windowManager;
  MonitorManager::instance().update();
  if (sharedDisplay) {
    switch (sharedDisplay->doCheck(false)) {
      case MonitorChecker::kResolutionChanged:
      case MonitorChecker::kDisplayIdChanged:
        wm.updateSharedDisplay(sharedDisplay->displayId);
        break;
      case MonitorChecker::kRemoved:
        if (callback != nullptr) callback->onSharedDisplayRemoved(sharedDisplay->displayId);
        return KM_ERR_DISPLAY_REMOVED;
      default:
        break;
    }
  }
  if (ipcFallbackPending) return KM_ERR_NOT_INITIALIZED;
  const int32_t displayId = wm.sharedDisplayId.load();
  if (wm.shareType.load() == kShareScreen && displayId != -1 &&
      !sameRect(MonitorManager::instance().getRect(displayId), wm.sourceRect))
    wm.updateSharedDisplay(displayId);
  const int32_t kind = wm.capturerKind.load();
  if (refreshPending || kind != kCapturerMagnifier) wm.update();

  const int64_t start = nowMs();
  CaptureInfo info;
  const int result = doCapture(frame, &info);
  if (kind != kCapturerMagnifier) stats.update(start, nowMs(), result);

  if (result == KM_OK) {
    const GlobalCaptureOptions& opts = GlobalCaptureOptions::instance();
    const bool screen = wm.shareType.load() == kShareScreen;
    cursorInFrame = info.cursorInFrame;
    if (info.paintMask && opts.paintUnsharedForeground.load() && (opts.filterWindows.load() || !screen) &&
        !info.maskRegion.isEmpty())
      paintInto(frame, info.maskRegion, opts.foregroundColor.load(), info.topDown);
    if (!screen && kind != kCapturerWgc) {
      Region uncovered = std::move(info.uncoveredRegion);
      if ((wm.cropping.load() && canCropWindows()) || kind == kCapturerMagnifier)
        uncovered.intersect(RECT{frame.rect.left, frame.rect.top, frame.rect.right, frame.rect.bottom});
      if (!uncovered.isEmpty()) paintInto(frame, uncovered, opts.backgroundColor.load(), info.topDown);
    }
    if (!info.cursorInFrame && opts.captureCursor.load()) {
      const HMONITOR monitor = reinterpret_cast<HMONITOR>(static_cast<intptr_t>(info.displayId));
      const float scale = static_cast<float>(getMonitorDpi(monitor)) / 96.0f;
      drawCursorOnFrame(frame.format(), frame.pixels(), frame.rect, scale, opts.getSystemDpi(), info.topDown);
      cursorInFrame = true;
    }
  }

  if (callback != nullptr) {
    bool report = refreshPending;
    {
      std::lock_guard lock(wm.mutex());
      if (wm.displayChanged) {
        wm.displayChanged = false;
        report = true;
      }
    }
    const int32_t id = wm.sharedDisplayId.load();
    if (report && id != -1) {
      const RECT r = wm.sourceRect;
      callback->onCaptureDisplayChanged(id, r.left, r.top, r.right, r.bottom);
    }
  }
  refreshPending = false;
  return result;
}

bool ScreenCapturerWin::initCapturer() {
  if (context) {
    WindowManager& wm = *context->windowManager;
    if (wm.shareType.load() == kShareScreen) {
      sharedDisplay.reset(new MonitorChecker);
      sharedDisplay->displayId = wm.sharedDisplayId.load();
    } else {
      const std::vector<int32_t> apps = wm.getConfigSharedApps();
      if (apps.empty()) {
        const std::vector<HWND> windows = wm.getConfigSharedWindows();
        if (!windows.empty()) jix::bringWindowToTop(windows.front());
      } else {
        jix::bringAppToTop(apps.front());
      }
    }
  }
  disableSystemAnimation();
  return true;
}

bool ScreenCapturerWin::disableSystemAnimation() {
  JIX_LOG(3, "ScreenCapturerWin::disableSystemAnimation");
  ANIMATIONINFO ai{sizeof(ANIMATIONINFO), 0};
  if (!SystemParametersInfoW(SPI_GETANIMATION, sizeof(ANIMATIONINFO), &ai, 0)) return false;
  if (ai.iMinAnimate != 0) {
    savedAnimation = std::make_unique<ANIMATIONINFO>(ai);
    ai.iMinAnimate = 0;
    if (!SystemParametersInfoW(SPI_SETANIMATION, sizeof(ANIMATIONINFO), &ai, 0)) {
      JIX_LOG(2, "ScreenCapturerWin::disableSystemAnimation, failed, err=" + std::to_string(GetLastError()));
      savedAnimation.reset();
      return true;
    }
  }
  if (context) context->windowManager->animationOff = true;
  return true;
}

int ScreenCapturerWin::selectSharedDisplay(int32_t displayId) {
  if (GlobalCaptureOptions::instance().isCaptureHost.load() && sharedDisplay && displayId != sharedDisplay->displayId &&
      getProcessDpiAwareness() <= 0) {
    ipcFallbackPending = true;
    JIX_LOG(3, "ScreenCapturerWin::selectSharedDisplay, fallback IPC capturer");
  }
  if (sharedDisplay) sharedDisplay->displayId = displayId;
  return 0;
}

int ScreenCapturerWin::updateSourceConfig(const SourceConfig& config) {
  if (context && context->windowManager->shareType.load() == kShareScreen) {
    sharedDisplay.reset(new MonitorChecker);
    sharedDisplay->displayId = context->windowManager->sharedDisplayId.load();
    return 0;
  }
  sharedDisplay.reset();
  return ScreenCapturer::updateSourceConfig(config);
}

int ScreenCapturerWin::addSharedApp(int32_t pid) {
  if (context && context->windowManager->shareType.load() == kShareScreen) return 0;
  jix::bringAppToTop(pid);
  return 0;
}

bool ScreenCapturerWin::bringAppToTop(int32_t pid) {
  JIX_LOG(3, "ScreenCapturerWin, bringAppToTop " + std::to_string(pid));
  return jix::bringAppToTop(pid);
}

bool ScreenCapturerWin::bringWindowToTop(HWND window) {
  JIX_LOG(3, "ScreenCapturerWin, bringWindowToTop " + hexId(window));
  return jix::bringWindowToTop(window);
}

void ScreenCapturerWin::checkMonitor() {
  if (sharedDisplay && sharedDisplay->doCheck(false) == MonitorChecker::kDisplayIdChanged && context)
    context->windowManager->updateSharedDisplay(sharedDisplay->displayId);
}

}  // namespace jix
