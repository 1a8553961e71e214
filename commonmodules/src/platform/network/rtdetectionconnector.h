// Races candidate connections to one peer, started one second apart in the order they were
// added; the first success is handed to the caller and the others are cancelled; when every
// candidate has failed the caller gets the last failure.
//
// Threading: one network thread (it is the inner connector of a connector thread proxy, and its
// candidates' proxies run inline there); the timer is bound to that thread. No locks.
#pragma once

#include <list>

#include "rtconnectionmanager.h"
#include "rtinetaddr.h"
#include "rttimerqueue.h"
#include "rttimevalue.h"
#include "rtutiltemplates.h"

class IRtDetectionConnector : public IRtConnector {
 public:
  virtual RtResult AddConnection(RtConnectionType aType, const CRtInetAddr& aAddr) = 0;
  virtual int StartDetectionConnect(IRtAcceptorConnectorSink* aSink, CRtTimeValue* aTimeout, int aStartMode,
                                    CRtInetAddr* aAddrLocal) = 0;
};

class CRtDetectionConnector : public IRtDetectionConnector,
                              public CRtReferenceControlTimerDeleteT<CRtMutexNullSingleThread>,
                              public CRtTimerWrapperSink {
 public:
  CRtDetectionConnector();
  ~CRtDetectionConnector() override;

  uint32_t AddReference() override {
    return CRtReferenceControlTimerDeleteT<CRtMutexNullSingleThread>::AddReference();
  }
  uint32_t ReleaseReference() override {
    return CRtReferenceControlTimerDeleteT<CRtMutexNullSingleThread>::ReleaseReference();
  }
  bool IsConnector() override { return true; }
  int AsycConnect(IRtAcceptorConnectorSink* aSink, const CRtInetAddr& aAddrPeer, CRtTimeValue* aTimeout = nullptr,
                  CRtInetAddr* aAddrLocal = nullptr) override;
  void CancelConnect() override;
  RtResult AddConnection(RtConnectionType aType, const CRtInetAddr& aAddr) override;
  // Start mode 1: one candidate now, the next ones a second apart; any other: all at once.
  // 10002 for a second detection on the same object (its candidates' connectors are spent).
  int StartDetectionConnect(IRtAcceptorConnectorSink* aSink, CRtTimeValue* aTimeout, int aStartMode,
                            CRtInetAddr* aAddrLocal) override;
  void OnTimer(CRtTimerWrapper* aId) override;

  // A candidate over a connector made elsewhere (the detection takes a reference).
  void AddConnector(IRtConnector* aConnector, const CRtInetAddr& aAddr);
  size_t GetCandidateCount() const { return m_conn_list.size(); }
  RtConnectionType GetCandidateType(size_t aIndex) const;

  class CConnectorItem : public IRtAcceptorConnectorSink, public CRtReferenceControlT<CRtMutexNullSingleThread> {
   public:
    CConnectorItem(CRtDetectionConnector* aOwner, IRtConnector* aConnector, const CRtInetAddr& aAddr,
                   RtConnectionType aType)
        : m_pConnector(aConnector), m_addrPeer(aAddr), m_pOwner(aOwner), m_type(aType) {}
    void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId* aRequestId) override;
    int AsycConnect(CRtTimeValue* aTimeout, CRtInetAddr* aAddrLocal);
    void CancelConnect();
    void OnConnectFailed(RtResult aResult);

    CRtAutoPtr<IRtConnector> m_pConnector;
    RtResult m_result = 0;
    CRtAutoPtr<IRtTransport> m_transport;
    CRtInetAddr m_addrPeer;
    CRtDetectionConnector* m_pOwner;
    bool m_bConnecting = false;
    RtConnectionType m_type;
  };

 private:
  friend class CConnectorItem;
  // Starts a candidate; a refusal from the timer counts as that candidate's failure (20005), so
  // that the detection can still end.
  int Start(CConnectorItem* aItem, bool aFromTimer);
  void CancelOthers(CConnectorItem* aWinner);

  std::list<CRtAutoPtr<CConnectorItem>> m_conn_list;
  IRtAcceptorConnectorSink* m_pSink = nullptr;
  int m_nFailed = 0;
  int m_nTotal = 0;
  CRtTimerWrapper m_timer;
  CRtTimeValue m_tvTimeout;
  CRtInetAddr m_addrLocal;
  bool m_bUsed = false;
};
