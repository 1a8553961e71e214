#include "transc/transcoder_log.h"

#include "rtlog.h"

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

void installLogBridges() {
  CRTClientLog::Instance().m_LogFunc = &onNetworkLog;
  quira::setSink(&QuiraLogSink::instance());
}

}  // namespace transc
