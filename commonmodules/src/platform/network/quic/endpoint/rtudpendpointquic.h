#ifndef RT_UDP_ENDPOINT_QUIC_H
#define RT_UDP_ENDPOINT_QUIC_H

#include <memory>

#include "quicconnection.h"
#include "rtbase.h"
#include "rtreferencecontrol.h"
#include "rttimerqueue.h"
#include "rtudpendpoint.h"

class CRtTransportQuic;

// The connect request carried through the UDP manager's connect slot.
struct CRtQuicConnectArgs {
  IRtAcceptorConnectorSink* sink = nullptr;
  CRtTransportQuic* transport = nullptr;  // out, with a reference for the caller
};

class CRtUdpEndpointQuicBase : public quic::QuicEndpoint, public CRtUdpEndpointBase {
 public:
  explicit CRtUdpEndpointQuicBase(CRtUdpEndpointManager* aManager);
  ~CRtUdpEndpointQuicBase() override;
  CRtSocketDgram& GetQuicSocket() override { return m_socket; }
  const CRtInetAddr& GetQuicLocalAddr() override { return m_localAddr; }
  std::shared_ptr<quic::WriterBase> GetWriter() override { return m_writer; }
  int OnInput(RT_HANDLE aFd = RT_INVALID_HANDLE) override;
  int OnOutput(RT_HANDLE aFd = RT_INVALID_HANDLE) override;
  IRtAcceptorConnectorId* GetAcceptor() const { return m_pAcceptor; }
  IRtAcceptorConnectorSink* GetConnectSink() const { return m_pAcceptorSink; }
  bool IsWatchingWritable() const { return m_bWatchingWritable; }

 protected:
  void CreateWriter();
  void WatchWritable(bool aOn);
  std::shared_ptr<quic::WriterBase> m_writer;
  bool m_bWatchingWritable = false;
};

class CRtUdpEndpointQuicClient : public CRtUdpEndpointQuicBase,
                                 public NetworkStatus::Observer,
                                 public CRtTimerWrapperSink {
 public:
  explicit CRtUdpEndpointQuicClient(CRtUdpEndpointManager* aManager);
  ~CRtUdpEndpointQuicClient() override;

  // aExtra is a CRtQuicConnectArgs.
  RtResult Connect(const CRtInetAddr& aPeer, const CRtInetAddr* aLocal, CRtTransportUdp*& aTransport,
                   void* aExtra) override;
  void OnConnectionFinished(std::shared_ptr<quic::QuicTransportBase>) override {}
  bool OnQuicSocketError() override;
  void OnQuicSocketOK() override;
  void Release(const CRtInetAddr& aPeer) override;
  void ReportConnected(CRtTransportQuic* aTransport) override;
  void OnPacketDispatched(const CRtInetAddr& aPeer, int aLen) override;
  int OnClose(RT_HANDLE aFd, MASK aMask) override;
  void OnNetworkChanged() override;
  void OnTimer(CRtTimerWrapper* aId) override;
  RtResult StartConnectionMigration(bool aCloseOnOpenFailure);

  bool IsMigrationAllowed() const { return m_bMigrationAllowed; }
  int32_t GetRecoveryAttempts() const { return m_nRecoveryAttempts; }
  CRtTransportQuic* GetTransport() const { return m_transport.Get(); }

 private:
  void ArmRecoveryTimer();
  CRtAutoPtr<CRtTransportQuic> m_transport;
  quic::QuicTransportFactory m_factory;
  bool m_bMigrationAllowed = false;
  bool m_bRecoveryTimerRunning = false;
  int32_t m_nRecoveryAttempts = 0;
  CRtTimerWrapper m_recoveryTimer;
  CRtInetAddr m_bindAddr;
  int64_t m_errorSinceMs = 0;
  bool m_bObserving = false;
};

// The endpoint manager of kind 1: every endpoint is a QUIC client endpoint.
class CRtUdpEndpointManagerQuic : public CRtUdpEndpointManager {
 public:
  bool StartUpCheck() override;
  CRtUdpEndpointBase* CreateEndpoint(CRtThread* aThread, bool aForListen) override;
  // On a network thread: a new endpoint and its transport; the outcome reaches aSink.
  RtResult ConnectQuic(const CRtInetAddr& aPeer, const CRtInetAddr* aLocal,
                       CRtTransportQuic*& aTransport, IRtAcceptorConnectorSink* aSink);
};

#endif  // RT_UDP_ENDPOINT_QUIC_H
