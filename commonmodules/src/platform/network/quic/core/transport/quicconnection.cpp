#include "quicconnection.h"

#include <gnutls/crypto.h>
#include <time.h>

#include <cstring>
#include <mutex>

#include "rtconnectionmanager.h"
#include "rtlog.h"
#include "rtmessageblock.h"
#include "rtsocket.h"
#include "rtthread.h"
#include "rtthreadmanager.h"

namespace quic {

void RandomBytes(uint8_t* aDst, size_t aLen) { gnutls_rnd(GNUTLS_RND_RANDOM, aDst, aLen); }

uint64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

RtResult EnsureStaticSecret(CRtNetworkOptions* aOptions) {
  if (!aOptions) return QUIC_ERROR_STATIC_SECRET;
  if (aOptions->m_bQuicStaticSecretGiven) return RT_OK;
  // No other process has to accept this client's tokens: a per-process random key suffices.
  static uint8_t s_secret[32];
  static int s_result = -1;
  static std::once_flag s_once;
  std::call_once(s_once, [] { s_result = gnutls_rnd(GNUTLS_RND_KEY, s_secret, sizeof s_secret); });
  if (s_result != 0) return QUIC_ERROR_STATIC_SECRET;
  memcpy(aOptions->m_quicStaticSecret, s_secret, sizeof s_secret);
  return RT_OK;
}

QuicTransportBase::QuicTransportBase(QuicEndpoint* aEndpoint, CRtNetworkOptions* aOptions)
    : m_pEndpoint(aEndpoint), m_pOptions(aOptions) {}

QuicTransportBase::~QuicTransportBase() { DeleteConnection(); }

void QuicTransportBase::DeleteConnection() {
  if (!m_pConn) return;
  ngtcp2_conn_del(m_pConn);
  m_pConn = nullptr;
  if (size_t left = m_memory.Reclaim())
    RT_INFO_TRACE_THIS("QuicTransportBase::DeleteConnection, freed " << left << " blocks the connection left");
}

void QuicTransportBase::SendTlsAlert(uint8_t aAlert) {
  RT_ERROR_TRACE_THIS("QuicTransportBase::SendTlsAlert, alert: " << int(aAlert));
}

RtResult QuicTransportBase::Initialize(CRtNetworkOptions*, const CRtInetAddr&, uint32_t,
                                       std::shared_ptr<TLSContextBase>) {
  return RT_OK;
}

ngtcp2_path QuicTransportBase::MakePath(const CRtInetAddr& aLocal, const CRtInetAddr& aRemote) {
  m_pathLocal = aLocal;
  m_pathRemote = aRemote;
  ngtcp2_path p{};
  p.local.addr = const_cast<sockaddr*>(m_pathLocal.GetPtr());
  p.local.addrlen = m_pathLocal.GetSize();
  p.remote.addr = const_cast<sockaddr*>(m_pathRemote.GetPtr());
  p.remote.addrlen = m_pathRemote.GetSize();
  return p;
}

void QuicTransportBase::FillCallbacks(ngtcp2_callbacks& aCb) {
  memset(&aCb, 0, sizeof aCb);
  aCb.client_initial = ngtcp2_crypto_client_initial_cb;
  aCb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  aCb.encrypt = ngtcp2_crypto_encrypt_cb;
  aCb.decrypt = ngtcp2_crypto_decrypt_cb;
  aCb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  aCb.recv_retry = ngtcp2_crypto_recv_retry_cb;
  aCb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  aCb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  aCb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  aCb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  aCb.recv_stream_data = &QuicTransportBase::OnRecvStreamData;
  aCb.acked_stream_data_offset = &QuicTransportBase::OnAckedStreamDataOffset;
  aCb.stream_open = &QuicTransportBase::OnStreamOpenCb;
  aCb.stream_close = &QuicTransportBase::OnStreamCloseCb;
  aCb.handshake_completed = &QuicTransportBase::OnHandshakeCompleted;
  aCb.rand = &QuicTransportBase::OnRand;
  aCb.get_new_connection_id = &QuicTransportBase::OnGetNewConnectionId;
  aCb.update_key = &QuicTransportBase::OnUpdateKey;
  aCb.extend_max_stream_data = &QuicTransportBase::OnExtendMaxStreamData;
  aCb.recv_new_token = &QuicTransportBase::OnRecvNewToken;
  aCb.path_validation = [](ngtcp2_conn*, uint32_t, const ngtcp2_path*,
                           ngtcp2_path_validation_result, void*) { return 0; };
  aCb.stream_reset = &QuicTransportBase::OnStreamResetCb;
  aCb.handshake_confirmed = &QuicTransportBase::OnHandshakeConfirmed;
  aCb.recv_rx_key = &QuicTransportBase::OnRecvRxKey;
}

int QuicTransportBase::OnRecvStreamData(ngtcp2_conn* aConn, uint32_t, int64_t aStreamId, uint64_t,
                                        const uint8_t* aData, size_t aLen, void* aUser, void*) {
  auto* self = static_cast<QuicTransportBase*>(aUser);
  self->m_streamBytesReceived += aLen;
  if (self->m_pCallback) self->m_pCallback->OnStreamDataReceived(aStreamId, aData, aLen);
  if (self->m_status == STATUS_CLEANED) return 0;  // the user hung up: nothing more is read
  // Each stream's credit goes back at once; the connection's waits while the transport holds
  // too much in part-finished messages (kMaxHeldReceiveBytes).
  ngtcp2_conn_extend_max_stream_offset(aConn, aStreamId, aLen);
  self->m_uncreditedBytes += aLen;
  self->ReturnReceiveCredit();
  return 0;
}

void QuicTransportBase::ReturnReceiveCredit() {
  if (!m_pConn || m_status == STATUS_CLEANED || m_uncreditedBytes == 0) return;
  const uint64_t held = m_pCallback ? m_pCallback->GetHeldReceiveBytes() : 0;
  const uint64_t owed = held > kMaxHeldReceiveBytes ? held - kMaxHeldReceiveBytes : 0;
  if (m_uncreditedBytes <= owed) return;
  ngtcp2_conn_extend_max_offset(m_pConn, m_uncreditedBytes - owed);
  m_uncreditedBytes = owed;
}

int QuicTransportBase::OnAckedStreamDataOffset(ngtcp2_conn*, int64_t aStreamId, uint64_t,
                                               uint64_t aLen, void* aUser, void*) {
  auto* self = static_cast<QuicTransportBase*>(aUser);
  if (Stream* s = self->m_streams.Find(uint64_t(aStreamId))) s->Acknowledge(aLen);
  return 0;
}

int QuicTransportBase::OnStreamOpenCb(ngtcp2_conn*, int64_t aStreamId, void* aUser) {
  auto* self = static_cast<QuicTransportBase*>(aUser);
  RT_INFO_TRACE("QuicTransportBase::OnStreamOpen, stream_id: " << aStreamId);
  if (!self->m_streams.Find(uint64_t(aStreamId))) {
    self->m_streams.Add(uint64_t(aStreamId));
    if (self->m_pCallback) self->m_pCallback->OnStreamOpen(aStreamId, (aStreamId & 0x2) == 0);
  }
  return 0;
}

int QuicTransportBase::OnStreamCloseCb(ngtcp2_conn*, uint32_t, int64_t aStreamId,
                                       uint64_t aAppErrorCode, void* aUser, void*) {
  auto* self = static_cast<QuicTransportBase*>(aUser);
  RT_INFO_TRACE("QuicTransportBase::OnStreamClose, stream_id: " << aStreamId
                << ", app_error_code: " << aAppErrorCode);
  self->m_streams.Remove(uint64_t(aStreamId));
  if (self->m_pCallback) self->m_pCallback->OnStreamClosed(aStreamId);
  self->ReturnReceiveCredit();  // what the stream held is gone
  return 0;
}

int QuicTransportBase::OnStreamResetCb(ngtcp2_conn*, int64_t aStreamId, uint64_t, uint64_t aAppErrorCode,
                                       void* aUser, void*) {
  auto* self = static_cast<QuicTransportBase*>(aUser);
  RT_INFO_TRACE("QuicTransportBase::OnStreamReset, stream_id: " << aStreamId << ", app_error_code: " << aAppErrorCode);
  if (self->m_pCallback) self->m_pCallback->OnStreamClosed(aStreamId);
  self->ReturnReceiveCredit();
  return 0;
}

int QuicTransportBase::OnHandshakeCompleted(ngtcp2_conn*, void* aUser) {
  auto* self = static_cast<QuicTransportBase*>(aUser);
  RT_INFO_TRACE("QuicTransportBase::OnHandshakeCompleted");
  self->m_handshakeTimer.Cancel();
  return 0;
}

int QuicTransportBase::OnHandshakeConfirmed(ngtcp2_conn*, void* aUser) {
  static_cast<QuicTransportBase*>(aUser)->m_bHandshakeConfirmed = true;
  return 0;
}

int QuicTransportBase::OnExtendMaxStreamData(ngtcp2_conn*, int64_t aStreamId, uint64_t aMaxData,
                                             void* aUser, void*) {
  auto* self = static_cast<QuicTransportBase*>(aUser);
  Stream* s = self->m_streams.Find(uint64_t(aStreamId));
  if (s && s->GetFlags()) {
    RT_WARNING_TRACE("QuicTransportBase::OnExtendMaxStreamData, stream unblocked, stream_id: "
                     << aStreamId << ", max_data: " << aMaxData);
    s->Unblock();
  }
  return 0;
}

void QuicTransportBase::OnRand(uint8_t* aDst, size_t aLen, const ngtcp2_rand_ctx*) {
  RandomBytes(aDst, aLen);
}

int QuicTransportBase::OnGetNewConnectionId(ngtcp2_conn*, ngtcp2_cid* aCid, uint8_t* aToken,
                                            size_t aCidLen, void* aUser) {
  auto* self = static_cast<QuicTransportBase*>(aUser);
  aCid->datalen = 8;
  RandomBytes(aCid->data, 8);
  if (aCidLen != 8 || !self || !self->m_pOptions) return NGTCP2_ERR_CALLBACK_FAILURE;
  if (ngtcp2_crypto_generate_stateless_reset_token(aToken, self->m_pOptions->m_quicStaticSecret, 32,
                                                   aCid) != 0)
    return NGTCP2_ERR_CALLBACK_FAILURE;
  return 0;
}

int QuicTransportBase::OnUpdateKey(ngtcp2_conn* aConn, uint8_t* aRxSecret, uint8_t* aTxSecret,
                                   ngtcp2_crypto_aead_ctx* aRxAead, uint8_t* aRxIv,
                                   ngtcp2_crypto_aead_ctx* aTxAead, uint8_t* aTxIv,
                                   const uint8_t* aCurRx, const uint8_t* aCurTx, size_t aLen,
                                   void* aUser) {
  return ngtcp2_crypto_update_key_cb(aConn, aRxSecret, aTxSecret, aRxAead, aRxIv, aTxAead, aTxIv,
                                     aCurRx, aCurTx, aLen, aUser) == 0
             ? 0
             : -1;
}

int QuicTransportBase::OnRecvNewToken(ngtcp2_conn*, const ngtcp2_vec*, void*) {
  RT_ERROR_TRACE("QuicClientTransport::RecvNewToken, receive new token");
  return 0;
}

int QuicTransportBase::OnRecvRxKey(ngtcp2_conn*, ngtcp2_crypto_level aLevel, void* aUser) {
  auto* self = static_cast<QuicTransportBase*>(aUser);
  if (aLevel == NGTCP2_CRYPTO_LEVEL_APPLICATION) {
    self->m_bStreamsAllowed = true;
    self->m_status = STATUS_READY;
    self->OnReady();
  }
  return 0;
}

RtResult QuicTransportBase::CreateStream(bool aBidirectional, int64_t* aStreamId) {
  if (!m_bStreamsAllowed || !m_pConn) return QUIC_ERROR_STREAM_NOT_ALLOWED;
  int rv = aBidirectional ? ngtcp2_conn_open_bidi_stream(m_pConn, aStreamId, nullptr)
                          : ngtcp2_conn_open_uni_stream(m_pConn, aStreamId, nullptr);
  if (rv == 0) m_streams.Add(uint64_t(*aStreamId));
  RT_INFO_TRACE_THIS("QuicTransportBase::CreateStream, stream_id: " << (rv == 0 ? *aStreamId : -1)
                     << ",bidirectional: " << aBidirectional);
  return RtResult(rv);
}

RtResult QuicTransportBase::SendPacket(int64_t aStreamId, CRtMessageBlock* aChain, int aMode) {
  Stream* s = m_streams.Find(uint64_t(aStreamId));
  if (!s) return QUIC_ERROR_UNKNOWN_STREAM;
  uint64_t maxBuffer = m_pOptions->m_quicMaxSendBuffer;
  if (m_streams.GetBufferedTotal() >= int64_t(maxBuffer)) {
    RT_WARNING_TRACE_THIS("QuicTransportBase::SendPacket, send buffer size full"
                          << ", total buffer size: " << m_streams.GetBufferedTotal()
                          << ", packet size: " << aChain->GetChainedLength()
                          << ", max_send_buffer_size: " << maxBuffer);
    m_bSendRefused = true;
    return RT_ERROR_PARTIAL_DATA;
  }
  m_appBytesAccepted += aChain->GetChainedLength();
  s->Append(aChain, aMode);
  SendPendingPackets();
  return RT_OK;
}

int QuicTransportBase::SendPendingPackets() {
  if (m_nLibraryCalls > 0) {
    m_bWriteDeferred = true;
    return 0;
  }
  if (m_status == STATUS_WAIT_SOCKET || m_status >= STATUS_CLOSING || !m_pConn ||
      ngtcp2_conn_is_in_closing_period(m_pConn) || ngtcp2_conn_is_in_draining_period(m_pConn))
    return 0;
  return WritePackets();
}

int QuicTransportBase::WritePackets() {
  std::shared_ptr<WriterBase> writer = m_pEndpoint->GetWriter();
  if (!writer) {
    RT_ASSERT_LOG_("writer");
    return 0;
  }
  if (writer->IsBlocked()) return 0;
  writer->ResetPacketCount();
  bool wrote = false;
  for (;;) {
    ngtcp2_vec vec[16];
    int64_t sid = -1;
    size_t nvec = m_streams.Collect(&sid, vec, 16);
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    ngtcp2_ssize accepted = -1;
    ngtcp2_ssize n = ngtcp2_conn_writev_stream(m_pConn, &ps.path, &pi, writer->GetBuffer(),
                                               WriterBase::kPacketSize, &accepted,
                                               NGTCP2_WRITE_STREAM_FLAG_MORE, sid, vec, nvec,
                                               NowNs());
    if (n < 0) {
      if (n == NGTCP2_ERR_WRITE_MORE) {
        if (accepted > 0) m_streams.Advance(uint64_t(sid), uint64_t(accepted));
        continue;
      }
      if (n == NGTCP2_ERR_STREAM_SHUT_WR && sid >= 0) {
        m_streams.MarkShut(uint64_t(sid));
        continue;
      }
      if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED && sid >= 0) {
        RT_WARNING_TRACE_THIS("QuicTransportBase::SendPendingPackets, stream blocked, stream_id: " << sid);
        m_streams.MarkBlocked(uint64_t(sid));
        continue;
      }
      break;
    }
    if (accepted > 0) {
      m_streams.Advance(uint64_t(sid), uint64_t(accepted));
      m_streamBytesSent += uint64_t(accepted);
    }
    int result = 0;
    if (n > 0) {
      int status = writer->Write(uint32_t(n), ps.path.remote.addr, ps.path.remote.addrlen);
      if (status == WriterBase::WRITE_BLOCKED) {
        writer->AddBlockedAgent(this);
        result = QUIC_ERROR_WOULD_BLOCK;
      } else if (status == WriterBase::WRITE_ERROR) {
        result = QUIC_ERROR_WRITE_PACKET;
      } else {
        wrote = true;
      }
    }
    if (result == QUIC_ERROR_WOULD_BLOCK) {
      m_pEndpoint->OnQuicSocketOK();
      RT_INFO_TRACE_THIS("QuicTransportBase::SendPendingPackets, socket would block");
      break;
    }
    if (result == QUIC_ERROR_WRITE_PACKET) {
      RT_ERROR_TRACE_THIS("QuicTransportBase::SendPendingPackets, write packet failed, nwrite: "
                          << n << ", data_len: " << accepted << ", stream_id: " << sid
                          << ", ret: " << result << ", status: " << m_status);
      if (m_status == STATUS_READY && m_pEndpoint->OnQuicSocketError()) {
        m_status = STATUS_WAIT_SOCKET;
      } else {
        m_closeReason = QUIC_ERROR_WRITE_PACKET;
        m_status = STATUS_CLOSING;
        AsyncClose();
      }
      break;
    }
    if (n > 0) m_pEndpoint->OnQuicSocketOK();
    if (n == 0 || writer->IsFull()) {
      if (wrote) ArmRetransmitTimer();
      int64_t total = m_streams.GetBufferedTotal();
      int64_t limit = int64_t(m_pOptions->m_quicMaxSendBuffer);
      // Besides the quarter rule, a refused sender hears of room once the total is below the limit.
      if (m_pCallback && (total >= limit / 4 || (m_bSendRefused && total < limit))) {
        m_bSendRefused = false;
        m_pCallback->OnSendBufferAvailable();
      }
      break;
    }
  }
  return 0;
}

void QuicTransportBase::ArmRetransmitTimer() {
  if (!m_pConn) return;
  uint64_t expiry = ngtcp2_conn_get_expiry(m_pConn);
  if (expiry == UINT64_MAX) return;
  uint64_t now = NowNs();
  uint64_t ms = expiry > now ? (expiry - now) / 1000000 : 0;
  if (ms < 1) ms = 1;
  m_retransmitTimer.Cancel();
  m_retransmitTimer.Schedule(this, CRtTimeValue(int64_t(ms / 1000), int64_t((ms % 1000) * 1000)), 1);
}

RtResult QuicTransportBase::Read(const CRtInetAddr& aPeer, const uint8_t* aData, size_t aLen) {
  if (!m_pConn || m_status >= STATUS_CLOSING) return QUIC_ERROR_READ;
  ngtcp2_path path = MakePath(m_pEndpoint->GetQuicLocalAddr(), aPeer);
  ngtcp2_pkt_info pi{};
  ++m_nLibraryCalls;
  int rv = ngtcp2_conn_read_pkt(m_pConn, &path, &pi, aData, aLen, NowNs());
  --m_nLibraryCalls;
  if (m_nLibraryCalls == 0 && (m_bWriteDeferred || m_deferredClose || m_bDeleteDeferred)) {
    RunDeferred();
    if (!m_pConn) return QUIC_ERROR_READ;  // the user hung up during the read
  }
  if (rv == 0) return RT_OK;
  if (rv == NGTCP2_ERR_DROP_CONN) return QUIC_ERROR_DROP_CONN;
  if (rv == NGTCP2_ERR_RETRY) return QUIC_ERROR_RETRY;
  if (rv == NGTCP2_ERR_DRAINING) {
    m_closeReason = QUIC_ERROR_DRAINING;
    StartDrainingPeriod();
    return QUIC_ERROR_DRAINING;
  }
  if (rv == NGTCP2_ERR_CRYPTO) {
    uint8_t alert = ngtcp2_conn_get_tls_alert(m_pConn);
    if (alert) SendTlsAlert(alert);
  }
  RT_DEBUG_TRACE_THIS("QuicTransportBase::Read, " << ngtcp2_strerror(rv));
  return QUIC_ERROR_READ;
}

void QuicTransportBase::HandleExpiryError(int aError) {
  if (aError == NGTCP2_ERR_IDLE_CLOSE) {
    m_closeReason = QUIC_ERROR_IDLE_TIMEOUT;
    StartDrainingPeriod();
  } else if (aError == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
    RT_INFO_TRACE_THIS("QuicTransportBase::CheckOnTimer, handshake timeout, close connection"
                       << ",transport_callback: " << m_pCallback);
    m_closeReason = QUIC_ERROR_HANDSHAKE_TIMEOUT;
    m_status = STATUS_CLOSING;
    AsyncClose();
  } else {
    CloseConnection(false, ngtcp2_err_infer_quic_transport_error_code(aError), false);
  }
}

void QuicTransportBase::OnTimer(CRtTimerWrapper* aId) {
  if (!m_pConn) return;
  if (aId == &m_retransmitTimer) {
    int rv = ngtcp2_conn_handle_expiry(m_pConn, NowNs());
    if (rv != 0)
      HandleExpiryError(rv);
    else
      SendPendingPackets();
  } else if (aId == &m_checkTimer) {
    if (ngtcp2_conn_is_in_closing_period(m_pConn) || m_status == STATUS_CLOSING) {
      RT_INFO_TRACE_THIS("QuicTransportBase::CheckOnTimer, close connection");
      AsyncClose();
      return;
    }
    if (ngtcp2_conn_get_expiry(m_pConn) <= NowNs()) {
      int rv = ngtcp2_conn_handle_expiry(m_pConn, NowNs());
      if (rv != 0) {
        HandleExpiryError(rv);
        return;
      }
      SendPendingPackets();
    }
    m_checkTimer.Schedule(this, CRtTimeValue(int64_t(2)), 1);
  } else if (aId == &m_handshakeTimer) {
    RT_INFO_TRACE_THIS("QuicTransportBase::CheckOnTimer, handshake timeout, close connection"
                       << ",transport_callback: " << m_pCallback);
    m_closeReason = QUIC_ERROR_HANDSHAKE_TIMEOUT;
    m_status = STATUS_CLOSING;
    AsyncClose();
  } else if (aId == &m_statsTimer) {
    ngtcp2_conn_stat st;
    ngtcp2_conn_get_conn_stat(m_pConn, &st);
    RT_INFO_TRACE_THIS("ConnectionStat, smoothed_rtt: " << st.smoothed_rtt / 1000000
                       << ", latest_rtt: " << st.latest_rtt / 1000000
                       << ", min_rtt: " << st.min_rtt / 1000000 << ", rttvar: " << st.rttvar
                       << ", pto_count: " << st.pto_count << ", cwnd: " << st.cwnd
                       << ", ssthresh: " << st.ssthresh << ", bytes_in_flight: " << st.bytes_in_flight
                       << ", delivery_rate_sec: " << st.delivery_rate_sec
                       << ", app_sent_stream_size: " << m_appBytesAccepted
                       << ", send_buffer_size: " << (m_appBytesAccepted - m_streamBytesSent)
                       << ", stream send_buffer_size: " << m_streams.GetBufferedTotal()
                       << ", sent_stream_size: " << m_streamBytesSent
                       << ", recv_stream_size: " << m_streamBytesReceived);
  }
}

void QuicTransportBase::RunDeferred() {
  const bool write = m_bWriteDeferred;
  m_bWriteDeferred = false;
  // What the user sent before hanging up goes out ahead of the close, as it would have outside
  // the callback; once the connection has ended, nothing is written after the close.
  if (write && m_pConn && m_status != STATUS_WAIT_SOCKET &&
      (m_status < STATUS_CLOSING || (m_bDeleteDeferred && m_deferredClose)) &&
      !ngtcp2_conn_is_in_closing_period(m_pConn) && !ngtcp2_conn_is_in_draining_period(m_pConn))
    WritePackets();
  if (std::optional<DeferredClose> close = m_deferredClose) {
    m_deferredClose.reset();
    CloseConnection(close->application, close->code, close->immediate);
  }
  if (m_bDeleteDeferred) {
    m_bDeleteDeferred = false;
    m_checkTimer.Cancel();
    m_retransmitTimer.Cancel();
    if (std::shared_ptr<WriterBase> w = m_pEndpoint->GetWriter()) w->RemoveBlockedAgent(this);
    DeleteConnection();
  }
}

void QuicTransportBase::CloseConnection(bool aApplication, uint64_t aCode, bool aImmediate) {
  if (m_nLibraryCalls > 0) {
    if (!m_deferredClose) m_deferredClose = DeferredClose{aApplication, aCode, aImmediate};
    return;
  }
  if (!m_pConn || ngtcp2_conn_is_in_closing_period(m_pConn)) return;
  uint64_t intervalMs = aImmediate ? 0 : 3 * (ngtcp2_conn_get_pto(m_pConn) / 1000000);
  RT_INFO_TRACE_THIS("QuicTransportBase::CloseConnection, start closing period, interval: "
                     << intervalMs << ", application: " << aApplication << ", code: " << aCode
                     << ", immediate: " << aImmediate);
  m_checkTimer.Cancel();
  m_retransmitTimer.Cancel();
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  if (aApplication)
    ngtcp2_connection_close_error_set_application_error(&ccerr, aCode, nullptr, 0);
  else
    ngtcp2_connection_close_error_set_transport_error(&ccerr, aCode, nullptr, 0);
  uint8_t buf[WriterBase::kPacketSize];
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  ngtcp2_ssize n = ngtcp2_conn_write_connection_close(m_pConn, &ps.path, &pi, buf, sizeof buf,
                                                      &ccerr, NowNs());
  if (n > 0) {
    CRtInetAddr to;
    to.SetSockAddr(ps.path.remote.addr);
    m_pEndpoint->GetQuicSocket().SendTo(reinterpret_cast<const char*>(buf), uint32_t(n), to);
  }
  if (aImmediate)
    AsyncClose();
  else
    m_checkTimer.Schedule(this, CRtTimeValue(int64_t(intervalMs / 1000),
                                             int64_t((intervalMs % 1000) * 1000)), 1);
}

void QuicTransportBase::StartDrainingPeriod() {
  if (m_status == STATUS_CLOSING) return;
  m_status = STATUS_CLOSING;
  m_retransmitTimer.Cancel();
  uint64_t intervalMs = m_pConn ? 3 * (ngtcp2_conn_get_pto(m_pConn) / 1000000) : 0;
  m_checkTimer.Cancel();
  m_checkTimer.Schedule(this, CRtTimeValue(int64_t(intervalMs / 1000),
                                           int64_t((intervalMs % 1000) * 1000)), 1);
  RT_INFO_TRACE_THIS("QuicTransportBase::StartDrainingPeriod, start draining period, interval: "
                     << intervalMs << ", close_reason: " << m_closeReason);
}

void QuicTransportBase::AsyncClose() {
  std::shared_ptr<QuicTransportBase> self = shared_from_this();
  CRtThread* thread = CRtThreadManager::Instance()->GetCurrentThread();
  if (!thread) return;
  thread->PostNetworkEvent([self]() {
    if (self->m_pCallback) self->m_pCallback->OnTransportClosed(self->m_closeReason);
    if (self->m_pCloseHandler) self->m_pCloseHandler->OnConnectionClosed(self);
  });
}

void QuicTransportBase::CleanUp() {
  RT_INFO_TRACE_THIS("QuicTransportBase::CleanUp");
  m_status = STATUS_CLEANED;
  m_handshakeTimer.Cancel();
  m_checkTimer.Cancel();
  m_retransmitTimer.Cancel();
  m_statsTimer.Cancel();
  m_pCallback = nullptr;
  m_pCloseHandler = nullptr;
  if (std::shared_ptr<WriterBase> w = m_pEndpoint->GetWriter()) w->RemoveBlockedAgent(this);
  if (m_nLibraryCalls > 0)
    m_bDeleteDeferred = true;
  else
    DeleteConnection();
}

// ---------------------------------------------------------------------------------------------

QuicClientTransport::~QuicClientTransport() {
  // The session goes before the connection that its glue points at.
  DeleteConnection();
}

ngtcp2_conn* QuicClientTransport::GetConnFromRef(ngtcp2_crypto_conn_ref* aRef) {
  return static_cast<QuicClientTransport*>(aRef->user_data)->m_pConn;
}

RtResult QuicClientTransport::Initialize(CRtNetworkOptions* aOptions, const CRtInetAddr& aPeer,
                                         uint32_t aVersion, std::shared_ptr<TLSContextBase> aContext) {
  m_pOptions = aOptions;
  ngtcp2_callbacks cb;
  FillCallbacks(cb);
  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  settings.initial_ts = NowNs();
  settings.max_window = aOptions->m_quicMaxWindow;
  settings.max_stream_window = aOptions->m_quicMaxStreamWindow;
  settings.max_tx_udp_payload_size = WriterBase::kPacketSize;
  settings.no_tx_udp_payload_size_shaping = 1;
  settings.handshake_timeout = aOptions->m_quicHandshakeTimeoutSec * NGTCP2_SECONDS;
  // BBR paces on the measured rate and round trip instead of halving at every loss: at 10 %
  // random loss CUBIC, the library's default, fell to a few per mille of its loss-free rate.
  settings.cc_algo = NGTCP2_CC_ALGO_BBR;
  ngtcp2_path path = MakePath(m_pEndpoint->GetQuicLocalAddr(), aPeer);
  ngtcp2_transport_params params;
  ngtcp2_transport_params_default(&params);
  params.initial_max_stream_data_bidi_local = aOptions->m_quicInitialMaxStreamDataBidiLocal;
  params.initial_max_stream_data_bidi_remote = aOptions->m_quicInitialMaxStreamDataBidiRemote;
  params.initial_max_stream_data_uni = aOptions->m_quicInitialMaxStreamDataUni;
  params.initial_max_data = aOptions->m_quicInitialMaxData;
  params.initial_max_streams_bidi = aOptions->m_quicInitialMaxStreamsBidi;
  params.initial_max_streams_uni = aOptions->m_quicInitialMaxStreamsUni;
  params.max_idle_timeout = aOptions->m_quicIdleTimeoutSec * NGTCP2_SECONDS;
  params.active_connection_id_limit = 7;
  ngtcp2_cid scid, dcid;
  scid.datalen = dcid.datalen = 8;
  RandomBytes(scid.data, 8);
  RandomBytes(dcid.data, 8);
  int rv = ngtcp2_conn_client_new(&m_pConn, &dcid, &scid, &path, aVersion, &cb, &settings, &params,
                                  m_memory.Get(), this);
  if (rv != 0) {
    RT_ERROR_TRACE_THIS("QuicClientTransport::Initialize, " << "ngtcp2_conn_client_new error: "
                        << ngtcp2_strerror(rv));
    return QUIC_ERROR_CONN_NEW;
  }
  m_context = aContext;
  const std::string& name = aOptions->m_quicServerName;
  RtResult tls = m_tls.Setup(&m_connRef, m_context, name, name.empty() ? m_verifyHost : name, false);
  if (tls != RT_OK) return tls;
  m_peerAddr = aPeer;
  ngtcp2_conn_set_tls_native_handle(m_pConn, m_tls.Get());
  m_handshakeTimer.Schedule(this, CRtTimeValue(int64_t(aOptions->m_quicHandshakeTimeoutSec)), 1);
  m_checkTimer.Schedule(this, CRtTimeValue(int64_t(2)), 1);
  if (aOptions->m_quicStatisticsIntervalSec)
    m_statsTimer.Schedule(this, CRtTimeValue(int64_t(aOptions->m_quicStatisticsIntervalSec)), 0);
  return RT_OK;
}

void QuicClientTransport::OnReady() {
  if (m_pCallback) m_pCallback->OnTransportReady();
}

RtResult QuicClientTransport::StartConnectionMigration() {
  RT_INFO_TRACE_THIS("QuicClientTransport::StartConnectionMigration, Start connection migration, "
                     "active dcid num: " << (m_pConn ? ngtcp2_conn_get_num_active_dcid(m_pConn) : 0));
  if (!m_peerAddr || !m_pConn) return QUIC_ERROR_NO_PEER_ADDRESS;
  ngtcp2_path path = MakePath(m_pEndpoint->GetQuicLocalAddr(), *m_peerAddr);
  int rv = ngtcp2_conn_initiate_immediate_migration(m_pConn, &path, NowNs());
  if (rv != 0) return RtResult(rv);
  m_status = STATUS_READY;
  std::shared_ptr<QuicTransportBase> self = shared_from_this();
  if (CRtThread* t = CRtThreadManager::Instance()->GetCurrentThread())
    t->PostNetworkEvent([self]() { self->SendPendingPackets(); });
  return RT_OK;
}

void QuicTransportFactory::Create(std::shared_ptr<QuicTransportBase>& aOut, QuicEndpoint* aEndpoint,
                                  CRtNetworkOptions* aOptions) {
  aOut = std::make_shared<QuicClientTransport>(aEndpoint, aOptions);
}

}  // namespace quic
