// The two ends of a reliable UDP connection. The client, made by the connection manager's
// connector, opens with a raw sync exchange (resent at 0, 1, 6, 16 and 31 s) and then a reliable
// connect request; the server, made by the acceptor for each new UDP peer, echoes the sync and
// answers the request. The handshake carries no secret: the peer is another implementation of the
// same format, and a reset datagram ends a connection unauthenticated, as that format defines.
//
// Threading: network thread only; the connector and acceptor call in on it.
#pragma once

#include <atomic>
#include <list>

#include "rtconnbase.h"
#include "rtrudpconn.h"

class CRtRudpConnClient : public CRtRudpConn {
 public:
  using Connector = CConnConnectorT<CRtRudpConnClient>;

  CRtRudpConnClient(RtConnectionType aType, CRtThread* aThread);
  ~CRtRudpConnClient() override;

  // What the connector sets.
  void SetConnector(Connector* aConnector) { m_pConnector = aConnector; }
  void SetClientOption(bool aKeepAlive) { m_bKeepAlive = aKeepAlive; }
  void CancelHandShake();

  RtResult Disconnect(RtResult aReason) override;
  void StopTransport() override;
  void HandleConnRespPdu(CRtMessageBlock& aData) override;
  void OnDataBeforeOpen(CRtMessageBlock& aData) override;

  void OnReceive(CRtMessageBlock& aData, IRtTransport* aTrptId) override;
  void OnDisconnect(RtResult aReason, IRtTransport* aTrptId) override;
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId* aRequestId) override;
  void OnTimer(CRtTimerWrapper* aId) override;

  uint8_t GetSendSyncCount() const { return m_sendSyncCount; }

 private:
  RtResult SendSync();
  void DropPendingData();

  CRtAutoPtr<Connector> m_pConnector;
  uint8_t m_sendSyncCount = 0;
  std::list<CRtMessageBlock*> m_pendingData;
  CRtTimerWrapper m_syncTimer;
  int64_t m_lastLoggedRtt = 0;
};

class CRtRudpConnServer : public CRtRudpConn {
 public:
  using Acceptor = CConnAcceptorT<CRtRudpConnServer>;

  CRtRudpConnServer(RtConnectionType aType, CRtThread* aThread);
  ~CRtRudpConnServer() override;

  void SetAcceptor(Acceptor* aAcceptor) { m_pConnAcceptor = aAcceptor; }
  IRtTransport* GetLowerTransport() const { return m_lowerTransport.Get(); }
  const CRtInetAddr& GetPeerReportedAddr() const { return m_peerReportedAddr; }

  void HandleConnReqPdu(CRtMessageBlock& aData) override;
  void OnReceive(CRtMessageBlock& aData, IRtTransport* aTrptId) override;
  void OnDisconnect(RtResult aReason, IRtTransport* aTrptId) override;
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId* aRequestId) override;

  // Live server connections of the process.
  static int32_t GetLiveCount() { return s_liveCount.load(); }

 private:
  void SendConnResp(uint8_t aResult);

  CConnAcceptorHoldT<CRtRudpConnServer> m_pConnAcceptor;
  CRtInetAddr m_peerReportedAddr;
  static std::atomic<int32_t> s_liveCount;
};

// Registers the reliable UDP creators with the connection manager (type 0x120002).
void RtConnRudpRegister();
