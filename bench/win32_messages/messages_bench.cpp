// Posted messages per second from a worker thread to a window whose owner pumps GetMessage and
// DispatchMessage, beside a plain mutex + condition-variable queue carrying the same items to a
// consumer that calls the same handler. Reports both rates and their ratio (aim: >= 0.5).
#include "win32/user.h"

#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr UINT kWork = WM_USER + 1;
constexpr UINT kDone = WM_USER + 2;

std::uint64_t g_sum = 0;
bool g_done = false;

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kWork) {
    g_sum += w;
    return 0;
  }
  if (m == kDone) {
    g_done = true;
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

HWND MakeSink() {
  static bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = L"QevBenchSink";
    return RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExW(0, L"QevBenchSink", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// One round through the window: seconds taken for n messages.
double ThroughWindow(HWND h, int n) {
  g_done = false;
  auto t0 = std::chrono::steady_clock::now();
  std::thread producer([h, n] {
    for (int i = 0; i < n; ++i) PostMessageW(h, kWork, static_cast<WPARAM>(i), 0);
    PostMessageW(h, kDone, 0, 0);
  });
  MSG msg;
  while (!g_done && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  producer.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Item {
  UINT msg;
  WPARAM w;
};

// The same hand-over through a plain queue.
double ThroughPlainQueue(int n) {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Item> q;
  g_done = false;
  auto t0 = std::chrono::steady_clock::now();
  std::thread producer([&] {
    for (int i = 0; i <= n; ++i) {
      {
        std::lock_guard lock(mu);
        q.push_back(i < n ? Item{kWork, static_cast<WPARAM>(i)} : Item{kDone, 0});
      }
      cv.notify_one();
    }
  });
  while (!g_done) {
    Item it;
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return !q.empty(); });
      it = q.front();
      q.pop_front();
    }
    Proc(nullptr, it.msg, it.w, 0);
  }
  producer.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_PostedMessages(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  HWND h = MakeSink();
  double ours = 0, peer = 0;
  for (auto _ : state) {
    ours += ThroughWindow(h, n);
    peer += ThroughPlainQueue(n);
  }
  DestroyWindow(h);
  const double msgs = static_cast<double>(state.iterations()) * n;
  state.counters["win32_msgs_per_s"] = msgs / ours;
  state.counters["plain_queue_msgs_per_s"] = msgs / peer;
  state.counters["win32_to_plain_ratio"] = (msgs / ours) / (msgs / peer);
  state.counters["aim_ratio_at_least"] = 0.5;
  benchmark::DoNotOptimize(g_sum);
}
BENCHMARK(BM_PostedMessages)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QEV_BENCHMARK_MAIN()
