// Test support for starting a host program as a child process and talking to it: a queue that the
// channel reader threads fill, and starting and reaping the child.
//
// Threading: Queue is safe from any thread; the process functions belong to the test thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace jix::testing {

// What reader threads receive, handed to the test thread in order.
template <class T>
class Queue {
 public:
  void push(T v) {
    {
      std::lock_guard<std::mutex> l(m_);
      q_.push_back(std::move(v));
    }
    cv_.notify_all();
  }
  std::optional<T> pop(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(m_);
    if (!cv_.wait_for(l, timeout, [&] { return !q_.empty(); })) return std::nullopt;
    T v = std::move(q_.front());
    q_.pop_front();
    return v;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<T> q_;
};

// How a child starts besides its arguments.
struct ChildOptions {
  // Set in the child's environment (name, value), over this process's own.
  std::vector<std::pair<std::string, std::string>> env;
  // The child cuts two characters from the end of its last argument for each digit of its pid:
  // a line that names the pid twice beside the arguments keeps the length the parent planned.
  bool trimLastForPid = false;
};

// Starts argv[0] with argv and envp (both ending in a null), output to /dev/null; its pid, or -1.
// Spawned, not forked: a fork copies the page tables of the sanitized test process.
pid_t spawnQuiet(char* const* argv, char* const* envp);

// Starts args[0] with the arguments, output to /dev/null; returns its pid. The argument vector and
// the environment are made before the fork and the child allocates nothing: other threads of a
// test (channel readers, hosts run beside the cases) may hold the allocator's locks at the fork.
pid_t spawnProgram(const std::vector<std::string>& args, const ChildOptions& child = {});

// Waits for the child `pid` to end: its exit code, or -1000 - signal, or nullopt on time-out.
// Once reaped, `pid` becomes -1 and later calls answer nullopt at once.
[[nodiscard]] std::optional<int> waitExit(pid_t& pid, std::chrono::milliseconds timeout);

}  // namespace jix::testing
