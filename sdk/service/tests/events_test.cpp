// One table over the 76 entries of the callback table against a recording receiver.
#include <set>

#include "service_test_support.h"

namespace servicetest {
namespace {

using sessionkit::sim::Value;

struct EntryRow {
  int entry;
  std::vector<Value> values;
  std::string expected;  // the receiver's line; empty: nothing reaches it
};

const std::string S7 = "\"1\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\"";

std::vector<EntryRow> Entries() {
  using L = int64_t;
  const std::string t = "t";
  std::vector<EntryRow> rows = {
      {0, {}, "OnConnectSuccess()"},
      {2, {L{-9}, t}, "OnDisConnect(-9, \"t\")"},
      {3, {}, "OnMuteMicrophone()"},
      {4, {}, "OnMuteCamera()"},
      {5, {}, "OnRequestOpenMicrophone()"},
      {6, {}, "OnRequestOpenCamera()"},
      {7, {std::string("cfg")}, "OnMeetingConfigUpdate(\"cfg\")"},
      {8, {std::string("Hangup")}, "OnMeetingControlSendSuccess(\"Hangup\")"},
      {9, {std::string("m"), L{1} << 40, std::string("e")}, "OnMeetingControlSendFailed(\"m\", 1099511627776, \"e\")"},
      {10, {t}, "OnMeetingTitleChanged(\"t\")"},
      {11, {std::string("u"), std::string("n"), 7}, "OnSetSpeakerLayout(\"u\", \"n\", true)"},
      {12, {std::string("u"), std::string("n")}, "OnSetFocusLayout(\"u\", \"n\")"},
      {13, {std::string("u"), std::string("n")}, "OnCancelSpeakerLayout(\"u\", \"n\")"},
      {14, {std::string("u"), std::string("n")}, "OnCancelFocusLayout(\"u\", \"n\")"},
      {15, {std::string("u"), std::string("n"), 2, std::string("A"), std::string("B"), 8, 9},
       "OnContentShareChanged(\"u\", \"n\", 1, 2, \"A\", \"B\")"},
      {16, {std::string("u"), std::string("n")}, "OnContentShareChanged(\"u\", \"n\", 0, 0, \"\", \"\")"},
      {17, {std::string("u"), std::string("n"), 8, 9}, "OnWhiteboardShareChanged(\"u\", \"n\", 1)"},
      {18, {std::string("u"), std::string("n")}, "OnWhiteboardShareChanged(\"u\", \"n\", 0)"},
      {19, {std::string("u"), std::string("n")}, "OnHostChanged(\"u\", \"n\")"},
      {20, {std::string("u"), std::string("n"), 5, 5}, "OnHandsUp(\"u\", \"n\", 5, true)"},
      {21, {std::string("5"), std::string("b")}, "OnBroadcastMessage(\"5\", \"b\")"},
      {24, {}, "OnReconnect()"},
      {25, {}, "OnReconnectSuccess()"},
      {26, {3, L{4}, L{5}, std::string("i")}, "OnStartShareAnnotation(true, 4, 5, \"i\")"},
      {27, {0, 2}, "OnAnnotationConfigUpdate(false, true)"},
      {28, {1, L{-1}, std::string("m")}, "OnAddMemberToContactsResult(true, -1, \"m\")"},
      {29, {std::string("v")}, "OnVoteStart(\"v\")"},
      {30, {std::string("v"), L{3}}, "OnVoteAmountChanged(\"v\", 3)"},
      {31, {std::string("v")}, "OnVoteDelete(\"v\")"},
      {32, {std::string("v")}, "OnVoteEnd(\"v\")"},
      {33, {std::string("v")}, "OnVotePublish(\"v\")"},
      {34, {std::string("v")}, "OnVoteCancelPublish(\"v\")"},
      {35, {std::string("v")}, "OnVoteCancel(\"v\")"},
      {36, {std::string("list")}, "OnMemberListReceived(\"list\")"},
      {37, {std::string("add"), std::string("d"), std::string("1"), std::string("n")}, "OnMemberChanged(\"add\", \"d\", \"1\", \"n\")"},
      {38, {std::string("1"), std::string("n"), std::string("microphone"), std::string("close")},
       "OnMemberMediaStateChanged(\"1\", \"n\", \"microphone\", \"close\")"},
      {39, {std::string("1"), std::string("nn"), 4}, "OnMemberNameChanged(\"1\", \"nn\", 4)"},
      {40, {L{1}, std::string("w")}, "OnStartShareWhiteboardFailed(1, \"w\")"},
      {41, {L{2}, std::string("c")}, "OnStartShareContentFailed(2, \"c\")"},
      {42, {std::string("s"), 3}, "OnRecordStatusChanged(\"s\", 3)"},
      {43, {std::string("{\"action\":\"durationTimeTooShort\"}")}, "OnCloudRecordEvent(\"{\"action\":\"durationTimeTooShort\"}\")"},
      {44, {1, L{2}, std::string("i")}, "OnMeetingExtendResult(1, 2, \"i\")"},
      {45, {1, std::string("start"), L{0}, std::string("m")}, "OnSetRecordResult(1, \"start\", 0, \"m\")"},
      {46, {L{600}, L{1700000000000}, 2, std::string("i")}, "OnMeetingTimeExtend(600, 1700000000000, 2, \"i\")"},
      {47, {std::string("1"), std::string("2"), std::string("3"), std::string("4"), std::string("5"), std::string("6"), std::string("7")},
       "OnUnifiedLayoutChanged(" + S7 + ")"},
      {49, {std::string("l")}, "OnCancelUnifiedLayout(\"l\")"},
      {53, {std::string("r")}, "OnDeleteDocumentCommandResult(\"r\")"},
      {54, {std::string("d")}, "OnDocumentListReady(\"d\")"},
      {55, {std::string("d")}, "OnDocumentDeleted(\"d\")"},
      {56, {std::string("d")}, "OnDocumentAdded(\"d\")"},
      {61, {}, "OnCloseSpeaker()"},
      {62, {}, "OnRequestOpenSpeaker()"},
      {63, {0, std::string("i")}, "OnBannerStatusChanged(false, \"i\")"},
      {64, {L{7}, std::string("m")}, "OnRequestFailed(7, \"m\")"},
      {65, {std::string("d")}, "OnMeetingDetailResult(\"d\")"},
      {66, {std::string("a"), std::string("b"), 3, std::string("c"), L{4}, L{5}, std::string("d"), std::string("e")},
       "OnCountDownNotify(\"a\", \"b\", 3, \"c\", 4, 5, \"d\", \"e\")"},
      {67, {1, L{2}, L{3}, std::string("x"), std::string("y")}, "OnCleanCountDown(1, 2, 3, \"x\", \"y\")"},
      {69, {std::string("1"), std::string("2"), std::string("3"), std::string("4"), std::string("5")},
       "OnWaitingMemberChanged(\"1\", \"2\", \"3\", \"4\", \"5\")"},
      {70, {std::string("a"), std::string("b")}, "OnWaitingRoomChanged(\"a\", \"b\")"},
      {71, {std::string("o")}, "OnWaitingRoomOpened(\"o\")"},
      {72, {std::string("a"), std::string("b")}, "OnWaitingRoomClosed(\"a\", \"b\")"},
      {73, {std::string("s")}, "OnWaitingRoomSearchResult(\"s\")"},
      {74, {std::string("f")}, "OnWaitingRoomJoinMeetingFailed(\"f\")"},
      {75, {uint64_t{18446744073709551615ull}, std::string("r")}, "OnCheckSensitiveWordsResult(18446744073709551615, \"r\")"},
  };
  for (int empty : {1, 22, 23, 48, 50, 51, 52, 57, 58, 59, 60, 68}) rows.push_back({empty, {}, ""});
  return rows;
}

class EventTest : public WraperTest {
 protected:
  void SetUp() override {
    WraperTest::SetUp();
    wraper.Init(true, false);
    sessionkit::sim::setNextResult("mc_connect", 0);  // the table only; no server answers
    wraper.Connect2WSS("m", "7", "wss://signal.test/ws", "t");
    h = handle();
  }
  mc_handle h = 0;
};

TEST_F(EventTest, EveryEntryReachesItsOperationOnTheLibrarysThread) {
  const auto rows = Entries();
  ASSERT_EQ(rows.size(), 76u);
  for (const auto& row : rows) {
    SCOPED_TRACE("entry " + std::to_string(row.entry));
    ASSERT_TRUE(sessionkit::sim::inject(h, row.entry, row.values));
    EXPECT_EQ(drain(), row.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.expected});
  }
  EXPECT_TRUE(log.has("qevWebsocketWraper::OnBroadcastMessage|"));
}

TEST_F(EventTest, DeliveryIsSynchronousOnTheLibraryThread) {
  sessionkit::sim::inject(h, 10, {std::string("x")});
  sessionkit::sim::inject(h, 10, {std::string("y")});
  ASSERT_EQ(drain(), (std::vector<std::string>{"OnMeetingTitleChanged(\"x\")", "OnMeetingTitleChanged(\"y\")"}));
  sessionkit::sim::inject(h, 10, {std::string("z")});
  ASSERT_TRUE(eventually([&] { return !receiver.threads().empty(); }));
  EXPECT_NE(receiver.threads()[0], std::this_thread::get_id());
}

TEST_F(EventTest, PackedSkinModeDropsVotesAndWaitingRoomOnly) {
  CommonInfo::GetInstance()->SetAtomSdkMode(1);
  const std::set<int> dropped = {29, 30, 31, 32, 33, 34, 35, 69, 70, 71, 72, 73, 74};
  for (const auto& row : Entries()) {
    if (row.entry == 0 || row.entry == 2 || row.entry == 25) continue;
    SCOPED_TRACE("entry " + std::to_string(row.entry));
    sessionkit::sim::inject(h, row.entry, row.values);
    const bool expectNothing = row.expected.empty() || dropped.count(row.entry);
    EXPECT_EQ(drain(), expectNothing ? std::vector<std::string>{} : std::vector<std::string>{row.expected});
  }
}

TEST_F(EventTest, NullUserValueDeliversNothingAndKeepsTheFlag) {
  ASSERT_TRUE(sessionkit::sim::setUserValue(h, nullptr));
  for (const auto& row : Entries()) sessionkit::sim::inject(h, row.entry, row.values);
  sessionkit::sim::injectLog(h, "I", "null-user-marker");
  ASSERT_TRUE(eventually([&] { return log.has("OnLogInfo_internal|wss:I,null-user-marker"); }));
  EXPECT_TRUE(receiver.lines().empty());
  sessionkit::sim::clearCalls();
  wraper.HandUp(true);  // entry 0 changed nothing: still not connected
  EXPECT_TRUE(sessionkit::sim::calls().empty());
}

TEST_F(EventTest, NullTextsPassAsNullOrEmptyStrings) {
  sessionkit::sim::inject(h, 10, {nullptr});
  sessionkit::sim::inject(h, 15, {nullptr, nullptr, 1, nullptr, nullptr, 0, 0});
  EXPECT_EQ(drain(), (std::vector<std::string>{"OnMeetingTitleChanged(null)", "OnContentShareChanged(null, null, 1, 1, \"\", \"\")"}));
}

}  // namespace
}  // namespace servicetest
