// A connector's sink that cancels the connector, lets go of its last reference, or both, from inside
// its connect indication: every kind of connector, alone on a network thread and through the
// connector thread proxy, connected and refused. The sink hears exactly one report and nothing of
// the connector is used after it has gone (the sanitizer build sees the rest).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "rtconnectionmanager.h"
#include "rttransporttesthelpers.h"

// Named: the test programs are built in batches of sources.
namespace connector_reentry {

// A loopback TCP port: listening (the kernel completes the connections, none is accepted), or
// bound without listening, so that it refuses them while the object lives.
struct Port {
  explicit Port(bool aListen) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || (aListen && listen(fd, 16) != 0)) return;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Port() { close(fd); }
  int fd = -1;
  uint16_t port = 0;
};

enum Action { CANCEL = 1, RELEASE = 2 };

// Does what the row asks with the connector from inside the indication.
class ActingSink : public IRtAcceptorConnectorSink {
 public:
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      reasons.push_back(aReason);
      if (aTrpt) {
        aTrpt->AddReference();
        transports.push_back(aTrpt);
        thread = CRtThreadManager::Instance()->GetCurrentThread();
      }
    }
    IRtConnector* conn = connector.load();
    if ((action & CANCEL) && conn) conn->CancelConnect();
    if ((action & RELEASE) && conn) {
      connector = nullptr;
      conn->ReleaseReference();
    }
    ++calls;
  }
  std::vector<RtResult> Reasons() {
    std::lock_guard<std::mutex> lock(m_lock);
    return reasons;
  }
  void DropTransports() {
    for (auto* t : transports) {
      RunOn(thread, [t] {
        t->Disconnect(RT_OK);
        t->ReleaseReference();
      });
    }
    transports.clear();
  }
  int action = 0;
  std::atomic<IRtConnector*> connector{nullptr};
  std::atomic<int> calls{0};
  std::mutex m_lock;
  std::vector<RtResult> reasons;
  std::vector<IRtTransport*> transports;
  CRtThread* thread = nullptr;
};

TEST(ConnectorReentry, ASinkThatCancelsOrLetsGoInsideItsIndication) {
  enum Road { FRONT, PROXY_FROM_USER, PROXY_FROM_NETWORK };
  enum Peer { LISTENING, REFUSED };
  struct Row {
    const char* name;
    RtConnectionType type;
    Road road;
    Peer peer;
    RtResult want;  // the one report
  };
  using M = CRtConnectionManager;
  const Row rows[] = {
      {"tcp connected", M::CTYPE_TCP, FRONT, LISTENING, RT_OK},
      {"tcp refused", M::CTYPE_TCP, FRONT, REFUSED, RT_ERROR_NETWORK_SOCKET_ERROR},
      {"udp", M::CTYPE_UDP, FRONT, LISTENING, RT_OK},
      {"tls refused", M::CTYPE_SSL_DIRECT, FRONT, REFUSED, RT_ERROR_NETWORK_SOCKET_ERROR},
      {"detection connected", M::CTYPE_DETECTION, FRONT, LISTENING, RT_OK},
      {"detection refused", M::CTYPE_DETECTION, FRONT, REFUSED, RT_ERROR_NETWORK_SOCKET_ERROR},
      {"reliable tcp refused", M::CTYPE_CONN | M::CTYPE_TCP, FRONT, REFUSED, RT_ERROR_NETWORK_SOCKET_ERROR},
      {"tcp proxied from a user thread, connected", M::CTYPE_TCP, PROXY_FROM_USER, LISTENING, RT_OK},
      {"tcp proxied from a user thread, refused", M::CTYPE_TCP, PROXY_FROM_USER, REFUSED,
       RT_ERROR_NETWORK_SOCKET_ERROR},
      {"tcp proxied on the network thread, connected", M::CTYPE_TCP, PROXY_FROM_NETWORK, LISTENING, RT_OK},
      {"udp proxied from a user thread", M::CTYPE_UDP, PROXY_FROM_USER, LISTENING, RT_OK},
      {"detection from a user thread, connected", M::CTYPE_DETECTION, PROXY_FROM_USER, LISTENING, RT_OK},
      {"detection on the network thread, refused", M::CTYPE_DETECTION, PROXY_FROM_NETWORK, REFUSED,
       RT_ERROR_NETWORK_SOCKET_ERROR},
  };
  const std::pair<const char*, int> actions[] = {{"cancel", CANCEL}, {"release", RELEASE}, {"both", CANCEL | RELEASE}};
  CRtThread* net = CRtThreadManager::Instance()->GetDefaultNetworkThread();
  for (const auto& row : rows) {
    for (const auto& [actionName, action] : actions) {
      SCOPED_TRACE(std::string(row.name) + ", " + actionName);
      TestLog log;
      UserThread user;
      Port listener(true), refused(false);
      ActingSink sink;
      sink.action = action;
      CRtInetAddr peer("127.0.0.1", row.peer == LISTENING ? listener.port : refused.port);
      CRtThread* caller = row.road == PROXY_FROM_USER ? user.Get() : net;
      IRtConnector* conn = nullptr;
      RunOn(caller, [&] {
        RtResult made = row.road != FRONT   ? M::Instance()->CreateConnClient(row.type, conn)
                        : row.type > 0xFFFF ? M::Instance()->CreateConnConnector(row.type, conn)
                                            : M::Instance()->CreateBaseConnector(row.type, conn);
        ASSERT_EQ(RT_OK, made);
        sink.connector = conn;
        EXPECT_EQ(RT_OK, conn->AsycConnect(&sink, peer));
      });
      ASSERT_NE(conn, nullptr);
      ASSERT_TRUE(WaitUntil([&] { return sink.calls.load() == 1; }));
      // Whatever the connector had left to run on either thread has run.
      RunOn(net, [] {});
      RunOn(caller, [] {});
      RunOn(net, [] {});
      EXPECT_EQ(std::vector<RtResult>{row.want}, sink.Reasons());
      if (IRtConnector* left = sink.connector.load()) RunOn(caller, [left] { left->ReleaseReference(); });
      sink.DropTransports();
      EXPECT_TRUE(WaitTransportsGone());
      // The thread proxies (the detection's candidates have theirs too) are gone on their threads.
      EXPECT_TRUE(WaitUntil([&] {
        return SharedLog::Instance().Live("CRtConnectorThreadProxy this=", "~CRtConnectorThreadProxy") == 0;
      }));
    }
  }
}

}  // namespace connector_reentry
