#include "rthttpchannel.h"

#include <strings.h>

#include <cstring>

#include "rthttpauthinfo.h"
#include "rthttpproxy.h"
#include "rtinetaddr.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rtlog.h"
#include "rttimevalue.h"

namespace {
// The URL's text for log lines: without its query and fragment, where a signed link carries its
// signature.
std::string UrlTextForLog(CRtHttpUrl* aUrl) {
  if (!aUrl) return std::string();
  const std::string text = aUrl->GetUrlText();
  return text.substr(0, text.find_first_of("?#"));
}
}  // namespace

// ---- CRtChannelHttpBase ----

CRtChannelHttpBase::CRtChannelHttpBase(IRtTransport* aTransportId) : m_pTransportId(aTransportId) {
  if (!m_pTransportId) RT_ASSERT_LOG_("m_pTransportId");
}

CRtChannelHttpBase::~CRtChannelHttpBase() {
  if (m_pMbSendBuf) m_pMbSendBuf->DestroyChained();
  m_pMbSendBuf = nullptr;
}

void CRtChannelHttpBase::OnReceive(CRtMessageBlock& aData, IRtTransport* aTrptId) {
  if (m_pTransport.Get() != aTrptId) RT_ASSERT_LOG_("m_pTransport.Get() == aTrptId");
  int rv = ParserHttpProtocol_t(aData);
  if (rv == RT_OK) {
    if (m_pSink && aData.GetChainedLength()) m_pSink->OnReceive(aData, m_pTransportId);
    return;
  }
  if (rv == RT_ERROR_PARTIAL_DATA) return;
  IRtTransportSink* pSinkTmp = m_pSink;
  Disconnect_i(rv);
  if (pSinkTmp) {
    pSinkTmp->OnDisconnect(rv, m_pTransportId);
  } else {
    RT_ASSERT_LOG_("pSinkTmp");
  }
}

void CRtChannelHttpBase::OnSend(IRtTransport* aTrptId) {
  if (m_pTransport.Get() != aTrptId) RT_ASSERT_LOG_("m_pTransport.Get() == aTrptId");
  if (!m_pMbSendBuf) {
    RT_ASSERT_LOG_("m_pMbSendBuf");
    return;
  }
  if (!m_pTransport) return;
  RtResult rv = m_pTransport->SendData(*m_pMbSendBuf, 1, false, 2, true, 0);
  if (rv != RT_OK) {
    m_pMbSendBuf = m_pMbSendBuf->ReclaimGarbage();
  } else {
    m_pMbSendBuf->DestroyChained();
    m_pMbSendBuf = nullptr;
  }
  if (!m_pSink) RT_ASSERT_LOG_("m_pSink");
  if (m_bNeedOnSend && (!m_pMbSendBuf || m_pMbSendBuf->GetChainedLength() < m_dwMaxSendBufLen) && m_pSink) {
    m_bNeedOnSend = false;
    m_pSink->OnSend(m_pTransportId);
  }
}

void CRtChannelHttpBase::OnDisconnect(RtResult aReason, IRtTransport* aTrptId) {
  RT_WARNING_TRACE_THIS("CRtChannelHttpBase::OnDisconnect, rv=" << aReason << " trpt=" << aTrptId
                                                                 << " sink=" << m_pSink);
  if (m_pTransport.Get() != aTrptId) RT_ASSERT_LOG_("m_pTransport.Get() == aTrptId");
  IRtTransportSink* pSinkTmp = m_pSink;
  Disconnect_i(aReason);
  if (pSinkTmp) {
    pSinkTmp->OnDisconnect(aReason, m_pTransportId);
  } else {
    RT_ASSERT_LOG_("pSinkTmp");
  }
}

int CRtChannelHttpBase::Disconnect_i(int aReason) {
  int rv = RT_OK;
  if (m_pTransport) {
    rv = m_pTransport->Disconnect(aReason);
    m_pTransport = nullptr;
  }
  if (m_pMbSendBuf) {
    m_pMbSendBuf->DestroyChained();
    m_pMbSendBuf = nullptr;
  }
  m_bNeedOnSend = false;
  m_pSink = nullptr;
  return rv;
}

int CRtChannelHttpBase::SendMessage_i(const std::string& aHeadText, CRtMessageBlock& aData, bool aDestroy,
                                      const char* aWho) {
  if (m_bSendHead) {
    std::string text = aHeadText + "\r\n";
    CRtMessageBlock text_mb(static_cast<uint32_t>(text.size()), text.data(), CRtMessageBlock::DONT_DELETE,
                            static_cast<uint32_t>(text.size()));
    // Head and body leave in one chain: a copy of the head, then the body's blocks shared.
    CRtMessageBlock* head = text_mb.DuplicateChained();
    if (!head) return RT_ERROR_OUT_OF_MEMORY;
    if (aData.GetChainedLength()) {
      CRtMessageBlock* body = aData.DuplicateChained();
      if (!body) {
        head->DestroyChained();
        return RT_ERROR_OUT_OF_MEMORY;
      }
      head->Append(body);
    }
    int rv = SendData_i(*head);
    head->DestroyChained();
    if (rv != RT_OK) {
      RT_ERROR_TRACE_THIS(aWho << "::SendPrivateData, it's impossible that sending first packet failed!");
      return rv;
    }
    if (m_bHeadOnce) m_bSendHead = false;
  } else {
    if (!aData.GetChainedLength()) {
      RT_ASSERT_LOG_("false");
      return RT_ERROR_INVALID_ARG;
    }
    int rv = SendData_i(aData);
    if (rv != RT_OK) return rv;
  }
  if (aDestroy) aData.DestroyChained();
  return RT_OK;
}

int CRtChannelHttpBase::SendData_i(CRtMessageBlock& aData) {
  if (!m_pTransport) {
    RT_ASSERT_LOG_("m_pTransport");
    return RT_ERROR_NOT_INITIALIZED;
  }
  if (m_bNeedOnSend) return RT_ERROR_PARTIAL_DATA;
  if (m_pMbSendBuf && m_pMbSendBuf->GetChainedLength() >= m_dwMaxSendBufLen) {
    m_bNeedOnSend = true;
    return RT_ERROR_PARTIAL_DATA;
  }
  if (m_pMbSendBuf) {
    CRtMessageBlock* dup = aData.DuplicateChained();
    if (!dup) return RT_ERROR_OUT_OF_MEMORY;
    m_pMbSendBuf->Append(dup);
    return RT_OK;
  }
  RtResult rv = m_pTransport->SendData(aData, 1, false, 2, true, 0);
  if (rv == RT_OK) return RT_OK;
  // Only a full transport queues the rest; any other failure is the caller's to know.
  if (rv != RT_ERROR_PARTIAL_DATA) return rv;
  m_pMbSendBuf = aData.DuplicateChained();
  return RT_OK;
}

int CRtChannelHttpBase::SetContentLength_i(CRtHttpHeaderArray& aHead, CRtMessageBlock* aData) {
  if (m_bNoContentLength) return RT_OK;
  uint32_t n = aData ? aData->GetChainedLength() : 0;
  std::string value = n ? std::to_string(n) : std::string();
  return aHead.SetHeader(CRtHttpAtomList::Content_Length, value) ? RT_OK : RT_ERROR_FAILURE;
}

RtResult CRtChannelHttpBase::SetOption_i(uint32_t aCommand, void* aArg) {
  switch (aCommand) {
    case RT_OPT_CHANNEL_SEND_BUF_LEN:
      if (!aArg) return RT_ERROR_INVALID_ARG;
      m_dwMaxSendBufLen = *static_cast<uint32_t*>(aArg);
      return RT_OK;
    case RT_OPT_CHANNEL_NO_CONTENT_LENGTH:
      if (!aArg) return RT_ERROR_INVALID_ARG;
      m_bNoContentLength = *static_cast<bool*>(aArg);
      return RT_OK;
    case RT_OPT_CHANNEL_HEAD_ONCE:
      if (!aArg) return RT_ERROR_INVALID_ARG;
      m_bHeadOnce = *static_cast<bool*>(aArg);
      m_bSendHead = true;
      return RT_OK;
    default:
      if (!m_pTransport) return RT_ERROR_NULL_POINTER;
      return m_pTransport->SetOption(aCommand, aArg);
  }
}

RtResult CRtChannelHttpBase::GetOption_i(uint32_t aCommand, void* aArg) {
  switch (aCommand) {
    case RT_OPT_TRANSPORT_KIND:
      if (!aArg) return RT_ERROR_INVALID_ARG;
      *static_cast<uint32_t*>(aArg) = RT_TRANSPORT_KIND_HTTP;
      return RT_OK;
    case RT_OPT_CHANNEL_SEND_BUF_LEN:
      if (!aArg) return RT_ERROR_INVALID_ARG;
      *static_cast<uint32_t*>(aArg) = m_dwMaxSendBufLen;
      return RT_OK;
    case RT_OPT_CHANNEL_NO_CONTENT_LENGTH:
      if (!aArg) return RT_ERROR_INVALID_ARG;
      *static_cast<bool*>(aArg) = m_bNoContentLength;
      return RT_OK;
    case RT_OPT_CHANNEL_HEAD_ONCE:
      if (!aArg) return RT_ERROR_INVALID_ARG;
      *static_cast<bool*>(aArg) = m_bHeadOnce;
      return RT_OK;
    default:
      if (!m_pTransport) return RT_ERROR_NULL_POINTER;
      return m_pTransport->GetOption(aCommand, aArg);
  }
}

// ---- CRtChannelHttpClient ----

const char* const CRtChannelHttpClient::kUserAgent = "orvo httpclient";

CRtChannelHttpClient::CRtChannelHttpClient(CRtHttpUrl* aURL, uint32_t aFlag)
    : CRtChannelHttpBase(this), m_pUrl(aURL), m_ParserResponse(m_ResponseHeader, this), m_dwFlag(aFlag) {
  Init();
  RT_DEBUG_TRACE_THIS("CRtChannelHttpClient::CRtChannelHttpClient, aURL=" << UrlTextForLog(aURL) << " aFlag=" << aFlag);
}

CRtChannelHttpClient::CRtChannelHttpClient(CRtHttpUrl* aURL, CRtHttpProxyInfo* aPi)
    : CRtChannelHttpBase(this), m_pProxyInfo(aPi), m_pUrl(aURL), m_ParserResponse(m_ResponseHeader, this) {
  if (aPi && !aPi->GetUserName().empty()) m_bTryWithoutUserName = false;
  Init();
  RT_DEBUG_TRACE_THIS("CRtChannelHttpClient::CRtChannelHttpClient, aURL=" << UrlTextForLog(aURL) << " aPi=" << aPi);
}

void CRtChannelHttpClient::Init() {
  m_ParserResponse.Reset();
  if (!m_pUrl) {
    RT_ASSERT_LOG_("m_pUrl");
    return;
  }
  m_RequestHeader.m_nVersion = 11;
  SetRequestMethod_i(CRtHttpAtomList::Get);
  m_RequestHeader.SetHeader(CRtHttpAtomList::Host, m_pUrl->GetHostAndPort(false));
  m_RequestHeader.SetHeader(CRtHttpAtomList::Accept, "*/*");
  m_RequestHeader.SetHeader(CRtHttpAtomList::User_Agent, kUserAgent);
}

CRtChannelHttpClient::~CRtChannelHttpClient() {
  Disconnect(RT_OK);
  RT_DEBUG_TRACE_THIS("~CRtChannelHttpClient");
}

uint32_t CRtChannelHttpClient::AddReference() {
  return CRtReferenceControlTimerDeleteT<CRtMutexNullSingleThread>::AddReference();
}

uint32_t CRtChannelHttpClient::ReleaseReference() {
  return CRtReferenceControlTimerDeleteT<CRtMutexNullSingleThread>::ReleaseReference();
}

void CRtChannelHttpClient::OnReferenceDestory() {
  if (!m_bReleased.exchange(true)) {
    LeaveCredentialSource_i();
    StopNotices_i();
  }
  CRtReferenceControlTimerDeleteT<CRtMutexNullSingleThread>::OnReferenceDestory();
}

RtResult CRtChannelHttpClient::OpenWithSink(IRtTransportSink*) {
  RT_ASSERT_LOG_("!\"CRtChannelHttpClient::OpenWithSink\"");
  return RT_ERROR_UNEXPECTED;
}

int CRtChannelHttpClient::SetRequestMethod_i(const char* aMethodAtom) {
  std::string path;
  if (aMethodAtom == CRtHttpAtomList::Connect) {
    path = m_pUrl->GetHostAndPort(true);
  } else if (IsProxied_i()) {
    path = m_pUrl->GetUrlText();
  } else {
    path = m_pUrl->GetPath();
  }
  size_t hash = path.find('#');
  if (hash != std::string::npos) path.erase(hash);
  m_RequestHeader.m_strPath = path;
  return m_RequestHeader.SetMethod(aMethodAtom) ? RT_OK : RT_ERROR_FAILURE;
}

RtResult CRtChannelHttpClient::AsyncOpen(IRtChannelSink* aSink) {
  if (m_bIsAuthing) RT_ASSERT_LOG_("!m_bIsAuthing");
  if (!aSink) {
    RT_ASSERT_LOG_("aSink");
    return RT_ERROR_INVALID_ARG;
  }
  if (!m_pUrl) return RT_ERROR_NOT_INITIALIZED;
  if (aSink != m_pSink) {
    if (m_pSink) RT_ASSERT_LOG_("!m_pSink");
    m_pSink = aSink;
    m_pChannelSink = aSink;
    // A proxy that took Basic before gets it with the first request.
    if (m_pProxyInfo) SetAuthorizationHeader_i(m_pProxyInfo->GetAuthScheme());
  }
  m_pOwnerThread = CRtThreadManager::Instance()->GetCurrentThread();
  std::string host;
  uint16_t port = 0;
  // Each open sets the keep-alive value in place rather than appending another one.
  if (IsProxied_i()) {
    m_RequestHeader.ReplaceHeader(CRtHttpAtomList::Proxy_Connection, "keep-alive");
    m_RequestHeader.SetHeader(CRtHttpAtomList::Connection, "");
    host = m_pProxyInfo->GetHost();
    port = m_pProxyInfo->GetPort();
  } else {
    m_RequestHeader.ReplaceHeader(CRtHttpAtomList::Connection, "keep-alive");
    m_RequestHeader.SetHeader(CRtHttpAtomList::Proxy_Connection, "");
    host = m_pUrl->GetHostName();
    port = m_pUrl->GetPort();
  }
  m_bSendHead = true;
  CRtInetAddr addr(host.c_str(), port);
  return Connect_i(addr);
}

int CRtChannelHttpClient::Connect_i(const CRtInetAddr& aAddr) {
  if (m_pConnector) RT_ASSERT_LOG_("!m_pConnector");
  RtConnectionType type = CRtConnectionManager::CTYPE_TCP;
  if (m_pUrl->GetScheme() == CRtHttpUrl::s_pszSchemeHttps && m_RequestHeader.GetMethod() != CRtHttpAtomList::Connect) {
    type = (m_dwFlag & 2) ? (CRtConnectionManager::CTYPE_SSL_DIRECT | CRtConnectionManager::CTYPE_SSL_WITH_BROWER_PROXY)
                          : CRtConnectionManager::CTYPE_SSL_DIRECT;
  }
  if (m_pConnector) {
    m_pConnector->CancelConnect();
    m_pConnector = nullptr;
  }
  IRtConnector* connector = nullptr;
  RtResult rv = CRtConnectionManager::Instance()->CreateConnClient(type, connector, 0);
  if (rv != RT_OK) return rv;
  m_pConnector = connector;
  connector->ReleaseReference();
  CRtTimeValue timeout(static_cast<int64_t>(60), static_cast<int64_t>(0));
  m_pConnector->AsycConnect(this, aAddr, &timeout, nullptr);
  return RT_OK;
}

void CRtChannelHttpClient::OnConnectIndication(RtResult aReason, IRtTransport* aTrpt,
                                               IRtAcceptorConnectorId* aRequestId) {
  RT_DEBUG_TRACE_THIS("CRtChannelHttpClient::OnConnectIndication, rv=" << aReason << " trpt=" << aTrpt);
  if (m_pConnector.Get() != aRequestId) RT_ASSERT_LOG_("m_pConnector.Get() == aRequestId");
  if (DropAfterRelease_i(aTrpt)) return;
  if (m_pTransport) RT_ASSERT_LOG_("!m_pTransport");
  RtResult rv = aReason;
  if (aReason == RT_OK && aTrpt) {
    rv = aTrpt->OpenWithSink(this);
    if (rv == RT_OK && aTrpt != m_pTransport.Get()) m_pTransport = aTrpt;
  } else if (aReason == RT_OK) {
    rv = RT_ERROR_NULL_POINTER;
  }
  if (!m_pChannelSink) {
    RT_ASSERT_LOG_("m_pChannelSink");
    return;
  }
  // The sink may release the channel here; the deletion waits for the timer.
  m_pChannelSink->OnConnect(rv, this);
}

RtResult CRtChannelHttpClient::SendData(CRtMessageBlock& aData, uint8_t, bool aDestroy, uint32_t, bool, uint64_t) {
  if (!m_pTransport) {
    RT_ASSERT_LOG_("m_pTransport");
    return RT_ERROR_NOT_INITIALIZED;
  }
  if (m_bSendHead) {
    if (!m_bNoContentLength) {
      int rv = SetContentLength_i(m_RequestHeader, &aData);
      if (rv != RT_OK) return rv;
    }
    if (aData.GetChainedLength()) {
      if (m_RequestHeader.GetMethod() != CRtHttpAtomList::Post)
        RT_ASSERT_LOG_("m_RequestHeader.GetMethod() == CRtHttpAtomList::Post");
    }
    // The request in flight: an authorization step sends it again with its own body.
    m_strRequestContent = aData.FlattenChainedToString();
    m_bHeadRequest = m_RequestHeader.GetMethod() == CRtHttpAtomList::Head;
    return SendMessage_i(m_RequestHeader.GetHeadText(), aData, aDestroy, "CRtChannelHttpClient");
  }
  return SendMessage_i(std::string(), aData, aDestroy, "CRtChannelHttpClient");
}

RtResult CRtChannelHttpClient::SetOption(uint32_t aCommand, void* aArg) {
  if (aCommand == RT_OPT_CHANNEL_NO_CONTENT) {
    if (!aArg) return RT_ERROR_INVALID_ARG;
    m_ParserResponse.m_bNoContent = *static_cast<bool*>(aArg);
    return RT_OK;
  }
  if (aCommand == RT_OPT_CHANNEL_MAX_CONTENT_LENGTH) {
    if (!aArg) return RT_ERROR_INVALID_ARG;
    const uint32_t max = *static_cast<uint32_t*>(aArg);
    m_ParserResponse.m_nMaxBody = max == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(max);
    return RT_OK;
  }
  return SetOption_i(aCommand, aArg);
}

RtResult CRtChannelHttpClient::GetOption(uint32_t aCommand, void* aArg) {
  if (aCommand == RT_OPT_TRANSPORT_KIND) {
    if (!aArg) return RT_ERROR_INVALID_ARG;
    *static_cast<uint32_t*>(aArg) =
        m_pUrl && m_pUrl->GetScheme() == CRtHttpUrl::s_pszSchemeHttps ? RT_TRANSPORT_KIND_HTTPS : RT_TRANSPORT_KIND_HTTP;
    return RT_OK;
  }
  if (aCommand == RT_OPT_CHANNEL_NO_CONTENT) {
    if (!aArg) return RT_ERROR_INVALID_ARG;
    *static_cast<bool*>(aArg) = m_ParserResponse.m_bNoContent;
    return RT_OK;
  }
  if (aCommand == RT_OPT_CHANNEL_MAX_CONTENT_LENGTH) {
    if (!aArg) return RT_ERROR_INVALID_ARG;
    *static_cast<uint32_t*>(aArg) =
        m_ParserResponse.m_nMaxBody < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(m_ParserResponse.m_nMaxBody);
    return RT_OK;
  }
  return GetOption_i(aCommand, aArg);
}

RtResult CRtChannelHttpClient::Disconnect(RtResult aReason) {
  m_strRequestContent.clear();
  return Disconnect_i(aReason);
}

int CRtChannelHttpClient::Disconnect_i(int aReason) {
  if (m_pConnector) {
    m_pConnector->CancelConnect();
    m_pConnector = nullptr;
  }
  DropRetiredTransport_i();
  LeaveCredentialSource_i();
  return CRtChannelHttpBase::Disconnect_i(aReason);
}

void CRtChannelHttpClient::LeaveCredentialSource_i() {
  CRtHttpProxyManager* manager = CRtHttpProxyManager::Instance();
  IRtHttpAuthInfoGetter* getter = manager ? manager->GetAuthInfoGetter() : nullptr;
  if (getter) getter->InterruptGetAuthInfoBlocked(this);
}

RtResult CRtChannelHttpClient::GetUrl(CRtHttpUrl*& aUrl) {
  if (!m_pUrl) return RT_ERROR_NOT_INITIALIZED;
  aUrl = m_pUrl.Get();
  aUrl->AddReference();
  return RT_OK;
}

RtResult CRtChannelHttpClient::SetOrAddRequestHeader(const std::string& aName, const std::string& aValue) {
  const char* atom = nullptr;
  CRtHttpAtomList::Instance()->ResolveString(atom, aName, true);
  if (!atom) {
    RT_ASSERT_LOG_("atHead.get()");
    return RT_ERROR_NOT_FOUND;
  }
  return m_RequestHeader.SetHeader(atom, aValue) ? RT_OK : RT_ERROR_FAILURE;
}

RtResult CRtChannelHttpClient::SetRequestMethod(const std::string& aMethod) {
  const char* atom = nullptr;
  if (aMethod.find_first_not_of(' ') != std::string::npos)
    CRtHttpAtomList::Instance()->ResolveString(atom, aMethod, false);
  if (!atom) return RT_ERROR_NOT_FOUND;
  const char* const methods[] = {CRtHttpAtomList::Options, CRtHttpAtomList::Head, CRtHttpAtomList::Post,
                                 CRtHttpAtomList::Put,     CRtHttpAtomList::Get,  CRtHttpAtomList::Index,
                                 CRtHttpAtomList::Delete,  CRtHttpAtomList::Trace,
                                 CRtHttpAtomList::Connect, CRtHttpAtomList::M_Post};
  bool isMethod = false;
  for (const char* m : methods) isMethod = isMethod || m == atom;
  if (!isMethod) return RT_ERROR_NOT_FOUND;
  return SetRequestMethod_i(atom);
}

RtResult CRtChannelHttpClient::SetPath(const std::string& aPath) {
  if (aPath.empty()) {
    RT_ASSERT_LOG_("!aPath.empty()");
    return RT_ERROR_NOT_FOUND;
  }
  m_RequestHeader.m_strPath = aPath;
  return RT_OK;
}

RtResult CRtChannelHttpClient::GetRequestMethod(std::string& aMethod) {
  aMethod = m_RequestHeader.GetMethod() ? m_RequestHeader.GetMethod() : "";
  return aMethod.empty() ? RT_ERROR_FAILURE : RT_OK;
}

RtResult CRtChannelHttpClient::GetResponseStatus(int& aStatus) {
  aStatus = m_ResponseHeader.m_nStatus;
  return aStatus == -1 ? RT_ERROR_FAILURE : RT_OK;
}

RtResult CRtChannelHttpClient::GetResponseHeader(const std::string& aName, std::string& aValue) {
  const char* atom = nullptr;
  if (aName.find_first_not_of(' ') != std::string::npos)
    CRtHttpAtomList::Instance()->ResolveString(atom, aName, true);
  if (!atom) {
    RT_ASSERT_LOG_("atHead.get()");
    return RT_ERROR_NOT_FOUND;
  }
  return m_ResponseHeader.GetHeader(atom, aValue) ? RT_OK : RT_ERROR_FAILURE;
}

std::string CRtChannelHttpClient::TakeTunnelData() {
  std::string out;
  out.swap(m_strTunnelData);
  return out;
}

void CRtChannelHttpClient::TransferTransport(IRtTransport*& aTrpt) {
  aTrpt = m_pTransport.Get();
  if (aTrpt) aTrpt->AddReference();
  m_pTransport = nullptr;
}


int CRtChannelHttpClient::DeliverContent_i() {
  CRtMessageBlock* body = nullptr;
  int rv = m_ParserResponse.GetContent(body);
  if (rv != RT_OK) return rv;
  if (!m_pSink) {
    RT_ASSERT_LOG_("m_pSink");
  } else if (body) {
    m_pSink->OnReceive(*body, this);
  } else {
    CRtMessageBlock empty(0u);
    m_pSink->OnReceive(empty, this);
  }
  if (body) body->DestroyChained();
  return RT_OK;
}

int CRtChannelHttpClient::ParserHttpProtocol_t(CRtMessageBlock& aData) {
  // Bytes after a complete response are the next response, parsed in the same pass.
  while (true) {
    if (m_bResetParser) {
      m_bResetParser = false;
      m_ParserResponse.Reset();
    }
    if (m_ParserResponse.m_bFinished) return RT_OK;
    if (!m_ResponseHeader.HaveAllHeaders()) {
      int rv = m_ParserResponse.ParseHead(aData);
      if (rv != RT_OK) return rv;
      if (!m_ResponseHeader.HaveAllHeaders()) return RT_ERROR_PARTIAL_DATA;
    }
    bool noContent = m_ParserResponse.m_bNoContent;
    // A CONNECT's 2xx opens a tunnel: no body, and what follows the head is the destination's.
    bool tunnel = m_RequestHeader.GetMethod() == CRtHttpAtomList::Connect && m_ResponseHeader.m_nStatus >= 200 &&
                  m_ResponseHeader.m_nStatus <= 299;
    if (m_bHeadRequest || tunnel) m_ParserResponse.m_bNoContent = true;
    int rv = m_ParserResponse.HandleContent(aData);
    m_ParserResponse.m_bNoContent = noContent;
    if (rv != RT_OK) return rv;
    int status = m_ResponseHeader.m_nStatus;
    if (status == 401) RT_DEBUG_TRACE_THIS("CRtChannelHttpClient::ParserHttpProtocol_t, status=" << status);
    if (status == 401 || status == 407) {
      rv = Authorize_i();
      // An answer of no known scheme was handed over; a sink that let go there hears no more.
      if (rv == RT_ERROR_NETWORK_NO_AUTH_SCHEME && LetGoInside_i()) return RT_OK;
      return rv;
    }
    m_bAuthInFlight = false;
    if (status != 200) {
      if (status == 501 || status == 502 || status == 503 || status == 505) m_nAuthTimesLeft = 0;
      RT_WARNING_TRACE_THIS("CRtChannelHttpClient::ParserHttpProtocol_t status=" << status
                                                                                 << " text=" << m_ResponseHeader.m_strReason);
    }
    if (tunnel) {
      m_strTunnelData = aData.FlattenChainedToString();
      aData.AdvanceChainedReadPtr(aData.GetChainedLength());
    }
    rv = DeliverContent_i();
    if (rv != RT_OK) return rv;
    LetGoInside_i();
    if (!m_pSink || !aData.GetChainedLength()) return RT_OK;
  }
}

bool CRtChannelHttpClient::DropAfterRelease_i(IRtTransport* aNewTransport) {
  if (!IsReleased()) return false;
  m_pConnector = nullptr;
  if (aNewTransport) aNewTransport->Disconnect(RT_OK);
  Disconnect_i(RT_OK);
  return true;
}

void CRtChannelHttpClient::OnReceive(CRtMessageBlock& aData, IRtTransport* aTrptId) {
  if (DropAfterRelease_i(nullptr)) return;
  CRtChannelHttpBase::OnReceive(aData, aTrptId);
}

void CRtChannelHttpClient::OnSend(IRtTransport* aTrptId) {
  if (DropAfterRelease_i(nullptr)) return;
  CRtChannelHttpBase::OnSend(aTrptId);
}

bool CRtChannelHttpClient::LetGoInside_i() {
  if (CRtReferenceControlTimerDeleteT<CRtMutexNullSingleThread>::GetReference() != 0) return false;
  Disconnect_i(RT_OK);
  return true;
}

void CRtChannelHttpClient::OnDisconnect(RtResult aReason, IRtTransport* aTrptId) {
  RT_WARNING_TRACE_THIS("CRtChannelHttpClient::OnDisconnect, rv=" << aReason << " trpt=" << aTrptId
                                                                   << " m_bIsAuthing=" << m_bIsAuthing);
  // The connection a login left closed by itself; the channel goes on with the new one.
  if (aTrptId && aTrptId == m_pRetiredTransport.Get()) {
    m_pRetiredTransport = nullptr;
    return;
  }
  if (DropAfterRelease_i(nullptr)) return;
  // The logged-on user's NTLM attempt lost its connection: start over, asking for a name.
  if (m_pProxyInfo && m_bTryWithoutUserName && m_bAuthInFlight && m_pAuthenticator &&
      m_pAuthenticator->CanTryWithoutUserName()) {
    RT_WARNING_TRACE_THIS("CRtChannelHttpClient::OnDisconnect, NTLM again!");
    if (m_bIsAuthing) RT_ASSERT_LOG_("!m_bIsAuthing");
    m_bTryWithoutUserName = false;
    m_pAuthenticator = nullptr;
    SetAnswerHeader_i(std::string());
    if (DoAuthorizationOpen_i() == RT_OK) return;
  }
  if (m_bIsAuthing) {
    RT_WARNING_TRACE_THIS("CRtChannelHttpClient::OnDisconnect, dialog auth, don't callback OnDisconnect().");
    if (m_pConnector) {
      m_pConnector->CancelConnect();
      m_pConnector = nullptr;
    }
    if (m_pTransport) {
      m_pTransport->Disconnect(RT_OK);
      m_pTransport = nullptr;
    }
    return;
  }
  // A body that runs to the close is complete now: deliver it before the disconnect.
  if (m_ParserResponse.FinishAtClose()) {
    // A login asked for by such a response (tinyproxy's 407 ends at the close) is answered on a
    // new connection.
    const int status = m_ResponseHeader.m_nStatus;
    bool deliver = true;
    if (status == 401 || status == 407) {
      const int rv = Authorize_i();
      if (rv == RT_ERROR_PARTIAL_DATA) return;
      // Without a known scheme the response was handed over; a failed login is the reason told.
      deliver = false;
      if (rv != RT_ERROR_NETWORK_NO_AUTH_SCHEME) aReason = rv;
    }
    m_bResetParser = true;
    if (deliver) DeliverContent_i();
    if (!m_pSink || LetGoInside_i()) {
      Disconnect_i(aReason);
      return;
    }
  }
  CRtChannelHttpBase::OnDisconnect(aReason, aTrptId);
}

// ---- Authorization ----

void CRtChannelHttpClient::SetAnswerHeader_i(const std::string& aValue) {
  m_RequestHeader.SetHeader(m_bWwwAuth || m_bServerAuth ? CRtHttpAtomList::Authorization
                                                         : CRtHttpAtomList::Proxy_Authorization,
                            aValue);
}

void CRtChannelHttpClient::ChangeTarget_i(CRtHttpProxyInfo* aProxy) {
  m_pAuthenticator = nullptr;
  m_RequestHeader.SetHeader(CRtHttpAtomList::Proxy_Authorization, "");
  // A login to the origin made directly kept its record as m_pProxyInfo: it becomes the origin's
  // own record, so that a proxy is a proxy again.
  if (m_bWwwAuth && m_pProxyInfo && !m_pServerInfo) m_pServerInfo = m_pProxyInfo;
  m_bWwwAuth = false;
  m_bServerAuth = false;
  m_bAuthInFlight = false;
  m_bTryWithoutUserName = true;
  m_pProxyInfo = aProxy;
}

int CRtChannelHttpClient::Authorize_i() {
  // The sink may drop its reference while a dialog is open, and the lower transport, whose
  // OnReceive called us, must outlive the dialog's modal loop even when we let it go meanwhile.
  CRtAutoPtr<IRtTransport> lower(m_pTransport.Get());
  AddReference();
  if (m_bIsAuthing) RT_ASSERT_LOG_("!m_bIsAuthing");
  // The status names who asks: a 401 is the origin server's even through a proxy. When the other
  // party asks now (the proxy's login done, the server's next), the last authenticator was no
  // rejected attempt and the other party's answer header stays.
  const bool server = m_ResponseHeader.m_nStatus == 401;
  if (server != m_bServerAuth) {
    m_pAuthenticator = nullptr;
    m_bServerAuth = server;
  }
  m_bIsAuthing = true;
  int rv = ProcessAuthorization();
  m_bIsAuthing = false;
  uint32_t left = ReleaseReference();
  if (!m_pSink) {
    RT_WARNING_TRACE_THIS("CRtChannelHttpClient::ParserHttpProtocol_t, channel is closed when dialog.");
    if (left != 0) RT_ASSERT_LOG_("this->GetReference() == 0");
    return RT_ERROR_PARTIAL_DATA;
  }
  switch (rv) {
    case RT_ERROR_NETWORK_NO_AUTH_SCHEME:
      DeliverContent_i();
      return rv;
    case RT_ERROR_WOULD_BLOCK:
      m_bIsAuthing = true;
      return RT_ERROR_PARTIAL_DATA;
    case RT_OK: {
      int rv2 = DoAuthorizationOpen_i();
      return rv2 == RT_OK ? static_cast<int>(RT_ERROR_PARTIAL_DATA) : rv2;
    }
    default:
      if (AuthRecord_i()) AuthRecord_i()->ClearCredentials();
      return rv;
  }
}

int CRtChannelHttpClient::ProcessAuthorization() {
  if (!m_pProxyInfo) {
    RT_ERROR_TRACE_THIS("CRtChannelHttpClient::ProcessAuthorization, there is no proxy, should be www authorization, url="
                        << UrlTextForLog(m_pUrl.Get()));
    // The record only holds the server's credentials: the channel keeps talking to the URL. One
    // kept from a login to the same server through a proxy serves again.
    if (m_pServerInfo) {
      m_pProxyInfo = m_pServerInfo;
      m_pServerInfo = nullptr;
    } else {
      CRtHttpProxyInfo* pi = new CRtHttpProxyInfo();
      m_pProxyInfo = pi;
      pi->Init(m_pUrl->GetHostName(), m_pUrl->GetPort(), CRtHttpProxyInfo::HTTP_PROXY);
    }
    m_bWwwAuth = true;
  } else if (m_bServerAuth && IsProxied_i() && !m_pServerInfo) {
    CRtHttpProxyInfo* pi = new CRtHttpProxyInfo();
    m_pServerInfo = pi;
    pi->Init(m_pUrl->GetHostName(), m_pUrl->GetPort(), CRtHttpProxyInfo::HTTP_PROXY);
  }
  CRtHttpProxyInfo* record = AuthRecord_i();
  if (m_pAuthenticator && m_pAuthenticator->HaveAuthenticateComplete()) {
    // The peer rejected the last answer.
    record->ClearCredentials();
    bool first = m_bTryWithoutUserName && m_pAuthenticator->CanTryWithoutUserName();
    m_pAuthenticator = nullptr;
    SetAnswerHeader_i(std::string());
    m_bTryWithoutUserName = false;
    if (!first && m_nAuthTimesLeft == 0) {
      RT_WARNING_TRACE_THIS("CRtChannelHttpClient::ProcessAuthorization, exceed auth times.");
      return RT_ERROR_FAILURE;
    }
    if (m_nAuthTimesLeft > 0) --m_nAuthTimesLeft;
  }
  std::string strChallengeAll;
  m_ResponseHeader.GetHeader(m_bWwwAuth || m_bServerAuth ? CRtHttpAtomList::WWW_Authenticate
                                                         : CRtHttpAtomList::Proxy_Authenticate,
                             strChallengeAll);
  std::string strChallenge;
  if (!m_pAuthenticator) {
    std::string scheme;
    size_t start = 0;
    while (start <= strChallengeAll.size()) {
      size_t lf = strChallengeAll.find('\n', start);
      std::string line = strChallengeAll.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
      scheme = IRtHttpAuthenticator::GetSchemeFromChallenge(line);
      IRtHttpAuthenticator* auth = IRtHttpAuthenticator::GetAuthenticatorFromScheme(scheme);
      if (auth) {
        m_pAuthenticator = auth;
        strChallenge = line;
        break;
      }
      if (lf == std::string::npos) break;
      start = lf + 1;
    }
    if (!m_pAuthenticator) {
      RT_ERROR_TRACE_THIS("CRtChannelHttpClient::ProcessAuthorization, unknown strChallengeAll=" << strChallengeAll);
      return RT_ERROR_NETWORK_NO_AUTH_SCHEME;
    }
    if (m_pAuthenticator->IsChallengeReusable()) record->SetAuthScheme(scheme);
    m_strAuthScheme = scheme;
    if (scheme == "NTLM") {
      // The handshake runs on a fresh connection.
      if (m_pConnector) {
        m_pConnector->CancelConnect();
        m_pConnector = nullptr;
      }
      if (m_pTransport) {
        m_pTransport->Disconnect(RT_OK);
        m_pTransport = nullptr;
      }
    }
  } else {
    strChallenge = strChallengeAll;
  }
  int rv;
  if (!record->GetUserName().empty()) {
    rv = SetAuthorizationHeader_i(strChallenge);
  } else if (m_bTryWithoutUserName && !m_bWwwAuth && !m_bServerAuth && m_pAuthenticator->CanTryWithoutUserName()) {
    // Only a proxy of the channel's own record gets the logged-on user's answer unasked.
    RT_DEBUG_TRACE_THIS("CRtChannelHttpClient::ProcessAuthorization, First Try Without User Name");
    rv = SetAuthorizationHeader_i(strChallenge);
  } else {
    RT_WARNING_TRACE_THIS("CRtChannelHttpClient::ProcessAuthorization, need input user name and password.");
    int r = CRtHttpProxyManager::Instance()->GetAuthInfoFromDialog(strChallenge, record,
                                                                   static_cast<IRtObserver*>(this));
    switch (r) {
      case IRtHttpAuthInfoGetter::AUTH_OBTAINED:
        rv = SetAuthorizationHeader_i(strChallenge);
        break;
      case IRtHttpAuthInfoGetter::AUTH_CANCELLED:
        m_nAuthTimesLeft = 0;
        rv = RT_ERROR_NETWORK_AUTH_CANCELLED;
        break;
      case IRtHttpAuthInfoGetter::AUTH_PENDING:
        rv = RT_ERROR_WOULD_BLOCK;
        break;
      default:
        rv = RT_ERROR_FAILURE;
        break;
    }
  }
  if (rv != RT_OK && rv != RT_ERROR_WOULD_BLOCK) m_pAuthenticator = nullptr;
  RT_DEBUG_TRACE_THIS("CRtChannelHttpClient::ProcessAuthorization() rv = " << rv);
  return rv;
}

int CRtChannelHttpClient::SetAuthorizationHeader_i(const std::string& aChallenge) {
  CRtHttpProxyInfo* record = AuthRecord_i();
  if (!record) {
    RT_ASSERT_LOG_("m_pProxyInfo");
    return RT_ERROR_NOT_FOUND;
  }
  if (!m_pAuthenticator) {
    IRtHttpAuthenticator* auth =
        IRtHttpAuthenticator::GetAuthenticatorFromScheme(IRtHttpAuthenticator::GetSchemeFromChallenge(aChallenge));
    if (!auth) return RT_ERROR_NOT_FOUND;
    m_pAuthenticator = auth;
  }
  std::string user = record->GetUserName();
  std::string password = record->GetPassword();
  std::string value = m_pAuthenticator->GenerateCredentials(this, aChallenge.c_str(), user.c_str(), password.c_str());
  password.assign(password.size(), '\0');
  if (value.empty()) return RT_ERROR_FAILURE;
  SetAnswerHeader_i(value);
  return RT_OK;
}

bool CRtChannelHttpClient::IsTransportAlive_i() {
  if (!m_pTransport) return false;
  int32_t alive = 0;  // the transports answer option 106 in 32 bits
  if (m_pTransport->GetOption(RT_OPT_TRANSPORT_SOCK_ALIVE, &alive) != RT_OK) return false;
  return alive != 0;
}

int CRtChannelHttpClient::DoAuthorizationOpen_i() {
  RT_DEBUG_TRACE_THIS("CRtChannelHttpClient::DoAuthorizationOpen_i()");
  // A challenge that closes its connection leaves nothing to answer on, even while the close has
  // not reached the socket yet: the answer goes on a new connection.
  const bool closing = m_ResponseHeader.ListsToken(CRtHttpAtomList::Connection, "close") ||
                       m_ResponseHeader.ListsToken(CRtHttpAtomList::Proxy_Connection, "close");
  m_ParserResponse.Reset();
  m_bResetParser = false;
  m_bSendHead = true;
  m_bAuthInFlight = true;
  if (!closing && IsTransportAlive_i()) {
    std::string body = m_strRequestContent;
    CRtMessageBlock mb(static_cast<uint32_t>(body.size()), body.data(), CRtMessageBlock::DONT_DELETE,
                       static_cast<uint32_t>(body.size()));
    int rv = SendData(mb);
    RT_DEBUG_TRACE_THIS("CRtChannelHttpClient::DoAuthorizationOpen_i() Send Data rv = " << rv);
    return rv;
  }
  RT_WARNING_TRACE_THIS("CRtChannelHttpClient::DoAuthorizationOpen_i, trpt not alive! trpt="
                        << m_pTransport.Get() << " connector=" << m_pConnector.Get());
  if (m_pConnector) {
    m_pConnector->CancelConnect();
    m_pConnector = nullptr;
  }
  if (m_pTransport) {
    DropRetiredTransport_i();
    m_pRetiredTransport = m_pTransport;
    m_pTransport = nullptr;
  }
  CRtThread* thread = CRtThreadManager::Instance()->GetCurrentThread();
  IRtEventQueue* queue = thread ? thread->GetEventQueue() : nullptr;
  if (!queue) {
    DropRetiredTransport_i();
    return RT_ERROR_NOT_INITIALIZED;
  }
  return queue->PostEvent(new CRtEventHttpClientAsyncOpen(this), 1);
}

void CRtChannelHttpClient::DropRetiredTransport_i() {
  if (!m_pRetiredTransport) return;
  CRtAutoPtr<IRtTransport> old = m_pRetiredTransport;
  m_pRetiredTransport = nullptr;
  old->Disconnect(RT_OK);
}

namespace {
// A credential answer that arrived on another thread, handed to the channel's own.
class CRtEventHttpClientObserve : public IRtEvent {
 public:
  CRtEventHttpClientObserve(CRtChannelHttpClient* aClient, const AuthInfoGetterResult& aResult)
      : m_pClient(aClient), m_Result(aResult) {
    m_pClient->AddReference();
  }
  ~CRtEventHttpClientObserve() override {
    m_Result.m_strPassword.assign(m_Result.m_strPassword.size(), '\0');
    m_pClient->ReleaseReference();
  }
  RtResult OnEventFire() override {
    if (!m_pClient->IsReleased()) m_pClient->OnObserve("AuthInfoGetter", &m_Result);
    return RT_OK;
  }

 private:
  CRtChannelHttpClient* m_pClient;
  AuthInfoGetterResult m_Result;
};
}  // namespace

void CRtChannelHttpClient::OnObserve(const char* aTopic, void* aData) {
  if (!aTopic || strcmp(aTopic, "AuthInfoGetter") != 0 || !aData) return;
  const AuthInfoGetterResult& answer = *static_cast<AuthInfoGetterResult*>(aData);
  if (m_pOwnerThread && !CRtThreadManager::IsEqualCurrentThread(m_pOwnerThread->GetThreadId())) {
    IRtEventQueue* queue = m_pOwnerThread->GetEventQueue();
    if (queue) queue->PostEvent(new CRtEventHttpClientObserve(this, answer), 1);
    return;
  }
  if (!m_bIsAuthing) RT_ASSERT_LOG_("m_bIsAuthing");
  m_bIsAuthing = false;
  // Whether a name came, never the password.
  RT_DEBUG_TRACE_THIS("CRtChannelHttpClient::OnObserve, m_Result=" << answer.m_Result << " UserName="
                                                                   << (answer.m_strUserName.empty() ? "(empty)" : "(given)"));
  if (!m_pSink) return;  // closed meanwhile
  int rv = RT_ERROR_FAILURE;
  if (answer.m_Result == IRtHttpAuthInfoGetter::AUTH_OBTAINED) {
    m_pAuthenticator = nullptr;
    if (CRtHttpProxyInfo* record = AuthRecord_i()) {
      record->SetCredentials(answer.m_strUserName, answer.m_strPassword);
      SetAuthorizationHeader_i(m_strAuthScheme);
    }
    rv = DoAuthorizationOpen_i();
    if (rv == RT_OK) return;
  }
  CRtChannelHttpBase::OnDisconnect(rv, m_pTransport.Get());
}

CRtEventHttpClientAsyncOpen::CRtEventHttpClientAsyncOpen(CRtChannelHttpClient* aClient) : m_pClient(aClient) {
  if (m_pClient) m_pClient->AddReference();
}

CRtEventHttpClientAsyncOpen::~CRtEventHttpClientAsyncOpen() {
  if (m_pClient) m_pClient->ReleaseReference();
}

RtResult CRtEventHttpClientAsyncOpen::OnEventFire() {
  RT_DEBUG_TRACE_THIS("CRtEventHttpClientAsyncOpen::OnEventFire, httpClient=" << static_cast<void*>(m_pClient));
  if (!m_pClient) return RT_ERROR_NULL_POINTER;
  RtResult rv = RT_OK;
  if (!m_pClient->m_pChannelSink) {
    rv = RT_ERROR_NULL_POINTER;
  } else if (m_pClient->m_pSink && !m_pClient->IsReleased()) {  // else closed or let go meanwhile
    rv = m_pClient->CRtChannelHttpClient::AsyncOpen(m_pClient->m_pChannelSink);
  }
  m_pClient->DropRetiredTransport_i();
  return rv;
}

// ---- CRtChannelHttpClientWithBrowerProxy ----

CRtChannelHttpClientWithBrowerProxy::CRtChannelHttpClientWithBrowerProxy(CRtHttpUrl* aURL, uint32_t aFlag)
    : CRtChannelHttpClient(aURL, aFlag), m_pProxyManager(CRtHttpProxyManager::Instance()) {
  if (!(aFlag & CRtChannelManager::CFLAG_WITH_BROWER_PROXY))
    RT_ASSERT_LOG_("RT_BIT_ENABLED(aFlag, CRtChannelManager::CFLAG_WITH_BROWER_PROXY)");
  if (!m_pUrl || m_pUrl->GetScheme() != CRtHttpUrl::s_pszSchemeHttp)
    RT_ASSERT_LOG_("m_pUrl->GetScheme() == CRtHttpUrl::s_pszSchemeHttp");
}

CRtChannelHttpClientWithBrowerProxy::~CRtChannelHttpClientWithBrowerProxy() {
  CRtChannelHttpClientWithBrowerProxy::Disconnect_i(0);
}

RtResult CRtChannelHttpClientWithBrowerProxy::AsyncOpen(IRtChannelSink* aSink) {
  if (!aSink) {
    RT_ASSERT_LOG_("aSink");
    return RT_ERROR_INVALID_ARG;
  }
  if (m_pSinkTemp && m_pSinkTemp != aSink) RT_ASSERT_LOG_("!m_pSinkTemp || m_pSinkTemp == aSink");
  m_pSinkTemp = aSink;
  const int n = m_nOpenTimes++;
  if (n == 0) {
    if (m_pProxyInfo) RT_ASSERT_LOG_("!m_pProxyInfo");
    return CRtChannelHttpClient::AsyncOpen(aSink);
  }
  ChangeTarget_i(nullptr);
  CRtHttpProxyInfo* info = nullptr;
  const int rv = m_pProxyManager->GetProxyInfo(m_pUrl->GetHostName(), m_pUrl->GetPort(), info);
  if (rv == 0) {
    ChangeTarget_i(info);
    if (info) info->ReleaseReference();
    // The request line carries the absolute URL through a proxy, the path when direct.
    SetRequestMethod_i(m_RequestHeader.GetMethod());
    if (m_pProxyInfo && !m_pProxyInfo->GetUserName().empty()) m_bTryWithoutUserName = false;
    return CRtChannelHttpClient::AsyncOpen(aSink);
  }
  if (rv == 2) {
    m_bWaitingProxy = true;
    m_pProxyManager->AddObserver(this);
    return RT_OK;
  }
  RT_WARNING_TRACE("CRtChannelHttpClientWithBrowerProxy::AsyncOpen, GetProxyInfo() none. addr="
                   << m_pUrl->GetHostName() << " port=" << m_pUrl->GetPort() << " this=" << static_cast<const void*>(this));
  return RT_ERROR_FAILURE;
}

void CRtChannelHttpClientWithBrowerProxy::OnConnectIndication(RtResult aReason, IRtTransport* aTrpt,
                                                              IRtAcceptorConnectorId* aRequestId) {
  RT_DEBUG_TRACE_THIS("CRtChannelHttpClientWithBrowerProxy::OnConnectIndication, rv=" << aReason << " trpt="
                      << aTrpt << " m_nOpenTimes=" << m_nOpenTimes);
  if (m_pConnector.Get() != aRequestId) RT_ASSERT_LOG_("m_pConnector.Get() == aRequestId");
  if (DropAfterRelease_i(aTrpt)) return;
  // The sink may release the channel below; the deletion waits for the timer.
  RtResult rv = aReason;
  if (aReason != RT_OK) {
    if (aTrpt) RT_ASSERT_LOG_("!aTrpt");
    m_pConnector = nullptr;
    if (m_nOpenTimes <= 1) {
      rv = AsyncOpen(m_pSinkTemp);
      if (rv == RT_OK) return;
    } else if (aReason == RT_ERROR_NETWORK_PROXY_SERVER_ERROR) {
      rv = aReason;
    } else if (m_pProxyManager->RefreshProxyInfo(m_pUrl->GetHostName(), m_pUrl->GetPort()) == RT_ERROR_FOUND) {
      rv = AsyncOpen(m_pSinkTemp);
      if (rv == RT_OK) return;
    } else {
      rv = RT_ERROR_NOT_FOUND;
    }
  } else if (!aTrpt) {
    rv = RT_ERROR_NULL_POINTER;
  } else {
    rv = aTrpt->OpenWithSink(static_cast<CRtChannelHttpBase*>(this));
    if (rv == RT_OK && aTrpt != m_pTransport.Get()) m_pTransport = aTrpt;
  }
  Report_i(rv);
}

void CRtChannelHttpClientWithBrowerProxy::Report_i(RtResult aResult) {
  if (!m_bConnectReported) {
    m_bConnectReported = true;
    if (!m_pChannelSink) {
      RT_ASSERT_LOG_("m_pChannelSink");
      return;
    }
    m_pChannelSink->OnConnect(aResult, this);
    return;
  }
  if (aResult != RT_OK) {
    IRtChannelSink* sink = m_pChannelSink;
    Disconnect(aResult);
    if (!sink) {
      RT_ASSERT_LOG_("m_pChannelSink");
      return;
    }
    sink->OnDisconnect(aResult, this);
    return;
  }
  // A reconnect of the authorization: the request goes out again by itself.
  m_ParserResponse.Reset();
  m_bResetParser = false;
  m_bSendHead = true;
  std::string body = m_strRequestContent;
  CRtMessageBlock mb(static_cast<uint32_t>(body.size()), body.data(), CRtMessageBlock::DONT_DELETE,
                     static_cast<uint32_t>(body.size()));
  SendData(mb);
}

void CRtChannelHttpClientWithBrowerProxy::OnObserve(const char* aTopic, void* aData) {
  if (!aTopic || strcmp(aTopic, "HttpProxyManager") != 0) {
    CRtChannelHttpClient::OnObserve(aTopic, aData);
    return;
  }
  // The manager tells from the thread that fetched the script; the channel is single-threaded.
  if (m_pOwnerThread && !CRtThreadManager::IsEqualCurrentThread(m_pOwnerThread->GetThreadId())) {
    if (IsReleased()) return;
    CRtAutoPtr<CRtChannelHttpClientWithBrowerProxy> self(this);
    m_pOwnerThread->PostNetworkEvent([self]() {
      if (!self->IsReleased()) self->OnProxyConfiguration_i();
    });
    return;
  }
  OnProxyConfiguration_i();
}

void CRtChannelHttpClientWithBrowerProxy::StopNotices_i() {
  if (m_pProxyManager) m_pProxyManager->RemoveObserver(this);
}

void CRtChannelHttpClientWithBrowerProxy::OnProxyConfiguration_i() {
  if (!m_bWaitingProxy) return;  // closed meanwhile
  m_bWaitingProxy = false;
  RtResult rv = AsyncOpen(m_pSinkTemp);
  if (rv == RT_OK) return;
  if (!m_pChannelSink) {
    RT_ASSERT_LOG_("m_pChannelSink");
    return;
  }
  m_pChannelSink->OnConnect(rv, this);
}

int CRtChannelHttpClientWithBrowerProxy::Disconnect_i(int aReason) {
  m_bConnectReported = false;
  m_bWaitingProxy = false;
  // A new open starts with the direct connection again.
  m_nOpenTimes = 0;
  if (m_pProxyInfo) {
    ChangeTarget_i(nullptr);
    if (m_pUrl) SetRequestMethod_i(m_RequestHeader.GetMethod());
  }
  if (m_pProxyManager) m_pProxyManager->RemoveObserver(this);
  return CRtChannelHttpClient::Disconnect_i(aReason);
}

// ---- CRtChannelManager ----

CRtChannelManager* CRtChannelManager::Instance() {
  static CRtChannelManager s_instance;
  return &s_instance;
}

RtResult CRtChannelManager::CreateChannelHttpClient(IRtChannelHttpClient*& aClient, CRtHttpUrl* aURL, uint32_t aFlag) {
  if (!aURL) {
    RT_ASSERT_LOG_("aURL");
    return RT_ERROR_INVALID_ARG;
  }
  if (aClient) RT_ASSERT_LOG_("!aClient");
  CRtChannelHttpClient* c = nullptr;
  if ((aFlag & CFLAG_WITH_BROWER_PROXY) && aURL->GetScheme() == CRtHttpUrl::s_pszSchemeHttp)
    c = new (std::nothrow) CRtChannelHttpClientWithBrowerProxy(aURL, aFlag);
  else
    c = new (std::nothrow) CRtChannelHttpClient(aURL, aFlag);
  if (!c) return RT_ERROR_OUT_OF_MEMORY;
  c->AddReference();
  aClient = c;
  return RT_OK;
}

RtResult CRtChannelManager::CreateChannelHttpClientWithProxyInfo(IRtChannelHttpClient*& aClient, CRtHttpUrl* aURL,
                                                                 CRtHttpProxyInfo* aPi) {
  if (aClient) RT_ASSERT_LOG_("!aClient");
  CRtChannelHttpClient* c = new (std::nothrow) CRtChannelHttpClient(aURL, aPi);
  if (!c) return RT_ERROR_OUT_OF_MEMORY;
  c->AddReference();
  aClient = c;
  return RT_OK;
}

RtResult CRtChannelManager::CreateUrl(CRtHttpUrl*& aUrl, const std::string& aUrlText) {
  if (aUrl) RT_ASSERT_LOG_("!aUrl");
  CRtHttpUrl* url = new (std::nothrow) CRtHttpUrl();
  if (!url) return RT_ERROR_OUT_OF_MEMORY;
  if (!url->Parse(aUrlText)) {
    delete url;
    return RT_ERROR_FAILURE;
  }
  url->AddReference();
  aUrl = url;
  return RT_OK;
}
