// What the connectors and acceptors rely on in the reactor's socket watch: a non-blocking connect
// in progress answers 10035, a completed connect is reported once (FD_CONNECT, then OnOutput), a
// second registration of a socket replaces its entry, and a registered listening socket is
// non-blocking.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "rttransporttesthelpers.h"
#include "rtwinsock.h"

namespace {

class Handler : public IRtEventHandler {
 public:
  explicit Handler(int aFd) : fd(aFd) {}
  RT_HANDLE GetHandle() const override { return static_cast<RT_HANDLE>(fd); }
  int OnInput(RT_HANDLE) override {
    ++inputs;
    char b[64];
    ::recv(fd, b, sizeof b, 0);
    return 0;
  }
  int OnOutput(RT_HANDLE) override {
    ++outputs;
    return 0;
  }
  int OnClose(RT_HANDLE, MASK) override { return 0; }
  int fd;
  std::atomic<int> inputs{0}, outputs{0};
};

int Listener(int aBacklog, sockaddr_in& aAddr) {
  int l = socket(AF_INET, SOCK_STREAM, 0);
  aAddr = sockaddr_in{};
  aAddr.sin_family = AF_INET;
  aAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof aAddr;
  bind(l, reinterpret_cast<sockaddr*>(&aAddr), len);
  listen(l, aBacklog);
  getsockname(l, reinterpret_cast<sockaddr*>(&aAddr), &len);
  return l;
}

TEST(SocketWatch, ConnectInProgressAnswers10035) {
  sockaddr_in a;
  int l = Listener(0, a);
  // Fill the backlog so that the next connect stays in progress.
  std::vector<int> filled;
  for (int i = 0; i < 3; ++i) {
    int c = socket(AF_INET, SOCK_STREAM, 0);
    unsigned long on = 1;
    ioctlsocket(static_cast<SOCKET>(c), FIONBIO, &on);
    connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    filled.push_back(c);
  }
  int s = socket(AF_INET, SOCK_STREAM, 0);
  unsigned long on = 1;
  ASSERT_EQ(0, ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &on));
  EXPECT_EQ(-1, connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a));
  EXPECT_EQ(WSAEWOULDBLOCK, WSAGetLastError());
  close(s);
  for (int c : filled) close(c);
  close(l);
}

TEST(SocketWatch, ACompletedConnectIsReportedOnceAndARegistrationReplacesTheEntry) {
  CRtThread* net = NetworkThreads().at(0);
  sockaddr_in a;
  int l = Listener(4, a);
  int s = socket(AF_INET, SOCK_STREAM, 0);
  Handler connecting(s), reading(s);
  RtResult second = 0;
  RunOn(net, [&] {
    unsigned long on = 1;
    ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &on);
    ASSERT_EQ(RT_OK, net->GetReactor()->RegisterHandler(&connecting, IRtEventHandler::CONNECT_MASK));
    connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  });
  ASSERT_TRUE(WaitUntil([&] { return connecting.outputs == 1; }));
  int peer = accept(l, nullptr, nullptr);
  // Nothing more for the connect; a new registration for reading takes the socket over.
  RunOn(net, [&] { second = net->GetReactor()->RegisterHandler(&reading, IRtEventHandler::READ_MASK); });
  EXPECT_EQ(RT_ERROR_FOUND, second) << "the entry is replaced";
  ::send(peer, "x", 1, 0);
  ASSERT_TRUE(WaitUntil([&] { return reading.inputs == 1; }));
  RunOn(net, [] {});
  EXPECT_EQ(1, connecting.outputs.load()) << "one report of the connect";
  EXPECT_EQ(0, connecting.inputs.load()) << "the replaced handler hears nothing";
  RunOn(net, [&] { net->GetReactor()->RemoveHandler(&reading, IRtEventHandler::ALL_EVENTS_MASK); });
  close(peer);
  close(s);
  close(l);
}

TEST(SocketWatch, ARegisteredListeningSocketIsNonBlocking) {
  CRtThread* net = NetworkThreads().at(0);
  sockaddr_in a;
  int l = Listener(4, a);
  ASSERT_EQ(0, fcntl(l, F_GETFL) & O_NONBLOCK);
  Handler accepting(l);
  RunOn(net, [&] { ASSERT_EQ(RT_OK, net->GetReactor()->RegisterHandler(&accepting, IRtEventHandler::ACCEPT_MASK)); });
  EXPECT_NE(0, fcntl(l, F_GETFL) & O_NONBLOCK);
  RunOn(net, [&] { net->GetReactor()->RemoveHandler(&accepting, IRtEventHandler::ALL_EVENTS_MASK); });
  close(l);
}

// Writability is reported as an edge: one that came while the handler did not ask for output is
// gone. A registration that adds output re-arms the watch, so the writable socket is reported.
TEST(SocketWatch, ARegistrationThatAddsOutputReportsAWritableSocket) {
  CRtThread* net = NetworkThreads().at(0);
  TcpPair pair;
  Handler h(pair.a);
  RunOn(net, [&] {
    unsigned long on = 1;
    ioctlsocket(static_cast<SOCKET>(pair.a), FIONBIO, &on);
    ASSERT_EQ(RT_OK, net->GetReactor()->RegisterHandler(&h, IRtEventHandler::READ_MASK));
  });
  ::send(pair.b, "x", 1, 0);
  ASSERT_TRUE(WaitUntil([&] { return h.inputs == 1; }));  // the watch has run past the first edge
  EXPECT_EQ(0, h.outputs.load());
  RunOn(net, [&] {
    net->GetReactor()->RegisterHandler(&h, IRtEventHandler::READ_MASK | IRtEventHandler::WRITE_MASK);
  });
  EXPECT_TRUE(WaitUntil([&] { return h.outputs >= 1; }));
  RunOn(net, [&] { net->GetReactor()->RemoveHandler(&h, IRtEventHandler::ALL_EVENTS_MASK); });
}

}  // namespace
