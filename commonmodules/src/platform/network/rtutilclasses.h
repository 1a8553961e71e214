// Single-thread check, stop flag, the process-wide clean-up list with its singleton template, the
// signal-stop helper and small helpers.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

#include "rtdefines.h"
#include "rtevent.h"
#include "rtlog.h"
#include "rtmutex.h"
#include "rttimerqueue.h"

// Records the creating thread; never refuses a call.
class CRtEnsureSingleThread {
 public:
  explicit CRtEnsureSingleThread(const char* aName = "");
  void Reset();
  void EnsureSingleThread() const {}
  uint32_t GetOwnerThreadId() const { return m_dwThreadIdOpen; }

 private:
  uint32_t m_dwThreadIdOpen;
  std::string m_strName;
};

class CRtStopFlag {
 public:
  CRtStopFlag() : m_Est("CRtStopFlag"), stoppedflag_(true) {}
  void SetStartFlag();
  void SetStopFlag() { stoppedflag_ = true; }
  bool IsFlagStopped() const { return stoppedflag_; }
  void ResetThreadCheck() { m_Est.Reset(); }

 private:
  CRtEnsureSingleThread m_Est;
  // Read from other threads by stop requests; written by start / stop.
  volatile bool stoppedflag_;
};

// The recursive mutex that guards the clean-up list and lazy singleton creation. It exists before
// any singleton, so the list never lacks it.
CRtMutexThreadRecursive& RtGetSingletonMutex();

// An item of the process-wide clean-up list (newest first).
class CRtCleanUpBase {
 public:
  CRtCleanUpBase();
  virtual ~CRtCleanUpBase() = default;
  virtual void CleanUp() { delete this; }
  // Cleans every item, newest first; called once by the thread manager's shutdown.
  static void CleanupAll();
  // Instead of CleanupAll, at a shutdown that leaves a thread running which may still use the
  // items: each is taken off the list and kept, never freed (the process is ending), and forgotten
  // (Forget), so that a later start makes fresh ones.
  static void KeepAll();
  static int GetItemCount();

 protected:
  // Called once as KeepAll takes the item off the list.
  virtual void Forget() {}

 private:
  CRtCleanUpBase* m_pNext;
  static CRtCleanUpBase* s_pHeader;
  static int s_nCount;
  // The items KeepAll took: still reachable, so a leak check does not report them.
  static CRtCleanUpBase* s_pKept;
};

template <class Type>
class CRtSingletonT : public CRtCleanUpBase {
 public:
  static Type* Instance() {
    if (s_pInstance) return &s_pInstance->m_Instance;
    {
      CRtMutexGuardT<CRtMutexThreadRecursive> guard(RtGetSingletonMutex());
      if (!s_pInstance) s_pInstance = new CRtSingletonT<Type>();
    }
    RT_ASSERTE(s_pInstance);
    return s_pInstance ? &s_pInstance->m_Instance : nullptr;
  }

 protected:
  CRtSingletonT() = default;
  ~CRtSingletonT() override {
    // A later Instance call (after CleanupAll) builds a fresh one instead of using freed memory.
    if (s_pInstance == this) s_pInstance = nullptr;
  }
  // Kept for its old users; a later Instance call builds a fresh one.
  void Forget() override {
    if (s_pInstance == this) s_pInstance = nullptr;
  }

  Type m_Instance;
  static CRtSingletonT<Type>* volatile s_pInstance;
};

template <class Type>
CRtSingletonT<Type>* volatile CRtSingletonT<Type>::s_pInstance = nullptr;

// Keeps the C run-time error number across a cleanup step.
class CRtErrnoKeeper {
 public:
  CRtErrnoKeeper() : m_nErrno(errno) {}
  ~CRtErrnoKeeper() { errno = m_nErrno; }

 private:
  int m_nErrno;
};

// Two hexadecimal characters (either case) into one byte; the first is the high half.
unsigned char RtHexPairToByte(char aHigh, char aLow);

class CRtSignalStop : public IRtEvent, public IRtTimerHandler {
 public:
  static CRtSignalStop* Instance();
  RtResult Launch(int aSig, const CRtTimeValue* aDelay = nullptr);
  RtResult OnEventFire() override;
  void OnDestorySelf() override {}
  void OnTimeout(const CRtTimeValue& aCurTime, void* aArg) override;

 private:
  [[maybe_unused]] void* m_pReserved = nullptr;
  int32_t m_nSig = 0;
};
