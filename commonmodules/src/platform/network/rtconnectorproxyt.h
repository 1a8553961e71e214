// The connector through the proxy that the browser settings name for a destination. This first
// slice has no proxy manager behind it yet: it answers as the full connector does when the manager
// finds no proxy (the Linux default), so every attempt fails at once.
//
// Threading: as the TCP connector, on the network thread of Connect.
#pragma once

#include "rtconnectortcp.h"
#include "rtinetaddr.h"
#include "rtlog.h"

template <class Upper, class ATransport, class ASocket>
class CRtConnectorProxyT : public IRtConnectorInternal, public IRtObserver {
 public:
  explicit CRtConnectorProxyT(Upper& aUpper) : m_Upper(aUpper) {}

  int Connect(const CRtInetAddr& aAddr, CRtInetAddr* = nullptr) override {
    m_addrPeer = aAddr;
    RT_WARNING_TRACE("CRtConnectorProxyT::Connect, GetProxyInfo() none. addr="
                     << (aAddr.GetHostName().empty() ? aAddr.GetIpDisplayName() : aAddr.GetHostName())
                     << " port=" << aAddr.GetPort() << " this=" << static_cast<const void*>(this));
    return -1;
  }
  int CancelConnect() override { return 0; }
  void OnObserve(const char*, void*) override {}
  // What the tunnelling connectors will call.
  int OnConnectIndication(int aReason, ATransport* aTrpt, IRtConnectorInternal*) {
    m_Upper.OnConnectIndication(aReason, aTrpt, this);
    return 0;
  }

 private:
  Upper& m_Upper;
  CRtInetAddr m_addrPeer;
};
