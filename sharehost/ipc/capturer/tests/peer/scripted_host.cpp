// A capture host for the parent side's tests and benchmark: the real host program's start-up,
// channels and engine, with one scripted capturer registered for the magnifier kind. It draws
// numbered BGRA frames (JIX_SCRIPTED_SIZE "WxH", default 1920x1080): the first 16 rows carry the
// frame number as 32 black or white blocks, most significant bit first; the rest is grey.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "jix/capture_module.h"
#include "jix/cmdline.h"
#include "jix/crash_report.h"
#include "jix/host_config.h"
#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/ipc/records.h"
#include "jix/capture_options.h"
#include "jix/capturer_factory.h"
#include "jix/screen_capture_engine.h"
#include "jix/screen_share_host.h"
#include "jix/signal_thread.h"
#include "win32/x11.h"

namespace {

class NumberedCapturer : public jix::ScreenCapturer {
 public:
  explicit NumberedCapturer(std::shared_ptr<jix::ScreenContext> ctx) : ScreenCapturer(std::move(ctx)) {
    if (const char* size = std::getenv("JIX_SCRIPTED_SIZE")) std::sscanf(size, "%dx%d", &width_, &height_);
  }
  int capture(jix::ScreenFrame& frame) override {
    const uint32_t n = ++count_;
    if (frame.allocate(4, width_, height_) != 0) return -1;
    const int32_t stride = frame.format().stride[0];
    uint8_t* pixels = frame.pixels();
    std::memset(pixels, 0x80, static_cast<size_t>(stride) * height_);
    const int32_t block = width_ / 32;
    for (int32_t row = 0; row < 16 && row < height_; ++row) {
      uint8_t* line = pixels + static_cast<size_t>(row) * stride;
      for (int bit = 0; bit < 32; ++bit)
        std::memset(line + bit * block * 4, ((n >> (31 - bit)) & 1) != 0 ? 0xFF : 0x00, static_cast<size_t>(block) * 4);
    }
    frame.rect = jix::Rect{0, 0, width_, height_};
    frame.captureTimeMs = jix::nowMs();
    return 0;
  }
  int doCapture(jix::ScreenFrame&, jix::CaptureInfo*) override { return 0; }

 private:
  int32_t width_ = 1920;
  int32_t height_ = 1080;
  uint32_t count_ = 0;
};

std::atomic<jix::ScreenShareHost*> g_host{nullptr};

void hostLogSink(int32_t level, const char* text, int32_t length) {
  if (jix::ScreenShareHost* h = g_host.load()) h->forwardLog(level, text, length);
}

// The process's DPI awareness for this platform: a value the capture code reads back.
bool enableDPIAware(bool enable, int32_t& previous) {
  previous = jix::platformDpiAwareness();
  JIX_LOG(3, "[ShareHost] enableDPIAware, old=" + std::to_string(previous));
  const int32_t value = enable ? 2 : 0;
  jix::setProcessDpiAwareness(value);
  JIX_LOG(3, "[ShareHost] enableDPIAware, e=" + std::to_string(value) + ", rv=0");
  return true;
}

// Ctrl+C (SIGINT) and SIGTERM both end the host in order.
void onConsoleSignal(int /*sig*/) {
  if (jix::ScreenShareHost* h = g_host.load()) h->requestStop();
}

}  // namespace

int main(int argc, char** argv) {
  voz::setTraceFunction(&captureLogHook);
  setCaptureLogCallback(&hostLogSink);
  jix::GlobalCaptureOptions::instance().isCaptureHost.store(1);

  // Tokens come from the arguments only: the program's own path never counts.
  const std::string cmdLine = jix::joinCmdLineArgs(argc, argv);
  const std::vector<std::string> tokens = jix::splitCmdLine(cmdLine);

  int32_t oldDpi = -1;
  enableDPIAware(!jix::hasCmdLineToken("DPI=0", tokens), oldDpi);

  jix::startSignalThread(&onConsoleSignal);
  jix::crash::install({jix::config::kHostVersion});

  // With an X display the screen and windows are that display's; without one, the in-memory desktop.
  if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != 0) {
    if (!qev::win32::x11::useDisplay(display)) JIX_LOG(2, std::string("jixhost, cannot open display ") + display);
  }
  jix::registerCapturerCreator(jix::CapturerClass::Magnifier, [](std::shared_ptr<jix::ScreenContext> ctx) {
    return std::shared_ptr<jix::ScreenCapturer>(std::make_shared<NumberedCapturer>(std::move(ctx)));
  });
  jix::initCaptureLibrary();
  if (jix::hasCmdLineToken("HDX=1", tokens)) {
    jix::setHookLogSink(&jix::logHookMessage);
    if (jix::initPresentHooks() && jix::installPresentHooks()) {
      jix::presentHooksActive.store(true);
      jix::enableHdx();
    }
  }

  const std::string pid = jix::getCmdLineValue("PID", tokens);
  const std::string mid = jix::getCmdLineValue("MID", tokens);
  const std::string logValue = jix::getCmdLineValue("LOG", tokens);
  const std::string ncap = jix::getCmdLineValue("NCAP", tokens);
  bool log = false;
  if (!logValue.empty()) {
    char* end = nullptr;
    const long v = std::strtol(logValue.c_str(), &end, 10);
    log = end != nullptr && *end == 0 && v == 1;  // a value that is not a number means no log
  }
  const bool frames = ncap != "1";
  const std::string id = jix::ipc::makeIpcId(frames, pid, mid);

  char* end = nullptr;
  const unsigned long parentPid = pid.empty() ? 0 : std::strtoul(pid.c_str(), &end, 10);
  int exitCode = 0;
  {
    auto host = std::make_unique<jix::ScreenShareHost>([] { return std::make_unique<jix::ScreenCaptureEngine>(); },
                                                       static_cast<uint32_t>(parentPid));
    g_host.store(host.get());
    if (!host->init(id, log, !jix::hasCmdLineToken("DPI=0", tokens), frames)) {
      exitCode = -1;
    } else {
      jix::crash::setIds(pid, mid);
      if (log) {
        JIX_LOG(3, "_tWinMain, lpCmdLine=[" + cmdLine + "], old_dpi=" + std::to_string(oldDpi) +
                       ", cur_dpi=" + std::to_string(jix::queryProcessDpiAwareness()));
        if (jix::presentHooksActive.load()) JIX_LOG(3, "_tWinMain, HDX");
      }
      host->runCommandLoop();
      host->stop();
      JIX_LOG(3, "_tWinMain, exit...");
    }
    g_host.store(nullptr);
  }
  jix::uninitCaptureLibrary();
  return exitCode;
}
