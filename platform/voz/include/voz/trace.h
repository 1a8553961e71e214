// The kit's levelled trace output. A process-wide threshold (default 3) and one replaceable trace
// function receive every admitted line. Safe from any thread.
#pragma once

#include <string>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace voz {

enum TraceLevel : int {
  kTraceError = 1,
  kTraceWarn = 2,
  kTraceInfo = 3,
  kTraceDebug = 4,
  kTraceVerbose = 5,
};

// Receives (level, NUL-terminated text). Called on the logging thread.
using TraceFunction = void (*)(int level, const char* text);

// The default writer puts each admitted line on standard error as formatTraceLine() builds it.
void setTraceFunction(TraceFunction fn);  // nullptr restores the default (standard error)
TraceFunction getTraceFunction();
void setTraceLevel(int level);
int getTraceLevel();
// True when a line of this level is written; callers compose text only then.
bool traceEnabled(int level);
// Writes the line when the level admits it.
void trace(int level, const std::string& text);
// "LEVEL [tid] text\n": the level's name (NONE, ERROR, WARN, INFO, DEBUG, VERBOS; below 1 named as
// 1, above 5 as 5) and the writing thread's id in decimal.
std::string formatTraceLine(int level, const std::string& text);
const char* traceLevelName(int level);

}  // namespace voz

#pragma GCC visibility pop
