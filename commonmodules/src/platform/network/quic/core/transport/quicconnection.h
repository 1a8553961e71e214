#ifndef QUIC_CONNECTION_H
#define QUIC_CONNECTION_H

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <memory>
#include <optional>

#include "quicconnectionmemory.h"
#include "quicerrors.h"
#include "quicstreammanager.h"
#include "quictlscontext.h"
#include "quicwriter.h"
#include "rtinetaddr.h"
#include "rttimerqueue.h"

class CRtSocketDgram;
class CRtMessageBlock;
class CRtTransportQuic;
struct CRtNetworkOptions;

namespace quic {

class QuicTransportBase;

// Random bytes of the QUIC layer (ids, salts, the library's rand).
void RandomBytes(uint8_t* aDst, size_t aLen);
// The library's clock: the steady clock in nanoseconds.
uint64_t NowNs();
// The static secret of reset and address tokens: the options' own when given, else 32 random
// bytes drawn once per process. 0 or 30004.
RtResult EnsureStaticSecret(CRtNetworkOptions* aOptions);

// Stream bytes that the transport above may hold in part-finished messages while the connection
// still gives their flow-control credit back as they arrive: two whole messages of the largest
// size the transport takes. Credit for what arrives beyond it waits until messages are handed up
// (or dropped with their stream), so that a peer can make one connection hold at most this plus
// one connection window, however many streams it opens. A peer that keeps more than this
// part-finished at once is held back until those messages finish.
constexpr uint64_t kMaxHeldReceiveBytes = 32u * 1024 * 1024;

// The endpoint as the connection sees it.
class QuicEndpoint {
 public:
  virtual ~QuicEndpoint() = default;
  virtual CRtSocketDgram& GetQuicSocket() = 0;
  virtual const CRtInetAddr& GetQuicLocalAddr() = 0;
  virtual void OnConnectionFinished(std::shared_ptr<QuicTransportBase> aConnection) = 0;
  virtual std::shared_ptr<WriterBase> GetWriter() = 0;
  virtual bool OnQuicSocketError() { return false; }
  virtual void OnQuicSocketOK() {}
  virtual void Release(const CRtInetAddr&) {}
  virtual void ReportConnected(CRtTransportQuic*) {}
  virtual void OnTransportClose(RtResult, CRtTransportQuic*) {}
  virtual void OnPacketDispatched(const CRtInetAddr&, int) {}
};

class QuicTransportBase : public TLSCallback,
                          public WriterBase::BlockedWriterAgent,
                          public CRtTimerWrapperSink,
                          public std::enable_shared_from_this<QuicTransportBase> {
 public:
  enum Status { STATUS_CREATED = 0, STATUS_READY = 1, STATUS_WAIT_SOCKET = 2, STATUS_CLOSING = 3,
                STATUS_CLEANED = 4 };

  class QuicTransportCallback {
   public:
    virtual ~QuicTransportCallback() = default;
    virtual void OnStreamOpen(int64_t aStreamId, bool aBidirectional) = 0;
    virtual void OnStreamDataReceived(int64_t aStreamId, const uint8_t* aData, size_t aLen) = 0;
    virtual void OnTransportClosed(RtResult aReason) = 0;
    virtual void OnTransportReady() = 0;
    virtual void OnSendBufferAvailable() = 0;
    // The peer reset the stream, or it closed: nothing more arrives on it.
    virtual void OnStreamClosed(int64_t) {}
    // Stream bytes taken through OnStreamDataReceived and not yet handed up or dropped: what
    // part-finished messages hold. Asked after each of the calls above.
    virtual uint64_t GetHeldReceiveBytes() const { return 0; }
  };

  // Takes a server-side connection back once its asynchronous close has told the transport.
  class CloseHandler {
   public:
    virtual ~CloseHandler() = default;
    virtual void OnConnectionClosed(std::shared_ptr<QuicTransportBase> aConnection) = 0;
  };

  QuicTransportBase(QuicEndpoint* aEndpoint, CRtNetworkOptions* aOptions);
  ~QuicTransportBase() override;

  ngtcp2_conn* GetConnection() const { return m_pConn; }
  void SendTlsAlert(uint8_t aAlert) override;
  virtual RtResult Initialize(CRtNetworkOptions* aOptions, const CRtInetAddr& aPeer,
                              uint32_t aVersion, std::shared_ptr<TLSContextBase> aContext);
  // Ends the connection: no callback afterwards. Inside a library call (a callback of Read) the
  // library connection is deleted once that call has returned.
  virtual void CleanUp();
  virtual RtResult CreateStream(bool aBidirectional, int64_t* aStreamId);
  virtual RtResult SendPacket(int64_t aStreamId, CRtMessageBlock* aChain, int aMode);
  virtual void OnReady() {}
  virtual RtResult StartConnectionMigration() { return RT_OK; }

  // Writes what the streams hold. Inside a library call the library forbids writing: the write
  // happens once the call has returned.
  int SendPendingPackets() override;
  RtResult Read(const CRtInetAddr& aPeer, const uint8_t* aData, size_t aLen);
  void OnTimer(CRtTimerWrapper* aId) override;
  // Sends CONNECTION_CLOSE; inside a library call, once the call has returned.
  void CloseConnection(bool aApplication, uint64_t aCode, bool aImmediate);
  void StartDrainingPeriod();
  void AsyncClose();

  void SetCallback(QuicTransportCallback* aCallback) { m_pCallback = aCallback; }
  void SetCloseHandler(CloseHandler* aHandler) { m_pCloseHandler = aHandler; }
  int32_t GetStatus() const { return m_status; }
  RtResult GetCloseReason() const { return m_closeReason; }
  StreamManager& GetStreams() { return m_streams; }
  bool StreamsAllowed() const { return m_bStreamsAllowed; }
  // Whether the handshake is confirmed (for a client: the server's HANDSHAKE_DONE came). Only
  // then may the connection move to another path.
  bool HandshakeConfirmed() const { return m_bHandshakeConfirmed; }
  // Whether a library call that runs this connection's callbacks is on the stack.
  bool InLibraryCall() const { return m_nLibraryCalls > 0; }

  // The library's callbacks (public for the units that call them directly).
  static int OnGetNewConnectionId(ngtcp2_conn* aConn, ngtcp2_cid* aCid, uint8_t* aToken,
                                  size_t aCidLen, void* aUser);

 protected:
  static int OnRecvStreamData(ngtcp2_conn*, uint32_t, int64_t, uint64_t, const uint8_t*, size_t,
                              void*, void*);
  static int OnAckedStreamDataOffset(ngtcp2_conn*, int64_t, uint64_t, uint64_t, void*, void*);
  static int OnStreamOpenCb(ngtcp2_conn*, int64_t, void*);
  static int OnStreamCloseCb(ngtcp2_conn*, uint32_t, int64_t, uint64_t, void*, void*);
  static int OnStreamResetCb(ngtcp2_conn*, int64_t, uint64_t, uint64_t, void*, void*);
  static int OnHandshakeCompleted(ngtcp2_conn*, void*);
  static int OnHandshakeConfirmed(ngtcp2_conn*, void*);
  static int OnExtendMaxStreamData(ngtcp2_conn*, int64_t, uint64_t, void*, void*);
  static void OnRand(uint8_t*, size_t, const ngtcp2_rand_ctx*);
  static int OnUpdateKey(ngtcp2_conn*, uint8_t*, uint8_t*, ngtcp2_crypto_aead_ctx*, uint8_t*,
                         ngtcp2_crypto_aead_ctx*, uint8_t*, const uint8_t*, const uint8_t*, size_t,
                         void*);
  static int OnRecvNewToken(ngtcp2_conn*, const ngtcp2_vec*, void*);
  static int OnRecvRxKey(ngtcp2_conn*, ngtcp2_crypto_level, void*);
  void FillCallbacks(ngtcp2_callbacks& aCb);
  // Gives the connection credit owed for received bytes back, as far as what the transport holds
  // stays within kMaxHeldReceiveBytes.
  void ReturnReceiveCredit();
  void ArmRetransmitTimer();
  void HandleExpiryError(int aError);
  // Deletes the library connection and frees what it left behind.
  void DeleteConnection();
  // What was asked for during the library call that has just returned.
  void RunDeferred();
  int WritePackets();
  ngtcp2_path MakePath(const CRtInetAddr& aLocal, const CRtInetAddr& aRemote);

  int32_t m_status = STATUS_CREATED;
  QuicEndpoint* m_pEndpoint;
  CRtNetworkOptions* m_pOptions;
  ConnectionMemory m_memory;  // the library connection's allocator: outlives m_pConn
  ngtcp2_conn* m_pConn = nullptr;
  StreamManager m_streams;
  QuicTransportCallback* m_pCallback = nullptr;
  CloseHandler* m_pCloseHandler = nullptr;
  bool m_bStreamsAllowed = false;
  bool m_bHandshakeConfirmed = false;
  RtResult m_closeReason = 0;
  uint64_t m_appBytesAccepted = 0;
  uint64_t m_streamBytesSent = 0;
  uint64_t m_streamBytesReceived = 0;
  // Received stream bytes whose connection credit has not been given back yet.
  uint64_t m_uncreditedBytes = 0;
  bool m_bSendRefused = false;
  CRtTimerWrapper m_handshakeTimer, m_checkTimer, m_retransmitTimer, m_statsTimer;
  std::optional<CRtInetAddr> m_peerAddr;
  CRtInetAddr m_pathLocal, m_pathRemote;  // storage behind the path handed to the library
  // A callback may reach the user, who may send, close or let go: the library connection must
  // neither be written nor deleted under the library call that runs the callback.
  int m_nLibraryCalls = 0;
  bool m_bWriteDeferred = false;
  bool m_bDeleteDeferred = false;
  struct DeferredClose {
    bool application;
    uint64_t code;
    bool immediate;
  };
  std::optional<DeferredClose> m_deferredClose;
};

class QuicClientTransport : public QuicTransportBase {
 public:
  using QuicTransportBase::QuicTransportBase;
  ~QuicClientTransport() override;
  RtResult Initialize(CRtNetworkOptions* aOptions, const CRtInetAddr& aPeer, uint32_t aVersion,
                      std::shared_ptr<TLSContextBase> aContext) override;
  void OnReady() override;
  RtResult StartConnectionMigration() override;
  // The name the certificate is checked against when no server name is configured.
  void SetVerifyHost(const std::string& aHost) { m_verifyHost = aHost; }

 private:
  static ngtcp2_conn* GetConnFromRef(ngtcp2_crypto_conn_ref* aRef);
  TLSSession m_tls;
  std::shared_ptr<TLSContextBase> m_context;
  ngtcp2_crypto_conn_ref m_connRef{&QuicClientTransport::GetConnFromRef, this};
  std::string m_verifyHost;
};

class QuicTransportFactory {
 public:
  virtual ~QuicTransportFactory() = default;
  virtual void Create(std::shared_ptr<QuicTransportBase>& aOut, QuicEndpoint* aEndpoint,
                      CRtNetworkOptions* aOptions);
  virtual std::shared_ptr<QuicTransportBase> CreateEmpty() { return nullptr; }
};

}  // namespace quic

#endif  // QUIC_CONNECTION_H
