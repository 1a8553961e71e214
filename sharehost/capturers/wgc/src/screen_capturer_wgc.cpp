#include "jix/screen_capturer_wgc.h"

#include "jix/capture_options.h"
#include "jix/capturer_factory.h"
#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/monitor_manager.h"
#include "jix/velt_window_capturer.h"
#include "jix/win_sys_api.h"

namespace jix {

namespace {
GlobalCaptureOptions& opts() { return GlobalCaptureOptions::instance(); }
}  // namespace

ScreenCapturerWgc::ScreenCapturerWgc(std::shared_ptr<ScreenContext> ctx) : ScreenCapturerWin(std::move(ctx)) {}

ScreenCapturerWgc::~ScreenCapturerWgc() {
  wda.clear();
  releaseWgc();
}

void ScreenCapturerWgc::releaseWgc() {
  if (wgc != nullptr) wgc->release();
  wgc = nullptr;
}

bool ScreenCapturerWgc::initCapturer() {
  if (wgc != nullptr) return true;
  if (!ScreenCapturerWin::initCapturer()) return false;
  failCount = 0;
  releaseWgc();
  wgc = load_velt() ? veltExports().create() : nullptr;
  if (wgc != nullptr && opts().dxgiAdapter.load()) wgc->setUseDxgiAdapter(true);
  return wgc != nullptr;
}

void ScreenCapturerWgc::stop() {
  releaseWgc();
  currentDisplay = -1;
  currentWindow = nullptr;
  lastWindowList.clear();
  wda.clear();
  wdaApplied = false;
}

int ScreenCapturerWgc::selectWindow() {
  WindowManager& wm = *context->windowManager;
  const std::vector<HWND> list = wm.getSharedWindows();
  if (list.empty()) return KM_ERR_EMPTY_CAPTURE_RECT;
  if (list == lastWindowList) return 0;
  lastWindowList = list;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    HWND w = *it;
    if (w == currentWindow && wgc->isCapturing()) return 0;
    if (getWindowsVersion() > WIN_8_1 && load_velt() && veltExports().capturable(w)) {
      if (wgc->startWindow(w)) {
        windowCursor = opts().wgcCaptureCursor.load();
        if (!windowCursor) {
          if (!wgc->setCursorEnabled(false)) {
            JIX_LOG(2, "ScreenCapturerWgc::doCapture, could not disable wgc cursor");
            windowCursor = true;
          } else {
            JIX_LOG(3, "ScreenCapturerWgc::doCapture, disable wgc cursor");
          }
        }
        currentWindow = w;
        return 0;
      }
      currentWindow = nullptr;
    }
  }
  JIX_LOG(2, "ScreenCapturerWgc::doCapture, no capturable window, sz=" + std::to_string(list.size()));
  return KM_ERR_NOT_INITIALIZED;
}

int ScreenCapturerWgc::selectDisplay() {
  WindowManager& wm = *context->windowManager;
  const int32_t display = wm.sharedDisplayId.load();
  if (display == -1) return KM_ERR_EMPTY_CAPTURE_RECT;
  wdaApplied = false;
  if (opts().screenWda.load()) {
    if (opts().filterWindows.load()) {
      if (wda.update(wm.getExcludedWindows())) {
        wdaApplied = true;
      } else if (opts().wdaFallback.load()) {
        failureReason = "wgc: wda failed";
        return KM_ERR_NOT_INITIALIZED;
      }
    } else {
      wda.clear();
    }
  }
  if (display != currentDisplay) {
    if (!wgc->startMonitor(display)) {
      ++failCount;
      if (failCount <= 15) return KM_ERR_INVALID_PARAM;
      failureReason = "wgc: too many failures";
      return KM_ERR_NOT_INITIALIZED;
    }
    currentDisplay = display;
    failCount = 0;
    displayCursor = opts().captureCursor.load();
    if (!displayCursor && wgc->setCursorEnabled(false)) JIX_LOG(3, "ScreenCapturerWgc::doCapture, disable wgc cursor");
  }
  const bool cursor = opts().captureCursor.load();
  if (cursor != displayCursor) {
    displayCursor = cursor;
    if (wgc->setCursorEnabled(cursor))
      JIX_LOG(3, std::string("ScreenCapturerWgc::doCapture, cursor=") + (cursor ? "1" : "0"));
  }
  return 0;
}

int ScreenCapturerWgc::doCapture(ScreenFrame& frame, CaptureInfo* info) {
  if (!initCapturer()) {
    failureReason = "wgc: failed to init capturer";
    return KM_ERR_NOT_INITIALIZED;
  }
  wgc->setMaxSize(context->maxWidth, context->maxHeight);
  WindowManager& wm = *context->windowManager;
  const bool screen = wm.shareType.load() == kShareScreen;
  const int selected = screen ? selectDisplay() : selectWindow();
  if (selected != 0) return selected;
  const Rect& source = context->sourceRect;
  if (source.width() > 0 && source.height() > 0)
    wgc->setSourceRect(RECT{source.left, source.top, source.right, source.bottom});
  if (!wgc->capture(veltPicture(frame.data))) return KM_ERR_PAUSED;
  frame.captureTimeMs = nowMs();
  frame.rect = context->getCaptureRect();
  if (info != nullptr) {
    // What the picture holds of the cursor: the window's setting, or in screen sharing the
    // display's setting last applied.
    info->cursorInFrame = screen ? displayCursor : windowCursor;
    // A display picture shows every window in front; only those hidden through display affinity
    // are out of it.
    info->paintMask = screen && !wdaApplied;
    info->topDown = false;
    info->maskRegion = wm.getMaskRegion();
    info->sharedRegion = wm.getSharedRegion();
    if (!screen) info->uncoveredRegion = wm.getUncoveredRegion();
    info->displayId = wm.sharedDisplayId.load();
    const MonitorInfo m = MonitorManager::instance().getMonitor(info->displayId);
    info->scale = m.scale;
    info->rect = Rect{m.rect.left, m.rect.top, m.rect.right, m.rect.bottom};
  }
  return 0;
}

void registerWgcCapturer() {
  registerCapturerCreator(CapturerClass::Wgc, [](std::shared_ptr<ScreenContext> ctx) {
    return std::shared_ptr<ScreenCapturer>(std::make_shared<ScreenCapturerWgc>(std::move(ctx)));
  });
  installWindowCapture();
}

}  // namespace jix
