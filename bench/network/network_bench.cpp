// Each benchmark times the framework and its peer on the same work in the same iteration and
// reports both rates and their ratio (framework / peer; above 1 means the framework is faster).
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include "qev/bench/network.h"
#include <openssl/evp.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <queue>
#include <random>
#include <thread>
#include <vector>

#include "rtbase.h"
#include "rtmessageblock.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rttimerqueue.h"

namespace {
using Clock = std::chrono::steady_clock;

using qev::bench::Seconds;

// aim: the ratio the path must reach (0: none set), printed beside it so a regression shows.
void Report(benchmark::State& state, const char* unit, double work, double rtSeconds,
            double peerSeconds, double aim = 0) {
  state.counters[std::string("framework_") + unit] = work / rtSeconds;
  state.counters[std::string("peer_") + unit] = work / peerSeconds;
  state.counters["framework_to_peer_ratio"] = (work / rtSeconds) / (work / peerSeconds);
  if (aim > 0) state.counters["aim_ratio_at_least"] = aim;
}

// ---- events across threads ----

class CountEvent : public IRtEvent {
 public:
  explicit CountEvent(std::atomic<int64_t>* aCount) : m_pCount(aCount) {}
  RtResult OnEventFire() override {
    m_pCount->fetch_add(1, std::memory_order_relaxed);
    return RT_OK;
  }

 private:
  std::atomic<int64_t>* m_pCount;
};

class PlainQueue {
 public:
  PlainQueue() : m_Thread([this] { Run(); }) {}
  ~PlainQueue() {
    Post(nullptr);
    m_Thread.join();
  }
  void Post(std::function<void()>* aWork) {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Items.push_back(aWork);
    }
    m_Cond.notify_one();
  }

 private:
  void Run() {
    for (;;) {
      std::deque<std::function<void()>*> batch;
      {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Cond.wait(lock, [this] { return !m_Items.empty(); });
        batch.swap(m_Items);
      }
      for (auto* w : batch) {
        if (!w) return;
        (*w)();
        delete w;
      }
    }
  }
  std::mutex m_Mutex;
  std::condition_variable m_Cond;
  std::deque<std::function<void()>*> m_Items;
  std::thread m_Thread;
};

void BM_EventsAcrossThreads(benchmark::State& state) {
  const int64_t kEvents = state.range(0);
  CRtThread* task = nullptr;
  CRtThreadManager::Instance()->CreateUserTaskThread(task, false);
  IRtEventQueue* queue = task->GetEventQueue();
  PlainQueue plain;
  double rt = 0, peer = 0;
  for (auto _ : state) {
    std::atomic<int64_t> count{0};
    auto t0 = Clock::now();
    for (int64_t i = 0; i < kEvents; ++i) queue->PostEvent(new CountEvent(&count));
    while (count.load() < kEvents) std::this_thread::yield();
    auto t1 = Clock::now();
    std::atomic<int64_t> plainCount{0};
    for (int64_t i = 0; i < kEvents; ++i)
      plain.Post(new std::function<void()>([&] { plainCount.fetch_add(1, std::memory_order_relaxed); }));
    while (plainCount.load() < kEvents) std::this_thread::yield();
    auto t2 = Clock::now();
    rt += Seconds(t0, t1);
    peer += Seconds(t1, t2);
  }
  Report(state, "events_per_s", static_cast<double>(kEvents) * state.iterations(), rt, peer);
  task->Stop();
  task->Join();
  task->Destory(RT_OK);
}
BENCHMARK(BM_EventsAcrossThreads)->Arg(1000)->Name("EventsAcrossThreads/small")->UseRealTime();
BENCHMARK(BM_EventsAcrossThreads)->Arg(200000)->Name("EventsAcrossThreads/full")->UseRealTime();

// ---- timers ----

struct BenchTimer : IRtTimerHandler {
  void OnTimeout(const CRtTimeValue&, void*) override { ++*fired; }
  int64_t* fired = nullptr;
};

struct PeerTimer {
  int64_t expiryUs;
  int64_t seq;
  int index;
  bool operator>(const PeerTimer& o) const {
    return expiryUs != o.expiryUs ? expiryUs > o.expiryUs : seq < o.seq;
  }
};

void BM_Timers(benchmark::State& state) {
  const int kTimers = static_cast<int>(state.range(0));
  qev::win32::clock::ManualScope manual;
  std::vector<int> delaysMs(kTimers);
  std::mt19937 rng(7);
  for (int& d : delaysMs) d = 1 + static_cast<int>(rng() % 10000);
  std::vector<BenchTimer> timers(kTimers);
  // Both sides keep their structures from round to round, as a thread keeps its timer queue for
  // its life: a fresh queue and heap each round would time the heap allocator's page handling,
  // which moves with whatever the other side freed last.
  CRtTimerQueueOrderedList queue;
  std::priority_queue<PeerTimer, std::vector<PeerTimer>, std::greater<PeerTimer>> heap;
  std::vector<char> cancelled;
  double rt = 0, peer = 0;
  for (auto _ : state) {
    int64_t fired = 0;
    auto t0 = Clock::now();
    for (int i = 0; i < kTimers; ++i) {
      timers[i].fired = &fired;
      queue.ScheduleTimer(&timers[i], nullptr, CRtTimeValue(0, delaysMs[i] * 1000), 1);
    }
    for (int i = 0; i < kTimers; i += 2) queue.CancelTimer(&timers[i]);
    auto t1 = Clock::now();
    qev::win32::clock::advanceMs(10001);
    auto t2 = Clock::now();
    queue.CheckExpire();
    auto t3 = Clock::now();
    benchmark::DoNotOptimize(fired);

    // The same work on a binary heap with cancellation marks.
    int64_t peerFired = 0;
    auto p0 = Clock::now();
    cancelled.assign(kTimers, 0);
    int64_t now = 0;
    for (int i = 0; i < kTimers; ++i) heap.push(PeerTimer{now + delaysMs[i] * 1000LL, -i, i});
    for (int i = 0; i < kTimers; i += 2) cancelled[i] = 1;
    now += 10001 * 1000LL;
    while (!heap.empty() && heap.top().expiryUs <= now) {
      int idx = heap.top().index;
      heap.pop();
      if (!cancelled[idx]) timers[idx].OnTimeout(CRtTimeValue(), nullptr), ++peerFired;
    }
    auto p1 = Clock::now();
    benchmark::DoNotOptimize(peerFired);
    rt += Seconds(t0, t1) + Seconds(t2, t3);
    peer += Seconds(p0, p1);
  }
  Report(state, "timers_per_s", static_cast<double>(kTimers) * state.iterations(), rt, peer, 0.5);
}
BENCHMARK(BM_Timers)->Arg(1000)->Name("Timers/small")->UseRealTime();
BENCHMARK(BM_Timers)->Arg(100000)->Name("Timers/full")->UseRealTime();

// ---- message blocks ----

void BM_MessageBlockChain(benchmark::State& state) {
  const int64_t kTotal = state.range(0);
  const uint32_t kBlock = 1500;
  const int kChain = 64;  // blocks per chain written, then read out
  std::vector<char> src(kBlock * kChain, 'm'), dst(kBlock * kChain);
  std::vector<char> peerBuf(kBlock * kChain);
  double rt = 0, peer = 0;
  for (auto _ : state) {
    int64_t done = 0;
    auto t0 = Clock::now();
    while (done < kTotal) {
      CRtMessageBlock* head = nullptr;
      CRtMessageBlock* tail = nullptr;
      for (int i = 0; i < kChain; ++i) {
        CRtMessageBlock mb(kBlock);
        mb.Write(src.data() + i * kBlock, kBlock);
        CRtMessageBlock* dup = mb.DuplicateTopLevel();
        if (tail)
          tail->Append(dup);
        else
          head = dup;
        tail = dup;
      }
      uint32_t got = 0;
      head->Read(dst.data(), kBlock * kChain, &got);
      head->DestroyChained();
      done += got;
    }
    auto t1 = Clock::now();
    int64_t peerDone = 0;
    while (peerDone < kTotal) {
      for (int i = 0; i < kChain; ++i) memcpy(peerBuf.data() + i * kBlock, src.data() + i * kBlock, kBlock);
      memcpy(dst.data(), peerBuf.data(), kBlock * kChain);
      benchmark::ClobberMemory();
      peerDone += kBlock * kChain;
    }
    auto t2 = Clock::now();
    rt += Seconds(t0, t1);
    peer += Seconds(t1, t2);
  }
  Report(state, "bytes_per_s", static_cast<double>(kTotal) * state.iterations(), rt, peer, 0.5);
}
BENCHMARK(BM_MessageBlockChain)->Arg(1 << 20)->Name("MessageBlockChain/small")->UseRealTime();
BENCHMARK(BM_MessageBlockChain)->Arg(1 << 30)->Name("MessageBlockChain/full")->UseRealTime()->Iterations(qev::bench::Rounds(1));

// ---- MD5 and base64 ----

void BM_Md5(benchmark::State& state) {
  std::vector<unsigned char> data(static_cast<size_t>(state.range(0)), 0x5a);
  double rt = 0, peer = 0;
  unsigned char out[16], ref[16];
  for (auto _ : state) {
    auto t0 = Clock::now();
    MD5Digest(data.data(), static_cast<int>(data.size()), out);
    auto t1 = Clock::now();
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), ref, &len, EVP_md5(), nullptr);
    auto t2 = Clock::now();
    if (memcmp(out, ref, 16) != 0) state.SkipWithError("digests differ");
    rt += Seconds(t0, t1);
    peer += Seconds(t1, t2);
  }
  Report(state, "bytes_per_s", static_cast<double>(data.size()) * state.iterations(), rt, peer);
}
BENCHMARK(BM_Md5)->Arg(64 << 10)->Name("Md5/small")->UseRealTime();
BENCHMARK(BM_Md5)->Arg(64 << 20)->Name("Md5/full")->UseRealTime();

void BM_Base64(benchmark::State& state) {
  std::vector<unsigned char> data(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 31);
  std::string enc, dec;
  std::vector<unsigned char> ref((data.size() + 2) / 3 * 4 + 1), back(data.size() + 3);
  // Both sides write into memory that already exists: the peer's buffers are made (and their
  // pages touched) above, the framework's strings keep the capacity of this untimed first pass.
  Base64EncodeToString(data.data(), static_cast<int>(data.size()), enc);
  Base64DecodeToString(enc.c_str(), dec);
  double rt = 0, peer = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    Base64EncodeToString(data.data(), static_cast<int>(data.size()), enc);
    Base64DecodeToString(enc.c_str(), dec);
    auto t1 = Clock::now();
    int n = EVP_EncodeBlock(ref.data(), data.data(), static_cast<int>(data.size()));
    EVP_DecodeBlock(back.data(), ref.data(), n);
    auto t2 = Clock::now();
    if (enc != reinterpret_cast<const char*>(ref.data()) || dec.size() != data.size())
      state.SkipWithError("encodings differ");
    rt += Seconds(t0, t1);
    peer += Seconds(t1, t2);
  }
  Report(state, "bytes_per_s", static_cast<double>(data.size()) * state.iterations(), rt, peer, 0.5);
}
BENCHMARK(BM_Base64)->Arg(64 << 10)->Name("Base64/small")->UseRealTime();
BENCHMARK(BM_Base64)->Arg(16 << 20)->Name("Base64/full")->UseRealTime();
}  // namespace

int main(int argc, char** argv) {
  qev::bench::StartNetwork(1);  // the framework's main thread is this one
  return qev::bench::Run(&argc, argv);
}
