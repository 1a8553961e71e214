#include "rtmutex.h"

#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

bool CRtMutexShort::RegisterProcessWideBarriers() {
  long cmds = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
  if (cmds < 0 || !(cmds & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return false;
  return syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

void CRtMutexShort::LockContended() {
  // The holder keeps the lock for a few dozen instructions: a short spin usually finds it free.
  for (int spins = 0; spins < 128; ++spins) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (m_State.load(std::memory_order_relaxed) == 0 && try_lock()) return;
  }
  m_nSleepers.fetch_add(1, std::memory_order_seq_cst);
  // A release whose store was still on its way has reached memory after this, and any release
  // after it reads the count above. Should the barrier fail where releases rely on it, a release
  // may be missed: then the sleeps are short, so the lock is seen free a moment late at worst.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  static const timespec kRetry = {0, 1000000};
  const timespec* limit = nullptr;
  if (ProcessWideBarriers() &&
      syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
    limit = &kRetry;
  while (!try_lock()) {
    // Returns at once when the lock is no longer held as it was read.
    syscall(__NR_futex, reinterpret_cast<int*>(&m_State), FUTEX_WAIT_PRIVATE, 1, limit, nullptr, 0);
  }
  m_nSleepers.fetch_sub(1, std::memory_order_relaxed);
}

void CRtMutexShort::WakeOne() {
  syscall(__NR_futex, reinterpret_cast<int*>(&m_State), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
