#include "rtnetworkthreadmanager.h"

#include "rtudpendpointquic.h"

#include <openssl/ssl.h>

#include <list>
#include <mutex>

#include "rtlog.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rtudpendpoint.h"

CRtNetworkThreadManager* CRtNetworkThreadManager::Instance() {
  return CRtSingletonT<CRtNetworkThreadManager>::Instance();
}

CRtNetworkThreadManager::CRtNetworkThreadManager() {
  RtTransportsStartUp();
  std::list<CRtThread*> threads;
  CRtThreadManager::Instance()->GetNetworkThreads(threads);
  if (threads.empty()) RT_ASSERT_LOG_("threads.size() > 0");
  for (CRtThread* t : threads) {
    if (!t) {
      RT_ASSERT_LOG_("*it");
      continue;
    }
    CRtAutoPtr<CRtThreadInfo> info(new CRtThreadInfo());
    info->m_pThread = t;
    m_threads.emplace(t->GetThreadId(), info);
  }
  RT_INFO_TRACE_THIS("CRtNetworkThreadManager, num=" << static_cast<unsigned long long>(threads.size()));
}

CRtThreadInfo* CRtNetworkThreadManager::Find(uint32_t aThreadId) const {
  auto it = m_threads.find(aThreadId);
  return it == m_threads.end() ? nullptr : it->second.Get();
}

RtResult CRtNetworkThreadManager::GetThreadLoad(uint32_t aThreadId, int& aLoad) {
  CRtThreadInfo* info = Find(aThreadId);
  if (!info) {
    RT_WARNING_TRACE("CRtNetworkThreadManager::GetThreadLoad, network thread not found! threadid=" << aThreadId);
    return RT_ERROR_NOT_FOUND;
  }
  aLoad = info->m_load.load();
  return RT_OK;
}

RtResult CRtNetworkThreadManager::GetThreadUdpLoad(uint32_t aThreadId, int& aLoad) {
  CRtThreadInfo* info = Find(aThreadId);
  if (!info) return RT_ERROR_NOT_FOUND;
  aLoad = info->m_udpLoad.load();
  return RT_OK;
}

RtResult CRtNetworkThreadManager::IncreaseThreadLoad(uint32_t aThreadId, uint32_t, bool aUdp) {
  CRtThreadInfo* info = Find(aThreadId);
  if (!info) {
    RT_WARNING_TRACE("CRtNetworkThreadManager::IncreaseThreadLoad, network thread not found! threadid=" << aThreadId);
    return RT_ERROR_NOT_FOUND;
  }
  ++info->m_load;
  if (aUdp) ++info->m_udpLoad;
  return RT_OK;
}

RtResult CRtNetworkThreadManager::DecreaseThreadLoad(uint32_t aThreadId, uint32_t, bool aUdp) {
  CRtThreadInfo* info = Find(aThreadId);
  if (!info) {
    RT_WARNING_TRACE("CRtNetworkThreadManager::DecreaseThreadLoad, network thread not found! threadid=" << aThreadId);
    return RT_ERROR_NOT_FOUND;
  }
  int32_t load = --info->m_load;
  if (aUdp) --info->m_udpLoad;
  if (load < 0) RT_ASSERT_LOG_("it->second->m_load>=0");
  return RT_OK;
}

RtResult CRtNetworkThreadManager::GetThreadBuffer(uint32_t aThreadId, RtIovec** aIov, char** aRecvBuffer) {
  CRtThreadInfo* info = Find(aThreadId);
  if (!info) return RT_ERROR_NOT_FOUND;
  if (aIov) *aIov = info->m_iov;
  if (aRecvBuffer) *aRecvBuffer = info->m_recvBuffer;
  return RT_OK;
}

void RtTransportsStartUp() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The TLS library keeps state per thread, freed when each thread ends. Its own exit-time clean-up
    // would run before the framework's threads are stopped (it registers later) and strand that
    // state, so it is left out: the process is ending anyway.
    OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
    CRtUdpEndpointManagerFactory::SetCreator(0, [] { return new CRtUdpEndpointManager(); });
    CRtUdpEndpointManagerFactory::SetCreator(1, [] { return new CRtUdpEndpointManagerQuic(); });
  });
}
