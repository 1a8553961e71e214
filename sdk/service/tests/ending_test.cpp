// Ending a session: the ending requests and CloseConnect after them, and a second Init.
#include "service_test_support.h"

namespace servicetest {
namespace {

std::vector<std::string> callNames(mc_handle h) {
  std::vector<std::string> out;
  for (const auto& c : sessionkit::sim::calls(h)) out.push_back(c.fn + "(" + c.args + ")");
  return out;
}

// The hub's end-with-reason path: both requests reach the library.
TEST_F(WraperTest, CloseMeetingThenLeaveWithReasonSendsBoth) {
  ASSERT_TRUE(connect());
  sessionkit::sim::clearCalls();
  wraper.CloseMeeting();
  wraper.LeaveMeetingWithReason(1);
  EXPECT_EQ(callNames(handle()), (std::vector<std::string>{"mc_endMeeting()", "mc_LeaveExt(1)"}));
  EXPECT_TRUE(log.has("qevWebsocketWraper::CloseMeeting|"));
  EXPECT_TRUE(log.has("qevWebsocketWraper::LeaveMeetingWithReason|"));
}

TEST_F(WraperTest, AfterLeavingOtherRequestsStopButCloseConnectGoesOnce) {
  ASSERT_TRUE(connect());
  const mc_handle h = handle();
  sessionkit::sim::clearCalls();
  wraper.LeaveMeeting();
  wraper.MuteAudioStream("12");
  EXPECT_EQ(wraper.GetHostID(), "");
  log.clear();
  wraper.CloseConnect();
  wraper.CloseConnect();
  EXPECT_EQ(callNames(h), (std::vector<std::string>{"mc_leave()", "mc_close()"}));
  EXPECT_EQ(log.linesOf("qevWebsocketWraper::CloseConnect"),
            (std::vector<std::string>{"qevWebsocketWraper::CloseConnect|",
                                      "qevWebsocketWraper::CloseConnect|do nothing, emptyWssHandle:0, m_isConnected:0"}));
  EXPECT_EQ(sessionkit::sim::openSessions(), 0);
}

TEST_F(WraperTest, DoNothingLinesWithoutAConnection) {
  wraper.LeaveMeeting();
  EXPECT_TRUE(log.has("qevWebsocketWraper::LeaveMeeting|do nothing, emptyWssHandle:1, m_isConnected:0"));
  wraper.Init(false, false);
  log.clear();
  sessionkit::sim::clearCalls();
  wraper.LeaveMeeting();
  wraper.CloseMeeting();
  wraper.LeaveMeetingWithReason(2);
  wraper.CloseConnect();
  EXPECT_TRUE(sessionkit::sim::calls().empty());  // a session that never connected
  EXPECT_EQ(log.linesOf("qevWebsocketWraper::"),
            (std::vector<std::string>{"qevWebsocketWraper::LeaveMeeting|do nothing, emptyWssHandle:0, m_isConnected:0",
                                      "qevWebsocketWraper::CloseMeeting|do nothing, emptyWssHandle:0, m_isConnected:0",
                                      "qevWebsocketWraper::LeaveMeetingWithReason|do nothing, emptyWssHandle:0, m_isConnected:0",
                                      "qevWebsocketWraper::CloseConnect|do nothing, emptyWssHandle:0, m_isConnected:0"}));
}

// Once the library reports the session lost, nothing more is sent to it.
TEST_F(WraperTest, DisconnectEndsTheEndingState) {
  ASSERT_TRUE(connect());
  const mc_handle h = handle();
  wraper.LeaveMeeting();
  sessionkit::sim::inject(h, 2, {int64_t{2002}, std::string("closed")});
  drain();
  sessionkit::sim::clearCalls();
  wraper.CloseConnect();
  wraper.CloseMeeting();
  EXPECT_TRUE(sessionkit::sim::calls().empty());
}

// CloseConnect while connected: the library reports the end itself, before mc_close returns.
TEST_F(WraperTest, CloseConnectWhileConnectedKeepsTheFlagUntilTheLibrarySaysSo) {
  ASSERT_TRUE(connect());
  drain();
  wraper.CloseConnect();
  EXPECT_EQ(receiver.lines(), (std::vector<std::string>{"OnDisConnect(1000, \"connection closed\")"}));
  EXPECT_TRUE(log.has("qevWebsocketWraper::OnDisConnect| m_isConnected:0"));
}

// A new session replacing a connected one: the old one is closed, and its final disconnect,
// which belongs to the meeting that is over, reaches nobody.
TEST_F(WraperTest, InitAgainClosesTheOldSessionWithoutItsLastEvent) {
  ASSERT_TRUE(connect());
  const mc_handle old = handle();
  drain();
  receiver.clear();
  wraper.Init(false, true);
  EXPECT_NE(handle(), old);
  EXPECT_FALSE(sessionkit::sim::session(old).exists);
  // The close joined the old session's thread, so its last event has come by now or never comes.
  // (The new session has no events to deliver before it connects: no marker could end a drain.)
  EXPECT_TRUE(receiver.lines().empty()) << ::testing::PrintToString(receiver.lines());
}

// The bridge closes the session from the library's thread on a "Hangup" answer.
class ClosingReceiver : public RecordingCallBack {
 public:
  qevWebsocketWraper* wraper = nullptr;
  void OnMeetingControlSendSuccess(const char* method) override {
    RecordingCallBack::OnMeetingControlSendSuccess(method);
    if (std::string(method) == "Hangup" || std::string(method) == "CLoseMeeting") {
      wraper->CloseConnect();
      RecordingCallBack::OnMeetingControlSendSuccess("closed");
    }
  }
};

TEST_F(WraperTest, CloseConnectFromTheAnswerToALeave) {
  ClosingReceiver closing;
  closing.wraper = &wraper;
  ASSERT_TRUE(connect());
  const mc_handle h = handle();
  drain();  // the connect events are through: the receiver changes while nothing is in flight
  wraper.RegisterCallBack(&closing);
  sessionkit::sim::clearCalls();
  wraper.LeaveMeeting();
  ASSERT_TRUE(eventually([&] { return closing.lines().size() >= 2; }));
  EXPECT_EQ(closing.lines(), (std::vector<std::string>{"OnMeetingControlSendSuccess(\"Hangup\")", "OnMeetingControlSendSuccess(\"closed\")"}));
  EXPECT_EQ(callNames(h), (std::vector<std::string>{"mc_leave()", "mc_close()"}));
  EXPECT_TRUE(eventually([] { return sessionkit::sim::openSessions() == 0; }));
  mc_close(h);  // waits for the callback that closed it, before `closing` goes
}

// A second Init closes the first session: its events stop reaching the wrapper.
TEST_F(WraperTest, SecondInitClosesTheFirstSession) {
  ASSERT_TRUE(connect());
  const mc_handle first = handle();
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    while (!stop && sessionkit::sim::inject(first, 10, {std::string("old")})) {
    }
  });
  ASSERT_TRUE(eventually([&] { return receiver.lines().size() > 3; }));
  auto countOld = [](const std::vector<std::string>& lines) {
    return std::count(lines.begin(), lines.end(), std::string("OnMeetingTitleChanged(\"old\")"));
  };
  wraper.Init(true, false);
  const auto oldAtInit = countOld(receiver.lines());
  const mc_handle second = handle();
  stop = true;
  flood.join();
  EXPECT_NE(first, second);
  EXPECT_EQ(sessionkit::sim::calls(first).back().fn, "mc_close");
  EXPECT_FALSE(sessionkit::sim::inject(first, 10, {std::string("late")}));
  EXPECT_EQ(sessionkit::sim::openSessions(), 1);
  sessionkit::sim::setNextResult("mc_connect", 0);
  wraper.Connect2WSS("m", "7", "wss://signal.test/ws", "t");  // the flag fell with the first session
  sessionkit::sim::inject(second, 10, {std::string("new")});
  const auto lines = drain();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "OnMeetingTitleChanged(\"new\")");
  EXPECT_EQ(countOld(lines), oldAtInit);  // nothing of the first session after Init returned
  EXPECT_EQ(sessionkit::sim::countCalls("mc_connect", second), 1);
}

}  // namespace
}  // namespace servicetest
