#include "jix/ipc/screen_share_client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <vector>

#include "jix/capture_options.h"
#include "jix/crash_report.h"
#include "voz/trace.h"

using jix::ipc::writeField;

namespace {

void clientLog(int level, const std::string& text) {
  if (voz::traceEnabled(level)) voz::trace(level, "[screen] " + text);
}

std::string self(const void* p) {
  std::ostringstream s;
  s << ", this=" << p;
  return s.str();
}

// The narrow folder of the module that holds this code; empty when it cannot be read.
std::string moduleDirectory() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&moduleDirectory), &module))
    return {};
  std::vector<char> buffer(2048, 0);
  const DWORD n = GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return {};
  const std::string path(buffer.data(), n);
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

}  // namespace

bool isTrustedHostProgram(const std::wstring& path) {
  if (path.empty()) return false;
  const std::string narrow = qev::text::toUtf8(path);
  struct stat st {};
  if (stat(narrow.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_uid != geteuid() && st.st_uid != 0) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

ScreenShareClient& ScreenShareClient::instance() {
  static ScreenShareClient client;
  return client;
}

ScreenShareClient::~ScreenShareClient() {
  setFrameHandler(nullptr);
  setEventHandler(nullptr);
  slot1_.stop(false);
  slot0_.stop(false);
}

bool ScreenShareClient::start(bool log) {
  const std::wstring path = getShareHostPath();
  stop();
  jix::GlobalCaptureOptions& opts = jix::GlobalCaptureOptions::instance();
  clientLog(3, "ScreenShareClient::start, log=" + std::to_string(log ? 1 : 0) + self(this));
  if (opts.ipcHostVerification.load() && !isTrustedHostProgram(path)) {
    // A program that someone else could have replaced is not started.
    clientLog(1, "ScreenShareClient::start, untrusted host program, path=" + qev::text::toUtf8(path) + self(this));
    return false;
  }
  HostStartOptions options{.log = log, .dpi = true, .capture = true, .hdx = opts.magPreferredMode.load() == 2};
  bool ok = slot0_.start(++masterId_, path, options);
  if (ok) {
    options.dpi = false;
    ok = slot1_.start(++masterId_, path, options);
  }
  ok = ok && attachAgent(slot0_, true) && attachAgent(slot1_, false);
  for (IpcHostAgent* agent : {&slot0_, &slot1_}) {
    if (!ok) break;
    jix::ipc::IFramesIpcChannel* frames = agent->frameChannel();
    ok = frames != nullptr &&
         frames->startReading([this](const jix::ipc::FrameBase& f, const uint8_t* pixels) { onFrame(f, pixels); });
  }
  if (!ok) {
    clientLog(1, "ScreenShareClient::start, failed" + self(this));
    stop();
  }
  return ok;
}

void ScreenShareClient::stop() {
  slot0_.stop(true);
  slot1_.stop(true);
}

bool ScreenShareClient::isStopped() const { return slot0_.idle() || slot1_.idle(); }

bool ScreenShareClient::attachAgent(IpcHostAgent& agent, bool hq) {
  auto events = agent.eventChannel();
  if (!events) return false;
  agent.setEventHandler([this, hq](jix::ipc::Event& e) { onEvent(e, hq); });
  agent.eventReader().start<jix::ipc::Event, jix::ipc::kEventSlots>(
      events, [this, &agent, hq](::ipc::EventChannel::Packet& p) {
        agent.routeEvent(p.payload, [this, hq](jix::ipc::Event& e) { onEvent(e, hq); });
      });
  return true;
}

void ScreenShareClient::setEventHandler(EventHandler handler) {
  EventHandler old;
  {
    std::lock_guard<std::recursive_mutex> hold(eventLock_);
    old.swap(eventHandler_);
    eventHandler_ = std::move(handler);
  }
  // What the old handler holds is released outside the lock.
}

void ScreenShareClient::setFrameHandler(FrameHandler handler) {
  FrameHandler old;
  {
    std::lock_guard<std::recursive_mutex> hold(frameLock_);
    old.swap(frameHandler_);
    frameHandler_ = std::move(handler);
  }
}

void ScreenShareClient::onEvent(jix::ipc::Event& event, bool hq) {
  std::lock_guard<std::recursive_mutex> hold(eventLock_);
  // A copy: the handler may replace itself while it runs.
  const EventHandler handler = eventHandler_;
  if (handler) handler(event, hq);
}

void ScreenShareClient::onFrame(const jix::ipc::FrameBase& record, const uint8_t* pixels) {
  std::lock_guard<std::recursive_mutex> hold(frameLock_);
  const FrameHandler handler = frameHandler_;
  if (!handler) return;
  handler(record, pixels);
  {
    std::lock_guard<std::mutex> counted(frameCountLock_);
    framesHandedOver_.fetch_add(1);
  }
  frameCounted_.notify_all();
}

bool ScreenShareClient::waitFramesHandedOver(uint64_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(frameCountLock_);
  return frameCounted_.wait_for(hold, limit, [&] { return framesHandedOver_.load() >= count; });
}

std::string ScreenShareClient::getHostCrashFilePath(bool hq) const {
  const std::string name = agent(hq).getCrashFileName();
  // The hosts write their reports into the private per-user folder, not the shared temp folder.
  std::string dir = jix::crash::defaultCrashDir();
  if (dir.empty()) dir = moduleDirectory();
  if (dir.empty()) return name;
  return dir + "/" + name;
}

bool ScreenShareClient::send(bool hq, const std::string& name, const std::function<void(jix::ipc::Command&)>& fill) {
  IpcHostAgent& a = agent(hq);
  if (!a.commandChannel()) return false;
  return a.sendCommand([&](jix::ipc::CommandPacket& p) {
    jix::ipc::setPacketName(p.name, name.c_str());
    fill(p.payload);
  });
}

bool ScreenShareClient::sendStartShare(bool hq, const std::string& name, const jix::ipc::Command& record) {
  return send(hq, name, [&](jix::ipc::Command& c) {
    c = record;
    c.type = jix::ipc::kCmdStartShare;
  });
}

bool ScreenShareClient::sendUpdateSourceConfig(bool hq, const std::string& name, const jix::ipc::Command& record) {
  return send(hq, name, [&](jix::ipc::Command& c) {
    c = record;
    c.type = jix::ipc::kCmdUpdateSourceConfig;
  });
}

bool ScreenShareClient::sendPauseShare(bool hq, const std::string& name) {
  return send(hq, name, [](jix::ipc::Command& c) { c.type = jix::ipc::kCmdPauseShare; });
}
bool ScreenShareClient::sendResumeShare(bool hq, const std::string& name) {
  return send(hq, name, [](jix::ipc::Command& c) { c.type = jix::ipc::kCmdResumeShare; });
}
bool ScreenShareClient::sendStopShare(bool hq, const std::string& name) {
  return send(hq, name, [](jix::ipc::Command& c) { c.type = jix::ipc::kCmdStopShare; });
}

bool ScreenShareClient::sendSetFps(bool hq, const std::string& name, int32_t fps) {
  return send(hq, name, [fps](jix::ipc::Command& c) {
    c.type = jix::ipc::kCmdSetFPS;
    writeField<int32_t>(&c, 8, fps);
  });
}

bool ScreenShareClient::sendSetMaxCaptureSize(bool hq, const std::string& name, int32_t width, int32_t height) {
  return send(hq, name, [=](jix::ipc::Command& c) {
    c.type = jix::ipc::kCmdSetMaxCaptureSize;
    writeField<int32_t>(&c, 8, width);
    writeField<int32_t>(&c, 12, height);
  });
}

bool ScreenShareClient::sendSelectSharedDisplay(bool hq, const std::string& name, int32_t displayId) {
  return send(hq, name, [displayId](jix::ipc::Command& c) {
    c.type = jix::ipc::kCmdSelectSharedDisplay;
    // The high half is always 0.
    writeField<int64_t>(&c, 8, static_cast<int64_t>(static_cast<uint32_t>(displayId)));
  });
}

bool ScreenShareClient::sendProcess(bool hq, const std::string& name, int32_t type, int32_t pid) {
  return send(hq, name, [=](jix::ipc::Command& c) {
    c.type = type;
    writeField<int32_t>(&c, 8, pid);
  });
}
bool ScreenShareClient::sendAddSharedProcess(bool hq, const std::string& name, int32_t pid) {
  return sendProcess(hq, name, jix::ipc::kCmdAddSharedProcess, pid);
}
bool ScreenShareClient::sendRemoveSharedProcess(bool hq, const std::string& name, int32_t pid) {
  return sendProcess(hq, name, jix::ipc::kCmdRemoveSharedProcess, pid);
}
bool ScreenShareClient::sendAddUnSharedProcess(bool hq, const std::string& name, int32_t pid) {
  return sendProcess(hq, name, jix::ipc::kCmdAddUnSharedProcess, pid);
}
bool ScreenShareClient::sendRemoveUnSharedProcess(bool hq, const std::string& name, int32_t pid) {
  return sendProcess(hq, name, jix::ipc::kCmdRemoveUnSharedProcess, pid);
}

bool ScreenShareClient::sendWindow(bool hq, const std::string& name, int32_t type, int64_t window) {
  return send(hq, name, [=](jix::ipc::Command& c) {
    c.type = type;
    writeField<int64_t>(&c, 8, window);
  });
}
bool ScreenShareClient::sendAddSharedWindow(bool hq, const std::string& name, int64_t w) {
  return sendWindow(hq, name, jix::ipc::kCmdAddSharedWindow, w);
}
bool ScreenShareClient::sendRemoveSharedWindow(bool hq, const std::string& name, int64_t w) {
  return sendWindow(hq, name, jix::ipc::kCmdRemoveSharedWindow, w);
}
bool ScreenShareClient::sendAddUnSharedWindow(bool hq, const std::string& name, int64_t w) {
  return sendWindow(hq, name, jix::ipc::kCmdAddUnSharedWindow, w);
}
bool ScreenShareClient::sendRemoveUnSharedWindow(bool hq, const std::string& name, int64_t w) {
  return sendWindow(hq, name, jix::ipc::kCmdRemoveUnSharedWindow, w);
}
bool ScreenShareClient::sendAddTransparentWindow(bool hq, const std::string& name, int64_t w) {
  return sendWindow(hq, name, jix::ipc::kCmdAddTransparentWindow, w);
}
bool ScreenShareClient::sendRemoveTransparentWindow(bool hq, const std::string& name, int64_t w) {
  return sendWindow(hq, name, jix::ipc::kCmdRemoveTransparentWindow, w);
}
bool ScreenShareClient::sendAddTranslucentWindow(bool hq, const std::string& name, int64_t w) {
  return sendWindow(hq, name, jix::ipc::kCmdAddTranslucentWindow, w);
}
bool ScreenShareClient::sendRemoveTranslucentWindow(bool hq, const std::string& name, int64_t w) {
  return sendWindow(hq, name, jix::ipc::kCmdRemoveTranslucentWindow, w);
}

bool ScreenShareClient::sendEnableCaptureCursor(bool hq, const std::string& name, bool enable) {
  return send(hq, name, [enable](jix::ipc::Command& c) {
    c.type = jix::ipc::kCmdEnableCaptureCursor;
    writeField<uint8_t>(&c, 8, enable ? 1 : 0);
  });
}

bool ScreenShareClient::sendSetScreenContentType(bool hq, const std::string& name, int32_t contentType) {
  return send(hq, name, [contentType](jix::ipc::Command& c) {
    c.type = jix::ipc::kCmdSetScreenContentType;
    writeField<int32_t>(&c, 8, contentType);
  });
}
