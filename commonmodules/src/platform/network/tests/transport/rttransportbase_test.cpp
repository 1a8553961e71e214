// The transport base on a scripted transport, deferred deletion, the type-of-service setting and
// the network thread manager's load counters.
#include <gtest/gtest.h>

#include <netinet/ip.h>

#include <cstdlib>
#include <cstring>

#include "rtnetworkthreadmanager.h"
#include "rtregistry.h"
#include "rttransporttcp.h"
#include "rttransporttesthelpers.h"
#include "rtutiltemplates.h"

namespace {

class ScriptedTransport : public CRtTransportBase {
 public:
  explicit ScriptedTransport(std::atomic<int>* aDeleted = nullptr) : m_deleted(aDeleted) {}
  ~ScriptedTransport() override {
    if (m_deleted) ++*m_deleted;
  }
  RtResult SendData(CRtMessageBlock& aData, uint8_t aFlag1, bool aDestroy, uint32_t aPriority, bool aFlag2,
                    uint64_t aStreamId) override {
    lastSend = {aData.GetChainedLength(), aFlag1, aDestroy, aPriority, aFlag2, aStreamId};
    return RT_OK;
  }
  RtResult SetOption(uint32_t, void*) override { return RT_ERROR_INVALID_ARG; }
  void CountReceived(uint32_t aBytes) { m_dwRecvBytes += aBytes; }
  void CountSent(uint32_t aBytes) { m_dwSendBytes += aBytes; }

  struct Send {
    uint32_t length;
    uint8_t flag1;
    bool destroy;
    uint32_t priority;
    bool flag2;
    uint64_t stream;
  } lastSend{};
  int opens = 0;
  std::vector<RtResult> closes;
  RtResult openResult = RT_OK;

 protected:
  RtResult Open_t() override {
    ++opens;
    return openResult;
  }
  RtResult Close_t(RtResult aReason) override {
    closes.push_back(aReason);
    return RT_OK;
  }

 private:
  std::atomic<int>* m_deleted;
};

TEST(TransportBase, OpenWithSinkBindsOnceAndRebindsOnlyTheSink) {
  TestLog log;
  ScriptedTransport t;
  RecordingSink first, second;
  EXPECT_EQ(t.OpenWithSink(nullptr), RT_ERROR_INVALID_ARG);
  EXPECT_EQ(t.GetSink(), nullptr);
  EXPECT_EQ(log.Count("Assert failed: aSink"), 1);
  EXPECT_EQ(t.OpenWithSink(&first), RT_OK);
  EXPECT_EQ(t.OpenWithSink(nullptr), RT_ERROR_INVALID_ARG);
  EXPECT_EQ(t.GetSink(), &first);
  EXPECT_EQ(t.OpenWithSink(&second), RT_OK);
  EXPECT_EQ(t.opens, 1);
  // Notifications go to the new sink: a close from below reaches it with 20001.
  EXPECT_EQ(t.OnClose(RT_INVALID_HANDLE, IRtEventHandler::READ_MASK), 0);
  EXPECT_EQ(first.Disconnects().size(), 0u);
  EXPECT_EQ(second.Disconnects(), std::vector<RtResult>{RT_ERROR_NETWORK_SOCKET_ERROR});
  EXPECT_EQ(t.GetSink(), nullptr);
  EXPECT_EQ(t.closes, std::vector<RtResult>{RT_OK});
}

TEST(TransportBase, AFailedOpenLeavesNoSinkAndClosesWithReasonZero) {
  ScriptedTransport t;
  t.openResult = RT_ERROR_NOT_FOUND;
  RecordingSink sink;
  EXPECT_EQ(t.OpenWithSink(&sink), RT_ERROR_NOT_FOUND);
  EXPECT_EQ(t.GetSink(), nullptr);
  EXPECT_EQ(t.closes, std::vector<RtResult>{RT_OK});
}

TEST(TransportBase, ByteCountersResetWhenReadAndUnknownOptionsAreRefused) {
  TestLog log;
  ScriptedTransport t;
  t.CountReceived(1000);
  t.CountReceived(2000);
  t.CountSent(7);
  struct Case {
    uint32_t option;
    uint32_t first;
  } cases[] = {{RT_OPT_TRANSPORT_RCV_BYTES, 3000}, {RT_OPT_TRANSPORT_SND_BYTES, 7}};
  for (const Case& c : cases) {
    uint32_t v = 1;
    EXPECT_EQ(t.GetOption(c.option, &v), RT_OK);
    EXPECT_EQ(v, c.first);
    EXPECT_EQ(t.GetOption(c.option, &v), RT_OK);
    EXPECT_EQ(v, 0u);
  }
  uint32_t v = 0;
  EXPECT_EQ(t.GetOption(999, &v), RT_ERROR_INVALID_ARG);
  EXPECT_EQ(log.Count("CRtTransportBase::GetOption, unknow aCommand=999"), 1);
  EXPECT_EQ(log.LevelOf("unknow aCommand=999"), RT_LOG_LEVEL_WARN);
}

TEST(TransportBase, DisconnectIsSilentAndACloseWithoutSinkOnlyLogs) {
  TestLog log;
  ScriptedTransport t;
  RecordingSink sink;
  ASSERT_EQ(t.OpenWithSink(&sink), RT_OK);
  EXPECT_EQ(t.Disconnect(RT_ERROR_TIMEOUT), RT_OK);
  EXPECT_EQ(t.closes, std::vector<RtResult>{RT_ERROR_TIMEOUT});
  EXPECT_TRUE(sink.Disconnects().empty());
  ScriptedTransport never;
  EXPECT_EQ(never.OnClose(RT_INVALID_HANDLE, IRtEventHandler::READ_MASK), 0);
  EXPECT_EQ(never.closes, std::vector<RtResult>{RT_OK});
  EXPECT_EQ(log.Count("Assert failed: pTmp"), 1);
}

TEST(TransportBase, InterfaceDefaultsForStreamsAndSendDataEx) {
  ScriptedTransport t;
  uint64_t id = 5;
  EXPECT_EQ(t.CreateStream(true, id), RT_ERROR_NOT_IMPLEMENTED);
  CRtMessageBlock mb(10u, "0123456789", 0, 10);
  EXPECT_EQ(t.SendDataEx(mb, 3, 500, 7, false, 9, 12), RT_OK);
  EXPECT_EQ(t.lastSend.length, 10u);
  EXPECT_EQ(t.lastSend.flag1, 7);
  EXPECT_FALSE(t.lastSend.destroy);
  EXPECT_EQ(t.lastSend.priority, 9u);
  EXPECT_FALSE(t.lastSend.flag2);
  EXPECT_EQ(t.lastSend.stream, 0u);
}

// The last release defers the deletion to a zero timer of the releasing thread: the object stays
// usable until the current call chain has returned.
TEST(DeferredDeletion, TheLastReleaseDeletesAfterTheCallChainOnTheReleasingThread) {
  CRtThread* net = NetworkThreads()[0];
  std::atomic<int> deleted{0};
  auto* t = new ScriptedTransport(&deleted);
  t->AddReference();
  RunOn(net, [&] {
    EXPECT_EQ(t->ReleaseReference(), 0u);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(t->GetSink(), nullptr);  // still usable here
  });
  EXPECT_TRUE(WaitUntil([&] { return deleted == 1; }));
}

class Victim {
 public:
  explicit Victim(std::atomic<int>* aCount) : m_count(aCount) {}
  ~Victim() { ++*m_count; }

 private:
  std::atomic<int>* m_count;
};

CRtTimerDeleteT<Victim>* RunOnLater_ = nullptr;

TEST(DeferredDeletion, TimerDeleteLaunchesOnceAndEventDeleteDeletesExactlyOnce) {
  TestLog log;
  CRtThread* net = NetworkThreads()[0];
  std::atomic<int> count{0};
  RunOn(net, [&] {
    auto* victim = new Victim(&count);
    auto* deleter = new CRtTimerDeleteT<Victim>(victim);
    EXPECT_EQ(deleter->Launch(), RT_OK);
    EXPECT_EQ(deleter->Launch(), RT_ERROR_ALREADY_INITIALIZED);
    // The deleter is not part of the victim here; it deletes itself after the victim's timer.
    RunOnLater_ = deleter;
  });
  EXPECT_TRUE(WaitUntil([&] { return count == 1; }));
  EXPECT_EQ(log.Count("Assert failed: !m_bHaveLaunched"), 1);
  RunOn(net, [] { delete RunOnLater_; });

  // A refused post still deletes the object, once.
  UserThread user;
  user.Get()->Stop();
  user.Get()->Join(5000);
  std::atomic<int> refused{0};
  auto* ev = new CRtEventDeleteT<Victim>(new Victim(&refused));
  EXPECT_NE(ev->Launch(user.Get()), RT_OK);
  EXPECT_EQ(refused, 1);

  // A delivered one deletes on the target thread, once.
  std::atomic<int> delivered{0};
  auto* ok = new CRtEventDeleteT<Victim>(new Victim(&delivered));
  EXPECT_EQ(ok->Launch(net), RT_OK);
  EXPECT_TRUE(WaitUntil([&] { return delivered == 1; }));
  RunOn(net, [] {});
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(CRtEventDeleteT<Victim>(new Victim(&delivered)).Launch(nullptr), RT_ERROR_INVALID_ARG);
  EXPECT_EQ(delivered, 2);  // the unlaunched event deleted its object when it went
}

// Two transports of the process setting the type of service, in turn.
void SetTypeOfServiceTwice() {
  CRtThread* net = NetworkThreads()[0];
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
  CRtRegistry& reg = CRtRegistry::Instance();
  struct Case {
    uint32_t tos;
  } cases[] = {{0x10}, {0xB8}};
  bool first = true;
  for (const Case& c : cases) {
    TcpPair pair;
    auto* t = new CRtTransportTcp(net);
    t->AddReference();
    t->GetPeer().SetHandle(pair.a);
    uint32_t tos = c.tos;
    RtResult rv = RT_ERROR_FAILURE;
    RunOn(net, [&] { rv = t->SetOption(RT_OPT_TRANSPORT_TOS, &tos); });
    EXPECT_EQ(rv, RT_OK);
    int readBack = 0;
    socklen_t len = sizeof(readBack);
    getsockopt(pair.a, IPPROTO_IP, IP_TOS, &readBack, &len);
    EXPECT_EQ(static_cast<uint32_t>(readBack), c.tos);
    std::vector<uint8_t> value;
    ASSERT_TRUE(reg.QueryValue(CRtRegistry::ROOT_LOCAL_MACHINE, key, "DisableUserTOSSetting", value, 16));
    uint32_t dword = 0;
    ASSERT_EQ(value.size(), 4u);
    std::memcpy(&dword, value.data(), 4);
    // The first transport wrote 0; a marker put in afterwards shows the second one wrote nothing.
    EXPECT_EQ(dword, first ? 0u : 7u);
    if (first) reg.SetDword(CRtRegistry::ROOT_LOCAL_MACHINE, key, "DisableUserTOSSetting", 7);
    first = false;
    RunOn(net, [&] {
      t->Disconnect(RT_ERROR_FAILURE);
      t->ReleaseReference();
    });
  }
}

// In a process of its own: the registry value is written by the first transport of the process.
TEST(TransportBase, TypeOfServiceIsSetOnEachSocketAndTheRegistryWrittenOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetTypeOfServiceTwice();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(NetworkThreadManager, UnknownThreadsAndLoadsBelowZero) {
  TestLog log;
  CRtNetworkThreadManager* m = CRtNetworkThreadManager::Instance();
  const uint32_t bogus = 0xFFFFFFF0u;
  int load = 0;
  RtIovec* iov = nullptr;
  char* buf = nullptr;
  EXPECT_EQ(m->IncreaseThreadLoad(bogus, 1, false), RT_ERROR_NOT_FOUND);
  EXPECT_EQ(m->DecreaseThreadLoad(bogus, 1, true), RT_ERROR_NOT_FOUND);
  EXPECT_EQ(m->GetThreadLoad(bogus, load), RT_ERROR_NOT_FOUND);
  EXPECT_EQ(m->GetThreadBuffer(bogus, &iov, &buf), RT_ERROR_NOT_FOUND);
  EXPECT_EQ(iov, nullptr);
  for (const char* op : {"IncreaseThreadLoad", "DecreaseThreadLoad", "GetThreadLoad"}) {
    std::string line = std::string("CRtNetworkThreadManager::") + op + ", network thread not found! threadid=" +
                       std::to_string(bogus);
    EXPECT_EQ(log.Count(line), 1) << op;
    EXPECT_EQ(log.LevelOf(line), RT_LOG_LEVEL_WARN) << op;
  }
  uint32_t tid = NetworkThreads()[1]->GetThreadId();
  ASSERT_EQ(m->GetThreadLoad(tid, load), RT_OK);
  int before = load;
  EXPECT_EQ(m->GetThreadBuffer(tid, &iov, &buf), RT_OK);
  EXPECT_NE(iov, nullptr);
  EXPECT_NE(buf, nullptr);
  for (int i = 0; i <= before; ++i) m->DecreaseThreadLoad(tid, 0, false);
  EXPECT_EQ(log.Count("Assert failed: it->second->m_load>=0"), 1);
  // Held at 0 rather than left negative, where it would win every least-load choice.
  m->GetThreadLoad(tid, load);
  EXPECT_EQ(load, 0);
  for (int i = 0; i < before; ++i) m->IncreaseThreadLoad(tid, 0, false);
  m->GetThreadLoad(tid, load);
  EXPECT_EQ(load, before);
}

}  // namespace
