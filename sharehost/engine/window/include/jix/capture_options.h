// The capture options: the process-wide record that the engine, the window manager and the
// capturers read, the option table, and setting one option (validate, log, store, act).
#pragma once

#include <atomic>
#include <cstdint>

namespace jix {

// One instance per process, never reset. Every field is a single word, read and written without a
// lock (relaxed order): a reader sees the old or the new value.
struct GlobalCaptureOptions {
  static GlobalCaptureOptions& instance();

  // The system DPI as the capturers use it: realSystemDpi for a DPI-unaware process, else the
  // system's own answer.
  int32_t getSystemDpi() const;

  std::atomic<int32_t> backgroundColor{0};
  std::atomic<int32_t> foregroundColor{0x006FDE6F};
  std::atomic<bool> captureCursor{true};
  std::atomic<bool> filterWindows{true};
  std::atomic<bool> singleWindowMode{false};
  std::atomic<bool> paintUnsharedForeground{true};
  std::atomic<bool> reservedFlag5{true};
  std::atomic<bool> isCaptureHost{false};
  std::atomic<bool> ipcCapturer{false};
  std::atomic<bool> delegateHostStartFlag{true};
  std::atomic<bool> reservedFlag8{true};
  std::atomic<bool> ipcHostVerification{false};
  std::atomic<bool> motionOptimization{false};
  std::atomic<bool> motionOptimizationHfps{false};
  std::atomic<bool> magCaptureOnHost{false};
  std::atomic<bool> magCaptureCursor{false};
  std::atomic<bool> tempPauseCapturing{true};
  std::atomic<bool> pwndDownScaling{true};
  std::atomic<bool> downgradeFallback{false};
  std::atomic<int32_t> magPreferredMode{0};
  std::atomic<int32_t> realSystemDpi{96};
  std::atomic<int32_t> maxExcludeWindowCount{18};
  std::atomic<int32_t> maxCaptureIntervalMs{1000};
  std::atomic<int32_t> maxCaptureRetryCount{3};
  std::atomic<int32_t> firstFrameTimeoutMs{5000};
  std::atomic<int32_t> restartDelayMs{0};
  std::atomic<bool> blackFrameCheck{false};
  std::atomic<int32_t> maxContinuousBlackFrameSkip{1};
  std::atomic<bool> magForceWgc{false};
  std::atomic<bool> screenHostSwitch{true};
  std::atomic<bool> wgcCaptureCursor{true};
  std::atomic<bool> compatibilityCheck{true};
  std::atomic<bool> screenWda{false};
  std::atomic<bool> magModeSwitch{false};
  std::atomic<bool> forceRefreshOnly{false};
  std::atomic<bool> captureDebug{false};
  std::atomic<bool> wdaFallback{false};
  std::atomic<bool> windowUpdate{true};
  std::atomic<bool> d2dProcessing{true};
  std::atomic<bool> sckWrapper{false};
  std::atomic<bool> cgdsUpdateFps{true};
  std::atomic<bool> magProcessImage{false};
  std::atomic<bool> d3d11CrashCheck{false};
  std::atomic<bool> dxgiAdapter{false};
  std::atomic<bool> magRealPresent{true};
  std::atomic<bool> magFpsAdapter{false};
  std::atomic<bool> debugScreenFrame{false};
  std::atomic<int32_t> gpuMonitorIntervalMs{0};
  std::atomic<int32_t> magThreadMode{0};
  std::atomic<bool> newGdiWindowCapture{false};
  std::atomic<bool> sckSingleWindow{false};
  std::atomic<bool> macDisplayEdid{false};
  std::atomic<bool> dxgiBlankFrameCheck{false};
  std::atomic<bool> sckFailCount{false};
  std::atomic<int32_t> nonFilterCapturerType{-1};
  std::atomic<bool> dxgiDuplicationSupported{true};
  std::atomic<int32_t> screenCapturerType{0};
  // The host's log lines reach its client (the capture host's log channel).
  std::atomic<bool> hostLogEnabled{true};

 private:
  GlobalCaptureOptions() = default;
};

// The option numbers (in a namespace of their own: the host names a few of them in its engine
// interface too).
namespace options {
enum CaptureOptionId : int32_t {
  FORCE_KEY_FRAME = 0,
  BACKGROUND_COLOR = 1,
  FOREGROUND_COLOR = 2,
  SET_SCREEN_CONTENT_TYPE = 3,
  MAX_EXCLUDE_WINDOW_COUNT = 4,
  RESERVED_FLAG_5 = 5,
  ENABLE_CAPTURER_FALLBACK = 6,
  ENABLE_CROPPING_WINDOW_SHARING = 7,
  RESERVED_FLAG_8 = 8,
  ENABLE_IPC_CAPTURER = 9,
  ENABLE_IPC_HOST_VERIFICATION = 10,
  ENABLE_CAPTURE_CURSOR = 11,
  ENABLE_FILTER_WINDOWS = 12,
  ENABLE_SINGLE_WINDOW_MODE = 13,
  ENABLE_MOTION_OPTIMIZATION = 14,
  ENABLE_PAINT_UNSHARED_FOREGROUND = 15,
  ENABLE_HIGH_QUALITY_CAPTURING = 16,
  ENABLE_TEMP_PAUSE_CAPTURING = 17,
  ENABLE_PWND_DOWN_SCALING = 18,
  ENABLE_MAG_CAPTURE_ON_HOST = 19,
  ENABLE_MAG_CAPTURE_CURSOR = 20,
  SET_MAG_PREFERRED_MODE = 21,
  SET_MAX_CAPTURE_INTERVAL = 22,
  ENABLE_BLACK_FRAME_CHECK = 23,
  ENABLE_MAG_FORCE_WGC = 24,
  ENABLE_SCREEN_HOST_SWITCH = 25,
  SET_MAX_CAPTURE_RETRY_COUNT = 26,
  ENABLE_WGC_CAPTURE_CURSOR = 27,
  ENABLE_COMPATIBILITY_CHECK = 28,
  ENABLE_SCREEN_WDA = 29,
  ENABLE_MAG_MODE_SWITCH = 30,
  SET_FIRST_FRAME_TIMEOUT_PERIOD = 31,
  ENABLE_FORCE_REFRESH_ONLY = 32,
  ENABLE_CAPTURE_DEBUG = 33,
  ENABLE_WDA_FALLBACK = 34,
  ENABLE_WINDOW_UPDATE = 35,
  ENABLE_D2D_PROCESSING = 36,
  ENABLE_SCK_WRAPPER = 37,
  ENALBE_CGDS_UPDATE_FPS = 38,
  SET_RESTART_DELAY_INTERVAL = 39,
  SET_GPU_MONITOR_INTERVAL = 40,
  ENABLE_MAG_PROCESS_IMAGE = 41,
  ENABLE_DXGI_ADAPTER = 42,
  ENABLE_MAG_REAL_PRESENT = 43,
  ENABLE_MAG_FPS_ADAPTER = 44,
  ENABLE_DEBUG_SCREEN_FRAME = 45,
  SET_MAG_THREAD_MODE = 46,
  USE_NEW_GDI_WINDOW_CAP = 47,
  ENABLE_SCK_SINGLE_WINDOW = 49,
  ENABLE_MAC_DISPLAY_EDID = 50,
  ENABLE_DXGI_BLANK_FRAME_CHECK = 51,
  SET_NON_FILTER_CAPTURER_TYPE = 52,
  MAX_CONTINUOUS_BLACK_FRAME_SKIP = 53,
  ENABLE_SCK_FAIL_COUNT = 54,
  ENABLE_D3D11_CRASH_CHECK = 102,
  ENABLE_DOWNGRADE_FALLBACK = 199,
  SET_REAL_SYSTEM_DPI = 256,
  SET_SYSTEM_ANIMATION_STATE = 257,
};
}  // namespace options

// Where the options kept outside the record go, and the owner of the three options that act on a
// running capture. The capture engine implements it; its setOption forwards to setCaptureOption.
class CaptureOptionTarget {
 public:
  virtual ~CaptureOptionTarget() = default;
  // The address written after ", this=".
  virtual const void* optionLogAddress() const = 0;
  virtual void setPendingKeyFrame() = 0;                 // 0
  virtual void setCapturerFallbackEnabled(bool on) = 0;  // 6
  virtual void setContentType(int32_t type) = 0;         // 3
  virtual bool hasScreenContext() const = 0;             // asked by 16 and 257
  virtual void setHighQuality(bool on) = 0;              // 16
  virtual void setWindowCropping(bool on) = 0;           // 7
  virtual void setAnimationOff(bool off) = 0;            // 257, the negated value
  // 11, 12, 13: called once the record holds a new value (never for the same value). The owner
  // posts the change to a running capture; 12 and 13 also clear its reset flags.
  virtual void captureCursorChanged(bool on) = 0;
  virtual void filterWindowsChanged(bool on) = 0;
  virtual void singleWindowModeChanged(bool on) = 0;
};

// 0 on success, -3 for a size that does not fit the option, -7 for an option that does not exist.
int32_t setCaptureOption(CaptureOptionTarget& target, int32_t option, const void* value, int32_t size);

// The option's value size (1 bool, 4 int, 0 any), or -1 when the option does not exist.
int32_t captureOptionSize(int32_t option);

}  // namespace jix
