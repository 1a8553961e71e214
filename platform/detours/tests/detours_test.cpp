#include "detours/detours.h"

#include <gtest/gtest.h>

namespace {

std::atomic<void*> g_slot{nullptr};
int original(int x) { return x + 1; }
int detour(int x) { return x * 10; }
// The entry consults its slot on every call, as the graphics libraries' entries do.
int entry(int x) {
  if (void* t = g_slot.load()) return reinterpret_cast<int (*)(int)>(t)(x);
  return original(x);
}

class DetoursTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qev::detours::registerEntry(reinterpret_cast<void*>(&entry), reinterpret_cast<void*>(&original), &g_slot);
    g_slot.store(nullptr);
  }
  void TearDown() override { g_slot.store(nullptr); }
};

TEST_F(DetoursTest, AttachSetsTheSlotAtCommitAndHandsBackTheOriginal) {
  PVOID pointer = reinterpret_cast<void*>(&entry);
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  ASSERT_EQ(DetourAttach(&pointer, reinterpret_cast<void*>(&detour)), NO_ERROR);
  EXPECT_EQ(entry(2), 3) << "nothing changes before the commit";
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  EXPECT_EQ(pointer, reinterpret_cast<void*>(&original));
  EXPECT_EQ(entry(2), 20);
  EXPECT_EQ(reinterpret_cast<int (*)(int)>(pointer)(2), 3);

  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  ASSERT_EQ(DetourDetach(&pointer, reinterpret_cast<void*>(&detour)), NO_ERROR);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  EXPECT_EQ(pointer, reinterpret_cast<void*>(&entry));
  EXPECT_EQ(entry(2), 3);
}

TEST_F(DetoursTest, FailuresLeaveEverySlotAlone) {
  static int other = 0;
  PVOID good = reinterpret_cast<void*>(&entry);
  PVOID bad = &other;
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourTransactionBegin(), ERROR_INVALID_OPERATION);
  EXPECT_EQ(DetourAttach(&good, reinterpret_cast<void*>(&detour)), NO_ERROR);
  EXPECT_EQ(DetourAttach(&bad, reinterpret_cast<void*>(&detour)), ERROR_INVALID_BLOCK);
  EXPECT_EQ(DetourTransactionCommit(), ERROR_INVALID_BLOCK);
  EXPECT_EQ(good, reinterpret_cast<void*>(&entry));
  EXPECT_EQ(entry(1), 2);

  qev::detours::failNextCommit(ERROR_NOT_ENOUGH_MEMORY);
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourAttach(&good, reinterpret_cast<void*>(&detour)), NO_ERROR);
  EXPECT_EQ(DetourTransactionCommit(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(entry(1), 2);
  EXPECT_EQ(DetourAttach(&good, reinterpret_cast<void*>(&detour)), ERROR_INVALID_OPERATION)
      << "no transaction is open";
  EXPECT_EQ(DetourTransactionCommit(), ERROR_INVALID_OPERATION);
}

}  // namespace
