// The program's crash report: handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an
// alternate stack write <folder>/YYYY-MM-DDTHH_MM_SS.mmm.dmp (local time of the crash) with the
// signal, the faulting address and a module+0xoffset stack, using async-signal-safe calls only,
// then let the signal end the process. Nothing is written while a debugger traces the process.
// Failures go to standard error as "+++++ transc failed to ..." lines.
#pragma once

#include <cstdint>
#include <string>

namespace transc::crash {

// Installs the handlers; the report goes to `folder`. Call once, early, on the main thread.
bool install(const std::string& folder);
// The folder of the running program.
std::string programFolder();
// "YYYY-MM-DDTHH_MM_SS.mmm.dmp" for a time in ms since the epoch and an offset from UTC in
// seconds; async-signal-safe (writes into `out`, at least 32 bytes).
void dumpFileName(int64_t epochMs, long utcOffsetSeconds, char* out);

}  // namespace transc::crash
