#include "rtthread.h"

#include <windows.h>

#include <cerrno>

#include "rtlog.h"
#include "rtthreadmanager.h"

namespace {
// The main thread's handle: Windows' current-thread pseudo handle value.
void* const kPseudoHandle = reinterpret_cast<void*>(static_cast<intptr_t>(-2));
// The object of the started thread running here.
thread_local CRtThread* t_current = nullptr;
}  // namespace

CRtThread* CRtThread::Current() { return t_current; }

CRtThread::CRtThread()
    : m_Tid(0), m_Handle(INVALID_HANDLE_VALUE), m_Type(-1), m_Flag(0), m_bStopFlag(false),
      m_TidSelf(0), m_pEvent4Start(nullptr), m_bRegistered(false) {}

CRtThread::~CRtThread() {
  RT_DEBUG_TRACE_THIS("CRtThread::~CRtThread m_bRegistered=" << (m_bRegistered ? 1 : 0));
  if (m_pEvent4Start) {
    m_pEvent4Start->Signal();
    delete m_pEvent4Start;
    m_pEvent4Start = nullptr;
  }
  if (m_bRegistered) {
    CRtThreadManager::Instance()->UnregisterThread(this);
    m_bRegistered = false;
  }
  if (m_Handle != INVALID_HANDLE_VALUE && m_Handle != kPseudoHandle) ::CloseHandle(m_Handle);
}

uint32_t CRtThread::ThreadProc(void* aParam) {
  CRtThread* pThread = static_cast<CRtThread*>(aParam);
  RT_ASSERTE_RETURN(pThread, 0);
  t_current = pThread;
  pThread->OnThreadInit();
  RT_INFO_TRACE("CRtThread::ThreadProc, begin this=" << static_cast<const void*>(pThread)
                << ", thread type=" << pThread->m_Type << ", pthread_id=" << pThread->m_Tid);
  if (pThread->m_Type != CRtThreadManager::TT_MAIN) {
    RT_ASSERTE_RETURN(pThread->m_pEvent4Start, 0);
    pThread->m_pEvent4Start->Signal();
  }
  pThread->OnThreadRun();
  RT_INFO_TRACE("CRtThread::ThreadProc, quit ... this=" << static_cast<const void*>(pThread)
                << ", thread type=" << pThread->m_Type << ", pthread_id=" << pThread->m_Tid);
  t_current = nullptr;
  if (pThread->m_bDeleteAtEnd) delete pThread;
  return 0;
}

RtResult CRtThread::Create(int aType, int aFlag) {
  RT_DEBUG_TRACE_THIS("CRtThread::Create, inType=" << aType << " inFlag=" << aFlag);
  if (aType < 0 || aType >= 3) {
    RT_ERROR_TRACE("CRtThread::Create, wrong thread type! type =" << aType);
    return RT_ERROR_UNEXPECTED;
  }
  m_Type = aType;
  m_Flag = aFlag == 0 ? 1 : aFlag;
  if (m_Type == CRtThreadManager::TT_MAIN) {
    m_Tid = ::GetCurrentThreadId();
    m_Handle = kPseudoHandle;
  } else {
    RT_ASSERTE(!m_pEvent4Start);
    m_pEvent4Start = new (std::nothrow) CRtEventThread(false, false);
    if (!m_pEvent4Start) {
      RT_ERROR_TRACE("CRtThread::Create, new CRtEventThread failed! err=" << errno);
      return RT_ERROR_OUT_OF_MEMORY;
    }
    DWORD tid = 0;
    HANDLE handle = ::CreateThread(nullptr, 0, &CRtThread::ThreadProc, this, 0, &tid);
    if (!handle) {
      delete m_pEvent4Start;
      m_pEvent4Start = nullptr;
      RT_ERROR_TRACE("CRtThread::Create, _beginthreadex() failed! err=" << errno);
      return RT_ERROR_UNEXPECTED;
    }
    m_Tid = tid;
    m_Handle = handle;
    m_pEvent4Start->Wait();
    delete m_pEvent4Start;
    m_pEvent4Start = nullptr;
  }
  RtResult rv = CRtThreadManager::Instance()->RegisterThread(this);
  if (RT_FAILED(rv)) {
    Stop();
    Join(INFINITE);
    return rv;
  }
  m_bRegistered = true;
  return RT_OK;
}

RtResult CRtThread::Stop() {
  RT_ASSERTE(!"CRtThread::Stop");
  return RT_ERROR_NOT_IMPLEMENTED;
}

void CRtThread::OnThreadInit() { m_TidSelf = ::GetCurrentThreadId(); }

bool CRtThread::IsRunning() const {
  if (m_Handle == INVALID_HANDLE_VALUE || m_Handle == kPseudoHandle) return false;
  return ::WaitForSingleObject(m_Handle, 0) == WAIT_TIMEOUT;
}

RtResult CRtThread::Join(uint32_t aTimeoutMs) {
  if (CRtThreadManager::IsEqualCurrentThread(m_Tid)) {
    RT_WARNING_TRACE_THIS("CRtThread::Join, join in the same thread!");
    return RT_ERROR_FAILURE;
  }
  if (m_Handle == INVALID_HANDLE_VALUE || m_Handle == kPseudoHandle) return RT_OK;
  DWORD ret = ::WaitForSingleObject(m_Handle, aTimeoutMs);
  RtResult rv;
  if (ret == WAIT_OBJECT_0) {
    rv = RT_OK;
  } else if (ret == WAIT_TIMEOUT) {
    // Never killed: a thread stopped in the middle of a lock would leave the process broken.
    RT_WARNING_TRACE_THIS("CRtThread::Join, WaitForSingleObject() timeout! tid=" << m_Tid);
    return RT_ERROR_TIMEOUT;
  } else {
    RT_ERROR_TRACE_THIS("CRtThread::Join, WaitForSingleObject() failed! err="
                        << static_cast<unsigned>(::GetLastError()) << " tid=" << m_Tid);
    rv = RT_ERROR_FAILURE;
  }
  ::CloseHandle(m_Handle);
  m_Handle = INVALID_HANDLE_VALUE;
  return rv;
}

void CRtThread::Keep(CRtThreadManager* aKeeper) {
  RT_DEBUG_TRACE_THIS("CRtThread::Keep, tid=" << m_Tid);
  Unregister();
  m_pKeptBy.store(aKeeper, std::memory_order_release);
}

void CRtThread::Unregister() {
  if (m_bRegistered) {
    RtResult rv = CRtThreadManager::Instance()->UnregisterThread(this);
    RT_ASSERTE(!rv);
    m_bRegistered = false;
  }
}

RtResult CRtThread::Destory(RtResult aReason) {
  RT_DEBUG_TRACE_THIS("CRtThread::Destory, aReason=" << aReason);
  Unregister();
  if (IsRunning()) {
    if (CRtThreadManager::IsEqualCurrentThread(m_Tid)) {
      m_bDeleteAtEnd = true;
      return RT_OK;
    }
    RT_ERROR_TRACE_THIS("CRtThread::Destory, thread still running, object kept. tid=" << m_Tid);
    return RT_OK;
  }
  delete this;
  return RT_OK;
}

RtResult CRtThread::PostNetworkEvent(std::function<void()> aFunc) {
  IRtEventQueue* queue = GetEventQueue();
  if (!queue) return RT_OK;
  return queue->PostEvent(new NetworkEvent(std::move(aFunc)));
}

RtResult CRtThread::RunOrPostNetworkEvent(std::function<void()> aFunc) {
  CRtThreadManager::Instance();
  if (CRtThreadManager::IsEqualCurrentThread(m_Tid)) {
    aFunc();
    return RT_OK;
  }
  return PostNetworkEvent(std::move(aFunc));
}

// ---- CRtThreadReactor ----

std::atomic<void (*)(CRtThread*)> CRtThreadReactor::s_onNetworkThreadEnd{nullptr};

CRtThreadReactor::~CRtThreadReactor() {
  delete m_pReactor;
  m_pReactor = nullptr;
}

RtResult CRtThreadReactor::Init(IRtReactor* aReactor) {
  RT_ASSERTE_RETURN(!m_pReactor, RT_ERROR_ALREADY_INITIALIZED);
  RT_ASSERTE_RETURN(aReactor, RT_ERROR_INVALID_ARG);
  m_pReactor = aReactor;
  return RT_OK;
}

RtResult CRtThreadReactor::Create(int aType, int aFlag) {
  RtResult rv = CRtThread::Create(aType, aFlag);
  if (RT_FAILED(rv) || aType != CRtThreadManager::TT_MAIN) return rv;
  rv = m_pReactor ? m_pReactor->Open() : RT_ERROR_NULL_POINTER;
  if (RT_FAILED(rv))
    RT_ERROR_TRACE("CRtThreadReactor::OnThreadRun, m_pReactor->Open() failed! rv=" << rv);
  return rv;
}

void CRtThreadReactor::OnThreadInit() {
  RT_ASSERTE_RETURN_VOID(m_pReactor);
  CRtThread::OnThreadInit();
  if (m_Type == CRtThreadManager::TT_MAIN) return;
  RtResult rv = m_pReactor->Open();
  if (RT_FAILED(rv)) {
    RT_ERROR_TRACE("CRtThreadReactor::OnThreadInit, m_pReactor->Open() failed! rv=" << rv);
    RT_ASSERTE(false);
  }
}

void CRtThreadReactor::OnThreadRun() {
  RT_ASSERTE_RETURN_VOID(m_pReactor);
  RT_INFO_TRACE_THIS("CRtThreadReactor::OnThreadRun, Begin.");
  m_pReactor->RunEventLoop();
  if (m_Type == CRtThreadManager::TT_NETWORK) {
    if (auto hook = s_onNetworkThreadEnd.load()) hook(this);
  }
  m_pReactor->Close();
  RT_INFO_TRACE("CRtThreadReactor::OnThreadRun, End.");
}

RtResult CRtThreadReactor::Stop() {
  RT_ASSERTE_RETURN(m_pReactor, RT_ERROR_NOT_INITIALIZED);
  m_bStopFlag = true;
  return m_pReactor->StopEventLoop();
}

// ---- CRtThreadTaskWithEventQueueOnly ----

void CRtThreadTaskWithEventQueueOnly::OnThreadInit() {
  CRtThread::OnThreadInit();
  m_EventQueue.SetOwnerThread();
  m_Stop.ResetThreadCheck();
  m_Stop.SetStartFlag();
}

void CRtThreadTaskWithEventQueueOnly::OnThreadRun() {
  RT_INFO_TRACE("CRtThreadTaskWithEventQueueOnly::OnThreadRun, Begin.");
  while (!m_Stop.IsFlagStopped()) {
    CRtEventQueueBase::EventsType events;
    if (m_EventQueue.PopOrWaitPendingEvents(events, nullptr, 0xFFFFFFFF) == RT_OK)
      m_EventQueue.ProcessEvents(events);
  }
  m_EventQueue.DestoryPendingEvents();
  RT_INFO_TRACE("CRtThreadTaskWithEventQueueOnly::OnThreadRun, End.");
}

RtResult CRtThreadTaskWithEventQueueOnly::Stop() {
  RT_INFO_TRACE("CRtThreadTaskWithEventQueueOnly::Stop");
  auto* ev = new (std::nothrow) CRtEventStopT<CRtThreadTaskWithEventQueueOnly>(this);
  RtResult rv = ev ? GetEventQueue()->PostEvent(ev) : RT_ERROR_OUT_OF_MEMORY;
  m_EventQueue.Stop();
  m_bStopFlag = true;
  return rv;
}

// ---- CRtThreadTask ----

CRtThreadTask::~CRtThreadTask() {
  delete m_pTimerQueue;
  m_pTimerQueue = nullptr;
}

void CRtThreadTask::OnThreadInit() {
  RT_ASSERTE(!m_pTimerQueue);
  m_pTimerQueue = new (std::nothrow) CRtTimerQueueOrderedList(this);
  RT_ASSERTE(m_pTimerQueue);
  CRtThreadTaskWithEventQueueOnly::OnThreadInit();
}

// Told of a timer due before the wait the loop planned. The thread itself schedules only from an
// event or a timer callback and plans after those: it needs no wake-up. Another thread may tell it
// between the plan and the wait, which the queue keeps for the wait.
void CRtThreadTask::OnObserve(const char*, void*) {
  if (CRtThreadManager::IsEqualCurrentThread(m_EventQueue.GetOwnerThread())) return;
  m_EventQueue.PostEvent(nullptr);
}

CRtTimeValue CRtThreadTask::ComputeWait(const CRtTimeValue& aRemain) {
  if (aRemain == CRtTimeValue::s_tvMax) return CRtTimeValue(static_cast<int64_t>(1));
  if (aRemain.GetMsec() == 0) return CRtTimeValue(0, 1000);
  if (aRemain < CRtTimeValue::s_tvZero) return CRtTimeValue::s_tvZero;
  return aRemain;
}

void CRtThreadTask::OnThreadRun() {
  RT_INFO_TRACE_THIS("CRtThreadTask::OnThreadRun, Begin.");
  while (!m_Stop.IsFlagStopped()) {
    CRtTimeValue wait = CRtTimeValue::s_tvMax;
    if (m_pTimerQueue) m_pTimerQueue->CheckExpire(&wait);
    wait = ComputeWait(wait);
    CRtEventQueueBase::EventsType events;
    if (m_EventQueue.PopOrWaitPendingEvents(events, &wait, 5) == RT_OK)
      m_EventQueue.ProcessEvents(events);
  }
  m_EventQueue.DestoryPendingEvents();
  RT_INFO_TRACE_THIS("CRtThreadTask::OnThreadRun, End.");
}
