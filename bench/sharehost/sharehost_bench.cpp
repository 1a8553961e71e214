// Frames of 1920x1080 BGRA through the frame channel between two processes, beside a plain
// memcpy of the same bytes in one process (the physical limit); a command round trip through the
// real jixhost (DetectCompitability -> CompatibilityResult), beside a bare event ping-pong
// between two processes. Each pair prints its ratio.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ipc/channel.h"
#include "jix/ipc/frames_channel.h"
#include "jix/ipc/records.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFrameBytes = 1920u * 1080u * 4u;

std::string self() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  buf[n > 0 ? n : 0] = 0;
  return buf;
}

pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  return pid;
}

std::string uniqueName(const char* what) {
  static int n = 0;
  return std::string("jixbench_") + what + "_" + std::to_string(getpid()) + "_" + std::to_string(++n);
}

// Child: reads frames until a frame of type 99, then answers on the ack channel.
int frameReader(const std::string& name) {
  using Channel = jix::ipc::CFramesIpcChannel<0>::Channel;
  Channel frames(0);
  ipc::EventChannel ack(1);
  if (!frames.open(name + "_FRAME") || !ack.open(name + "_ACK")) return 3;
  for (;;) {
    bool end = false;
    uint64_t sum = 0;
    if (!frames.get([&](Channel::Packet& p) {
          end = p.payload.base.type == 99;
          sum += p.payload.data[p.payload.base.size - 1];  // the reader touches the frame
        }, 10000))
      return 4;
    benchmark::DoNotOptimize(sum);
    if (end) break;
  }
  return ack.wait_for([](ipc::EventChannel::Packet& p) { p.payload.type = 1; }, false, 10000) ? 0 : 5;
}

// Child: answers each ping with a pong.
int pongPeer(const std::string& name) {
  HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, (name + "_ping").c_str());
  HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, (name + "_pong").c_str());
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, (name + "_ready").c_str());
  SetEvent(ready);
  for (;;) {
    if (WaitForSingleObject(ping, 10000) != WAIT_OBJECT_0) return 0;
    SetEvent(pong);
  }
}

double g_channelBytesPerSec = 0, g_memcpyBytesPerSec = 0;
double g_commandRoundTripUs = 0, g_pingPongUs = 0;

void BM_FrameChannel(benchmark::State& state) {
  const std::string name = uniqueName("frames");
  jix::ipc::CFramesIpcChannel<0>::Channel frames(1);
  ipc::EventChannel ack(0);
  if (!frames.open(name + "_FRAME") || !ack.open(name + "_ACK")) {
    state.SkipWithError("cannot open the channels");
    return;
  }
  const pid_t reader = spawn({self(), "--jix-frame-reader", name});
  std::vector<uint8_t> src(kFrameBytes, 0x5A);
  int64_t n = 0;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    (void)frames.wait_for([&](auto& p) {
      p.payload.base.type = 8;
      p.payload.base.size = kFrameBytes;
      jix::ipc::copyFrameData(p.payload.data, src.data(), kFrameBytes);  // as the host copies
    }, false, -1);
    ++n;
  }
  (void)frames.wait_for([](auto& p) {
    p.payload.base.type = 99;
    p.payload.base.size = 1;
  }, false, -1);
  const bool acked = ack.get({}, 30000);
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  int status = 0;
  waitpid(reader, &status, 0);
  if (!acked) state.SkipWithError("the reader did not finish");
  g_channelBytesPerSec = n * double(kFrameBytes) / secs;
  state.SetBytesProcessed(n * int64_t(kFrameBytes));
  state.counters["fps"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameChannel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<uint8_t> src(kFrameBytes, 0x5A), dst(kFrameBytes);
  int64_t n = 0;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kFrameBytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    ++n;
  }
  g_memcpyBytesPerSec = n * double(kFrameBytes) / std::chrono::duration<double>(Clock::now() - t0).count();
  state.SetBytesProcessed(n * int64_t(kFrameBytes));
  state.counters["fps"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CommandRoundTrip(benchmark::State& state) {
  const std::string mid = std::to_string(getpid() % 100000) + "9";
  const std::string pid = std::to_string(getpid());
  const std::string id = jix::ipc::makeIpcId(false, pid, mid);
  ipc::CommandChannel cmd(1);
  ipc::EventChannel evt(0);
  if (!cmd.open(id + "_CMD") || !evt.open(id + "_EVENT")) {
    state.SkipWithError("cannot open the channels");
    return;
  }
  const std::string dir = self().substr(0, self().rfind('/'));
  const pid_t host = spawn({dir + "/jixhost", "PID=" + pid, "MID=" + mid, "NCAP=1"});
  auto send = [&](int type, int32_t arg) {
    return cmd.wait_for([&](ipc::CommandChannel::Packet& p) {
      p.payload.type = type;
      jix::ipc::writeField<int32_t>(&p.payload, 16, arg);
    }, false, 1000);
  };
  auto waitType = [&](int type) {
    for (;;) {
      int got = -1;
      if (!evt.get([&](ipc::EventChannel::Packet& p) { got = p.payload.type; }, 10000)) return false;
      if (got == type) return true;
    }
  };
  send(jix::ipc::kCmdInitClient, getpid());
  if (!waitType(jix::ipc::kEvtOnInitConfirm)) {
    state.SkipWithError("no answer from jixhost");
    kill(host, SIGKILL);
    waitpid(host, nullptr, 0);
    return;
  }
  int64_t n = 0;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    send(jix::ipc::kCmdDetectCompitability, 0);
    waitType(jix::ipc::kEvtCompatibilityResult);
    ++n;
  }
  g_commandRoundTripUs = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / double(n);
  send(jix::ipc::kCmdTerminate, 0);
  waitpid(host, nullptr, 0);
}
BENCHMARK(BM_CommandRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_EventPingPong(benchmark::State& state) {
  const std::string name = uniqueName("pingpong");
  HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, (name + "_ping").c_str());
  HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, (name + "_pong").c_str());
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, (name + "_ready").c_str());
  const pid_t peer = spawn({self(), "--jix-pong", name});
  if (WaitForSingleObject(ready, 10000) != WAIT_OBJECT_0) state.SkipWithError("no peer");
  int64_t n = 0;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    SetEvent(ping);
    WaitForSingleObject(pong, 10000);
    ++n;
  }
  g_pingPongUs = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / double(n);
  kill(peer, SIGKILL);
  waitpid(peer, nullptr, 0);
  CloseHandle(ping);
  CloseHandle(pong);
  CloseHandle(ready);
}
BENCHMARK(BM_EventPingPong)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--jix-frame-reader") == 0) return frameReader(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--jix-pong") == 0) return pongPeer(argv[2]);
  qev::bench::Initialize(&argc, argv);
  qev::bench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int rc = qev::bench::Finish(reporter);
  if (g_memcpyBytesPerSec > 0 && g_channelBytesPerSec > 0)
    qev::bench::Ratio("frame channel: %.2f GB/s, %.1f frames/s; memcpy: %.2f GB/s; ratio %.2f (aim >= 0.6)\n",
                g_channelBytesPerSec / 1e9, g_channelBytesPerSec / kFrameBytes,
                g_memcpyBytesPerSec / 1e9, g_channelBytesPerSec / g_memcpyBytesPerSec);
  if (g_commandRoundTripUs > 0 && g_pingPongUs > 0)
    qev::bench::Ratio("command round trip: %.1f us; event ping-pong: %.1f us; ratio %.2f\n",
                g_commandRoundTripUs, g_pingPongUs, g_commandRoundTripUs / g_pingPongUs);
  return rc;
}
