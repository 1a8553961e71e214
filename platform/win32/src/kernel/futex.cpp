#include "futex.h"

#include <cerrno>
#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qev::win32::detail {

static_assert(sizeof(std::atomic<std::uint32_t>) == 4 && std::atomic<std::uint32_t>::is_always_lock_free);

bool futexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected,
               const timespec* absDeadline) {
  // Shared (not PRIVATE) futexes: the word may be in a mapping of another process.
  const long rc = absDeadline
      ? syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_BITSET, expected,
                absDeadline, nullptr, FUTEX_BITSET_MATCH_ANY)
      : syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT, expected, nullptr,
                nullptr, 0);
  return !(rc == -1 && errno == ETIMEDOUT);
}

void futexWake(std::atomic<std::uint32_t>* word, int count) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, count, nullptr, nullptr, 0);
}

timespec monotonicAfter(std::int64_t ns) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::int64_t total = static_cast<std::int64_t>(ts.tv_nsec) + ns % 1000000000;
  ts.tv_sec += static_cast<time_t>(ns / 1000000000 + total / 1000000000);
  ts.tv_nsec = static_cast<long>(total % 1000000000);
  return ts;
}

}  // namespace qev::win32::detail
