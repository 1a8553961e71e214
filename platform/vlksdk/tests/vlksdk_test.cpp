// The simulated service: authentication, key-state reads, group keys and USB events.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vlksdk.h"
#include "vlksdk/vlksdk_test.h"

namespace {

namespace vlk = qev::vlksdk;

std::atomic<int> lastEvent{0};
std::atomic<bool> eventOnOtherThread{false};
std::thread::id testThread;

void Notify(void*, int event) {
  eventOnOtherThread = std::this_thread::get_id() != testThread;
  lastEvent = event;
}

class Vlk : public ::testing::Test {
 protected:
  void SetUp() override {
    testThread = std::this_thread::get_id();
    vlk::KeyState st;
    st.phone = "13800000000";
    st.totalKeySize = 4096;
    st.remainKeySize = 1024;
    st.nextGroupId = "group-7";
    st.keys["group-7"] = "00112233445566778899AABBCCDDEEFF";
    vlk::setState(st);
    vlk::setCredentials({"1111222233334444", "", "RorovezAra", "5555666677"});
  }
  void TearDown() override { vlk::reset(); }
};

TEST_F(Vlk, AuthenticatedReadsAndGroupKeys) {
  int phoneLen = 16, otherLen = 128;
  char phone[16] = {}, other[128] = {};
  EXPECT_EQ(getComminfo(phone, &phoneLen, other, &otherLen), 401);
  EXPECT_EQ(initAuth("1111222233334444", "ABCDEF", "RorovezAra", 0, 0, "0000000000"), 401);
  ASSERT_EQ(initAuth("1111222233334444", "ABCDEF", "RorovezAra", 0, 0, "5555666677"), 200);
  ASSERT_EQ(getComminfo(phone, &phoneLen, other, &otherLen), 200);
  EXPECT_STREQ(phone, "13800000000");
  int32_t total = 0, remain = 0;
  ASSERT_EQ(getKeyStoreInfo(&total, &remain), 200);
  EXPECT_EQ(total, 4096);
  EXPECT_EQ(remain, 1024);
  char work[1024] = {}, group[128] = {};
  int groupLen = 128;
  int32_t reserved = -5;
  ASSERT_EQ(applyQMGroupKey(5, -1, work, 16, group, &groupLen, &reserved), 200);
  EXPECT_STREQ(group, "group-7");
  EXPECT_EQ(groupLen, 7);
  uint64_t keyId = 0;
  ASSERT_EQ(getQMKeyWithGroupId(5, group, &keyId), 200);
  char key[512] = {};
  int keyLen = 512;
  ASSERT_EQ(exportQMKey(static_cast<uint32_t>(keyId), static_cast<uint32_t>(keyId >> 32), &keyLen, key), 200);
  EXPECT_STREQ(key, "00112233445566778899AABBCCDDEEFF");
  // Swapped words name no key; an unknown group has none; a short buffer is refused.
  keyLen = 512;
  EXPECT_EQ(exportQMKey(static_cast<uint32_t>(keyId >> 32), static_cast<uint32_t>(keyId), &keyLen, key), 404);
  EXPECT_EQ(getQMKeyWithGroupId(5, "other", &keyId), 404);
  char tiny[4] = {};
  int tinyLen = 4;
  EXPECT_EQ(applyQMGroupKey(5, -1, work, 16, tiny, &tinyLen, nullptr), 400);
  const auto calls = vlk::calls();
  ASSERT_GE(calls.size(), 6u);
  EXPECT_EQ(calls[2], "initAuth 1111222233334444 ABCDEF RorovezAra 0 0 5555666677");
  EXPECT_EQ(calls[5], "applyQMGroupKey 5 -1 16 128");
  for (const auto& c : calls) EXPECT_EQ(c.find("00112233445566778899"), std::string::npos) << c;
}

TEST_F(Vlk, ForcedCodesAndUsbEventsFromTheServiceThread) {
  vlk::setCode("getKeyStoreInfo", 500);
  int32_t total = 0, remain = 0;
  EXPECT_EQ(getKeyStoreInfo(&total, &remain), 500);
  vlk::setCode("getKeyStoreInfo", 0);
  EXPECT_EQ(getKeyStoreInfo(&total, &remain), 401);

  ASSERT_EQ(setLocalVlkService(&Notify, nullptr), 200);
  ASSERT_EQ(initAuth("1111222233334444", "K", "RorovezAra", 0, 0, "5555666677"), 200);
  vlk::removeKey();
  ASSERT_TRUE(vlk::waitDelivered(1, 60000));
  EXPECT_EQ(lastEvent.load(), 2);
  EXPECT_TRUE(eventOnOtherThread.load());
  EXPECT_EQ(getKeyStoreInfo(&total, &remain), 401);  // removal ends the authentication
  EXPECT_EQ(initAuth("1111222233334444", "K", "RorovezAra", 0, 0, "5555666677"), 503);
  vlk::insertKey();
  ASSERT_TRUE(vlk::waitDelivered(2, 60000));
  EXPECT_EQ(lastEvent.load(), 1);
  EXPECT_EQ(initAuth("1111222233334444", "K", "RorovezAra", 0, 0, "5555666677"), 200);
}

}  // namespace
