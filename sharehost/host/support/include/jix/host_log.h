// "[screen] " log lines of the capture host, handed to the voz logger. Compose a line only when
// hostLogEnabled(level) says it is written.
#pragma once

#include <string>

#include "voz/trace.h"

namespace jix {

inline bool hostLogEnabled(int level) { return voz::traceEnabled(level); }
inline void hostLog(int level, const std::string& text) {
  if (voz::traceEnabled(level)) voz::trace(level, "[screen] " + text);
}

}  // namespace jix

#define JIX_LOG(level, expr)                                   \
  do {                                                         \
    if (::jix::hostLogEnabled(level)) ::jix::hostLog(level, expr); \
  } while (0)
