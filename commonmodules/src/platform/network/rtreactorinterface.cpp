#include "rtreactorinterface.h"

#include "rtlog.h"

RT_HANDLE IRtEventHandler::GetHandle() const {
  RT_ASSERTE(!"IRtEventHandler::GetHandle()");
  return RT_INVALID_HANDLE;
}
int IRtEventHandler::OnInput(RT_HANDLE) {
  RT_ASSERTE(!"IRtEventHandler::OnInput()");
  return -1;
}
int IRtEventHandler::OnOutput(RT_HANDLE) {
  RT_ASSERTE(!"IRtEventHandler::OnOutput()");
  return -1;
}
int IRtEventHandler::OnException(RT_HANDLE) {
  RT_ASSERTE(!"IRtEventHandler::OnException()");
  return -1;
}
int IRtEventHandler::OnClose(RT_HANDLE, MASK) {
  RT_ASSERTE(!"IRtEventHandler::OnClose()");
  return -1;
}

std::string RtGetMaskText(IRtEventHandler::MASK aMask) {
  static const struct {
    IRtEventHandler::MASK bit;
    const char* name;
  } kNames[] = {
      {IRtEventHandler::ACCEPT_MASK, "ACCEPT_MASK "}, {IRtEventHandler::CONNECT_MASK, "CONNECT_MASK "},
      {IRtEventHandler::READ_MASK, "READ_MASK "},     {IRtEventHandler::WRITE_MASK, "WRITE_MASK "},
      {IRtEventHandler::EXCEPT_MASK, "EXCEPT_MASK "}, {IRtEventHandler::TIMER_MASK, "TIMER_MASK "},
      {IRtEventHandler::SHOULD_CALL, "SHOULD_CALL "}, {IRtEventHandler::CLOSE_MASK, "CLOSE_MASK "},
      {IRtEventHandler::EVENTQUEUE_MASK, "EVENTQUEUE_MASK "},
  };
  std::string text;
  for (const auto& n : kNames)
    if (aMask & n.bit) text += n.name;
  return text;
}

CRtReactor::CRtReactor(CRtReactorImp* aImp) : m_pImp(aImp) { RT_ASSERTE(m_pImp); }
CRtReactor::~CRtReactor() { delete m_pImp; }

#define RT_REACTOR_FORWARD(call) \
  do {                           \
    if (!m_pImp) return RT_ERROR_NULL_POINTER; \
    return m_pImp->call;         \
  } while (0)

RtResult CRtReactor::PostEvent(IRtEvent* aEvent, int aPriority) {
  if (!m_pImp) {
    if (aEvent) aEvent->OnDestorySelf();
    return RT_ERROR_NULL_POINTER;
  }
  return m_pImp->PostEvent(aEvent, aPriority);
}
RtResult CRtReactor::SendEvent(IRtEvent* aEvent) {
  if (!m_pImp) {
    if (aEvent) aEvent->OnDestorySelf();
    return RT_ERROR_NULL_POINTER;
  }
  return m_pImp->SendEvent(aEvent);
}
uint32_t CRtReactor::GetPendingEventsCount() { return m_pImp ? m_pImp->GetPendingEventsCount() : 0; }
RtResult CRtReactor::Open() { RT_REACTOR_FORWARD(Open()); }
RtResult CRtReactor::RegisterHandler(IRtEventHandler* aEh, IRtEventHandler::MASK aMask) {
  RT_REACTOR_FORWARD(RegisterHandler(aEh, aMask));
}
RtResult CRtReactor::RemoveHandler(IRtEventHandler* aEh, IRtEventHandler::MASK aMask) {
  RT_REACTOR_FORWARD(RemoveHandler(aEh, aMask));
}
RtResult CRtReactor::NotifyHandler(IRtEventHandler* aEh, IRtEventHandler::MASK aMask) {
  RT_REACTOR_FORWARD(NotifyHandler(aEh, aMask));
}
RtResult CRtReactor::RunEventLoop() { RT_REACTOR_FORWARD(RunEventLoop()); }
RtResult CRtReactor::StopEventLoop() { RT_REACTOR_FORWARD(StopEventLoop()); }
RtResult CRtReactor::Close() { RT_REACTOR_FORWARD(Close()); }
RtResult CRtReactor::ScheduleTimer(IRtTimerHandler* aEh, void* aToken,
                                   const CRtTimeValue& aInterval, uint32_t aCount) {
  RT_REACTOR_FORWARD(ScheduleTimer(aEh, aToken, aInterval, aCount));
}
RtResult CRtReactor::CancelTimer(IRtTimerHandler* aEh) { RT_REACTOR_FORWARD(CancelTimer(aEh)); }
RtResult CRtReactor::CancelTimerAndWait(IRtTimerHandler* aEh) {
  RT_REACTOR_FORWARD(CancelTimerAndWait(aEh));
}
