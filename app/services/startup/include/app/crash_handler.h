// The application's crash handler: an unhandled fault, a pure virtual call or an invalid argument
// to the C run time writes a dump into the log folder, runs the crash report and ends the process.
//
// The fault filter runs in a signal handler on the failing thread: it only hands the failure to
// the report thread (started at installation) and waits; that thread logs, writes the dump and
// runs the report. After the report the failure ends the process itself, so a parent reads the
// failure's code. A second failure while a report runs ends the process at once. A report that
// has not reached its dialog within 120 s no longer holds the process.
#pragma once

#include <windows.h>

#include <crt_handlers.h>

#include <ctime>
#include <string>

// mapping: the single-instance mapping, handed to the crash report.
void InitExceptionHandler(HANDLE mapping);
// Puts back the three handlers that were in place before; the report thread ends.
void UninitExceptionHandler();

LONG WINAPI ExceptionFilter(PEXCEPTION_POINTERS pointers);
void PurecallHandler();
void InvalidParameterHandler(const wchar_t* expression, const wchar_t* function, const wchar_t* file,
                             unsigned int line, uintptr_t reserved);

namespace client {
// "crash_%Y%m%d_%H%M%S_pid<pid>.dmp" in local time.
std::wstring CrashDumpName(std::time_t when, unsigned long pid);
// The report run after the dump, on the report thread, with the dump's name (the crash-report
// upload registers itself here).
using CrashReporter = void (*)(const std::wstring& dumpName);
void SetCrashReporter(CrashReporter reporter);
// The report calls this once its dialog is up: from then on the failing thread waits without bound.
void CrashReportReachedDialog();
HANDLE CrashShareMemoryHandle();
std::wstring CrashExecutablePath();
}  // namespace client
