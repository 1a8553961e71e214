// The QUIC client transport against the QUIC test server on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <win32/clock.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <optional>

#include "quicconnection.h"
#include "quictestserver.h"
#include "rtconnectionmanager.h"
#include "rtmessageblock.h"
#include "rtreactorwin32message.h"
#include "rtsocket.h"
#include "rttransportquic.h"
#include "rttransporttesthelpers.h"
#include "rttransportthreadproxy.h"
#include "rtudpendpointquic.h"
#include "rtudprelay.h"

namespace {

// Records the connect outcome and, once connected, what the transport reports.
class QuicSink : public IRtAcceptorConnectorSink, public RecordingSink {
 public:
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_indications.push_back(aReason);
    if (aReason == RT_OK && aTrpt) aTrpt->OpenWithSink(this);
  }
  void OnStreamOpen(RtResult, IRtTransport*, uint64_t aId, bool aBidi, bool) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_opened[aId] = aBidi;
  }
  void OnStreamReceive(uint64_t aId, CRtMessageBlock& aData, IRtTransport*) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_messages[aId].push_back(aData.FlattenChainedToString());
  }
  std::vector<RtResult> Indications() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_indications;
  }
  std::vector<std::string> Messages(uint64_t aId) {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_messages[aId];
  }
  // Polled every few milliseconds while megabytes arrive: counted in place, not copied.
  size_t MessageCount(uint64_t aId) {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_messages[aId].size();
  }
  std::map<uint64_t, bool> Opened() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_opened;
  }

 private:
  std::mutex m_lock;
  std::vector<RtResult> m_indications;
  std::map<uint64_t, std::vector<std::string>> m_messages;
  std::map<uint64_t, bool> m_opened;
};

std::string Body(size_t aSize) {
  std::string s(aSize, '\0');
  for (size_t i = 0; i < aSize; ++i) s[i] = char(i % 251);
  return s;
}

class QuicTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(QuicTestServer::CertDir().empty());
    m_options.emplace();
    CRtNetworkOptions* o = CRtConnectionManager::GetGlobalOptions();
    o->m_quicHandshakeTimeoutSec = 2;
    m_thread = NetworkThreads().at(0);
    m_created = CRtMessageBlock::GetCreatedCount();
    m_destroyed = CRtMessageBlock::GetDestroyedCount();
  }
  void TearDown() override {
    if (m_transport) {
      RunOn(m_thread, [this] {
        m_transport->Disconnect(RT_OK);
        m_transport->ReleaseReference();
      });
      m_transport = nullptr;
    }
    CRtSocketDgramFaults::SetSendFault(CRtSocketDgramFaults::SEND_NORMAL);
    CRtSocketDgramFaults::SetOpenFails(false);
    m_options.reset();
    // Every endpoint has left its manager and every block is gone. A closing connection waits
    // three probe time-outs first, which round trips on a loaded machine stretch to seconds.
    EXPECT_TRUE(WaitUntil([this] { return Manager()->GetEndpointCount(m_thread->GetThreadId()) == 0; }, 30000));
    EXPECT_TRUE(WaitUntil([this] {
      return CRtMessageBlock::GetCreatedCount() - m_created ==
             CRtMessageBlock::GetDestroyedCount() - m_destroyed;
    }, 30000)) << CRtMessageBlock::GetCreatedCount() - m_created << " created, "
              << CRtMessageBlock::GetDestroyedCount() - m_destroyed << " destroyed";
  }
  static CRtUdpEndpointManagerQuic* Manager() {
    return static_cast<CRtUdpEndpointManagerQuic*>(
        CRtUdpEndpointManagerFactory::Instance()->GetOrCreate(1));
  }
  RtResult Connect(const std::string& aHost, uint16_t aPort, const CRtInetAddr* aLocal = nullptr) {
    RtResult rv = 0;
    RunOn(m_thread, [&] {
      CRtInetAddr peer(aHost.c_str(), aPort);
      rv = Manager()->ConnectQuic(peer, aLocal, m_transport, &m_sink);
    });
    return rv;
  }
  bool WaitConnected() {
    return WaitUntil([this] { return !m_sink.Indications().empty(); }, 15000) &&
           m_sink.Indications()[0] == RT_OK;
  }
  RtResult Send(const std::string& aData, uint64_t aStream = 2) {
    RtResult rv = 0;
    RunOn(m_thread, [&] {
      CRtMessageBlock* chain = MakeChain(aData, aData.size() > 3000 ? 3 : 1);
      rv = m_transport->SendData(*chain, 0, true, 0, false, aStream);
      if (rv != RT_OK) chain->DestroyChained();
    });
    return rv;
  }

  // Returns once the network thread has run every event posted to it before the call and then
  // checked its framework timers at the project clock's present time. Each event comes in a
  // message whose handler checks the timers once its events have run, so the second event runs
  // after the first one's check.
  void NetworkCaughtUp() {
    RunOn(m_thread, [] {});
    RunOn(m_thread, [] {});
  }

  // What `aCheck` says of the transport's connection, asked on the network thread between two of its
  // events; false while there is no connection.
  template <typename F>
  bool OnNetwork(F aCheck) {
    bool result = false;
    RunOn(m_thread, [&] {
      std::shared_ptr<quic::QuicTransportBase> q = m_transport ? m_transport->GetConnection() : nullptr;
      if (q && q->GetConnection()) result = aCheck(q->GetConnection(), *q);
    });
    return result;
  }

  // The client is ready at the end of its handshake; it can move to another path only once the
  // server has confirmed the handshake (the connection ids it hands out to spare come with that).
  bool WaitReadyToMigrate() {
    return WaitUntil([&] {
      return OnNetwork([](ngtcp2_conn*, quic::QuicTransportBase& q) { return q.HandshakeConfirmed(); });
    });
  }

  // The process's log outlives every test: each starts with none of the lines an earlier test, or
  // an earlier pass of itself, left there.
  TestLog m_log;
  std::optional<QuicClientOptions> m_options;
  CRtThread* m_thread = nullptr;
  CRtTransportQuic* m_transport = nullptr;
  QuicSink m_sink;
  int64_t m_created = 0, m_destroyed = 0;
};

TEST_F(QuicTransportTest, HandshakeOverBothFamilies) {
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    if (std::string(host) == "::1" && !HasV6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1): only IPv4 was tried";
    QuicTestServer server({"--addr", host});
    ASSERT_NE(0, server.Port());
    QuicSink sink;
    CRtTransportQuic* t = nullptr;
    RtResult rv = 0;
    RunOn(m_thread, [&] {
      CRtInetAddr peer(host, server.Port());
      rv = Manager()->ConnectQuic(peer, nullptr, t, &sink);
    });
    ASSERT_EQ(RT_OK, rv);
    ASSERT_TRUE(WaitUntil([&] { return !sink.Indications().empty(); }, 15000));
    EXPECT_EQ(std::vector<RtResult>{RT_OK}, sink.Indications());
    RunOn(m_thread, [&] {
      EXPECT_EQ(2, t->GetDefaultStream());
      CRtInetAddr got;
      EXPECT_EQ(RT_OK, t->GetOption(RT_OPT_TRANSPORT_PEER_ADDR, &got));
      EXPECT_EQ(CRtInetAddr(host, server.Port()), got);
      EXPECT_EQ(RT_OK, t->SetOption(12345, nullptr));
      t->Disconnect(RT_OK);
      t->ReleaseReference();
    });
    // The client is ready before the server has taken its last handshake flight.
    EXPECT_TRUE(WaitUntil([&] { return server.Counters().find("handshakes=1") != std::string::npos; }, 15000))
        << server.Counters();
  }
}

TEST_F(QuicTransportTest, HandshakeFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool untrusted;
    std::string serverName;
    const char* seen;  // how the client takes the failure
  };
  const Case cases[] = {
      {"server offers only h3", {"--alpn", "h3"}, false, "", "start draining period"},
      {"untrusted CA", {}, true, "", "SendTlsAlert, alert: 42"},
      {"wrong name", {}, false, "other.test", "SendTlsAlert, alert: 42"},
      {"stateless close", {"--stateless-close"}, false, "", "start draining period"},
  };
  // A failed read of the handshake is ignored and the handshake timer ends the attempt: once the
  // client has taken the failure, the manual clock brings that time-out at once. It is shorter
  // than the draining period, so the time-out is what ends each case.
  CRtConnectionManager::GetGlobalOptions()->m_quicHandshakeTimeoutSec = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuicTestServer server(c.args, c.untrusted);
    CRtConnectionManager::GetGlobalOptions()->m_quicServerName = c.serverName;
    SharedLog::Instance().Clear();
    QuicSink sink;
    CRtTransportQuic* t = nullptr;
    RunOn(m_thread, [&] {
      CRtInetAddr peer("127.0.0.1", server.Port());
      EXPECT_EQ(RT_OK, Manager()->ConnectQuic(peer, nullptr, t, &sink));
    });
    ASSERT_TRUE(WaitUntil([&] { return SharedLog::Instance().Count(c.seen) >= 1; }, 15000));
    {
      qev::win32::clock::ManualScope manual;
      qev::win32::clock::advanceMs(1000);
      ASSERT_TRUE(WaitUntil([&] { return !sink.Indications().empty(); }, 15000));
    }
    EXPECT_EQ(std::vector<RtResult>{20006}, sink.Indications());
    EXPECT_TRUE(sink.Disconnects().empty());
    RunOn(m_thread, [&] { t->ReleaseReference(); });
  }
}

// Connections share the client's TLS context while the CA file stays the same; a CA file replaced
// on disk is read again by the next connection.
TEST_F(QuicTransportTest, AReplacedCaFileIsReadAgain) {
  const std::string dir = QuicTestServer::CertDir();
  const std::string ca = dir + "/replaced-ca.pem";
  auto place = [&](const std::string& aFrom) {
    std::ifstream in(dir + "/" + aFrom, std::ios::binary);
    std::ofstream(ca + ".new", std::ios::binary) << in.rdbuf();
    ASSERT_EQ(0, rename((ca + ".new").c_str(), ca.c_str()));
  };
  CRtConnectionManager::GetGlobalOptions()->m_quicText3 = ca;
  CRtConnectionManager::GetGlobalOptions()->m_quicHandshakeTimeoutSec = 1;
  struct Step {
    const char* caFrom;
    RtResult result;
  };
  // The server's certificate comes from the other CA: refused, then trusted once that CA is the file's.
  const Step steps[] = {{"ca.pem", 20006}, {"other-ca.pem", RT_OK}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.caFrom);
    place(step.caFrom);
    QuicTestServer server({}, true);
    SharedLog::Instance().Clear();
    QuicSink sink;
    CRtTransportQuic* t = nullptr;
    RunOn(m_thread, [&] {
      CRtInetAddr peer("127.0.0.1", server.Port());
      EXPECT_EQ(RT_OK, Manager()->ConnectQuic(peer, nullptr, t, &sink));
    });
    if (step.result != RT_OK) {
      // As in HandshakeFailures: once the client has taken the failure, its time-out ends it.
      ASSERT_TRUE(WaitUntil([&] { return SharedLog::Instance().Count("SendTlsAlert, alert: 42") >= 1; }, 15000));
      qev::win32::clock::ManualScope manual;
      qev::win32::clock::advanceMs(1000);
      ASSERT_TRUE(WaitUntil([&] { return !sink.Indications().empty(); }, 15000));
    } else {
      ASSERT_TRUE(WaitUntil([&] { return !sink.Indications().empty(); }, 15000));
    }
    EXPECT_EQ(std::vector<RtResult>{step.result}, sink.Indications());
    RunOn(m_thread, [&] {
      if (step.result == RT_OK) t->Disconnect(RT_OK);
      t->ReleaseReference();
    });
  }
}

TEST_F(QuicTransportTest, SilentPortEndsWithTheHandshakeTimeOut) {
  CRtSocketDgram silent;
  CRtInetAddr any(AF_INET);
  any.SetIpAddr("127.0.0.1");
  ASSERT_EQ(0, silent.Open(any));
  CRtInetAddr bound(AF_INET);
  silent.GetLocalAddr(bound);
  ASSERT_EQ(RT_OK, Connect("127.0.0.1", bound.GetPort()));
  RtResult early = 0, stream = 0;
  RunOn(m_thread, [&] {
    CRtMessageBlock mb(1u);
    early = m_transport->SendData(mb, 0, false, 0, false, 2);
    uint64_t id = 0;
    stream = m_transport->CreateStream(false, id);
  });
  EXPECT_EQ(RT_ERROR_NOT_AVAILABLE, early);
  EXPECT_EQ(30010u, stream);
  // The fixture's 2 s time-out, brought by the manual clock.
  qev::win32::clock::ManualScope manual;
  qev::win32::clock::advanceMs(2000);
  ASSERT_TRUE(WaitUntil([&] { return !m_sink.Indications().empty(); }, 15000));
  EXPECT_EQ(20006u, m_sink.Indications()[0]);
}

TEST_F(QuicTransportTest, RetrySucceedsAfterOneRetry) {
  QuicTestServer server({"--retry"});
  ASSERT_EQ(RT_OK, Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(WaitConnected());
  // The client is ready before the server has taken its last handshake flight: wait for that.
  std::string counters;
  ASSERT_TRUE(WaitUntil([&] { return (counters = server.Counters()).find("handshakes=1") != std::string::npos; },
                        15000))
      << counters;
  EXPECT_NE(std::string::npos, counters.find("retries=1 handshakes=1")) << counters;
}

TEST_F(QuicTransportTest, MessagesEchoOnTheServersStream) {
  QuicTestServer server;
  ASSERT_EQ(RT_OK, Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(WaitConnected());
  const std::vector<size_t> sizes = {0, 1, 1200, 5000, 70000};
  for (size_t s : sizes) ASSERT_EQ(RT_OK, Send(Body(s)));
  ASSERT_TRUE(WaitUntil([&] { return m_sink.MessageCount(3) == sizes.size(); }));
  auto got = m_sink.Messages(3);
  for (size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(Body(sizes[i]), got[i]) << sizes[i];
  EXPECT_TRUE(m_sink.Opened().empty()) << "the server's stream 3 is not reported";
  std::string st = server.StreamStats(2);
  EXPECT_NE(std::string::npos, st.find("messages=5 bytes=76201")) << st;
  EXPECT_EQ(30005u, Send("x", 77)) << "an unknown stream";
}

TEST_F(QuicTransportTest, ScriptedMessagesFromTheServer) {
  QuicTestServer server;
  ASSERT_EQ(RT_OK, Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(WaitConnected());
  ASSERT_EQ("stream 3", server.Ask("open uni"));
  ASSERT_EQ("ok", server.Ask("split 3 4000 700"));             // one message over many packets
  ASSERT_EQ("ok", server.Ask("raw 3 0002070000004100020700000042"));  // two in one packet
  ASSERT_EQ("ok", server.Ask("msg 3 0"));                        // an empty body
  ASSERT_EQ("ok", server.Ask("msg 3 3 9"));                      // an unknown type: skipped
  ASSERT_EQ("ok", server.Ask("raw 3 000106000000"));             // a keepalive
  ASSERT_EQ("ok", server.Ask("msg 3 5"));
  ASSERT_TRUE(WaitUntil([&] { return m_sink.MessageCount(3) == 5; }, 5000)) << [&] { std::string s; for (auto& m : m_sink.Messages(3)) s += std::to_string(m.size()) + " "; return s; }();
  auto got = m_sink.Messages(3);
  EXPECT_EQ(Body(4000), got[0]);
  EXPECT_EQ("A", got[1]);
  EXPECT_EQ("B", got[2]);
  EXPECT_EQ("", got[3]);
  EXPECT_EQ(Body(5), got[4]);
  EXPECT_EQ(1, m_log.Count("invalid pdu type=9"));
  EXPECT_TRUE(m_sink.Disconnects().empty());

  ASSERT_EQ("stream 1", server.Ask("open bidi"));
  ASSERT_EQ("ok", server.Ask("msg 1 10"));
  ASSERT_TRUE(WaitUntil([&] { return m_sink.MessageCount(1) == 1; }));
  EXPECT_EQ((std::map<uint64_t, bool>{{1, true}}), m_sink.Opened());
}

TEST_F(QuicTransportTest, BadLengthsEndTheConnection) {
  for (const char* declared : {"5", "16777217"}) {
    SCOPED_TRACE(declared);
    QuicTestServer server;
    QuicSink sink;
    CRtTransportQuic* t = nullptr;
    RunOn(m_thread, [&] {
      CRtInetAddr peer("127.0.0.1", server.Port());
      ASSERT_EQ(RT_OK, Manager()->ConnectQuic(peer, nullptr, t, &sink));
    });
    ASSERT_TRUE(WaitUntil([&] { return !sink.Indications().empty(); }, 15000));
    ASSERT_EQ("stream 3", server.Ask("open uni"));
    ASSERT_EQ("ok", server.Ask(std::string("msg 3 20 2 ") + declared));
    ASSERT_TRUE(WaitUntil([&] { return !sink.Disconnects().empty(); }));
    EXPECT_EQ(std::vector<RtResult>{20025}, sink.Disconnects());
    RunOn(m_thread, [&] { t->ReleaseReference(); });
  }
}

TEST_F(QuicTransportTest, CreateStreamEchoesOnTheNewBidirectionalStream) {
  QuicTestServer server;
  ASSERT_EQ(RT_OK, Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(WaitConnected());
  uint64_t id = 99;
  RtResult rv = 1;
  RunOn(m_thread, [&] { rv = m_transport->CreateStream(true, id); });
  ASSERT_EQ(RT_OK, rv);
  EXPECT_EQ(0u, id);
  ASSERT_EQ(RT_OK, Send("hello", 0));
  ASSERT_TRUE(WaitUntil([&] { return m_sink.MessageCount(0) == 1; }));
  EXPECT_EQ("hello", m_sink.Messages(0)[0]);
  EXPECT_EQ(30005u, Send("x", 6));
}

TEST_F(QuicTransportTest, ServerEndings) {
  struct Case {
    const char* name;
    const char* command;
    RtResult reason;
  };
  const Case cases[] = {
      {"disconnect PDU", "raw 3 000306000000", 20003},
      {"CONNECTION_CLOSE", "close 7", 20003},
      {"stateless reset", "forget", 20003},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuicTestServer server;
    QuicSink sink;
    CRtTransportQuic* t = nullptr;
    RunOn(m_thread, [&] {
      CRtInetAddr peer("127.0.0.1", server.Port());
      ASSERT_EQ(RT_OK, Manager()->ConnectQuic(peer, nullptr, t, &sink));
    });
    ASSERT_TRUE(WaitUntil([&] { return !sink.Indications().empty(); }, 15000));
    if (std::string(c.command).rfind("raw 3", 0) == 0) {
      ASSERT_EQ("stream 3", server.Ask("open uni"));
    }
    ASSERT_EQ("ok", server.Ask(c.command));
    if (std::string(c.command) == "forget") {
      RunOn(m_thread, [&] {
        CRtMessageBlock* chain = MakeChain("after", 1);
        if (t->SendData(*chain, 0, true, 0, false, 2) != RT_OK) chain->DestroyChained();
      });
    }
    ASSERT_TRUE(WaitUntil([&] { return !sink.Disconnects().empty(); }));
    EXPECT_EQ(std::vector<RtResult>{c.reason}, sink.Disconnects());
    RunOn(m_thread, [&] { t->ReleaseReference(); });
  }
}

TEST_F(QuicTransportTest, UserDisconnectClosesWithTheReason) {
  QuicTestServer server;
  ASSERT_EQ(RT_OK, Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(WaitConnected());
  ASSERT_EQ(RT_OK, Send("before"));
  ASSERT_TRUE(WaitUntil([&] { return m_sink.MessageCount(3) == 1; }));
  RtResult first = 1, second = 1;
  RunOn(m_thread, [&] {
    first = m_transport->Disconnect(4242);
    second = m_transport->Disconnect(4242);
  });
  EXPECT_EQ(RT_OK, first);
  EXPECT_EQ(RT_OK, second);
  // The hang-up let go of the endpoint, whose socket is closed: nothing more comes in. What could
  // still reach the sink is what the network thread had queued (the connection's close notice
  // among it) and its timers; once it has run those, the sink has heard all it ever will.
  EXPECT_EQ(0u, Manager()->GetEndpointCount(m_thread->GetThreadId()));
  NetworkCaughtUp();
  EXPECT_TRUE(m_sink.Disconnects().empty());
  ASSERT_TRUE(WaitUntil([&] { return server.Ask("closed") == "closed app 4242"; }, 5000));
  std::string st = server.StreamStats(2);
  EXPECT_NE(std::string::npos, st.find("type3=1")) << st;
}

// A sink acts from inside each callback it gets: the connect indication, a stream the server opens,
// a message on it, the send-ready after a stall, and the server's end of the connection (its
// disconnect message, or its CONNECTION_CLOSE). It hangs up, lets go of its last reference, or
// sends; directly on the network thread, through the thread proxy of a user thread, and through
// the proxy of the network thread itself, which calls straight through. Nothing is freed or
// written under the library's read (the sanitizer build sees no fault); a hang-up reaches the
// server as its close with the reason; what was sent arrives while the connection lives, and a
// send once it has ended answers an error; later calls after an end answer an error; and the
// transport, its proxy and its endpoint all go.
TEST_F(QuicTransportTest, SinkActsFromInsideEachCallback) {
  enum class Path { kDirect, kUserThread, kNetworkThread };
  enum class Where {
    kConnect, kStreamOpen, kStreamReceive, kSendReady, kSendReadyWritable, kDisconnectPdu, kConnectionClose
  };
  enum class Action { kHangUp, kRelease, kSend };
  struct PathCase {
    const char* name;
    Path path;
  };
  struct WhereCase {
    const char* name;
    Where where;
    bool ended;       // the connection has ended when the sink acts
    // A hang-up's close reaches the server. Not once the socket would block: the sink may act
    // while it still does, and the close then is lost as a datagram is (the server hears of the
    // end by its idle time-out); or right after the burst of what the socket held back, which a
    // loaded machine's loopback may drop.
    bool closeSeen;
    uint64_t stream;  // the stream a send from inside goes on
  };
  struct ActionCase {
    const char* name;
    Action action;
  };
  const PathCase paths[] = {
      {"direct", Path::kDirect},
      {"proxy of a user thread", Path::kUserThread},
      {"proxy of the network thread", Path::kNetworkThread},
  };
  const WhereCase wheres[] = {
      {"connect indication", Where::kConnect, false, true, 2},
      {"stream open", Where::kStreamOpen, false, true, 1},
      {"stream receive", Where::kStreamReceive, false, true, 1},
      {"send-ready", Where::kSendReady, false, true, 2},
      {"send-ready once the socket is writable", Where::kSendReadyWritable, false, false, 2},
      {"disconnect message", Where::kDisconnectPdu, true, false, 2},
      {"CONNECTION_CLOSE", Where::kConnectionClose, true, false, 2},
  };
  const ActionCase actions[] = {
      {"hang up", Action::kHangUp},
      {"release", Action::kRelease},
      {"send", Action::kSend},
  };
  class ActingSink : public QuicSink {
   public:
    ActingSink(Path aPath, const WhereCase& aWhere, Action aAction)
        : m_path(aPath), m_where(aWhere), m_action(aAction) {}
    void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId* aId) override {
      // Through the connector's proxy the sink takes its own reference; directly, ConnectQuic gave it.
      if (aReason == RT_OK && aTrpt && m_path != Path::kDirect) aTrpt->AddReference();
      if (aReason == RT_OK) transport = aTrpt;
      QuicSink::OnConnectIndication(aReason, aTrpt, aId);
      if (m_where.where == Where::kConnect && aReason == RT_OK) Act(aTrpt);
    }
    void OnStreamOpen(RtResult aResult, IRtTransport* aTrpt, uint64_t aId, bool aBidi, bool aLocal) override {
      QuicSink::OnStreamOpen(aResult, aTrpt, aId, aBidi, aLocal);
      if (m_where.where == Where::kStreamOpen) Act(aTrpt);
    }
    void OnStreamReceive(uint64_t aId, CRtMessageBlock& aData, IRtTransport* aTrpt) override {
      QuicSink::OnStreamReceive(aId, aData, aTrpt);
      if (m_where.where == Where::kStreamReceive && aId == 1) Act(aTrpt);
    }
    void OnSend(IRtTransport* aTrpt) override {
      QuicSink::OnSend(aTrpt);
      if (m_where.where == Where::kSendReady || m_where.where == Where::kSendReadyWritable) Act(aTrpt);
    }
    void OnDisconnect(RtResult aReason, IRtTransport* aTrpt) override {
      QuicSink::OnDisconnect(aReason, aTrpt);
      if (m_where.ended) Act(aTrpt);
    }
    std::atomic<IRtTransport*> transport{nullptr};
    std::atomic<bool> acted{false};
    std::atomic<RtResult> result{1};  // what the action's call answered
    std::atomic<bool> released{false};

   private:
    void Act(IRtTransport* aTrpt) {
      if (acted.load()) return;
      if (m_action == Action::kHangUp) {
        result = aTrpt->Disconnect(4243);
      } else if (m_action == Action::kRelease) {
        // A proxy hangs up as it goes; the transport itself is still held by its endpoint.
        if (m_path == Path::kDirect) aTrpt->Disconnect(4244);
        released = true;
        result = RT_OK;
        aTrpt->ReleaseReference();
      } else {
        CRtMessageBlock mb(6u, "inside", 0, 6);
        RtResult rv = aTrpt->SendData(mb, 0, false, 0, false, m_where.stream);
        // A send-ready may come before the acknowledgements that make room: refused, the sink
        // sends again at the next one.
        if (rv == RT_ERROR_PARTIAL_DATA &&
            (m_where.where == Where::kSendReady || m_where.where == Where::kSendReadyWritable))
          return;
        result = rv;
      }
      acted = true;
    }
    Path m_path;
    WhereCase m_where;
    Action m_action;
  };

  UserThread user;
  CRtNetworkOptions* options = CRtConnectionManager::GetGlobalOptions();
  const uint64_t sendBuffer = options->m_quicMaxSendBuffer;
  for (const PathCase& p : paths) {
    for (const WhereCase& w : wheres) {
      for (const ActionCase& a : actions) {
        const std::string row = std::string(p.name) + ", " + w.name + ", " + a.name;
        SCOPED_TRACE(row);
        SharedLog::Instance().Clear();
        // A stalled server takes a window and no more: the client refuses once it holds its limit.
        const bool sendReady = w.where == Where::kSendReady || w.where == Where::kSendReadyWritable;
        options->m_quicMaxSendBuffer = sendReady ? 256 * 1024 : sendBuffer;
        QuicTestServer server(w.where == Where::kSendReady ? std::vector<std::string>{"--window", "65536"}
                                                            : std::vector<std::string>{});
        ActingSink sink(p.path, w, a.action);
        CRtThread* on = p.path == Path::kUserThread ? user.Get() : m_thread;  // the sink's thread
        IRtConnector* connector = nullptr;
        if (p.path == Path::kDirect) {
          RunOn(m_thread, [&] {
            CRtTransportQuic* t = nullptr;
            CRtInetAddr peer("127.0.0.1", server.Port());
            ASSERT_EQ(RT_OK, Manager()->ConnectQuic(peer, nullptr, t, &sink));
          });
        } else {
          ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnClient(CRtConnectionManager::CTYPE_QUIC,
                                                                              connector));
          RunOn(on, [&] { EXPECT_EQ(0, connector->AsycConnect(&sink, CRtInetAddr("127.0.0.1", server.Port()))); });
        }
        ASSERT_TRUE(WaitUntil([&] { return !sink.Indications().empty(); }, 15000));
        ASSERT_EQ(RT_OK, sink.Indications()[0]);
        IRtTransport* trpt = sink.transport.load();
        ASSERT_NE(nullptr, trpt);
        // What the sink's thread sends while it has not acted: the count taken.
        auto sendOn = [&](const std::string& aData, uint64_t aStream) {
          RtResult rv = RT_ERROR_NOT_AVAILABLE;
          RunOn(on, [&] {
            if (sink.acted.load()) return;
            CRtMessageBlock mb(uint32_t(aData.size()), aData.data(), 0, uint32_t(aData.size()));
            rv = trpt->SendData(mb, 0, false, 0, false, aStream);
          });
          RunOn(m_thread, [] {});  // a send posted by the proxy has reached the transport
          return rv;
        };
        size_t taken = 0;
        switch (w.where) {
          case Where::kConnect:
            break;
          case Where::kStreamOpen:
          case Where::kStreamReceive:
            // A bidirectional stream, so that a send from inside goes back on it and is echoed.
            ASSERT_EQ("stream 1", server.Ask("open bidi"));
            ASSERT_EQ("ok", server.Ask("msg 1 10"));
            ASSERT_EQ("ok", server.Ask("msg 1 20"));
            break;
          case Where::kSendReady: {
            ASSERT_EQ("ok", server.Ask("stall"));
            ASSERT_EQ("ok", server.Ask("noecho"));
            const std::string chunk = Body(64 * 1024);
            RtResult rv = RT_OK;
            while (taken < 64 && (rv = sendOn(chunk, 2)) == RT_OK) ++taken;
            ASSERT_TRUE(rv == RT_ERROR_PARTIAL_DATA || sink.acted.load()) << rv;
            ASSERT_EQ("ok", server.Ask("resume"));
            break;
          }
          case Where::kSendReadyWritable: {
            // Nothing leaves a socket that would block: the sends fill the limit, and the send-ready
            // comes from the socket's writable wake-up, not from a packet read.
            ASSERT_EQ("ok", server.Ask("noecho"));
            CRtSocketDgramFaults::SetSendFault(CRtSocketDgramFaults::SEND_WOULD_BLOCK);
            const std::string chunk = Body(64 * 1024);
            RtResult rv = RT_OK;
            while (taken < 64 && (rv = sendOn(chunk, 2)) == RT_OK) ++taken;
            CRtSocketDgramFaults::SetSendFault(CRtSocketDgramFaults::SEND_NORMAL);
            ASSERT_TRUE(rv == RT_ERROR_PARTIAL_DATA || sink.acted.load()) << rv;
            break;
          }
          case Where::kDisconnectPdu:
            ASSERT_EQ("stream 3", server.Ask("open uni"));
            ASSERT_EQ("ok", server.Ask("raw 3 000306000000"));
            break;
          case Where::kConnectionClose:
            ASSERT_EQ("ok", server.Ask("close 7"));
            break;
        }
        ASSERT_TRUE(WaitUntil([&] { return sink.acted.load(); }, 15000));

        if (a.action == Action::kSend && !w.ended) {
          EXPECT_EQ(RT_OK, sink.result.load());
          if (sendReady) {
            const std::string want = "messages=" + std::to_string(taken + 1) + " ";
            EXPECT_TRUE(WaitUntil([&] { return server.StreamStats(2).find(want) != std::string::npos; }))
                << server.StreamStats(2) << " for " << taken << " taken and the one from inside";
          } else if (w.where == Where::kConnect) {
            EXPECT_TRUE(WaitUntil([&] { return sink.MessageCount(3) == 1; })) << "the echo on the server's stream";
            EXPECT_EQ(std::vector<std::string>{"inside"}, sink.Messages(3));
          } else {
            // The echo may come before or after the server's second message.
            EXPECT_TRUE(WaitUntil([&] { return sink.MessageCount(1) == 3; }));
            auto got = sink.Messages(1);
            std::sort(got.begin(), got.end());
            std::vector<std::string> want = {Body(10), Body(20), "inside"};
            std::sort(want.begin(), want.end());
            EXPECT_EQ(want, got);
          }
        } else if (a.action == Action::kSend) {
          EXPECT_NE(RT_OK, sink.result.load()) << "a send after the end";
        }
        if (a.action != Action::kSend && w.closeSeen) {
          const char* reason = a.action == Action::kHangUp ? "4243" : p.path == Path::kDirect ? "4244" : "0";
          EXPECT_TRUE(WaitUntil([&] { return server.Ask("closed") == std::string("closed app ") + reason; }))
              << server.Ask("closed");
        }
        if (!w.ended) {
          EXPECT_TRUE(sink.Disconnects().empty()) << sink.Disconnects()[0];
        }
        if (!sink.released.load()) {
          RunOn(on, [&] {
            if (a.action == Action::kHangUp || w.ended) {
              // Ended: what the user asks for now is refused, and no stream is announced.
              CRtMessageBlock mb(5u, "after", 0, 5);
              EXPECT_EQ(RT_ERROR_NOT_AVAILABLE, trpt->SendData(mb, 0, false, 0, false, w.stream)) << row;
              uint64_t id = 99;
              RtResult created = trpt->CreateStream(true, id);
              EXPECT_TRUE(created != RT_OK && created != RT_ERROR_ASYNC_POSTED) << row << ": " << created;
            }
            trpt->Disconnect(RT_OK);
            trpt->ReleaseReference();
          });
        }
        if (connector) {
          RunOn(on, [&] { connector->ReleaseReference(); });
          EXPECT_TRUE(WaitUntil([] {
            return SharedLog::Instance().Live("CRtConnectorThreadProxy this=", "~CRtConnectorThreadProxy this=") == 0;
          })) << row << ": the connector proxy is left";
        }
        EXPECT_TRUE(WaitTransportsGone()) << "a transport proxy is left";
        EXPECT_TRUE(WaitUntil([] {
          return SharedLog::Instance().Live("CRtTransportQuic::Close_t", "CRtTransportQuic release") == 0;
        })) << "the QUIC transport is left";
        EXPECT_TRUE(WaitUntil([&] { return Manager()->GetEndpointCount(m_thread->GetThreadId()) == 0; }, 30000));
      }
    }
  }
  options->m_quicMaxSendBuffer = sendBuffer;
}

// A server that resets its stream in the middle of a message: the part the client buffered goes
// with the stream, and the connection carries on.
TEST_F(QuicTransportTest, AStreamResetMidMessageDropsWhatItBuffered) {
  QuicTestServer server;
  ASSERT_EQ(RT_OK, Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(WaitConnected());
  ASSERT_EQ("stream 3", server.Ask("open uni"));
  // A data message that declares 100000 bytes of body, and the first 1000 of them.
  ASSERT_EQ("ok", server.Ask("raw 3 0002A6860100" + std::string(2000, '4')));
  auto buffered = [&] {
    size_t bytes = 0, entries = 0;
    RunOn(m_thread, [&] {
      bytes = m_transport->GetBufferedReceiveBytes();
      entries = m_transport->GetReceiveEntryCount();
    });
    return std::make_pair(bytes, entries);
  };
  ASSERT_TRUE(WaitUntil([&] { return buffered().first >= 1000; }));
  ASSERT_EQ("ok", server.Ask("reset 3 9"));
  EXPECT_TRUE(WaitUntil([&] { return buffered() == std::make_pair(size_t(0), size_t(0)); }))
      << buffered().first << " bytes in " << buffered().second << " entries";
  EXPECT_EQ(0u, m_sink.MessageCount(3));
  ASSERT_EQ(RT_OK, Send("after"));
  ASSERT_TRUE(WaitUntil([&] { return m_sink.MessageCount(7) == 1; })) << "the echo comes on the server's next stream";
  EXPECT_EQ("after", m_sink.Messages(7)[0]);
  EXPECT_TRUE(m_sink.Disconnects().empty());
}

TEST_F(QuicTransportTest, KeyLogGoesToAnOwnerOnlyFileOnly) {
  std::string file = QuicTestServer::CertDir() + "/keylog.txt";
  unlink(file.c_str());
  CRtNetworkOptions* o = CRtConnectionManager::GetGlobalOptions();
  o->m_bQuicKeyLog = true;
  o->m_quicText4 = file;
  SharedLog::Instance().Clear();
  QuicTestServer server;
  ASSERT_EQ(RT_OK, Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(WaitConnected());
  struct stat st{};
  ASSERT_EQ(0, stat(file.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  std::ifstream in(file);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, all.find("CLIENT_HANDSHAKE_TRAFFIC_SECRET "));
  EXPECT_NE(std::string::npos, all.find("SERVER_TRAFFIC_SECRET_0 "));
  EXPECT_EQ(0, SharedLog::Instance().Count("TRAFFIC_SECRET"));
}

}  // namespace

namespace {

TEST_F(QuicTransportTest, StalledServerRefusesAtTheLimitAndOneOnSendFollowsTheResume) {
  QuicTestServer server({"--window", "65536"});
  ASSERT_EQ(RT_OK, Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(WaitConnected());
  ASSERT_EQ("ok", server.Ask("stall"));
  ASSERT_EQ("ok", server.Ask("noecho"));
  const std::string chunk = Body(64 * 1024);
  // Every send pass after a refusal tells the sender: one that handles acknowledgements (room
  // freed), and one that a timer of the connection runs. So the sender is refused once nothing can
  // run a pass before the resume: the stalled server's whole window sent and acknowledged (no
  // packet left to come), and the framework's clock standing still. Its timers go off as its
  // network thread handles a packet; those due before the clock stopped went off with the last
  // acknowledgement, and none is due after.
  size_t accepted = 1;
  {
    qev::win32::clock::ManualScope still;
    ASSERT_EQ(RT_OK, Send(chunk));
    ASSERT_TRUE(WaitUntil([&] { return OnNetwork([](ngtcp2_conn* c, quic::QuicTransportBase&) {
      ngtcp2_conn_stat stat{};
      ngtcp2_conn_get_conn_stat(c, &stat);
      return ngtcp2_conn_get_max_stream_data_left(c, 2) == 0 && stat.bytes_in_flight == 0;
    }); })) << "the window was never sent and acknowledged whole";
    RtResult rv = RT_OK;
    while ((rv = Send(chunk)) == RT_OK && accepted < 64) ++accepted;
    EXPECT_EQ(RT_ERROR_PARTIAL_DATA, rv);
    EXPECT_GE(accepted * chunk.size() + 65536 * 2, 1024u * 1024) << "refused near the 1 MiB limit";
    EXPECT_EQ(0, m_sink.Sends());
    // The server's new credit comes as a packet: its pass tells the sender, no timer needed.
    ASSERT_EQ("ok", server.Ask("resume"));
    ASSERT_TRUE(WaitUntil([&] { return m_sink.Sends() >= 1; }));
  }
  // The OnSend may come before the acknowledgements that make room: a send is taken once they are in.
  const uint64_t limit = CRtConnectionManager::GetGlobalOptions()->m_quicMaxSendBuffer;
  ASSERT_TRUE(WaitUntil([&] { return OnNetwork([&](ngtcp2_conn*, quic::QuicTransportBase& q) {
    return q.GetStreams().GetBufferedTotal() < int64_t(limit);
  }); }));
  EXPECT_EQ(1, m_sink.Sends());
  ASSERT_EQ(RT_OK, Send(chunk));
  ++accepted;
  ASSERT_TRUE(WaitUntil([&] {
    return server.StreamStats(2).find("messages=" + std::to_string(accepted) + " ") != std::string::npos;
  }));
  EXPECT_EQ(1, m_sink.Sends()) << "one refusal, one OnSend";
}

TEST_F(QuicTransportTest, WouldBlockResumesOnOutput) {
  QuicTestServer server;
  ASSERT_EQ(RT_OK, Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(WaitConnected());
  CRtSocketDgramFaults::SetSendFault(CRtSocketDgramFaults::SEND_WOULD_BLOCK);
  ASSERT_EQ(RT_OK, Send(Body(3000)));
  int64_t refused = CRtSocketDgramFaults::GetRefusedSends();
  EXPECT_GT(refused, 0);
  CRtSocketDgramFaults::SetSendFault(CRtSocketDgramFaults::SEND_NORMAL);
  // The idle time-out is 30 s: an echo within seconds came through the writable wake-up.
  ASSERT_TRUE(WaitUntil([&] { return m_sink.MessageCount(3) == 1; }, 5000));
  EXPECT_EQ(Body(3000), m_sink.Messages(3)[0]);
  bool watching = true;
  RunOn(m_thread, [&] { watching = m_transport->GetOwner()->IsWatchingWritable(); });
  EXPECT_FALSE(watching) << "WRITE_MASK is removed after the wake-up";
}

TEST_F(QuicTransportTest, IdleEndings) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* command;
    RtResult reason;
    int clientIdleSec;  // also the transport's own limit on silence
    bool manualClock;
  };
  // A silent server: the connection's idle time-out (the server's 1 s, or three probe time-outs if
  // longer, which a loaded machine's round trips stretch) must end it before the transport's own
  // limit on silence does, so that limit is far off in that case. That limit is kept on the project
  // clock: the manual clock brings it (the connection's own time-outs run on real time and are far
  // off then).
  const Case cases[] = {
      {"acknowledged but no stream data", {}, "noecho", 10014, 3, true},
      {"server silent with a shorter idle time-out", {"--idle-ms", "1000"}, "silent", 20024, 30, false},
  };
  const auto before = CRtConnectionManager::GetGlobalOptions()->m_quicIdleTimeoutSec;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CRtConnectionManager::GetGlobalOptions()->m_quicIdleTimeoutSec = c.clientIdleSec;
    QuicTestServer server(c.args);
    QuicSink sink;
    CRtTransportQuic* t = nullptr;
    RunOn(m_thread, [&] {
      CRtInetAddr peer("127.0.0.1", server.Port());
      ASSERT_EQ(RT_OK, Manager()->ConnectQuic(peer, nullptr, t, &sink));
    });
    ASSERT_TRUE(WaitUntil([&] { return !sink.Indications().empty(); }, 15000));
    ASSERT_EQ(RT_OK, sink.Indications()[0]);
    ASSERT_EQ("ok", server.Ask(c.command));
    if (c.manualClock) {
      qev::win32::clock::ManualScope manual;
      uint64_t advanced = 0;
      ASSERT_TRUE(WaitUntil([&] {
        if (!sink.Disconnects().empty()) return true;
        qev::win32::clock::advanceMs(100);
        advanced += 100;
        return false;
      }, 15000));
      // The keepalive timer checks once a second: the limit came no earlier than a second short of it.
      EXPECT_GE(advanced, uint64_t(c.clientIdleSec - 1) * 1000);
    } else {
      ASSERT_TRUE(WaitUntil([&] { return !sink.Disconnects().empty(); }, 60000));
    }
    EXPECT_EQ(std::vector<RtResult>{c.reason}, sink.Disconnects());
    RunOn(m_thread, [&] { t->ReleaseReference(); });
  }
  CRtConnectionManager::GetGlobalOptions()->m_quicIdleTimeoutSec = before;
}

TEST_F(QuicTransportTest, NetworkChangeMigratesToANewPort) {
  QuicTestServer server;
  ASSERT_EQ(RT_OK, Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(WaitConnected());
  ASSERT_EQ(RT_OK, Send("one"));
  ASSERT_TRUE(WaitUntil([&] { return m_sink.MessageCount(3) == 1; }));
  ASSERT_TRUE(WaitReadyToMigrate());
  std::string before = server.Ask("addr");
  auto localPort = [&] {
    uint16_t port = 0;
    RunOn(m_thread, [&] { port = m_transport->GetOwner()->GetLocalAddr().GetPort(); });
    return port;
  };
  const uint16_t portBefore = localPort();
  // The endpoint is told at once and moves on its network thread, in an event that the read of
  // its port queues behind: the send after it leaves from the new socket.
  NetworkStatus::Instance()->OnNetworkChanged();
  EXPECT_NE(portBefore, localPort());
  ASSERT_EQ(RT_OK, Send("two"));
  // Its echo can only reach the new socket: the server has taken the new address.
  ASSERT_TRUE(WaitUntil([&] { return m_sink.MessageCount(3) == 2; }));
  EXPECT_EQ("two", m_sink.Messages(3)[1]);
  EXPECT_NE(before, server.Ask("addr"));
  EXPECT_EQ(1u, Manager()->GetEndpointCount(m_thread->GetThreadId())) << "re-keyed, not added";
  EXPECT_TRUE(m_sink.Disconnects().empty());
}

TEST_F(QuicTransportTest, MigrationIsRefusedWithALocalAddress) {
  QuicTestServer server;
  CRtInetAddr local(AF_INET);
  local.SetIpAddr("127.0.0.1");  // port 0: any free port of this address
  ASSERT_EQ(RT_OK, Connect("127.0.0.1", server.Port(), &local));
  ASSERT_TRUE(WaitConnected());
  RtResult rv = 0;
  uint16_t portBefore = 0, portAfter = 0;
  RunOn(m_thread, [&] {
    auto* ep = static_cast<CRtUdpEndpointQuicClient*>(m_transport->GetOwner());
    portBefore = ep->GetLocalAddr().GetPort();
    EXPECT_FALSE(ep->IsMigrationAllowed());
    rv = ep->StartConnectionMigration(false);
    portAfter = ep->GetLocalAddr().GetPort();
  });
  EXPECT_EQ(30015u, rv);
  EXPECT_EQ(portBefore, portAfter);
  ASSERT_EQ(RT_OK, Send("still"));
  ASSERT_TRUE(WaitUntil([&] { return m_sink.MessageCount(3) == 1; }));
  EXPECT_TRUE(m_sink.Disconnects().empty());
}

}  // namespace

namespace {

// Sends aCount messages from aMake(i), waiting for OnSend whenever the send buffer refuses one.
void SendAll(QuicTransportTest* aTest, size_t aCount, const std::function<std::string(size_t)>& aMake,
             const std::function<RtResult(const std::string&)>& aSend, RecordingSink& aSink) {
  for (size_t i = 0; i < aCount; ++i) {
    std::string m = aMake(i);
    for (;;) {
      int sendsBefore = aSink.Sends();
      RtResult rv = aSend(m);
      if (rv == RT_OK) break;
      ASSERT_EQ(RT_ERROR_PARTIAL_DATA, rv);
      ASSERT_TRUE(WaitUntil([&] { return aSink.Sends() > sendsBefore; }, 30000)) << "no OnSend";
    }
  }
  (void)aTest;
}

TEST_F(QuicTransportTest, BulkBothWaysWithEverySeventhDatagramDropped) {
  QuicTestServer server({"--bbr"});  // its echo paced as the transport paces, not crawling under loss
  ASSERT_EQ(RT_OK, Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(WaitConnected());
  ASSERT_EQ("ok", server.Ask("drop 7"));
  const size_t count = 64, size = 64 * 1024;  // 4 MiB each way: the server echoes everything
  auto make = [&](size_t i) { return Pattern(size, unsigned(i + 1)); };
  SendAll(this, count, make, [&](const std::string& m) { return Send(m); }, m_sink);
  ASSERT_TRUE(WaitUntil([&] { return m_sink.MessageCount(3) == count; }, 60000))
      << m_sink.MessageCount(3) << " of " << count;
  auto got = m_sink.Messages(3);
  for (size_t i = 0; i < count; ++i) ASSERT_EQ(make(i), got[i]) << "message " << i;
  EXPECT_TRUE(m_sink.Disconnects().empty());
}

// One message through a seeded relay that drops, duplicates and reorders, echoed back by the
// server through the same relay: it arrives once and whole both ways, and the connection stays.
// CI runs a few cases; QEV_RELAY_SWEEP=1 runs the whole table, up to the largest message.
struct QuicRelayCase {
  size_t size;
  double loss;
};

std::vector<QuicRelayCase> QuicRelayCases() {
  if (!getenv("QEV_RELAY_SWEEP")) return {{256 * 1024, 0.10}};
  std::vector<QuicRelayCase> all;
  for (size_t size : {size_t{100}, size_t{64 * 1024}, size_t{1024 * 1024},
                      size_t{CRtQuicPduHeader::kMaxLength - CRtQuicPduHeader::kSize}})
    for (double loss : {0.02, 0.10, 0.30})
      // At 30 % loss the test server's echo (CUBIC, the library's default) keeps collapsing its
      // congestion window: 1 MiB takes about half a minute here, the largest message far longer.
      if (loss < 0.3 || size <= 1024 * 1024) all.push_back({size, loss});
  return all;
}

class QuicLossyRelay : public QuicTransportTest, public ::testing::WithParamInterface<QuicRelayCase> {};

TEST_P(QuicLossyRelay, OneMessageEchoedArrivesOnceWholeAndTheConnectionStays) {
  const QuicRelayCase c = GetParam();
  // Loss backs the sender off for long stretches, and the test server sends no keepalives while
  // it takes in a large message before its echo: only a real end may end this run.
  CRtConnectionManager::GetGlobalOptions()->m_quicIdleTimeoutSec = 900;
  QuicTestServer server({"--idle-ms", "900000"});
  UdpRelay relay(server.Port(), {c.loss, 0.01, 0.01, 0},
                 static_cast<uint32_t>(c.size) ^ static_cast<uint32_t>(c.loss * 100));
  relay.SetImpaired(false);
  ASSERT_EQ(RT_OK, Connect("127.0.0.1", relay.Port()));
  ASSERT_TRUE(WaitConnected());
  relay.SetImpaired(true);
  const std::string message = Pattern(c.size, 9);
  SendAll(this, 1, [&](size_t) { return message; }, [&](const std::string& m) { return Send(m); }, m_sink);
  ASSERT_TRUE(WaitUntil([&] { return m_sink.MessageCount(3) >= 1 || !m_sink.Disconnects().empty(); }, 900000))
      << "nothing came back of " << c.size << " bytes";
  ASSERT_TRUE(m_sink.Disconnects().empty()) << m_sink.Disconnects()[0];
  auto got = m_sink.Messages(3);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0] == message) << got[0].size() << " bytes came back of " << c.size;
  // Enough datagrams for the relay to have dropped some (a 100-byte message at 2 % may pass whole).
  if (c.size * c.loss >= 10000) {
    EXPECT_GT(relay.Dropped(), 0u);
  }
  std::string st = server.StreamStats(2);
  EXPECT_NE(std::string::npos, st.find("messages=1 ")) << st;
}

INSTANTIATE_TEST_SUITE_P(Sizes, QuicLossyRelay, ::testing::ValuesIn(QuicRelayCases()),
                         [](const ::testing::TestParamInfo<QuicRelayCase>& aInfo) {
                           return std::to_string(aInfo.param.size) + "B_" +
                                  std::to_string(static_cast<int>(aInfo.param.loss * 100)) + "pct";
                         });

TEST_F(QuicTransportTest, ManyMessagesOfMixedSizesArriveByteExact) {
  QuicTestServer server;
  ASSERT_EQ(RT_OK, Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(WaitConnected());
  const size_t count = 1000;
  // 0 to 200 KiB, mostly small so the run stays short.
  auto make = [](size_t i) {
    size_t size = (i % 50 == 0) ? 200 * 1024 - i : (i * 7919) % 4096;
    return Pattern(size, unsigned(i + 7));
  };
  SendAll(this, count, make, [&](const std::string& m) { return Send(m); }, m_sink);
  ASSERT_TRUE(WaitUntil([&] { return m_sink.MessageCount(3) == count; }, 60000))
      << m_sink.MessageCount(3) << " of " << count;
  auto got = m_sink.Messages(3);
  for (size_t i = 0; i < count; ++i) ASSERT_EQ(make(i), got[i]) << "message " << i;
  std::string st = server.StreamStats(2);
  EXPECT_NE(std::string::npos, st.find("messages=1000 ")) << st;
}

}  // namespace

namespace {

// On the manual clock: the attempts of one error episode, then the next episode after a recovery.
TEST_F(QuicTransportTest, SocketRecoveryBacksOffThenGivesUp) {
  CRtConnectionManager::GetGlobalOptions()->m_quicIdleTimeoutSec = 120;
  QuicTestServer server({"--idle-ms", "120000"});
  ASSERT_EQ(RT_OK, Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(WaitConnected());
  // The first attempt closes the socket: what the server still had to send goes nowhere after it.
  ASSERT_TRUE(WaitReadyToMigrate());
  qev::win32::clock::ManualScope manual;
  const std::string failed = "connection migration error";
  auto failSend = [&] {
    CRtSocketDgramFaults::SetSendFault(CRtSocketDgramFaults::SEND_FAIL);
    ASSERT_EQ(RT_OK, Send("lost"));
  };
  // The network thread's reactor checks the framework timers on its own 30 ms tick, so an advance
  // that spans no tick checks nothing. Advances of at least one tick are exact: just short of
  // aMs by one tick nothing may happen; the tick that reaches aMs brings the attempt.
  const uint64_t tick = CRtReactorWin32Message::kTimerPeriodMs;
  auto expectAttemptAfter = [&](uint64_t aMs, int aAttempts) {
    qev::win32::clock::advanceMs(aMs - tick);
    NetworkCaughtUp();  // the timers checked at the time just reached
    EXPECT_EQ(aAttempts - 1, SharedLog::Instance().Count(failed)) << "early, before " << aMs << " ms";
    qev::win32::clock::advanceMs(tick);
    EXPECT_TRUE(WaitUntil([&] { return SharedLog::Instance().Count(failed) == aAttempts; }, 5000))
        << "attempt " << aAttempts << " after " << aMs << " ms";
    // The endpoint logs the failure before it re-arms: let that handler finish before the clock
    // moves again, or the next timer would start from the later time.
    RunOn(m_thread, [] {});
  };

  // Two failed sends, then the socket comes back: the next episode starts at 100 ms again.
  SharedLog::Instance().Clear();
  CRtSocketDgramFaults::SetOpenFails(true);
  failSend();
  expectAttemptAfter(100, 1);
  expectAttemptAfter(2000, 2);
  CRtSocketDgramFaults::SetOpenFails(false);
  CRtSocketDgramFaults::SetSendFault(CRtSocketDgramFaults::SEND_NORMAL);
  qev::win32::clock::advanceMs(4000);
  ASSERT_TRUE(WaitUntil([&] { return SharedLog::Instance().Count("quic socket recover success") == 1; }, 5000));

  SharedLog::Instance().Clear();
  CRtSocketDgramFaults::SetOpenFails(true);
  failSend();
  const uint64_t delays[] = {100, 2000, 4000, 8000, 8000, 8000};
  for (int i = 0; i < 6; ++i) expectAttemptAfter(delays[i], i + 1);
  ASSERT_TRUE(WaitUntil([&] { return !m_sink.Disconnects().empty(); }, 5000));
  EXPECT_EQ(std::vector<RtResult>{RT_ERROR_NETWORK_SOCKET_ERROR}, m_sink.Disconnects());
  CRtSocketDgramFaults::SetOpenFails(false);
  CRtSocketDgramFaults::SetSendFault(CRtSocketDgramFaults::SEND_NORMAL);
}

}  // namespace

namespace {

// The number of keepalive PDUs the server has counted on the default stream.
int KeepalivesSeen(QuicTestServer& aServer) {
  std::string st = aServer.StreamStats(2);
  size_t at = st.find(" type1=");
  return at == std::string::npos ? 0 : std::stoi(st.substr(at + 7));
}

// While data flows no keepalive goes out; in quiet at least one, and never more than one a second.
// On the manual clock, which the keepalive timer and its times run on: the sends come every 200 ms
// of it, and the quiet is counted in the time the test advances.
TEST_F(QuicTransportTest, KeepalivesOnlyInQuietAtMostOneASecond) {
  QuicTestServer server;
  ASSERT_EQ(RT_OK, Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(WaitConnected());
  qev::win32::clock::ManualScope manual;
  const int sends = 8;  // every 200 ms for 1.6 s, past the one-second keepalive period
  for (int i = 0; i < sends; ++i) {
    ASSERT_EQ(RT_OK, Send("tick"));
    qev::win32::clock::advanceMs(200);
  }
  ASSERT_TRUE(WaitUntil([&] {
    return server.StreamStats(2).find("messages=" + std::to_string(sends) + " ") != std::string::npos;
  }));
  // The last send was 200 ms ago.
  uint64_t quietMs = 200;
  int duringData = KeepalivesSeen(server);
  EXPECT_EQ(0, duringData) << "a keepalive while data flowed";

  // Advanced in steps of a few reactor ticks; a loaded machine may take several steps in one
  // check of the timers, which only means fewer keepalives.
  ASSERT_TRUE(WaitUntil([&] {
    if (KeepalivesSeen(server) - duringData >= 2) return true;
    qev::win32::clock::advanceMs(100);
    quietMs += 100;
    return false;
  }, 10000)) << "not two keepalives in " << quietMs << " ms of quiet";
  int inQuiet = KeepalivesSeen(server) - duringData;
  EXPECT_LE(uint64_t(inQuiet), quietMs / 1000) << "in " << quietMs << " ms of quiet";
  EXPECT_TRUE(m_sink.Disconnects().empty());
}

TEST_F(QuicTransportTest, ServerAlpnChoices) {
  for (const char* alpn : {"orvo", "orvo-31"}) {
    SCOPED_TRACE(alpn);
    QuicTestServer server({"--alpn", alpn});
    ASSERT_NE(0, server.Port());
    QuicSink sink;
    CRtTransportQuic* t = nullptr;
    RunOn(m_thread, [&] {
      CRtInetAddr peer("127.0.0.1", server.Port());
      EXPECT_EQ(RT_OK, Manager()->ConnectQuic(peer, nullptr, t, &sink));
    });
    ASSERT_TRUE(WaitUntil([&] { return !sink.Indications().empty(); }, 15000));
    EXPECT_EQ(std::vector<RtResult>{RT_OK}, sink.Indications());
    RunOn(m_thread, [&] {
      t->Disconnect(RT_OK);
      t->ReleaseReference();
    });
  }
}

TEST_F(QuicTransportTest, NoKeyLogFileWhenTheFlagIsOff) {
  std::string file = QuicTestServer::CertDir() + "/keylog-off.txt";
  unlink(file.c_str());
  CRtNetworkOptions* o = CRtConnectionManager::GetGlobalOptions();
  o->m_bQuicKeyLog = false;
  o->m_quicText4 = file;
  SharedLog::Instance().Clear();
  QuicTestServer server;
  ASSERT_EQ(RT_OK, Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(WaitConnected());
  struct stat st{};
  EXPECT_NE(0, stat(file.c_str(), &st)) << "a key-log file with the flag off";
  EXPECT_EQ(0, SharedLog::Instance().Count("TRAFFIC_SECRET"));
}

TEST_F(QuicTransportTest, StatisticsLineAtEachInterval) {
  CRtConnectionManager::GetGlobalOptions()->m_quicStatisticsIntervalSec = 1;
  SharedLog::Instance().Clear();
  QuicTestServer server;
  ASSERT_EQ(RT_OK, Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(WaitConnected());
  ASSERT_EQ(RT_OK, Send(Body(3000)));
  ASSERT_TRUE(WaitUntil([&] { return m_sink.MessageCount(3) == 1; }));
  // Repeating, on the manual clock: a line at each second.
  qev::win32::clock::ManualScope manual;
  const int before = SharedLog::Instance().Count("ConnectionStat, smoothed_rtt: ");
  for (int i = 1; i <= 2; ++i) {
    qev::win32::clock::advanceMs(1000);
    ASSERT_TRUE(WaitUntil([&] { return SharedLog::Instance().Count("ConnectionStat, smoothed_rtt: ") >= before + i; }))
        << "line " << i;
  }
  EXPECT_GE(SharedLog::Instance().Count("app_sent_stream_size: 3006, "), 1)
      << "the 3,000-byte message and its 6-byte header";
}

// Records, with their threads, what a thread proxy passes on to its user.
class StreamUserSink : public RecordingSink {
 public:
  void OnStreamOpen(RtResult aReason, IRtTransport*, uint64_t aId, bool aBidi, bool aLocal) override {
    std::lock_guard<std::mutex> lock(m_lock);
    opens.push_back({aReason, aId, aBidi, aLocal, ::GetCurrentThreadId()});
  }
  void OnStreamReceive(uint64_t aId, CRtMessageBlock& aData, IRtTransport*) override {
    std::lock_guard<std::mutex> lock(m_lock);
    received.push_back({aId, aData.FlattenChainedToString(), ::GetCurrentThreadId()});
  }
  struct Open {
    RtResult reason;
    uint64_t id;
    bool bidi, local;
    uint32_t thread;
  };
  struct Received {
    uint64_t id;
    std::string data;
    uint32_t thread;
  };
  template <class T>
  T Get(const T& aField) {
    std::lock_guard<std::mutex> lock(m_lock);
    return aField;
  }
  std::mutex m_lock;
  std::vector<Open> opens;
  std::vector<Received> received;
};

// Through the thread proxy from a user task thread: CreateStream is handed to the network thread
// (10018) and the new stream is announced on the user thread, where its echoes arrive too.
TEST_F(QuicTransportTest, ThreadProxyCreatesStreamsForAUserThread) {
  class WrapOnConnect : public IRtAcceptorConnectorSink {
   public:
    void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
      result = aReason;
      if (aReason == RT_OK) {
        proxy = new CRtTransportThreadProxy(aTrpt, net, user, RtConnectionType(0x100), 0);
        proxy->AddReference();
        aTrpt->OpenWithSink(proxy);
      }
      done = true;
    }
    CRtThread* net = nullptr;
    CRtThread* user = nullptr;
    CRtTransportThreadProxy* proxy = nullptr;
    std::atomic<bool> done{false};
    RtResult result = 1;
  };
  SharedLog::Instance().Clear();
  UserThread user;
  QuicTestServer server;
  WrapOnConnect connect;
  connect.net = m_thread;
  connect.user = user.Get();
  CRtTransportQuic* lower = nullptr;
  RunOn(m_thread, [&] {
    CRtInetAddr peer("127.0.0.1", server.Port());
    EXPECT_EQ(RT_OK, Manager()->ConnectQuic(peer, nullptr, lower, &connect));
  });
  ASSERT_TRUE(WaitUntil([&] { return connect.done.load(); }, 15000));
  ASSERT_EQ(RT_OK, connect.result);
  CRtTransportThreadProxy* proxy = connect.proxy;
  StreamUserSink sink;
  RtResult created = 0;
  uint64_t id = 99;
  RunOn(user.Get(), [&] {
    EXPECT_EQ(RT_OK, proxy->OpenWithSink(&sink));
    created = proxy->CreateStream(true, id);
  });
  EXPECT_EQ(10018u, created);
  ASSERT_TRUE(WaitUntil([&] { return sink.Get(sink.opens).size() == 1; }));
  auto open = sink.Get(sink.opens)[0];
  EXPECT_EQ(RT_OK, open.reason);
  EXPECT_EQ(0u, open.id);
  EXPECT_TRUE(open.bidi);
  EXPECT_TRUE(open.local);
  EXPECT_EQ(user.Get()->GetThreadId(), open.thread);

  RunOn(user.Get(), [&] {
    CRtMessageBlock mb(5u, "hello", 0, 5);
    EXPECT_EQ(RT_OK, proxy->SendData(mb, 0, false, 0, false, open.id));
  });
  ASSERT_TRUE(WaitUntil([&] { return sink.Get(sink.received).size() == 1; }));
  auto got = sink.Get(sink.received)[0];
  EXPECT_EQ(0u, got.id);
  EXPECT_EQ("hello", got.data);
  EXPECT_EQ(user.Get()->GetThreadId(), got.thread);

  RunOn(user.Get(), [&] {
    proxy->Disconnect(RT_OK);
    proxy->ReleaseReference();
  });
  RunOn(m_thread, [&] { lower->ReleaseReference(); });
  EXPECT_TRUE(WaitUntil([] { return SharedLog::Instance().Count("~CRtTransportThreadProxy this=") >= 1; }))
      << "the transport proxy is gone before its user thread";
}

}  // namespace

namespace {

// The server side of the transport: its close hands the connection to the asynchronous close,
// which passes it to the close handler on a later turn of the queue, and tells the owner's hook.
TEST_F(QuicTransportTest, ServerSideCloseHandsTheConnectionOver) {
  struct ServerEndpoint : CRtUdpEndpointQuicBase {
    ServerEndpoint() : CRtUdpEndpointQuicBase(nullptr) {}
    void OnConnectionFinished(std::shared_ptr<quic::QuicTransportBase>) override {}
    void OnTransportClose(RtResult aReason, CRtTransportQuic* aTransport) override {
      hooks.push_back({aReason, aTransport});
    }
    std::vector<std::pair<RtResult, CRtTransportQuic*>> hooks;
  };
  struct Handler : quic::QuicTransportBase::CloseHandler {
    void OnConnectionClosed(std::shared_ptr<quic::QuicTransportBase> aConnection) override {
      taken.push_back(aConnection);
      thread = ::GetCurrentThreadId();
    }
    std::vector<std::shared_ptr<quic::QuicTransportBase>> taken;
    uint32_t thread = 0;
  };
  ServerEndpoint* endpoint = nullptr;
  Handler handler;
  CRtNetworkOptions options;
  CRtTransportQuic* t = nullptr;
  std::shared_ptr<quic::QuicTransportBase> conn;
  size_t takenAtOnce = 99;
  RunOn(m_thread, [&] {
    endpoint = new ServerEndpoint();
    endpoint->AddReference();
    t = new CRtTransportQuic(endpoint, true, 30);
    t->AddReference();
    conn = std::make_shared<quic::QuicClientTransport>(endpoint, &options);
    conn->SetCallback(t);
    conn->SetCloseHandler(&handler);
    t->SetConnection(conn);
    EXPECT_EQ(RT_OK, t->Disconnect(4242));
    takenAtOnce = handler.taken.size();
  });
  EXPECT_EQ(0u, takenAtOnce) << "handed over on a later turn, not inside the close";
  RunOn(m_thread, [] {});
  ASSERT_EQ(1u, handler.taken.size());
  EXPECT_EQ(conn, handler.taken[0]);
  EXPECT_EQ(m_thread->GetThreadId(), handler.thread);
  EXPECT_NE(quic::QuicTransportBase::STATUS_CLEANED, conn->GetStatus()) << "not cleaned up by the transport";
  ASSERT_EQ(1u, endpoint->hooks.size());
  EXPECT_EQ(4242u, endpoint->hooks[0].first);
  EXPECT_EQ(t, endpoint->hooks[0].second);
  RunOn(m_thread, [&] {
    t->ReleaseReference();
    conn.reset();
    handler.taken.clear();
    endpoint->ReleaseReference();
  });
}

}  // namespace

#include "rtconnectorthreadproxy.h"

namespace {

// The connection layer's QUIC type: from a user task thread through the connection manager.
TEST_F(QuicTransportTest, ConnectionTypeQuicFromAUserThread) {
  SharedLog::Instance().Clear();
  class Sink : public IRtAcceptorConnectorSink {
   public:
    void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
      std::lock_guard<std::mutex> lock(m);
      reason = aReason;
      thread = ::GetCurrentThreadId();
      if (aTrpt) {
        aTrpt->AddReference();
        trpt = aTrpt;
      }
      done = true;
    }
    std::mutex m;
    std::atomic<bool> done{false};
    RtResult reason = 1;
    uint32_t thread = 0;
    IRtTransport* trpt = nullptr;
  };
  UserThread user;
  QuicTestServer server;
  IRtConnector* conn = nullptr;
  ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnClient(CRtConnectionManager::CTYPE_QUIC, conn));
  Sink sink;
  RunOn(user.Get(), [&] { EXPECT_EQ(0, conn->AsycConnect(&sink, CRtInetAddr("127.0.0.1", server.Port()))); });
  ASSERT_TRUE(WaitUntil([&] { return sink.done.load(); }, 15000));
  EXPECT_EQ(RT_OK, sink.reason);
  EXPECT_EQ(user.Get()->GetThreadId(), sink.thread);
  ASSERT_NE(nullptr, sink.trpt);
  // The client is ready before the server has taken its last handshake flight.
  EXPECT_TRUE(WaitUntil([&] { return server.Counters().find("handshakes=1") != std::string::npos; }, 15000))
      << server.Counters();
  RunOn(user.Get(), [&] {
    sink.trpt->Disconnect(RT_OK);
    sink.trpt->ReleaseReference();
    conn->ReleaseReference();
  });
  EXPECT_TRUE(WaitUntil([] {
    return SharedLog::Instance().Count("CRtTransportThreadProxy, transport:") <=
           SharedLog::Instance().Count("~CRtTransportThreadProxy this=");
  })) << "the transport proxy is gone before its user thread";
}

}  // namespace
