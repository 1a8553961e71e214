// Meeting core throughput and frame latency over the simulated engine.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvortc/orvo_meet.h"
#include "orvortc/rtc_sim.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEventsPerRound = 2000;

struct Counter : orvortc::OrvoMeeting::Callback {
  std::mutex mu;
  std::condition_variable cv;
  int seen = 0;
  void onActiveSpeakerListChanged(const uint64_t* ids, int count) override {
    benchmark::DoNotOptimize(ids);
    benchmark::DoNotOptimize(count);
    std::lock_guard lock(mu);
    if (++seen == kEventsPerRound) cv.notify_all();
  }
  void waitAll() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return seen >= kEventsPerRound; });
    seen = 0;
  }
};

// The peer: one thread draining a mutex + condition-variable queue of tasks into the same callback.
class PlainQueue {
 public:
  PlainQueue() : thread_([this] { run(); }) {}
  ~PlainQueue() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void post(std::function<void()> fn) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(fn));
    }
    cv_.notify_all();
  }

 private:
  void run() {
    std::unique_lock lock(mu_);
    while (true) {
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

orvortc::OrvoMeeting* startMeeting(orvortc::OrvoMeeting::Callback* cb) {
  orvortc::OrvoMeeting* m = createOrvoMeeting();
  m->setCallback(cb);
  orvortc::OrvoMeetingInitConfig cfg{"bench", "https://meet.invalid", nullptr, 1, 0, 0,
                                     nullptr, nullptr, 0, nullptr, nullptr};
  m->init(&cfg);
  return m;
}

void BM_EventsThroughCore(benchmark::State& state) {
  Counter counter;
  orvortc::OrvoMeeting* meeting = startMeeting(&counter);
  const int engine = orvortc::sim::lastEngineId();
  PlainQueue peer;
  double coreSeconds = 0, peerSeconds = 0;
  const uint64_t ids[3] = {1, 2, 3};
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kEventsPerRound; ++i)
      orvortc::sim::post(engine, [&ids](orvortc::IRtcEngineEventHandler& h) { h.onActiveSpeakers(ids, 3); });
    counter.waitAll();
    auto t1 = Clock::now();
    for (int i = 0; i < kEventsPerRound; ++i)
      peer.post([&counter, &ids] { counter.onActiveSpeakerListChanged(ids, 3); });
    counter.waitAll();
    auto t2 = Clock::now();
    coreSeconds += std::chrono::duration<double>(t1 - t0).count();
    peerSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  meeting->destroy();
  const double events = static_cast<double>(state.iterations()) * kEventsPerRound;
  state.counters["core_events_per_s"] = events / coreSeconds;
  state.counters["peer_events_per_s"] = events / peerSeconds;
  state.counters["core_to_peer_ratio"] = (events / coreSeconds) / (events / peerSeconds);
  state.counters["aim_ratio_at_least"] = 0.5;
}
BENCHMARK(BM_EventsThroughCore)->UseRealTime()->Unit(benchmark::kMillisecond);

struct LatencySink : orvortc::RtcRenderSink {
  std::mutex mu;
  std::condition_variable* cv = nullptr;
  std::atomic<int64_t>* totalNs = nullptr;
  std::atomic<int>* frames = nullptr;
  int onRenderSetup(int32_t, int32_t) override { return 0; }
  int onRenderData(const uint8_t* data, int length, const orvortc::VideoFrameDesc* desc) override {
    orvortc::sim::FrameTag tag;
    if (!orvortc::sim::readFrameTag(data, length, desc, &tag)) return 0;
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    *totalNs += now - tag.captureNs;
    ++*frames;
    cv->notify_all();
    return 0;
  }
};

void BM_FrameLatencyTenMembers(benchmark::State& state) {
  constexpr int kMembers = 10;
  constexpr int kFramesPerRound = 200;
  auto settings = orvortc::sim::settings();
  settings.frameIntervalMs = 20;
  settings.joinDelayMs = 1;
  orvortc::sim::configure(settings);

  struct Member {
    orvortc::OrvoMeeting::Callback cb;
    orvortc::OrvoMeeting* meeting = nullptr;
    std::vector<std::unique_ptr<LatencySink>> sinks;
  };
  std::vector<std::unique_ptr<Member>> members;
  std::condition_variable cv;
  std::mutex mu;
  std::atomic<int64_t> totalNs{0};
  std::atomic<int> frames{0};
  for (int i = 0; i < kMembers; ++i) {
    auto m = std::make_unique<Member>();
    m->meeting = startMeeting(&m->cb);
    orvortc::OrvoMeetingJoinConfig jc{};
    jc.token = "t";
    jc.meetingId = "bench-room";
    jc.userId = 100 + i;
    jc.joinFlag = 1;
    jc.userName = "member";
    jc.trailingSetting = -1;
    m->meeting->join(&jc);
    m->meeting->getVideo()->startVideo(0, nullptr, orvortc::Low);
    members.push_back(std::move(m));
  }
  while (orvortc::sim::members("bench-room").size() < kMembers) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < kMembers; ++i) {
    for (int j = 0; j < kMembers; ++j) {
      if (i == j) continue;
      auto sink = std::make_unique<LatencySink>();
      sink->cv = &cv;
      sink->totalNs = &totalNs;
      sink->frames = &frames;
      members[i]->meeting->getVideo()->subscribe(100 + j, 0, sink.get(), orvortc::Low);
      members[i]->sinks.push_back(std::move(sink));
    }
  }
  int64_t measuredNs = 0;
  int64_t measuredFrames = 0;
  for (auto _ : state) {
    totalNs = 0;
    frames = 0;
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return frames.load() >= kFramesPerRound; });
    measuredNs += totalNs.load();
    measuredFrames += frames.load();
  }
  for (auto& m : members) m->meeting->destroy();
  const double latencyMs = measuredFrames ? measuredNs / 1e6 / measuredFrames : 0;
  state.counters["frames"] = static_cast<double>(measuredFrames);
  state.counters["latency_ms"] = latencyMs;
  state.counters["limit_interval_ms"] = settings.frameIntervalMs;
  state.counters["latency_to_interval_ratio"] = latencyMs / settings.frameIntervalMs;
  orvortc::sim::reset();
}
BENCHMARK(BM_FrameLatencyTenMembers)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QEV_BENCHMARK_MAIN()
