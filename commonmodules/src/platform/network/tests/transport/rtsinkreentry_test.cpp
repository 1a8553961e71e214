// A sink that acts from inside its own callbacks, over each kind of connection the connection
// manager makes, directly on a network thread and through the thread proxy of a user thread: it
// hangs up, lets go of its last reference or sends, inside the connect indication, a receive or
// the disconnect. Nothing faults (the sanitizer build watches), a call after the hang-up answers
// with an error, what was sent arrives, and every transport goes.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "rtconnectionmanager.h"
#include "rttransporttesthelpers.h"

namespace {

enum class Action { kHangUp, kRelease, kSend };
enum class Where { kConnect, kReceive, kDisconnect };

const char* Name(Action a) { return a == Action::kHangUp ? "hang up" : a == Action::kRelease ? "release" : "send"; }
const char* Name(Where w) { return w == Where::kConnect ? "connect" : w == Where::kReceive ? "receive" : "disconnect"; }

// The server's side: every connection it accepts, with what it hears. It answers the client's
// "ping" with "hello", or hangs up on it, as the case wants.
class ServerSide : public IRtAcceptorConnectorSink {
 public:
  explicit ServerSide(Where aWhere) : m_where(aWhere) {}
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    if (aReason != RT_OK || !aTrpt) return;
    std::lock_guard<std::mutex> lock(mutex);
    aTrpt->AddReference();
    transports.push_back(aTrpt);
    auto sink = std::make_unique<RecordingSink>();
    sink->onReceive = [this](CRtMessageBlock& aData, IRtTransport* aFrom) {
      if (aData.FlattenChainedToString().find("ping") == std::string::npos) return;
      if (m_where == Where::kReceive) {
        CRtMessageBlock mb(5u, "hello", 0, 5);
        aFrom->SendData(mb);
      } else if (m_where == Where::kDisconnect) {
        aFrom->Disconnect(RT_OK);
      }
    };
    aTrpt->OpenWithSink(sink.get());
    sinks.push_back(std::move(sink));
  }
  std::string Data() {
    std::lock_guard<std::mutex> lock(mutex);
    std::string all;
    for (auto& s : sinks) all += s->Data();
    return all;
  }
  size_t Disconnects() {
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (auto& s : sinks) n += s->Disconnects().size();
    return n;
  }
  std::mutex mutex;
  std::vector<IRtTransport*> transports;
  std::vector<std::unique_ptr<RecordingSink>> sinks;

 private:
  Where m_where;
};

// The client's sink: sends "ping" once connected, and acts once, where the case says.
class ActingClient : public IRtAcceptorConnectorSink, public IRtTransportSink {
 public:
  ActingClient(Action aAction, Where aWhere) : m_action(aAction), m_where(aWhere) {}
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
    if (m_where == Where::kConnect) {
      Act(aTrpt);
      return;
    }
    CRtMessageBlock mb(4u, "ping", 0, 4);
    aTrpt->SendData(mb);
  }
  void OnReceive(CRtMessageBlock&, IRtTransport* aTrpt) override {
    if (m_where == Where::kReceive) Act(aTrpt);
  }
  void OnSend(IRtTransport*) override {}
  void OnDisconnect(RtResult, IRtTransport* aTrpt) override {
    disconnected = true;
    if (m_where == Where::kDisconnect) Act(aTrpt);
  }
  // The reference the client still holds after the case, if any (released on its own thread).
  IRtTransport* Held() const { return released ? nullptr : transport.load(); }

  std::atomic<bool> connected{false}, acted{false}, released{false}, disconnected{false};
  std::atomic<RtResult> connectResult{1};
  std::atomic<RtResult> sendResult{1}, afterResult{RT_OK};
  std::atomic<IRtTransport*> transport{nullptr};

 private:
  void Act(IRtTransport* aTrpt) {
    if (acted.exchange(true)) return;
    if (m_action == Action::kHangUp) {
      aTrpt->Disconnect(RT_OK);
      CRtMessageBlock mb(5u, "after", 0, 5);
      afterResult = aTrpt->SendData(mb);
    } else if (m_action == Action::kRelease) {
      released = true;
      aTrpt->ReleaseReference();
    } else {
      CRtMessageBlock mb(6u, "inside", 0, 6);
      sendResult = aTrpt->SendData(mb);
    }
  }
  Action m_action;
  Where m_where;
};

// A loopback port the system has just handed out.
uint16_t FreePort(bool aUdp) {
  int fd = ::socket(AF_INET, aUdp ? SOCK_DGRAM : SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

struct Kind {
  const char* name;
  RtConnectionType type;
  bool tellsLoss;  // the peer's hang-up reaches the other side
};

void PrintTo(const Kind& aKind, std::ostream* aOut) { *aOut << aKind.name; }

class SinkReentryTest : public ::testing::TestWithParam<Kind> {};

TEST_P(SinkReentryTest, ASinkActingInsideItsCallbacks) {
  const Kind kind = GetParam();
  CRtThread* serverThread = NetworkThreads().at(0);
  CRtThread* clientNet = NetworkThreads().at(1);
  for (bool throughProxy : {false, true}) {
    for (Where where : {Where::kConnect, Where::kReceive, Where::kDisconnect}) {
      if (where == Where::kDisconnect && !kind.tellsLoss) continue;
      for (Action action : {Action::kHangUp, Action::kRelease, Action::kSend}) {
        SCOPED_TRACE(std::string(throughProxy ? "proxy " : "direct ") + Name(where) + " " + Name(action));
        SharedLog::Instance().Clear();
        UserThread user;
        CRtThread* clientThread = throughProxy ? user.Get() : clientNet;
        ServerSide server(where);
        ActingClient client(action, where);
        IRtAcceptor* acceptor = nullptr;
        uint16_t port = 0;
        RunOn(serverThread, [&] {
          ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnServer(kind.type, acceptor));
          port = FreePort((kind.type & CRtConnectionManager::CTYPE_UDP) != 0);
          if (acceptor->StartListen(&server, CRtInetAddr("127.0.0.1", port)) != RT_OK) port = 0;
        });
        ASSERT_NE(0, port);
        IRtConnector* connector = nullptr;
        RunOn(clientThread, [&] {
          ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnClient(kind.type, connector, 0));
          CRtTimeValue timeout(int64_t(10));
          ASSERT_EQ(0, connector->AsycConnect(&client, CRtInetAddr("127.0.0.1", port), &timeout));
        });
        ASSERT_TRUE(WaitUntil([&] { return client.connected.load(); }));
        ASSERT_EQ(RT_OK, client.connectResult.load());
        ASSERT_TRUE(WaitUntil([&] { return client.acted.load(); }));
        RunOn(clientThread, [] {});
        if (action == Action::kSend) {
          if (where == Where::kDisconnect) {
            EXPECT_NE(RT_OK, client.sendResult.load()) << "a send after the loss";
          } else {
            EXPECT_EQ(RT_OK, client.sendResult.load());
            EXPECT_TRUE(WaitUntil([&] { return server.Data().find("inside") != std::string::npos; })) << server.Data();
          }
        } else {
          if (action == Action::kHangUp) {
            EXPECT_NE(RT_OK, client.afterResult.load()) << "a send after the hang-up";
          }
          if (where != Where::kDisconnect && kind.tellsLoss) {
            EXPECT_TRUE(WaitUntil([&] { return server.Disconnects() == 1; })) << "the server hears the hang-up";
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
          for (auto* t : server.transports) {
            t->Disconnect(RT_OK);
            t->ReleaseReference();
          }
          acceptor->StopListen(RT_OK);
          acceptor->ReleaseReference();
        });
        RunOn(clientThread, [] {});
        EXPECT_TRUE(WaitTransportsGone());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SinkReentryTest,
                         ::testing::Values(Kind{"tcp", CRtConnectionManager::CTYPE_TCP, true},
                                           Kind{"udp", CRtConnectionManager::CTYPE_UDP, false},
                                           Kind{"rudp", CRtConnectionManager::CTYPE_RUDP, true},
                                           Kind{"rlbtcp", 0x1E0001, true}),
                         [](const ::testing::TestParamInfo<Kind>& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
