#include "rtnetworkthreadmanager.h"

#include "rtudpendpointquic.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <vector>

#include "rtlog.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rtudpendpoint.h"

CRtNetworkThreadManager* CRtNetworkThreadManager::Instance() {
  return CRtSingletonT<CRtNetworkThreadManager>::Instance();
}

namespace {
// The managers not destroyed: the one in use, and those a shutdown kept for the threads it left
// running (each holds the records of its own framework's threads). Never freed: a network thread
// may end during the exit-time clean-up.
std::mutex& ManagersMutex() {
  static auto* s_mutex = new std::mutex;
  return *s_mutex;
}
std::vector<CRtNetworkThreadManager*>& Managers() {
  static auto* s_managers = new std::vector<CRtNetworkThreadManager*>;
  return *s_managers;
}
}  // namespace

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
    CRtAutoPtr<CRtThreadInfo> info(new CRtThreadInfo(t));
    m_threads.emplace(t->GetThreadId(), info);
  }
  RT_INFO_TRACE_THIS("CRtNetworkThreadManager, num=" << static_cast<unsigned long long>(threads.size()));
  {
    std::lock_guard<std::mutex> lock(ManagersMutex());
    Managers().push_back(this);
  }
  // The thread's end goes to the manager that holds its record (thread objects of a framework
  // that left a thread running are never freed, so no later thread has the same object).
  CRtThreadReactor::s_onNetworkThreadEnd = [](CRtThread* aThread) {
    CRtNetworkThreadManager* owner = nullptr;
    {
      std::lock_guard<std::mutex> lock(ManagersMutex());
      for (CRtNetworkThreadManager* mgr : Managers()) {
        CRtThreadInfo* info = mgr->Find(aThread->GetThreadId());
        if (info && info->m_pThread == aThread) {
          owner = mgr;
          break;
        }
      }
    }
    if (owner) owner->OnNetworkThreadEnd(aThread->GetThreadId());
  };
}

CRtNetworkThreadManager::~CRtNetworkThreadManager() {
  RT_INFO_TRACE_THIS("~CRtNetworkThreadManager");
  std::lock_guard<std::mutex> lock(ManagersMutex());
  auto& managers = Managers();
  managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
}

void CRtNetworkThreadManager::OnNetworkThreadEnd(uint32_t aThreadId) {
  // The flow control's connections are released on their own thread, which can still delete them.
  CRtThreadInfo* info = Find(aThreadId);
  if (info && info->m_pFlowControl) info->m_pFlowControl->Release();
}

CRtThreadInfo::CRtThreadInfo(CRtThread* aThread) {
  m_pThread = aThread;
  m_pFlowControl = new CRtRudpFlowControl(aThread);
  m_pduPool.Reserve(kPoolRecords);
  for (uint32_t i = 0; i < kPoolRecords; ++i) m_pduPool.Release(new CRtConnRlbTcpPduData(RT_RLBTCP_PDU_DATA));
  m_packetPool.Reserve(kPoolRecords);
  for (uint32_t i = 0; i < kPoolRecords; ++i) m_packetPool.Release(new RtRudpPacket());
}

CRtThreadInfo::~CRtThreadInfo() { delete m_pFlowControl; }

CRtThreadInfo* CRtNetworkThreadManager::MinLoad() const {
  CRtThreadInfo* pick = nullptr;
  for (auto& kv : m_threads)
    if (!pick || kv.second->m_load.load() < pick->m_load.load()) pick = kv.second.Get();
  return pick;
}

void CRtNetworkThreadManager::GetMinLoadThread(uint32_t& aThreadId, int* aLoad) {
  CRtThreadInfo* pick = MinLoad();
  if (!pick) return;
  aThreadId = pick->m_pThread->GetThreadId();
  if (aLoad) *aLoad = pick->m_load.load();
}

RtResult CRtNetworkThreadManager::GetNetworkThread(CRtThread*& aThread, int aChoice) {
  if (aChoice == 0) {
    aThread = CRtThreadManager::Instance()->GetCurrentThread();
    return RT_OK;
  }
  if (aChoice == 1) {
    CRtThreadInfo* pick = MinLoad();
    if (!pick) return RT_ERROR_FAILURE;
    aThread = pick->m_pThread;
    return RT_OK;
  }
  RT_ASSERT_LOG_("false");
  return RT_ERROR_FAILURE;
}

CRtMemoryPoolT<CRtConnRlbTcpPduData>* CRtNetworkThreadManager::GetRlbTcpPduPool(uint32_t aThreadId) {
  CRtThreadInfo* info = Find(aThreadId);
  return info ? &info->m_pduPool : nullptr;
}

RtResult CRtNetworkThreadManager::GetRudpResources(uint32_t aThreadId, CRtMemoryPoolT<RtRudpPacket>** aPool,
                                                   CRtRudpFlowControl** aFlowControl) {
  CRtThreadInfo* info = Find(aThreadId);
  if (!info) return RT_ERROR_NOT_FOUND;
  if (aPool) *aPool = &info->m_packetPool;
  if (aFlowControl) *aFlowControl = info->m_pFlowControl;
  return RT_OK;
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
  if (load < 0) {
    RT_ASSERT_LOG_("it->second->m_load>=0");
    // A negative load would win every least-load choice: hold it at 0.
    int32_t expected = load;
    while (expected < 0 && !info->m_load.compare_exchange_weak(expected, 0)) {
    }
  }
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
