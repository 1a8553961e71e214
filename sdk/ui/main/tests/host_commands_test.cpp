// Host-only commands of the dispatch over a session with the simulated server: ending the meeting
// for everybody (132344) leaves the client only while the local user is host.
#include "qevtestbed/main_testbed.h"

#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/ui_task_dispatcher.h>

#include "qevtestbed/hub_test_support.h"
#include "qevtestbed/signalling.h"

using namespace maintest;

namespace {

class HostCommandsTest : public MainWidgetTest {
 protected:
  void SetUp() override {
    MainWidgetTest::SetUp();
    sessionkit::sim::reset();
    UiTaskDispatcher::Instance().Init();
    hub_ = Halvora::qevMeetingEngine::GetInstance();
    hub_->Reset();
    RegisterDoubles();
    Make();
  }
  void TearDown() override {
    MainWidgetTest::TearDown();
    hub_->SetEventHandler(nullptr);
    hub_->CloseConnect();
    sessionkit::sim::reset();
    hubtest::Drain();
    UiTaskDispatcher::Instance().ClearPending();
  }
  // Connects as `user`, the first in the room (the server's host).
  bool Connect(const std::string& user) {
    return qevtestbed::ConnectHub(hub_, "main-room", user, [](const auto& done) { return hubtest::PumpUntil(done); });
  }
  static int Calls(const std::string& fn) {
    int n = 0;
    for (const auto& c : sessionkit::sim::calls()) n += c.fn == fn;
    return n;
  }
  Halvora::qevMeetingEngine* hub_ = nullptr;
};

TEST_F(HostCommandsTest, EndForAllIsSentOnlyByTheHost) {
  ASSERT_TRUE(Connect("1001"));
  SetSelf(1001);
  CommonInfo::GetInstance()->SetHostId(2002);  // the client sees another host
  qevUIMsgCenter::GetInstance().SendMsg(132344, nullptr, 0, true, 0);
  hubtest::Drain();
  EXPECT_EQ(Calls("mc_endMeetingExt"), 0);
  CommonInfo::GetInstance()->SetHostId(1001);
  qevUIMsgCenter::GetInstance().SendMsg(132344, nullptr, 0, true, 0);
  hubtest::Drain();
  EXPECT_EQ(Calls("mc_endMeetingExt"), 1);
}

}  // namespace
