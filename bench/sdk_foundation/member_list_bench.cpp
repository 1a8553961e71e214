// Member model at 1,000 / 10,000 / 100,000 members: a join (add, then leave to keep the size),
// an update, a lookup by id and positional access, each beside std::map doing the keyed part.
// After the Google Benchmark run, a summary prints model/std::map ratios and how each cost grows
// from 1,000 to 100,000 members against the log2 growth (1.67x).
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "qevsdk/member_list.h"

namespace {

MemberInfo Member(uint64_t id) {
  MemberInfo m;
  m.Id = id;
  m.Status = 1;
  m.Name = "member " + std::to_string(id);
  return m;
}

void Fill(qevMemberListInfo& list, int n) {
  for (int i = 1; i <= n; ++i) list.AddOrUpdateUser(Member(static_cast<uint64_t>(i) * 7919));
}

void Fill(std::map<uint64_t, MemberInfo>& map, int n) {
  for (int i = 1; i <= n; ++i) map.emplace(static_cast<uint64_t>(i) * 7919, Member(i * 7919ull));
}

void BM_ModelJoinLeave(benchmark::State& state) {
  qevMemberListInfo list;
  Fill(list, static_cast<int>(state.range(0)));
  MemberInfo m = Member(1);
  std::mt19937_64 rng(2);
  for (auto _ : state) {
    m.Id = (rng() % state.range(0)) * 7919 + 1;  // never a present id, anywhere in the key range
    list.AddOrUpdateUser(m);
    list.RemoveUser(m.Id);
  }
}

void BM_MapJoinLeave(benchmark::State& state) {
  std::map<uint64_t, MemberInfo> map;
  Fill(map, static_cast<int>(state.range(0)));
  MemberInfo m = Member(1);
  std::mt19937_64 rng(2);
  for (auto _ : state) {
    uint64_t id = (rng() % state.range(0)) * 7919 + 1;
    map.emplace(id, m);
    map.erase(id);
  }
}

void BM_ModelFind(benchmark::State& state) {
  qevMemberListInfo list;
  int n = static_cast<int>(state.range(0));
  Fill(list, n);
  std::mt19937_64 rng(1);
  for (auto _ : state) benchmark::DoNotOptimize(list.FindUser((rng() % n + 1) * 7919));
}

void BM_ModelGetUserAt(benchmark::State& state) {
  qevMemberListInfo list;
  int n = static_cast<int>(state.range(0));
  Fill(list, n);
  std::mt19937_64 rng(1);
  for (auto _ : state) benchmark::DoNotOptimize(list.GetUserAt(static_cast<int>(rng() % n)));
}

void BM_MapFind(benchmark::State& state) {
  std::map<uint64_t, MemberInfo> map;
  int n = static_cast<int>(state.range(0));
  Fill(map, n);
  std::mt19937_64 rng(1);
  for (auto _ : state) benchmark::DoNotOptimize(map.find((rng() % n + 1) * 7919));
}

BENCHMARK(BM_ModelJoinLeave)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_MapJoinLeave)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ModelFind)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ModelGetUserAt)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_MapFind)->Arg(1000)->Arg(10000)->Arg(100000);

// ns per operation of `op` over `iters` calls.
template <typename F>
double NsPerOp(int iters, F op) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < iters; ++i) op(i);
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / iters;
}

void Summary(bool quick) {
  const std::vector<int> sizes = quick ? std::vector<int>{1000, 10000} : std::vector<int>{1000, 10000, 100000};
  const int iters = quick ? 20000 : 400000;
  struct Row {
    double join, mapJoin, find, at, mapFind;
  };
  std::vector<Row> rows;
  for (int n : sizes) {
    qevMemberListInfo list;
    std::map<uint64_t, MemberInfo> map;
    Fill(list, n);
    Fill(map, n);
    MemberInfo m = Member(1);
    std::mt19937_64 rng(3);
    Row r{};
    r.join = NsPerOp(iters, [&](int) {
      m.Id = (rng() % n) * 7919 + 1;
      list.AddOrUpdateUser(m);
      list.RemoveUser(m.Id);
    });
    r.mapJoin = NsPerOp(iters, [&](int) {
      uint64_t id = (rng() % n) * 7919 + 1;
      map.emplace(id, m);
      map.erase(id);
    });
    r.find = NsPerOp(iters, [&](int) { benchmark::DoNotOptimize(list.FindUser((rng() % n + 1) * 7919)); });
    r.at = NsPerOp(iters, [&](int) { benchmark::DoNotOptimize(list.GetUserAt(static_cast<int>(rng() % n))); });
    r.mapFind = NsPerOp(iters, [&](int) { benchmark::DoNotOptimize(map.find((rng() % n + 1) * 7919)); });
    rows.push_back(r);
    qev::bench::Ratio("members=%d join+leave %.0f ns (std::map %.0f ns, ratio %.2f) | find %.0f ns "
                "(std::map %.0f ns, ratio %.2f) | at-index %.0f ns\n",
                n, r.join, r.mapJoin, r.join / r.mapJoin, r.find, r.mapFind, r.find / r.mapFind, r.at);
  }
  double logGrowth = std::log2(static_cast<double>(sizes.back())) / std::log2(static_cast<double>(sizes.front()));
  qev::bench::Ratio("growth %d -> %d members: join %.2fx, find %.2fx, at-index %.2fx; std::map join %.2fx, "
              "find %.2fx; log2 limit %.2fx\n",
              sizes.front(), sizes.back(), rows.back().join / rows.front().join,
              rows.back().find / rows.front().find, rows.back().at / rows.front().at,
              rows.back().mapJoin / rows.front().mapJoin, rows.back().mapFind / rows.front().mapFind,
              logGrowth);
  // Memory latency grows with the working set for any structure; std::map's own growth is the
  // yardstick: a ratio near or below 1 means no worse than O(log n).
  qev::bench::Ratio("growth relative to std::map: join %.2f, find %.2f, at-index (vs map find) %.2f\n",
              (rows.back().join / rows.front().join) / (rows.back().mapJoin / rows.front().mapJoin),
              (rows.back().find / rows.front().find) / (rows.back().mapFind / rows.front().mapFind),
              (rows.back().at / rows.front().at) / (rows.back().mapFind / rows.front().mapFind));
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = qev::bench::Quick();
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    else args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  qev::bench::Initialize(&n, args.data());
  qev::bench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int rc = qev::bench::Finish(reporter);
  Summary(quick);
  return rc;
}
