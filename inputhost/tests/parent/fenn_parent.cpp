#include "fenn_parent.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "jix/host_helpers.h"
#include "jix/ipc/log_chunk.h"
#include "jix/ipc/records.h"

namespace fenn::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using jix::ipc::readField;
using jix::ipc::writeField;

namespace {

// The child's part: argument and environment arrays made by the parent; `pad`, when set, is an
// argument whose text is cut to `padBase` less twice the digits of the child's pid.
pid_t spawnPrepared(std::vector<char*>& argv, std::vector<char*>& envp, char* pad, int padBase) {
  if (!pad) return jix::testing::spawnQuiet(argv.data(), envp.data());
  const pid_t pid = fork();
  if (pid == 0) {
    int digits = 0;
    for (pid_t p = getpid(); p > 0; p /= 10) ++digits;
    const int cut = padBase - 2 * digits;  // within the x's after "PAD="
    if (cut >= 4 && cut <= padBase) pad[cut] = '\0';
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

std::vector<std::string> environmentWith(const std::string& display, const std::vector<std::string>& env) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) out.emplace_back(*e);
  if (!display.empty()) out.push_back("DISPLAY=" + display);
  out.insert(out.end(), env.begin(), env.end());
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  for (auto& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

pid_t spawnProgram(const std::vector<std::string>& args, const std::string& display,
                   const std::vector<std::string>& env) {
  std::vector<std::string> a = args, e = environmentWith(display, env);
  auto argv = pointers(a), envp = pointers(e);
  return spawnPrepared(argv, envp, nullptr, 0);
}

FennParent::FennParent(Options o) : opt_(std::move(o)) {
  static std::atomic<int> n{0};
  mid_ = std::to_string(getpid() % 100000) + std::to_string(++n);
  if (opt_.pidToken.empty()) opt_.pidToken = std::to_string(getpid());
  id_ = "fenn_host_" + opt_.pidToken + "_" + mid_;
  cmd_ = std::make_shared<ipc::InputCommandChannel>(1);
  evt_ = std::make_shared<ipc::InputEventChannel>(0);
  if (!cmd_->open(id_ + "_CMD")) cmd_.reset();
  if (!evt_->open(id_ + "_EVENT")) evt_.reset();
  if (evt_ && opt_.readEvents)
    eventReader_.start<ipc::Event, ipc::kInputEventSlots>(evt_, [this](ipc::InputEventChannel::Packet& p) {
      events_.push({std::string(p.name, strnlen(p.name, sizeof(p.name))), p.payload});
    });
  if (opt_.log) {
    log_ = std::make_shared<ipc::InputLogChannel>(0);
    if (!log_->open(id_ + "_LOG")) log_.reset();
    if (log_ && opt_.readLog)
      logReader_.start<ipc::Chunk<512>, ipc::kInputLogSlots>(log_, [this](ipc::InputLogChannel::Packet& p) {
        chunks_.push({p.payload.bytes[0], readField<int32_t>(&p.payload, 4), p.payload});
      });
  }
}

FennParent::~FennParent() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    static_cast<void>(waitExit(10s));  // only reaps: nothing outlives SIGKILL
  }
  eventReader_.stop();
  logReader_.stop();
}

void FennParent::spawn(const std::vector<std::string>& extra) {
  std::vector<std::string> args = {std::string(QEV_BIN_DIR) + "/OrvoFenn", "PID=" + opt_.pidToken, "MID=" + mid_};
  if (opt_.log) args.push_back("LOG=1");
  args.insert(args.end(), extra.begin(), extra.end());
  int padBase = 0;
  if (opt_.padTo > 0) {
    // The line without the two copies of the host's pid (its main thread has its pid as id),
    // which only the child knows: it cuts the padding to fit.
    std::string line;
    for (std::size_t i = 1; i < args.size(); ++i) line += (i > 1 ? " " : "") + args[i];
    const std::string fixed = "[:] [fenn] _tWinMain, lpCmdLine=[" + line + " PAD=" + "], old_dpi=" +
                              std::to_string(jix::platformDpiAwareness());
    padBase = static_cast<int>(std::strlen("PAD=")) + opt_.padTo - static_cast<int>(fixed.size());
    args.push_back("PAD=" + std::string(static_cast<std::size_t>(std::max(padBase, 0)), 'x'));
  }
  std::vector<std::string> env = environmentWith(opt_.display, opt_.env);
  auto argv = pointers(args), envp = pointers(env);
  pid_ = spawnPrepared(argv, envp, opt_.padTo > 0 ? args.back().data() : nullptr, padBase);
}

bool FennParent::send(int32_t type, const std::function<void(ipc::Command&)>& args) {
  if (!cmd_) return false;
  return cmd_->wait_for(
      [&](ipc::InputCommandChannel::Packet& p) {
        std::memset(&p, 0, sizeof(p));
        p.payload.type = type;
        if (args) args(p.payload);
      },
      false, 1000);
}

bool FennParent::initClient(int32_t pid) {
  return send(ipc::kInputCmdInitClient, [pid](ipc::Command& c) { writeField<int32_t>(&c, ipc::kInitClientPidOffset, pid); });
}

bool FennParent::mouse(int32_t action, int32_t button, float x, float y, float wheelX, float wheelY) {
  return send(ipc::kInputCmdMouse, [&](ipc::Command& c) {
    writeField<int32_t>(&c, 4, action);
    writeField<int32_t>(&c, 8, button);
    writeField<float>(&c, 12, x);
    writeField<float>(&c, 16, y);
    writeField<float>(&c, 20, wheelX);
    writeField<float>(&c, 24, wheelY);
  });
}

bool FennParent::key(int32_t kind, int32_t vk, int32_t modifiers) {
  return send(ipc::kInputCmdKeyboard, [&](ipc::Command& c) {
    writeField<int32_t>(&c, 4, kind);
    writeField<int32_t>(&c, 8, vk);
    writeField<int32_t>(&c, 12, modifiers);
  });
}

std::optional<ReceivedEvent> FennParent::nextEvent(std::chrono::milliseconds t) { return events_.pop(t); }

std::optional<ReceivedEvent> FennParent::waitEvent(int32_t type, std::chrono::milliseconds t) {
  const auto end = Clock::now() + t;
  while (Clock::now() < end) {
    auto e = events_.pop(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
    if (e && e->event.type == type) return e;
  }
  return std::nullopt;
}

std::optional<RawChunk> FennParent::nextChunk(std::chrono::milliseconds t) { return chunks_.pop(t); }

std::optional<std::string> FennParent::waitLogLine(const std::string& part, std::chrono::milliseconds t) {
  const auto end = Clock::now() + t;
  jix::ipc::LogChunkAssembler assembler;
  while (Clock::now() < end) {
    auto c = chunks_.pop(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
    if (!c) break;
    auto line = assembler.feed(c->chunk);
    if (line && line->text.find(part) != std::string::npos) return line->text;
  }
  return std::nullopt;
}

std::optional<int> FennParent::waitExit(std::chrono::milliseconds t) { return jix::testing::waitExit(pid_, t); }

}  // namespace fenn::testing
