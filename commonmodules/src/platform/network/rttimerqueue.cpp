#include "rttimerqueue.h"

#include <windows.h>

#include <algorithm>

#include "rtlog.h"

CRtTimerQueueBase::CRtTimerQueueBase(IRtObserver* aObserver) : m_pObserver(aObserver) {}

RtResult CRtTimerQueueBase::ScheduleTimer(IRtTimerHandler* aEh, void* aToken,
                                          const CRtTimeValue& aInterval, uint32_t aCount) {
  RT_ASSERTE_RETURN(aEh, RT_ERROR_INVALID_ARG);
  RT_ASSERTE_RETURN(aInterval > CRtTimeValue::s_tvZero || aCount == 1, RT_ERROR_INVALID_ARG);
  bool notify = false;
  int ret;
  {
    CRtMutexGuardT<CRtMutexShort> guard(m_Mutex);
    CRtTimerNode node;
    node.m_pEh = aEh;
    node.m_pToken = aToken;
    node.m_tvInterval = aInterval;
    node.m_tvExpired = CRtTimeValue::GetTimeOfDay() + aInterval;
    node.m_dwCount = aCount == 0 ? 0xFFFFFFFF : aCount;
    if (m_pObserver) {
      // The owner sleeps until the earliest expiry it knew: it needs telling for a timer into an
      // empty queue and for one due before that expiry, or that timer fires late.
      CRtTimeValue earliest;
      notify = GetEarliestTime_l(earliest) != 0 || node.m_tvExpired < earliest;
    }
    ret = PushNode_l(node);
  }
  if (notify) m_pObserver->OnObserve("TimerQueue notify", nullptr);
  if (ret == 0) return RT_OK;
  if (ret == 1) return RT_ERROR_FOUND;
  return RT_ERROR_FAILURE;
}

RtResult CRtTimerQueueBase::CancelTimer(IRtTimerHandler* aEh) {
  RT_ASSERTE_RETURN(aEh, RT_ERROR_INVALID_ARG);
  CRtMutexGuardT<CRtMutexShort> guard(m_Mutex);
  int ret = EraseNode_l(aEh);
  if (ret == 0) return RT_OK;
  if (ret == 1) return RT_ERROR_NOT_FOUND;
  return RT_ERROR_FAILURE;
}

RtResult CRtTimerQueueBase::CancelTimerAndWait(IRtTimerHandler* aEh) {
  RT_ASSERTE_RETURN(aEh, RT_ERROR_INVALID_ARG);
  std::unique_lock<CRtMutexShort> lock(m_Mutex);
  int ret = EraseNode_l(aEh);
  uint32_t self = ::GetCurrentThreadId();
  ++m_nFiringWaiters;
  while (m_pFiring == aEh && m_dwFiringTid != self) m_FiringDone.wait(lock);
  --m_nFiringWaiters;
  if (ret == 0) return RT_OK;
  if (ret == 1) return RT_ERROR_NOT_FOUND;
  return RT_ERROR_FAILURE;
}

int CRtTimerQueueBase::GetFiringWaiters() {
  CRtMutexGuardT<CRtMutexShort> guard(m_Mutex);
  return m_nFiringWaiters;
}

CRtTimeValue CRtTimerQueueBase::GetEarliestTime() {
  CRtMutexGuardT<CRtMutexShort> guard(m_Mutex);
  CRtTimeValue earliest;
  if (GetEarliestTime_l(earliest) != 0) return CRtTimeValue::s_tvMax;
  return earliest;
}

int CRtTimerQueueBase::CheckExpire(CRtTimeValue* aRemainTime) {
  CRtTimeValue now = CRtTimeValue::GetTimeOfDay();
  if (m_tvPrevious > now) {
    RT_ERROR_TRACE_THIS("CheckExpire, time fall back! last=" << m_tvPrevious.GetMsec()
                        << " cur=" << now.GetMsec()
                        << " diff=" << (m_tvPrevious - now).GetMsec());
  } else if (m_tvPrevious != CRtTimeValue::s_tvZero &&
             now - m_tvPrevious > CRtTimeValue(static_cast<int64_t>(3600))) {
    RT_DEBUG_TRACE_THIS("CheckExpire, big jump ahead! last=" << m_tvPrevious.GetSec()
                        << " cur=" << now.GetSec()
                        << " diff=" << (now - m_tvPrevious).GetSec());
  }
  m_tvPrevious = now;

  int fired = 0;
  // The thread that checks the queue is its owner, which also makes nearly every other call.
  m_Mutex.BiasToCurrentThread();
  std::unique_lock<CRtMutexShort> lock(m_Mutex);
  CRtTimeValue earliest;
  if (GetEarliestTime_l(earliest) != 0) {
    if (aRemainTime) *aRemainTime = CRtTimeValue::s_tvMax;
    return 0;
  }
  uint32_t self = ::GetCurrentThreadId();
  while (earliest <= now) {
    CRtTimerNode node;
    int nRet = PopFirstNode_l(node);
    RT_ASSERTE(nRet == 0);
    if (node.m_dwCount != 0xFFFFFFFF) --node.m_dwCount;
    if (node.m_dwCount != 0 && node.m_tvInterval > CRtTimeValue::s_tvZero) {
      // Missed periods are skipped, not caught up.
      do {
        node.m_tvExpired += node.m_tvInterval;
      } while (node.m_tvExpired <= now);
      RePushNode_l(node);
    }
    m_pFiring = node.m_pEh;
    m_dwFiringTid = self;
    lock.unlock();
    if (node.m_pEh)
      node.m_pEh->OnTimeout(now, node.m_pToken);
    else
      RT_ASSERTE(node.m_pEh);
    ++fired;
    lock.lock();
    m_pFiring = nullptr;
    m_dwFiringTid = 0;
    if (m_nFiringWaiters != 0) m_FiringDone.notify_all();
    if (GetEarliestTime_l(earliest) != 0) {
      if (aRemainTime) *aRemainTime = CRtTimeValue::s_tvMax;
      return fired;
    }
  }
  if (aRemainTime) *aRemainTime = earliest - CRtTimeValue::GetTimeOfDay();
  return fired;
}

CRtTimerQueueOrderedList::~CRtTimerQueueOrderedList() = default;

size_t CRtTimerQueueOrderedList::GetNodeCount() {
  CRtMutexGuardT<CRtMutexShort> guard(m_Mutex);
  return m_nLive;
}

namespace {
constexpr int64_t kMaxExactSec = INT64_MAX / 1000000 - 1;
constexpr size_t kNoCell = SIZE_MAX;

int64_t WhenOf(const CRtTimeValue& aTime) {
  if (aTime.GetSec() > kMaxExactSec) return INT64_MAX;
  if (aTime.GetSec() < -kMaxExactSec) return INT64_MIN;
  return aTime.GetTotalInUsec();
}

size_t HomeOf(const IRtTimerHandler* aEh, size_t aMask) {
  uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(aEh)) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> 32) & aMask;
}
}  // namespace

// Expiries clamped to the same end of the range are told apart by their exact times.
bool CRtTimerQueueOrderedList::EarlierClamped(const Entry& a, const Entry& b) const {
  const CRtTimeValue& ta = SlotAt(SlotOf(a)).node.m_tvExpired;
  const CRtTimeValue& tb = SlotAt(SlotOf(b)).node.m_tvExpired;
  if (ta != tb) return ta < tb;
  return Key(a) < Key(b);
}

// The entry comes in halves: an entry built in registers and stored whole to memory as one
// 16-byte value would be read back from two 8-byte stores, a stalled load on every push.
void CRtTimerQueueOrderedList::HeapPush_l(uint64_t aLo, uint64_t aHi) {
  size_t hole = m_Heap.size();
  m_Heap.emplace_back();
  Entry* heap = m_Heap.data();
  const Entry entry{aLo, aHi};
  while (hole > 0) {
    size_t parent = (hole - 1) / 4;
    if (!Earlier(entry, heap[parent])) break;
    heap[hole] = heap[parent];
    hole = parent;
  }
  heap[hole].lo = aLo;
  heap[hole].hi = aHi;
}

void CRtTimerQueueOrderedList::SiftDown_l(size_t aHole, Entry aEntry) const {
  Entry* heap = m_Heap.data();
  size_t n = m_Heap.size();
  for (;;) {
    size_t first = 4 * aHole + 1;
    if (first >= n) break;
    size_t best = first;
    if (first + 3 < n && m_nClamped == 0) {
      // Branch-free choice among four children.
      size_t b01 = Key(heap[first + 1]) < Key(heap[first]) ? first + 1 : first;
      size_t b23 = Key(heap[first + 3]) < Key(heap[first + 2]) ? first + 3 : first + 2;
      best = Key(heap[b23]) < Key(heap[b01]) ? b23 : b01;
    } else {
      size_t last = std::min(first + 4, n);
      for (size_t c = first + 1; c < last; ++c)
        if (Earlier(heap[c], heap[best])) best = c;
    }
    if (!Earlier(heap[best], aEntry)) break;
    heap[aHole] = heap[best];
    aHole = best;
  }
  heap[aHole] = aEntry;
}

void CRtTimerQueueOrderedList::HeapPopTop_l() const {
  Entry last = m_Heap.back();
  m_Heap.pop_back();
  size_t n = m_Heap.size();
  if (n == 0) return;
  if (m_nClamped != 0) {
    SiftDown_l(0, last);
    return;
  }
  // The last entry seldom belongs high up: the hole goes down along the earliest children to a
  // leaf without comparing against it, and it rises from there (one comparison a level less).
  Entry* heap = m_Heap.data();
  size_t hole = 0;
  for (;;) {
    size_t first = 4 * hole + 1;
    if (first >= n) break;
    size_t best = first;
    if (first + 3 < n) {
      size_t b01 = Key(heap[first + 1]) < Key(heap[first]) ? first + 1 : first;
      size_t b23 = Key(heap[first + 3]) < Key(heap[first + 2]) ? first + 3 : first + 2;
      best = Key(heap[b23]) < Key(heap[b01]) ? b23 : b01;
    } else {
      for (size_t c = first + 1; c < n; ++c)
        if (Key(heap[c]) < Key(heap[best])) best = c;
    }
    heap[hole] = heap[best];
    hole = best;
  }
  while (hole > 0) {
    size_t parent = (hole - 1) / 4;
    if (!(Key(last) < Key(heap[parent]))) break;
    heap[hole] = heap[parent];
    hole = parent;
  }
  heap[hole] = last;
}

void CRtTimerQueueOrderedList::DropStaleTops_l() const {
  do {
    HeapPopTop_l();
    if (m_nStale) --m_nStale;
  } while (!m_Heap.empty() && IsStale_l(m_Heap.front()));
}

void CRtTimerQueueOrderedList::Rebuild_l(bool aRenumber) {
  // The live entries move to the front of the heap's own storage: no allocation.
  size_t kept = 0;
  for (const Entry& e : m_Heap)
    if (!IsStale_l(e)) m_Heap[kept++] = e;
  m_Heap.resize(kept);
  if (aRenumber) {
    // Same order among equal expiries, numbers from 1 again.
    std::sort(m_Heap.begin(), m_Heap.end(),
              [](const Entry& a, const Entry& b) { return SeqOf(a) < SeqOf(b); });
    uint32_t seq = 0;
    for (Entry& e : m_Heap) {
      ++seq;
      e.lo = static_cast<uint64_t>(~seq) << 32 | SlotOf(e);
      m_SlotSeq[SlotOf(e)] = seq;
    }
    m_nSeq = seq;
  }
  m_nClamped = 0;
  for (const Entry& e : m_Heap) m_nClamped += Clamped(e);
  for (size_t i = m_Heap.size() / 4 + 1; i-- > 0;)
    if (i < m_Heap.size()) SiftDown_l(i, m_Heap[i]);
  m_nStale = 0;
}

void CRtTimerQueueOrderedList::MarkStale_l() {
  ++m_nStale;
  // Each stale entry costs a sift when it reaches the top; a rebuild costs a few comparisons an
  // entry: worth it once they make up a third of the heap.
  if (m_nStale > m_nLive / 2 + 64) Rebuild_l(false);
}

uint32_t CRtTimerQueueOrderedList::NewSlot_l(const CRtTimerNode& aNode) {
  uint32_t slot;
  if (!m_FreeSlots.empty()) {
    slot = m_FreeSlots.back();
    m_FreeSlots.pop_back();
  } else {
    slot = m_nSlots++;
    if ((slot & kChunkMask) == 0) m_Chunks.emplace_back(new Slot[kChunkMask + 1]);
    m_SlotSeq.push_back(0);
  }
  SlotAt(slot).node = aNode;
  return slot;
}

void CRtTimerQueueOrderedList::FreeSlot_l(uint32_t aSlot) {
  SlotAt(aSlot).node.m_pEh = nullptr;
  m_SlotSeq[aSlot] = 0;
  m_FreeSlots.push_back(aSlot);
}

size_t CRtTimerQueueOrderedList::IndexFind_l(IRtTimerHandler* aEh) const {
  if (m_Cells.empty()) return kNoCell;
  size_t mask = m_Cells.size() - 1;
  for (size_t i = HomeOf(aEh, mask);; i = (i + 1) & mask) {
    if (m_Cells[i].eh == aEh) return i;
    if (m_Cells[i].eh == nullptr) return kNoCell;
  }
}

void CRtTimerQueueOrderedList::IndexGrow_l() {
  std::vector<IndexCell> old;
  old.swap(m_Cells);
  m_Cells.assign(old.empty() ? 16 : old.size() * 2, IndexCell{nullptr, 0});
  size_t mask = m_Cells.size() - 1;
  for (const IndexCell& c : old) {
    if (!c.eh) continue;
    size_t i = HomeOf(c.eh, mask);
    while (m_Cells[i].eh) i = (i + 1) & mask;
    m_Cells[i] = c;
  }
}

void CRtTimerQueueOrderedList::IndexInsert_l(IRtTimerHandler* aEh, uint32_t aSlot) {
  if ((m_nIndexed + 1) * 2 > m_Cells.size()) IndexGrow_l();
  size_t mask = m_Cells.size() - 1;
  size_t i = HomeOf(aEh, mask);
  while (m_Cells[i].eh) i = (i + 1) & mask;
  m_Cells[i] = IndexCell{aEh, aSlot};
  ++m_nIndexed;
}

void CRtTimerQueueOrderedList::IndexErase_l(size_t aCell) {
  // Backward shift: later cells of the probe run move up, so no tombstones are needed.
  size_t mask = m_Cells.size() - 1;
  size_t hole = aCell;
  for (size_t j = (hole + 1) & mask; m_Cells[j].eh; j = (j + 1) & mask) {
    size_t home = HomeOf(m_Cells[j].eh, mask);
    bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
    if (movable) {
      m_Cells[hole] = m_Cells[j];
      hole = j;
    }
  }
  m_Cells[hole].eh = nullptr;
  --m_nIndexed;
}

void CRtTimerQueueOrderedList::Insert_l(uint32_t aSlot) {
  if (m_nSeq == UINT32_MAX) Rebuild_l(true);
  uint32_t seq = ++m_nSeq;
  m_SlotSeq[aSlot] = seq;
  Entry e;
  e.lo = static_cast<uint64_t>(~seq) << 32 | aSlot;
  e.hi = static_cast<uint64_t>(WhenOf(SlotAt(aSlot).node.m_tvExpired)) ^ (uint64_t{1} << 63);
  if (Clamped(e)) ++m_nClamped;
  HeapPush_l(e.lo, e.hi);
}

uint32_t CRtTimerQueueOrderedList::FindSlot_l(IRtTimerHandler* aEh) const {
  if (aEh->m_QueueMark.queue.load(std::memory_order_relaxed) == this) {
    // Only this queue writes the slot while the mark is its own. A mark left by a queue that
    // ended at this address names no live slot of ours.
    uint32_t slot = aEh->m_QueueMark.slot;
    return slot < m_nSlots && SlotAt(slot).node.m_pEh == aEh ? slot : kNoSlot;
  }
  if (m_nIndexed == 0) return kNoSlot;
  size_t cell = IndexFind_l(aEh);
  return cell == kNoCell ? kNoSlot : m_Cells[cell].slot;
}

// Takes a handler off the index when it is there; a mark stays with this queue, so that the next
// schedule of the handler here needs no atomic claim. The caller frees the slot.
void CRtTimerQueueOrderedList::Unlist_l(IRtTimerHandler* aEh) {
  --m_nLive;
  if (aEh->m_QueueMark.queue.load(std::memory_order_relaxed) != this) IndexErase_l(IndexFind_l(aEh));
}

int CRtTimerQueueOrderedList::PushNode_l(const CRtTimerNode& aNode) {
  IRtTimerHandler* eh = aNode.m_pEh;
  uint32_t slot = FindSlot_l(eh);
  if (slot == kNoSlot) {
    slot = NewSlot_l(aNode);
    ++m_nLive;
    const void* owner = eh->m_QueueMark.queue.load(std::memory_order_relaxed);
    if (owner == this || (owner == nullptr && eh->m_QueueMark.queue.compare_exchange_strong(
                                                  owner, this, std::memory_order_acquire,
                                                  std::memory_order_relaxed)))
      eh->m_QueueMark.slot = slot;
    else
      IndexInsert_l(eh, slot);  // held by another queue's mark
    Insert_l(slot);
    return 0;
  }
  SlotAt(slot).node = aNode;
  Insert_l(slot);
  MarkStale_l();
  return 1;
}

int CRtTimerQueueOrderedList::EraseNode_l(IRtTimerHandler* aEh) {
  uint32_t slot = FindSlot_l(aEh);
  if (slot == kNoSlot) return 1;
  Unlist_l(aEh);
  FreeSlot_l(slot);
  MarkStale_l();
  return 0;
}

int CRtTimerQueueOrderedList::RePushNode_l(const CRtTimerNode& aNode) {
  PushNode_l(aNode);
  return 0;
}

int CRtTimerQueueOrderedList::PopFirstNode_l(CRtTimerNode& aNode) {
  DropStaleTop_l();
  RT_ASSERTE_RETURN(!m_Heap.empty() && "!m_Nodes.empty()", -1);
  uint32_t slot = SlotOf(m_Heap.front());
  aNode = SlotAt(slot).node;
  HeapPopTop_l();
  Unlist_l(aNode.m_pEh);
  FreeSlot_l(slot);
  return 0;
}

int CRtTimerQueueOrderedList::GetEarliestTime_l(CRtTimeValue& aEarliest) const {
  DropStaleTop_l();
  if (m_Heap.empty()) return -1;
  aEarliest = SlotAt(SlotOf(m_Heap.front())).node.m_tvExpired;
  return 0;
}
