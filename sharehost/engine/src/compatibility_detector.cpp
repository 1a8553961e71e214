#include "jix/compatibility_detector.h"

#include <thread>

#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/ipc/records.h"

namespace jix {

CompatibilityDetector& CompatibilityDetector::instance() {
  static CompatibilityDetector detector(IpcClient::instance());
  return detector;
}

CompatibilityDetector::CompatibilityDetector(IpcClient& client)
    : client_(client), lastStartMs_(nowMs() - std::chrono::milliseconds(std::chrono::hours(1)).count()) {}

bool CompatibilityDetector::start(Callback* callback) {
  std::lock_guard<std::mutex> hold(lock_);
  JIX_LOG(3, "CompatibilityDetector::start, started=" + std::to_string(started_.load() ? 1 : 0));
  // The capture library's clock: in a capture parent that keeps real time while a test steps the
  // project clock, the gate must not open with the stepped clock.
  const int64_t now = nowMs();
  if ((now - lastStartMs_) / 60000 < kGate.count()) return false;
  lastStartMs_ = now;
  if (started_.load()) return true;
  callback_.store(callback);
  if (client_.agent().idle()) (void)client_.start();
  client_.setEventHandler([this](ipc::Event& e) { onEvent(e); });
  started_.store(true);
  (void)client_.sendCompatibilityCommand("", false);
  return true;
}

namespace {
// Set while this thread delivers a detector's event to its callback.
thread_local bool deliveringEvent = false;
}  // namespace

void CompatibilityDetector::stop() {
  std::unique_lock<std::mutex> hold(lock_, std::defer_lock);
  if (deliveringEvent) {
    // A result's callback stopping the detection, on the client's event thread. A stop on another
    // thread holds the lock while it ends this very thread: waiting for the lock would wait for
    // ourselves, and that stop does the work.
    while (!hold.try_lock()) {
      if (stopping_.load() > 0) return;
      std::this_thread::yield();
    }
  } else {
    ++stopping_;
    hold.lock();
  }
  JIX_LOG(3, "CompatibilityDetector::stop");
  if (!client_.agent().idle()) client_.stop();
  client_.setEventHandler(nullptr);
  started_.store(false);
  callback_.store(nullptr);
  if (!deliveringEvent) --stopping_;
}

void CompatibilityDetector::onEvent(ipc::Event& event) {
  deliveringEvent = true;
  struct Delivered {
    ~Delivered() { deliveringEvent = false; }
  } delivered;
  switch (event.type) {
    case ipc::kEvtCompatibilityResult: {
      const int32_t result = ipc::readField<int32_t>(&event, 8);
      JIX_LOG(3, "CompatibilityDetector::onEvent, CompatibilityResult, result=" + std::to_string(result));
      if (Callback* cb = callback_.load()) cb->onCompatibilityDetectResult(result);
      return;
    }
    case ipc::kEvtIpcHostDied:
      JIX_LOG(3, "CompatibilityDetector::onEvent, IpcHostDied");
      return;
    default:
      JIX_LOG(3, "CompatibilityDetector::onEvent, unknown event, type=" + std::to_string(event.type));
  }
}

}  // namespace jix

D3D11CompatibilityCheck& D3D11CompatibilityCheck::instance() {
  static D3D11CompatibilityCheck check(IpcClient::instance());
  return check;
}

D3D11CompatibilityCheck::~D3D11CompatibilityCheck() {
  std::lock_guard<std::mutex> hold(stopperLock_);
  if (stopper_.joinable()) stopper_.join();
}

bool D3D11CompatibilityCheck::start() {
  std::lock_guard<std::mutex> hold(lock_);
  JIX_LOG(3, "D3D11CompatibilityCheck::start, started=" + std::to_string(started_.load() ? 1 : 0) +
                 ", state=" + std::to_string(result_.load()));
  if (result_.load() != -1 || started_.load()) return true;
  if (client_.agent().idle()) (void)client_.start();
  client_.setEventHandler([this](jix::ipc::Event& e) { onEvent(e); });
  started_.store(true);
  (void)client_.agent().sendCommand([](jix::ipc::CommandPacket& p) {
    jix::ipc::setPacketName(p.name, "");
    p.payload.type = jix::ipc::kCmdD3D11CompitabilityCheck;
  });
  return true;
}

void D3D11CompatibilityCheck::stop() {
  std::lock_guard<std::mutex> hold(lock_);
  JIX_LOG(3, "D3D11CompatibilityCheck::stop, state=" + std::to_string(result_.load()));
  if (!client_.agent().idle()) client_.stop();
  client_.setEventHandler(nullptr);
  started_.store(false);
}

void D3D11CompatibilityCheck::onEvent(jix::ipc::Event& event) {
  switch (event.type) {
    case jix::ipc::kEvtD3D11CompatibilityResult: {
      const int32_t err = jix::ipc::readField<int32_t>(&event, 8);
      JIX_LOG(3, "D3D11CompatibilityCheck::onEvent, D3D11CompatibilityResult, err=" + std::to_string(err));
      result_.store(err);
      // Stopping joins this event thread, so it runs elsewhere: on a thread this object owns and
      // joins, never one that could outlive it at exit.
      std::lock_guard<std::mutex> hold(stopperLock_);
      if (!stopper_.joinable()) stopper_ = std::thread([this] { stop(); });
      return;
    }
    case jix::ipc::kEvtIpcHostDied:
      JIX_LOG(3, "D3D11CompatibilityCheck::onEvent, IpcHostDied");
      result_.store(1);
      return;
    default:
      JIX_LOG(3, "D3D11CompatibilityCheck::onEvent, unknown event, type=" + std::to_string(event.type));
  }
}
