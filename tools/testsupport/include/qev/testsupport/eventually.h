#pragma once
// Waits for a condition that another thread makes true: polls it until it holds or the time
// limit passes, and answers whether it held. The limit is generous on purpose (a loaded machine
// under the sanitizers is slow); a condition that holds returns at once.
#include <chrono>
#include <functional>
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

}  // namespace qev::testsupport
