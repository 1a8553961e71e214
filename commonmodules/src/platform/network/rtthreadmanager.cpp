#include "rtthreadmanager.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "rtlog.h"
#include "rtmessageblock.h"
#include "rtnetworkthreadmanager.h"
#include "rtreactorwin32message.h"
#include "rtthread.h"
#include "rtutilclasses.h"
#include "rtwinsock.h"

namespace {
std::atomic<CRtThreadManager*> thr_mgr_{nullptr};
// Set once Initialize has finished: other threads may then use the manager.
std::atomic<bool> s_bReady{false};
uint32_t s_dwInitializingTid = 0;
std::atomic<bool> s_bExitHandlerRegistered{false};
bool s_bSocketStarted = false;
uint16_t s_wNetworkThreadNum = 1;

std::recursive_mutex& CreationMutex() {
  static std::recursive_mutex s_mutex;
  return s_mutex;
}

// Set once a shutdown kept a manager for the threads it left running.
std::atomic<bool> s_bAnyKept{false};

void ThreadManagerExitHandler() {
  if (s_bExitHandlerRegistered) CRtThreadManager::Shutdown();
}
}  // namespace

uint32_t CRtThreadManager::s_dwJoinTimeoutMs = 500;

void CRtThreadManager::SetNetworkThreadCount(uint16_t aCount) { s_wNetworkThreadNum = aCount; }

CRtThreadManager* CRtThreadManager::Instance() {
  // A thread left running at a shutdown keeps to the manager it ran under: it neither starts a
  // framework of its own nor joins a later one.
  if (s_bAnyKept.load(std::memory_order_acquire))
    if (CRtThread* self = CRtThread::Current())
      if (CRtThreadManager* kept = self->KeptBy()) return kept;
  if (s_bReady.load(std::memory_order_acquire)) return thr_mgr_.load(std::memory_order_acquire);
  // First use is serialised: a second first caller waits for the first one's start-up, while the
  // starting thread itself (registering its threads) gets the manager under construction.
  std::lock_guard<std::recursive_mutex> lock(CreationMutex());
  CRtThreadManager* mgr = thr_mgr_.load();
  if (mgr && (s_bReady || s_dwInitializingTid == ::GetCurrentThreadId())) return mgr;
  RT_INFO_TRACE("CRtThreadManager::Instance, new CRtThreadManager.");
  s_dwInitializingTid = ::GetCurrentThreadId();
  mgr = new CRtThreadManager();
  RtResult rv = mgr->Initialize(s_wNetworkThreadNum);
  s_dwInitializingTid = 0;
  if (RT_FAILED(rv)) {
    delete mgr;
    thr_mgr_ = nullptr;
    return nullptr;
  }
  if (!s_bExitHandlerRegistered.exchange(true)) {
    // The TLS library is started here, without its own exit-time clean-up, before the handler is
    // registered: started later by other code, its clean-up would run before this handler stops
    // the threads and strand their per-thread TLS state.
    RtTransportsStartUp();
    if (atexit(ThreadManagerExitHandler) != 0)
      RT_ERROR_TRACE("CRtThreadManager::Instance, atexit() failed. err=" << errno);
  }
  s_bReady.store(true, std::memory_order_release);
  return mgr;
}

void CRtThreadManager::Shutdown() {
  CRtThreadManager* mgr = thr_mgr_.load();
  if (!mgr) return;
  mgr->Cleanup();
  if (!mgr->m_bKept) {
    delete mgr;
    return;
  }
  // Still reachable, so a leak check does not report it.
  std::lock_guard<std::recursive_mutex> lock(CreationMutex());
  static std::list<CRtThreadManager*>* s_kept = new std::list<CRtThreadManager*>;
  s_kept->push_back(mgr);
}

CRtThreadManager::CRtThreadManager()
    : m_bInitialized(false), m_SingletonMutex(RtGetSingletonMutex()), m_pMainThread(nullptr),
      m_pDefaultNetworkThread(nullptr) {
  RT_DEBUG_TRACE_THIS("CRtThreadManager version[20180528]");
  RT_ASSERTE(!thr_mgr_.load());
  thr_mgr_ = this;
}

CRtThreadManager::~CRtThreadManager() {
  RT_DEBUG_TRACE_THIS("~CRtThreadManager begin!");
  RT_DEBUG_TRACE_THIS(CRtMessageBlock::GetBlockStatisticsText());
  Cleanup();
  RT_DEBUG_TRACE_THIS("~CRtThreadManager end!");
  if (thr_mgr_.load() == this) thr_mgr_ = nullptr;
}

RtResult CRtThreadManager::Initialize(uint16_t aNetworkThreadNum) {
  if (m_bInitialized) {
    RT_ERROR_TRACE("CRtThreadManager::Initialize, already initialized!");
    return RT_ERROR_ALREADY_INITIALIZED;
  }
  RT_INFO_TRACE("CRtThreadManager::Initialize, network thread num=" << aNetworkThreadNum);
  m_bInitialized = true;
  RtResult rv = SocketStartup();
  if (RT_FAILED(rv)) return rv;

  CRtReactor* reactor = new CRtReactor(CreateReactor(TT_MAIN));
  CRtThread* mainThread = nullptr;
  // A thread that fails to start deletes the reactor it was given.
  const bool usable = reactor->GetImp() != nullptr;
  rv = CreateReactorThread(TT_MAIN, usable ? reactor : nullptr, mainThread);
  if (!usable) delete reactor;
  if (RT_FAILED(rv)) {
    if (mainThread) mainThread->Destory(rv);
    return rv;
  }
  rv = SpawnNetworkThread_i(aNetworkThreadNum);
  if (RT_FAILED(rv)) {
    mainThread->Destory(RT_OK);
    return RT_ERROR_UNEXPECTED;
  }
  m_pMainThread = mainThread;
  m_pMainThread->OnThreadInit();
  return RT_OK;
}

CRtReactorImp* CRtThreadManager::CreateReactor(TType aType) {
  switch (aType) {
    case TT_MAIN:
      return new CRtReactorWin32Message();
    case TT_NETWORK:
      return new CRtReactorWin32AsyncSelect();
    default:
      RT_ERROR_TRACE("Create Reactor failed, unknow parameter, TType" << static_cast<int>(aType));
      return nullptr;
  }
}

RtResult CRtThreadManager::CreateReactorThread(TType aType, IRtReactor* aReactor,
                                               CRtThread*& aThread) {
  RT_ASSERTE_RETURN(aReactor, RT_ERROR_INVALID_ARG);
  RT_ASSERTE(!aThread);
  CRtThreadReactor* thread = new (std::nothrow) CRtThreadReactor();
  if (!thread) {
    delete aReactor;
    return RT_ERROR_OUT_OF_MEMORY;
  }
  thread->Init(aReactor);
  RtResult rv = thread->Create(aType, 1);
  if (RT_FAILED(rv)) {
    delete thread;
    return rv;
  }
  aThread = thread;
  return RT_OK;
}

RtResult CRtThreadManager::SpawnNetworkThread_i(uint16_t aNum) {
  for (uint16_t i = 0; i < aNum; ++i) {
    CRtReactor* reactor = new CRtReactor(CreateReactor(TT_NETWORK));
    CRtThread* thread = nullptr;
    RtResult rv = CreateReactorThread(TT_NETWORK, reactor, thread);
    if (RT_FAILED(rv)) return rv;
    if (i == 0) {
      m_pDefaultNetworkThread = thread;
      RT_INFO_TRACE("CRtThreadManager::SpawnNetworkThread_i, "
                    << "default network threadid =" << thread->GetThreadId());
    }
  }
  return RT_OK;
}

CRtThread* CRtThreadManager::GetCurrentThread() {
  CRtThread* pThread = GetThreadById(::GetCurrentThreadId());
  RT_ASSERTE(pThread != NULL);
  return pThread;
}

CRtThread* CRtThreadManager::GetThreadById(uint32_t aTid) {
  CRtMutexGuardT<CRtMutexThread> guard(m_ThreadMapMutex);
  auto* node = m_AllThreads.find(aTid);
  return node ? node->m_Value : nullptr;
}

CRtThread* CRtThreadManager::GetNetworkThread(uint32_t aTid) {
  CRtMutexGuardT<CRtMutexThread> guard(m_ThreadMapMutex);
  auto* node = m_NetworkThreads.find(aTid);
  return node ? node->m_Value : nullptr;
}

CRtThread* CRtThreadManager::GetUserTaskThread(uint32_t aTid) {
  CRtMutexGuardT<CRtMutexThread> guard(m_ThreadMapMutex);
  auto* node = m_UserTaskThreads.find(aTid);
  return node ? node->m_Value : nullptr;
}

void CRtThreadManager::GetNetworkThreads(std::list<CRtThread*>& outThreadList) {
  RT_ASSERTE(outThreadList.empty());
  CRtMutexGuardT<CRtMutexThread> guard(m_ThreadMapMutex);
  m_NetworkThreads.for_each([&](uint32_t, CRtThread* t) { outThreadList.push_back(t); });
}

RtResult CRtThreadManager::CreateUserTaskThread(CRtThread*& outThread, bool aWithTimerQueue,
                                                int aFlag) {
  RT_ASSERTE(!outThread);
  CRtThread* pThread = aWithTimerQueue
                           ? static_cast<CRtThread*>(new (std::nothrow) CRtThreadTask())
                           : new (std::nothrow) CRtThreadTaskWithEventQueueOnly();
  RT_ASSERTE_RETURN(pThread, RT_ERROR_OUT_OF_MEMORY);
  RtResult rv = pThread->Create(TT_USER_TASK, aFlag);
  if (RT_FAILED(rv)) {
    pThread->Destory(rv);
    return rv;
  }
  outThread = pThread;
  RT_INFO_TRACE("CRtThreadManager::CreateUserTaskThread, threadid=" << pThread->GetThreadId());
  return RT_OK;
}

RtResult CRtThreadManager::RegisterThread(CRtThread* inThread) {
  RT_ASSERTE_RETURN(inThread, RT_ERROR_INVALID_ARG);
  CRtMutexGuardT<CRtMutexThread> guard(m_ThreadMapMutex);
  uint32_t tid = inThread->GetThreadId();
  int type = inThread->GetThreadType();
  if ((type == TT_USER_TASK && m_UserTaskThreads.find(tid)) ||
      (type == TT_NETWORK && m_NetworkThreads.find(tid))) {
    RT_ASSERTE(false);
    return RT_ERROR_FOUND;
  }
  if (type == TT_USER_TASK) m_UserTaskThreads.insert_unique(tid, inThread);
  if (type == TT_NETWORK) m_NetworkThreads.insert_unique(tid, inThread);
  m_AllThreads.insert_unique(tid, inThread);
  return RT_OK;
}

RtResult CRtThreadManager::UnregisterThread(CRtThread* inThread) {
  RT_ASSERTE_RETURN(inThread, RT_ERROR_INVALID_ARG);
  CRtMutexGuardT<CRtMutexThread> guard(m_ThreadMapMutex);
  RT_DEBUG_TRACE_THIS("CRtThreadManager::UnregisterThread, thread="
                      << static_cast<const void*>(inThread));
  int type = inThread->GetThreadType();
  if (type == TT_MAIN) return RT_OK;
  uint32_t tid = inThread->GetThreadId();
  size_t n = 0;
  if (type == TT_USER_TASK) n = m_UserTaskThreads.erase(tid);
  if (type == TT_NETWORK) n = m_NetworkThreads.erase(tid);
  m_AllThreads.erase(tid);
  return n ? RT_OK : RT_ERROR_NOT_FOUND;
}

void CRtThreadManager::GetSingletonMutex(CRtMutexThreadRecursive*& aMutex) {
  aMutex = &m_SingletonMutex;
}

RtResult CRtThreadManager::SocketStartup() {
  if (s_bSocketStarted) return RT_OK;
  s_bSocketStarted = true;
  WSADATA wsaData;
  if (::WSAStartup(MAKEWORD(2, 2), &wsaData) != 0) {
    RT_ERROR_TRACE("CRtThreadManager::SocketStartup, WSAStartup() failed! err=" << ::WSAGetLastError());
    s_bSocketStarted = false;
    return RT_ERROR_FAILURE;
  }
  if (LOBYTE(wsaData.wVersion) != 2 || HIBYTE(wsaData.wVersion) != 2) {
    RT_ERROR_TRACE("CRtThreadManager::SocketStartup, version error! wsaData.wVersion="
                   << wsaData.wVersion << " wsaData.wVersion=" << wsaData.wVersion
                   << " err=" << ::WSAGetLastError());
    SocketCleanup();
    return RT_ERROR_NOT_AVAILABLE;
  }
  return RT_OK;
}

RtResult CRtThreadManager::SocketCleanup() {
  if (!s_bSocketStarted) return RT_OK;
  s_bSocketStarted = false;
  if (::WSACleanup() != 0) {
    RT_ERROR_TRACE("CRtThreadManager::SocketCleanup, WSACleanup() failed! err=" << ::WSAGetLastError());
    return RT_ERROR_UNEXPECTED;
  }
  return RT_OK;
}

void CRtThreadManager::StopAllThreads() {
  std::list<CRtThread*> users, networks;
  {
    CRtMutexGuardT<CRtMutexThread> guard(m_ThreadMapMutex);
    m_UserTaskThreads.for_each([&](uint32_t, CRtThread* t) { users.push_back(t); });
    m_NetworkThreads.for_each([&](uint32_t, CRtThread* t) { networks.push_back(t); });
  }
  for (CRtThread* t : users) t->Stop();
  for (CRtThread* t : networks) t->Stop();
}

void CRtThreadManager::JoinAllThreads(std::list<CRtThread*>* aStuck) {
  std::list<CRtThread*> users, networks;
  {
    CRtMutexGuardT<CRtMutexThread> guard(m_ThreadMapMutex);
    m_UserTaskThreads.for_each([&](uint32_t, CRtThread* t) { users.push_back(t); });
    m_NetworkThreads.for_each([&](uint32_t, CRtThread* t) { networks.push_back(t); });
  }
  for (CRtThread* t : networks)
    if (t->Join(s_dwJoinTimeoutMs) == RT_ERROR_TIMEOUT && aStuck) aStuck->push_back(t);
  for (CRtThread* t : users)
    if (t->Join(s_dwJoinTimeoutMs) == RT_ERROR_TIMEOUT && aStuck) aStuck->push_back(t);
}

void CRtThreadManager::Cleanup() {
  if (!m_bInitialized) return;
  StopAllThreads();
  std::list<CRtThread*> stuck;
  JoinAllThreads(&stuck);
  for (CRtThread* t : stuck)
    RT_ERROR_TRACE_THIS("CRtThreadManager::Cleanup, thread did not stop in time, left running. tid="
                        << t->GetThreadId());
  // The singletons go once the threads have ended (a network thread's timers may still delete
  // connections that return packets to its record's pools) and before the thread objects, whose
  // timer queues the singletons' own timers still name. A thread left running may still reach
  // them, and through them or by itself the other threads' objects: then nothing is freed under
  // it (the process is ending). The singletons are kept and never destroyed, so their timers touch
  // no queue again, and forgotten, so a later start makes fresh ones; every thread object is kept.
  if (stuck.empty()) {
    CRtCleanUpBase::CleanupAll();
    // Copied after the singletons went: some of them end threads of their own.
    for (int pass = 0; pass < 2; ++pass) {
      CRtHashMapT<CRtThread*> copy;
      {
        CRtMutexGuardT<CRtMutexThread> guard(m_ThreadMapMutex);
        copy = pass == 0 ? m_UserTaskThreads : m_NetworkThreads;
      }
      copy.for_each([](uint32_t, CRtThread* t) { t->Destory(RT_OK); });
    }
    if (m_pMainThread) m_pMainThread->Destory(RT_OK);
  } else {
    RT_ERROR_TRACE_THIS("CRtThreadManager::Cleanup, singletons and thread objects kept for the threads still running. count="
                        << stuck.size());
    CRtCleanUpBase::KeepAll();
    std::list<CRtThread*> threads;
    {
      CRtMutexGuardT<CRtMutexThread> guard(m_ThreadMapMutex);
      m_UserTaskThreads.for_each([&](uint32_t, CRtThread* t) { threads.push_back(t); });
      m_NetworkThreads.for_each([&](uint32_t, CRtThread* t) { threads.push_back(t); });
    }
    if (m_pMainThread) threads.push_back(m_pMainThread);
    // The manager is kept with them (Shutdown does not free it), still naming its main and default
    // network threads; the threads left running get it from Instance.
    m_bKept = true;
    for (CRtThread* t : threads) t->Keep(this);
    s_bAnyKept = true;
    // Still reachable, so a leak check does not report them.
    static std::list<CRtThread*>* s_kept = new std::list<CRtThread*>;
    s_kept->splice(s_kept->end(), threads);
  }
  if (!m_bKept) m_pMainThread = nullptr;
  if (g_atomRegisterClass) {
    const bool unregistered = ::UnregisterClassA(
        reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(g_atomRegisterClass)), g_pReactorWin3Instance);
    if (unregistered) {
      RT_INFO_TRACE("CRtThreadManager::~CRtThreadManager, g_atomRegisterClass=" << g_atomRegisterClass
                    << " g_pReactorWin3Instance=" << static_cast<const void*>(g_pReactorWin3Instance));
    } else {
      RT_INFO_TRACE("CRtThreadManager::~CRtThreadManager, UnregisterClass() failed! g_atomRegisterClass="
                    << g_atomRegisterClass << " g_pReactorWin3Instance=" << static_cast<const void*>(g_pReactorWin3Instance)
                    << " err=" << static_cast<unsigned>(::GetLastError()));
    }
    // A class that is still registered (a window of another thread is left) is reused as it is:
    // registering it again would fail the next start.
    if (unregistered) g_atomRegisterClass = 0;
  }
  SocketCleanup();
  if (thr_mgr_.load() == this) thr_mgr_ = nullptr;
  s_bReady = false;
  if (!m_bKept) m_pDefaultNetworkThread = nullptr;
  m_bInitialized = false;
}


