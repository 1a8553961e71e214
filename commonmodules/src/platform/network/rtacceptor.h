// The server side of the connection layer: a TCP acceptor with a listening socket on a network
// thread's reactor, and a UDP acceptor registered with the shared UDP endpoint manager.
//
// Threading: used on one network thread (the acceptor thread proxy moves every call there); the
// reactor calls OnInput on that thread. The reference count is atomic; nothing else is locked.
#pragma once

#include "rtconnectionmanager.h"
#include "rtinetaddr.h"
#include "rtsocket.h"
#include "rttransporttcp.h"

class CRtThread;
class CRtUdpEndpointManager;

class CRtAcceptorTcp : public CRtAcceptorBase, public IRtEventHandler {
 public:
  CRtAcceptorTcp() = default;
  ~CRtAcceptorTcp() override;
  // 0, 10003 (listening), 10008 (no sink), 20001 (socket, bind or listen failed) or the reactor's error.
  RtResult StartListen(IRtAcceptorConnectorSink* aSink, const CRtInetAddr& aAddrListen) override;
  RtResult StopListen(RtResult aReason) override;

  RT_HANDLE GetHandle() const override { return m_Socket.GetHandle(); }
  int OnInput(RT_HANDLE aFd) override;
  int OnClose(RT_HANDLE aFd, MASK aMask) override;

  // The bound address (port 0 asked: the port the system gave).
  CRtInetAddr GetListenAddr() const;

 private:
  CRtThread* m_networkThread = nullptr;
  CRtSocketStream m_Socket;
};

class CRtAcceptorUdp : public CRtAcceptorBase {
 public:
  explicit CRtAcceptorUdp(RtConnectionType aType) : m_type(aType) {}
  ~CRtAcceptorUdp() override;
  // 0, 10003 (listening) or the endpoint manager's error.
  RtResult StartListen(IRtAcceptorConnectorSink* aSink, const CRtInetAddr& aAddrListen) override;
  RtResult StopListen(RtResult aReason) override;
  RtResult GetType(int& aType) override {
    aType = int(m_type);
    return RT_OK;
  }
  void SetRudp(bool aRudp) { m_bRudp = aRudp; }
  CRtUdpEndpointManager* GetEndpointManager() const { return m_pManager; }

 private:
  RtConnectionType m_type;
  CRtUdpEndpointManager* m_pManager = nullptr;
  CRtInetAddr m_addrListen;
  bool m_bRudp = false;
};
