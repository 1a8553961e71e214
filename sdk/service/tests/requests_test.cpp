// One table over every request and query: dropped without a connection, exactly one library call
// and the row's log line with one.
#include "service_test_support.h"

#include <json/json.h>

#include "orvortc/rtc_engine.h"
#include "orvortc/rtc_sim.h"

// Rows leave the programmed answers at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace servicetest {
namespace {

using W = qevWebsocketWraper;
using Call = std::function<std::string(W&)>;

template <typename F>
Call act(F f) {
  return [f](W& w) {
    f(w);
    return std::string("-");
  };
}
template <typename F>
Call ask(F f) {
  return [f](W& w) {
    std::ostringstream out;
    out << std::boolalpha << f(w);
    return out.str();
  };
}

struct Row {
  const char* method;
  Call call;
  const char* fn;
  std::string args;
  const char* log;  // text after the name; nullptr: no line at all
  std::string answer = "-";     // connected result ("-" for actions)
  std::string fallback = "-";   // result without a connection
  int64_t program = 0;          // programmed integer result of the library call
  std::string bytes;            // programmed buffer answer
};

std::vector<Row> Rows() {
  return {
      {"AddToContacts", act([](W& w) { w.AddToContacts("contacts"); }), "mc_addMemberToContacts", "\"contacts\"", ""},
      {"AllowWaitingMemberJoinMeeting", act([](W& w) { w.AllowWaitingMemberJoinMeeting("12", 1); }),
       "mc_allowWaitingMemberJoinMeeting", "\"12\", 1", " userId: 12 alwaysApprove: 1"},
      {"BroadcastMessage", act([](W& w) { w.BroadcastMessage("hello"); }), "mc_broadcastMessage", "\"hello\"", ""},
      {"CancelFocusLayout", act([](W& w) { w.CancelFocusLayout("12"); }), "mc_cancelFocusLayout", "", " userid: 12"},
      {"CancelSpeakerLayout", act([](W& w) { w.CancelSpeakerLayout("13"); }), "mc_cancelSpeakerLayout", "", " userid: 13"},
      {"CheckSensitiveWords", act([](W& w) { w.CheckSensitiveWords(18446744073709551615ull, 2, "words"); }),
       "mc_checkMessageWords", "18446744073709551615, 2, \"\", \"words\", \"\"", ""},
      {"CleanCountdown", act([](W& w) { w.CleanCountdown(); }), "mc_cleanCountDown", "", ""},
      {"CleanHandUp", act([](W& w) { w.CleanHandUp("12", true); }), "mc_cleanHandsUp", "\"12\", true", " userId: 12 isReject: 1"},
      {"CleanShareMedia", act([](W& w) { w.CleanShareMedia(); }), "mc_cleanShareMedia", "", ""},
      {"CleanWaitingRoom", act([](W& w) { w.CleanWaitingRoom(5, 6); }), "mc_cleanWaitingRoom", "5, 6, 0", ""},
      {"CloseSpeaker", act([](W& w) { w.CloseSpeaker("12"); }), "mc_closeSpeaker", "\"12\"", " userId: 12"},
      {"CloseSpeakerAll", act([](W& w) { w.CloseSpeakerAll(); }), "mc_closeSpeakerAll", "", ""},
      {"CloseWaitingRoom", act([](W& w) { w.CloseWaitingRoom(3); }), "mc_closeWaitingRoom", "3, 0", " operation: 3"},
      {"EndMeetingExt", act([](W& w) { w.EndMeetingExt(9); }), "mc_endMeetingExt", "9", ""},
      {"ExtendMeetingTime", act([](W& w) { w.ExtendMeetingTime(7200, 0); }), "mc_extendMeetingTime", "7200, 0", nullptr},
      {"HandUp", act([](W& w) { w.HandUp(true); }), "mc_setHandsUp", "true", " isHandup: 1"},
      {"GetMeetingDetail", act([](W& w) { w.GetMeetingDetail(); }), "mc_getMeetingDetail", "", nullptr},
      {"MuteAllAudioStreams", act([](W& w) { w.MuteAllAudioStreams(); }), "mc_muteMicrophoneAll", "", ""},
      {"MuteAudioStream", act([](W& w) { w.MuteAudioStream("12"); }), "mc_muteMicrophone", "\"12\"", " userid: 12"},
      {"MuteVideoStream", act([](W& w) { w.MuteVideoStream("12"); }), "mc_muteCamera", "\"12\"", " userid: 12"},
      {"OpenSpeakerAll", act([](W& w) { w.OpenSpeakerAll(); }), "mc_openSpeakerAll", "", ""},
      {"OpenWaitingRoom", act([](W& w) { w.OpenWaitingRoom(1); }), "mc_openWaitingRoom", "1", " alwaysApprove: 1"},
      {"PauseRecord", act([](W& w) { w.PauseRecord(); }), "mc_pauseRecord", "", ""},
      {"ReName", act([](W& w) { w.ReName("12", "Zoë 名"); }), "mc_modifyNickName", "\"12\", \"Zoë 名\"", " userid: 12 strName: Zoë 名"},
      {"RejectALLHandUp", act([](W& w) { w.RejectALLHandUp(); }), "mc_cleanHandsUpAll", "", ""},
      {"RemoveDocument", act([](W& w) { w.RemoveDocument("docs"); }), "mc_removeDocuments", "\"docs\"", " doc_code: docs"},
      {"RemoveMeetingMemberToWaitingRoom", act([](W& w) { w.RemoveMeetingMemberToWaitingRoom("12"); }),
       "mc_removeMeetingMemberToWaitingRoom", "\"12\"", " userId: 12"},
      {"RemoveMember", act([](W& w) { w.RemoveMember("12", false); }), "mc_removeMember", "\"12\", false", " userid: 12 blacklist: 0"},
      {"RemoveWaitingMember", act([](W& w) { w.RemoveWaitingMember("12", 4); }), "mc_removeWaitingMember", "\"12\", 4",
       " userId: 12 removeFlag: 4"},
      {"RequestOpenCamera", act([](W& w) { w.RequestOpenCamera("12"); }), "mc_requestOpenCamera", "\"12\"", " userid: 12"},
      {"RequestOpenMicphone", act([](W& w) { w.RequestOpenMicphone("12"); }), "mc_requestOpenMicrophone", "\"12\"", " userid: 12"},
      {"ResumeRecord", act([](W& w) { w.ResumeRecord(); }), "mc_resumeRecord", "", ""},
      {"SearchWaitingRoomMember", act([](W& w) { w.SearchWaitingRoomMember("ann"); }), "mc_searchWaitingRoomMember", "\"ann\"",
       " keyWord: ann"},
      {"SetCountdown", act([](W& w) { w.SetCountdown("create", "down", 15, "all"); }), "mc_setCountDown",
       "\"create\", \"down\", 15, \"all\"", " action: create countType: down minutes: 15 scope: all"},
      {"SetFocusLayout", act([](W& w) { w.SetFocusLayout("12"); }), "mc_setFocusLayout", "\"12\"", " userid: 12"},
      {"SetHost", act([](W& w) { w.SetHost("12"); }), "mc_setHost", "\"12\"", " userid: 12"},
      {"SetProperty", act([](W& w) { w.SetProperty("settings"); }), "mc_setMeetingConfig", "\"settings\"", ""},
      {"SetShareAnnotationConfig", act([](W& w) { w.SetShareAnnotationConfig(true, false); }), "mc_setShareAnnotationConfig",
       "true, false", " isAllowAnnotation: 1 isShowAnnotationName: 0"},
      {"SetSpeakerLayOut", act([](W& w) { w.SetSpeakerLayOut("12", true); }), "mc_setSpeakerLayout", "\"12\", true", ""},
      {"SetTopic", act([](W& w) { w.SetTopic("Weekly"); }), "mc_setTitle", "\"Weekly\"", " topic: Weekly"},
      {"StartAnnotation", act([](W& w) { w.StartAnnotation(); }), "mc_startShareAnnotation", "", ""},
      {"StartRecord", act([](W& w) { w.StartRecord(); }), "mc_startRecord", "", ""},
      {"StartShareContent", act([](W& w) { w.StartShareContent("7", 2, "a", "b"); }), "mc_startShareContent",
       "\"7\", 2, \"a\", \"b\", 1, 1", " userid: 7,2,a,b"},
      {"StartShareWhiteboard", act([](W& w) { w.StartShareWhiteboard("7"); }), "mc_startShareWhiteboard", "\"7\", 1, 1", " userid: 7"},
      {"StopAnnotation", act([](W& w) { w.StopAnnotation(); }), "mc_stopShareAnnotation", "", ""},
      {"StopRecord", act([](W& w) { w.StopRecord(); }), "mc_stopRecord", "", ""},
      {"StopShareMedia", act([](W& w) { w.StopShareMedia(); }), "mc_stopShareMedia", "", ""},
      {"UnMuteAllAudioStreams", act([](W& w) { w.UnMuteAllAudioStreams(); }), "mc_unMuteMicrophoneAll", "", ""},
      {"UploadCameraStatus", act([](W& w) { w.UploadCameraStatus("open", -1); }), "mc_uploadCameraStatus", "\"open\", -1",
       " status: open, streamid:-1"},
      {"UploadMicrophoneStatus", act([](W& w) { w.UploadMicrophoneStatus("close"); }), "mc_uploadMicrophoneStatus", "\"close\"",
       " status: close"},
      {"UploadSpeakerStatus", act([](W& w) { w.UploadSpeakerStatus("open"); }), "mc_uploadSpeakerStatus", "\"open\"", ""},
      // Queries, with programmed answers.
      {"GetHostID", ask([](W& w) { return w.GetHostID(); }), "mc_getHostId", "buffer[128]", "", "host-9", "", 0, "host-9"},
      {"GetMeetingConfig", ask([](W& w) { return w.GetMeetingConfig(); }), "mc_getMeetingConfig", "buffer[4096]", "", "{\"A\":1}",
       "", 0, "{\"A\":1}"},
      {"GetMember", ask([](W& w) { return w.GetMember("12"); }), "mc_getMember", "\"12\", buffer[1024]", nullptr, "member-12", "", 0,
       "member-12"},
      {"GetRecordInfo", ask([](W& w) { return w.GetRecordInfo(); }), "mc_getRecordInfo", "buffer[2048]", "", "rec", "", 0, "rec"},
      {"GetWaitingMembers", ask([](W& w) { return w.GetWaitingMembers(); }), "mc_getWaitingMembers", "buffer[4096]", "", "[]", "",
       0, "[]"},
      {"GetWaitingRoomInfo", ask([](W& w) { return w.GetWaitingRoomInfo(); }), "mc_getWaitingRoomInfo", "buffer[4096]", "", "wr",
       "", 0, "wr"},
      {"GetMeetingCreateType", ask([](W& w) { return w.GetMeetingCreateType(); }), "mc_getMeetingCreateType", "", nullptr, "3",
       "0", 3},
      {"GetOnlineCount", ask([](W& w) { return w.GetOnlineCount(); }), "mc_getOnlineCount", "", nullptr, "17", "0", 17},
      {"GetServerTimeDifference", ask([](W& w) { return w.GetServerTimeDifference(); }), "mc_getServerTimeDifference", "", nullptr,
       "-5000000000", "0", -5000000000},
      {"GetVoteAmount", ask([](W& w) { return w.GetVoteAmount(); }), "mc_getVoteAmount", "", "", "4", "0", 4},
      {"GetWaitingMemberCount", ask([](W& w) { return w.GetWaitingMemberCount(); }), "mc_getWaitingMemberCount", "", "", "6", "0",
       6},
      {"IsAnonymous", ask([](W& w) { return w.IsAnonymous(); }), "mc_isAnonymous", "", nullptr, "true", "false", 1},
      {"IsLongTermMeeting", ask([](W& w) { return w.IsLongTermMeeting(); }), "mc_isLongTermMeeting", "", "", "true", "false", 2},
  };
}

TEST_F(WraperTest, EveryRequestIsDroppedWithoutAConnection) {
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 64u);  // 51 actions and 13 queries
  wraper.Init(true, false);  // a session, never connected
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method);
    sessionkit::sim::clearCalls();
    log.clear();
    EXPECT_EQ(row.call(wraper), row.fallback);
    EXPECT_TRUE(sessionkit::sim::calls().empty());
    EXPECT_TRUE(log.linesOf("qevWebsocketWraper::").empty());
  }
  qevWebsocketWraper empty;  // no session at all
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method);
    sessionkit::sim::clearCalls();
    EXPECT_EQ(row.call(empty), row.fallback);
    EXPECT_TRUE(sessionkit::sim::calls().empty());
  }
}

TEST_F(WraperTest, EveryRequestMakesExactlyItsCallAndLogLine) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.method);
    sessionkit::sim::reset();
    receiver.clear();
    qevWebsocketWraper w;
    ASSERT_TRUE(connect(w));
    sessionkit::sim::clearCalls();
    log.clear();
    if (row.program != 0) sessionkit::sim::setNextResult(row.fn, row.program);
    if (!row.bytes.empty()) sessionkit::sim::setNextAnswer(row.fn, row.bytes);
    EXPECT_EQ(row.call(w), row.answer);
    const auto calls = sessionkit::sim::calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].fn, row.fn);
    EXPECT_EQ(calls[0].args, row.args);
    const auto lines = log.linesOf("qevWebsocketWraper::");
    if (row.log) {
      EXPECT_EQ(lines, (std::vector<std::string>{"qevWebsocketWraper::" + std::string(row.method) + "|" + row.log}));
    } else {
      EXPECT_TRUE(lines.empty());
    }
    sessionkit::sim::reset();  // before the wrapper goes
  }
}

TEST_F(WraperTest, BufferQueriesStopAtTheBufferAndTakeNothingForNothing) {
  ASSERT_TRUE(connect());
  sessionkit::sim::setNextResult("mc_getHostId", 0);  // writes nothing
  EXPECT_EQ(wraper.GetHostID(), "");
  sessionkit::sim::setNextAnswer("mc_getHostId", std::string(300, 'h'));  // fills all 128 bytes
  EXPECT_EQ(wraper.GetHostID(), std::string(128, 'h'));
  // An answer that fills the member buffer may be cut: the member is asked for again (the room's
  // own record answers the second time).
  sessionkit::sim::setNextAnswer("mc_getMember", std::string(1024, 'm'));
  EXPECT_NE(wraper.GetMember("7").find("\"Id\":\"7\""), std::string::npos);
  // A record that fills its buffer without a terminator is read no further than the buffer, and
  // asked for again in a larger one.
  for (int i = 0; i < 3; ++i) sessionkit::sim::setNextAnswer("mc_getRecordInfo", std::string(5000, 'r'));
  sessionkit::sim::clearCalls();
  EXPECT_EQ(wraper.GetRecordInfo(), std::string(5000, 'r'));
  EXPECT_EQ(sessionkit::sim::countCalls("mc_getRecordInfo"), 3);
  // Answers of the room itself.
  EXPECT_EQ(wraper.GetHostID(), "7");
  EXPECT_EQ(wraper.GetOnlineCount(), 1);
  EXPECT_NE(wraper.GetMember("7").find("\"Id\":\"7\""), std::string::npos);
  wraper.ReservedRequest();
}

}  // namespace
}  // namespace servicetest

namespace servicetest {
namespace {

// A member record longer than the first buffer (a long name) comes whole, asked for again in the
// size the library names; the asking stops at the largest buffer.
TEST_F(WraperTest, MemberRecordsLongerThanTheFirstBufferComeWhole) {
  struct Case {
    size_t nameBytes;
    std::vector<std::string> buffers;  // the sizes asked for, in order
    bool whole;
  };
  const Case cases[] = {
      {600, {"buffer[1024]"}, true},
      {3000, {"buffer[1024]", "named"}, true},  // "named": the record and its terminator
      {100000, {"buffer[1024]", "buffer[65536]"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nameBytes);
    sessionkit::sim::reset();
    orvortc::sim::reset();
    receiver.clear();  // the connection below is the one waited for
    std::string name;
    while (name.size() < c.nameBytes) name += "\xe5\x90\x8d";  // one character, three bytes
    orvortc::IRtcEngineEventHandler handler;
    auto* media = orvortc::RtcEngine::create();
    orvortc::RtcEngineConfig config;
    config.appId = "app";
    config.handler = &handler;
    ASSERT_EQ(media->initialize(config), 0);
    orvortc::RtcJoinConfig join;
    join.userName = name;
    ASSERT_EQ(media->joinChannel("t", "wraper-room", 7, 0, join), 0);
    ASSERT_TRUE(eventually([] { return orvortc::sim::members("wraper-room").size() == 1; }));
    qevWebsocketWraper w;
    ASSERT_TRUE(connect(w));
    sessionkit::sim::clearCalls();
    const std::string record = w.GetMember("7");
    std::vector<std::string> asked;
    for (const auto& call : sessionkit::sim::calls())
      if (call.fn == "mc_getMember") asked.push_back(call.args.substr(call.args.find("buffer[")));
    // The record's length varies with the session's fields: the size named is read off the record.
    std::vector<std::string> expected = c.buffers;
    for (auto& b : expected)
      if (b == "named") b = "buffer[" + std::to_string(record.size() + 1) + "]";
    EXPECT_EQ(asked, expected);
    Json::Value member;
    const bool parsed = Json::Reader().parse(record, member, false) && member.isObject();
    EXPECT_EQ(parsed, c.whole);
    if (c.whole) {
      EXPECT_EQ(member["Name"].asString(), name);
    } else {
      EXPECT_EQ(record.size(), qevWebsocketWraper::kMaxMemberRecord - 1);
    }
    sessionkit::sim::reset();  // before the wrapper goes
    media->leaveChannel();
    media->release();
  }
}

// A waiting list of any length comes whole, whether the library cuts an answer that does not fit
// or refuses it with the size it needs; so do the waiting room's information and the meeting's
// configuration when they outgrow their first buffers.
TEST_F(WraperTest, WaitingListsAndLongAnswersComeWhole) {
  struct Case {
    int waiting;
    bool refusing;  // the first answer is the size needed, with nothing written
  };
  const Case cases[] = {{60, false}, {80, false}, {120, false}, {120, true}};
  const std::string room = "waiting-room";
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.waiting << " waiting, refusing " << c.refusing);
    sessionkit::sim::reset();
    receiver.clear();
    qevWebsocketWraper host;
    ASSERT_TRUE(connect(host, "7", room));
    sessionkit::sim::setHost(room, 7);
    std::vector<mc_handle> others;
    for (int i = 0; i < c.waiting; ++i) {
      others.push_back(mc_new_controlSignal());
      ASSERT_EQ(mc_connect(others.back(), room.c_str(), std::to_string(1000 + i).c_str(), "wss://signal.test/ws", "t"),
                MC_OK);
    }
    ASSERT_TRUE(eventually([&] { return sessionkit::sim::membersOf(room).size() == size_t(c.waiting) + 1; }));
    host.OpenWaitingRoom(0);
    for (int i = 0; i < c.waiting; ++i) host.RemoveMeetingMemberToWaitingRoom(std::to_string(1000 + i));
    ASSERT_EQ(host.GetWaitingMemberCount(), c.waiting);
    if (c.refusing) sessionkit::sim::setNextResult("mc_getWaitingMembers", 64 * 1024);
    Json::Value list;
    ASSERT_TRUE(Json::Reader().parse(host.GetWaitingMembers(), list, false));
    ASSERT_TRUE(list.isArray());
    ASSERT_EQ(list.size(), Json::ArrayIndex(c.waiting));
    for (int i = 0; i < c.waiting; ++i) {
      EXPECT_EQ(list[i]["Id"].asString(), std::to_string(1000 + i));
      EXPECT_FALSE(list[i]["Name"].asString().empty());
    }
    Json::Value info;
    ASSERT_TRUE(Json::Reader().parse(host.GetWaitingRoomInfo(), info, false));
    EXPECT_EQ(info["totalWaitingMembers"].asInt(), c.waiting);
    sessionkit::sim::reset();  // before the wrapper goes
  }
  // A configuration of 20,000 bytes.
  receiver.clear();
  qevWebsocketWraper w;
  ASSERT_TRUE(connect(w, "7", "config-room"));
  const std::string config = "{\"note\":\"" + std::string(20000, 'c') + "\"}";
  sessionkit::sim::setRoomConfig("config-room", config);
  Json::Value parsed;
  ASSERT_TRUE(Json::Reader().parse(w.GetMeetingConfig(), parsed, false));
  EXPECT_EQ(parsed["note"].asString().size(), 20000u);
  sessionkit::sim::reset();
}

}  // namespace
}  // namespace servicetest
