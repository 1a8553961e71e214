// The reactor interface: socket handlers with their event masks, the reactor (an event queue and a
// timer queue of its thread), the forwarding wrapper CRtReactor and the abstract implementation.
//
// Threading: a reactor belongs to the thread that opened it. Open, Close, RegisterHandler,
// RemoveHandler, ScheduleTimer, CancelTimer and RunEventLoop run there, and every handler, event and
// timer callback arrives there. PostEvent, SendEvent, NotifyHandler and StopEventLoop may be called
// from any thread. The reactor does not own its handlers.
#pragma once

#include <string>

#include "rtdefines.h"
#include "rteventqueue.h"
#include "rttimerqueue.h"

class IRtEventHandler {
 public:
  typedef uint32_t MASK;
  enum : MASK {
    NULL_MASK = 0,
    ACCEPT_MASK = 1 << 0,
    CONNECT_MASK = 1 << 1,
    READ_MASK = 1 << 2,
    WRITE_MASK = 1 << 3,
    EXCEPT_MASK = 1 << 4,
    TIMER_MASK = 1 << 5,
    ALL_EVENTS_MASK = READ_MASK | WRITE_MASK | EXCEPT_MASK | ACCEPT_MASK | CONNECT_MASK | TIMER_MASK,
    SHOULD_CALL = 1 << 6,
    CLOSE_MASK = 1 << 7,
    EVENTQUEUE_MASK = 1 << 8,
  };

  virtual RT_HANDLE GetHandle() const;
  // 0 keeps the handler; -2 keeps it and the dispatch reports RT_ERROR_WOULD_BLOCK; any other value
  // removes it and calls OnClose.
  virtual int OnInput(RT_HANDLE aFd = RT_INVALID_HANDLE);
  virtual int OnOutput(RT_HANDLE aFd = RT_INVALID_HANDLE);
  virtual int OnException(RT_HANDLE aFd = RT_INVALID_HANDLE);
  virtual int OnClose(RT_HANDLE aFd, MASK aMask);
  virtual ~IRtEventHandler() = default;
};

// Names of the set bits, each followed by one blank.
std::string RtGetMaskText(IRtEventHandler::MASK aMask);

class IRtReactor : public IRtEventQueue, public IRtTimerQueue {
 public:
  virtual RtResult Open() = 0;
  virtual RtResult RegisterHandler(IRtEventHandler* aEh, IRtEventHandler::MASK aMask) = 0;
  virtual RtResult RemoveHandler(IRtEventHandler* aEh,
                                 IRtEventHandler::MASK aMask = IRtEventHandler::ALL_EVENTS_MASK) = 0;
  virtual RtResult NotifyHandler(IRtEventHandler* aEh, IRtEventHandler::MASK aMask) = 0;
  virtual RtResult RunEventLoop() = 0;
  virtual RtResult StopEventLoop() = 0;
  virtual RtResult Close() = 0;
  ~IRtReactor() override = default;
};

class CRtReactorImp {
 public:
  virtual ~CRtReactorImp() = default;
  virtual RtResult Open() = 0;
  virtual RtResult RegisterHandler(IRtEventHandler* aEh, IRtEventHandler::MASK aMask) = 0;
  virtual RtResult RemoveHandler(IRtEventHandler* aEh, IRtEventHandler::MASK aMask) = 0;
  virtual RtResult NotifyHandler(IRtEventHandler* aEh, IRtEventHandler::MASK aMask) = 0;
  virtual RtResult RunEventLoop() = 0;
  virtual RtResult StopEventLoop() = 0;
  virtual RtResult Close() = 0;
  virtual RtResult PostEvent(IRtEvent* aEvent, int aPriority) = 0;
  virtual RtResult SendEvent(IRtEvent* aEvent) = 0;
  virtual uint32_t GetPendingEventsCount() = 0;
  virtual RtResult ScheduleTimer(IRtTimerHandler* aEh, void* aToken,
                                 const CRtTimeValue& aInterval, uint32_t aCount) = 0;
  virtual RtResult CancelTimer(IRtTimerHandler* aEh) = 0;
  virtual RtResult CancelTimerAndWait(IRtTimerHandler* aEh) { return CancelTimer(aEh); }
  virtual RtResult ProcessHandleEvent(RT_HANDLE aFd, IRtEventHandler::MASK aMask, RtResult aReason,
                                      bool aIsNotify) = 0;
};

// Owns its implementation and forwards every call to it.
class CRtReactor final : public IRtReactor {
 public:
  explicit CRtReactor(CRtReactorImp* aImp);
  ~CRtReactor() override;
  CRtReactorImp* GetImp() const { return m_pImp; }

  RtResult PostEvent(IRtEvent* aEvent, int aPriority = 0) override;
  RtResult SendEvent(IRtEvent* aEvent) override;
  uint32_t GetPendingEventsCount() override;
  RtResult Open() override;
  RtResult RegisterHandler(IRtEventHandler* aEh, IRtEventHandler::MASK aMask) override;
  RtResult RemoveHandler(IRtEventHandler* aEh,
                         IRtEventHandler::MASK aMask = IRtEventHandler::ALL_EVENTS_MASK) override;
  RtResult NotifyHandler(IRtEventHandler* aEh, IRtEventHandler::MASK aMask) override;
  RtResult RunEventLoop() override;
  RtResult StopEventLoop() override;
  RtResult Close() override;
  RtResult ScheduleTimer(IRtTimerHandler* aEh, void* aToken, const CRtTimeValue& aInterval,
                         uint32_t aCount) override;
  RtResult CancelTimer(IRtTimerHandler* aEh) override;
  RtResult CancelTimerAndWait(IRtTimerHandler* aEh) override;

 private:
  CRtReactorImp* m_pImp;
};
