// The capture host program: started by a parent with tokens PID=, MID=, DPI=0, LOG=, NCAP=1,
// HDX=1; serves the parent over its channels until Terminate, a lost heart beat, or Ctrl+C.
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
#include "jix/host_capturers.h"
#include "jix/screen_capture_engine.h"
#include "jix/screen_share_host.h"
#include "jix/signal_thread.h"
#include "win32/x11.h"

namespace {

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
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    return std::fputs("usage: jixhost [PID=N] [MID=N] [DPI=0] [LOG=N] [NCAP=1] [HDX=1]\n"
                      "  The capture host, started by its parent: serves the parent's share\n"
                      "  commands on the channels of PID and MID until Terminate, a lost heart beat\n"
                      "  or Ctrl+C.\n",
                      stdout) < 0;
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
  jix::registerHostCapturers();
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
