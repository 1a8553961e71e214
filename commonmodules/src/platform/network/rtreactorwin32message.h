// The window-message reactors: CRtReactorWin32Message (main thread: events and timers, no sockets)
// and CRtReactorWin32AsyncSelect (network threads: adds sockets through WSAAsyncSelect).
//
// Threading: see IRtReactor. Everything but PostEvent, SendEvent, NotifyHandler and StopEventLoop
// runs on the thread that called Open; the hidden window delivers its messages only there.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>

#include "rtreactorinterface.h"
#include "rttimerqueue.h"
#include "rtutilclasses.h"

class CRtWinEventHandlerRepository {
 public:
  struct CElement {
    IRtEventHandler* m_pEh = nullptr;
    IRtEventHandler::MASK m_Mask = 0;
    bool IsCleared() const { return m_pEh == nullptr; }
  };

  ~CRtWinEventHandlerRepository();
  RtResult Open();
  RtResult Find(RT_HANDLE aFd, CElement& aEle);
  RtResult Bind(RT_HANDLE aFd, const CElement& aEle);
  RtResult UnBind(RT_HANDLE aFd);
  void Close() { m_Handlers.clear(); }
  bool IsEmpty() const { return m_Handlers.empty(); }
  size_t GetCount() const { return m_Handlers.size(); }

 private:
  std::map<RT_HANDLE, CElement> m_Handlers;
};

class CRtReactorWin32Message : public CRtReactorImp, public CRtEventQueueUsingMutex {
 public:
  // Window messages of the reactor window.
  enum : unsigned { WM_WIN32_SOCKET_SELECT = 0x0400 + 33, WM_WIN32_SOCKET_NOTIFY = 0x0400 + 34 };
  enum : unsigned { kTimerId = 123, kTimerPeriodMs = 30, kDrainBatch = 5 };

  CRtReactorWin32Message();
  ~CRtReactorWin32Message() override;

  RtResult Open() override;
  RtResult RegisterHandler(IRtEventHandler* aEh, IRtEventHandler::MASK aMask) override;
  RtResult RemoveHandler(IRtEventHandler* aEh, IRtEventHandler::MASK aMask) override;
  RtResult NotifyHandler(IRtEventHandler* aEh, IRtEventHandler::MASK aMask) override;
  RtResult RunEventLoop() override;
  RtResult StopEventLoop() override;
  RtResult Close() override;
  RtResult PostEvent(IRtEvent* aEvent, int aPriority = 0) override;
  RtResult SendEvent(IRtEvent* aEvent) override { return CRtEventQueueBase::SendEvent(aEvent); }
  uint32_t GetPendingEventsCount() override { return CRtEventQueueBase::GetPendingEventsCount(); }
  RtResult ScheduleTimer(IRtTimerHandler* aEh, void* aToken, const CRtTimeValue& aInterval,
                         uint32_t aCount) override;
  RtResult CancelTimer(IRtTimerHandler* aEh) override;
  RtResult CancelTimerAndWait(IRtTimerHandler* aEh) override;
  RtResult ProcessHandleEvent(RT_HANDLE aFd, IRtEventHandler::MASK aMask, RtResult aReason,
                              bool aIsNotify) override;
  RtResult ProcessTimerTick();

  virtual RtResult OnHandleRegister(RT_HANDLE aFd, IRtEventHandler::MASK aMask,
                                    IRtEventHandler* aEh);
  virtual void OnHandleRemoved(RT_HANDLE aFd);
  // A registered socket's mask gained events: the watch is armed again, since an edge that came
  // while they were not asked for (writability) is not reported twice.
  virtual RtResult OnHandleMaskAdded(RT_HANDLE, IRtEventHandler::MASK) { return RT_OK; }

  HWND GetWindow() const { return m_hwndNotify; }
  size_t GetHandlerCount() const { return m_EhRepository.GetCount(); }

  static LRESULT CALLBACK Win32SocketWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

 protected:
  RtResult RemoveHandleWithoutFinding_i(RT_HANDLE aFd,
                                        const CRtWinEventHandlerRepository::CElement& aEle,
                                        IRtEventHandler::MASK aMask);

  CRtStopFlag m_StopFlag;
  CRtWinEventHandlerRepository m_EhRepository;
  HWND m_hwndNotify;
  UINT_PTR m_nTimerId;
  // Guarded by m_TimerQueueMutex: foreign threads cancel through it while the owner closes.
  CRtTimerQueueOrderedList* m_pTimerQueue;
  CRtMutexThread m_TimerQueueMutex;
  bool m_bProcessingEvents;
  bool m_bRenotify;
};

class CRtReactorWin32AsyncSelect : public CRtReactorWin32Message {
 public:
  RtResult OnHandleRegister(RT_HANDLE aFd, IRtEventHandler::MASK aMask,
                            IRtEventHandler* aEh) override;
  void OnHandleRemoved(RT_HANDLE aFd) override;
  RtResult OnHandleMaskAdded(RT_HANDLE aFd, IRtEventHandler::MASK aMask) override;

 private:
  RtResult DoAsyncSelect_i(RT_HANDLE aFd, IRtEventHandler::MASK aMask);
};

// The reactor window class, registered by the first Open and unregistered at shutdown.
extern ATOM g_atomRegisterClass;
extern HINSTANCE g_pReactorWin3Instance;
