#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "rtdnsmanager.h"
#include "rttesthelpers.h"

namespace {
std::atomic<bool> g_hold{false};

// Calls of the resolver per host name. Counted per name, since the DNS thread outlives a test:
// a resolution an earlier test left queued may still reach the resolver during the next one.
std::mutex g_callsMutex;
std::map<std::string, int> g_calls;
int CallsFor(const std::string& aHost) {
  std::lock_guard<std::mutex> lock(g_callsMutex);
  auto it = g_calls.find(aHost);
  return it == g_calls.end() ? 0 : it->second;
}

// A resolver for "*.test": "many.test" has 20 addresses, "v6only.test" none of IPv4,
// "fail.test" fails; other names get one address 10.0.0.N. g_hold delays answers.
int FakeGetAddrInfo(const char* aHost, const char*, const addrinfo*, addrinfo** aRes) {
  {
    std::lock_guard<std::mutex> lock(g_callsMutex);
    ++g_calls[aHost];
  }
  while (g_hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string host = aHost;
  if (host == "fail.test") return EAI_NONAME;
  int count = host == "many.test" ? 20 : 1;
  addrinfo* head = nullptr;
  for (int i = count; i-- > 0;) {
    auto* ai = new addrinfo{};
    if (host == "v6only.test") {
      auto* sa6 = new sockaddr_in6{};
      sa6->sin6_family = AF_INET6;
      ai->ai_family = AF_INET6;
      ai->ai_addr = reinterpret_cast<sockaddr*>(sa6);
      ai->ai_addrlen = sizeof(*sa6);
    } else {
      auto* sa = new sockaddr_in{};
      sa->sin_family = AF_INET;
      sa->sin_addr.s_addr = htonl(0x0A000000u + static_cast<uint32_t>(i) + 1);
      ai->ai_family = AF_INET;
      ai->ai_addr = reinterpret_cast<sockaddr*>(sa);
      ai->ai_addrlen = sizeof(*sa);
    }
    ai->ai_next = head;
    head = ai;
  }
  *aRes = head;
  return 0;
}

void FakeFreeAddrInfo(addrinfo* aRes) {
  while (aRes) {
    addrinfo* next = aRes->ai_next;
    if (aRes->ai_family == AF_INET6)
      delete reinterpret_cast<sockaddr_in6*>(aRes->ai_addr);
    else
      delete reinterpret_cast<sockaddr_in*>(aRes->ai_addr);
    delete aRes;
    aRes = next;
  }
}

struct Observer : IRtObserver {
  void OnObserve(const char* aTopic, void* aData) override {
    topic = aTopic;
    result = *static_cast<int*>(aData);
    tid = CRtThreadManager::GetThreadSelfId();
    ++calls;
  }
  std::string topic;
  std::atomic<int> result{-1};
  std::atomic<uint32_t> tid{0};
  std::atomic<int> calls{0};
};

class DnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CRtDnsManager::SetResolver(&FakeGetAddrInfo, &FakeFreeAddrInfo);
    g_hold = false;
    EXPECT_EQ(CRtThreadManager::Instance()->CreateUserTaskThread(m_pA, false), RT_OK);
    EXPECT_EQ(CRtThreadManager::Instance()->CreateUserTaskThread(m_pB, false), RT_OK);
  }
  void TearDown() override {
    for (CRtThread* t : {m_pA, m_pB}) {
      t->Stop();
      t->Join();
      t->Destory(RT_OK);
    }
    CRtDnsManager::SetResolver(nullptr, nullptr);
  }
  static std::string Unique(const char* aBase) {
    static int s_n = 0;
    return std::string(aBase) + std::to_string(++s_n) + ".test";
  }
  CRtThread* m_pA = nullptr;
  CRtThread* m_pB = nullptr;
};
}  // namespace

TEST_F(DnsTest, TwoObserversShareOneResolutionAndAreToldOnTheirOwnThreads) {
  std::string host = Unique("two");
  Observer oa, ob;
  g_hold = true;
  CRtAutoPtr<CRtDnsRecord> ra, rb;
  EXPECT_EQ(CRtDnsManager::Instance()->AsyncResolve(ra, host, &oa, false, m_pA), RT_ERROR_WOULD_BLOCK);
  EXPECT_EQ(CRtDnsManager::Instance()->AsyncResolve(rb, host, &ob, false, m_pB), RT_ERROR_WOULD_BLOCK);
  g_hold = false;
  ASSERT_TRUE(WaitUntil([&] { return oa.calls == 1 && ob.calls == 1; }));
  EXPECT_EQ(CallsFor(host), 1);
  EXPECT_EQ(oa.topic, "DnsManager");
  EXPECT_EQ(oa.result, 0);
  EXPECT_EQ(oa.tid, m_pA->GetThreadId());
  EXPECT_EQ(ob.tid, m_pB->GetThreadId());
  CRtAutoPtr<CRtDnsRecord> rc;
  EXPECT_EQ(CRtDnsManager::Instance()->AsyncResolve(rc, host), RT_OK);
  ASSERT_NE(rc.Get(), nullptr);
  EXPECT_EQ(rc->GetAddressCount(), 1);
  EXPECT_EQ(CallsFor(host), 1);
}

TEST_F(DnsTest, CancelAfterTheNotificationWasPostedMeansNotTold) {
  std::string host = Unique("cancel");
  Observer o;
  std::atomic<bool> gate{false}, busy{false};
  // Keep the listener busy so that the notification waits in its queue.
  m_pA->PostNetworkEvent([&] {
    busy = true;
    while (!gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_TRUE(WaitUntil([&] { return busy.load(); }));
  CRtAutoPtr<CRtDnsRecord> r;
  EXPECT_EQ(CRtDnsManager::Instance()->AsyncResolve(r, host, &o, false, m_pA), RT_ERROR_WOULD_BLOCK);
  ASSERT_TRUE(WaitUntil([&] { return m_pA->GetEventQueue()->GetPendingEventsCount() == 1; }));
  EXPECT_EQ(CRtDnsManager::Instance()->CancelResolve(&o), RT_OK);
  gate = true;
  RunOn(m_pA, [] {});
  EXPECT_EQ(o.calls, 0);
  CRtAutoPtr<CRtDnsRecord> cached;
  EXPECT_EQ(CRtDnsManager::Instance()->AsyncResolve(cached, host), RT_OK);
  EXPECT_EQ(CRtDnsManager::Instance()->CancelResolve(&o), RT_ERROR_NOT_FOUND);
}

TEST_F(DnsTest, FailuresAreToldAndNeverServedFromTheCache) {
  Observer o;
  CRtAutoPtr<CRtDnsRecord> r;
  EXPECT_EQ(CRtDnsManager::Instance()->AsyncResolve(r, "fail.test", &o, false, m_pA),
            RT_ERROR_WOULD_BLOCK);
  ASSERT_TRUE(WaitUntil([&] { return o.calls == 1; }));
  EXPECT_NE(o.result, 0);
  Observer o2;
  CRtAutoPtr<CRtDnsRecord> again;
  EXPECT_EQ(CRtDnsManager::Instance()->AsyncResolve(again, "fail.test", &o2, false, m_pA),
            RT_ERROR_WOULD_BLOCK);
  // Its end is awaited, so that it is not left to the resolver of whatever test comes next.
  ASSERT_TRUE(WaitUntil([&] { return o2.calls == 1; }));
  EXPECT_NE(o2.result, 0);
  CRtAutoPtr<CRtDnsRecord> sync;
  EXPECT_EQ(CRtDnsManager::Instance()->SyncResolve(sync, "v6only.test"), RT_ERROR_NETWORK_DNS_FAILURE);
}

TEST_F(DnsTest, RecordKeepsTheFirstSixteenAddresses) {
  CRtAutoPtr<CRtDnsRecord> r;
  ASSERT_EQ(CRtDnsManager::Instance()->SyncResolve(r, "many.test", true), RT_OK);
  EXPECT_EQ(r->GetAddressCount(), 16);
  sockaddr_storage first;
  ASSERT_TRUE(r->GetAddress(0, first));
  EXPECT_EQ(ntohl(reinterpret_cast<sockaddr_in*>(&first)->sin_addr.s_addr), 0x0A000001u);
}

TEST_F(DnsTest, ObserverRegisteredTwiceKeepsItsFirstHost) {
  LogCapture log;
  Observer o;
  std::string h1 = Unique("first"), h2 = Unique("second");
  g_hold = true;
  CRtAutoPtr<CRtDnsRecord> r1, r2;
  EXPECT_EQ(CRtDnsManager::Instance()->AsyncResolve(r1, h1, &o, false, m_pA), RT_ERROR_WOULD_BLOCK);
  EXPECT_EQ(CRtDnsManager::Instance()->AsyncResolve(r2, h2, &o, false, m_pA), RT_ERROR_WOULD_BLOCK);
  EXPECT_EQ(log.Count("observer already exist"), 1);
  g_hold = false;
  ASSERT_TRUE(WaitUntil([&] { return o.calls == 1; }));
  // The DNS thread resolves in order and the listener runs its queue in order: once a later
  // name's observer is told, whatever the end of the second name told has run too.
  Observer last;
  CRtAutoPtr<CRtDnsRecord> r3;
  EXPECT_EQ(CRtDnsManager::Instance()->AsyncResolve(r3, Unique("last"), &last, false, m_pA),
            RT_ERROR_WOULD_BLOCK);
  ASSERT_TRUE(WaitUntil([&] { return last.calls == 1; }));
  EXPECT_EQ(CallsFor(h2), 1);
  EXPECT_EQ(o.calls, 1);
}

TEST_F(DnsTest, CachedSuccessLivesAboutThreeSeconds) {
  qev::win32::clock::ManualScope manual;
  std::string host = Unique("cache");
  CRtAutoPtr<CRtDnsRecord> r;
  ASSERT_EQ(CRtDnsManager::Instance()->SyncResolve(r, host), RT_OK);
  int calls = CallsFor(host);
  auto cached = [&] {
    CRtAutoPtr<CRtDnsRecord> c;
    return CRtDnsManager::Instance()->AsyncResolve(c, host) == RT_OK;
  };
  EXPECT_TRUE(cached());
  qev::win32::clock::advanceMs(2900);
  EXPECT_TRUE(cached());
  qev::win32::clock::advanceMs(200);
  EXPECT_FALSE(cached());  // swept; a resolution was queued instead
  EXPECT_TRUE(WaitUntil([&] { return CallsFor(host) == calls + 1; }));
}

TEST(DnsReal, LocalhostResolvesThroughTheSystem) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* sys = nullptr;
  if (::getaddrinfo("localhost", nullptr, &hints, &sys) != 0) {
    GTEST_SKIP() << "this machine's resolver does not know localhost (no /etc/hosts entry)";
  }
  ::freeaddrinfo(sys);
  CRtDnsManager::SetResolver(nullptr, nullptr);
  CRtAutoPtr<CRtDnsRecord> r;
  ASSERT_EQ(CRtDnsManager::Instance()->SyncResolve(r, "localhost", true), RT_OK);
  ASSERT_GE(r->GetAddressCount(), 1);
  sockaddr_storage first;
  ASSERT_TRUE(r->GetAddress(0, first));
  EXPECT_EQ(ntohl(reinterpret_cast<sockaddr_in*>(&first)->sin_addr.s_addr), 0x7F000001u);
}

// At shutdown the manager goes while network threads still run: a notification still queued for
// a manager that is gone must tell nobody and must not touch the manager.
TEST_F(DnsTest, ANotificationForAManagerThatIsGoneTellsNobody) {
  Observer o;
  // Memory freed before the notification fires, as a destroyed manager's is: touching it is a use
  // after free that the sanitizer build reports. The pointer is read back through a volatile, so
  // that the compiler does not take this deliberate dangling pointer for a fault.
  auto* memory = new unsigned char[sizeof(CRtDnsManager)]();
  CRtDnsManager* volatile freed = reinterpret_cast<CRtDnsManager*>(memory);
  delete[] memory;
  CRtDnsManager* gone = freed;
  auto* event = new CRtDnsManager::CObserverAndListener(gone, &o, m_pA, 0, "gone.test");
  ASSERT_EQ(m_pA->GetEventQueue()->PostEvent(event), RT_OK);
  RunOn(m_pA, [] {});
  EXPECT_EQ(o.calls, 0);
}
