#include "jix/screen_share_host.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "jix/capture_module.h"
#include "jix/driver_profile.h"
#include "jix/host_config.h"
#include "jix/host_log.h"
#include "jix/shared_lib.h"
#include "jix/ipc/log_chunk.h"
#include "jix/ipc/records.h"

namespace jix {

namespace {
using config::kMaxMissedHeartBeats;

// The heart-beat period; tests of the host process shorten it (JIX_HEARTBEAT_PERIOD_MS, 50 to
// 1000) so that a silent parent ends the host in a fraction of the real seven seconds.
int heartBeatPeriodMs() {
  const char* text = std::getenv("JIX_HEARTBEAT_PERIOD_MS");
  const int ms = text != nullptr ? std::atoi(text) : 0;
  return ms >= 50 && ms <= config::kHeartBeatPeriodMs ? ms : config::kHeartBeatPeriodMs;
}
using config::kSlotWaitMs;
}  // namespace

ScreenShareHost::ScreenShareHost(EngineFactory factory, uint32_t expectedParentPid)
    : expectedParentPid_(expectedParentPid),
      bridge_(std::move(factory),
              [this](const std::string& name, ScreenCaptureEngineIpc::EventFill fill) {
                return sendEvent(name, std::move(fill));
              },
              [this](const std::string& name, ScreenCaptureEngineIpc::FrameFill fill) {
                return putFrame(name, std::move(fill));
              }) {}

ScreenShareHost::~ScreenShareHost() { stop(); }

bool ScreenShareHost::init(const std::string& id, bool log, bool bigFrames, bool frames) {
  JIX_LOG(3, "ScreenShareHost::init, ipc_id=" + id);
  auto cmd = std::make_shared<::ipc::CommandChannel>(0);
  if (!cmd->open(id + "_CMD")) cmd.reset();
  auto evt = std::make_shared<::ipc::EventChannel>(1);
  if (!evt->open(id + "_EVENT")) evt.reset();
  {
    std::lock_guard<std::mutex> lock(channelsMutex_);
    commandChannel_ = cmd;
    eventChannel_ = evt;
  }
  if (!cmd || !evt) {
    JIX_LOG(1, "ScreenShareHost::init, failed to open IPC channels");
    uninit();
    return false;
  }
  if (frames) {
    std::shared_ptr<ipc::IFramesIpcChannel> fc;
    if (bigFrames) {
      auto c = std::make_shared<ipc::CFramesIpcChannel<1>>();
      if (c->open(id + "_FRAME")) fc = c;
    } else {
      auto c = std::make_shared<ipc::CFramesIpcChannel<0>>();
      if (c->open(id + "_FRAME")) fc = c;
    }
    if (!fc) {
      JIX_LOG(1, "ScreenShareHost::init, failed to open IPC frame channel");
      uninit();
      return false;
    }
    std::lock_guard<std::mutex> lock(channelsMutex_);
    frameChannel_ = fc;
  }
  if (log) {
    auto lc = std::make_shared<::ipc::LogChannel>(1);
    if (!lc->open(id + "_LOG")) {
      JIX_LOG(1, "ScreenShareHost::init, failed to open LOG IPC log channel");
      uninit();
      return false;
    }
    std::lock_guard<std::mutex> lock(channelsMutex_);
    logChannel_ = lc;
  }
  try {
    hostThread_ = std::thread([this] { hostThread(); });
  } catch (...) {
  }
  return true;
}

void ScreenShareHost::hostThread() {
  if (!loop_.init()) return;
  loop_.timerManager().schedule(std::chrono::milliseconds(heartBeatPeriodMs()), true, [this] { OnTimer(); });
  loop_.run();
  JIX_LOG(3, "ScreenShareHost, exit host thread");
}

void ScreenShareHost::runCommandLoop() {
  while (!stop_.load()) {
    auto cmd = snapshot(commandChannel_);
    if (!cmd) break;
    if (!cmd->get([this](::ipc::CommandChannel::Packet& p) { onIpcCommand(p.payload); }, -1) &&
        cmd->closed())
      break;
  }
}

void ScreenShareHost::OnTimer() {
  if (missedHeartBeats_.load() > kMaxMissedHeartBeats) {
    JIX_LOG(1, "ScreenShareHost::OnTimer, heart beat timeout, will terminate process");
    loop_.timerManager().cancelAll();
    stop_.store(true);
    bridge_.stopEngine();
    if (auto cmd = snapshot(commandChannel_); cmd && !cmd->closed()) cmd->wake();
    return;
  }
  sendEvent("", [](ipc::Event& e) { e.type = ipc::kEvtHeartBeat; });
  ++missedHeartBeats_;
}

void ScreenShareHost::onIpcCommand(const ipc::Command& cmd) {
  switch (cmd.type) {
    case ipc::kCmdInitClient: {
      const int32_t pid = ipc::readField<int32_t>(&cmd, 16);
      JIX_LOG(3, "ScreenShareHost::onIpcCommand, InitClient, pid=" + std::to_string(pid));
      // Only the process that started this host, named on its command line, may drive it.
      if (expectedParentPid_ != 0 &&
          (static_cast<uint32_t>(pid) != expectedParentPid_ ||
           static_cast<uint32_t>(getppid()) != expectedParentPid_)) {
        JIX_LOG(2, "ScreenShareHost::onIpcCommand, InitClient refused, pid=" + std::to_string(pid) +
                       ", expected=" + std::to_string(expectedParentPid_));
        return;
      }
      clientAccepted_.store(true);
      sendEvent("", [](ipc::Event& e) {
        e.type = ipc::kEvtOnInitConfirm;
        ipc::writeField<int32_t>(&e, 8, 0x00010001);
        ipc::writeField<int32_t>(&e, 12, 0x00080000);
        ipc::writeField<int32_t>(&e, 16, 0);
        ipc::writeField<uint32_t>(&e, 20, static_cast<uint32_t>(getpid()));
        ipc::writeField<int32_t>(&e, 24, 1);
      });
      return;
    }
    case ipc::kCmdFiniClient:
      JIX_LOG(3, "ScreenShareHost::onIpcCommand, FiniClient");
      return;
    case ipc::kCmdHeartBeat:
      missedHeartBeats_.store(0);
      return;
    case ipc::kCmdTerminate:
      JIX_LOG(3, "ScreenShareHost::onIpcCommand, Terminate received");
      stop();
      return;
    default:
      break;
  }
  if (!clientAccepted_.load()) {
    JIX_LOG(2, "ScreenShareHost::onIpcCommand, no client yet, dropped type=" + std::to_string(cmd.type));
    return;
  }
  if (cmd.type == ipc::kCmdDetectCompitability) {
    JIX_LOG(3, "ScreenShareHost::onIpcCommand, DetectCompitability");
    checkNvidiaSettings();
    const int32_t action = nvidiaCheckAction();
    sendEvent("", [action](ipc::Event& e) {
      e.type = ipc::kEvtCompatibilityResult;
      ipc::writeField<int32_t>(&e, 8, action);
    });
  } else if (cmd.type == ipc::kCmdD3D11CompitabilityCheck) {
    JIX_LOG(3, "ScreenShareHost::onIpcCommand, D3D11CompitabilityCheck");
    const int r = checkD3D11Compitability();
    sendEvent("", [r](ipc::Event& e) {
      e.type = ipc::kEvtD3D11CompatibilityResult;
      ipc::writeField<int32_t>(&e, 8, r);
    });
  } else {
    bridge_.onCommand(cmd);
  }
}

bool ScreenShareHost::sendEvent(const std::string& /*name*/, std::function<void(ipc::Event&)> fill) {
  auto ch = snapshot(eventChannel_);
  if (!ch) return false;
  return ch->wait_for([&fill](::ipc::EventChannel::Packet& p) { fill(p.payload); }, false, kSlotWaitMs);
}

bool ScreenShareHost::putFrame(const std::string& name, std::function<void(ipc::FrameBase&)> fill) {
  auto fc = snapshot(frameChannel_);
  if (!fc) return false;
  return fc->putFrame(name, std::move(fill));
}

bool ScreenShareHost::forwardLog(int32_t level, const char* text, int32_t length, bool mayWait) {
  const std::string prefix =
      ipc::logLinePrefix(static_cast<uint32_t>(getpid()), static_cast<uint64_t>(syscall(SYS_gettid)));
  auto ch = snapshot(logChannel_);
  if (!ch || text == nullptr || length < 0) return false;
  std::lock_guard<std::mutex> lock(logLock_);
  // A parent that stops reading must not hang every logging thread: a piece that finds no free
  // slot within the wait drops the rest of its line.
  return ipc::splitLogLine(level, prefix, std::string_view(text, static_cast<std::size_t>(length)),
                           [&](const std::function<void(ipc::LogChunk&)>& fill) {
                             const auto put = [&](::ipc::LogChannel::Packet& p) { fill(p.payload); };
                             return mayWait ? ch->wait_for(put, false, kSlotWaitMs) : ch->put(put, false);
                           });
}

void ScreenShareHost::requestStop() {
  stop_.store(true);
  if (auto cmd = snapshot(commandChannel_); cmd && !cmd->closed()) cmd->wake();
}

void ScreenShareHost::stop() {
  stop_.store(true);
  if (stopped_.exchange(true)) return;
  loop_.timerManager().cancelAll();
  loop_.stop();
  if (hostThread_.joinable() && hostThread_.get_id() != std::this_thread::get_id()) {
    try {
      hostThread_.join();
    } catch (...) {
    }
  }
  bridge_.stopEngine();
  uninit();
}

void ScreenShareHost::uninit() {
  std::shared_ptr<::ipc::CommandChannel> cmd;
  std::shared_ptr<::ipc::EventChannel> evt;
  std::shared_ptr<ipc::IFramesIpcChannel> frames;
  std::shared_ptr<::ipc::LogChannel> log;
  {
    std::lock_guard<std::mutex> lock(channelsMutex_);
    cmd = std::move(commandChannel_);
    evt = std::move(eventChannel_);
    frames = std::move(frameChannel_);
    log = std::move(logChannel_);
  }
  if (cmd && !cmd->closed()) cmd->wake();
  if (evt && !evt->closed()) evt->wake();
  if (frames) frames->close();
  if (log && !log->closed()) log->wake();
  // Each channel is released with its last reference; a thread still inside one holds its own.
}

int checkD3D11Compitability() {
  int result = 0;
  D3D11Lib lib;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  if (lib.D3D11CreateDevice == nullptr) {
    JIX_LOG(1, "checkD3D11Compitability, D3D11CreateDevice is null");
    result = 2;
  } else {
    const HRESULT hr = lib.D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                             D3D11_SDK_VERSION, &device, nullptr, &context);
    if (FAILED(hr)) {
      JIX_LOG(1, "checkD3D11Compitability, D3D11CreateDevice failed, hr=" + std::to_string(hr));
      result = 3;
    } else {
      safeRelease(context);
      safeRelease(device);
      JIX_LOG(3, "checkD3D11Compitability, success");
    }
  }
  safeRelease(context);
  safeRelease(device);
  return result;
}

}  // namespace jix
