// A connector's sink that cancels the connector, lets go of its last reference, or both, from inside
// its connect indication: every kind of connector, alone on a network thread and through the
// connector thread proxy, connected and refused. The sink hears exactly one report and nothing of
// the connector is used after it has gone (the sanitizer build sees the rest).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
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

// A server of a reliable connection type on a network thread: keeps what it accepts until it goes.
class ReliableServer : public IRtAcceptorConnectorSink {
 public:
  ReliableServer(RtConnectionType aType, CRtThread* aThread) : m_thread(aThread) {
    port = FreeLoopbackPort((aType & CRtConnectionManager::CTYPE_UDP) ? SOCK_DGRAM : SOCK_STREAM);
    RunOn(m_thread, [&] {
      if (CRtConnectionManager::Instance()->CreateConnAcceptor(aType, m_acceptor, 0) != RT_OK) return;
      if (m_acceptor->StartListen(this, CRtInetAddr("127.0.0.1", port)) != RT_OK) port = 0;
    });
  }
  ~ReliableServer() override {
    RunOn(m_thread, [&] {
      for (auto* t : m_accepted) {
        t->Disconnect(RT_OK);
        t->ReleaseReference();
      }
      if (m_acceptor) {
        m_acceptor->StopListen(RT_OK);
        m_acceptor->ReleaseReference();
      }
    });
  }
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    if (aReason != RT_OK || !aTrpt) return;
    aTrpt->AddReference();
    m_accepted.push_back(aTrpt);
  }
  uint16_t port = 0;

 private:
  CRtThread* m_thread;
  IRtAcceptor* m_acceptor = nullptr;
  std::vector<IRtTransport*> m_accepted;  // on m_thread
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
  enum Peer { LISTENING, REFUSED, SERVER };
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
      {"reliable tcp connected", 0x1E0001, FRONT, SERVER, RT_OK},
      {"reliable udp connected", M::CTYPE_RUDP, FRONT, SERVER, RT_OK},
      {"reliable tcp proxied from a user thread, connected", 0x1E0001, PROXY_FROM_USER, SERVER, RT_OK},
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
      std::unique_ptr<ReliableServer> server;
      if (row.peer == SERVER) {
        server = std::make_unique<ReliableServer>(row.type, NetworkThreads().at(1));
        ASSERT_NE(server->port, 0);
      }
      ActingSink sink;
      sink.action = action;
      CRtInetAddr peer("127.0.0.1", row.peer == LISTENING ? listener.port
                                    : row.peer == SERVER  ? server->port
                                                          : refused.port);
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
      server.reset();
      EXPECT_TRUE(WaitTransportsGone());
      // The thread proxies (the detection's candidates have theirs too) are gone on their threads.
      EXPECT_TRUE(WaitUntil([&] {
        return SharedLog::Instance().Live("CRtConnectorThreadProxy this=", "~CRtConnectorThreadProxy") == 0;
      }));
    }
  }
}

}  // namespace connector_reentry
