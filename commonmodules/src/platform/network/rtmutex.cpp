#include "rtmutex.h"

#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

bool CRtMutexShort::RegisterProcessWideBarriers() {
  long cmds = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
  if (cmds < 0 || !(cmds & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return false;
  return syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

void CRtMutexShort::LockSlow() {
  if (IsBiasedToMe()) {
    // Out again, so that the holder of the shared path, waiting for this thread, can go on.
    LeaveBiased();
    LockShared();
    return;
  }
  LockShared();
  if (m_Biased.load(std::memory_order_seq_cst) != 0) WaitBiasedOut();
}

void CRtMutexShort::LockContended() {
  // The holder keeps the lock for a few dozen instructions: a short spin usually finds it free.
  for (int spins = 0; spins < 128; ++spins) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (m_State.load(std::memory_order_relaxed) == 0 && TryLockShared()) return;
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
  while (!TryLockShared()) {
    // Returns at once when the lock is no longer held as it was read.
    syscall(__NR_futex, reinterpret_cast<int*>(&m_State), FUTEX_WAIT_PRIVATE, 1, limit, nullptr, 0);
  }
  m_nSleepers.fetch_sub(1, std::memory_order_relaxed);
}

void CRtMutexShort::WakeOne() {
  syscall(__NR_futex, reinterpret_cast<int*>(&m_State), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void CRtMutexShort::ProcessBarrier() {
  if (!ProcessWideBarriers()) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return;
  }
  // The biased thread takes the lock on the strength of this barrier alone: once registered, the
  // call cannot fail, and should it fail anyway, going on could let two threads in.
  if (syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0) std::abort();
}

// Called holding the shared path, by a thread other than the biased one: the biased thread sees
// the shared path held after the barrier, so it can only be inside from an entry made before.
void CRtMutexShort::WaitBiasedOut() {
  ProcessBarrier();
  for (int spins = 0; spins < 128; ++spins) {
    if (m_nBiasedIn.load(std::memory_order_acquire) == 0) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  m_nBiasedWaiters.fetch_add(1, std::memory_order_seq_cst);
  // The biased thread's next leave reads the count; a leave made before has reached memory.
  ProcessBarrier();
  while (m_nBiasedIn.load(std::memory_order_acquire) != 0) {
    // Returns at once when the biased thread is out already.
    syscall(__NR_futex, reinterpret_cast<int*>(&m_nBiasedIn), FUTEX_WAIT_PRIVATE, 1, nullptr, nullptr, 0);
  }
  m_nBiasedWaiters.fetch_sub(1, std::memory_order_relaxed);
}

void CRtMutexShort::WakeBiasedWaiter() {
  syscall(__NR_futex, reinterpret_cast<int*>(&m_nBiasedIn), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
