#include "jix/ipc/host_agent.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <sstream>

#include "jix/ipc/records.h"
#include "voz/trace.h"

using jix::ipc::readField;
using jix::ipc::writeField;

namespace {

void agentLog(int level, const std::string& text) {
  if (voz::traceEnabled(level)) voz::trace(level, "[screen] " + text);
}
#define AGENT_LOG(level, expr)                          \
  do {                                                  \
    if (voz::traceEnabled(level)) agentLog(level, expr); \
  } while (0)

std::string narrow(const std::wstring& w) { return qev::text::toUtf8(w); }

std::mutex& hostDirLock() {
  static std::mutex m;
  return m;
}
std::wstring& hostDirOverride() {
  static std::wstring dir;
  return dir;
}

bool fileExists(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring moduleDirectory() {
  {
    std::lock_guard<std::mutex> hold(hostDirLock());
    if (!hostDirOverride().empty()) return hostDirOverride();
  }
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&moduleDirectory), &module))
    return {};
  std::vector<wchar_t> buffer(2048, 0);
  const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return {};
  const std::wstring path(buffer.data(), n);
  const std::size_t cut = path.find_last_of(L"/\\");
  return cut == std::wstring::npos ? path : path.substr(0, cut);
}

void putTypeOnly(jix::ipc::CommandPacket& p, int32_t type) {
  jix::ipc::setPacketName(p.name, "");
  p.payload.type = type;
}

}  // namespace

std::string versionToString(const uint16_t (&v)[4]) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

void setShareHostDirForTest(const std::wstring& dir) {
  std::lock_guard<std::mutex> hold(hostDirLock());
  hostDirOverride() = dir;
}

std::wstring getShareHostPath() {
  // Only the module's own folder: a program planted in the working folder is never run.
  const std::wstring dir = moduleDirectory();
  if (dir.empty()) return {};
  for (const wchar_t* name : {L"/orvohost", L"/jixhost"}) {
    const std::wstring candidate = dir + name;
    if (fileExists(candidate)) return candidate;
  }
  return {};
}

// ---- ProcessHandleMonitor ----

ProcessHandleMonitor::~ProcessHandleMonitor() {
  unregisterWait();
  if (job_ != nullptr) CloseHandle(job_);
  job_ = nullptr;
  callback_ = nullptr;
}

void ProcessHandleMonitor::unregisterWait() {
  if (wait_ != nullptr) UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
  wait_ = nullptr;
}

void WINAPI ProcessHandleMonitor::onSignaled(PVOID context, BOOLEAN) {
  auto* self = static_cast<ProcessHandleMonitor*>(context);
  if (self->callback_) self->callback_();
}

bool ProcessHandleMonitor::watch(HANDLE process) {
  HANDLE wait = nullptr;
  if (RegisterWaitForSingleObject(&wait, process, &ProcessHandleMonitor::onSignaled, this, INFINITE,
                                  WT_EXECUTEONLYONCE))
    wait_ = wait;
  job_ = CreateJobObjectW(nullptr, nullptr);
  if (job_ == nullptr) return true;  // the host runs outside a job
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &info, sizeof(info))) {
    CloseHandle(job_);
    job_ = nullptr;
    return true;
  }
  AssignProcessToJobObject(job_, process);
  return true;
}

// ---- IpcHostAgent ----

IpcHostAgent::~IpcHostAgent() {
  idle_.store(true);
  if (launcher_.joinable()) launcher_.join();
  releaseProcess();
  closeChannels();
}

std::string IpcHostAgent::self() const {
  std::ostringstream s;
  s << ", this=" << static_cast<const void*>(this);
  return s.str();
}

std::shared_ptr<::ipc::CommandChannel> IpcHostAgent::commandChannel() const {
  std::lock_guard<std::mutex> hold(channelsLock_);
  return commandChannel_;
}
std::shared_ptr<::ipc::EventChannel> IpcHostAgent::eventChannel() const {
  std::lock_guard<std::mutex> hold(channelsLock_);
  return eventChannel_;
}
std::wstring IpcHostAgent::lastArguments() const {
  std::lock_guard<std::mutex> hold(channelsLock_);
  return arguments_;
}

bool IpcHostAgent::start(int32_t mid, const std::wstring& path, const HostStartOptions& options) {
  bool expected = true;
  if (!idle_.compare_exchange_strong(expected, false)) {
    AGENT_LOG(3, "IpcHostAgent::start, already started, mid=" + std::to_string(mid) +
                     ", master_id=" + std::to_string(masterId_.load()) + self());
    return true;
  }
  if (!init(mid, path, options)) {
    AGENT_LOG(1, "IpcHostAgent::start, failed to init host, mid=" + std::to_string(mid) + self());
    idle_.store(true);
    return false;
  }
  return true;
}

bool IpcHostAgent::init(int32_t mid, const std::wstring& path, const HostStartOptions& options) {
  if (running_.load()) return true;  // a dead host stays until stop
  const uint32_t parentPid = GetCurrentProcessId();
  const std::string ipcId = jix::ipc::makeIpcId(options.capture, std::to_string(parentPid), std::to_string(mid));
  AGENT_LOG(3, "IpcHostAgent::init, ipc_id=" + ipcId + ", ver=" + versionToString(kVersion) + self());
  if (!openChannels(ipcId, options)) {
    AGENT_LOG(1, "IpcHostAgent::init, failed to open IPC channels" + self());
    closeChannels();
    return false;
  }
  std::wstring arguments = L"PID=" + std::to_wstring(parentPid) + L" MID=" + std::to_wstring(mid) +
                           L" DPI=" + (options.dpi ? L"1" : L"0");
  if (options.log) arguments += L" LOG=1";
  if (!options.capture) arguments += L" NCAP=1";
  if (options.capture && options.hdx) arguments += L" HDX=1";
  {
    std::lock_guard<std::mutex> hold(channelsLock_);
    arguments_ = arguments;
  }
  if (launcher_.joinable()) launcher_.join();
  running_.store(true);
  masterId_.store(mid);
  // The launch runs on its own thread, but its outcome decides the answer: a host that could not
  // be created is not reported as started.
  std::promise<bool> outcome;
  std::future<bool> launched = outcome.get_future();
  launcher_ = std::thread([this, path, arguments, parentPid, result = std::move(outcome)]() mutable {
    result.set_value(launchProcess(path, arguments, parentPid));
  });
  if (launched.get()) {
    sendInitClient("", parentPid);
  } else {
    if (launcher_.joinable()) launcher_.join();
    closeChannels();
  }
  AGENT_LOG(3, "IpcHostAgent::init, done, mid=" + std::to_string(mid) + ", result=" +
                   std::to_string(running_.load() ? 1 : 0) + self());
  return running_.load();
}

bool IpcHostAgent::launchProcess(const std::wstring& path, const std::wstring& arguments, uint32_t parentPid) {
  // The program is named as the application and quoted on the command line, so a blank in its
  // path cannot make another program run.
  std::wstring line = qev::win32::quoteArgument(path) + L" " + arguments;
  std::vector<wchar_t> cmd(line.begin(), line.end());
  cmd.push_back(0);

  std::vector<wchar_t> block;
  if (WCHAR* env = GetEnvironmentStringsW()) {
    for (const WCHAR* entry = env; *entry != 0; entry += std::wcslen(entry) + 1) {
      const std::wstring text(entry);
      const std::size_t eq = text.find(L'=');
      const std::wstring name = eq == std::wstring::npos ? text : text.substr(0, eq);
      if (name.size() >= 12 && name.find(L"COMPAT_LAYER") != std::wstring::npos)
        AGENT_LOG(3, "IpcHostAgent::init, " + narrow(text) + self());
      if (name == L"__COMPAT_LAYER") continue;
      block.insert(block.end(), text.begin(), text.end());
      block.push_back(0);
    }
    block.push_back(0);
    FreeEnvironmentStringsW(env);
  }

  STARTUPINFOW si{};
  si.cb = 68;
  PROCESS_INFORMATION pi{};
  DWORD flags = NORMAL_PRIORITY_CLASS;
  if (!block.empty()) flags |= CREATE_UNICODE_ENVIRONMENT;
  if (!CreateProcessW(path.c_str(), cmd.data(), nullptr, nullptr, FALSE, flags,
                      block.empty() ? nullptr : block.data(), nullptr, &si, &pi)) {
    AGENT_LOG(2, "IpcHostAgent::init, Failed to launch media process. Error code = " +
                     std::to_string(GetLastError()) + self());
    running_.store(false);
    idle_.store(true);
    return false;
  }
  std::lock_guard<std::mutex> hold(processLock_);
  process_ = pi.hProcess;
  hostPid_.store(pi.dwProcessId);
  if (pi.hThread != nullptr) CloseHandle(pi.hThread);
  monitor_ = std::make_unique<ProcessHandleMonitor>([this] { onProcessDied(); });
  monitor_->watch(process_);
  AGENT_LOG(3, "IpcHostAgent::init, pid=" + std::to_string(pi.dwProcessId) + ", myid=" +
                   std::to_string(parentPid) + self());
  running_.store(true);
  return true;
}

bool IpcHostAgent::openChannels(const std::string& ipcId, const HostStartOptions& options) {
  auto cmd = std::make_shared<::ipc::CommandChannel>(1);
  if (!cmd->open(ipcId + "_CMD")) return false;
  auto evt = std::make_shared<::ipc::EventChannel>(0);
  if (!evt->open(ipcId + "_EVENT")) return false;
  std::unique_ptr<jix::ipc::IFramesIpcChannel> frames;
  if (options.capture) {
    if (options.dpi) {
      auto f = std::make_unique<jix::ipc::CFramesIpcChannel<1>>();
      if (!f->openReading(ipcId + "_FRAME")) return false;
      frames = std::move(f);
    } else {
      auto f = std::make_unique<jix::ipc::CFramesIpcChannel<0>>();
      if (!f->openReading(ipcId + "_FRAME")) return false;
      frames = std::move(f);
    }
  }
  std::shared_ptr<::ipc::LogChannel> log;
  if (options.log) {
    log = std::make_shared<::ipc::LogChannel>(0);
    if (!log->open(ipcId + "_LOG")) return false;
  }
  {
    std::lock_guard<std::mutex> hold(channelsLock_);
    commandChannel_ = cmd;
    eventChannel_ = evt;
    logChannel_ = log;
  }
  frameChannel_ = std::move(frames);
  if (log) {
    logReader_.start<jix::ipc::LogChunk, jix::ipc::kLogSlots>(
        log, [this](::ipc::LogChannel::Packet& p) { onLogChunk(p.payload); });
  }
  return true;
}

void IpcHostAgent::closeChannels() {
  eventReader_.stop();
  logReader_.stop();
  std::shared_ptr<::ipc::CommandChannel> cmd;
  std::shared_ptr<::ipc::EventChannel> evt;
  std::shared_ptr<::ipc::LogChannel> log;
  {
    std::lock_guard<std::mutex> hold(channelsLock_);
    cmd.swap(commandChannel_);
    evt.swap(eventChannel_);
    log.swap(logChannel_);
  }
  if (cmd) cmd->wake();
  if (evt) evt->wake();
  if (frameChannel_) frameChannel_->close();
  frameChannel_.reset();
  if (log) log->wake();
}

void IpcHostAgent::releaseProcess() {
  if (launcher_.joinable()) launcher_.join();
  std::lock_guard<std::mutex> hold(processLock_);
  monitor_.reset();  // closes the job, which ends a host that still runs
  if (process_ != nullptr) CloseHandle(process_);
  process_ = nullptr;
}

void IpcHostAgent::stop(bool wait) {
  const bool wasIdle = idle_.exchange(true);
  AGENT_LOG(3, "IpcHostAgent::stop, mid=" + std::to_string(masterId_.load()) + ", wait=" +
                   std::to_string(wait ? 1 : 0) + ", stop=" + std::to_string(wasIdle ? 1 : 0) + self());
  if (launcher_.joinable()) launcher_.join();
  {
    std::lock_guard<std::mutex> hold(processLock_);
    if (monitor_) monitor_->unregisterWait();
    sendTerminate("");
    if (process_ != nullptr && (!wait || WaitForSingleObject(process_, 100) != WAIT_OBJECT_0))
      TerminateProcess(process_, 0);
  }
  running_.store(false);
  releaseProcess();
  closeChannels();
  AGENT_LOG(3, "IpcHostAgent::stop done, mid=" + std::to_string(masterId_.load()) + self());
  std::lock_guard<std::recursive_mutex> hold(handlerLock_);
  handler_ = nullptr;
}

void IpcHostAgent::setEventHandler(EventHandler handler) {
  std::lock_guard<std::recursive_mutex> hold(handlerLock_);
  handler_ = std::move(handler);
}

void IpcHostAgent::onProcessDied() {
  if (idle_.exchange(true)) return;
  AGENT_LOG(1, "IpcHostAgent::onProcessDied, host is died, pid=" + std::to_string(hostPid_.load()) +
                   ", mid=" + std::to_string(masterId_.load()) + self());
  std::lock_guard<std::recursive_mutex> hold(handlerLock_);
  // A copy: the handler may replace or remove itself while it runs.
  const EventHandler handler = handler_;
  if (handler) {
    jix::ipc::Event died{};
    died.type = jix::ipc::kEvtIpcHostDied;
    handler(died);
  }
}

std::string IpcHostAgent::getCrashFileName() const {
  return "jixhost_crash_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(masterId_.load()) +
         "_" + std::to_string(hostPid_.load()) + ".txt";
}

bool IpcHostAgent::sendCommand(const std::function<void(jix::ipc::CommandPacket&)>& fill) {
  auto ch = commandChannel();
  if (!ch) return false;
  return ch->wait_for([&fill](jix::ipc::CommandPacket& p) { fill(p); }, false, kPutTimeoutMs);
}

bool IpcHostAgent::sendInitClient(const std::string& name, uint32_t parentPid) {
  return sendCommand([&](jix::ipc::CommandPacket& p) {
    jix::ipc::setPacketName(p.name, name.c_str());
    p.payload.type = jix::ipc::kCmdInitClient;
    for (int i = 0; i < 4; ++i) writeField<uint16_t>(&p.payload, 8 + 2 * i, kVersion[i]);
    writeField<int32_t>(&p.payload, 16, static_cast<int32_t>(parentPid));
  });
}

bool IpcHostAgent::sendTerminate(const std::string& name) {
  return sendCommand([&](jix::ipc::CommandPacket& p) {
    jix::ipc::setPacketName(p.name, name.c_str());
    p.payload.type = jix::ipc::kCmdTerminate;
  });
}

void IpcHostAgent::routeEvent(jix::ipc::Event& event, const EventHandler& owner) {
  switch (event.type) {
    case jix::ipc::kEvtOnInitConfirm: {
      uint16_t version[4];
      for (int i = 0; i < 4; ++i) version[i] = readField<uint16_t>(&event, 8 + 2 * i);
      onInitConfirm(version, readField<uint32_t>(&event, 20));
      return;
    }
    case jix::ipc::kEvtHeartBeat:
      sendCommand([](jix::ipc::CommandPacket& p) { putTypeOnly(p, jix::ipc::kCmdHeartBeat); });
      return;
    case jix::ipc::kEvtHostLog: {
      const int32_t level = readField<int32_t>(&event, 8);
      const std::size_t length = std::min<std::size_t>(readField<uint16_t>(&event, 12), kHostLogMax);
      // The text area is 1024 - 14 + 8 bytes from offset 14 of the payload; 1017 bytes and the
      // zero fit it.
      char text[kHostLogMax + 1];
      std::memcpy(text, reinterpret_cast<const uint8_t*>(&event) + 14, length);
      text[length] = 0;
      relogHostLine(level, text);
      return;
    }
    default:
      if (owner) owner(event);
  }
}

void IpcHostAgent::onInitConfirm(const uint16_t (&version)[4], uint32_t hostPid) {
  AGENT_LOG(3, "IpcHostAgent::onInitConfirm, ver=" + versionToString(version) + ", pid=" +
                   std::to_string(hostPid) + ", mid=" + std::to_string(masterId_.load()) + self());
  // Only the host this agent spawned, speaking protocol 1.1, may drive it.
  const uint32_t spawned = hostPid_.load();
  if (hostPid == spawned && version[0] == kVersion[0] && version[1] == kVersion[1]) return;
  AGENT_LOG(1, "IpcHostAgent::onInitConfirm, unexpected host, ver=" + versionToString(version) +
                   ", pid=" + std::to_string(hostPid) + ", expected_pid=" + std::to_string(spawned) + self());
  std::lock_guard<std::mutex> hold(processLock_);
  if (process_ != nullptr) TerminateProcess(process_, 0);  // reported as the host's death
}

void IpcHostAgent::relogHostLine(int32_t level, const char* text) {
  // A peer's level outside the logger's range is brought into it.
  const int32_t lv = std::clamp<int32_t>(level, voz::kTraceError, voz::kTraceVerbose);
  if (voz::traceEnabled(lv)) voz::trace(lv, std::string("[jixhost] ") + text);
}

void IpcHostAgent::onLogChunk(const jix::ipc::LogChunk& chunk) {
  constexpr int32_t kMaxData = 503;
  const uint8_t flags = chunk.bytes[0];
  // A negative or oversized length from the peer is brought into the piece's data area.
  const int32_t length = std::clamp<int32_t>(readField<int32_t>(&chunk, 4), 0, kMaxData);
  const uint8_t* data = chunk.bytes + 8;
  const bool first = (flags & jix::ipc::kChunkFirst) != 0;
  const bool last = (flags & jix::ipc::kChunkLast) != 0;
  auto relog = [](const uint8_t* bytes, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(bytes) + 4, size - 4);
    text.resize(std::strlen(text.c_str()));
    relogHostLine(readField<int32_t>(bytes, 0), text.c_str());
  };
  if (first && !last) {
    logBuffer_.assign(data, data + length);
  } else if (first && last) {
    if (length > 3) relog(data, static_cast<std::size_t>(length));
    logBuffer_.clear();
  } else {
    // A peer that never sends a last piece grows the line no further than a line's bound.
    const std::size_t room = jix::ipc::kMaxLogLineBytes - std::min(jix::ipc::kMaxLogLineBytes, logBuffer_.size());
    logBuffer_.insert(logBuffer_.end(), data, data + std::min(room, static_cast<std::size_t>(length)));
    if (last) {
      logBuffer_.push_back(0);
      if (logBuffer_.size() > 4) relog(logBuffer_.data(), logBuffer_.size());
      logBuffer_.clear();
    }
  }
}
