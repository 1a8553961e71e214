#include "voz/trace.h"

#include <atomic>
#include <cstdio>

namespace voz {

namespace {
void stderrTrace(int level, const char* text) { std::fprintf(stderr, "[%d] %s\n", level, text); }
std::atomic<TraceFunction> g_trace{&stderrTrace};
std::atomic<int> g_level{kTraceInfo};
}  // namespace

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
