// The transcoder's one log: the voz kit's logger, threshold INFO, lines "LEVEL [tid] text" on the
// kit's writer (standard error without a sink). The transcoder's own lines start with "[transc] ";
// the network framework's and the whiteboard engine's lines are bridged in by installLogBridges.
//
// Threading: every function here may be called from any thread at once.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <sstream>
#include <string>

#include "quira/QuiraLogWriter.h"
#include "voz/trace.h"

namespace transc {

enum LogLevel : int { kLogError = 1, kLogWarn = 2, kLogInfo = 3, kLogDebug = 4, kLogVerbose = 5 };

inline bool logEnabled(int level) { return voz::traceEnabled(level); }
// Writes "[transc] " + text at `level` when the threshold admits it.
void writeLog(int level, const std::string& text);

// The framework's log callback: level 0 -> ERROR, 1 -> WARN, 2 -> INFO, other -> DEBUG, written as
// "[transc] [RT] " + text.
void onNetworkLog(int32_t level, uint32_t unused, const char* text);

// The engine's sink: 0, 1 -> ERROR, 2 -> WARN, 3 -> INFO, 4, 5 -> DEBUG, above 5 dropped; written
// as "[transc] " + the engine's line. The instance is never destroyed, so it stays installed while
// the process exits and engine threads still log.
class QuiraLogSink final : public quira::IQuiraLogSink {
 public:
  static QuiraLogSink& instance();
  void onLog(int level, int unused, const char* text) override;
};

// The codec libraries' callback (FFmpeg's log: libx264's and the AAC encoder's lines among them):
// PANIC, FATAL, ERROR -> ERROR, WARNING -> WARN, INFO -> INFO, VERBOSE -> DEBUG, DEBUG, TRACE ->
// VERBOSE, written as "[transc] [ffmpeg] " + the library's line ("[name @ address] text") without
// its newline. A line the library gives in pieces is written once whole. A line above the
// libraries' own level (av_log_set_level) is dropped as their default writer drops it.
int codecLogLevel(int level);
void onCodecLog(void* context, int level, const char* format, va_list arguments);

// Points the framework's callback at onNetworkLog, installs QuiraLogSink into the engine's global
// log writer and onCodecLog as the codec libraries' callback. Run once by the job object's
// constructor.
void installLogBridges();

}  // namespace transc

// Formats and writes only when the level is admitted: TRANSC_LOG(kLogInfo, "a=" << a).
#define TRANSC_LOG(level, expr)                   \
  do {                                            \
    if (::transc::logEnabled(level)) {            \
      std::ostringstream transc_log_stream_;      \
      transc_log_stream_ << expr;                 \
      ::transc::writeLog(level, transc_log_stream_.str()); \
    }                                             \
  } while (0)
