// Timer queues and the thread-affine timer wrapper.
//
// Threading: ScheduleTimer / CancelTimer / GetEarliestTime may be called from any thread; only the
// owning thread calls CheckExpire, which releases the queue's lock around each handler, so handlers
// may use the queue freely. A CRtTimerWrapper is bound to the thread of its first Schedule; only that
// thread may schedule or cancel it, except that destroying it cancels it from any thread.
#pragma once

#include <cstdint>
#include <condition_variable>
#include <vector>
#include <unordered_map>
#include <utility>

#include "rtdefines.h"
#include "rtevent.h"
#include "rtmutex.h"
#include "rttimevalue.h"

class CRtThread;

class IRtTimerHandler {
 public:
  virtual void OnTimeout(const CRtTimeValue& aCurTime, void* aArg) = 0;
  virtual ~IRtTimerHandler() = default;
};

class IRtTimerQueue {
 public:
  virtual RtResult ScheduleTimer(IRtTimerHandler* aEh, void* aToken, const CRtTimeValue& aInterval,
                                 uint32_t aCount) = 0;
  virtual RtResult CancelTimer(IRtTimerHandler* aEh) = 0;
  virtual ~IRtTimerQueue() = default;
  // Cancels from any thread and, when the handler is firing on the owning thread right now, waits
  // until that call has returned, so the handler may be destroyed afterwards.
  virtual RtResult CancelTimerAndWait(IRtTimerHandler* aEh) { return CancelTimer(aEh); }
};

class IRtObserver {
 public:
  virtual void OnObserve(const char* aTopic, void* aData) = 0;
  virtual ~IRtObserver() = default;
};

class CRtTimerWrapper;

class CRtTimerWrapperSink {
 public:
  virtual void OnTimer(CRtTimerWrapper* aId) = 0;
  virtual ~CRtTimerWrapperSink() = default;
};

struct CRtTimerNode {
  IRtTimerHandler* m_pEh = nullptr;
  void* m_pToken = nullptr;
  CRtTimeValue m_tvExpired;
  CRtTimeValue m_tvInterval;
  uint32_t m_dwCount = 0;  // calls still to make; 0xFFFFFFFF without end
};

class CRtTimerQueueBase : public IRtTimerQueue {
 public:
  explicit CRtTimerQueueBase(IRtObserver* aObserver = nullptr);
  ~CRtTimerQueueBase() override = default;

  RtResult ScheduleTimer(IRtTimerHandler* aEh, void* aToken, const CRtTimeValue& aInterval,
                         uint32_t aCount) override;
  RtResult CancelTimer(IRtTimerHandler* aEh) override;
  RtResult CancelTimerAndWait(IRtTimerHandler* aEh) override;
  // Fires every due handler; returns how many ran. aRemainTime gets the time to the next expiry,
  // or s_tvMax when the queue is empty.
  int CheckExpire(CRtTimeValue* aRemainTime = nullptr);
  CRtTimeValue GetEarliestTime();

 protected:
  virtual int PushNode_l(const CRtTimerNode& aNode) = 0;
  virtual int EraseNode_l(IRtTimerHandler* aEh) = 0;
  virtual int RePushNode_l(const CRtTimerNode& aNode) = 0;
  virtual int PopFirstNode_l(CRtTimerNode& aNode) = 0;
  virtual int GetEarliestTime_l(CRtTimeValue& aEarliest) const = 0;

  CRtMutexThread m_Mutex;
  CRtTimeValue m_tvPrevious;
  IRtObserver* m_pObserver;
  // The handler that CheckExpire is calling right now, and on which thread.
  IRtTimerHandler* m_pFiring = nullptr;
  uint32_t m_dwFiringTid = 0;
  std::condition_variable_any m_FiringDone;
  int m_nFiringWaiters = 0;  // CancelTimerAndWait calls waiting: no notification per call without
};

class CRtTimerQueueOrderedList : public CRtTimerQueueBase {
 public:
  explicit CRtTimerQueueOrderedList(IRtObserver* aObserver = nullptr)
      : CRtTimerQueueBase(aObserver) {}
  ~CRtTimerQueueOrderedList() override;
  size_t GetNodeCount();

 protected:
  int PushNode_l(const CRtTimerNode& aNode) override;
  int EraseNode_l(IRtTimerHandler* aEh) override;
  int RePushNode_l(const CRtTimerNode& aNode) override;
  int PopFirstNode_l(CRtTimerNode& aNode) override;
  int GetEarliestTime_l(CRtTimeValue& aEarliest) const override;

 private:
  // A binary heap ordered by expiry, among equal expiries the newest node first. A handler has at
  // most one live node: m_Index maps it to the sequence number of that node, and heap entries with
  // another number are stale (cancelled or replaced); they are dropped when they reach the top, and
  // the heap is rebuilt when they outnumber the live ones.
  struct Entry {
    CRtTimerNode node;
    int64_t seq;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      if (a.node.m_tvExpired != b.node.m_tvExpired) return a.node.m_tvExpired > b.node.m_tvExpired;
      return a.seq < b.seq;
    }
  };
  void Insert_l(const CRtTimerNode& aNode);
  bool IsStale_l(const Entry& aEntry) const;
  void DropStaleTop_l() const;
  void MarkStale_l();
  mutable std::vector<Entry> m_Heap;
  std::unordered_map<IRtTimerHandler*, int64_t> m_Index;
  mutable size_t m_nStale = 0;
  int64_t m_nSeq = 0;
};

class CRtTimerWrapper : public IRtTimerHandler {
 public:
  CRtTimerWrapper();
  ~CRtTimerWrapper() override;
  CRtTimerWrapper(const CRtTimerWrapper&) = delete;
  CRtTimerWrapper& operator=(const CRtTimerWrapper&) = delete;

  // aCount 0 means without end.
  RtResult Schedule(CRtTimerWrapperSink* aSink, const CRtTimeValue& aInterval, uint32_t aCount = 0);
  RtResult Cancel();
  bool IsScheduled() const { return bScheduled_; }
  RtResult CancelAndUnbindThread();
  CRtThread* GetBoundThread() const { return m_pThread; }

  void OnTimeout(const CRtTimeValue& aCurTime, void* aArg) override;

 private:
  bool bScheduled_;
  CRtThread* m_pThread;
  int32_t m_nCount;
};

class CRescheduleTimerThreadChanged : public IRtEvent {
 public:
  CRescheduleTimerThreadChanged(CRtTimerWrapper* aTimer, CRtTimerWrapperSink* aSink,
                                const CRtTimeValue& aInterval, uint32_t aCount)
      : ptimer_(aTimer), psink_(aSink), interval_(aInterval), count_(aCount) {}
  RtResult OnEventFire() override;

 private:
  CRtTimerWrapper* ptimer_;
  CRtTimerWrapperSink* psink_;
  CRtTimeValue interval_;
  uint32_t count_;
};
