// The broadcast service: its two requests reach the library unchanged, nothing goes out without a
// wrapper or connection, and the two relays reach the CallBack only when one is set.
#include <gmock/gmock.h>

#include "qevsdk/qev_broadcast_service.h"
#include "service_test_support.h"

namespace servicetest {
namespace {

using Halvora::qevBroadcastServiceImpl;

class BroadcastServiceTest : public WraperTest {
 protected:
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const auto& c : sessionkit::sim::calls()) out.push_back(c.fn + "(" + c.args + ")");
    return out;
  }
  qevBroadcastServiceImpl service;
};

TEST_F(BroadcastServiceTest, RequestsReachTheLibraryUnchanged) {
  ASSERT_TRUE(connect());
  service.SetWebsocketWraper(&wraper);
  sessionkit::sim::clearCalls();
  service.BroadcastMessage("{\"fault\":1}");
  service.BroadcastMessage("");  // an empty message is still sent
  service.CheckSensitiveWords(UINT64_MAX, 10, "hello");
  EXPECT_THAT(calls(), testing::ElementsAre("mc_broadcastMessage(\"{\\\"fault\\\":1}\")", "mc_broadcastMessage(\"\")",
                                            "mc_checkMessageWords(18446744073709551615, 10, \"\", \"hello\", \"\")"));
}

TEST_F(BroadcastServiceTest, NothingGoesOutWithoutWraperOrConnection) {
  for (bool attached : {false, true}) {
    service.SetWebsocketWraper(attached ? &wraper : nullptr);  // attached but never connected
    sessionkit::sim::clearCalls();
    service.BroadcastMessage("x");
    service.CheckSensitiveWords(1, 10, "x");
    EXPECT_TRUE(calls().empty()) << "attached " << attached;
  }
}

class MockBroadcastCallBack : public Halvora::IQevBroadcastService::CallBack {
 public:
  MOCK_METHOD(void, OnBroadcastMessage, (const char*, const char*), (override));
  MOCK_METHOD(void, OnCheckSensitiveWordsResult, (uint64_t, const char*), (override));
};

TEST(BroadcastServiceRelays, ReachTheCallBackOnlyWhenSet) {
  qevBroadcastServiceImpl service;
  testing::StrictMock<MockBroadcastCallBack> cb;
  service.OnBroadcastMessage("5", "early");  // no CallBack yet: dropped
  service.SetCallBack(&cb);
  {
    testing::InSequence order;
    EXPECT_CALL(cb, OnBroadcastMessage(testing::StrEq("5"), testing::StrEq("hi")));
    EXPECT_CALL(cb, OnCheckSensitiveWordsResult(7u, testing::StrEq("{\"invalidWords\":0}")));
  }
  service.OnBroadcastMessage("5", "hi");
  service.OnCheckSensitiveWordsResult(7, "{\"invalidWords\":0}");
  service.SetCallBack(nullptr);
  service.OnCheckSensitiveWordsResult(8, "late");  // detached: dropped
}

}  // namespace
}  // namespace servicetest
