// The HTTP server side: an acceptor that listens through the connection manager and makes one
// server channel per accepted connection. The server channel parses one request at a time, hands
// each complete request body to its sink with one OnReceive, and sends responses whose status and
// headers the sink has set.
//
// Threading: the acceptor and its channels live on the thread that called StartListen; no locks.
// Requests that arrive pipelined are delivered in order, so a sink answers each one inside its
// OnReceive (the request head is the latest request's).
#pragma once

#include <cstdint>
#include <string>

#include "rthttpchannel.h"

class IRtChannelHttpServer : public IRtTransport {
 public:
  virtual RtResult SetOrAddResponseHeader(const std::string& aName, const std::string& aValue) = 0;
  virtual RtResult SetResponseStatus(int aStatus, const std::string& aReason) = 0;
  virtual RtResult GetRequestMethod(std::string& aMethod) = 0;
  virtual RtResult GetRequestHeader(const std::string& aName, std::string& aValue) = 0;
  virtual RtResult GetRequestPath(std::string& aPath) = 0;
  // The file of the form field aName in a multipart/form-data body; 10001 on every failure.
  virtual RtResult GetUploadFileInfo(CRtMessageBlock& aData, const std::string& aName, std::string& aFileName,
                                     std::string& aFileContent) = 0;
  // The lower transport, no reference added.
  virtual IRtTransport* GetTransport() = 0;
  virtual RtResult AppendResponseContent(CRtMessageBlock& aData) = 0;
  virtual RtResult SendResponse() = 0;
};

class IRtChannelServerAcceptorSink {
 public:
  // Once per accepted connection; keep a reference to keep the channel.
  virtual void OnServerCreation(IRtChannelHttpServer* aServer) = 0;

 protected:
  virtual ~IRtChannelServerAcceptorSink() = default;
};

class IRtChannelServerAcceptor : public IRtReferenceControl {
 public:
  virtual RtResult StartListen(IRtChannelServerAcceptorSink* aSink, const CRtInetAddr& aAddr) = 0;
  virtual RtResult StopListen(RtResult aReason) = 0;
};

class CRtChannelHttpServerAcceptor : public IRtChannelServerAcceptor,
                                     public CRtReferenceControlT<CRtMutexNullSingleThread>,
                                     public IRtAcceptorConnectorSink {
 public:
  CRtChannelHttpServerAcceptor() = default;
  ~CRtChannelHttpServerAcceptor() override;

  uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexNullSingleThread>::AddReference(); }
  uint32_t ReleaseReference() override {
    return CRtReferenceControlT<CRtMutexNullSingleThread>::ReleaseReference();
  }

  RtResult StartListen(IRtChannelServerAcceptorSink* aSink, const CRtInetAddr& aAddr) override;
  RtResult StopListen(RtResult aReason) override;
  virtual void SetSsl(bool aSsl) { m_bSsl = aSsl; }

  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId* aRequestId) override;

  // The framework acceptor while listening (no reference added).
  IRtAcceptor* GetAcceptor() const { return m_pAcceptorTcp.Get(); }

 protected:
  IRtChannelServerAcceptorSink* m_pSink = nullptr;
  CRtAutoPtr<IRtAcceptor> m_pAcceptorTcp;
  bool m_bSsl = false;
};

class CRtChannelHttpServer : public IRtChannelHttpServer,
                             public CRtChannelHttpBase,
                             public CRtReferenceControlTimerDeleteT<CRtMutexNullSingleThread> {
 public:
  explicit CRtChannelHttpServer(IRtTransport* aTrpt);
  ~CRtChannelHttpServer() override;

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

  // Once the last reference has gone, the transport's news closes the channel and reaches no sink.
  void OnReceive(CRtMessageBlock& aData, IRtTransport* aTrptId) override;
  void OnSend(IRtTransport* aTrptId) override;
  void OnDisconnect(RtResult aReason, IRtTransport* aTrptId) override;

  // IRtChannelHttpServer
  RtResult SetOrAddResponseHeader(const std::string& aName, const std::string& aValue) override;
  RtResult SetResponseStatus(int aStatus, const std::string& aReason) override;
  RtResult GetRequestMethod(std::string& aMethod) override;
  RtResult GetRequestHeader(const std::string& aName, std::string& aValue) override;
  RtResult GetRequestPath(std::string& aPath) override;
  RtResult GetUploadFileInfo(CRtMessageBlock& aData, const std::string& aName, std::string& aFileName,
                             std::string& aFileContent) override;
  IRtTransport* GetTransport() override { return m_pTransport.Get(); }
  RtResult AppendResponseContent(CRtMessageBlock& aData) override;
  RtResult SendResponse() override;

  // GetUploadFileInfo over a Content-Type value and a body; aOwner names the caller in the log.
  static RtResult ParseUploadFile(const void* aOwner, const std::string& aContentType, const std::string& aBody,
                                  const std::string& aName, std::string& aFileName, std::string& aFileContent);

 protected:
  int ParserHttpProtocol_t(CRtMessageBlock& aData) override;
  // The last reference has gone: the channel closes (true).
  bool DropAfterRelease_i();

  CRtHttpParserT<CRtHttpRequestHead, CRtChannelHttpServer> m_ParserRequest;
  CRtMessageBlock* m_pMbResponseContent = nullptr;
  bool m_bOpened = false;
};
