#pragma once
// Waits for a condition that another thread makes true: polls it until it holds or the time
// limit passes, and answers whether it held. The limit is generous on purpose (a loaded machine
// under the sanitizers is slow); a condition that holds returns at once.
#include <sys/syscall.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace qev::testsupport {

inline bool eventually(const std::function<bool()>& cond,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30),
                       std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(poll);
  }
  return cond();
}

// True while thread `tid` of this process waits in poll(), as an X connection waits for its
// server's answer: a condition for eventually(). A poll with a time-out that a signal interrupted
// (a SIGCHLD queued while another thread had it blocked) goes on as restart_syscall.
inline bool waitsInPoll(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long call = -1;
  if (!(in >> call)) return false;
#ifdef SYS_poll
  if (call == SYS_poll) return true;
#endif
  return call == SYS_ppoll || call == SYS_restart_syscall;
}

}  // namespace qev::testsupport
