// Framework locks. Thread-safe: every lock may be used from any thread; the thread and recursive
// mutexes may be entered again by their holder.
#pragma once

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
