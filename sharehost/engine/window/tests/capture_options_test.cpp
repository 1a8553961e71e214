// The option table: sizes, unknown numbers, log lines, where each value lands, range rules and
// the three options that act on a running capture.
#include "jix/capture_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>

#include "jix/monitor_manager.h"
#include "jix/win_sys_api.h"
#include "log_capture.h"
#include "win32/system_test.h"
#include "win32/user_test.h"

namespace jix {
namespace {

using namespace options;

// Records what reaches the engine's side.
struct RecordingTarget : CaptureOptionTarget {
  const void* optionLogAddress() const override { return this; }
  void setPendingKeyFrame() override { ++keyFrames; }
  void setCapturerFallbackEnabled(bool on) override { fallback = on; }
  void setContentType(int32_t type) override { contentType = type; }
  bool hasScreenContext() const override { return context; }
  void setHighQuality(bool on) override { highQuality = on; }
  void setWindowCropping(bool on) override { cropping = on; }
  void setAnimationOff(bool off) override { animationOff = off; }
  void captureCursorChanged(bool on) override { changes.push_back({11, on}); }
  void filterWindowsChanged(bool on) override { changes.push_back({12, on}); }
  void singleWindowModeChanged(bool on) override { changes.push_back({13, on}); }

  bool context = true;
  int keyFrames = 0;
  int32_t fallback = -1, contentType = -1, highQuality = -1, cropping = -1, animationOff = -1;
  std::vector<std::pair<int, bool>> changes;
};

GlobalCaptureOptions& O() { return GlobalCaptureOptions::instance(); }

struct Row {
  int32_t id;
  int32_t size;
  const char* log;  // nullptr: none
  bool withThis;
  std::function<int32_t(const RecordingTarget&)> read;  // where the value lands
};

#define F(field) [](const RecordingTarget&) { return static_cast<int32_t>(O().field.load()); }
#define T(member) [](const RecordingTarget& t) { return static_cast<int32_t>(t.member); }
#define P "ScreenCaptureEngine::setOption, "

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {1, 4, P "BACKGROUND_COLOR, color=", false, F(backgroundColor)},
      {2, 4, P "FOREGROUND_COLOR, color=", false, F(foregroundColor)},
      {3, 4, P "SET_SCREEN_CONTENT_TYPE, type=", true, T(contentType)},
      {4, 4, P "MAX_EXCLUDE_WINDOW_COUNT, count=", false, F(maxExcludeWindowCount)},
      {5, 1, nullptr, false, F(reservedFlag5)},
      {6, 1, P "ENABLE_CAPTURER_FALLBACK, enable=", true, T(fallback)},
      {7, 1, P "ENABLE_CROPPING_WINDOW_SHARING, enable=", true, T(cropping)},
      {8, 1, nullptr, false, F(reservedFlag8)},
      {9, 1, P "ENABLE_IPC_CAPTURER, enable=", true, F(ipcCapturer)},
      {10, 1, P "ENABLE_IPC_HOST_VERIFICATION, enable=", true, F(ipcHostVerification)},
      {11, 1, P "ENABLE_CAPTURE_CURSOR, enabled=", false, F(captureCursor)},
      {12, 1, P "ENABLE_FILTER_WINDOWS, enabled=", false, F(filterWindows)},
      {13, 1, P "ENABLE_SINGLE_WINDOW_MODE, enabled=", false, F(singleWindowMode)},
      {14, 1, P "ENABLE_MOTION_OPTIMIZATION, enable=", true, F(motionOptimization)},
      {15, 1, P "ENABLE_PAINT_UNSHARED_FOREGROUND, enable=", true, F(paintUnsharedForeground)},
      {16, 1, P "ENABLE_HIGH_QUALITY_CAPTURING, bEnable=", true, T(highQuality)},
      {17, 1, P "ENABLE_TEMP_PAUSE_CAPTURING, bEnable=", true, F(tempPauseCapturing)},
      {18, 1, P "ENABLE_PWND_DOWN_SCALING, bEnable=", true, F(pwndDownScaling)},
      {19, 1, P "ENABLE_MAG_CAPTURE_ON_HOST, bEnable=", true, F(magCaptureOnHost)},
      {20, 1, P "ENABLE_MAG_CAPTURE_CURSOR, bEnable=", true, F(magCaptureCursor)},
      {21, 4, P "SET_MAG_PREFERRED_MODE, mode=", true, F(magPreferredMode)},
      {22, 4, P "SET_MAX_CAPTURE_INTERVAL, interval=", true, F(maxCaptureIntervalMs)},
      {23, 1, P "ENABLE_BLACK_FRAME_CHECK, bEnable=", true, F(blackFrameCheck)},
      {24, 1, P "ENABLE_MAG_FORCE_WGC, bEnable=", true, F(magForceWgc)},
      {25, 1, P "ENABLE_SCREEN_HOST_SWITCH, bEnable=", true, F(screenHostSwitch)},
      {26, 4, P "SET_MAX_CAPTURE_RETRY_COUNT, count=", true, F(maxCaptureRetryCount)},
      {27, 1, P "ENABLE_WGC_CAPTURE_CURSOR, enabled=", false, F(wgcCaptureCursor)},
      {28, 1, P "ENABLE_COMPATIBILITY_CHECK, enabled=", false, F(compatibilityCheck)},
      {29, 1, P "ENABLE_SCREEN_WDA, enabled=", false, F(screenWda)},
      {30, 1, P "ENABLE_MAG_MODE_SWITCH, enabled=", false, F(magModeSwitch)},
      {31, 4, P "SET_FIRST_FRAME_TIMEOUT_PERIOD, ms=", true, F(firstFrameTimeoutMs)},
      {32, 1, P "ENABLE_FORCE_REFRESH_ONLY, enabled=", false, F(forceRefreshOnly)},
      {33, 1, P "ENABLE_CAPTURE_DEBUG, enabled=", false, F(captureDebug)},
      {34, 1, P "ENABLE_WDA_FALLBACK, enable=", true, F(wdaFallback)},
      {35, 1, P "ENABLE_WINDOW_UPDATE, enable=", true, F(windowUpdate)},
      {36, 1, P "ENABLE_D2D_PROCESSING, enable=", true, F(d2dProcessing)},
      {37, 1, P "ENABLE_SCK_WRAPPER, enabled=", false, F(sckWrapper)},
      {38, 1, P "ENALBE_CGDS_UPDATE_FPS, enabled=", false, F(cgdsUpdateFps)},
      {39, 4, P "SET_RESTART_DELAY_INTERVAL, ms=", true, F(restartDelayMs)},
      {40, 4, P "SET_GPU_MONITOR_INTERVAL, ms=", false, F(gpuMonitorIntervalMs)},
      {41, 1, P "ENABLE_MAG_PROCESS_IMAGE, enabled=", false, F(magProcessImage)},
      {42, 1, P "ENABLE_DXGI_ADAPTER, enabled=", false, F(dxgiAdapter)},
      {43, 1, P "ENABLE_MAG_REAL_PRESENT, enabled=", false, F(magRealPresent)},
      {44, 1, P "ENABLE_MAG_FPS_ADAPTER, enabled=", false, F(magFpsAdapter)},
      {45, 1, P "ENABLE_DEBUG_SCREEN_FRAME, enabled=", false, F(debugScreenFrame)},
      {46, 4, P "SET_MAG_THREAD_MODE, mode=", false, F(magThreadMode)},
      {47, 1, P "USE_NEW_GDI_WINDOW_CAP, enabled=", false, F(newGdiWindowCapture)},
      {49, 1, P "ENABLE_SCK_SINGLE_WINDOW, enabled=", false, F(sckSingleWindow)},
      {50, 1, P "ENABLE_MAC_DISPLAY_EDID, enabled=", false, F(macDisplayEdid)},
      {51, 1, P "ENABLE_DXGI_BLANK_FRAME_CHECK, enabled=", false, F(dxgiBlankFrameCheck)},
      {52, 4, P "SET_NON_FILTER_CAPTURER_TYPE, type=", false, F(nonFilterCapturerType)},
      {53, 4, P "MAX_CONTINUOUS_BLACK_FRAME_SKIP, number=", true, F(maxContinuousBlackFrameSkip)},
      {54, 1, "setScreenOption, ENABLE_SCK_FAIL_COUNT, bEnable=", false, F(sckFailCount)},
      {102, 1, P "ENABLE_D3D11_CRASH_CHECK, enabled=", false, F(d3d11CrashCheck)},
      {199, 1, P "ENABLE_DOWNGRADE_FALLBACK, bEnable=", true, F(downgradeFallback)},
      {256, 4, P "SET_REAL_SYSTEM_DPI, dpi=", false, F(realSystemDpi)},
      {257, 1, P "SET_SYSTEM_ANIMATION_STATE, state=", true, [](const RecordingTarget& t) { return t.animationOff == -1 ? -1 : !t.animationOff; }},
  };
  return rows;
}
#undef F
#undef T
#undef P

int32_t Set(RecordingTarget& t, int32_t id, int32_t v, int32_t size) {
  if (size == 1) {
    const uint8_t b = static_cast<uint8_t>(v);
    return setCaptureOption(t, id, &b, 1);
  }
  return setCaptureOption(t, id, &v, size);
}

std::string Addr(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

class CaptureOptionsTest : public ::testing::Test {
 protected:
  RecordingTarget target_;
  testing::LogCapture log_;
};

TEST_F(CaptureOptionsTest, EveryOptionNumberSizeLogAndStore) {
  std::set<int32_t> known{0};
  for (const Row& r : Rows()) known.insert(r.id);
  for (int32_t id = -1; id <= 258; ++id) {
    if (known.count(id)) continue;
    EXPECT_EQ(Set(target_, id, 1, 1), -7) << id;
    EXPECT_EQ(Set(target_, id, 1, 4), -7) << id;
    EXPECT_EQ(captureOptionSize(id), -1) << id;
  }
  EXPECT_TRUE(log_.take().empty()) << "unknown options log nothing";

  for (const Row& r : Rows()) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(captureOptionSize(r.id), r.size);
    const int32_t before = r.read(target_);
    const int32_t wrong = r.size == 1 ? 4 : 1;
    EXPECT_EQ(Set(target_, r.id, r.size == 1 ? !before : before + 1, wrong), -3);
    EXPECT_EQ(Set(target_, r.id, 1, 2), -3);
    EXPECT_EQ(r.read(target_), before) << "a wrong size stores nothing";
    EXPECT_TRUE(log_.take().empty()) << "and logs nothing";

    // A value the range rules accept, different from the current one.
    int32_t value = r.size == 1 ? (before == 1 ? 0 : 1) : before + 100;
    if (r.id == 21 || r.id == 52) value = before == 2 ? 1 : 2;
    EXPECT_EQ(Set(target_, r.id, value, r.size), 0);
    EXPECT_EQ(r.read(target_), value);
    auto lines = log_.take();
    if (r.log == nullptr) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, 3);
    std::string want = std::string(r.log) + std::to_string(value);
    if (r.withThis) want += ", this=" + Addr(&target_);
    EXPECT_EQ(lines[0].second, want);
  }
  // Option 0 accepts any size and only requests a key frame.
  EXPECT_EQ(setCaptureOption(target_, 0, "abc", 3), 0);
  EXPECT_EQ(setCaptureOption(target_, 0, nullptr, 0), 0);
  EXPECT_EQ(target_.keyFrames, 2);
  EXPECT_TRUE(log_.take().empty());
}

TEST_F(CaptureOptionsTest, RangeRulesLogFirstAndKeepOrReplaceTheValue) {
  struct Case {
    int32_t id, start, value, stored;
  } cases[] = {
      {21, 1, 3, 1}, {21, 1, -1, 1}, {21, 1, 2, 2}, {26, 3, -5, 99999999}, {26, 3, 0, 0},
      {52, 0, 7, -1}, {52, -1, 3, 3},  {52, 3, -2, -1}, {256, 96, 95, 96}, {256, 96, 144, 144},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " <- " + std::to_string(c.value));
    Set(target_, c.id, c.start, 4);
    log_.take();
    EXPECT_EQ(Set(target_, c.id, c.value, 4), 0);
    const Row& row = *std::find_if(Rows().begin(), Rows().end(), [&](const Row& r) { return r.id == c.id; });
    EXPECT_EQ(row.read(target_), c.stored);
    auto lines = log_.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second.find(std::string(row.log) + std::to_string(c.value)), 0u) << "the value as given";
  }
  Set(target_, 256, 96, 4);
  // 47 stores value != 0 from any non-zero byte.
  EXPECT_EQ(Set(target_, 47, 5, 1), 0);
  EXPECT_TRUE(O().newGdiWindowCapture.load());
  EXPECT_EQ(log_.takeStarting("ScreenCaptureEngine::setOption, USE_NEW_GDI_WINDOW_CAP").back(),
            "ScreenCaptureEngine::setOption, USE_NEW_GDI_WINDOW_CAP, enabled=1");
}

TEST_F(CaptureOptionsTest, MotionNegationAndContextChecks) {
  EXPECT_EQ(Set(target_, 14, 1, 1), 0);
  EXPECT_TRUE(O().motionOptimization.load());
  EXPECT_TRUE(O().motionOptimizationHfps.load());
  EXPECT_EQ(Set(target_, 14, 0, 1), 0);
  EXPECT_FALSE(O().motionOptimizationHfps.load());
  EXPECT_EQ(Set(target_, 257, 1, 1), 0);
  EXPECT_EQ(target_.animationOff, 0);
  EXPECT_EQ(Set(target_, 257, 0, 1), 0);
  EXPECT_EQ(target_.animationOff, 1);
  // Without a screen context 16 and 257 return at once: nothing logged or stored.
  target_.context = false;
  target_.highQuality = -1;
  target_.animationOff = -1;
  log_.take();
  EXPECT_EQ(Set(target_, 16, 1, 1), 0);
  EXPECT_EQ(Set(target_, 257, 1, 1), 0);
  EXPECT_EQ(target_.highQuality, -1);
  EXPECT_EQ(target_.animationOff, -1);
  EXPECT_TRUE(log_.take().empty());
  // sckFailCount changes nothing else.
  const bool wgc = O().magForceWgc.load();
  Set(target_, 54, !O().sckFailCount.load(), 1);
  EXPECT_EQ(O().magForceWgc.load(), wgc);
}

TEST_F(CaptureOptionsTest, RunningCaptureOptionsReachTheTargetOnlyWhenChanged) {
  for (int32_t id : {11, 12, 13}) {
    SCOPED_TRACE(id);
    const Row& row = *std::find_if(Rows().begin(), Rows().end(), [&](const Row& r) { return r.id == id; });
    const int32_t now = row.read(target_);
    target_.changes.clear();
    log_.take();
    EXPECT_EQ(Set(target_, id, now, 1), 0);
    EXPECT_TRUE(target_.changes.empty()) << "the same value reaches nobody";
    EXPECT_EQ(log_.take().size(), 1u) << "but is logged";
    EXPECT_EQ(Set(target_, id, !now, 1), 0);
    EXPECT_EQ(Set(target_, id, !now, 1), 0);
    ASSERT_EQ(target_.changes.size(), 1u);
    EXPECT_EQ(target_.changes[0], (std::pair<int, bool>{id, !now}));
    EXPECT_EQ(row.read(target_), !now);
    Set(target_, id, now, 1);
  }
}

TEST_F(CaptureOptionsTest, SystemDpiFollowsAwarenessAndTheRelease) {
  namespace os = qev::win32::os;
  namespace desktop = qev::win32::desktop;
  desktop::Monitor m;
  m.primary = true;
  m.dpi = 144;
  desktop::setMonitors({m});
  auto fresh = [] {
    uninitWinSysApi();
    testing::resetWindowsVersionCache();
    testing::resetDpiAwarenessCache();
    initWinSysApi();
  };
  Set(target_, 256, 120, 4);
  struct Case {
    DWORD major, minor, build;
    PROCESS_DPI_AWARENESS awareness;
    int32_t want;
  } cases[] = {
      {10, 0, 19045, PROCESS_DPI_UNAWARE, 120},        {10, 0, 19045, PROCESS_SYSTEM_DPI_AWARE, 144},
      {10, 0, 19045, PROCESS_PER_MONITOR_DPI_AWARE, 144}, {6, 1, 7601, PROCESS_DPI_UNAWARE, 120},
      {6, 1, 7601, PROCESS_SYSTEM_DPI_AWARE, 144},
  };
  for (const Case& c : cases) {
    os::Profile p;
    p.major = c.major;
    p.minor = c.minor;
    p.build = c.build;
    os::setProfile(p);
    SetProcessDpiAwareness(c.awareness);
    fresh();
    EXPECT_EQ(O().getSystemDpi(), c.want) << c.major << "." << c.minor << " awareness " << c.awareness;
  }
  Set(target_, 256, 96, 4);
  SetProcessDpiAwareness(PROCESS_DPI_UNAWARE);
  os::reset();
  desktop::reset();
  fresh();
}

TEST_F(CaptureOptionsTest, RecordDefaults) {
  // Fields no option in these tests touches keep the defaults of the table.
  EXPECT_TRUE(O().delegateHostStartFlag.load());
  EXPECT_TRUE(O().dxgiDuplicationSupported.load());
  EXPECT_EQ(O().screenCapturerType.load(), 0);
  EXPECT_TRUE(O().hostLogEnabled.load());
}

}  // namespace
}  // namespace jix
