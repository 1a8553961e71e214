// Futex calls on 32-bit words that may live in memory shared between processes.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

namespace qev::win32::detail {

// Blocks while *word == expected, until woken or until the CLOCK_MONOTONIC time absDeadline
// (null: no limit). Returns false on time-out.
bool futexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected,
               const timespec* absDeadline);
void futexWake(std::atomic<std::uint32_t>* word, int count);

timespec monotonicAfter(std::int64_t ns);

// The CLOCK_MONOTONIC time at which the real project clock reaches deadlineNs (the project clock
// may run ahead of CLOCK_MONOTONIC after a manual period).
timespec monotonicAt(std::int64_t deadlineNs);

}  // namespace qev::win32::detail
