// Requests through every getter of the hub and its own meeting-level requests, against the
// library's call log; fixed results whether sent or dropped; the same objects across meetings.
#include <json/json.h>

#include "qevsdk/sdk_hooks.h"
#include "qevtestbed/hub_test_support.h"

namespace hubtest {
namespace {

std::string Styled(const std::string& element) {
  Json::Value a(Json::arrayValue);
  a.append(element);
  return Quoted(a.toStyledString());
}

TEST_F(HubTest, RequestsThroughEveryGetter) {
  const struct {
    const char* name;
    std::function<int(qevMeetingEngine*)> request;  // the fixed result, or 0
    std::vector<std::string> calls;
  } cases[] = {
      {"mute, id 0", [](auto* h) { return h->GetAudioController()->MuteAudioStream(0); }, {"mc_muteMicrophone(\"0\")"}},
      {"unmute all, any argument", [](auto* h) { h->GetAudioController()->UnMuteAll(9); return 0; },
       {"mc_unMuteMicrophoneAll()"}},
      {"camera off, largest id", [](auto* h) { return h->GetVideoController()->MuteVideoStream(UINT64_MAX); },
       {"mc_muteCamera(\"18446744073709551615\")"}},
      {"speaker layout by keys", [](auto* h) { return h->GetMemberController()->SetSpeakerLayOut({{30, {}}, {7, {}}, {12, {}}}); },
       {"mc_setSpeakerLayout(\"7\", true)", "mc_setSpeakerLayout(\"12\", true)", "mc_setSpeakerLayout(\"30\", true)"}},
      {"speaker layout, no keys", [](auto* h) { return h->GetMemberController()->SetSpeakerLayOut({}); }, {}},
      {"add to contacts", [](auto* h) { return h->GetMemberController()->AddToContacts(42); },
       {"mc_addMemberToContacts(" + Styled("42") + ")"}},
      {"rename, non-ASCII", [](auto* h) { return h->GetMemberController()->ReName(5, L"Zo\u00eb \u4f1a"); },
       {"mc_modifyNickName(\"5\", \"Zo\xc3\xab \xe4\xbc\x9a\")"}},
      {"title", [](auto* h) { h->GetMeetingService()->SetTopic("T"); return 0; }, {"mc_setTitle(\"T\")"}},
      {"broadcast", [](auto* h) { h->GetBroadcastService()->BroadcastMessage("hi"); return 0; },
       {"mc_broadcastMessage(\"hi\")"}},
      {"delete document", [](auto* h) { h->DeleteDocument("abc"); return 0; },
       {"mc_removeDocuments(" + Styled("abc") + ")"}},
      {"extend", [](auto* h) { h->ExtendMeetingTime(600, 0); return 0; }, {"mc_extendMeetingTime(600, 0)"}},
      {"record", [](auto* h) { h->StartRecord(); h->PauseRecord(); h->ResumeRecord(); h->StopRecord(); return 0; },
       {"mc_startRecord()", "mc_pauseRecord()", "mc_resumeRecord()", "mc_stopRecord()"}},
  };
  ASSERT_NE(Connect(), 0u);
  for (bool connected : {true, false}) {
    if (!connected) hub->CloseConnect();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (connected ? "" : ", dropped"));
      sessionkit::sim::clearCalls();
      EXPECT_EQ(c.request(hub), 0);
      std::vector<std::string> calls;
      for (const auto& call : sessionkit::sim::calls())
        if (call.fn != "mc_getRecordInfo") calls.push_back(call.fn + "(" + call.args + ")");
      EXPECT_EQ(calls, connected ? c.calls : std::vector<std::string>{});
    }
  }
  EXPECT_EQ(hub->GetRecordInfo(), "");
  EXPECT_EQ(hub->GetVoteAmount(), 0);
  EXPECT_EQ(hub->GetServerTimeDifference(), 0);
  EXPECT_FALSE(hub->IsAnonymous());
}

TEST_F(HubTest, EndingWithAReasonSendsBoth) {
  const mc_handle h = Connect();
  ASSERT_NE(h, 0u);
  sessionkit::sim::clearCalls();
  // The server's answer to ending would close the session (the leave that follows is then
  // dropped): here the end is accepted and answered by nothing, so the order is fixed.
  sessionkit::sim::setNextResult("mc_endMeeting", 0);
  hub->Reset();
  hub->CloseMeeting();
  hub->LeaveMeetingWithReason(1);
  std::vector<std::string> calls;
  for (const auto& c : sessionkit::sim::calls(h))
    if (c.fn == "mc_endMeeting" || c.fn == "mc_LeaveExt") calls.push_back(c.fn + "(" + c.args + ")");
  EXPECT_EQ(calls, (std::vector<std::string>{"mc_endMeeting()", "mc_LeaveExt(1)"}));
}

TEST_F(HubTest, SameObjectsAcrossMeetings) {
  auto* audio = hub->GetAudioController();
  auto* video = hub->GetVideoController();
  auto* member = hub->GetMemberController();
  auto* service = hub->GetMeetingService();
  auto* broadcast = hub->GetBroadcastService();
  for (const char* room : {"meeting-a", "meeting-b"}) {
    ASSERT_NE(Connect("1001", room), 0u);
    // The server hands the new settings back as the meeting's configuration: the reset comes after
    // that, as a leave does (an echo still on its way would undo it).
    NiceMock<MockMeetingEngineEvent> handler;
    bool echoed = false;
    ON_CALL(handler, OnMeetingConfigUpdate(_)).WillByDefault([&](std::string) { echoed = true; });
    hub->SetEventHandler(&handler);
    service->SetChatPermission(Halvora::kChatFree);
    ASSERT_TRUE(PumpUntil([&] { return echoed; }));
    hub->SetEventHandler(nullptr);
    hub->Reset();
    EXPECT_EQ(service->GetChatPermission(), Halvora::kChatForbid);
    EXPECT_EQ(qevMeetingEngine::GetInstance(), hub);
    EXPECT_EQ(hub->GetAudioController(), audio);
    EXPECT_EQ(hub->GetVideoController(), video);
    EXPECT_EQ(hub->GetMemberController(), member);
    EXPECT_EQ(hub->GetMeetingService(), service);
    EXPECT_EQ(hub->GetBroadcastService(), broadcast);
  }
}

TEST_F(HubTest, HubHooksAnswerTheFoundation) {
  qev::sdk::Hooks hooks;
  qevMeetingEngine::FillHooks(hooks);
  ASSERT_TRUE(hooks.onlineCount && hooks.recordInfoJson);
  EXPECT_EQ(hooks.onlineCount(), 0);  // not connected
  ASSERT_NE(Connect("1001", "hook-room"), 0u);
  EXPECT_EQ(hooks.onlineCount(), 1);
  EXPECT_NE(hooks.recordInfoJson().find("Status"), std::string::npos);
}

}  // namespace
}  // namespace hubtest
