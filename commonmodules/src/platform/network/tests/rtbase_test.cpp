#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "rthashmap.h"
#include "rtlog.h"
#include "rtmutex.h"
#include "rtreferencecontrol.h"
#include "rttesthelpers.h"
#include "rttimevalue.h"
#include "rtutilclasses.h"

#include <thread>
#include <vector>

struct TimeCase {
  int64_t sec;
  int64_t usec;
  int64_t wantSec;
  int32_t wantUsec;
};

class TimeValueNormalisation : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeValueNormalisation, PartsShareTheSignAfterNormalising) {
  const TimeCase& c = GetParam();
  CRtTimeValue tv(c.sec, c.usec);
  EXPECT_EQ(tv.GetSec(), c.wantSec);
  EXPECT_EQ(tv.GetUsec(), c.wantUsec);
}

INSTANTIATE_TEST_SUITE_P(Table, TimeValueNormalisation,
                         ::testing::Values(TimeCase{1, -1, 0, 999999}, TimeCase{-1, 1, 0, -999999},
                                           TimeCase{0, 2500000, 2, 500000},
                                           TimeCase{0, -2500000, -2, -500000},
                                           TimeCase{3, 0, 3, 0}, TimeCase{-2, -1, -2, -1}),
                         [](const ::testing::TestParamInfo<TimeCase>& aInfo) {
                           return "case" + std::to_string(aInfo.index);
                         });

TEST(TimeValue, FromDoubleMillisecondsAndArithmetic) {
  CRtTimeValue a(1.5), b(-1.5);
  EXPECT_EQ(a.GetSec(), 1);
  EXPECT_EQ(a.GetUsec(), 500000);
  EXPECT_EQ(b.GetSec(), -1);
  EXPECT_EQ(b.GetUsec(), -500000);
  CRtTimeValue ms = CRtTimeValue::FromMilliseconds(-1500);
  EXPECT_EQ(ms.GetSec(), -1);
  EXPECT_EQ(ms.GetUsec(), -500000);
  EXPECT_EQ(CRtTimeValue(1, 999).GetMsec(), 1000);
  CRtTimeValue sum = CRtTimeValue(1, 600000) + CRtTimeValue(0, 600000);
  EXPECT_EQ(sum, CRtTimeValue(2, 200000));
  EXPECT_TRUE(CRtTimeValue(0, 1) - CRtTimeValue(1, 0) < CRtTimeValue::s_tvZero);
  EXPECT_TRUE(CRtTimeValue::s_tvMax > CRtTimeValue(2147483647, 999998));
}

TEST(LogRecorder, CutsAt1984CharactersAndKeepsTheLineTerminated) {
  char buf[2048];
  CRtLog::CRtLogRecorder rec(buf, sizeof(buf));
  std::string big(3000, 'x');
  rec << big.c_str();
  EXPECT_EQ(strlen(buf), 1984u);
  rec << "more";
  EXPECT_EQ(strlen(buf), 1984u);
  rec << static_cast<const char*>(nullptr);
  EXPECT_EQ(strlen(buf), 1984u);
}

TEST(LogRecorder, FormatsByType) {
  char buf[2048];
  CRtLog::CRtLogRecorder rec(buf, sizeof(buf));
  rec << CRtLog::CRtLogRecorder::HEX << 255 << "," << 255 << "," << static_cast<char>(-1) << ","
      << static_cast<unsigned char>(255) << "," << static_cast<short>(-3) << ","
      << static_cast<unsigned short>(65535) << "," << 4294967295u << "," << -5LL << ","
      << 18446744073709551615ULL << "," << CRtLog::CRtLogRecorder::HEX << 4096ULL << ","
      << static_cast<const char*>(nullptr) << std::string("s");
  EXPECT_STREQ(buf, "ff,255,-1,255,-3,65535,4294967295,-5,18446744073709551615,1000,s");
}

TEST(LogRecorder, PointersAreWrittenAtFullWidth) {
  char buf[2048];
  CRtLog::CRtLogRecorder rec(buf, sizeof(buf));
  rec << reinterpret_cast<const void*>(static_cast<uintptr_t>(0x12345678abcULL));
  EXPECT_STREQ(buf, "0x12345678abc");
}

TEST(LogSite, AssertionLineHasFileLineAndExpression) {
  LogCapture log;
  int line = __LINE__ + 1;
  RT_ASSERTE(1 + 1 == 3);
  std::string want = std::string(__FILE__) + ":" + std::to_string(line) + " Assert failed: 1 + 1 == 3";
  EXPECT_EQ(log.Count(want), 1);
  EXPECT_EQ(log.LevelOf(want), 0);
}

TEST(LogSite, HostCallbackPrefixesAndMapsLevels) {
  std::mutex m;
  std::vector<std::pair<int, std::string>> got;
  RtInstallHostLogCallback(
      [&](int aLevel, const std::string& aLine) {
        // Framework threads may log at the same time; keep this test's lines only.
        if (aLine.find("marker-") == std::string::npos) return;
        std::lock_guard<std::mutex> lock(m);
        got.emplace_back(aLevel, aLine);
      },
      [](int aLevel) { return aLevel <= 3; });
  std::thread other([] { RT_WARNING_TRACE("marker-w"); });
  other.join();
  RT_ERROR_TRACE("marker-e");
  RT_INFO_TRACE("marker-i");
  RT_DEBUG_TRACE("marker-d");  // host level 4: not admitted
  CRTClientLog::Instance().m_LogFunc = nullptr;
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::make_pair(2, std::string("[transc] [RT] marker-w")));
  EXPECT_EQ(got[1], std::make_pair(1, std::string("[transc] [RT] marker-e")));
  EXPECT_EQ(got[2], std::make_pair(3, std::string("[transc] [RT] marker-i")));
}

// Tests and hosts replace the callback while framework threads log; what the old one captured
// goes away as soon as the replacement returns.
TEST(LogSite, ReplacingTheCallbackWaitsForOtherThreadsInsideTheOldOne) {
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> oldEnded{false};
  CRTClientLog::Instance().m_LogFunc = [&](int32_t, uint32_t, const char* aText) {
    if (std::string(aText) != "marker-hold") return;
    entered.set_value();
    released.wait();
    oldEnded = true;
  };
  std::thread logger([] { RT_INFO_TRACE("marker-hold"); });
  entered.get_future().wait();
  std::atomic<bool> endedFirst{false};
  std::thread replacer([&] {
    CRTClientLog::Instance().m_LogFunc = nullptr;
    endedFirst = oldEnded.load();
  });
  // Released once the new callback is in: the replacement is then waiting, or about to.
  while (CRTClientLog::Instance().m_LogFunc) std::this_thread::yield();
  release.set_value();
  replacer.join();
  logger.join();
  EXPECT_TRUE(endedFirst);

  // A callback may replace itself (it does not wait for its own call).
  int calls = 0;
  CRTClientLog::Instance().m_LogFunc = [&](int32_t, uint32_t, const char* aText) {
    if (std::string(aText) != "marker-self") return;
    ++calls;
    CRTClientLog::Instance().m_LogFunc = nullptr;
  };
  RT_INFO_TRACE("marker-self");
  RT_INFO_TRACE("marker-self");
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(CRTClientLog::Instance().m_LogFunc);
}

namespace {
struct Counted : CRtReferenceControlT<CRtMutexThread> {
  explicit Counted(int* aDeaths) : deaths(aDeaths) {}
  ~Counted() override { ++*deaths; }
  int* deaths;
};
}  // namespace

TEST(ReferenceControl, AutoPtrReleasesOnceAndNullAccessIsLogged) {
  int deaths = 0;
  {
    CRtAutoPtr<Counted> a(new Counted(&deaths));
    CRtAutoPtr<Counted> b = a;
    EXPECT_EQ(a->GetReference(), 2u);
    b = a.Get();  // the same pointer: nothing changes
    EXPECT_EQ(a->GetReference(), 2u);
  }
  EXPECT_EQ(deaths, 1);
  LogCapture log;
  CRtAutoPtr<Counted> empty;
  EXPECT_EQ(empty.operator->(), nullptr);
  EXPECT_EQ(log.Count("Assert failed: m_pRawPtr"), 1);
}

TEST(Mutex, TryLockFromAnotherThreadFailsWithoutWaiting) {
  CRtMutexThread mutex;
  mutex.Lock();
  EXPECT_EQ(mutex.TryLock(), RT_OK);  // re-entrant for the holder
  mutex.UnLock();
  RtResult other = RT_OK;
  std::thread t([&] { other = mutex.TryLock(); });
  t.join();
  EXPECT_EQ(other, RT_ERROR_FAILURE);
  mutex.UnLock();
}

// Four threads add to one unguarded count under the short lock; now and then a holder keeps it
// long enough that the others stop spinning and sleep. Every addition must count, and every
// sleeper must be woken by a release (a missed one would hang the test or lag it). The lock is
// also run biased to the first thread, from the start and from a point where the others are
// already taking it; a holder that sleeps inside then makes the others wait for the biased one.
TEST(Mutex, ShortLockKeepsOthersOutAndWakesEverySleeper) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  const struct {
    const char* name;
    int biasAt;  // round at which thread 0 takes the bias; -1: never
  } kCases[] = {{"unbiased", -1}, {"biased from the start", 0}, {"biased while in use", kRounds / 4}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CRtMutexShort mutex;
    int64_t count = 0;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kRounds; ++i) {
          if (t == 0 && i == c.biasAt) mutex.BiasToCurrentThread();
          CRtMutexGuardT<CRtMutexShort> guard(mutex);
          if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
          ++count;
          if (i % 2000 == t) std::this_thread::sleep_for(std::chrono::microseconds(300));
          inside.fetch_sub(1);
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(count, int64_t{kThreads} * kRounds);
  }

  // Not re-entrant: the holder itself is refused, as is another thread, whichever side holds it.
  auto holdAndProbe = [](CRtMutexShort& mutex) {
    mutex.Lock();
    EXPECT_EQ(mutex.TryLock(), RT_ERROR_FAILURE);
    RtResult other = RT_OK;
    std::thread([&] { other = mutex.TryLock(); }).join();
    EXPECT_EQ(other, RT_ERROR_FAILURE);
    mutex.UnLock();
    EXPECT_EQ(mutex.TryLock(), RT_OK);
    mutex.UnLock();
  };
  CRtMutexShort plain;
  holdAndProbe(plain);
  CRtMutexShort biased;
  biased.BiasToCurrentThread();
  holdAndProbe(biased);
  std::thread([&] { holdAndProbe(biased); }).join();
}

namespace {
std::vector<int> g_cleanOrder;
template <int N>
struct Single {
  Single() = default;
  ~Single() { g_cleanOrder.push_back(N); }
};
}  // namespace

TEST(CleanUpList, SingletonsAreCleanedNewestFirst) {
  int before = CRtCleanUpBase::GetItemCount();
  Single<1>* one = CRtSingletonT<Single<1>>::Instance();
  Single<2>* two = CRtSingletonT<Single<2>>::Instance();
  EXPECT_EQ(CRtSingletonT<Single<1>>::Instance(), one);
  EXPECT_NE(one, nullptr);
  EXPECT_NE(two, nullptr);
  EXPECT_EQ(CRtCleanUpBase::GetItemCount(), before + 2);
  g_cleanOrder.clear();
  CRtCleanUpBase::CleanupAll();
  ASSERT_GE(g_cleanOrder.size(), 2u);
  EXPECT_EQ(g_cleanOrder[0], 2);
  EXPECT_EQ(g_cleanOrder[1], 1);
  EXPECT_EQ(CRtCleanUpBase::GetItemCount(), 0);
}

TEST(HashMap, GrowsAt194KeysAndKeepsEveryEntry) {
  CRtHashMapT<int> map;
  EXPECT_EQ(map.bucket_count(), 193u);
  for (uint32_t k = 0; k < 193; ++k) EXPECT_TRUE(map.insert_unique(k * 7, static_cast<int>(k)).second);
  EXPECT_EQ(map.bucket_count(), 193u);
  EXPECT_TRUE(map.insert_unique(100000, -1).second);
  EXPECT_EQ(map.bucket_count(), 389u);
  EXPECT_FALSE(map.insert_unique(7, 99).second);
  EXPECT_EQ(map.find(7)->m_Value, 1);
  EXPECT_EQ(map.size(), 194u);
  CRtHashMapT<int> copy;
  copy = map;
  EXPECT_EQ(copy.erase(7), 1u);
  EXPECT_EQ(copy.find(7), nullptr);
  EXPECT_NE(map.find(7), nullptr);
}

TEST(HexPair, EitherCase) {
  EXPECT_EQ(RtHexPairToByte('a', 'F'), 0xAF);
  EXPECT_EQ(RtHexPairToByte('0', '9'), 0x09);
}
