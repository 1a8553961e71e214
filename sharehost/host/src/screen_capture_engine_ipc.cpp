#include "jix/screen_capture_engine_ipc.h"

#include <algorithm>
#include <libyuv/convert.h>

#include <cmath>
#include <cstring>

#include "jix/capture_module.h"
#include "jix/capture_options.h"
#include "jix/ipc/frames_channel.h"
#include "jix/driver_profile.h"
#include "jix/win_hooks.h"
#include "jix/window_manager.h"
#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/ipc/records.h"

namespace jix {

std::atomic<bool> presentHooksActive{false};

namespace {

// Far edge of a source rectangle from the parent's origin and extent, held to the int32 range.
int32_t edge(int32_t origin, int32_t extent) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{origin} + extent, INT32_MIN, INT32_MAX));
}

std::atomic<bool> g_dxgiNoticeSent{false};  // once per process, never reset

using ipc::readField;
using ipc::writeField;

// Window handles travel as 32-bit values.
HWND toWindow(int32_t v) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(v))); }

template <class V>
void setOpt(ScreenCaptureEngine& e, int32_t id, V v) {
  e.setOption(id, &v, sizeof(V));
}
uint8_t flag(bool b) { return b ? 1 : 0; }

}  // namespace

ScreenCaptureEngineIpc::ScreenCaptureEngineIpc(EngineFactory factory, SendEvent sendEvent,
                                               SendFrame sendFrame)
    : factory_(std::move(factory)), sendEvent_(std::move(sendEvent)), sendFrame_(std::move(sendFrame)) {}

ScreenCaptureEngineIpc::~ScreenCaptureEngineIpc() {
  stopEngine();
  sendFrame_ = nullptr;
  sendEvent_ = nullptr;
}

bool ScreenCaptureEngineIpc::hasEngine() {
  std::lock_guard<std::mutex> lock(engineMutex_);
  return engine_ != nullptr;
}

void ScreenCaptureEngineIpc::onCommand(const ipc::Command& cmd) {
  const void* p = &cmd;
  const int32_t a = readField<int32_t>(p, 8);
  const int64_t wide = readField<int64_t>(p, 8);
  const auto low = static_cast<int32_t>(static_cast<uint32_t>(wide & 0xFFFFFFFF));
  auto withEngine = [&](const std::function<void(ScreenCaptureEngine&)>& f) {
    std::lock_guard<std::mutex> lock(engineMutex_);
    if (engine_) f(*engine_);
  };
  switch (cmd.type) {
    case ipc::kCmdSetTraceLevel:
      JIX_LOG(3, "ScreenCaptureEngineIpc::SetTraceLevel, level=" + std::to_string(a));
      break;
    case ipc::kCmdStartShare:
      startShare(cmd);
      break;
    case ipc::kCmdPauseShare:
      JIX_LOG(3, "ScreenCaptureEngineIpc::PauseShare");
      withEngine([](auto& e) { e.pause(); });
      break;
    case ipc::kCmdResumeShare:
      JIX_LOG(3, "ScreenCaptureEngineIpc::ResumeShare");
      withEngine([](auto& e) { e.resume(); });
      break;
    case ipc::kCmdStopShare:
      JIX_LOG(3, "ScreenCaptureEngineIpc::StopShare");
      stopEngine();
      break;
    case ipc::kCmdSetFPS:
      JIX_LOG(3, "ScreenCaptureEngineIpc::SetFPS, fps=" + std::to_string(a));
      withEngine([&](auto& e) { e.setCaptureFps(a); });
      if (presentHooksActive.load()) setHookFrameRate(a);
      break;
    case ipc::kCmdSetMaxCaptureSize: {
      const int32_t h = readField<int32_t>(p, 12);
      JIX_LOG(3, "ScreenCaptureEngineIpc::SetMaxCaptureSize, w=" + std::to_string(a) +
                     ", h=" + std::to_string(h));
      withEngine([&](auto& e) { e.setMaxCaptureSize(a, h); });
      break;
    }
    case ipc::kCmdForceKeyFrame:
      JIX_LOG(3, "ScreenCaptureEngineIpc::ForceKeyFrame");
      withEngine([](auto& e) { setOpt<uint8_t>(e, options::FORCE_KEY_FRAME, 1); });
      break;
    case ipc::kCmdSetAppShareBackgroundColor:
      JIX_LOG(3, "ScreenCaptureEngineIpc::SetAppShareBackgroundColor, color=" + std::to_string(a));
      withEngine([&](auto& e) { setOpt<int32_t>(e, options::BACKGROUND_COLOR, a); });
      break;
    case ipc::kCmdSetAppShareForegroundColor:
      JIX_LOG(3, "ScreenCaptureEngineIpc::SetAppShareForegroundColor, color=" + std::to_string(a));
      withEngine([&](auto& e) { setOpt<int32_t>(e, options::FOREGROUND_COLOR, a); });
      break;
    case ipc::kCmdSelectSharedDisplay:
      JIX_LOG(3, "ScreenCaptureEngineIpc::SelectSharedDisplay, displayId=" + std::to_string(wide));
      withEngine([&](auto& e) { e.setSharedDisplay(low); });
      break;
    case ipc::kCmdUpdateSourceConfig:
      updateSourceConfig(cmd);
      break;
    case ipc::kCmdAddSharedProcess:
      JIX_LOG(3, "ScreenCaptureEngineIpc::AddSharedProcess, pid=" + std::to_string(a));
      withEngine([&](auto& e) { e.addSharedApp(a); });
      break;
    case ipc::kCmdRemoveSharedProcess:
      JIX_LOG(3, "ScreenCaptureEngineIpc::RemoveSharedProcess, pid=" + std::to_string(a));
      withEngine([&](auto& e) { e.removeSharedApp(a); });
      break;
    case ipc::kCmdAddUnSharedProcess:
      JIX_LOG(3, "ScreenCaptureEngineIpc::AddUnSharedProcess, pid=" + std::to_string(a));
      withEngine([&](auto& e) { e.addUnsharedApp(a); });
      break;
    case ipc::kCmdRemoveUnSharedProcess:
      JIX_LOG(3, "ScreenCaptureEngineIpc::RemoveUnSharedProcess, pid=" + std::to_string(a));
      withEngine([&](auto& e) { e.removeUnsharedApp(a); });
      break;
    case ipc::kCmdAddSharedWindow:
    case ipc::kCmdRemoveSharedWindow:
    case ipc::kCmdAddUnSharedWindow:
    case ipc::kCmdRemoveUnSharedWindow:
    case ipc::kCmdAddTransparentWindow:
    case ipc::kCmdRemoveTransparentWindow:
    case ipc::kCmdAddTranslucentWindow:
    case ipc::kCmdRemoveTranslucentWindow: {
      static const char* const kNames[] = {
          "AddSharedWindow",      "RemoveSharedWindow",      "AddUnSharedWindow",
          "RemoveUnSharedWindow", "AddTransparentWindow",    "RemoveTransparentWindow",
          "AddTranslucentWindow", "RemoveTranslucentWindow"};
      const int k = cmd.type - ipc::kCmdAddSharedWindow;
      JIX_LOG(3, std::string("ScreenCaptureEngineIpc::") + kNames[k] + ", handle=" + std::to_string(wide));
      withEngine([&](ScreenCaptureEngine& e) {
        switch (k) {
          case 0: e.addSharedWindow(toWindow(low)); break;
          case 1: e.removeSharedWindow(toWindow(low)); break;
          case 2: e.addUnsharedWindow(toWindow(low)); break;
          case 3: e.removeUnsharedWindow(toWindow(low)); break;
          case 4: e.addTransparentWindow(toWindow(low)); break;
          case 5: e.removeTransparentWindow(toWindow(low)); break;
          case 6: e.addTranslucentWindow(toWindow(low)); break;
          default: e.removeTranslucentWindow(toWindow(low)); break;
        }
      });
      break;
    }
    case ipc::kCmdEnableCaptureCursor: {
      const uint8_t on = readField<uint8_t>(p, 8);
      JIX_LOG(3, std::string("ScreenCaptureEngineIpc::EnableCaptureCursor, color=") +
                     static_cast<char>(on));
      withEngine([&](auto& e) { setOpt<uint8_t>(e, options::ENABLE_CAPTURE_CURSOR, flag(on != 0)); });
      break;
    }
    case ipc::kCmdSetScreenContentType:
      JIX_LOG(3, "ScreenCaptureEngineIpc::SetScreenContentType, type=" + std::to_string(a));
      withEngine([&](auto& e) { setOpt<int32_t>(e, options::SET_SCREEN_CONTENT_TYPE, a); });
      break;
    default:
      JIX_LOG(3, "ScreenCaptureEngineIpc::onCommand, unhandled type=" + std::to_string(cmd.type));
      break;
  }
}

void ScreenCaptureEngineIpc::startShare(const ipc::Command& cmd) {
  ipc::StartRecord r;
  ipc::readStartRecord(cmd, r);
  JIX_LOG(3, "ScreenCaptureEngineIpc::startShare, ContentType=" + std::to_string(r.contentType) +
                 ", dpi=" + std::to_string(queryProcessDpiAwareness()));
  std::unique_ptr<ScreenCaptureEngine> fresh = factory_ ? factory_() : nullptr;
  std::unique_ptr<ScreenCaptureEngine> old;
  std::lock_guard<std::mutex> lock(engineMutex_);
  old = std::move(engine_);
  engine_ = std::move(fresh);
  if (old) {
    old->stop();
    old.reset();
  }
  if (!engine_) return;
  ScreenCaptureEngine& e = *engine_;
  setOpt<int32_t>(e, options::BACKGROUND_COLOR, r.backgroundColor);
  setOpt<int32_t>(e, options::FOREGROUND_COLOR, r.foregroundColor);
  setOpt<int32_t>(e, options::SET_SCREEN_CONTENT_TYPE, r.contentType);
  setOpt<uint8_t>(e, options::SET_SYSTEM_ANIMATION_STATE, flag(r.animationOff == 0));
  setOpt<uint8_t>(e, options::ENABLE_CAPTURER_FALLBACK, 0);
  setOpt<int32_t>(e, options::SET_REAL_SYSTEM_DPI, r.systemDpi);
  setOpt<uint8_t>(e, options::ENABLE_CROPPING_WINDOW_SHARING, flag(r.noCropping == 0));
  setOpt<int32_t>(e, options::MAX_EXCLUDE_WINDOW_COUNT, r.maxExcludeWindows);
  setOpt<int32_t>(e, options::SET_MAX_CAPTURE_RETRY_COUNT, r.maxRetryCount);
  setOpt<uint8_t>(e, options::RESERVED_FLAG_8, flag(r.option8 != 0));
  setOpt<uint8_t>(e, options::RESERVED_FLAG_5, flag(r.option5 != 0));
  setOpt<uint8_t>(e, options::ENABLE_CAPTURE_CURSOR, flag(r.captureCursor != 0));
  setOpt<uint8_t>(e, options::ENABLE_FILTER_WINDOWS, flag(r.filterWindows != 0));
  setOpt<uint8_t>(e, options::ENABLE_TEMP_PAUSE_CAPTURING, flag(r.tempPause != 0));
  setOpt<uint8_t>(e, options::ENABLE_MAG_CAPTURE_ON_HOST, flag(r.magOnHost != 0));
  setOpt<int32_t>(e, options::SET_MAG_PREFERRED_MODE, r.magPreferredMode);
  setOpt<uint8_t>(e, options::ENABLE_MAG_CAPTURE_CURSOR, flag(r.magCursor != 0));
  setOpt<uint8_t>(e, options::ENABLE_MAG_FORCE_WGC, flag(r.magForceWgc != 0));
  setOpt<uint8_t>(e, options::ENABLE_MAG_MODE_SWITCH, flag(r.magModeSwitch != 0));
  setOpt<int32_t>(e, options::SET_FIRST_FRAME_TIMEOUT_PERIOD, r.firstFrameTimeoutMs);
  setOpt<uint8_t>(e, options::ENABLE_MAG_PROCESS_IMAGE, flag(r.magProcessImage != 0));
  setOpt<uint8_t>(e, options::ENABLE_MAG_REAL_PRESENT, flag(r.magRealPresent != 0));
  setOpt<uint8_t>(e, options::ENABLE_MAG_FPS_ADAPTER, flag(r.magFpsAdapter != 0));
  setOpt<int32_t>(e, options::SET_MAG_THREAD_MODE, r.magThreadMode);
  // Set on every start: the option is process-wide and a record without the flag means off.
  setOpt<uint8_t>(e, options::USE_NEW_GDI_WINDOW_CAP, flag(r.newGdiWindowCapture == 1));
  magFpsAdapterEnabled_.store(r.magFpsAdapter != 0);
  e.setCaptureFps(r.fps);
  e.setMaxCaptureSize(r.maxWidth, r.maxHeight);
  e.setScreenCapturerType(r.capturerType);
  e.setSourceRect(Rect{r.sourceX, r.sourceY, edge(r.sourceX, r.sourceWidth), edge(r.sourceY, r.sourceHeight)});
  JIX_LOG(3, "ScreenCaptureEngineIpc::startShare, fps=" + std::to_string(r.fps) +
                 ", w=" + std::to_string(r.maxWidth) + ", h=" + std::to_string(r.maxHeight) +
                 ", capturer=" + std::to_string(r.capturerType) +
                 ", sys_dpi=" + std::to_string(r.systemDpi) +
                 ", winbase=" + std::to_string(flag(r.noCropping == 0)) +
                 ", exclude=" + std::to_string(r.maxExcludeWindows));
  JIX_LOG(3, "ScreenCaptureEngineIpc::startShare, sw=" + std::to_string(r.lists[0].size()) +
                 ", uw=" + std::to_string(r.lists[1].size()) +
                 ", sp=" + std::to_string(r.lists[2].size()) +
                 ", up=" + std::to_string(r.lists[3].size()) +
                 ", tpw=" + std::to_string(r.lists[4].size()) +
                 ", tlw=" + std::to_string(r.lists[5].size()));
  for (int32_t v : r.lists[0]) e.addSharedWindow(toWindow(v));
  for (int32_t v : r.lists[1]) e.addUnsharedWindow(toWindow(v));
  for (int32_t v : r.lists[2]) e.addSharedApp(v);
  for (int32_t v : r.lists[3]) e.addUnsharedApp(v);
  for (int32_t v : r.lists[4]) e.addTransparentWindow(toWindow(v));
  for (int32_t v : r.lists[5]) e.addTranslucentWindow(toWindow(v));
  if (r.shareType == 1) e.setSharedDisplay(r.displayId);
  if (presentHooksActive.load()) setHookFrameRate(r.fps);
  stopRequested.store(false);
  e.start(this);
}

void ScreenCaptureEngineIpc::updateSourceConfig(const ipc::Command& cmd) {
  std::lock_guard<std::mutex> lock(engineMutex_);
  if (!engine_) return;
  ipc::SourceRecord r;
  ipc::readSourceRecord(cmd, r);
  JIX_LOG(3, "ScreenCaptureEngineIpc::updateSourceConfig, reset=" + std::to_string(r.reset) +
                 ", displayId=" + std::to_string(r.displayId) +
                 ", sw=" + std::to_string(r.lists[0].size()) +
                 ", uw=" + std::to_string(r.lists[1].size()) +
                 ", sp=" + std::to_string(r.lists[2].size()) +
                 ", up=" + std::to_string(r.lists[3].size()));
  ScreenCaptureEngine& e = *engine_;
  e.beginConfiguration(r.reset != 0);
  const auto low = static_cast<int32_t>(static_cast<uint32_t>(r.displayId & 0xFFFFFFFF));
  if (low != -1) e.setSharedDisplay(low);
  for (int32_t v : r.lists[0]) e.addSharedWindow(toWindow(v));
  for (int32_t v : r.lists[1]) e.addUnsharedWindow(toWindow(v));
  for (int32_t v : r.lists[2]) e.addSharedApp(v);
  for (int32_t v : r.lists[3]) e.addUnsharedApp(v);
  e.commitConfiguration();
}

void ScreenCaptureEngineIpc::stopEngine() {
  stopRequested.store(true);
  std::unique_ptr<ScreenCaptureEngine> old;
  {
    std::lock_guard<std::mutex> lock(engineMutex_);
    old = std::move(engine_);
    if (old) old->stop();
  }
  old.reset();
}

void ScreenCaptureEngineIpc::scaleRect(Rect& r) {
  if (queryProcessDpiAwareness() != 0) return;
  std::lock_guard<std::mutex> lock(displayMutex_);
  if (cachedDisplayId_ == -1) return;
  const float s = cachedDisplayScale_;
  const int32_t ox = cachedDisplayRect_.left, oy = cachedDisplayRect_.top;
  r.left = static_cast<int32_t>(static_cast<float>(r.left - ox) * s) + ox;
  r.right = static_cast<int32_t>(static_cast<float>(r.right - ox) * s) + ox;
  r.top = static_cast<int32_t>(static_cast<float>(r.top - oy) * s) + oy;
  r.bottom = static_cast<int32_t>(static_cast<float>(r.bottom - oy) * s) + oy;
}

void ScreenCaptureEngineIpc::send(EventFill fill) {
  if (sendEvent_) sendEvent_("", std::move(fill));
}

void ScreenCaptureEngineIpc::onCaptureStateChanged(int32_t state, int32_t reason) {
  send([=](ipc::Event& e) {
    e.type = ipc::kEvtCaptureStateChanged;
    writeField<int32_t>(&e, 8, state);
    writeField<int32_t>(&e, 12, reason);
  });
}

void ScreenCaptureEngineIpc::onCaptureEvent(int32_t code, int32_t parameter, intptr_t wide) {
  // A text's address means nothing to the parent and would show the host's memory layout.
  const auto data = code == CAPTURER_SWITCHED_EVENT || code == HOST_CRASH_EVENT ? 0 : static_cast<int32_t>(wide);
  if (code == 101) {
    hostModeData_.store(data);
    return;
  }
  if (code == 100) {
    const int32_t host = hostModeData_.load();
    send([=](ipc::Event& e) {
      e.type = ipc::kEvtCaptureModeChanged;
      writeField<int32_t>(&e, 8, parameter);
      writeField<int64_t>(&e, 16, static_cast<int64_t>(static_cast<uint32_t>(data)));
      writeField<int64_t>(&e, 24, static_cast<int64_t>(static_cast<uint32_t>(host)));
    });
    if (magFpsAdapterEnabled_.load() && !g_dxgiNoticeSent.exchange(true) && !isDxgiSupported()) {
      send([](ipc::Event& e) {
        e.type = ipc::kEvtCaptureModeChanged;
        writeField<int32_t>(&e, 8, 997);
        writeField<int64_t>(&e, 16, 0);
        writeField<int64_t>(&e, 24, 0);
      });
    }
    return;
  }
  send([=](ipc::Event& e) {
    e.type = ipc::kEvtCaptureEvent;
    writeField<int32_t>(&e, 8, code);
    writeField<int64_t>(&e, 16, static_cast<int64_t>(parameter));
    writeField<int64_t>(&e, 24, static_cast<int64_t>(static_cast<uint32_t>(data)));
  });
}

void ScreenCaptureEngineIpc::onCaptureDisplayChanged(int32_t id, int32_t left, int32_t top,
                                                     int32_t right, int32_t bottom) {
  {
    std::lock_guard<std::mutex> lock(displayMutex_);
    if (id != cachedDisplayId_) {
      cachedDisplayId_ = id;
      RECT r{};
      if (getDisplayRect(id, r) == 0) cachedDisplayRect_ = Rect{r.left, r.top, r.right, r.bottom};
      getDisplayScale(id, cachedDisplayScale_);
    }
    if (queryProcessDpiAwareness() == 0 && cachedDisplayId_ != -1) {
      const float s = cachedDisplayScale_;
      right = static_cast<int32_t>(static_cast<float>(right - left) * s + static_cast<float>(left));
      bottom = static_cast<int32_t>(static_cast<float>(bottom - top) * s + static_cast<float>(top));
    }
  }
  send([=](ipc::Event& e) {
    e.type = ipc::kEvtCaptureDisplayChanged;
    writeField<int32_t>(&e, 8, id);
    writeField<int32_t>(&e, 12, 0);
    writeField<int32_t>(&e, 16, left);
    writeField<int32_t>(&e, 20, top);
    writeField<int32_t>(&e, 24, right - left);
    writeField<int32_t>(&e, 28, bottom - top);
  });
}

void ScreenCaptureEngineIpc::onCaptureWindowsChanged(const void* records, int32_t count) {
  static_assert(sizeof(ipc::RectRecord) == sizeof(WindowRecord), "the engine's window records are the channel's");
  std::vector<ipc::RectRecord> copy(count > 0 && records ? static_cast<std::size_t>(count) : 0u);
  if (!copy.empty()) std::memcpy(copy.data(), records, copy.size() * sizeof(ipc::RectRecord));
  for (auto& r : copy) {
    Rect rect{r.left, r.top, r.right, r.bottom};
    scaleRect(rect);
    r.left = rect.left;
    r.top = rect.top;
    r.right = rect.right;
    r.bottom = rect.bottom;
  }
  if (copy.size() > ipc::kMaxRectRecords)
    JIX_LOG(2, "ScreenCaptureEngineIpc::onCaptureRectsChanged, too many rects, count=" +
                   std::to_string(copy.size()) + ", sent=" + std::to_string(ipc::kMaxRectRecords));
  send([copy = std::move(copy)](ipc::Event& e) { ipc::writeRectsEvent(e, copy); });
}

void ScreenCaptureEngineIpc::onCapturePositionChanged(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  Rect rect{left, top, right, bottom};
  scaleRect(rect);
  send([=](ipc::Event& e) {
    e.type = ipc::kEvtCapturePositionChanged;
    writeField<int32_t>(&e, 8, rect.left);
    writeField<int32_t>(&e, 12, rect.top);
    writeField<int32_t>(&e, 16, rect.width());
    writeField<int32_t>(&e, 20, rect.height());
  });
}

void ScreenCaptureEngineIpc::onCaptureFrame(const FrameData& frame, int64_t captureTimeMs, Rect rect) {
  std::lock_guard<std::mutex> lock(frameMutex_);
  const FrameFormat& in = frame.format;
  FrameFormat out = in;
  const uint8_t* data = frame.buffer.readPos;
  int64_t length = 0;
  if (data == nullptr) return;
  if (in.type == 3 || in.type == 4) {
    const int32_t w2 = in.width & ~1, h2 = in.height & ~1;
    if (w2 <= 0 || h2 <= 0) return;
    const int64_t ysize = int64_t{w2} * h2;
    length = ysize * 3 / 2;
    if (static_cast<int64_t>(i420Buffer_.size()) < length) i420Buffer_.resize(length);
    uint8_t* y = i420Buffer_.data();
    uint8_t* u = y + ysize;
    uint8_t* v = u + ysize / 4;
    const int srcStride = in.stride[0] != 0 ? in.stride[0] : in.width * 4;
    // Rows are read from the last to the first (negative height).
    if (in.type == 3)
      libyuv::ABGRToI420(data, srcStride, y, w2, u, w2 / 2, v, w2 / 2, w2, -h2);
    else
      libyuv::ARGBToI420(data, srcStride, y, w2, u, w2 / 2, v, w2 / 2, w2, -h2);
    out.type = 8;
    out.width = w2;
    out.height = h2;
    out.stride[0] = w2;
    out.stride[1] = out.stride[2] = w2 / 2;
    out.stride[3] = 0;
    out.offset[0] = 0;
    out.offset[1] = static_cast<int32_t>(ysize);
    out.offset[2] = static_cast<int32_t>(ysize + ysize / 4);
    data = i420Buffer_.data();
  } else if (in.type == 8) {
    // The frame's own layout tells its size: strides wider than the width and odd sizes included.
    length = in.dataSize();
  } else {
    return;
  }
  scaleRect(rect);
  if (!sendFrame_) return;
  sendFrame_("", [&](ipc::FrameBase& f) {
    f.type = out.type;
    f.width = out.width;
    f.height = out.height;
    std::memcpy(f.stride, out.stride, sizeof(f.stride));
    std::memcpy(f.offset, out.offset, sizeof(f.offset));
    f.valid = 1;
    f.captureTime = captureTimeMs;
    f.left = rect.left;
    f.top = rect.top;
    f.right = rect.right;
    f.bottom = rect.bottom;
    if (length <= static_cast<int64_t>(f.size)) {
      ipc::copyFrameData(ipc::frameData(f), data, static_cast<std::size_t>(length));
      f.size = static_cast<uint32_t>(length);
    } else {
      f.size = 0;
      f.address = 0;
      JIX_LOG(1, "ScreenCaptureEngineIpc::onCaptureFrame, data too long, len=" + std::to_string(length));
    }
  });
}

}  // namespace jix
