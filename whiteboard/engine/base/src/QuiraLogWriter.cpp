#include "quira/QuiraLogWriter.h"

#include <cstdio>

namespace quira {

void CQuiraLogWriter::log(int level, int code, const char* text) {
  if (getLevel() < level) return;
  {
    std::shared_lock<std::shared_mutex> lock(sinkMutex_);
    if (sink_) {
      sink_->onLog(level, code, text);
      return;
    }
  }
  std::fputs(text ? text : "", stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

CQuiraLogWriter& globalLogWriter() {
  static CQuiraLogWriter* writer = [] {
    auto* w = new CQuiraLogWriter();  // never destroyed: threads may log during process exit
    w->setPrefix("[Quira]: ");
    return w;
  }();
  return *writer;
}

int getLevel() { return globalLogWriter().getLevel(); }
std::string getPrefix() { return globalLogWriter().getPrefix(); }
void setLevel(int level) { globalLogWriter().setLevel(level); }
void setSink(IQuiraLogSink* sink) { globalLogWriter().setSink(sink); }
void setPrefix(const char* prefix) { globalLogWriter().setPrefix(std::string(prefix ? prefix : "")); }
void log(int level, int code, const char* text) { globalLogWriter().log(level, code, text); }

}  // namespace quira
