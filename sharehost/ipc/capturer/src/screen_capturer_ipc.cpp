#include "jix/screen_capturer_ipc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <optional>
#include <sstream>

#include "jix/capture_options.h"
#include "jix/compatibility_detector.h"
#include "jix/frame_debug.h"
#include "jix/gpu_monitor.h"
#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/ipc/records.h"
#include "jix/monitor_manager.h"
#include "jix/win_hooks.h"
#include "jix/window_utils.h"
#include "xregion/row_copy.h"

namespace jix {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr std::size_t kCrashTextMax = 4095;

GlobalCaptureOptions& opts() { return GlobalCaptureOptions::instance(); }

std::string hex(uint64_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

std::mutex& configPathLock() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& configPathOverride() {
  static std::optional<std::string> path;
  return path;
}
std::string configFilePath() {
  {
    std::lock_guard hold(configPathLock());
    if (configPathOverride()) return *configPathOverride();
  }
  return getConfigFilePath();
}

int64_t windowValue(HWND window) {
  // Handles travel as their 32-bit value, sign-extended.
  return static_cast<int64_t>(static_cast<int32_t>(reinterpret_cast<intptr_t>(window)));
}

std::vector<int32_t> handles(const std::vector<HWND>& windows) {
  std::vector<int32_t> out;
  out.reserve(windows.size());
  for (HWND w : windows) out.push_back(static_cast<int32_t>(reinterpret_cast<intptr_t>(w)));
  return out;
}

int32_t monitorDpi(int32_t displayId) {
  return getMonitorDpi(reinterpret_cast<HMONITOR>(static_cast<intptr_t>(displayId)));
}

// Reads a report of this user's as one character per byte, refusing links and other files.
std::optional<std::wstring> readCrashFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    JIX_LOG(1, "ScreenCapturerIpc::reportHostCrash, refused file, path=" + path);
    return std::nullopt;
  }
  char buffer[kCrashTextMax];
  std::size_t got = 0;
  while (got < sizeof buffer) {
    const ssize_t n = read(fd, buffer + got, sizeof buffer - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  std::wstring text;
  for (std::size_t i = 0; i < got; ++i) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(buffer[i])));
  return text;
}

// Bytes a row of plane `plane` holds at the format's width: what a stride must be at least.
int64_t rowBytes(const FrameFormat& f, int plane) {
  const int64_t w = f.width;
  const int64_t chroma = (w + 1) / 2;
  switch (f.type) {
    case 1:
    case 2:
      return w * 3;
    case 3:
    case 4:
    case 5:
    case 6:
      return w * 4;
    case 7:
    case 8:
      return plane == 0 ? w : chroma;
    case 9:
    case 10:
      return plane == 0 ? w : chroma * 2;
    default:
      return 0;
  }
}

// Each plane the type uses starts and ends inside the record's bytes, and each of its rows holds
// the width the record claims.
bool planesInside(const FrameFormat& f, uint32_t size) {
  const int planes = FrameFormat::planeCount(f.type);
  const int64_t rows = f.height;
  const int64_t chromaRows = (rows + 1) / 2;
  if (f.width <= 0 || rows <= 0) return false;
  for (int i = 0; i < planes; ++i) {
    if (f.offset[i] < 0 || f.stride[i] < rowBytes(f, i)) return false;
    const int64_t end = int64_t{f.offset[i]} + int64_t{f.stride[i]} * (i == 0 ? rows : chromaRows);
    if (end > int64_t{size}) return false;
  }
  return true;
}

// x + width from a host's record: wraps instead of overflowing on values no screen has.
int32_t edge(int32_t origin, int32_t extent) {
  return static_cast<int32_t>(static_cast<uint32_t>(origin) + static_cast<uint32_t>(extent));
}

bool isExistingFile(const std::string& path) {
  const DWORD attrs = GetFileAttributesA(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

void ScreenCapturerIpc::setConfigPathForTest(const std::string& path) {
  std::lock_guard hold(configPathLock());
  configPathOverride() = path;
}
void ScreenCapturerIpc::resetConfigPathForTest() {
  std::lock_guard hold(configPathLock());
  configPathOverride().reset();
}

std::string ScreenCapturerIpc::self() const {
  std::ostringstream s;
  s << ", this=" << static_cast<const void*>(this);
  return s.str();
}

ScreenCapturerIpc::ScreenCapturerIpc(std::shared_ptr<ScreenContext> ctx, ScreenShareClient& client)
    : ScreenCapturer(std::move(ctx)), client_(client) {
  construct(true);
}

ScreenCapturerIpc::ScreenCapturerIpc(std::shared_ptr<ScreenContext> ctx, ScreenShareClient& client, NoHostCheck)
    : ScreenCapturer(std::move(ctx)), client_(client) {
  construct(false);
}

void ScreenCapturerIpc::construct(bool checkHosts) {
  contentType_ = context->contentType;
  for (int i = 0; i < kPoolFrames; ++i) framePool_.recycleFrame(makeScreenFrame());
  const bool d = shouldEnableDpi();
  JIX_LOG(3, "ScreenCapturerIpc::ScreenCapturerIpc, content=" + std::to_string(contentType_) +
                 ", enableDPI=" + std::to_string(d ? 1 : 0) + self());
  if (checkHosts && client_.isStopped()) throw ScreenHostFailure();
  enableDPI_.store(d);
  hq_.store(d);
  hostError_.store(0);
}

ScreenCapturerIpc::~ScreenCapturerIpc() {
  JIX_LOG(3, "ScreenCapturerIpc::~ScreenCapturerIpc" + self());
  ScreenCapturerIpc::stop();
}

// ---- host mode, written by events, read by doCapture ----

ScreenCapturerIpc::HostMode ScreenCapturerIpc::readHostMode() const {
  std::lock_guard hold(modeLock_);
  return hostMode_;
}

void ScreenCapturerIpc::clearHostMode() {
  std::lock_guard hold(modeLock_);
  hostMode_ = HostMode{};
}

int32_t ScreenCapturerIpc::hostMode() const { return readHostMode().mode; }
Rect ScreenCapturerIpc::position() const { return readHostMode().position; }

// ---- decisions ----

bool ScreenCapturerIpc::shouldEnableDpi() {
  if (contentType_ == 0) return true;
  if (opts().getSystemDpi() < 144) return true;
  if (GetSystemMetrics(SM_CMONITORS) == 1) return false;
  if (opts().motionOptimization.load(relaxed)) return false;
  const WindowManager& wm = *context->windowManager;
  if (wm.shareType.load() != kShareScreen) return true;
  const int32_t display = wm.sharedDisplayId.load();
  if (display != -1 && display == MonitorManager::instance().getPrimaryMonitor().displayId &&
      monitorDpi(display) == getSystemDpi())
    return false;
  return true;
}

void ScreenCapturerIpc::setErrorText(const std::string& reason) {
  errorText_ = "mag-" + std::to_string(readHostMode().mode) + ": " + reason;
}

std::string ScreenCapturerIpc::getFailureReason() { return errorText_; }

// ---- fail counter ----

void ScreenCapturerIpc::loadIpcFailCount() {
  const std::string path = configFilePath();
  if (path.empty()) return;
  failCount_ = static_cast<int32_t>(GetPrivateProfileIntA("mag", "ipcFail", 0, path.c_str()));
  JIX_LOG(2, "ScreenCapturerIpc::loadIpcFailCount, failCount=" + std::to_string(failCount_));
}

void ScreenCapturerIpc::increaseIpcFailCount() {
  const std::string path = configFilePath();
  if (path.empty()) return;
  ++failCount_;
  WritePrivateProfileStringA("mag", "ipcFail", std::to_string(failCount_).c_str(), path.c_str());
  JIX_LOG(2, "ScreenCapturerIpc::increaseIpcFailCount, failCount=" + std::to_string(failCount_));
}

void ScreenCapturerIpc::resetIpcFailCount() {
  const std::string path = configFilePath();
  if (path.empty()) return;
  JIX_LOG(2, "ScreenCapturerIpc::resetIpcFailCount, failCount=" + std::to_string(failCount_));
  failCount_ = 0;
  WritePrivateProfileStringA("mag", "ipcFail", "0", path.c_str());
}

// ---- capture ----

int ScreenCapturerIpc::capture(ScreenFrame& frame) {
  if (refreshPending) {
    loadIpcFailCount();
    if (failCount_ >= kFailLimit) {
      JIX_LOG(2, "ScreenCapturerIpc::capture, too many fail count");
      setErrorText("too many fail count");
      return -2;
    }
  }
  CaptureInfo info;
  const int r = doCapture(frame, &info);
  if (r == 0 && !succeeded_) {
    succeeded_ = true;
    if (failCount_ > 0) resetIpcFailCount();
  }
  if (r == -2 && !succeeded_) increaseIpcFailCount();
  refreshPending = false;
  return r;
}

int ScreenCapturerIpc::doCapture(ScreenFrame& frame, CaptureInfo* /*info*/) {
  WindowManager& wm = *context->windowManager;
  if (!started_.load()) {
    const int32_t state = d3d11CheckResult();
    if (state != 0 && state != -1) {
      const std::string reason = "D3D11 check failed: " + std::to_string(state);
      JIX_LOG(2, "ScreenCapturerIpc::doCapture, " + reason);
      setErrorText(reason);
      return -2;
    }
    if (!startIpcShare()) {
      setErrorText("failed to launch host");
      return -2;
    }
    const int32_t interval = opts().gpuMonitorIntervalMs.load(relaxed);
    if (interval >= 1000 && wm.capturerKind.load() == kCapturerMagnifier) {
      const int32_t dwm = getDwmPid();
      if (dwm > 0) {
        GPUMonitor::start(dwm, interval);
        gpuMonitorStarted_ = true;
      }
    }
  }
  (void)frame;
  if (hostDied_.load()) {
    reportHostCrash();
    setErrorText("host died");
    return -18;
  }
  if (displayPluggedOut_.load()) return -16;
  checkMonitor(false);
  cursorInFrame = false;
  const int32_t err = hostError_.exchange(0);
  if (err == -17) {
    if (restartCount_ == 0) {
      restartCount_ = 1;
      if (restart()) return -15;
      setErrorText("failed to restart");
      return -2;
    }
    setErrorText("too many times to restart");
    return -2;
  }
  if (err == -2) {
    setErrorText("host fatal");
    return -2;
  }
  if (switchToDefaultMode_.load() && opts().magPreferredMode.load() == 2) {
    JIX_LOG(2, "ScreenCapturerIpc::doCapture, switch to default capture mode");
    switchToDefaultMode_.store(false);
    opts().magPreferredMode.store(0);
    (void)restart();
    return -15;
  }
  HostMode mode = readHostMode();
  if (!windowCapturer_ && mode.mode != 0 && mode.data != 0) {
    if (preinitCapturer_ && (mode.mode == 2 || mode.mode == 3)) {
      windowCapturer_ = std::move(preinitCapturer_);
    } else {
      windowCapturer_ = createWindowCapturer();
    }
    windowCapturer_->setMaxSize(maxWidth_, maxHeight_);
    windowCapturer_->hostWindow = mode.window;  // whose picture a shared texture holds
    appliedModeData_ = mode.data;
    if (!windowCapturer_->init(mode.data, mode.mode)) {
      windowCapturer_.reset();
      appliedModeData_ = 0;
      clearHostMode();
      setErrorText("failed to init capturer");
      return -2;
    }
    if (windowCapturer_->shtex) {
      std::lock_guard hold(modeLock_);
      hostMode_.window = windowCapturer_->shtex->hostWindow();
      mode.window = hostMode_.window;
    }
    windowCapturer_->setInvertColors(windowCaptureFlag_.load());
  }
  if (mode.mode == 3 && appliedModeData_ != mode.data && windowCapturer_) {
    appliedModeData_ = mode.data;
    if (windowCapturer_->shtex) {
      windowCapturer_->shtex->setHostWindow(mode.window);
      windowCapturer_->shtex->init(mode.data);
    }
  }
  if (windowCapturer_) {
    const int c = windowCapturer_->capture(frame);
    const int32_t display = displayId_.load();
    if (display != handledDisplayId_) {
      JIX_LOG(3, "ScreenCapturerIpc::doCapture, display changed, new=" + std::to_string(display) +
                     ", old=" + std::to_string(handledDisplayId_));
      handledDisplayId_ = display;
      MonitorManager::instance().forceUpdate = true;
      MonitorManager::instance().update();
      checkMonitor(true);
    }
    if (c == 0) {
      if (mode.position.right != mode.position.left && mode.position.bottom != mode.position.top) {
        frame.rect = mode.position;
      } else if (mode.window != 0) {
        const HWND host = reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(mode.window)));
        if (IsWindow(host)) {
          const RECT r = getWindowBounds(host);
          frame.rect = Rect{r.left, r.top, r.right, r.bottom};
        }
      }
      if (opts().captureCursor.load(relaxed) && !opts().magCaptureCursor.load(relaxed) && handledDisplayId_ != -1) {
        const float scale = static_cast<float>(monitorDpi(handledDisplayId_)) / 96.0f;
        drawCursorOnFrame(frame.format(), frame.pixels(), frame.rect, scale, opts().getSystemDpi(), false);
        cursorInFrame = true;
      }
    }
    if (c == -17) {
      if (restartCount_ >= 3) {
        setErrorText("too many times to restart 2");
        return -2;
      }
      ++restartCount_;
      if (restart()) return -15;
      setErrorText("failed to restart 2");
      return -2;
    }
    updateContentType();
    const int32_t fps = reportedFps_.load();
    if (fps != lastSentFps_) {
      lastSentFps_ = fps;
      if (callback != nullptr) callback->onCaptureFpsChanged(fps);
    }
    return c;
  }
  int r;
  if (auto pooled = framePool_.popReadyFrame()) {
    r = frame.swap(*pooled);
    framePool_.recycleFrame(std::move(pooled));
  } else if (err == -11 || err == -12 || err == -13 || err == -14) {
    r = err;
  } else {
    r = paused.load() ? -11 : -15;
  }
  updateContentType();
  return r;
}

// ---- share sequences ----

bool ScreenCapturerIpc::startIpcShare() {
  if (started_.load()) return true;
  if (client_.isStopped()) {
    JIX_LOG(1, "ScreenCapturerIpc::startIpcShare, could not launch host");
    return false;
  }
  contentType_ = context->contentType;
  client_.setEventHandler([this](ipc::Event& e, bool hq) { onEvent(e, hq); });
  client_.setFrameHandler([this](const ipc::FrameBase& f, const uint8_t* pixels) { onFrame(f, pixels); });
  started_.store(true);
  WindowManager& wm = *context->windowManager;
  if (wm.shareType.load() == kShareScreen) {
    monitorChecker_ = std::make_unique<MonitorChecker>();
    monitorChecker_->displayId = wm.sharedDisplayId.load();
  }
  ipc::Command record{};
  fillStartRecord(record);
  (void)client_.sendStartShare(hq_.load(), "", record);
  const int32_t preferred = opts().magPreferredMode.load();
  if (preferred == 2) {
    JIX_LOG(3, "ScreenCapturerIpc::startIpcShare, preinit shtex");
    preinitCapturer_ = createWindowCapturer();
    auto shtex = createSharedTextureCapture();
    if (shtex && shtex->preinit()) preinitCapturer_->shtex = std::move(shtex);
  } else if (preferred == 0 && getDefaultMagnifierMode() == 2) {
    JIX_LOG(3, "ScreenCapturerIpc::startIpcShare, preinit wgc");
    preinitCapturer_ = createWindowCapturer();
    if (load_velt()) {
      auto session = createWgcSession();
      if (session && session->init(true)) preinitCapturer_->wgcSession = std::move(session);
    }
  }
  return true;
}

void ScreenCapturerIpc::stopIpcShare(bool keepRestartCount) {
  JIX_LOG(3, "ScreenCapturerIpc::stopIpcShare");
  monitorChecker_.reset();
  if (windowCapturer_) windowCapturer_->stop();
  windowCapturer_.reset();
  preinitCapturer_.reset();
  (void)client_.sendStopShare(hq_.load(), "");
  // When these return no call of this capturer's handlers runs or follows.
  client_.setEventHandler(nullptr);
  client_.setFrameHandler(nullptr);
  started_.store(false);
  clearHostMode();
  displayPluggedOut_.store(false);
  switchToDefaultMode_.store(false);
  if (!keepRestartCount) restartCount_ = 0;
}

bool ScreenCapturerIpc::restart() { return restartShare(); }

bool ScreenCapturerIpc::restartShare() {
  stopIpcShare(true);
  if (!restartIpcHost()) return false;
  return startIpcShare();
}

bool ScreenCapturerIpc::restartIpcHost() {
  JIX_LOG(3, "ScreenCapturerIpc::restartIpcHost, bEnableDPI=" + std::to_string(enableDPI_.load() ? 1 : 0));
  client_.stop();
  return client_.start(opts().hostLogEnabled.load());
}

bool ScreenCapturerIpc::switchIpcShare() {
  const bool d = shouldEnableDpi();
  if (d == enableDPI_.load()) return true;
  const IpcHostAgent& agent = client_.agent(d);
  if (agent.idle() || !agent.running()) {
    JIX_LOG(2, "ScreenCapturerIpc::switchIpcShare, host is not launched, bEnableDPI=" + std::to_string(d ? 1 : 0));
    return false;
  }
  JIX_LOG(3, "ScreenCapturerIpc::switchIpcShare, bEnableDPI=" + std::to_string(d ? 1 : 0));
  stopIpcShare();
  enableDPI_.store(d);
  hq_.store(d);
  return startIpcShare();
}

void ScreenCapturerIpc::updateContentType() {
  const int32_t c = context->contentType;
  if (c == contentType_) return;
  contentType_ = c;
  const int32_t shareType = context->windowManager->shareType.load();
  if (opts().screenHostSwitch.load(relaxed) && (shareType == kShareScreen || (c == 0 && !hq_.load()))) {
    (void)switchIpcShare();
    return;
  }
  (void)client_.sendSetScreenContentType(hq_.load(), "", c);
}

void ScreenCapturerIpc::checkMonitor(bool force) {
  if (monitorChecker_ && monitorChecker_->doCheck(force) == MonitorChecker::kDisplayIdChanged)
    context->windowManager->updateSharedDisplay(monitorChecker_->displayId);
}

void ScreenCapturerIpc::reportHostCrash() {
  std::string path = client_.getHostCrashFilePath(true);
  if (!isExistingFile(path)) path = client_.getHostCrashFilePath(false);
  if (isExistingFile(path)) {
    if (auto text = readCrashFile(path)) {
      if (!text->empty()) {
        crashText_ = toUtf8(*text);
        JIX_LOG(1, "ScreenCapturerIpc::reportHostCrash, " + crashText_);
      }
      std::remove(path.c_str());
    }
  }
  if (callback != nullptr) callback->onHostCrashReport(crashText_);
}

// ---- capturer operations ----

void ScreenCapturerIpc::pause() {
  ScreenCapturer::pause();
  (void)client_.sendPauseShare(hq_.load(), "");
}

void ScreenCapturerIpc::resume() {
  ScreenCapturer::resume();
  (void)client_.sendResumeShare(hq_.load(), "");
}

void ScreenCapturerIpc::stop() {
  stopIpcShare();
  succeeded_ = false;
  refreshPending = true;
  if (gpuMonitorStarted_) {
    GPUMonitor::stop();
    gpuMonitorStarted_ = false;
  }
}

int ScreenCapturerIpc::setCaptureFps(int32_t fps) {
  if (fps == fps_) return 0;
  fps_ = fps;
  reportedFps_.store(fps);
  lastSentFps_ = fps;
  (void)client_.sendSetFps(hq_.load(), "", fps);
  return 0;
}

int ScreenCapturerIpc::setMaxCaptureSize(int32_t width, int32_t height) {
  if (width == maxWidth_ && height == maxHeight_) return 0;
  maxWidth_ = width;
  maxHeight_ = height;
  if (windowCapturer_) windowCapturer_->setMaxSize(width, height);
  (void)client_.sendSetMaxCaptureSize(hq_.load(), "", width, height);
  return 0;
}

int ScreenCapturerIpc::selectSharedDisplay(int32_t displayId) {
  if (monitorChecker_) monitorChecker_->displayId = displayId;
  (void)client_.sendSelectSharedDisplay(hq_.load(), "", displayId);
  return 0;
}

int ScreenCapturerIpc::addSharedWindow(HWND w) {
  (void)client_.sendAddSharedWindow(hq_.load(), "", windowValue(w));
  return 0;
}
int ScreenCapturerIpc::removeSharedWindow(HWND w) {
  (void)client_.sendRemoveSharedWindow(hq_.load(), "", windowValue(w));
  return 0;
}
int ScreenCapturerIpc::addUnsharedWindow(HWND w) {
  (void)client_.sendAddUnSharedWindow(hq_.load(), "", windowValue(w));
  return 0;
}
int ScreenCapturerIpc::removeUnsharedWindow(HWND w) {
  (void)client_.sendRemoveUnSharedWindow(hq_.load(), "", windowValue(w));
  return 0;
}
int ScreenCapturerIpc::addSharedApp(int32_t pid) {
  (void)client_.sendAddSharedProcess(hq_.load(), "", pid);
  return 0;
}
int ScreenCapturerIpc::removeSharedApp(int32_t pid) {
  (void)client_.sendRemoveSharedProcess(hq_.load(), "", pid);
  return 0;
}
int ScreenCapturerIpc::addUnsharedApp(int32_t pid) {
  (void)client_.sendAddUnSharedProcess(hq_.load(), "", pid);
  return 0;
}
int ScreenCapturerIpc::removeUnsharedApp(int32_t pid) {
  (void)client_.sendRemoveUnSharedProcess(hq_.load(), "", pid);
  return 0;
}
int ScreenCapturerIpc::addTransparentWindow(HWND w) {
  (void)client_.sendAddTransparentWindow(hq_.load(), "", windowValue(w));
  return 0;
}
int ScreenCapturerIpc::removeTransparentWindow(HWND w) {
  (void)client_.sendRemoveTransparentWindow(hq_.load(), "", windowValue(w));
  return 0;
}
int ScreenCapturerIpc::addTranslucentWindow(HWND w) {
  (void)client_.sendAddTranslucentWindow(hq_.load(), "", windowValue(w));
  return 0;
}
int ScreenCapturerIpc::removeTranslucentWindow(HWND w) {
  (void)client_.sendRemoveTranslucentWindow(hq_.load(), "", windowValue(w));
  return 0;
}

int ScreenCapturerIpc::updateSourceConfig(const SourceConfig& config) {
  if (config.displayId == -1) {
    monitorChecker_.reset();
  } else {
    monitorChecker_ = std::make_unique<MonitorChecker>();
    monitorChecker_->displayId = config.displayId;
  }
  ipc::Command record{};
  fillSourceRecord(config, record);
  (void)client_.sendUpdateSourceConfig(hq_.load(), "", record);
  return 0;
}

void ScreenCapturerIpc::enableCaptureCursor(bool enable) { (void)client_.sendEnableCaptureCursor(hq_.load(), "", enable); }

// ---- records ----

namespace {

// Logs when a list did not fit its area; the written counts match what was written.
template <std::size_t K>
void logCut(const char* what, const std::vector<int32_t> (&wanted)[K], const std::vector<int32_t> (&written)[K]) {
  for (std::size_t i = 0; i < K; ++i) {
    if (wanted[i].size() != written[i].size()) {
      JIX_LOG(2, std::string("ScreenCapturerIpc::") + what + ", list cut, index=" + std::to_string(i) + ", count=" +
                     std::to_string(wanted[i].size()) + ", written=" + std::to_string(written[i].size()));
    }
  }
}

}  // namespace

void ScreenCapturerIpc::fillStartRecord(ipc::Command& cmd) {
  const WindowManager& wm = *context->windowManager;
  GlobalCaptureOptions& o = opts();
  ipc::StartRecord r;
  r.shareType = wm.shareType.load();
  r.capturerType = wm.capturerKind.load();
  r.contentType = contentType_;
  r.backgroundColor = o.backgroundColor.load(relaxed);
  r.foregroundColor = o.foregroundColor.load(relaxed);
  r.option8 = o.reservedFlag8.load(relaxed) ? 1 : 0;
  r.animationOff = wm.animationOff.load() ? 1 : 0;
  r.captureCursor = o.captureCursor.load(relaxed) ? 1 : 0;
  r.filterWindows = o.filterWindows.load(relaxed) ? 1 : 0;
  r.tempPause = o.tempPauseCapturing.load(relaxed) ? 1 : 0;
  r.magOnHost = o.magCaptureOnHost.load(relaxed) ? 1 : 0;
  r.magCursor = o.magCaptureCursor.load(relaxed) ? 1 : 0;
  r.magForceWgc = o.magForceWgc.load(relaxed) ? 1 : 0;
  const int32_t preferred = o.magPreferredMode.load();
  r.magPreferredMode = preferred;
  r.maxExcludeWindows = o.maxExcludeWindowCount.load(relaxed);
  r.maxRetryCount = o.maxCaptureRetryCount.load(relaxed);
  r.noCropping = wm.cropping.load() ? 0 : 1;
  r.option5 = o.reservedFlag5.load(relaxed) ? 1 : 0;
  r.fps = context->captureFps;
  r.maxWidth = context->maxWidth;
  r.maxHeight = context->maxHeight;
  r.systemDpi = o.getSystemDpi();
  r.displayId = wm.sharedDisplayId.load();
  r.magModeSwitch = o.magModeSwitch.load(relaxed) ? 1 : 0;
  r.firstFrameTimeoutMs = o.firstFrameTimeoutMs.load(relaxed);
  r.magProcessImage =
      o.magProcessImage.load(relaxed) && (preferred == 2 || (preferred == 0 && getDefaultMagnifierMode() == 2)) ? 1 : 0;
  r.magRealPresent = o.magRealPresent.load(relaxed) ? 1 : 0;
  r.magFpsAdapter = o.magFpsAdapter.load(relaxed) ? 1 : 0;
  r.magThreadMode = o.magThreadMode.load(relaxed);
  r.newGdiWindowCapture = o.newGdiWindowCapture.load(relaxed) ? 1 : 0;
  const Rect& src = context->sourceRect;
  r.sourceX = src.left;
  r.sourceY = src.top;
  r.sourceWidth = src.right - src.left;
  r.sourceHeight = src.bottom - src.top;
  JIX_LOG(3, "ScreenCapturerIpc::startIpcShare, sys_dpi=" + std::to_string(r.systemDpi) +
                 ", mon_dpi=" + std::to_string(monitorDpi(r.displayId)) + ", hq=" + std::to_string(hq_.load() ? 1 : 0));
  r.lists[0] = handles(wm.getConfigSharedWindows());
  r.lists[1] = handles(wm.getConfigUnsharedWindows());
  r.lists[2] = wm.getConfigSharedApps();
  r.lists[3] = wm.getConfigUnsharedApps();
  r.lists[4] = handles(wm.getTransparentWindows());
  r.lists[5] = handles(wm.getTranslucentWindows());
  ipc::writeStartRecord(r, cmd);
  ipc::StartRecord written;
  ipc::readStartRecord(cmd, written);
  logCut("fillStartRecord", r.lists, written.lists);
}

void ScreenCapturerIpc::fillSourceRecord(const SourceConfig& config, ipc::Command& cmd) {
  ipc::SourceRecord r;
  r.reset = 1;
  r.displayId = static_cast<int64_t>(static_cast<uint32_t>(config.displayId));
  r.lists[0] = handles(config.sharedWindows);
  r.lists[1] = handles(config.unsharedWindows);
  r.lists[2] = config.sharedApps;
  r.lists[3] = config.unsharedApps;
  ipc::writeSourceRecord(r, cmd);
  ipc::SourceRecord written;
  ipc::readSourceRecord(cmd, written);
  logCut("fillSourceRecord", r.lists, written.lists);
}

// ---- events and frames from the hosts ----

void ScreenCapturerIpc::onEvent(ipc::Event& event, bool hq) {
  using ipc::readField;
  switch (event.type) {
    case ipc::kEvtIpcHostDied:
      JIX_LOG(3, "ScreenCapturerIpc::onEvent, IpcHostDied, hq=" + std::to_string(hq ? 1 : 0));
      if (hq == hq_.load()) hostDied_.store(true);
      return;
    case ipc::kEvtOnError: {
      const int32_t code = readField<int32_t>(&event, 8);
      JIX_LOG(3, "ScreenCapturerIpc::onEvent, OnError, err=" + std::to_string(code));
      if (callback != nullptr) callback->onCaptureError(code);
      return;
    }
    case ipc::kEvtCaptureStateChanged: {
      const int32_t state = readField<int32_t>(&event, 8);
      const int32_t reason = readField<int32_t>(&event, 12);
      JIX_LOG(3, "ScreenCapturerIpc::onEvent, CaptureStateChanged, state=" + std::to_string(state) +
                     ", reason=" + std::to_string(reason));
      if (state == 4 && reason == -16 && context->windowManager->shareType.load() == kShareScreen) {
        JIX_LOG(1, "ScreenCapturerIpc::onCaptureStateChanged, shared display is plugged out");
        displayPluggedOut_.store(true);
      }
      if (callback != nullptr) callback->onCaptureStateChanged(state, reason);
      return;
    }
    case ipc::kEvtCaptureDisplayChanged: {
      const int32_t id = readField<int32_t>(&event, 8);
      const int32_t x = readField<int32_t>(&event, 16);
      const int32_t y = readField<int32_t>(&event, 20);
      const int32_t w = readField<int32_t>(&event, 24);
      const int32_t h = readField<int32_t>(&event, 28);
      JIX_LOG(3, "ScreenCapturerIpc::onEvent, CaptureDisplayChanged, displayId=" + std::to_string(id));
      if (id != displayId_.load()) displayPluggedOut_.store(false);
      displayId_.store(id);
      if (callback != nullptr) callback->onCaptureDisplayChanged(id, x, y, edge(x, w), edge(y, h));
      return;
    }
    case ipc::kEvtCaptureRectsChanged: {
      std::vector<WindowRecord> list;
      for (const ipc::RectRecord& rec : ipc::readRectsEvent(event))
        list.push_back(WindowRecord{static_cast<uint32_t>(rec.id), rec.left, rec.top, rec.right, rec.bottom});
      if (callback != nullptr) callback->onCaptureWindowsChanged(std::move(list));
      return;
    }
    case ipc::kEvtCapturePositionChanged: {
      const int32_t x = readField<int32_t>(&event, 8);
      const int32_t y = readField<int32_t>(&event, 12);
      const int32_t w = readField<int32_t>(&event, 16);
      const int32_t h = readField<int32_t>(&event, 20);
      JIX_LOG(3, "ScreenCapturerIpc::onEvent, CapturePositionChanged, x=" + std::to_string(x) + ", y=" +
                     std::to_string(y) + ", w=" + std::to_string(w) + ", h=" + std::to_string(h));
      std::lock_guard hold(modeLock_);
      hostMode_.position = Rect{x, y, edge(x, w), edge(y, h)};
      return;
    }
    case ipc::kEvtReserved9:
      return;
    case ipc::kEvtCaptureEvent:
      onCaptureEvent(readField<int32_t>(&event, 8), static_cast<int32_t>(readField<int64_t>(&event, 16)),
                     static_cast<uint32_t>(readField<int64_t>(&event, 24)));
      return;
    case ipc::kEvtCaptureModeChanged:
      onCaptureModeChanged(readField<int32_t>(&event, 8), static_cast<uint32_t>(readField<int64_t>(&event, 16)),
                           static_cast<uint32_t>(readField<int64_t>(&event, 24)));
      return;
    default:
      JIX_LOG(3, "ScreenCapturerIpc::onEvent, unknown event, type=" + std::to_string(event.type));
  }
}

void ScreenCapturerIpc::onCaptureEvent(int32_t code, int32_t value, uint32_t data) {
  switch (code) {
    case 2:
      hostError_.exchange(value);
      return;
    case 100:
      onCaptureModeChanged(value, data);
      return;
    case 101:
      onCaptureHostChanged(value, data);
      return;
    case 102:
      JIX_LOG(3, "ScreenCapturerIpc::onCaptureFpsChanged, fps=" + std::to_string(value));
      reportedFps_.store(value);
      return;
    default:
      if (callback != nullptr) callback->onCaptureEvent(code, value, static_cast<int32_t>(data));
  }
}

void ScreenCapturerIpc::onCaptureModeChanged(int32_t mode, uint32_t data) {
  JIX_LOG(3, "ScreenCapturerIpc::onCaptureModeChanged, mode=" + std::to_string(mode) + ", data=" + hex(data));
  std::lock_guard hold(modeLock_);
  hostMode_.mode = mode;
  hostMode_.data = data;
}

void ScreenCapturerIpc::onCaptureHostChanged(int32_t mode, uint32_t data) {
  JIX_LOG(3, "ScreenCapturerIpc::onCaptureHostChanged, mode=" + std::to_string(mode) + ", data=" + hex(data));
  std::lock_guard hold(modeLock_);
  hostMode_.mode = mode;
  hostMode_.window = data;
}

void ScreenCapturerIpc::onCaptureModeChanged(int32_t mode, uint32_t window, uint32_t hostValue) {
  JIX_LOG(3, "ScreenCapturerIpc::onCaptureModeChanged, mode=" + std::to_string(mode) + ", hwnd=" + hex(window) +
                 ", host=" + hex(hostValue));
  if (mode == 999 && window == 0 && hostValue == 0) {
    switchToDefaultMode_.store(true);
    return;
  }
  if (mode == 998 && hostValue == 0) {
    windowCaptureFlag_.store(window != 0);
    return;
  }
  if (mode == 997) {
    if (callback != nullptr) callback->onCompatibilityCheckNeeded();
    return;
  }
  std::lock_guard hold(modeLock_);
  hostMode_.mode = mode;
  hostMode_.data = window;
  hostMode_.window = hostValue;
}

void ScreenCapturerIpc::onFrame(const ipc::FrameBase& record, const uint8_t* pixels) {
  const std::size_t size = record.size;
  if (size == 0) {
    JIX_LOG(1, "ScreenCapturerIpc::onFrame, size=0");
    return;
  }
  if (record.type < 1 || record.type > 10 || record.stride[0] <= 0) return;
  // Every plane the format uses must lie inside the record, not only the first.
  FrameFormat format;
  format.type = record.type;
  format.width = record.width;
  format.height = record.height;
  for (int i = 0; i < 4; ++i) {
    format.stride[i] = record.stride[i];
    format.offset[i] = record.offset[i];
  }
  if (!planesInside(format, record.size)) return;
  auto frame = framePool_.popFreeFrame();
  if (!frame) return;
  const int64_t bytes = format.dataSize();
  if (bytes <= 0 || bytes > static_cast<int64_t>(size)) {
    framePool_.recycleFrame(std::move(frame));
    return;
  }
  frame->data.format = format;
  FrameBuffer& buffer = frame->data.buffer;
  if (buffer.capacity() < size) {
    buffer.allocate(size);
  }
  buffer.readPos = buffer.begin;
  buffer.writePos = buffer.begin;
  // A frame is megabytes: its copy is shared in chunks with the idle row workers (the one copy of a
  // frame on the reading thread alone is slower than the host's writing of the next). Plain stores:
  // the engine reads the frame next, and finds it in the cache.
  constexpr std::size_t kChunk = std::size_t{64} << 10;
  const int chunks = static_cast<int>((size + kChunk - 1) / kChunk);
  const uint8_t* from = pixels;
  uint8_t* to = buffer.begin;
  qev::xregion::forRowChunks(chunks, size < qev::xregion::kSharedRowBytes ? chunks : 1, [&](int first, int last) {
    const std::size_t at = static_cast<std::size_t>(first) * kChunk;
    std::memcpy(to + at, from + at, std::min(size, static_cast<std::size_t>(last) * kChunk) - at);
  });
  buffer.writePos = buffer.begin + size;
  frame->rect = Rect{record.left, record.top, record.right, record.bottom};
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  frame->captureTimeMs = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  framePool_.pushCapturedFrame(std::move(frame), std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(), 0);
}

}  // namespace jix
