// Frames of 1920x1080 from a capture host whose magnifier kind is scripted, through the frame
// channel, the capturer's onFrame, its pool and doCapture, in frames per second beside the bare
// frame channel carrying frames of the same size (I420, as the host sends them) from a child
// process to this one. The same from the real jixhost whose magnifier captures a 1920x1080 Xvfb
// screen in mode 0 (the image-scaling callback), beside the same bare frame channel. A host start
// (IpcHostAgent::start to OnInitConfirm) beside spawning and reaping /bin/true. Each pair prints
// its ratio.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "jix/capture_options.h"
#include "jix/ipc/frames_channel.h"
#include "jix/ipc/host_agent.h"
#include "jix/ipc/screen_share_client.h"
#include "jix/monitor_manager.h"
#include "jix/screen_capturer_ipc.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/xfixture.h"
#include "voz/trace.h"
#include "win32/x11.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr uint32_t kI420Bytes = 1920u * 1080u * 3u / 2u;

fs::path self() { return fs::read_symlink("/proc/self/exe"); }

// Child: writes I420 frames of 1920x1080 into the channel until the parent closes it.
int frameWriter(const std::string& name) {
  jix::ipc::CFramesIpcChannel<0> writer;
  if (!writer.open(name)) return 3;
  std::vector<uint8_t> picture(kI420Bytes, 0x5A);
  while (writer.channel()->wait_for(
      [&](auto& p) {
        p.payload.base.type = 8;
        p.payload.base.size = kI420Bytes;
        std::memcpy(p.payload.data, picture.data(), kI420Bytes);
      },
      false, 3000)) {
  }
  return 0;
}

double g_capturerFps = 0, g_magnifierFps = 0, g_channelFps = 0, g_hostStartMs = 0, g_trueMs = 0;

// Frames from the pair of hosts started from aDir through a kind-3 capturer of the primary
// monitor, as fast as the host delivers them; the rate, or 0 with the state skipped.
double framesThroughCapturer(benchmark::State& state, const fs::path& aDir, const char* aWho) {
  setShareHostDirForTest(aDir.wstring());
  ScreenShareClient client;
  if (!client.start(false)) {
    state.SkipWithError((std::string(aWho) + " did not start").c_str());
    setShareHostDirForTest(L"");
    return 0;
  }
  auto ctx = std::make_shared<jix::ScreenContext>();
  ctx->windowManager->shareType.store(jix::kShareScreen);
  ctx->windowManager->capturerKind.store(jix::kCapturerMagnifier);
  jix::MonitorManager::instance().forceUpdate = true;
  jix::MonitorManager::instance().update();
  ctx->windowManager->sharedDisplayId.store(jix::MonitorManager::instance().getPrimaryMonitor().displayId);
  ctx->captureFps = 1000;  // the host captures as fast as it can
  ctx->maxWidth = 1920;
  ctx->maxHeight = 1080;
  double fps = 0;
  {
    jix::ScreenCapturerIpc capturer(ctx, client);
    jix::ScreenFrame frame;
    // Up to the first frame.
    const auto limit = Clock::now() + std::chrono::seconds(30);
    int first = -1;
    while ((first = capturer.capture(frame)) != 0 && Clock::now() < limit) std::this_thread::yield();
    if (first != 0) {
      state.SkipWithError((std::string("no frame from ") + aWho + ": " + std::to_string(first) + " " +
                           capturer.getFailureReason()).c_str());
    } else if (frame.width() != 1920 || frame.height() != 1080) {
      state.SkipWithError((std::string(aWho) + " sent " + std::to_string(frame.width()) + "x" +
                           std::to_string(frame.height())).c_str());
    } else {
      int64_t n = 0;
      const auto t0 = Clock::now();
      for (auto _ : state) {
        while (capturer.capture(frame) != 0 && Clock::now() < limit + std::chrono::seconds(30))
          std::this_thread::yield();
        benchmark::DoNotOptimize(frame.pixels());
        ++n;
      }
      fps = double(n) / std::chrono::duration<double>(Clock::now() - t0).count();
      state.counters["fps"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
    }
    capturer.stop();
  }
  client.stop();
  setShareHostDirForTest(L"");
  return fps;
}

void BM_FramesThroughCapturer(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("jixbench_hosts_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::remove(dir / "jixhost");
  fs::create_symlink(self().parent_path() / "jix_scripted_host", dir / "jixhost");
  setenv("JIX_SCRIPTED_SIZE", "1920x1080", 1);
  g_capturerFps = framesThroughCapturer(state, dir, "the scripted hosts");
  fs::remove_all(dir);
}
BENCHMARK(BM_FramesThroughCapturer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(qev::bench::MinTime(2.0));

// The real jixhost on a private 1920x1080 screen with fixture windows; the magnifier captures
// inside the host, which with one monitor is mode 0.
void BM_FramesFromMagnifierHost(benchmark::State& state) {
  qev::testsupport::Xvfb xvfb;
  if (!xvfb.start(1920, 1080)) {
    state.SkipWithError(("no Xvfb: " + xvfb.why()).c_str());
    return;
  }
  qev::testsupport::XFixture fixture;
  if (!fixture.start((self().parent_path() / "qev_xfixture").string(), xvfb.display(),
                     {"name=desk,rect=0,0,1920,1080,gradient=1", "name=a,rect=100,100,400,300,color=ff0000",
                      "name=b,rect=700,300,400,300,color=00ff00"})) {
    state.SkipWithError(("fixture: " + fixture.why()).c_str());
    return;
  }
  // The hosts inherit the display; ours names the same monitors, so the display ids agree.
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  if (!qev::win32::x11::useDisplay(xvfb.display())) {
    state.SkipWithError("the display does not open");
    unsetenv("DISPLAY");
    return;
  }
  auto& o = jix::GlobalCaptureOptions::instance();
  o.isCaptureHost = false;
  o.magCaptureOnHost = true;
  o.magPreferredMode = 0;
  g_magnifierFps = framesThroughCapturer(state, self().parent_path(), "jixhost");
  o.magCaptureOnHost = false;
  qev::win32::x11::closeDisplay();
  jix::MonitorManager::instance().forceUpdate = true;
  jix::MonitorManager::instance().update();
  unsetenv("DISPLAY");
  fixture.stop();
}
BENCHMARK(BM_FramesFromMagnifierHost)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(qev::bench::MinTime(2.0));

void BM_BareFrameChannel(benchmark::State& state) {
  const std::string name = "jixbench_capturer_frames_" + std::to_string(getpid());
  jix::ipc::CFramesIpcChannel<0> reader;
  if (!reader.openReading(name)) {
    state.SkipWithError("cannot open the channel");
    return;
  }
  std::mutex lock;
  std::condition_variable arrived;
  int64_t received = 0;
  reader.startReading([&](const jix::ipc::FrameBase& f, const uint8_t* pixels) {
    benchmark::DoNotOptimize(pixels[f.size - 1]);
    std::lock_guard hold(lock);
    ++received;
    arrived.notify_one();
  });
  const pid_t writer = qev::bench::Spawn({self().string(), "--frame-writer", name});
  {
    std::unique_lock hold(lock);
    arrived.wait_for(hold, std::chrono::seconds(30), [&] { return received > 0; });
  }
  int64_t n = 0;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    std::unique_lock hold(lock);
    const int64_t want = received + 1;
    arrived.wait_for(hold, std::chrono::seconds(30), [&] { return received >= want; });
    ++n;
  }
  g_channelFps = double(n) / std::chrono::duration<double>(Clock::now() - t0).count();
  state.counters["fps"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
  reader.close();
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
}
BENCHMARK(BM_BareFrameChannel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(qev::bench::MinTime(2.0));

// OnInitConfirm as the agent logs it.
std::mutex g_confirmLock;
std::condition_variable g_confirmed;
int g_confirmations = 0;
void watchTrace(int, const char* text) {
  if (std::strstr(text, "IpcHostAgent::onInitConfirm, ver=") == nullptr) return;
  std::lock_guard hold(g_confirmLock);
  ++g_confirmations;
  g_confirmed.notify_all();
}

void BM_HostStart(benchmark::State& state) {
  voz::setTraceFunction(&watchTrace);
  voz::setTraceLevel(3);
  IpcHostAgent agent;
  const std::wstring path = (self().parent_path() / "jixhost").wstring();
  int32_t mid = 100;
  int64_t n = 0;
  Clock::duration total{};
  for (auto _ : state) {
    int before;
    {
      std::lock_guard hold(g_confirmLock);
      before = g_confirmations;
    }
    const auto t0 = Clock::now();
    if (!agent.start(++mid, path, HostStartOptions{.log = false, .dpi = true, .capture = false, .hdx = false})) {
      state.SkipWithError("jixhost did not start");
      break;
    }
    // The agent's own reader answers nothing until an owner starts it: read events here.
    agent.eventReader().start<jix::ipc::Event, jix::ipc::kEventSlots>(
        agent.eventChannel(), [&](::ipc::EventChannel::Packet& p) { agent.routeEvent(p.payload, nullptr); });
    {
      std::unique_lock hold(g_confirmLock);
      g_confirmed.wait_for(hold, std::chrono::seconds(30), [&] { return g_confirmations > before; });
    }
    total += Clock::now() - t0;
    ++n;
    state.PauseTiming();
    agent.stop(false);
    state.ResumeTiming();
  }
  if (n > 0) g_hostStartMs = std::chrono::duration<double, std::milli>(total).count() / double(n);
  voz::setTraceFunction(nullptr);
}
BENCHMARK(BM_HostStart)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(qev::bench::MinTime(1.0));

void BM_SpawnTrue(benchmark::State& state) {
  int64_t n = 0;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    const pid_t p = qev::bench::Spawn({"/bin/true"});
    waitpid(p, nullptr, 0);
    ++n;
  }
  g_trueMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / double(n);
}
BENCHMARK(BM_SpawnTrue)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--frame-writer") == 0) return frameWriter(argv[2]);
  qev::bench::Initialize(&argc, argv);
  qev::bench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int rc = qev::bench::Finish(reporter);
  if (g_capturerFps > 0 && g_channelFps > 0)
    qev::bench::Ratio("1920x1080 through the capturer: %.1f frames/s; bare frame channel: %.1f frames/s; ratio %.2f (aim >= 0.8)\n",
                g_capturerFps, g_channelFps, g_capturerFps / g_channelFps);
  if (g_magnifierFps > 0 && g_channelFps > 0)
    qev::bench::Ratio("1920x1080 from a mode-0 magnifier host: %.1f frames/s; bare frame channel: %.1f frames/s; ratio %.3f\n",
                g_magnifierFps, g_channelFps, g_magnifierFps / g_channelFps);
  if (g_hostStartMs > 0 && g_trueMs > 0)
    qev::bench::Ratio("host start to OnInitConfirm: %.2f ms; spawn and reap /bin/true: %.2f ms; ratio %.2f\n", g_hostStartMs,
                g_trueMs, g_hostStartMs / g_trueMs);
  return rc;
}
