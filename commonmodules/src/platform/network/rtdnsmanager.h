// The process-wide host-name resolver: a short cache of successes, one resolution per host name
// however many callers wait, a DNS thread of its own, and observers told on their own threads.
//
// Threading: every public operation may be called from any thread (one mutex, released while the
// system resolver runs and while observers are told). Observers get OnObserve("DnsManager",
// &result) on their listener thread; a registration removed before that is not told.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <list>
#include <map>
#include <string>
#include <vector>

#include "rtdefines.h"
#include "rtevent.h"
#include "rtreferencecontrol.h"
#include "rttimerqueue.h"
#include "rttimevalue.h"
#include "rtutilclasses.h"

class CRtThread;

class CRtDnsRecord : public CRtReferenceControlT<CRtMutexThread> {
 public:
  enum RSV_STATE { RSV_IDLE = 0, RSV_PROCESSING = 1, RSV_SUCCESS = 2, RSV_FAILED = 3 };
  enum { kSlotSize = 65, kAreaSize = 1024 };

  explicit CRtDnsRecord(const std::string& aHostName);
  ~CRtDnsRecord() override = default;

  const std::string& GetHostName() const { return m_strHostName; }
  RSV_STATE GetState() const { return m_State; }
  const CRtTimeValue& GetResolvedTime() const { return m_tvResolved; }
  // Copies slot aIndex out (slots are packed at 65-byte steps, so they are not aligned); false past
  // the last stored address. Asserts unless resolved successfully.
  bool GetAddress(int aIndex, sockaddr_storage& aOut) const;
  int GetAddressCount() const;

 private:
  friend class CRtDnsManager;
  std::string m_strHostName;
  RSV_STATE m_State;
  CRtTimeValue m_tvResolved;
  char m_szAddresses[kAreaSize];
};

class CRtDnsManager : public IRtEvent {
 public:
  // The system resolver pair; tests replace it to count calls or to answer crafted lists.
  typedef int (*GetAddrInfoFunc)(const char*, const char*, const struct addrinfo*,
                                 struct addrinfo**);
  typedef void (*FreeAddrInfoFunc)(struct addrinfo*);
  static void SetResolver(GetAddrInfoFunc aGet, FreeAddrInfoFunc aFree);

  static CRtDnsManager* Instance();

  RtResult AsyncResolve(CRtAutoPtr<CRtDnsRecord>& aRecord, const std::string& aHostName,
                        IRtObserver* aObserver = nullptr, bool aBypassCache = false,
                        CRtThread* aThreadListener = nullptr);
  RtResult SyncResolve(CRtAutoPtr<CRtDnsRecord>& aRecord, const std::string& aHostName,
                       bool aBypassCache = false);
  RtResult CancelResolve(IRtObserver* aObserver);
  // The cache only: RT_OK with the record, RT_ERROR_NETWORK_DNS_FAILURE for a failed name,
  // RT_ERROR_NOT_FOUND while unknown or still resolving.
  RtResult FindInCache(CRtAutoPtr<CRtDnsRecord>& aRecord, const std::string& aHostName);
  RtResult RefreshHost(const std::string& aHostName);
  RtResult GetLocalIps(CRtAutoPtr<CRtDnsRecord>& aRecord);

  // The DNS thread's work: resolves every pending record.
  RtResult OnEventFire() override;
  void OnDestorySelf() override {}

  class CObserverAndListener : public IRtEvent {
   public:
    CObserverAndListener(CRtDnsManager* aDnsManager, IRtObserver* aObserver,
                         CRtThread* aThreadListener, int aError, const std::string& aHostName);
    RtResult OnEventFire() override;

    CRtDnsManager* m_pDnsManager;
    IRtObserver* m_pObserver;
    CRtThread* m_pThreadListener;
    int m_nError;
    std::string m_strHostName;
  };

 private:
  friend class CRtSingletonT<CRtDnsManager>;
  CRtDnsManager();
  ~CRtDnsManager() override;

  int BeginResolve_l(CRtDnsRecord* aRecord);
  RtResult SpawnDnsThread_l();
  int DoGetHostByName_l(CRtDnsRecord* aRecord);
  int ResolveByGetAddrInfo(CRtDnsRecord* aRecord);
  void Resolved_l(CRtDnsRecord* aRecord, int aError, bool aNotify);
  void NotifyObservers_l(int aError, const std::string& aHostName);
  RtResult TryAddObserver_l(IRtObserver* aObserver, CRtThread* aThreadListener,
                            const std::string& aHostName);
  RtResult FindInCache_l(CRtAutoPtr<CRtDnsRecord>& aRecord, const std::string& aHostName);
  void ExpireCache_l();

  std::map<std::string, CRtAutoPtr<CRtDnsRecord>> m_CacheRecords;
  std::list<CRtAutoPtr<CRtDnsRecord>> m_PendingRecords;
  std::vector<CObserverAndListener> m_Observers;
  CRtMutexThread m_Mutex;
  CRtThread* m_pThreadDNS;
  CRtThread* m_pThreadNetwork;
  int64_t m_nLastExpireMs;
};
