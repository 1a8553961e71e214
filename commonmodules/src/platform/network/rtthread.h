// Framework threads: the thread object, reactor threads and user task threads.
//
// Threading: Create runs on the creating thread and returns after the new thread has run
// OnThreadInit. Stop may be called from any thread; Join and Destory from another thread after
// Stop. Work reaches a thread only as events on its queue, timers on its timer queue or socket
// events of its reactor. The owner destroys the object (Destory) after Stop and Join.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "rtdefines.h"
#include "rtevent.h"
#include "rteventqueue.h"
#include "rtreactorinterface.h"
#include "rttimerqueue.h"
#include "rtutilclasses.h"

class CRtThreadManager;

class CRtThread {
 public:
  CRtThread();
  virtual ~CRtThread();
  CRtThread(const CRtThread&) = delete;
  CRtThread& operator=(const CRtThread&) = delete;

  virtual RtResult Create(int aType, int aFlag = 1);
  virtual RtResult Stop();
  virtual void OnThreadInit();
  virtual void OnThreadRun() = 0;
  virtual IRtReactor* GetReactor() { return nullptr; }
  virtual IRtEventQueue* GetEventQueue() { return nullptr; }
  virtual IRtTimerQueue* GetTimerQueue() { return nullptr; }

  // aTimeoutMs may be INFINITE. A thread that does not end in time is left running (never killed):
  // the result is RT_ERROR_TIMEOUT and the handle stays open for a later Join.
  RtResult Join(uint32_t aTimeoutMs = 0xFFFFFFFF);
  // Unregisters and deletes the object. A thread that is still running is unregistered but left
  // alive (and its object kept), since deleting it would pull memory from under its loop.
  RtResult Destory(RtResult aReason);
  // Unregisters the object and keeps it, never freed: at a shutdown that leaves another thread
  // running, which may still post to this one or read it. aKeeper is the manager kept with it.
  void Keep(CRtThreadManager* aKeeper);
  // The manager kept with the object at such a shutdown, or null.
  CRtThreadManager* KeptBy() const { return m_pKeptBy.load(std::memory_order_acquire); }
  // The object of the started thread the caller runs on, or null (the main thread, other threads).
  static CRtThread* Current();

  uint32_t GetThreadId() const { return m_Tid; }
  uint32_t GetSelfThreadId() const { return m_TidSelf; }
  int GetThreadType() const { return m_Type; }
  void* GetThreadHandle() const { return m_Handle; }
  bool IsStopped() const { return m_bStopFlag; }
  bool IsRunning() const;

  RtResult PostNetworkEvent(std::function<void()> aFunc);
  RtResult RunOrPostNetworkEvent(std::function<void()> aFunc);

 public:
  // The entry of every started thread; receives the thread object.
  static uint32_t ThreadProc(void* aParam);

 protected:
  void Unregister();

  uint32_t m_Tid;
  void* m_Handle;
  int m_Type;
  int m_Flag;
  volatile bool m_bStopFlag;
  uint32_t m_TidSelf;
  CRtEventThread* m_pEvent4Start;
  bool m_bRegistered;
  // Destroyed from inside its own run (the manager's clean-up on this thread): deleted as it ends.
  bool m_bDeleteAtEnd = false;
  std::atomic<CRtThreadManager*> m_pKeptBy{nullptr};
};

class NetworkEvent : public IRtEvent {
 public:
  explicit NetworkEvent(std::function<void()> aFunc) : m_Func(std::move(aFunc)) {}
  RtResult OnEventFire() override {
    m_Func();
    return RT_OK;
  }

 private:
  std::function<void()> m_Func;
};

class CRtThreadReactor : public CRtThread {
 public:
  // Runs on a network thread once its loop has ended, before its reactor closes, so per-thread
  // resources let go of what they hold while that thread can still delete it.
  static std::atomic<void (*)(CRtThread*)> s_onNetworkThreadEnd;

  CRtThreadReactor() = default;
  ~CRtThreadReactor() override;
  RtResult Init(IRtReactor* aReactor);
  RtResult Create(int aType, int aFlag = 1) override;
  RtResult Stop() override;
  void OnThreadInit() override;
  void OnThreadRun() override;
  IRtReactor* GetReactor() override { return m_pReactor; }
  IRtEventQueue* GetEventQueue() override { return m_pReactor; }
  IRtTimerQueue* GetTimerQueue() override { return m_pReactor; }

 private:
  IRtReactor* m_pReactor = nullptr;
};

class CRtThreadTaskWithEventQueueOnly;

template <class TaskType>
class CRtEventStopT : public IRtEvent {
 public:
  explicit CRtEventStopT(TaskType* aQueue) : m_pQueue(aQueue) { RT_ASSERTE(m_pQueue); }
  RtResult OnEventFire() override {
    if (m_pQueue) m_pQueue->m_Stop.SetStopFlag();
    return RT_OK;
  }

 private:
  TaskType* m_pQueue;
};

class CRtThreadTaskWithEventQueueOnly : public CRtThread {
 public:
  CRtThreadTaskWithEventQueueOnly() = default;
  ~CRtThreadTaskWithEventQueueOnly() override = default;
  RtResult Stop() override;
  void OnThreadInit() override;
  void OnThreadRun() override;
  IRtEventQueue* GetEventQueue() override { return &m_EventQueue; }

 protected:
  friend class CRtEventStopT<CRtThreadTaskWithEventQueueOnly>;
  CRtStopFlag m_Stop;
  CRtEventQueueUsingConditionVariable m_EventQueue;
};

class CRtThreadTask : public CRtThreadTaskWithEventQueueOnly, public IRtObserver {
 public:
  CRtThreadTask() = default;
  ~CRtThreadTask() override;
  void OnThreadInit() override;
  void OnThreadRun() override;
  IRtTimerQueue* GetTimerQueue() override { return m_pTimerQueue; }
  void OnObserve(const char* aTopic, void* aData) override;

  // How long one loop turn may wait, from the time left to the earliest timer (s_tvMax: none).
  static CRtTimeValue ComputeWait(const CRtTimeValue& aRemain);

 private:
  CRtTimerQueueOrderedList* m_pTimerQueue = nullptr;
};
