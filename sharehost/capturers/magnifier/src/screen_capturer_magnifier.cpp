#include "jix/screen_capturer_magnifier.h"

#include <cmath>
#include <sstream>

#include "jix/capture_options.h"
#include "jix/capturer_factory.h"
#include "jix/host_helpers.h"
#include "jix/monitor_manager.h"
#include "jix/present_hooks.h"

namespace jix {
namespace {

std::string num(float f) {
  std::ostringstream s;
  s << f;
  return s.str();
}

bool hasArea(const RECT& r) { return r.right > r.left && r.bottom > r.top; }

}  // namespace

// ---- MagCapturerBase ----

void MagCapturerBase::onCaptureTarget(int mode, uintptr_t target, HWND host) {
  lastMode = mode;
  if (callback == nullptr) return;
  callback->onCaptureEvent(101, mode, static_cast<int32_t>(reinterpret_cast<uintptr_t>(host)));
  callback->onCaptureEvent(100, mode, static_cast<int32_t>(target));
}

void MagCapturerBase::onHostRectChanged(LONG left, LONG top, LONG right, LONG bottom) {
  if (callback != nullptr) callback->onCapturePositionChanged(left, top, right, bottom);
}

bool MagCapturerBase::isBlocked() {
  WindowManager* wm = getWindowManager();
  return wm != nullptr && wm->isBlocked();
}

bool MagCapturerBase::init(std::shared_ptr<ScreenContext> ctx, bool cursorOn, bool scalingOn) {
  context = std::move(ctx);
  cursor = cursorOn;
  scaling = scalingOn;
  monitorCount = GetSystemMetrics(SM_CMONITORS);
  virtualWidth = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  virtualHeight = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  return true;
}

void MagCapturerBase::destroyCaptureWorker(MagnifierCapturer* worker) {
  if (worker == nullptr) return;
  worker->stop();
  delete worker;
}

int MagCapturerBase::capture(MagnifierCapturer* worker, ScreenFrame* frame, CaptureInfo* info) {
  if (worker == nullptr || frame == nullptr || !context) return KM_ERR_INVALID_PARAM;
  WindowManager* wm = getWindowManager();
  const Rect captureRect = context->getCaptureRect();
  const RECT rect{captureRect.left, captureRect.top, captureRect.right, captureRect.bottom};
  const int32_t W = rect.right - rect.left;
  const int32_t shareType = wm != nullptr ? wm->shareType.load() : kShareNone;
  if (W == 0 || rect.bottom == rect.top) {
    if (!emptyRectLogged) {
      emptyRectLogged = true;
      JIX_LOG(2, "MagCapturerBase::capture, capture rect is empty");
    }
    const bool windowsNamed = wm != nullptr && !wm->getSharedWindows().empty();
    return shareType == kShareScreen || !windowsNamed ? KM_ERR_EMPTY_CAPTURE_RECT : KM_ERR_EMPTY_WINDOW_RECT;
  }
  emptyRectLogged = false;

  RECT r = rect;
  if (getProcessDpiAwareness() <= 0 && dpiScale != 1.0f && hasArea(displayRect)) {
    auto move = [&](LONG v, LONG origin) { return origin + static_cast<LONG>(static_cast<float>(v - origin) * dpiScale); };
    r.left = move(r.left, displayRect.left);
    r.right = move(r.right, displayRect.left);
    r.top = move(r.top, displayRect.top);
    r.bottom = move(r.bottom, displayRect.top);
    if (hasArea(physRect)) {
      const float s = static_cast<float>(GlobalCaptureOptions::instance().getSystemDpi()) / 96.0f;
      const LONG dx = static_cast<LONG>(static_cast<float>(physRect.left) / s) - displayRect.left;
      const LONG dy = static_cast<LONG>(static_cast<float>(physRect.top) / s) - displayRect.top;
      r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
    }
  }

  worker->setScaleFactor(1.0f);
  worker->setMaxSize(context->maxWidth, context->maxHeight);
  worker->shareType = shareType;
  const std::vector<HWND> excluded = wm != nullptr ? wm->getExcludedWindows() : std::vector<HWND>{};
  lastCaptureRect = rect;

  const GlobalCaptureOptions& o = GlobalCaptureOptions::instance();
  const int64_t t0 = nowMs();
  // The library chooses its mode as it starts, and its first present comes with the capture:
  // started first, so that the covers of present-hook mode are in place for the first frame.
  const bool ready = worker->initCapturer(r);
  if (ready && worker->lib->mode == MAG_MODE_PRESENT_HOOK && shareType != kShareScreen &&
      !o.singleWindowMode.load() && wm != nullptr) {
    Region region = wm->getUncoveredRegion();
    region.intersect(rect);
    const float k = W != 0 ? static_cast<float>(r.right - r.left) / static_cast<float>(W) : 1.0f;
    std::vector<RECT> covers;
    for (const RECT& c : region.getRects())
      covers.push_back(RECT{static_cast<LONG>(static_cast<float>(c.left - rect.left) * k),
                            static_cast<LONG>(static_cast<float>(c.top - rect.top) * k),
                            static_cast<LONG>(static_cast<float>(c.right - rect.left) * k + 0.5f),
                            static_cast<LONG>(static_cast<float>(c.bottom - rect.top) * k + 0.5f)});
    setHdxCoverRects(std::move(covers));
  }

  const int result = ready ? worker->capture(*frame, r, static_cast<int>(excluded.size()),
                                             excluded.empty() ? nullptr : excluded.data())
                           : KM_ERR_NOT_INITIALIZED;
  const int64_t t1 = nowMs();
  statistics.update(t0, t1, result);

  if (o.magFpsAdapter.load() && worker->lib->mode != MAG_MODE_CALLBACK && callback != nullptr) {
    fpsCount += 1;
    if (fpsWindowStart == 0) {
      fpsWindowStart = t1;
    } else if (t1 - fpsWindowStart >= fpsPeriodMs) {
      const float fps = static_cast<float>(fpsCount) / (static_cast<float>(fpsPeriodMs) / 1000.0f);
      fpsWindowStart = t1;
      fpsCount = 0;
      if (std::fabs(lastReportedFps - fps) > 1.0f) {
        lastReportedFps = fps;
        callback->onCaptureFpsChanged(static_cast<int32_t>(fps + 0.99f));
      }
    }
  }

  if (result != KM_OK) return result;
  if (info != nullptr) {
    info->cursorInFrame = cursor;
    info->paintMask = wm != nullptr && wm->excludedListCut;
    info->topDown = false;
    if (wm != nullptr) {
      info->sharedRegion = wm->getSharedRegion();
      info->maskRegion = wm->getMaskRegion();
      if (shareType != kShareScreen) info->uncoveredRegion = wm->getUncoveredRegion();
      info->displayId = wm->sharedDisplayId.load();
      const MonitorInfo m = MonitorManager::instance().getMonitor(info->displayId);
      info->scale = m.scale;
      info->rect = Rect{m.rect.left, m.rect.top, m.rect.right, m.rect.bottom};
    }
  }
  frame->rect = captureRect;
  return KM_OK;
}

bool MagCapturerBase::updateDisplay(MagnifierCapturer* worker) {
  if (!context) return true;
  WindowManager* wm = getWindowManager();
  if (wm == nullptr) return true;
  wm->update();
  RECT d;
  {
    std::lock_guard lock(wm->mutex());
    d = wm->sourceRect;
  }
  const bool sameDisplay = d.left == displayRect.left && d.top == displayRect.top && d.right == displayRect.right &&
                           d.bottom == displayRect.bottom;
  if (getProcessDpiAwareness() <= 0 && !sameDisplay) {
    const int32_t id = wm->sharedDisplayId.load();
    const MonitorInfo m = MonitorManager::instance().getMonitor(id);
    const float systemScale = static_cast<float>(GlobalCaptureOptions::instance().getSystemDpi()) / 96.0f;
    dpiScale = m.scale / systemScale;
    physRect = m.phys;
    JIX_LOG(2, "MagCapturerBase::beforeCapture, update display, displayId=" + std::to_string(id) +
                   ", displayScale=" + num(m.scale) + ", systemScale=" + num(systemScale));
  }
  displayRect = d;
  if (worker != nullptr && worker->lib->mode == MAG_MODE_PRESENT_HOOK) {
    const int32_t n = GetSystemMetrics(SM_CMONITORS);
    const int32_t vw = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int32_t vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (n != monitorCount || vw != virtualWidth || vh != virtualHeight) {
      monitorCount = n;
      virtualWidth = vw;
      virtualHeight = vh;
      JIX_LOG(2, "MagCapturerBase::beforeCapture, restart capturer");
      worker->stop();
    }
  }
  return true;
}

int MagCapturerBase::Capture(ScreenFrame* frame, CaptureInfo* info) {
  const int r = captureInto(frame, info);
  if (r != KM_OK) return r;
  const int32_t fw = frame->width(), fh = frame->height();
  const int32_t mw = context ? context->maxWidth : fw, mh = context ? context->maxHeight : fh;
  const int32_t cw = frame->rect.right - frame->rect.left, ch = frame->rect.bottom - frame->rect.top;
  if (fw > mw || fh > mh) {
    const Size fit = fitSize(fw, fh, mw, mh);
    if (fw != cw || fh != ch)
      JIX_LOG(3, "MagCapturerBase::Capture, frame={" + std::to_string(fw) + ", " + std::to_string(fh) + "}, capture={" +
                     std::to_string(cw) + ", " + std::to_string(ch) + "}, max={" + std::to_string(mw) + ", " +
                     std::to_string(mh) + "}");
    if (!scaler) scaler = ScreenFrameScaler::create(frame->format().type == 8);
    if (!scaler) return KM_OK;
    if (!scaler->scaleInPlace(*frame, fit.width, fit.height, 2)) return KM_ERR_INVALID_PARAM;
  }
  if (cw > 0) scale = static_cast<float>(frame->width()) / static_cast<float>(cw);
  return r;
}

// ---- ScreenCapturerMagnifier ----

ScreenCapturerMagnifier::ScreenCapturerMagnifier(std::shared_ptr<ScreenContext> ctx)
    : ScreenCapturerWin(std::move(ctx)), threadMode(GlobalCaptureOptions::instance().magThreadMode.load()) {
  JIX_LOG(3, "ScreenCapturerMagnifier::ScreenCapturerMagnifier, this=" + hexId(this));
}

ScreenCapturerMagnifier::~ScreenCapturerMagnifier() {
  JIX_LOG(3, "ScreenCapturerMagnifier::~ScreenCapturerMagnifier, this=" + hexId(this));
  binding.reset();
}

void ScreenCapturerMagnifier::pause() {
  ScreenCapturer::pause();
  if (binding) binding->pause();
}

void ScreenCapturerMagnifier::resume() {
  ScreenCapturer::resume();
  if (binding) binding->resume();
}

void ScreenCapturerMagnifier::stop() {
  JIX_LOG(3, "ScreenCapturerMagnifier::stop, this=" + hexId(this));
  if (!binding) return;
  binding->stop();
  binding.reset();
}

int ScreenCapturerMagnifier::setCaptureFps(int32_t fps) {
  if (!binding) return KM_ERR_INVALID_STATE;
  if (dynamic_cast<MagBindingST*>(binding.get()) != nullptr) return KM_OK;  // nothing to pace
  if (threadMode == 1) {
    auto* b = dynamic_cast<MagBindingMT*>(binding.get());
    if (b == nullptr) return KM_ERR_INVALID_STATE;
    return b->setCaptureFps(fps) ? KM_OK : KM_ERR_INVALID_PARAM;
  }
  auto* b = dynamic_cast<MagBindingUI*>(binding.get());
  if (b == nullptr) return KM_ERR_INVALID_STATE;
  return b->setCaptureFps(fps) ? KM_OK : KM_ERR_INVALID_PARAM;
}

bool ScreenCapturerMagnifier::createMTCapturer(bool cursorOn, bool scalingOn) {
  auto start = [&](auto binding_) {
    if (context->captureFps > 0) binding_->setCaptureFps(context->captureFps);
    // Before the thread starts: its first capture may carry the one notice of the target.
    binding_->callback = callback;
    if (!binding_->init(context, cursorOn, scalingOn)) {
      JIX_LOG(3, "createMTCapturer, failed to init MT capturer");
      return false;
    }
    binding = std::move(binding_);
    return true;
  };
  if (threadMode == 1) return start(std::make_unique<MagBindingMT>());
  return start(std::make_unique<MagBindingUI>());
}

bool ScreenCapturerMagnifier::initCapturer() {
  if (binding) return true;
  if (!ScreenCapturerWin::initCapturer()) return false;
  const GlobalCaptureOptions& o = GlobalCaptureOptions::instance();
  const bool cursorOn = o.captureCursor.load() && o.magCaptureCursor.load();
  const bool scalingOn = false;
  JIX_LOG(3, "ScreenCapturerMagnifier::initCapturer, cursor=" + std::to_string(cursorOn ? 1 : 0) +
                 ", scaling=" + std::to_string(scalingOn ? 1 : 0) + ", this=" + hexId(this));
  if (threadMode == 2) {
    auto b = std::make_unique<MagBindingST>();
    b->callback = callback;
    if (!b->init(context, cursorOn, scalingOn)) {
      JIX_LOG(3, "ScreenCapturerMagnifier::initCapturer, failed to init ST capturer");
      return false;
    }
    binding = std::move(b);
  } else if (!createMTCapturer(cursorOn, scalingOn)) {
    return false;
  }
  if (bindingStartedForTesting) bindingStartedForTesting();
  return true;
}

int ScreenCapturerMagnifier::doCapture(ScreenFrame& frame, CaptureInfo* info) {
  if (!initCapturer()) return KM_ERR_NOT_INITIALIZED;
  return binding->Capture(&frame, info);
}

void registerMagnifierCapturer() {
  registerCapturerCreator(CapturerClass::Magnifier, [](std::shared_ptr<ScreenContext> ctx) {
    return std::shared_ptr<ScreenCapturer>(std::make_shared<ScreenCapturerMagnifier>(std::move(ctx)));
  });
}

}  // namespace jix
