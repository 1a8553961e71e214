// The connector of the QUIC connection type against QUIC test servers that fail the handshake.
#include <gtest/gtest.h>
#include <win32/clock.h>

#include <mutex>
#include <optional>
#include <vector>

#include "quictestserver.h"
#include "rtconnectionmanager.h"
#include "rttransporttesthelpers.h"
#include "rtudpendpointquic.h"

namespace {

class ConnectSink : public IRtAcceptorConnectorSink {
 public:
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_reasons.push_back(aReason);
    m_transports.push_back(aTrpt);
  }
  std::vector<RtResult> Reasons() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_reasons;
  }
  std::vector<IRtTransport*> Transports() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_transports;
  }

 private:
  std::mutex m_lock;
  std::vector<RtResult> m_reasons;
  std::vector<IRtTransport*> m_transports;
};

class QuicConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(QuicTestServer::CertDir().empty());
    m_options.emplace();
    m_thread = NetworkThreads().at(0);
  }
  void TearDown() override {
    m_options.reset();
    // Every endpoint has left its manager (a closing connection waits out its probes first).
    EXPECT_TRUE(WaitUntil([this] {
      auto* manager = static_cast<CRtUdpEndpointManagerQuic*>(CRtUdpEndpointManagerFactory::Instance()->GetOrCreate(1));
      return manager->GetEndpointCount(m_thread->GetThreadId()) == 0;
    }, 30000));
  }

  TestLog m_log;
  std::optional<QuicClientOptions> m_options;
  CRtThread* m_thread = nullptr;
};

// The handshake fails inside the connection's own processing; the connector hears it there and
// lets the attempt go. The caller hears the failure once, with no transport, and nothing of the
// attempt is left behind.
TEST_F(QuicConnectorTest, AFailedHandshakeIsReportedOnceAndLeavesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool untrusted;
    const char* seen;  // how the client takes the failure
  };
  const Case cases[] = {
      {"server offers only h3", {"--alpn", "h3"}, false, "start draining period"},
      {"untrusted CA", {}, true, "SendTlsAlert, alert: 42"},
  };
  // The failed handshake ends at the handshake timer, which the manual clock brings at once.
  CRtConnectionManager::GetGlobalOptions()->m_quicHandshakeTimeoutSec = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuicTestServer server(c.args, c.untrusted);
    SharedLog::Instance().Clear();
    ConnectSink sink;
    IRtConnector* connector = nullptr;
    ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnClient(CRtConnectionManager::CTYPE_QUIC, connector));
    RunOn(m_thread, [&] { EXPECT_EQ(0, connector->AsycConnect(&sink, CRtInetAddr("127.0.0.1", server.Port()))); });
    bool seen = WaitUntil([&] { return SharedLog::Instance().Count(c.seen) >= 1; }, 15000);
    EXPECT_TRUE(seen) << "the client never took the failure";
    if (seen) {
      qev::win32::clock::ManualScope manual;
      qev::win32::clock::advanceMs(1000);
      EXPECT_TRUE(WaitUntil([&] { return !sink.Reasons().empty(); }, 15000));
    }
    RunOn(m_thread, [&] { connector->ReleaseReference(); });
    EXPECT_EQ(std::vector<RtResult>{20006}, sink.Reasons());
    EXPECT_EQ(std::vector<IRtTransport*>{nullptr}, sink.Transports());
  }
}

}  // namespace
