// Audio-level and statistics events from four threads to the UI thread, three ways in one run:
//   Wrapper    the threads call OrvoMeetEngine's callbacks; it stores the lists and posts one task
//              per event through UiTaskDispatcher; the view reads the stored list on the UI thread;
//   Dispatcher the threads post a task holding a copy of the same list through UiTaskDispatcher;
//   CondVar    the threads push the same copies into a mutex + condition-variable queue that the
//              UI thread drains.
// Each delivery measures post-to-delivery latency from the time stamp carried in the data; the
// wrapper's view reads the newest stored list, so its latency counts from the newest post.
// Prints events per second of each, the wrapper's ratio to both, and the mean latencies.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qevsdk/orvo_meet_engine.h"
#include "qevsdk/ui_task_dispatcher.h"
#include "win32/user_test.h"

namespace {

constexpr int kThreads = 4;
constexpr int kLevelEntries = 8;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What the view does with a delivery: count it and take the latency from the carried stamp.
struct Sink {
  std::atomic<int64_t> delivered{0};
  int64_t latencySum = 0;  // UI thread only
  void levels(const orvortc::AudioLevelEntry* e, int n) {
    if (e && n > 0) latencySum += NowNs() - static_cast<int64_t>(e[0].userId);
    delivered.fetch_add(1, std::memory_order_relaxed);
  }
  void stats(const orvortc::MeetingMediaStats* s) {
    latencySum += NowNs() - s->audioSendBitrate;
    delivered.fetch_add(1, std::memory_order_relaxed);
  }
};

class BenchView : public RtcViewController {
 public:
  explicit BenchView(Sink& s) : sink_(s) {}
  void onAudioLevels(const orvortc::AudioLevelEntry* e, int n) override { sink_.levels(e, n); }
  void onMediaStats(const orvortc::MeetingMediaStats* s) override { sink_.stats(s); }

 private:
  Sink& sink_;
};

// The event data of one producer call: a level list or a statistics record with two lists.
struct EventData {
  std::vector<orvortc::AudioLevelEntry> levels = std::vector<orvortc::AudioLevelEntry>(kLevelEntries);
  std::vector<orvortc::RemoteAudioStats> remoteAudio = std::vector<orvortc::RemoteAudioStats>(4);
  std::vector<orvortc::RemoteVideoStats> remoteVideo = std::vector<orvortc::RemoteVideoStats>(4);
  orvortc::MeetingMediaStats stats{};
  void stamp() {
    const int64_t now = NowNs();
    levels[0].userId = static_cast<uint64_t>(now);
    stats.audioSendBitrate = now;
    stats.remoteAudio = remoteAudio.data();
    stats.remoteAudioCount = 4;
    stats.remoteVideo = remoteVideo.data();
    stats.remoteVideoCount = 4;
  }
};

// Runs `produce(i)` n times on each of four threads while the calling (UI) thread runs `pump`
// until every event was delivered.
template <class Produce, class PumpFn>
void RunRound(int perThread, Sink& sink, Produce produce, PumpFn pump) {
  sink.delivered = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      EventData d;
      for (int i = 0; i < perThread; ++i) produce(d, i);
    });
  const int64_t total = static_cast<int64_t>(kThreads) * perThread;
  while (sink.delivered.load(std::memory_order_relaxed) < total) pump();
  for (auto& th : threads) th.join();
}

void Report(benchmark::State& state, Sink& sink, int perThread) {
  const double events = static_cast<double>(state.iterations()) * kThreads * perThread;
  state.SetItemsProcessed(static_cast<int64_t>(events));
  state.counters["latency_us"] = events > 0 ? sink.latencySum / events / 1000.0 : 0;
}

void BM_Wrapper(benchmark::State& state) {
  const int perThread = static_cast<int>(state.range(0));
  UiTaskDispatcher::Instance().DestroyWindow();
  UiTaskDispatcher::Instance().Init();
  Sink sink;
  BenchView view(sink);
  OrvoMeetEngine* engine = OrvoMeetEngine::GetInstance();
  engine->init(&view, "bench", "srv");
  for (auto _ : state) {
    RunRound(
        perThread, sink,
        [&](EventData& d, int i) {
          d.stamp();
          if (i % 2)
            static_cast<orvortc::MeetingStatsObserver*>(engine)->onMediaStats(&d.stats);
          else
            static_cast<orvortc::AudioIndicator*>(engine)->onAudioLevels(d.levels.data(), kLevelEntries);
        },
        [] { qev::win32::desktop::pumpPending(); });
  }
  Report(state, sink, perThread);
  engine->uninit();
  UiTaskDispatcher::Instance().DestroyWindow();
}

void BM_Dispatcher(benchmark::State& state) {
  const int perThread = static_cast<int>(state.range(0));
  UiTaskDispatcher::Instance().DestroyWindow();
  UiTaskDispatcher::Instance().Init();
  Sink sink;
  for (auto _ : state) {
    RunRound(
        perThread, sink,
        [&](EventData& d, int i) {
          d.stamp();
          if (i % 2) {
            UiTaskDispatcher::Instance().Post([&sink, s = d.stats, a = d.remoteAudio, v = d.remoteVideo]() mutable {
              s.remoteAudio = a.data();
              s.remoteVideo = v.data();
              sink.stats(&s);
            });
          } else {
            UiTaskDispatcher::Instance().Post([&sink, l = d.levels] { sink.levels(l.data(), kLevelEntries); });
          }
        },
        [] { qev::win32::desktop::pumpPending(); });
  }
  Report(state, sink, perThread);
  UiTaskDispatcher::Instance().DestroyWindow();
}

void BM_CondVar(benchmark::State& state) {
  const int perThread = static_cast<int>(state.range(0));
  Sink sink;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> q;
  auto push = [&](std::function<void()> task) {
    {
      std::lock_guard lk(mu);
      q.push_back(std::move(task));
    }
    cv.notify_one();
  };
  for (auto _ : state) {
    RunRound(
        perThread, sink,
        [&](EventData& d, int i) {
          d.stamp();
          if (i % 2) {
            push([&sink, s = d.stats, a = d.remoteAudio, v = d.remoteVideo]() mutable {
              s.remoteAudio = a.data();
              s.remoteVideo = v.data();
              sink.stats(&s);
            });
          } else {
            push([&sink, l = d.levels] { sink.levels(l.data(), kLevelEntries); });
          }
        },
        [&] {
          std::function<void()> task;
          {
            std::unique_lock lk(mu);
            if (!cv.wait_for(lk, std::chrono::milliseconds(10), [&] { return !q.empty(); })) return;
            task = std::move(q.front());
            q.pop_front();
          }
          task();
        });
  }
  Report(state, sink, perThread);
}

BENCHMARK(BM_Wrapper)->Arg(2000)->Arg(20000)->UseRealTime();
BENCHMARK(BM_Dispatcher)->Arg(2000)->Arg(20000)->UseRealTime();
BENCHMARK(BM_CondVar)->Arg(2000)->Arg(20000)->UseRealTime();

// Remembers the rates and latencies and prints the ratios at the end.
class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto rate = r.counters.find("items_per_second");
      auto lat = r.counters.find("latency_us");
      if (rate == r.counters.end()) continue;
      std::string name = r.benchmark_name();
      std::string kind = name.substr(3, name.find('/') - 3);
      std::string arg = name.substr(name.find('/') + 1);
      arg = arg.substr(0, arg.find('/'));
      results_[arg][kind] = {rate->second, lat == r.counters.end() ? 0.0 : double(lat->second)};
    }
  }
  void Finalize() override {
    Reporter::Finalize();
    for (auto& [arg, m] : results_) {
      if (!m.count("Wrapper") || !m.count("Dispatcher") || !m.count("CondVar")) continue;
      const auto& w = m["Wrapper"];
      const auto& d = m["Dispatcher"];
      const auto& c = m["CondVar"];
      qev::bench::Ratio(
          "events=%s x %d threads: wrapper %.0f/s (latency %.1f us), bare dispatcher %.0f/s (%.1f us), "
          "mutex+condvar queue %.0f/s (%.1f us); wrapper/condvar %.2f, dispatcher/condvar %.2f, "
          "wrapper/dispatcher %.2f (aim >= 0.8)\n",
          arg.c_str(), kThreads, w.first, w.second, d.first, d.second, c.first, c.second, w.first / c.first,
          d.first / c.first, w.first / d.first);
    }
  }

 private:
  std::map<std::string, std::map<std::string, std::pair<double, double>>> results_;
};

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return qev::bench::Finish(reporter);
}
