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
#include "rtutilclasses.h"

class CRtHttpProxyInfo : public CRtReferenceControlT<CRtMutexThread> {
 public:
  CRtHttpProxyInfo() = default;
  // "host[:port]"; blanks around the host are trimmed; port 0 becomes 80 for types below 3, else
  // 1080. RT_ERROR_INVALID_ARG for an empty host.
  RtResult Init(const std::string& aProxy, int aType);
  const std::string& GetHost() const { return m_strHost; }
  uint16_t GetPort() const { return m_wPort; }
  int GetType() const { return m_nType; }
  // Same host and port (the type is not compared).
  bool IsSameProxy(const CRtHttpProxyInfo& aOther) const {
    return m_strHost == aOther.m_strHost && m_wPort == aOther.m_wPort;
  }

 private:
  std::string m_strHost;
  uint16_t m_wPort = 0;
  int m_nType = 0;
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

class CRtHttpProxyManager {
 public:
  // Makes the getter of a source (0 WPAD script, 1 auto-configuration script, 2 manual). The HTTP
  // layer installs it; without one no getter is made.
  typedef std::function<IRtHttpProxyInfoGetter*(int aIndex, const std::string& aByPass, int aType)>
      GetterFactory;
  static void SetGetterFactory(GetterFactory aFactory);

  static CRtHttpProxyManager* Instance();

  // Reads the browser settings and starts the getters they call for.
  CRtHttpProxyManager();
  // With the getters given (each may be null); takes a reference on each.
  explicit CRtHttpProxyManager(IRtHttpProxyInfoGetter* const aGetters[3]);
  ~CRtHttpProxyManager();

  int GetProxyInfo(const std::string& aHost, uint16_t aPort, CRtHttpProxyInfo*& aInfo);
  RtResult RefreshProxyInfo(const std::string& aHost, uint16_t aPort);
  bool CreateProxyInfo(const std::string& aProxy, int aType, CRtHttpProxyInfo*& aInfo);
  size_t GetProxyCount();

 private:
  void InitGetterArray();
  IRtHttpProxyInfoGetter* m_Getters[3] = {nullptr, nullptr, nullptr};
  bool m_bGetterDone[3] = {true, true, true};
  CRtMutexThreadRecursive m_Mutex;
  std::vector<CRtHttpProxyInfo*> m_ProxyInfos;
  size_t m_nCurrentProxy;  // == m_ProxyInfos.size(): no current choice
};

class CRtHttpProxySettingWin32 : public IRtHttpProxySetting {
 public:
  enum { BROWSER_IE = 0, BROWSER_NETSCAPE = 1, BROWSER_NETSCAPE6 = 2, BROWSER_FIREFOX = 3,
         BROWSER_NONE = 4 };

  bool GetProxySetting(std::string& aWpad, std::string& aAutoConfigUrl, std::string& aManual,
                       std::string& aByPass, int& aBrowserType) override;
  bool Init();
  bool GetDefaultBrowser();
  bool GetIESetting();
  bool GetIEWpadSetting();
  bool GetNetscapeSetting(int aType);

  std::string m_strWpad;
  std::string m_strAutoConfigURL;
  std::string m_strManual;
  std::string m_strByPass;
  int m_BrowserType = BROWSER_NONE;
};
