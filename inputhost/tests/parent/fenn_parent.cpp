#include "fenn_parent.h"

#include <signal.h>
#include <unistd.h>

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

pid_t spawnProgram(std::vector<std::string> args, const std::string& display,
                   const std::function<void(std::vector<std::string>&)>& adjust) {
  return jix::testing::spawnProgram(std::move(args), [&](std::vector<std::string>& a) {
    if (adjust) adjust(a);
    if (display.empty()) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", display.c_str(), 1);
    }
  });
}

FennParent::FennParent(Options o) : opt_(std::move(o)) {
  static std::atomic<int> n{0};
  mid_ = std::to_string(getpid() % 100000) + std::to_string(++n);
  if (opt_.pidToken.empty()) opt_.pidToken = std::to_string(getpid());
  id_ = "fenn_host_" + opt_.pidToken + "_" + mid_;
  cmd_ = std::make_shared<ipc::CommandChannel>(1);
  evt_ = std::make_shared<ipc::EventChannel>(0);
  if (!cmd_->open(id_ + "_CMD")) cmd_.reset();
  if (!evt_->open(id_ + "_EVENT")) evt_.reset();
  if (evt_ && opt_.readEvents)
    eventReader_.start<ipc::Event, ipc::kEventSlots>(evt_, [this](ipc::EventChannel::Packet& p) {
      events_.push({std::string(p.name, strnlen(p.name, sizeof(p.name))), p.payload});
    });
  if (opt_.log) {
    log_ = std::make_shared<ipc::LogChannel>(0);
    if (!log_->open(id_ + "_LOG")) log_.reset();
    if (log_ && opt_.readLog)
      logReader_.start<ipc::Chunk<512>, ipc::kLogSlots>(log_, [this](ipc::LogChannel::Packet& p) {
        chunks_.push({p.payload.bytes[0], readField<int32_t>(&p.payload, 4), p.payload});
      });
  }
}

FennParent::~FennParent() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitExit(10s);
  }
  eventReader_.stop();
  logReader_.stop();
}

void FennParent::spawn(const std::vector<std::string>& extra) {
  std::vector<std::string> args = {std::string(QEV_BIN_DIR) + "/OrvoFenn", "PID=" + opt_.pidToken, "MID=" + mid_};
  if (opt_.log) args.push_back("LOG=1");
  args.insert(args.end(), extra.begin(), extra.end());
  const int padTo = opt_.padTo;
  pid_ = spawnProgram(args, opt_.display, [padTo](std::vector<std::string>& a) {
    if (padTo <= 0) return;
    const std::string pid = std::to_string(getpid());  // the host's main thread has its pid as id
    std::string line;
    for (std::size_t i = 1; i < a.size(); ++i) line += (i > 1 ? " " : "") + a[i];
    const std::string fixed = "[" + pid + ":" + pid + "] [fenn] _tWinMain, lpCmdLine=[" + line + " PAD=" +
                              "], old_dpi=" + std::to_string(jix::platformDpiAwareness());
    a.push_back("PAD=" + std::string(static_cast<std::size_t>(padTo) - fixed.size(), 'x'));
  });
}

bool FennParent::send(int32_t type, const std::function<void(ipc::Command&)>& args) {
  if (!cmd_) return false;
  return cmd_->wait_for(
      [&](ipc::CommandChannel::Packet& p) {
        std::memset(&p, 0, sizeof(p));
        p.payload.type = type;
        if (args) args(p.payload);
      },
      false, 1000);
}

bool FennParent::initClient(int32_t pid) {
  return send(ipc::kCmdInitClient, [pid](ipc::Command& c) { writeField<int32_t>(&c, ipc::kInitClientPidOffset, pid); });
}

bool FennParent::mouse(int32_t action, int32_t button, float x, float y, float wheelX, float wheelY) {
  return send(ipc::kCmdMouse, [&](ipc::Command& c) {
    writeField<int32_t>(&c, 4, action);
    writeField<int32_t>(&c, 8, button);
    writeField<float>(&c, 12, x);
    writeField<float>(&c, 16, y);
    writeField<float>(&c, 20, wheelX);
    writeField<float>(&c, 24, wheelY);
  });
}

bool FennParent::key(int32_t kind, int32_t vk, int32_t modifiers) {
  return send(ipc::kCmdKeyboard, [&](ipc::Command& c) {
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
