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
    CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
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
  CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
  int ret = EraseNode_l(aEh);
  if (ret == 0) return RT_OK;
  if (ret == 1) return RT_ERROR_NOT_FOUND;
  return RT_ERROR_FAILURE;
}

RtResult CRtTimerQueueBase::CancelTimerAndWait(IRtTimerHandler* aEh) {
  RT_ASSERTE_RETURN(aEh, RT_ERROR_INVALID_ARG);
  std::unique_lock<std::recursive_mutex> lock(m_Mutex.GetMutexType());
  int ret = EraseNode_l(aEh);
  uint32_t self = ::GetCurrentThreadId();
  ++m_nFiringWaiters;
  while (m_pFiring == aEh && m_dwFiringTid != self) m_FiringDone.wait(lock);
  --m_nFiringWaiters;
  if (ret == 0) return RT_OK;
  if (ret == 1) return RT_ERROR_NOT_FOUND;
  return RT_ERROR_FAILURE;
}

CRtTimeValue CRtTimerQueueBase::GetEarliestTime() {
  CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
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
  std::unique_lock<std::recursive_mutex> lock(m_Mutex.GetMutexType());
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
  CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
  return m_Index.size();
}

bool CRtTimerQueueOrderedList::IsStale_l(const Entry& aEntry) const {
  auto it = m_Index.find(aEntry.node.m_pEh);
  return it == m_Index.end() || it->second != aEntry.seq;
}

void CRtTimerQueueOrderedList::DropStaleTop_l() const {
  while (!m_Heap.empty() && IsStale_l(m_Heap.front())) {
    std::pop_heap(m_Heap.begin(), m_Heap.end(), Later());
    m_Heap.pop_back();
    if (m_nStale) --m_nStale;
  }
}

void CRtTimerQueueOrderedList::MarkStale_l() {
  ++m_nStale;
  if (m_nStale <= m_Index.size() + 64) return;
  std::vector<Entry> live;
  live.reserve(m_Index.size());
  for (const Entry& e : m_Heap)
    if (!IsStale_l(e)) live.push_back(e);
  m_Heap.swap(live);
  std::make_heap(m_Heap.begin(), m_Heap.end(), Later());
  m_nStale = 0;
}

void CRtTimerQueueOrderedList::Insert_l(const CRtTimerNode& aNode) {
  int64_t seq = ++m_nSeq;
  m_Index[aNode.m_pEh] = seq;
  m_Heap.push_back(Entry{aNode, seq});
  std::push_heap(m_Heap.begin(), m_Heap.end(), Later());
}

int CRtTimerQueueOrderedList::PushNode_l(const CRtTimerNode& aNode) {
  bool found = m_Index.count(aNode.m_pEh) != 0;
  Insert_l(aNode);
  if (found) MarkStale_l();
  return found ? 1 : 0;
}

int CRtTimerQueueOrderedList::EraseNode_l(IRtTimerHandler* aEh) {
  if (m_Index.erase(aEh) == 0) return 1;
  MarkStale_l();
  return 0;
}

int CRtTimerQueueOrderedList::RePushNode_l(const CRtTimerNode& aNode) {
  Insert_l(aNode);
  return 0;
}

int CRtTimerQueueOrderedList::PopFirstNode_l(CRtTimerNode& aNode) {
  DropStaleTop_l();
  RT_ASSERTE_RETURN(!m_Heap.empty() && "!m_Nodes.empty()", -1);
  std::pop_heap(m_Heap.begin(), m_Heap.end(), Later());
  aNode = m_Heap.back().node;
  m_Heap.pop_back();
  m_Index.erase(aNode.m_pEh);
  return 0;
}

int CRtTimerQueueOrderedList::GetEarliestTime_l(CRtTimeValue& aEarliest) const {
  DropStaleTop_l();
  if (m_Heap.empty()) return -1;
  aEarliest = m_Heap.front().node.m_tvExpired;
  return 0;
}
