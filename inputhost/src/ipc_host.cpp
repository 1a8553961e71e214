#include "fenn/ipc_host.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "fenn/fenn_config.h"
#include "jix/ipc/log_chunk.h"
#include "jix/ipc/records.h"

namespace fenn {

using jix::ipc::readField;
using jix::ipc::writeField;

namespace {
std::atomic<IpcHost*> g_traceHost{nullptr};

// The heart-beat period; tests of the host process shorten it (FENN_HEARTBEAT_PERIOD_MS, 50 to
// 1000) so that a silent parent ends the host in a fraction of the real seven seconds.
int heartBeatPeriodMs() {
  const char* text = std::getenv("FENN_HEARTBEAT_PERIOD_MS");
  const int ms = text != nullptr ? std::atoi(text) : 0;
  return ms >= 50 && ms <= config::kHeartBeatPeriodMs ? ms : config::kHeartBeatPeriodMs;
}
}  // namespace

void ipcTraceCallback(int level, const char* text) {
  if (IpcHost* h = g_traceHost.load()) h->forwardLogLine(level, text);
}

void setTraceHost(IpcHost* host) { g_traceHost.store(host); }

void hostLog(int level, const std::string& text) { voz::trace(level, "[fenn] " + text); }

IpcHost::IpcHost(xinput::InputDesktop& desktop, uint32_t expectedParentPid)
    : expectedParentPid_(expectedParentPid), mouse_(desktop), desktop_(desktop) {}

IpcHost::~IpcHost() { stop(); }

bool IpcHost::init(const std::string& id, bool logForwarding) {
  FENN_LOG(3, "IpcHost::init, ipc_id=" + id);
  auto cmd = std::make_shared<ipc::InputCommandChannel>(0);
  if (!cmd->open(id + "_CMD")) cmd.reset();
  auto evt = std::make_shared<ipc::InputEventChannel>(1);
  if (!evt->open(id + "_EVENT")) evt.reset();
  {
    std::lock_guard<std::mutex> lock(channelsMutex_);
    commandChannel_ = cmd;
    eventChannel_ = evt;
  }
  if (!cmd || !evt) {
    FENN_LOG(1, "IpcHost::init, failed to open IPC channels");
    closeChannels();
    return false;
  }
  if (logForwarding) {
    auto log = std::make_shared<ipc::InputLogChannel>(1);
    if (!log->open(id + "_LOG")) {
      FENN_LOG(1, "IpcHost::init, failed to open LOG IPC log channel");
      closeChannels();
      return false;
    }
    std::lock_guard<std::mutex> lock(channelsMutex_);
    logChannel_ = log;
  }
  try {
    hostThread_ = std::thread([this] { runHostThread(); });
  } catch (...) {
    // Without a host thread there is no heart beat; the parent's Terminate still ends the host.
  }
  return true;
}

void IpcHost::runHostThread() {
  if (!loop_.init()) return;
  loop_.timerManager().schedule(std::chrono::milliseconds(heartBeatPeriodMs()), true,
                                [this] { OnTimer(); });
  loop_.run();
  FENN_LOG(3, "IpcHost, exit host thread");
}

void IpcHost::runCommandLoop() {
  while (!stopping_.load()) {
    // Our own reference: Terminate releases the host's inside this receive.
    auto cmd = snapshot(commandChannel_);
    if (!cmd) break;
    if (!cmd->get([this](ipc::InputCommandChannel::Packet& p) { onIpcCommand(p); }, -1) && cmd->closed()) break;
  }
}

void IpcHost::OnTimer() {
  if (heartBeatCounter_.load() < config::kHeartBeatTicks) {
    sendEvent("HeartBeat", [](ipc::Event& e) { e.type = ipc::kInputEvtHeartBeat; });
    ++heartBeatCounter_;
    return;
  }
  FENN_LOG(1, "IpcHost::OnTimer, heart beat timeout, will terminate process");
  loop_.timerManager().cancelAll();
  stopping_.store(true);
  if (auto cmd = snapshot(commandChannel_); cmd && !cmd->closed()) cmd->wake();
}

void IpcHost::onIpcCommand(const ipc::packet<ipc::Command>& packet) {
  const ipc::Command& cmd = packet.payload;
  switch (cmd.type) {
    case ipc::kInputCmdInitClient: {
      const int32_t pid = readField<int32_t>(&cmd, ipc::kInitClientPidOffset);
      FENN_LOG(3, "IpcHost::onIpcCommand, InitClient, pid=" + std::to_string(pid));
      // Only the process that started this host, named on its command line, may drive its input.
      if (static_cast<uint32_t>(pid) != expectedParentPid_ ||
          static_cast<uint32_t>(getppid()) != expectedParentPid_) {
        FENN_LOG(2, "IpcHost::onIpcCommand, InitClient refused, pid=" + std::to_string(pid) +
                        ", expected=" + std::to_string(expectedParentPid_));
        return;
      }
      clientAccepted_.store(true);
      sendEvent("OnInitConfirm", [](ipc::Event& e) {
        e.type = ipc::kInputEvtOnInitConfirm;
        writeField<int32_t>(&e, 4, 1);
        writeField<int32_t>(&e, 8, 0);
        writeField<int32_t>(&e, 12, 0);
        writeField<int32_t>(&e, 16, static_cast<int32_t>(getpid()));
        writeField<int32_t>(&e, 20, 1);
      });
      return;
    }
    case ipc::kInputCmdFiniClient:
      FENN_LOG(3, "IpcHost::onIpcCommand, FiniClient");
      return;
    case ipc::kInputCmdHeartBeat:
      heartBeatCounter_.store(0);
      return;
    case ipc::kInputCmdTerminate:
      FENN_LOG(3, "IpcHost::onIpcCommand, Terminate received");
      stop();
      return;
    case ipc::kInputCmdMouse:
    case ipc::kInputCmdKeyboard:
      if (!clientAccepted_.load()) {
        FENN_LOG(2, "IpcHost::onIpcCommand, no client yet, input dropped type=" + std::to_string(cmd.type));
        return;
      }
      if (cmd.type == ipc::kInputCmdMouse) {
        onMouseCommand(cmd);
      } else if (readField<int32_t>(&cmd, kKeyKind) == 1) {
        injectKeyboardInput(desktop_, readField<int32_t>(&cmd, kKeyCode), readField<int32_t>(&cmd, kKeyModifiers));
      }
      return;
    default:
      return;
  }
}

void IpcHost::onMouseCommand(const ipc::Command& command) { mouse_.onMouseCommand(command); }

bool IpcHost::sendEvent(const char* name, const std::function<void(ipc::Event&)>& fill) {
  auto ch = snapshot(eventChannel_);
  if (!ch) return false;
  return ch->wait_for(
      [&](ipc::InputEventChannel::Packet& p) {
        // A reused slot keeps the bytes of an older event: clear them before writing.
        std::memset(&p, 0, sizeof(p));
        jix::ipc::setPacketName(p.name, name);
        fill(p.payload);
      },
      false, config::kEventWaitMs);
}

void IpcHost::forwardLogLine(int level, const char* text) {
  auto ch = snapshot(logChannel_);
  if (!ch || text == nullptr) return;
  const std::string prefix =
      jix::ipc::logLinePrefix(static_cast<uint32_t>(getpid()), static_cast<uint64_t>(syscall(SYS_gettid)));
  std::lock_guard<std::mutex> lock(logLock_);
  jix::ipc::splitLogLine(level, prefix, text, [&](const std::function<void(jix::ipc::LogChunk&)>& fill) {
    return ch->wait_for(
        [&](ipc::InputLogChannel::Packet& p) {
          std::memset(&p, 0, sizeof(p));
          fill(p.payload);
        },
        false, config::kLogPieceWaitMs);
  });
}

void IpcHost::requestStop() {
  stopping_.store(true);
  if (auto cmd = snapshot(commandChannel_); cmd && !cmd->closed()) cmd->wake();
}

void IpcHost::stop() {
  stopping_.store(true);
  loop_.timerManager().cancelAll();
  loop_.stop();
  if (hostThread_.joinable() && hostThread_.get_id() != std::this_thread::get_id()) {
    try {
      hostThread_.join();
    } catch (...) {
    }
  }
  // Called on the command thread (a Terminate) or after its loop ended: no command runs meanwhile.
  mouse_.releaseHeld();
  closeChannels();
}

void IpcHost::closeChannels() {
  std::shared_ptr<ipc::InputCommandChannel> cmd;
  std::shared_ptr<ipc::InputEventChannel> evt;
  std::shared_ptr<ipc::InputLogChannel> log;
  {
    std::lock_guard<std::mutex> lock(channelsMutex_);
    cmd = std::move(commandChannel_);
    evt = std::move(eventChannel_);
    log = std::move(logChannel_);
  }
  // Mark closed and wake every waiter; each channel goes with its last reference, and a thread
  // still inside one holds its own.
  if (cmd && !cmd->closed()) cmd->wake();
  if (evt && !evt->closed()) evt->wake();
  if (log && !log->closed()) log->wake();
}

}  // namespace fenn
