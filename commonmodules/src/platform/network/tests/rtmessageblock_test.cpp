#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "rtbytestream.h"
#include "rtmessageblock.h"
#include "rttesthelpers.h"

// Every test must leave as many blocks destroyed as it created.
class MessageBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_created = CRtMessageBlock::GetCreatedCount();
    m_destroyed = CRtMessageBlock::GetDestroyedCount();
  }
  void TearDown() override {
    EXPECT_EQ(CRtMessageBlock::GetCreatedCount() - m_created,
              CRtMessageBlock::GetDestroyedCount() - m_destroyed);
  }
  static void Fill(CRtMessageBlock& aMb, const std::string& aText) {
    ASSERT_EQ(aMb.Write(aText.data(), static_cast<uint32_t>(aText.size())), RT_OK);
  }
  int64_t m_created = 0;
  int64_t m_destroyed = 0;
};

TEST_F(MessageBlockTest, WritePartialThenReadAcrossBlocks) {
  CRtMessageBlock mb(100);
  uint32_t n = 0;
  std::string thirty(30, 'a'), eighty(80, 'b');
  EXPECT_EQ(mb.Write(thirty.data(), 30, &n), RT_OK);
  EXPECT_EQ(mb.GetTopLevelLength(), 30u);
  EXPECT_EQ(mb.GetTopLevelSpace(), 70u);
  EXPECT_EQ(mb.Write(eighty.data(), 80, &n), RT_ERROR_PARTIAL_DATA);
  EXPECT_EQ(n, 70u);

  CRtMessageBlock a(4), b(3);
  Fill(a, "abcd");
  Fill(b, "efg");
  ASSERT_EQ(a.Append(&b), RT_OK);
  char out[10] = {};
  EXPECT_EQ(a.Read(out, 10, &n, false), RT_ERROR_PARTIAL_DATA);
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(std::string(out, 7), "abcdefg");
  EXPECT_EQ(a.GetChainedLength(), 7u);
  EXPECT_EQ(a.Read(out, 10, &n, true), RT_ERROR_PARTIAL_DATA);
  EXPECT_EQ(a.GetTopLevelLength(), 0u);
  EXPECT_EQ(b.GetTopLevelLength(), 0u);
  EXPECT_EQ(a.Read(out, 0, &n), RT_OK);
}

TEST_F(MessageBlockTest, AppendOfABlockAlreadyInTheChainIsRefused) {
  LogCapture log;
  CRtMessageBlock a(4), b(4), c(4);
  ASSERT_EQ(a.Append(&b), RT_OK);
  ASSERT_EQ(a.Append(&c), RT_OK);
  EXPECT_EQ(a.Append(&b), RT_ERROR_FOUND);
  EXPECT_EQ(a.Append(&a), RT_ERROR_FOUND);
  EXPECT_EQ(a.Append(&c), RT_ERROR_FOUND);
  EXPECT_EQ(c.GetNext(), nullptr);  // no cycle
  EXPECT_EQ(log.Count("Assert failed: aMb != pMbMove"), 3);
}

TEST_F(MessageBlockTest, DisjointInsideABlockSharesTheDataBlock) {
  CRtMessageBlock mb(10);
  Fill(mb, "0123456789");
  CRtMessageBlock* tail = mb.Disjoint(5);
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(mb.FlattenChainedToString(), "01234");
  EXPECT_EQ(tail->FlattenChainedToString(), "56789");
  EXPECT_TRUE(RT_BIT_ENABLED(tail->GetFlag(), CRtMessageBlock::DUPLICATED));
  EXPECT_EQ(tail->GetDataBlock(), mb.GetDataBlock());
  EXPECT_EQ(mb.GetDataBlock()->GetReference(), 2u);
  tail->DestroyChained();
  EXPECT_EQ(mb.GetDataBlock()->GetReference(), 1u);
}

TEST_F(MessageBlockTest, DisjointAtABlockEndReturnsTheNextBlockDuplicated) {
  CRtMessageBlock a(3), b(3);
  Fill(a, "abc");
  Fill(b, "def");
  a.Append(&b);
  CRtMessageBlock* tail = a.Disjoint(3);
  ASSERT_NE(tail, nullptr);
  EXPECT_NE(tail, &b);  // b stays its owner's; the tail holds a duplicate
  EXPECT_EQ(a.GetNext(), nullptr);
  EXPECT_EQ(tail->FlattenChainedToString(), "def");
  tail->DestroyChained();
  EXPECT_EQ(a.Disjoint(7), nullptr);
  EXPECT_EQ(a.FlattenChainedToString(), "abc");
  EXPECT_EQ(a.Disjoint(3), nullptr);  // nothing behind the end
}

TEST_F(MessageBlockTest, DuplicateOfCallerMemoryCopiesBytesAndOffsets) {
  char raw[8] = {'h', 'e', 'l', 'l', 'o', '!', '?', '.'};
  CRtMessageBlock mb(sizeof(raw), raw, 0, 6);
  mb.AdvanceTopLevelReadPtr(1);
  EXPECT_TRUE(RT_BIT_ENABLED(mb.GetFlag(), CRtMessageBlock::DONT_DELETE));
  CRtMessageBlock* copy = mb.DuplicateTopLevel();
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->GetDataBlock(), nullptr);
  EXPECT_NE(copy->GetTopLevelReadPtr(), mb.GetTopLevelReadPtr());
  EXPECT_EQ(copy->FlattenChainedToString(), "ello!");
  EXPECT_EQ(copy->GetTopLevelSpace(), 2u);
  raw[1] = 'E';
  EXPECT_EQ(copy->FlattenChainedToString(), "ello!");
  copy->DestroyChained();
}

TEST_F(MessageBlockTest, ReclaimGarbageDeletesEmptyDuplicatesUpToData) {
  CRtMessageBlock e1(4), e2(4), full(4);
  Fill(full, "data");
  CRtMessageBlock* d1 = e1.DuplicateTopLevel();
  CRtMessageBlock* d2 = e2.DuplicateTopLevel();
  CRtMessageBlock* d3 = full.DuplicateTopLevel();
  d1->Append(d2);
  d1->Append(d3);
  CRtMessageBlock* rest = d1->ReclaimGarbage();
  EXPECT_EQ(rest, d3);
  rest->DestroyChained();
}

TEST_F(MessageBlockTest, FlattenJoinsAChainIntoOneSharedBlock) {
  CRtMessageBlock a(2), b(3), c(1);
  Fill(a, "ab");
  Fill(b, "cde");
  Fill(c, "f");
  a.Append(&b);
  b.Append(&c);
  CRtMessageBlock* flat = a.FlattenChained();
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(flat->GetNext(), nullptr);
  EXPECT_EQ(flat->FlattenChainedToString(), "abcdef");
  EXPECT_TRUE(flat->IsContentEqual(a));
  EXPECT_EQ(flat->GetDataBlock()->GetReference(), 1u);  // the temporary block is gone
  CRtMessageBlock* dup = a.DuplicateChained();
  EXPECT_TRUE(dup->IsContentEqual(*flat));
  dup->DestroyChained();
  flat->DestroyChained();
}

TEST_F(MessageBlockTest, ReadAtOffsetMovesNothing) {
  CRtMessageBlock a(3), b(3);
  Fill(a, "abc");
  Fill(b, "def");
  a.Append(&b);
  char out[8] = {};
  uint32_t n = 99;
  EXPECT_EQ(a.ReadAtOffset(out, 3, 2, &n), RT_OK);
  EXPECT_EQ(std::string(out, 3), "cde");
  EXPECT_EQ(a.ReadAtOffset(out, 5, 4, &n), RT_ERROR_PARTIAL_DATA);
  EXPECT_EQ(n, 2u);
  n = 77;
  EXPECT_EQ(a.ReadAtOffset(out, 1, 6, &n), RT_ERROR_PARTIAL_DATA);
  EXPECT_EQ(n, 77u);
  EXPECT_EQ(a.GetChainedLength(), 6u);
}

TEST_F(MessageBlockTest, AdvanceChainedWritePtrFillsBlocksInOrder) {
  CRtMessageBlock a(2), b(3);
  a.Append(&b);
  uint32_t n = 0;
  EXPECT_EQ(a.AdvanceChainedWritePtr(4, &n), RT_OK);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(a.GetTopLevelLength(), 2u);
  EXPECT_EQ(b.GetTopLevelLength(), 2u);
  EXPECT_EQ(a.AdvanceChainedWritePtr(5, &n), RT_ERROR_PARTIAL_DATA);
  EXPECT_EQ(n, 1u);
}

TEST_F(MessageBlockTest, FillIovSkipsEmptyBlocksAndReportsTheRest) {
  CRtMessageBlock a(2), e(2), b(3), c(1);
  Fill(a, "ab");
  Fill(b, "cde");
  Fill(c, "f");
  a.Append(&e);
  a.Append(&b);
  a.Append(&c);
  RtIovec iov[2];
  uint32_t total = 0;
  CRtMessageBlock* rest = nullptr;
  EXPECT_EQ(a.FillIov(iov, 2, total, rest), 2u);
  EXPECT_EQ(total, 5u);
  EXPECT_EQ(rest, &c);
  EXPECT_EQ(std::string(iov[1].buf, iov[1].len), "cde");
}

TEST_F(MessageBlockTest, SaveAndRewindReadPositions) {
  CRtMessageBlock a(3);
  Fill(a, "xyz");
  a.SaveChainedReadPtr();
  a.AdvanceChainedReadPtr(2);
  a.RewindChained(true);
  EXPECT_EQ(a.FlattenChainedToString(), "xyz");
}

TEST_F(MessageBlockTest, FixedBufferAndByteStreamKeepTheFirstFailure) {
  char mem[6] = {1, 0, 0, 0, 'z', 'q'};
  CRtFixedBuffer fb(mem, 4);
  char out[10];
  uint32_t n = 0;
  EXPECT_EQ(fb.Read(out, 10, &n), RT_ERROR_PARTIAL_DATA);
  EXPECT_EQ(n, 4u);

  CRtFixedBuffer fb2(mem, sizeof(mem));
  CRtByteStreamT<CRtFixedBuffer> is(fb2);
  uint32_t v = 0, w = 0;
  is >> v;
  EXPECT_EQ(v, 1u);
  is >> w;
  EXPECT_EQ(is.GetReadResult(), RT_ERROR_PARTIAL_DATA);
  LogCapture log;
  uint8_t b = 0;
  is >> b;
  EXPECT_EQ(log.Count("CRtByteStreamT::Read, can't read. m_ResultRead=10013"), 1);

  CRtMessageBlock mb(6);
  CRtByteStreamT<CRtMessageBlock> os(mb);
  os << static_cast<uint32_t>(7) << static_cast<uint32_t>(8);
  EXPECT_EQ(os.GetWriteResult(), RT_ERROR_PARTIAL_DATA);
  EXPECT_EQ(mb.GetTopLevelLength(), 6u);
}

TEST_F(MessageBlockTest, DataBlockRejectsZeroSize) {
  CRtDataBlock* db = nullptr;
  EXPECT_EQ(CRtDataBlock::CreateInstance(db, 0), RT_ERROR_INVALID_ARG);
  EXPECT_EQ(CRtDataBlock::CreateInstance(db, 16, "0123456789abcdef"), RT_OK);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(memcmp(db->GetBasePtr(), "0123", 4), 0);
  EXPECT_EQ(db->ReleaseReference(), 0u);
}

// Duplicates of one block handed to threads that release them at the same moment: the data block
// goes exactly once, after its last holder, and each thread read its bytes intact (the sanitizer
// build reports a second release or a read after it).
TEST_F(MessageBlockTest, DuplicatesReleasedOnSeveralThreadsAtOnceFreeTheDataOnce) {
  constexpr int kRounds = 300;
  constexpr int kThreads = 3;
  for (int round = 0; round < kRounds; ++round) {
    CRtMessageBlock* mb = new CRtMessageBlock(64);
    ASSERT_EQ(mb->Write("shared-bytes", 12), RT_OK);
    std::vector<CRtMessageBlock*> dups;
    for (int t = 0; t < kThreads; ++t) dups.push_back(mb->DuplicateTopLevel());
    delete mb;
    std::atomic<int> ready{0};
    std::atomic<int> intact{0};
    std::vector<std::thread> threads;
    for (CRtMessageBlock* dup : dups)
      threads.emplace_back([&, dup] {
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();
        char got[12] = {};
        uint32_t n = 0;
        dup->Read(got, sizeof got, &n);
        if (n == sizeof got && memcmp(got, "shared-bytes", sizeof got) == 0) ++intact;
        dup->DestroyChained();
      });
    for (auto& t : threads) t.join();
    ASSERT_EQ(intact.load(), kThreads) << "round " << round;
  }
}

// One holder keeps duplicating a block while another thread releases the duplicates it is handed:
// the count moves between one and several holders all the time, and no reference is lost or
// counted twice on the way (the block ends with its owner's one reference; the sanitizer build
// reports a release too many).
TEST_F(MessageBlockTest, DuplicatesMadeWhileAnotherThreadReleasesKeepTheCount) {
  constexpr int kDuplicates = 20000;
  CRtMessageBlock mb(32);
  Fill(mb, "counted");
  std::vector<std::atomic<CRtMessageBlock*>> slots(64);
  for (auto& s : slots) s.store(nullptr);
  std::atomic<bool> done{false};
  std::thread releaser([&] {
    for (;;) {
      const bool last = done.load();  // read before the pass: then the pass sees every slot filled
      bool any = false;
      for (auto& s : slots)
        if (CRtMessageBlock* dup = s.exchange(nullptr)) {
          dup->DestroyChained();
          any = true;
        }
      if (!any && last) break;
    }
  });
  for (int i = 0; i < kDuplicates; ++i) {
    CRtMessageBlock* dup = mb.DuplicateTopLevel();
    ASSERT_NE(dup, nullptr);
    auto& slot = slots[static_cast<size_t>(i) % slots.size()];
    for (CRtMessageBlock* expected = nullptr; !slot.compare_exchange_weak(expected, dup); expected = nullptr)
      std::this_thread::yield();
  }
  done.store(true);
  releaser.join();
  EXPECT_EQ(mb.GetDataBlock()->GetReference(), 1u);
  EXPECT_EQ(mb.FlattenChainedToString(), "counted");
}

// Blocks of sizes on both sides of each step of the per-thread cache, made, filled to the last
// byte and released in an order that hands each released allocation to the next size up and down:
// a size put in a class too small for it, or an allocation reused for a larger size, writes past
// its end (the sanitizer build reports it), and every byte reads back as written.
TEST_F(MessageBlockTest, BlocksOfEverySizeStepAreWholeWhenTheirMemoryIsReused) {
  std::vector<uint32_t> sizes;
  for (uint32_t step : {256u, 384u, 512u, 768u, 1024u, 1536u, 2048u, 3072u, 12288u, 16384u})
    for (uint32_t total : {step - 1, step, step + 1})
      sizes.push_back(total > sizeof(CRtDataBlock) ? total - static_cast<uint32_t>(sizeof(CRtDataBlock)) : 1);
  sizes.push_back(1500);   // a packet
  sizes.push_back(40000);  // above every step: not cached
  for (int round = 0; round < 3; ++round) {
    for (size_t k = 0; k < sizes.size(); ++k) {
      const uint32_t size = sizes[round == 1 ? sizes.size() - 1 - k : k];
      std::string bytes(size, '\0');
      for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i + size) % 26);
      CRtMessageBlock mb(size);
      ASSERT_EQ(mb.GetTopLevelSpace(), size);
      Fill(mb, bytes);
      CRtMessageBlock* dup = mb.DuplicateTopLevel();
      ASSERT_NE(dup, nullptr);
      EXPECT_EQ(dup->FlattenChainedToString(), bytes) << "size " << size;
      dup->DestroyChained();
    }
  }
}
