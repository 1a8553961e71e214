#include "quicwriter.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

#include "rtinetaddr.h"
#include "rtsocket.h"

namespace {

// A writer on a real loopback socket; a second socket records what arrives as datagrams.
class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CRtInetAddr any(AF_INET);
    any.SetIpAddr("127.0.0.1");
    ASSERT_EQ(0, m_send.Open(any));
    ASSERT_EQ(0, m_recv.Open(any));
    m_peer = CRtInetAddr(AF_INET);
    m_peer.SetIpAddr("127.0.0.1");
    ASSERT_EQ(0, m_recv.GetLocalAddr(m_peer));
    int big = 4 << 20;
    m_recv.SetOption(SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    timeval tv{5, 0};
    m_recv.SetOption(SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  void TearDown() override { CRtSocketDgramFaults::SetSendFault(CRtSocketDgramFaults::SEND_NORMAL); }
  // Sizes of the datagrams the writer's socket sent so far: those that arrive before a marker it
  // sends after them (loopback keeps one socket's datagrams to another in order). The receive
  // time-out only bounds a marker that never comes.
  std::vector<int> Received() {
    const char marker = 'M';  // no writer sends a one-byte 'M'
    EXPECT_EQ(1, int(::sendto(int(m_send.GetHandle()), &marker, 1, 0, m_peer.GetPtr(), m_peer.GetSize())));
    std::vector<int> sizes;
    std::vector<char> buf(70000);
    for (;;) {
      int n = int(::recv(int(m_recv.GetHandle()), buf.data(), buf.size(), 0));
      if (n < 0) {
        ADD_FAILURE() << "the marker did not arrive";
        break;
      }
      if (n == 1 && buf[0] == marker) break;
      sizes.push_back(n);
    }
    return sizes;
  }
  int Write(quic::WriterBase& aWriter, uint32_t aLen) {
    memset(aWriter.GetBuffer(), 'q', aLen);
    return aWriter.Write(aLen, m_peer.GetPtr(), m_peer.GetSize());
  }
  CRtSocketDgram m_send, m_recv;
  CRtInetAddr m_peer;
};

struct Agent : quic::WriterBase::BlockedWriterAgent {
  quic::WriterBase* writer = nullptr;
  bool blockAgain = false;
  int woken = 0;
  int SendPendingPackets() override {
    ++woken;
    if (blockAgain) {
      CRtSocketDgramFaults::SetSendFault(CRtSocketDgramFaults::SEND_WOULD_BLOCK);
      memset(writer->GetBuffer(), 0, 10);
      writer->Write(10, nullptr, 0);
    }
    return 0;
  }
};

TEST_F(WriterTest, DefaultWriterSendsAtOnceAndCountsEmptyWrites) {
  quic::DefaultWriter w(&m_send);
  EXPECT_EQ(quic::WriterBase::WRITE_SENT, Write(w, 0));
  EXPECT_EQ(1, w.GetPacketCount());
  EXPECT_EQ(quic::WriterBase::WRITE_SENT, Write(w, 1200));
  EXPECT_EQ(quic::WriterBase::WRITE_SENT, Write(w, 77));
  EXPECT_EQ((std::vector<int>{1200, 77}), Received());
  for (int i = 3; i < 54; ++i) Write(w, 0);
  EXPECT_TRUE(w.IsFull());
  w.ResetPacketCount();
  EXPECT_FALSE(w.IsFull());
}

TEST_F(WriterTest, SendFaultsGiveTheirStatus) {
  struct Case {
    CRtSocketDgramFaults::SendFault fault;
    int status;
    bool blocked;
  };
  for (auto c : {Case{CRtSocketDgramFaults::SEND_WOULD_BLOCK, quic::WriterBase::WRITE_BLOCKED, true},
                 Case{CRtSocketDgramFaults::SEND_FAIL, quic::WriterBase::WRITE_ERROR, false}}) {
    quic::DefaultWriter w(&m_send);
    std::vector<bool> hook;
    w.SetBlockedHook([&](bool b) { hook.push_back(b); });
    CRtSocketDgramFaults::SetSendFault(c.fault);
    EXPECT_EQ(c.status, Write(w, 100));
    EXPECT_EQ(c.blocked, w.IsBlocked());
    EXPECT_EQ(c.blocked ? std::vector<bool>{true} : std::vector<bool>{}, hook);
  }
}

TEST_F(WriterTest, WhileBlockedNothingIsSentAndTheWakeUpStopsWhenBlockedAgain) {
  quic::DefaultWriter w(&m_send);
  std::vector<bool> hook;
  w.SetBlockedHook([&](bool b) { hook.push_back(b); });
  CRtSocketDgramFaults::SetSendFault(CRtSocketDgramFaults::SEND_WOULD_BLOCK);
  EXPECT_EQ(quic::WriterBase::WRITE_BLOCKED, Write(w, 100));
  int64_t refused = CRtSocketDgramFaults::GetRefusedSends();
  CRtSocketDgramFaults::SetSendFault(CRtSocketDgramFaults::SEND_NORMAL);
  EXPECT_EQ(quic::WriterBase::WRITE_BLOCKED, Write(w, 100)) << "blocked until woken";
  EXPECT_EQ(refused, CRtSocketDgramFaults::GetRefusedSends()) << "no send was tried";

  Agent a, b;
  a.writer = b.writer = &w;
  a.blockAgain = b.blockAgain = true;
  w.AddBlockedAgent(&a);
  w.AddBlockedAgent(&a);
  w.AddBlockedAgent(&b);
  EXPECT_EQ(2u, w.GetBlockedAgentCount());
  w.OnSocketWritable();
  EXPECT_EQ(1, a.woken + b.woken) << "the first woken agent blocked the socket again";
  EXPECT_EQ(1u, w.GetBlockedAgentCount());
  EXPECT_TRUE(w.IsBlocked());

  CRtSocketDgramFaults::SetSendFault(CRtSocketDgramFaults::SEND_NORMAL);
  a.blockAgain = b.blockAgain = false;
  hook.clear();
  w.OnSocketWritable();
  EXPECT_EQ(2, a.woken + b.woken);
  EXPECT_EQ(0u, w.GetBlockedAgentCount());
  EXPECT_EQ(std::vector<bool>{false}, hook) << "the endpoint may stop watching for writability";

  w.OnSocketWritable();  // not blocked: nothing happens
  EXPECT_EQ(2, a.woken + b.woken);
  w.AddBlockedAgent(&a);
  w.RemoveBlockedAgent(&a);
  EXPECT_EQ(0u, w.GetBlockedAgentCount());
}

TEST_F(WriterTest, WakingWithNoAgentsOnlyClearsTheFlag) {
  quic::DefaultWriter w(&m_send);
  CRtSocketDgramFaults::SetSendFault(CRtSocketDgramFaults::SEND_WOULD_BLOCK);
  Write(w, 10);
  CRtSocketDgramFaults::SetSendFault(CRtSocketDgramFaults::SEND_NORMAL);
  w.OnSocketWritable();
  EXPECT_FALSE(w.IsBlocked());
  EXPECT_EQ(quic::WriterBase::WRITE_SENT, Write(w, 10));
}

TEST_F(WriterTest, GsoWriterBatchesFullPackets) {
  quic::GSOWriter w(&m_send);
  for (int i = 0; i < 53; ++i) ASSERT_EQ(quic::WriterBase::WRITE_BATCHED, Write(w, 1200)) << i;
  EXPECT_EQ(quic::WriterBase::WRITE_SENT, Write(w, 1200)) << "the 54th packet closes the batch";
  EXPECT_EQ(0u, w.GetBatchLength());
  EXPECT_EQ(0, w.GetPacketCount());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(quic::WriterBase::WRITE_BATCHED, Write(w, 1200));
  EXPECT_EQ(quic::WriterBase::WRITE_SENT, Write(w, 1199)) << "a short packet ends its batch";
  EXPECT_EQ(quic::WriterBase::WRITE_SENT, Write(w, 0));
  EXPECT_EQ((std::vector<int>{54 * 1200, 3 * 1200 + 1199}), Received());
}

}  // namespace
