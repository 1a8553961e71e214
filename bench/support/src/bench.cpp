#include "qev/bench/bench.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <spawn.h>
#include <unistd.h>

namespace qev::bench {

const char kNotAMeasurement[] = "[quick run, not a measurement]";

int Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

bool Quick() {
  static const bool quick = [] {
    const char* v = std::getenv("QEV_BENCH_QUICK");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  return quick;
}

int64_t Rounds(int64_t full, int64_t quick) {
  if (!Quick()) return full;
  return std::max<int64_t>(1, std::min(full, quick));
}

int RoundsInt(int full, int quick) { return int(Rounds(full, quick)); }

double MinTime(double seconds) { return Quick() ? 1e-6 : seconds; }

namespace {

// --benchmark_color as given (the last one wins, as benchmark reads it); benchmark applies it to
// its own reporter only.
std::string g_color = "auto";

bool ColorWanted() {
  std::string v = g_color;
  std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (v == "auto") {
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) && term && *term && std::strcmp(term, "dumb") != 0;
  }
  return !(v == "0" || v == "f" || v == "false" || v == "n" || v == "no" || v == "off");
}

}  // namespace

void Initialize(int* argc, char** argv) {
  static const char kColor[] = "--benchmark_color";
  for (int i = 1; i < *argc; ++i) {
    if (std::strcmp(argv[i], kColor) == 0) g_color = "true";
    else if (std::strncmp(argv[i], kColor, sizeof kColor - 1) == 0 && argv[i][sizeof kColor - 1] == '=')
      g_color = argv[i] + sizeof kColor;
  }
  if (!Quick()) {
    benchmark::Initialize(argc, argv);
    return;
  }
  // Later flags win: ours go last. One microsecond ends a run after its first batch of rounds
  // (about one round for anything that touches a window, a peer or a socket).
  static char minTime[] = "--benchmark_min_time=0.000001";
  static char repetitions[] = "--benchmark_repetitions=1";
  static std::vector<char*> args;
  args.assign(argv, argv + *argc);
  args.push_back(minTime);
  args.push_back(repetitions);
  args.push_back(nullptr);
  int n = int(args.size()) - 1;
  benchmark::Initialize(&n, args.data());
  // Hand back what benchmark left (the program's own arguments), as benchmark::Initialize does;
  // our two flags are always taken, so no more is left than the caller gave.
  for (int i = 0; i < n; ++i) argv[i] = args[size_t(i)];
  *argc = n;
}

void Ratio(const char* format, ...) {
  char buffer[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buffer, sizeof buffer, format, ap);
  va_end(ap);
  std::string line(buffer);
  while (!line.empty() && line.back() == '\n') line.pop_back();
  if (Quick()) line += std::string(" ") + kNotAMeasurement;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

bool Reporter::ReportContext(const Context& context) {
  if (!ColorWanted()) output_options_ = OutputOptions(output_options_ & ~OO_Color);
  return ConsoleReporter::ReportContext(context);
}

void Reporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& r : runs) {
    if (r.error_occurred) ++failures_;
    const std::string name = r.benchmark_name();
    for (const auto& [key, value] : r.counters) {
      counters_[name][key] = value;
      counters_[name.substr(0, name.find('/'))][key] = value;
    }
    // A run without counters still shows that it ran.
    counters_[name];
    counters_[name.substr(0, name.find('/'))];
  }
}

void Reporter::Finalize() {
  ConsoleReporter::Finalize();
  // Figures in the table (counters named as ratios) are no measurement either.
  if (Quick()) std::printf("figures above: %s\n", kNotAMeasurement);
  Summary();
  std::fflush(stdout);
}

double Reporter::Counter(const std::string& name, const std::string& counter) const {
  auto run = counters_.find(name);
  if (run == counters_.end()) return 0;
  auto it = run->second.find(counter);
  return it == run->second.end() ? 0 : it->second;
}

double Reporter::RateRatio(const std::string& ours, const std::string& peer) const {
  const double a = Rate(ours), b = Rate(peer);
  return a > 0 && b > 0 ? a / b : 0;
}

void Reporter::PrintRates(const std::string& ours, const std::string& peer, const std::string& a,
                          const std::string& b, const std::string& name, int digits) const {
  if (double ratio = RateRatio(ours, peer); ratio > 0)
    Ratio("%s %.0f/s, %s %.0f/s, %s %.*f", a.c_str(), Rate(ours), b.c_str(), Rate(peer), name.c_str(), digits, ratio);
}

int Finish(const Reporter& reporter) {
  benchmark::Shutdown();
  if (reporter.failures() > 0) {
    std::fprintf(stderr, "%d benchmark run(s) failed\n", reporter.failures());
    return 1;
  }
  return 0;
}

int Run(int* argc, char** argv, Reporter* reporter) {
  Initialize(argc, argv);
  if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return 1;
  Reporter plain;
  Reporter* r = reporter ? reporter : &plain;
  benchmark::RunSpecifiedBenchmarks(r);
  return Finish(*r);
}

}  // namespace qev::bench
