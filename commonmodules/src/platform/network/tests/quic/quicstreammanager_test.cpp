#include "quicstreammanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rtmessageblock.h"

namespace {

// A chain as senders pass it on: duplicated block headers over shared data.
CRtMessageBlock* MakeChain(const std::vector<std::string>& aParts) {
  CRtMessageBlock* head = nullptr;
  for (const auto& p : aParts) {
    auto* mb = new CRtMessageBlock(uint32_t(p.size() ? p.size() : 1));
    mb->Write(p.data(), uint32_t(p.size()));
    if (head)
      head->Append(mb);
    else
      head = mb;
  }
  CRtMessageBlock* dup = head->DuplicateChained();
  while (head) {
    CRtMessageBlock* next = head->GetNext();
    delete head;
    head = next;
  }
  return dup;
}

std::string Gather(const ngtcp2_vec* aVec, size_t aCount) {
  std::string s;
  for (size_t i = 0; i < aCount; ++i) s.append(reinterpret_cast<const char*>(aVec[i].base), aVec[i].len);
  return s;
}

class StreamManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_destroyedAtStart = CRtMessageBlock::GetDestroyedCount();
    m_createdAtStart = CRtMessageBlock::GetCreatedCount();
  }
  // Whatever the streams still hold goes with the manager: every block is destroyed once.
  void TearDown() override {
    m_owned.reset();
    EXPECT_EQ(CRtMessageBlock::GetCreatedCount() - m_createdAtStart, Destroyed());
  }
  int64_t Destroyed() const { return CRtMessageBlock::GetDestroyedCount() - m_destroyedAtStart; }
  // Blocks destroyed since the chains under test were queued.
  void Mark() { m_mark = CRtMessageBlock::GetDestroyedCount(); }
  int64_t DestroyedSinceMark() const { return CRtMessageBlock::GetDestroyedCount() - m_mark; }
  int64_t m_mark = 0;
  std::unique_ptr<quic::StreamManager> m_owned = std::make_unique<quic::StreamManager>();
  quic::StreamManager& m_mgr = *m_owned;
  int64_t m_destroyedAtStart = 0, m_createdAtStart = 0;
};

TEST_F(StreamManagerTest, PartialAcknowledgementKeepsTheChainUntilItsLastByte) {
  quic::Stream* s = m_mgr.Add(2);
  s->Append(MakeChain({"aaaa", "bbb", "cc"}), 0);
  Mark();
  EXPECT_EQ(3u, s->GetEntryCount());
  EXPECT_EQ(9, m_mgr.GetBufferedTotal());
  s->Advance(9);
  s->Acknowledge(7);  // the first two blocks
  EXPECT_EQ(1u, s->GetEntryCount());
  EXPECT_EQ(0, DestroyedSinceMark()) << "the chain must live until its last block is acknowledged";
  EXPECT_EQ(2, m_mgr.GetBufferedTotal());
  s->Acknowledge(2);
  EXPECT_EQ(3, DestroyedSinceMark()) << "the whole chain, once";
  EXPECT_TRUE(m_mgr.AllEmpty());
  EXPECT_EQ(0, m_mgr.GetBufferedTotal());
}

TEST_F(StreamManagerTest, AcknowledgementCarriesOverToTheNextEntry) {
  quic::Stream* s = m_mgr.Add(2);
  s->Append(MakeChain({"12345"}), 0);
  s->Append(MakeChain({"6789"}), 0);
  Mark();
  s->Advance(9);
  s->Acknowledge(7);  // all of the first, two bytes of the second
  EXPECT_EQ(1u, s->GetEntryCount());
  EXPECT_EQ(4, m_mgr.GetBufferedTotal());
  s->Acknowledge(2);  // the carry of 2 plus 2 covers the second
  EXPECT_TRUE(s->Empty());
  EXPECT_EQ(0, m_mgr.GetBufferedTotal());
  EXPECT_EQ(2, DestroyedSinceMark());
}

TEST_F(StreamManagerTest, RingGrowsInOrder) {
  quic::Stream* s = m_mgr.Add(2);
  std::string expected;
  // Acknowledge a few first so the ring's head is not at slot 0 when it grows.
  for (int i = 0; i < 3; ++i) s->Append(MakeChain({"x"}), 0);
  s->Advance(3);
  s->Acknowledge(3);
  for (int i = 0; i < 17; ++i) {
    std::string part(1, char('a' + i));
    expected += part;
    s->Append(MakeChain({part}), 0);
    EXPECT_EQ(i < 16 ? 16u : 32u, s->GetCapacity()) << "after append " << i + 1;
  }
  ngtcp2_vec vec[32];
  EXPECT_EQ(16u, s->Collect(vec, 16));
  EXPECT_EQ(expected.substr(0, 16), Gather(vec, 16));
  EXPECT_EQ(17u, s->Collect(vec, 32));
  EXPECT_EQ(expected, Gather(vec, 17));
}

TEST_F(StreamManagerTest, CollectStartsAtTheSendPositionAndSkipsSentBytes) {
  quic::Stream* s = m_mgr.Add(6);
  s->Append(MakeChain({"abc", "", "defg"}), 0);
  EXPECT_EQ(3u, s->GetEntryCount()) << "an empty block is an entry too";
  s->Advance(2);
  ngtcp2_vec vec[16];
  size_t n = s->Collect(vec, 16);
  EXPECT_EQ("cdefg", Gather(vec, n));
  s->Advance(2);  // past the empty block into the third
  EXPECT_EQ(2u, s->GetSendIndex());
  EXPECT_EQ(1u, s->GetSendOffset());
  n = s->Collect(vec, 16);
  EXPECT_EQ("efg", Gather(vec, n));
  s->Advance(3);
  EXPECT_EQ(0u, s->Collect(vec, 16)) << "all sent, not yet acknowledged";
  int64_t id = 0;
  EXPECT_EQ(0u, m_mgr.Collect(&id, vec));
}

TEST_F(StreamManagerTest, ManagerCollectPassesOverBlockedShutAndSentStreams) {
  struct Case {
    const char* name;
    void (*prepare)(quic::StreamManager&);
  };
  const Case cases[] = {
      {"blocked", [](quic::StreamManager& m) { m.MarkBlocked(10); }},
      {"shut", [](quic::StreamManager& m) { m.MarkShut(10); }},
      {"all sent", [](quic::StreamManager& m) { m.Advance(10, 4); }},
  };
  for (const auto& c : cases) {
    quic::StreamManager mgr;
    mgr.Add(10)->Append(MakeChain({"skip"}), 0);
    mgr.Add(14)->Append(MakeChain({"take"}), 0);
    c.prepare(mgr);
    ngtcp2_vec vec[16];
    int64_t id = -1;
    size_t n = mgr.Collect(&id, vec);
    EXPECT_EQ(14, id) << c.name;
    EXPECT_EQ("take", Gather(vec, n)) << c.name;
    mgr.Remove(14);
    EXPECT_EQ(0u, mgr.Collect(&id, vec)) << c.name << ": the passed-over stream alone yields nothing";
  }
  quic::StreamManager mgr;
  mgr.Add(10)->Append(MakeChain({"data"}), 0);
  mgr.MarkBlocked(10);
  mgr.Find(10)->Unblock();
  int64_t id = -1;
  ngtcp2_vec vec[16];
  EXPECT_EQ(1u, mgr.Collect(&id, vec));
  EXPECT_EQ(10, id);
}

TEST_F(StreamManagerTest, EmptyTotalReturnsAtOnceAndUnknownIdsDoNothing) {
  m_mgr.Add(2);
  ngtcp2_vec vec[16];
  int64_t id = 7;
  EXPECT_EQ(0u, m_mgr.Collect(&id, vec));
  EXPECT_EQ(-1, id);
  m_mgr.MarkBlocked(99);
  m_mgr.Advance(99, 5);
  m_mgr.Remove(99);
  EXPECT_EQ(nullptr, m_mgr.Find(99));
  EXPECT_EQ(m_mgr.Find(2), m_mgr.Add(2)) << "add returns the existing stream";
}

TEST_F(StreamManagerTest, AppendModes) {
  quic::Stream* s = m_mgr.Add(2);
  CRtMessageBlock* mine = MakeChain({"keep"});
  s->Append(mine, 1);  // a duplicate: the caller's chain stays the caller's
  s->Append(mine, 7);  // unknown mode: nothing
  EXPECT_EQ(1u, s->GetEntryCount());
  EXPECT_EQ(4, m_mgr.GetBufferedTotal());
  s->Advance(4);
  s->Acknowledge(4);
  EXPECT_EQ("keep", mine->FlattenChainedToString());
  mine->DestroyChained();
}

TEST_F(StreamManagerTest, RemovalDestroysChainsAndLowersTheTotal) {
  m_mgr.Add(2)->Append(MakeChain({"aaaa", "bb"}), 0);
  m_mgr.Add(6)->Append(MakeChain({"ccc"}), 0);
  Mark();
  EXPECT_EQ(9, m_mgr.GetBufferedTotal());
  m_mgr.Remove(2);
  EXPECT_EQ(2, DestroyedSinceMark());
  EXPECT_EQ(3, m_mgr.GetBufferedTotal()) << "a removed stream no longer counts as buffered";
}

}  // namespace
