#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <new>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "rttesthelpers.h"
#include "rttimerqueue.h"

namespace {
struct Handler : IRtTimerHandler {
  explicit Handler(std::vector<Handler*>* aOrder = nullptr) : order(aOrder) {}
  void OnTimeout(const CRtTimeValue&, void* aArg) override {
    ++fired;
    token = aArg;
    if (order) order->push_back(this);
    if (onFire) onFire();
  }
  int fired = 0;
  void* token = nullptr;
  std::vector<Handler*>* order;
  std::function<void()> onFire;
};

struct Observer : IRtObserver {
  void OnObserve(const char* aTopic, void*) override {
    ++calls;
    topic = aTopic;
  }
  int calls = 0;
  std::string topic;
};

class TimerQueueTest : public ::testing::Test {
 protected:
  qev::win32::clock::ManualScope m_Manual;
};
}  // namespace

TEST_F(TimerQueueTest, EqualExpiriesFireInReverseOrderOfScheduling) {
  CRtTimerQueueOrderedList queue;
  std::vector<Handler*> order;
  Handler a(&order), b(&order), c(&order);
  CRtTimeValue tenMs(0, 10000);
  ASSERT_EQ(queue.ScheduleTimer(&a, nullptr, tenMs, 1), RT_OK);
  ASSERT_EQ(queue.ScheduleTimer(&b, nullptr, tenMs, 1), RT_OK);
  ASSERT_EQ(queue.ScheduleTimer(&c, nullptr, CRtTimeValue(0, 5000), 1), RT_OK);
  EXPECT_EQ(queue.CheckExpire(), 0);
  qev::win32::clock::advanceMs(10);
  EXPECT_EQ(queue.CheckExpire(), 3);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], &c);
  EXPECT_EQ(order[1], &b);
  EXPECT_EQ(order[2], &a);
}

// Expiries whose microseconds overflow 64 bits still order by their exact times.
TEST_F(TimerQueueTest, ExpiriesBeyondTheMicrosecondRangeKeepTheirExactOrder) {
  CRtTimerQueueOrderedList queue;
  std::vector<Handler*> order;
  Handler a(&order), b(&order), c(&order), d(&order);
  const int64_t kFar = INT64_MAX / 1000000;
  CRtTimeValue now = CRtTimeValue::GetTimeOfDay();
  queue.ScheduleTimer(&a, nullptr, CRtTimeValue(kFar, 0), 1);
  queue.ScheduleTimer(&b, nullptr, CRtTimeValue(kFar - 1, 0), 1);
  EXPECT_TRUE(queue.GetEarliestTime() == now + CRtTimeValue(kFar - 1, 0));
  queue.CancelTimer(&b);
  EXPECT_TRUE(queue.GetEarliestTime() == now + CRtTimeValue(kFar, 0));
  queue.ScheduleTimer(&c, nullptr, CRtTimeValue(-kFar, 0), 1);
  queue.ScheduleTimer(&d, nullptr, CRtTimeValue(-kFar - 1, 0), 1);
  EXPECT_EQ(queue.CheckExpire(), 2);
  EXPECT_EQ(order, (std::vector<Handler*>{&d, &c}));
}

// The order among equal expiries survives the wrap of the queue's sequence numbers.
TEST_F(TimerQueueTest, EqualExpiriesKeepTheirOrderAcrossTheSequenceWrap) {
  struct WrappingQueue : CRtTimerQueueOrderedList {
    void NearWrap() { m_nSeq = UINT32_MAX - 1; }
  } queue;
  std::vector<Handler*> order;
  Handler a(&order), b(&order), c(&order), gone(&order);
  CRtTimeValue tenMs(0, 10000);
  queue.ScheduleTimer(&a, nullptr, tenMs, 1);
  queue.ScheduleTimer(&gone, nullptr, tenMs, 1);
  queue.CancelTimer(&gone);
  queue.NearWrap();
  queue.ScheduleTimer(&b, nullptr, tenMs, 1);
  queue.ScheduleTimer(&c, nullptr, tenMs, 1);
  EXPECT_EQ(queue.GetNodeCount(), 3u);
  qev::win32::clock::advanceMs(10);
  EXPECT_EQ(queue.CheckExpire(), 3);
  EXPECT_EQ(order, (std::vector<Handler*>{&c, &b, &a}));
}

// A queue finds its handlers by a mark in the handler; a handler that is also in another queue, a
// copy of a scheduled handler, and a queue that follows an ended one at the same address must
// each still be one timer of their own.
TEST_F(TimerQueueTest, AHandlerInTwoQueuesOrCopiedStaysOneTimerPerQueue) {
  CRtTimerQueueOrderedList first, second;
  Handler h, other;
  const CRtTimeValue tenMs(0, 10000);
  ASSERT_EQ(first.ScheduleTimer(&h, nullptr, tenMs, 1), RT_OK);
  ASSERT_EQ(second.ScheduleTimer(&other, nullptr, tenMs, 1), RT_OK);
  ASSERT_EQ(second.ScheduleTimer(&h, nullptr, tenMs, 1), RT_OK);
  EXPECT_EQ(second.ScheduleTimer(&h, nullptr, tenMs, 1), RT_ERROR_FOUND);
  EXPECT_EQ(first.ScheduleTimer(&h, nullptr, tenMs, 1), RT_ERROR_FOUND);
  EXPECT_EQ(second.GetNodeCount(), 2u);
  EXPECT_EQ(second.CancelTimer(&h), RT_OK);
  EXPECT_EQ(second.CancelTimer(&h), RT_ERROR_NOT_FOUND);
  EXPECT_EQ(first.GetNodeCount(), 1u);

  Handler copy(h);
  EXPECT_EQ(first.CancelTimer(&copy), RT_ERROR_NOT_FOUND);
  ASSERT_EQ(first.ScheduleTimer(&copy, nullptr, tenMs, 1), RT_OK);
  EXPECT_EQ(first.GetNodeCount(), 2u);
  qev::win32::clock::advanceMs(10);
  EXPECT_EQ(first.CheckExpire(), 2);
  EXPECT_EQ(second.CheckExpire(), 1);
  EXPECT_EQ(h.fired, 1);
  EXPECT_EQ(copy.fired, 1);
  EXPECT_EQ(other.fired, 1);

  // A queue ended with timers pending; the next one at that address starts empty.
  alignas(CRtTimerQueueOrderedList) unsigned char storage[sizeof(CRtTimerQueueOrderedList)];
  auto* ended = new (storage) CRtTimerQueueOrderedList;
  Handler a, b;
  ASSERT_EQ(ended->ScheduleTimer(&a, nullptr, tenMs, 1), RT_OK);
  ASSERT_EQ(ended->ScheduleTimer(&b, nullptr, tenMs, 1), RT_OK);
  ended->~CRtTimerQueueOrderedList();
  auto* next = new (storage) CRtTimerQueueOrderedList;
  EXPECT_EQ(next->CancelTimer(&b), RT_ERROR_NOT_FOUND);
  ASSERT_EQ(next->ScheduleTimer(&b, nullptr, tenMs, 1), RT_OK);
  EXPECT_EQ(next->CancelTimer(&a), RT_ERROR_NOT_FOUND);
  EXPECT_EQ(next->GetNodeCount(), 1u);
  qev::win32::clock::advanceMs(10);
  EXPECT_EQ(next->CheckExpire(), 1);
  EXPECT_EQ(a.fired, 0);
  EXPECT_EQ(b.fired, 1);
  next->~CRtTimerQueueOrderedList();
}

TEST_F(TimerQueueTest, ScheduleRulesAndReplacement) {
  CRtTimerQueueOrderedList queue;
  Handler h;
  int token = 0;
  EXPECT_EQ(queue.ScheduleTimer(&h, nullptr, CRtTimeValue::s_tvZero, 2), RT_ERROR_INVALID_ARG);
  EXPECT_EQ(queue.ScheduleTimer(nullptr, nullptr, CRtTimeValue(1), 1), RT_ERROR_INVALID_ARG);
  EXPECT_EQ(queue.ScheduleTimer(&h, nullptr, CRtTimeValue::s_tvZero, 1), RT_OK);
  EXPECT_EQ(queue.ScheduleTimer(&h, &token, CRtTimeValue(0, 50000), 1), RT_ERROR_FOUND);
  EXPECT_EQ(queue.GetNodeCount(), 1u);
  EXPECT_EQ(queue.CheckExpire(), 0);  // the new expiry replaced the immediate one
  qev::win32::clock::advanceMs(50);
  EXPECT_EQ(queue.CheckExpire(), 1);
  EXPECT_EQ(h.token, &token);
  EXPECT_EQ(queue.CancelTimer(&h), RT_ERROR_NOT_FOUND);
}

TEST_F(TimerQueueTest, PeriodicTimerSkipsMissedPeriods) {
  CRtTimerQueueOrderedList queue;
  Handler h;
  CRtTimeValue start = CRtTimeValue::GetTimeOfDay();
  queue.ScheduleTimer(&h, nullptr, CRtTimeValue(0, 100000), 0);
  qev::win32::clock::advanceMs(1000);
  CRtTimeValue remain;
  EXPECT_EQ(queue.CheckExpire(&remain), 1);
  EXPECT_EQ(h.fired, 1);
  // Next expiry: the first 100 ms step after the check.
  EXPECT_EQ(queue.GetEarliestTime(), start + CRtTimeValue(1, 100000));
  EXPECT_EQ(remain, CRtTimeValue(0, 100000));
  qev::win32::clock::advanceMs(100);
  EXPECT_EQ(queue.CheckExpire(), 1);
}

TEST_F(TimerQueueTest, CountEndsTheTimerAndAnEmptyQueueReportsMax) {
  CRtTimerQueueOrderedList queue;
  Handler h;
  queue.ScheduleTimer(&h, nullptr, CRtTimeValue(0, 10000), 3);
  for (int i = 0; i < 5; ++i) {
    qev::win32::clock::advanceMs(10);
    queue.CheckExpire();
  }
  EXPECT_EQ(h.fired, 3);
  CRtTimeValue remain;
  EXPECT_EQ(queue.CheckExpire(&remain), 0);
  EXPECT_EQ(remain, CRtTimeValue::s_tvMax);
}

TEST_F(TimerQueueTest, HandlerMayCancelOrRescheduleItselfWhileFiring) {
  CRtTimerQueueOrderedList queue;
  Handler h;
  h.onFire = [&] { queue.CancelTimer(&h); };
  queue.ScheduleTimer(&h, nullptr, CRtTimeValue(0, 10000), 0);
  qev::win32::clock::advanceMs(10);
  EXPECT_EQ(queue.CheckExpire(), 1);
  qev::win32::clock::advanceMs(50);
  EXPECT_EQ(queue.CheckExpire(), 0);
}

// Another thread cancels a handler while the owner is inside it: the cancel returns only after
// the handler has, and it stays cancelled. Meanwhile a third thread schedules and cancels its own
// timers on the same queue; every one it leaves scheduled fires once.
TEST_F(TimerQueueTest, CancelAndWaitFromAnotherThreadWaitsForTheRunningHandler) {
  CRtTimerQueueOrderedList queue;
  std::atomic<bool> inside{false}, cancelled{false}, returned{false}, finished{false};
  Handler slow;
  slow.onFire = [&] {
    inside = true;
    // Stay inside until the other thread waits in its cancel (or, wrongly, has returned), so the
    // wait shows.
    while (!cancelled) std::this_thread::yield();
    EXPECT_TRUE(WaitUntil([&] { return queue.GetFiringWaiters() == 1 || returned; }));
    finished = true;
  };
  queue.ScheduleTimer(&slow, nullptr, CRtTimeValue(0, 1000), 0);  // periodic

  constexpr int kOthers = 2000;
  std::vector<Handler> others(kOthers);
  std::thread canceller([&] {
    while (!inside) std::this_thread::yield();
    cancelled = true;
    EXPECT_EQ(queue.CancelTimerAndWait(&slow), RT_OK);
    returned = true;
    EXPECT_TRUE(finished);
  });
  std::thread scheduler([&] {
    for (int i = 0; i < kOthers; ++i) {
      queue.ScheduleTimer(&others[i], nullptr, CRtTimeValue(0, 3000), 1);  // after the first check
      if (i % 2) queue.CancelTimer(&others[i - 1]);
    }
  });
  qev::win32::clock::advanceMs(1);
  EXPECT_EQ(queue.CheckExpire(), 1);
  canceller.join();
  scheduler.join();
  EXPECT_EQ(slow.fired, 1);
  qev::win32::clock::advanceMs(5);
  queue.CheckExpire();
  EXPECT_EQ(slow.fired, 1);
  int fired = 0;
  for (int i = 0; i < kOthers; ++i) {
    EXPECT_EQ(others[i].fired, i % 2) << i;
    fired += others[i].fired;
  }
  EXPECT_EQ(fired, kOthers / 2);
  EXPECT_EQ(queue.GetNodeCount(), 0u);
}

TEST_F(TimerQueueTest, ObserverIsToldOnlyForATimerIntoAnEmptyQueue) {
  Observer obs;
  CRtTimerQueueOrderedList queue(&obs);
  Handler a, b;
  queue.ScheduleTimer(&a, nullptr, CRtTimeValue(1), 1);
  queue.ScheduleTimer(&b, nullptr, CRtTimeValue(2), 1);
  EXPECT_EQ(obs.calls, 1);
  EXPECT_EQ(obs.topic, "TimerQueue notify");
}

TEST_F(TimerQueueTest, ObserverIsToldForATimerDueBeforeTheEarliest) {
  // The owner sleeps until the earliest expiry it knew; a timer due sooner must wake it.
  Observer obs;
  CRtTimerQueueOrderedList queue(&obs);
  Handler late, same, early;
  queue.ScheduleTimer(&late, nullptr, CRtTimeValue(0, 100000), 1);
  queue.ScheduleTimer(&same, nullptr, CRtTimeValue(0, 100000), 1);  // not sooner: no news
  EXPECT_EQ(obs.calls, 1);
  queue.ScheduleTimer(&early, nullptr, CRtTimeValue(0, 10000), 1);
  EXPECT_EQ(obs.calls, 2);
}

TEST_F(TimerQueueTest, ClockFallingBackIsLogged) {
  LogCapture log;
  CRtTimerQueueOrderedList queue;
  queue.CheckExpire();
  qev::win32::clock::useManual(qev::win32::clock::now() - std::chrono::seconds(5));
  queue.CheckExpire();
  // Only this queue's lines: another queue of the process (a network thread's) that checks its
  // timers while the clock is set back logs the same line.
  std::ostringstream self;
  self << "this=" << static_cast<const void*>(static_cast<CRtTimerQueueBase*>(&queue));
  EXPECT_EQ(log.Count("CheckExpire, time fall back!", self.str()), 1);
}

TEST_F(TimerQueueTest, HundredThousandTimersFireInExpiryOrder) {
  CRtTimerQueueOrderedList queue;
  const int kCount = 100000;
  std::vector<Handler> handlers(kCount);
  std::vector<Handler*> order;
  order.reserve(kCount);
  for (int i = 0; i < kCount; ++i) {
    handlers[i].order = &order;
    // A scattered order of expiries, 0..999 ms.
    int ms = static_cast<int>((static_cast<int64_t>(i) * 7919) % 1000) + 1;
    queue.ScheduleTimer(&handlers[i], reinterpret_cast<void*>(static_cast<intptr_t>(ms)),
                        CRtTimeValue(0, ms * 1000), 1);
  }
  for (int i = 0; i < kCount; i += 2) queue.CancelTimer(&handlers[i]);
  qev::win32::clock::advanceMs(1000);
  EXPECT_EQ(queue.CheckExpire(), kCount / 2);
  ASSERT_EQ(order.size(), static_cast<size_t>(kCount / 2));
  for (size_t i = 1; i < order.size(); ++i)
    ASSERT_LE(reinterpret_cast<intptr_t>(order[i - 1]->token), reinterpret_cast<intptr_t>(order[i]->token));
}

TEST_F(TimerQueueTest, ManyReschedulesKeepOneNodeAndTheLastExpiry) {
  CRtTimerQueueOrderedList queue;
  Handler h, other;
  queue.ScheduleTimer(&other, nullptr, CRtTimeValue(0, 500000), 1);
  for (int i = 1; i <= 1000; ++i) queue.ScheduleTimer(&h, nullptr, CRtTimeValue(0, i * 1000), 1);
  EXPECT_EQ(queue.GetNodeCount(), 2u);
  qev::win32::clock::advanceMs(999);
  EXPECT_EQ(queue.CheckExpire(), 1);  // only "other", at 500 ms
  EXPECT_EQ(h.fired, 0);
  qev::win32::clock::advanceMs(1);
  EXPECT_EQ(queue.CheckExpire(), 1);
  EXPECT_EQ(h.fired, 1);
  EXPECT_EQ(queue.GetNodeCount(), 0u);
}

// The queue beside a plain ordered list doing what the ordered list is defined to do (a node goes
// before nodes of equal expiry, a periodic node goes back after firing): random schedules with
// many equal expiries, reschedules, cancels, counts and periodic timers, checked at random times.
// Every call fires the same handlers in the same order.
TEST_F(TimerQueueTest, RandomWorkFiresAsAnOrderedListWould) {
  struct Node {
    Handler* h;
    int64_t expiry;  // microseconds
    int64_t interval;
    uint32_t count;
  };
  std::vector<Node> model;
  auto insert = [&](const Node& n) {
    model.insert(std::find_if(model.begin(), model.end(), [&](const Node& m) { return m.expiry >= n.expiry; }), n);
  };
  auto erase = [&](Handler* h) {
    auto it = std::find_if(model.begin(), model.end(), [&](const Node& m) { return m.h == h; });
    if (it == model.end()) return false;
    model.erase(it);
    return true;
  };
  CRtTimerQueueOrderedList queue;
  std::vector<Handler*> order, expected;
  std::vector<Handler> handlers(300);
  for (Handler& h : handlers) h.order = &order;
  std::mt19937 rng(11);
  for (int step = 0; step < 20000; ++step) {
    Handler* h = &handlers[rng() % handlers.size()];
    unsigned op = rng() % 10;
    if (op < 6) {
      int64_t ms = 1 + rng() % 20;
      uint32_t count = rng() % 4 == 0 ? 0 : 1 + rng() % 3;
      int64_t now = CRtTimeValue::GetTimeOfDay().GetTotalInUsec();
      bool replaced = erase(h);
      insert(Node{h, now + ms * 1000, ms * 1000, count == 0 ? 0xFFFFFFFFu : count});
      ASSERT_EQ(queue.ScheduleTimer(h, nullptr, CRtTimeValue(0, ms * 1000), count),
                replaced ? RT_ERROR_FOUND : RT_OK) << "step " << step;
    } else if (op < 8) {
      bool listed = erase(h);
      ASSERT_EQ(queue.CancelTimer(h), listed ? RT_OK : RT_ERROR_NOT_FOUND) << "step " << step;
    } else {
      qev::win32::clock::advanceMs(rng() % 15);
      int64_t now = CRtTimeValue::GetTimeOfDay().GetTotalInUsec();
      expected.clear();
      while (!model.empty() && model.front().expiry <= now) {
        Node n = model.front();
        model.erase(model.begin());
        if (n.count != 0xFFFFFFFFu) --n.count;
        if (n.count != 0) {
          do n.expiry += n.interval;
          while (n.expiry <= now);
          insert(n);
        }
        expected.push_back(n.h);
      }
      order.clear();
      ASSERT_EQ(queue.CheckExpire(), static_cast<int>(expected.size())) << "step " << step;
      ASSERT_EQ(order, expected) << "step " << step;
      ASSERT_EQ(queue.GetNodeCount(), model.size()) << "step " << step;
    }
  }
}
