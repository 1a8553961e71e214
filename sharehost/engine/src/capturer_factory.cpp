#include "jix/capturer_factory.h"

#include <array>
#include <exception>
#include <mutex>
#include <string>

#include "jix/capture_options.h"
#include "jix/host_log.h"
#include "jix/monitor_manager.h"
#include "jix/velt_loader.h"
#include "jix/win_sys_api.h"

namespace jix {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

std::array<CapturerCreator, static_cast<size_t>(CapturerClass::Count)>& creators() {
  static std::array<CapturerCreator, static_cast<size_t>(CapturerClass::Count)> table;
  return table;
}

std::shared_ptr<ScreenCapturer> make(CapturerClass cls, const std::shared_ptr<ScreenContext>& ctx) {
  const auto& creator = creators()[static_cast<size_t>(cls)];
  if (!creator) return nullptr;
  return creator(ctx);
}

constexpr int32_t kLargeMonitor = 1200;
bool isLarge(const RECT& r) { return r.right - r.left > kLargeMonitor && r.bottom - r.top > kLargeMonitor; }

}  // namespace

void registerCapturerCreator(CapturerClass cls, CapturerCreator creator) {
  creators()[static_cast<size_t>(cls)] = std::move(creator);
}

void clearCapturerCreators() {
  for (auto& c : creators()) c = nullptr;
}

bool isWgcSupported() { return getWindowsVersion() >= WIN_10 && load_velt() && wgcSupported(); }

bool isWgcBorderRemovable() { return isWgcSupported() && wgcBorderSupported(); }

bool canEnableIpcCapturerForHFPS(const std::shared_ptr<ScreenContext>& ctx) {
  MonitorManager& monitors = MonitorManager::instance();
  monitors.update();
  const std::vector<MonitorInfo> list = monitors.getMonitors();
  const WindowsVersion version = getWindowsVersion();
  if (list.size() == 1) {
    if (version >= WIN_8_1) return true;
    const RECT& r = list.front().rect;
    if (!isLarge(r)) return true;
    JIX_LOG(2, "canEnableIpcCapturerForHFPS, false 1, w=" + std::to_string(r.right - r.left) +
                   ", h=" + std::to_string(r.bottom - r.top));
    return false;
  }
  if (!ctx) {
    JIX_LOG(2, "canEnableIpcCapturerForHFPS, no context");
    return false;
  }
  if (GlobalCaptureOptions::instance().motionOptimizationHfps.load(relaxed) || version >= WIN_10) return true;
  const WindowManager& wm = *ctx->windowManager;
  if (wm.shareType.load() == kShareScreen) {
    const int32_t display = wm.sharedDisplayId.load();
    if (display != -1 && !isLarge(monitors.getRect(display))) return true;
  } else {
    bool large = false;
    for (const MonitorInfo& m : list) {
      if (isLarge(m.rect)) {
        JIX_LOG(2, "canEnableIpcCapturerForHFPS, false 2, w=" + std::to_string(m.rect.right - m.rect.left) +
                       ", h=" + std::to_string(m.rect.bottom - m.rect.top));
        large = true;
        break;
      }
    }
    if (!large) return true;
  }
  JIX_LOG(2, "canEnableIpcCapturerForHFPS, false final");
  return false;
}

std::shared_ptr<ScreenCapturer> ScreenCapturer::create(int32_t kind, std::shared_ptr<ScreenContext> ctx) {
  GlobalCaptureOptions& opts = GlobalCaptureOptions::instance();
  WindowManager& wm = *ctx->windowManager;
  if (kind == kCapturerMagnifier && opts.ipcCapturer.load(relaxed) && !opts.isCaptureHost.load(relaxed)) {
    if (ctx->contentType != 1 || canEnableIpcCapturerForHFPS(ctx)) {
      try {
        if (auto ipc = make(CapturerClass::Ipc, ctx)) return ipc;
      } catch (const std::exception&) {
        JIX_LOG(2, "ScreenCapturer::create, failed to create ScreenCapturerIpc");
      }
    }
    if (ctx->contentType == 1) {
      kind = isWindowsVersionOrGreater(2) ? kCapturerDxgi : kCapturerGdi;
      JIX_LOG(2, "ScreenCapturer::create, fallback capturer type from MAGNIFIER to " + std::to_string(kind));
      wm.capturerKind.store(kind);
    }
  }
  if (kind == kCapturerDxgi && !isWindowsVersionOrGreater(2)) {
    kind = kCapturerGdi;
    wm.capturerKind.store(kCapturerGdi);
  }
  CapturerClass cls = CapturerClass::Count;
  if (kind == kCapturerDxgi) cls = CapturerClass::Dxgi;
  if (kind == kCapturerWgc) cls = CapturerClass::Wgc;
  if (kind == kCapturerMagnifier) cls = CapturerClass::Magnifier;
  if (cls != CapturerClass::Count) {
    if (creators()[static_cast<size_t>(cls)]) return make(cls, ctx);
    // A kind this program does not link: GDI, which the engine learns from the kind written back.
    JIX_LOG(2, "ScreenCapturer::create, capturer type " + std::to_string(kind) + " not available, GDI");
  }
  wm.capturerKind.store(kCapturerGdi);
  if (wm.shareType.load() != kShareScreen && getWindowsVersion() >= WIN_8_1 &&
      opts.newGdiWindowCapture.load(relaxed)) {
    return make(CapturerClass::GdiWindow, ctx);
  }
  return make(CapturerClass::GdiScreen, ctx);
}

}  // namespace jix
