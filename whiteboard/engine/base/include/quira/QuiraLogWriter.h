// Process-wide log writer of the whiteboard engine and everything below it.
//
// Threading: the threshold and prefix are set before the engine runs; `log` may be called from any
// thread at once, so an installed sink must accept concurrent calls. `setSink` may be called while
// threads log: it returns only once no call is inside the sink it replaced, so that sink may then
// be destroyed.
#pragma once

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <string>

namespace quira {

// Implemented by the host; receives every finished line.
class IQuiraLogSink {
public:
  virtual ~IQuiraLogSink() = default;
  virtual void onLog(int level, int code, const char* text) = 0;
};

class CQuiraLogWriter {
public:
  CQuiraLogWriter() = default;
  virtual ~CQuiraLogWriter() = default;

  int getLevel() const { return level_.load(std::memory_order_relaxed); }
  void setLevel(int level) { level_.store(level, std::memory_order_relaxed); }
  // Borrowed; null sends lines to standard output again.
  void setSink(IQuiraLogSink* sink) {
    std::unique_lock<std::shared_mutex> lock(sinkMutex_);
    sink_ = sink;
  }
  const std::string& getPrefix() const { return prefix_; }
  void setPrefix(std::string&& prefix) { prefix_ = std::move(prefix); }
  // Writes one finished line when `level` is not above the threshold.
  void log(int level, int code, const char* text);

private:
  std::shared_mutex sinkMutex_;  // held shared while a line is in the sink
  IQuiraLogSink* sink_ = nullptr;
  std::atomic<int> level_{3};
  std::string prefix_;
};

// The global writer, prefix "[Quira]: ", threshold 3.
CQuiraLogWriter& globalLogWriter();
int getLevel();
std::string getPrefix();
void setLevel(int level);
void setSink(IQuiraLogSink* sink);
void setPrefix(const char* prefix);
void log(int level, int code, const char* text);

}  // namespace quira

// The threshold is tested before anything is formatted, so a line above it costs one comparison.
#define QUIRA_LOG(level, expr)                                   \
  do {                                                           \
    if (::quira::getLevel() >= (level)) {                        \
      std::ostringstream quira_log_os_;                          \
      quira_log_os_ << ::quira::getPrefix() << expr;             \
      ::quira::log((level), 0, quira_log_os_.str().c_str());     \
    }                                                            \
  } while (0)
