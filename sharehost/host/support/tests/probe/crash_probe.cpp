// Crashes on purpose, a few calls deep, so that the tests can read the report it leaves.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jix/crash_report.h"

namespace {

volatile int g_zero = 0;
volatile int* volatile g_null = nullptr;

__attribute__((noinline, no_sanitize("undefined", "address"))) int crashNow(const char* kind) {
  if (std::strcmp(kind, "segv") == 0) return *g_null;
  if (std::strcmp(kind, "fpe") == 0) return 7 / g_zero;
  std::abort();
}

__attribute__((noinline)) int levelTwo(const char* kind) { return crashNow(kind) + 1; }
__attribute__((noinline)) int levelOne(const char* kind) { return levelTwo(kind) + 1; }

volatile char* volatile g_sink;

__attribute__((noinline)) int deep(int n) {
  volatile char frame[32];
  frame[0] = static_cast<char>(n);
  g_sink = frame;  // keeps a real frame per level
  if (n == 0) return crashNow("segv");
  const int r = deep(n - 1);
  return r + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  jix::crash::install({"1.1.0.8"});
  if (argc >= 4) jix::crash::setIds(argv[2], argv[3]);
  std::printf("%s\n", jix::crash::reportPath().c_str());
  std::fflush(stdout);
  if (std::strcmp(argv[1], "deep") == 0) return deep(300);
  return levelOne(argv[1]);
}
