#include <cstdio>

#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rtutilclasses.h"

CRtSignalStop* CRtSignalStop::Instance() {
  static CRtSignalStop s_signalStop;
  return &s_signalStop;
}

RtResult CRtSignalStop::Launch(int aSig, const CRtTimeValue* aDelay) {
  m_nSig = aSig;
  CRtThread* mainThread = CRtThreadManager::Instance()->GetMainThread();
  if (aDelay) {
    if (!mainThread || !mainThread->GetTimerQueue()) return RT_ERROR_NULL_POINTER;
    return mainThread->GetTimerQueue()->ScheduleTimer(this, nullptr, *aDelay, 1);
  }
  printf("receive signal = %d, need to stop!\n", aSig);
  RT_INFO_TRACE("CRtSignalStop::Launch, receive signal = " << aSig << ", need to stop!");
  if (!mainThread) return RT_ERROR_FAILURE;
  RtResult rv = mainThread->Stop();
  RT_ASSERTE(RT_SUCCEEDED(rv));
  return rv;
}

RtResult CRtSignalStop::OnEventFire() {
  CRtThread* mainThread = CRtThreadManager::Instance()->GetMainThread();
  if (!mainThread) return RT_ERROR_NULL_POINTER;
  return mainThread->Stop();
}

void CRtSignalStop::OnTimeout(const CRtTimeValue&, void*) { Launch(m_nSig, nullptr); }
