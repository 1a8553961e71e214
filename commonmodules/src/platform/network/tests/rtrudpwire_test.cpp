// The reliable UDP's wire format and containers: the bit stream's golden vectors, the packet
// codec, the acknowledgement block, and the B+ tree, range list, queues and send ring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "rtrudpbitstream.h"
#include "rtrudpconn.h"
#include "rtrudpcontainers.h"

namespace {

std::string Bits(const CRtBitStream& aStream) {
  std::string s;
  for (int i = 0; i < aStream.GetNumberOfBitsUsed(); ++i)
    s += (aStream.GetData()[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
  return s;
}

std::vector<uint8_t> Bytes(const CRtBitStream& aStream) {
  return std::vector<uint8_t>(aStream.GetData(), aStream.GetData() + aStream.GetNumberOfBytesUsed());
}

// A heap block that DestroyChained frees.
CRtMessageBlock* Block(const std::string& aText) {
  CRtMessageBlock local(static_cast<uint32_t>(aText.size()), aText.data(), 0, static_cast<uint32_t>(aText.size()));
  return local.DuplicateChained();
}

TEST(RudpBitStream, CompressedAndPlainVectors) {
  struct Case {
    uint16_t value;
    bool compressed;
    const char* bits;
  } cases[] = {
      {0x0102, false, "0000001000000001"},
      {0x0102, true, "00000001000000001"},
      {0, true, "110000"},
      {15, true, "111111"},
      {16, true, "1000010000"},
      {255, true, "1011111111"},
  };
  for (const Case& c : cases) {
    CRtBitStream bs(64);
    if (c.compressed) bs.WriteCompressedU16(c.value);
    else bs.WriteU16(c.value);
    EXPECT_EQ(Bits(bs), c.bits) << c.value;
    uint16_t back = 0xFFFF;
    CRtBitStream in(bs.GetData(), bs.GetNumberOfBytesUsed());
    ASSERT_TRUE(c.compressed ? in.ReadCompressedU16(back) : in.ReadU16(back));
    EXPECT_EQ(back, c.value);
  }
}

TEST(RudpBitStream, UnalignedBitsReadBackAndRunOut) {
  CRtBitStream bs(4);  // grows past the inline buffer
  std::mt19937 rng(7);
  std::vector<std::pair<uint32_t, int>> written;
  for (int i = 0; i < 3000; ++i) {
    int bits = 1 + static_cast<int>(rng() % 16);
    uint32_t v = rng() & ((1u << bits) - 1);
    uint8_t b[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
    // Right-aligned: a value of fewer than 8 bits sits in the low bits of its byte.
    if (bits > 8) {
      bs.WriteBits(b, 8);
      bs.WriteBits(b + 1, bits - 8);
    } else {
      bs.WriteBits(b, bits);
    }
    written.emplace_back(v, bits);
  }
  EXPECT_GT(bs.GetNumberOfBitsAllocated(), CRtBitStream::kStackBits);
  CRtBitStream in(bs.GetData(), bs.GetNumberOfBytesUsed());
  for (auto& w : written) {
    uint8_t b[2] = {0, 0};
    if (w.second > 8) {
      ASSERT_TRUE(in.ReadBits(b, 8));
      ASSERT_TRUE(in.ReadBits(b + 1, w.second - 8));
    } else {
      ASSERT_TRUE(in.ReadBits(b, w.second));
    }
    ASSERT_EQ(static_cast<uint32_t>(b[0] | (b[1] << 8)), w.first);
  }
  uint8_t rest[4];
  EXPECT_FALSE(in.ReadBits(rest, 9));
  EXPECT_FALSE(in.ReadBits(rest, 0));
  EXPECT_FALSE(in.ReadAlignedBytes(rest, 2));
}

TEST(RudpWire, GoldenDatagrams) {
  // A keepalive with packetNo 5, no acknowledgements.
  {
    RtRudpPacket p;
    p.pduType = RUDP_PDU_KEEPALIVE;
    p.reliability = RUDP_RELIABLE;
    p.packetNo = 5;
    CRtBitStream bs(64);
    bs.Write0();
    EXPECT_EQ(rtrudp::WritePacket(bs, p), 34);
    EXPECT_EQ(Bits(bs), "0" "00000100" "010" "0000010100000000" "0" "110000");
    EXPECT_EQ(Bytes(bs), (std::vector<uint8_t>{0x02, 0x20, 0x50, 0x06, 0x00}));
  }
  // Only an acknowledgement of 5..7.
  {
    RangeList acks;
    for (uint16_t n : {5, 6, 7}) acks.Insert(n);
    CRtBitStream bs(64);
    bs.Write1();
    EXPECT_EQ(acks.Serialize(bs, 10000, true), 39);
    EXPECT_EQ(Bytes(bs), (std::vector<uint8_t>{0xE2, 0x05, 0x00, 0x07, 0x00}));
    EXPECT_TRUE(acks.IsEmpty());
  }
  // An unreliable packet without data: 18 bits, three bytes with the flag.
  {
    RtRudpPacket p;
    p.pduType = RUDP_PDU_DATA;
    p.reliability = RUDP_UNRELIABLE;
    CRtBitStream bs(64);
    bs.Write0();
    EXPECT_EQ(rtrudp::WritePacket(bs, p), 18);
    EXPECT_EQ(bs.GetNumberOfBytesUsed(), 3);
  }
}

TEST(RudpWire, HeaderBoundTable) {
  struct Case {
    int32_t reliability;
    bool split;
    int bits;
  } cases[] = {{0, false, 29}, {0, true, 79}, {2, false, 45}, {1, false, 50}, {4, false, 66}, {4, true, 116}};
  for (const Case& c : cases) EXPECT_EQ(rtrudp::HeaderBound(c.reliability, c.split), c.bits) << c.reliability;
}

// One datagram as the receive path reads it.
struct Parsed {
  bool ok = false;
  bool hasAcks = false;
  RangeList acks;
  std::vector<RtRudpPacket*> packets;
  CRtMemoryPoolT<RtRudpPacket> pool{"RudpPacket"};
  ~Parsed() {
    for (auto* p : packets) rtrudp::ReleasePacket(pool, p);
  }
  void Parse(const std::vector<uint8_t>& aBytes) {
    ok = rtrudp::ParseDatagram(aBytes.data(), static_cast<int>(aBytes.size()), 42, pool, acks, hasAcks,
                               [this](RtRudpPacket* p) { packets.push_back(p); }, this);
  }
};

TEST(RudpWire, ByteLengthLimitAndBadRange) {
  struct Case {
    uint16_t byteLength;
    size_t packets;
  } cases[] = {{1499, 1}, {1500, 0}};
  for (const Case& c : cases) {
    CRtBitStream bs(2000);
    bs.Write0();
    bs.WriteU8Bits(RUDP_PDU_DATA, 8);
    bs.WriteU8Bits(0, 3);
    bs.Write0();
    bs.WriteCompressedU16(c.byteLength);
    std::string payload(c.byteLength, 'x');
    bs.WriteAlignedBytes(payload.data(), static_cast<int>(payload.size()));
    Parsed parsed;
    parsed.Parse(Bytes(bs));
    EXPECT_TRUE(parsed.ok);
    ASSERT_EQ(parsed.packets.size(), c.packets) << c.byteLength;
    if (c.packets) {
      EXPECT_EQ(parsed.packets[0]->data->GetChainedLength(), 1499u);
    }
  }
  // A range whose max is below its min invalidates the block and the packets after it.
  CRtBitStream bs(64);
  bs.Write1();
  bs.WriteCompressedU16(1);
  bs.Write0();
  bs.WriteU16(7);
  bs.WriteU16(5);
  RtRudpPacket keepalive;
  keepalive.pduType = RUDP_PDU_KEEPALIVE;
  keepalive.reliability = RUDP_RELIABLE;
  rtrudp::WritePacket(bs, keepalive);
  Parsed parsed;
  parsed.Parse(Bytes(bs));
  EXPECT_FALSE(parsed.ok);
  EXPECT_TRUE(parsed.packets.empty());
}

TEST(RudpWire, RandomPacketsRoundTrip) {
  std::mt19937 rng(2026);
  CRtMemoryPoolT<RtRudpPacket> pool("RudpPacket");
  for (int i = 0; i < 10000; ++i) {
    RtRudpPacket p;
    p.pduType = static_cast<uint8_t>(rng());
    p.reliability = static_cast<int32_t>(rng() % 5);
    bool ordering = p.reliability == 1 || p.reliability == 3 || p.reliability == 4;
    bool reliable = p.reliability >= 2;
    if (ordering) {
      p.channelID = static_cast<uint8_t>(rng() % 32);
      p.orderingID = static_cast<uint16_t>(rng());
    }
    if (reliable) p.packetNo = static_cast<uint16_t>(rng());
    if (rng() % 2) {
      p.splitPacketID = static_cast<uint16_t>(rng());
      p.splitPacketCount = static_cast<uint16_t>(2 + rng() % 3000);
      p.splitPacketIndex = static_cast<uint16_t>(rng() % p.splitPacketCount);
    }
    std::string payload(rng() % 1200, '\0');
    for (char& ch : payload) ch = static_cast<char>(rng());
    if (!payload.empty()) {
      // A chain of up to three blocks travels as one run of bytes.
      size_t cut1 = rng() % (payload.size() + 1), cut2 = cut1 + rng() % (payload.size() - cut1 + 1);
      p.data = Block(payload.substr(0, cut1));
      if (cut2 > cut1) p.data->Append(Block(payload.substr(cut1, cut2 - cut1)));
      if (payload.size() > cut2) p.data->Append(Block(payload.substr(cut2)));
    }
    CRtBitStream bs(64);
    int lead = static_cast<int>(rng() % 8);
    for (int b = 0; b < lead; ++b) bs.Write1();
    int bits = rtrudp::WritePacket(bs, p);
    EXPECT_LE(bits - static_cast<int>(payload.size()) * 8, rtrudp::HeaderBound(p.reliability, p.splitPacketCount) + 7);
    CRtBitStream in(bs.GetData(), bs.GetNumberOfBytesUsed());
    uint8_t skip;
    if (lead) {
      ASSERT_TRUE(in.ReadBits(&skip, lead));
    }
    RtRudpPacket* q = rtrudp::ReadPacket(in, 9, pool, nullptr);
    ASSERT_NE(q, nullptr) << i;
    EXPECT_EQ(q->pduType, p.pduType);
    EXPECT_EQ(q->reliability, p.reliability);
    EXPECT_EQ(q->channelID, p.channelID);
    EXPECT_EQ(q->orderingID, p.orderingID);
    EXPECT_EQ(q->packetNo, p.packetNo);
    EXPECT_EQ(q->splitPacketID, p.splitPacketID);
    EXPECT_EQ(q->splitPacketIndex, p.splitPacketIndex);
    EXPECT_EQ(q->splitPacketCount, p.splitPacketCount);
    EXPECT_EQ(q->creationTime, 9);
    EXPECT_EQ(q->data ? q->data->FlattenChainedToString() : std::string(), payload);
    EXPECT_EQ(rtrudp::ReadPacket(in, 9, pool, nullptr), nullptr);  // only padding is left
    rtrudp::ReleasePacket(pool, q);
    if (HasFailure()) break;
  }
}

TEST(RudpWire, RandomAndTruncatedDatagramsParseSafely) {
  std::mt19937 rng(99);
  Parsed valid;
  for (int i = 0; i < 100000; ++i) {
    std::vector<uint8_t> bytes(3 + rng() % 64);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    if (i % 2) {
      // A well-formed datagram cut short.
      CRtBitStream bs(64);
      bs.Write0();
      RtRudpPacket p;
      p.pduType = RUDP_PDU_DATA;
      p.reliability = RUDP_RELIABLE_ORDERED;
      p.data = Block(std::string(rng() % 40 + 1, 'd'));
      rtrudp::WritePacket(bs, p);
      bytes = Bytes(bs);
      bytes.resize(1 + rng() % bytes.size());
    }
    Parsed parsed;
    parsed.Parse(bytes);
    for (auto* p : parsed.packets) ASSERT_LT(p->data ? p->data->GetChainedLength() : 0u, 1500u);
  }
}

TEST(RudpRangeList, InsertMergeAndLimits) {
  RangeList l;
  for (uint16_t n : {1, 3, 2}) l.Insert(n);
  ASSERT_EQ(l.Size(), 1u);
  EXPECT_EQ(l.ranges[0].minIndex, 1);
  EXPECT_EQ(l.ranges[0].maxIndex, 3);
  l.Insert(2);
  EXPECT_EQ(l.Size(), 1u);
  for (uint16_t n : {10, 0, 65535, 8, 9}) l.Insert(n);
  ASSERT_EQ(l.Size(), 3u);  // [0,3] [8,10] [65535]
  EXPECT_EQ(l.ranges[0].minIndex, 0);
  EXPECT_EQ(l.ranges[1].minIndex, 8);
  EXPECT_EQ(l.ranges[1].maxIndex, 10);
  EXPECT_EQ(l.ranges[2].minIndex, 65535);
  // A limit too small for any range writes a count of 0 and removes nothing.
  CRtBitStream bs(64);
  EXPECT_EQ(l.Serialize(bs, 49, true), 6);
  EXPECT_EQ(Bits(bs), "110000");
  EXPECT_EQ(l.Size(), 3u);
  // Round trip through the block, and what fits: a limit of 50 + 33 takes two ranges.
  CRtBitStream out(64);
  l.Serialize(out, 50 + 33, true);
  EXPECT_EQ(l.Size(), 1u);
  RangeList back;
  CRtBitStream in(out.GetData(), out.GetNumberOfBytesUsed());
  ASSERT_TRUE(back.Deserialize(in));
  ASSERT_EQ(back.Size(), 2u);
  EXPECT_EQ(back.ranges[1].maxIndex, 10);
}

TEST(RudpContainers, QueueGrowsAndKeepsOrder) {
  RudpQueue<int64_t> q;
  for (int i = 0; i < 15; ++i) q.Push(i);
  EXPECT_EQ(q.AllocationSize(), 16u);
  q.Push(15);
  EXPECT_EQ(q.AllocationSize(), 32u);
  q.PushAtHead(-1);
  EXPECT_EQ(q.Size(), 17u);
  for (int i = -1; i < 10; ++i) EXPECT_EQ(q.Pop(), i);
  q.Compress();
  EXPECT_EQ(q.AllocationSize(), 16u);
  for (int i = 10; i < 16; ++i) EXPECT_EQ(q[static_cast<uint32_t>(i - 10)], i);
}

TEST(RudpContainers, OrderedAndCircularLists) {
  OrderedList<int> ol;
  EXPECT_EQ(ol.Insert(5, 50), 0);
  EXPECT_EQ(ol.Insert(2, 20), 0);
  EXPECT_EQ(ol.Insert(5, 51), -1);
  EXPECT_EQ(ol.Insert(9, 90), 2);
  bool found;
  EXPECT_EQ(ol.Find(5, &found), 1u);
  EXPECT_TRUE(found);
  RtRudpPacket a, b, c;
  CircularList cl;
  cl.Add(&a);
  cl.Add(&b);
  cl.Add(&c);
  EXPECT_EQ(cl.Current(), &a);
  EXPECT_TRUE(cl.Next());
  EXPECT_EQ(cl.PopCurrent(), &b);
  EXPECT_EQ(cl.Current(), &c);
  EXPECT_FALSE(cl.Next());  // c is last: the next would be the head
  EXPECT_EQ(cl.PopCurrent(), &c);
  EXPECT_EQ(cl.Current(), &a);
}

TEST(RudpBPlusTree, SplitsAndShrinks) {
  BPlusTree t;
  std::vector<RtRudpPacket> packets(40);
  for (uint16_t k = 0; k < 33; ++k) ASSERT_TRUE(t.Insert(k, &packets[k]));
  EXPECT_FALSE(t.Insert(7, &packets[0]));
  EXPECT_FALSE(t.Root()->isLeaf);
  EXPECT_EQ(t.CheckInvariants(), "");
  RtRudpPacket* out = nullptr;
  for (uint16_t k = 0; k < 32; ++k) {
    ASSERT_TRUE(t.Delete(k, out));
    EXPECT_EQ(out, &packets[k]);
  }
  EXPECT_TRUE(t.Root()->isLeaf);
  EXPECT_EQ(t.Root(), t.LeftmostLeaf());
  EXPECT_FALSE(t.Delete(3, out));
  ASSERT_TRUE(t.Delete(32, out));
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_EQ(t.LeftmostLeaf(), nullptr);
}

TEST(RudpBPlusTree, MatchesMapUnderRandomRuns) {
  for (unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    BPlusTree t;
    std::map<uint16_t, RtRudpPacket*> m;
    // Keys from a narrow range first (dense pages), then the whole range.
    for (int i = 0; i < 40000; ++i) {
      uint16_t key = static_cast<uint16_t>(i < 20000 ? rng() % 3000 : rng());
      auto* data = reinterpret_cast<RtRudpPacket*>(static_cast<uintptr_t>(key) * 8 + 8);
      bool insert = (rng() % 100) < (i % 8000 < 5000 ? 70 : 30);
      if (insert) {
        ASSERT_EQ(t.Insert(key, data), m.emplace(key, data).second);
      } else {
        RtRudpPacket* out = nullptr;
        bool had = m.erase(key) > 0;
        ASSERT_EQ(t.Delete(key, out), had);
        if (had) {
          ASSERT_EQ(out, data);
        }
      }
      if (i % 997 == 0) {
        ASSERT_EQ(t.CheckInvariants(), "") << "seed " << seed << " step " << i;
      }
    }
    ASSERT_EQ(t.CheckInvariants(), "");
    std::vector<uint16_t> keys;
    for (auto& kv : m) keys.push_back(kv.first);
    EXPECT_EQ(t.KeysInLeafOrder(), keys);
    EXPECT_EQ(t.Size(), m.size());
  }
}

TEST(RudpSendRing, FourProducersOneConsumer) {
  RudpSendRing ring;
  const int kPerProducer = 20000;
  std::atomic<bool> done{false};
  std::vector<int> next(4, 0);
  bool inOrder = true;
  int received = 0;
  std::thread consumer([&] {
    while (!done.load() || ring.Size() > 0) {
      while (RudpSendEntry* e = ring.Read()) {
        int producer = e->channel;
        if (e->resendLimit != next[producer]) inOrder = false;
        next[producer] = e->resendLimit + 1;
        ++received;
        ring.Release();
      }
    }
  });
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&ring, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        std::lock_guard<std::mutex> lock(ring.ProducerLock());
        RudpSendEntry* e = ring.Reserve();
        e->channel = static_cast<uint8_t>(p);
        e->resendLimit = i;
        (void)ring.Publish();  // this consumer polls instead of waiting for wake-ups
      }
    });
  }
  for (auto& t : producers) t.join();
  done.store(true);
  consumer.join();
  EXPECT_EQ(received, 4 * kPerProducer);
  EXPECT_TRUE(inOrder);
  EXPECT_GE(ring.EntryCount(), RudpSendRing::kEntries);
  ring.Clear();
  EXPECT_EQ(ring.EntryCount(), RudpSendRing::kEntries);
  EXPECT_EQ(ring.Size(), 0u);
}

// The hand-off as the connection uses it: the producer wakes the consumer only when Publish asks
// for it, and the consumer drains only when woken. Every round ends with the consumer idle (each
// wake-up handled), so an entry still in the ring then is a lost wake-up, which would stall the
// sender for good. Both sides poll with yields, so that each stays hot while the other works (a
// blocked side would rarely race): a round costs a few microseconds on an idle machine. 5,000
// rounds by default; QEV_RING_ROUNDS sets another number (100,000 for a long run).
TEST(RudpSendRing, HandOffNeverLosesItsWakeUp) {
  const char* rounds = getenv("QEV_RING_ROUNDS");
  const int kRounds = rounds ? atoi(rounds) : 5000;
  RudpSendRing ring;
  std::atomic<uint32_t> posted{0};   // wake-ups posted
  std::atomic<uint32_t> handled{0};  // wake-ups the consumer has finished with
  std::atomic<uint32_t> consumed{0};
  std::atomic<bool> quit{false};
  std::thread consumer([&] {
    while (!quit.load()) {
      if (handled.load() == posted.load()) {
        std::this_thread::yield();
        continue;
      }
      ring.BeginDrain();
      while (ring.Read()) {
        ring.Release();
        consumed.fetch_add(1);
      }
      handled.fetch_add(1);
    }
  });
  uint32_t published = 0;
  int lostAt = -1;
  for (int round = 0; round < kRounds && lostAt < 0; ++round) {
    for (int i = 0; i <= round % 3; ++i) {
      bool wake;
      {
        std::lock_guard<std::mutex> lock(ring.ProducerLock());
        ring.Reserve();
        wake = ring.Publish();
      }
      ++published;
      if (wake) posted.fetch_add(1);
    }
    while (handled.load() != posted.load()) std::this_thread::yield();
    if (consumed.load() != published) lostAt = round;
  }
  quit.store(true);
  consumer.join();
  EXPECT_EQ(lostAt, -1) << "entries published with no wake-up on their way";
  EXPECT_EQ(consumed.load(), published);
}

}  // namespace
