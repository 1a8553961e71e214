#include "rtreactorwin32message.h"

#include "rtlog.h"
#include "rtwinsock.h"

ATOM g_atomRegisterClass = 0;
HINSTANCE g_pReactorWin3Instance = nullptr;

namespace {
const char kClassName[] = "RtWin32SocketNotification";

const void* HandleAsPtr(RT_HANDLE aFd) {
  return reinterpret_cast<const void*>(static_cast<intptr_t>(aFd));
}
}  // namespace

// ---- CRtWinEventHandlerRepository ----

CRtWinEventHandlerRepository::~CRtWinEventHandlerRepository() {
  RT_DEBUG_TRACE_THIS("CRtWinEventHandlerRepository::~CRtWinEventHandlerRepository");
  m_Handlers.clear();
}

RtResult CRtWinEventHandlerRepository::Open() {
  RT_ASSERTE_RETURN(m_Handlers.empty(), RT_ERROR_ALREADY_INITIALIZED);
  return RT_OK;
}

RtResult CRtWinEventHandlerRepository::Find(RT_HANDLE aFd, CElement& aEle) {
  RT_ASSERTE_RETURN(aFd != RT_INVALID_HANDLE && "IsVaildHandle(aFd)", RT_ERROR_INVALID_ARG);
  auto it = m_Handlers.find(aFd);
  if (it == m_Handlers.end()) return RT_ERROR_NOT_FOUND;
  aEle = it->second;
  RT_ASSERTE(!aEle.IsCleared());
  return RT_OK;
}

RtResult CRtWinEventHandlerRepository::Bind(RT_HANDLE aFd, const CElement& aEle) {
  RT_ASSERTE_RETURN(aFd != RT_INVALID_HANDLE && "IsVaildHandle(aFd)", RT_ERROR_INVALID_ARG);
  RT_ASSERTE_RETURN(!aEle.IsCleared(), RT_ERROR_INVALID_ARG);
  auto res = m_Handlers.insert_or_assign(aFd, aEle);
  return res.second ? RT_OK : RT_ERROR_FOUND;
}

RtResult CRtWinEventHandlerRepository::UnBind(RT_HANDLE aFd) {
  RT_ASSERTE_RETURN(aFd != RT_INVALID_HANDLE && "IsVaildHandle(aFd)", RT_ERROR_INVALID_ARG);
  m_Handlers.erase(aFd);
  return RT_OK;
}

// ---- CRtReactorWin32Message ----

CRtReactorWin32Message::CRtReactorWin32Message()
    : m_hwndNotify(nullptr), m_nTimerId(0), m_pTimerQueue(nullptr), m_bProcessingEvents(false),
      m_bRenotify(false) {
  RT_DEBUG_TRACE_THIS("CRtReactorWin32Message m_hwndNotify=" << static_cast<const void*>(m_hwndNotify));
}

CRtReactorWin32Message::~CRtReactorWin32Message() {
  RT_DEBUG_TRACE_THIS("~CRtReactorWin32Message m_hwndNotify=" << static_cast<const void*>(m_hwndNotify));
  Close();
}

RtResult CRtReactorWin32Message::Open() {
  g_pReactorWin3Instance = ::GetModuleHandleA(nullptr);
  RT_ASSERTE_RETURN(!m_hwndNotify, RT_ERROR_ALREADY_INITIALIZED);
  SetOwnerThread();
  m_StopFlag.ResetThreadCheck();
  {
    CRtMutexGuardT<CRtMutexThread> guard(m_TimerQueueMutex);
    if (!m_pTimerQueue) {
      m_pTimerQueue = new (std::nothrow) CRtTimerQueueOrderedList(nullptr);
      if (!m_pTimerQueue) return RT_ERROR_OUT_OF_MEMORY;
    }
  }
  if (!m_EhRepository.IsEmpty()) {
    RT_ASSERT_LOG_("m_Handlers.empty()");
    Close();
    return RT_ERROR_ALREADY_INITIALIZED;
  }
  if (g_atomRegisterClass == 0) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &CRtReactorWin32Message::Win32SocketWndProc;
    wc.cbWndExtra = 8;
    wc.hInstance = g_pReactorWin3Instance;
    wc.lpszClassName = kClassName;
    g_atomRegisterClass = ::RegisterClassA(&wc);
    if (!g_atomRegisterClass) {
      RT_ERROR_TRACE_THIS("CRtReactorWin32Message::Open, RegisterClass() failed! err="
                          << static_cast<unsigned>(::GetLastError()));
      Close();
      return RT_ERROR_FAILURE;
    }
  }
  m_hwndNotify = ::CreateWindowA(kClassName, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr,
                                 g_pReactorWin3Instance, nullptr);
  if (!m_hwndNotify) {
    RT_ERROR_TRACE_THIS("CRtReactorWin32Message::Open, CreateWindow() failed! err="
                        << static_cast<unsigned>(::GetLastError()));
    Close();
    return RT_ERROR_FAILURE;
  }
  ::SetLastError(0);
  if (::SetWindowLongPtrA(m_hwndNotify, 0, reinterpret_cast<LONG_PTR>(this)) == 0 &&
      ::GetLastError() != 0) {
    RT_ERROR_TRACE_THIS("CRtReactorWin32Message::Open, SetWindowLongPtr() failed! err="
                        << static_cast<unsigned>(::GetLastError()));
    Close();
    return RT_ERROR_FAILURE;
  }
  m_nTimerId = ::SetTimer(m_hwndNotify, kTimerId, kTimerPeriodMs, nullptr);
  if (!m_nTimerId) {
    RT_ERROR_TRACE_THIS("CRtReactorWin32Message::Open, SetTimer() failed! err="
                        << static_cast<unsigned>(::GetLastError()));
    Close();
    return RT_ERROR_FAILURE;
  }
  m_StopFlag.SetStartFlag();
  RT_DEBUG_TRACE_THIS("CRtReactorWin32Message::Open, m_hwndNotify=" << static_cast<const void*>(m_hwndNotify));
  return RT_OK;
}

RtResult CRtReactorWin32Message::Close() {
  if (m_hwndNotify) {
    if (m_nTimerId) {
      BOOL rv = ::KillTimer(m_hwndNotify, m_nTimerId);
      RT_DEBUG_TRACE_THIS("CRtReactorWin32Message::Close, KillTimer rv=" << rv << " err="
                          << static_cast<unsigned>(::GetLastError()));
      m_nTimerId = 0;
    }
    // Forget the window's pointer first: messages still queued for it find no reactor.
    ::SetWindowLongPtrA(m_hwndNotify, 0, 0);
    BOOL rv = ::DestroyWindow(m_hwndNotify);
    RT_DEBUG_TRACE_THIS("CRtReactorWin32Message::Close, DestroyWindow rv=" << rv << " err="
                        << static_cast<unsigned>(::GetLastError()));
    m_hwndNotify = nullptr;
  }
  // Events not run let go of what they hold, and objects released on this thread (now or before)
  // are deleted from zero timers: those timers get their turn (a deletion may release another, so
  // a few passes) before the queue goes, or the objects would never be deleted.
  CRtEventQueueUsingMutex::DestoryPendingEvents();
  for (int pass = 0; pass < 8 && m_pTimerQueue; ++pass) m_pTimerQueue->CheckExpire(nullptr);
  {
    CRtMutexGuardT<CRtMutexThread> guard(m_TimerQueueMutex);
    delete m_pTimerQueue;
    m_pTimerQueue = nullptr;
  }
  m_EhRepository.Close();
  CRtEventQueueUsingMutex::DestoryPendingEvents();
  return RT_OK;
}

RtResult CRtReactorWin32Message::RegisterHandler(IRtEventHandler* aEh, IRtEventHandler::MASK aMask) {
  RT_ASSERTE_RETURN(aEh, RT_ERROR_INVALID_ARG);
  IRtEventHandler::MASK mask = aMask & IRtEventHandler::ALL_EVENTS_MASK;
  if (mask == IRtEventHandler::NULL_MASK) {
    RT_WARNING_TRACE("CRtReactorWin32Message::RegisterHandler, NULL_MASK. aMask=" << RtGetMaskText(aMask));
    return RT_ERROR_INVALID_ARG;
  }
  RT_HANDLE fd = aEh->GetHandle();
  CRtWinEventHandlerRepository::CElement ele;
  RtResult rv = m_EhRepository.Find(fd, ele);
  if (rv == RT_OK && ele.m_pEh == aEh && ele.m_Mask == mask) return RT_OK;
  if (rv == RT_ERROR_INVALID_ARG) return rv;
  IRtEventHandler::MASK added = rv == RT_OK ? mask & ~ele.m_Mask : IRtEventHandler::NULL_MASK;
  if (rv == RT_ERROR_NOT_FOUND) {
    rv = OnHandleRegister(fd, mask, aEh);
    if (RT_FAILED(rv)) return rv;
  }
  ele.m_pEh = aEh;
  ele.m_Mask = mask;
  RtResult bound = m_EhRepository.Bind(fd, ele);
  if (added != IRtEventHandler::NULL_MASK) OnHandleMaskAdded(fd, added);
  return bound;
}

RtResult CRtReactorWin32Message::RemoveHandler(IRtEventHandler* aEh, IRtEventHandler::MASK aMask) {
  RT_ASSERTE_RETURN(aEh, RT_ERROR_INVALID_ARG);
  IRtEventHandler::MASK mask = aMask & IRtEventHandler::ALL_EVENTS_MASK;
  if (mask == IRtEventHandler::NULL_MASK) {
    RT_WARNING_TRACE("CRtReactorWin32Message::RemoveHandler, NULL_MASK. aMask=" << RtGetMaskText(aMask));
    return RT_ERROR_INVALID_ARG;
  }
  RT_HANDLE fd = aEh->GetHandle();
  CRtWinEventHandlerRepository::CElement ele;
  RtResult rv = m_EhRepository.Find(fd, ele);
  if (RT_FAILED(rv)) return rv;
  return RemoveHandleWithoutFinding_i(fd, ele, mask);
}

RtResult CRtReactorWin32Message::RemoveHandleWithoutFinding_i(
    RT_HANDLE aFd, const CRtWinEventHandlerRepository::CElement& aEle, IRtEventHandler::MASK aMask) {
  IRtEventHandler::MASK remain = aEle.m_Mask & ~(aMask & IRtEventHandler::ALL_EVENTS_MASK);
  if (remain == aEle.m_Mask) {
    RT_WARNING_TRACE("CRtReactorWin32Message::RemoveHandleWithoutFinding_i, mask is equal. aMask="
                     << RtGetMaskText(aMask));
    return RT_OK;
  }
  if (remain) {
    CRtWinEventHandlerRepository::CElement ele = aEle;
    ele.m_Mask = remain;
    RtResult rvBind = m_EhRepository.Bind(aFd, ele);
    RT_ASSERTE(rvBind == RT_ERROR_FOUND);
    return rvBind;
  }
  RtResult rv = m_EhRepository.UnBind(aFd);
  if (RT_FAILED(rv))
    RT_WARNING_TRACE("CRtReactorWin32Message::RemoveHandleWithoutFinding_i, UnBind() failed! aFd="
                     << HandleAsPtr(aFd) << " aMask=" << RtGetMaskText(aMask) << " rv=" << rv);
  OnHandleRemoved(aFd);
  if (aMask & IRtEventHandler::SHOULD_CALL) aEle.m_pEh->OnClose(aFd, aEle.m_Mask);
  return RT_OK;
}

RtResult CRtReactorWin32Message::OnHandleRegister(RT_HANDLE aFd, IRtEventHandler::MASK aMask,
                                                  IRtEventHandler*) {
  RT_ERROR_TRACE_THIS("CRtReactorWin32Message::OnHandleRegister, aFd=" << HandleAsPtr(aFd)
                      << " aMask=" << RtGetMaskText(aMask));
  return RT_ERROR_UNEXPECTED;
}

void CRtReactorWin32Message::OnHandleRemoved(RT_HANDLE aFd) {
  RT_ERROR_TRACE_THIS("CRtReactorWin32Message::OnHandleRemoved, aFd=" << HandleAsPtr(aFd));
}

RtResult CRtReactorWin32Message::NotifyHandler(IRtEventHandler* aEh, IRtEventHandler::MASK aMask) {
  RT_HANDLE fd = RT_INVALID_HANDLE;
  if (aEh) {
    fd = aEh->GetHandle();
    RT_ASSERTE(fd != RT_INVALID_HANDLE);
  }
  if (!::PostMessageA(m_hwndNotify, WM_WIN32_SOCKET_NOTIFY, static_cast<WPARAM>(fd),
                      static_cast<LPARAM>(aMask))) {
    RT_ERROR_TRACE_THIS("CRtReactorWin32Message::NotifyHandler, PostMessage() failed! err="
                        << static_cast<unsigned>(::GetLastError())
                        << " m_hwndNotify=" << static_cast<const void*>(m_hwndNotify));
    return RT_ERROR_UNEXPECTED;
  }
  return RT_OK;
}

RtResult CRtReactorWin32Message::RunEventLoop() {
  RT_DEBUG_TRACE_THIS("CRtReactorWin32Message::RunEventLoop");
  MSG msg;
  while (!m_StopFlag.IsFlagStopped()) {
    if (::GetMessageA(&msg, nullptr, 0, 0) <= 0) break;
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
  return RT_OK;
}

RtResult CRtReactorWin32Message::StopEventLoop() {
  RT_DEBUG_TRACE_THIS("CRtReactorWin32Message::StopEventLoop");
  m_StopFlag.SetStopFlag();
  CRtEventQueueBase::Stop();
  return RT_OK;
}

RtResult CRtReactorWin32Message::PostEvent(IRtEvent* aEvent, int aPriority) {
  uint32_t oldSize = 0;
  RtResult rv = PostEventWithOldSize(aEvent, aPriority, &oldSize);
  if (RT_SUCCEEDED(rv) && oldSize == 0) return NotifyHandler(nullptr, IRtEventHandler::EVENTQUEUE_MASK);
  return rv;
}

RtResult CRtReactorWin32Message::ScheduleTimer(IRtTimerHandler* aEh, void* aToken,
                                               const CRtTimeValue& aInterval, uint32_t aCount) {
  CRtMutexGuardT<CRtMutexThread> guard(m_TimerQueueMutex);
  if (!m_pTimerQueue) {
    RT_WARNING_TRACE("CRtReactorWin32Message::ScheduleTimer, m_pTimerQueue not inited or closed.");
    return RT_ERROR_NOT_INITIALIZED;
  }
  return m_pTimerQueue->ScheduleTimer(aEh, aToken, aInterval, aCount);
}

RtResult CRtReactorWin32Message::CancelTimer(IRtTimerHandler* aEh) {
  CRtMutexGuardT<CRtMutexThread> guard(m_TimerQueueMutex);
  if (!m_pTimerQueue) {
    RT_WARNING_TRACE("CRtReactorWin32Message::CancelTimer, m_pTimerQueue not inited or closed.");
    return RT_ERROR_NOT_INITIALIZED;
  }
  return m_pTimerQueue->CancelTimer(aEh);
}

RtResult CRtReactorWin32Message::CancelTimerAndWait(IRtTimerHandler* aEh) {
  CRtTimerQueueOrderedList* queue;
  {
    CRtMutexGuardT<CRtMutexThread> guard(m_TimerQueueMutex);
    if (!m_pTimerQueue) return RT_ERROR_NOT_INITIALIZED;
    queue = m_pTimerQueue;
    // Erase under the pointer's lock; the wait for a call in flight happens below, since Close
    // (which takes this lock) can only run on the owning thread after that call returned.
    RtResult rv = queue->CancelTimer(aEh);
    if (rv == RT_ERROR_INVALID_ARG) return rv;
  }
  return queue->CancelTimerAndWait(aEh);
}

RtResult CRtReactorWin32Message::ProcessTimerTick() {
  RT_ASSERTE_RETURN(m_pTimerQueue, RT_ERROR_NOT_INITIALIZED);
  CRtTimeValue start = CRtTimeValue::GetTimeOfDay();
  m_pTimerQueue->CheckExpire(nullptr);
  CRtTimeValue spent = CRtTimeValue::GetTimeOfDay() - start;
  if (spent > CRtEventQueueBase::s_tvReportInterval)
    RT_ERROR_TRACE_THIS("CRtReactorWin32Message::ProcessTimerTick, report, sec="
                        << spent.GetSec() << " usec=" << spent.GetUsec());
  return RT_OK;
}

RtResult CRtReactorWin32Message::ProcessHandleEvent(RT_HANDLE aFd, IRtEventHandler::MASK aMask,
                                                    RtResult aReason, bool aIsNotify) {
  if (aFd == RT_INVALID_HANDLE) {
    RT_ASSERTE(aMask == IRtEventHandler::EVENTQUEUE_MASK);
    if (m_bProcessingEvents) {
      RT_ERROR_TRACE("CRtReactorWin32Message::ProcessHandleEvent() should not be overlapped here!");
      m_bRenotify = true;
      return RT_OK;
    }
    m_bProcessingEvents = true;
    EventsType events;
    uint32_t remain = 0;
    RtResult rv = CRtEventQueueUsingMutex::PopPendingEvents(events, kDrainBatch, &remain);
    if (RT_SUCCEEDED(rv)) rv = ProcessEvents(events);
    if (remain > 0 || m_bRenotify) NotifyHandler(nullptr, IRtEventHandler::EVENTQUEUE_MASK);
    m_bProcessingEvents = false;
    m_bRenotify = false;
    return rv;
  }

  CRtTimeValue start = CRtTimeValue::GetTimeOfDay();
  CRtWinEventHandlerRepository::CElement ele;
  RtResult rv = m_EhRepository.Find(aFd, ele);
  if (RT_FAILED(rv)) {
    RT_WARNING_TRACE("CRtReactorWin32Message::ProcessHandleEvent, handle not registed. aFd="
                     << HandleAsPtr(aFd) << " aMask=" << RtGetMaskText(aMask)
                     << " aReason=" << aReason << " rv=" << rv);
    return rv;
  }
  if (aMask & IRtEventHandler::CLOSE_MASK) {
    RemoveHandleWithoutFinding_i(aFd, ele,
                                 IRtEventHandler::ALL_EVENTS_MASK | IRtEventHandler::SHOULD_CALL);
    rv = RT_ERROR_FAILURE;
  } else {
    IRtEventHandler::MASK m = aMask & ele.m_Mask;
    if (!m) {
      if (!aIsNotify)
        RT_WARNING_TRACE("CRtReactorWin32Message::ProcessHandleEvent, mask not registed. aFd="
                         << HandleAsPtr(aFd) << " aMask=" << RtGetMaskText(aMask) << " eleFind Mask="
                         << RtGetMaskText(ele.m_Mask) << " aReason=" << aReason);
      return RT_OK;
    }
    int r = 0;
    if (m & (IRtEventHandler::ACCEPT_MASK | IRtEventHandler::READ_MASK)) r = ele.m_pEh->OnInput(aFd);
    if ((r == 0 || r == -2) && (m & (IRtEventHandler::CONNECT_MASK | IRtEventHandler::WRITE_MASK)))
      r = ele.m_pEh->OnOutput(aFd);
    if (r == 0) {
      rv = RT_OK;
    } else if (r == -2) {
      rv = RT_ERROR_WOULD_BLOCK;
    } else {
      CRtWinEventHandlerRepository::CElement again;
      // The handler may have removed or replaced itself inside the callback.
      if (m_EhRepository.Find(aFd, again) == RT_OK && again.m_pEh == ele.m_pEh)
        RemoveHandleWithoutFinding_i(aFd, again,
                                     IRtEventHandler::ALL_EVENTS_MASK | IRtEventHandler::SHOULD_CALL);
      rv = RT_ERROR_FAILURE;
    }
  }
  CRtTimeValue spent = CRtTimeValue::GetTimeOfDay() - start;
  if (spent > CRtEventQueueBase::s_tvReportInterval)
    RT_ERROR_TRACE_THIS("CRtReactorWin32Message::ProcessHandleEvent, report, sec="
                        << spent.GetSec() << " usec=" << spent.GetUsec() << " aFd=" << HandleAsPtr(aFd)
                        << " aMask=" << RtGetMaskText(aMask) << " maskFind=" << RtGetMaskText(ele.m_Mask)
                        << " ehFind=" << static_cast<const void*>(ele.m_pEh) << " aReason=" << aReason);
  return rv;
}

LRESULT CALLBACK CRtReactorWin32Message::Win32SocketWndProc(HWND hwnd, UINT uMsg, WPARAM wParam,
                                                            LPARAM lParam) {
  switch (uMsg) {
    case WM_DESTROY:
      RT_INFO_TRACE("CRtReactorWin32Message::Win32SocketWndProc, WM_DESTROY");
      ::PostQuitMessage(0);
      return 0;
    case WM_TIMER:
    case WM_WIN32_SOCKET_NOTIFY:
    case WM_WIN32_SOCKET_SELECT:
      break;
    default:
      return ::DefWindowProcA(hwnd, uMsg, wParam, lParam);
  }
  CRtReactorWin32Message* pReactor =
      reinterpret_cast<CRtReactorWin32Message*>(::GetWindowLongPtrA(hwnd, 0));
  if (!pReactor) {
    RT_ASSERT_LOG_("pReactor");
    return uMsg == WM_TIMER ? ::DefWindowProcA(hwnd, uMsg, wParam, lParam) : 0;
  }
  if (uMsg == WM_TIMER) {
    pReactor->ProcessTimerTick();
    return ::DefWindowProcA(hwnd, uMsg, wParam, lParam);
  }
  if (uMsg == WM_WIN32_SOCKET_NOTIFY) {
    pReactor->ProcessHandleEvent(static_cast<RT_HANDLE>(static_cast<intptr_t>(wParam)),
                                 static_cast<IRtEventHandler::MASK>(lParam), RT_OK, true);
    if (pReactor->m_pTimerQueue) pReactor->ProcessTimerTick();
    return 0;
  }
  // Socket event.
  RT_HANDLE sock = static_cast<RT_HANDLE>(static_cast<intptr_t>(wParam));
  RT_ASSERTE(sock != RT_INVALID_HANDLE);
  int nEvent = WSAGETSELECTEVENT(lParam);
  int nErrorCode = WSAGETSELECTERROR(lParam);
  IRtEventHandler::MASK mask = 0;
  RtResult rvError = RT_OK;
  bool known = true;
  switch (nEvent) {
    case FD_READ: mask = IRtEventHandler::READ_MASK; break;
    case FD_WRITE: mask = IRtEventHandler::WRITE_MASK; break;
    case FD_ACCEPT: mask = IRtEventHandler::ACCEPT_MASK; break;
    case FD_CONNECT: mask = IRtEventHandler::CONNECT_MASK; break;
    case FD_CLOSE: rvError = RT_ERROR_NETWORK_SOCKET_CLOSE; break;
    default: known = false; break;
  }
  if (nErrorCode != 0 && nEvent != FD_CLOSE) rvError = RT_ERROR_NETWORK_SOCKET_ERROR;
  if (!known) {
    RT_WARNING_TRACE("CRtReactorWin32Message::Win32SocketWndProc, unknown SELECTEVENT wParam="
                     << static_cast<unsigned long long>(wParam)
                     << " lParam=" << static_cast<long long>(lParam));
  } else if (nEvent != FD_CLOSE && nErrorCode == 0) {
    pReactor->ProcessHandleEvent(sock, mask, RT_OK, false);
  } else {
    if (nEvent == FD_CLOSE && nErrorCode == 0) {
      unsigned long remain = 0;
      if (::ioctlsocket(static_cast<SOCKET>(sock), FIONREAD, &remain) == 0 && remain > 0) {
        RT_WARNING_TRACE("CRtReactorWin32Message::Win32SocketWndProc, data remained in the handle when closing, recv it. dwRemain="
                         << remain);
        pReactor->ProcessHandleEvent(sock, IRtEventHandler::READ_MASK, RT_OK, false);
      }
    }
    RT_DEBUG_TRACE("CRtReactorWin32Message::Win32SocketWndProc, handle is closed. fd="
                   << HandleAsPtr(sock) << " mask=" << RtGetMaskText(mask) << " nErrorCode=" << nErrorCode
                   << " lParam=" << static_cast<long long>(lParam) << " rvError=" << rvError);
    mask |= IRtEventHandler::CLOSE_MASK;
    pReactor->ProcessHandleEvent(sock, mask, rvError, false);
  }
  if (pReactor->m_pTimerQueue) pReactor->ProcessTimerTick();
  return 0;
}

// ---- CRtReactorWin32AsyncSelect ----

RtResult CRtReactorWin32AsyncSelect::OnHandleRegister(RT_HANDLE aFd, IRtEventHandler::MASK,
                                                      IRtEventHandler*) {
  return DoAsyncSelect_i(aFd, IRtEventHandler::ALL_EVENTS_MASK);
}

void CRtReactorWin32AsyncSelect::OnHandleRemoved(RT_HANDLE aFd) { DoAsyncSelect_i(aFd, 0); }

RtResult CRtReactorWin32AsyncSelect::OnHandleMaskAdded(RT_HANDLE aFd, IRtEventHandler::MASK) {
  return DoAsyncSelect_i(aFd, IRtEventHandler::ALL_EVENTS_MASK);
}

RtResult CRtReactorWin32AsyncSelect::DoAsyncSelect_i(RT_HANDLE aFd, IRtEventHandler::MASK aMask) {
  long events = 0;
  if (aMask & IRtEventHandler::CONNECT_MASK) events |= FD_CONNECT;
  if (aMask & IRtEventHandler::ACCEPT_MASK) events |= FD_ACCEPT;
  if (aMask & IRtEventHandler::READ_MASK) events |= FD_READ;
  if (aMask & IRtEventHandler::WRITE_MASK) events |= FD_WRITE;
  if (events) events |= FD_CLOSE;
  if (::WSAAsyncSelect(static_cast<SOCKET>(aFd), m_hwndNotify, WM_WIN32_SOCKET_SELECT, events) != 0) {
    RT_ERROR_TRACE_THIS("CRtReactorWin32AsyncSelect::DoAsyncSelect_i, WSAAsyncSelect() failed! aFd="
                        << HandleAsPtr(aFd) << " err=" << ::WSAGetLastError());
    return RT_ERROR_UNEXPECTED;
  }
  return RT_OK;
}
