// The accepting side of the reliable TCP connection: checks the client's 'A', hands out a channel
// and a ticket, and gives a reconnecting client's new socket to the server object of its broken
// connection, so that the layer above keeps one connection across the break.
//
// Threading: each server runs on its bind thread; a hand-over to a server of another network
// thread runs there as a posted event. The acceptor's server list is shared under its mutex.
#pragma once

#include "rtconnbase.h"
#include "rtconnrlbtcp.h"

class CRtConnRlbTcpServer : public CRtConnRlbTcp {
 public:
  using Acceptor = CConnAcceptorT<CRtConnRlbTcpServer>;
  // A connection that sends no 'A' within this is closed.
  static constexpr int kHandshakeTimeoutSec = 15;
  static constexpr int kReconnectWaitSec = 15;

  CRtConnRlbTcpServer(RtConnectionType aType, CRtThread* aBindThread);
  ~CRtConnRlbTcpServer() override;

  void SetAcceptor(Acceptor* aAcceptor) { m_connAcceptor = aAcceptor; }
  IRtTransport* GetLowerTransport() { return m_lowerTransport.Get(); }

  RtResult Disconnect(RtResult aReason) override;
  RtResult SetOption(uint32_t aCommand, void* aArg) override;
  RtResult GetOption(uint32_t aCommand, void* aArg) override;

  void OnException(RtResult aReason) override;
  void OnRecvConnReq() override;
  void OnRecvDisconn() override;
  void OnRecvRtt(uint32_t aValue) override;
  void OnSocketErr() override;

  void OnReceive(CRtMessageBlock& aData, IRtTransport* aTrptId) override;
  void OnDisconnect(RtResult aReason, IRtTransport* aTrptId) override;
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId* aRequestId) override;
  void OnTimer(CRtTimerWrapper* aId) override;

  uint16_t GetChannel() const { return m_channel; }
  uint32_t GetTicket() const { return m_ticket; }

  // Gives aOld the transport of aNew, on aOld's thread.
  static void Retrieve(CRtConnRlbTcpServer* aNew, CRtConnRlbTcpServer* aOld);

 private:
  friend class CRtEventRlbTcpServerRetrieve;
  int SendConnResp(RtResult aResult);
  void Reject(RtResult aReason);
  void RemoveChannel();
  void End();
  static uint32_t NewTicket();
  // Nobody else holds an accepted server until the layer above takes it: it holds itself until
  // it is closed.
  void DropSelfIfClosed() {
    if (m_status == CS_UNCONNECTED) m_self = nullptr;
  }

  CRtAutoPtr<CRtConnRlbTcpServer> m_self;

  CConnAcceptorHoldT<CRtConnRlbTcpServer> m_connAcceptor;
  CRtTimerWrapper m_socketErrTimer;
};

class CRtEventRlbTcpServerRetrieve : public IRtEvent {
 public:
  CRtEventRlbTcpServerRetrieve(CRtConnRlbTcpServer* aNew, CRtConnRlbTcpServer* aOld) : m_new(aNew), m_old(aOld) {}
  RtResult OnEventFire() override;

 private:
  CRtAutoPtr<CRtConnRlbTcpServer> m_new;
  CRtAutoPtr<CRtConnRlbTcpServer> m_old;
};
