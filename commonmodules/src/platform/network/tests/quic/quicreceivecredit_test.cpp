// What the QUIC client transport holds of messages that a server leaves part-finished, and that
// whole messages of the largest size still arrive, on one stream or on many.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <optional>
#include <sstream>

#include "quicconnection.h"
#include "quictestserver.h"
#include "rtconnectionmanager.h"
#include "rtmessageblock.h"
#include "rttransportquic.h"
#include "rttransporttesthelpers.h"
#include "rtudpendpointquic.h"

namespace {

constexpr size_t kLargestBody = CRtQuicPduHeader::kMaxLength - CRtQuicPduHeader::kSize;

// The test server fills byte i of every body it makes with i % 251.
bool IsServerBody(const std::string& aBody) {
  for (size_t i = 0; i < aBody.size(); ++i)
    if (uint8_t(aBody[i]) != i % 251) return false;
  return true;
}

// Bytes [aFrom, aTo) of a server body, as hex for the server's "raw" command.
std::string ServerBodyHex(size_t aFrom, size_t aTo) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = aFrom; i < aTo; ++i) {
    hex.push_back(kDigits[(i % 251) >> 4]);
    hex.push_back(kDigits[(i % 251) & 15]);
  }
  return hex;
}

// Keeps, per stream, the size of each message and whether it is the server's body, not the bytes.
class MessageSink : public IRtAcceptorConnectorSink, public RecordingSink {
 public:
  struct Message {
    size_t size;
    bool intact;
  };
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_indications.push_back(aReason);
    if (aReason == RT_OK && aTrpt) aTrpt->OpenWithSink(this);
  }
  void OnStreamReceive(uint64_t aId, CRtMessageBlock& aData, IRtTransport*) override {
    std::string body = aData.FlattenChainedToString();
    std::lock_guard<std::mutex> lock(m_lock);
    m_messages[aId].push_back({body.size(), IsServerBody(body)});
  }
  std::vector<RtResult> Indications() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_indications;
  }
  std::map<uint64_t, std::vector<Message>> Messages() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_messages;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m_lock);
    size_t n = 0;
    for (auto& kv : m_messages) n += kv.second.size();
    return n;
  }

 private:
  std::mutex m_lock;
  std::vector<RtResult> m_indications;
  std::map<uint64_t, std::vector<Message>> m_messages;
};

// The server's "flow" line: what it has queued and not sent, sent and not seen acknowledged, and
// the client's connection credit it has left.
struct Flow {
  uint64_t unsent = 0, unacked = 0, credit = 0;
  std::string line;
};

Flow AskFlow(QuicTestServer& aServer) {
  Flow f;
  f.line = aServer.Ask("flow");
  std::istringstream in(f.line);
  std::string word;
  while (in >> word) {
    size_t eq = word.find('=');
    if (eq == std::string::npos) continue;
    uint64_t v = std::stoull(word.substr(eq + 1));
    std::string key = word.substr(0, eq);
    if (key == "unsent") f.unsent = v;
    else if (key == "unacked") f.unacked = v;
    else if (key == "credit") f.credit = v;
  }
  return f;
}

class QuicReceiveCreditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(QuicTestServer::CertDir().empty());
    m_options.emplace();
    m_thread = NetworkThreads().at(0);
    m_created = CRtMessageBlock::GetCreatedCount();
    m_destroyed = CRtMessageBlock::GetDestroyedCount();
  }
  void TearDown() override {
    if (m_transport) Disconnect();
    m_options.reset();
    EXPECT_TRUE(WaitUntil([this] { return Manager()->GetEndpointCount(m_thread->GetThreadId()) == 0; }, 30000));
    EXPECT_TRUE(WaitUntil([this] {
      return CRtMessageBlock::GetCreatedCount() - m_created ==
             CRtMessageBlock::GetDestroyedCount() - m_destroyed;
    }, 30000)) << "message blocks left";
  }
  static CRtUdpEndpointManagerQuic* Manager() {
    return static_cast<CRtUdpEndpointManagerQuic*>(
        CRtUdpEndpointManagerFactory::Instance()->GetOrCreate(1));
  }
  // Connects a transport with a sink of its own; false unless it is connected.
  bool Connect(QuicTestServer& aServer) {
    m_sink = &m_sinks.emplace_back();
    RtResult rv = RT_ERROR_FAILURE;
    RunOn(m_thread, [&] {
      CRtInetAddr peer("127.0.0.1", aServer.Port());
      rv = Manager()->ConnectQuic(peer, nullptr, m_transport, m_sink);
    });
    return rv == RT_OK && WaitUntil([this] { return !m_sink->Indications().empty(); }, 15000) &&
           m_sink->Indications()[0] == RT_OK;
  }
  void Disconnect() {
    RunOn(m_thread, [this] {
      m_transport->Disconnect(RT_OK);
      m_transport->ReleaseReference();
    });
    m_transport = nullptr;
  }
  // Server streams opened by the server ("open uni"), by id.
  static std::vector<int64_t> OpenStreams(QuicTestServer& aServer, size_t aCount) {
    std::vector<int64_t> ids;
    for (size_t i = 0; i < aCount; ++i) {
      std::string line = aServer.Ask("open uni");
      if (line.rfind("stream ", 0) != 0) break;
      ids.push_back(std::stoll(line.substr(7)));
    }
    return ids;
  }
  uint64_t Held() {
    uint64_t held = 0;
    RunOn(m_thread, [&] { held = m_transport->GetHeldReceiveBytes(); });
    return held;
  }

  TestLog m_log;
  std::optional<QuicClientOptions> m_options;
  CRtThread* m_thread = nullptr;
  CRtTransportQuic* m_transport = nullptr;
  std::list<MessageSink> m_sinks;  // each outlives its transport
  MessageSink* m_sink = nullptr;
  int64_t m_created = 0, m_destroyed = 0;
};

// A server that opens streams and leaves on each a message of the largest size part-finished: the
// client holds at most the allowance and one connection window of it, and the server is left
// with the rest; what a stream reset drops lets the rest come, and the messages that the server
// then finishes arrive whole.
TEST_F(QuicReceiveCreditTest, PartFinishedMessagesHoldAtMostTheAllowanceAndOneWindow) {
  CRtNetworkOptions* o = CRtConnectionManager::GetGlobalOptions();
  o->m_quicMaxWindow = o->m_quicInitialMaxData;  // a window the library does not widen
  const uint64_t window = o->m_quicInitialMaxData;
  QuicTestServer server;
  ASSERT_TRUE(Connect(server));
  const size_t kShort = 1000;  // what each message lacks
  const std::vector<int64_t> streams = OpenStreams(server, 3);
  ASSERT_EQ(3u, streams.size());
  ASSERT_GT(streams.size() * (kLargestBody - kShort), quic::kMaxHeldReceiveBytes + window);
  for (int64_t id : streams)
    ASSERT_EQ("ok", server.Ask("msg " + std::to_string(id) + " " + std::to_string(kLargestBody - kShort) +
                               " 2 " + std::to_string(CRtQuicPduHeader::kMaxLength)));

  // Nothing of the server's is in flight, and it has either sent everything or no credit left
  // (less than a packet) while the client holds the allowance.
  Flow flow;
  ASSERT_TRUE(WaitUntil([&] {
    flow = AskFlow(server);
    return flow.unacked == 0 &&
           (flow.unsent == 0 || (flow.credit < 1200 && Held() >= quic::kMaxHeldReceiveBytes));
  }, 120000)) << flow.line << ", held " << Held();
  const uint64_t held = Held();
  EXPECT_LE(held, quic::kMaxHeldReceiveBytes + window) << flow.line;
  EXPECT_GE(held, quic::kMaxHeldReceiveBytes) << flow.line;
  EXPECT_GT(flow.unsent, 0u) << "the server sent every byte: " << flow.line << ", held " << held;
  EXPECT_EQ(0u, m_sink->Count());

  // The first stream's message goes with its reset, and its bytes' credit with it.
  ASSERT_EQ("ok", server.Ask("reset " + std::to_string(streams[0]) + " 9"));
  ASSERT_TRUE(WaitUntil([&] {
    flow = AskFlow(server);
    return flow.unsent == 0 && flow.unacked == 0;
  }, 120000)) << flow.line << ", held " << Held();
  EXPECT_EQ(2 * (kLargestBody - kShort), Held());
  // Two messages part-finished at once, both finished now.
  for (size_t i = 1; i < streams.size(); ++i)
    ASSERT_EQ("ok", server.Ask("raw " + std::to_string(streams[i]) + " " +
                               ServerBodyHex(kLargestBody - kShort, kLargestBody)));
  ASSERT_TRUE(WaitUntil([&] { return m_sink->Count() == 2; }, 120000)) << m_sink->Count();
  auto got = m_sink->Messages();
  for (size_t i = 1; i < streams.size(); ++i) {
    const auto& list = got[uint64_t(streams[i])];
    ASSERT_EQ(1u, list.size()) << "stream " << streams[i];
    EXPECT_EQ(kLargestBody, list[0].size);
    EXPECT_TRUE(list[0].intact) << "stream " << streams[i];
  }
  EXPECT_EQ(0u, Held());
  EXPECT_TRUE(m_sink->Disconnects().empty());
}

// With the default options, messages that the server finishes one after another arrive whole on
// one stream or on many, however many bytes they add up to over the connection.
TEST_F(QuicReceiveCreditTest, WholeMessagesArriveOnOneStreamOrMany) {
  struct Case {
    const char* name;
    size_t streams;
    size_t perStream;  // messages on each stream
    size_t body;
  };
  const Case cases[] = {
      {"one of the largest size", 1, 1, kLargestBody},
      // More than the allowance and a window together: what is handed up gives its credit back.
      {"the largest size on three streams", 3, 1, kLargestBody},
      {"many streams of small messages", 60, 20, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuicTestServer server;
    ASSERT_TRUE(Connect(server));
    const std::vector<int64_t> streams = OpenStreams(server, c.streams);
    ASSERT_EQ(c.streams, streams.size());
    for (int64_t id : streams)
      ASSERT_EQ("ok", server.Ask("burst " + std::to_string(id) + " " + std::to_string(c.perStream) + " " +
                                 std::to_string(c.body)));
    const size_t total = c.streams * c.perStream;
    ASSERT_TRUE(WaitUntil([&] { return m_sink->Count() == total; }, 120000))
        << m_sink->Count() << " of " << total << ", " << AskFlow(server).line;
    auto got = m_sink->Messages();
    for (int64_t id : streams) {
      const auto& list = got[uint64_t(id)];
      ASSERT_EQ(c.perStream, list.size()) << "stream " << id;
      for (const auto& m : list) {
        EXPECT_EQ(c.body, m.size) << "stream " << id;
        EXPECT_TRUE(m.intact) << "stream " << id;
      }
    }
    EXPECT_EQ(0u, Held());
    EXPECT_TRUE(m_sink->Disconnects().empty());
    Disconnect();
  }
}

}  // namespace
