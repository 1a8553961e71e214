// The remote-input host program: started by a parent with tokens PID=, MID=, LOG=; serves the
// parent over its channels until Terminate, a lost heart beat or SIGTERM, and injects the
// parent's mouse and keyboard commands into the X display named by DISPLAY.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "fenn/fenn_config.h"
#include "fenn/host_entry.h"
#include "fenn/ipc_host.h"
#include "jix/cmdline.h"
#include "jix/crash_report.h"
#include "jix/host_helpers.h"
#include "jix/signal_thread.h"
#include "xinput/input.h"

namespace {

std::atomic<fenn::IpcHost*> g_host{nullptr};

// Where no display can be opened the host still serves its parent; input goes nowhere.
class NoInputDesktop final : public xinput::InputDesktop {
 public:
  bool SetCursorPos(int, int) override { return false; }
  uint32_t SendInput(uint32_t, const xinput::INPUT*, int) override { return 0; }
  int16_t GetKeyState(int) override { return 0; }
};

bool enableDPIAware(int32_t& old) {
  old = jix::platformDpiAwareness();
  FENN_LOG(3, "[FennHost] enableDPIAware, old=" + std::to_string(old));
  jix::setProcessDpiAwareness(2);
  FENN_LOG(3, "[FennHost] enableDPIAware, e=2, rv=0");
  return true;
}

// Ctrl+C (SIGINT) is swallowed, SIGTERM ends the host in order.
void onConsoleSignal(int sig) {
  if (sig == SIGINT) return;
  if (fenn::IpcHost* h = g_host.load()) h->requestStop();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    return std::fputs("usage: OrvoFenn [PID=N] [MID=N] [LOG=N]\n"
                      "  The remote-input host, started by its parent: serves the parent (PID,\n"
                      "  default: the starting process) on the channels of PID and MID, injects its\n"
                      "  mouse and keyboard commands into DISPLAY, and forwards its log to the\n"
                      "  parent when LOG is 1.\n",
                      stdout) < 0;
  voz::setTraceFunction(&fenn::ipcTraceCallback);
  // Tokens come from the arguments only: the program's own path never counts.
  const std::string cmdLine = jix::joinCmdLineArgs(argc, argv);
  int32_t oldDpi = -1;
  enableDPIAware(oldDpi);
  FENN_LOG(3, "_tWinMain, lpCmdLine=[" + cmdLine + "]");

  jix::startSignalThread(&onConsoleSignal);
  jix::crash::install({fenn::config::kHostVersion, fenn::config::kCrashFilePrefix});

  const std::string pid = fenn::getCmdLineValue("PID", cmdLine);
  const std::string mid = fenn::getCmdLineValue("MID", cmdLine);
  const bool log = fenn::logForwardingOn(fenn::getCmdLineValue("LOG", cmdLine));
  // The values go into object and file names: digits only. PID= must name a process id: past 32
  // bits it would wrap onto another process.
  const std::optional<uint32_t> namedPid = jix::parseProcessId(pid);
  if (!fenn::isValidIdValue(pid, fenn::config::kMaxPidDigits) || (!pid.empty() && !namedPid) ||
      !fenn::isValidIdValue(mid, fenn::config::kMaxMidDigits)) {
    FENN_LOG(1, "_tWinMain, invalid PID or MID");
    return -1;
  }
  const std::string id = fenn::makeChannelId(pid, mid);
  // Without PID= the process that started the host is its parent.
  const uint32_t parentPid = pid.empty() ? static_cast<uint32_t>(getppid()) : *namedPid;

  std::unique_ptr<xinput::InputDesktop> desktop = xinput::CreateX11InputDesktop();
  const bool haveDisplay = desktop != nullptr;
  if (!desktop) desktop = std::make_unique<NoInputDesktop>();

  int exitCode = 0;
  {
    auto host = std::make_unique<fenn::IpcHost>(*desktop, parentPid);
    g_host.store(host.get());
    fenn::setTraceHost(host.get());
    if (!host->init(id, log)) {
      exitCode = -1;
    } else {
      jix::crash::setIds(pid, mid);
      if (log) FENN_LOG(3, "_tWinMain, lpCmdLine=[" + cmdLine + "], old_dpi=" + std::to_string(oldDpi));
      if (!haveDisplay) FENN_LOG(1, "_tWinMain, no X display, input is dropped");
      host->runCommandLoop();
      host->stop();
      FENN_LOG(3, "_tWinMain, exit...");
    }
    fenn::setTraceHost(nullptr);
    g_host.store(nullptr);
  }
  return exitCode;
}
