// A client's or a server's sink that acts from inside its own callbacks, over each kind of
// connection the connection manager makes and over TLS, directly on a network thread and through
// the thread proxy of a user thread: it hangs up, lets go of its last reference or sends, inside
// the connect indication, a receive, the send-ready notice that follows a full socket, or the
// disconnect. Nothing faults (the sanitizer build watches), a call after the hang-up answers with
// an error, what was sent arrives, and every transport goes.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "rtconnectionmanager.h"
#include "rttlstesthelpers.h"
#include "rttrace.h"
#include "rttransportopenssl.h"
#include "rttransporttesthelpers.h"

namespace {

enum class Action { kHangUp, kRelease, kSend };
enum class Where { kConnect, kReceive, kSendReady, kDisconnect };

const char* Name(Action a) { return a == Action::kHangUp ? "hang up" : a == Action::kRelease ? "release" : "send"; }
const char* Name(Where w) {
  switch (w) {
    case Where::kConnect: return "connect";
    case Where::kReceive: return "receive";
    case Where::kSendReady: return "send-ready";
    default: return "disconnect";
  }
}

// What the acting side does, once, with what came of it.
struct Actor {
  static constexpr uint32_t kFillBlock = 64 * 1024;
  explicit Actor(Action aAction) : action(aAction) {}
  ~Actor() {
    if (m_rest) m_rest->DestroyChained();
  }
  void Act(IRtTransport* aTrpt) {
    if (acted.exchange(true)) return;
    if (action == Action::kHangUp) {
      aTrpt->Disconnect(RT_OK);
      CRtMessageBlock mb(5u, "after", 0, 5);
      afterResult = aTrpt->SendData(mb);
    } else if (action == Action::kRelease) {
      released = true;
      aTrpt->ReleaseReference();
    } else {
      CRtMessageBlock mb(6u, "inside", 0, 6);
      sendResult = aTrpt->SendData(mb);
    }
  }
  // On the transport's user thread: one more block of filler; keeps the block once the transport
  // answers that it took only part of it (or none).
  RtResult FillOnce(IRtTransport* aTrpt) {
    if (!aTrpt || m_rest) return RT_ERROR_UNEXPECTED;
    CRtMessageBlock* mb = MakeChain(std::string(kFillBlock, 'x'), 1);
    RtResult rv = aTrpt->SendData(*mb, 0, false);
    if (rv == RT_ERROR_PARTIAL_DATA) {
      m_rest = mb;
      filled = true;
    } else {
      mb->DestroyChained();
    }
    return rv;
  }
  // The send-ready notice after a full socket: the rest of what was refused goes first, as a
  // sender that keeps its stream whole does, and the sink acts once it has gone. What a full socket
  // refuses again waits for the next notice.
  void OnSendReady(IRtTransport* aTrpt) {
    if (!filled || acted) return;
    if (m_rest) {
      RtResult rv = aTrpt->SendData(*m_rest, 0, false);
      if (rv == RT_ERROR_PARTIAL_DATA) return;
      restResult = rv;
      m_rest->DestroyChained();
      m_rest = nullptr;
    }
    if (action == Action::kSend) {
      CRtMessageBlock mb(6u, "inside", 0, 6);
      RtResult rv = aTrpt->SendData(mb);
      if (rv == RT_ERROR_PARTIAL_DATA) return;
      sendResult = rv;
      acted = true;
      return;
    }
    Act(aTrpt);
  }
  const Action action;
  std::atomic<bool> acted{false}, released{false}, filled{false};
  std::atomic<RtResult> sendResult{1}, afterResult{RT_OK}, restResult{RT_OK};

 private:
  CRtMessageBlock* m_rest = nullptr;  // the filler block the transport refused in part
};

// The server's side: every connection it accepts, with what it hears. Acting, it acts where the
// case says; else it answers the client's "ping" with "hello", or hangs up on it, as the case wants.
class ServerSide : public IRtAcceptorConnectorSink {
 public:
  ServerSide(Action aAction, Where aWhere, bool aActs) : actor(aAction), m_where(aWhere), m_acts(aActs) {}
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    if (aReason != RT_OK || !aTrpt) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (!thread) thread = CRtThreadManager::Instance()->GetCurrentThread();
    aTrpt->AddReference();
    transports.push_back(aTrpt);
    auto sink = std::make_unique<RecordingSink>();
    sink->onReceive = [this](CRtMessageBlock& aData, IRtTransport* aFrom) {
      if (aData.FlattenChainedToString().find("ping") == std::string::npos) return;
      if (m_acts) {
        if (m_where == Where::kReceive) actor.Act(aFrom);
      } else if (m_where == Where::kReceive) {
        CRtMessageBlock mb(5u, "hello", 0, 5);
        aFrom->SendData(mb);
      } else if (m_where == Where::kDisconnect) {
        aFrom->Disconnect(RT_OK);
      }
    };
    sink->onSend = [this](IRtTransport* aFrom) {
      if (m_acts && m_where == Where::kSendReady) actor.OnSendReady(aFrom);
    };
    sink->onDisconnect = [this](RtResult, IRtTransport* aFrom) {
      if (m_acts && m_where == Where::kDisconnect) actor.Act(aFrom);
    };
    aTrpt->OpenWithSink(sink.get());
    sinks.push_back(std::move(sink));
    if (m_acts && m_where == Where::kConnect) actor.Act(aTrpt);
  }
  size_t Accepted() {
    std::lock_guard<std::mutex> lock(mutex);
    return transports.size();
  }
  // On the server's thread.
  RtResult FillOnce() {
    std::lock_guard<std::mutex> lock(mutex);
    return actor.FillOnce(transports.empty() ? nullptr : transports[0]);
  }
  bool Heard(const std::string& aText) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& s : sinks)
      if (s->Data().find(aText) != std::string::npos) return true;
    return false;
  }
  size_t Disconnects() {
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (auto& s : sinks) n += s->Disconnects().size();
    return n;
  }
  // On the server's thread, once the case is over: its own references go.
  void Drop() {
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 0; i < transports.size(); ++i) {
      if (i == 0 && actor.released) continue;  // the one it acted on, let go of already
      transports[i]->Disconnect(RT_OK);
      transports[i]->ReleaseReference();
    }
  }
  Actor actor;
  std::mutex mutex;
  CRtThread* thread = nullptr;  // where the server's connections run
  std::vector<IRtTransport*> transports;
  std::vector<std::unique_ptr<RecordingSink>> sinks;

 private:
  const Where m_where;
  const bool m_acts;
};

// The client's sink: sends "ping" once connected and, acting, acts where the case says.
class ActingClient : public IRtAcceptorConnectorSink, public IRtTransportSink {
 public:
  ActingClient(Action aAction, Where aWhere, bool aActs) : actor(aAction), m_where(aWhere), m_acts(aActs) {}
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    connectResult = aReason;
    if (aReason != RT_OK || !aTrpt) {
      connected = true;
      return;
    }
    aTrpt->AddReference();  // the client's only reference
    transport = aTrpt;
    aTrpt->OpenWithSink(this);
    connected = true;
    if (m_acts && m_where == Where::kConnect) {
      actor.Act(aTrpt);
      return;
    }
    CRtMessageBlock mb(4u, "ping", 0, 4);
    aTrpt->SendData(mb);
  }
  void OnReceive(CRtMessageBlock& aData, IRtTransport* aTrpt) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_received += aData.FlattenChainedToString();
    }
    if (m_acts && m_where == Where::kReceive) actor.Act(aTrpt);
  }
  void OnSend(IRtTransport* aTrpt) override {
    if (m_acts && m_where == Where::kSendReady) actor.OnSendReady(aTrpt);
  }
  void OnDisconnect(RtResult, IRtTransport* aTrpt) override {
    disconnected = true;
    if (m_acts && m_where == Where::kDisconnect) actor.Act(aTrpt);
  }
  // On the client's thread.
  RtResult FillOnce() { return actor.FillOnce(transport.load()); }
  bool Heard(const std::string& aText) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received.find(aText) != std::string::npos;
  }
  // The reference the client still holds after the case, if any (released on its own thread).
  IRtTransport* Held() const { return actor.released ? nullptr : transport.load(); }

  Actor actor;
  std::atomic<bool> connected{false}, disconnected{false};
  std::atomic<RtResult> connectResult{1};
  std::atomic<IRtTransport*> transport{nullptr};

 private:
  const Where m_where;
  const bool m_acts;
  std::mutex m_mutex;
  std::string m_received;
};

// Keeps a thread from running anything else, so that it reads nothing, until released.
class ThreadHold {
 public:
  explicit ThreadHold(CRtThread* aThread) : m_state(std::make_shared<State>()) {
    std::shared_ptr<State> state = m_state;
    RtResult rv = aThread->PostNetworkEvent([state] {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->held = true;
      state->cv.notify_all();
      state->cv.wait(lock, [&] { return state->released; });
    });
    std::unique_lock<std::mutex> lock(m_state->mutex);
    if (rv == RT_OK) m_state->cv.wait(lock, [&] { return m_state->held; });
  }
  ~ThreadHold() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->released = true;
    m_state->cv.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool held = false, released = false;
  };
  std::shared_ptr<State> m_state;
};

struct Kind {
  const char* name;
  RtConnectionType type;
  bool tellsLoss;  // the peer's hang-up reaches the other side
  bool tls;        // the server is a TLS transport on each accepted socket (there is no TLS acceptor)
  // The transport answers a full socket with a send-ready notice later. UDP has none: a datagram
  // the socket refuses is refused, and nothing tells the sender when it could go.
  bool sendReady;
};

void PrintTo(const Kind& aKind, std::ostream* aOut) { *aOut << aKind.name; }

// A plain listening socket on loopback, for the TLS server transports made on what it accepts.
struct Listener {
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    timeval tv{20, 0};  // bounds a connect that never comes
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Listener() { ::close(fd); }
  int fd = -1;
  uint16_t port = 0;
};

class SinkReentryTest : public ::testing::TestWithParam<Kind> {
 protected:
  // The TLS server's certificate, found as a server finds it: the configuration names it, and the
  // refresh copies it into the program's folder.
  static void SetUpTestSuite() {
    s_dir = new std::string(MakeTempDir("reentry"));
    s_pki = new TestPki(*s_dir);
    s_pki->Issue("localhost", "localhost", "DNS:localhost,IP:127.0.0.1");
    setenv("SSL_CERT_FILE", s_pki->Path("ca.pem").c_str(), 1);
    std::string prog = *s_dir + "/prog";
    mkdir(prog.c_str(), 0700);
    CRtTransportOpenSsl::SetProgramDir(prog);
    SetConfigFilePath((prog + "/config.ini").c_str());
    std::ofstream(prog + "/config.ini") << "[SSL]\ncertCount=1\nservername=localhost\ncert="
                                        << s_pki->Path("localhost.pem") << "\nkey=" << s_pki->Path("localhost.key")
                                        << "\n";
    ASSERT_EQ(RT_OK, CRtTransportOpenSsl::RefreshCerts());
  }
  static void TearDownTestSuite() {
    SetConfigFilePath("NULL");
    CRtTransportOpenSsl::SetProgramDir("");
    unsetenv("SSL_CERT_FILE");
    delete s_pki;
    RemoveTree(*s_dir);
    delete s_dir;
  }
  static std::string* s_dir;
  static TestPki* s_pki;
};
std::string* SinkReentryTest::s_dir = nullptr;
TestPki* SinkReentryTest::s_pki = nullptr;

TEST_P(SinkReentryTest, ASinkActingInsideItsCallbacks) {
  const Kind kind = GetParam();
  CRtThread* net0 = CRtThreadManager::Instance()->GetDefaultNetworkThread();
  CRtThread* net1 = NetworkThreads().at(0) == net0 ? NetworkThreads().at(1) : NetworkThreads().at(0);
  for (bool serverActs : {false, true}) {
    for (bool throughProxy : {false, true}) {
      // The TLS server is made by hand on its network thread: it has no proxy.
      if (serverActs && throughProxy && kind.tls) continue;
      // Through the proxy of a user thread, the transport runs on the default network thread;
      // directly, on the thread that connects. The client's and the server's transports run on
      // different threads, so that holding one side's leaves the other free to fill its socket.
      bool clientProxy = throughProxy && !serverActs, serverProxy = throughProxy && serverActs;
      CRtThread* clientNet = clientProxy ? net0 : net1;
      CRtThread* serverNet = clientProxy ? net1 : net0;
      for (Where where : {Where::kConnect, Where::kReceive, Where::kSendReady, Where::kDisconnect}) {
        if (where == Where::kDisconnect && !kind.tellsLoss) continue;
        if (where == Where::kSendReady && !kind.sendReady) continue;
        for (Action action : {Action::kHangUp, Action::kRelease, Action::kSend}) {
          SCOPED_TRACE(std::string(serverActs ? "server " : "client ") + (throughProxy ? "proxy " : "direct ") +
                       Name(where) + " " + Name(action));
          SharedLog::Instance().Clear();
          UserThread clientUser, serverUser;
          CRtThread* clientThread = clientProxy ? clientUser.Get() : clientNet;
          CRtThread* serverThread = serverProxy ? serverUser.Get() : serverNet;
          ServerSide server(action, where, serverActs);
          ActingClient client(action, where, !serverActs);
          Actor& actor = serverActs ? server.actor : client.actor;
          IRtAcceptor* acceptor = nullptr;
          std::unique_ptr<Listener> listener;
          uint16_t port = 0;
          if (kind.tls) {
            listener = std::make_unique<Listener>();
            port = listener->port;
          } else {
            RunOn(serverThread, [&] {
              ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnServer(kind.type, acceptor));
              port = FreeLoopbackPort((kind.type & CRtConnectionManager::CTYPE_UDP) ? SOCK_DGRAM : SOCK_STREAM);
              if (acceptor->StartListen(&server, CRtInetAddr("127.0.0.1", port)) != RT_OK) port = 0;
            });
          }
          ASSERT_NE(0, port);
          IRtConnector* connector = nullptr;
          RunOn(clientThread, [&] {
            ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnClient(kind.type, connector, 0));
            CRtTimeValue timeout(int64_t(10));
            ASSERT_EQ(0, connector->AsycConnect(&client, CRtInetAddr("127.0.0.1", port), &timeout));
          });
          // The TLS server transport is the test's as an acceptor's would be: its reference goes
          // once the server's sink has taken one.
          CRtTransportOpenSsl* tlsServer = nullptr;
          RecordingSink beforeHandshake;
          if (kind.tls) {
            int fd = ::accept(listener->fd, nullptr, nullptr);
            ASSERT_GE(fd, 0);
            RunOn(serverThread, [&] {
              tlsServer = new CRtTransportOpenSsl(serverThread);
              tlsServer->AddReference();
              tlsServer->GetPeer().SetHandle(fd);
              tlsServer->SetAcceptorSink(&server);
              EXPECT_EQ(0, tlsServer->InitSsl(CRtConnectionManager::CTYPE_SSL_DIRECT, CRtTransportOpenSsl::ROLE_SERVER));
              EXPECT_EQ(RT_OK, tlsServer->OpenWithSink(&beforeHandshake));
            });
          }
          ASSERT_TRUE(WaitUntil([&] { return client.connected.load(); }));
          ASSERT_EQ(RT_OK, client.connectResult.load());
          if (tlsServer) {
            ASSERT_TRUE(WaitUntil([&] { return server.Accepted() == 1; }));
            RunOn(serverThread, [&] {
              tlsServer->ReleaseReference();
              tlsServer = nullptr;
            });
          }
          if (where == Where::kSendReady) {
            // The peer reads nothing while held: the acting side sends until its transport takes
            // only part of a block, and the notice follows once the peer reads again.
            ASSERT_TRUE(WaitUntil([&] { return server.Accepted() == 1; }));
            CRtThread* peerNet = serverActs ? clientNet : server.thread;
            ASSERT_NE(peerNet, serverActs ? serverNet : clientNet);
            ThreadHold hold(peerNet);
            RtResult rv = RT_OK;
            for (int i = 0; i < 4096 && rv == RT_OK; ++i) {
              if (serverActs) {
                RunOn(serverThread, [&] { rv = server.FillOnce(); });
              } else {
                RunOn(clientThread, [&] { rv = client.FillOnce(); });
              }
              if (throughProxy) RunOn(serverActs ? serverNet : clientNet, [] {});  // the posted send has run
            }
            ASSERT_EQ(RT_ERROR_PARTIAL_DATA, rv);
          }
          if (serverActs && where == Where::kDisconnect) {
            ASSERT_TRUE(WaitUntil([&] { return server.Accepted() == 1; }));
            RunOn(clientThread, [&] { client.transport.load()->Disconnect(RT_OK); });
          }
          ASSERT_TRUE(WaitUntil([&] { return actor.acted.load(); }));
          RunOn(serverThread, [] {});
          RunOn(clientThread, [] {});
          if (where == Where::kSendReady) {
            EXPECT_EQ(RT_OK, actor.restResult.load()) << "the rest after the notice";
          }
          auto peerHeard = [&](const char* aText) { return serverActs ? client.Heard(aText) : server.Heard(aText); };
          auto peerLost = [&] { return serverActs ? client.disconnected.load() : server.Disconnects() == 1; };
          if (action == Action::kSend) {
            if (where == Where::kDisconnect) {
              EXPECT_NE(RT_OK, actor.sendResult.load()) << "a send after the loss";
            } else {
              EXPECT_EQ(RT_OK, actor.sendResult.load());
              EXPECT_TRUE(WaitUntil([&] { return peerHeard("inside"); }));
            }
          } else {
            if (action == Action::kHangUp) {
              EXPECT_NE(RT_OK, actor.afterResult.load()) << "a send after the hang-up";
            }
            if (where != Where::kDisconnect && kind.tellsLoss) {
              EXPECT_TRUE(WaitUntil(peerLost)) << "the peer hears the hang-up";
            }
          }
          RunOn(clientThread, [&] {
            if (IRtTransport* t = client.Held()) {
              t->Disconnect(RT_OK);
              t->ReleaseReference();
            }
            connector->ReleaseReference();
          });
          RunOn(serverThread, [&] {
            server.Drop();
            if (tlsServer) {
              tlsServer->Disconnect(RT_OK);
              tlsServer->ReleaseReference();
            }
            if (acceptor) {
              acceptor->StopListen(RT_OK);
              acceptor->ReleaseReference();
            }
          });
          RunOn(clientThread, [] {});
          RunOn(serverThread, [] {});
          EXPECT_TRUE(WaitTransportsGone());
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SinkReentryTest,
                         ::testing::Values(Kind{"tcp", CRtConnectionManager::CTYPE_TCP, true, false, true},
                                           Kind{"tls", CRtConnectionManager::CTYPE_SSL_DIRECT, true, true, true},
                                           Kind{"udp", CRtConnectionManager::CTYPE_UDP, false, false, false},
                                           Kind{"rudp", CRtConnectionManager::CTYPE_RUDP, true, false, true},
                                           Kind{"rlbtcp", 0x1E0001, true, false, true}),
                         [](const ::testing::TestParamInfo<Kind>& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
