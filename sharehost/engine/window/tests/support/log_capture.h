// Captures the "[screen] " lines of the capture library for the tests of one program.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "voz/trace.h"

namespace jix::testing {

class LogCapture {
 public:
  LogCapture() {
    std::lock_guard lock(mu());
    lines().clear();
    voz::setTraceLevel(4);
    voz::setTraceFunction(&LogCapture::sink);
  }
  ~LogCapture() {
    voz::setTraceFunction(nullptr);
    voz::setTraceLevel(3);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // (level, text without the "[screen] " prefix)
  std::vector<std::pair<int, std::string>> take() {
    std::lock_guard lock(mu());
    auto out = std::move(lines());
    lines().clear();
    return out;
  }
  // Texts of the lines that start with prefix.
  std::vector<std::string> takeStarting(const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& [level, text] : take())
      if (text.rfind(prefix, 0) == 0) out.push_back(text);
    return out;
  }
  int count(const std::string& prefix) {
    std::lock_guard lock(mu());
    return static_cast<int>(std::count_if(lines().begin(), lines().end(),
                                          [&](auto& l) { return l.second.rfind(prefix, 0) == 0; }));
  }

 private:
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::pair<int, std::string>>& lines() {
    static std::vector<std::pair<int, std::string>> l;
    return l;
  }
  static void sink(int level, const char* text) {
    std::string t(text);
    const std::string prefix = "[screen] ";
    if (t.rfind(prefix, 0) == 0) t.erase(0, prefix.size());
    std::lock_guard lock(mu());
    lines().emplace_back(level, std::move(t));
  }
};

}  // namespace jix::testing
