#include "transc/transcoder_log.h"

#include <cstring>
#include <string>

#include "rtlog.h"

extern "C" {
#include <libavutil/log.h>
}

namespace transc {

namespace {
void writePrefixed(int level, const char* prefix, const char* text) {
  if (!logEnabled(level)) return;
  std::string line = prefix;
  line += text ? text : "";
  voz::trace(level, line);
}
}  // namespace

void writeLog(int level, const std::string& text) { writePrefixed(level, "[transc] ", text.c_str()); }

void onNetworkLog(int32_t level, uint32_t, const char* text) {
  const int mapped = level == 0 ? kLogError : level == 1 ? kLogWarn : level == 2 ? kLogInfo : kLogDebug;
  writePrefixed(mapped, "[transc] [RT] ", text);
}

QuiraLogSink& QuiraLogSink::instance() {
  // Never destroyed: the engine's threads may log while the process exits, by any road, and the
  // engine's writer keeps this sink until then.
  static QuiraLogSink* sink = new QuiraLogSink();
  return *sink;
}

void QuiraLogSink::onLog(int level, int, const char* text) {
  int mapped;
  if (level <= 1) {
    mapped = kLogError;
  } else if (level == 2) {
    mapped = kLogWarn;
  } else if (level == 3) {
    mapped = kLogInfo;
  } else if (level <= 5) {
    mapped = kLogDebug;
  } else {
    return;
  }
  writePrefixed(mapped, "[transc] ", text);
}

int codecLogLevel(int level) {
  if (level <= AV_LOG_ERROR) return kLogError;
  if (level <= AV_LOG_WARNING) return kLogWarn;
  if (level <= AV_LOG_INFO) return kLogInfo;
  if (level <= AV_LOG_VERBOSE) return kLogDebug;
  return kLogVerbose;
}

void onCodecLog(void* context, int level, const char* format, va_list arguments) {
  // The libraries' own level still applies (a program that quiets them stays quiet).
  const int mapped = codecLogLevel(level);
  if (level > av_log_get_level() || !logEnabled(mapped)) return;
  // A line may come in pieces: each thread gathers its own up to the newline. Plain storage, which
  // nothing destroys: codecs may still log while the process exits.
  thread_local char pending[1024];
  thread_local size_t pendingLength = 0;
  thread_local int printPrefix = 1;
  char small[sizeof(pending)];
  std::string large;
  const char* piece = small;
  va_list again;
  va_copy(again, arguments);
  const int prefixBefore = printPrefix;
  const int wanted = av_log_format_line2(context, level, format, arguments, small, sizeof(small), &printPrefix);
  if (wanted >= static_cast<int>(sizeof(small))) {
    // Formatted whole once more, so that its end (a newline or not) is seen.
    large.resize(static_cast<size_t>(wanted) + 1);
    printPrefix = prefixBefore;
    av_log_format_line2(context, level, format, again, large.data(), wanted + 1, &printPrefix);
    piece = large.c_str();
  }
  va_end(again);
  size_t length = std::strlen(piece);
  const bool lineEnds = length > 0 && piece[length - 1] == '\n';
  if (lineEnds) --length;
  if (pendingLength + length >= sizeof(pending)) length = sizeof(pending) - 1 - pendingLength;  // cut
  std::memcpy(pending + pendingLength, piece, length);
  pendingLength += length;
  pending[pendingLength] = '\0';
  if (!lineEnds) return;
  while (pendingLength > 0 && pending[pendingLength - 1] == '\r') pending[--pendingLength] = '\0';
  writePrefixed(mapped, "[transc] [ffmpeg] ", pending);
  pendingLength = 0;
}

void installLogBridges() {
  CRTClientLog::Instance().m_LogFunc = &onNetworkLog;
  quira::setSink(&QuiraLogSink::instance());
  av_log_set_callback(&onCodecLog);
}

}  // namespace transc
