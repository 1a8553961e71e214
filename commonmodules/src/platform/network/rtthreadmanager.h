// The process-wide owner of the framework's threads.
//
// Threading: Instance may be called from any thread; the first call brings the framework up on the
// calling thread, which becomes the main thread, and other first callers wait for it. Lookups and
// (un)registration may come from any thread (guarded by the map mutex). Shutdown runs from the
// process-exit handler.
#pragma once

#include <atomic>
#include <list>

#include "rtdefines.h"
#include "rthashmap.h"
#include "rtmutex.h"

class CRtThread;
class IRtReactor;
class CRtReactorImp;

class CRtThreadManager {
 public:
  enum TType { TT_MAIN = 0, TT_NETWORK = 1, TT_USER_TASK = 2 };

  // A thread left running at a shutdown (see Cleanup) gets the manager kept for it.
  static CRtThreadManager* Instance();
  // Ends the framework, as the process-exit handler does: Cleanup, then the manager is deleted, or,
  // when a thread was left running, kept (never freed) for that thread, which may still reach it.
  // A later Instance call from any other thread starts a fresh framework.
  static void Shutdown();
  // Number of network threads the next first Instance call starts (default 1).
  static void SetNetworkThreadCount(uint16_t aCount);

  CRtThreadManager();
  ~CRtThreadManager();
  CRtThreadManager(const CRtThreadManager&) = delete;
  CRtThreadManager& operator=(const CRtThreadManager&) = delete;

  RtResult Initialize(uint16_t aNetworkThreadNum);

  CRtThread* GetCurrentThread();
  CRtThread* GetThreadById(uint32_t aTid);
  CRtThread* GetNetworkThread(uint32_t aTid);
  CRtThread* GetUserTaskThread(uint32_t aTid);
  CRtThread* GetMainThread() const { return m_pMainThread; }
  CRtThread* GetDefaultNetworkThread() const { return m_pDefaultNetworkThread; }
  void GetNetworkThreads(std::list<CRtThread*>& outThreadList);

  RtResult CreateUserTaskThread(CRtThread*& outThread, bool aWithTimerQueue = false, int aFlag = 1);
  RtResult RegisterThread(CRtThread* inThread);
  RtResult UnregisterThread(CRtThread* inThread);
  void GetSingletonMutex(CRtMutexThreadRecursive*& aMutex);

  static bool IsEqualCurrentThread(uint32_t aTid);
  static uint32_t GetThreadSelfId();
  static bool IsThreadEqual(uint32_t aT1, uint32_t aT2) { return aT1 == aT2; }
  static RtResult SocketStartup();
  static RtResult SocketCleanup();

  static CRtReactorImp* CreateReactor(TType aType);
  RtResult CreateReactorThread(TType aType, IRtReactor* aReactor, CRtThread*& aThread);
  RtResult SpawnNetworkThread_i(uint16_t aNum);
  void StopAllThreads();
  // Threads that do not end within the limit are left running; they are returned in aStuck.
  void JoinAllThreads(std::list<CRtThread*>* aStuck = nullptr);
  // Stops and joins the threads, then frees the singletons and the thread objects. A thread that
  // does not end within s_dwJoinTimeoutMs is logged and left running with every thread object and
  // singleton kept (never freed), and the manager marked kept for Shutdown.
  void Cleanup();

  // Join limit of each thread at shutdown (ms).
  static uint32_t s_dwJoinTimeoutMs;

 private:
  bool m_bInitialized;
  // A shutdown left a thread running: the object stays for it.
  bool m_bKept = false;
  CRtMutexThreadRecursive& m_SingletonMutex;
  CRtMutexThread m_ThreadMapMutex;
  CRtHashMapT<CRtThread*> m_NetworkThreads;
  CRtHashMapT<CRtThread*> m_UserTaskThreads;
  CRtThread* m_pMainThread;
  CRtThread* m_pDefaultNetworkThread;
  CRtHashMapT<CRtThread*> m_AllThreads;
};

