// Installs the crash handler and fails on request: crash_probe <failure>. The report writes
// "<program folder>/report.txt" with the dump's name; the log goes to "<program folder>/app.log".
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "app/crash_handler.h"
#include "helpers/log.h"
#include "win32/folders.h"

// A pure virtual call: during construction the vtable is the base's. The call goes through a
// pointer the optimiser cannot follow, to classes other files could derive from (so no namespace
// of this file's own): it cannot resolve it at compile time and makes it through that pure slot
// as written, in every build.
namespace crash_probe {
struct PureBase {
  PureBase() {
    PureBase* volatile self = this;
    self->Pure();
  }
  virtual ~PureBase() = default;
  virtual void Pure() = 0;
};
struct Derived : PureBase {
  void Pure() override {}
};
}  // namespace crash_probe

namespace {

std::string g_mode;
pid_t g_failingThread = 0;
std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) { g_interrupted.store(true); }

// Whether the thread is blocked in a futex wait now (not a wake, which also passes through there).
bool WaitsInFutex(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long call = -1;
  unsigned long word = 0, op = 0;
  if (!(in >> call >> std::hex >> word >> op) || call != SYS_futex) return false;
  const unsigned long command = op & FUTEX_CMD_MASK;
  return command == FUTEX_WAIT || command == FUTEX_WAIT_BITSET;
}

// "report-interrupted": once the failing thread waits for the report, a signal interrupts its
// wait; the report goes on only when that thread waits again (a thread that took the interruption
// for the end of the report's time ends the process instead, and the report never finishes).
void InterruptTheWait() {
  while (!WaitsInFutex(g_failingThread)) sched_yield();
  syscall(SYS_tgkill, getpid(), g_failingThread, SIGUSR1);
  while (!g_interrupted.load()) sched_yield();
  while (!WaitsInFutex(g_failingThread)) sched_yield();
}

void Report(const std::wstring& name) {
  if (g_mode == "report-fault") std::raise(SIGSEGV);
  if (g_mode == "report-interrupted") InterruptTheWait();
  std::ofstream(qev::win32::programFolder() + "report.txt") << qev::text::toUtf8(name);
}

LONG WINAPI EarlierFilter(PEXCEPTION_POINTERS) {
  std::ofstream(qev::win32::programFolder() + "earlier.txt") << "earlier";
  return EXCEPTION_CONTINUE_SEARCH;
}

volatile int g_zero = 0;

// A real division fault (the sanitizer would report the division instead).
__attribute__((no_sanitize("undefined"), noinline)) int Divide(int a, int b) { return a / b; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  g_mode = argv[1];
  qevlog::InitFile(qev::win32::programFolder() + "app.log", qevlog::info, 1 << 20, 1, false, false);
  SetUnhandledExceptionFilter(&EarlierFilter);
  client::SetCrashReporter(&Report);
  InitExceptionHandler(nullptr);
  if (g_mode == "report-interrupted") {
    struct sigaction sa {};
    sa.sa_handler = &OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr);
    g_failingThread = static_cast<pid_t>(syscall(SYS_gettid));
  }
  if (g_mode == "segv" || g_mode == "report-fault" || g_mode == "report-interrupted") std::raise(SIGSEGV);
  // The store after the raise keeps the thread's own frame on the stack (no tail call).
  if (g_mode == "segv-thread") std::thread([] { std::raise(SIGSEGV); g_zero = 0; }).join();
  if (g_mode == "divide") std::printf("%d\n", Divide(7, g_zero));
  if (g_mode == "pure") crash_probe::Derived d;
  if (g_mode == "invalid") strcpy_s(nullptr, 4, "x");
  if (g_mode == "uninit") {
    UninitExceptionHandler();
    std::raise(SIGSEGV);
  }
  UninitExceptionHandler();
  return 0;
}
