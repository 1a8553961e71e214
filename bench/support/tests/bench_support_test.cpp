// The benchmark helper as a program sees it: the round counts and the minimum time in quick and
// measuring runs, the marked summary lines, the program's own arguments, and a failed check
// turning into a failed exit.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "qev/bench/bench.h"

namespace {

struct Result {
  std::string out;
  int code = -1;
};

Result RunProbe(const std::string& env, const std::string& args) {
  const std::string command = env + " " + std::string(QEV_BIN_DIR) + "/bench_support_probe --benchmark_color=false " + args + " 2>&1";
  Result r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) r.out.append(buffer.data(), n);
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

long long Figure(const std::string& out, const std::string& name) {
  const size_t at = out.find(name + " ");
  return at == std::string::npos ? -1 : std::stoll(out.substr(at + name.size() + 1));
}

TEST(BenchSupport, QuickAndMeasuringRuns) {
  struct Case {
    const char* env;
    bool quick;
  } cases[] = {
      {"env -u QEV_BENCH_QUICK", false},
      {"QEV_BENCH_QUICK=0", false},
      {"QEV_BENCH_QUICK=", false},
      {"QEV_BENCH_QUICK=1", true},
      {"QEV_BENCH_QUICK=yes", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    // The command line asks for a long minimum time and repetitions, as a measuring run would.
    const Result r = RunProbe(c.env, "'--benchmark_filter=Counted|Timed' --benchmark_min_time=0.05 "
                                     "--benchmark_repetitions=2 --size=7");
    ASSERT_EQ(r.code, 0) << r.out;
    const long long counted = Figure(r.out, "counted"), timed = Figure(r.out, "timed");
    EXPECT_EQ(counted, c.quick ? qev::bench::kQuickRounds : 2 * 50) << r.out;
    if (c.quick) {
      EXPECT_GT(timed, 0);
      EXPECT_LT(timed, 10000) << "the minimum time of a quick run is next to nothing";
    }
    const bool marked = r.out.find(std::string("args --size=7 ") + qev::bench::kNotAMeasurement) != std::string::npos;
    EXPECT_EQ(marked, c.quick) << r.out;
    EXPECT_NE(r.out.find("args --size=7"), std::string::npos) << "the program's own argument is kept: " << r.out;
    EXPECT_EQ(r.out.find("args --size=7 --"), std::string::npos) << "no benchmark flag is left over: " << r.out;
  }
}

TEST(BenchSupport, FailedCheckFailsTheProgram) {
  for (const char* env : {"env -u QEV_BENCH_QUICK", "QEV_BENCH_QUICK=1"}) {
    SCOPED_TRACE(env);
    const Result r = RunProbe(env, "--benchmark_filter=Failing");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("result differs from the peer's"), std::string::npos) << r.out;
  }
}

TEST(BenchSupport, TheTableIsColouredOnlyWhenAsked) {
  // RunProbe asks for no colour first; a later flag wins, as benchmark reads its flags.
  const struct {
    const char* args;
    bool coloured;
  } cases[] = {
      {"", false},
      {"--benchmark_color=true", true},
      {"--benchmark_color=yes --benchmark_color=off", false},
      {"--benchmark_color=auto", false},  // standard output is a pipe here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = RunProbe("QEV_BENCH_QUICK=1", std::string("--benchmark_filter=Counted ") + c.args);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("BM_Counted"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b') != std::string::npos, c.coloured) << r.out;
  }
}

}  // namespace
