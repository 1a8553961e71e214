// The connector through the proxy that the browser settings name for a destination: asks the proxy
// manager, waits for it while it still fetches a configuration file, tunnels through the proxy the
// record names, then moves the tunnel's socket into a transport of its own chain whose peer is the
// destination. DIRECT is a failure here: the TLS connector runs a direct leg beside this one.
//
// Threading: Connect, CancelConnect and the tunnel's indications on the network thread of
// Connect; the manager's notification is posted to that thread and handled there.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "rtconnectorhttpproxyt.h"
#include "rtconnectorproxyprotocolt.h"
#include "rtconnectorsocksproxyt.h"
#include "rtconnectortcp.h"
#include "rthttpproxy.h"
#include "rtinetaddr.h"
#include "rtlog.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rttransportbase.h"
#include "rttransporttcp.h"

template <class Upper, class ATransport, class ASocket>
class CRtConnectorProxyT : public IRtConnectorInternal, public IRtObserver {
 public:
  using Self = CRtConnectorProxyT<Upper, ATransport, ASocket>;
  // Bounds the lookups of one Connect when tunnels keep failing at once.
  static const int kMaxImmediateTries = 16;

  explicit CRtConnectorProxyT(Upper& aUpper)
      : m_Upper(aUpper),
        m_HttpProxyConnector(*this),
        m_SocksProxyConnector(*this),
        m_ProxyProtocolConnector(*this),
        m_pAlive(std::make_shared<char>(0)) {}
  ~CRtConnectorProxyT() override {
    CancelConnect();  // first: no notice of the manager runs once it returns
    m_pAlive.reset();
  }

  int Connect(const CRtInetAddr& aAddr, CRtInetAddr* aLocalAddr = nullptr) override {
    m_addrPeer = aAddr;
    m_pThread = CRtThreadManager::Instance()->GetCurrentThread();
    // The name when the destination has one: proxy rules are written for names.
    const std::string host = HostText();
    const uint16_t port = m_addrPeer.GetPort();
    CRtHttpProxyManager* mgr = CRtHttpProxyManager::Instance();
    for (int tries = 0; tries < kMaxImmediateTries; ++tries) {
      m_pProxyInfo = nullptr;
      CRtHttpProxyInfo* info = nullptr;
      int rv = mgr->GetProxyInfo(host, port, info);
      m_pProxyInfo = info;
      if (info) info->ReleaseReference();
      if (rv == 2) {
        mgr->AddObserver(this);
        return 0;
      }
      if (rv != 0) {
        RT_WARNING_TRACE("CRtConnectorProxyT::Connect, GetProxyInfo() none. addr="
                         << host << " port=" << port << " this=" << static_cast<const void*>(this));
        return -1;
      }
      if (!m_pProxyInfo) {
        RT_WARNING_TRACE("CRtConnectorProxyT::Connect, as a proxy connector, we don't support \"DIRECT\"! this="
                         << static_cast<const void*>(this));
        return -1;
      }
      IRtConnectorInternal* chosen = Choose(m_pProxyInfo.Get());
      if (chosen && chosen->Connect(m_addrPeer, aLocalAddr) == 0) return 0;
      if (chosen) chosen->CancelConnect();
      // The same record would come back: move the manager on, and stop when nothing is left.
      if (mgr->RefreshProxyInfo(host, port) != RT_ERROR_FOUND) break;
    }
    m_pProxyInfo = nullptr;
    return -1;
  }

  int CancelConnect() override {
    // The removal waits for a notice under way on the manager's thread, which reads the attempt
    // and the liveness token: both change only after it.
    CRtHttpProxyManager::Instance()->RemoveObserver(this);
    ++m_nAttempt;
    m_pProxyInfo = nullptr;
    m_HttpProxyConnector.CancelConnect();
    m_SocksProxyConnector.CancelConnect();
    m_ProxyProtocolConnector.CancelConnect();
    return 0;
  }

  // From the manager's downloading thread: continued on the thread of Connect.
  void OnObserve(const char* aTopic, void*) override {
    if (!aTopic || strcmp(aTopic, "HttpProxyManager") != 0) RT_ASSERT_LOG_("!strcmp(aTopic, \"HttpProxyManager\")");
    std::weak_ptr<char> alive = m_pAlive;
    const unsigned attempt = m_nAttempt;
    auto resume = [this, alive, attempt]() {
      if (alive.expired() || attempt != m_nAttempt) return;
      if (Connect(m_addrPeer, nullptr) == -1) {
        CancelConnect();
        m_Upper.OnConnectIndication(RT_ERROR_NETWORK_PROXY_NOTIFY_FAILED, nullptr, this);
      }
    };
    if (m_pThread) {
      m_pThread->RunOrPostNetworkEvent(resume);
    } else {
      resume();
    }
  }

  // From a tunnelling connector: its transport is connected to the destination through the proxy.
  int OnConnectIndication(int aReason, IRtTransport* aTrpt, IRtConnectorInternal* aId) {
    CRtAutoPtr<IRtTransport> hold(aTrpt);
    if (aReason == 0 && aTrpt) {
      int32_t alive = 0;
      aTrpt->GetOption(RT_OPT_TRANSPORT_SOCK_ALIVE, &alive);
      if (!alive) {
        RT_ERROR_TRACE("CRtConnectorProxyT::OnConnectIndication, transport isn't alive! err="
                       << errno << " this=" << static_cast<const void*>(this));
        CancelConnect();
        m_Upper.OnConnectIndication(RT_ERROR_NETWORK_SOCKET_ERROR, nullptr, this);
        return 0;
      }
      RT_HANDLE hdNew = RT_INVALID_HANDLE;
      aTrpt->GetOption(RT_OPT_TRANSPORT_FD, &hdNew);
      if (hdNew == RT_INVALID_HANDLE) RT_ASSERT_LOG_("hdNew != RT_INVALID_HANDLE");
      RT_HANDLE none = RT_INVALID_HANDLE;
      if (aTrpt->SetOption(RT_OPT_TRANSPORT_FD, &none) != RT_OK) RT_ASSERT_LOG_("RT_SUCCEEDED(rv)");
      std::string early = aId == static_cast<IRtConnectorInternal*>(&m_SocksProxyConnector)
                              ? m_SocksProxyConnector.TakeEarlyData()
                              : m_HttpProxyConnector.TakeEarlyData();
      ATransport* trpt = new (std::nothrow) ATransport(CRtThreadManager::Instance()->GetCurrentThread());
      if (!trpt) {
        if (hdNew != RT_INVALID_HANDLE) ::close(static_cast<int>(hdNew));
        CancelConnect();
        m_Upper.OnConnectIndication(RT_ERROR_OUT_OF_MEMORY, nullptr, this);
        return 0;
      }
      trpt->AddReference();
      trpt->GetPeer().SetHandle(hdNew);
      trpt->SetOption(RT_OPT_TRANSPORT_PEER_ADDR, &m_addrPeer);
      // Only a plain stream can take the destination's first bytes; a TLS server never speaks first.
      if (!early.empty()) {
        if constexpr (std::is_same<ATransport, CRtTransportTcp>::value) {
          trpt->SetEarlyData(std::move(early));
        } else {
          RT_WARNING_TRACE("CRtConnectorProxyT::OnConnectIndication, " << early.size()
                           << " bytes came before the TLS handshake. this=" << static_cast<const void*>(this));
        }
      }
      // The Upper takes the reference.
      m_Upper.OnConnectIndication(RT_OK, trpt, this);
      return 0;
    }
    if (aReason == 0) aReason = RT_ERROR_NETWORK_SOCKET_ERROR;
    CancelConnect();
    if (aReason != RT_ERROR_NETWORK_PROXY_SERVER_ERROR)
      CRtHttpProxyManager::Instance()->RefreshProxyInfo(HostText(), m_addrPeer.GetPort());
    m_Upper.OnConnectIndication(aReason, nullptr, this);
    return 0;
  }

 private:
  std::string HostText() const {
    return m_addrPeer.GetHostName().empty() ? m_addrPeer.GetIpDisplayName() : m_addrPeer.GetHostName();
  }
  IRtConnectorInternal* Choose(CRtHttpProxyInfo* aInfo) {
    switch (aInfo->GetProxyType()) {
      case CRtHttpProxyInfo::HTTP_PROXY:
      case CRtHttpProxyInfo::HTTPS_PROXY:
        m_HttpProxyConnector.SetProxyInfo(aInfo);
        return &m_HttpProxyConnector;
      case CRtHttpProxyInfo::SOCK4_PROXY:
      case CRtHttpProxyInfo::SOCK5_PROXY:
        m_SocksProxyConnector.SetProxyInfo(aInfo);
        return &m_SocksProxyConnector;
      case CRtHttpProxyInfo::PROXY_PROTOCOL_v2:
        m_ProxyProtocolConnector.SetProxyInfo(aInfo);
        return &m_ProxyProtocolConnector;
      default:
        RT_WARNING_TRACE("CRtConnectorProxyT::Connect, no tunnel for proxy type " << aInfo->GetProxyType()
                         << " this=" << static_cast<const void*>(this));
        return nullptr;
    }
  }

  Upper& m_Upper;
  CRtConnectorHttpProxyT<Self, CRtTransportTcp, ASocket> m_HttpProxyConnector;
  CRtConnectorSocksProxyT<Self, CRtTransportTcp, ASocket> m_SocksProxyConnector;
  CRtConnectorProxyProtocolT<Self, CRtTransportTcp, ASocket> m_ProxyProtocolConnector;
  CRtAutoPtr<CRtHttpProxyInfo> m_pProxyInfo;
  CRtInetAddr m_addrPeer;
  CRtThread* m_pThread = nullptr;
  // Posted notifications check these: the object still exists, and no CancelConnect came since.
  std::shared_ptr<char> m_pAlive;
  unsigned m_nAttempt = 0;
};
