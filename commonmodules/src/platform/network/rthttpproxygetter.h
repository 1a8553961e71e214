// Proxy information getters that must first fetch a file: a PAC script (run for each host through
// the PAC script host) or an INS file (which names the PAC script). HTTP downloads run over a plain
// client channel with a time-out and at most five retries; "file" URLs through the file channel.
//
// Threading: StartUp, the channel callbacks and the timer on the thread of StartUp; Reset and
// GetProxyInfo from any thread, outside the proxy manager's lock. The PAC getter runs its script
// outside every lock: a caller that comes while another runs it hears 2 ("not ready") at once, and
// the observer given at construction is told "HttpProxyInfoGetterFile" when that run has ended.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rthttpchannel.h"
#include "rthttpfile.h"
#include "rthttppacresult.h"
#include "rthttpproxy.h"
#include "rttimerqueue.h"
#include "rtutiltemplates.h"

class CRtHttpProxyInfoGetterFileBase : public CRtReferenceControlT<CRtMutexThread>,
                                       public IRtChannelSink,
                                       public CRtTimerWrapperSink,
                                       public IRtHttpProxyInfoGetter {
 public:
  enum { DOWNLOAD_SUCCESS = 0, DOWNLOAD_FAILED = 1, DOWNLOADING = 2 };
  static constexpr uint32_t kMaxRetries = 5;
  // Content larger than this is refused (downloaded scripts are small).
  static constexpr size_t kMaxContent = 0x100000;
  // An HTTP download that has not answered by then is given up (and retried).
  static constexpr int64_t kDownloadTimeoutMs = 120000;

  explicit CRtHttpProxyInfoGetterFileBase(IRtObserver* aObserver);
  ~CRtHttpProxyInfoGetterFileBase() override;

  uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  RtResult StartUp(const std::string& aData) override;

  void OnConnect(RtResult aReason, IRtChannel* aChannelId) override;
  void OnReceive(CRtMessageBlock& aData, IRtTransport* aTrptId) override;
  void OnSend(IRtTransport* aTrptId) override;
  void OnDisconnect(RtResult aReason, IRtTransport* aTrptId) override;
  void OnTimer(CRtTimerWrapper* aId) override;

  uint32_t GetState() const { return m_dwState; }

 protected:
  virtual RtResult OnReceiveResonpse(CRtMessageBlock& aData) = 0;
  void TellObserver();

  CRtAutoPtr<IRtChannelHttpClient> m_pHttpChannel;
  uint32_t m_dwState = DOWNLOADING;
  CRtTimerWrapper m_TimerClose;
  IRtObserver* m_pObserver;
  uint32_t m_dwRetryCount = 0;
  std::string m_strUrl;
  CRtChannelFile m_FileChannel;
};

class CRtHttpProxyInfoGetterPacFile : public CRtHttpProxyInfoGetterFileBase {
 public:
  explicit CRtHttpProxyInfoGetterPacFile(IRtObserver* aObserver);
  ~CRtHttpProxyInfoGetterPacFile() override;
  bool Reset(const std::string& aHost, uint16_t aPort) override;
  int GetProxyInfo(const std::string& aHost, uint16_t aPort, CRtHttpProxyInfo*& aInfo) override;

 protected:
  RtResult OnReceiveResonpse(CRtMessageBlock& aData) override;

 private:
  std::string m_strPacFile;
  IRtObserver* m_pRunObserver;  // told when a run others waited for has ended
  std::mutex m_ResultLock;      // guards the three below
  std::unique_ptr<CPacResultAnaly> m_pPacResultAnaly;
  bool m_bRunning = false;
  bool m_bTellAfterRun = false;
};

class CRtHttpProxyInfoGetterInsFile : public CRtHttpProxyInfoGetterFileBase, public IRtObserver {
 public:
  explicit CRtHttpProxyInfoGetterInsFile(IRtObserver* aObserver);
  ~CRtHttpProxyInfoGetterInsFile() override;
  bool Reset(const std::string& aHost, uint16_t aPort) override;
  int GetProxyInfo(const std::string& aHost, uint16_t aPort, CRtHttpProxyInfo*& aInfo) override;
  void OnObserve(const char* aTopic, void* aData) override;
  // 0 with the value of "aName=" (first one, to the end of its line), 10011 without.
  static RtResult GetInsValue(const std::string& aText, const std::string& aName, std::string& aValue);

 protected:
  RtResult OnReceiveResonpse(CRtMessageBlock& aData) override;

 private:
  CRtAutoPtr<CRtHttpProxyInfoGetterPacFile> m_pProxyInfoGetterPacFile;
};

// The browser's manual proxy list ("https=h:p;http=h:p;socks=h:p" or "socks5=") and its bypass
// list. Answers follow the order HTTPS, HTTP, SOCKS for every destination; Reset starts over.
class CRtHttpProxyInfoGetterManual : public CRtReferenceControlT<CRtMutexThread>, public IRtHttpProxyInfoGetter {
 public:
  struct CByPassItem {
    std::string m_strHost;
    uint16_t m_wPort = 0;  // 0: any port
  };

  uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  // 10008 for an empty list.
  RtResult StartUp(const std::string& aData) override;
  // aMode 0: the IE list (patterns with '*'); any other: Netscape style (".suffix", host[:port]).
  void SetByPass(const std::string& aByPass, int aMode);
  bool Reset(const std::string& aHost, uint16_t aPort) override;
  int GetProxyInfo(const std::string& aHost, uint16_t aPort, CRtHttpProxyInfo*& aInfo) override;

  bool IsByPass(const std::string& aHost, uint16_t aPort) const;
  const std::vector<CByPassItem>& GetByPassItems() const { return m_ByPass; }

 private:
  void GetNextProxy(std::string& aText, int& aType);

  std::vector<CByPassItem> m_ByPass;
  int m_nNextIndex = 0;
  std::string m_strManual;
  std::string m_strByPass;
  int m_nByPassMode = 0;
};

// An HTTP and an HTTPS proxy set by the layer above; the current one is answered until Reset.
class CRtHttpProxyInfoGetterByUpperLayer : public IRtHttpProxyInfoGetter, public CRtReferenceControlT<CRtMutexThread> {
 public:
  CRtHttpProxyInfoGetterByUpperLayer();
  uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  void SetHttpProxy(const std::string& aText) { m_strProxy[0] = aText; }
  void SetHttpsProxy(const std::string& aText) { m_strProxy[1] = aText; }
  RtResult StartUp(const std::string& aData) override;
  bool Reset(const std::string& aHost, uint16_t aPort) override;
  int GetProxyInfo(const std::string& aHost, uint16_t aPort, CRtHttpProxyInfo*& aInfo) override;

 private:
  std::string m_strProxy[2];
  const int m_nType[2] = {CRtHttpProxyInfo::HTTP_PROXY, CRtHttpProxyInfo::HTTPS_PROXY};
  int m_nIndex = 0;
};

// The proxy manager's getters when no other factory is set: PAC and INS getters for slots 0 and 1,
// the manual getter (with the bypass list and browser type as its mode) for slot 2.
IRtHttpProxyInfoGetter* RtCreateProxyInfoGetter(int aIndex, const std::string& aByPass, int aType, int aKind);
