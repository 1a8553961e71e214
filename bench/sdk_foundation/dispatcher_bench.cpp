// Tasks handed from a worker thread to the UI thread through UiTaskDispatcher (window message
// 1147, drained by the UI thread's pump), beside a plain mutex + condition-variable queue doing
// the same hand-over in the same run, and beside the dispatcher as it was when every post posted a
// message of its own (the same dispatcher, with the bench posting that message after each task).
// Prints tasks per second and the ratios.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "qevsdk/ui_task_dispatcher.h"
#include "win32/user_test.h"

namespace {

void BM_DispatcherHandOver(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  UiTaskDispatcher::Instance().DestroyWindow();
  UiTaskDispatcher::Instance().Init();  // this thread is the UI thread
  for (auto _ : state) {
    std::atomic<int> done{0};
    std::thread producer([&] {
      for (int i = 0; i < n; ++i) UiTaskDispatcher::Instance().Post([&] { ++done; });
    });
    while (done.load(std::memory_order_relaxed) < n) qev::win32::desktop::pumpPending();
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * n);
  UiTaskDispatcher::Instance().DestroyWindow();
}

// The former form: one window message per task, each waking the UI thread for a drain that
// mostly finds its task run already.
void BM_DispatcherMessagePerTask(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto& d = UiTaskDispatcher::Instance();
  d.DestroyWindow();
  d.Init();
  const HWND window = d.Window();
  for (auto _ : state) {
    std::atomic<int> done{0};
    std::thread producer([&] {
      for (int i = 0; i < n; ++i) {
        d.Post([&] { ++done; });
        PostMessageW(window, UiTaskDispatcher::kTaskMessage, 0, 0);
      }
    });
    while (done.load(std::memory_order_relaxed) < n) qev::win32::desktop::pumpPending();
    producer.join();
    qev::win32::desktop::pumpPending();  // the messages left over belong to this round
  }
  state.SetItemsProcessed(state.iterations() * n);
  d.DestroyWindow();
}

void BM_CondVarHandOver(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> q;
    int done = 0;
    std::thread producer([&] {
      for (int i = 0; i < n; ++i) {
        {
          std::lock_guard lk(mu);
          q.push_back([&] { ++done; });
        }
        cv.notify_one();
      }
    });
    while (done < n) {
      std::function<void()> task;
      {
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return !q.empty(); });
        task = std::move(q.front());
        q.pop_front();
      }
      task();
    }
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_DispatcherHandOver)->Arg(1000)->Arg(10000)->UseRealTime();
BENCHMARK(BM_DispatcherMessagePerTask)->Arg(1000)->Arg(10000)->UseRealTime();
BENCHMARK(BM_CondVarHandOver)->Arg(1000)->Arg(10000)->UseRealTime();

}  // namespace

// Ratio printed by a reporter that remembers both rates.
class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      std::string name = r.benchmark_name();
      std::string arg = name.substr(name.find('/') + 1);
      arg = arg.substr(0, arg.find('/'));
      if (name.rfind("BM_DispatcherHandOver", 0) == 0) dispatcher_[arg] = it->second;
      else if (name.rfind("BM_DispatcherMessagePerTask", 0) == 0) perTask_[arg] = it->second;
      else cond_[arg] = it->second;
    }
  }
  void Finalize() override {
    Reporter::Finalize();
    for (auto& [arg, rate] : dispatcher_) {
      if (cond_.count(arg))
        qev::bench::Ratio("tasks=%s dispatcher %.0f/s, mutex+condvar queue %.0f/s, ratio %.2f (aim >= 0.5)\n",
                    arg.c_str(), rate, cond_[arg], rate / cond_[arg]);
      if (perTask_.count(arg))
        qev::bench::Ratio("tasks=%s dispatcher %.0f/s, a message per task %.0f/s, ratio %.2f\n", arg.c_str(), rate,
                    perTask_[arg], rate / perTask_[arg]);
    }
  }

 private:
  std::map<std::string, double> dispatcher_, perTask_, cond_;
};

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return qev::bench::Finish(reporter);
}
