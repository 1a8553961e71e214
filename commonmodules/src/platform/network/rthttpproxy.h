// The proxy-choice cache of the HTTP layer and the browser proxy settings it starts from.
//
// Threading: every CRtHttpProxyManager operation may be called from any thread; each holds the
// manager's recursive mutex for its whole run, getter calls included. CRtHttpProxySettingWin32 is
// used by the one thread that builds the manager's getters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtdefines.h"
#include "rtmutex.h"
#include "rtreferencecontrol.h"
#include "rttimerqueue.h"
#include "rtutilclasses.h"

class IRtHttpAuthInfoGetter;

class CRtHttpProxyInfo : public CRtReferenceControlT<CRtMutexThread> {
 public:
  enum { HTTP_PROXY = 1, HTTPS_PROXY = 2, SOCK4_PROXY = 3, SOCK5_PROXY = 4, PROXY_PROTOCOL_v2 = 5 };

  CRtHttpProxyInfo() = default;
  // "host[:port]"; the port is read as atoi reads it and cut to 16 bits.
  RtResult Init(const std::string& aProxy, int aType);
  // Blanks around the host are trimmed; port 0 becomes 80 for types up to 2, else 1080; the
  // remembered scheme is forgotten. RT_ERROR_INVALID_ARG for an empty host.
  RtResult Init(const std::string& aHost, uint16_t aPort, int aType);
  const std::string& GetHost() const { return m_strHost; }
  std::string GetHostName() const { return m_strHost; }
  uint16_t GetPort() const { return m_wPort; }
  int GetType() const { return m_nType; }
  int GetProxyType() const { return m_nType; }
  // Same host (bytes), port and type: a SOCKS and an HTTP proxy on one address are two proxies.
  bool operator==(const CRtHttpProxyInfo& aOther) const {
    return this == &aOther ||
           (m_strHost == aOther.m_strHost && m_wPort == aOther.m_wPort && m_nType == aOther.m_nType);
  }
  bool IsSameProxy(const CRtHttpProxyInfo& aOther) const { return *this == aOther; }

  // Credentials and the remembered scheme: written by the channel or credential source that owns
  // the authorization, read by other channels through the same proxy on their threads.
  std::string GetUserName() const;
  std::string GetPassword() const;
  std::string GetAuthScheme() const;
  void SetCredentials(const std::string& aUserName, const std::string& aPassword);
  void ClearCredentials() { SetCredentials(std::string(), std::string()); }
  void SetAuthScheme(const std::string& aScheme);

 private:
  mutable CRtMutexThread m_CredMutex;
  std::string m_strUserName;
  std::string m_strPassword;
  std::string m_strAuthScheme;
  std::string m_strHost;
  uint16_t m_wPort = 0;
  int m_nType = HTTP_PROXY;
};

// A proxy source. Results of GetProxyInfo: 0 a candidate was made current (through
// CRtHttpProxyManager::CreateProxyInfo) and handed out, 1 nothing more, 2 not ready yet.
class IRtHttpProxyInfoGetter : public IRtReferenceControl {
 public:
  ~IRtHttpProxyInfoGetter() override = default;
  virtual RtResult StartUp(const std::string& aSource) = 0;
  virtual bool Reset(const std::string& aHost, uint16_t aPort) = 0;
  virtual int GetProxyInfo(const std::string& aHost, uint16_t aPort, CRtHttpProxyInfo*& aInfo) = 0;
};

class IRtHttpProxySetting {
 public:
  virtual bool GetProxySetting(std::string& aWpad, std::string& aAutoConfigUrl,
                               std::string& aManual, std::string& aByPass, int& aBrowserType) = 0;
  virtual ~IRtHttpProxySetting() = default;
};

class CRtHttpProxyManager : public IRtObserver {
 public:
  // Makes the getter of a source: aIndex is the slot (0 WPAD script, 1 auto-configuration
  // script, 2 manual list), aKind the getter the source calls for (an INS file for a text of more
  // than four characters ending in ".ins", else a PAC file; the manual list for slot 2). Without one,
  // the PAC and INS getters of rthttpproxygetter.h serve slots 0 and 1.
  enum { GETTER_PAC_FILE = 0, GETTER_INS_FILE = 1, GETTER_MANUAL = 2 };
  typedef std::function<IRtHttpProxyInfoGetter*(int aIndex, const std::string& aByPass, int aType, int aKind)>
      GetterFactory;
  static void SetGetterFactory(GetterFactory aFactory);

  static CRtHttpProxyManager* Instance();

  // Reads the browser settings and starts the getters they call for.
  CRtHttpProxyManager();
  // With the getters given (each may be null); takes a reference on each.
  explicit CRtHttpProxyManager(IRtHttpProxyInfoGetter* const aGetters[3]);
  ~CRtHttpProxyManager() override;

  // A getter's file arrived (topic "HttpProxyInfoGetterFile"): every registered observer is removed
  // and told "HttpProxyManager" once, outside the lock of the proxy list.
  void OnObserve(const char* aTopic, void* aData) override;
  // 0; 10012 when already registered; 10008 for null.
  RtResult AddObserver(IRtObserver* aObserver);
  // 0; 10011 when not registered; 10008 for null. Waits while another thread tells the observers:
  // once it has returned, aObserver is not told (and may go).
  RtResult RemoveObserver(IRtObserver* aObserver);
  // Credentials for the proxy or server of aPi through the credential source: 1 stored in aPi,
  // 2 cancelled, 3 interrupted, 4 failed (also for a scheme other than Basic, Digest and NTLM),
  // 5 pending (aObserver is told later). Takes no lock: it may block while a dialog is open.
  int GetAuthInfoFromDialog(const std::string& aChallenge, CRtHttpProxyInfo* aPi, IRtObserver* aObserver);
  IRtHttpAuthInfoGetter* GetAuthInfoGetter();
  bool HasProxyInfoGetter();
  // Tests only: the credential source to use (null: the dialog source on next use).
  void SetAuthInfoGetterForTest(IRtHttpAuthInfoGetter* aGetter);

  // Both ask the getters outside the lock (a PAC getter runs a downloaded script): another
  // thread's request is answered meanwhile.
  int GetProxyInfo(const std::string& aHost, uint16_t aPort, CRtHttpProxyInfo*& aInfo);
  RtResult RefreshProxyInfo(const std::string& aHost, uint16_t aPort);
  bool CreateProxyInfo(const std::string& aProxy, int aType, CRtHttpProxyInfo*& aInfo);
  size_t GetProxyCount();

 private:
  void InitGetterArray();
  IRtHttpProxyInfoGetter* m_Getters[3] = {nullptr, nullptr, nullptr};
  bool m_bGetterDone[3] = {true, true, true};
  CRtMutexThreadRecursive m_Mutex;
  // Held while observers are told, and by RemoveObserver; taken before m_Mutex.
  CRtMutexThreadRecursive m_NotifyMutex;
  std::vector<CRtHttpProxyInfo*> m_ProxyInfos;
  size_t m_nCurrentProxy;  // == m_ProxyInfos.size(): no current choice
  std::vector<IRtObserver*> m_Observers;
  IRtHttpAuthInfoGetter* m_pAuthInfoGetter = nullptr;
};

class CRtHttpProxySettingWin32 : public IRtHttpProxySetting {
 public:
  enum { BROWSER_IE = 0, BROWSER_NETSCAPE = 1, BROWSER_NETSCAPE6 = 2, BROWSER_FIREFOX = 3,
         BROWSER_NONE = 4 };

  // Reads "prefs.js" into the four texts (rthttpmozilla.h).
  class CNetscapePrefGet;

  CRtHttpProxySettingWin32() = default;
  ~CRtHttpProxySettingWin32() override;
  CRtHttpProxySettingWin32(const CRtHttpProxySettingWin32&) = delete;
  CRtHttpProxySettingWin32& operator=(const CRtHttpProxySettingWin32&) = delete;

  bool GetProxySetting(std::string& aWpad, std::string& aAutoConfigUrl, std::string& aManual,
                       std::string& aByPass, int& aBrowserType) override;
  bool Init();
  bool GetDefaultBrowser();
  bool GetIESetting();
  bool GetIEWpadSetting();
  bool GetNetscapeSetting(int aType);

  // Held while the preference file is read; the reader drops it when the file is done.
  CNetscapePrefGet* m_pPrefGet = nullptr;
  std::string m_strWpad;
  std::string m_strAutoConfigURL;
  std::string m_strManual;
  std::string m_strByPass;
  int m_BrowserType = BROWSER_NONE;
};
