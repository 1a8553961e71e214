// The reliable TCP connection and its send buffer over a lower transport that takes a given number
// of bytes and then refuses with 10013, with PDUs fed byte by byte or several in one read.
#include <gtest/gtest.h>

#include <cstring>

#include "rtbase.h"
#include "rtconnrlbtcp.h"
#include "rttransporttesthelpers.h"

namespace {

constexpr RtConnectionType kReliable = 0x1E0001;

// Takes at most `budget` more bytes (negative: everything) and records what it took.
class FakeLower : public IRtTransport, public CRtReferenceControlT<CRtMutexThread> {
 public:
  uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  RtResult OpenWithSink(IRtTransportSink*) override { return RT_OK; }
  IRtTransportSink* GetSink() override { return nullptr; }
  RtResult SendData(CRtMessageBlock& aData, uint8_t, bool, uint32_t, bool, uint64_t) override {
    std::string all = aData.FlattenChainedToString();
    if (budget < 0 || static_cast<int64_t>(all.size()) <= budget) {
      if (budget >= 0) budget -= static_cast<int64_t>(all.size());
      sent += all;
      return RT_OK;
    }
    sent += all.substr(0, static_cast<size_t>(budget));
    aData.AdvanceChainedReadPtr(static_cast<uint32_t>(budget));
    budget = 0;
    return RT_ERROR_PARTIAL_DATA;
  }
  RtResult SetOption(uint32_t aCmd, void* aArg) override {
    if (aCmd == RT_OPT_TRANSPORT_KEEPALIVE) keepAlive = *static_cast<uint32_t*>(aArg);
    return RT_OK;
  }
  RtResult GetOption(uint32_t, void*) override { return RT_ERROR_NOT_IMPLEMENTED; }
  RtResult Disconnect(RtResult aReason) override {
    disconnects.push_back(aReason);
    return RT_OK;
  }
  int64_t budget = -1;
  std::string sent;
  uint32_t keepAlive = 0;
  std::vector<RtResult> disconnects;
};

class TestConn : public CRtConnRlbTcp {
 public:
  TestConn(RtConnectionType aType, CRtThread* aThread) : CRtConnRlbTcp(aType, aThread) {}
  void Establish(IRtTransport* aLower) {
    m_lowerTransport = aLower;
    SetStatus(CS_ESTABLISHED);
  }
  // As the client does on a broken socket: closed below, waiting to reconnect.
  void Break() {
    Close(RT_ERROR_NETWORK_SOCKET_ERROR);
    SetStatus(CS_WAIT_RECONNECT);
  }
  void Reconnect(IRtTransport* aLower, uint16_t aAck) {
    m_lowerTransport = aLower;
    SetStatus(CS_ESTABLISHED);
    resendResult = m_sendBuffer.ResendAfterReconnect(aAck);
  }
  void Tick() { idleTicks += KeepAliveTick(false); }
  RtResult Disconnect(RtResult aReason) override {
    Close(aReason);
    return RT_OK;
  }
  void OnException(RtResult aReason) override {
    exceptions.push_back(aReason);
    Close(aReason);
  }
  void OnSocketErr() override { ++socketErrors; }
  void OnRecvRtt(uint32_t aValue) override { HandleRtt(aValue, false); }
  void OnDisconnect(RtResult, IRtTransport*) override {}
  void OnConnectIndication(RtResult, IRtTransport*, IRtAcceptorConnectorId*) override {}
  void OnTimer(CRtTimerWrapper* aId) override {
    if (HandleAckTimer(aId)) ++ackTimerFires;
  }
  std::vector<RtResult> exceptions;
  int socketErrors = 0;
  std::atomic<int> ackTimerFires{0};
  int resendResult = -1;
  int idleTicks = 0;
};

class CountingSink : public IRtTransportSink {
 public:
  void OnReceive(CRtMessageBlock& aData, IRtTransport*) override { deliveries.push_back(aData.FlattenChainedToString()); }
  void OnSend(IRtTransport*) override { ++sends; }
  void OnDisconnect(RtResult, IRtTransport*) override {}
  std::vector<std::string> deliveries;
  int sends = 0;
};

class RttObserver : public IRtObserver {
 public:
  void OnObserve(const char* aTopic, void* aData) override {
    topics.push_back(aTopic);
    rtt = *static_cast<uint16_t*>(aData);
  }
  std::vector<std::string> topics;
  uint16_t rtt = 0xFFFF;
};

std::string Le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
std::string G(uint16_t aAck, const std::string& aPayload) {
  return "G" + Le16(aAck) + Le32(static_cast<uint32_t>(aPayload.size())) + aPayload;
}

// One PDU as seen on the wire: its type, its ack (data and 'D') and its payload.
struct Pdu {
  char type;
  uint32_t value;
  std::string payload;
};
std::vector<Pdu> ParseSent(const std::string& aBytes) {
  std::vector<Pdu> out;
  size_t i = 0;
  auto u16 = [&](size_t p) { return static_cast<uint32_t>(static_cast<uint8_t>(aBytes[p]) | static_cast<uint8_t>(aBytes[p + 1]) << 8); };
  auto u32 = [&](size_t p) { return u16(p) | u16(p + 2) << 16; };
  while (i < aBytes.size()) {
    char t = aBytes[i];
    uint32_t hs = GetPduHeaderSize(static_cast<uint8_t>(t));
    if (hs == 0 || i + hs > aBytes.size()) break;
    Pdu p{t, 0, ""};
    if (t == 'G' || t == 'F') {
      p.value = u16(i + 1);
      uint32_t len = u32(i + 3);
      p.payload = aBytes.substr(i + hs, len);
      i += len;
    } else if (t == 'E') {
      uint32_t len = u32(i + 1);
      p.payload = aBytes.substr(i + hs, len);
      i += len;
    } else if (t == 'D' || t == 'I') {
      p.value = u16(i + 1);
    } else if (t == 'H') {
      p.value = u32(i + 1);
    }
    i += hs;
    out.push_back(p);
  }
  return out;
}
std::string Types(const std::vector<Pdu>& aPdus) {
  std::string s;
  for (auto& p : aPdus) s += p.type;
  return s;
}

void Feed(CRtConnRlbTcp* aConn, const std::string& aBytes) {
  CRtMessageBlock* mb = MakeChain(aBytes, 1);
  aConn->OnReceive(*mb, nullptr);
  mb->DestroyChained();
}

void SendText(CRtConnRlbTcp* aConn, const std::string& aText, RtResult aExpected = RT_OK, bool aReliable = true) {
  CRtMessageBlock* mb = MakeChain(aText, 1);
  EXPECT_EQ(aConn->SendData(*mb, 0, false, 0, aReliable), aExpected);
  mb->DestroyChained();
}

// Runs the body on a network thread with an established connection over a fresh fake lower
// transport, then releases everything there.
class RlbTcpConnTest : public ::testing::Test {
 protected:
  void Run(const std::function<void(TestConn*, FakeLower*, CountingSink*)>& aBody,
           RtConnectionType aType = kReliable) {
    CRtThread* net = NetworkThreads().at(0);
    RunOn(net, [&] {
      conn = new TestConn(aType, net);
      conn->AddReference();
      lower = new FakeLower();
      lower->AddReference();
      conn->OpenWithSink(&sink);
      conn->Establish(lower);
      aBody(conn, lower, &sink);
    });
  }
  void TearDown() override {
    if (!conn) return;
    RunOn(NetworkThreads().at(0), [&] {
      conn->OpenWithSink(nullptr);
      conn->ReleaseReference();
      lower->ReleaseReference();
    });
    RunOn(NetworkThreads().at(0), [] {});
  }
  TestConn* conn = nullptr;
  FakeLower* lower = nullptr;
  CountingSink sink;
  TestLog log;
};

// ---- send buffer ------------------------------------------------------------------------------

// Brings m_seq to 65535 with everything acknowledged, in batches.
void WrapSequence(TestConn* aConn) {
  uint32_t done = 0;
  while (done < 65535) {
    uint32_t n = std::min<uint32_t>(1000, 65535 - done);
    for (uint32_t i = 0; i < n; ++i) SendText(aConn, "x");
    done += n;
    aConn->GetSendBuffer().OnRecvAck(static_cast<uint16_t>(done));
  }
}

TEST_F(RlbTcpConnTest, AckArithmeticWrapsAndAnImpossibleAckIsAnException) {
  struct Case {
    uint16_t ack;
    uint32_t leftUnacked;
    bool wrong;
  };
  // m_seq 2 with records 0, 1 and 2 unacknowledged.
  const Case cases[] = {{65535, 3, false}, {0, 2, false}, {2, 0, false}, {3, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ack);
    Run([&](TestConn* aConn, FakeLower*, CountingSink*) {
      WrapSequence(aConn);
      for (int i = 0; i < 3; ++i) SendText(aConn, "abc");
      CRtConnRlbTcpSendBuffer& buf = aConn->GetSendBuffer();
      ASSERT_EQ(buf.GetSeq(), 2);
      ASSERT_EQ(buf.GetUnackedCount(), 3u);
      bool room = buf.OnRecvAck(c.ack);
      EXPECT_EQ(buf.GetUnackedCount(), c.leftUnacked);
      EXPECT_EQ(buf.GetCurSize(), static_cast<int32_t>(3 * c.leftUnacked));
      EXPECT_EQ(room, !c.wrong);
      EXPECT_EQ(aConn->exceptions, c.wrong ? std::vector<RtResult>{20025} : std::vector<RtResult>{});
    });
    if (c.wrong) {
      EXPECT_EQ(log.Count("CRtConnRlbTcpSendBuffer::OnRecvAck, ack id wrong, m_seq: 2, inAck: 3, sizeBefore: 3"), 1);
    }
    TearDown();
    conn = nullptr;
  }
}

TEST_F(RlbTcpConnTest, AfterAReconnectTheUnacknowledgedRecordsAreRenumberedFromThePeersAck) {
  Run([&](TestConn* aConn, FakeLower* aLower, CountingSink*) {
    for (int i = 1; i <= 8; ++i) SendText(aConn, "r" + std::to_string(i));
    aConn->GetSendBuffer().OnRecvAck(8);
    for (int i = 9; i <= 14; ++i) SendText(aConn, "r" + std::to_string(i));
    SendText(aConn, "unreliable-is-gone", RT_OK, false);  // an 'F' is never re-sent
    CRtConnRlbTcpSendBuffer& buf = aConn->GetSendBuffer();
    ASSERT_EQ(buf.GetSeq(), 14);
    ASSERT_EQ(buf.GetUnackedCount(), 6u);
    aConn->Break();
    EXPECT_EQ(aLower->disconnects, std::vector<RtResult>{20001});
    // Queued while the connection was down: goes out after the resent records.
    SendText(aConn, "queued");
    auto* fresh = new FakeLower();
    fresh->AddReference();
    aConn->Reconnect(fresh, 10);
    EXPECT_EQ(aConn->resendResult, 0);
    auto pdus = ParseSent(fresh->sent);
    ASSERT_EQ(Types(pdus), "GGGGG");
    EXPECT_EQ(pdus[0].payload, "r11");
    EXPECT_EQ(pdus[3].payload, "r14");
    EXPECT_EQ(pdus[4].payload, "queued");
    EXPECT_EQ(buf.GetSeq(), 15);
    EXPECT_EQ(buf.GetUnackedCount(), 5u);
    fresh->ReleaseReference();
  });
}

TEST_F(RlbTcpConnTest, AFullBufferRefusesUntilAnAckFreesRoomThenTellsTheSinkOnce) {
  Run([&](TestConn* aConn, FakeLower*, CountingSink* aSink) {
    std::string half(65536, 'h');
    SendText(aConn, half);
    SendText(aConn, half);
    SendText(aConn, "more", RT_ERROR_PARTIAL_DATA);
    SendText(aConn, "still", RT_ERROR_PARTIAL_DATA);
    EXPECT_EQ(aSink->sends, 0);
    Feed(aConn, "D" + Le16(1));
    EXPECT_EQ(aSink->sends, 1);
    SendText(aConn, "more");
    Feed(aConn, "D" + Le16(3));
    EXPECT_EQ(aSink->sends, 1);
    EXPECT_EQ(aConn->GetSendBuffer().GetCurSize(), 0);
  });
}

// The peer ends the connection on a payload above the bound, so SendData refuses it instead of
// accepting what can never be delivered; the bound itself is carried.
TEST_F(RlbTcpConnTest, APayloadAboveTheBoundIsRefusedAtSendDataAndTheBoundItselfIsSent) {
  Run([&](TestConn* aConn, FakeLower* aLower, CountingSink*) {
    uint32_t buffer = 64u << 20;
    aConn->SetOption(RT_OPT_MAX_SEND_BUFFER_SIZE, &buffer);
    aLower->sent.clear();
    SendText(aConn, std::string(RT_RLBTCP_MAX_PAYLOAD + 1, 'x'), RT_ERROR_INVALID_ARG);
    EXPECT_EQ(aLower->sent, "");
    EXPECT_EQ(aConn->GetSendBuffer().GetCurSize(), 0);
    SendText(aConn, std::string(RT_RLBTCP_MAX_PAYLOAD, 'x'));
    EXPECT_GT(aConn->GetSendBuffer().GetCurSize(), 0);
  });
}

TEST_F(RlbTcpConnTest, SpeedLimitIsClampedAndKeptAcrossAReconnect) {
  Run([&](TestConn* aConn, FakeLower*, CountingSink*) {
    uint32_t limit = 100;
    EXPECT_EQ(aConn->SetOption(RT_OPT_UPLOAD_SPEED_LIMIT, &limit), RT_OK);
    EXPECT_EQ(aConn->GetSendBuffer().GetSpeedLimit(), 1024u);
    aConn->Break();
    auto* fresh = new FakeLower();
    fresh->AddReference();
    aConn->Reconnect(fresh, 0);
    EXPECT_EQ(aConn->GetSendBuffer().GetSpeedLimit(), 1024u);
    fresh->ReleaseReference();
  });
}

TEST_F(RlbTcpConnTest, ControlPdusGoAheadOfPendingDataAndTheRestWaitsForOnSend) {
  Run([&](TestConn* aConn, FakeLower* aLower, CountingSink*) {
    aLower->budget = 0;
    SendText(aConn, "first");   // encoded, held by the socket
    SendText(aConn, "second");  // pending behind it
    aConn->GetSendBuffer().SendAck();
    EXPECT_EQ(aLower->sent, "");
    aLower->budget = 4;  // part of the first PDU only
    aConn->OnSend(aLower);
    EXPECT_EQ(aLower->sent.size(), 4u);
    aLower->budget = -1;
    aConn->OnSend(aLower);
    EXPECT_EQ(Types(ParseSent(aLower->sent)), "GDG");
    EXPECT_EQ(ParseSent(aLower->sent)[2].payload, "second");
    // An empty chain is accepted and queues nothing.
    CRtMessageBlock empty(0);
    EXPECT_EQ(aConn->SendData(empty), RT_OK);
    EXPECT_EQ(aConn->GetSendBuffer().GetCurSize(), 11);
  });
}

TEST_F(RlbTcpConnTest, TheRingGrowsWithoutReordering) {
  Run([&](TestConn* aConn, FakeLower* aLower, CountingSink*) {
    aLower->budget = 0;
    SendText(aConn, "p0");  // encoded; the next ones stay pending
    for (int i = 1; i <= 17; ++i) SendText(aConn, "p" + std::to_string(i));
    EXPECT_EQ(aConn->GetSendBuffer().GetPendingCapacity(), 32u);
    aLower->budget = -1;
    aConn->OnSend(aLower);
    auto pdus = ParseSent(aLower->sent);
    ASSERT_EQ(pdus.size(), 18u);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(pdus[i].payload, "p" + std::to_string(i));
  });
}

// ---- connection -------------------------------------------------------------------------------

// However the stream is cut into reads (and reads into blocks), every payload arrives once, whole
// and in order: byte by byte, all in one read, and a large payload in many uneven reads whose last
// one also carries the start of what follows.
TEST_F(RlbTcpConnTest, AnyCuttingOfTheStreamDeliversTheSame) {
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i * 7 % 26);
  const std::string small = G(0, "hello") + G(0, "world");
  const std::string large = G(0, "head") + G(0, big) + G(0, "tail") + "D" + Le16(0) + G(0, "end");
  struct Case {
    const char* name;
    const std::string& stream;
    size_t read;    // bytes per read, 0: everything at once
    size_t blocks;  // blocks per read
    std::vector<std::string> payloads;
  };
  const Case cases[] = {
      {"byte by byte", small, 1, 1, {"hello", "world"}},
      {"one read", small, 0, 1, {"hello", "world"}},
      {"large in uneven reads", large, 1091, 3, {"head", big, "tail", "end"}},  // one ends in "tail"
      {"large in one read of many blocks", large, 0, 64, {"head", big, "tail", "end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run([&](TestConn* aConn, FakeLower*, CountingSink* aSink) {
      const size_t step = c.read ? c.read : c.stream.size();
      for (size_t at = 0; at < c.stream.size(); at += step) {
        CRtMessageBlock* mb = MakeChain(c.stream.substr(at, step), c.blocks);
        aConn->OnReceive(*mb, nullptr);
        mb->DestroyChained();
      }
      EXPECT_EQ(aSink->deliveries, c.payloads);
      EXPECT_EQ(aConn->GetAckToSend(), c.payloads.size());
      EXPECT_TRUE(aConn->exceptions.empty());
      if (&c.stream == &small) {
        EXPECT_EQ(aConn->GetUnAckLen(), 10u);  // below 4096: no ack yet
      }
    });
    TearDown();
    conn = nullptr;
    sink.deliveries.clear();
  }
}

TEST_F(RlbTcpConnTest, ACloseStopsParsingAndInvalidOrOversizedPdusAreExceptions) {
  struct Case {
    std::string bytes;
    std::vector<RtResult> exceptions;
    size_t deliveries;
  };
  const Case cases[] = {
      {std::string("J"), {20025}, 0},
      {"G" + Le16(0) + Le32(17u * 1024 * 1024), {20025}, 0},
      {G(0, "ok") + "@" + G(0, "never"), {20025}, 1},
  };
  for (const Case& c : cases) {
    Run([&](TestConn* aConn, FakeLower*, CountingSink* aSink) {
      Feed(aConn, c.bytes);
      EXPECT_EQ(aConn->exceptions, c.exceptions);
      EXPECT_EQ(aSink->deliveries.size(), c.deliveries);
      EXPECT_EQ(aConn->GetStatus(), CRtConnRlbTcp::CS_UNCONNECTED);
    });
    TearDown();
    conn = nullptr;
    sink.deliveries.clear();
  }
}

TEST_F(RlbTcpConnTest, AcknowledgementsAreCoalescedOrSentAtOnceBeyond4096Bytes) {
  std::string kb(1000, 'k');
  Run([&](TestConn* aConn, FakeLower* aLower, CountingSink*) {
    for (int i = 0; i < 4; ++i) Feed(aConn, G(0, kb));
    EXPECT_EQ(aLower->sent, "");  // 4000 bytes: the ack waits for the 90 ms timer
  });
  ASSERT_TRUE(WaitUntil([&] { return conn->ackTimerFires.load() == 1; }));
  RunOn(NetworkThreads().at(0), [&] {
    EXPECT_EQ(Types(ParseSent(lower->sent)), "D");
    EXPECT_EQ(ParseSent(lower->sent)[0].value, 4u);
    lower->sent.clear();
    for (int i = 0; i < 5; ++i) Feed(conn, G(0, kb));
    // The fifth pushed the unacknowledged bytes past 4096: a 'D' at once.
    EXPECT_EQ(Types(ParseSent(lower->sent)), "D");
    EXPECT_EQ(ParseSent(lower->sent)[0].value, 9u);
    EXPECT_EQ(conn->GetUnAckLen(), 0u);
    // Outgoing data carries the ack instead.
    Feed(conn, G(0, kb));
    lower->sent.clear();
    SendText(conn, "reply");
    auto pdus = ParseSent(lower->sent);
    ASSERT_EQ(Types(pdus), "G");
    EXPECT_EQ(pdus[0].value, 10u);
  });
}

TEST_F(RlbTcpConnTest, IdleTimeoutsSetTheKeepAliveIntervalAndPeerValuesAreClamped) {
  struct Case {
    bool fromPeer;
    uint16_t seconds;
    uint16_t idle;
    uint16_t interval;
  };
  const Case cases[] = {{false, 200, 200, 60}, {false, 30, 30, 10}, {true, 0, 30, 3},
                        {true, 2, 9, 3},       {true, 120, 120, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    Run([&](TestConn* aConn, FakeLower*, CountingSink*) {
      uint16_t v = c.seconds;
      if (c.fromPeer)
        Feed(aConn, "I" + Le16(v));
      else
        EXPECT_EQ(aConn->SetOption(RT_OPT_IDLE_TIMEOUT, &v), RT_OK);
      EXPECT_EQ(aConn->GetIdleTimeout(), c.idle);
      EXPECT_EQ(aConn->GetKeepAliveInterval(), c.interval);
    });
    TearDown();
    conn = nullptr;
  }
  EXPECT_EQ(log.Count("CRtConnRlbTcp::SetOption, idle timeout 200s, keep alive 60s."), 1);
}

TEST_F(RlbTcpConnTest, RttProbesAreEchoedOrMeasuredAndReported) {
  RttObserver observer;
  Run([&](TestConn* aConn, FakeLower* aLower, CountingSink*) {
    aConn->SetObserver(&observer);
    Feed(aConn, "H" + Le32(0x12340000));  // the server's probe: sent straight back
    auto pdus = ParseSent(aLower->sent);
    ASSERT_EQ(Types(pdus), "H");
    EXPECT_EQ(pdus[0].value, 0x12340000u);
    EXPECT_TRUE(observer.topics.empty());
    Feed(aConn, "H" + Le32(RtGetTickCountMs() & 0xFFFF));  // our own echo
    EXPECT_EQ(observer.topics, std::vector<std::string>{"rtt"});
    EXPECT_LT(observer.rtt, 20000);
    aConn->SetObserver(nullptr);
  });
}

TEST_F(RlbTcpConnTest, IdleTickCountsSilenceAndKeepsAlive) {
  Run([&](TestConn* aConn, FakeLower* aLower, CountingSink*) {
    uint16_t t = 30;
    aConn->SetOption(RT_OPT_IDLE_TIMEOUT, &t);
    aConn->Tick();
    EXPECT_EQ(Types(ParseSent(aLower->sent)), "D");
    // Heard from: the count starts again. Silent until the time-out: idle, and nothing more sent.
    Feed(aConn, "D" + Le16(0));
    aConn->Tick();
    EXPECT_EQ(aConn->idleTicks, 0);
    for (int i = 0; i < 3; ++i) aConn->Tick();
    EXPECT_EQ(aConn->idleTicks, 1);
    EXPECT_EQ(Types(ParseSent(aLower->sent)), "DDDD");  // two before, two counting up to 30 s
  }, 0x60001);
}

TEST_F(RlbTcpConnTest, MovingThreadsBeforeTheHandshakeIsRefusedAndKeepsTheSink) {
  Run([&](TestConn* aConn, FakeLower*, CountingSink* aSink) {
    aConn->SetStatus(CRtConnRlbTcp::CS_CONNECTED);
    CRtBindThreadParam param(NetworkThreads().at(1));
    EXPECT_EQ(aConn->SetOption(RT_OPT_BIND_THREAD, &param), RT_ERROR_INVALID_STATUS);
    EXPECT_EQ(aConn->GetSink(), aSink);
    EXPECT_TRUE(param.m_events.empty());
  });
}

}  // namespace
