// Frames of a 1920x1080 Xvfb screen from the real jixhost to its parent: the parent starts the host
// as the capture road does, shares the primary display at a rate above what can be delivered and
// counts the frames that reach it through the frame channel (captured through GDI, turned into
// I420 and copied by the host). Beside it, in the same run and on the same screen, a bare
// XShmGetImage loop of the whole screen on its own connection (the server's limit). Both rates and
// the ratio host / XShm are printed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include "qev/bench/xshm.h"
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ipc/channel.h"
#include "jix/ipc/frames_channel.h"
#include "jix/ipc/log_chunk.h"
#include "jix/ipc/records.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/xfixture.h"
#include "win32/x11.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
constexpr int kW = 1920, kH = 1080;
constexpr int kRequestedFps = 1000;  // a 1 ms timer: the pipeline is the limit, not the rate

std::string programFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string p(buf);
  return p.substr(0, p.rfind('/'));
}

using qev::bench::Seconds;

// The limit: a bare XShmGetImage of the same area.
struct BareShm : qev::bench::BareShm {
  explicit BareShm(const std::string& name) : qev::bench::BareShm(name, kW, kH) {}
};

// The parent's side of the host channels: answers heart beats, drains the log, counts frames.
class HostParent {
 public:
  ~HostParent() {
    events_.stop();
    logs_.stop();
    frames_.close();
    if (host_ > 0) {
      kill(host_, SIGKILL);
      waitpid(host_, nullptr, 0);
    }
  }
  bool start() {
    const std::string self = std::to_string(getpid());
    const std::string mid = "7";
    const std::string id = jix::ipc::makeIpcId(true, self, mid);
    cmd_ = std::make_shared<ipc::CommandChannel>(1);
    evt_ = std::make_shared<ipc::EventChannel>(0);
    log_ = std::make_shared<ipc::LogChannel>(0);
    if (!cmd_->open(id + "_CMD") || !evt_->open(id + "_EVENT") || !log_->open(id + "_LOG") ||
        !frames_.openReading(id + "_FRAME"))
      return false;
    events_.start<jix::ipc::Event, jix::ipc::kEventSlots>(evt_, [this](ipc::EventChannel::Packet& p) {
      if (p.payload.type == jix::ipc::kEvtHeartBeat) send(jix::ipc::kCmdHeartBeat);
      if (p.payload.type == jix::ipc::kEvtOnInitConfirm) confirmed = true;
      if (p.payload.type == jix::ipc::kEvtCaptureStateChanged) started = true;
    });
    logs_.start<jix::ipc::Chunk<512>, jix::ipc::kLogSlots>(log_, [](ipc::LogChannel::Packet&) {});
    frames_.startReading([this](const jix::ipc::FrameBase& f, const uint8_t* pixels) {
      if (f.size == 0 || f.width != kW || f.height != kH) return;
      sink_ += pixels[f.size - 1];  // the reader touches the frame
      ++frames;
    });
    std::vector<std::string> args = {programFolder() + "/jixhost", "PID=" + self, "MID=" + mid, "DPI=0", "LOG=1"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&host_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    send(jix::ipc::kCmdInitClient, [](jix::ipc::Command& c) {
      for (int i = 0; i < 4; ++i) jix::ipc::writeField<uint16_t>(&c, 8 + 2 * i, jix::ipc::kProtocolVersion[i]);
      jix::ipc::writeField<int32_t>(&c, 16, getpid());
    });
    return waitUntil([this] { return confirmed.load(); });
  }
  bool share(int32_t displayId) {
    jix::ipc::StartRecord r;
    r.shareType = 1;
    r.displayId = displayId;
    r.fps = kRequestedFps;
    r.maxWidth = kW;
    r.maxHeight = kH;
    r.systemDpi = 96;
    send(jix::ipc::kCmdStartShare, [&](jix::ipc::Command& c) { jix::ipc::writeStartRecord(r, c); });
    return waitUntil([this] { return started.load() && frames.load() > 0; });
  }
  void end() {
    send(jix::ipc::kCmdStopShare);
    send(jix::ipc::kCmdFiniClient);
    send(jix::ipc::kCmdTerminate);
    for (int i = 0; i < 200 && host_ > 0; ++i) {
      if (waitpid(host_, nullptr, WNOHANG) == host_) host_ = -1;
      else std::this_thread::sleep_for(50ms);
    }
  }
  std::atomic<int64_t> frames{0};
  std::atomic<bool> confirmed{false}, started{false};

 private:
  bool send(int type, const std::function<void(jix::ipc::Command&)>& args = {}) {
    return cmd_->wait_for([&](ipc::CommandChannel::Packet& p) {
      std::memset(&p, 0, sizeof(p));
      p.payload.type = type;
      if (args) args(p.payload);
    }, false, 1000);
  }
  // Bounds a hang; not a speed (a sanitizer-built host on a loaded machine takes a while to start).
  static bool waitUntil(const std::function<bool()>& done) {
    for (auto end = Clock::now() + 60s; Clock::now() < end; std::this_thread::sleep_for(5ms))
      if (done()) return true;
    return false;
  }
  std::shared_ptr<ipc::CommandChannel> cmd_;
  std::shared_ptr<ipc::EventChannel> evt_;
  std::shared_ptr<ipc::LogChannel> log_;
  jix::ipc::CFramesIpcChannel<0> frames_;
  ipc::ChannelReader events_, logs_;
  pid_t host_ = -1;
  std::atomic<uint64_t> sink_{0};
};

void BM_HostFramesToParent(benchmark::State& state) {
  const double window = static_cast<double>(state.range(0)) / 1000.0;
  qev::testsupport::Xvfb xvfb;
  if (!xvfb.start(kW, kH)) {
    state.SkipWithError(("no Xvfb: " + xvfb.why()).c_str());
    return;
  }
  // Something on the screen besides the black root.
  qev::testsupport::XFixture fixture;
  if (!fixture.start(programFolder() + "/qev_xfixture", xvfb.display(),
                     {"name=grad,rect=0,0,1920,1080,gradient=1"})) {
    state.SkipWithError(fixture.why().c_str());
    return;
  }
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  if (!qev::win32::x11::useDisplay(xvfb.display())) {
    state.SkipWithError("the display does not open");
    return;
  }
  const auto displayId =
      static_cast<int32_t>(reinterpret_cast<intptr_t>(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)));
  BareShm bare(xvfb.display());
  if (!bare.ok) {
    state.SkipWithError("no XShm");
    qev::win32::x11::closeDisplay();
    return;
  }
  double hostFps = 0, shmFps = 0;
  for (auto _ : state) {
    {
      HostParent parent;
      if (!parent.start() || !parent.share(displayId)) {
        state.SkipWithError("jixhost did not share the screen");
        break;
      }
      std::this_thread::sleep_for(500ms);  // past the start-up
      const int64_t before = parent.frames.load();
      const auto t0 = Clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(window));
      const int64_t got = parent.frames.load() - before;
      hostFps = static_cast<double>(got) / Seconds(t0, Clock::now());
      parent.end();
    }
    int64_t grabs = 0;
    const auto t0 = Clock::now();
    while (Seconds(t0, Clock::now()) < window) {
      if (!bare.grab()) {
        state.SkipWithError("XShmGetImage failed");
        break;
      }
      benchmark::DoNotOptimize(bare.img->data);
      ++grabs;
    }
    shmFps = static_cast<double>(grabs) / Seconds(t0, Clock::now());
  }
  qev::win32::x11::closeDisplay();
  state.counters["requested_fps"] = kRequestedFps;
  state.counters["host_to_parent_fps"] = hostFps;
  state.counters["xshm_fps"] = shmFps;
  state.counters["host_over_xshm"] = shmFps > 0 ? hostFps / shmFps : 0;
}
BENCHMARK(BM_HostFramesToParent)->Arg(1000)->Name("HostFrames1080p/small")->Iterations(qev::bench::Rounds(1))->UseRealTime();
BENCHMARK(BM_HostFramesToParent)->Arg(10000)->Name("HostFrames1080p/full")->Iterations(qev::bench::Rounds(1))->UseRealTime();

}  // namespace

QEV_BENCHMARK_MAIN()
