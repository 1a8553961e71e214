#include "rthttpproxy.h"
#include "rthttpproxygetter.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "rtbase.h"
#include "rtbytestream.h"
#include "rthttpauth.h"
#include "rthttpauthinfo.h"
#include "rthttpmozilla.h"
#include "rtlog.h"
#include "rtmessageblock.h"
#include "rtregistry.h"

namespace {
CRtHttpProxyManager::GetterFactory& Factory() {
  static CRtHttpProxyManager::GetterFactory s_factory;
  return s_factory;
}

std::string Trim(const std::string& aText) {
  size_t b = aText.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = aText.find_last_not_of(" \t\r\n");
  return aText.substr(b, e - b + 1);
}

const char kIESettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
}  // namespace

// ---- CRtHttpProxyInfo ----

RtResult CRtHttpProxyInfo::Init(const std::string& aProxy, int aType) {
  size_t colon = aProxy.find(':');
  if (colon == std::string::npos) return Init(aProxy, 0, aType);
  return Init(aProxy.substr(0, colon), static_cast<uint16_t>(atoi(aProxy.c_str() + colon + 1)), aType);
}

RtResult CRtHttpProxyInfo::Init(const std::string& aHost, uint16_t aPort, int aType) {
  m_strHost = Trim(aHost);
  if (m_strHost.empty()) return RT_ERROR_INVALID_ARG;
  m_nType = aType;
  m_wPort = aPort ? aPort : (aType <= HTTPS_PROXY ? 80 : 1080);
  SetAuthScheme(std::string());
  return RT_OK;
}

std::string CRtHttpProxyInfo::GetUserName() const {
  CRtMutexGuardT<CRtMutexThread> guard(m_CredMutex);
  return m_strUserName;
}

std::string CRtHttpProxyInfo::GetPassword() const {
  CRtMutexGuardT<CRtMutexThread> guard(m_CredMutex);
  return m_strPassword;
}

std::string CRtHttpProxyInfo::GetAuthScheme() const {
  CRtMutexGuardT<CRtMutexThread> guard(m_CredMutex);
  return m_strAuthScheme;
}

void CRtHttpProxyInfo::SetCredentials(const std::string& aUserName, const std::string& aPassword) {
  CRtMutexGuardT<CRtMutexThread> guard(m_CredMutex);
  m_strUserName = aUserName;
  m_strPassword = aPassword;
}

void CRtHttpProxyInfo::SetAuthScheme(const std::string& aScheme) {
  CRtMutexGuardT<CRtMutexThread> guard(m_CredMutex);
  m_strAuthScheme = aScheme;
}

// ---- CRtHttpProxyManager ----

void CRtHttpProxyManager::SetGetterFactory(GetterFactory aFactory) { Factory() = std::move(aFactory); }

CRtHttpProxyManager* CRtHttpProxyManager::Instance() {
  return CRtSingletonT<CRtHttpProxyManager>::Instance();
}

CRtHttpProxyManager::CRtHttpProxyManager() {
  RT_DEBUG_TRACE_THIS("CRtHttpProxyManager");
  m_ProxyInfos.push_back(nullptr);
  m_nCurrentProxy = m_ProxyInfos.size();
  InitGetterArray();
}

CRtHttpProxyManager::CRtHttpProxyManager(IRtHttpProxyInfoGetter* const aGetters[3]) {
  m_ProxyInfos.push_back(nullptr);
  m_nCurrentProxy = m_ProxyInfos.size();
  for (int i = 0; i < 3; ++i) {
    m_Getters[i] = aGetters[i];
    if (m_Getters[i]) m_Getters[i]->AddReference();
    m_bGetterDone[i] = m_Getters[i] == nullptr;
  }
}

CRtHttpProxyManager::~CRtHttpProxyManager() {
  for (IRtHttpProxyInfoGetter*& g : m_Getters) {
    if (g) g->ReleaseReference();
    g = nullptr;
  }
  for (CRtHttpProxyInfo* info : m_ProxyInfos)
    if (info) info->ReleaseReference();
}

void CRtHttpProxyManager::InitGetterArray() {
  CRtHttpProxySettingWin32 setting;
  std::string texts[3], bypass;
  int type = CRtHttpProxySettingWin32::BROWSER_NONE;
  if (!setting.GetProxySetting(texts[0], texts[1], texts[2], bypass, type)) {
    RT_ERROR_TRACE("CRtHttpProxyManager::InitGetterArray, GetProxySetting() failed!");
    return;
  }
  RT_INFO_TRACE("CRtHttpProxyManager::InitGetterArray, 0=" << texts[0] << " 1=" << texts[1]
                << " 2=" << texts[2] << " bypass=" << bypass << " type=" << type);
  for (int i = 0; i < 3; ++i) {
    m_bGetterDone[i] = true;
    if (texts[i].empty()) continue;
    const std::string& text = texts[i];
    int kind = GETTER_MANUAL;
    if (i < 2) {
      kind = text.size() > 4 && text.compare(text.size() - 4, 4, ".ins") == 0 ? GETTER_INS_FILE : GETTER_PAC_FILE;
    }
    IRtHttpProxyInfoGetter* getter =
        Factory() ? Factory()(i, bypass, type, kind) : RtCreateProxyInfoGetter(i, bypass, type, kind);
    if (!getter) continue;
    getter->AddReference();
    RtResult rv = getter->StartUp(texts[i]);
    if (RT_FAILED(rv)) {
      RT_WARNING_TRACE("CRtHttpProxyManager::InitGetterArray, StartUp() failed! i=" << i << " rv=" << rv);
      getter->ReleaseReference();
      continue;
    }
    m_Getters[i] = getter;
    m_bGetterDone[i] = false;
  }
}

// The getters run outside the lock: a PAC getter runs a downloaded script, and the other threads'
// proxy requests do not wait for it.
int CRtHttpProxyManager::GetProxyInfo(const std::string& aHost, uint16_t aPort,
                                      CRtHttpProxyInfo*& aInfo) {
  for (;;) {
    int index = -1;
    IRtHttpProxyInfoGetter* getter = nullptr;
    {
      CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
      if (m_nCurrentProxy < m_ProxyInfos.size()) {
        aInfo = m_ProxyInfos[m_nCurrentProxy];
        if (aInfo) aInfo->AddReference();
        return 0;
      }
      for (int i = 0; i < 3 && !getter; ++i) {
        if (!m_Getters[i] || m_bGetterDone[i]) continue;
        index = i;
        getter = m_Getters[i];
        getter->AddReference();
      }
    }
    if (!getter) return 1;
    const int rv = getter->GetProxyInfo(aHost, aPort, aInfo);
    getter->ReleaseReference();
    if (rv != 1) return rv;
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
    if (m_Getters[index] == getter) m_bGetterDone[index] = true;
  }
}

RtResult CRtHttpProxyManager::RefreshProxyInfo(const std::string& aHost, uint16_t aPort) {
  auto anyNotDone = [this] {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
    for (bool d : m_bGetterDone)
      if (!d) return true;
    return false;
  };
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
    m_nCurrentProxy = m_ProxyInfos.size();
  }
  while (anyNotDone()) {
    CRtHttpProxyInfo* info = nullptr;
    int rv = GetProxyInfo(aHost, aPort, info);
    if (info) info->ReleaseReference();
    if (rv != 1) return RT_ERROR_FOUND;
  }
  IRtHttpProxyInfoGetter* getters[3] = {nullptr, nullptr, nullptr};
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
    for (int i = 0; i < 3; ++i) {
      getters[i] = m_Getters[i];
      if (getters[i]) getters[i]->AddReference();
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (!getters[i]) continue;
    const bool done = !getters[i]->Reset(aHost, aPort);
    {
      CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
      if (m_Getters[i] == getters[i]) m_bGetterDone[i] = done;
    }
    getters[i]->ReleaseReference();
  }
  return RT_OK;
}

bool CRtHttpProxyManager::CreateProxyInfo(const std::string& aProxy, int aType,
                                          CRtHttpProxyInfo*& aInfo) {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
  if (aProxy.empty()) {
    m_nCurrentProxy = 0;
    aInfo = nullptr;
    return true;
  }
  CRtHttpProxyInfo* info = new CRtHttpProxyInfo();
  info->AddReference();
  if (RT_FAILED(info->Init(aProxy, aType))) {
    RT_ERROR_TRACE("CRtHttpProxyManager::CreateProxyInfo, Init() failed!");
    info->ReleaseReference();
    aInfo = nullptr;
    return false;
  }
  size_t found = 0;
  for (size_t i = 1; i < m_ProxyInfos.size(); ++i) {
    if (m_ProxyInfos[i]->IsSameProxy(*info)) {
      found = i;
      break;
    }
  }
  if (found) {
    info->ReleaseReference();
    m_nCurrentProxy = found;
  } else {
    m_ProxyInfos.push_back(info);
    m_nCurrentProxy = m_ProxyInfos.size() - 1;
  }
  aInfo = m_ProxyInfos[m_nCurrentProxy];
  aInfo->AddReference();
  return true;
}

size_t CRtHttpProxyManager::GetProxyCount() {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
  return m_ProxyInfos.size();
}

void CRtHttpProxyManager::OnObserve(const char* aTopic, void*) {
  if (!aTopic || strcmp(aTopic, "HttpProxyInfoGetterFile") != 0)
    RT_ASSERT_LOG_("!strcmp(aTopic, \"HttpProxyInfoGetterFile\")");
  // Removed first, so each is told once and one removed meanwhile is not told. The notice lock is
  // held while one is told: a RemoveObserver of another thread (an observer going away) waits for
  // it, so that no observer is told once its removal has returned.
  CRtMutexGuardT<CRtMutexThreadRecursive> notifying(m_NotifyMutex);
  std::vector<IRtObserver*> observers;
  {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
    observers = m_Observers;
  }
  for (IRtObserver* o : observers) {
    if (RemoveObserver(o) == RT_OK) o->OnObserve("HttpProxyManager", nullptr);
  }
}

RtResult CRtHttpProxyManager::AddObserver(IRtObserver* aObserver) {
  if (!aObserver) {
    RT_ASSERT_LOG_("aObserver");
    return RT_ERROR_INVALID_ARG;
  }
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
  for (IRtObserver* o : m_Observers)
    if (o == aObserver) return RT_ERROR_FOUND;
  m_Observers.push_back(aObserver);
  return RT_OK;
}

RtResult CRtHttpProxyManager::RemoveObserver(IRtObserver* aObserver) {
  if (!aObserver) {
    RT_ASSERT_LOG_("aObserver");
    return RT_ERROR_INVALID_ARG;
  }
  CRtMutexGuardT<CRtMutexThreadRecursive> notifying(m_NotifyMutex);
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
  for (auto it = m_Observers.begin(); it != m_Observers.end(); ++it) {
    if (*it == aObserver) {
      m_Observers.erase(it);
      return RT_OK;
    }
  }
  return RT_ERROR_NOT_FOUND;
}

int CRtHttpProxyManager::GetAuthInfoFromDialog(const std::string& aChallenge, CRtHttpProxyInfo* aPi,
                                               IRtObserver* aObserver) {
  if (!aPi) {
    RT_ASSERT_LOG_("aPi");
    return IRtHttpAuthInfoGetter::AUTH_FAILED;
  }
  std::string scheme = IRtHttpAuthenticator::GetSchemeFromChallenge(aChallenge);
  int type;
  if (strcasecmp(scheme.c_str(), "Basic") == 0 || strcasecmp(scheme.c_str(), "Digest") == 0) {
    type = 0;
  } else if (strcasecmp(scheme.c_str(), "NTLM") == 0) {
    type = 1;
  } else {
    RT_ASSERT_LOG_("false");
    return IRtHttpAuthInfoGetter::AUTH_FAILED;
  }
  std::string show = aPi->GetHostName() + ":" + std::to_string(aPi->GetPort()) + "\n";
  const char* realm = RtStrRFindNoCase(aChallenge.c_str(), "realm=");
  if (realm) {
    realm += 6;
    if (*realm == '"') ++realm;
    const char* end = strchr(realm, '"');
    if (!end) end = strchr(realm, ' ');
    show += end ? std::string(realm, end) : std::string(realm);
  }
  IRtHttpAuthInfoGetter* getter = GetAuthInfoGetter();
  if (!getter) {
    {
      CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
      if (!m_pAuthInfoGetter) m_pAuthInfoGetter = CRtHttpAuthInfoGetterWin32::Instance();
      getter = m_pAuthInfoGetter;
    }
    if (!getter) {
      RT_ERROR_TRACE("CRtHttpProxyManager::GetAuthInfoFromDialog, can't init dialog.");
      return IRtHttpAuthInfoGetter::AUTH_FAILED;
    }
  }
  std::string user, password;
  int rv = getter->GetAuthInfoBlocked(show, type, user, password, aObserver);
  if (rv == IRtHttpAuthInfoGetter::AUTH_OBTAINED) {
    RT_INFO_TRACE("CRtHttpProxyManager::GetAuthInfoFromDialog, user inputted the name and password.");
    aPi->SetCredentials(user, password);
  } else if (rv == IRtHttpAuthInfoGetter::AUTH_INTERRUPTED) {
    RT_WARNING_TRACE("CRtHttpProxyManager::GetAuthInfoFromDialog, user interepted the dialog.");
  } else if (rv == IRtHttpAuthInfoGetter::AUTH_CANCELLED) {
    RT_WARNING_TRACE("CRtHttpProxyManager::GetAuthInfoFromDialog, user canneled the dialog.");
  }
  return rv;
}

IRtHttpAuthInfoGetter* CRtHttpProxyManager::GetAuthInfoGetter() {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
  return m_pAuthInfoGetter;
}

void CRtHttpProxyManager::SetAuthInfoGetterForTest(IRtHttpAuthInfoGetter* aGetter) {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
  m_pAuthInfoGetter = aGetter;
}

bool CRtHttpProxyManager::HasProxyInfoGetter() {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_Mutex);
  return m_Getters[0] || m_Getters[1] || m_Getters[2];
}

// ---- CRtHttpProxySettingWin32 ----

bool CRtHttpProxySettingWin32::GetProxySetting(std::string& aWpad, std::string& aAutoConfigUrl,
                                               std::string& aManual, std::string& aByPass,
                                               int& aBrowserType) {
  bool ok = Init();
  aWpad = m_strWpad;
  aAutoConfigUrl = m_strAutoConfigURL;
  aManual = m_strManual;
  aByPass = m_strByPass;
  aBrowserType = m_BrowserType;
  return ok;
}

bool CRtHttpProxySettingWin32::Init() {
  GetDefaultBrowser();
  bool ok = false;
  if (m_BrowserType == BROWSER_IE) {
    ok = GetIESetting();
    GetIEWpadSetting();
  } else if (m_BrowserType >= BROWSER_NETSCAPE && m_BrowserType <= BROWSER_FIREFOX) {
    ok = GetNetscapeSetting(m_BrowserType);
  }
  RT_INFO_TRACE("CRtHttpProxySettingWin32::Init, m_BrowserType=" << m_BrowserType << " m_strWpad="
                << m_strWpad << " m_strAutoConfigURL=" << m_strAutoConfigURL << " m_strManual="
                << m_strManual << " m_strByPass=" << m_strByPass << " bRet=" << ok);
  if (ok) return true;
  m_strWpad.clear();
  m_strAutoConfigURL.clear();
  m_strManual.clear();
  m_strByPass.clear();
  m_BrowserType = BROWSER_NONE;
  return false;
}

namespace {
std::string TextOf(const std::vector<uint8_t>& aData) {
  std::string s(aData.begin(), aData.end());
  size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}
}  // namespace

bool CRtHttpProxySettingWin32::GetDefaultBrowser() {
  CRtRegistry& reg = CRtRegistry::Instance();
  const char kKey[] = "http\\shell\\open\\command";
  if (!reg.KeyExists(CRtRegistry::ROOT_CLASSES, kKey)) {
    RT_ERROR_TRACE("CRtHttpProxySettingWin32::GetDefaultBrowser, RegOpenKeyEx");
    return true;
  }
  std::vector<uint8_t> data;
  if (!reg.QueryValue(CRtRegistry::ROOT_CLASSES, kKey, "", data, 260)) {
    RT_ERROR_TRACE("CRtHttpProxySettingWin32::GetDefaultBrowser, RegQueryValueEx1");
    return true;
  }
  std::string cmd = TextOf(data);
  if (RtStrRFindNoCase(cmd.c_str(), "iexplore.exe"))
    m_BrowserType = BROWSER_IE;
  else if (RtStrRFindNoCase(cmd.c_str(), "NETSCAPE.EXE"))
    m_BrowserType = BROWSER_NETSCAPE;
  else if (RtStrRFindNoCase(cmd.c_str(), "NETSCP.EXE") || RtStrRFindNoCase(cmd.c_str(), "NETSCP6.EXE"))
    m_BrowserType = BROWSER_NETSCAPE6;
  else if (RtStrRFindNoCase(cmd.c_str(), "FIREFOX.EXE"))
    m_BrowserType = BROWSER_FIREFOX;
  else {
    RT_INFO_TRACE("CRtHttpProxySettingWin32::GetDefaultBrowser, str=" << cmd);
    m_BrowserType = BROWSER_IE;
  }
  return true;
}

bool CRtHttpProxySettingWin32::GetIESetting() {
  CRtRegistry& reg = CRtRegistry::Instance();
  if (!reg.KeyExists(CRtRegistry::ROOT_CURRENT_USER, kIESettings)) {
    RT_ERROR_TRACE("CRtHttpProxySettingWin32::GetIESetting, RegOpenKeyEx");
    return false;
  }
  std::vector<uint8_t> data;
  if (reg.QueryValue(CRtRegistry::ROOT_CURRENT_USER, kIESettings, "ProxyEnable", data, 4) &&
      data.size() == 4 && (data[0] | data[1] | data[2] | data[3]) != 0) {
    if (reg.QueryValue(CRtRegistry::ROOT_CURRENT_USER, kIESettings, "ProxyServer", data, 1024)) {
      std::string server = TextOf(data);
      static const char* kSchemes[] = {"ftp=", "gopher=", "http=", "https=", "socks="};
      bool hasScheme = false;
      for (const char* s : kSchemes)
        if (server.find(s) != std::string::npos) hasScheme = true;
      m_strManual = hasScheme ? server : "http=" + server;
      if (reg.QueryValue(CRtRegistry::ROOT_CURRENT_USER, kIESettings, "ProxyOverride", data, 1024))
        m_strByPass = TextOf(data);
    }
  }
  if (reg.QueryValue(CRtRegistry::ROOT_CURRENT_USER, kIESettings, "AutoConfigURL", data, 1024))
    m_strAutoConfigURL = TextOf(data);
  return true;
}

bool CRtHttpProxySettingWin32::GetIEWpadSetting() {
  CRtRegistry& reg = CRtRegistry::Instance();
  std::string key = std::string(kIESettings) + "\\Connections";
  if (!reg.KeyExists(CRtRegistry::ROOT_CURRENT_USER, key)) {
    RT_ERROR_TRACE("CRtHttpProxySettingWin32::GetIEWpadSetting, RegOpenKeyEx");
    return false;
  }
  std::vector<uint8_t> data;
  if (!reg.QueryValue(CRtRegistry::ROOT_CURRENT_USER, key, "DefaultConnectionSettings", data, 1024)) {
    RT_ERROR_TRACE("CRtHttpProxySettingWin32::GetIEWpadSetting, RegQueryValueEx1");
    return false;
  }
  CRtFixedBuffer buffer(reinterpret_cast<char*>(data.data()), static_cast<uint32_t>(data.size()));
  CRtByteStreamT<CRtFixedBuffer> is(buffer);
  uint32_t version = 0, counter = 0, flags = 0, reserved = 0;
  std::string server, bypass, url, wpad;
  is >> version >> counter >> flags;
  is.ReadString(server, 1024).ReadString(bypass, 1024).ReadString(url, 1024);
  is >> reserved;
  is.ReadString(wpad, 1024);
  if (!is.IsGood()) {
    RT_ERROR_TRACE("CRtHttpProxySettingWin32::GetIEWpadSetting, wrong setting.");
    return false;
  }
  if (flags & 0x08) m_strWpad = wpad;
  return true;
}

CRtHttpProxySettingWin32::~CRtHttpProxySettingWin32() {
  if (m_pPrefGet) m_pPrefGet->ReleaseReference();
}

bool CRtHttpProxySettingWin32::GetNetscapeSetting(int aType) {
  std::string path;
  bool ok = false;
  {
    CRtHttpMozillaProfile profile(aType);
    ok = profile.GetPrefsFilePath(path);
  }
  if (ok) {
    if (m_pPrefGet) m_pPrefGet->ReleaseReference();
    m_pPrefGet = new CNetscapePrefGet(this);
    m_pPrefGet->AddReference();
    // The reader may drop the setting's reference inside Start.
    CRtAutoPtr<CNetscapePrefGet> reader(m_pPrefGet);
    ok = reader->Start(path);
    if (!ok && m_pPrefGet == reader.Get()) {
      m_pPrefGet = nullptr;
      reader->ReleaseReference();
    }
  }
  RT_INFO_TRACE("CRtHttpProxySettingWin32::GetNetscapeSetting, bRet=" << ok << " strRegistryPath="
                << path << " type=" << aType);
  return ok;
}
