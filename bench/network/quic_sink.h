// The QUIC benchmarks' receiving side: connects, then counts the messages and bytes of the
// server's streams.
#pragma once

#include <atomic>
#include <cstdint>

#include "rtmessageblock.h"
#include "rttransportbase.h"

class QuicCountingSink : public IRtAcceptorConnectorSink, public IRtTransportSink {
 public:
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    if (aReason == RT_OK && aTrpt) aTrpt->OpenWithSink(this);
    result = aReason;
    connected = true;
  }
  void OnReceive(CRtMessageBlock&, IRtTransport*) override {}
  void OnSend(IRtTransport*) override {}
  void OnDisconnect(RtResult, IRtTransport*) override { closed = true; }
  void OnStreamReceive(uint64_t, CRtMessageBlock& aData, IRtTransport*) override {
    bytes += aData.GetChainedLength();
    ++messages;
  }
  std::atomic<bool> connected{false}, closed{false};
  std::atomic<RtResult> result{0};
  std::atomic<uint64_t> bytes{0}, messages{0};
};
