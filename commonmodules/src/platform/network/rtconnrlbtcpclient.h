// The connecting side of the reliable TCP connection: the 'A'/'B' handshake and, for types with
// reconnection, a new socket to the same address after a break, with growing delays, for up to
// 15 seconds, invisible to the layer above.
//
// Threading: runs on its bind thread, like the connection it extends.
#pragma once

#include "rtconnbase.h"
#include "rtconnrlbtcp.h"

class CRtConnRlbTcpClient : public CRtConnRlbTcp {
 public:
  using Connector = CConnConnectorT<CRtConnRlbTcpClient>;
  static constexpr RtConnectionType kTypeMask = 0x1E0001;
  // Without an answer to its 'A' a first handshake ends with 20006.
  static constexpr int kHandshakeTimeoutSec = 15;
  static constexpr int kReconnectWindowSec = 15;

  CRtConnRlbTcpClient(RtConnectionType aType, CRtThread* aBindThread);
  ~CRtConnRlbTcpClient() override;

  void SetConnector(Connector* aConnector) { m_connector = aConnector; }
  void SetClientOption(bool) {}
  void CancelHandShake();

  RtResult Disconnect(RtResult aReason) override;
  RtResult SetOption(uint32_t aCommand, void* aArg) override;
  RtResult GetOption(uint32_t aCommand, void* aArg) override;

  void OnException(RtResult aReason) override;
  void OnRecvConnResp() override;
  void OnRecvDisconn() override;
  void OnRecvRtt(uint32_t aValue) override;
  void OnSocketErr() override {}

  void OnDisconnect(RtResult aReason, IRtTransport* aTrptId) override;
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId* aRequestId) override;
  void OnTimer(CRtTimerWrapper* aId) override;

  uint32_t GetReconnectAttempts() const { return m_reconnectAttempts; }
  uint16_t GetChannel() const { return m_channel; }
  uint32_t GetTicket() const { return m_ticket; }

 private:
  int SendConnReq();
  void ScheduleReconnect();
  void Reconnect();
  // Tells the connector's caller of a failed first connection, or the layer above of the end.
  void ReportEnd(RtResult aReason, bool aBeforeEstablished);
  void ReleaseConnector();

  CRtAutoPtr<Connector> m_connector;
  CRtTimerWrapper m_reconnectTimer;
  uint16_t m_lastLoggedRtt = 0;
  uint32_t m_reconnectAttempts = 0;
};
