// Bytes from QUIC and reliable-TCP peers. The first byte chooses the reader:
//   0: stream data of one QUIC stream, cut into pieces ([u8 length][bytes] ...), reassembled into
//      PDUs by the transport (its 6-byte PDU header first);
//   1: the token of an Initial packet checked as a retry token ([u8 dcid length][dcid][token]);
//   2: a connection id decoded into its fields;
//   3: reliable-TCP PDUs read back to back from a received chain of pieces as in 0.
// The transport runs on a thread of its own that the thread manager does not know, so a close it
// asks for after a bad PDU is not queued to any thread.
#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "rtconnrlbtcppdu.h"
#include "rtinetaddr.h"
#include "rtmessageblock.h"
#include "rtquicendpoint.h"
#include "rttransportquic.h"

namespace {

std::vector<std::vector<uint8_t>> Pieces(const uint8_t* aData, size_t aSize) {
  std::vector<std::vector<uint8_t>> out;
  size_t i = 0;
  while (i < aSize) {
    size_t n = aData[i++];
    if (n > aSize - i) n = aSize - i;
    out.emplace_back(aData + i, aData + i + n);
    i += n;
  }
  return out;
}

void QuicStream(const uint8_t* aData, size_t aSize) {
  if (aSize >= CRtQuicPduHeader::kSize) {
    CRtQuicPduHeader h = CRtQuicPduHeader::Decode(aData);
    h.LengthValid();
  }
  const auto pieces = Pieces(aData, aSize);
  std::thread([&pieces] {
    CRtTransportQuic transport(nullptr, false, 30);
    for (const auto& p : pieces) {
      transport.OnStreamDataReceived(4, p.data(), p.size());
      // What one stream holds is less than a whole message: the count of held bytes, which the
      // connection's credit follows, neither wraps nor keeps what was handed up.
      if (transport.GetHeldReceiveBytes() >= CRtQuicPduHeader::kMaxLength) __builtin_trap();
    }
  }).join();
}

void RetryToken(const uint8_t* aData, size_t aSize) {
  static const uint8_t kSecret[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  if (aSize < 1) return;
  size_t dcidLen = aData[0] % (NGTCP2_MAX_CIDLEN + 1);
  if (dcidLen > aSize - 1) dcidLen = aSize - 1;
  ngtcp2_pkt_hd hd{};
  ngtcp2_cid_init(&hd.dcid, aData + 1, dcidLen);
  hd.version = NGTCP2_PROTO_VER_V1;
  hd.type = NGTCP2_PKT_INITIAL;
  std::vector<uint8_t> token(aData + 1 + dcidLen, aData + aSize);
  hd.token.base = token.empty() ? nullptr : token.data();
  hd.token.len = token.size();
  ngtcp2_crypto_aead aead{};
  aead.native_handle = reinterpret_cast<void*>(intptr_t(GNUTLS_CIPHER_AES_128_GCM));
  aead.max_overhead = 16;
  ngtcp2_crypto_md md;
  ngtcp2_crypto_md_init(&md, reinterpret_cast<void*>(intptr_t(GNUTLS_DIG_SHA256)));
  CRtInetAddr peer("127.0.0.1", 4433);
  ngtcp2_cid original{};
  CRtQuicEndpoint::CheckRetryToken(&original, hd, peer, aead, md, kSecret);
}

void ConnectionId(const uint8_t* aData, size_t aSize) {
  RtQuicCid cid = CRtQuicEndpoint::CidFromBytes(aData, aSize);
  RtQuicCidFields fields;
  CRtQuicEndpoint::DecodeCid(cid, &fields);
  CRtQuicEndpoint::HashCid(cid);
}

void RlbTcpPdus(const uint8_t* aData, size_t aSize) {
  CRtMessageBlock* chain = nullptr;
  for (const auto& p : Pieces(aData, aSize)) {
    CRtMessageBlock borrowed(uint32_t(p.size()), reinterpret_cast<const char*>(p.data()), 0x201,
                             uint32_t(p.size()));
    CRtMessageBlock* dup = borrowed.DuplicateChained();
    if (!dup) continue;
    if (chain)
      chain->Append(dup);
    else
      chain = dup;
  }
  if (!chain) return;
  while (chain->GetChainedLength() > 0) {
    uint8_t type = 0;
    chain->Read(&type, 1, nullptr, false);
    const uint32_t size = GetPduHeaderSize(type);
    if (size == 0 || chain->GetChainedLength() < size) break;
    chain->AdvanceChainedReadPtr(1);
    switch (type) {
      case RT_RLBTCP_PDU_CONN_REQ: CRtConnRlbTcpPduConnReq().Decode(*chain); break;
      case RT_RLBTCP_PDU_CONN_RESP: CRtConnRlbTcpPduConnResp().Decode(*chain); break;
      case RT_RLBTCP_PDU_DISCONN: CRtConnRlbTcpPduDisconn().Decode(*chain); break;
      case RT_RLBTCP_PDU_KEEPALIVE: CRtConnRlbTcpPduKeepAlive().Decode(*chain); break;
      case RT_RLBTCP_PDU_RTT: CRtConnRlbTcpPduRtt().Decode(*chain); break;
      case RT_RLBTCP_PDU_IDLE_TIMEOUT: CRtConnRlbTcpPduIdleTimeout().Decode(*chain); break;
      default: {
        CRtConnRlbTcpPduData pdu(type);
        pdu.Decode(*chain);
        if (pdu.m_dataLen > chain->GetChainedLength()) goto done;
        chain->AdvanceChainedReadPtr(pdu.m_dataLen);
        break;
      }
    }
    chain = chain->ReclaimGarbage();
    if (!chain) return;
  }
done:
  chain->DestroyChained();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  switch (data[0] % 4) {
    case 0: QuicStream(data + 1, size - 1); break;
    case 1: RetryToken(data + 1, size - 1); break;
    case 2: ConnectionId(data + 1, size - 1); break;
    default: RlbTcpPdus(data + 1, size - 1); break;
  }
  return 0;
}
