#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "rtsocket.h"
#include "rttesthelpers.h"
#include "rtwinsock.h"

namespace {
int IntOption(const CRtSocketBase& aSock, int aLevel, int aOption) {
  int v = -1;
  int len = sizeof(v);
  aSock.GetOption(aLevel, aOption, &v, &len);
  return v;
}
}  // namespace

TEST(Socket, ReuseFlagSetsReuseAndNoLingerOnStreamsOnly) {
  CRtSocketStream reuse, plain;
  ASSERT_EQ(reuse.Open(true, AF_INET), 0);
  ASSERT_EQ(plain.Open(false, AF_INET), 0);
  EXPECT_EQ(IntOption(reuse, SOL_SOCKET, SO_REUSEADDR), 1);
  EXPECT_EQ(IntOption(plain, SOL_SOCKET, SO_REUSEADDR), 0);
  linger lg{1, 1};
  int len = sizeof(lg);
  reuse.GetOption(SOL_SOCKET, SO_LINGER, &lg, &len);
  EXPECT_EQ(lg.l_onoff, 0);

  CRtSocketDgram dgram;
  CRtInetAddr local("127.0.0.1", 1);
  local.SetPort(0);
  ASSERT_EQ(dgram.Open(local, true), 0);
  EXPECT_EQ(IntOption(dgram, SOL_SOCKET, SO_REUSEADDR), 0);
  EXPECT_EQ(dgram.GetGSO(), -1);
  EXPECT_EQ(dgram.GetGSO(), -1);
  EXPECT_FALSE(dgram.SetGSO());
}

TEST(Socket, CloseTwiceAndTheFinReachesThePeer) {
  CRtSocketStream listener;
  CRtInetAddr local("127.0.0.1", 1);
  local.SetPort(0);
  ASSERT_EQ(listener.OpenAndBind(true, local), 0);
  ASSERT_EQ(::listen(static_cast<int>(listener.GetHandle()), 1), 0);
  CRtInetAddr bound("127.0.0.1", 1);
  ASSERT_EQ(listener.GetLocalAddr(bound), 0);
  EXPECT_NE(bound.GetPort(), 0);

  CRtSocketStream client;
  ASSERT_EQ(client.Open(false, AF_INET), 0);
  ASSERT_EQ(::connect(static_cast<int>(client.GetHandle()), bound.GetPtr(), bound.GetSize()), 0);
  int server = ::accept(static_cast<int>(listener.GetHandle()), nullptr, nullptr);
  ASSERT_GE(server, 0);
  EXPECT_EQ(client.Send("hi", 2), 2);
  EXPECT_EQ(client.Close(), 0);
  EXPECT_EQ(client.GetHandle(), RT_INVALID_HANDLE);
  EXPECT_EQ(client.Close(), 0);
  char buf[8];
  EXPECT_EQ(::recv(server, buf, sizeof(buf), 0), 2);
  EXPECT_EQ(::recv(server, buf, sizeof(buf), 0), 0);  // orderly end of stream
  ::close(server);
}

TEST(Socket, FailedBindLeavesTheSocketClosedAndTheErrorInErrno) {
  CRtSocketStream first, second;
  CRtInetAddr local("127.0.0.1", 1);
  local.SetPort(0);
  ASSERT_EQ(first.OpenAndBind(false, local), 0);
  ASSERT_EQ(::listen(static_cast<int>(first.GetHandle()), 1), 0);
  CRtInetAddr bound("127.0.0.1", 1);
  first.GetLocalAddr(bound);
  EXPECT_EQ(second.OpenAndBind(false, bound), -1);
  EXPECT_EQ(errno, WSAEADDRINUSE);
  EXPECT_EQ(second.GetHandle(), RT_INVALID_HANDLE);
}

TEST(Socket, DatagramsRoundTripAndAnEmptyReceiveWouldBlock) {
  CRtSocketDgram a, b;
  CRtInetAddr local("127.0.0.1", 1);
  local.SetPort(0);
  ASSERT_EQ(a.Open(local), 0);
  ASSERT_EQ(b.Open(local), 0);
  ASSERT_EQ(b.Enable(RT_IPC_SAP::NON_BLOCK), 0);
  EXPECT_EQ(b.Enable(7), -1);
  CRtInetAddr addrB("127.0.0.1", 1);
  b.GetLocalAddr(addrB);

  char buf[64];
  iovec iov{buf, sizeof(buf)};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  EXPECT_EQ(b.RecvMsg(&msg), -1);
  EXPECT_EQ(errno, 11);

  EXPECT_EQ(a.SendTo("ping", 4, addrB), 4);
  RtIovec parts[2] = {{3, const_cast<char*>("abc")}, {2, const_cast<char*>("de")}};
  EXPECT_EQ(a.SendVTo(parts, 2, addrB), 5);
  ASSERT_TRUE(WaitUntil([&] {
    unsigned long n = 0;
    b.Control(FIONREAD, &n);
    return n > 0;
  }));
  CRtInetAddr from("127.0.0.1", 1);
  EXPECT_EQ(b.RecvFrom(buf, sizeof(buf), from), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  CRtInetAddr addrA("127.0.0.1", 1);
  a.GetLocalAddr(addrA);
  EXPECT_TRUE(from == addrA);
  ASSERT_TRUE(WaitUntil([&] { return b.RecvMsg(&msg) == 5; }));
  EXPECT_EQ(std::string(buf, 5), "abcde");
}
