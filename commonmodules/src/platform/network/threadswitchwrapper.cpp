#include "threadswitchwrapper.h"

#include "rtlog.h"
#include "rtthread.h"
#include "rtthreadmanager.h"

std::atomic<uint64_t> CThreadSwitch::s_failures{0};

RtResult CThreadSwitch::NotFound(IRtEvent* pFunctor, uint32_t aThreadId, const char* aWho) {
  uint64_t n = s_failures.fetch_add(1);
  if (n % 1000 == 0) RT_ERROR_TRACE(aWho << ", thread is not exist, threadid=" << aThreadId);
  delete pFunctor;
  return RT_ERROR_NULL_POINTER;
}

RtResult CThreadSwitch::SwitchToThreadSyn(IRtEvent* pFunctor, uint32_t aThreadId) {
  if (!pFunctor) RT_ASSERT_LOG_("pFunctor != NULL");
  CRtThread* thread = CRtThreadManager::Instance()->GetThreadById(aThreadId);
  if (!thread || !thread->GetEventQueue())
    return NotFound(pFunctor, aThreadId, "CThreadSwitch::SwitchToThreadSyn");
  if (!pFunctor) return RT_ERROR_INVALID_ARG;
  return thread->GetEventQueue()->SendEvent(pFunctor);
}

RtResult CThreadSwitch::SwitchToThreadASyn(IRtEvent* pFunctor, uint32_t aThreadId) {
  if (!pFunctor) RT_ASSERT_LOG_("pFunctor != NULL");
  CRtThread* thread = CRtThreadManager::Instance()->GetThreadById(aThreadId);
  if (!thread || !thread->GetEventQueue())
    return NotFound(pFunctor, aThreadId, "CThreadSwitch::SwitchToThreadASyn");
  if (!pFunctor) return RT_ERROR_INVALID_ARG;
  return thread->GetEventQueue()->PostEvent(pFunctor, 1);
}
