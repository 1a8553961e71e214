#include "rteventqueue.h"

#include <windows.h>

#include "rtlog.h"
#include "rtthreadmanager.h"

namespace {
DWORD ToWaitMs(const CRtTimeValue* aTimeout) {
  if (!aTimeout) return INFINITE;
  int64_t ms = aTimeout->GetMsec();
  if (ms < 0) ms = 0;
  if (ms >= static_cast<int64_t>(INFINITE)) ms = INFINITE - 1;
  return static_cast<DWORD>(ms);
}
}  // namespace

// ---- CRtEventThread ----

CRtEventThread::CRtEventThread(bool aManualReset, bool aInitialState, const char* aName) {
  m_hEvent = ::CreateEventA(nullptr, aManualReset, aInitialState, aName);
  if (!m_hEvent) {
    RT_ERROR_TRACE("CRtEventThread::CRtEventThread, CreateEventA() failed! err="
                   << static_cast<unsigned>(::GetLastError()));
    RT_ASSERTE(false);
  }
}

CRtEventThread::~CRtEventThread() {
  if (m_hEvent && !::CloseHandle(m_hEvent))
    RT_ERROR_TRACE("CRtEventThread::~CRtEventThread, CloseHandle() failed! err="
                   << static_cast<unsigned>(::GetLastError()));
}

RtResult CRtEventThread::Wait(const CRtTimeValue* aTimeout) {
  DWORD ret = ::WaitForSingleObject(m_hEvent, ToWaitMs(aTimeout));
  if (ret == WAIT_OBJECT_0) return RT_OK;
  if (ret == WAIT_TIMEOUT) return RT_ERROR_TIMEOUT;
  RT_ERROR_TRACE("CRtEventThread::Wait, WaitForSingleObject() failed! result="
                 << static_cast<unsigned>(ret) << " err=" << static_cast<unsigned>(::GetLastError()));
  return RT_ERROR_FAILURE;
}

RtResult CRtEventThread::Signal() {
  if (!::SetEvent(m_hEvent)) {
    RT_ERROR_TRACE("CRtEventThread::Signal, SetEvent failed! err="
                   << static_cast<unsigned>(::GetLastError()));
    return RT_ERROR_FAILURE;
  }
  return RT_OK;
}

RtResult CRtEventThread::Pulse() {
  // Releases whoever waits now and leaves the event clear (no caller relies on more than that).
  if (!::SetEvent(m_hEvent) || !::ResetEvent(m_hEvent)) {
    RT_ERROR_TRACE("CRtEventThread::Pulse, PulseEvent failed! err="
                   << static_cast<unsigned>(::GetLastError()));
    return RT_ERROR_FAILURE;
  }
  return RT_OK;
}

// ---- CRtSemaphore ----

CRtSemaphore::CRtSemaphore(int32_t aInitialCount, const char* aName, int32_t aMaximumCount) {
  m_hSemaphore = ::CreateSemaphoreA(nullptr, aInitialCount, aMaximumCount, aName);
  if (!m_hSemaphore) {
    RT_ERROR_TRACE("CRtSemaphore::CRtSemaphore, CreateSemaphoreA() failed! err="
                   << static_cast<unsigned>(::GetLastError()));
    RT_ASSERTE(false);
  }
}

CRtSemaphore::~CRtSemaphore() {
  if (m_hSemaphore && !::CloseHandle(m_hSemaphore))
    RT_ERROR_TRACE("CRtSemaphore::~CRtSemaphore, CloseHandle() failed! err="
                   << static_cast<unsigned>(::GetLastError()));
}

RtResult CRtSemaphore::Lock() { return LockTimed(INFINITE) == RT_OK ? RT_OK : RT_ERROR_FAILURE; }

RtResult CRtSemaphore::LockTimed(uint32_t aMs) {
  DWORD ret = ::WaitForSingleObject(m_hSemaphore, aMs);
  if (ret == WAIT_OBJECT_0) return RT_OK;
  if (ret == WAIT_TIMEOUT) return RT_ERROR_TIMEOUT;
  RT_ERROR_TRACE("CRtSemaphore::Lock, WaitForSingleObject() failed! dwRet="
                 << static_cast<unsigned>(ret) << " err=" << static_cast<unsigned>(::GetLastError()));
  return RT_ERROR_FAILURE;
}

RtResult CRtSemaphore::UnLock(int32_t aCount) {
  RT_ASSERTE(aCount >= 1);
  if (!::ReleaseSemaphore(m_hSemaphore, aCount, nullptr)) {
    RT_ERROR_TRACE("CRtSemaphore::UnLock, ReleaseSemaphore() failed! err="
                   << static_cast<unsigned>(::GetLastError()));
    return RT_ERROR_FAILURE;
  }
  return RT_OK;
}

// ---- CRtConditionVariableThread ----

CRtConditionVariableThread::CRtConditionVariableThread(CRtMutexThread& aMutex)
    : m_MutexExternal(aMutex), m_nWaiters(0), m_Semaphore(0, nullptr, 0x7fffffff),
      m_bWasBroadcast(false) {
  m_hWaitersDone = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!m_hWaitersDone) {
    RT_ERROR_TRACE("CRtConditionVariableThread::CRtConditionVariableThread, CreateEventA() failed! err="
                   << static_cast<unsigned>(::GetLastError()));
    RT_ASSERTE(false);
  }
}

CRtConditionVariableThread::~CRtConditionVariableThread() {
  if (m_hWaitersDone && !::CloseHandle(m_hWaitersDone))
    RT_ERROR_TRACE("CRtConditionVariableThread::~CRtConditionVariableThread, CloseHandle() failed! err="
                   << static_cast<unsigned>(::GetLastError()));
}

RtResult CRtConditionVariableThread::Wait(const CRtTimeValue* aTimeout) {
  {
    CRtMutexGuardT<CRtMutexThread> guard(m_MutexWaiters);
    ++m_nWaiters;
  }
  DWORD ms = ToWaitMs(aTimeout);
  RtResult rv = m_MutexExternal.UnLock();
  if (RT_FAILED(rv)) {
    RT_ASSERTE(RT_SUCCEEDED(rv));
    return rv;
  }
  RtResult waitRv = m_Semaphore.LockTimed(ms);
  bool lastWaiter;
  {
    CRtMutexGuardT<CRtMutexThread> guard(m_MutexWaiters);
    --m_nWaiters;
    lastWaiter = m_bWasBroadcast && m_nWaiters == 0;
  }
  if (waitRv == RT_OK || waitRv == RT_ERROR_TIMEOUT)
    rv = waitRv;
  else {
    RT_ERROR_TRACE("CRtConditionVariableThread::Wait, WaitForSingleObject() failed! result="
                   << waitRv << " err=" << static_cast<unsigned>(::GetLastError()));
    rv = RT_ERROR_FAILURE;
  }
  if (lastWaiter && !::SetEvent(m_hWaitersDone))
    RT_ERROR_TRACE("CRtConditionVariableThread::Wait, SetEvent() failed! err="
                   << static_cast<unsigned>(::GetLastError()));
  m_MutexExternal.Lock();
  return rv;
}

RtResult CRtConditionVariableThread::Signal() {
  bool haveWaiters;
  {
    CRtMutexGuardT<CRtMutexThread> guard(m_MutexWaiters);
    haveWaiters = m_nWaiters > 0;
  }
  return haveWaiters ? m_Semaphore.UnLock(1) : RT_OK;
}

RtResult CRtConditionVariableThread::Broadcast() {
  int32_t waiters;
  {
    CRtMutexGuardT<CRtMutexThread> guard(m_MutexWaiters);
    if (m_nWaiters <= 0) return RT_OK;
    m_bWasBroadcast = true;
    waiters = m_nWaiters;
  }
  RtResult rv = m_Semaphore.UnLock(waiters);
  DWORD ret = ::WaitForSingleObject(m_hWaitersDone, INFINITE);
  if (ret != WAIT_OBJECT_0) {
    RT_ERROR_TRACE("CRtConditionVariableThread::Broadcast, WaitForSingleObject() failed! result="
                   << static_cast<unsigned>(ret) << " err=" << static_cast<unsigned>(::GetLastError()));
    rv = RT_ERROR_FAILURE;
  }
  m_bWasBroadcast = false;
  return rv;
}

// ---- CRtEventQueueBase ----

CRtTimeValue CRtEventQueueBase::s_tvReportInterval(0, 100000);

CRtEventQueueBase::CRtEventQueueBase()
    : m_dwSize(0), m_tvLastCheck(CRtTimeValue::GetTimeOfDay()), m_Tid(0), m_bIsStopped(false) {}

CRtEventQueueBase::~CRtEventQueueBase() { CRtEventQueueBase::DestoryPendingEvents(); }

void CRtEventQueueBase::SetOwnerThread() { m_Tid = CRtThreadManager::GetThreadSelfId(); }

RtResult CRtEventQueueBase::PostEvent(IRtEvent* aEvent, int) {
  RT_ASSERTE_RETURN(aEvent, RT_ERROR_INVALID_ARG);
  if (m_bIsStopped) {
    RT_ERROR_TRACE_THIS("CRtEventQueueBase::PostEvent, has been stopped.");
    aEvent->OnDestorySelf();
    return RT_ERROR_NOT_INITIALIZED;
  }
  m_Events.push_back(aEvent);
  uint32_t size = ++m_dwSize;
  // The clock is read only while the queue is long: a short queue has nothing to report, and the
  // three seconds count from when it grew past 100.
  if (size > 100) {
    CRtTimeValue now = CRtTimeValue::GetTimeOfDay();
    if (!m_bLong) {
      m_bLong = true;
      if (now - m_tvLastCheck > CRtTimeValue(static_cast<int64_t>(3))) m_tvLastCheck = now;
    } else if (now - m_tvLastCheck > CRtTimeValue(static_cast<int64_t>(3))) {
      RT_ERROR_TRACE_THIS("CRtEventQueueBase::PostEvent, m_dwSize=" << size << " m_Tid=" << m_Tid);
      m_tvLastCheck = now;
    }
  } else {
    m_bLong = false;
  }
  return RT_OK;
}

RtResult CRtEventQueueBase::SendEvent(IRtEvent* aEvent) {
  RT_ASSERTE_RETURN(aEvent, RT_ERROR_INVALID_ARG);
  if (m_bIsStopped) {
    RT_ERROR_TRACE_THIS("CRtEventQueueBase::SendEvent, has been stopped.");
    aEvent->OnDestorySelf();
    return RT_ERROR_NOT_INITIALIZED;
  }
  if (CRtThreadManager::IsEqualCurrentThread(m_Tid)) {
    RtResult rv = aEvent->OnEventFire();
    aEvent->OnDestorySelf();
    return rv;
  }
  CRtEventSync* pSync = new CRtEventSync(aEvent, this);
  RtResult rv = PostEvent(pSync, 1);
  if (RT_FAILED(rv)) {
    pSync->ReleaseSender();
    return rv;
  }
  return pSync->WaitResultAndDeleteThis();
}

RtResult CRtEventQueueBase::PopPendingEvents(EventsType& aEvents, uint32_t aMaxCount,
                                             uint32_t* aRemainSize) {
  if (m_dwSize == 0) return RT_ERROR_NOT_FOUND;
  if (aMaxCount >= m_dwSize) {
    RT_ASSERTE(aEvents.empty());
    aEvents.insert(aEvents.end(), m_Events.begin(), m_Events.end());
    m_Events.clear();
    m_dwSize = 0;
  } else {
    for (uint32_t i = 0; i < aMaxCount; ++i) {
      aEvents.push_back(m_Events.front());
      m_Events.pop_front();
    }
    m_dwSize -= aMaxCount;
  }
  if (aRemainSize) *aRemainSize = m_dwSize;
  return RT_OK;
}

RtResult CRtEventQueueBase::PopOnePendingEvent(IRtEvent*& aEvent, uint32_t* aRemainSize) {
  RT_ASSERTE(!aEvent);
  if (m_dwSize == 0) return RT_ERROR_NOT_FOUND;
  aEvent = m_Events.front();
  m_Events.pop_front();
  --m_dwSize;
  if (aRemainSize) *aRemainSize = m_dwSize;
  return RT_OK;
}

RtResult CRtEventQueueBase::ProcessEvents(const EventsType& aEvents) {
  for (IRtEvent* ev : aEvents) ProcessOneEvent(ev);
  return RT_OK;
}

RtResult CRtEventQueueBase::ProcessOneEvent(IRtEvent* aEvent) {
  RT_ASSERTE_RETURN(aEvent, RT_ERROR_INVALID_ARG);
  CRtTimeValue start = CRtTimeValue::GetTimeOfDay();
  aEvent->OnEventFire();
  aEvent->OnDestorySelf();
  CRtTimeValue spent = CRtTimeValue::GetTimeOfDay() - start;
  if (spent > s_tvReportInterval) {
    RT_ERROR_TRACE_THIS("CRtEventQueueBase::ProcessOneEvent, report, sec="
                        << spent.GetSec() << " usec=" << spent.GetUsec()
                        << " aEvent=" << static_cast<const void*>(aEvent)
                        << " m_dwSize=" << static_cast<uint32_t>(m_dwSize));
  }
  return RT_OK;
}

void CRtEventQueueBase::DestoryPendingEvents() {
  std::deque<IRtEvent*> events;
  events.swap(m_Events);
  m_dwSize = 0;
  for (IRtEvent* ev : events) ev->OnDestorySelf();
}

// ---- CRtEventQueueUsingConditionVariable ----

CRtEventQueueUsingConditionVariable::CRtEventQueueUsingConditionVariable() : m_Condition(m_Mutex) {}

CRtEventQueueUsingConditionVariable::~CRtEventQueueUsingConditionVariable() {
  DestoryPendingEvents();
}

RtResult CRtEventQueueUsingConditionVariable::PostEvent(IRtEvent* aEvent, int aPriority) {
  CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
  if (aEvent) {
    bool wasEmpty = m_dwSize == 0;
    RtResult rv = CRtEventQueueBase::PostEvent(aEvent, aPriority);
    if (RT_FAILED(rv)) return rv;
    // The owner waits only on an empty queue, and the size changes under this mutex: only the
    // first event of a burst needs to wake it.
    if (!wasEmpty) return RT_OK;
  } else {
    m_bWakeUp = true;
  }
  m_Condition.Signal();
  return RT_OK;
}

RtResult CRtEventQueueUsingConditionVariable::PopOrWaitPendingEvents(EventsType& aEvents,
                                                                     const CRtTimeValue* aTimeout,
                                                                     uint32_t aMaxCount) {
  CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
  if (m_dwSize == 0 && !m_bWakeUp) {
    RtResult rv = m_Condition.Wait(aTimeout);
    if (rv != RT_OK && rv != RT_ERROR_TIMEOUT)
      RT_ERROR_TRACE("CRtEventQueueUsingConditionVariable::PopOrWaitPendingEvents,m_Events is not empty. nSize="
                     << static_cast<uint32_t>(m_dwSize) << " rv=" << rv);
  }
  // The caller plans its next wait after this call: what the wake-up announced is seen then.
  m_bWakeUp = false;
  return CRtEventQueueBase::PopPendingEvents(aEvents, aMaxCount);
}

void CRtEventQueueUsingConditionVariable::DestoryPendingEvents() {
  std::deque<IRtEvent*> events;
  {
    CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
    events.swap(m_Events);
    m_dwSize = 0;
  }
  for (IRtEvent* ev : events) ev->OnDestorySelf();
}

// ---- CRtEventQueueUsingMutex ----

RtResult CRtEventQueueUsingMutex::PostEvent(IRtEvent* aEvent, int aPriority) {
  CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
  return CRtEventQueueBase::PostEvent(aEvent, aPriority);
}

RtResult CRtEventQueueUsingMutex::PostEventWithOldSize(IRtEvent* aEvent, int aPriority,
                                                      uint32_t* aOldSize) {
  CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
  if (aOldSize) *aOldSize = m_dwSize;
  return CRtEventQueueBase::PostEvent(aEvent, aPriority);
}

RtResult CRtEventQueueUsingMutex::PopPendingEvents(EventsType& aEvents, uint32_t aMaxCount,
                                                   uint32_t* aRemainSize) {
  CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
  return CRtEventQueueBase::PopPendingEvents(aEvents, aMaxCount, aRemainSize);
}

RtResult CRtEventQueueUsingMutex::PopOnePendingEvent(IRtEvent*& aEvent, uint32_t* aRemainSize) {
  CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
  return CRtEventQueueBase::PopOnePendingEvent(aEvent, aRemainSize);
}

void CRtEventQueueUsingMutex::DestoryPendingEvents() {
  std::deque<IRtEvent*> events;
  {
    CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
    events.swap(m_Events);
    m_dwSize = 0;
  }
  for (IRtEvent* ev : events) ev->OnDestorySelf();
}

// ---- CRtEventSync ----

CRtEventSync::CRtEventSync(IRtEvent* aEventPost, IRtEventQueue* aEventQueue)
    : m_pEventPost(aEventPost), m_Result(RT_ERROR_NOT_AVAILABLE), m_pEventQueue(aEventQueue),
      m_bDone(false), m_bFired(false), m_SendEvent(false, false), m_nOwners(2) {
  RT_ASSERTE(m_pEventPost);
  RT_ASSERTE(m_pEventQueue);
}

CRtEventSync::~CRtEventSync() {
  if (m_pEventPost) m_pEventPost->OnDestorySelf();
}

RtResult CRtEventSync::OnEventFire() {
  if (m_bDone) return RT_OK;
  m_Result = m_pEventPost ? m_pEventPost->OnEventFire() : RT_ERROR_NULL_POINTER;
  m_bFired = true;
  return m_Result;
}

void CRtEventSync::OnDestorySelf() {
  if (m_bDone.exchange(true)) return;
  if (m_pEventPost) {
    m_pEventPost->OnDestorySelf();
    m_pEventPost = nullptr;
  }
  // Discarded without running (the queue stopped): the sender learns it instead of hanging.
  if (!m_bFired) m_Result = RT_ERROR_NOT_AVAILABLE;
  m_SendEvent.Signal();
  Release();
}

RtResult CRtEventSync::WaitResultAndDeleteThis() {
  RtResult rv = m_SendEvent.Wait();
  if (RT_FAILED(rv)) {
    RT_ERROR_TRACE("CRtEventSync::WaitResultAndDeleteThis, m_SendEvent.Wait() failed!");
    // The owning thread may still touch the wrapper: leave it to that side.
    Release();
    return rv;
  }
  rv = m_Result;
  Release();
  return rv;
}

void CRtEventSync::Release() {
  if (--m_nOwners == 0) delete this;
}
