// Shared pieces of the HTTP tests: the framework brought up on the test's main thread, an engine
// log collector and bounded waits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quira/QuiraLogWriter.h"

namespace quira::test {

class LineSink : public IQuiraLogSink {
public:
  LineSink() { setSink(this); }
  ~LineSink() override { setSink(nullptr); }
  void onLog(int, int, const char* text) override {
    std::lock_guard<std::mutex> lock(mutex);
    lines.emplace_back(text);
  }
  int count(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  std::string find(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return l;
    return std::string();
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Polls a condition; the limit only bounds a hang.
inline bool waitFor(const std::function<bool()>& cond, int limitMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace quira::test
