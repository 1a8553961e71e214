// Framework locks. Thread-safe: every lock may be used from any thread; the thread and recursive
// mutexes may be entered again by their holder.
#pragma once

#include <atomic>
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
    if (!try_lock()) LockContended();
  }
  void unlock() {
    m_State.store(0, std::memory_order_release);
    if (ProcessWideBarriers())
      std::atomic_signal_fence(std::memory_order_seq_cst);
    else
      std::atomic_thread_fence(std::memory_order_seq_cst);
    if (m_nSleepers.load(std::memory_order_relaxed) != 0) WakeOne();
  }
  bool try_lock() {
    int c = 0;
    return m_State.compare_exchange_strong(c, 1, std::memory_order_acquire, std::memory_order_relaxed);
  }

 private:
  // Whether the process-wide barrier is available: decided once, before the first release.
  static bool ProcessWideBarriers() {
    static const bool s_bRegistered = RegisterProcessWideBarriers();
    return s_bRegistered;
  }
  static bool RegisterProcessWideBarriers();
  void LockContended();
  void WakeOne();

  std::atomic<int> m_State{0};  // 0 free, 1 held
  std::atomic<int> m_nSleepers{0};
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
