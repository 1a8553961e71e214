// What every benchmark program shares: the quick mode, the round counts, the reporter that keeps
// each run's rates and counters, the ratio lines and the program's main.
//
// Quick mode (QEV_BENCH_QUICK set to anything but "" or "0"): every path runs a few rounds only,
// with all its checks, and every ratio line is marked as not a measurement. The sanitizer build's
// test runs use it; figures come from full runs of the release build.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qev::bench {

// Rounds a quick run keeps of a path: enough to pass each branch of a loop that alternates.
constexpr int64_t kQuickRounds = 3;

// True in quick mode; read from the environment once.
bool Quick();

// The count to use for a path whose measuring run takes `full` rounds (iterations, messages, loads):
// `full` in a measuring run, at most `quick` in a quick run (never less than one).
int64_t Rounds(int64_t full, int64_t quick = kQuickRounds);
// Rounds() for int counts.
int RoundsInt(int full, int quick = int(kQuickRounds));

// A benchmark's own minimum time: `seconds` in a measuring run, next to nothing in a quick run.
double MinTime(double seconds);

// The seconds from `from` to `to`, for paths timed side by side within one round.
inline double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Starts the program args[0] with `args` and this process's environment: its pid, or -1.
int Spawn(std::vector<std::string> args);

// benchmark::Initialize. In quick mode the command line's minimum time and repetitions are replaced
// so that a benchmark without a round count of its own runs a few rounds once.
void Initialize(int* argc, char** argv);

// Prints one line of a benchmark's summary (printf format, the newline is added). In quick mode
// the line says it is not a measurement.
void Ratio(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The marker quick-mode lines carry.
extern const char kNotAMeasurement[];

// The console output plus what the summary reads: each run's counters by name (the run's full
// name, and the name up to its first '/'), and whether any run failed.
class Reporter : public benchmark::ConsoleReporter {
 public:
  // Coloured as --benchmark_color asks (by default where standard output is a terminal).
  explicit Reporter(OutputOptions options = OO_Defaults) : ConsoleReporter(options) {}
  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

  // The run's counter (0 when the run or counter is missing); `name` is a full run name or its
  // part before the first '/'.
  double Counter(const std::string& name, const std::string& counter) const;
  // items_per_second of the run.
  double Rate(const std::string& name) const { return Counter(name, "items_per_second"); }
  bool Has(const std::string& name) const { return counters_.count(name) != 0; }
  // ours / peer rates, or 0 when either is missing.
  double RateRatio(const std::string& ours, const std::string& peer) const;
  // Prints "<a> <rate>/s, <b> <rate>/s, <name> <ours/peer>" when both runs have rates, the ratio
  // with `digits` decimals.
  void PrintRates(const std::string& ours, const std::string& peer, const std::string& a, const std::string& b,
                  const std::string& name, int digits = 3) const;

  // Runs that ended in an error (a failed check is reported through SkipWithError).
  int failures() const { return failures_; }

 protected:
  // The program's summary, printed after the console table.
  virtual void Summary() {}

 private:
  std::map<std::string, std::map<std::string, double>> counters_;
  int failures_ = 0;
};

// benchmark::Shutdown, then the process exit code: 1 when a run of `reporter` failed, else 0.
int Finish(const Reporter& reporter);

// Initialize, run the selected benchmarks through `reporter` (a plain Reporter when null), shut
// down. Returns the process exit code: 1 when an argument is unknown or a run failed, else 0.
int Run(int* argc, char** argv, Reporter* reporter = nullptr);

}  // namespace qev::bench

// A benchmark program whose main does nothing but run its benchmarks.
#define QEV_BENCHMARK_MAIN() \
  int main(int argc, char** argv) { return ::qev::bench::Run(&argc, argv); }
