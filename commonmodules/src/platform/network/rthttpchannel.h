// HTTP channels: the channel interfaces, the base shared by the client and server channels, the
// HTTP/1.1 client channel and the factory through which callers obtain channels and URLs.
//
// A client channel serves one URL: AsyncOpen connects and reports OnConnect; each SendData is one
// request (head and body); each complete response reaches the sink as one OnReceive (an empty
// block for an empty body); the connection is kept alive for the next request.
//
// Threading: a channel lives on the thread that opened it and takes no lock; only its reference
// count is atomic. The last release deletes it from a zero-delay timer of the releasing thread, so
// a sink may drop its last reference inside a callback; with that release the channel leaves the
// proxy manager's observers and the credential source's askers, and no notice revives it. A browser-proxy channel that moves to
// another target (a proxy, or direct) sends no answer header meant for the previous one.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "rtconnectionmanager.h"
#include "rthttpauth.h"
#include "rthttphead.h"
#include "rthttpparser.h"
#include "rthttpproxy.h"
#include "rthttpurl.h"
#include "rtmessageblock.h"
#include "rttimerqueue.h"
#include "rttransportbase.h"
#include "rtutiltemplates.h"

class IRtChannelSink;

class IRtChannel : public IRtTransport {
 public:
  // Connects and reports through aSink->OnConnect; 10008 without a sink.
  virtual RtResult AsyncOpen(IRtChannelSink* aSink) = 0;
  // The channel's URL with one reference for the caller.
  virtual RtResult GetUrl(CRtHttpUrl*& aUrl) = 0;
};

class IRtChannelHttpClient : public IRtChannel {
 public:
  virtual RtResult SetOrAddRequestHeader(const std::string& aName, const std::string& aValue) = 0;
  // One of the ten method names ("GET", "POST", ...); 10011 for another.
  virtual RtResult SetRequestMethod(const std::string& aMethod) = 0;
  virtual RtResult SetPath(const std::string& aPath) = 0;
  virtual RtResult GetRequestMethod(std::string& aMethod) = 0;
  // Status of the last response; 10001 (and -1) before any.
  virtual RtResult GetResponseStatus(int& aStatus) = 0;
  virtual RtResult GetResponseHeader(const std::string& aName, std::string& aValue) = 0;
};

class IRtChannelSink : public IRtTransportSink {
 public:
  // Every open ends in one OnConnect: 0, or the connector's or transport's failure code.
  virtual void OnConnect(RtResult aReason, IRtChannel* aChannel) = 0;
};

// Channel option ids beside the transport's.
enum RtChannelOption : uint32_t {
  RT_OPT_CHANNEL_SEND_BUF_LEN = 132,
  RT_OPT_CHANNEL_NO_CONTENT_LENGTH = 311,
  RT_OPT_CHANNEL_NO_CONTENT = 312,
  RT_OPT_CHANNEL_HEAD_ONCE = 313,
  // The largest received body, unsigned 32-bit: the server channel's request body (its head's
  // limit), the client channel's response body (0xFFFFFFFF, the client's start value: no bound;
  // a longer response ends in OnDisconnect with RT_ERROR_TOO_LARGE).
  RT_OPT_CHANNEL_MAX_CONTENT_LENGTH = 314,
};
// The transport kinds an HTTP channel answers to option 107.
enum : uint32_t { RT_TRANSPORT_KIND_HTTP = 48, RT_TRANSPORT_KIND_HTTPS = 192 };

class CRtChannelHttpBase : public IRtTransportSink {
 public:
  explicit CRtChannelHttpBase(IRtTransport* aTransportId);
  ~CRtChannelHttpBase() override;

  void OnReceive(CRtMessageBlock& aData, IRtTransport* aTrptId) override;
  void OnSend(IRtTransport* aTrptId) override;
  void OnDisconnect(RtResult aReason, IRtTransport* aTrptId) override;

  virtual void OnParserFinished() { m_bResetParser = true; }

 protected:
  // 0: the rest of aData goes up; 10013: more is needed; anything else disconnects.
  virtual int ParserHttpProtocol_t(CRtMessageBlock& aData) = 0;
  virtual int Disconnect_i(int aReason);

  int SendData_i(CRtMessageBlock& aData);
  // The first send of a message: the head text, then the body's blocks shared, in one chain; later
  // sends (a head sent once) carry body only. aWho names the channel in the log line.
  int SendMessage_i(const std::string& aHeadText, CRtMessageBlock& aData, bool aDestroy, const char* aWho);
  int SetContentLength_i(CRtHttpHeaderArray& aHead, CRtMessageBlock* aData);
  RtResult SetOption_i(uint32_t aCommand, void* aArg);
  RtResult GetOption_i(uint32_t aCommand, void* aArg);

  CRtHttpRequestHead m_RequestHeader;
  CRtHttpResponseHead m_ResponseHeader;
  IRtTransport* m_pTransportId;
  IRtTransportSink* m_pSink = nullptr;
  CRtAutoPtr<IRtTransport> m_pTransport;
  bool m_bSendHead = true;
  CRtMessageBlock* m_pMbSendBuf = nullptr;
  uint32_t m_dwMaxSendBufLen = 0x100000;
  bool m_bNoContentLength = false;
  bool m_bHeadOnce = false;
  bool m_bResetParser = false;
  bool m_bNeedOnSend = false;
};

class CRtChannelHttpClient : public IRtChannelHttpClient,
                             public CRtChannelHttpBase,
                             public CRtReferenceControlTimerDeleteT<CRtMutexNullSingleThread>,
                             public IRtAcceptorConnectorSink,
                             public IRtObserver {
 public:
  static const char* const kUserAgent;

  CRtChannelHttpClient(CRtHttpUrl* aURL, uint32_t aFlag);
  CRtChannelHttpClient(CRtHttpUrl* aURL, CRtHttpProxyInfo* aPi);
  ~CRtChannelHttpClient() override;

  uint32_t AddReference() override;
  uint32_t ReleaseReference() override;

  // IRtTransport
  RtResult OpenWithSink(IRtTransportSink* aSink) override;
  IRtTransportSink* GetSink() override { return m_pSink; }
  RtResult SendData(CRtMessageBlock& aData, uint8_t aFlag1 = 0, bool aDestroy = false, uint32_t aPriority = 0,
                    bool aFlag2 = false, uint64_t aStreamId = 0) override;
  RtResult SetOption(uint32_t aCommand, void* aArg) override;
  RtResult GetOption(uint32_t aCommand, void* aArg) override;
  // Closes without an OnDisconnect to the sink.
  RtResult Disconnect(RtResult aReason) override;

  // IRtChannel
  RtResult AsyncOpen(IRtChannelSink* aSink) override;
  RtResult GetUrl(CRtHttpUrl*& aUrl) override;

  // IRtChannelHttpClient
  RtResult SetOrAddRequestHeader(const std::string& aName, const std::string& aValue) override;
  RtResult SetRequestMethod(const std::string& aMethod) override;
  RtResult SetPath(const std::string& aPath) override;
  RtResult GetRequestMethod(std::string& aMethod) override;
  RtResult GetResponseStatus(int& aStatus) override;
  RtResult GetResponseHeader(const std::string& aName, std::string& aValue) override;

  // Hands the lower transport over (one reference for the caller) and forgets it.
  void TransferTransport(IRtTransport*& aTrpt);
  // After a CONNECT's 2xx: the bytes that came in behind the answer's head (the destination's
  // first bytes), handed over once.
  std::string TakeTunnelData();
  // The last reference has gone: the channel only waits for its deletion.
  bool IsReleased() const { return m_bReleased; }

  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId* aRequestId) override;
  void OnObserve(const char* aTopic, void* aData) override;
  void OnReceive(CRtMessageBlock& aData, IRtTransport* aTrptId) override;
  void OnSend(IRtTransport* aTrptId) override;
  void OnDisconnect(RtResult aReason, IRtTransport* aTrptId) override;

 protected:
  // The last reference went: the channel leaves whoever could still tell it something (the proxy
  // manager, the credential source; waiting for a notice under way), and then waits for its
  // deletion. Events posted for it before that
  // find it released and do nothing.
  void OnReferenceDestory() override;
  virtual void StopNotices_i() {}

  int ParserHttpProtocol_t(CRtMessageBlock& aData) override;
  int Disconnect_i(int aReason) override;
  int SetRequestMethod_i(const char* aMethodAtom);
  int Connect_i(const CRtInetAddr& aAddr);
  int DeliverContent_i();
  // The sink released its last reference inside the callback that has just returned: the channel
  // closes, and the sink hears nothing more (true).
  bool LetGoInside_i();
  // The last reference has gone and the lower layer still has news (a connect's result, data,
  // room to send, a loss): the channel closes, aNewTransport (a connect's) too, and its sink hears
  // nothing (true).
  bool DropAfterRelease_i(IRtTransport* aNewTransport);
  void Init();

  // Authorization after a 401 or 407 (see the .cpp): the parse result for the response.
  int Authorize_i();
  // 0 answer header set; 10010 credentials pending; 20028 no known scheme; 20008 cancelled;
  // 10001 exhausted or failed; 10011 no authenticator for the scheme.
  int ProcessAuthorization();
  int SetAuthorizationHeader_i(const std::string& aChallenge);
  int DoAuthorizationOpen_i();
  bool IsTransportAlive_i();
  // An open credential request of this channel is dropped; an answer being told to it meanwhile
  // has reached it once this returns.
  void LeaveCredentialSource_i();
  void DropRetiredTransport_i();
  // The channel talks to m_pProxyInfo as a proxy (not when the record only holds an origin
  // server's credentials).
  bool IsProxied_i() const { return m_pProxyInfo && !m_bWwwAuth; }
  // The record whose credentials the current login uses: the origin server's own record when the
  // server asks through a proxy, so its credentials never reach the proxy or its shared record.
  CRtHttpProxyInfo* AuthRecord_i() const {
    return m_bServerAuth && IsProxied_i() ? m_pServerInfo.Get() : m_pProxyInfo.Get();
  }
  void SetAnswerHeader_i(const std::string& aValue);
  // The channel goes on to another target (aProxy, or the URL itself for null): the proxy's answer
  // header and the login state were for the old one and go; the origin server's credentials stay
  // for the origin.
  void ChangeTarget_i(CRtHttpProxyInfo* aProxy);
  friend class CRtEventHttpClientAsyncOpen;

  CRtAutoPtr<CRtHttpProxyInfo> m_pProxyInfo;
  // The origin server's credentials when it asks (401) through the proxy of m_pProxyInfo.
  CRtAutoPtr<CRtHttpProxyInfo> m_pServerInfo;
  CRtAutoPtr<CRtHttpUrl> m_pUrl;
  CRtAutoPtr<IRtConnector> m_pConnector;
  // The connection a login left, closed once the new one's connect is under way: closed earlier,
  // its socket number could go to the new connection while its own close note is still queued.
  CRtAutoPtr<IRtTransport> m_pRetiredTransport;
  CRtAutoPtr<IRtHttpAuthenticator> m_pAuthenticator;
  CRtHttpParserT<CRtHttpResponseHead, CRtChannelHttpClient> m_ParserResponse;
  IRtChannelSink* m_pChannelSink = nullptr;
  uint32_t m_nAuthTimesLeft = 3;
  bool m_bIsAuthing = false;
  uint32_t m_dwFlag = 0;
  std::string m_strRequestContent;
  std::string m_strAuthScheme;
  bool m_bTryWithoutUserName = true;
  bool m_bWwwAuth = false;
  // The login under way answers the origin server (401), not the proxy (407).
  bool m_bServerAuth = false;
  // The request in flight was HEAD: its response has no body.
  bool m_bHeadRequest = false;
  // A request with a fresh answer header is out and its response has not come yet.
  bool m_bAuthInFlight = false;
  // The thread that opened the channel: credential answers are handled there.
  CRtThread* m_pOwnerThread = nullptr;
  std::string m_strTunnelData;
  std::atomic<bool> m_bReleased{false};
};

// A plain "http" channel that tries the destination directly first and, when that fails, the
// browser's proxies one after the other (waiting for a proxy script still being fetched). The
// sink hears one OnConnect for the whole search; later reconnects of an authorization re-send the
// request themselves.
class CRtChannelHttpClientWithBrowerProxy : public CRtChannelHttpClient {
 public:
  CRtChannelHttpClientWithBrowerProxy(CRtHttpUrl* aURL, uint32_t aFlag);
  ~CRtChannelHttpClientWithBrowerProxy() override;

  RtResult AsyncOpen(IRtChannelSink* aSink) override;
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId* aRequestId) override;
  // "HttpProxyManager": the proxy configuration arrived; the retry runs on the channel's thread.
  void OnObserve(const char* aTopic, void* aData) override;
  int GetOpenTimes() const { return m_nOpenTimes; }

 protected:
  int Disconnect_i(int aReason) override;
  void StopNotices_i() override;

 private:
  void Report_i(RtResult aResult);
  void OnProxyConfiguration_i();

  CRtHttpProxyManager* m_pProxyManager;
  IRtChannelSink* m_pSinkTemp = nullptr;
  int m_nOpenTimes = 0;
  bool m_bConnectReported = false;
  bool m_bWaitingProxy = false;
};

// Re-opens a channel from its thread's event queue after an authorization step needs a new
// connection.
class CRtEventHttpClientAsyncOpen : public IRtEvent {
 public:
  explicit CRtEventHttpClientAsyncOpen(CRtChannelHttpClient* aClient);
  ~CRtEventHttpClientAsyncOpen() override;
  RtResult OnEventFire() override;

 private:
  CRtChannelHttpClient* m_pClient;
};

class IRtChannelServerAcceptor;

// The channel factory: one static object for the whole run.
class CRtChannelManager {
 public:
  enum { CFLAG_WITH_BROWER_PROXY = 2 };
  static CRtChannelManager* Instance();

  RtResult CreateChannelHttpClient(IRtChannelHttpClient*& aClient, CRtHttpUrl* aURL, uint32_t aFlag);
  RtResult CreateChannelHttpClientWithProxyInfo(IRtChannelHttpClient*& aClient, CRtHttpUrl* aURL,
                                                CRtHttpProxyInfo* aPi);
  // 10001 when the text is no URL of the three schemes or names no host.
  RtResult CreateUrl(CRtHttpUrl*& aUrl, const std::string& aUrlText);
  // A server acceptor (rthttpserver.h); aSsl asks for TLS connections, which the connection
  // manager does not offer for listening, so such an acceptor fails to start.
  RtResult CreateChannelHttpServerAcceptor(IRtChannelServerAcceptor*& aAcceptor, bool aSsl);
};
