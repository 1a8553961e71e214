// The SDK and application log: plog's severities and line layout, one rolling file (rolling_file.h).
//
// Line: "<date> <time>.<ms> <SEV> [<thread id>] [<qualified function>@<line>] <text>".
// Threading: every function may be called from any thread. Before Init (or after Shutdown) lines
// go only to the capture callback, if any.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace qevlog {

// plog's severities.
enum Severity : int {
  none = 0,
  fatal = 1,
  error = 2,
  warning = 3,
  info = 4,
  debug = 5,
  verbose = 6,
};

// Starts the file "<folder>/<prefix>_<%Y%m%d-%H%M%S>.log" (folder created), rolling at maxBytes
// into maxFiles files, lines up to maxSeverity. A name already taken (another process, or an
// earlier log, started in the same second) gets "_1", "_2", ... before ".log" (ClaimNewFile).
// Returns 0, or -1 when the file cannot be opened. A second Init replaces the first.
int Init(const std::string& folder, const std::string& prefix, Severity maxSeverity,
         std::size_t maxBytes = 6000000, std::size_t maxFiles = 5);
// The SDK's own file: "<program folder>/log/qevsdk/qevsdk_<time>.log", 6,000,000 bytes x 5, info.
int StartSdkLog();
// The same log on a file named by the caller: rolling at maxBytes into the current file and
// rolledFiles older rolls (".1", ".2" before the extension). bom: a new file starts with the UTF-8
// byte-order mark; crlf: lines end in CR LF. Files are created 0600. 0, or -1 when the file cannot
// be opened.
int InitFile(const std::string& path, Severity maxSeverity, std::size_t maxBytes,
             std::size_t rolledFiles, bool bom, bool crlf);
void Shutdown();
// Makes the empty file "<dir><stem><ext>", or "<dir><stem>_<n><ext>" (n = 1, 2, ...) when that
// name is taken, and returns its path; made with O_EXCL, so two callers never get one name, also
// from two processes. `dir` ends in '/'. When no file can be made there (no folder, no right),
// the plain name, whose opening then fails as before.
std::string ClaimNewFile(const std::string& dir, const std::string& stem, const std::string& ext);
// Tests: the clock of the time in Init's file name (nullptr: the system clock).
void SetNameClockForTesting(std::time_t (*now)());
// Path of the current file; empty before Init.
std::string CurrentFile();
// Flushes and copies the current file over "<name>_backup.<ext>" next to it. 0 or -1.
int FlushAndBackup();
bool IsEnabled(Severity s);
void SetMaxSeverity(Severity s);

// Tests: every formatted line (without the trailing newline) is also handed to `capture`.
void SetCapture(std::function<void(Severity, const std::string&)> capture);

// "ns::Class::Method" from a __PRETTY_FUNCTION__ text.
std::string QualifiedName(std::string_view prettyFunction);
void Write(Severity s, std::string_view prettyFunction, int line, const std::string& text);
// Structured line: "[" + qualified name + "]" + "line:" + line + text; a text ending in " }"
// gets the log tail inserted before the " }".
void WriteStructured(Severity s, std::string_view prettyFunction, int line, std::string text);
// The tail text of structured lines (CommonInfo::GetLogTail registers it; empty by default).
void SetTailProvider(std::function<std::string()> tail);

class Record {
 public:
  Record(Severity s, const char* fn, int line) : sev_(s), fn_(fn), line_(line) {}
  ~Record() { Write(sev_, fn_, line_, os_.str()); }
  template <typename T>
  Record& operator<<(const T& v) {
    os_ << v;
    return *this;
  }
  Record& operator<<(const std::wstring& v);
  Record& operator<<(const wchar_t* v);

 private:
  Severity sev_;
  const char* fn_;
  int line_;
  std::ostringstream os_;
};

}  // namespace qevlog

// A loop that runs at most once, so the macro takes no dangling else.
#define QEVLOG_(sev)                                                                   \
  for (bool qevlog_on_ = ::qevlog::IsEnabled(::qevlog::sev); qevlog_on_; qevlog_on_ = false) \
  ::qevlog::Record(::qevlog::sev, __PRETTY_FUNCTION__, __LINE__)
#define LOGF QEVLOG_(fatal)
#define LOGE QEVLOG_(error)
#define LOGW QEVLOG_(warning)
#define LOGI QEVLOG_(info)
#define LOGD QEVLOG_(debug)
#define LOGV QEVLOG_(verbose)
