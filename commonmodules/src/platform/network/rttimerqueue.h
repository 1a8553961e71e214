// Timer queues and the thread-affine timer wrapper.
//
// Threading: ScheduleTimer / CancelTimer / GetEarliestTime may be called from any thread; only the
// owning thread calls CheckExpire, which releases the queue's lock around each handler, so handlers
// may use the queue freely. A CRtTimerWrapper is bound to the thread of its first Schedule; only that
// thread may schedule or cancel it, except that destroying it cancels it from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <vector>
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

 private:
  friend class CRtTimerQueueOrderedList;
  // The first queue to schedule this handler claims its mark for good and keeps the handler's
  // slot there: schedule and cancel in that queue need no lookup. A copy has no mark.
  struct QueueMark {
    QueueMark() = default;
    QueueMark(const QueueMark&) {}
    QueueMark& operator=(const QueueMark&) { return *this; }
    std::atomic<const void*> queue{nullptr};
    uint32_t slot = 0;
  };
  QueueMark m_QueueMark;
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
  // How many CancelTimerAndWait calls wait for a running handler now (for tests).
  int GetFiringWaiters();

 protected:
  virtual int PushNode_l(const CRtTimerNode& aNode) = 0;
  virtual int EraseNode_l(IRtTimerHandler* aEh) = 0;
  virtual int RePushNode_l(const CRtTimerNode& aNode) = 0;
  virtual int PopFirstNode_l(CRtTimerNode& aNode) = 0;
  virtual int GetEarliestTime_l(CRtTimeValue& aEarliest) const = 0;

  // Never held across a call out of the queue (handlers, the observer), so never entered twice.
  // Biased to the thread of the first CheckExpire.
  CRtMutexShort m_Mutex;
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

 protected:
  // Live nodes get sequence numbers from here; it wraps to a renumbering of the live ones.
  uint32_t m_nSeq = 0;

 private:
  // Each live node sits in a slot (free slots have a null handler). A handler's mark
  // names its slot when the mark is this queue's (the slot is live when it holds that handler); a
  // handler whose mark another queue holds is found through m_Cells. A handler is never in both. A 4-ary heap of small entries orders the slots by expiry, among equal
  // expiries the newest node first. An entry whose sequence number is no longer its slot's is
  // stale (cancelled or replaced): it is dropped when it reaches the top, and the heap is
  // rebuilt when stale entries outnumber the live ones.
  struct Slot {
    CRtTimerNode node;
  };
  // Ordered as one 128-bit key: biased expiry in microseconds (clamped at the ends of the
  // range), then the inverted sequence number (newest first), then the slot.
  struct Entry {
    uint64_t lo;  // ~seq << 32 | slot
    uint64_t hi;  // expiry ^ sign bit
  };
  static unsigned __int128 Key(const Entry& e) {
    return (static_cast<unsigned __int128>(e.hi) << 64) | e.lo;
  }
  static uint32_t SlotOf(const Entry& e) { return static_cast<uint32_t>(e.lo); }
  static uint32_t SeqOf(const Entry& e) { return ~static_cast<uint32_t>(e.lo >> 32); }
  static bool Clamped(const Entry& e) { return e.hi == 0 || e.hi == UINT64_MAX; }
  // Handler -> slot, open addressing with linear probing (no allocation per timer).
  struct IndexCell {
    IRtTimerHandler* eh;
    uint32_t slot;
  };
  bool Earlier(const Entry& a, const Entry& b) const {
    if (m_nClamped != 0 && a.hi == b.hi && Clamped(a)) return EarlierClamped(a, b);
    return Key(a) < Key(b);
  }
  bool EarlierClamped(const Entry& a, const Entry& b) const;
  // A free slot's number is 0, which no entry carries.
  bool IsStale_l(const Entry& aEntry) const { return m_SlotSeq[SlotOf(aEntry)] != SeqOf(aEntry); }
  void Insert_l(uint32_t aSlot);
  void HeapPush_l(uint64_t aLo, uint64_t aHi);
  void HeapPopTop_l() const;
  void SiftDown_l(size_t aHole, Entry aEntry) const;
  void DropStaleTop_l() const {
    if (!m_Heap.empty() && IsStale_l(m_Heap.front())) DropStaleTops_l();
  }
  void DropStaleTops_l() const;
  void MarkStale_l();
  void Rebuild_l(bool aRenumber);
  uint32_t NewSlot_l(const CRtTimerNode& aNode);
  void FreeSlot_l(uint32_t aSlot);
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  uint32_t FindSlot_l(IRtTimerHandler* aEh) const;
  void Unlist_l(IRtTimerHandler* aEh);
  size_t IndexFind_l(IRtTimerHandler* aEh) const;  // cell holding aEh, or kNoCell
  void IndexInsert_l(IRtTimerHandler* aEh, uint32_t aSlot);
  void IndexErase_l(size_t aCell);
  void IndexGrow_l();

  // The four children of a node are entries 4i+1 to 4i+4: storage placed 48 bytes past a cache
  // line keeps each group of four on one line.
  template <class T>
  struct GroupAligned {
    using value_type = T;
    GroupAligned() = default;
    template <class U>
    GroupAligned(const GroupAligned<U>&) {}
    T* allocate(size_t n) {
      char* base = static_cast<char*>(::operator new(n * sizeof(T) + 64, std::align_val_t{64}));
      return reinterpret_cast<T*>(base + 48);
    }
    void deallocate(T* p, size_t) {
      ::operator delete(reinterpret_cast<char*>(p) - 48, std::align_val_t{64});
    }
    template <class U>
    bool operator==(const GroupAligned<U>&) const { return true; }
  };
  mutable std::vector<Entry, GroupAligned<Entry>> m_Heap;
  // Slots live in fixed chunks: a growing queue never moves the slots it has, and a chunk is small
  // enough for the heap to hand out again from its free lists rather than from fresh pages.
  static constexpr uint32_t kChunkShift = 10;
  static constexpr uint32_t kChunkMask = (1u << kChunkShift) - 1;
  Slot& SlotAt(uint32_t aSlot) const { return m_Chunks[aSlot >> kChunkShift][aSlot & kChunkMask]; }
  std::vector<std::unique_ptr<Slot[]>> m_Chunks;
  uint32_t m_nSlots = 0;  // slots made so far, free or live
  std::vector<uint32_t> m_SlotSeq;  // each slot's live sequence number, apart for a dense scan
  std::vector<uint32_t> m_FreeSlots;
  std::vector<IndexCell> m_Cells;  // size a power of two, at most half full
  size_t m_nLive = 0;
  size_t m_nIndexed = 0;  // handlers in m_Cells
  size_t m_nClamped = 0;  // entries pushed with a clamped expiry since the last rebuild
  mutable size_t m_nStale = 0;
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
  // Read by a destructor on another thread: set while the callback of the bound thread runs, so
  // that a one-shot timer, no longer scheduled by then, is still waited for.
  std::atomic<bool> bScheduled_;
  std::atomic<bool> m_bFiring{false};
  bool* m_pDestroyed = nullptr;  // the firing call's own flag: the callback may destroy this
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
