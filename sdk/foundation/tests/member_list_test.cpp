#include "qevsdk/member_list.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

struct RecordingObserver : qevMemberObserver {
  std::vector<std::string> calls;
  void OnMemberAdded(MemberInfo m) override { calls.push_back("add " + std::to_string(m.Id)); }
  void OnMemberRemoved(uint64_t id) override { calls.push_back("remove " + std::to_string(id)); }
  void OnMemberUpdated(MemberInfo m) override {
    calls.push_back("update " + std::to_string(m.Id) + " status " + std::to_string(m.Status));
  }
};

MemberInfo Member(uint64_t id, int status = 1, uint64_t joinTime = 0, const std::string& name = "") {
  MemberInfo m;
  m.Id = id;
  m.Status = status;
  m.JoinTime = joinTime ? joinTime : id * 10;
  m.Name = name.empty() ? "user" + std::to_string(id) : name;
  return m;
}

std::vector<uint64_t> ListOrder(qevMemberListInfo& list) {
  std::vector<uint64_t> ids;
  for (int i = 0; i < list.GetUserCount(); ++i) ids.push_back(list.GetUserAt(i)->Id);
  return ids;
}

class MemberListTest : public ::testing::Test {
 protected:
  void SetUp() override { list.SetObserver(&observer); }
  qevMemberListInfo list;
  RecordingObserver observer;
};

// One script of the meeting's member events, checked step by step.
TEST_F(MemberListTest, JoinUpdateLeaveHostSwapAndOnlineTransitions) {
  struct Step {
    const char* what;
    std::function<void(qevMemberListInfo&)> act;
    std::vector<uint64_t> order;  // list order afterwards
    std::string lastCall;         // last observer call ("" = none expected by this step)
  };
  std::vector<Step> steps = {
      {"join 1", [](auto& l) { l.AddOrUpdateUser(Member(1)); }, {1}, "add 1"},
      {"join 2", [](auto& l) { l.AddOrUpdateUser(Member(2)); }, {1, 2}, "add 2"},
      {"join 3", [](auto& l) { l.AddOrUpdateUser(Member(3)); }, {1, 2, 3}, "add 3"},
      {"repeat join of 2 refreshes state, no add",
       [](auto& l) {
         MemberInfo m = Member(2);
         m.AudioOpen = 1;
         m.Name = "renamed";
         l.AddOrUpdateUser(m);
       },
       {1, 2, 3}, "add 3"},
      {"2 goes offline", [](auto& l) { l.UpdateUser(Member(2, 0)); }, {1, 2, 3}, "update 2 status 0"},
      {"2 comes online", [](auto& l) { l.UpdateUser(Member(2, 1, 999)); }, {1, 2, 3},
       "update 2 status 1"},
      {"host 1 -> 3", [](auto& l) { l.SwapHost(1, 3); }, {3, 2, 1}, "update 2 status 1"},
      {"unknown update ignored", [](auto& l) { l.UpdateUser(Member(42)); }, {3, 2, 1},
       "update 2 status 1"},
      {"2 leaves", [](auto& l) { l.RemoveUser(2); }, {3, 1}, "remove 2"},
  };
  for (auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.act(list);
    EXPECT_EQ(ListOrder(list), s.order);
    ASSERT_FALSE(observer.calls.empty());
    EXPECT_EQ(observer.calls.back(), s.lastCall);
    EXPECT_EQ(list.GetUserCount(), static_cast<int>(s.order.size()));
  }
  EXPECT_EQ(list.FindUser(2), nullptr);
  EXPECT_EQ(list.FindUser(3)->IsHost, 1);
  EXPECT_EQ(list.FindUser(3)->OrderStamp, qevMemberListInfo::kHostStamp);
  EXPECT_EQ(list.FindUser(1)->IsHost, 0);
}

TEST_F(MemberListTest, OnlineTransitionsResetStampAndTakeJoinTime) {
  list.AddOrUpdateUser(Member(7, 1, 100));
  uint64_t first = list.FindUser(7)->OrderStamp;
  EXPECT_GT(first, 0u);
  list.UpdateUser(Member(7, 0, 555));
  EXPECT_EQ(list.FindUser(7)->OrderStamp, 0u);
  EXPECT_EQ(list.FindUser(7)->JoinTime, 100u);  // not taken while going offline
  list.UpdateUser(Member(7, 1, 777));
  EXPECT_GT(list.FindUser(7)->OrderStamp, 0u);
  EXPECT_NE(list.FindUser(7)->OrderStamp, first);
  EXPECT_EQ(list.FindUser(7)->JoinTime, 777u);
  list.UpdateUser(Member(7, 1, 888));  // online -> online keeps the join time
  EXPECT_EQ(list.FindUser(7)->JoinTime, 777u);
}

TEST_F(MemberListTest, SortedUsersChatPartnersAndHostFirst) {
  for (uint64_t id : {10, 11, 12, 13}) list.AddOrUpdateUser(Member(id));
  list.SwapHost(0, 12);  // no record of the old host
  list.TouchChatPartner(13);
  list.TouchChatPartner(99);  // unknown: nothing
  std::vector<uint64_t> sorted;
  for (auto& m : list.GetSortedUsers()) sorted.push_back(m.Id);
  EXPECT_EQ(sorted, (std::vector<uint64_t>{13, 12, 10, 11}));
  // Touching does not reorder the list itself; the new host moved to the front.
  EXPECT_EQ(ListOrder(list), (std::vector<uint64_t>{12, 10, 11, 13}));
  list.TouchChatPartner(12);
  EXPECT_EQ(list.FindUser(12)->OrderStamp, qevMemberListInfo::kHostStamp);
}

TEST_F(MemberListTest, SwapHostWithoutNewHostRecordGivesOldHostFreshStamp) {
  list.AddOrUpdateUser(Member(1));
  list.SwapHost(0, 1);
  list.SwapHost(1, 50);
  EXPECT_EQ(list.FindUser(1)->IsHost, 0);
  EXPECT_NE(list.FindUser(1)->OrderStamp, qevMemberListInfo::kHostStamp);
  EXPECT_GT(list.FindUser(1)->OrderStamp, 0u);
  list.SwapHost(1, 1);  // equal: nothing
  EXPECT_EQ(list.FindUser(1)->IsHost, 0);
}

TEST_F(MemberListTest, QueriesAnswerFallbacksForUnknownIds) {
  list.AddOrUpdateUser(Member(5, 1, 0, "Ann"));
  list.AddOrUpdateUser(Member(3, 1, 0, "Ann"));
  list.AddOrUpdateUser(Member(4, 1, 0, "Bob"));
  EXPECT_EQ(list.FindUserIdByName("Ann"), 3u);  // ascending id order
  EXPECT_EQ(list.FindUserIdByName("ann"), 0u);
  list.RemoveUser(3);
  EXPECT_EQ(list.FindUserIdByName("Ann"), 5u);
  EXPECT_EQ(list.GetUserName(77), "");
  EXPECT_FALSE(list.IsUserAudioOn(77));
  list.SetUserAudio(4, true);
  EXPECT_TRUE(list.IsUserAudioOn(4));
  list.SetUserNetworkQuality(4, 1);
  EXPECT_EQ(list.FindUser(4)->NetworkQuality, 1);
  EXPECT_EQ(list.GetUserAt(-1), nullptr);
  EXPECT_EQ(list.GetUserAt(2), nullptr);
  EXPECT_EQ(list.GetOnlineCount(), 0);  // no meeting-control hook
  list.Clear();
  EXPECT_EQ(list.GetUserCount(), 0);
  EXPECT_EQ(list.FindUser(4), nullptr);
}

TEST_F(MemberListTest, FirstRemoteUserAmongFirstTwoOnlineOthers) {
  struct Case {
    std::vector<MemberInfo> members;
    uint64_t self;
    uint64_t expected;
  };
  std::vector<Case> cases = {
      {{}, 1, 0},
      {{Member(1)}, 1, 0},
      {{Member(1), Member(2, 1, 50)}, 1, 2},
      {{Member(1), Member(2, 1, 50), Member(3, 1, 40)}, 1, 3},
      {{Member(2, 0), Member(3, 1, 90), Member(4, 1, 80), Member(5, 1, 1)}, 1, 4},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    qevMemberListInfo l;
    for (auto& m : cases[i].members) l.AddOrUpdateUser(m);
    EXPECT_EQ(l.GetFirstRemoteUserId(cases[i].self), cases[i].expected);
  }
}

// A large meeting: random joins, updates, leaves and host swaps checked against a plain model.
TEST(MemberListScaleTest, TenThousandMembersStayConsistent) {
  qevMemberListInfo list;
  std::vector<uint64_t> order;  // expected list order
  std::map<uint64_t, int> status;
  std::mt19937_64 rng(42);
  for (uint64_t id = 1; id <= 10000; ++id) {
    list.AddOrUpdateUser(Member(id, static_cast<int>(id % 3 == 0 ? 0 : 1)));
    order.push_back(id);
    status[id] = id % 3 == 0 ? 0 : 1;
  }
  for (int i = 0; i < 20000; ++i) {
    uint64_t id = rng() % 10000 + 1;
    switch (rng() % 4) {
      case 0:
      case 1: {
        if (!status.count(id)) break;
        int s = static_cast<int>(rng() % 3);
        list.UpdateUser(Member(id, s));
        status[id] = s;
        break;
      }
      case 2:
        if (!status.count(id)) break;
        list.RemoveUser(id);
        status.erase(id);
        order.erase(std::find(order.begin(), order.end(), id));
        break;
      case 3: {
        uint64_t other = rng() % 10000 + 1;
        if (!status.count(id) || !status.count(other) || id == other) break;
        list.SwapHost(id, other);
        // The new host goes to the front, the old host takes the new host's place.
        size_t a = std::find(order.begin(), order.end(), id) - order.begin();
        size_t b = std::find(order.begin(), order.end(), other) - order.begin();
        order[b] = id;
        order.erase(order.begin() + static_cast<long>(a));
        order.insert(order.begin(), other);
        break;
      }
    }
  }
  ASSERT_EQ(list.GetUserCount(), static_cast<int>(order.size()));
  for (size_t i = 0; i < order.size(); ++i) {
    MemberInfo* m = list.GetUserAt(static_cast<int>(i));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->Id, order[i]) << "at " << i;
    ASSERT_EQ(list.FindUser(order[i]), m);
    ASSERT_EQ(m->Status, status[order[i]]);
  }
  auto self = list.Self();
  ASSERT_EQ(self.size(), order.size());
}

}  // namespace
