// The member controller: each request reaches the library as its calls (id texts, key order, JSON
// array, UTF-8 names), fixed results stay 0, queries answer defaults without a wrapper, and the
// relays reach the CallBack only when one is set.
#include <functional>

#include <gmock/gmock.h>

#include "qevsdk/qev_member_controller.h"
#include "service_test_support.h"

namespace servicetest {
namespace {

using Halvora::qevMemberControllerImpl;
using Halvora::UserIdMap;

class MemberControllerTest : public WraperTest {
 protected:
  std::vector<std::string> callsAfter(const std::function<void()>& request) {
    sessionkit::sim::clearCalls();
    request();
    std::vector<std::string> out;
    for (const auto& c : sessionkit::sim::calls()) out.push_back(c.fn + "(" + c.args + ")");
    return out;
  }
  qevMemberControllerImpl members;
};

TEST_F(MemberControllerTest, RequestsMakeTheirCallsWithFixedResults) {
  ASSERT_TRUE(connect());
  members.SetWebsocketWraper(&wraper);
  using V = std::vector<std::string>;
  const struct {
    const char* name;
    std::function<int()> request;
    V calls;
  } cases[] = {
      {"host id 0", [&] { return members.SetHost(0); }, V{"mc_setHost(\"0\")"}},
      {"host max id", [&] { return members.SetHost(UINT64_MAX); }, V{"mc_setHost(\"18446744073709551615\")"}},
      {"speaker layout in key order",
       [&] { return members.SetSpeakerLayOut(UserIdMap{{30, {}}, {7, {}}, {12, {}}}); },
       V{"mc_setSpeakerLayout(\"7\", true)", "mc_setSpeakerLayout(\"12\", true)", "mc_setSpeakerLayout(\"30\", true)"}},
      {"speaker layout empty", [&] { return members.SetSpeakerLayOut({}); }, V{}},
      {"remove", [&] { return members.RemoveMember(5, true); }, V{"mc_removeMember(\"5\", true)"}},
      {"rename non-ASCII", [&] { return members.ReName(5, L"J\u00f6rg \u4e2d"); },
       V{"mc_modifyNickName(\"5\", \"J\xc3\xb6rg \xe4\xb8\xad\")"}},
      {"add to contacts", [&] { return members.AddToContacts(42); },
       V{"mc_addMemberToContacts(\"[\n\t\\\"42\\\"\n]\n\")"}},
      {"hand up", [&] { return members.HandUp(true); }, V{"mc_setHandsUp(true)"}},
      {"clean hand up", [&] { members.CleanHandUp(9, true); return 0; }, V{"mc_cleanHandsUp(\"9\", true)"}},
      {"reject all", [&] { members.RejectALLHandUp(); return 0; }, V{"mc_cleanHandsUpAll()"}},
      {"reserved", [&] { members.ReservedRequest(); members.Reset(); return 0; }, V{}},
      {"stop share, arguments ignored", [&] { return members.StopShareMedia(1, 2, 3); }, V{"mc_stopShareMedia()"}},
      {"remove waiting", [&] { members.RemoveWaitingMember("8", 1); return 0; }, V{"mc_removeWaitingMember(\"8\", 1)"}},
      {"clean waiting room", [&] { members.CleanWaitingRoom(3, 4); return 0; }, V{"mc_cleanWaitingRoom(3, 4, 0)"}},
      {"admit", [&] { members.AllowWaitingMemberJoinMeeting("8", 1); return 0; },
       V{"mc_allowWaitingMemberJoinMeeting(\"8\", 1)"}},
      {"to waiting room", [&] { members.RemoveMeetingMemberToWaitingRoom("8"); return 0; },
       V{"mc_removeMeetingMemberToWaitingRoom(\"8\")"}},
      {"search", [&] { members.SearchWaitingRoomMember("ab"); return 0; }, V{"mc_searchWaitingRoomMember(\"ab\")"}},
  };
  for (const auto& c : cases) {
    int result = -1;
    EXPECT_EQ(callsAfter([&] { result = c.request(); }), c.calls) << c.name;
    EXPECT_EQ(result, 0) << c.name;
  }
}

TEST_F(MemberControllerTest, WithoutWraperNothingGoesOutAndQueriesAnswerDefaults) {
  const auto calls = callsAfter([&] {
    EXPECT_EQ(members.SetHost(1), 0);
    EXPECT_EQ(members.AddToContacts(1), 0);
    EXPECT_EQ(members.SetSpeakerLayOut(UserIdMap{{1, {}}}), 0);
    EXPECT_EQ(members.GetMember(1), "");
    EXPECT_EQ(members.GetHostID(), 0u);
    EXPECT_EQ(members.GetOnlineCount(), 0);
    EXPECT_EQ(members.GetWaitingRoomInfo(), "");
    EXPECT_EQ(members.GetWaitingMembers(), "");
    EXPECT_EQ(members.GetWaitingMemberCount(), 0);
  });
  EXPECT_TRUE(calls.empty());
}

TEST_F(MemberControllerTest, QueriesReadTheLibrary) {
  sessionkit::sim::setHost("member-room", 77);
  ASSERT_TRUE(connect("77", "member-room"));
  members.SetWebsocketWraper(&wraper);
  EXPECT_EQ(members.GetHostID(), 77u);
  EXPECT_EQ(members.GetOnlineCount(), 1);
}

class MockMemberCallBack : public Halvora::IQevMemberController::CallBack {
 public:
  MOCK_METHOD(void, OnHostChanged, (uint64_t), (override));
  MOCK_METHOD(void, OnMemberMapChanged, (UserIdMap), (override));
  MOCK_METHOD(void, OnHandsUp, (uint64_t, bool, bool), (override));
  MOCK_METHOD(void, OnMemberSignal, (), (override));
  MOCK_METHOD(void, OnMemberNotify, (int, int, int), (override));
  MOCK_METHOD(void, OnAddMemberToContactsResult, (bool, int64_t, const char*), (override));
  MOCK_METHOD(void, OnMemberListReceived, (const char*), (override));
  MOCK_METHOD(void, OnMemberChanged, (const char*, const char*, const char*, const char*), (override));
  MOCK_METHOD(void, OnMemberMediaStateChanged, (const char*, const char*, const char*, const char*), (override));
  MOCK_METHOD(void, OnMemberNameChanged, (const char*, const char*, int), (override));
  MOCK_METHOD(void, OnMeetingTimeExtend, (int64_t, int64_t, int, const char*), (override));
  MOCK_METHOD(void, OnMeetingExtendResult, (int, int64_t, const char*), (override));
  MOCK_METHOD(void, OnWaitingRoomSearchResult, (const char*), (override));
  MOCK_METHOD(void, OnWaitingRoomJoinMeetingFailed, (const char*), (override));
};

TEST(MemberControllerRelays, PassValuesUnchangedOnlyWhenSet) {
  using testing::StrEq;
  qevMemberControllerImpl members;
  testing::StrictMock<MockMemberCallBack> cb;
  members.OnHostChanged(1);  // no CallBack yet: dropped
  members.SetCallBack(&cb);
  {
    testing::InSequence order;
    EXPECT_CALL(cb, OnHostChanged(UINT64_MAX));
    EXPECT_CALL(cb, OnMemberMapChanged(testing::SizeIs(2)));
    EXPECT_CALL(cb, OnHandsUp(123u, true, false));
    EXPECT_CALL(cb, OnMemberSignal());
    EXPECT_CALL(cb, OnMemberNotify(1, 2, 3));
    EXPECT_CALL(cb, OnAddMemberToContactsResult(false, -4, StrEq("no")));
    EXPECT_CALL(cb, OnMemberListReceived(StrEq("[]")));
    EXPECT_CALL(cb, OnMemberChanged(StrEq("add"), StrEq("s"), StrEq("5"), StrEq("n")));
    EXPECT_CALL(cb, OnMemberMediaStateChanged(StrEq("5"), StrEq("n"), StrEq("microphone"), StrEq("close")));
    EXPECT_CALL(cb, OnMemberNameChanged(StrEq("5"), StrEq("m"), 6));
    EXPECT_CALL(cb, OnMeetingTimeExtend(600, 1700000000, 1, StrEq("t")));
    EXPECT_CALL(cb, OnMeetingExtendResult(1, 0, StrEq("ok")));
    EXPECT_CALL(cb, OnWaitingRoomSearchResult(StrEq("[]")));
    EXPECT_CALL(cb, OnWaitingRoomJoinMeetingFailed(testing::IsNull()));
  }
  members.OnHostChanged(UINT64_MAX);
  members.OnMemberMapChanged(UserIdMap{{1, {}}, {2, {}}});
  members.OnHandsUp(123, true, false);
  members.OnMemberSignal();
  members.OnMemberNotify(1, 2, 3);
  members.OnAddMemberToContactsResult(false, -4, "no");
  members.OnMemberListReceived("[]");
  members.OnMemberChanged("add", "s", "5", "n");
  members.OnMemberMediaStateChanged("5", "n", "microphone", "close");
  members.OnMemberNameChanged("5", "m", 6);
  members.OnMeetingTimeExtend(600, 1700000000, 1, "t");
  members.OnMeetingExtendResult(1, 0, "ok");
  members.OnWaitingRoomSearchResult("[]");
  members.OnWaitingRoomJoinMeetingFailed(nullptr);
  members.SetCallBack(nullptr);
  members.OnMemberSignal();  // detached: dropped
}

}  // namespace
}  // namespace servicetest
