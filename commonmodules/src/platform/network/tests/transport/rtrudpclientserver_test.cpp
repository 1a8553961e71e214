// Reliable UDP client and server through the connection manager (type 0x120002) over real UDP on
// 127.0.0.1, the client on one network thread and the server on the other; a lossy relay between
// them; raw UDP sockets that play a client or a server speaking the handshake by hand; the sync
// schedule on the manual clock.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <sstream>
#include <thread>

#include "rtrudpclientserver.h"
#include "rtrudptesthelpers.h"
#include "rtudprelay.h"
#include "win32/clock.h"

namespace {

constexpr RtConnectionType kType = 0x120002;

// Keeps every transport it is given, opened with its own recording sink.
class KeepingSink : public IRtAcceptorConnectorSink {
 public:
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    std::lock_guard<std::mutex> lock(mutex);
    results.push_back(aReason);
    if (!aTrpt) return;
    aTrpt->AddReference();
    transports.push_back(aTrpt);
    sinks.push_back(std::make_unique<RecordingSink>());
    aTrpt->OpenWithSink(sinks.back().get());
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return results.size();
  }
  std::vector<RtResult> Results() {
    std::lock_guard<std::mutex> lock(mutex);
    return results;
  }
  std::mutex mutex;
  std::vector<RtResult> results;
  std::vector<IRtTransport*> transports;
  std::vector<std::unique_ptr<RecordingSink>> sinks;
};

// A UDP socket on 127.0.0.1 that sends and receives datagrams by hand.
struct RawUdp {
  RawUdp() {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~RawUdp() { ::close(fd); }
  void SendTo(uint16_t aPort, const std::string& aData) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(aPort);
    ::sendto(fd, aData.data(), aData.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  }
  void Reply(const std::string& aData) {
    ::sendto(fd, aData.data(), aData.size(), 0, reinterpret_cast<sockaddr*>(&last), sizeof(last));
  }
  // The next datagram, or "" after aTimeoutMs.
  std::string Recv(int aTimeoutMs = 20000) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, aTimeoutMs) <= 0) return "";
    char buf[65536];
    socklen_t len = sizeof(last);
    ssize_t n = ::recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&last), &len);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  // Datagrams until one holds a packet of aType; that packet (type 0 when none came).
  WirePacket RecvPacket(uint8_t aType) {
    for (int i = 0; i < 50; ++i) {
      std::string d = Recv();
      if (d.empty()) break;
      if (d.size() <= 2) continue;
      for (auto& p : Read(d).packets)
        if (p.type == aType) return p;
    }
    WirePacket none;
    none.type = 0;
    return none;
  }
  int fd = -1;
  uint16_t port = 0;
  sockaddr_in last{};
};

const std::string kSync("\x00\xFF", 2);
const std::string kReset("\x05\xFF", 2);

WirePacket Control(uint8_t aType, int32_t aReliability, const std::string& aData, uint16_t aPacketNo = 0) {
  WirePacket w;
  w.type = aType;
  w.reliability = aReliability;
  w.data = aData;
  w.packetNo = aPacketNo;
  return w;
}

class RudpEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    auto threads = NetworkThreads();
    serverThread = threads.at(0);
    clientThread = threads.at(1);
  }
  void Listen() {
    RawUdp probe;  // a free port
    port = probe.port;
    ::close(probe.fd);
    probe.fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    RunOn(serverThread, [&] {
      ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnAcceptor(kType, acceptor, 0));
      ASSERT_EQ(RT_OK, acceptor->StartListen(&serverSide, CRtInetAddr("127.0.0.1", port)));
    });
  }
  void StartConnect(uint16_t aPort) {
    RunOn(clientThread, [&] {
      ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnConnector(kType, connector));
      ASSERT_EQ(0, connector->AsycConnect(&clientSide, CRtInetAddr("127.0.0.1", aPort), nullptr));
    });
  }
  void Connect(uint16_t aPort) {
    StartConnect(aPort);
    ASSERT_TRUE(WaitUntil([&] { return clientSide.Count() == 1; }));
  }
  void TearDown() override {
    RunOn(clientThread, [&] {
      for (auto* t : clientSide.transports) {
        t->Disconnect(RT_OK);
        t->ReleaseReference();
      }
      if (connector) connector->ReleaseReference();
    });
    RunOn(serverThread, [&] {
      for (auto* t : serverSide.transports) {
        t->Disconnect(RT_OK);
        t->ReleaseReference();
      }
      if (acceptor) {
        acceptor->StopListen(RT_OK);
        acceptor->ReleaseReference();
      }
    });
    // Closed connections leave the flow control on its next tick and are deleted on their
    // threads' timers; the packet pools they borrow must outlive them.
    EXPECT_TRUE(WaitUntil([] { return CRtRudpConn::GetLiveCount() == 0; }));
  }
  TestLog log;
  CRtThread* serverThread = nullptr;
  CRtThread* clientThread = nullptr;
  uint16_t port = 0;
  IRtAcceptor* acceptor = nullptr;
  IRtConnector* connector = nullptr;
  KeepingSink serverSide;
  KeepingSink clientSide;
};

TEST_F(RudpEndToEnd, ConnectsCarriesDataBothWaysAndShutsDown) {
  Listen();
  Connect(port);
  ASSERT_EQ(clientSide.Results(), std::vector<RtResult>{RT_OK});
  ASSERT_TRUE(WaitUntil([&] { return serverSide.Count() == 1; }));
  IRtTransport* client = clientSide.transports[0];
  IRtTransport* server = serverSide.transports[0];
  RunOn(clientThread, [&] {
    CRtMessageBlock mb(5, "hello", 0, 5);
    EXPECT_EQ(client->SendData(mb), RT_OK);
    uint32_t kind = 0;
    client->GetOption(RT_OPT_TRANSPORT_KIND, &kind);
    EXPECT_EQ(kind, kType);
  });
  ASSERT_TRUE(WaitUntil([&] { return serverSide.sinks[0]->Data() == "hello"; }));
  RunOn(serverThread, [&] {
    CRtMessageBlock mb(5, "world", 0, 5);
    EXPECT_EQ(server->SendData(mb), RT_OK);
  });
  ASSERT_TRUE(WaitUntil([&] { return clientSide.sinks[0]->Data() == "world"; }));
  RunOn(clientThread, [&] { client->Disconnect(RT_OK); });
  ASSERT_TRUE(WaitUntil([&] { return !serverSide.sinks[0]->Disconnects().empty(); }));
  EXPECT_EQ(serverSide.sinks[0]->Disconnects(), std::vector<RtResult>{RT_ERROR_RUDP_PEER_SHUTDOWN});
  EXPECT_TRUE(clientSide.sinks[0]->Disconnects().empty());
}

// Sends aData from the client's thread as fast as the connection takes it, resuming on OnSend.
class Pump {
 public:
  Pump(IRtTransport* aTrpt, RecordingSink* aSink, std::string aData) : m_trpt(aTrpt), m_data(std::move(aData)) {
    aSink->onSend = [this](IRtTransport*) { Run(); };
  }
  void Run() {
    while (m_off < m_data.size()) {
      size_t n = std::min<size_t>(16384, m_data.size() - m_off);
      CRtMessageBlock mb(static_cast<uint32_t>(n), m_data.data() + m_off, 0, static_cast<uint32_t>(n));
      if (m_trpt->SendData(mb) != RT_OK) return;
      m_off += n;
    }
  }

 private:
  IRtTransport* m_trpt;
  std::string m_data;
  size_t m_off = 0;
};

TEST_F(RudpEndToEnd, SixteenMiBThroughALossyRelayArriveWholeAndInOrder) {
  Listen();
  UdpRelay relay(port, {0.01, 0.01, 0.01, 0.01}, 46);
  Connect(relay.Port());
  ASSERT_EQ(clientSide.Results(), std::vector<RtResult>{RT_OK});
  ASSERT_TRUE(WaitUntil([&] { return serverSide.Count() == 1; }));
  IRtTransport* client = clientSide.transports[0];
  const std::string data = Pattern(16u * 1024 * 1024, 46);
  Pump pump(client, clientSide.sinks[0].get(), data);
  RunOn(clientThread, [&] {
    uint32_t buffer = 1024 * 1024;
    ASSERT_EQ(client->SetOption(RT_OPT_RUDP_SEND_BUFFER, &buffer), RT_OK);
    pump.Run();
  });
  RecordingSink* serverSink = serverSide.sinks[0].get();
  ASSERT_TRUE(WaitUntil([&] { return serverSink->DataSize() >= data.size(); }, 240000))
      << serverSink->DataSize();
  EXPECT_TRUE(serverSink->Data() == data);
  EXPECT_GT(relay.Dropped(), 0u);
  EXPECT_TRUE(serverSink->Disconnects().empty());
  RunOn(clientThread, [&] { clientSide.sinks[0]->onSend = nullptr; });
}

// Two user threads send at once (SendData may come from any thread), waiting for OnSend when the
// buffer refuses: every accepted message arrives, each sender's in its order, and nothing stalls.
TEST_F(RudpEndToEnd, TwoSendingThreadsLoseNoHandOff) {
  constexpr int kPerSender = 3000;
  Listen();
  Connect(port);
  ASSERT_EQ(clientSide.Results(), std::vector<RtResult>{RT_OK});
  ASSERT_TRUE(WaitUntil([&] { return serverSide.Count() == 1; }));
  IRtTransport* client = clientSide.transports[0];
  RecordingSink* serverSink = serverSide.sinks[0].get();
  std::mutex mutex;
  std::condition_variable room;
  uint64_t sends = 0;
  clientSide.sinks[0]->onSend = [&](IRtTransport*) {
    std::lock_guard<std::mutex> lock(mutex);
    ++sends;
    room.notify_all();
  };
  auto sender = [&](char aName) {
    for (int i = 0; i < kPerSender;) {
      char text[16];
      int n = snprintf(text, sizeof(text), "%c%05d;", aName, i);
      CRtMessageBlock mb(static_cast<uint32_t>(n), text, 0, static_cast<uint32_t>(n));
      uint64_t seen;
      {
        std::lock_guard<std::mutex> lock(mutex);
        seen = sends;
      }
      RtResult rv = client->SendData(mb);
      if (rv == RT_OK) {
        ++i;
        continue;
      }
      ASSERT_EQ(rv, RT_ERROR_PARTIAL_DATA);
      std::unique_lock<std::mutex> lock(mutex);
      // An OnSend since the attempt means room came back; otherwise one is owed (bounded wait
      // only so that a lost hand-off fails instead of hanging).
      ASSERT_TRUE(room.wait_for(lock, std::chrono::seconds(60), [&] { return sends != seen; }))
          << aName << " waited for OnSend at " << i;
    }
  };
  std::thread a(sender, 'a'), b(sender, 'b');
  a.join();
  b.join();
  const size_t total = 2u * kPerSender * 7;
  ASSERT_TRUE(WaitUntil([&] { return serverSink->DataSize() >= total; }, 120000)) << serverSink->DataSize();
  std::string data = serverSink->Data();
  EXPECT_EQ(data.size(), total);
  int next[2] = {0, 0};
  for (size_t off = 0; off + 7 <= data.size(); off += 7) {
    int who = data[off] - 'a';
    ASSERT_TRUE(who == 0 || who == 1) << off;
    ASSERT_EQ(atoi(data.substr(off + 1, 5).c_str()), next[who]) << "sender " << who;
    ++next[who];
  }
  EXPECT_EQ(next[0], kPerSender);
  EXPECT_EQ(next[1], kPerSender);
  RunOn(clientThread, [&] { clientSide.sinks[0]->onSend = nullptr; });
}

// One message each way at once, of every size the connection takes, through a seeded relay that
// drops, duplicates and reorders, with the default and the smallest send buffers: each arrives
// once, whole, and neither side ends. CI runs a few cases; QEV_RELAY_SWEEP=1 runs the whole table.
struct RelayCase {
  size_t size;
  double loss;
  uint32_t buffer;
};

std::vector<RelayCase> RelayCases() {
  if (!getenv("QEV_RELAY_SWEEP"))
    return {{100, 0.30, 1}, {300 * 1024, 0.10, 8192}, {1024 * 1024, 0.02, 1}};
  std::vector<RelayCase> all;
  for (size_t size : {size_t{100}, size_t{64 * 1024}, size_t{1024 * 1024}, size_t{CRtRudpConn::kMaxMessageBytes}})
    for (double loss : {0.02, 0.10, 0.30})
      for (uint32_t buffer : {1u, CRtRudpConn::kDefaultSendBuffer}) all.push_back({size, loss, buffer});
  return all;
}

// Sends one message, again on OnSend while the buffer refuses it.
class OneMessage {
 public:
  OneMessage(IRtTransport* aTrpt, RecordingSink* aSink, std::string aData) : m_trpt(aTrpt), m_data(std::move(aData)) {
    aSink->onSend = [this](IRtTransport*) { Run(); };
  }
  void Run() {
    if (m_sent) return;
    CRtMessageBlock mb(static_cast<uint32_t>(m_data.size()), m_data.data(), 0, static_cast<uint32_t>(m_data.size()));
    RtResult rv = m_trpt->SendData(mb);
    m_sent = rv == RT_OK;
    if (rv != RT_OK && rv != RT_ERROR_PARTIAL_DATA) m_failed = rv;
  }
  RtResult Failed() const { return m_failed; }

 private:
  IRtTransport* m_trpt;
  std::string m_data;
  bool m_sent = false;
  RtResult m_failed = RT_OK;
};

class RudpLossyRelay : public RudpEndToEnd, public ::testing::WithParamInterface<RelayCase> {};

TEST_P(RudpLossyRelay, OneMessageEachWayArrivesOnceWholeAndNeitherSideEnds) {
  const RelayCase c = GetParam();
  Listen();
  UdpRelay relay(port, {c.loss, 0.01, 0.01, 0}, static_cast<uint32_t>(c.size) ^ static_cast<uint32_t>(c.loss * 100));
  relay.SetImpaired(false);
  Connect(relay.Port());
  ASSERT_EQ(clientSide.Results(), std::vector<RtResult>{RT_OK});
  ASSERT_TRUE(WaitUntil([&] { return serverSide.Count() == 1; }));
  relay.SetImpaired(true);
  IRtTransport* client = clientSide.transports[0];
  IRtTransport* server = serverSide.transports[0];
  RecordingSink* clientSink = clientSide.sinks[0].get();
  RecordingSink* serverSink = serverSide.sinks[0].get();
  const std::string up = Pattern(c.size, 7), down = Pattern(c.size, 8);
  OneMessage toServer(client, clientSink, up), toClient(server, serverSink, down);
  RunOn(clientThread, [&] {
    uint32_t buffer = c.buffer;
    ASSERT_EQ(client->SetOption(RT_OPT_RUDP_SEND_BUFFER, &buffer), RT_OK);
    toServer.Run();
  });
  RunOn(serverThread, [&] {
    uint32_t buffer = c.buffer;
    ASSERT_EQ(server->SetOption(RT_OPT_RUDP_SEND_BUFFER, &buffer), RT_OK);
    toClient.Run();
  });
  // An end fails at once instead of waiting out the bound.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return (serverSink->DataSize() >= up.size() && clientSink->DataSize() >= down.size()) ||
               !serverSink->Disconnects().empty() || !clientSink->Disconnects().empty();
      },
      180000));
  ASSERT_TRUE(serverSink->DataSize() >= up.size() && clientSink->DataSize() >= down.size())
      << serverSink->DataSize() << " and " << clientSink->DataSize() << " of " << c.size << " bytes arrived; "
      << serverSink->Disconnects().size() + clientSink->Disconnects().size() << " ends, "
      << log.Count("m_recvDropPackets=") << " receive-loss ticks, " << log.Count("Long time no") << " silent ends, "
      << log.Count("too many") + log.Count("too large") << " bound logs, " << log.Count("BuffSize=") << " buffer logs, "
      << log.Count("Add resend time") << " resend increases\n"
      << log.Lines("connection lost") << log.Lines("given up") << log.Lines("fail");
  EXPECT_EQ(toServer.Failed(), RT_OK);
  EXPECT_EQ(toClient.Failed(), RT_OK);
  EXPECT_TRUE(serverSink->Data() == up);
  EXPECT_TRUE(clientSink->Data() == down);
  EXPECT_EQ(serverSink->Receives(), 1);
  EXPECT_EQ(clientSink->Receives(), 1);
  EXPECT_TRUE(serverSink->Disconnects().empty());
  EXPECT_TRUE(clientSink->Disconnects().empty());
  RunOn(clientThread, [&] { clientSink->onSend = nullptr; });
  RunOn(serverThread, [&] { serverSink->onSend = nullptr; });
}

INSTANTIATE_TEST_SUITE_P(Sizes, RudpLossyRelay, ::testing::ValuesIn(RelayCases()),
                         [](const ::testing::TestParamInfo<RelayCase>& aInfo) {
                           return std::to_string(aInfo.param.size) + "B_" +
                                  std::to_string(static_cast<int>(aInfo.param.loss * 100)) + "pct_buffer" +
                                  std::to_string(aInfo.param.buffer);
                         });

TEST_F(RudpEndToEnd, TheServerAnswersConnectRequests) {
  Listen();
  struct Case {
    std::string request;
    std::string response;
    int32_t reliability;
    size_t accepted;
  } cases[] = {
      {std::string("\x01\x78\x56\x34\x12\x7f\x00\x00\x01\x39\x30", 11), std::string("\x01\x00", 2), RUDP_RELIABLE, 1},
      {std::string("\x01\x78\x56\x34\x12\x7f\x00\x00\x01\x39", 10), std::string("\x01\x35", 2), RUDP_UNRELIABLE, 0},
      {std::string("\x01\x78\x56\x34\x12\x7f\x00\x00\x01\x39\x30\x00", 12), std::string("\x01\x35", 2),
       RUDP_UNRELIABLE, 0},
      {std::string("\x02\x78\x56\x34\x12\x7f\x00\x00\x01\x39\x30", 11), std::string("\x01\x35", 2), RUDP_UNRELIABLE,
       0},
  };
  size_t accepted = 0;
  for (const Case& c : cases) {
    RawUdp raw;
    raw.SendTo(port, kSync);
    ASSERT_EQ(raw.Recv(), kSync);
    raw.SendTo(port, Datagram({Control(RUDP_PDU_CONN_REQ, RUDP_RELIABLE, c.request)}));
    WirePacket resp = raw.RecvPacket(RUDP_PDU_CONN_RESP);
    EXPECT_EQ(resp.data, c.response) << c.request.size();
    EXPECT_EQ(resp.reliability, c.reliability);
    accepted += c.accepted;
    ASSERT_TRUE(WaitUntil([&] { return serverSide.Count() == accepted; }));
    if (c.accepted) raw.SendTo(port, kReset);  // the accepted one ends with 20002
  }
  EXPECT_EQ(log.Count("CRtRudpConnServer::HandleConnReqPdu, handshake failed!"), 1);
  ASSERT_TRUE(WaitUntil([&] { return !serverSide.sinks[0]->Disconnects().empty(); }));
  EXPECT_EQ(serverSide.sinks[0]->Disconnects(), std::vector<RtResult>{RT_ERROR_RUDP_RESET});
  RunOn(serverThread, [&] {
    auto* server = static_cast<CRtRudpConnServer*>(serverSide.transports[0]);
    EXPECT_EQ(server->GetPeerReportedAddr().GetIpDisplayName(), "127.0.0.1");
    EXPECT_EQ(server->GetPeerReportedAddr().GetPort(), 0x3039);
  });
}

TEST_F(RudpEndToEnd, TheClientActsOnConnectResponses) {
  struct Case {
    std::string response;
    RtResult result;
  } cases[] = {
      {std::string("\x01\x35", 2), RT_ERROR_RUDP_REFUSED},
      {std::string("\x02\x00", 2), RT_ERROR_RUDP_BAD_CONNECT},
      {std::string("\x01", 1), RT_ERROR_RUDP_BAD_CONNECT},
      {std::string("\x01\x00", 2), RT_OK},
  };
  for (const Case& c : cases) {
    RawUdp raw;
    KeepingSink side;
    IRtConnector* conn = nullptr;
    RunOn(clientThread, [&] {
      ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnConnector(kType, conn));
      ASSERT_EQ(0, conn->AsycConnect(&side, CRtInetAddr("127.0.0.1", raw.port), nullptr));
    });
    ASSERT_EQ(raw.Recv(), kSync);
    raw.Reply(kSync);
    WirePacket req = raw.RecvPacket(RUDP_PDU_CONN_REQ);
    ASSERT_EQ(req.data.size(), 11u);
    EXPECT_EQ(req.data.substr(0, 5), std::string("\x01\x78\x56\x34\x12", 5));
    EXPECT_EQ(req.reliability, RUDP_RELIABLE);
    // Data that overtakes the response is delivered after the connect result.
    raw.Reply(Datagram({Control(RUDP_PDU_DATA, RUDP_RELIABLE_ORDERED, "early", 1)}));
    raw.Reply(Datagram({Control(RUDP_PDU_CONN_RESP, RUDP_RELIABLE, c.response, 0)}));
    ASSERT_TRUE(WaitUntil([&] { return side.Count() == 1; }));
    EXPECT_EQ(side.Results(), std::vector<RtResult>{c.result}) << c.response.size();
    if (c.result == RT_OK) {
      EXPECT_EQ(side.sinks[0]->Data(), "early");
      // A reset in a later state ends it with 20002.
      raw.Reply(kReset);
      ASSERT_TRUE(WaitUntil([&] { return !side.sinks[0]->Disconnects().empty(); }));
      EXPECT_EQ(side.sinks[0]->Disconnects(), std::vector<RtResult>{RT_ERROR_RUDP_RESET});
    }
    RunOn(clientThread, [&] {
      for (auto* t : side.transports) t->ReleaseReference();
      conn->ReleaseReference();
    });
  }
}

TEST_F(RudpEndToEnd, WithoutAnEchoSyncsLeaveAt0_1_6_16And31sThenTheConnectFails) {
  qev::win32::clock::ManualScope manual;
  RawUdp raw;  // never answers
  StartConnect(raw.port);
  struct Step {
    uint64_t advanceMs;
    int syncs;
  };
  // The network thread's timers fire on its timer tick: each step stays 20 ms clear of a due time.
  const Step steps[] = {{0, 1},    {980, 1},   {40, 2}, {4940, 2},  {80, 3},
                        {9920, 3}, {80, 4},    {14920, 4}, {80, 5}};
  int received = 0;
  for (const Step& s : steps) {
    qev::win32::clock::advanceMs(s.advanceMs);
    RunOn(clientThread, [] {});
    while (received < s.syncs) {
      ASSERT_EQ(raw.Recv(), kSync) << "sync " << received + 1;
      ++received;
    }
    EXPECT_EQ(raw.Recv(50), "") << "after " << s.advanceMs;
  }
  ASSERT_TRUE(WaitUntil([&] { return clientSide.Count() == 1; }));
  EXPECT_EQ(clientSide.Results(), std::vector<RtResult>{RT_ERROR_TIMEOUT});
  EXPECT_EQ(log.Count("CRtRudpConnClient::OnTimer, send sync again"), 4);
}


// A peer whose sync came before the user stopped listening, or let the acceptor go, sends its
// connect request after: the user's sink (which it may free once it has stopped) hears nothing,
// and the peer is refused rather than left on a connection nobody serves.
TEST_F(RudpEndToEnd, AConnectRequestAfterTheStopReachesNoSinkAndIsRefused) {
  const struct {
    const char* title;
    bool stop;
  } cases[] = {{"stopped", true}, {"let go without a stop", false}};
  const std::string request = Datagram(
      {Control(RUDP_PDU_CONN_REQ, RUDP_RELIABLE, std::string("\x01\x78\x56\x34\x12\x7f\x00\x00\x01\x39\x30", 11))});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::ostringstream gone;  // its deletion's log line: acceptors of earlier tests may go meanwhile
    int goneBefore = 0;       // an acceptor of an earlier pass at the same address
    CRtAutoPtr<HandAcceptor> base(new HandAcceptor);
    CRtAutoPtr<CaptureTransport> lower(new CaptureTransport);
    KeepingSink user;
    RunOn(serverThread, [&] {
      auto* acc = new CConnAcceptorT<CRtRudpConnServer>(base.Get(), new CConnAcceptorSinkT<CRtRudpConnServer>(),
                                                        kType, 0);
      acc->AddReference();
      gone << "~CConnAcceptorT this=" << static_cast<const void*>(acc);
      goneBefore = log.Count(gone.str());
      ASSERT_EQ(RT_OK, acc->StartListen(&user, CRtInetAddr("127.0.0.1", 9)));
      base->sink.load()->OnConnectIndication(RT_OK, lower.Get(), base.Get());
      ASSERT_NE(lower->sink, nullptr);
      CRtMessageBlock sync(2, kSync.data(), 0, 2);
      lower->sink->OnReceive(sync, lower.Get());
      ASSERT_EQ(lower->Sent(), std::vector<std::string>{kSync});
      if (c.stop) acc->StopListen(RT_OK);
      acc->ReleaseReference();
      EXPECT_EQ(base->stops.load(), 1);
      const auto size = static_cast<uint32_t>(request.size());
      CRtMessageBlock req(size, request.data(), 0, size);
      lower->sink->OnReceive(req, lower.Get());
    });
    EXPECT_EQ(user.Count(), 0u) << "the user's sink heard of a connection after its stop";
    std::string response;
    for (const std::string& d : lower->Sent())
      for (auto& p : Read(d).packets)
        if (p.type == RUDP_PDU_CONN_RESP) response = p.data;
    EXPECT_EQ(response, std::string("\x01\x35", 2));
    EXPECT_TRUE(WaitUntil([&] { return log.Count(gone.str()) == goneBefore + 1; })) << "the acceptor is still there";
  }
}

TEST_F(RudpEndToEnd, AServerWithoutARequestEndsAfter3s) {
  qev::win32::clock::ManualScope manual;
  Listen();
  RawUdp raw;
  raw.SendTo(port, kSync);
  ASSERT_EQ(raw.Recv(), kSync);
  raw.SendTo(port, kSync);  // a repeated sync is ignored
  ASSERT_TRUE(WaitUntil([&] { return log.Count("CRtRudpConnServer::OnReceive, invalid data! state=3") == 1; }));
  qev::win32::clock::advanceMs(3040);
  ASSERT_TRUE(WaitUntil([&] { return log.Count("CRtRudpConn::OnTimer, connection handshake timeout! state=3") == 1; }));
  EXPECT_EQ(serverSide.Count(), 0u);
}

}  // namespace
