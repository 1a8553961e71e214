#include "rttimerqueue.h"

#include "rtlog.h"
#include "rtthread.h"
#include "rtthreadmanager.h"

// ---- CRtTimerWrapper ----

CRtTimerWrapper::CRtTimerWrapper() : bScheduled_(false), m_pThread(nullptr), m_nCount(0) {}

CRtTimerWrapper::~CRtTimerWrapper() {
  // Neither scheduled nor firing: the bound thread (which may be gone) has nothing of this.
  if (!m_pThread || (!bScheduled_ && !m_bFiring)) return;
  if (CRtThreadManager::IsEqualCurrentThread(m_pThread->GetThreadId())) {
    if (m_pDestroyed) *m_pDestroyed = true;  // destroyed by its own callback
    if (bScheduled_) Cancel();
    return;
  }
  // Destroyed on another thread: the bound thread must never fire this handler again, so the node
  // is removed from here and any call in flight is waited for; also a one-shot timer's, which is
  // no longer scheduled while its callback runs.
  if (m_pThread->IsStopped()) return;
  IRtTimerQueue* queue = m_pThread->GetTimerQueue();
  if (queue) queue->CancelTimerAndWait(this);
  bScheduled_ = false;
}

RtResult CRtTimerWrapper::Schedule(CRtTimerWrapperSink* aSink, const CRtTimeValue& aInterval,
                                   uint32_t aCount) {
  RT_ASSERTE(aSink);
  if (!m_pThread) {
    RT_ASSERTE(!bScheduled_);
    CRtThread* current = CRtThreadManager::Instance()->GetCurrentThread();
    if (!current || !current->GetTimerQueue()) {
      RT_WARNING_TRACE_THIS("CRtTimerWrapper::Schedule, timerQueue is null!");
      return RT_ERROR_NULL_POINTER;
    }
    m_pThread = current;
  }
  if (bScheduled_) {
    RtResult rv = Cancel();
    if (RT_FAILED(rv)) {
      RT_WARNING_TRACE_THIS("CRtTimerWrapper::Schedule, Cancel() failed! rv=" << rv);
      return rv;
    }
  }
  if (CRtThreadManager::IsEqualCurrentThread(m_pThread->GetThreadId())) {
    bScheduled_ = true;
    m_nCount = static_cast<int32_t>(aCount);
    return m_pThread->GetTimerQueue()->ScheduleTimer(this, aSink, aInterval, aCount);
  }
  RT_ERROR_TRACE_THIS("CRtTimerWrapper::Schedule, thread not match! open threadid="
                      << m_pThread->GetThreadId());
  return RT_ERROR_FAILURE;
}

RtResult CRtTimerWrapper::Cancel() {
  if (!bScheduled_) return RT_OK;
  if (!m_pThread || m_pThread->IsStopped()) return RT_ERROR_NOT_AVAILABLE;
  if (CRtThreadManager::IsEqualCurrentThread(m_pThread->GetThreadId())) {
    bScheduled_ = false;
    m_nCount = 0;
    IRtTimerQueue* queue = m_pThread->GetTimerQueue();
    return queue ? queue->CancelTimer(this) : RT_ERROR_NULL_POINTER;
  }
  RT_WARNING_TRACE_THIS("CRtTimerWrapper::Cancel, thread not match! open threadid="
                        << m_pThread->GetThreadId() << ", tid=" << m_pThread->GetSelfThreadId());
  return RT_ERROR_THREAD_NOT_MATCH;
}

RtResult CRtTimerWrapper::CancelAndUnbindThread() {
  if (bScheduled_) {
    RtResult rv = Cancel();
    if (rv == RT_ERROR_THREAD_NOT_MATCH) return rv;
  }
  m_pThread = nullptr;
  return RT_OK;
}

void CRtTimerWrapper::OnTimeout(const CRtTimeValue&, void* aArg) {
  RT_ASSERTE(bScheduled_);
  CRtTimerWrapperSink* pSink = static_cast<CRtTimerWrapperSink*>(aArg);
  RT_ASSERTE_RETURN_VOID(pSink);
  bool destroyed = false;
  bool* outer = m_pDestroyed;  // a callback that runs the queue again nests
  m_pDestroyed = &destroyed;
  m_bFiring = true;  // before the one-shot timer stops being scheduled
  if (m_nCount != 0) {
    if (--m_nCount == 0) bScheduled_ = false;
  }
  pSink->OnTimer(this);
  if (destroyed) {
    if (outer) *outer = true;
    return;
  }
  m_pDestroyed = outer;
  if (!outer) m_bFiring = false;
}

RtResult CRescheduleTimerThreadChanged::OnEventFire() {
  RT_ASSERTE_RETURN(ptimer_, RT_ERROR_INVALID_ARG);
  return ptimer_->Schedule(psink_, interval_, count_);
}
