// The channel road of a screen share: a capture host's picture into its frame channel and out of
// the parent's delegating capturer, beside the bare channel in the same run.
//
// Road: a child process holds the host's bridge (ScreenCaptureEngineIpc) wired to the frame
// channel as the host wires it, and hands it one picture after another as the capture engine
// would; the parent is a ScreenShareClient over two fake hosts whose frame channel the child
// writes, and a ScreenCapturerIpc that takes the frames (onFrame, pool, capture).
// Bare: a child writes the same picture into the same kind of channel as the host does (BGRA
// converted by libyuv, then one streaming copy into the slot; I420 copied once) and signals; the
// parent's reader looks at one byte and hands the slot back. The difference is the road's own
// work: the bridge's record, the parent's copy into its pool (the one copy a received frame
// costs), the pool and the hand-over by swap.
//
// Both writers run all the time, each stopped (SIGSTOP) while the other path is measured, so the
// two paths alternate in short rounds on the same machine state; the ratio printed is that of all
// frames each path delivered over its rounds. Cases: 1080p BGRA into the 1080p slots and into the
// DPI-aware host's 4K slots, 4K BGRA into the 4K slots, 1080p I420 into the 1080p slots.
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jix/capture_options.h"
#include "jix/ipc/frames_channel.h"
#include "jix/ipc/records.h"
#include "jix/ipc/screen_share_client.h"
#include "jix/screen_capture_engine_ipc.h"
#include "jix/screen_capturer_ipc.h"
#include "jix/screen_frame.h"
#include "qev/bench/bench.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path self() { return fs::read_symlink("/proc/self/exe"); }

// ---- the writing children ----

// The host's picture: BGRA rows bottom-up as the capturers deliver them, or I420; every row of its
// own shade with a ramp at its start, so no step of the road meets a uniform picture.
void makePicture(jix::ScreenFrame& frame, int32_t type, int32_t width, int32_t height) {
  frame.allocate(type, width, height);
  const std::size_t bytes = static_cast<std::size_t>(frame.format().dataSize());
  const std::size_t row = static_cast<std::size_t>(width) * (type == 4 ? 4 : 1);
  uint8_t* p = frame.pixels();
  for (std::size_t at = 0, n = 0; at < bytes; at += row, ++n) {
    const std::size_t len = std::min(row, bytes - at);
    std::memset(p + at, static_cast<int>(n * 7 & 0xFF), len);
    for (std::size_t i = 0; i < std::min<std::size_t>(len, 256); ++i) p[at + i] = static_cast<uint8_t>(i);
  }
  frame.data.buffer.writePos = frame.data.buffer.readPos + bytes;
  frame.rect = jix::Rect{0, 0, width, height};
}

// The frame number in the picture's first bytes, so that every frame differs.
void stamp(jix::ScreenFrame& frame, uint32_t n) { std::memcpy(frame.pixels(), &n, sizeof n); }

template <int K>
int writeRoad(const std::string& name, int32_t type, int32_t width, int32_t height) {
  jix::ipc::CFramesIpcChannel<K> channel;
  if (!channel.open(name)) return 3;
  jix::ScreenCaptureEngineIpc bridge(
      nullptr, nullptr, [&channel](const std::string& n, jix::ScreenCaptureEngineIpc::FrameFill fill) {
        return channel.putFrame(n, std::move(fill));
      });
  jix::ScreenFrame picture;
  makePicture(picture, type, width, height);
  const pid_t parent = getppid();
  for (uint32_t n = 0; getppid() == parent; ++n) {
    stamp(picture, n);
    bridge.onCaptureFrame(picture.data, static_cast<int64_t>(n), picture.rect);
  }
  return 0;
}

template <int K>
int writeBare(const std::string& name, int32_t type, int32_t width, int32_t height) {
  jix::ipc::CFramesIpcChannel<K> channel;
  if (!channel.open(name)) return 3;
  jix::ScreenFrame picture;
  makePicture(picture, type, width, height);
  const int32_t w2 = width & ~1, h2 = height & ~1;
  const int64_t ysize = int64_t{w2} * h2;
  // Converted outside the slot, as the host does: a slot is held only for the copy, so a reader
  // that holds the other slot of a two-slot channel is not kept waiting for a conversion.
  std::vector<uint8_t> i420(static_cast<std::size_t>(ysize * 3 / 2));
  const pid_t parent = getppid();
  for (uint32_t n = 0; getppid() == parent; ++n) {
    stamp(picture, n);
    const uint8_t* from = picture.pixels();
    if (type == 4) {
      uint8_t* y = i420.data();
      libyuv::ARGBToI420(from, width * 4, y, w2, y + ysize, w2 / 2, y + ysize + ysize / 4, w2 / 2, w2, -h2);
      from = y;
    }
    (void)channel.putFrame("", [&](jix::ipc::FrameBase& f) {
      jix::ipc::copyFrameData(jix::ipc::frameData(f), from, i420.size());
      f.type = 8;
      f.width = w2;
      f.height = h2;
      f.size = static_cast<uint32_t>(i420.size());
    });
  }
  return 0;
}

int writer(const std::vector<std::string>& a) {
  // --writer road|bare K type width height name
  const bool road = a[0] == "road";
  const int k = std::atoi(a[1].c_str());
  const int32_t type = std::atoi(a[2].c_str()), width = std::atoi(a[3].c_str()), height = std::atoi(a[4].c_str());
  if (k == 0) return road ? writeRoad<0>(a[5], type, width, height) : writeBare<0>(a[5], type, width, height);
  return road ? writeRoad<1>(a[5], type, width, height) : writeBare<1>(a[5], type, width, height);
}

// ---- the parent ----

// A writer child, stopped except while its path is measured.
class Writer {
 public:
  explicit Writer(std::vector<std::string> args) : pid_(qev::bench::Spawn(std::move(args))) {
    if (pid_ > 0) kill(pid_, SIGSTOP);
  }
  ~Writer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  [[nodiscard]] bool ok() const { return pid_ > 0; }
  void run() { kill(pid_, SIGCONT); }
  void pause() { kill(pid_, SIGSTOP); }
  // False once the child has ended (it failed to open its channel).
  bool alive() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_;
};

// Runs `w` until `take` hands over a first frame (the child has started and made its picture).
template <class Take>
bool firstFrame(Writer& w, Take take) {
  w.run();
  const auto limit = Clock::now() + std::chrono::seconds(30);
  bool got = false;
  while (!(got = take() > 0) && Clock::now() < limit && w.alive()) {
  }
  w.pause();
  return got;
}

// Frames per second that `take` hands over during `span` after a settling `warm`, while `w` runs.
// take() returns the frames handed over since the last call; when there were none it first waits
// (a few milliseconds at most) for the next frame to arrive, so that neither consumer polls.
template <class Take>
double measure(Writer& w, Take take, std::chrono::milliseconds warm, std::chrono::milliseconds span) {
  w.run();
  const auto settle = Clock::now() + warm;
  while (Clock::now() < settle) (void)take();
  int64_t n = 0;
  const auto t0 = Clock::now();
  const auto end = t0 + span;
  Clock::time_point now;
  while ((now = Clock::now()) < end) {
    n += take();
  }
  w.pause();
  return double(n) / qev::bench::Seconds(t0, now);
}

struct Case {
  const char* what;
  int k;  // 0: the 3 slots of 1080p (slot 1's host), 1: the 2 slots of 4K (slot 0, the DPI-aware host)
  int32_t type, width, height;
};

struct Figures {
  double road = 0, bare = 0, ratio = 0;
};
std::vector<std::pair<std::string, Figures>> g_figures;

// The fake hosts stand in the pair's place (they answer the handshake and record the commands);
// the frames come from the writer child.
class FakeHosts {
 public:
  FakeHosts() {
    fs::create_directories(dir_);
    fs::remove(dir_ / "jixhost");
    fs::create_symlink(self().parent_path() / "jix_fake_host", dir_ / "jixhost");
    setShareHostDirForTest(dir_.wstring());
  }
  ~FakeHosts() {
    setShareHostDirForTest(L"");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  fs::path dir_ = fs::temp_directory_path() / ("jixbench_road_" + std::to_string(getpid()));
};

void BM_ChannelRoad(benchmark::State& state, Case c) {
  FakeHosts hosts;
  ScreenShareClient client;
  if (!client.start(false)) {
    state.SkipWithError("the fake hosts did not start");
    return;
  }
  jix::ScreenCapturerIpc::setConfigPathForTest("");
  auto ctx = std::make_shared<jix::ScreenContext>();
  ctx->windowManager->shareType.store(jix::kShareScreen);
  ctx->windowManager->capturerKind.store(jix::kCapturerMagnifier);
  Figures fig;
  {
    jix::ScreenCapturerIpc capturer(ctx, client);
    jix::ScreenFrame out;
    (void)capturer.capture(out);  // starts the share: the capturer's handlers are installed
    const bool hq = c.k == 1;
    const std::string roadName =
        jix::ipc::makeIpcId(true, std::to_string(getpid()), std::to_string(client.agent(hq).masterId())) + "_FRAME";
    const std::string bareName = "jixbench_bare_" + std::to_string(getpid()) + "_" + std::to_string(c.k);

    jix::ipc::CFramesIpcChannel<0> bare0;
    jix::ipc::CFramesIpcChannel<1> bare1;
    jix::ipc::IFramesIpcChannel* bare = c.k == 0 ? static_cast<jix::ipc::IFramesIpcChannel*>(&bare0) : &bare1;
    const bool opened = c.k == 0 ? bare0.openReading(bareName) : bare1.openReading(bareName);
    std::mutex bareLock;
    std::condition_variable bareArrived;
    std::atomic<int64_t> bareFrames{0};
    std::atomic<uint32_t> lastByte{0};
    if (!opened || !bare->startReading([&](const jix::ipc::FrameBase& f, const uint8_t* pixels) {
          lastByte.store(pixels[f.size - 1], std::memory_order_relaxed);
          {
            std::lock_guard hold(bareLock);
            bareFrames.fetch_add(1);
          }
          bareArrived.notify_all();
        })) {
      state.SkipWithError("the bare channel does not open");
      client.stop();
      return;
    }
    const std::string k = std::to_string(c.k), t = std::to_string(c.type), w = std::to_string(c.width),
                      h = std::to_string(c.height);
    Writer road({self().string(), "--writer", "road", k, t, w, h, roadName});
    Writer plain({self().string(), "--writer", "bare", k, t, w, h, bareName});
    if (!road.ok() || !plain.ok()) {
      state.SkipWithError("a writer did not start");
    } else {
      int64_t seen = 0;
      // The bare reader hands each frame over in its handler: every frame it read counts.
      auto takeBare = [&]() -> int64_t {
        std::unique_lock hold(bareLock);
        if (bareFrames.load() == seen) bareArrived.wait_for(hold, std::chrono::milliseconds(5));
        const int64_t now = bareFrames.load();
        const int64_t got = now - seen;
        seen = now;
        return got;
      };
      int32_t wrongSize = 0;
      // The road hands over what the capturer's capture gives, as the engine takes it.
      auto takeRoad = [&]() -> int64_t {
        const uint64_t handed = client.framesHandedOver();
        if (capturer.capture(out) != 0) {
          (void)client.waitFramesHandedOver(handed + 1, std::chrono::milliseconds(5));
          return 0;
        }
        if (out.width() != (c.width & ~1) || out.height() != (c.height & ~1)) ++wrongSize;
        return 1;
      };
      const auto warm = std::chrono::milliseconds(qev::bench::Quick() ? 10 : 20);
      const auto span = std::chrono::milliseconds(qev::bench::Quick() ? 40 : 100);
      std::vector<double> roadRates, bareRates;
      const bool started = firstFrame(plain, takeBare) && firstFrame(road, takeRoad);
      if (!started) state.SkipWithError("no first frame within 30 s");
      for (auto _ : state) {
        const double b = measure(plain, takeBare, warm, span);
        const double r = measure(road, takeRoad, warm, span);
        bareRates.push_back(b);
        roadRates.push_back(r);
      }
      if (!started) {
        // reported above
      } else if (!road.alive() || !plain.alive()) {
        state.SkipWithError("a writer ended: its channel did not open");
      } else if (wrongSize > 0) {
        state.SkipWithError("the road handed over frames of another size");
      } else if (roadRates.empty()) {
        state.SkipWithError("no round ran");
      } else {
        // Rounds of equal length: the ratio of the mean rates is the ratio of all frames delivered.
        auto mean = [](const std::vector<double>& v) {
          double sum = 0;
          for (double x : v) sum += x;
          return sum / double(v.size());
        };
        fig = Figures{mean(roadRates), mean(bareRates), 0};
        fig.ratio = fig.bare > 0 ? fig.road / fig.bare : 0;
        state.counters["road_fps"] = fig.road;
        state.counters["bare_fps"] = fig.bare;
        state.counters["ratio"] = fig.ratio;
        // A quick run's rounds are too short for the largest frames under the sanitizers; the
        // first frames above have shown both paths work.
        if (!qev::bench::Quick() && (fig.road <= 0 || fig.bare <= 0)) state.SkipWithError("a path delivered no frame");
      }
    }
    bare->close();
    capturer.stop();
  }
  client.stop();
  jix::ScreenCapturerIpc::resetConfigPathForTest();
  if (fig.ratio > 0) g_figures.emplace_back(c.what, fig);
}

// A quick run (the sanitizer build's test) checks the common road only: the DPI-aware host's slots.
void registerCases() {
  std::vector<std::pair<const char*, Case>> cases = {
      {"BM_ChannelRoad/bgra1080p_slots4k_dpiaware", Case{"1920x1080 BGRA, DPI-aware host's 4K slots", 1, 4, 1920, 1080}}};
  if (!qev::bench::Quick()) {
    cases.push_back({"BM_ChannelRoad/bgra1080p_slots1080p", Case{"1920x1080 BGRA, 1080p slots", 0, 4, 1920, 1080}});
    cases.push_back(
        {"BM_ChannelRoad/bgra4k_slots4k_dpiaware", Case{"3840x2160 BGRA, DPI-aware host's 4K slots", 1, 4, 3840, 2160}});
    cases.push_back({"BM_ChannelRoad/i420_1080p_slots1080p", Case{"1920x1080 I420, 1080p slots", 0, 8, 1920, 1080}});
  }
  for (const auto& [name, c] : cases)
    benchmark::RegisterBenchmark(name, BM_ChannelRoad, c)->Iterations(qev::bench::Rounds(40, 2))->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 8 && std::strcmp(argv[1], "--writer") == 0) return writer(std::vector<std::string>(argv + 2, argv + 8));
  // The hosts and the capturer log at INFO; the figures are what this program is for.
  jix::GlobalCaptureOptions::instance().hostLogEnabled.store(false);
  qev::bench::Initialize(&argc, argv);
  registerCases();
  qev::bench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int rc = qev::bench::Finish(reporter);
  for (const auto& [name, f] : g_figures)
    qev::bench::Ratio("%s: host picture to the parent's frame %.0f frames/s; bare channel %.0f frames/s; ratio %.2f (aim >= 0.8)",
                      name.c_str(), f.road, f.bare, f.ratio);
  return rc;
}
