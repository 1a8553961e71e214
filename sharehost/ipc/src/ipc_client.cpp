#include "jix/ipc/ipc_client.h"

#include <sstream>

#include "voz/trace.h"

namespace {

std::string self(const void* p) {
  std::ostringstream s;
  s << ", this=" << p;
  return s.str();
}

}  // namespace

IpcClient& IpcClient::instance() {
  static IpcClient client;
  return client;
}

IpcClient::~IpcClient() {
  setEventHandler(nullptr);
  agent_.stop(false);
}

bool IpcClient::start() {
  if (voz::traceEnabled(3)) voz::trace(3, "[screen] IpcClient::start, ipc_log=1" + self(this));
  const std::wstring path = getShareHostPath();
  stop();
  ++masterId_;
  const HostStartOptions options{.log = true, .dpi = true, .capture = false, .hdx = false};
  if (!agent_.start(masterId_, path, options) || !attachAgent()) {
    agent_.stop(false);
    return false;
  }
  return true;
}

void IpcClient::stop() {
  if (!agent_.idle() && voz::traceEnabled(3))
    voz::trace(3, "[screen] IpcClient::stop, stopped=0" + self(this));
  agent_.stop(false);
}

bool IpcClient::attachAgent() {
  auto events = agent_.eventChannel();
  if (!events) return false;
  agent_.setEventHandler([this](jix::ipc::Event& e) { callHandler(e); });
  agent_.eventReader().start<jix::ipc::Event, jix::ipc::kEventSlots>(
      events, [this](::ipc::EventChannel::Packet& p) {
        agent_.routeEvent(p.payload, [this](jix::ipc::Event& e) { callHandler(e); });
      });
  return true;
}

void IpcClient::callHandler(jix::ipc::Event& event) {
  std::lock_guard<std::recursive_mutex> hold(eventLock_);
  // A copy: the handler may replace itself while it runs.
  const EventHandler handler = handler_;
  if (handler) handler(event);
}

void IpcClient::setEventHandler(EventHandler handler) {
  EventHandler old;
  {
    std::lock_guard<std::recursive_mutex> hold(eventLock_);
    old.swap(handler_);
    handler_ = std::move(handler);
  }
  // The old handler (and what it holds) is released outside the lock.
}

bool IpcClient::sendCompatibilityCommand(const std::string& text, bool /*flag*/) {
  if (!agent_.commandChannel()) return false;
  return agent_.sendCommand([&text](jix::ipc::CommandPacket& p) {
    jix::ipc::setPacketName(p.name, text.c_str());
    p.payload.type = jix::ipc::kCmdDetectCompitability;
  });
}
