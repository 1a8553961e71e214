// Reliable TCP client and server over real loopback TCP, the client on one network thread and the
// server on the other, through a relay that cuts connections or holds new ones; raw sockets play
// clients that send handshakes of their own.
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <sstream>

#include <cstring>

#include "rtconnrlbtcpclient.h"
#include "rtconnrlbtcpserver.h"
#include "rttcprelay.h"
#include "rttransporttesthelpers.h"
#include "win32/clock.h"

namespace {

constexpr RtConnectionType kType = 0x1E0001;  // keep-alive, reconnect, reliable

uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The log line of aAcceptor's deletion: acceptors of earlier tests may still go during a test.
std::string GoneLine(IRtAcceptor* aAcceptor) {
  std::ostringstream line;
  line << "~CConnAcceptorT this=" << static_cast<const void*>(static_cast<CRtConnRlbTcpServer::Acceptor*>(aAcceptor));
  return line.str();
}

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
  std::mutex mutex;
  std::vector<RtResult> results;
  std::vector<IRtTransport*> transports;
  std::vector<std::unique_ptr<RecordingSink>> sinks;
};

// A client that speaks the handshake by hand over a blocking socket.
struct RawClient {
  explicit RawClient(uint16_t aPort) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(aPort);
    ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  }
  ~RawClient() { ::close(fd); }
  // Sends an 'A' and returns the 'B' (result, channel, ticket), or result 0xFFFFFFFF without one.
  CRtConnRlbTcpPduConnResp Handshake(uint16_t aFlags, uint16_t aChannel, uint32_t aTicket) {
    CRtConnRlbTcpPduConnReq req(aFlags, aChannel, 0, aTicket);
    CRtMessageBlock block(11);
    req.Encode(block);
    std::string bytes = block.FlattenChainedToString();
    (void)::write(fd, bytes.data(), bytes.size());
    CRtConnRlbTcpPduConnResp resp(0xFFFFFFFF);
    char buf[13];
    size_t got = 0;
    while (got < sizeof(buf)) {
      ssize_t n = ::read(fd, buf + got, sizeof(buf) - got);
      if (n <= 0) return resp;
      got += static_cast<size_t>(n);
    }
    CRtMessageBlock in(13, buf, 0, 13);
    uint8_t type = 0;
    in.Read(&type, 1);
    if (type == 'B') resp.Decode(in);
    return resp;
  }
  int fd;
  bool ok = false;
};

class RlbTcpEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    auto threads = NetworkThreads();
    serverThread = threads.at(0);
    clientThread = threads.at(1);
    port = FreePort();
  }
  void Listen(RtConnectionType aType = kType) {
    RunOn(serverThread, [&] {
      ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnAcceptor(aType, acceptor, 0));
      ASSERT_EQ(RT_OK, acceptor->StartListen(&serverSide, CRtInetAddr("127.0.0.1", port)));
    });
  }
  // Connects a client through aPort (the relay's, or the server's) and waits for its report.
  void Connect(uint16_t aPort, RtConnectionType aType = kType) {
    RunOn(clientThread, [&] {
      ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnConnector(aType, connector));
      CRtTimeValue timeout(int64_t(5));
      ASSERT_EQ(0, connector->AsycConnect(&clientSide, CRtInetAddr("127.0.0.1", aPort), &timeout));
    });
    ASSERT_TRUE(WaitUntil([&] { return clientSide.Count() == 1; }));
  }
  // What a second client connecting to the server's port hears (nothing when it is told nothing);
  // its connection, if any, is ended before this returns.
  std::optional<RtResult> ConnectAnother() {
    KeepingSink other;
    IRtConnector* conn = nullptr;
    RtResult started = RT_ERROR_FAILURE;
    RunOn(clientThread, [&] {
      if (CRtConnectionManager::Instance()->CreateConnConnector(kType, conn) != RT_OK) return;
      CRtTimeValue timeout(int64_t(5));
      started = conn->AsycConnect(&other, CRtInetAddr("127.0.0.1", port), &timeout);
    });
    const bool told = started == RT_OK && WaitUntil([&] { return other.Count() == 1; });
    RunOn(clientThread, [&] {
      for (auto* t : other.transports) {
        t->Disconnect(RT_OK);
        t->ReleaseReference();
      }
      if (conn) conn->ReleaseReference();
    });
    EXPECT_EQ(started, RT_OK);
    if (!told) return std::nullopt;
    return other.results[0];
  }
  IRtTransport* Client() { return clientSide.transports.empty() ? nullptr : clientSide.transports[0]; }
  IRtTransport* Server() { return serverSide.transports.empty() ? nullptr : serverSide.transports[0]; }
  void TearDown() override {
    RunOn(clientHome ? clientHome : clientThread, [&] {
      for (auto* t : clientSide.transports) {
        t->Disconnect(RT_OK);
        t->ReleaseReference();
      }
    });
    RunOn(clientThread, [&] {
      if (connector) connector->ReleaseReference();
    });
    RunOn(serverHome ? serverHome : serverThread, [&] {
      for (auto* t : serverSide.transports) {
        t->Disconnect(RT_OK);
        t->ReleaseReference();
      }
    });
    RunOn(serverThread, [&] {
      if (acceptor) {
        acceptor->StopListen(RT_OK);
        acceptor->ReleaseReference();
      }
    });
    // Deferred deletions run on both threads' timers.
    EXPECT_TRUE(WaitUntil([] {
      SharedLog& l = SharedLog::Instance();
      return l.Count("~CRtConnRlbTcpClient") >= l.Count("CRtConnRlbTcpClient this=") &&
             l.Count("~CRtConnRlbTcpServer") >= l.Count("CRtConnRlbTcpServer this=");
    }));
  }
  TestLog log;
  CRtThread* serverThread = nullptr;
  CRtThread* clientThread = nullptr;
  uint16_t port = 0;
  // The threads the connections were moved to, where they must be closed.
  CRtThread* clientHome = nullptr;
  CRtThread* serverHome = nullptr;
  IRtAcceptor* acceptor = nullptr;
  IRtConnector* connector = nullptr;
  KeepingSink serverSide;
  KeepingSink clientSide;
};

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
      RtResult rv = m_trpt->SendData(mb, 0, false, 0, true);
      if (rv != RT_OK) return;
      m_off += n;
    }
  }
  size_t Offset() const { return m_off; }

 private:
  IRtTransport* m_trpt;
  std::string m_data;
  size_t m_off = 0;
};

TEST_F(RlbTcpEndToEnd, ACutUnder15sIsInvisibleAndTheDataArrivesOnceAndInOrder) {
  Listen();
  TcpRelay relay(port);
  Connect(relay.Port());
  ASSERT_EQ(clientSide.results, std::vector<RtResult>{RT_OK});
  ASSERT_TRUE(WaitUntil([&] { return serverSide.Count() == 1; }));
  RecordingSink* serverSink = serverSide.sinks[0].get();
  RecordingSink* clientSink = clientSide.sinks[0].get();
  const std::string data = Pattern(10u * 1024 * 1024);
  Pump pump(Client(), clientSink, data);
  RunOn(clientThread, [&] { pump.Run(); });
  // Cut twice while the data flows, each time on a connection that is back up after the cut
  // before (on a slow machine the data may pass both marks before the first cut lands; a second
  // cut during the reconnect would only delay it).
  const std::string kReconnected = "CRtConnRlbTcpClient::OnRecvConnResp, reconnecting case";
  int cuts = 0;
  for (size_t mark : {data.size() / 4, data.size() / 2}) {
    ASSERT_TRUE(WaitUntil([&] { return log.Count(kReconnected) >= cuts && serverSink->DataSize() >= mark; }, 120000))
        << serverSink->DataSize() << " bytes arrived, " << log.Count(kReconnected) << " reconnects";
    relay.CutAll();
    ++cuts;
  }
  ASSERT_TRUE(WaitUntil([&] { return serverSink->DataSize() >= data.size(); }, 120000)) << serverSink->DataSize() << " bytes arrived";
  EXPECT_TRUE(serverSink->Data() == data) << "arrived " << serverSink->DataSize() << " bytes";
  // The other way after the cuts.
  RunOn(serverThread, [&] {
    CRtMessageBlock mb(5, "reply", 0, 5);
    EXPECT_EQ(RT_OK, Server()->SendData(mb, 0, false, 0, true));
  });
  ASSERT_TRUE(WaitUntil([&] { return clientSink->Data() == "reply"; }));
  EXPECT_TRUE(serverSink->Disconnects().empty());
  EXPECT_TRUE(clientSink->Disconnects().empty());
  EXPECT_EQ(serverSide.Count(), 1u) << "the layer above sees no new connection";
  EXPECT_GE(relay.Accepted(), 3);
  EXPECT_GE(log.Count(kReconnected), 2);
}

TEST_F(RlbTcpEndToEnd, ACutOver15sEndsBothSidesAndALateReconnectFindsNoServer) {
  qev::win32::clock::ManualScope manual;
  Listen();
  TcpRelay relay(port);
  Connect(relay.Port());
  ASSERT_TRUE(WaitUntil([&] { return serverSide.Count() == 1; }));
  uint16_t channel = 0;
  uint32_t ticket = 0;
  RunOn(clientThread, [&] {
    auto* c = static_cast<CRtConnRlbTcpClient*>(Client());
    channel = c->GetChannel();
    ticket = c->GetTicket();
  });
  relay.SetHold(true);  // reconnects reach the relay and go no further
  relay.CutAll();
  ASSERT_TRUE(WaitUntil([&] {
    return log.Count("CRtConnRlbTcpServer::OnDisconnect") == 1 && log.Count("CRtConnRlbTcpClient::OnDisconnect") == 1;
  }));
  // The lines come first: both threads finish their disconnects (and schedule their timers)
  // before the clock moves.
  RunOn(clientThread, [] {});
  RunOn(serverThread, [] {});
  // Attempts at 100 ms, then 1 s, 2 s, 3 s later: the held connections never answer.
  const uint64_t kTick = 20;
  qev::win32::clock::advanceMs(100 + kTick);
  ASSERT_TRUE(WaitUntil([&] { return relay.Accepted() == 2; }));
  qev::win32::clock::advanceMs(15000);
  ASSERT_TRUE(WaitUntil([&] {
    return clientSide.sinks[0]->Disconnects().size() == 1 && serverSide.sinks[0]->Disconnects().size() == 1;
  }));
  EXPECT_EQ(clientSide.sinks[0]->Disconnects(), std::vector<RtResult>{20012});
  EXPECT_EQ(serverSide.sinks[0]->Disconnects(), std::vector<RtResult>{20006});
  RawClient late(port);
  ASSERT_TRUE(late.ok);
  EXPECT_EQ(late.Handshake(0x1E, channel, ticket).m_result, 20002u);
}

TEST_F(RlbTcpEndToEnd, ReconnectAttemptsAreSpacedByAttemptAndAGoodOneResetsTheSpacing) {
  qev::win32::clock::ManualScope manual;
  Listen();
  TcpRelay relay(port);
  Connect(relay.Port());
  ASSERT_TRUE(WaitUntil([&] { return serverSide.Count() == 1; }));
  const uint64_t kTick = 20;
  // Each attempt's socket closes at once, so each schedules the next.
  relay.SetDrop(true);
  relay.CutAll();
  ASSERT_TRUE(WaitUntil([&] { return log.Count("CRtConnRlbTcpClient::OnDisconnect") == 1; }));
  // The line is written as the disconnect starts: let the client thread finish it, so the first
  // reconnect is scheduled before the clock moves (otherwise it counts from the moved clock).
  RunOn(clientThread, [] {});
  struct Step {
    uint64_t advanceMs;
    int attempts;
  };
  const Step steps[] = {{100 - kTick, 1}, {2 * kTick, 2}, {1000 - 2 * kTick, 2}, {2 * kTick, 3},
                        {2000 - 2 * kTick, 3}, {2 * kTick, 4}, {3000 - 2 * kTick, 4}, {2 * kTick, 5}};
  int accepted = relay.Accepted();  // the first connection
  for (const Step& s : steps) {
    qev::win32::clock::advanceMs(s.advanceMs);
    RunOn(clientThread, [] {});
    ASSERT_TRUE(WaitUntil([&] {
      return relay.Accepted() - accepted >= s.attempts - 1 &&
             log.Count("CRtConnRlbTcpClient::OnDisconnect") >= s.attempts;
    })) << "after " << s.advanceMs << " ms: " << relay.Accepted() - accepted << " reconnects reached the relay, "
        << log.Count("CRtConnRlbTcpClient::OnDisconnect") << " disconnects, want " << s.attempts;
    RunOn(clientThread, [] {});
    EXPECT_EQ(relay.Accepted() - accepted, s.attempts - 1) << "after " << s.advanceMs << " ms";
  }
  // The next attempt gets through and the spacing starts again.
  relay.SetDrop(false);
  qev::win32::clock::advanceMs(4000 + kTick);
  ASSERT_TRUE(WaitUntil([&] { return log.Count("CRtConnRlbTcpClient::OnRecvConnResp, reconnecting case") == 1; }));
  RunOn(clientThread, [&] { EXPECT_EQ(static_cast<CRtConnRlbTcpClient*>(Client())->GetReconnectAttempts(), 0u); });
  EXPECT_TRUE(clientSide.sinks[0]->Disconnects().empty());
}

TEST_F(RlbTcpEndToEnd, HandshakesByHand) {
  Listen(0x1A0001);  // no keep-alive bit: a client asking for it is refused
  RawClient first(port), second(port);
  auto a = first.Handshake(0x1A, 0, 0);
  auto b = second.Handshake(0x1A, 0, 0);
  EXPECT_EQ(a.m_result, 0u);
  EXPECT_EQ(b.m_result, 0u);
  EXPECT_EQ(a.m_channel, 1);
  EXPECT_EQ(b.m_channel, 2);
  EXPECT_NE(a.m_ticket, b.m_ticket) << "two connections from the same address";
  ASSERT_TRUE(WaitUntil([&] { return serverSide.Count() == 2; }));
  struct Case {
    uint16_t flags;
    uint16_t channel;
    uint32_t ticket;
    uint32_t result;
  };
  const Case cases[] = {
      {0x1E, 0, 0, 20021},                // a type bit the acceptor lacks
      {0x1A, 1, a.m_ticket + 1, 20027},   // the right channel, another ticket
      {0x1A, 999, a.m_ticket, 20002},     // no server on the channel
      {0x12, 1, a.m_ticket, 20021},       // a reconnect without the reconnect bit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    RawClient raw(port);
    EXPECT_EQ(raw.Handshake(c.flags, c.channel, c.ticket).m_result, c.result);
  }
  EXPECT_EQ(serverSide.Count(), 2u) << "rejected connections never reach the layer above";
  // The first server still waits and takes its client back with the right ticket.
  ::shutdown(first.fd, SHUT_RDWR);
  ASSERT_TRUE(WaitUntil([&] { return log.Count("CRtConnRlbTcpServer::OnDisconnect") >= 1; }));
  RawClient back(port);
  auto again = back.Handshake(0x1A, 1, a.m_ticket);
  EXPECT_EQ(again.m_result, 0u);
  EXPECT_EQ(again.m_ticket, a.m_ticket);
  EXPECT_EQ(serverSide.Count(), 2u);
  EXPECT_TRUE(serverSide.sinks[0]->Disconnects().empty());
}

// A second 'A' on an established connection is an invalid PDU: the server ends the connection and
// tells its sink, and no second connection reaches the layer above.
TEST_F(RlbTcpEndToEnd, ASecondHandshakeOnAnEstablishedConnectionEndsIt) {
  Listen(0x1A0001);
  RawClient raw(port);
  auto first = raw.Handshake(0x1A, 0, 0);
  ASSERT_EQ(first.m_result, 0u);
  ASSERT_TRUE(WaitUntil([&] { return serverSide.Count() == 1; }));
  auto second = raw.Handshake(0x1A, 0, 0);
  EXPECT_EQ(second.m_result, 0xFFFFFFFFu) << "no second 'B'";
  ASSERT_TRUE(WaitUntil([&] { return serverSide.sinks[0]->Disconnects().size() == 1; }));
  EXPECT_EQ(serverSide.sinks[0]->Disconnects(), std::vector<RtResult>{RT_ERROR_RLBTCP_INVALID_PDU});
  EXPECT_EQ(serverSide.Count(), 1u);
  // Its channel is free again: a reconnect with the first ticket finds no server.
  RawClient back(port);
  EXPECT_EQ(back.Handshake(0x1A, first.m_channel, first.m_ticket).m_result, 20002u);
}

// A send that fails on a reset connection arms the socket-error timer; the reset itself is then
// told through OnDisconnect. The timer tells nothing more.
TEST_F(RlbTcpEndToEnd, ALossAfterAFailedSendIsToldOnce) {
  namespace clk = qev::win32::clock;
  clk::ManualScope manual;  // the 100 ms timer fires only when the test moves the clock
  Listen(0x1A0001);
  RawClient raw(port);
  ASSERT_EQ(raw.Handshake(0x12, 0, 0).m_result, 0u);  // without reconnection
  ASSERT_TRUE(WaitUntil([&] { return serverSide.Count() == 1; }));
  // The server's thread is held while the client resets, so that a send meets the reset before
  // the thread sees it arrive.
  std::promise<void> held, reset;
  std::shared_future<void> resetDone = reset.get_future().share();
  std::atomic<bool> failed{false};
  serverThread->PostNetworkEvent([&, resetDone] {
    held.set_value();
    resetDone.wait();
    for (int i = 0; i < 64 && !failed; ++i) {
      std::string data(1000, 'x');
      CRtMessageBlock mb(static_cast<uint32_t>(data.size()), data.data(), 0, static_cast<uint32_t>(data.size()));
      Server()->SendData(mb);
      failed = log.Count("CRtConnRlbTcpServer::OnSocketErr") > 0;
    }
  });
  held.get_future().wait();
  linger hard{1, 0};
  ::setsockopt(raw.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(raw.fd);
  raw.fd = -1;
  reset.set_value();
  ASSERT_TRUE(WaitUntil([&] { return serverSide.sinks[0]->Disconnects().size() == 1; }));
  ASSERT_TRUE(failed.load()) << "no send failed";
  RunOn(serverThread, [&] { clk::advanceMs(200); });
  RunOn(serverThread, [] {});
  RunOn(serverThread, [] {});
  EXPECT_EQ(serverSide.sinks[0]->Disconnects().size(), 1u) << "told twice";
}

TEST_F(RlbTcpEndToEnd, ADisconnectFromTheServerEndsTheClientEvenWithReconnect) {
  Listen();
  Connect(port);
  ASSERT_TRUE(WaitUntil([&] { return serverSide.Count() == 1; }));
  RunOn(serverThread, [&] { Server()->Disconnect(RT_OK); });
  ASSERT_TRUE(WaitUntil([&] { return clientSide.sinks[0]->Disconnects().size() == 1; }));
  EXPECT_EQ(clientSide.sinks[0]->Disconnects(), std::vector<RtResult>{20003});
}

TEST_F(RlbTcpEndToEnd, ASilentServerAndASilentClientEachEndAt15s) {
  qev::win32::clock::ManualScope manual;
  Listen();
  TcpRelay relay(port);
  relay.SetHold(true);  // the client's 'A' goes nowhere
  RunOn(clientThread, [&] {
    ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnConnector(kType, connector));
    CRtTimeValue timeout(int64_t(5));
    ASSERT_EQ(0, connector->AsycConnect(&clientSide, CRtInetAddr("127.0.0.1", relay.Port()), &timeout));
  });
  RawClient silent(port);  // never sends its 'A'
  ASSERT_TRUE(silent.ok);
  ASSERT_TRUE(WaitUntil([&] {
    return log.Count("CRtConnRlbTcpClient::OnConnectIndication, result=0") == 1 &&
           log.Count("CRtConnRlbTcpServer::OnConnectIndication") == 1;
  }));
  // Both handshake timers are set once the threads have finished what the lines began.
  RunOn(clientThread, [] {});
  RunOn(serverThread, [] {});
  qev::win32::clock::advanceMs(14000);
  RunOn(clientThread, [] {});
  RunOn(serverThread, [] {});
  EXPECT_EQ(clientSide.Count(), 0u);
  qev::win32::clock::advanceMs(1100);
  ASSERT_TRUE(WaitUntil([&] { return clientSide.Count() == 1; }));
  EXPECT_EQ(clientSide.results, std::vector<RtResult>{20006});
  char c;
  EXPECT_EQ(::read(silent.fd, &c, 1), 0) << "the server closed the silent connection";
  EXPECT_EQ(serverSide.Count(), 0u);
}

// Moves aTrpt from aFrom to aTo; done once the connection's own event has run on aTo.
void Move(TestLog& aLog, IRtTransport* aTrpt, CRtThread* aFrom, CRtThread* aTo) {
  const int before = aLog.Count("CRtEventRlbTcpOnBindThread::OnEventFire, StartFllowCtrlTimer");
  RunOn(aFrom, [&] {
    CRtBindThreadParam param(aTo);
    EXPECT_EQ(RT_OK, aTrpt->SetOption(RT_OPT_BIND_THREAD, &param));
  });
  ASSERT_TRUE(WaitUntil([&] {
    return aLog.Count("CRtEventRlbTcpOnBindThread::OnEventFire, StartFllowCtrlTimer") == before + 1;
  }));
  RunOn(aTo, [&] {
    uint32_t bound = 0;
    EXPECT_EQ(RT_OK, aTrpt->GetOption(RT_OPT_BIND_THREAD, &bound));
    EXPECT_EQ(aTo->GetThreadId(), bound);
  });
}

TEST_F(RlbTcpEndToEnd, BindThreadMovesAnEstablishedConnectionAndDataFlowsBothWays) {
  struct Case {
    const char* name;
    bool moveClient;  // else the server moves
  };
  const Case cases[] = {{"client to the server's thread", true}, {"server to the client's thread", false}};
  Listen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect(port);
    ASSERT_TRUE(WaitUntil([&] { return serverSide.Count() == 1; }));
    IRtTransport* moved = c.moveClient ? Client() : Server();
    CRtThread* from = c.moveClient ? clientThread : serverThread;
    CRtThread* to = c.moveClient ? serverThread : clientThread;
    (c.moveClient ? clientHome : serverHome) = to;
    Move(log, moved, from, to);
    if (HasFatalFailure()) return;
    RecordingSink* clientSink = clientSide.sinks[0].get();
    RecordingSink* serverSink = serverSide.sinks[0].get();
    CRtThread* clientNow = c.moveClient ? to : clientThread;
    CRtThread* serverNow = c.moveClient ? serverThread : to;
    // 2 MiB each way at once, each side sending from the thread it is bound to now.
    const std::string up = Pattern(2u << 20, 3), down = Pattern(2u << 20, 4);
    Pump upPump(Client(), clientSink, up), downPump(Server(), serverSink, down);
    RunOn(clientNow, [&] { upPump.Run(); });
    RunOn(serverNow, [&] { downPump.Run(); });
    ASSERT_TRUE(WaitUntil([&] { return serverSink->DataSize() >= up.size() && clientSink->DataSize() >= down.size(); },
                          60000))
        << serverSink->DataSize() << " up, " << clientSink->DataSize() << " down";
    EXPECT_TRUE(serverSink->Data() == up);
    EXPECT_TRUE(clientSink->Data() == down);
    RecordingSink* movedSink = c.moveClient ? clientSink : serverSink;
    for (uint32_t tid : movedSink->RecvThreads()) ASSERT_EQ(to->GetThreadId(), tid) << "deliveries on the new thread";
    EXPECT_TRUE(clientSink->Disconnects().empty());
    EXPECT_TRUE(serverSink->Disconnects().empty());
    // Closing on its new thread reaches the other side as an ordinary disconnect.
    RunOn(c.moveClient ? to : clientThread, [&] {
      Client()->Disconnect(RT_OK);
      Client()->ReleaseReference();
    });
    ASSERT_TRUE(WaitUntil([&] { return serverSink->Disconnects().size() == 1; }));
    EXPECT_EQ(serverSink->Disconnects(), std::vector<RtResult>{20003});
    RunOn(serverNow, [&] { Server()->ReleaseReference(); });
    RunOn(clientThread, [&] {
      connector->ReleaseReference();
      connector = nullptr;
    });
    clientSide.transports.clear();
    clientSide.sinks.clear();
    clientSide.results.clear();
    serverSide.transports.clear();
    serverSide.sinks.clear();
    serverSide.results.clear();
    clientHome = serverHome = nullptr;
  }
}

TEST_F(RlbTcpEndToEnd, AReconnectAcceptedOnAnotherThreadContinuesOnTheOldServer) {
  Listen();
  TcpRelay relay(port);
  Connect(relay.Port());
  ASSERT_TRUE(WaitUntil([&] { return serverSide.Count() == 1; }));
  // The old server now lives on the client's thread; new connections are still accepted on the
  // listening thread, so the reconnect must be handed across.
  serverHome = clientThread;
  Move(log, Server(), serverThread, clientThread);
  if (HasFatalFailure()) return;
  RecordingSink* serverSink = serverSide.sinks[0].get();
  RecordingSink* clientSink = clientSide.sinks[0].get();
  const std::string data = Pattern(4u << 20, 5);
  Pump pump(Client(), clientSink, data);
  RunOn(clientThread, [&] { pump.Run(); });
  ASSERT_TRUE(WaitUntil([&] { return serverSink->DataSize() >= data.size() / 3; }, 60000));
  relay.CutAll();
  ASSERT_TRUE(WaitUntil([&] { return serverSink->DataSize() >= data.size(); }, 60000))
      << serverSink->DataSize() << " bytes arrived";
  EXPECT_TRUE(serverSink->Data() == data);
  EXPECT_GE(log.Count("CRtConnRlbTcpServer::OnRecvConnReq, reconnect case."), 1) << "handed across threads";
  EXPECT_EQ(log.Count("CRtConnRlbTcpServer::OnRecvConnReq, reconnect in same thread."), 0);
  EXPECT_GE(log.Count("CRtConnRlbTcpServer::Retrieve inNewServer="), 1);
  // The old server object carries on, on its own thread, in both directions.
  RunOn(clientThread, [&] {
    CRtMessageBlock mb(5, "reply", 0, 5);
    EXPECT_EQ(RT_OK, Server()->SendData(mb, 0, false, 0, true));
  });
  ASSERT_TRUE(WaitUntil([&] { return clientSink->Data() == "reply"; }));
  for (uint32_t tid : serverSink->RecvThreads()) ASSERT_EQ(clientThread->GetThreadId(), tid);
  EXPECT_EQ(serverSide.Count(), 1u) << "the layer above sees no new connection";
  EXPECT_TRUE(serverSink->Disconnects().empty());
  EXPECT_TRUE(clientSink->Disconnects().empty());
}

// The wrapper cases of the connection layer again, with the reliable-TCP client and server and
// the real base connector and acceptor.
TEST_F(RlbTcpEndToEnd, WrapperCasesWithTheRealClasses) {
  qev::win32::clock::ManualScope manual;
  Listen();
  TcpRelay relay(port);
  relay.SetHold(true);  // connections reach the relay, the 'A' goes nowhere
  RunOn(clientThread, [&] {
    ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnConnector(kType, connector));
    auto* front = static_cast<CConnConnectorT<CRtConnRlbTcpClient>*>(connector);
    front->CancelConnect();  // without an attempt: only the base connector
    EXPECT_EQ(nullptr, front->GetClient());
    CRtTimeValue timeout(int64_t(5));
    ASSERT_EQ(0, connector->AsycConnect(&clientSide, CRtInetAddr("127.0.0.1", relay.Port()), &timeout));
    CRtConnRlbTcpClient* client = front->GetClient();
    ASSERT_NE(nullptr, client);
    RtConnectionType flags = 0;
    EXPECT_EQ(RT_OK, client->GetOption(RT_OPT_CONN_FLAGS, &flags));
    EXPECT_EQ(kType, flags) << "the client gets the full type";
  });
  ASSERT_TRUE(WaitUntil([&] { return log.Count("CRtConnRlbTcpClient::OnConnectIndication, result=0") == 1; }));
  // Cancelling during the handshake stops it: nothing is reported, even after its time-out.
  RunOn(clientThread, [&] {
    auto* front = static_cast<CConnConnectorT<CRtConnRlbTcpClient>*>(connector);
    front->CancelConnect();
    EXPECT_EQ(nullptr, front->GetClient());
  });
  qev::win32::clock::advanceMs(16000);
  RunOn(clientThread, [] {});
  ASSERT_TRUE(WaitUntil([&] { return log.Count("~CRtConnRlbTcpClient") == 1; }));
  EXPECT_EQ(clientSide.Count(), 0u);

  // Acceptors: the full type, a server list only with reconnection, StopListen before StartListen.
  struct Case {
    RtConnectionType type;
    bool list;
  };
  for (const Case& c : {Case{0x1A0001, true}, Case{0x1E0001, true}, Case{0x60001, false}, Case{0x20001, false}}) {
    SCOPED_TRACE(c.type);
    RunOn(serverThread, [&] {
      IRtAcceptor* acc = nullptr;
      ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnAcceptor(c.type, acc, 0));
      auto* real = static_cast<CConnAcceptorT<CRtConnRlbTcpServer>*>(acc);
      EXPECT_EQ(RT_OK, acc->StopListen(RT_OK));
      int type = 0;
      EXPECT_EQ(RT_OK, acc->GetType(type));
      EXPECT_EQ(static_cast<int>(c.type), type);
      EXPECT_EQ(c.list, real->GetServerList() != nullptr);
      if (c.list) {
        EXPECT_EQ(65535u, real->GetServerList()->m_svrList.size());
      }
      acc->ReleaseReference();
    });
  }
}

TEST_F(RlbTcpEndToEnd, AnAcceptorLetGoWithALiveServerLastsUntilTheServerCloses) {
  // Every server holds its acceptor, so the server list never goes while it holds a server: the
  // layer above keeps its connection after the listener is stopped and released.
  Listen();
  Connect(port);
  ASSERT_TRUE(WaitUntil([&] { return serverSide.Count() == 1; }));
  // Its own deletion, counted from now: an address may be taken again after an earlier one went.
  const std::string goneLine = GoneLine(acceptor);
  const int goneBefore = log.Count(goneLine);
  RunOn(serverThread, [&] {
    acceptor->StopListen(RT_OK);
    acceptor->ReleaseReference();
    acceptor = nullptr;
  });
  EXPECT_EQ(log.Count(goneLine), goneBefore);
  RunOn(clientThread, [&] {
    CRtMessageBlock mb(4, "ping", 0, 4);
    EXPECT_EQ(RT_OK, Client()->SendData(mb, 0, false, 0, true));
  });
  ASSERT_TRUE(WaitUntil([&] { return serverSide.sinks[0]->Data() == "ping"; }));
  RunOn(serverThread, [&] {
    Server()->Disconnect(RT_OK);
    Server()->ReleaseReference();
  });
  serverSide.transports.clear();
  ASSERT_TRUE(WaitUntil([&] { return log.Count(goneLine) == goneBefore + 1; }));
  EXPECT_TRUE(serverSide.sinks[0]->Disconnects().empty()) << "no 20003 from a list torn down under a server";
  ASSERT_TRUE(WaitUntil([&] { return clientSide.sinks[0]->Disconnects().size() == 1; }));
  EXPECT_EQ(clientSide.sinks[0]->Disconnects(), std::vector<RtResult>{20003});
}

// The user lets the acceptor go without stopping it, on its network thread or on another: it stops
// listening and goes, so that no connection reaches the user's sink after that.
TEST_F(RlbTcpEndToEnd, AnAcceptorLetGoWithoutAStopStopsListeningAndGoes) {
  const struct {
    const char* title;
    bool onNetworkThread;
  } cases[] = {{"released on its network thread", true}, {"released on another thread", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    port = FreePort();
    Listen();
    ASSERT_NE(acceptor, nullptr);
    const std::string goneLine = GoneLine(acceptor);
    const int goneBefore = log.Count(goneLine);
    if (c.onNetworkThread) RunOn(serverThread, [&] { acceptor->ReleaseReference(); });
    else acceptor->ReleaseReference();
    acceptor = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return log.Count(goneLine) == goneBefore + 1; })) << "the acceptor is still there";
    const std::optional<RtResult> heard = ConnectAnother();
    ASSERT_TRUE(heard.has_value()) << "the client heard nothing";
    EXPECT_NE(*heard, RT_OK) << "a connection was accepted after the user let go";
    EXPECT_EQ(serverSide.Count(), 0u);
  }
}

// A connection accepted before the user stops listening, or lets the acceptor go, whose handshake
// comes after: the user's sink (which it may free once it has stopped) hears nothing of it, and
// the client is refused rather than left on a connection nobody serves.
TEST_F(RlbTcpEndToEnd, AHandshakeEndingAfterTheStopReachesNoSinkAndIsRefused) {
  const struct {
    const char* title;
    bool stop;
  } cases[] = {{"stopped", true}, {"let go without a stop", false}};
  int accepted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    port = FreePort();
    Listen(0x120001);  // no reconnect: a closed connection goes at once
    auto raw = std::make_unique<RawClient>(port);
    ASSERT_TRUE(raw->ok);
    ++accepted;
    ASSERT_TRUE(WaitUntil([&] { return log.Count("CRtConnRlbTcpServer::OnConnectIndication") == accepted; }));
    const std::string gone = GoneLine(acceptor);
    const int goneBefore = log.Count(gone);  // an acceptor of an earlier pass at the same address
    RunOn(serverThread, [&] {
      if (c.stop) acceptor->StopListen(RT_OK);
      acceptor->ReleaseReference();
      acceptor = nullptr;
    });
    EXPECT_EQ(raw->Handshake(0x12, 0, 0).m_result, static_cast<uint32_t>(RT_ERROR_RLBTCP_TARGET_GONE));
    RunOn(serverThread, [] {});  // behind the server's handling of the 'A'
    EXPECT_EQ(serverSide.Count(), 0u) << "the user's sink heard of a connection after its stop";
    raw.reset();
    EXPECT_TRUE(WaitUntil([&] { return log.Count(gone) == goneBefore + 1; })) << "the acceptor is still there";
  }
}

// The user lets the acceptor go without a stop while a server runs: listening stops at once (the
// server's count is not the user's), the running connection goes on, and the acceptor goes with it.
TEST_F(RlbTcpEndToEnd, AnAcceptorLetGoWithoutAStopWithALiveServerTakesNoNewConnection) {
  Listen();
  Connect(port);
  ASSERT_TRUE(WaitUntil([&] { return serverSide.Count() == 1; }));
  const std::string gone = GoneLine(acceptor);
  const int goneBefore = log.Count(gone);  // an acceptor gone earlier at the same address
  RunOn(serverThread, [&] {
    acceptor->ReleaseReference();
    acceptor = nullptr;
  });
  const std::optional<RtResult> heard = ConnectAnother();
  ASSERT_TRUE(heard.has_value()) << "the client heard nothing";
  EXPECT_NE(*heard, RT_OK) << "a connection was accepted after the user let go";
  EXPECT_EQ(serverSide.Count(), 1u);
  EXPECT_EQ(log.Count(gone), goneBefore);
  RunOn(clientThread, [&] {
    CRtMessageBlock mb(4, "ping", 0, 4);
    EXPECT_EQ(RT_OK, Client()->SendData(mb, 0, false, 0, true));
  });
  ASSERT_TRUE(WaitUntil([&] { return serverSide.sinks[0]->Data() == "ping"; }));
  RunOn(serverThread, [&] {
    Server()->Disconnect(RT_OK);
    Server()->ReleaseReference();
  });
  serverSide.transports.clear();
  EXPECT_TRUE(WaitUntil([&] { return log.Count(gone) == goneBefore + 1; }));
}

TEST(ServerList, ChannelsWrapAfter65535AndAFullListGivesNone) {
  TestLog log;
  ServerListT<CRtConnRlbTcpServer> list;
  CRtThread* net = NetworkThreads().at(0);
  CRtConnRlbTcpServer* server = nullptr;
  RunOn(net, [&] {
    server = new CRtConnRlbTcpServer(kType, net);
    server->AddReference();
  });
  EXPECT_EQ(list.AddServer(server), 1);
  EXPECT_EQ(list.AddServer(server), 2);
  list.RemoveServer(1);
  for (int ch = 3; ch <= 65535; ++ch) ASSERT_EQ(list.AddServer(server), ch);
  EXPECT_EQ(list.AddServer(server), 1) << "after 65535 comes 1, skipping occupied entries";
  EXPECT_EQ(list.AddServer(server), 0);
  EXPECT_EQ(log.Count("ServerListT::AddServer server list full!"), 1);
  EXPECT_EQ(list.GetServer(7).Get(), server);
  list.RemoveServer(7);
  EXPECT_EQ(list.GetServer(7).Get(), nullptr);
  EXPECT_EQ(list.AddServer(server), 7);
  for (int ch = 1; ch <= 65535; ++ch) list.RemoveServer(static_cast<uint16_t>(ch));
  RunOn(net, [&] { server->ReleaseReference(); });
}

}  // namespace
