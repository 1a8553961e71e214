// The reliable connection base: the state log, deferred deletion and what destruction does below.
#include <gtest/gtest.h>

#include <sstream>

#include "rtconnectionbase.h"
#include "rttransporttesthelpers.h"

namespace {

std::atomic<int> g_destroyed{0};

// A lower transport that only counts its disconnects.
class CountingTransport : public IRtTransport, public CRtReferenceControlT<CRtMutexThread> {
 public:
  uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  RtResult OpenWithSink(IRtTransportSink*) override { return RT_OK; }
  IRtTransportSink* GetSink() override { return nullptr; }
  RtResult SendData(CRtMessageBlock&, uint8_t, bool, uint32_t, bool, uint64_t) override { return RT_OK; }
  RtResult SetOption(uint32_t, void*) override { return RT_OK; }
  RtResult GetOption(uint32_t, void*) override { return RT_OK; }
  RtResult Disconnect(RtResult aReason) override {
    reasons.push_back(aReason);
    return RT_OK;
  }
  std::vector<RtResult> reasons;
};

class TestConn : public CRtConnBase {
 public:
  explicit TestConn(IRtTransport* aLower = nullptr) { m_lowerTransport = aLower; }
  ~TestConn() override { ++g_destroyed; }
  RtResult SendData(CRtMessageBlock&, uint8_t, bool, uint32_t, bool, uint64_t) override { return RT_OK; }
  RtResult SetOption(uint32_t, void*) override { return RT_OK; }
  RtResult GetOption(uint32_t, void*) override { return RT_OK; }
  RtResult Disconnect(RtResult) override { return RT_OK; }
  // Drops the last reference in the middle of the callback and then still uses the object.
  void OnReceive(CRtMessageBlock&, IRtTransport*) override {
    ReleaseReference();
    SetStatus(5);
    afterRelease = GetStatus();
  }
  void OnSend(IRtTransport*) override {}
  void OnDisconnect(RtResult, IRtTransport*) override {}
  void OnConnectIndication(RtResult, IRtTransport*, IRtAcceptorConnectorId*) override {}
  void OnTimer(CRtTimerWrapper*) override {}
  uint16_t afterRelease = 0;
};

TEST(RtConnBase, StatusChangeIsLoggedAtDebugLevelWithBothValuesAndTheObject) {
  TestLog log;
  TestConn conn;
  EXPECT_EQ(conn.GetStatus(), 0);
  conn.SetStatus(4);
  conn.SetStatus(5);
  EXPECT_EQ(conn.GetStatus(), 5);
  std::ostringstream line;
  line << "CRtConnBase::SetStatus, inStatus=5 , last=4 this=" << static_cast<const void*>(&conn);
  EXPECT_EQ(log.Count(line.str()), 1);
  EXPECT_EQ(log.LevelOf(line.str()), RT_LOG_LEVEL_DEBUG);
}

TEST(RtConnBase, ReleasedInsideItsOwnCallbackLivesUntilTheChainReturns) {
  CRtThread* net = NetworkThreads().at(0);
  auto* lower = new CountingTransport();
  lower->AddReference();
  g_destroyed = 0;
  uint16_t seen = 0;
  RunOn(net, [&] {
    auto* conn = new TestConn(lower);
    conn->AddReference();
    CRtMessageBlock mb(4);
    conn->OnReceive(mb, nullptr);
    seen = conn->afterRelease;
    // Still alive on this pass: the deletion waits for the thread's next timer pass.
    EXPECT_EQ(g_destroyed.load(), 0);
  });
  EXPECT_EQ(seen, 5);
  ASSERT_TRUE(WaitUntil([] { return g_destroyed.load() == 1; }));
  // Destruction disconnected the lower transport with 0 and released it.
  RunOn(net, [] {});
  EXPECT_EQ(lower->reasons, std::vector<RtResult>{RT_OK});
  EXPECT_EQ(lower->GetReference(), 1u);
  lower->ReleaseReference();
}

}  // namespace
