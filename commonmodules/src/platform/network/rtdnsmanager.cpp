#include "rtdnsmanager.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "rtliveinstance.h"
#include "rtlog.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rtwinsock.h"

namespace {
CRtDnsManager::GetAddrInfoFunc g_pGetAddrInfo = &::getaddrinfo;
CRtDnsManager::FreeAddrInfoFunc g_pFreeAddrInfo = &::freeaddrinfo;

// The Windows Sockets code that a failed lookup leaves behind.
int LookupError(int aGaiError) {
  switch (aGaiError) {
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
    default: return 101;
  }
}
}  // namespace

void CRtDnsManager::SetResolver(GetAddrInfoFunc aGet, FreeAddrInfoFunc aFree) {
  g_pGetAddrInfo = aGet ? aGet : &::getaddrinfo;
  g_pFreeAddrInfo = aFree ? aFree : &::freeaddrinfo;
}

// ---- CRtDnsRecord ----

CRtDnsRecord::CRtDnsRecord(const std::string& aHostName)
    : m_strHostName(aHostName), m_State(RSV_IDLE), m_tvResolved(CRtTimeValue::GetTimeOfDay()) {
  RT_ASSERTE(!m_strHostName.empty());
  memset(m_szAddresses, 0, sizeof(m_szAddresses));
}

bool CRtDnsRecord::GetAddress(int aIndex, sockaddr_storage& aOut) const {
  RT_ASSERTE_RETURN(m_State == RSV_SUCCESS, false);
  if (aIndex < 0 || aIndex * kSlotSize + static_cast<int>(sizeof(sockaddr_in)) > kAreaSize)
    return false;
  const char* slot = m_szAddresses + aIndex * kSlotSize;
  sa_family_t family;
  memcpy(&family, slot, sizeof(family));
  if (family == 0) return false;
  memset(&aOut, 0, sizeof(aOut));
  size_t len = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (aIndex * kSlotSize + static_cast<int>(len) > kAreaSize) return false;
  memcpy(&aOut, slot, len);
  return true;
}

int CRtDnsRecord::GetAddressCount() const {
  int n = 0;
  sockaddr_storage ss;
  while (m_State == RSV_SUCCESS && GetAddress(n, ss)) ++n;
  return n;
}

// ---- CObserverAndListener ----

CRtDnsManager::CObserverAndListener::CObserverAndListener(CRtDnsManager* aDnsManager,
                                                          IRtObserver* aObserver,
                                                          CRtThread* aThreadListener, int aError,
                                                          const std::string& aHostName)
    : m_pDnsManager(aDnsManager), m_pObserver(aObserver), m_pThreadListener(aThreadListener),
      m_nError(aError), m_strHostName(aHostName) {
  RT_ASSERTE(m_pDnsManager);
  RT_ASSERTE(m_pObserver);
  RT_ASSERTE(m_pThreadListener);
}

namespace {
// The manager that notifications may still reach: one queued at shutdown may fire after its
// manager is destroyed.
using LiveManager = CRtLiveInstance<CRtDnsManager, std::mutex>;
}  // namespace

RtResult CRtDnsManager::CObserverAndListener::OnEventFire() {
  RT_ASSERTE(CRtThreadManager::IsEqualCurrentThread(m_pThreadListener->GetThreadId()));
  bool registered;
  {
    std::lock_guard<std::mutex> lock(LiveManager::Lock());
    // A manager that is gone took its observers with it: nobody is told.
    if (m_pDnsManager != LiveManager::Get()) return RT_OK;
    registered = m_pDnsManager->CancelResolve(m_pObserver) == RT_OK;
  }
  if (registered) m_pObserver->OnObserve("DnsManager", &m_nError);
  return RT_OK;
}

// ---- CRtDnsManager ----

CRtDnsManager* CRtDnsManager::Instance() { return CRtSingletonT<CRtDnsManager>::Instance(); }

CRtDnsManager::CRtDnsManager()
    : m_pThreadDNS(nullptr),
      m_pThreadNetwork(CRtThreadManager::Instance()->GetDefaultNetworkThread()),
      m_nLastExpireMs(0) {
  RT_ASSERTE(m_pThreadNetwork);
  RT_DEBUG_TRACE_THIS("CRtDnsManager::CRtDnsManager");
  LiveManager::Enter(this);
}

CRtDnsManager::~CRtDnsManager() {
  LiveManager::Leave(this);
  CRtThread* dns;
  {
    CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
    dns = m_pThreadDNS;
    m_pThreadDNS = nullptr;
  }
  if (dns) {
    // The DNS thread runs this object's work: it must have ended before the object goes.
    dns->Stop();
    dns->Join();
    dns->Destory(RT_OK);
  }
  CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
  m_Observers.clear();
  m_PendingRecords.clear();
  m_CacheRecords.clear();
}

RtResult CRtDnsManager::AsyncResolve(CRtAutoPtr<CRtDnsRecord>& aRecord, const std::string& aHostName,
                                     IRtObserver* aObserver, bool aBypassCache,
                                     CRtThread* aThreadListener) {
  RT_INFO_TRACE("CRtDnsManager::AsyncResolve, aHostName=" << aHostName << " aObserver="
                << static_cast<const void*>(aObserver) << " aBypassCache=" << aBypassCache
                << " aThreadListener=" << static_cast<const void*>(aThreadListener));
  CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
  ExpireCache_l();
  if (!aBypassCache && FindInCache_l(aRecord, aHostName) == RT_OK) return RT_OK;
  CRtAutoPtr<CRtDnsRecord> record(new CRtDnsRecord(aHostName));
  int err = BeginResolve_l(record.Get());
  if (err != 0) {
    Resolved_l(record.Get(), err, false);
    return RT_ERROR_FAILURE;
  }
  if (aObserver) TryAddObserver_l(aObserver, aThreadListener, aHostName);
  return RT_ERROR_WOULD_BLOCK;
}

int CRtDnsManager::BeginResolve_l(CRtDnsRecord* aRecord) {
  RT_ASSERTE_RETURN(aRecord, -999);
  for (auto& pending : m_PendingRecords)
    if (pending->m_strHostName == aRecord->m_strHostName) return 0;
  m_PendingRecords.push_back(CRtAutoPtr<CRtDnsRecord>(aRecord));
  if (!m_pThreadDNS && RT_FAILED(SpawnDnsThread_l())) return -1;
  IRtEventQueue* queue = m_pThreadDNS->GetEventQueue();
  if (!queue || RT_FAILED(queue->PostEvent(this))) return -1;
  return 0;
}

RtResult CRtDnsManager::SpawnDnsThread_l() {
  RT_ASSERTE(!m_pThreadDNS);
  RtResult rv = CRtThreadManager::Instance()->CreateUserTaskThread(m_pThreadDNS, false);
  if (RT_SUCCEEDED(rv))
    RT_INFO_TRACE("CRtDnsManager::SpawnDnsThread_l, create DNS thread.");
  else
    RT_ERROR_TRACE("CRtDnsManager::SpawnDnsThread_l, create DNS thread failed!");
  return rv;
}

RtResult CRtDnsManager::OnEventFire() {
  CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
  RT_ASSERTE(m_pThreadDNS && CRtThreadManager::IsEqualCurrentThread(m_pThreadDNS->GetThreadId()));
  for (;;) {
    // Records that a synchronous caller is resolving stay with that caller.
    CRtAutoPtr<CRtDnsRecord> record;
    for (auto& pending : m_PendingRecords) {
      if (pending->m_State == CRtDnsRecord::RSV_IDLE) {
        record = pending;
        break;
      }
    }
    if (!record.Get()) break;
    int err = DoGetHostByName_l(record.Get());
    Resolved_l(record.Get(), err, true);
  }
  return RT_OK;
}

int CRtDnsManager::DoGetHostByName_l(CRtDnsRecord* aRecord) {
  RT_ASSERTE(aRecord);
  RT_ASSERTE(aRecord->m_State == CRtDnsRecord::RSV_IDLE);
  aRecord->m_State = CRtDnsRecord::RSV_PROCESSING;
  m_Mutex.UnLock();
  int err = ResolveByGetAddrInfo(aRecord);
  if (err != 0)
    RT_ERROR_TRACE("CRtDnsManager::DoGetHostByName_l failed." << " hostName: " << aRecord->m_strHostName
                   << " errInfo: " << strerror(err));
  m_Mutex.Lock();
  return err;
}

int CRtDnsManager::ResolveByGetAddrInfo(CRtDnsRecord* aRecord) {
  memset(aRecord->m_szAddresses, 0, sizeof(aRecord->m_szAddresses));
  struct addrinfo hints {};
  hints.ai_family = AF_INET;
  hints.ai_flags = AI_CANONNAME;
  struct addrinfo* res = nullptr;
  int rc = g_pGetAddrInfo(aRecord->m_strHostName.c_str(), "", &hints, &res);
  if (rc != 0) return LookupError(rc);
  int offset = 0;
  for (struct addrinfo* ai = res; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET6 || !ai->ai_addr) continue;
    if (offset + static_cast<int>(ai->ai_addrlen) >= CRtDnsRecord::kAreaSize) break;
    memcpy(aRecord->m_szAddresses + offset, ai->ai_addr, ai->ai_addrlen);
    offset += CRtDnsRecord::kSlotSize;
  }
  if (res) g_pFreeAddrInfo(res);
  // Only IPv4 is resolved: a name with no IPv4 address fails.
  return offset == 0 ? LookupError(EAI_NONAME) : 0;
}

void CRtDnsManager::Resolved_l(CRtDnsRecord* aRecord, int aError, bool aNotify) {
  RT_ASSERTE_RETURN_VOID(aRecord);
  RT_ASSERTE(aRecord->m_State == CRtDnsRecord::RSV_PROCESSING);
  RT_INFO_TRACE("CRtDnsManager::Resolved_l, pRecord=" << static_cast<const void*>(aRecord)
                << " hostname=" << aRecord->m_strHostName << " aError=" << aError);
  aRecord->m_State = aError ? CRtDnsRecord::RSV_FAILED : CRtDnsRecord::RSV_SUCCESS;
  aRecord->m_tvResolved = CRtTimeValue::GetTimeOfDay();
  CRtAutoPtr<CRtDnsRecord> keep(aRecord);
  m_CacheRecords[aRecord->m_strHostName] = aRecord;
  bool found = false;
  for (auto it = m_PendingRecords.begin(); it != m_PendingRecords.end(); ++it) {
    if (it->Get() == aRecord) {
      m_PendingRecords.erase(it);
      found = true;
      break;
    }
  }
  if (!found) {
    RT_ERROR_TRACE("CRtDnsManager::Resolved_l, can't find pending. maybe it's removed due to Sync and Aysnc resolve the same hostname. hsotname"
                   << aRecord->m_strHostName);
    RT_ASSERTE(false);
  }
  if (aNotify) NotifyObservers_l(aError, aRecord->m_strHostName);
}

void CRtDnsManager::NotifyObservers_l(int aError, const std::string& aHostName) {
  if (m_Observers.empty()) return;
  std::vector<CObserverAndListener> copy = m_Observers;
  std::string host = aHostName;
  m_Mutex.UnLock();
  for (const CObserverAndListener& reg : copy) {
    if (reg.m_strHostName != host) continue;
    if (CRtThreadManager::IsEqualCurrentThread(reg.m_pThreadListener->GetThreadId())) {
      if (CancelResolve(reg.m_pObserver) == RT_OK) {
        int err = aError;
        reg.m_pObserver->OnObserve("DnsManager", &err);
      }
    } else if (IRtEventQueue* queue = reg.m_pThreadListener->GetEventQueue()) {
      queue->PostEvent(new CObserverAndListener(this, reg.m_pObserver, reg.m_pThreadListener,
                                                aError, host));
    }
  }
  m_Mutex.Lock();
}

RtResult CRtDnsManager::TryAddObserver_l(IRtObserver* aObserver, CRtThread* aThreadListener,
                                         const std::string& aHostName) {
  if (!aObserver) return RT_ERROR_INVALID_ARG;
  if (!aThreadListener) aThreadListener = CRtThreadManager::Instance()->GetCurrentThread();
  RT_ASSERTE_RETURN(aThreadListener, RT_ERROR_NULL_POINTER);
  for (const CObserverAndListener& reg : m_Observers) {
    if (reg.m_pObserver == aObserver) {
      RT_WARNING_TRACE("CRtDnsManager::TryAddObserver_l, observer already exist. aObserver="
                       << static_cast<const void*>(aObserver)
                       << " aThreadListener=" << static_cast<const void*>(aThreadListener));
      return RT_ERROR_FOUND;
    }
  }
  m_Observers.emplace_back(this, aObserver, aThreadListener, 0, aHostName);
  return RT_OK;
}

RtResult CRtDnsManager::CancelResolve(IRtObserver* aObserver) {
  CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
  for (auto it = m_Observers.begin(); it != m_Observers.end(); ++it) {
    if (it->m_pObserver == aObserver) {
      m_Observers.erase(it);
      return RT_OK;
    }
  }
  return RT_ERROR_NOT_FOUND;
}

RtResult CRtDnsManager::FindInCache(CRtAutoPtr<CRtDnsRecord>& aRecord, const std::string& aHostName) {
  CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
  return FindInCache_l(aRecord, aHostName);
}

RtResult CRtDnsManager::FindInCache_l(CRtAutoPtr<CRtDnsRecord>& aRecord,
                                      const std::string& aHostName) {
  RT_ASSERTE(!aRecord.Get());
  auto it = m_CacheRecords.find(aHostName);
  if (it == m_CacheRecords.end()) return RT_ERROR_NOT_FOUND;
  RT_ASSERTE(it->second.Get());
  RT_ASSERTE(aHostName == it->second->m_strHostName);
  switch (it->second->m_State) {
    case CRtDnsRecord::RSV_SUCCESS:
      aRecord = it->second;
      return RT_OK;
    case CRtDnsRecord::RSV_FAILED:
      return RT_ERROR_NETWORK_DNS_FAILURE;
    default:
      RT_ERROR_TRACE("CRtDnsManager::FindInCache_l, error state in m_CacheRecords aHostName="
                     << aHostName << " aRecord=" << static_cast<const void*>(it->second.Get())
                     << " state=" << static_cast<int>(it->second->m_State));
      RT_ASSERTE(false);
      return RT_ERROR_UNEXPECTED;
  }
}

void CRtDnsManager::ExpireCache_l() {
  if (m_CacheRecords.empty()) return;
  int64_t now = CRtTimeValue::GetTimeOfDay().GetMsec();
  if (m_nLastExpireMs == 0) {
    m_nLastExpireMs = now;
    return;
  }
  if (now < m_nLastExpireMs + 3000) return;
  CRtTimeValue tvNow = CRtTimeValue::GetTimeOfDay();
  const CRtTimeValue kLife(static_cast<int64_t>(3), 0);
  for (auto it = m_CacheRecords.begin(); it != m_CacheRecords.end();) {
    CRtDnsRecord* r = it->second.Get();
    bool done = r->m_State == CRtDnsRecord::RSV_SUCCESS || r->m_State == CRtDnsRecord::RSV_FAILED;
    if (done && tvNow - r->m_tvResolved > kLife)
      it = m_CacheRecords.erase(it);
    else
      ++it;
  }
}

RtResult CRtDnsManager::RefreshHost(const std::string& aHostName) {
  RT_INFO_TRACE("CRtDnsManager::RefreshHost, aHostName=" << aHostName);
  CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
  CRtAutoPtr<CRtDnsRecord> record;
  auto it = m_CacheRecords.find(aHostName);
  if (it != m_CacheRecords.end()) {
    record = it->second;
    RT_ASSERTE(record->m_State == CRtDnsRecord::RSV_SUCCESS ||
               record->m_State == CRtDnsRecord::RSV_FAILED);
    m_CacheRecords.erase(it);
    record->m_State = CRtDnsRecord::RSV_IDLE;
  } else {
    record = new CRtDnsRecord(aHostName);
  }
  int err = BeginResolve_l(record.Get());
  if (err != 0) {
    Resolved_l(record.Get(), err, false);
    return RT_ERROR_FAILURE;
  }
  return RT_ERROR_WOULD_BLOCK;
}

RtResult CRtDnsManager::SyncResolve(CRtAutoPtr<CRtDnsRecord>& aRecord, const std::string& aHostName,
                                    bool aBypassCache) {
  RT_ASSERTE(!aRecord.Get());
  RT_INFO_TRACE("CRtDnsManager::SyncResolve, aHostName=" << aHostName << " aBypassCache=" << aBypassCache);
  CRtMutexGuardT<CRtMutexThread> guard(m_Mutex);
  if (!aBypassCache && FindInCache_l(aRecord, aHostName) == RT_OK) return RT_OK;
  ExpireCache_l();
  CRtAutoPtr<CRtDnsRecord> record;
  for (auto it = m_PendingRecords.begin(); it != m_PendingRecords.end(); ++it) {
    // A record the DNS thread is resolving right now stays with it.
    if ((*it)->m_strHostName == aHostName && (*it)->m_State == CRtDnsRecord::RSV_IDLE) {
      RT_WARNING_TRACE("CRtDnsManager::SyncResolve, remove pending for hostname=" << aHostName);
      record = *it;
      m_PendingRecords.erase(it);
      break;
    }
  }
  if (!record.Get()) record = new CRtDnsRecord(aHostName);
  m_PendingRecords.push_back(record);
  int err = DoGetHostByName_l(record.Get());
  Resolved_l(record.Get(), err, false);
  if (err != 0) return RT_ERROR_NETWORK_DNS_FAILURE;
  aRecord = record;
  return RT_OK;
}

RtResult CRtDnsManager::GetLocalIps(CRtAutoPtr<CRtDnsRecord>& aRecord) {
  RT_ASSERTE(!aRecord.Get());
  char name[512];
  if (gethostname(name, sizeof(name)) != 0) {
    errno = ::WSAGetLastError();
    RT_ERROR_TRACE("CRtDnsManager::GetLocalIps, gethostname() failed! err=" << errno);
    return RT_ERROR_FAILURE;
  }
  name[sizeof(name) - 1] = '\0';
  return SyncResolve(aRecord, name, false);
}
