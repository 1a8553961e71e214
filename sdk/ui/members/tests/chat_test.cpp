// The chat page: the send queue on the manual clock, the roads of a message through the server's
// word check, what is published on the meeting topic and read back by the room, the receive
// filter, time lines, grouping, the list's cap, the queue before the member lists are ready, the
// sender's name, and the send area by permission and receiver.
#include <qevsdk/qev_broadcast_service.h>

#include "chat_testbed.h"

namespace chattest {
namespace {

using Lines = std::vector<std::string>;
const std::string kEveryone = "\u6240\u6709\u4eba";

// Replaces every "#ID" with "#<id>".
Lines WithId(Lines lines, uint64_t id) {
  for (auto& l : lines)
    for (size_t at; (at = l.find("#ID")) != std::string::npos;) l.replace(at, 3, "#" + std::to_string(id));
  return lines;
}

class ChatPanelTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    records_.records[kOlga] = R"({"Id":"2002","Name":"Olga"})";
    records_.records[kPeter] = R"({"Id":"3003","Name":"Peter"})";
    hooks_.memberController = [this] { return static_cast<Halvora::IQevMemberController*>(&records_); };
    qev::members::SetServiceHooks(hooks_);
  }
  void NoCheckService() {
    hooks_.broadcastService = [] { return static_cast<Halvora::IQevBroadcastService*>(nullptr); };
    qev::members::SetServiceHooks(hooks_);
  }
  void FreshPanels() {
    DestroyPanels();
    MakeChatPanels();
  }
  qev::members::ServiceHooks hooks_;
  RecordController records_;
};

// Blanks are not sent; a message waits for its check, shows as sending at the first tick and as
// failed at 3000 ms when nobody answers; a second send meanwhile keeps its text in the input.
TEST_F(ChatPanelTest, SendQueueWithoutAnAnswer) {
  NoCheckService();
  ::ShowWindow(side_->GetHWND(), SW_SHOWNA);
  auto* input = Ctl(side_, L"context_text");
  SendText(side_, L"   ");
  EXPECT_TRUE(side_->PendingSend().empty());
  EXPECT_FALSE(side_->IsSendWaiting());
  EXPECT_EQ(TextOf(side_, L"context_text"), L"   ");
  EXPECT_EQ(side_->GetPaintManager().GetFocus(), input);

  SendText(side_, L"hello");
  ASSERT_EQ(side_->PendingSend().size(), 1u);
  const uint64_t id = side_->PendingSend()[0].id;
  EXPECT_EQ(side_->PendingSend()[0].type, 10);
  EXPECT_EQ(side_->PendingSend()[0].utf8Text, "hello");
  EXPECT_EQ(TextOf(side_, L"context_text"), L"");
  EXPECT_TRUE(side_->IsSendWaiting());
  Advance(599);
  EXPECT_TRUE(Items(side_).empty());
  Advance(1);
  EXPECT_EQ(Items(side_), WithId({"22:13", "send#ID s2 hello me Me h56"}, id));

  SendText(side_, L"second");
  EXPECT_EQ(TextOf(side_, L"context_text"), L"second");
  EXPECT_EQ(side_->PendingSend().size(), 1u);

  Advance(2399);
  EXPECT_EQ(Items(side_), WithId({"22:13", "send#ID s2 hello me Me h56"}, id));
  Advance(1);
  EXPECT_EQ(Items(side_), WithId({"22:13", "send#ID s3 hello me Me h56"}, id));
  EXPECT_TRUE(side_->PendingSend().empty());
  EXPECT_FALSE(side_->IsSendWaiting());
  // The wait is over: the kept text goes now.
  side_->SendChatMessage();
  EXPECT_EQ(side_->PendingSend().size(), 1u);
}

// One counter for the process: 1, 2, 3 across both panels, each asked of the server's check.
TEST_F(ChatPanelTest, MessageIdsRunAcrossBothPanels) {
  for (const char* t : {"a", "b", "c"}) sessionkit::sim::scriptWordCheck(t, 100000, 0);
  sessionkit::sim::clearCalls();
  SendText(side_, L"a");
  SendText(popout_, L"b");
  ASSERT_EQ(side_->PendingSend().size(), 1u);
  ASSERT_EQ(popout_->PendingSend().size(), 1u);
  // 1 in a test program of its own (as ctest runs them); later when other tests sent before.
  const uint64_t first = side_->PendingSend()[0].id;
  EXPECT_GE(first, 1u);
  EXPECT_EQ(popout_->PendingSend()[0].id, first + 1);
  Advance(3000);
  SendText(side_, L"c");
  ASSERT_EQ(side_->PendingSend().size(), 1u);
  EXPECT_EQ(side_->PendingSend()[0].id, first + 2);
  const auto checks = Sent("mc_checkMessageWords");
  ASSERT_EQ(checks.size(), 3u);
  const char* texts[] = {"a", "b", "c"};
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(checks[i], std::to_string(first + i) + ", 10, \"\", \"" + texts[i] + "\", \"\"");
}

// The roads of one message through the word check, answered by the server after `delay` ms; the
// answer reaches both panels (the other one has no such message pending). An accepted message
// shows when its echo comes back from the topic.
TEST_F(ChatPanelTest, CheckAnswerRoads) {
  TopicListener& olga = AddListeningPeer(kOlga, "Olga");
  struct Road {
    const char* name;
    int delay;
    int invalid;
    bool published;
    Lines side, popout;
  };
  const Road roads[] = {
      {"accepted before the first tick", 100, 0, true, {"22:13", "send#0 s0 m0 me Me h56"},
       {"22:13", "send#0 s0 m0 me Me h56"}},
      {"accepted after the first tick", 1000, 0, true, {"22:13", "send#ID s0 m1 me Me h56"},
       {"22:13", "send#0 s0 m1 me Me h56"}},
      {"blocked before the first tick", 100, 1, false, {"22:13", "send#ID s1 m2 me Me h56"},
       {"22:13", "send#ID s1 m2 me Me h56"}},
      {"blocked after the first tick", 1000, 1, false, {"22:13", "send#ID s1 m3 me Me h56"},
       {"22:13", "send#ID s1 m3 me Me h56"}},
      {"late and blocked", 4000, 1, false, {"22:13", "send#ID s3 m4 me Me h56", "send#ID s1 m4 h38"},
       {"22:13", "send#ID s1 m4 me Me h56"}},
      {"late and accepted", 4000, 0, false, {"22:13", "send#ID s3 m5 me Me h56"}, {}},
  };
  int n = 0;
  for (const Road& r : roads) {
    SCOPED_TRACE(r.name);
    FreshPanels();
    const std::string text = "m" + std::to_string(n++);
    sessionkit::sim::scriptWordCheck(text, r.delay, r.invalid);
    const size_t publishedBefore = olga.got().size();
    SendText(side_, Utf8ToUnicode(text));
    ASSERT_EQ(side_->PendingSend().size(), 1u);
    const uint64_t id = side_->PendingSend()[0].id;
    Advance(r.delay + 100);
    if (r.published) {
      ASSERT_TRUE(Until([&] { return olga.got().size() > publishedBefore; }));
      // The room hands the sender its own message back.
      const std::string echo = olga.got().back().body;
      for (auto* p : {side_, popout_}) p->AddChatMessage(int64_t(kSelf), 0, echo);
    } else {
      Advance(3000);
      EXPECT_EQ(olga.got().size(), publishedBefore);
    }
    EXPECT_EQ(Items(side_), WithId(r.side, id));
    EXPECT_EQ(Items(popout_), WithId(r.popout, id));
    EXPECT_TRUE(side_->PendingSend().empty());
    // An answer or the echo ends the wait; after a time-out it stays until the next send.
    EXPECT_EQ(side_->SendWaitMs(), r.delay < 3000 ? 0 : 3000);
  }
}

// An answer names its message by id; a broken answer changes nothing and the message times out.
TEST_F(ChatPanelTest, CheckAnswerIsMatchedById) {
  NoCheckService();
  SendText(side_, L"one");
  const uint64_t id = side_->PendingSend()[0].id;
  side_->OnCheckSensitiveWordsResult(std::to_string(id + 7), 0, R"({"invalidWords":0,"message":"x"})");
  EXPECT_EQ(side_->PendingSend().size(), 1u);
  EXPECT_TRUE(side_->IsSendWaiting());
  for (const char* broken : {"", "not json", "null", "[1,2]", "7"})
    side_->OnCheckSensitiveWordsResult(std::to_string(id), 0, broken);
  EXPECT_EQ(side_->PendingSend().size(), 1u);
  EXPECT_TRUE(Items(side_).empty());
  side_->OnCheckSensitiveWordsResult(std::to_string(id), 0, R"({"invalidWords":2,"message":"***"})");
  EXPECT_EQ(Items(side_), WithId({"22:13", "send#ID s1 *** me Me h56"}, id));
  EXPECT_FALSE(side_->IsSendWaiting());
}

// The body on the meeting topic, as every member of the room reads it.
TEST_F(ChatPanelTest, PublishedMessageIsTheStyledJson) {
  TopicListener& olga = AddListeningPeer(kOlga, "Olga");
  qevParticipateListWidget::SetChatClock(kT0 + 123);
  side_->SetReceiver(kOlga);
  side_->PublishChatMessage(L"hi \"you\"\tthere");
  side_->ResetReceiverToEveryone();
  side_->PublishChatMessage(L"all");
  ASSERT_TRUE(Until([&] { return olga.got().size() >= 2; }));
  const auto got = olga.got();
  EXPECT_EQ(got[0].topic, kRoom);
  EXPECT_EQ(got[0].sender, kSelf);
  EXPECT_EQ(got[0].body,
            "{\n"
            "   \"message\" : \"hi \\\"you\\\"\\tthere\",\n"
            "   \"receiveUserId\" : \"2002\",\n"
            "   \"sendUserId\" : \"1001\",\n"
            "   \"timestamp\" : 1700000000123\n"
            "}\n");
  EXPECT_NE(got[1].body.find("\"receiveUserId\" : \"0\""), std::string::npos) << got[1].body;
}

// What a received message shows, by sender and receiver; messages come from room members'
// engines, the echo of an own message from the local user.
TEST_F(ChatPanelTest, ReceiveFilter) {
  AddListeningPeer(kOlga, "Olga");
  const std::string t = std::to_string(kT0);
  struct Case {
    const char* name;
    uint64_t sender;
    std::string json;
    Lines items;
  };
  const Case cases[] = {
      {"to everyone", kOlga, ChatJson("hello", "0", kT0), {"22:13", "recv Olga hello"}},
      {"empty receiver", kOlga, ChatJson("hello", "", kT0), {"22:13", "recv Olga hello"}},
      {"no receiver", kOlga, R"({"message":"hello","timestamp":")" + t + "\"}", {"22:13", "recv Olga hello"}},
      {"private to me", kOlga, ChatJson("psst", "1001", kT0), {"22:13", "recv Olga private psst"}},
      {"private between others", kOlga, ChatJson("psst", "3003", kT0), {}},
      {"not JSON", kOlga, "hello", {}},
      {"own echo", kSelf, ChatJson("mine", "0", kT0), {"22:13", "send#0 s0 mine me Me h56"}},
      {"own private echo", kSelf, ChatJson("mine", "2002", kT0), {"22:13", "send#0 s0 mine to Olga private h56"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshPanels();
    if (c.sender == kSelf) {
      side_->AddChatMessage(int64_t(kSelf), 0, c.json);
    } else {
      PeerSays(Peer(c.sender), c.json);
    }
    EXPECT_EQ(Items(side_), c.items);
  }
  // The echo of a message that already shows as sending adds nothing.
  FreshPanels();
  NoCheckService();
  SendText(side_, L"wait");
  Advance(600);
  EXPECT_EQ(side_->SendWaitMs(), 600);
  side_->AddChatMessage(int64_t(kSelf), 0, ChatJson("wait", "0", kT0));
  EXPECT_EQ(side_->SendWaitMs(), 0);
  EXPECT_EQ(Items(side_).size(), 2u);
}

// Time lines: more than 60 s after the last one, or before it; a stamp ahead of the local clock
// counts as the local clock for the line and for the unread mark.
TEST_F(ChatPanelTest, TimeLinesAndTheReportedTime) {
  ChatTimeCatcher times;
  const uint64_t now = kT0 + 3600000;  // 23:13:20
  qevParticipateListWidget::SetChatClock(now);
  struct Step {
    uint64_t stamp;
    bool line;
  };
  const Step steps[] = {{kT0, true}, {kT0 + 60000, false}, {kT0 + 60001, true}, {kT0 + 30000, true}};
  size_t expected = 0;
  for (const Step& s : steps) {
    side_->AddChatMessage(int64_t(kOlga), 0, ChatJson("x", "0", s.stamp));
    expected += s.line ? 2 : 1;
    EXPECT_EQ(Items(side_).size(), expected) << s.stamp;
  }
  EXPECT_EQ(Items(side_)[0], "22:13");
  EXPECT_EQ(Items(side_)[3], "22:14");
  EXPECT_EQ(Items(side_)[5], "22:13");
  // Far in the future: the local time instead.
  side_->AddChatMessage(int64_t(kOlga), 0, ChatJson("x", "0", now + 86400000ull * 365));
  EXPECT_EQ(Items(side_).back(), "recv Olga x");
  EXPECT_EQ(Items(side_)[Items(side_).size() - 2], "23:13");
  ASSERT_EQ(times.times.size(), 5u);
  EXPECT_EQ(times.times.back(), now);
  EXPECT_EQ(times.times[0], kT0);
}

// Own messages to one receiver in a row share a header; a received message starts a new group.
TEST_F(ChatPanelTest, GroupingOfOwnMessages) {
  Join(kOlga, "Olga");
  for (auto [text, receiver] : {std::pair<const char*, const char*>{"a", "0"}, {"b", "0"}, {"c", "2002"}, {"d", "2002"}})
    side_->AddChatMessage(int64_t(kSelf), 0, ChatJson(text, receiver, kT0));
  side_->AddChatMessage(int64_t(kOlga), 0, ChatJson("e", "0", kT0));
  side_->AddChatMessage(int64_t(kSelf), 0, ChatJson("f", "2002", kT0));
  side_->AddChatMessage(int64_t(kSelf), 0, ChatJson("g", "0", kT0));
  EXPECT_EQ(Items(side_), (Lines{"22:13", "send#0 s0 a me Me h56", "send#0 s0 b h38", "send#0 s0 c to Olga private h56",
                                 "send#0 s0 d h56", "recv Olga e", "send#0 s0 f to Olga private h56",
                                 "send#0 s0 g me Me h56"}));
  // A text longer than a line makes its item taller by what the text needs.
  std::string words;
  for (int i = 0; i < 60; ++i) words += "word ";
  side_->AddChatMessage(int64_t(kOlga), 0, ChatJson(words + "end", "0", kT0));
  auto* list = List(side_, L"chat_lst");
  DuiLib::CControlUI* tall = list->GetItemAt(list->GetCount() - 1);
  DuiLib::CControlUI* shortItem = list->GetItemAt(5);
  EXPECT_GT(tall->GetFixedHeight(), shortItem->GetFixedHeight());
  auto* content = static_cast<DuiLib::CRichEditUI*>(side_->GetPaintManager().FindSubControlByName(tall, L"label_RecvContext"));
  EXPECT_TRUE(content->IsReadOnly());
  EXPECT_NE(content->GetWinStyle() & ES_DISABLENOSCROLL, 0);
}

// At most 1000 items: each received message first removes the oldest.
TEST_F(ChatPanelTest, ChatListKeepsAThousandItems) {
  for (int i = 0; i < 999; ++i) side_->AddChatMessage(int64_t(kOlga), 0, ChatJson("m" + std::to_string(i), "0", kT0));
  auto* list = List(side_, L"chat_lst");
  ASSERT_EQ(list->GetCount(), 1000);
  DuiLib::CControlUI* second = list->GetItemAt(1);
  side_->AddChatMessage(int64_t(kOlga), 0, ChatJson("last", "0", kT0));
  EXPECT_EQ(list->GetCount(), 1000);
  EXPECT_EQ(list->GetItemAt(0), second);
  EXPECT_EQ(Items(side_).back(), "recv Olga last");
}

// Before the member lists are ready messages wait: at most 1000, the newest kept; one that the
// main window also delivers directly is shown once, when the queue is flushed.
TEST_F(ChatPanelTest, QueueBeforeTheListsAreReady) {
  for (int i = 0; i <= 1000; ++i) side_->QueueChatMessage(int64_t(kOlga), 0, ChatJson("q" + std::to_string(i), "0", kT0));
  ASSERT_EQ(side_->IncomingQueue().size(), 1000u);
  EXPECT_EQ(side_->IncomingQueue().front().utf8Text, ChatJson("q1", "0", kT0));
  EXPECT_EQ(side_->IncomingQueue().back().utf8Text, ChatJson("q1000", "0", kT0));

  FreshPanels();
  side_->QueueChatMessage(int64_t(kOlga), 0, ChatJson("first", "0", kT0));
  side_->QueueChatMessage(int64_t(kPeter), 0, ChatJson("second", "0", kT0));
  side_->AddChatMessage(int64_t(kOlga), 0, ChatJson("first", "0", kT0));
  side_->AddChatMessage(int64_t(kPeter), 0, ChatJson("first", "0", kT0));  // another sender: not queued
  EXPECT_EQ(Items(side_), (Lines{"22:13", "recv Peter first"}));
  side_->FlushIncomingChat();
  EXPECT_EQ(Items(side_), (Lines{"22:13", "recv Peter first", "recv Olga first", "recv Peter second"}));
  EXPECT_TRUE(side_->IncomingQueue().empty());
}

// The sender's name comes from the member record, however long; an unreadable record shows the
// id; a record without a name the default text.
TEST_F(ChatPanelTest, SenderNameFromTheMemberRecord) {
  records_.records[kOlga] = R"({"Id":"2002","Name":"Olga","Note":")" + std::string(3000, 'n') + "\"}";
  records_.records[kPeter] = "{broken";
  records_.records[4004] = R"({"Id":"4004"})";
  side_->AddChatMessage(int64_t(kOlga), 0, ChatJson("a", "0", kT0));
  side_->AddChatMessage(int64_t(kPeter), 0, ChatJson("b", "0", kT0));
  side_->AddChatMessage(4004, 0, ChatJson("c", "0", kT0));
  side_->AddChatMessage(4004, 0, ChatJson("", "0", kT0));
  EXPECT_EQ(Items(side_), (Lines{"22:13", "recv Olga a", "recv \u7528\u62373003 b", "recv T20009 c", "recv T20009 "}));
}

// ---- the send area by permission and receiver ----

struct Area {
  bool dropdown, privateMark, permissionLabel, normal, forbid;
  std::wstring permissionText;
  uint64_t receiver;
  std::wstring receiverName;
};

class SendAreaTest : public ChatPanelTest {
 protected:
  Area Read(qevParticipateListWidget* p) {
    return {Shown(p, L"btn_dropdown"), Shown(p, L"label_private_chat_flg"), Shown(p, L"label_premission"),
            Shown(p, L"normal_chat_container"), Shown(p, L"forbid_chat_container"), TextOf(p, L"label_premission"),
            p->GetReceiverId(), TextOf(p, L"btn_receive_name")};
  }
  void Expect(const Area& want, qevParticipateListWidget* p, bool checkDropdown = true) {
    Area got = Read(p);
    if (checkDropdown) {
      EXPECT_EQ(got.dropdown, want.dropdown);
    }
    EXPECT_EQ(got.privateMark, want.privateMark);
    EXPECT_EQ(got.normal, want.normal);
    EXPECT_EQ(got.forbid, want.forbid);
    if (want.normal) {
      EXPECT_EQ(got.permissionLabel, want.permissionLabel);
    }
    if (want.permissionLabel) {
      EXPECT_EQ(got.permissionText, want.permissionText);
    }
    EXPECT_EQ(got.receiver, want.receiver);
    EXPECT_EQ(got.receiverName, want.receiverName);
  }
};

TEST_F(SendAreaTest, ByModeForAMemberAndForTheHost) {
  Join(kOlga, "Olga");
  Join(kPeter, "Peter");
  const std::wstring everyone = Utf8ToUnicode(kEveryone);
  struct Case {
    int mode;
    Area member;
  };
  const Case cases[] = {
      {0, {true, false, true, true, false, L"T20008", 0, everyone}},
      {1, {false, true, true, true, false, L"T20006", kOlga, L"Olga"}},
      {2, {true, false, false, false, true, L"", 0, everyone}},
      {3, {true, false, false, true, false, L"", 0, everyone}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CommonInfo::GetInstance()->SetHostId(kOlga);
    side_->SetReceiver(kPeter);
    side_->SetChatPermission(c.mode);
    Expect(c.member, side_, c.mode != 2);
    // The host always has the whole area and sends to everyone.
    CommonInfo::GetInstance()->SetHostId(kSelf);
    side_->SetReceiver(kPeter);
    side_->SetChatPermission(c.mode);
    Expect({true, false, false, true, false, L"", 0, L"T20004"}, side_, false);
  }
  // Mode 1 with a host the list does not know by name.
  CommonInfo::GetInstance()->SetHostId(4004);
  side_->SetChatPermission(1);
  EXPECT_EQ(side_->GetReceiverId(), 4004u);
  EXPECT_EQ(TextOf(side_, L"btn_receive_name"), L"T20007");
  // A member may not choose in mode 1.
  side_->ShowSendToChooser();
  EXPECT_EQ(side_->GetChatPopUp(), nullptr);
}

// The receiver is decided by its id: an unknown member keeps an empty name and the mark; a member
// called like the default name stays a private receiver; resetting is a step of its own.
TEST_F(SendAreaTest, ReceiverByIdOnly) {
  CommonInfo::GetInstance()->SetHostId(kOlga);
  side_->SetChatPermission(0);
  side_->SetReceiver(5005);
  EXPECT_EQ(side_->GetReceiverId(), 5005u);
  EXPECT_EQ(TextOf(side_, L"btn_receive_name"), L"");
  EXPECT_TRUE(Shown(side_, L"label_private_chat_flg"));

  side_->SetPrivateChatTarget(kEveryone, 6006);
  EXPECT_EQ(side_->GetReceiverId(), 6006u);
  EXPECT_EQ(TextOf(side_, L"btn_receive_name"), Utf8ToUnicode(kEveryone));
  EXPECT_TRUE(Shown(side_, L"label_private_chat_flg"));
  side_->ShowReceiverName(kEveryone);
  EXPECT_EQ(side_->GetReceiverId(), 6006u);

  // Another member leaving changes nothing; the receiver leaving resets it.
  uint64_t other = 7007, receiver = 6006;
  Send(132124, &other);
  EXPECT_EQ(side_->GetReceiverId(), 6006u);
  Send(132124, &receiver);
  EXPECT_EQ(side_->GetReceiverId(), 0u);
  EXPECT_FALSE(Shown(side_, L"label_private_chat_flg"));
  EXPECT_EQ(TextOf(side_, L"btn_receive_name"), Utf8ToUnicode(kEveryone));
}

}  // namespace
}  // namespace chattest
