// The reliable UDP connection over a transport that captures its datagrams: sending, splitting,
// the send buffer, retransmission, acknowledgements and round-trip time, and the receive path fed
// with datagrams built here; the flow control's array and replacement of duplicates.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "rtrudptesthelpers.h"

namespace {

const int64_t kSec = 1000000;

class RudpConn : public ::testing::Test {
 protected:
  void SetUp() override {
    thread = NetworkThreads().at(0);
    std::tie(conn, lower) = Make("127.0.0.1:4000");
  }
  void TearDown() override {
    for (auto& made : all) End(made.first, made.second);
    // The connections hold packets of the thread's pool: gone before the next test or the exit.
    EXPECT_TRUE(WaitUntil([] { return CRtRudpConn::GetLiveCount() == 0; }));
  }
  // A new open connection with its own capture transport and the recording sink.
  std::pair<TestConn*, CaptureTransport*> Make(const char* aPeer) {
    TestConn* c = nullptr;
    auto* t = new CaptureTransport(aPeer);
    t->AddReference();
    RunOn(thread, [&] {
      c = new TestConn(thread);
      c->AddReference();
      c->Open(t);
      c->OpenWithSink(&sink);
    });
    all.emplace_back(c, t);
    return {c, t};
  }
  void End(TestConn* c, CaptureTransport* t) {
    RunOn(thread, [&] {
      c->Disconnect(0);
      c->ReleaseReference();
      t->ReleaseReference();
    });
  }
  RtResult Send(const std::string& aData, uint32_t aReliability = RUDP_RELIABLE_ORDERED, int32_t aLimit = -1,
                uint32_t aPriority = 0, uint8_t aChannel = 0, TestConn* aConn = nullptr) {
    RtResult rv = 0;
    TestConn* c = aConn ? aConn : conn;
    RunOn(thread, [&] {
      CRtMessageBlock mb(static_cast<uint32_t>(aData.size()), aData.data(), 0, static_cast<uint32_t>(aData.size()));
      rv = c->SendDataEx(mb, aReliability, aLimit, 0, false, aPriority, aChannel);
    });
    return rv;
  }
  void Inject(const std::string& aDatagram, TestConn* aConn = nullptr) {
    TestConn* c = aConn ? aConn : conn;
    RunOn(thread, [&] { c->Inject(aDatagram); });
  }
  void Update(int64_t aNow, bool aResend = false) {
    RunOn(thread, [&] { conn->UpdateSending(aNow, aResend); });
  }
  std::vector<WirePacket> SentPackets() {
    std::vector<WirePacket> all;
    for (auto& d : lower->Sent())
      for (auto& p : Read(d).packets) all.push_back(p);
    return all;
  }
  int64_t Now() {
    int64_t t = 0;
    RunOn(thread, [&] { t = conn->GetLastUpdateTime(); });
    return t;
  }

  TestLog log;
  CRtThread* thread = nullptr;
  RecordingSink sink;
  TestConn* conn = nullptr;
  CaptureTransport* lower = nullptr;
  std::vector<std::pair<TestConn*, CaptureTransport*>> all;
};

TEST_F(RudpConn, MessagesAreSplitAtTheFragmentSize) {
  struct Case {
    size_t length;
    std::vector<size_t> fragments;
  } cases[] = {{1163, {1163}}, {1164, {1157, 7}}, {3000, {1157, 1157, 686}}};
  uint16_t orderingID = 0;
  for (const Case& c : cases) {
    lower->ClearSent();
    ASSERT_EQ(Send(Pattern(c.length)), RT_OK);
    std::vector<WirePacket> packets = SentPackets();
    ASSERT_EQ(packets.size(), c.fragments.size()) << c.length;
    std::string joined;
    for (size_t i = 0; i < packets.size(); ++i) {
      EXPECT_EQ(packets[i].data.size(), c.fragments[i]);
      EXPECT_EQ(packets[i].orderingID, orderingID);  // one ordering index per message
      EXPECT_EQ(packets[i].splitCount, c.fragments.size() > 1 ? c.fragments.size() : 0u);
      EXPECT_EQ(packets[i].splitIndex, i);
      EXPECT_EQ(packets[i].splitID, packets[0].splitID);
      joined += packets[i].data;
    }
    EXPECT_EQ(joined, Pattern(c.length));
    ++orderingID;
  }
}

TEST_F(RudpConn, ReliabilityPriorityAndChannelAreClamped) {
  // While the transport refuses, messages wait in their priority queues.
  lower->sendResult = RT_ERROR_FAILURE;
  ASSERT_EQ(Send("first", RUDP_RELIABLE, -1, 0), RT_OK);
  struct Case {
    const char* data;
    uint32_t reliability, priority;
    uint8_t channel;
    int32_t wireReliability;
    uint8_t wireChannel;
  } cases[] = {
      {"A", 9, 3, 40, RUDP_RELIABLE_ORDERED, 0},
      {"B", RUDP_RELIABLE_SEQUENCED, 7, 5, RUDP_RELIABLE_SEQUENCED, 5},
      {"C", RUDP_UNRELIABLE_SEQUENCED, 1, 31, RUDP_UNRELIABLE_SEQUENCED, 31},
  };
  for (const Case& c : cases) ASSERT_EQ(Send(c.data, c.reliability, -1, c.priority, c.channel), RT_OK);
  lower->sendResult = RT_OK;
  Update(Now());
  std::vector<WirePacket> packets = SentPackets();
  ASSERT_EQ(packets.size(), 4u);
  EXPECT_EQ(packets[0].data, "first");
  // Priority order 1, 2 (7 clamped), 3.
  const Case* order[] = {&cases[2], &cases[1], &cases[0]};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(packets[i + 1].data, order[i]->data);
    EXPECT_EQ(packets[i + 1].reliability, order[i]->wireReliability) << order[i]->data;
    EXPECT_EQ(packets[i + 1].channel, order[i]->wireChannel) << order[i]->data;
  }
}

TEST_F(RudpConn, AFullBufferRefusesUntilAcknowledgedThenOneOnSend) {
  uint32_t limit = 100;
  RunOn(thread, [&] { ASSERT_EQ(conn->SetOption(RT_OPT_RUDP_SEND_BUFFER, &limit), RT_OK); });
  // The count before a message decides: the second one passes the limit.
  EXPECT_EQ(Send(std::string(60, 'a')), RT_OK);
  EXPECT_EQ(Send(std::string(60, 'b')), RT_OK);
  EXPECT_EQ(Send("c"), RT_ERROR_PARTIAL_DATA);
  EXPECT_EQ(Send("c"), RT_ERROR_PARTIAL_DATA);
  int64_t t = Now();
  Update(t + 50000);  // the acknowledgement's sample: 50 ms
  Inject(Datagram({}, {{0, 0}}));
  EXPECT_EQ(sink.Sends(), 1);
  Inject(Datagram({}, {{1, 1}}));
  EXPECT_EQ(sink.Sends(), 1);
  EXPECT_EQ(Send("c"), RT_OK);
  RunOn(thread, [&] { EXPECT_EQ(conn->GetOutstandingBytes(), 1u); });
}

TEST_F(RudpConn, SendIsRefusedBeforeOpenAndAfterDisconnectAndShutdownLeavesOnce) {
  TestConn* fresh = nullptr;
  RunOn(thread, [&] { fresh = new TestConn(thread); });
  EXPECT_EQ(Send("x", RUDP_RELIABLE_ORDERED, -1, 0, 0, fresh), RT_ERROR_NOT_AVAILABLE);
  RunOn(thread, [&] {
    fresh->AddReference();
    fresh->Disconnect(0);
    fresh->ReleaseReference();
  });
  lower->ClearSent();
  RunOn(thread, [&] { EXPECT_EQ(conn->Disconnect(0), RT_OK); });
  std::vector<WirePacket> packets = SentPackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].type, RUDP_PDU_SHUTDOWN);
  RunOn(thread, [&] { EXPECT_EQ(conn->Disconnect(0), RT_OK); });
  EXPECT_EQ(lower->Sent().size(), 1u);
  EXPECT_EQ(Send("x"), RT_ERROR_NOT_AVAILABLE);
  EXPECT_EQ(lower->disconnects, 1);
}

TEST_F(RudpConn, OptionsAndTheMtuRange) {
  struct Case {
    int32_t mtu;
    RtResult result;
  } cases[] = {{575, RT_ERROR_INVALID_ARG}, {576, RT_OK}, {1528, RT_OK}, {1529, RT_ERROR_INVALID_ARG}};
  RunOn(thread, [&] {
    for (const Case& c : cases) {
      int32_t mtu = c.mtu;
      EXPECT_EQ(conn->SetOption(RT_OPT_RUDP_MTU, &mtu), c.result) << c.mtu;
    }
    int32_t mtu = 0;
    conn->GetOption(RT_OPT_RUDP_MTU, &mtu);
    EXPECT_EQ(mtu, 1528);
    uint32_t kind = 0;
    conn->GetOption(RT_OPT_TRANSPORT_KIND, &kind);
    EXPECT_EQ(kind, 0x120002u);
  });
}

TEST(RudpTiming, RtoFollowsTheRoundTripTime) {
  struct Case {
    int64_t rtt, wantRtt, wantRto;
  } cases[] = {{50, 50, 150000}, {100, 100, 240000}, {200, 200, 400000},
               {79, 79, 237000}, {120, 120, 240000}, {10, 30, 90000}, {2000, 1500, 3000000}};
  CRtThread* thread = NetworkThreads().at(0);
  RunOn(thread, [&] {
    auto* c = new TestConn(thread);
    c->AddReference();
    for (const Case& k : cases) {
      c->SetRttForTest(k.rtt);
      EXPECT_EQ(c->GetRtt(), k.wantRtt);
      EXPECT_EQ(c->GetRto(), k.wantRto) << k.rtt;
    }
    c->Disconnect(0);
    c->ReleaseReference();
  });
  EXPECT_TRUE(WaitUntil([] { return CRtRudpConn::GetLiveCount() == 0; }));
}

TEST_F(RudpConn, TheResendLimitDropsAtTheFirstDueResend) {
  struct Case {
    int32_t limit;
    uint16_t drops;
    uint32_t inFlight;
    size_t datagrams;
  } cases[] = {{0, 1, 0, 1}, {1, 0, 1, 2}, {-1, 0, 1, 2}};
  for (const Case& c : cases) {
    auto made = Make("127.0.0.1:4100");
    TestConn* k = made.first;
    ASSERT_EQ(Send("payload", RUDP_RELIABLE, c.limit, 0, 0, k), RT_OK);
    RunOn(thread, [&] {
      int64_t t = k->GetLastUpdateTime();
      k->UpdateSending(t + k->GetRto() + 1, true);
      EXPECT_EQ(k->GetSendDropPackets(), c.drops) << c.limit;
      EXPECT_EQ(k->GetResendTreeSize(), c.inFlight);
      EXPECT_EQ(k->GetOutstandingBytes(), c.inFlight ? 7u : 0u);
    });
    EXPECT_EQ(made.second->Sent().size(), c.datagrams);
  }
}

// Without acknowledgements the oldest packet keeps being resent, after 4.5 s once a second, so a
// lossy link has over ten more tries before the 15 s limit ends the connection.
TEST_F(RudpConn, ALongSilenceResendsOnceASecondUntil15sEndTheConnection) {
  ASSERT_EQ(Send("x"), RT_OK);
  int64_t t = Now();
  std::vector<int64_t> resends;
  RunOn(thread, [&] {
    for (int64_t at = t + 4600000; at <= t + 15 * kSec; at += 100000) {
      lower->ClearSent();
      ASSERT_EQ(conn->RunSendCycle(at), RT_OK) << at - t;
      for (auto& d : lower->Sent())
        for (auto& p : Read(d).packets)
          if (p.data == "x") resends.push_back(at - t);
    }
    EXPECT_EQ(conn->GetRto(), CRtRudpConn::kLongWaitRtoUs);
    EXPECT_EQ(conn->RunSendCycle(t + 15 * kSec + 1), RT_ERROR_RUDP_PEER_SILENT);
  });
  ASSERT_GE(resends.size(), 10u);
  for (size_t i = 1; i < resends.size(); ++i) EXPECT_LE(resends[i] - resends[i - 1], 1100000) << i;
  EXPECT_GE(resends.back(), 14 * kSec);
  EXPECT_EQ(conn->reasons, std::vector<RtResult>{RT_ERROR_RUDP_PEER_SILENT});
  EXPECT_EQ(log.Count("CRtRudpConn::RunSendCycle, connection lost! Long time no ack!"), 1);
}

TEST_F(RudpConn, AcknowledgementsTouchOnlyPacketsInFlight) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Send("abc"), RT_OK);
  // Every range of the block spans all numbers; only the three in flight are acknowledged.
  std::vector<std::pair<uint16_t, uint16_t>> wide(200, {0, 65535});
  Inject(Datagram({}, wide));
  RunOn(thread, [&] {
    EXPECT_EQ(conn->GetResendTreeSize(), 0u);
    EXPECT_EQ(conn->GetOutstandingBytes(), 0u);
  });
  ASSERT_EQ(Send("abc"), RT_OK);
  RunOn(thread, [&] {
    EXPECT_EQ(conn->GetSendPacketNo(), 4);
    EXPECT_EQ(conn->GetResendTreeSize(), 1u);
  });
}

TEST_F(RudpConn, RoundTripSamplesCountOnlyInRange) {
  struct Case {
    int64_t delayMs, wantRtt;
  } cases[] = {{60, 80}, {0, 100}, {299, 199}, {300, 100}};
  for (const Case& c : cases) {
    auto made = Make("127.0.0.1:4200");
    TestConn* k = made.first;
    ASSERT_EQ(Send("abc", RUDP_RELIABLE_ORDERED, -1, 0, 0, k), RT_OK);
    RunOn(thread, [&] {
      k->UpdateSending(k->GetLastUpdateTime() + c.delayMs * 1000, false);
      k->Inject(Datagram({}, {{0, 0}}));
      EXPECT_EQ(k->GetRtt(), c.wantRtt) << c.delayMs;
    });
  }
}

TEST_F(RudpConn, TheTimerSendsKeepalivesOnlyAfterIdleTicksAndEndsASilentPeer) {
  struct Case {
    bool keepAlive;
    bool dataBeforeFirstTick;
    int keepalivesAfterTwoTicks;
  } cases[] = {{true, false, 2}, {true, true, 1}, {false, false, 0}};
  for (const Case& c : cases) {
    auto made = Make("127.0.0.1:4600");
    TestConn* k = made.first;
    RunOn(thread, [&] { k->SetKeepAlive(c.keepAlive); });
    if (c.dataBeforeFirstTick) {
      ASSERT_EQ(Send("data", RUDP_RELIABLE_ORDERED, -1, 0, 0, k), RT_OK);
    }
    RunOn(thread, [&] {
      for (int tick = 0; tick < 2; ++tick) {
        k->Tick();
        k->UpdateSending(k->GetLastUpdateTime(), false);
      }
    });
    int keepalives = 0;
    for (auto& d : made.second->Sent())
      for (auto& p : Read(d).packets) keepalives += p.type == RUDP_PDU_KEEPALIVE;
    EXPECT_EQ(keepalives, c.keepalivesAfterTwoTicks) << c.keepAlive << c.dataBeforeFirstTick;
  }
  // Nothing received for more than 15 s ends the connection at the next tick.
  int64_t t = Now();
  RunOn(thread, [&] {
    conn->UpdateSending(t + 15 * kSec, false);
    conn->Tick();
    EXPECT_TRUE(conn->reasons.empty());
    conn->UpdateSending(t + 15 * kSec + 1, false);
    conn->Tick();
  });
  EXPECT_EQ(conn->reasons, std::vector<RtResult>{RT_ERROR_RUDP_PEER_SILENT});
  EXPECT_EQ(log.Count("CRtRudpConn::OnTimer, connection lost! Long time no packet!"), 1);
}

// --- receiving ---

WirePacket Data(uint16_t aPacketNo, const std::string& aText, int32_t aReliability = RUDP_RELIABLE,
                uint16_t aOrderingID = 0, uint8_t aChannel = 0) {
  WirePacket w;
  w.packetNo = aPacketNo;
  w.data = aText;
  w.reliability = aReliability;
  w.orderingID = aOrderingID;
  w.channel = aChannel;
  return w;
}

TEST_F(RudpConn, TheReceiveWindowSettlesInOrder) {
  for (uint16_t n = 0; n < 5; ++n) Inject(Datagram({Data(n, "x")}));
  struct Step {
    uint16_t packetNo, base;
    uint32_t window;
  } steps[] = {{5, 6, 0}, {7, 6, 2}, {6, 8, 0}, {10, 8, 3}, {9, 8, 3}, {8, 11, 0}};
  for (const Step& s : steps) {
    Inject(Datagram({Data(s.packetNo, "x")}));
    RunOn(thread, [&] {
      EXPECT_EQ(conn->GetReceivedBase(), s.base) << s.packetNo;
      EXPECT_EQ(conn->GetReceiveWindowSize(), s.window) << s.packetNo;
    });
  }
  EXPECT_EQ(sink.Receives(), 11);
}

TEST_F(RudpConn, OrderedSequencedAndSplitDelivery) {
  struct Case {
    const char* name;
    std::vector<std::vector<WirePacket>> datagrams;
    std::string delivered;
    int receives;
  };
  auto frag = [](uint16_t no, uint16_t index, const std::string& text) {
    WirePacket w = Data(no, text, RUDP_RELIABLE_ORDERED);
    w.splitID = 7;
    w.splitIndex = index;
    w.splitCount = 3;
    return w;
  };
  std::vector<Case> cases = {
      {"ordered 2 1 0",
       {{Data(0, "c", RUDP_RELIABLE_ORDERED, 2)}, {Data(1, "b", RUDP_RELIABLE_ORDERED, 1)},
        {Data(2, "a", RUDP_RELIABLE_ORDERED, 0)}},
       "abc", 3},
      {"sequenced drops older",
       {{Data(0, "a", RUDP_UNRELIABLE_SEQUENCED, 5, 3)}, {Data(0, "b", RUDP_UNRELIABLE_SEQUENCED, 3, 3)},
        {Data(0, "c", RUDP_UNRELIABLE_SEQUENCED, 5, 3)}, {Data(0, "d", RUDP_UNRELIABLE_SEQUENCED, 6, 3)}},
       "ad", 2},
      {"fragments 2 0 1", {{frag(2, 2, "222")}, {frag(0, 0, "000")}, {frag(1, 1, "111")}}, "000111222", 1},
      {"duplicate", {{Data(0, "once")}, {Data(0, "once")}}, "once", 1},
      {"an old ordered packet is dropped",
       {{Data(0, "a", RUDP_RELIABLE_ORDERED, 0)}, {Data(1, "b", RUDP_RELIABLE_ORDERED, 1)},
        {Data(2, "old", RUDP_RELIABLE_ORDERED, 0)}},
       "ab", 2},
      {"reliability 5 is delivered like 0", {{Data(0, "five", 5)}}, "five", 1},
  };
  for (const Case& c : cases) {
    RecordingSink own;
    auto made = Make("127.0.0.1:4300");
    RunOn(thread, [&] { made.first->OpenWithSink(&own); });
    for (auto& d : c.datagrams) Inject(Datagram(d), made.first);
    EXPECT_EQ(own.Data(), c.delivered) << c.name;
    EXPECT_EQ(own.Receives(), c.receives) << c.name;
    RunOn(thread, [&] {
      EXPECT_EQ(made.first->GetOutOfOrderCount(0), 0u) << c.name;
      made.first->OpenWithSink(nullptr);
    });
  }
  EXPECT_EQ(log.Count("CRtRudpConn::OnReceive_i, waitingOrderId 2 while getting 0"), 1);
}

TEST_F(RudpConn, DuplicatesAreAcknowledgedAgainAndKeepalivesAtOnce) {
  Inject(Datagram({Data(0, "x")}));
  Update(Now());
  Inject(Datagram({Data(0, "x")}));
  Update(Now());
  Update(Now());  // acknowledgements alone go out every other build
  int acked = 0;
  for (auto& d : lower->Sent()) {
    ReadDatagram r = Read(d);
    if (r.hasAcks && r.acks == std::vector<std::pair<uint16_t, uint16_t>>{{0, 0}}) ++acked;
  }
  EXPECT_EQ(acked, 2);
  EXPECT_EQ(sink.Receives(), 1);
  // A keepalive's acknowledgement leaves at once (on a connection whose last build sent none).
  auto fresh = Make("127.0.0.1:4500");
  WirePacket keepalive = Data(0, "");
  keepalive.type = RUDP_PDU_KEEPALIVE;
  Inject(Datagram({keepalive}), fresh.first);
  ASSERT_EQ(fresh.second->Sent().size(), 1u);
  EXPECT_EQ(Read(fresh.second->Sent()[0]).acks, (std::vector<std::pair<uint16_t, uint16_t>>{{0, 0}}));
}

// A bulk transfer is acknowledged as it arrives and refills at once, without the 30 ms cycle:
// acknowledgements leave after every kPromptAckPackets reliable packets (a lone one still waits for
// the cycle) and when a hole is filled, and acknowledged bytes offer OnSend even when the round
// trip took under a millisecond.
TEST_F(RudpConn, BulkIsAcknowledgedAsItArrivesAndRefilledAtOnce) {
  const uint16_t n = CRtRudpConn::kPromptAckPackets;
  for (uint16_t i = 0; i + 1 < n; ++i) Inject(Datagram({Data(i, "d", RUDP_RELIABLE_ORDERED, i)}));
  EXPECT_TRUE(lower->Sent().empty()) << "fewer than the prompt count wait for the cycle";
  Inject(Datagram({Data(static_cast<uint16_t>(n - 1), "d", RUDP_RELIABLE_ORDERED, static_cast<uint16_t>(n - 1))}));
  ASSERT_EQ(lower->Sent().size(), 1u);
  ReadDatagram ack = Read(lower->Sent()[0]);
  EXPECT_TRUE(ack.hasAcks);
  EXPECT_EQ(ack.acks, (std::vector<std::pair<uint16_t, uint16_t>>{{0, static_cast<uint16_t>(n - 1)}}));
  EXPECT_TRUE(ack.packets.empty());

  // A hole's fill is acknowledged at once (the sender's window waits on it), even where the idle
  // toggle would have held this acknowledgement back; the packet that made the hole was not.
  lower->ClearSent();
  const uint16_t hole = n, after = static_cast<uint16_t>(n + 1);
  Inject(Datagram({Data(after, "d", RUDP_RELIABLE_ORDERED, after)}));
  EXPECT_TRUE(lower->Sent().empty());
  Inject(Datagram({Data(hole, "d", RUDP_RELIABLE_ORDERED, hole)}));
  ASSERT_EQ(lower->Sent().size(), 1u);
  EXPECT_EQ(Read(lower->Sent()[0]).acks, (std::vector<std::pair<uint16_t, uint16_t>>{{hole, after}}));

  // The refused sender hears OnSend from an acknowledgement that arrives within the same
  // millisecond (a 0 ms sample, which leaves the round-trip time as it is).
  lower->ClearSent();
  uint32_t limit = 100;
  RunOn(thread, [&] { ASSERT_EQ(conn->SetOption(RT_OPT_RUDP_SEND_BUFFER, &limit), RT_OK); });
  ASSERT_EQ(Send(std::string(120, 'a')), RT_OK);
  ASSERT_EQ(Send("b"), RT_ERROR_PARTIAL_DATA);
  int64_t rtt = 0;
  RunOn(thread, [&] {
    rtt = conn->GetRtt();
    ASSERT_EQ(conn->UpdateSending(conn->GetLastUpdateTime(), false), RT_OK);
  });
  Inject(Datagram({}, {{0, 0}}));
  EXPECT_EQ(sink.Sends(), 1);
  RunOn(thread, [&] { EXPECT_EQ(conn->GetRtt(), rtt); });
  EXPECT_EQ(Send("b"), RT_OK);
}

TEST_F(RudpConn, PeerDrivenMemoryIsBounded) {
  struct Case {
    const char* name;
    std::function<std::vector<WirePacket>(int)> packet;
    int count;
  };
  std::vector<Case> cases = {
      {"1025 open split messages",
       [](int i) {
         WirePacket w = Data(0, "x", RUDP_UNRELIABLE);
         w.splitID = static_cast<uint16_t>(i);
         w.splitCount = 2;
         return std::vector<WirePacket>{w};
       },
       1025},
      {"fragments beyond the largest message",
       [](int i) {
         std::vector<WirePacket> v;
         for (int k = 0; k < 40; ++k) {
           WirePacket w = Data(0, std::string(1499, 'f'), RUDP_UNRELIABLE);
           w.splitID = 1;
           w.splitIndex = static_cast<uint16_t>(i * 40 + k);
           w.splitCount = 60000;
           v.push_back(w);
         }
         return v;
       },
       static_cast<int>(CRtRudpConn::kMaxReassemblyBytes / (1499 * 40) + 2)},
      // Spread over every ordered channel, each waiting for its index 0: the bound is on them all.
      {"out-of-order packets beyond the bound",
       [](int i) {
         WirePacket w = Data(static_cast<uint16_t>(i), "o", RUDP_RELIABLE_ORDERED,
                             static_cast<uint16_t>(1 + i / CRtRudpConn::kChannels));
         w.channel = static_cast<uint8_t>(i % CRtRudpConn::kChannels);
         return std::vector<WirePacket>{w};
       },
       static_cast<int>(CRtRudpConn::kMaxOutOfOrder) + 1},
  };
  for (const Case& c : cases) {
    auto made = Make("127.0.0.1:4400");
    RunOn(thread, [&] {
      for (int i = 0; i < c.count && made.first->reasons.empty(); ++i) made.first->Inject(Datagram(c.packet(i)));
      EXPECT_EQ(made.first->reasons, std::vector<RtResult>{RT_ERROR_RUDP_INVALID_PDU}) << c.name;
    });
    // The peer is told at once rather than after its own 15-second time-out.
    ASSERT_FALSE(made.second->Sent().empty()) << c.name;
    EXPECT_EQ(made.second->Sent().back(), std::string("\x05\xFF", 2)) << c.name;
  }
}

// With a buffer far above the window, a sender facing one lost packet keeps at most a window of
// reliable packets in flight from it, so its peer's out-of-order bound is never reached: the
// sender waits for acknowledgements instead, and the hole's acknowledgement lets the rest go.
TEST_F(RudpConn, TheSendWindowWaitsForTheOldestAcknowledgementAndThePeerNeverEnds) {
  const int kMessages = CRtRudpConn::kSendWindow + 300;
  uint32_t buffer = 1u << 24;
  RunOn(thread, [&] { ASSERT_EQ(conn->SetOption(RT_OPT_RUDP_SEND_BUFFER, &buffer), RT_OK); });
  RunOn(thread, [&] {
    for (int i = 0; i < kMessages; ++i) {
      std::string m = "m" + std::to_string(i);
      CRtMessageBlock mb(static_cast<uint32_t>(m.size()), m.data(), 0, static_cast<uint32_t>(m.size()));
      ASSERT_EQ(conn->SendDataEx(mb, RUDP_RELIABLE_ORDERED, -1, 0, false, 0, 0), RT_OK);
    }
  });
  std::vector<WirePacket> sent = SentPackets();
  ASSERT_EQ(sent.size(), CRtRudpConn::kSendWindow);

  // The peer gets everything but packet 0: it holds the rest out of order and stays open.
  auto peer = Make("127.0.0.1:4500");
  RunOn(thread, [&] {
    for (size_t i = 1; i < sent.size(); ++i) peer.first->Inject(Datagram({sent[i]}));
  });
  RunOn(thread, [&] {
    EXPECT_TRUE(peer.first->reasons.empty());
    EXPECT_EQ(peer.first->GetOutOfOrderCount(0), CRtRudpConn::kSendWindow - 1u);
  });

  // Acknowledging all but the hole opens nothing; the hole's acknowledgement opens the rest.
  lower->ClearSent();
  Inject(Datagram({}, {{1, static_cast<uint16_t>(CRtRudpConn::kSendWindow - 1)}}));
  Update(Now());
  EXPECT_TRUE(SentPackets().empty());
  Inject(Datagram({}, {{0, 0}}));  // the rest leaves at once, not at the next cycle
  std::vector<WirePacket> rest = SentPackets();
  ASSERT_EQ(rest.size(), static_cast<size_t>(kMessages - CRtRudpConn::kSendWindow));
  EXPECT_EQ(rest.front().packetNo, CRtRudpConn::kSendWindow);
  EXPECT_EQ(rest.back().data, "m" + std::to_string(kMessages - 1));

  // Packet 0 arrives late: the peer delivers all it held, in order.
  size_t before = sink.DataSize();
  Inject(Datagram({sent[0]}), peer.first);
  std::string expected;
  for (size_t i = 0; i < sent.size(); ++i) expected += "m" + std::to_string(i);
  EXPECT_EQ(sink.Data().substr(before), expected);
}

TEST_F(RudpConn, AMessageAboveTheLargestIsRefusedAtSendData) {
  std::string largest(CRtRudpConn::kMaxMessageBytes, 'x');
  std::string above(CRtRudpConn::kMaxMessageBytes + 1, 'x');
  lower->ClearSent();
  EXPECT_EQ(Send(above), RT_ERROR_INVALID_ARG);
  EXPECT_TRUE(lower->Sent().empty());
  EXPECT_EQ(Send(largest), RT_OK);
  // The first packet sent tells the count: the thousands of fragments after it are not read back.
  std::vector<WirePacket> first;
  {
    std::lock_guard<std::mutex> lock(lower->mutex);
    for (size_t i = 0; i < lower->sent.size() && first.empty(); ++i) first = Read(lower->sent[i]).packets;
  }
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0].splitCount, (CRtRudpConn::kMaxMessageBytes - 1) / 1157 + 1);
}

// A sender whose fragments are acknowledged one by one may open new messages while older ones
// wait for a lost fragment: 200 messages each missing its last fragment, then the resends.
TEST_F(RudpConn, ManyOpenSplitMessagesOfAHealthyPeerAreDelivered) {
  constexpr int kMessages = 200;
  std::string expected;
  uint16_t packetNo = 0;
  auto text = [](int aMessage, uint16_t aIndex) {
    return std::string(1, static_cast<char>('a' + aMessage % 26)) + std::to_string(aIndex);
  };
  auto fragment = [&](int aMessage, uint16_t aIndex) {
    WirePacket w = Data(packetNo++, text(aMessage, aIndex), RUDP_RELIABLE_ORDERED, static_cast<uint16_t>(aMessage));
    w.splitID = static_cast<uint16_t>(aMessage);
    w.splitIndex = aIndex;
    w.splitCount = 2;
    return w;
  };
  for (int m = 0; m < kMessages; ++m) {
    Inject(Datagram({fragment(m, 0)}));
    expected += text(m, 0) + text(m, 1);
  }
  for (int m = 0; m < kMessages; ++m) Inject(Datagram({fragment(m, 1)}));
  EXPECT_TRUE(conn->reasons.empty());
  EXPECT_EQ(sink.Receives(), kMessages);
  EXPECT_EQ(sink.Data(), expected);
}

TEST_F(RudpConn, AnOrderedPacketGivenUpEndsTheConnectionOnceTheSenderWouldHaveResentIt) {
  int64_t t = Now();
  Inject(Datagram({Data(1, "late", RUDP_RELIABLE_ORDERED, 1)}));  // 0 never comes
  Update(t + 10 * kSec + 1);
  WirePacket early = Data(3, "");
  early.type = RUDP_PDU_KEEPALIVE;
  Inject(Datagram({early}));
  EXPECT_TRUE(conn->reasons.empty()) << "the hole is given up, the channel still waits";
  // The 5-second timer finds the channel still waiting past the sender's own time-out.
  Update(t + 25 * kSec + 1);
  WirePacket keepalive = Data(2, "");
  keepalive.type = RUDP_PDU_KEEPALIVE;
  Inject(Datagram({keepalive}));
  RunOn(thread, [&] { conn->Tick(); });
  EXPECT_EQ(conn->reasons, std::vector<RtResult>{RT_ERROR_RUDP_PEER_SILENT});
  EXPECT_EQ(sink.Receives(), 0);
}

// Under heavy loss a hole may be given up (10 s) before one of the sender's resends gets through:
// the late copy still completes its ordered message, once, whatever arrives after it.
TEST_F(RudpConn, AnOrderedPacketGivenUpIsStillTakenWhenItsResendArrives) {
  struct Case {
    const char* name;
    std::vector<WirePacket> first;  // arrives at once; packet 0 is lost
    WirePacket late;                // packet 0, resent after the give-up
    std::string delivered;
  };
  WirePacket frag0 = Data(0, "he", RUDP_RELIABLE_ORDERED, 0), frag1 = Data(1, "llo", RUDP_RELIABLE_ORDERED, 0);
  frag0.splitID = frag1.splitID = 9;
  frag0.splitCount = frag1.splitCount = 2;
  frag1.splitIndex = 1;
  Case cases[] = {
      {"whole messages", {Data(1, "b", RUDP_RELIABLE_ORDERED, 1)}, Data(0, "a", RUDP_RELIABLE_ORDERED, 0), "ab"},
      {"a fragment", {frag1}, frag0, "hello"},
  };
  int port = 4600;
  for (const Case& c : cases) {
    auto made = Make(("127.0.0.1:" + std::to_string(port++)).c_str());
    size_t before = sink.DataSize();
    int64_t t = 0;
    RunOn(thread, [&] { t = made.first->GetLastUpdateTime(); });
    for (const WirePacket& w : c.first) Inject(Datagram({w}), made.first);
    RunOn(thread, [&] { made.first->UpdateSending(t + 10 * kSec + 1, false); });
    WirePacket keepalive = Data(5, "");
    keepalive.type = RUDP_PDU_KEEPALIVE;
    Inject(Datagram({keepalive}), made.first);  // settles the window: packet 0 is given up
    Inject(Datagram({c.late}), made.first);
    Inject(Datagram({c.late}), made.first);  // a duplicate of the late copy
    for (const WirePacket& w : c.first) Inject(Datagram({w}), made.first);
    RunOn(thread, [&] { EXPECT_TRUE(made.first->reasons.empty()) << c.name; });
    EXPECT_EQ(sink.Data().substr(before), c.delivered) << c.name;
  }
}

// A split message whose next fragment comes more than 10 s after the last one: a reliable one is
// still completed (its sender counts the fragments sent as delivered), an unreliable one is gone.
TEST_F(RudpConn, OnlyUnreliablePartialMessagesAreDroppedAfterTenQuietSeconds) {
  struct Case {
    int32_t reliability;
    std::string delivered;
  } cases[] = {{RUDP_RELIABLE, "hello"}, {RUDP_UNRELIABLE, ""}};
  int port = 4700;
  for (const Case& c : cases) {
    auto made = Make(("127.0.0.1:" + std::to_string(port++)).c_str());
    size_t before = sink.DataSize();
    WirePacket f0 = Data(0, "he", c.reliability), f1 = Data(1, "llo", c.reliability);
    f0.splitID = f1.splitID = 3;
    f0.splitCount = f1.splitCount = 2;
    f1.splitIndex = 1;
    WirePacket other = Data(2, "x", c.reliability);  // a fragment of another message: purges
    other.splitID = 4;
    other.splitCount = 2;
    int64_t t = 0;
    RunOn(thread, [&] { t = made.first->GetLastUpdateTime(); });
    Inject(Datagram({f0}), made.first);
    RunOn(thread, [&] { made.first->UpdateSending(t + 10 * kSec + 1, false); });
    Inject(Datagram({other}), made.first);
    Inject(Datagram({f1}), made.first);
    EXPECT_EQ(sink.Data().substr(before), c.delivered) << c.reliability;
  }
}

TEST_F(RudpConn, AMalformedBlockOrChainIsIgnored) {
  std::string bad = Datagram({Data(0, "x")}, {{7, 5}});
  Inject(bad);
  EXPECT_EQ(sink.Receives(), 0);
  std::string good = Datagram({Data(0, "x")});
  RunOn(thread, [&] {
    CRtMessageBlock head(2, good.data(), 0, 2);
    CRtMessageBlock* rest = CRtMessageBlock(static_cast<uint32_t>(good.size() - 2), good.data() + 2, 0,
                                            static_cast<uint32_t>(good.size() - 2))
                                .DuplicateChained();
    head.Append(rest);
    conn->OnReceive_i(head);
    rest->DestroyChained();
  });
  EXPECT_EQ(sink.Receives(), 0);
  EXPECT_EQ(log.Count("CRtRudpConn::OnReceive_i, unexpected! chainlen="), 1);
}

// --- flow control ---

TEST_F(RudpConn, FlowControlGrowsReplacesDuplicatesAndStopsItsTimer) {
  std::vector<std::pair<TestConn*, CaptureTransport*>> made;
  for (int i = 0; i < 1025; ++i) made.push_back(Make(("127.0.0.2:" + std::to_string(1000 + i)).c_str()));
  auto dup = Make("127.0.0.2:1000");
  RunOn(thread, [&] {
    CRtRudpFlowControl fc(thread);
    EXPECT_EQ(fc.GetCapacity(), 1024u);
    EXPECT_FALSE(fc.IsTimerScheduled());
    for (auto& m : made) ASSERT_EQ(fc.InsertConn(m.first), RT_OK);
    EXPECT_EQ(fc.GetConnCount(), 1025u);
    EXPECT_EQ(fc.GetCapacity(), 2048u);
    EXPECT_TRUE(fc.IsTimerScheduled());
    // The same address pair: the older one ends with 20024 and is replaced in place.
    ASSERT_EQ(fc.InsertConn(dup.first), RT_OK);
    EXPECT_EQ(fc.GetConnCount(), 1025u);
    EXPECT_EQ(made[0].first->reasons, std::vector<RtResult>{RT_ERROR_RUDP_PEER_SILENT});
    fc.RemoveConn(made[0].first);  // no longer there: nothing changes
    EXPECT_EQ(fc.GetConnCount(), 1025u);
    fc.RemoveConn(dup.first);
    for (size_t i = 1; i < made.size(); ++i) fc.RemoveConn(made[i].first);
    EXPECT_EQ(fc.GetConnCount(), 0u);
    EXPECT_FALSE(fc.IsTimerScheduled());
    ASSERT_EQ(fc.InsertConn(dup.first), RT_OK);
    EXPECT_TRUE(fc.IsTimerScheduled());
    fc.RemoveConn(dup.first);
  });
  EXPECT_EQ(log.Count("CRtRudpFlowControl::InsertConn, duplicated connection!"), 1);
}

}  // namespace
