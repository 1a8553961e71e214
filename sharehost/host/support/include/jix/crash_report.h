// Crash report of a host process: fatal-signal handlers on an alternate stack write a short text
// report (version, exception name, crashed thread, module-relative stack) with async-signal-safe
// calls only, then the signal ends the process as it would have.
//
// The report goes to a private per-user folder (mode 0700, checked), by default
// $XDG_RUNTIME_DIR/jixhost, else <temp>/jixhost-<uid>; JIX_CRASH_DIR overrides it. Its file name
// is "jixhost_crash_" PID "_" MID "_" own pid ".txt", so the parent can rebuild it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace jix::crash {

struct Config {
  std::string version;       // product version text of the program, e.g. "1.1.0.8"
  std::string filePrefix = "jixhost_crash_";
};

// Installs the handlers (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT) and prepares the
// folder and the module list. Call once, early, on the main thread. False when the folder cannot
// be made private; the handlers are installed all the same (a report is then not written).
bool install(const Config& config);
// Values of PID= and MID= for the file name; call once the host's channels are open.
void setIds(const std::string& parentPid, const std::string& masterId);
// Re-reads the loaded modules (after loading libraries at run time).
void refreshModules();

// Async-signal-safe, for other crash writers: the module-relative stack of a signal handler's
// ucontext as "module+0xoffset;" per frame, NUL-terminated in `out`; answers its length. Needs the
// module list (install or refreshModules) made before the crash.
std::size_t formatStack(const void* ucontext, char* out, std::size_t cap);

// The folder and the full path of this process's report.
std::string crashDir();
std::string reportPath();
// The folder the parent uses for a host of its own user (same rule as above).
std::string defaultCrashDir();

// Windows exception code of a fatal signal and its name ("UNKNOWN EXCEPTION(n)" when unnamed).
uint32_t exceptionCodeFromSignal(int sig, int code, const void* faultAddress, const void* stackPointer);
std::string exceptionCodeName(uint32_t code);

}  // namespace jix::crash
