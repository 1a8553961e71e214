#include "rthttpproxygetter.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "rthttppacscript.h"
#include "rtlog.h"
#include "rttimevalue.h"

namespace {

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
    // A longer answer ends while it arrives, before it is buffered whole.
    uint32_t maxContent = static_cast<uint32_t>(kMaxContent);
    m_pHttpChannel->SetOption(RT_OPT_CHANNEL_MAX_CONTENT_LENGTH, &maxContent);
    m_TimerClose.Schedule(this, CRtTimeValue(kDownloadTimeoutMs / 1000, (kDownloadTimeoutMs % 1000) * 1000), 1);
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
      OnDisconnect(len > kMaxContent ? RT_ERROR_TOO_LARGE : RT_ERROR_FAILURE, aTrptId);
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
  // A server that sent too much once would send it again: no retry for that.
  if (wasHttp && aReason != RT_ERROR_TOO_LARGE && ++m_dwRetryCount <= kMaxRetries && StartUp(m_strUrl) == RT_OK)
    return;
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
    : CRtHttpProxyInfoGetterFileBase(aObserver), m_pRunObserver(aObserver) {}

CRtHttpProxyInfoGetterPacFile::~CRtHttpProxyInfoGetterPacFile() = default;

RtResult CRtHttpProxyInfoGetterPacFile::OnReceiveResonpse(CRtMessageBlock& aData) {
  m_strPacFile = aData.FlattenChainedToString();
  TellObserver();
  return RT_OK;
}

bool CRtHttpProxyInfoGetterPacFile::Reset(const std::string& aHost, uint16_t aPort) {
  if (m_dwState != DOWNLOAD_SUCCESS) return false;
  {
    std::lock_guard<std::mutex> l(m_ResultLock);
    if (m_bRunning) {
      // Another thread runs the script: its answer serves, and the askers hear when it is there.
      m_bTellAfterRun = true;
      return true;
    }
    m_bRunning = true;
    m_pPacResultAnaly.reset();
  }
  RT_DEBUG_TRACE("CRtHttpProxyInfoGetterPacFile::Reset, " << CIWLAutoConfigJSParser::ScriptDigest(m_strPacFile.c_str())
                 << " this=" << static_cast<const void*>(this));
  std::unique_ptr<CPacResultAnaly> answer;
  {
    CIWLAutoConfigJSParser parser;
    const std::string url = (aPort == 443 ? "https://" : "http://") + aHost;
    char* result = nullptr;
    if (parser.Init() == 0 && parser.LoadScript(m_strPacFile.c_str()) == 0 &&
        parser.FindProxyFromURL(url.c_str(), aHost.c_str(), &result) == 0 && result)
      answer.reset(new CPacResultAnaly(result));
  }
  const bool ok = answer != nullptr;
  bool tell = false;
  {
    std::lock_guard<std::mutex> l(m_ResultLock);
    m_pPacResultAnaly = std::move(answer);
    m_bRunning = false;
    tell = m_bTellAfterRun;
    m_bTellAfterRun = false;
  }
  if (tell && m_pRunObserver) m_pRunObserver->OnObserve("HttpProxyInfoGetterFile", static_cast<IRtHttpProxyInfoGetter*>(this));
  return ok;
}

int CRtHttpProxyInfoGetterPacFile::GetProxyInfo(const std::string& aHost, uint16_t aPort, CRtHttpProxyInfo*& aInfo) {
  if (m_dwState == DOWNLOADING) return 2;
  if (m_dwState == DOWNLOAD_FAILED) return 1;
  std::unique_lock<std::mutex> l(m_ResultLock);
  if (!m_pPacResultAnaly) {
    if (m_bRunning) {
      m_bTellAfterRun = true;
      return 2;
    }
    l.unlock();
    if (!Reset(aHost, aPort)) return 1;
    l.lock();
    if (!m_pPacResultAnaly) {
      m_bTellAfterRun = true;  // another run began meanwhile
      return 2;
    }
  }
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

// ---- manual list ----

namespace {

bool IsByPassSeparator(char c) { return c == ',' || c == ';' || isspace(static_cast<unsigned char>(c)); }

// '*' matches any run, but a '*' ending the pattern needs at least one character. Host names
// compare without regard to case.
bool PatternMatches(const std::string& aPattern, const std::string& aHost) {
  std::string pat;
  for (char c : aPattern)
    if (c != '*' || pat.empty() || pat.back() != '*') pat += c;
  const bool starAtEnd = !pat.empty() && pat.back() == '*';
  if (starAtEnd) {
    pat.back() = '\0';  // one character of any kind ...
    pat += '*';          // ... then any run
  }
  const size_t n = pat.size(), m = aHost.size();
  // can[j]: the pattern's first i characters match the host's first j.
  std::vector<char> can(m + 1, 0), next(m + 1, 0);
  can[0] = 1;
  for (size_t i = 0; i < n; ++i) {
    const char p = pat[i];
    std::fill(next.begin(), next.end(), 0);
    for (size_t j = 0; j <= m; ++j) {
      if (p == '*') {
        next[j] = can[j] || (j > 0 && next[j - 1]);
      } else if (j > 0 && can[j - 1]) {
        next[j] = p == '\0' || tolower(static_cast<unsigned char>(p)) == tolower(static_cast<unsigned char>(aHost[j - 1]));
      }
    }
    can.swap(next);
  }
  return can[m] != 0;
}

}  // namespace

RtResult CRtHttpProxyInfoGetterManual::StartUp(const std::string& aData) {
  m_strManual = aData;
  return m_strManual.empty() ? RT_ERROR_INVALID_ARG : RT_OK;
}

void CRtHttpProxyInfoGetterManual::SetByPass(const std::string& aByPass, int aMode) {
  m_nByPassMode = aMode;
  m_strByPass = aByPass;
  m_ByPass.clear();
  size_t i = 0;
  const size_t n = aByPass.size();
  while (i < n) {
    while (i < n && IsByPassSeparator(aByPass[i])) ++i;
    size_t b = i;
    while (i < n && !IsByPassSeparator(aByPass[i])) ++i;
    if (b == i) break;
    std::string item = aByPass.substr(b, i - b);
    CByPassItem entry;
    size_t colon = item.rfind(':');
    if (colon != std::string::npos && colon != 0) {
      entry.m_strHost = item.substr(0, colon);
      entry.m_wPort = static_cast<uint16_t>(atoi(item.c_str() + colon + 1));
    } else {
      entry.m_strHost = item;
    }
    m_ByPass.push_back(entry);
  }
}

bool CRtHttpProxyInfoGetterManual::IsByPass(const std::string& aHost, uint16_t aPort) const {
  for (const CByPassItem& item : m_ByPass) {
    if (m_nByPassMode == 0) {
      if (PatternMatches(item.m_strHost, aHost)) return true;
      continue;
    }
    if (aHost.empty()) return false;
    if (item.m_wPort != 0 && item.m_wPort != aPort) continue;
    const std::string& h = item.m_strHost;
    if (aHost.size() < h.size()) continue;
    if (h[0] == '.') {
      if (strcasecmp(aHost.c_str() + aHost.size() - h.size(), h.c_str()) == 0) return true;
    } else if (strcasecmp(aHost.c_str(), h.c_str()) == 0) {
      return true;
    }
  }
  return false;
}

bool CRtHttpProxyInfoGetterManual::Reset(const std::string&, uint16_t) {
  m_nNextIndex = 0;
  return true;
}

void CRtHttpProxyInfoGetterManual::GetNextProxy(std::string& aText, int& aType) {
  aText.clear();
  while (m_nNextIndex < 3) {
    const int index = m_nNextIndex++;
    size_t pos = std::string::npos;
    size_t keyLen = 0;
    if (index == 0) {
      pos = m_strManual.find("https=");
      keyLen = 6;
      aType = CRtHttpProxyInfo::HTTPS_PROXY;
    } else if (index == 1) {
      pos = m_strManual.find("http=");
      keyLen = 5;
      aType = CRtHttpProxyInfo::HTTP_PROXY;
    } else {
      pos = m_strManual.find("socks=");
      keyLen = 6;
      aType = CRtHttpProxyInfo::SOCK4_PROXY;
      if (pos == std::string::npos) {
        pos = m_strManual.find("socks5=");
        keyLen = 7;
        aType = CRtHttpProxyInfo::SOCK5_PROXY;
      }
    }
    if (pos == std::string::npos) continue;
    const size_t b = pos + keyLen;
    const size_t e = m_strManual.find(';', b);
    aText = m_strManual.substr(b, e == std::string::npos ? std::string::npos : e - b);
    if (!aText.empty()) return;
  }
}

int CRtHttpProxyInfoGetterManual::GetProxyInfo(const std::string& aHost, uint16_t aPort, CRtHttpProxyInfo*& aInfo) {
  if (IsByPass(aHost, aPort)) {
    // The direct connection is this host's one candidate: a failed direct connect moves on
    // (answering it again on every refresh would retry it for ever).
    aInfo = nullptr;
    if (m_nNextIndex >= 3) return 1;
    m_nNextIndex = 3;
    return CRtHttpProxyManager::Instance()->CreateProxyInfo(std::string(), 0, aInfo) ? 0 : 1;
  }
  for (;;) {
    std::string text;
    int type = 0;
    GetNextProxy(text, type);
    if (text.empty()) return 1;
    if (CRtHttpProxyManager::Instance()->CreateProxyInfo(text, type, aInfo)) return 0;
  }
}

// ---- set by the layer above ----

CRtHttpProxyInfoGetterByUpperLayer::CRtHttpProxyInfoGetterByUpperLayer() {
  RT_DEBUG_TRACE_THIS("CRtHttpProxyInfoGetterByUpperLayer::CRtHttpProxyInfoGetterByUpperLayer");
}

RtResult CRtHttpProxyInfoGetterByUpperLayer::StartUp(const std::string&) { return RT_OK; }

bool CRtHttpProxyInfoGetterByUpperLayer::Reset(const std::string&, uint16_t) {
  m_strProxy[0].clear();
  m_strProxy[1].clear();
  m_nIndex = 0;
  return true;
}

int CRtHttpProxyInfoGetterByUpperLayer::GetProxyInfo(const std::string&, uint16_t, CRtHttpProxyInfo*& aInfo) {
  for (; m_nIndex < 2; ++m_nIndex) {
    if (m_strProxy[m_nIndex].empty()) continue;
    if (CRtHttpProxyManager::Instance()->CreateProxyInfo(m_strProxy[m_nIndex], m_nType[m_nIndex], aInfo)) return 0;
  }
  return 1;
}

IRtHttpProxyInfoGetter* RtCreateProxyInfoGetter(int aIndex, const std::string& aByPass, int aType, int aKind) {
  if (aIndex == 2) {
    CRtHttpProxyInfoGetterManual* manual = new CRtHttpProxyInfoGetterManual();
    manual->SetByPass(aByPass, aType);
    return manual;
  }
  if (aIndex > 2) return nullptr;
  if (aKind == CRtHttpProxyManager::GETTER_INS_FILE) return new CRtHttpProxyInfoGetterInsFile(&g_managerObserver);
  return new CRtHttpProxyInfoGetterPacFile(&g_managerObserver);
}

