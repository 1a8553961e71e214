// The meeting server inside the library: what each request raises, and for whom.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "orvortc/orvo_meet.h"
#include "orvortc/rtc_sim.h"
#include "recording_table.h"
#include "sessionkit/sk_sim.h"
#include "win32/clock.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kUrl = "wss://signal.test/ws";

struct Member {
  mc_handle h = 0;
  sktest::Recorder rec;
};

// Host 1 and members 2 and 3 in one room, their connect events already seen.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sessionkit::sim::reset();
    for (uint64_t id : {1, 2, 3}) connect(id);
    for (auto& [id, m] : members_) ASSERT_TRUE(drain(id));
  }
  void TearDown() override {
    for (const auto& l : sessionkit::sim::logLines()) EXPECT_EQ(l.rfind("E bad values", 0), std::string::npos) << l;
    sessionkit::sim::reset();
  }

  Member& connect(uint64_t id, const std::string& room = "table-room") {
    Member& m = members_[id];
    m.h = mc_new_controlSignal();
    mc_set_eventCallBack(m.h, &table_, &m.rec);
    EXPECT_EQ(mc_connect(m.h, room.c_str(), std::to_string(id).c_str(), kUrl, "tok"), MC_OK);
    return m;
  }
  // Everything a member got up to now; a marker entry queued behind it ends the wait.
  bool drain(uint64_t id, std::vector<std::string>* got = nullptr) {
    Member& m = members_[id];
    const std::string marker = "64(-77, \"marker\")";
    if (!sessionkit::sim::inject(m.h, 64, {int64_t{-77}, std::string("marker")})) return false;
    if (!m.rec.waitFor(marker)) return false;
    auto lines = m.rec.lines();
    lines.pop_back();
    if (got) *got = lines;
    m.rec.clear();
    return true;
  }

  EventCallBackTable table_ = sktest::RecordingTable::make();
  std::map<uint64_t, Member> members_;
};

struct Row {
  const char* name;
  uint64_t sender;
  std::function<int(mc_handle)> request;
  std::map<uint64_t, std::vector<std::string>> expected;  // members not listed get nothing
};

const std::string kDenied = "403, \"host rights required\")";

TEST_F(ServerTest, RequestsRaiseEventsForTheRightMembers) {
  const std::vector<Row> rows = {
      {"title by host", 1, [](mc_handle h) { return mc_setTitle(h, "T"); },
       {{1, {"10(\"T\")"}}, {2, {"10(\"T\")"}}, {3, {"10(\"T\")"}}}},
      {"title by member", 2, [](mc_handle h) { return mc_setTitle(h, "T"); }, {{2, {"9(\"SetTitle\", " + kDenied}}}},
      {"host handed over", 1, [](mc_handle h) { return mc_setHost(h, "2"); },
       {{1, {"19(\"2\", \"user-2\")"}}, {2, {"19(\"2\", \"user-2\")"}}, {3, {"19(\"2\", \"user-2\")"}}}},
      {"new host mutes", 2, [](mc_handle h) { return mc_muteMicrophone(h, "3"); }, {{3, {"3()"}}}},
      {"old host is refused", 1, [](mc_handle h) { return mc_muteCamera(h, "3"); }, {{1, {"9(\"MuteCamera\", " + kDenied}}}},
      {"host back", 2, [](mc_handle h) { return mc_setHost(h, "1"); },
       {{1, {"19(\"1\", \"user-1\")"}}, {2, {"19(\"1\", \"user-1\")"}}, {3, {"19(\"1\", \"user-1\")"}}}},
      {"member mutes itself", 3, [](mc_handle h) { return mc_muteMicrophone(h, "3"); }, {{3, {"3()"}}}},
      {"member mutes another", 3, [](mc_handle h) { return mc_muteMicrophone(h, "2"); },
       {{3, {"9(\"MuteMicrophone\", " + kDenied}}}},
      {"camera", 1, [](mc_handle h) { return mc_muteCamera(h, "2"); }, {{2, {"4()"}}}},
      {"ask microphone", 1, [](mc_handle h) { return mc_requestOpenMicrophone(h, "2"); }, {{2, {"5()"}}}},
      {"ask camera", 1, [](mc_handle h) { return mc_requestOpenCamera(h, "2"); }, {{2, {"6()"}}}},
      {"close speaker", 1, [](mc_handle h) { return mc_closeSpeaker(h, "3"); }, {{3, {"61()"}}}},
      {"mute all", 1, [](mc_handle h) { return mc_muteMicrophoneAll(h); }, {{2, {"3()"}}, {3, {"3()"}}}},
      {"ask all", 1, [](mc_handle h) { return mc_unMuteMicrophoneAll(h); }, {{2, {"5()"}}, {3, {"5()"}}}},
      {"speakers all", 1, [](mc_handle h) { return mc_closeSpeakerAll(h); }, {{2, {"61()"}}, {3, {"61()"}}}},
      {"mute all by member", 2, [](mc_handle h) { return mc_muteMicrophoneAll(h); },
       {{2, {"9(\"MuteMicrophoneAll\", " + kDenied}}}},
      {"status upload", 2, [](mc_handle h) { return mc_uploadMicrophoneStatus(h, "close"); },
       {{1, {"38(\"2\", \"user-2\", \"microphone\", \"close\")"}}, {3, {"38(\"2\", \"user-2\", \"microphone\", \"close\")"}}}},
      {"camera upload", 3, [](mc_handle h) { return mc_uploadCameraStatus(h, "open", -1); },
       {{1, {"38(\"3\", \"user-3\", \"camera\", \"open\")"}}, {2, {"38(\"3\", \"user-3\", \"camera\", \"open\")"}}}},
      {"configuration merged", 1, [](mc_handle h) { return mc_setMeetingConfig(h, R"({"A":1})"); },
       {{1, {"7(\"{\"A\":1,\"B\":2}\")"}}, {2, {"7(\"{\"A\":1,\"B\":2}\")"}}, {3, {"7(\"{\"A\":1,\"B\":2}\")"}}}},
      {"configuration by member", 3, [](mc_handle h) { return mc_setMeetingConfig(h, R"({"A":2})"); },
       {{3, {"9(\"SetMeetingConfig\", " + kDenied}}}},
      {"broadcast", 2, [](mc_handle h) { return mc_broadcastMessage(h, "hi"); }, {{1, {"21(\"2\", \"hi\")"}}, {3, {"21(\"2\", \"hi\")"}}}},
      {"hand up", 3, [](mc_handle h) { return mc_setHandsUp(h, true); },
       {{1, {"20(\"3\", \"user-3\", 1, 0)"}}, {2, {"20(\"3\", \"user-3\", 1, 0)"}}, {3, {"20(\"3\", \"user-3\", 1, 0)"}}}},
      {"end by member", 3, [](mc_handle h) { return mc_endMeeting(h); }, {{3, {"9(\"CLoseMeeting\", " + kDenied}}}},
      {"remove by member", 2, [](mc_handle h) { return mc_removeMember(h, "3", false); },
       {{2, {"9(\"RemoveMember\", " + kDenied}}}},
      {"leave", 2, [](mc_handle h) { return mc_leave(h); },
       {{2, {"8(\"Hangup\")"}}, {1, {"37(\"remove\", \"offline\", \"2\", \"user-2\")"}}, {3, {"37(\"remove\", \"offline\", \"2\", \"user-2\")"}}}},
      {"after its own leave", 2, [](mc_handle h) { return mc_setHandsUp(h, true) == MC_ERR_STATE ? 0 : -100; }, {}},
      {"remove", 1, [](mc_handle h) { return mc_removeMember(h, "3", false); },
       {{3, {"2(2001, \"removed by the host\")"}}, {1, {"37(\"remove\", \"offline\", \"3\", \"user-3\")"}}}},
  };
  sessionkit::sim::setRoomConfig("table-room", R"({"B":2})");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.request(members_[row.sender].h), MC_OK);
    for (uint64_t id : {1, 2, 3}) {
      std::vector<std::string> got;
      ASSERT_TRUE(drain(id, &got));
      auto it = row.expected.find(id);
      EXPECT_EQ(got, it == row.expected.end() ? std::vector<std::string>{} : it->second) << "member " << id;
    }
  }
}

TEST_F(ServerTest, SharesWaitingRoomAndDocuments) {
  sessionkit::sim::addDocument("table-room", "doc-1", "Plan");
  for (uint64_t id : {1, 2, 3}) {
    std::vector<std::string> got;
    ASSERT_TRUE(drain(id, &got));
    EXPECT_EQ(got, (std::vector<std::string>{"56(\"{\"docCode\":\"doc-1\",\"name\":\"Plan\"}\")"}));
  }
  const std::string share = "15(\"2\", \"user-2\", 2, \"a\", \"b\", 1, 1)";
  const std::string remove3 = "37(\"remove\", \"offline\", \"3\", \"user-3\")";
  const std::string waiting3 = "69(\"add\", \"3\", \"user-3\", \"windows\", \"\")";
  const std::vector<Row> rows = {
      {"share", 2, [](mc_handle h) { return mc_startShareContent(h, "2", 2, "a", "b", 1, 1); },
       {{1, {share}}, {2, {share}}, {3, {share}}}},
      {"second share refused", 3, [](mc_handle h) { return mc_startShareWhiteboard(h, "3", 1, 1); },
       {{3, {"40(409, \"another member is sharing\")"}}}},
      {"stop by another member", 3, [](mc_handle h) { return mc_stopShareMedia(h); }, {}},
      {"stop", 2, [](mc_handle h) { return mc_stopShareMedia(h); },
       {{1, {"16(\"2\", \"user-2\")"}}, {2, {"16(\"2\", \"user-2\")"}}, {3, {"16(\"2\", \"user-2\")"}}}},
      {"to the waiting room", 1, [](mc_handle h) { return mc_removeMeetingMemberToWaitingRoom(h, "3"); },
       {{3, {"2(2006, \"moved to the waiting room\")"}}, {1, {remove3, waiting3}}, {2, {remove3, waiting3}}}},
      {"search", 2, [](mc_handle h) { return mc_searchWaitingRoomMember(h, "user-3"); },
       {{2, {"73(\"[{\"nid\":\"3\",\"platform\":\"windows\"}]\")"}}}},
      {"admit", 1, [](mc_handle h) { return mc_allowWaitingMemberJoinMeeting(h, "3", 0); },
       {{1, {"69(\"remove\", \"3\", \"user-3\", \"windows\", \"\")"}}, {2, {"69(\"remove\", \"3\", \"user-3\", \"windows\", \"\")"}}}},
      {"admit again", 1, [](mc_handle h) { return mc_allowWaitingMemberJoinMeeting(h, "3", 0); },
       {{1, {"74(\"{\"name\":\"\",\"nid\":\"3\"}\")"}}}},
      {"document removed", 2, [](mc_handle h) { return mc_removeDocuments(h, R"(["doc-1","doc-9"])"); },
       {{2, {"53(\"{\"docCode\":\"doc-1\",\"operatorCode\":\"2\"}\")", "55(\"{\"docCode\":\"doc-1\",\"name\":\"Plan\"}\")"}},
        {1, {"55(\"{\"docCode\":\"doc-1\",\"name\":\"Plan\"}\")"}}}},
      {"not an array", 2, [](mc_handle h) { return mc_removeDocuments(h, "doc-1"); },
       {{2, {"64(400, \"document codes are no JSON array\")"}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.request(members_[row.sender].h), MC_OK);
    for (uint64_t id : {1, 2, 3}) {
      std::vector<std::string> got;
      ASSERT_TRUE(drain(id, &got));
      auto it = row.expected.find(id);
      EXPECT_EQ(got, it == row.expected.end() ? std::vector<std::string>{} : it->second) << "member " << id;
    }
  }
}

TEST_F(ServerTest, ConnectGivesTheMemberListAndConfigurationAndTellsTheOthers) {
  sessionkit::sim::setRoomConfig("table-room", R"({"ChatPermission":1})");
  Member& m = connect(4);
  std::vector<std::string> got, other;
  ASSERT_TRUE(drain(4, &got));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "0()");
  EXPECT_EQ(got[2], "7(\"{\"ChatPermission\":1}\")");
  const auto list = nlohmann::json::parse(got[1].substr(4, got[1].size() - 6));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["Id"], "1");
  EXPECT_EQ(list[0]["Role"], "host");
  EXPECT_EQ(list[3]["Id"], "4");
  EXPECT_EQ(list[3]["Role"], "member");
  for (const char* key : {"Name", "Status", "Microphone", "Camera", "Speaker", "HandsUp", "JoinTime"})
    EXPECT_TRUE(list[3].contains(key)) << key;
  ASSERT_TRUE(drain(2, &other));
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].rfind("37(\"add\", \"{", 0), 0u) << other[0];
  EXPECT_NE(other[0].find(", \"4\", \"user-4\")"), std::string::npos);
  (void)m;
}

TEST_F(ServerTest, RefusedJoinsAndAddresses) {
  sessionkit::sim::refuseToken("bad");
  Member& a = members_[10];
  a.h = mc_new_controlSignal();
  mc_set_eventCallBack(a.h, &table_, &a.rec);
  EXPECT_EQ(mc_connect(a.h, "table-room", "10", kUrl, "bad"), MC_OK);
  std::vector<std::string> got;
  ASSERT_TRUE(drain(10, &got));
  EXPECT_EQ(got, (std::vector<std::string>{"2(1003, \"join refused\")"}));

  // Another scheme would carry the token elsewhere: refused before anything is sent.
  EXPECT_EQ(mc_connect(a.h, "table-room", "10", "ws://signal.test/ws", "tok"), MC_ERR_ARGUMENT);
  EXPECT_EQ(mc_connect(a.h, "table-room", "10", "https://signal.test/ws", "tok"), MC_ERR_ARGUMENT);
  EXPECT_EQ(mc_connect(a.h, "table-room", "not-a-number", kUrl, "tok"), MC_ERR_ARGUMENT);
  ASSERT_TRUE(drain(10, &got));
  EXPECT_EQ(got.size(), 2u);
  for (const auto& l : got) EXPECT_EQ(l, "2(-2, \"only wss:// addresses are accepted\")");

  // A blacklisted member cannot come back.
  EXPECT_EQ(mc_removeMember(members_[1].h, "3", true), MC_OK);
  ASSERT_TRUE(drain(3, &got));
  EXPECT_EQ(got, (std::vector<std::string>{"2(2001, \"removed by the host\")"}));
  mc_close(members_[3].h);
  Member& again = connect(3);
  ASSERT_TRUE(drain(3, &got));
  EXPECT_EQ(got, (std::vector<std::string>{"2(1003, \"join refused\")"}));
  (void)again;
  EXPECT_EQ(mc_connect(members_[2].h, "table-room", "2", kUrl, "tok"), MC_ERR_BUSY);
}

TEST_F(ServerTest, CloseOfAConnectedSessionEndsItWithEntryTwo) {
  EXPECT_EQ(mc_close(members_[2].h), MC_OK);
  // Delivered before mc_close returned.
  EXPECT_EQ(members_[2].rec.lines(), (std::vector<std::string>{"2(1000, \"connection closed\")"}));
  std::vector<std::string> got;
  ASSERT_TRUE(drain(1, &got));
  EXPECT_EQ(got, (std::vector<std::string>{"37(\"remove\", \"offline\", \"2\", \"user-2\")"}));
  EXPECT_EQ(sessionkit::sim::membersOf("table-room"), (std::vector<uint64_t>{1, 3}));
}

TEST_F(ServerTest, HostLeavingPassesTheRoleOn) {
  EXPECT_EQ(mc_LeaveExt(members_[1].h, 1), MC_OK);
  EXPECT_EQ(sessionkit::sim::hostOf("table-room"), 2u);
  std::vector<std::string> got;
  ASSERT_TRUE(drain(3, &got));
  EXPECT_EQ(got, (std::vector<std::string>{"37(\"remove\", \"offline\", \"1\", \"user-1\")", "19(\"2\", \"user-2\")"}));
}

TEST_F(ServerTest, QueriesAnswerFromTheRoom) {
  char buf[1024];
  ASSERT_EQ(mc_getHostId(members_[2].h, buf, sizeof buf), MC_OK);
  EXPECT_STREQ(buf, "1");
  ASSERT_EQ(mc_getMember(members_[2].h, "3", buf, sizeof buf), MC_OK);
  EXPECT_EQ(nlohmann::json::parse(buf)["Id"], "3");
  EXPECT_EQ(mc_getMember(members_[2].h, "99", buf, sizeof buf), MC_ERR_ARGUMENT);
  EXPECT_EQ(mc_getOnlineCount(members_[2].h), 3);
  mc_startRecord(members_[1].h);
  ASSERT_EQ(mc_getRecordInfo(members_[2].h, buf, sizeof buf), MC_OK);
  EXPECT_EQ(nlohmann::json::parse(buf)["Status"], "recording");
  sessionkit::sim::setNextResult("mc_isLongTermMeeting", 2);
  EXPECT_EQ(mc_isLongTermMeeting(members_[2].h), 2);
  mc_leave(members_[2].h);
  EXPECT_EQ(mc_getOnlineCount(members_[2].h), 0);
  EXPECT_EQ(mc_getHostId(members_[2].h, buf, sizeof buf), MC_ERR_STATE);
}

// The waiting room's two queries and the "clean" notice speak the client's texts: members as
// {"Id", "Name", "JoinTime"} in the order they entered, the information with "state" and its peers.
TEST_F(ServerTest, WaitingRoomTextsCarryIdsNamesAndJoinStamps) {
  qev::win32::clock::ManualScope manual;
  char buf[1024];
  auto query = [&](int (*fn)(mc_handle, char*, int)) {
    EXPECT_EQ(fn(members_[1].h, buf, sizeof buf), MC_OK);
    return nlohmann::json::parse(buf);
  };
  EXPECT_EQ(query(&mc_getWaitingMembers), nlohmann::json::array());
  EXPECT_EQ(query(&mc_getWaitingRoomInfo)["state"], 0);

  qev::win32::clock::advanceMs(50);
  const int64_t opened = static_cast<int64_t>(qev::win32::clock::nowMs());
  ASSERT_EQ(mc_openWaitingRoom(members_[1].h, 0), MC_OK);
  qev::win32::clock::advanceMs(1000);
  ASSERT_EQ(mc_removeMeetingMemberToWaitingRoom(members_[1].h, "3"), MC_OK);
  const int64_t t3 = static_cast<int64_t>(qev::win32::clock::nowMs());
  qev::win32::clock::advanceMs(500);
  ASSERT_EQ(mc_removeMeetingMemberToWaitingRoom(members_[1].h, "2"), MC_OK);
  const int64_t t2 = t3 + 500;

  const nlohmann::json waiting = nlohmann::json::array({{{"Id", "3"}, {"Name", "user-3"}, {"JoinTime", t3}},
                                                        {{"Id", "2"}, {"Name", "user-2"}, {"JoinTime", t2}}});
  EXPECT_EQ(query(&mc_getWaitingMembers), waiting);
  const nlohmann::json info{{"termId", 0}, {"since", opened}, {"state", 1}, {"creator", "1"}, {"cid", "table-room"},
                            {"mid", 0}, {"totalWaitingMembers", 2}, {"onlineWaitingMembers", 2}};
  EXPECT_EQ(query(&mc_getWaitingRoomInfo), info);

  ASSERT_EQ(mc_allowWaitingMemberJoinMeeting(members_[1].h, "3", 0), MC_OK);
  EXPECT_EQ(query(&mc_getWaitingMembers), nlohmann::json::array({waiting[1]}));
  ASSERT_TRUE(drain(1));
  ASSERT_EQ(mc_cleanWaitingRoom(members_[1].h, 0, 0, 0), MC_OK);
  std::vector<std::string> got;
  ASSERT_TRUE(drain(1, &got));
  EXPECT_EQ(got, (std::vector<std::string>{"70(\"clean\", \"[]\")"}));
  ASSERT_EQ(mc_closeWaitingRoom(members_[1].h, 0, 0), MC_OK);
  EXPECT_EQ(query(&mc_getWaitingRoomInfo)["state"], 0);
  EXPECT_EQ(query(&mc_getWaitingRoomInfo)["totalWaitingMembers"], 0);
}

TEST_F(ServerTest, WordCheckAnswersMayOvertakeEachOther) {
  qev::win32::clock::ManualScope manual;
  sessionkit::sim::scriptWordCheck("slow text", 300, 2);
  sessionkit::sim::scriptWordCheck("fast text", 0, 0);
  Member& m = members_[2];
  EXPECT_EQ(mc_checkMessageWords(m.h, 7, 1, "", "slow text", ""), MC_OK);
  EXPECT_EQ(mc_checkMessageWords(m.h, 8, 1, "", "fast text", ""), MC_OK);
  ASSERT_TRUE(m.rec.waitCount(1));
  EXPECT_EQ(m.rec.lines()[0], "75(8, \"{\"invalidWords\":0,\"message\":\"fast text\"}\")");
  qev::win32::clock::advanceMs(300);
  ASSERT_TRUE(m.rec.waitCount(2));
  EXPECT_EQ(m.rec.lines()[1], "75(7, \"{\"invalidWords\":2,\"message\":\"slow text\"}\")");
}

// A text cut inside a character goes back with U+FFFD in its place, and the session lives on.
TEST_F(ServerTest, TextsCutInsideACharacterAreAnsweredWithTheReplacementCharacter) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {{"\xE4\xB8\xAD\xE6", "\xE4\xB8\xAD\xEF\xBF\xBD"}, {"a\xC3", "a\xEF\xBF\xBD"}, {"\xFF", "\xEF\xBF\xBD"}};
  Member& m = members_[2];
  int64_t id = 1;
  for (const Case& c : cases) {
    sessionkit::sim::scriptWordCheck(c.text, 0, 0);
    ASSERT_EQ(mc_checkMessageWords(m.h, id, 0, "", c.text.c_str(), ""), MC_OK);
    std::vector<std::string> got;
    ASSERT_TRUE(drain(2, &got));
    EXPECT_EQ(got, (std::vector<std::string>{"75(" + std::to_string(id) + ", \"{\"invalidWords\":0,\"message\":\"" +
                                             c.shown + "\"}\")"}));
    ++id;
  }
  EXPECT_EQ(mc_setTitle(members_[1].h, "still here"), MC_OK);
}

// JSON from a client nested past 200 levels is refused as no JSON, before the server builds, merges
// or writes anything that deep; 200 levels are kept.
TEST_F(ServerTest, ClientJsonNestedTooDeepIsRefused) {
  auto nested = [](int levels) {
    std::string s = "{\"deep\":";
    for (int i = 1; i < levels; ++i) s += "{\"a\":";
    s += "1";
    s.append(static_cast<std::size_t>(levels), '}');
    return s;
  };
  struct Case {
    int levels;
    bool kept;
  };
  for (const Case& c : {Case{200, true}, Case{201, false}, Case{100000, false}}) {
    SCOPED_TRACE(c.levels);
    ASSERT_EQ(mc_setMeetingConfig(members_[1].h, nested(c.levels).c_str()), MC_OK);
    std::vector<std::string> got;
    ASSERT_TRUE(drain(1, &got));
    ASSERT_EQ(got.size(), 1u);
    if (c.kept) {
      EXPECT_EQ(got[0].rfind("7(", 0), 0u) << got[0];
    } else {
      EXPECT_EQ(got[0], "9(\"SetMeetingConfig\", 400, \"configuration is no JSON object\")");
    }
    if (!c.kept) continue;
    char buf[8192];
    ASSERT_EQ(mc_getMeetingConfig(members_[2].h, buf, sizeof buf), MC_OK);
    EXPECT_NE(std::string(buf).find("\"deep\":{"), std::string::npos);
  }
  // The other texts a client sends as JSON.
  const std::string deepArray = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(mc_removeDocuments(members_[1].h, deepArray.c_str()), MC_OK);
  EXPECT_EQ(mc_addMemberToContacts(members_[1].h, deepArray.c_str()), MC_OK);
}

// An answer larger than the buffer is reported as such with the size it needs, and a buffer of that
// size then gets it whole.
TEST_F(ServerTest, AnAnswerThatDoesNotFitAnswersTheSizeItNeeds) {
  ASSERT_EQ(mc_setMeetingConfig(members_[1].h, R"({"topic":"a long enough configuration text"})"), MC_OK);
  using Query = std::function<int(char*, int)>;
  const mc_handle h = members_[2].h;
  const std::vector<std::pair<const char*, Query>> queries = {
      {"config", [&](char* b, int n) { return mc_getMeetingConfig(h, b, n); }},
      {"member", [&](char* b, int n) { return mc_getMember(h, "3", b, n); }},
      {"record", [&](char* b, int n) { return mc_getRecordInfo(h, b, n); }},
      {"waiting room", [&](char* b, int n) { return mc_getWaitingRoomInfo(h, b, n); }},
      {"host", [&](char* b, int n) { return mc_getHostId(h, b, n); }},
  };
  for (const auto& [what, query] : queries) {
    SCOPED_TRACE(what);
    std::vector<char> whole(4096, 'x');
    ASSERT_EQ(query(whole.data(), static_cast<int>(whole.size())), MC_OK);
    const std::string answer = whole.data();
    ASSERT_FALSE(answer.empty());
    const int needed = static_cast<int>(answer.size()) + 1;
    for (int size : {1, needed / 2, needed - 1}) {
      if (size < 1) continue;
      std::vector<char> small(static_cast<std::size_t>(size), 'x');
      EXPECT_EQ(query(small.data(), size), needed) << "buffer of " << size;
      EXPECT_EQ(std::string(small.data()), answer.substr(0, static_cast<std::size_t>(size - 1)));
    }
    std::vector<char> exact(static_cast<std::size_t>(needed), 'x');
    ASSERT_EQ(query(exact.data(), needed), MC_OK);
    EXPECT_EQ(std::string(exact.data()), answer);
  }
}

struct StateLog : orvortc::OrvoMeeting::Callback {
  sktest::Recorder rec;
  void onMeetingStateChanged(int state, int reason) override {
    rec.add("state " + std::to_string(state) + " " + std::to_string(reason));
  }
};

// One room for both sides: a member of the engine's room connected through the library learns of the
// host's end from both.
TEST_F(ServerTest, EndByTheHostReachesSignallingAndMedia) {
  ::setenv("ORVO_LOG_DIR", (std::string(::testing::TempDir()) + "/sk_orvo_logs").c_str(), 1);
  orvortc::sim::reset();
  orvortc::OrvoMeeting* meeting = createOrvoMeeting();
  StateLog states;
  meeting->setCallback(&states);
  orvortc::OrvoMeetingInitConfig init{"app", "https://meet.invalid", nullptr, 1, 0, 0, nullptr, nullptr, 0, nullptr, nullptr};
  ASSERT_EQ(meeting->init(&init), 0);
  orvortc::OrvoMeetingJoinConfig join{};
  join.token = "media-token";
  join.meetingId = "shared-room";
  join.userId = 22;
  join.joinFlag = 1;
  join.userName = "Media Member";
  join.trailingSetting = -1;
  ASSERT_EQ(meeting->join(&join), 0);
  ASSERT_TRUE(states.rec.waitFor("state 2 0"));

  Member& host = connect(21, "shared-room");
  Member& member = connect(22, "shared-room");
  ASSERT_TRUE(drain(21));
  std::vector<std::string> got;
  ASSERT_TRUE(drain(22, &got));
  // The member list names the media member as the engine knows it.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_NE(got[1].find("Media Member"), std::string::npos) << got[1];

  ASSERT_EQ(mc_endMeeting(host.h), MC_OK);
  ASSERT_TRUE(drain(21, &got));
  EXPECT_EQ(got, (std::vector<std::string>{"8(\"CLoseMeeting\")"}));
  ASSERT_TRUE(drain(22, &got));
  EXPECT_EQ(got, (std::vector<std::string>{"2(2002, \"the meeting was closed\")"}));
  EXPECT_TRUE(states.rec.waitFor("state 8 -151"));
  EXPECT_EQ(mc_setTitle(host.h, "after the end"), MC_ERR_STATE);
  (void)member;
  meeting->destroy();
  orvortc::sim::reset();
}

}  // namespace
