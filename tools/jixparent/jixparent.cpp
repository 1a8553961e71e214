// The suite's main job as far as it exists: start the capture host as its parent would, shake
// hands, answer its heart beats, give it a few commands and a short share, collect what comes
// back, stop it and check how it ended.
//
//   jixparent [--seconds N]     N seconds of sharing (default 3)
#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/channel.h"
#include "jix/ipc/frames_channel.h"
#include "jix/ipc/log_chunk.h"
#include "jix/ipc/records.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using jix::ipc::readField;
using jix::ipc::writeField;

const char* eventName(int type) {
  static const char* const kNames[] = {"OnInitConfirm", "HeartBeat", "IpcHostDied", "HostLog",
                                       "OnError", "CaptureStateChanged", "CaptureDisplayChanged",
                                       "CaptureRectsChanged", "CapturePositionChanged", "(reserved)",
                                       "CaptureEvent", "CompatibilityResult", "CaptureModeChanged",
                                       "D3D11CompatibilityResult"};
  return type >= 0 && type <= 13 ? kNames[type] : "(unknown)";
}

std::string programFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string p(buf);
  return p.substr(0, p.rfind('/'));
}

class Parent {
 public:
  bool open(const std::string& id) {
    cmd_ = std::make_shared<ipc::CommandChannel>(1);
    evt_ = std::make_shared<ipc::EventChannel>(0);
    log_ = std::make_shared<ipc::LogChannel>(0);
    if (!cmd_->open(id + "_CMD") || !evt_->open(id + "_EVENT") || !log_->open(id + "_LOG") ||
        !frames_.openReading(id + "_FRAME"))
      return false;
    eventReader_.start<jix::ipc::Event, jix::ipc::kEventSlots>(
        evt_, [this](ipc::EventChannel::Packet& p) { onEvent(p.payload); });
    logReader_.start<jix::ipc::Chunk<512>, jix::ipc::kLogSlots>(
        log_, [this](ipc::LogChannel::Packet& p) {
          if (auto line = assembler_.feed(p.payload)) {
            ++logLines_;
            std::printf("[jixhost] %s\n", line->text.c_str());
          }
        });
    frames_.startReading([this](jix::ipc::FrameBase& f) {
      if (f.size == 0 || f.type < 1 || f.type > 10 || f.stride[0] <= 0) return;
      std::lock_guard<std::mutex> l(mutex_);
      ++frames_count_;
      frameBytes_ += f.size;
      lastFrame_ = f;
    });
    return true;
  }

  bool send(int type, const std::function<void(jix::ipc::Command&)>& args = {}) {
    return cmd_->wait_for([&](ipc::CommandChannel::Packet& p) {
      std::memset(&p, 0, sizeof(p));
      p.payload.type = type;
      if (args) args(p.payload);
    }, false, 1000);
  }

  bool waitFor(int type, std::chrono::milliseconds t) {
    std::unique_lock<std::mutex> l(mutex_);
    return cv_.wait_for(l, t, [&] { return counts_[type] > seen_[type]; }) && (++seen_[type], true);
  }

  void stopReading() {
    eventReader_.stop();
    logReader_.stop();
    frames_.close();
  }

  void summary(std::chrono::duration<double> shared) {
    std::lock_guard<std::mutex> l(mutex_);
    std::printf("summary: events:");
    for (auto& [type, n] : counts_) std::printf(" %s=%d", eventName(type), n);
    std::printf("\nsummary: log lines=%d, frames=%d (%.1f per second, %.1f MB)", logLines_.load(),
                frames_count_, frames_count_ / shared.count(), frameBytes_ / 1e6);
    if (frames_count_ > 0)
      std::printf(", last frame type=%d %dx%d size=%u", lastFrame_.type, lastFrame_.width,
                  lastFrame_.height, lastFrame_.size);
    std::printf("\n");
  }

  int frames() {
    std::lock_guard<std::mutex> l(mutex_);
    return frames_count_;
  }
  uint32_t confirmedPid = 0;

 private:
  void onEvent(const jix::ipc::Event& e) {
    if (e.type == jix::ipc::kEvtHeartBeat) send(jix::ipc::kCmdHeartBeat);
    if (e.type == jix::ipc::kEvtOnInitConfirm) confirmedPid = readField<uint32_t>(&e, 20);
    {
      std::lock_guard<std::mutex> l(mutex_);
      ++counts_[e.type];
    }
    cv_.notify_all();
  }

  std::shared_ptr<ipc::CommandChannel> cmd_;
  std::shared_ptr<ipc::EventChannel> evt_;
  std::shared_ptr<ipc::LogChannel> log_;
  jix::ipc::CFramesIpcChannel<0> frames_;
  ipc::ChannelReader eventReader_, logReader_;
  jix::ipc::LogChunkAssembler assembler_;
  std::atomic<int> logLines_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<int, int> counts_, seen_;
  int frames_count_ = 0;
  double frameBytes_ = 0;
  jix::ipc::FrameBase lastFrame_{};
};

int fail(const char* what) {
  std::printf("jixparent: FAILED: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 3;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  const std::string self = std::to_string(getpid());
  const std::string mid = "1";
  const std::string id = jix::ipc::makeIpcId(true, self, mid);
  Parent parent;
  if (!parent.open(id)) return fail("cannot open the host channels");
  std::printf("\n");  // creating opens print their error numbers

  std::vector<std::string> args = {programFolder() + "/jixhost", "PID=" + self, "MID=" + mid,
                                   "DPI=0", "LOG=1"};
  std::vector<char*> argvHost;
  for (auto& a : args) argvHost.push_back(a.data());
  argvHost.push_back(nullptr);
  pid_t host = -1;
  if (posix_spawn(&host, argvHost[0], nullptr, nullptr, argvHost.data(), environ) != 0)
    return fail("cannot start jixhost");
  std::printf("jixparent: started %s PID=%s MID=%s DPI=0 LOG=1 as process %d\n", args[0].c_str(),
              self.c_str(), mid.c_str(), host);

  auto kill9 = [&] { kill(host, SIGKILL); waitpid(host, nullptr, 0); };
  parent.send(jix::ipc::kCmdInitClient, [](jix::ipc::Command& c) {
    for (int i = 0; i < 4; ++i) writeField<uint16_t>(&c, 8 + 2 * i, jix::ipc::kProtocolVersion[i]);
    writeField<int32_t>(&c, 16, getpid());
  });
  if (!parent.waitFor(jix::ipc::kEvtOnInitConfirm, 10s)) { kill9(); return fail("no OnInitConfirm"); }
  // The answer must come from the process we started.
  if (parent.confirmedPid != static_cast<uint32_t>(host)) { kill9(); return fail("OnInitConfirm from another process"); }
  std::printf("jixparent: host %u confirmed protocol 1.1.0.8\n", parent.confirmedPid);

  parent.send(jix::ipc::kCmdSetTraceLevel, [](auto& c) { writeField<int32_t>(&c, 8, 3); });
  parent.send(jix::ipc::kCmdDetectCompitability);
  parent.send(jix::ipc::kCmdD3D11CompitabilityCheck);
  if (!parent.waitFor(jix::ipc::kEvtCompatibilityResult, 10s) ||
      !parent.waitFor(jix::ipc::kEvtD3D11CompatibilityResult, 10s)) {
    kill9();
    return fail("compatibility checks not answered");
  }

  jix::ipc::StartRecord start;
  start.shareType = 1;
  start.fps = 15;
  start.maxWidth = 1280;
  start.maxHeight = 720;
  start.systemDpi = 96;
  start.sourceWidth = 1280;
  start.sourceHeight = 720;
  const auto shareStart = std::chrono::steady_clock::now();
  parent.send(jix::ipc::kCmdStartShare, [&](auto& c) { jix::ipc::writeStartRecord(start, c); });
  if (!parent.waitFor(jix::ipc::kEvtCaptureStateChanged, 10s)) { kill9(); return fail("share did not start"); }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  parent.send(jix::ipc::kCmdForceKeyFrame);
  parent.send(jix::ipc::kCmdStopShare);
  const auto shared = std::chrono::steady_clock::now() - shareStart;
  parent.send(jix::ipc::kCmdFiniClient);
  parent.send(jix::ipc::kCmdTerminate);

  int status = 0;
  bool exited = false;
  for (int i = 0; i < 200 && !exited; ++i) {
    exited = waitpid(host, &status, WNOHANG) == host;
    if (!exited) std::this_thread::sleep_for(50ms);
  }
  if (!exited) { kill9(); return fail("host did not end after Terminate"); }
  parent.stopReading();
  parent.summary(shared);
  const int code = WIFEXITED(status) ? static_cast<int8_t>(WEXITSTATUS(status)) : -1000;
  std::printf("jixparent: host exit code %d\n", code);
  if (code != 0) return fail("host exit code");
  if (parent.frames() == 0) return fail("no frames");
  std::printf("jixparent: OK\n");
  return 0;
}
