// Installs the crash handler and fails on request: crash_probe <failure>. The report writes
// "<program folder>/report.txt" with the dump's name; the log goes to "<program folder>/app.log".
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

void Report(const std::wstring& name) {
  if (g_mode == "report-fault") std::raise(SIGSEGV);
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
  if (g_mode == "segv" || g_mode == "report-fault") std::raise(SIGSEGV);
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
