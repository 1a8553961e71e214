// A benchmark program as the others are, for the helper's tests: one path with a round count of
// its own, one that runs for the minimum time, one that fails its check when asked to.
#include <cstdio>
#include <cstring>
#include <string>

#include "qev/bench/bench.h"

namespace {

int64_t g_counted = 0, g_timed = 0;

void BM_Counted(benchmark::State& state) {
  for (auto _ : state) ++g_counted;
}
BENCHMARK(BM_Counted)->Iterations(qev::bench::Rounds(50));

void BM_Timed(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(++g_timed);
}
BENCHMARK(BM_Timed);

void BM_Failing(benchmark::State& state) {
  for (auto _ : state) {
  }
  state.SkipWithError("result differs from the peer's");
}
BENCHMARK(BM_Failing);

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  std::string rest;
  for (int i = 1; i < argc; ++i) rest += std::string(" ") + argv[i];
  qev::bench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  qev::bench::Ratio("counted %lld timed %lld args%s", static_cast<long long>(g_counted),
                    static_cast<long long>(g_timed), rest.c_str());
  return qev::bench::Finish(reporter);
}
