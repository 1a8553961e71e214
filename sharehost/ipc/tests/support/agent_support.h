// Test support of the parent side: the log lines as the voz trace writes them, waited for by
// content; environment entries for a case; the /proc view of a host process.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "voz/trace.h"

namespace agenttest {

struct LogLine {
  int level;
  std::string text;
};

class LogCapture {
 public:
  LogCapture() {
    current() = this;
    previous_ = voz::getTraceFunction();
    previousLevel_ = voz::getTraceLevel();
    voz::setTraceFunction(&LogCapture::write);
    voz::setTraceLevel(3);
  }
  ~LogCapture() {
    voz::setTraceFunction(previous_);
    voz::setTraceLevel(previousLevel_);
    std::lock_guard<std::mutex> hold(globalLock());
    current() = nullptr;
  }
  // Waits until a line containing all the parts was written (bounded only against a hang).
  bool waitFor(const std::vector<std::string>& parts, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> hold(lock_);
    return cv_.wait_for(hold, limit, [&] { return countLocked(parts) > 0; });
  }
  int count(const std::vector<std::string>& parts) {
    std::lock_guard<std::mutex> hold(lock_);
    return countLocked(parts);
  }
  std::vector<LogLine> lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  void clear() {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.clear();
  }

 private:
  int countLocked(const std::vector<std::string>& parts) const {
    int n = 0;
    for (const auto& l : lines_) {
      bool all = true;
      for (const auto& p : parts) all = all && l.text.find(p) != std::string::npos;
      n += all ? 1 : 0;
    }
    return n;
  }
  static std::mutex& globalLock() {
    static std::mutex m;
    return m;
  }
  static LogCapture*& current() {
    static LogCapture* c = nullptr;
    return c;
  }
  static void write(int level, const char* text) {
    std::lock_guard<std::mutex> g(globalLock());
    LogCapture* c = current();
    if (c == nullptr) return;
    {
      std::lock_guard<std::mutex> hold(c->lock_);
      c->lines_.push_back({level, text});
    }
    c->cv_.notify_all();
  }
  voz::TraceFunction previous_ = nullptr;
  int previousLevel_ = 3;
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<LogLine> lines_;
};

// An environment entry "NAME=VALUE" for a scope; at its end the process has again what it had
// under that name, or nothing. The name may be empty, as in the "=C:=C:\dir" entries of a drive's
// folder, which unsetenv refuses: the entry is taken out of environ as unsetenv would.
class ScopedEnv {
 public:
  explicit ScopedEnv(std::string entry) : entry_(std::move(entry)), name_(entry_.substr(0, entry_.find('='))) {
    if (char** slot = find()) previous_ = *slot;
    putenv(entry_.data());
  }
  ~ScopedEnv() {
    char** slot = find();
    if (slot == nullptr) {
      if (previous_ != nullptr) putenv(previous_);
    } else if (previous_ != nullptr) {
      *slot = previous_;
    } else {
      for (; *slot != nullptr; ++slot) slot[0] = slot[1];
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // The entry of the name, matched as the C library matches names.
  char** find() const {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
      if (std::strncmp(*e, name_.c_str(), name_.size()) == 0 && (*e)[name_.size()] == '=') return e;
    return nullptr;
  }
  std::string entry_;  // in environ while the scope lasts
  std::string name_;
  char* previous_ = nullptr;
};

// NUL-separated /proc file as a list.
inline std::vector<std::string> procList(pid_t pid, const char* file) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::vector<std::string> out;
  std::string item;
  for (char c : all.str()) {
    if (c == 0) {
      out.push_back(item);
      item.clear();
    } else {
      item.push_back(c);
    }
  }
  return out;
}

// A started host's own command line: until its program runs, the child shows ours (or nothing).
inline std::vector<std::string> hostArgs(pid_t pid) {
  const auto ours = procList(getpid(), "cmdline");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto args = procList(pid, "cmdline");
  while ((args.empty() || args == ours) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    args = procList(pid, "cmdline");
  }
  return args;
}

// True when the process has ended (gone or a zombie).
inline bool processEnded(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return true;
  std::string all;
  std::getline(in, all, '\0');
  if (in.bad()) return true;  // reaped while its file was read (the read fails with ESRCH)
  const auto close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() || all[close + 2] == 'Z' || all[close + 2] == 'X';
}

inline bool waitEnded(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (processEnded(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace agenttest
