#include "jix/capture_options.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

#include "jix/host_log.h"
#include "jix/monitor_manager.h"
#include "jix/win_sys_api.h"

namespace jix {

GlobalCaptureOptions& GlobalCaptureOptions::instance() {
  static GlobalCaptureOptions options;  // thread-safe first use
  return options;
}

int32_t GlobalCaptureOptions::getSystemDpi() const {
  if (getProcessDpiAwareness() <= 0) return realSystemDpi.load(std::memory_order_relaxed);
  if (auto f = winSysApi().GetDpiForSystem; f != nullptr)
    if (UINT dpi = f(); dpi != 0) return static_cast<int32_t>(dpi);
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi;
}

namespace {

using namespace options;

enum class Kind { Any, Bool, Int };
using Apply = void (*)(GlobalCaptureOptions& o, CaptureOptionTarget& t, int32_t v);

struct OptionRow {
  int32_t id;
  Kind kind;
  const char* log;  // nullptr: not logged
  bool withThis;
  Apply apply;
};

constexpr auto relaxed = std::memory_order_relaxed;

#define STORE(field) [](GlobalCaptureOptions& o, CaptureOptionTarget&, int32_t v) { o.field.store(v, relaxed); }
#define STORE_BOOL(field) \
  [](GlobalCaptureOptions& o, CaptureOptionTarget&, int32_t v) { o.field.store(v != 0, relaxed); }
#define P "ScreenCaptureEngine::setOption, "

const OptionRow kOptions[] = {
    {FORCE_KEY_FRAME, Kind::Any, nullptr, false, [](GlobalCaptureOptions&, CaptureOptionTarget& t, int32_t) { t.setPendingKeyFrame(); }},
    {BACKGROUND_COLOR, Kind::Int, P "BACKGROUND_COLOR, color=", false, STORE(backgroundColor)},
    {FOREGROUND_COLOR, Kind::Int, P "FOREGROUND_COLOR, color=", false, STORE(foregroundColor)},
    {SET_SCREEN_CONTENT_TYPE, Kind::Int, P "SET_SCREEN_CONTENT_TYPE, type=", true,
     [](GlobalCaptureOptions&, CaptureOptionTarget& t, int32_t v) { t.setContentType(v); }},
    {MAX_EXCLUDE_WINDOW_COUNT, Kind::Int, P "MAX_EXCLUDE_WINDOW_COUNT, count=", false, STORE(maxExcludeWindowCount)},
    {RESERVED_FLAG_5, Kind::Bool, nullptr, false, STORE_BOOL(reservedFlag5)},
    {ENABLE_CAPTURER_FALLBACK, Kind::Bool, P "ENABLE_CAPTURER_FALLBACK, enable=", true,
     [](GlobalCaptureOptions&, CaptureOptionTarget& t, int32_t v) { t.setCapturerFallbackEnabled(v != 0); }},
    {ENABLE_CROPPING_WINDOW_SHARING, Kind::Bool, P "ENABLE_CROPPING_WINDOW_SHARING, enable=", true,
     [](GlobalCaptureOptions&, CaptureOptionTarget& t, int32_t v) { t.setWindowCropping(v != 0); }},
    {RESERVED_FLAG_8, Kind::Bool, nullptr, false, STORE_BOOL(reservedFlag8)},
    {ENABLE_IPC_CAPTURER, Kind::Bool, P "ENABLE_IPC_CAPTURER, enable=", true, STORE_BOOL(ipcCapturer)},
    {ENABLE_IPC_HOST_VERIFICATION, Kind::Bool, P "ENABLE_IPC_HOST_VERIFICATION, enable=", true, STORE_BOOL(ipcHostVerification)},
    {ENABLE_CAPTURE_CURSOR, Kind::Bool, P "ENABLE_CAPTURE_CURSOR, enabled=", false,
     [](GlobalCaptureOptions& o, CaptureOptionTarget& t, int32_t v) {
       if (o.captureCursor.load(relaxed) == (v != 0)) return;
       o.captureCursor.store(v != 0, relaxed);
       t.captureCursorChanged(v != 0);
     }},
    {ENABLE_FILTER_WINDOWS, Kind::Bool, P "ENABLE_FILTER_WINDOWS, enabled=", false,
     [](GlobalCaptureOptions& o, CaptureOptionTarget& t, int32_t v) {
       if (o.filterWindows.load(relaxed) == (v != 0)) return;
       o.filterWindows.store(v != 0, relaxed);
       t.filterWindowsChanged(v != 0);
     }},
    {ENABLE_SINGLE_WINDOW_MODE, Kind::Bool, P "ENABLE_SINGLE_WINDOW_MODE, enabled=", false,
     [](GlobalCaptureOptions& o, CaptureOptionTarget& t, int32_t v) {
       if (o.singleWindowMode.load(relaxed) == (v != 0)) return;
       o.singleWindowMode.store(v != 0, relaxed);
       t.singleWindowModeChanged(v != 0);
     }},
    {ENABLE_MOTION_OPTIMIZATION, Kind::Bool, P "ENABLE_MOTION_OPTIMIZATION, enable=", true,
     [](GlobalCaptureOptions& o, CaptureOptionTarget&, int32_t v) {
       o.motionOptimization.store(v != 0, relaxed);
       o.motionOptimizationHfps.store(v != 0, relaxed);
     }},
    {ENABLE_PAINT_UNSHARED_FOREGROUND, Kind::Bool, P "ENABLE_PAINT_UNSHARED_FOREGROUND, enable=", true,
     STORE_BOOL(paintUnsharedForeground)},
    {ENABLE_HIGH_QUALITY_CAPTURING, Kind::Bool, P "ENABLE_HIGH_QUALITY_CAPTURING, bEnable=", true,
     [](GlobalCaptureOptions&, CaptureOptionTarget& t, int32_t v) { t.setHighQuality(v != 0); }},
    {ENABLE_TEMP_PAUSE_CAPTURING, Kind::Bool, P "ENABLE_TEMP_PAUSE_CAPTURING, bEnable=", true, STORE_BOOL(tempPauseCapturing)},
    {ENABLE_PWND_DOWN_SCALING, Kind::Bool, P "ENABLE_PWND_DOWN_SCALING, bEnable=", true, STORE_BOOL(pwndDownScaling)},
    {ENABLE_MAG_CAPTURE_ON_HOST, Kind::Bool, P "ENABLE_MAG_CAPTURE_ON_HOST, bEnable=", true, STORE_BOOL(magCaptureOnHost)},
    {ENABLE_MAG_CAPTURE_CURSOR, Kind::Bool, P "ENABLE_MAG_CAPTURE_CURSOR, bEnable=", true, STORE_BOOL(magCaptureCursor)},
    {SET_MAG_PREFERRED_MODE, Kind::Int, P "SET_MAG_PREFERRED_MODE, mode=", true,
     [](GlobalCaptureOptions& o, CaptureOptionTarget&, int32_t v) {
       if (static_cast<uint32_t>(v) <= 2) o.magPreferredMode.store(v, relaxed);
     }},
    {SET_MAX_CAPTURE_INTERVAL, Kind::Int, P "SET_MAX_CAPTURE_INTERVAL, interval=", true, STORE(maxCaptureIntervalMs)},
    {ENABLE_BLACK_FRAME_CHECK, Kind::Bool, P "ENABLE_BLACK_FRAME_CHECK, bEnable=", true, STORE_BOOL(blackFrameCheck)},
    {ENABLE_MAG_FORCE_WGC, Kind::Bool, P "ENABLE_MAG_FORCE_WGC, bEnable=", true, STORE_BOOL(magForceWgc)},
    {ENABLE_SCREEN_HOST_SWITCH, Kind::Bool, P "ENABLE_SCREEN_HOST_SWITCH, bEnable=", true, STORE_BOOL(screenHostSwitch)},
    {SET_MAX_CAPTURE_RETRY_COUNT, Kind::Int, P "SET_MAX_CAPTURE_RETRY_COUNT, count=", true,
     [](GlobalCaptureOptions& o, CaptureOptionTarget&, int32_t v) { o.maxCaptureRetryCount.store(v < 0 ? 99999999 : v, relaxed); }},
    {ENABLE_WGC_CAPTURE_CURSOR, Kind::Bool, P "ENABLE_WGC_CAPTURE_CURSOR, enabled=", false, STORE_BOOL(wgcCaptureCursor)},
    {ENABLE_COMPATIBILITY_CHECK, Kind::Bool, P "ENABLE_COMPATIBILITY_CHECK, enabled=", false, STORE_BOOL(compatibilityCheck)},
    {ENABLE_SCREEN_WDA, Kind::Bool, P "ENABLE_SCREEN_WDA, enabled=", false, STORE_BOOL(screenWda)},
    {ENABLE_MAG_MODE_SWITCH, Kind::Bool, P "ENABLE_MAG_MODE_SWITCH, enabled=", false, STORE_BOOL(magModeSwitch)},
    {SET_FIRST_FRAME_TIMEOUT_PERIOD, Kind::Int, P "SET_FIRST_FRAME_TIMEOUT_PERIOD, ms=", true, STORE(firstFrameTimeoutMs)},
    {ENABLE_FORCE_REFRESH_ONLY, Kind::Bool, P "ENABLE_FORCE_REFRESH_ONLY, enabled=", false, STORE_BOOL(forceRefreshOnly)},
    {ENABLE_CAPTURE_DEBUG, Kind::Bool, P "ENABLE_CAPTURE_DEBUG, enabled=", false, STORE_BOOL(captureDebug)},
    {ENABLE_WDA_FALLBACK, Kind::Bool, P "ENABLE_WDA_FALLBACK, enable=", true, STORE_BOOL(wdaFallback)},
    {ENABLE_WINDOW_UPDATE, Kind::Bool, P "ENABLE_WINDOW_UPDATE, enable=", true, STORE_BOOL(windowUpdate)},
    {ENABLE_D2D_PROCESSING, Kind::Bool, P "ENABLE_D2D_PROCESSING, enable=", true, STORE_BOOL(d2dProcessing)},
    {ENABLE_SCK_WRAPPER, Kind::Bool, P "ENABLE_SCK_WRAPPER, enabled=", false, STORE_BOOL(sckWrapper)},
    {ENALBE_CGDS_UPDATE_FPS, Kind::Bool, P "ENALBE_CGDS_UPDATE_FPS, enabled=", false, STORE_BOOL(cgdsUpdateFps)},
    {SET_RESTART_DELAY_INTERVAL, Kind::Int, P "SET_RESTART_DELAY_INTERVAL, ms=", true, STORE(restartDelayMs)},
    {SET_GPU_MONITOR_INTERVAL, Kind::Int, P "SET_GPU_MONITOR_INTERVAL, ms=", false, STORE(gpuMonitorIntervalMs)},
    {ENABLE_MAG_PROCESS_IMAGE, Kind::Bool, P "ENABLE_MAG_PROCESS_IMAGE, enabled=", false, STORE_BOOL(magProcessImage)},
    {ENABLE_DXGI_ADAPTER, Kind::Bool, P "ENABLE_DXGI_ADAPTER, enabled=", false, STORE_BOOL(dxgiAdapter)},
    {ENABLE_MAG_REAL_PRESENT, Kind::Bool, P "ENABLE_MAG_REAL_PRESENT, enabled=", false, STORE_BOOL(magRealPresent)},
    {ENABLE_MAG_FPS_ADAPTER, Kind::Bool, P "ENABLE_MAG_FPS_ADAPTER, enabled=", false, STORE_BOOL(magFpsAdapter)},
    {ENABLE_DEBUG_SCREEN_FRAME, Kind::Bool, P "ENABLE_DEBUG_SCREEN_FRAME, enabled=", false, STORE_BOOL(debugScreenFrame)},
    {SET_MAG_THREAD_MODE, Kind::Int, P "SET_MAG_THREAD_MODE, mode=", false, STORE(magThreadMode)},
    {USE_NEW_GDI_WINDOW_CAP, Kind::Bool, P "USE_NEW_GDI_WINDOW_CAP, enabled=", false, STORE_BOOL(newGdiWindowCapture)},
    {ENABLE_SCK_SINGLE_WINDOW, Kind::Bool, P "ENABLE_SCK_SINGLE_WINDOW, enabled=", false, STORE_BOOL(sckSingleWindow)},
    {ENABLE_MAC_DISPLAY_EDID, Kind::Bool, P "ENABLE_MAC_DISPLAY_EDID, enabled=", false, STORE_BOOL(macDisplayEdid)},
    {ENABLE_DXGI_BLANK_FRAME_CHECK, Kind::Bool, P "ENABLE_DXGI_BLANK_FRAME_CHECK, enabled=", false, STORE_BOOL(dxgiBlankFrameCheck)},
    {SET_NON_FILTER_CAPTURER_TYPE, Kind::Int, P "SET_NON_FILTER_CAPTURER_TYPE, type=", false,
     [](GlobalCaptureOptions& o, CaptureOptionTarget&, int32_t v) { o.nonFilterCapturerType.store(v >= 0 && v <= 3 ? v : -1, relaxed); }},
    {MAX_CONTINUOUS_BLACK_FRAME_SKIP, Kind::Int, P "MAX_CONTINUOUS_BLACK_FRAME_SKIP, number=", true, STORE(maxContinuousBlackFrameSkip)},
    {ENABLE_SCK_FAIL_COUNT, Kind::Bool, "setScreenOption, ENABLE_SCK_FAIL_COUNT, bEnable=", false, STORE_BOOL(sckFailCount)},
    {ENABLE_D3D11_CRASH_CHECK, Kind::Bool, P "ENABLE_D3D11_CRASH_CHECK, enabled=", false, STORE_BOOL(d3d11CrashCheck)},
    {ENABLE_DOWNGRADE_FALLBACK, Kind::Bool, P "ENABLE_DOWNGRADE_FALLBACK, bEnable=", true, STORE_BOOL(downgradeFallback)},
    {SET_REAL_SYSTEM_DPI, Kind::Int, P "SET_REAL_SYSTEM_DPI, dpi=", false,
     [](GlobalCaptureOptions& o, CaptureOptionTarget&, int32_t v) {
       if (v >= 96) o.realSystemDpi.store(v, relaxed);
     }},
    {SET_SYSTEM_ANIMATION_STATE, Kind::Bool, P "SET_SYSTEM_ANIMATION_STATE, state=", true,
     [](GlobalCaptureOptions&, CaptureOptionTarget& t, int32_t v) { t.setAnimationOff(v == 0); }},
};

#undef STORE
#undef STORE_BOOL
#undef P

const OptionRow* findOption(int32_t id) {
  for (const OptionRow& row : kOptions)
    if (row.id == id) return &row;
  return nullptr;
}

std::string addressText(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

}  // namespace

int32_t captureOptionSize(int32_t option) {
  const OptionRow* row = findOption(option);
  if (row == nullptr) return -1;
  return row->kind == Kind::Any ? 0 : row->kind == Kind::Bool ? 1 : 4;
}

int32_t setCaptureOption(CaptureOptionTarget& target, int32_t option, const void* value, int32_t size) {
  const OptionRow* row = findOption(option);
  if (row == nullptr) return -7;
  GlobalCaptureOptions& o = GlobalCaptureOptions::instance();
  if (row->kind == Kind::Any) {
    row->apply(o, target, 0);
    return 0;
  }
  if (size != (row->kind == Kind::Bool ? 1 : 4) || value == nullptr) return -3;
  int32_t v = 0;
  if (row->kind == Kind::Bool) {
    v = *static_cast<const uint8_t*>(value) != 0 ? 1 : 0;
  } else {
    std::memcpy(&v, value, sizeof v);
  }
  if ((option == ENABLE_HIGH_QUALITY_CAPTURING || option == SET_SYSTEM_ANIMATION_STATE) && !target.hasScreenContext())
    return 0;
  if (row->log != nullptr && hostLogEnabled(3)) {
    std::string line = std::string(row->log) + std::to_string(v);
    if (row->withThis) line += ", this=" + addressText(target.optionLogAddress());
    hostLog(3, line);
  }
  row->apply(o, target, v);
  return 0;
}

}  // namespace jix
