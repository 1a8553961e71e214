// The connector front: one internal connector chosen by the connection type, the connect time-out,
// the asynchronous report of a connect that fails at once, and exactly one report per attempt.
//
// Threading: used on one framework thread at a time (the connector thread proxy calls it on a
// network thread); the internal connector and both timers report on the thread of AsycConnect.
// Only the reference count is atomic.
#pragma once

#include "rtconnectionmanager.h"
#include "rtconnectortcp.h"
#include "rtreferencecontrol.h"
#include "rttimerqueue.h"

class CRtThread;

class CRtConnectorWrapper : public IRtConnector,
                            public IRtTimerHandler,
                            public CRtReferenceControlT<CRtMutexThread> {
 public:
  CRtConnectorWrapper();
  ~CRtConnectorWrapper() override;

  uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  bool IsConnector() override { return true; }

  // Builds the internal connector for the type: 0, 10003, 10006, 10007 or 10008.
  RtResult Init(RtConnectionType aType);
  // 0; 10003 (logged) while an attempt runs, which goes on unchanged.
  int AsycConnect(IRtAcceptorConnectorSink* aSink, const CRtInetAddr& aAddrPeer, CRtTimeValue* aTimeout = nullptr,
                  CRtInetAddr* aAddrLocal = nullptr) override;
  void CancelConnect() override;

  // From the internal connector, on its network thread.
  int OnConnectIndication(int aReason, IRtTransport* aTrpt, IRtConnectorInternal* aId);
  void OnTimeout(const CRtTimeValue& aCurTime, void* aArg) override;

  IRtConnectorInternal* GetInternalConnector() const { return m_pConnector; }
  RtConnectionType GetType() const { return m_Type; }
  // Only for tests: replaces the internal connector (the front owns it).
  void SetInternalConnectorForTest(IRtConnectorInternal* aConnector);

 private:
  void Close();

  CRtThread* m_pThread = nullptr;
  IRtAcceptorConnectorSink* m_pSink = nullptr;
  IRtConnectorInternal* m_pConnector = nullptr;
  bool m_bClosed = true;
  RtConnectionType m_Type = 0;
};
