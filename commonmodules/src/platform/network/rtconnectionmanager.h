// What the transports need of the connection layer: connection-type bits, the process-wide network
// options, and the connector and acceptor interfaces through which new transports are handed on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "rtdefines.h"
#include "rtreferencecontrol.h"

class IRtTransport;

typedef uint32_t RtConnectionType;

struct CRtNetworkOptions {
  bool m_bReuseAddress = false;
  bool m_bSslConnectorOnCallingThread = false;
  bool m_bReserved = false;
  // The QUIC block, read by the QUIC transport and endpoint.
  uint8_t m_quicStaticSecret[32] = {};
  bool m_bQuicStaticSecretGiven = false;
  uint64_t m_quicInitialMaxData = 5242880;
  uint64_t m_quicInitialMaxStreamDataBidiLocal = 5242880;
  uint64_t m_quicInitialMaxStreamDataBidiRemote = 5242880;
  uint64_t m_quicInitialMaxStreamDataUni = 5242880;
  uint64_t m_quicInitialMaxStreamsBidi = 100;
  uint64_t m_quicInitialMaxStreamsUni = 100;
  uint64_t m_quicMaxWindow = 209715200;
  uint64_t m_quicMaxStreamWindow = 209715200;
  uint64_t m_quicHandshakeTimeoutSec = 10;
  uint64_t m_quicIdleTimeoutSec = 30;
  uint64_t m_quicStatisticsIntervalSec = 0;
  uint64_t m_quicMaxSendBuffer = 1048576;
  bool m_bQuicKeyLog = false;
  std::string m_quicServerName;
  // The rest of the QUIC block; what each means is the QUIC transport's to say.
  std::string m_quicText2;
  bool m_bQuicFlag3 = false;
  uint16_t m_quicValue1 = 0;
  uint16_t m_quicValue2 = 0;
  bool m_bQuicFlag4 = false;
  std::string m_quicText3;
  std::string m_quicText4;
  bool m_bQuicFlag5 = false;
};

class IRtConnector;
class IRtAcceptor;

// The one factory of connectors and acceptors by connection type. Holds no state of its own: every
// operation may run on any thread; RebindTransportWithThread only on the transport's thread.
class CRtConnectionManager {
 public:
  enum : RtConnectionType {
    CTYPE_NONE = 0,
    CTYPE_TCP = 0x0001,
    CTYPE_UDP = 0x0002,
    CTYPE_SSL_DIRECT = 0x0004,
    CTYPE_SSL_WITH_BROWER_PROXY = 0x0008,
    CTYPE_QUIC = 0x0100,
    CTYPE_PROXY = 0x8000,
    CTYPE_DETECTION = 0x8001,
    CTYPE_CONN = 0x20000,
    CTYPE_CONN_KEEPALIVE = 0x40000,
    CTYPE_CONN_RECONNECT = 0x80000,
    CTYPE_CONN_RELIABLE = 0x100000,
    CTYPE_RUDP = CTYPE_CONN_RELIABLE | CTYPE_CONN | CTYPE_UDP,
  };
  // The reliable connection layers, registered by the code that builds them.
  enum ReliableKind { RELIABLE_TCP = 0, RELIABLE_UDP = 1 };
  // Builds a reliable connector over aBase (which it takes its own reference on) for the full type.
  using ReliableConnectorCreator = std::function<IRtConnector*(IRtConnector* aBase, RtConnectionType aType)>;
  static void SetReliableConnectorCreator(ReliableKind aKind, ReliableConnectorCreator aCreator);
  // Builds a reliable acceptor over aBase for the full type and thread choice.
  using ReliableAcceptorCreator =
      std::function<IRtAcceptor*(IRtAcceptor* aBase, RtConnectionType aType, int aThreadChoice)>;
  static void SetReliableAcceptorCreator(ReliableKind aKind, ReliableAcceptorCreator aCreator);

  static CRtConnectionManager* Instance();

  // A connector for the type inside a connector thread proxy; one reference for the caller.
  RtResult CreateConnClient(RtConnectionType aType, IRtConnector*& aConClient, int aThreadMode = 0);
  // An empty detection connector, no thread proxy; always 0.
  RtResult CreateDetectionClient(IRtConnector*& aConClient);
  // The bare base connector (low 16 bits) and the reliable connector over one (full type).
  RtResult CreateBaseConnector(RtConnectionType aType, IRtConnector*& aConnector);
  RtResult CreateConnConnector(RtConnectionType aType, IRtConnector*& aConnector);
  // An acceptor for the type inside an acceptor thread proxy; one reference for the caller.
  RtResult CreateConnServer(RtConnectionType aType, IRtAcceptor*& aAcceptor, int aThreadMode = 0,
                            int aThreadChoice = 0);
  // The bare base acceptor (low 16 bits: 1, 2 or 256) and the reliable acceptor over one.
  RtResult CreateConnectionServer(RtConnectionType aType, IRtAcceptor*& aAcceptor);
  RtResult CreateConnAcceptor(RtConnectionType aType, IRtAcceptor*& aAcceptor, int aThreadChoice);
  // Moves the transport to the network thread aThreadId; called on the transport's thread.
  RtResult RebindTransportWithThread(IRtTransport* aTransport, uint32_t aThreadId);
  RtResult GetThreadLoad(uint32_t aThreadId, int& aLoad);
  void GetMinLoadThread(uint32_t& aThreadId, int* aLoad = nullptr);
  void OnNetworkChanged();

  // The one record; readers do not lock (it is set before connections are made).
  static CRtNetworkOptions* GetGlobalOptions();
  static void SetGlobalOptions(const CRtNetworkOptions& aOptions);

 private:
  CRtConnectionManager();
  ~CRtConnectionManager();
};

class IRtAcceptorConnectorId : public IRtReferenceControl {
 public:
  virtual bool IsConnector() = 0;
};

class IRtAcceptorConnectorSink {
 public:
  // A new transport (or a failure with a null transport); a sink that keeps the transport takes its
  // own reference during the call.
  virtual void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt,
                                   IRtAcceptorConnectorId* aRequestId) = 0;
  virtual ~IRtAcceptorConnectorSink() = default;
};

class CRtInetAddr;
class CRtTimeValue;

class IRtConnector : public IRtAcceptorConnectorId {
 public:
  // One OnConnectIndication of aSink follows unless CancelConnect comes first. 0, or a code when
  // the request is refused outright (the report then never comes).
  virtual int AsycConnect(IRtAcceptorConnectorSink* aSink, const CRtInetAddr& aAddrPeer,
                          CRtTimeValue* aTimeout = nullptr, CRtInetAddr* aAddrLocal = nullptr) = 0;
  virtual void CancelConnect() = 0;
};

class IRtAcceptor : public IRtAcceptorConnectorId {
 public:
  virtual RtResult StartListen(IRtAcceptorConnectorSink* aSink, const CRtInetAddr& aAddrListen) = 0;
  virtual RtResult StopListen(RtResult aReason) = 0;
  // The acceptor's connection type; the default writes nothing.
  virtual RtResult GetType(int&) { return RT_ERROR_NOT_IMPLEMENTED; }
  virtual RtResult SetOption(uint32_t, void*) { return RT_ERROR_NOT_IMPLEMENTED; }
};
