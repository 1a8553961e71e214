#include "voz/trace.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace voz {

namespace {
void stderrTrace(int level, const char* text) {
  const std::string line = formatTraceLine(level, text);
  std::fwrite(line.data(), 1, line.size(), stderr);  // one call per line
}
std::atomic<TraceFunction> g_trace{&stderrTrace};
std::atomic<int> g_level{kTraceInfo};
}  // namespace

const char* traceLevelName(int level) {
  static const char* const kNames[] = {"NONE", "ERROR", "WARN", "INFO", "DEBUG", "VERBOS"};
  if (level < 1) level = 1;
  if (level > 5) level = 5;
  return kNames[level];
}

std::string formatTraceLine(int level, const std::string& text) {
  std::string line = traceLevelName(level);
  line += " [";
  line += std::to_string(static_cast<long>(syscall(SYS_gettid)));
  line += "] ";
  line += text;
  line += '\n';
  return line;
}

void setTraceFunction(TraceFunction fn) { g_trace.store(fn ? fn : &stderrTrace); }
TraceFunction getTraceFunction() { return g_trace.load(); }
void setTraceLevel(int level) { g_level.store(level); }
int getTraceLevel() { return g_level.load(); }
bool traceEnabled(int level) { return level <= g_level.load(std::memory_order_relaxed); }

void trace(int level, const std::string& text) {
  if (!traceEnabled(level)) return;
  g_trace.load()(level, text.c_str());
}

}  // namespace voz
