// The detection connector's timing with fake candidates on the manual clock, and the type the
// connection manager builds for it.
#include <gtest/gtest.h>
#include <win32/clock.h>

#include <atomic>

#include "rtconnectorthreadproxy.h"
#include "rtconnectorwrapper.h"
#include "rtdetectionconnector.h"
#include "rtreactorwin32message.h"
#include "rttransporttcp.h"
#include "rttransporttesthelpers.h"

namespace {

// A candidate's connector: counts starts and cancels; the test reports its outcome.
class FakeConnector : public IRtConnector, public CRtReferenceControlT<CRtMutexThread> {
 public:
  explicit FakeConnector(int aStartResult = 0) : startResult(aStartResult) {}
  uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  bool IsConnector() override { return true; }
  int AsycConnect(IRtAcceptorConnectorSink* aSink, const CRtInetAddr&, CRtTimeValue* aTimeout,
                  CRtInetAddr*) override {
    sink = aSink;
    ++starts;
    gotTimeout = aTimeout != nullptr;
    return startResult;
  }
  void CancelConnect() override {
    ++cancels;
    sink = nullptr;
  }
  void Report(RtResult aReason, IRtTransport* aTrpt = nullptr) {
    if (sink) sink->OnConnectIndication(aReason, aTrpt, this);
  }
  int startResult;
  IRtAcceptorConnectorSink* sink = nullptr;
  std::atomic<int> starts{0}, cancels{0};
  bool gotTimeout = false;
};

class Result : public IRtAcceptorConnectorSink {
 public:
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId* aId) override {
    reasons.push_back(aReason);
    transports.push_back(aTrpt);
    ids.push_back(aId);
  }
  std::vector<RtResult> reasons;
  std::vector<IRtTransport*> transports;
  std::vector<IRtAcceptorConnectorId*> ids;
};

class DetectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net_ = CRtThreadManager::Instance()->GetDefaultNetworkThread();
    SharedLog::Instance().Clear();
  }
  // A detection over the fakes, started on the network thread with a 5 s time-out.
  void Start(std::vector<FakeConnector*> aFakes, int* aResult = nullptr) {
    RunOn(net_, [&] {
      det_ = new CRtDetectionConnector();
      det_->AddReference();
      for (auto* f : aFakes) det_->AddConnector(f, CRtInetAddr());
      CRtTimeValue timeout(int64_t(5));
      int rv = det_->AsycConnect(&result_, CRtInetAddr("127.0.0.1", 9), &timeout);
      if (aResult) *aResult = rv;
    });
  }
  // Advances the manual clock to the next second of the detection, tick-exactly.
  void NextSecond() {
    qev::win32::clock::advanceMs(1000 - kTick);
    RunOn(net_, [] {});
    qev::win32::clock::advanceMs(kTick);
  }
  void TearDown() override {
    RunOn(net_, [&] {
      if (det_) det_->ReleaseReference();
    });
    // Its deletion is deferred to a zero-delay timer of the network thread.
    if (det_) {
      EXPECT_TRUE(WaitUntil([] { return SharedLog::Instance().Count("~CRtDetectionConnector") == 1; }));
    }
    // So is that of a transport a candidate handed over.
    if (madeTransport_) {
      EXPECT_TRUE(WaitUntil([] { return SharedLog::Instance().Count("~CRtTransportTcp this=") == 1; }));
    }
  }
  bool madeTransport_ = false;
  static constexpr uint64_t kTick = CRtReactorWin32Message::kTimerPeriodMs;
  CRtThread* net_ = nullptr;
  CRtDetectionConnector* det_ = nullptr;
  Result result_;
};

TEST_F(DetectionTest, FirstSucceedsWithinASecondSoTheSecondNeverStarts) {
  qev::win32::clock::ManualScope manual;
  CRtAutoPtr<FakeConnector> a(new FakeConnector), b(new FakeConnector);
  Start({a.Get(), b.Get()});
  EXPECT_EQ(1, a->starts);
  EXPECT_TRUE(a->gotTimeout);
  CRtTransportTcp* t = new CRtTransportTcp(net_);
  t->AddReference();
  madeTransport_ = true;
  RunOn(net_, [&] { a->Report(RT_OK, t); });
  NextSecond();
  NextSecond();
  RunOn(net_, [] {});
  EXPECT_EQ(0, b->starts);
  ASSERT_EQ(std::vector<RtResult>{RT_OK}, result_.reasons);
  EXPECT_EQ(t, result_.transports[0]);
  EXPECT_EQ(det_, result_.ids[0]) << "the detection itself is the request id";
  RunOn(net_, [&] { t->ReleaseReference(); });
}

TEST_F(DetectionTest, FirstFailsAtOnceSecondStartsAtOneSecondAndItsFailureIsReported) {
  qev::win32::clock::ManualScope manual;
  CRtAutoPtr<FakeConnector> a(new FakeConnector), b(new FakeConnector);
  Start({a.Get(), b.Get()});
  RunOn(net_, [&] { a->Report(RT_ERROR_NETWORK_SOCKET_ERROR); });
  EXPECT_TRUE(result_.reasons.empty());
  qev::win32::clock::advanceMs(1000 - kTick);
  // The network thread checks its timers after each event it runs: once a second event has run,
  // the first's check, at the clock's time now, is done.
  RunOn(net_, [] {});
  RunOn(net_, [] {});
  EXPECT_EQ(0, b->starts) << "not before one second";
  qev::win32::clock::advanceMs(kTick);
  ASSERT_TRUE(WaitUntil([&] { return b->starts == 1; }, 5000));
  RunOn(net_, [&] { b->Report(RT_ERROR_NETWORK_DNS_FAILURE); });
  EXPECT_EQ(std::vector<RtResult>{RT_ERROR_NETWORK_DNS_FAILURE}, result_.reasons);
  EXPECT_EQ(nullptr, result_.transports[0]);
}

TEST_F(DetectionTest, NeitherAnswersBothRaceAndTheWinnerCancelsTheOther) {
  qev::win32::clock::ManualScope manual;
  CRtAutoPtr<FakeConnector> a(new FakeConnector), b(new FakeConnector);
  Start({a.Get(), b.Get()});
  NextSecond();
  ASSERT_TRUE(WaitUntil([&] { return b->starts == 1; }, 5000));
  CRtTransportTcp* t = new CRtTransportTcp(net_);
  t->AddReference();
  madeTransport_ = true;
  int aCancelsBefore = a->cancels;
  RunOn(net_, [&] { b->Report(RT_OK, t); });
  EXPECT_EQ(std::vector<RtResult>{RT_OK}, result_.reasons);
  EXPECT_EQ(aCancelsBefore + 1, a->cancels.load()) << "the loser is cancelled";
  EXPECT_EQ(0, b->cancels);
  RunOn(net_, [&] { t->ReleaseReference(); });
}

TEST_F(DetectionTest, OneCandidateHasNoTimerAndItsFailureIsReportedAtOnce) {
  CRtAutoPtr<FakeConnector> a(new FakeConnector);
  Start({a.Get()});
  bool timer = true;
  RunOn(net_, [&] {
    a->Report(RT_ERROR_NETWORK_SOCKET_ERROR);
    timer = result_.reasons.size() != 1;
  });
  EXPECT_FALSE(timer);
  EXPECT_EQ(std::vector<RtResult>{RT_ERROR_NETWORK_SOCKET_ERROR}, result_.reasons);
}

// A candidate that refuses to start from the timer counts as failed, so the detection ends.
TEST_F(DetectionTest, ACandidateRefusingToStartCountsAsFailed) {
  qev::win32::clock::ManualScope manual;
  CRtAutoPtr<FakeConnector> a(new FakeConnector), b(new FakeConnector(RT_ERROR_NOT_INITIALIZED));
  Start({a.Get(), b.Get()});
  RunOn(net_, [&] { a->Report(RT_ERROR_NETWORK_SOCKET_ERROR); });
  NextSecond();
  ASSERT_TRUE(WaitUntil([&] { return b->starts == 1; }, 5000));
  RunOn(net_, [] {});
  EXPECT_EQ(std::vector<RtResult>{RT_ERROR_NETWORK_CONNECT_ERROR}, result_.reasons) << "the last failure";
  // A second detection on the spent object is refused.
  int again = 0;
  RunOn(net_, [&] { again = det_->AsycConnect(&result_, CRtInetAddr("127.0.0.1", 9)); });
  EXPECT_EQ(RT_ERROR_NOT_INITIALIZED, again);
}

// Its two candidates' wrappers go with it. Another connector's wrapper going at the same time (as
// an earlier test's deferred deletion may) is not taken for one of them.
TEST(DetectionType, TheManagerRacesProxyFirstThenTcp) {
  SharedLog& log = SharedLog::Instance();
  IRtConnector* other = nullptr;
  ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnClient(CRtConnectionManager::CTYPE_TCP, other));
  log.Clear();
  IRtConnector* conn = nullptr;
  ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnClient(CRtConnectionManager::CTYPE_DETECTION, conn));
  auto* det = static_cast<CRtDetectionConnector*>(static_cast<CRtConnectorThreadProxy*>(conn)->GetInnerConnector());
  ASSERT_EQ(2u, det->GetCandidateCount());
  EXPECT_EQ(RtConnectionType(CRtConnectionManager::CTYPE_PROXY), det->GetCandidateType(0));
  EXPECT_EQ(RtConnectionType(CRtConnectionManager::CTYPE_TCP), det->GetCandidateType(1));
  const char* const wrapper = "CRtConnectorWrapper this=";
  const char* const detection = "CRtDetectionConnector this=";
  EXPECT_EQ(2, log.Live(wrapper, "~CRtConnectorWrapper")) << log.Lines("CRtConnectorWrapper");
  EXPECT_EQ(1, log.Live(detection, "~CRtDetectionConnector"));
  // Released on a network thread, whose timers run the deferred deletions: the other one's right
  // after the detection's.
  RunOn(CRtThreadManager::Instance()->GetDefaultNetworkThread(), [&] {
    conn->ReleaseReference();
    other->ReleaseReference();
  });
  EXPECT_TRUE(WaitUntil([&] { return log.Live(detection, "~CRtDetectionConnector") == 0; }))
      << log.Lines("CRtDetectionConnector");
  EXPECT_TRUE(WaitUntil([&] { return log.Live(wrapper, "~CRtConnectorWrapper") == 0; }))
      << log.Lines("CRtConnectorWrapper");
}

}  // namespace
