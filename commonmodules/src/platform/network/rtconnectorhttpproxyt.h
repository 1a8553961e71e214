// A tunnel through an HTTP proxy with the CONNECT method. The HTTP client channel does the talking
// (request, answer, 407 logins); this connector starts it, makes it send once the proxy is
// reached, and judges the final status: 200 hands the channel's transport, now a byte stream to the
// destination, to the Upper (the proxy connector); anything else is a failure.
//
// Threading: everything on the network thread of Connect; no locks.
#pragma once

#include <string>

#include "rtconnectortcp.h"
#include "rthttpchannel.h"
#include "rthttpproxy.h"
#include "rthttpurl.h"
#include "rtinetaddr.h"
#include "rtlog.h"
#include "rtmessageblock.h"
#include "rtutiltemplates.h"

template <class Upper, class ATransport, class ASocket>
class CRtConnectorHttpProxyT : public IRtConnectorInternal, public IRtChannelSink {
 public:
  explicit CRtConnectorHttpProxyT(Upper& aUpper) : m_Upper(aUpper) {}
  ~CRtConnectorHttpProxyT() override { CancelConnect(); }

  void SetProxyInfo(CRtHttpProxyInfo* aProxyInfo) {
    if (!aProxyInfo) {
      RT_ASSERT_LOG_("aProxyInfo");
      return;
    }
    if (m_pProxyInfo.Get() != aProxyInfo) m_pProxyInfo = aProxyInfo;
    if (m_pProxyInfo->GetProxyType() != CRtHttpProxyInfo::HTTP_PROXY &&
        m_pProxyInfo->GetProxyType() != CRtHttpProxyInfo::HTTPS_PROXY)
      RT_ASSERT_LOG_(
          "m_pProxyInfo->GetProxyType() == CRtHttpProxyInfo::HTTP_PROXY || m_pProxyInfo->GetProxyType() == "
          "CRtHttpProxyInfo::HTTPS_PROXY");
  }

  // The destination as the URL names it: "https://h" for port 443, else "http://h:port". An IPv6
  // literal goes in brackets so that the URL stays one (the channel writes it back the same way).
  static std::string TunnelUrl(const CRtInetAddr& aAddr) {
    std::string host = aAddr.GetIpDisplayName();
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    if (aAddr.GetPort() == 443) return "https://" + host;
    return "http://" + host + ":" + std::to_string(aAddr.GetPort());
  }

  int Connect(const CRtInetAddr& aAddr, CRtInetAddr* = nullptr) override {
    if (!m_pProxyInfo) {
      RT_ASSERT_LOG_("m_pProxyInfo");
      return -1;
    }
    if (m_HttpChannel) RT_ASSERT_LOG_("!m_HttpChannel");
    m_strEarlyData.clear();
    std::string text = TunnelUrl(aAddr);
    CRtHttpUrl* url = nullptr;
    if (CRtChannelManager::Instance()->CreateUrl(url, text) != RT_OK || !url) {
      RT_ERROR_TRACE("CRtConnectorHttpProxyT::Connect, unknown URL=" << text << " this="
                                                                     << static_cast<const void*>(this));
      return -1;
    }
    CRtChannelHttpClient* channel = new (std::nothrow) CRtChannelHttpClient(url, m_pProxyInfo.Get());
    url->ReleaseReference();
    if (m_HttpChannel) m_HttpChannel->Disconnect(RT_OK);
    m_HttpChannel = channel;
    if (!m_HttpChannel) {
      RT_ASSERT_LOG_("m_HttpChannel");
      return -1;
    }
    if (m_HttpChannel->SetRequestMethod("Connect") != RT_OK) RT_ASSERT_LOG_("RT_SUCCEEDED(rv)");
    return m_HttpChannel->AsyncOpen(this) == RT_OK ? 0 : -1;
  }

  int CancelConnect() override {
    if (m_HttpChannel) {
      m_HttpChannel->Disconnect(RT_OK);
      m_HttpChannel = nullptr;
    }
    m_pProxyInfo = nullptr;
    return 0;
  }

  // Bytes the destination sent that came in with the proxy's 200: the proxy connector hands them
  // to the transport it makes, ahead of what the socket brings.
  std::string TakeEarlyData() {
    std::string out;
    out.swap(m_strEarlyData);
    return out;
  }

  void OnConnect(RtResult aReason, IRtChannel* aChannelId) override {
    RT_INFO_TRACE("CRtConnectorHttpProxyT::OnConnect, rv=" << aReason << " channel=" << aChannelId
                                                         << " this=" << static_cast<const void*>(this));
    if (static_cast<IRtChannel*>(m_HttpChannel.Get()) != aChannelId)
      RT_ASSERT_LOG_("m_HttpChannel.Get() == aChannelId");
    if (aReason == RT_OK) {
      if (!m_HttpChannel) {
        aReason = RT_ERROR_NOT_INITIALIZED;
      } else {
        CRtMessageBlock empty(0u);
        aReason = m_HttpChannel->SendData(empty);
        if (aReason == RT_OK) return;
        RT_ASSERT_LOG_("RT_SUCCEEDED(aReason)");
      }
    }
    OnDisconnect(aReason, aChannelId);
  }

  void OnReceive(CRtMessageBlock& aData, IRtTransport* aTrptId) override {
    if (static_cast<IRtTransport*>(m_HttpChannel.Get()) != aTrptId) RT_ASSERT_LOG_("m_HttpChannel.Get() == aTrptId");
    if (!m_HttpChannel) return;
    int lState = 0;
    if (m_HttpChannel->GetResponseStatus(lState) != RT_OK) RT_ASSERT_LOG_("RT_SUCCEEDED(rv)");
    RT_INFO_TRACE("CRtConnectorHttpProxyT::OnReceive, len=" << aData.GetChainedLength() << " lState=" << lState
                                                            << " this=" << static_cast<const void*>(this));
    if (lState == 200) {
      IRtTransport* pTrans = nullptr;
      m_HttpChannel->TransferTransport(pTrans);
      m_strEarlyData = m_HttpChannel->TakeTunnelData();
      CRtAutoPtr<CRtChannelHttpClient> keep(m_HttpChannel.Get());
      m_HttpChannel = nullptr;
      keep->Disconnect(RT_OK);
      if (!pTrans) RT_ASSERT_LOG_("pTrans");
      m_Upper.OnConnectIndication(RT_OK, pTrans, this);
      if (pTrans) pTrans->ReleaseReference();
      return;
    }
    RT_WARNING_TRACE("CRtConnectorHttpProxyT::OnReceive, content: \n"
                     << aData.FlattenChainedToString() << " this=" << static_cast<const void*>(this));
    OnDisconnect((lState >= 500 && lState <= 599) ? RT_ERROR_NETWORK_PROXY_SERVER_ERROR : RT_ERROR_FAILURE, aTrptId);
  }

  void OnSend(IRtTransport*) override { RT_ASSERT_LOG_("!\"CRtConnectorHttpProxyT::OnSend, it shouldn't be called!\""); }

  void OnDisconnect(RtResult aReason, IRtTransport* aTrptId) override {
    RT_WARNING_TRACE("CRtConnectorHttpProxyT::OnDisconnect, rv=" << aReason << " trpt=" << aTrptId
                                                               << " this=" << static_cast<const void*>(this));
    // The channel may be what called: it stays alive until this returns.
    CRtAutoPtr<CRtChannelHttpClient> keep(m_HttpChannel.Get());
    CancelConnect();
    m_Upper.OnConnectIndication(aReason ? aReason : RT_ERROR_NETWORK_SOCKET_ERROR, nullptr, this);
  }

 private:
  Upper& m_Upper;
  CRtAutoPtr<CRtChannelHttpClient> m_HttpChannel;
  CRtAutoPtr<CRtHttpProxyInfo> m_pProxyInfo;
  std::string m_strEarlyData;
};
