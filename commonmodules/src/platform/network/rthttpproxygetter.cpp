#include "rthttpproxygetter.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "rthttppacscript.h"
#include "rtlog.h"
#include "rttimevalue.h"

namespace {

std::atomic<int64_t> g_timeoutMs{0};

// The getters tell the process-wide manager, which may still be under construction when they
// are made: it is looked up only when a download ends.
class ManagerObserver : public IRtObserver {
 public:
  void OnObserve(const char* aTopic, void* aData) override {
    CRtHttpProxyManager::Instance()->OnObserve(aTopic, aData);
  }
};
ManagerObserver g_managerObserver;

bool IsFileUrl(const std::string& aUrl) { return aUrl.size() >= 7 && strncasecmp(aUrl.c_str(), "file://", 7) == 0; }

}  // namespace

int64_t CRtHttpProxyInfoGetterFileBase::DownloadTimeoutMs() {
  const int64_t t = g_timeoutMs.load();
  return t > 0 ? t : 120000;
}

void CRtHttpProxyInfoGetterFileBase::SetDownloadTimeoutForTest(int64_t aMs) { g_timeoutMs = aMs; }

CRtHttpProxyInfoGetterFileBase::CRtHttpProxyInfoGetterFileBase(IRtObserver* aObserver) : m_pObserver(aObserver) {
  if (!m_pObserver) RT_ASSERT_LOG_("m_pObserver");
  // Embedded: its count must never reach 0.
  m_FileChannel.AddReference();
}

CRtHttpProxyInfoGetterFileBase::~CRtHttpProxyInfoGetterFileBase() {
  if (m_pHttpChannel) {
    m_pHttpChannel->Disconnect(RT_OK);
    m_pHttpChannel = nullptr;
  }
  m_FileChannel.Disconnect(RT_OK);
  m_TimerClose.Cancel();
}

RtResult CRtHttpProxyInfoGetterFileBase::StartUp(const std::string& aData) {
  RT_DEBUG_TRACE("CRtHttpProxyInfoGetterFileBase::StartUp, aData=" << aData << " this="
                                                                   << static_cast<const void*>(this));
  if (aData.empty()) {
    RT_ASSERT_LOG_("!aData.empty()");
    return RT_ERROR_INVALID_ARG;
  }
  if (m_pHttpChannel) RT_ASSERT_LOG_("!m_pHttpChannel");
  const std::string url = aData;  // aData may be m_strUrl itself
  CRtHttpUrl* pUrl = nullptr;
  RtResult rv = CRtChannelManager::Instance()->CreateUrl(pUrl, url);
  if (rv != RT_OK) return rv;
  CRtAutoPtr<CRtHttpUrl> hold(pUrl);
  pUrl->ReleaseReference();
  IRtChannel* channel = nullptr;
  if (pUrl->GetScheme() == CRtHttpUrl::s_pszSchemeFile) {
    m_FileChannel.Disconnect(RT_OK);
    if (!m_FileChannel.Init(pUrl)) return RT_ERROR_FAILURE;
    channel = &m_FileChannel;
  } else {
    if (m_pHttpChannel) {
      m_pHttpChannel->Disconnect(RT_OK);
      m_pHttpChannel = nullptr;
    }
    IRtChannelHttpClient* http = nullptr;
    rv = CRtChannelManager::Instance()->CreateChannelHttpClient(http, pUrl, 0);
    if (rv != RT_OK) return rv;
    m_pHttpChannel = http;
    http->ReleaseReference();
    m_TimerClose.Schedule(this, CRtTimeValue(DownloadTimeoutMs() / 1000, (DownloadTimeoutMs() % 1000) * 1000), 1);
    channel = m_pHttpChannel.Get();
  }
  m_dwState = DOWNLOADING;
  rv = channel->AsyncOpen(this);
  if (rv != RT_OK) {
    m_dwState = DOWNLOAD_FAILED;
    channel->Disconnect(rv);
    m_pHttpChannel = nullptr;
  }
  m_strUrl = url;
  return rv;
}

void CRtHttpProxyInfoGetterFileBase::OnConnect(RtResult aReason, IRtChannel* aChannelId) {
  if (aReason != RT_OK) {
    OnDisconnect(aReason, aChannelId);
    return;
  }
  if (m_pHttpChannel && aChannelId == static_cast<IRtChannel*>(m_pHttpChannel.Get())) {
    CRtMessageBlock empty(0u);
    RtResult rv = m_pHttpChannel->SendData(empty);
    if (rv != RT_OK) {
      RT_ASSERT_LOG_("RT_SUCCEEDED(aReason)");
      OnDisconnect(rv, aChannelId);
    }
    return;
  }
  if (aChannelId == static_cast<IRtChannel*>(&m_FileChannel)) return;
  RT_ASSERT_LOG_("RT_FAILED(aReason)");
  OnDisconnect(RT_OK, aChannelId);
}

void CRtHttpProxyInfoGetterFileBase::OnReceive(CRtMessageBlock& aData, IRtTransport* aTrptId) {
  // A callback may drop the manager's reference.
  CRtAutoPtr<CRtHttpProxyInfoGetterFileBase> self(this);
  const size_t len = aData.GetChainedLength();
  if (m_pHttpChannel && aTrptId == static_cast<IRtTransport*>(m_pHttpChannel.Get())) {
    int status = 0;
    if (m_pHttpChannel->GetResponseStatus(status) != RT_OK) RT_ASSERT_LOG_("RT_SUCCEEDED(rv)");
    RT_DEBUG_TRACE("CRtHttpProxyInfoGetterFileBase::OnReceive, len=" << len << " lState=" << status << " m_dwState="
                   << m_dwState << " this=" << static_cast<const void*>(this));
    if (status != 200 || len == 0 || len > kMaxContent) {
      OnDisconnect(RT_ERROR_FAILURE, aTrptId);
      return;
    }
    m_dwState = DOWNLOAD_SUCCESS;
    m_pHttpChannel->Disconnect(RT_OK);
    m_pHttpChannel = nullptr;
  } else if (aTrptId == static_cast<IRtTransport*>(&m_FileChannel)) {
    m_dwState = DOWNLOAD_SUCCESS;
    m_FileChannel.Disconnect(RT_OK);
  } else {
    return;
  }
  m_TimerClose.Cancel();
  RtResult rv = OnReceiveResonpse(aData);
  if (rv != RT_OK) OnDisconnect(rv, aTrptId);
}

void CRtHttpProxyInfoGetterFileBase::OnSend(IRtTransport*) {
  RT_ASSERT_LOG_("!\"CRtHttpProxyInfoGetterFileBase::OnSend, it shouldn't be called!\"");
}

void CRtHttpProxyInfoGetterFileBase::OnTimer(CRtTimerWrapper* aId) {
  if (aId != &m_TimerClose) RT_ASSERT_LOG_("&m_TimerClose == aId");
  OnDisconnect(RT_ERROR_TIMEOUT, m_pHttpChannel.Get());
}

void CRtHttpProxyInfoGetterFileBase::OnDisconnect(RtResult aReason, IRtTransport* aTrptId) {
  RT_DEBUG_TRACE("CRtHttpProxyInfoGetterFileBase::OnDisconnect, aReason=" << aReason << " m_dwState=" << m_dwState
                 << " m_dwRetryCount=" << m_dwRetryCount << " this=" << static_cast<const void*>(this));
  CRtAutoPtr<CRtHttpProxyInfoGetterFileBase> self(this);
  m_FileChannel.Disconnect(aReason);
  const bool wasHttp = m_pHttpChannel && aTrptId == static_cast<IRtTransport*>(m_pHttpChannel.Get());
  if (m_pHttpChannel) {
    m_pHttpChannel->Disconnect(aReason);
    m_pHttpChannel = nullptr;
  }
  m_TimerClose.Cancel();
  if (wasHttp && ++m_dwRetryCount <= kMaxRetries && StartUp(m_strUrl) == RT_OK) return;
  if (m_dwState == DOWNLOAD_SUCCESS) RT_ASSERT_LOG_("m_dwState != DOWNLOAD_SUCCESS");
  m_dwState = DOWNLOAD_FAILED;
  TellObserver();
}

void CRtHttpProxyInfoGetterFileBase::TellObserver() {
  IRtObserver* observer = m_pObserver;
  m_pObserver = nullptr;
  if (observer) observer->OnObserve("HttpProxyInfoGetterFile", static_cast<IRtHttpProxyInfoGetter*>(this));
}

// ---- PAC ----

CRtHttpProxyInfoGetterPacFile::CRtHttpProxyInfoGetterPacFile(IRtObserver* aObserver)
    : CRtHttpProxyInfoGetterFileBase(aObserver) {}

CRtHttpProxyInfoGetterPacFile::~CRtHttpProxyInfoGetterPacFile() = default;

RtResult CRtHttpProxyInfoGetterPacFile::OnReceiveResonpse(CRtMessageBlock& aData) {
  m_strPacFile = aData.FlattenChainedToString();
  TellObserver();
  return RT_OK;
}

bool CRtHttpProxyInfoGetterPacFile::Reset(const std::string& aHost, uint16_t aPort) {
  if (m_dwState != DOWNLOAD_SUCCESS) return false;
  m_pPacResultAnaly.reset();
  RT_DEBUG_TRACE("CRtHttpProxyInfoGetterPacFile::Reset, " << CIWLAutoConfigJSParser::ScriptDigest(m_strPacFile.c_str())
                 << " this=" << static_cast<const void*>(this));
  CIWLAutoConfigJSParser parser;
  if (parser.Init() != 0 || parser.LoadScript(m_strPacFile.c_str()) != 0) return false;
  const std::string url = (aPort == 443 ? "https://" : "http://") + aHost;
  char* result = nullptr;
  if (parser.FindProxyFromURL(url.c_str(), aHost.c_str(), &result) != 0 || !result) return false;
  m_pPacResultAnaly.reset(new CPacResultAnaly(result));
  return true;
}

int CRtHttpProxyInfoGetterPacFile::GetProxyInfo(const std::string& aHost, uint16_t aPort, CRtHttpProxyInfo*& aInfo) {
  if (m_dwState == DOWNLOADING) return 2;
  if (m_dwState == DOWNLOAD_FAILED) return 1;
  if (!m_pPacResultAnaly && !Reset(aHost, aPort)) return 1;
  std::string proxy;
  int type = 0;
  while (m_pPacResultAnaly->GetAProxy(proxy, type)) {
    if (CRtHttpProxyManager::Instance()->CreateProxyInfo(proxy, type, aInfo)) return 0;
  }
  return 1;
}

// ---- INS ----

CRtHttpProxyInfoGetterInsFile::CRtHttpProxyInfoGetterInsFile(IRtObserver* aObserver)
    : CRtHttpProxyInfoGetterFileBase(aObserver) {}

CRtHttpProxyInfoGetterInsFile::~CRtHttpProxyInfoGetterInsFile() = default;

RtResult CRtHttpProxyInfoGetterInsFile::GetInsValue(const std::string& aText, const std::string& aName,
                                                    std::string& aValue) {
  size_t at = aText.find(aName + "=");
  if (at == std::string::npos) return RT_ERROR_NOT_FOUND;
  at += aName.size() + 1;
  size_t end = aText.find('\n', at);
  aValue = aText.substr(at, end == std::string::npos ? std::string::npos : end - at);
  if (!aValue.empty() && aValue.back() == '\r') aValue.pop_back();
  return RT_OK;
}

RtResult CRtHttpProxyInfoGetterInsFile::OnReceiveResonpse(CRtMessageBlock& aData) {
  const std::string text = aData.FlattenChainedToString();
  std::string value;
  if (GetInsValue(text, "AutoConfig", value) != RT_OK) {
    RT_ERROR_TRACE("CRtHttpProxyInfoGetterInsFile::OnReceiveResonpse, can't find AutoConfig. strIns="
                   << text << " this=" << static_cast<const void*>(this));
    return RT_ERROR_NOT_FOUND;
  }
  if (atoi(value.c_str()) != 1) {
    RT_ERROR_TRACE("CRtHttpProxyInfoGetterInsFile::OnReceiveResonpse, nAutoConfig=" << atoi(value.c_str())
                   << " this=" << static_cast<const void*>(this));
    return RT_ERROR_INVALID_ARG;
  }
  std::string url;
  if (GetInsValue(text, "AutoConfigJSURL", url) != RT_OK) {
    RT_ERROR_TRACE("CRtHttpProxyInfoGetterInsFile::OnReceiveResonpse, can't find AutoConfigJSURL. strIns="
                   << text << " this=" << static_cast<const void*>(this));
    return RT_ERROR_NOT_FOUND;
  }
  // Downloaded text does not get to pick a local file to run.
  if (!IsFileUrl(m_strUrl) && IsFileUrl(url)) {
    RT_ERROR_TRACE("CRtHttpProxyInfoGetterInsFile::OnReceiveResonpse, a downloaded INS names a local script. url="
                   << url << " this=" << static_cast<const void*>(this));
    return RT_ERROR_INVALID_ARG;
  }
  if (m_pProxyInfoGetterPacFile) RT_ASSERT_LOG_("!m_pProxyInfoGetterPacFile");
  m_pProxyInfoGetterPacFile = new CRtHttpProxyInfoGetterPacFile(this);
  RtResult rv = m_pProxyInfoGetterPacFile->StartUp(url);
  if (rv != RT_OK) m_pProxyInfoGetterPacFile = nullptr;
  return rv;
}

void CRtHttpProxyInfoGetterInsFile::OnObserve(const char* aTopic, void*) {
  if (!m_pProxyInfoGetterPacFile) RT_ASSERT_LOG_("m_pProxyInfoGetterPacFile");
  if (m_pObserver) m_pObserver->OnObserve(aTopic, static_cast<IRtHttpProxyInfoGetter*>(this));
}

bool CRtHttpProxyInfoGetterInsFile::Reset(const std::string& aHost, uint16_t aPort) {
  if (m_dwState != DOWNLOAD_SUCCESS || !m_pProxyInfoGetterPacFile) return false;
  return m_pProxyInfoGetterPacFile->Reset(aHost, aPort);
}

int CRtHttpProxyInfoGetterInsFile::GetProxyInfo(const std::string& aHost, uint16_t aPort, CRtHttpProxyInfo*& aInfo) {
  if (m_dwState == DOWNLOADING) return 2;
  if (m_dwState == DOWNLOAD_FAILED || !m_pProxyInfoGetterPacFile) return 1;
  return m_pProxyInfoGetterPacFile->GetProxyInfo(aHost, aPort, aInfo);
}

IRtHttpProxyInfoGetter* RtCreateProxyInfoGetter(int aIndex, const std::string&, int, int aKind) {
  if (aIndex > 1) return nullptr;
  if (aKind == CRtHttpProxyManager::GETTER_INS_FILE) return new CRtHttpProxyInfoGetterInsFile(&g_managerObserver);
  return new CRtHttpProxyInfoGetterPacFile(&g_managerObserver);
}

