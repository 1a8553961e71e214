// Framework locks. Thread-safe: every lock may be used from any thread; the thread and recursive
// mutexes may be entered again by their holder.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "rtdefines.h"

class CRtEnsureSingleThread;

class CRtMutexBase {
 public:
  CRtMutexBase() = default;
  virtual ~CRtMutexBase() = default;
  CRtMutexBase(const CRtMutexBase&) = delete;
  CRtMutexBase& operator=(const CRtMutexBase&) = delete;

  RtResult Lock() {
    m_Lock.lock();
    return RT_OK;
  }
  RtResult UnLock() {
    m_Lock.unlock();
    return RT_OK;
  }
  RtResult TryLock() { return m_Lock.try_lock() ? RT_OK : RT_ERROR_FAILURE; }
  std::recursive_mutex& GetMutexType() { return m_Lock; }

 protected:
  std::recursive_mutex m_Lock;
};

class CRtMutexThread : public CRtMutexBase {};
class CRtMutexThreadRecursive : public CRtMutexBase {};

// A lock for sections of a few dozen instructions taken at a high rate, mostly by one thread (a
// thread's own timer queue). Not re-entrant. Uncontended, taking it is one atomic instruction
// and letting go is a plain store: a thread about to sleep on the lock makes every other thread
// of the process pass a memory barrier (one system call), so that a release whose store had not
// yet reached memory is seen by the sleeper and a later release sees the sleeper. On a system
// without such process-wide barriers, a release pays a barrier of its own.
//
// The lock can be biased to one thread for good (BiasToCurrentThread). That thread then takes it
// with plain stores and loads, no atomic instruction: it announces itself and looks whether
// another thread holds the lock. Every other thread takes the lock as before and then makes the
// whole process pass a barrier, after which it sees the biased thread's announcement, and the
// biased thread sees it; it waits while the biased thread is inside.
class CRtMutexShort {
 public:
  CRtMutexShort() = default;
  CRtMutexShort(const CRtMutexShort&) = delete;
  CRtMutexShort& operator=(const CRtMutexShort&) = delete;

  RtResult Lock() {
    lock();
    return RT_OK;
  }
  RtResult UnLock() {
    unlock();
    return RT_OK;
  }
  RtResult TryLock() { return try_lock() ? RT_OK : RT_ERROR_FAILURE; }

  // Lockable, for std::unique_lock and std::condition_variable_any.
  void lock() {
    if (IsBiasedToMe()) {
      m_nBiasedIn.store(1, std::memory_order_relaxed);
      LightFence();
      if (m_State.load(std::memory_order_acquire) == 0) return;
    }
    LockSlow();
  }
  void unlock() {
    if (IsBiasedToMe() && m_nBiasedIn.load(std::memory_order_relaxed) != 0)
      LeaveBiased();
    else
      UnlockShared();
  }
  bool try_lock() {
    if (IsBiasedToMe()) {
      if (m_nBiasedIn.load(std::memory_order_relaxed) != 0) return false;  // held by this thread
      return EnterBiased() || TryLockShared();
    }
    if (!TryLockShared()) return false;
    if (m_Biased.load(std::memory_order_seq_cst) != 0) {
      ProcessBarrier();
      if (m_nBiasedIn.load(std::memory_order_acquire) != 0) {
        UnlockShared();
        return false;
      }
    }
    return true;
  }

  // From now on the calling thread takes the lock without an atomic instruction, and every other
  // thread pays a process-wide barrier for each taking. Only the first call has an effect, and it
  // must be made outside the lock.
  void BiasToCurrentThread() {
    if (m_Biased.load(std::memory_order_relaxed) != 0) return;
    uintptr_t none = 0;
    m_Biased.compare_exchange_strong(none, Self(), std::memory_order_seq_cst);
  }

 private:
  // Whether the process-wide barrier is available: decided once, before the first release.
  static bool ProcessWideBarriers() {
    static const bool s_bRegistered = RegisterProcessWideBarriers();
    return s_bRegistered;
  }
  static bool RegisterProcessWideBarriers();
  // The thread pointer: unique among the threads alive at one time.
  static uintptr_t Self() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }
  bool IsBiasedToMe() const { return m_Biased.load(std::memory_order_relaxed) == Self(); }
  // The cheap side of a fence whose other side is ProcessBarrier.
  static void LightFence() {
    if (ProcessWideBarriers())
      std::atomic_signal_fence(std::memory_order_seq_cst);
    else
      std::atomic_thread_fence(std::memory_order_seq_cst);
  }
  static void ProcessBarrier();

  bool TryLockShared() {
    int c = 0;
    return m_State.compare_exchange_strong(c, 1, std::memory_order_seq_cst, std::memory_order_relaxed);
  }
  void LockShared() {
    if (!TryLockShared()) LockContended();
  }
  void UnlockShared() {
    m_State.store(0, std::memory_order_release);
    LightFence();
    if (m_nSleepers.load(std::memory_order_relaxed) != 0) WakeOne();
  }
  bool EnterBiased() {
    m_nBiasedIn.store(1, std::memory_order_relaxed);
    LightFence();
    if (m_State.load(std::memory_order_acquire) == 0) return true;
    LeaveBiased();
    return false;
  }
  void LeaveBiased() {
    m_nBiasedIn.store(0, std::memory_order_release);
    LightFence();
    if (m_nBiasedWaiters.load(std::memory_order_relaxed) != 0) WakeBiasedWaiter();
  }
  // The biased thread finding the shared path held, or any other thread.
  void LockSlow();
  void LockContended();
  void WakeOne();
  void WaitBiasedOut();
  void WakeBiasedWaiter();

  std::atomic<int> m_State{0};  // 0 free, 1 held by the shared path
  std::atomic<int> m_nSleepers{0};
  std::atomic<uintptr_t> m_Biased{0};  // the biased thread, 0 before there is one
  std::atomic<int> m_nBiasedIn{0};     // 1 while the biased thread holds the lock or is about to
  std::atomic<int> m_nBiasedWaiters{0};
};

// Lock policy of objects used on one thread only: nothing is locked.
class CRtMutexNullSingleThread {
 public:
  RtResult Lock() { return RT_OK; }
  RtResult UnLock() { return RT_OK; }
  RtResult TryLock() { return RT_OK; }
};

template <class MutexType>
class CRtMutexGuardT {
 public:
  explicit CRtMutexGuardT(MutexType& aMutex) : m_Mutex(aMutex), m_bLocked(false) {
    if (RT_SUCCEEDED(m_Mutex.Lock())) m_bLocked = true;
  }
  ~CRtMutexGuardT() {
    if (m_bLocked) m_Mutex.UnLock();
  }
  RtResult Lock() {
    RtResult rv = m_Mutex.Lock();
    m_bLocked = RT_SUCCEEDED(rv);
    return rv;
  }
  RtResult UnLock() {
    if (!m_bLocked) return RT_OK;
    m_bLocked = false;
    return m_Mutex.UnLock();
  }
  CRtMutexGuardT(const CRtMutexGuardT&) = delete;
  CRtMutexGuardT& operator=(const CRtMutexGuardT&) = delete;

 private:
  MutexType& m_Mutex;
  bool m_bLocked;
};
