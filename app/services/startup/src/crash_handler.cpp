#include "app/crash_handler.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <cstring>
#include <cwchar>
#include <thread>

#include "app/app_base_info.h"
#include "helpers/log.h"

namespace {

enum Kind : int { kNone = 0, kException, kPurecall, kInvalidParameter };

// Written before any handler can run, or by the failing thread before it wakes the report thread.
struct Crash {
  Kind kind = kNone;
  PEXCEPTION_POINTERS pointers = nullptr;
  DWORD thread = 0;
  wchar_t function[256] = {};
  unsigned line = 0;
  bool hasFunction = false;
};

Crash g_crash;
HANDLE g_mapping = nullptr;
wchar_t g_exePath[1024] = {};
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
_purecall_handler g_previousPurecall = nullptr;
_invalid_parameter_handler g_previousInvalid = nullptr;
std::atomic<client::CrashReporter> g_reporter{nullptr};

// Futex words: request 0 idle, 1 a failure to report, 2 stop; done 1 when the report ended;
// dialog 1 once the report's dialog is up.
std::atomic<int> g_request{0};
std::atomic<int> g_done{0};
std::atomic<int> g_dialog{0};
std::atomic<bool> g_inProgress{false};
std::thread* g_reportThread = nullptr;

constexpr int kReportBoundSeconds = 120;

void futexWait(std::atomic<int>& word, int expected, const timespec* timeout) {
  syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
}

// Waits until the monotonic clock reaches deadline at the latest; true when the deadline ended it.
bool futexWaitUntil(std::atomic<int>& word, int expected, const timespec& deadline) {
  return syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_BITSET_PRIVATE, expected, &deadline, nullptr,
                 FUTEX_BITSET_MATCH_ANY) != 0 &&
         errno == ETIMEDOUT;
}

void futexWake(std::atomic<int>& word) {
  syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Log, dump, report, in that order; the dump when the failure was a fault, else the failing thread
// wrote it already (its own stack) and passes the name.
std::wstring WriteDump(PMINIDUMP_EXCEPTION_INFORMATION info, bool* written) {
  const std::wstring name = client::CrashDumpName(std::time(nullptr), static_cast<unsigned long>(::getpid()));
  const std::wstring path = AppBaseInfo::GetInstance().GetLogDir() + L"/" + name + L".dmp";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr);
  *written = file != INVALID_HANDLE_VALUE;
  if (*written) {
    MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, info, nullptr, nullptr);
    CloseHandle(file);
  }
  return name;
}

void RunReport(const std::wstring& name) {
  if (client::CrashReporter r = g_reporter.load()) r(name);
}

void ReportThread() {
  for (;;) {
    int r = g_request.load();
    while (r == 0) {
      futexWait(g_request, 0, nullptr);
      r = g_request.load();
    }
    if (r == 2) return;
    if (g_crash.kind == kException) {
      qevlog::Write(qevlog::error, "LONG ExceptionFilter(PEXCEPTION_POINTERS)", __LINE__, "catched exception");
      const PEXCEPTION_POINTERS p = g_crash.pointers;
      if (p != nullptr && p->ExceptionRecord != nullptr)
        qevlog::Write(qevlog::error, "LONG ExceptionFilter(PEXCEPTION_POINTERS)", __LINE__,
                      "exception info:" + std::to_string(p->ExceptionRecord->ExceptionCode) + "," +
                          std::to_string(p->ExceptionRecord->ExceptionFlags));
      MINIDUMP_EXCEPTION_INFORMATION info{g_crash.thread, p, FALSE};
      bool written = false;
      const std::wstring name = WriteDump(&info, &written);
      if (written) RunReport(name);
    } else {
      // The failing thread wrote its dump; its name is in the function buffer's place.
      RunReport(g_crash.function);
    }
    g_done.store(1);
    futexWake(g_done);
    g_request.store(0);
  }
}

// Hands the failure to the report thread and waits for the report (bounded until its dialog).
void HandOver() {
  g_done.store(0);
  g_request.store(1);
  futexWake(g_request);
  // The bound is a point in time: a wait that a signal or a wake-up ends early waits on for the rest.
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += kReportBoundSeconds;
  while (g_done.load() == 0) {
    if (g_dialog.load() == 0) {
      const bool timedOut = futexWaitUntil(g_done, 0, deadline);
      if (timedOut && g_done.load() == 0 && g_dialog.load() == 0) return;  // stuck before its dialog: end now
    } else {
      futexWait(g_done, 0, nullptr);
    }
  }
}

// The run-time failures: a normal call on the failing thread, which logs and writes its own stack.
void RunTimeFailure(Kind kind, const char* handler, const std::string& lines) {
  if (g_inProgress.exchange(true)) std::abort();
  std::size_t start = 0;
  while (start <= lines.size()) {
    const std::size_t end = lines.find('\n', start);
    qevlog::Write(qevlog::error, handler, __LINE__, lines.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  bool written = false;
  const std::wstring name = WriteDump(nullptr, &written);
  if (written) {
    g_crash.kind = kind;
    std::wcsncpy(g_crash.function, name.c_str(), 255);
    HandOver();
  }
  std::abort();
}

}  // namespace

std::wstring client::CrashDumpName(std::time_t when, unsigned long pid) {
  std::tm local{};
  localtime_r(&when, &local);
  wchar_t stamp[32] = {};
  std::wcsftime(stamp, 32, L"%Y%m%d_%H%M%S", &local);
  return std::wstring(L"crash_") + stamp + L"_pid" + std::to_wstring(pid) + L".dmp";
}

void client::SetCrashReporter(CrashReporter reporter) { g_reporter.store(reporter); }

void client::CrashReportReachedDialog() {
  g_dialog.store(1);
  futexWake(g_done);
}

HANDLE client::CrashShareMemoryHandle() { return g_mapping; }
std::wstring client::CrashExecutablePath() { return g_exePath; }

void InitExceptionHandler(HANDLE mapping) {
  g_mapping = mapping;
  std::wmemset(g_exePath, 0, 1024);
  GetModuleFileNameW(nullptr, g_exePath, 1023);
  g_request.store(0);
  if (g_reportThread == nullptr) g_reportThread = new std::thread(ReportThread);
  g_previousFilter = SetUnhandledExceptionFilter(&ExceptionFilter);
  g_previousPurecall = _set_purecall_handler(&PurecallHandler);
  g_previousInvalid = _set_invalid_parameter_handler(&InvalidParameterHandler);
}

void UninitExceptionHandler() {
  SetUnhandledExceptionFilter(g_previousFilter);
  _set_purecall_handler(g_previousPurecall);
  _set_invalid_parameter_handler(g_previousInvalid);
  if (g_reportThread != nullptr) {
    g_request.store(2);
    futexWake(g_request);
    g_reportThread->join();
    delete g_reportThread;
    g_reportThread = nullptr;
  }
}

LONG WINAPI ExceptionFilter(PEXCEPTION_POINTERS pointers) {
  // Async-signal-safe from here on: atomics, futexes and a system call.
  if (g_inProgress.exchange(true)) return EXCEPTION_CONTINUE_SEARCH;  // a second failure ends at once
  g_crash.kind = kException;
  g_crash.pointers = pointers;
  g_crash.thread = static_cast<DWORD>(syscall(SYS_gettid));
  HandOver();
  // The fault then takes effect: the process ends with it.
  return EXCEPTION_CONTINUE_SEARCH;
}

void PurecallHandler() { RunTimeFailure(kPurecall, "void PurecallHandler()", "catched pure exception"); }

void InvalidParameterHandler(const wchar_t*, const wchar_t* function, const wchar_t*, unsigned int line, uintptr_t) {
  std::string text = "catched invalid param exception:";
  if (function != nullptr) {
    std::string fn;
    for (const wchar_t* p = function; *p; ++p) fn += static_cast<char>(*p < 0x80 ? *p : '?');
    text += "\ninvalid function is:" + fn + "," + std::to_string(line);
  }
  RunTimeFailure(kInvalidParameter, "void InvalidParameterHandler(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, uintptr_t)", text);
}
