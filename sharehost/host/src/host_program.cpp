#include "jix/host_program.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jix/capture_module.h"
#include "jix/capture_options.h"
#include "jix/cmdline.h"
#include "jix/crash_report.h"
#include "jix/host_config.h"
#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/ipc/records.h"
#include "jix/screen_capture_engine.h"
#include "jix/screen_share_host.h"
#include "jix/signal_thread.h"
#include "win32/x11.h"

namespace jix {

namespace {

HostReach g_host;

// Lines logged before the log channel is up (the display, the present hooks' set-up) are held
// and sent once it is; a host that never gets a channel drops them.
std::mutex g_earlyLock;
std::vector<std::pair<int32_t, std::string>> g_early;  // under g_earlyLock
bool g_forwarding = false;                              // under g_earlyLock
constexpr std::size_t kMaxEarlyLines = 256;

void hostLogSink(int32_t level, const char* text, int32_t length) {
  if (text == nullptr || length < 0) return;
  {
    std::lock_guard lock(g_earlyLock);
    if (!g_forwarding) {
      if (g_early.size() < kMaxEarlyLines) g_early.emplace_back(level, std::string(text, static_cast<std::size_t>(length)));
      return;
    }
  }
  g_host.use([&](ScreenShareHost& h) { h.forwardLog(level, text, length); });
}

// From now on lines go straight to the parent, the held ones first. They take only slots that are
// free at once: the parent may not read its log channel before the handshake is done, and the
// handshake must not wait for the log.
void startForwarding(ScreenShareHost& host) {
  std::vector<std::pair<int32_t, std::string>> held;
  {
    std::lock_guard lock(g_earlyLock);
    held.swap(g_early);
    g_forwarding = true;
  }
  std::size_t dropped = 0;
  for (const auto& [level, text] : held)
    if (!host.forwardLog(level, text.data(), static_cast<int32_t>(text.size()), false)) ++dropped;
  if (dropped != 0) {
    const std::string line = "jixhost, " + std::to_string(dropped) + " early log lines dropped";
    host.forwardLog(2, line.data(), static_cast<int32_t>(line.size()), false);
  }
}

// The process's DPI awareness for this platform: a value the capture code reads back.
bool enableDPIAware(bool enable, int32_t& previous) {
  previous = platformDpiAwareness();
  JIX_LOG(3, "[ShareHost] enableDPIAware, old=" + std::to_string(previous));
  const int32_t value = enable ? 2 : 0;
  setProcessDpiAwareness(value);
  JIX_LOG(3, "[ShareHost] enableDPIAware, e=" + std::to_string(value) + ", rv=0");
  return true;
}

// Ctrl+C (SIGINT) and SIGTERM both end the host in order.
void onConsoleSignal(int /*sig*/) {
  g_host.use([](ScreenShareHost& h) { h.requestStop(); });
}

}  // namespace

void HostReach::set(ScreenShareHost* host) {
  std::lock_guard hold(lock_);
  host_ = host;
}

bool HostReach::use(const std::function<void(ScreenShareHost&)>& f) {
  ScreenShareHost* host = nullptr;
  {
    std::lock_guard hold(lock_);
    if (host_ == nullptr) return false;
    host = host_;
    ++users_;
  }
  // Outside the lock: the call may log, and so come back here on its own thread.
  f(*host);
  std::lock_guard hold(lock_);
  if (--users_ == 0) idle_.notify_all();
  return true;
}

void HostReach::clear() {
  std::unique_lock hold(lock_);
  host_ = nullptr;
  clearing_ = true;
  idle_.wait(hold, [this] { return users_ == 0; });
  clearing_ = false;
}

bool HostReach::clearing() {
  std::lock_guard hold(lock_);
  return clearing_;
}

int runHostProgram(int argc, char** argv, const std::function<void()>& registerCapturers) {
  voz::setTraceFunction(&captureLogHook);
  setCaptureLogCallback(&hostLogSink);
  GlobalCaptureOptions::instance().isCaptureHost.store(1);

  // Tokens come from the arguments only: the program's own path never counts.
  const std::string cmdLine = joinCmdLineArgs(argc, argv);
  const std::vector<std::string> tokens = splitCmdLine(cmdLine);

  int32_t oldDpi = -1;
  enableDPIAware(!hasCmdLineToken("DPI=0", tokens), oldDpi);

  startSignalThread(&onConsoleSignal);
  crash::install({config::kHostVersion});

  // With an X display the screen and windows are that display's; without one, the in-memory desktop.
  if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != 0) {
    if (!qev::win32::x11::useDisplay(display)) JIX_LOG(2, std::string("jixhost, cannot open display ") + display);
  }
  if (registerCapturers) registerCapturers();
  initCaptureLibrary();
  if (hasCmdLineToken("HDX=1", tokens)) {
    setHookLogSink(&logHookMessage);
    if (initPresentHooks(/*dxgiWhenNeeded=*/true) && installPresentHooks()) {
      presentHooksActive.store(true);
      enableHdx();
    }
  }

  const std::string pid = getCmdLineValue("PID", tokens);
  const std::string mid = getCmdLineValue("MID", tokens);
  const std::string logValue = getCmdLineValue("LOG", tokens);
  const std::string ncap = getCmdLineValue("NCAP", tokens);
  bool log = false;
  if (!logValue.empty()) {
    char* end = nullptr;
    const long v = std::strtol(logValue.c_str(), &end, 10);
    log = end != nullptr && *end == 0 && v == 1;  // a value that is not a number means no log
  }
  const bool frames = ncap != "1";
  const std::string id = ipc::makeIpcId(frames, pid, mid);

  // Only the process PID= names may drive the host: a value that names no process id (past 32 bits
  // it would wrap onto another process, or onto 0, which accepts any) ends the start.
  const std::optional<uint32_t> parentPid = pid.empty() ? std::optional<uint32_t>(0) : parseProcessId(pid);
  if (!parentPid) JIX_LOG(1, "_tWinMain, invalid PID");
  int exitCode = 0;
  if (parentPid) {
    auto host = std::make_unique<ScreenShareHost>([] { return std::make_unique<ScreenCaptureEngine>(); }, *parentPid);
    g_host.set(host.get());
    if (!host->init(id, log, !hasCmdLineToken("DPI=0", tokens), frames)) {
      exitCode = -1;
    } else {
      crash::setIds(pid, mid);
      startForwarding(*host);
      if (log) {
        JIX_LOG(3, "_tWinMain, lpCmdLine=[" + cmdLine + "], old_dpi=" + std::to_string(oldDpi) +
                       ", cur_dpi=" + std::to_string(queryProcessDpiAwareness()));
        if (presentHooksActive.load()) JIX_LOG(3, "_tWinMain, HDX");
      }
      host->runCommandLoop();
      host->stop();
      JIX_LOG(3, "_tWinMain, exit...");
    }
    // The capture library's threads log until it is uninitialised: the host goes only once no
    // line is inside it.
    g_host.clear();
  } else {
    exitCode = -1;
  }
  uninitCaptureLibrary();
  return exitCode;
}

}  // namespace jix
