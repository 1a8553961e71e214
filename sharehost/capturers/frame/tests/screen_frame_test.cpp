#include "jix/screen_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using jix::FrameBuffer;
using jix::ScreenFrame;

struct FormatCase {
  int32_t type, width, height, s0;
  int expect;
  std::vector<int32_t> strides;  // the planes' strides
  std::vector<int32_t> offsets;
  int64_t size;
};

TEST(ScreenFrameTest, SetFormatGivesStridesOffsetsAndSizes) {
  const std::vector<FormatCase> cases = {
      {8, 1920, 1080, 0, 0, {1920, 960, 960}, {0, 2073600, 2592000}, 3110400},
      // Odd sizes: chroma planes round up (960 columns, 541 rows).
      {8, 1919, 1081, 0, 0, {1919, 960, 960}, {0, 2074439, 2593799}, 3113159},
      {4, 100, 50, 0, 0, {400}, {0}, 20000},
      {4, 100, 50, 512, 0, {512}, {0}, 25600},
      {1, 10, 4, 0, 0, {30}, {0}, 120},
      {9, 8, 4, 0, 0, {8, 8}, {0, 32}, 48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.width << "x" << c.height);
    auto f = jix::makeScreenFrame();
    ASSERT_EQ(f->setFormat(c.type, c.width, c.height, c.s0), c.expect);
    for (std::size_t p = 0; p < c.strides.size(); ++p) {
      EXPECT_EQ(f->format().stride[p], c.strides[p]);
      EXPECT_EQ(f->format().offset[p], c.offsets[p]);
    }
    EXPECT_EQ(f->format().dataSize(), c.size);
    EXPECT_GE(f->data.buffer.capacity(), static_cast<std::size_t>(c.size));
    EXPECT_EQ(f->data.buffer.length(), 0u);
  }
}

TEST(ScreenFrameTest, InvalidTypeKeepsTheBufferAndStoresTheSize) {
  auto f = jix::makeScreenFrame();
  ASSERT_EQ(f->setFormat(4, 4, 4), 0);
  f->appendData(std::vector<uint8_t>(64, 7).data(), 64);
  uint8_t* block = f->pixels();
  EXPECT_EQ(f->setFormat(11, 9, 9), -3);
  EXPECT_EQ(f->allocate(0, 9, 9), -3);
  EXPECT_EQ(f->format().width, 9);
  EXPECT_EQ(f->format().stride[0], 0);
  EXPECT_EQ(f->pixels(), block);
  EXPECT_EQ(f->data.buffer.length(), 64u);
}

TEST(ScreenFrameTest, ShrinkingKeepsTheBlockGrowingReplacesIt) {
  auto f = jix::makeScreenFrame();
  ASSERT_EQ(f->allocate(4, 100, 100), 0);
  uint8_t* first = f->pixels();
  ASSERT_EQ(f->allocate(4, 50, 50), 0);
  EXPECT_EQ(f->pixels(), first);
  ASSERT_EQ(f->setFormat(4, 100, 100), 0);
  EXPECT_EQ(f->pixels(), first);
  // Held here, the old block keeps its address: a new one cannot be handed the same memory.
  zaro::_SharedBase* old = f->data.buffer.shared;
  ASSERT_NE(old, nullptr);
  old->addRef();
  ASSERT_EQ(f->setFormat(4, 101, 100), 0);
  EXPECT_NE(f->data.buffer.shared, old);
  EXPECT_NE(f->pixels(), first);
  EXPECT_EQ(f->data.buffer.capacity(), 101u * 4 * 100);
  EXPECT_EQ(old->release(), 0) << "the frame let it go";
}

// The capturers write rows with aligned streaming stores, which run only on 16-byte boundaries.
TEST(ScreenFrameTest, BlocksStartOnACacheLine) {
  for (const int32_t width : {1, 3, 640, 1920}) {
    auto f = jix::makeScreenFrame();
    ASSERT_EQ(f->allocate(4, width, 2), 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f->pixels()) % 64, 0u) << width;
    zaro::_SharedData* block = zaro::_SharedData::create(static_cast<std::size_t>(width));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block->data()) % 64, 0u) << width;
    block->release();
  }
}

TEST(ScreenFrameTest, AppendDataIsCutAtTheFreeSpaceAndRefusedAboveTheDataSize) {
  auto f = jix::makeScreenFrame();
  ASSERT_EQ(f->setFormat(4, 2, 2), 0);  // 16 bytes
  std::vector<uint8_t> bytes(32);
  std::iota(bytes.begin(), bytes.end(), 0);
  f->appendData(bytes.data(), 17);  // above the data size: nothing
  EXPECT_EQ(f->data.buffer.length(), 0u);
  f->appendData(bytes.data(), 10);
  f->appendData(bytes.data() + 10, 10);  // 6 fit
  ASSERT_EQ(f->data.buffer.length(), 16u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 16, f->pixels()));
  f->appendData(bytes.data(), 1);  // full
  EXPECT_EQ(f->data.buffer.length(), 16u);
}

TEST(FrameBufferTest, ExternalMemoryWithLengthAboveCapacityEndsAtTheEnd) {
  uint8_t mem[64];
  FrameBuffer b(mem, 64, 100);
  EXPECT_EQ(b.writePos, b.end);
  EXPECT_EQ(b.shared, nullptr);
  EXPECT_EQ(b.freeSpace(), 0u);
  FrameBuffer c(mem, 64, 10);
  EXPECT_EQ(c.length(), 10u);
  c.reset();  // never frees the caller's memory
  EXPECT_EQ(c.begin, nullptr);
}

// Fills a frame's data with a counting pattern.
void fill(ScreenFrame& f) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(f.format().dataSize()));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  f.appendData(bytes.data(), bytes.size());
}

TEST(ScreenFrameTest, CopyToCopiesEveryPlaneByteForByte) {
  struct Case {
    int32_t type, width, height;
  };
  for (const Case c : {Case{4, 7, 5}, Case{8, 6, 5}, Case{8, 7, 3}}) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.width << "x" << c.height);
    auto src = jix::makeScreenFrame();
    ASSERT_EQ(src->allocate(c.type, c.width, c.height), 0);
    fill(*src);
    src->captureTimeMs = 1234;
    src->rect = {1, 2, 3, 4};
    auto dst = jix::makeScreenFrame();
    ASSERT_EQ(src->copyTo(*dst), 0);
    const auto size = static_cast<std::size_t>(src->format().dataSize());
    ASSERT_EQ(dst->data.buffer.length(), size);
    EXPECT_TRUE(std::equal(src->pixels(), src->pixels() + size, dst->pixels()));
    EXPECT_EQ(dst->captureTimeMs, 1234);
    EXPECT_EQ(dst->rect, (jix::Rect{1, 2, 3, 4}));
    for (int p = 0; p < 3; ++p) EXPECT_EQ(dst->format().offset[p], src->format().offset[p]);
  }
}

TEST(ScreenFrameTest, SwapExchangesBuffersWithoutCopying) {
  auto a = jix::makeScreenFrame();
  auto b = jix::makeScreenFrame();
  ASSERT_EQ(a->allocate(4, 4, 4), 0);
  ASSERT_EQ(b->allocate(8, 6, 6), 0);
  a->captureTimeMs = 1;
  b->rect = {0, 0, 6, 6};
  uint8_t* pa = a->pixels();
  uint8_t* pb = b->pixels();
  ASSERT_EQ(a->swap(*b), 0);
  EXPECT_EQ(a->pixels(), pb);
  EXPECT_EQ(b->pixels(), pa);
  EXPECT_EQ(a->format().type, 8);
  EXPECT_EQ(b->format().type, 4);
  EXPECT_EQ(b->captureTimeMs, 1);
  EXPECT_EQ(a->rect, (jix::Rect{0, 0, 6, 6}));
}

TEST(FrameBufferTest, MoveTakesTheChainPlaceAndResetFreesHeapNodes) {
  const int64_t before = zaro::_SharedData::liveBlocks();
  {
    FrameBuffer head;
    head.allocate(16);
    FrameBuffer* n1 = head.appendChainNode(8);
    head.appendChainNode(8);
    EXPECT_EQ(zaro::_SharedData::liveBlocks(), before + 3);
    FrameBuffer moved;
    moved = std::move(*n1);  // takes n1's place between head and the last node
    EXPECT_EQ(head.next->next, &moved);  // head, the second node, then moved
    EXPECT_EQ(moved.next, &head);
    EXPECT_FALSE(n1->linked());
    EXPECT_EQ(n1->shared, nullptr);
    moved.ownsChain = false;
    head.reset();  // empties `moved`, deletes the heap nodes
    EXPECT_FALSE(head.linked());
    EXPECT_EQ(moved.shared, nullptr);
    EXPECT_FALSE(moved.linked());
    EXPECT_EQ(zaro::_SharedData::liveBlocks(), before);
    delete n1;  // made by the chain, but no longer in it
  }
  EXPECT_EQ(zaro::_SharedData::liveBlocks(), before);
}

TEST(SharedDataTest, TwoThreadsReleasingTheLastReferencesFreeTheBlockOnce) {
  const int64_t before = zaro::_SharedData::liveBlocks();
  constexpr int kRounds = 10000;
  // Two threads for all rounds (a thread started per release costs more than the race under the
  // sanitizers). Each round both spin until the round's block is out, so that their releases
  // meet as closely as the machine allows, and report when they have dropped theirs.
  zaro::_SharedData* block = nullptr;
  std::atomic<int> go{-1}, dropped{0}, zeros{0};
  auto drop = [&] {
    for (int round = 0; round < kRounds; ++round) {
      while (go.load() != round) std::this_thread::yield();
      if (block->release() == 0) zeros.fetch_add(1);
      dropped.fetch_add(1);
    }
  };
  std::thread t1(drop), t2(drop);
  int wrongRounds = 0;
  for (int round = 0; round < kRounds; ++round) {
    block = zaro::_SharedData::create(64);
    const int refs = block->addRef();
    zeros = 0;
    dropped = 0;
    go = round;
    while (dropped.load() != 2) std::this_thread::yield();
    if (refs != 2 || zeros.load() != 1) ++wrongRounds;
  }
  t1.join();
  t2.join();
  EXPECT_EQ(wrongRounds, 0) << "rounds where the block was not freed exactly once";
  EXPECT_EQ(zaro::_SharedData::liveBlocks(), before);
}

TEST(ScreenFrameTest, AssignMovesTheBufferIn) {
  jix::FrameData d;
  d.format.init(4, 2, 2);
  d.buffer.allocate(16);
  uint8_t* block = d.buffer.begin;
  auto f = jix::makeScreenFrame();
  ASSERT_EQ(f->allocate(4, 8, 8), 0);
  ASSERT_EQ(f->assign(d), 0);
  EXPECT_EQ(f->pixels(), block);
  EXPECT_EQ(f->format().width, 2);
  EXPECT_EQ(d.buffer.begin, nullptr);
  f->release();
  EXPECT_EQ(f->pixels(), nullptr);
}

}  // namespace
