// Event queues and the wait primitives of the framework.
//
// Threading: any thread may post or send; only the owning thread (SetOwnerThread) pops and runs
// events. The base CRtEventQueueBase takes no lock; its two variants lock around every queue change.
// A send from the owning thread runs inline, so a thread never waits for itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>

#include "rtdefines.h"
#include "rtevent.h"
#include "rtmutex.h"
#include "rttimevalue.h"

// Kernel event (manual or auto reset). Thread-safe.
class CRtEventThread {
 public:
  CRtEventThread(bool aManualReset, bool aInitialState, const char* aName = nullptr);
  ~CRtEventThread();
  CRtEventThread(const CRtEventThread&) = delete;
  CRtEventThread& operator=(const CRtEventThread&) = delete;
  // No time-out: waits without limit; a negative one counts as 0.
  RtResult Wait(const CRtTimeValue* aTimeout = nullptr);
  RtResult Signal();
  RtResult Pulse();

 private:
  void* m_hEvent;
};

// Kernel semaphore. Thread-safe.
class CRtSemaphore {
 public:
  explicit CRtSemaphore(int32_t aInitialCount = 0, const char* aName = nullptr,
                        int32_t aMaximumCount = 0x7fffffff);
  ~CRtSemaphore();
  CRtSemaphore(const CRtSemaphore&) = delete;
  CRtSemaphore& operator=(const CRtSemaphore&) = delete;
  RtResult Lock();
  RtResult LockTimed(uint32_t aMs);  // 0 acquired, RT_ERROR_TIMEOUT, RT_ERROR_FAILURE
  RtResult UnLock(int32_t aCount = 1);

 private:
  void* m_hSemaphore;
};

// A condition variable built from a semaphore and an event. Wait and Broadcast are called with the
// external mutex held.
class CRtConditionVariableThread {
 public:
  explicit CRtConditionVariableThread(CRtMutexThread& aMutex);
  ~CRtConditionVariableThread();
  RtResult Wait(const CRtTimeValue* aTimeout = nullptr);
  RtResult Signal();
  RtResult Broadcast();
  CRtMutexThread& GetMutex() { return m_MutexExternal; }

 private:
  CRtMutexThread& m_MutexExternal;
  int32_t m_nWaiters;
  CRtMutexThread m_MutexWaiters;
  CRtSemaphore m_Semaphore;
  void* m_hWaitersDone;
  bool m_bWasBroadcast;
};

class IRtEventQueue {
 public:
  virtual RtResult PostEvent(IRtEvent* aEvent, int aPriority = 0) = 0;
  virtual RtResult SendEvent(IRtEvent* aEvent) = 0;
  virtual uint32_t GetPendingEventsCount() = 0;
  virtual ~IRtEventQueue() = default;
};

class CRtEventQueueBase : public IRtEventQueue {
 public:
  typedef std::list<IRtEvent*> EventsType;

  CRtEventQueueBase();
  ~CRtEventQueueBase() override;

  RtResult PostEvent(IRtEvent* aEvent, int aPriority = 0) override;
  RtResult SendEvent(IRtEvent* aEvent) override;
  uint32_t GetPendingEventsCount() override { return m_dwSize; }

  void Stop() { m_bIsStopped = true; }
  bool IsStopped() const { return m_bIsStopped; }
  void SetOwnerThread();
  uint32_t GetOwnerThread() const { return m_Tid; }

  RtResult PopPendingEvents(EventsType& aEvents, uint32_t aMaxCount = 0xFFFFFFFF,
                            uint32_t* aRemainSize = nullptr);
  RtResult PopOnePendingEvent(IRtEvent*& aEvent, uint32_t* aRemainSize = nullptr);
  RtResult ProcessEvents(const EventsType& aEvents);
  RtResult ProcessOneEvent(IRtEvent* aEvent);
  void DestoryPendingEvents();

  // Longest an event may run before it is reported (100 ms).
  static CRtTimeValue s_tvReportInterval;

 protected:
  std::deque<IRtEvent*> m_Events;
  std::atomic<uint32_t> m_dwSize;
  CRtTimeValue m_tvLastCheck;
  uint32_t m_Tid;
  std::atomic<bool> m_bIsStopped;
  bool m_bLong = false;  // more than 100 events queued at the last post
};

class CRtEventQueueUsingConditionVariable : public CRtEventQueueBase {
 public:
  CRtEventQueueUsingConditionVariable();
  ~CRtEventQueueUsingConditionVariable() override;
  // Posting no event only wakes the owner: its current wait ends, or, when it is not waiting, its
  // next one does not start.
  RtResult PostEvent(IRtEvent* aEvent, int aPriority = 0) override;
  // Waits (at most aTimeout, or without limit) while the queue is empty and no wake-up is pending,
  // then pops. A wake-up is used up by the call, whether it waited or not.
  RtResult PopOrWaitPendingEvents(EventsType& aEvents, const CRtTimeValue* aTimeout = nullptr,
                                  uint32_t aMaxCount = 0xFFFFFFFF);
  void DestoryPendingEvents();

 private:
  CRtMutexThread m_Mutex;
  CRtConditionVariableThread m_Condition;
  // A wake-up posted since the owner last called PopOrWaitPendingEvents (under m_Mutex). The
  // condition wakes only a thread already waiting; the owner plans its wait before it starts it
  // (from its timer queue), and a wake-up in between would otherwise be lost.
  bool m_bWakeUp = false;
};

class CRtEventQueueUsingMutex : public CRtEventQueueBase {
 public:
  RtResult PostEvent(IRtEvent* aEvent, int aPriority = 0) override;
  // Reports how many events were queued before this post (the reactor wakes its thread only for
  // the first).
  RtResult PostEventWithOldSize(IRtEvent* aEvent, int aPriority, uint32_t* aOldSize);
  RtResult PopPendingEvents(EventsType& aEvents, uint32_t aMaxCount = 0xFFFFFFFF,
                            uint32_t* aRemainSize = nullptr);
  RtResult PopOnePendingEvent(IRtEvent*& aEvent, uint32_t* aRemainSize = nullptr);
  void DestoryPendingEvents();

 private:
  CRtMutexThread m_Mutex;
};

// Wraps an event so that a send from another thread waits for its result. The wrapper is shared by
// the sender and the owning thread and dies when both have let go of it; a wrapper discarded by a
// stopped queue wakes the sender with RT_ERROR_NOT_AVAILABLE instead of leaving it waiting.
class CRtEventSync : public IRtEvent {
 public:
  CRtEventSync(IRtEvent* aEventPost, IRtEventQueue* aEventQueue);
  ~CRtEventSync() override;
  RtResult OnEventFire() override;
  void OnDestorySelf() override;
  // Sender side: waits for the result, then lets go of the wrapper.
  RtResult WaitResultAndDeleteThis();
  // Sender side when the post itself was refused.
  void ReleaseSender() { Release(); }

 private:
  void Release();
  IRtEvent* m_pEventPost;
  RtResult m_Result;
  IRtEventQueue* m_pEventQueue;
  std::atomic<bool> m_bDone;
  bool m_bFired;
  CRtEventThread m_SendEvent;
  std::atomic<int> m_nOwners;
};
