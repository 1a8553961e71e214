// Captures the whiteboard log lines of one test at a chosen threshold.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "quira/QuiraLogWriter.h"

namespace quira::test {

class LogCapture : public IQuiraLogSink {
public:
  explicit LogCapture(int level = 5) : oldLevel_(quira::getLevel()) {
    quira::setLevel(level);
    quira::setSink(this);
  }
  ~LogCapture() override {
    quira::setSink(nullptr);
    quira::setLevel(oldLevel_);
  }
  void onLog(int, int, const char* text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(text);
  }
  int count(const std::string& needle) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& l : lines_) n += l.find(needle) != std::string::npos;
    return n;
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

private:
  int oldLevel_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace quira::test
